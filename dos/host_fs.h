#ifndef KESTO_DOS_HOST_FS_H_
#define KESTO_DOS_HOST_FS_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The host calls the DOS file layer makes, behind one interface so that
// tests can put a fault-injecting host in its place. Each call returns 0 on
// success or the host's errno.

struct HostFs {
  virtual ~HostFs() = default;
  /// One read(2) of at most `n` bytes; the count in *done (0 at the end).
  virtual int Read(int fd, void* buf, std::size_t n, std::size_t* done) = 0;
  /// One write(2) of at most `n` bytes; the count in *done.
  virtual int Write(int fd, const void* buf, std::size_t n,
                    std::size_t* done) = 0;
  virtual int Fsync(int fd) = 0;
  /// Starts writing what was written to `fd` so far to the disk, without
  /// waiting for it (a later Fsync then has less to wait for); a hint only.
  virtual void StartWriteback(int fd) = 0;
  virtual int Close(int fd) = 0;
  virtual int Ftruncate(int fd, off_t size) = 0;
  /// lseek(2); the new offset in *pos.
  virtual int Lseek(int fd, off_t offset, int whence, off_t* pos) = 0;
  virtual int Fstat(int fd, struct stat* st) = 0;
  /// stat(2), following symbolic links.
  virtual int Stat(const std::string& path, struct stat* st) = 0;
  /// Clears O_NONBLOCK on `fd`, so that reads and writes wait again.
  virtual int SetBlocking(int fd) = 0;
  virtual int Fchown(int fd, uid_t owner, gid_t group) = 0;
  virtual int Fchmod(int fd, mode_t mode) = 0;
  /// flistxattr(2): the names of the extended attributes of `fd`.
  virtual int ListXattrs(int fd, std::vector<std::string>* names) = 0;
  /// fgetxattr(2): the value of attribute `name` of `fd`.
  virtual int GetXattr(int fd, const std::string& name, std::string* value) = 0;
  /// fsetxattr(2).
  virtual int SetXattr(int fd, const std::string& name,
                       const std::string& value) = 0;
  /// The names in folder `path`, without "." and "..", in no set order.
  virtual int ListDir(const std::string& path,
                      std::vector<std::string>* names) = 0;
  virtual int Getcwd(std::string* path) = 0;
  /// realpath(3).
  virtual int Realpath(const std::string& path, std::string* resolved) = 0;
  /// flock(2) with `operation` (LOCK_EX, LOCK_NB, LOCK_UN, ...).
  virtual int Flock(int fd, int operation) = 0;
  /// Today's local date.
  virtual int LocalDate(int* year, int* month, int* day) = 0;

  // Calls relative to a folder handle `dir` (an O_PATH descriptor of a
  // folder), for single names in it: no path is walked again.

  /// openat(2) of `name` in `dir` with `flags` (O_PATH for a handle).
  virtual int OpenAt(int dir, const std::string& name, int flags, mode_t mode,
                     int* fd) = 0;
  /// openat2(2) of the relative path `path` below `dir` with `flags`,
  /// refusing any symbolic link and any step out of `dir`; ENOSYS where the
  /// kernel has no openat2.
  virtual int OpenBeneath(int dir, const std::string& path, int flags,
                          int* fd) = 0;
  /// Opens the file that the handle `fd` stands for again, for I/O with
  /// `flags` (through /proc/self/fd): the same inode, never another.
  virtual int Reopen(int fd, int flags, int* out) = 0;
  /// fstatat(2) of `name` in `dir`, a symbolic link itself.
  virtual int FstatAt(int dir, const std::string& name, struct stat* st) = 0;
  /// What the symbolic link the O_PATH handle `fd` stands for holds.
  virtual int ReadlinkAt(int fd, std::string* target) = 0;
  /// unlinkat(2) of the file `name` in `dir`; a link goes as a name.
  virtual int UnlinkAt(int dir, const std::string& name) = 0;
  /// renameat2(2) of `from` in `from_dir` to `to` in `to_dir`: replacing an
  /// existing `to` in one atomic step, or, with `no_replace`, failing with
  /// EEXIST when it exists.
  virtual int RenameAt(int from_dir, const std::string& from, int to_dir,
                       const std::string& to, bool no_replace) = 0;
  /// The names in folder `dir` (getdents of the handle), without "." and
  /// "..", in no set order.
  virtual int ListDirAt(int dir, std::vector<std::string>* names) = 0;
  /// Forces the entries of folder `dir` onto the disk.
  virtual int SyncDirAt(int dir) = 0;
  /// symlinkat(2): a link `name` in `dir` that holds `target`.
  virtual int SymlinkAt(const std::string& target, int dir,
                        const std::string& name) = 0;
  /// fchownat(2) of the link `name` in `dir` itself.
  virtual int LchownAt(int dir, const std::string& name, uid_t owner,
                       gid_t group) = 0;
};

/// The host in use: the POSIX one unless a test put another in place.
HostFs& TheHostFs();

/// The host's own POSIX calls.
HostFs& PosixHostFs();

/// Puts `fs` in use (nullptr: the POSIX host) and returns the one before.
HostFs* SetHostFs(HostFs* fs);

/// The running account's effective user id.
uid_t RunningAccount();

/// True when the running account may give a file it owns to `owner` and
/// `group` (root, or the owner itself with one of its groups).
bool MayGiveFileTo(uid_t owner, gid_t group);

/// The account name of `uid`, or its number when it has none.
std::string AccountName(uid_t uid);

/// The group name of `gid`, or its number when it has none.
std::string GroupName(gid_t gid);

/// What an operation was doing when the host failed; it decides the device
/// error code and whether a full disk counts.
enum class IoKind { kRead, kWrite, kOther };

/// The DOS error code for host error `err` met while doing `kind`.
/// `folder_missing` tells an ENOENT of a missing folder on the way (3) from
/// one of a missing file (2).
int DosErrorOf(int err, IoKind kind, bool folder_missing = false);

/// True when /proc/self/fd is there to reopen handles through.
bool ProcFdMounted();

/// The names of host path `path`, its slashes taken out.
std::vector<std::string> SplitHostPath(std::string_view path);

/// The host path of `name` in the folder at host path `folder`.
std::string JoinHostPath(const std::string& folder, const std::string& name);

/// The folder the host path `path` lies in ("/" for one at the root).
std::string FolderOfPath(const std::string& path);

/// Writes all `size` bytes of `data` to `fd`; 0 or the DOS code of the
/// failure (101 for a write that takes nothing).
int WriteAll(int fd, const char* data, std::size_t size);

/// The bytes of `fd` from offset `from` to its end, into *bytes; 0 or the
/// DOS code.
int ReadToEnd(int fd, off_t from, std::string* bytes);

#endif  // KESTO_DOS_HOST_FS_H_
