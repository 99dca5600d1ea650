/*
 * Stands between the code under test and the real host calls, failing chosen ones and passing the
 * rest to `base`. Most calls go through Injected, directly or by way of InjectedOnFd, which counts
 * the call, runs the test's hook and searches the list of faults; a nonzero result is returned
 * without the host being touched. So that faults can be chosen by path, the opening calls record a
 * path for each new descriptor in `fd_paths`, and Close drops it again. Write and Ftruncate also
 * keep the account of a disk with limited space.
 */
#include "tests/support/faulty_host_fs.h"

#include <fcntl.h>

#include <cerrno>

// The switch has no default, so a compiler that warns about missing enumerators can point out an
// operation added without a name.
const char* HostOpName(HostOp op) {
  switch (op) {
    case HostOp::kOpen:
      return "open";
    case HostOp::kRead:
      return "read";
    case HostOp::kWrite:
      return "write";
    case HostOp::kFsync:
      return "fsync";
    case HostOp::kClose:
      return "close";
    case HostOp::kFtruncate:
      return "ftruncate";
    case HostOp::kLseek:
      return "lseek";
    case HostOp::kFstat:
      return "fstat";
    case HostOp::kStat:
      return "stat";
    case HostOp::kUnlink:
      return "unlink";
    case HostOp::kRename:
      return "rename";
    case HostOp::kRenameNoReplace:
      return "rename-noreplace";
    case HostOp::kListDir:
      return "list-dir";
    case HostOp::kSyncDir:
      return "sync-dir";
    case HostOp::kGetcwd:
      return "getcwd";
    case HostOp::kRealpath:
      return "realpath";
    case HostOp::kFlock:
      return "flock";
    case HostOp::kSetBlocking:
      return "set-blocking";
    case HostOp::kFchown:
      return "fchown";
    case HostOp::kFchmod:
      return "fchmod";
    case HostOp::kListXattrs:
      return "list-xattrs";
    case HostOp::kGetXattr:
      return "get-xattr";
    case HostOp::kSetXattr:
      return "set-xattr";
    case HostOp::kOpenPath:
      return "open-path";
    case HostOp::kOpenBeneath:
      return "open-beneath";
    case HostOp::kFstatAt:
      return "fstatat";
    case HostOp::kReadlinkAt:
      return "readlinkat";
    case HostOp::kSymlinkAt:
      return "symlinkat";
    case HostOp::kLchownAt:
      return "lchownat";
    case HostOp::kLocalDate:
      return "local-date";
  }
  return "?";
}

// The host in use has to be fetched before this object takes its place, or calls passed on would
// come back here.
FaultyHostFs::FaultyHostFs() : base(SetHostFs(nullptr)) { SetHostFs(this); }

// Puts back the host found at construction, so nested objects must be destroyed in reverse order.
// `base` is not owned and has to outlive this object.
FaultyHostFs::~FaultyHostFs() { SetHostFs(base); }

void FaultyHostFs::FailNext(HostOp op, int err, int skip,
                            std::string path_part) {
  faults.push_back({op, err, skip, false, std::move(path_part)});
}

void FaultyHostFs::FailAlways(HostOp op, int err, std::string path_part) {
  faults.push_back({op, err, 0, true, std::move(path_part)});
}

void FaultyHostFs::LimitSpace(std::size_t bytes) { space = bytes; }

// The call counts, the known paths and `before_call` stay as they are, so Calls still covers the
// time before healing.
void FaultyHostFs::Heal() {
  faults.clear();
  space.reset();
}

int FaultyHostFs::Calls(HostOp op) const {
  return calls[static_cast<std::size_t>(op)];
}

// Faults are tried in the order they were added, and the first one that is due decides. After
// FailNext(HostOp::kWrite, EIO, 2), two writes bring `skip` from 2 to 0 and go through, the third
// fails with EIO and removes the fault, and the fourth goes through again.
int FaultyHostFs::Injected(HostOp op, const std::string& path,
                           const std::string& other_path) {
  ++calls[static_cast<std::size_t>(op)];
  // Runs before the search, so a fault the hook adds can already strike this call. For a rename
  // the hook is given the old path only.
  if (before_call) before_call(op, path);
  for (auto it = faults.begin(); it != faults.end(); ++it) {
    if (it->op != op) continue;
    if (!it->path_part.empty() &&
        path.find(it->path_part) == std::string::npos &&
        other_path.find(it->path_part) == std::string::npos)
      continue;
    // The search goes on after a skip, so a later fault may still fail this same call. Faults
    // behind the one that strikes are not reached and keep their `skip`.
    if (it->skip > 0) {
      --it->skip;
      continue;
    }
    // Copied out first, because erasing destroys the fault and invalidates the iterator.
    int err = it->err;
    if (!it->always) faults.erase(it);
    return err;
  }
  return 0;
}

int FaultyHostFs::InjectedOnFd(HostOp op, int fd) {
  // A descriptor that was not opened through this object has no known path; it can be hit only by
  // faults without a `path_part`.
  auto known = fd_paths.find(fd);
  return Injected(op, known == fd_paths.end() ? "" : known->second);
}

