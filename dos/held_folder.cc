/*
 * Opens folders and file entries from handles already held, so that a path swapped during the work
 * does not redirect it. OpenHostFolder first asks the kernel for the whole path and otherwise uses
 * Walk, which calls Step for each name; Step calls Walk again for a link's target. ReachEntry does
 * the like for a last name that may be a file, through Reach. One hop counter runs through all the
 * nested calls of a request, and errors come back as errno values.
 */
#include "dos/held_folder.h"

#include <fcntl.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "dos/host_fs.h"

namespace {

// More links in a row than this are a loop, as the host counts them.
constexpr int kMaxLinks = 40;

std::string Join(const std::string& folder, const std::string& name) {
  if (name == "..") return FolderOfPath(folder);
  return JoinHostPath(folder, name);
}

int OpenRoot(FolderHandle* out) {
  int fd = -1;
  if (int err = TheHostFs().OpenAt(AT_FDCWD, "/", O_PATH | O_DIRECTORY, 0, &fd);
      err != 0)
    return err;
  *out = std::make_shared<HeldFolder>(fd, "/");
  return 0;
}

// A link is safe to follow when it belongs to the running account, to root,
// or to the owner of what it led to.
bool SafeLink(const struct stat& link, uid_t reached_owner) {
  return link.st_uid == RunningAccount() || link.st_uid == 0 ||
         link.st_uid == reached_owner;
}

int Walk(FolderHandle at, const std::vector<std::string>& parts, bool safe,
         int* hops, FolderHandle* out);

// One step of a walk: the folder `name` in `in`.
int Step(const FolderHandle& in, const std::string& name, bool safe, int* hops,
         FolderHandle* out) {
  HostFs& fs = TheHostFs();
  if (name == ".") {
    *out = in;
    return 0;
  }
  int fd = -1;
  // O_PATH with O_NOFOLLOW opens a link itself instead of failing, so the type, the owner and the
  // target below are all read from one object.
  if (int err = fs.OpenAt(in->fd, name, O_PATH | O_NOFOLLOW, 0, &fd); err != 0)
    return err;
  struct stat st;
  int err = fs.Fstat(fd, &st);
  if (err == 0 && S_ISDIR(st.st_mode)) {
    *out = std::make_shared<HeldFolder>(fd, Join(in->host_path, name));
    return 0;
  }
  if (err == 0 && !S_ISLNK(st.st_mode)) err = ENOTDIR;
  std::string target;
  // The counter is shared with the nested walks, so it also bounds the recursion: with two links
  // that name each other, the 41st link met gives ELOOP.
  if (err == 0 && ++*hops > kMaxLinks) err = ELOOP;
  if (err == 0) err = fs.ReadlinkAt(fd, &target);
  fs.Close(fd);
  if (err != 0) return err;
  if (target.empty()) return ENOENT;
  FolderHandle from = in;
  if (target[0] == '/') {
    if (int e = OpenRoot(&from); e != 0) return e;
  }
  FolderHandle reached;
  if (int e = Walk(from, SplitHostPath(target), safe, hops, &reached); e != 0)
    return e;
  // The owner at the end is known only after the walk, so the link is judged here, by the handle
  // that was reached; on refusal `out` stays as it was.
  struct stat end;
  if (int e = fs.Fstat(reached->fd, &end); e != 0) return e;
  if (safe && !SafeLink(st, end.st_uid)) return EACCES;
  *out = std::move(reached);
  return 0;
}

int Walk(FolderHandle at, const std::vector<std::string>& parts, bool safe,
         int* hops, FolderHandle* out) {
  // With no parts the result is `at` itself. Each step replaces `at`, so a folder passed through
  // is closed once nothing else holds it.
  for (const std::string& part : parts) {
    FolderHandle next;
    if (int err = Step(at, part, safe, hops, &next); err != 0) return err;
    at = std::move(next);
  }
  *out = std::move(at);
  return 0;
}

int Reach(const FolderHandle& folder, const std::string& name, LinkRule rule,
          int* hops, ReachedEntry* out) {
  HostFs& fs = TheHostFs();
  int fd = -1;
  if (int err = fs.OpenAt(folder->fd, name, O_PATH | O_NOFOLLOW, 0, &fd);
      err != 0)
    return err;
  struct stat st;
  if (int err = fs.Fstat(fd, &st); err != 0) {
    fs.Close(fd);
    return err;
  }
  // The handle passes to `out` here, whose destructor closes it; every other way out after the
  // open has to close it first.
  if (!S_ISLNK(st.st_mode) || rule == LinkRule::kNever) {
    out->folder = folder;
    out->name = name;
    out->fd = fd;
    out->st = st;
    return 0;
  }
  std::string target;
  int err = ++*hops > kMaxLinks ? ELOOP : fs.ReadlinkAt(fd, &target);
  fs.Close(fd);
  if (err != 0) return err;
  const bool safe = rule == LinkRule::kSafe;
  std::vector<std::string> parts = SplitHostPath(target);
  if (parts.empty()) return ENOENT;
  // The last name is kept apart because it may be a file or one more link: "shared/name.dat" is
  // walked as "shared", then "name.dat" goes through Reach again under the same rule.
  const std::string leaf = parts.back();
  parts.pop_back();
  // A link moved into another role (the registry's link renamed to the
  // install record) leads to a file of another name.
  if (!SameNameIgnoringCase(leaf, name) || (safe && st.st_nlink > 1))
    return EACCES;
  if (leaf == "." || leaf == "..") return EISDIR;
  FolderHandle from = folder;
  if (target[0] == '/') {
    if (int e = OpenRoot(&from); e != 0) return e;
  }
  FolderHandle in;
  if (int e = Walk(from, parts, safe, hops, &in); e != 0) return e;
  if (int e = Reach(in, leaf, rule, hops, out); e != 0) return e;
  // The inner call has already filled `out`. Closing its handle and setting -1 keeps the
  // destructor from closing the same number twice.
  if (safe && !SafeLink(st, out->st.st_uid)) {
    fs.Close(out->fd);
    out->fd = -1;
    return EACCES;
  }
  out->through_link = true;
  return 0;
}

}  // namespace

