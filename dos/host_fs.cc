/*
 * Carries out the HostFs calls with Linux system calls and turns host errors into DOS codes.
 * PosixFs reports 0 or an errno, and callers reach it through TheHostFs, which hands out whatever
 * SetHostFs installed last. WriteAll and ReadToEnd loop over that interface and pass failures
 * through DosErrorOf. The account and /proc helpers call the system directly, so a replaced host
 * does not change their answers.
 */
#include "dos/host_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>

#include "runtime/io_error.h"

namespace {

// The names `dir` lists, without "." and "..", then closes it; 0 or the
// errno of the listing.
int ReadNames(DIR* dir, std::vector<std::string>* names) {
  names->clear();
  // readdir returns null both at the end and on failure, and only errno tells the two apart. It is
  // zeroed before every call because the string work in between may set it.
  errno = 0;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names->push_back(std::move(name));
    errno = 0;
  }
  // Saved before closedir, which may overwrite errno. After a failure the names read so far stay
  // in the list.
  int err = errno;
  ::closedir(dir);
  return err;
}

// Holds no state, so one instance can serve all callers. Read, Write, Flock, OpenAt, OpenBeneath
// and Reopen repeat a call that a signal interrupted, so their callers never see EINTR.
struct PosixFs : HostFs {
  int Read(int fd, void* buf, std::size_t n, std::size_t* done) override {
    ssize_t r;
    do {
      r = ::read(fd, buf, n);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return errno;
    *done = static_cast<std::size_t>(r);
    return 0;
  }

  int Write(int fd, const void* buf, std::size_t n,
            std::size_t* done) override {
    ssize_t r;
    do {
      r = ::write(fd, buf, n);
    } while (r < 0 && errno == EINTR);
    // A short count is passed on as success; WriteAll is what carries on with the rest. On an
    // error *done stays untouched.
    if (r < 0) return errno;
    *done = static_cast<std::size_t>(r);
    return 0;
  }

  int Fsync(int fd) override { return ::fsync(fd) < 0 ? errno : 0; }
  // A length of 0 means up to the end of the file. The result is dropped, as a later Fsync does
  // the work that counts.
  void StartWriteback(int fd) override {
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  }

  // A close interrupted by a signal has still released the descriptor on
  // Linux, so it is never retried.
  int Close(int fd) override {
    return ::close(fd) < 0 && errno != EINTR ? errno : 0;
  }

  int Ftruncate(int fd, off_t size) override {
    return ::ftruncate(fd, size) < 0 ? errno : 0;
  }

  int Lseek(int fd, off_t offset, int whence, off_t* pos) override {
    off_t r = ::lseek(fd, offset, whence);
    if (r < 0) return errno;
    *pos = r;
    return 0;
  }

  int Fstat(int fd, struct stat* st) override {
    return ::fstat(fd, st) < 0 ? errno : 0;
  }

  int Stat(const std::string& path, struct stat* st) override {
    return ::stat(path.c_str(), st) < 0 ? errno : 0;
  }

  int SetBlocking(int fd) override {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return errno;
    // F_SETFL replaces the whole set of status flags, so the others are written back as they were
    // read.
    return ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0 ? errno : 0;
  }

  int Fchown(int fd, uid_t owner, gid_t group) override {
    return ::fchown(fd, owner, group) < 0 ? errno : 0;
  }

  int Fchmod(int fd, mode_t mode) override {
    return ::fchmod(fd, mode) < 0 ? errno : 0;
  }

  int ListXattrs(int fd, std::vector<std::string>* names) override {
    names->clear();
    std::string buf;
    for (;;) {
      ssize_t size = ::flistxattr(fd, nullptr, 0);
      // A file system without extended attributes counts as having an empty list, so copying from
      // it is no error.
      if (size < 0) return errno == ENOTSUP ? 0 : errno;
      buf.assign(static_cast<std::size_t>(size), '\0');
      ssize_t r = ::flistxattr(fd, buf.data(), buf.size());
      if (r < 0 && errno == ERANGE) continue;  // grew in between
      if (r < 0) return errno;
      // The list may have shrunk since it was measured, so only the bytes delivered are kept.
      buf.resize(r);
      break;
    }
    // Each name ends in a NUL: "user.a\0user.b\0" is 14 bytes, cut at 6 and 13, and start then
    // reaches 14 and ends the loop.
    for (std::size_t start = 0; start < buf.size();) {
      std::size_t end = buf.find('\0', start);
      if (end == std::string::npos) end = buf.size();
      if (end > start) names->push_back(buf.substr(start, end - start));
      start = end + 1;
    }
    return 0;
  }

  int GetXattr(int fd, const std::string& name, std::string* value) override {
    for (;;) {
      ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
      if (size < 0) return errno;
      value->assign(static_cast<std::size_t>(size), '\0');
      ssize_t r = ::fgetxattr(fd, name.c_str(), value->data(), value->size());
      // The value grew after it was measured, so it is measured again.
      if (r < 0 && errno == ERANGE) continue;
      if (r < 0) return errno;
      value->resize(r);
      return 0;
    }
  }

  int SetXattr(int fd, const std::string& name,
               const std::string& value) override {
    return ::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) < 0
               ? errno
               : 0;
  }