int FaultyHostFs::Read(int fd, void* buf, std::size_t n, std::size_t* done) {
  if (int err = InjectedOnFd(HostOp::kRead, fd)) return err;
  return base->Read(fd, buf, n, done);
}

int FaultyHostFs::Write(int fd, const void* buf, std::size_t n,
                        std::size_t* done) {
  if (int err = InjectedOnFd(HostOp::kWrite, fd)) return err;
  // With 100 bytes left, a write of 150 is cut to 100 and reported as a short write through
  // `*done`; the next one that is not empty gets ENOSPC. An empty write still goes to the host on
  // a full disk.
  if (space) {
    if (*space == 0 && n > 0) return ENOSPC;
    if (n > *space) n = *space;
  }
  int err = base->Write(fd, buf, n, done);
  // Charges what the host really wrote, which may be less than `n`.
  if (err == 0 && space) *space -= *done;
  return err;
}

// Returns no error, so there is nothing to inject, and it has no HostOp to be counted under.
void FaultyHostFs::StartWriteback(int fd) { base->StartWriteback(fd); }

int FaultyHostFs::Fsync(int fd) {
  if (int err = InjectedOnFd(HostOp::kFsync, fd)) return err;
  return base->Fsync(fd);
}

int FaultyHostFs::Close(int fd) {
  // A handle opened nothing, and its close has nothing to fail.
  int injected = 0;
  // The close of a handle is counted directly, past Injected, so it uses up no fault meant for a
  // real file and does not run `before_call`.
  if (handles.erase(fd)) {
    ++calls[static_cast<std::size_t>(HostOp::kClose)];
  } else {
    injected = InjectedOnFd(HostOp::kClose, fd);
  }
  // A failed close still releases the descriptor, as on the host.
  int err = base->Close(fd);
  // The system may give the same number to the next file opened, which must not inherit this path.
  fd_paths.erase(fd);
  return injected ? injected : err;
}

int FaultyHostFs::Ftruncate(int fd, off_t size) {
  if (int err = InjectedOnFd(HostOp::kFtruncate, fd)) return err;
  struct stat st;
  // The old size must be read before the cut. It goes straight to `base`, so it neither counts as
  // a kFstat call nor meets a fault. Cutting 1000 bytes to 400 gives 600 back; if the size cannot
  // be read, the file is cut but nothing is credited.
  const bool known = space && base->Fstat(fd, &st) == 0;
  int err = base->Ftruncate(fd, size);
  // What a file gives up is free space again.
  if (err == 0 && known && size < st.st_size)
    *space += static_cast<std::size_t>(st.st_size - size);
  return err;
}

int FaultyHostFs::Lseek(int fd, off_t offset, int whence, off_t* pos) {
  if (int err = InjectedOnFd(HostOp::kLseek, fd)) return err;
  return base->Lseek(fd, offset, whence, pos);
}

int FaultyHostFs::Fstat(int fd, struct stat* st) {
  if (int err = InjectedOnFd(HostOp::kFstat, fd)) return err;
  return base->Fstat(fd, st);
}

int FaultyHostFs::Stat(const std::string& path, struct stat* st) {
  if (int err = Injected(HostOp::kStat, path)) return err;
  return base->Stat(path, st);
}

int FaultyHostFs::SetBlocking(int fd) {
  if (int err = InjectedOnFd(HostOp::kSetBlocking, fd)) return err;
  return base->SetBlocking(fd);
}

int FaultyHostFs::Fchown(int fd, uid_t owner, gid_t group) {
  if (int err = InjectedOnFd(HostOp::kFchown, fd)) return err;
  return base->Fchown(fd, owner, group);
}

int FaultyHostFs::Fchmod(int fd, mode_t mode) {
  if (int err = InjectedOnFd(HostOp::kFchmod, fd)) return err;
  return base->Fchmod(fd, mode);
}

int FaultyHostFs::ListXattrs(int fd, std::vector<std::string>* names) {
  if (int err = InjectedOnFd(HostOp::kListXattrs, fd)) return err;
  return base->ListXattrs(fd, names);
}

int FaultyHostFs::GetXattr(int fd, const std::string& name,
                           std::string* value) {
  if (int err = InjectedOnFd(HostOp::kGetXattr, fd)) return err;
  return base->GetXattr(fd, name, value);
}

int FaultyHostFs::SetXattr(int fd, const std::string& name,
                           const std::string& value) {
  if (int err = InjectedOnFd(HostOp::kSetXattr, fd)) return err;
  return base->SetXattr(fd, name, value);
}

int FaultyHostFs::ListDir(const std::string& path,
                          std::vector<std::string>* names) {
  if (int err = Injected(HostOp::kListDir, path)) return err;
  return base->ListDir(path, names);
}

int FaultyHostFs::Getcwd(std::string* path) {
  // There is no path to match, so a fault with a `path_part` does not apply here; the same holds
  // for LocalDate.
  if (int err = Injected(HostOp::kGetcwd, "")) return err;
  return base->Getcwd(path);
}

