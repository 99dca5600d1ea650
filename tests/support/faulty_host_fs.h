#ifndef KESTO_TESTS_SUPPORT_FAULTY_HOST_FS_H_
#define KESTO_TESTS_SUPPORT_FAULTY_HOST_FS_H_

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dos/host_fs.h"

/// The host operations, one per call of HostFs.
enum class HostOp {
  kOpen,
  kRead,
  kWrite,
  kFsync,
  kClose,
  kFtruncate,
  kLseek,
  kFstat,
  kStat,
  kUnlink,
  kRename,
  kRenameNoReplace,
  kListDir,
  kSyncDir,
  kGetcwd,
  kRealpath,
  kFlock,
  kSetBlocking,
  kFchown,
  kFchmod,
  kListXattrs,
  kGetXattr,
  kSetXattr,
  kOpenPath,     ///< OpenAt of an O_PATH handle: a look-up, nothing opened
  kOpenBeneath,  ///< the kernel's walk of a relative path without links
  kFstatAt,
  kReadlinkAt,
  kSymlinkAt,
  kLchownAt,
  kLocalDate,
};

/// The host's name of `op`, for messages ("write", "rename", ...).
const char* HostOpName(HostOp op);

/// A host that makes chosen calls fail, for tests. The calls in a folder
/// handle count as the path calls they stand for: UnlinkAt as kUnlink,
/// RenameAt as kRename or kRenameNoReplace, ListDirAt as kListDir, SyncDirAt
/// as kSyncDir, OpenAt and Reopen for I/O as kOpen, OpenAt of a handle as
/// kOpenPath. The close of a handle counts as kClose but never fails. It passes
/// every call on to the host that was in use when it was made, and is itself
/// the host in use from its construction to its destruction:
///   FaultyHostFs fs;
///   fs.FailNext(HostOp::kRename, EIO);
struct FaultyHostFs : HostFs {
  FaultyHostFs();
  ~FaultyHostFs() override;
  FaultyHostFs(const FaultyHostFs&) = delete;
  FaultyHostFs& operator=(const FaultyHostFs&) = delete;

  /// The call of `op` that comes after `skip` more of them fails with `err`
  /// (once). With `path_part`, only calls on a host path holding it count
  /// (for calls on a descriptor: the path it was opened with; for calls in
  /// a folder handle: the handle's path and the name).
  void FailNext(HostOp op, int err, int skip = 0, std::string path_part = "");
  /// Every call of `op` (on a path holding `path_part`) fails with `err`.
  void FailAlways(HostOp op, int err, std::string path_part = "");
  /// A disk with `bytes` left: writes put down what fits, then fail with
  /// ENOSPC; cutting a file shorter frees its bytes again.
  void LimitSpace(std::size_t bytes);
  /// Called at the start of every call with its operation and path (for
  /// calls on a descriptor: the path it was opened with), before any fault;
  /// a test can act there as another program would meanwhile.
  std::function<void(HostOp, const std::string&)> before_call;
  /// No more faults and no limit of space.
  void Heal();
  /// The calls of `op` made so far, failed ones included.
  int Calls(HostOp op) const;

  int Read(int fd, void* buf, std::size_t n, std::size_t* done) override;
  int Write(int fd, const void* buf, std::size_t n, std::size_t* done) override;
  int Fsync(int fd) override;
  void StartWriteback(int fd) override;
  int Close(int fd) override;
  int Ftruncate(int fd, off_t size) override;
  int Lseek(int fd, off_t offset, int whence, off_t* pos) override;
  int Fstat(int fd, struct stat* st) override;
  int Stat(const std::string& path, struct stat* st) override;
  int SetBlocking(int fd) override;
  int Fchown(int fd, uid_t owner, gid_t group) override;
  int Fchmod(int fd, mode_t mode) override;
  int ListXattrs(int fd, std::vector<std::string>* names) override;
  int GetXattr(int fd, const std::string& name, std::string* value) override;
  int SetXattr(int fd, const std::string& name,
               const std::string& value) override;
  int ListDir(const std::string& path,
              std::vector<std::string>* names) override;
  int Getcwd(std::string* path) override;
  int Realpath(const std::string& path, std::string* resolved) override;
  int Flock(int fd, int operation) override;
  int LocalDate(int* year, int* month, int* day) override;
  int OpenAt(int dir, const std::string& name, int flags, mode_t mode,
             int* fd) override;
  int OpenBeneath(int dir, const std::string& path, int flags,
                  int* fd) override;
  int Reopen(int fd, int flags, int* out) override;
  int FstatAt(int dir, const std::string& name, struct stat* st) override;
  int ReadlinkAt(int fd, std::string* target) override;
  int UnlinkAt(int dir, const std::string& name) override;
  int RenameAt(int from_dir, const std::string& from, int to_dir,
               const std::string& to, bool no_replace) override;
  int ListDirAt(int dir, std::vector<std::string>* names) override;
  int SyncDirAt(int dir) override;
  int SymlinkAt(const std::string& target, int dir,
                const std::string& name) override;
  int LchownAt(int dir, const std::string& name, uid_t owner,
               gid_t group) override;

  struct Fault {
    HostOp op;
    int err;
    int skip;
    bool always;
    std::string path_part;
  };
  HostFs* base;  ///< the host every call that does not fail goes to
  std::vector<Fault> faults;
  std::optional<std::size_t> space;
  std::map<int, std::string> fd_paths;
  std::set<int> handles;  ///< the descriptors open as O_PATH handles
  std::array<int, static_cast<std::size_t>(HostOp::kLocalDate) + 1> calls{};

 private:
  /// Counts the call and gives the errno it is to fail with, or 0.
  int Injected(HostOp op, const std::string& path,
               const std::string& other_path = "");
  int InjectedOnFd(HostOp op, int fd);
  /// The host path of `name` in the folder handle `dir`, as far as known.
  std::string PathAt(int dir, const std::string& name) const;
};

#endif  // KESTO_TESTS_SUPPORT_FAULTY_HOST_FS_H_