  int ListDir(const std::string& path,
              std::vector<std::string>* names) override {
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return errno;
    return ReadNames(dir, names);
  }

  int Getcwd(std::string* path) override {
    // With a null buffer and size 0, glibc allocates as much as the path needs; the block must be
    // freed here.
    char* cwd = ::getcwd(nullptr, 0);
    if (!cwd) return errno;
    *path = cwd;
    ::free(cwd);
    return 0;
  }

  int Realpath(const std::string& path, std::string* resolved) override {
    char* r = ::realpath(path.c_str(), nullptr);
    if (!r) return errno;
    *resolved = r;
    ::free(r);
    return 0;
  }

  int Flock(int fd, int operation) override {
    int r;
    do {
      r = ::flock(fd, operation);
    } while (r < 0 && errno == EINTR);
    return r < 0 ? errno : 0;
  }

  int LocalDate(int* year, int* month, int* day) override {
    std::time_t now = std::time(nullptr);
    std::tm local;
    // tm_year counts from 1900 and tm_mon from 0: 124 becomes 2024, and 2 becomes 3 for March.
    if (!::localtime_r(&now, &local)) return errno ? errno : EOVERFLOW;
    *year = local.tm_year + 1900;
    *month = local.tm_mon + 1;
    *day = local.tm_mday;
    return 0;
  }

