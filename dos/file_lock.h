#ifndef KESTO_DOS_FILE_LOCK_H_
#define KESTO_DOS_FILE_LOCK_H_

#include <sys/stat.h>

#include <functional>
#include <string>
#include <string_view>

#include "dos/held_folder.h"

// One writer at a time for a file that several programs change: an
// exclusive flock on an open descriptor of it, the convention Linux tools
// share. Programs that do not take the lock (DOS programs under an
// emulator) are caught by comparing the file before and after.

/// How long a second program waits for the lock before giving up, unless
/// set otherwise.
inline constexpr int kLockWaitMs = 10000;

/// The wait for the lock: the setting KESTO_LOCK_WAIT in whole seconds (0 to
/// 3600), else (unset or any other value) kLockWaitMs.
int LockWaitMs();

/// An exclusive lock on a file, held by an open descriptor; released when
/// unlocked or destroyed.
struct FileLock {
  int fd = -1;
  FolderHandle folder;    ///< the folder of the locked name
  std::string name;       ///< the locked name in it
  struct stat locked {};  ///< the file as it was when the lock was taken

  FileLock() = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();
};

/// Locks the existing file `name`, waiting up to `wait_ms` while another
/// program holds it. Once locked, `name` must still name the locked file;
/// when another program has put a new one in its place meanwhile, that one
/// is locked instead. A symbolic link at the name is followed only where it
/// is safe to, for writing (LinkRule::kSafe), else 5. 0, or the DOS code
/// (kLockViolation when the wait ran out), nothing held then. Never sets the
/// pending code. `pause(ms)` waits between tries; it may end the program.
int LockFile(FileLock& lock, std::string_view name, int wait_ms,
             const std::function<void(int ms)>& pause);

/// Releases the lock at once but keeps its descriptor open until
/// CloseKeptLocks (or the end of the program): the last close of a file
/// that was replaced frees its cached pages, which takes time better spent
/// after the screen shows the result.
void UnlockKeepingOpen(FileLock& lock);

/// Closes the descriptors UnlockKeepingOpen kept.
void CloseKeptLocks();

/// True when the locked name still names the locked file, with the same
/// size and modification time as when it was locked.
bool LockedFileUnchanged(const FileLock& lock);

#endif  // KESTO_DOS_FILE_LOCK_H_