HeldFolder::~HeldFolder() {
  if (fd >= 0) TheHostFs().Close(fd);
}

ReachedEntry::~ReachedEntry() {
  if (fd >= 0) TheHostFs().Close(fd);
}

int OpenHostFolder(const std::string& path, FolderHandle* out) {
  FolderHandle root;
  if (int err = OpenRoot(&root); err != 0) return err;
  std::vector<std::string> parts = SplitHostPath(path);
  std::string relative;
  for (const std::string& part : parts)
    relative += (relative.empty() ? "" : "/") + part;
  if (!relative.empty()) {
    // Where no link is on the way, the kernel walks the path in one step;
    // any other answer is found again by the walk, name by name.
    int fd = -1;
    if (TheHostFs().OpenBeneath(root->fd, relative, O_PATH | O_DIRECTORY,
                                &fd) == 0) {
      FolderHandle walked = std::make_shared<HeldFolder>(fd, "/" + relative);
      *out = std::move(walked);
      return 0;
    }
  }
  int hops = 0;
  return Walk(root, parts, true, &hops, out);
}

int OpenSubfolder(const FolderHandle& in, const std::string& name,
                  FolderHandle* out) {
  int hops = 0;
  return Step(in, name, true, &hops, out);
}

int ReachEntry(const FolderHandle& folder, const std::string& name,
               LinkRule rule, ReachedEntry* out) {
  // An entry may be used again, so the handle from an earlier call is closed before its number is
  // lost.
  if (out->fd >= 0) TheHostFs().Close(out->fd);
  out->fd = -1;
  out->through_link = false;
  if (name.empty() || name.find('/') != std::string::npos || name == "." ||
      name == "..")
    return name.empty() ? ENOENT : EISDIR;
  int hops = 0;
  return Reach(folder, name, rule, &hops, out);
}

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}