  int OpenAt(int dir, const std::string& name, int flags, mode_t mode,
             int* fd) override {
    int r;
    do {
      r = ::openat(dir, name.c_str(), flags | O_CLOEXEC, mode);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return errno;
    *fd = r;
    return 0;
  }

  int OpenBeneath(int dir, const std::string& path, int flags,
                  int* fd) override {
#ifdef SYS_openat2
    // Zeroed so that mode stays 0, which openat2 demands when the flags create no file.
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long r;
    // openat2 also gives EAGAIN when a rename or mount during the walk keeps it from vouching for
    // a ".." step; trying again is the expected answer.
    do {
      r = ::syscall(SYS_openat2, dir, path.c_str(), &how, sizeof how);
    } while (r < 0 && (errno == EINTR || errno == EAGAIN));
    // E2BIG means that the kernel does not know a field set in open_how, so it is reported like a
    // missing openat2.
    if (r < 0) return errno == E2BIG ? ENOSYS : errno;
    *fd = static_cast<int>(r);
    return 0;
#else
    (void)dir, (void)path, (void)flags, (void)fd;
    return ENOSYS;
#endif
  }

  int Reopen(int fd, int flags, int* out) override {
    // Opening this entry leads to the open file itself and not to a name looked up again, so a
    // rename meanwhile does no harm. It needs /proc, which ProcFdMounted checks.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    int r;
    do {
      r = ::open(self.c_str(), flags | O_CLOEXEC | O_NOCTTY);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return errno;
    *out = r;
    return 0;
  }

  int FstatAt(int dir, const std::string& name, struct stat* st) override {
    return ::fstatat(dir, name.c_str(), st, AT_SYMLINK_NOFOLLOW) < 0 ? errno
                                                                     : 0;
  }

  int ReadlinkAt(int fd, std::string* target) override {
    std::string buf(256, '\0');
    for (;;) {
      // The empty name makes readlinkat read the link that the handle itself stands for.
      ssize_t r = ::readlinkat(fd, "", buf.data(), buf.size());
      if (r < 0) return errno;
      // A result that fills the buffer may have been cut short, so only a shorter one is taken: a
      // target of 256 bytes is read again with 512.
      if (static_cast<std::size_t>(r) < buf.size()) {
        buf.resize(r);
        *target = std::move(buf);
        return 0;
      }
      buf.resize(buf.size() * 2);
    }
  }

  int UnlinkAt(int dir, const std::string& name) override {
    return ::unlinkat(dir, name.c_str(), 0) < 0 ? errno : 0;
  }

  int RenameAt(int from_dir, const std::string& from, int to_dir,
               const std::string& to, bool no_replace) override {
    if (!no_replace)
      return ::renameat(from_dir, from.c_str(), to_dir, to.c_str()) < 0 ? errno
                                                                        : 0;
#ifdef SYS_renameat2
    constexpr unsigned kNoReplace = 1;  // RENAME_NOREPLACE
    if (::syscall(SYS_renameat2, from_dir, from.c_str(), to_dir, to.c_str(),
                  kNoReplace) == 0)
      return 0;
    // Some file systems know no renameat2 flags; a hard link then claims
    // the new name without replacing anything.
    if (errno != EINVAL && errno != ENOSYS) return errno;
#endif
    // linkat fails with EEXIST when the name is taken, which keeps the no_replace promise. Both
    // names exist until the old one is removed.
    if (::linkat(from_dir, from.c_str(), to_dir, to.c_str(), 0) < 0)
      return errno;
    // If the old name cannot be removed, the new one is withdrawn, so that a failed rename does
    // not leave two names. The first errno is kept, as the second unlinkat may change it.
    if (::unlinkat(from_dir, from.c_str(), 0) < 0) {
      int err = errno;
      ::unlinkat(to_dir, to.c_str(), 0);
      return err;
    }
    return 0;
  }

  int ListDirAt(int dir, std::vector<std::string>* names) override {
    // "." of the handle is the folder it holds, whatever its path names now.
    int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    // On success the stream owns the descriptor, and ReadNames closes both; only a failed
    // fdopendir leaves it to be closed here.
    DIR* d = ::fdopendir(fd);
    if (!d) {
      int err = errno;
      ::close(fd);
      return err;
    }
    return ReadNames(d, names);
  }

  int SyncDirAt(int dir) override {
    // fsync refuses an O_PATH handle, so the folder is opened anew for reading.
    int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int err = ::fsync(fd) < 0 ? errno : 0;
    ::close(fd);
    // File systems that cannot sync a folder have nothing to sync.
    return err == EINVAL ? 0 : err;
  }

  int SymlinkAt(const std::string& target, int dir,
                const std::string& name) override {
    return ::symlinkat(target.c_str(), dir, name.c_str()) < 0 ? errno : 0;
  }

  int LchownAt(int dir, const std::string& name, uid_t owner,
               gid_t group) override {
    return ::fchownat(dir, name.c_str(), owner, group, AT_SYMLINK_NOFOLLOW) < 0
               ? errno
               : 0;
  }
};

// Null stands for the POSIX host. The pointer is not owned: whoever installs a host keeps it alive
// while it is in use.
HostFs* current = nullptr;

}  // namespace

HostFs& PosixHostFs() {
  // Built on first use, so it is ready even for calls made during static initialisation.
  static PosixFs posix;
  return posix;
}

HostFs& TheHostFs() { return current ? *current : PosixHostFs(); }

HostFs* SetHostFs(HostFs* fs) {
  // Never null, even when nothing was installed, so the result can be passed back to SetHostFs to
  // restore the former host.
  HostFs* before = current ? current : &PosixHostFs();
  current = fs;
  return before;
}

uid_t RunningAccount() { return ::geteuid(); }

bool MayGiveFileTo(uid_t owner, gid_t group) {
  if (::geteuid() == 0) return true;
  if (owner != ::geteuid()) return false;
  // Checked on its own because getgroups need not list the effective group.
  if (group == ::getegid()) return true;
  int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  count = ::getgroups(count, groups.data());
  // The search stops at the second count, which may be smaller than the first.
  return count > 0 && std::find(groups.begin(), groups.begin() + count,
                                group) != groups.begin() + count;
}

// A failed lookup gives the number too. The name found points into buf, so it is copied into the
// result before buf goes.
std::string AccountName(uid_t uid) {
  std::vector<char> buf(16384);
  passwd pw, *found = nullptr;
  if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found)
    return found->pw_name;
  return std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  std::vector<char> buf(16384);
  group gr, *found = nullptr;
  if (::getgrgid_r(gid, &gr, buf.data(), buf.size(), &found) == 0 && found)
    return found->gr_name;
  return std::to_string(gid);
}

