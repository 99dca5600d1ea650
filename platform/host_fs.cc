/*
 * Puts the program's file and clock calls behind a replaceable interface and translates their
 * failures into DOS error codes. Its operations return 0 or an errno value, with results handed
 * back through pointers, so callers need not read errno themselves. TheHostFs picks the
 * implementation in force: the one given to SetHostFs, or one shared POSIX object while none is
 * set. DosErrorOf is a separate step that takes such an errno value together with the kind of
 * operation that failed, and HostOpName turns an operation into text.
 */
#include "platform/host_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/io_error.h"

namespace {

struct PosixFs : HostFs {
  int Open(const std::string& path, int flags, mode_t mode, int* fd) override {
    int r;
    // A signal can interrupt the call before it has done anything, so EINTR means trying again and
    // never reaches the caller.
    do {
      r = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return errno;
    *fd = r;
    return 0;
  }

  // Success with *done at 0 for a nonzero n means end of file. A short count is also success, so a
  // caller that needs all n bytes has to read on.
  int Read(int fd, void* buf, std::size_t n, std::size_t* done) override {
    ssize_t r;
    do {
      r = ::read(fd, buf, n);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return errno;
    *done = static_cast<std::size_t>(r);
    return 0;
  }

  // May write fewer than n bytes and still return 0; the caller continues from *done.
  int Write(int fd, const void* buf, std::size_t n,
            std::size_t* done) override {
    ssize_t r;
    do {
      r = ::write(fd, buf, n);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return errno;
    *done = static_cast<std::size_t>(r);
    return 0;
  }

  int Fsync(int fd) override { return ::fsync(fd) < 0 ? errno : 0; }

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

  int Unlink(const std::string& path) override {
    return ::unlink(path.c_str()) < 0 ? errno : 0;
  }

  int Rename(const std::string& from, const std::string& to) override {
    return ::rename(from.c_str(), to.c_str()) < 0 ? errno : 0;
  }

  // An existing `to` makes either way fail with EEXIST. In the fallback both names lead to the
  // same file between the link and the unlink.
  int RenameNoReplace(const std::string& from, const std::string& to) override {
#ifdef SYS_renameat2
    constexpr unsigned kNoReplace = 1;  // RENAME_NOREPLACE
    if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                  kNoReplace) == 0)
      return 0;
    // Some file systems know no renameat2 flags; a hard link then claims
    // the new name without replacing anything.
    if (errno != EINVAL && errno != ENOSYS) return errno;
#endif
    if (::link(from.c_str(), to.c_str()) < 0) return errno;
    if (::unlink(from.c_str()) < 0) {
      // Saved first, because the unlink that takes the new name back may overwrite errno.
      int err = errno;
      ::unlink(to.c_str());
      return err;
    }
    return 0;
  }

  int Chmod(const std::string& path, mode_t mode) override {
    return ::chmod(path.c_str(), mode) < 0 ? errno : 0;
  }

  // Names come in the order the folder yields them, unsorted. If reading fails midway, `names`
  // keeps the entries found so far; if the folder cannot be opened, it is left untouched.
  int ListDir(const std::string& path,
              std::vector<std::string>* names) override {
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return errno;
    names->clear();
    // readdir returns null both at the end and on error, and only errno tells them apart. It is
    // cleared again after each entry because the string work in the loop may set it.
    errno = 0;
    while (dirent* entry = ::readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names->push_back(std::move(name));
      errno = 0;
    }
    int err = errno;
    ::closedir(dir);
    return err;
  }

  // A new, renamed or removed name is certain to survive a crash only once its folder has been
  // synced too.
  int SyncDir(const std::string& path) override {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int err = ::fsync(fd) < 0 ? errno : 0;
    ::close(fd);
    // File systems that cannot sync a folder have nothing to sync.
    return err == EINVAL ? 0 : err;
  }

  int Getcwd(std::string* path) override {
    // Given a null buffer, the C library allocates one of the right size, which must be freed
    // here.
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

  // With LOCK_NB a lock held elsewhere comes back at once as EWOULDBLOCK; without it, the wait
  // resumes after a signal.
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
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 become year 2024, month 1.
    if (!::localtime_r(&now, &local)) return errno ? errno : EOVERFLOW;
    *year = local.tm_year + 1900;
    *month = local.tm_mon + 1;
    *day = local.tm_mday;
    return 0;
  }
};

// Null stands for the POSIX object. The pointer is not owned: nothing here deletes it, so the
// object must outlive its use.
HostFs* current = nullptr;

}  // namespace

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
    case HostOp::kChmod:
      return "chmod";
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
    case HostOp::kLocalDate:
      return "local-date";
  }
  return "?";
}

HostFs& PosixHostFs() {
  static PosixFs posix;
  return posix;
}

HostFs& TheHostFs() { return current ? *current : PosixHostFs(); }

// Never returns null, so handing the result back later restores the earlier implementation.
// Passing null returns to POSIX.
HostFs* SetHostFs(HostFs* fs) {
  HostFs* before = current ? current : &PosixHostFs();
  current = fs;
  return before;
}

// The errno value decides first, and `kind` settles what it leaves open: EIO on a read gives
// kDeviceReadFault. `folder_missing` matters for ENOENT alone, which by itself cannot tell a
// missing file from a missing folder.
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
      return kAccessDenied;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      // ENOSPC on a write stops here as kDiskWriteError; with kOther it falls through to
      // kHardwareFailure.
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