int FaultyHostFs::Realpath(const std::string& path, std::string* resolved) {
  if (int err = Injected(HostOp::kRealpath, path)) return err;
  return base->Realpath(path, resolved);
}

int FaultyHostFs::Flock(int fd, int operation) {
  if (int err = InjectedOnFd(HostOp::kFlock, fd)) return err;
  return base->Flock(fd, operation);
}

int FaultyHostFs::LocalDate(int* year, int* month, int* day) {
  if (int err = Injected(HostOp::kLocalDate, "")) return err;
  return base->LocalDate(year, month, day);
}

// Gives the text that faults are matched against; the host call itself still gets `dir` and
// `name`. With `dir` opened as "/srv/a", the name "b" gives "/srv/a/b", and an empty name or "."
// gives "/srv/a". The root folder is handled apart to avoid "//b". For an unknown `dir` the result
// is "/b", so a fault can still match the name.
std::string FaultyHostFs::PathAt(int dir, const std::string& name) const {
  if (dir == AT_FDCWD || name.starts_with("/")) return name;
  auto known = fd_paths.find(dir);
  const std::string folder = known == fd_paths.end() ? "" : known->second;
  if (name.empty() || name == ".") return folder;
  return folder == "/" ? "/" + name : folder + "/" + name;
}

int FaultyHostFs::OpenAt(int dir, const std::string& name, int flags,
                         mode_t mode, int* fd) {
  const std::string path = PathAt(dir, name);
  if (int err =
          Injected((flags & O_PATH) ? HostOp::kOpenPath : HostOp::kOpen, path))
    return err;
  int err = base->OpenAt(dir, name, flags, mode, fd);
  // Recorded only on success, when `*fd` holds a descriptor; later calls on it are matched by this
  // path.
  if (err == 0) fd_paths[*fd] = path;
  if (err == 0 && (flags & O_PATH)) handles.insert(*fd);
  return err;
}

int FaultyHostFs::OpenBeneath(int dir, const std::string& path, int flags,
                              int* fd) {
  const std::string full = PathAt(dir, path);
  // Counted as kOpenBeneath whatever the flags are, whereas OpenAt tells handles from real opens.
  if (int err = Injected(HostOp::kOpenBeneath, full)) return err;
  int err = base->OpenBeneath(dir, path, flags, fd);
  if (err == 0) fd_paths[*fd] = full;
  if (err == 0 && (flags & O_PATH)) handles.insert(*fd);
  return err;
}

int FaultyHostFs::Reopen(int fd, int flags, int* out) {
  if (int err = InjectedOnFd(HostOp::kOpen, fd)) return err;
  int err = base->Reopen(fd, flags, out);
  // The new descriptor takes over the path of the old one but is not entered in `handles`, so its
  // close can be made to fail.
  if (err == 0) fd_paths[*out] = PathAt(fd, "");
  return err;
}

int FaultyHostFs::FstatAt(int dir, const std::string& name, struct stat* st) {
  if (int err = Injected(HostOp::kFstatAt, PathAt(dir, name))) return err;
  return base->FstatAt(dir, name, st);
}

int FaultyHostFs::ReadlinkAt(int fd, std::string* target) {
  if (int err = InjectedOnFd(HostOp::kReadlinkAt, fd)) return err;
  return base->ReadlinkAt(fd, target);
}

int FaultyHostFs::UnlinkAt(int dir, const std::string& name) {
  if (int err = Injected(HostOp::kUnlink, PathAt(dir, name))) return err;
  return base->UnlinkAt(dir, name);
}

int FaultyHostFs::RenameAt(int from_dir, const std::string& from, int to_dir,
                           const std::string& to, bool no_replace) {
  // A fault matches if its `path_part` is in either the old or the new path. The two kinds of
  // rename are counted and failed separately, so a fault on kRename leaves a no-replace rename
  // alone.
  if (int err =
          Injected(no_replace ? HostOp::kRenameNoReplace : HostOp::kRename,
                   PathAt(from_dir, from), PathAt(to_dir, to)))
    return err;
  return base->RenameAt(from_dir, from, to_dir, to, no_replace);
}

int FaultyHostFs::ListDirAt(int dir, std::vector<std::string>* names) {
  // Shares its count and faults with ListDir, so a test need not know which of the two the code
  // uses.
  if (int err = Injected(HostOp::kListDir, PathAt(dir, ""))) return err;
  return base->ListDirAt(dir, names);
}

int FaultyHostFs::SyncDirAt(int dir) {
  if (int err = Injected(HostOp::kSyncDir, PathAt(dir, ""))) return err;
  return base->SyncDirAt(dir);
}

int FaultyHostFs::SymlinkAt(const std::string& target, int dir,
                            const std::string& name) {
  // Matched by the path of the link itself, not by its target.
  if (int err = Injected(HostOp::kSymlinkAt, PathAt(dir, name))) return err;
  return base->SymlinkAt(target, dir, name);
}

int FaultyHostFs::LchownAt(int dir, const std::string& name, uid_t owner,
                           gid_t group) {
  if (int err = Injected(HostOp::kLchownAt, PathAt(dir, name))) return err;
  return base->LchownAt(dir, name, owner, group);
}