// Errors with a fixed DOS meaning are settled first; the rest fall through to a code chosen by
// `kind`. EIO gives kDeviceReadFault for a read and kHardwareFailure for kOther. Call it only for
// a real error, since 0 would also come out as a failure.
int DosErrorOf(int err, IoKind kind, bool folder_missing) {
  switch (err) {
    case ENOENT:
      return folder_missing ? kPathNotFound : kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EEXIST:
    case ENOTEMPTY:
    case EBUSY:
    case ETXTBSY:
    case ENXIO:  // a FIFO without a reader, a device without its unit
    case ENODEV:
      return kAccessDenied;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case ENOMEM:
      return kNotEnoughMemory;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      // A full disk counts only for writes; with kOther, ENOSPC ends as kHardwareFailure.
      if (kind == IoKind::kWrite) return kDiskWriteError;
      break;
    default:
      break;
  }
  switch (kind) {
    case IoKind::kRead:
      return kDeviceReadFault;
    case IoKind::kWrite:
      return kDeviceWriteFault;
    case IoKind::kOther:
      break;
  }
  return kHardwareFailure;
}

bool ProcFdMounted() {
  struct statfs st;
  // A folder of that name is not enough: Reopen needs the links that only procfs provides.
  return ::statfs("/proc/self/fd", &st) == 0 && st.f_type == PROC_SUPER_MAGIC;
}

// Empty parts are dropped, so "/a//b/" gives "a" and "b", and "/" gives nothing. "." and ".." are
// kept as names.
std::vector<std::string> SplitHostPath(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string JoinHostPath(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string FolderOfPath(const std::string& path) {
  // "/a/b" gives "/a", and "/a" gives "/". The root gives itself, which callers climbing upwards
  // use as their stop.
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

int WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    std::size_t done = 0;
    if (int err = TheHostFs().Write(fd, data, size, &done); err != 0)
      return DosErrorOf(err, IoKind::kWrite);
    // Without this check, a host that takes nothing and reports no error would keep the loop
    // running forever.
    if (done == 0) return kDiskWriteError;
    data += done;
    size -= done;
  }
  return 0;
}

int ReadToEnd(int fd, off_t from, std::string* bytes) {
  HostFs& fs = TheHostFs();
  off_t pos = 0;
  // If the seek fails, *bytes keeps its old content; if a later read fails, it holds what was read
  // until then.
  if (int err = fs.Lseek(fd, from, SEEK_SET, &pos); err != 0)
    return DosErrorOf(err, IoKind::kOther);
  bytes->clear();
  char chunk[4096];
  for (;;) {
    std::size_t done = 0;
    if (int err = fs.Read(fd, chunk, sizeof chunk, &done); err != 0)
      return DosErrorOf(err, IoKind::kRead);
    if (done == 0) return 0;
    bytes->append(chunk, done);
  }
}
