#include "dos/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dos/dos_names.h"
#include "dos/held_folder.h"
#include "dos/host_fs.h"
#include "runtime/io_error.h"

namespace {

// Between two tries of a held lock.
constexpr int kRetryMs = 100;
// A file renamed in after every try of ours is another program at work, not
// a race: give up after this many.
constexpr int kMaxRelocks = 20;

void Release(FileLock& lock) {
  if (lock.fd >= 0) TheHostFs().Close(lock.fd);  // the lock goes with it
  lock.fd = -1;
}

// What the locked name names now, by handle: 0 with its stat, or the errno.
int NamedNow(const FileLock& lock, struct stat* st) {
  ReachedEntry e;
  if (int err = ReachEntry(lock.folder, lock.name, LinkRule::kSafe, &e);
      err != 0)
    return err;
  *st = e.st;
  return 0;
}

// One try: 0 when locked, EWOULDBLOCK when another holds it, ESTALE when the
// name now names another file, else the errno.
int TryLock(FileLock& lock) {
  HostFs& fs = TheHostFs();
  ReachedEntry e;
  if (int err = ReachEntry(lock.folder, lock.name, LinkRule::kSafe, &e);
      err != 0)
    return err;
  // Only a regular file is opened: no FIFO or device is ever opened.
  if (!S_ISREG(e.st.st_mode)) return EACCES;
  int fd = -1;
  if (int err = fs.Reopen(e.fd, O_RDONLY | O_NONBLOCK, &fd); err != 0)
    return err;
  struct stat st;
  int err = fs.Fstat(fd, &st);
  if (err == 0 && (!S_ISREG(st.st_mode) || !SameFile(st, e.st))) err = EACCES;
  if (err == 0) err = fs.Flock(fd, LOCK_EX | LOCK_NB);
  if (err == 0) {
    struct stat now;
    if (NamedNow(lock, &now) != 0 || !SameFile(now, st)) err = ESTALE;
    if (err == 0) err = fs.Fstat(fd, &st);  // as it is now that it is ours
  }
  if (err != 0) {
    fs.Close(fd);
    return err;
  }
  lock.fd = fd;
  lock.locked = st;
  return 0;
}

}  // namespace

FileLock::~FileLock() { Release(*this); }

int LockWaitMs() {
  const char* value = std::getenv("KESTO_LOCK_WAIT");
  if (value == nullptr) return kLockWaitMs;
  const char* end = value + std::strlen(value);
  int seconds = -1;
  auto [stop, error] = std::from_chars(value, end, seconds);
  if (error != std::errc() || stop != end || end == value || seconds < 0 ||
      seconds > 3600)
    return kLockWaitMs;
  return seconds * 1000;
}

int LockFile(FileLock& lock, std::string_view name, int wait_ms,
             const std::function<void(int ms)>& pause) {
  Release(lock);
  DosPlace at = PlaceOf(name);
  if (!at.folder)
    return DosErrorOf(at.err == ENODEV ? ENOENT : at.err, IoKind::kOther, true);
  if (at.err != 0) return DosErrorOf(at.err, IoKind::kOther);
  lock.folder = at.folder;
  lock.name = at.name;
  int waited = 0;
  int relocks = 0;
  for (;;) {
    int err = TryLock(lock);
    if (err == 0) return 0;
    if (err == ESTALE && ++relocks < kMaxRelocks) continue;
    if (err != EWOULDBLOCK && err != ESTALE)
      return DosErrorOf(err, IoKind::kOther);
    if (waited >= wait_ms) return kLockViolation;
    pause(kRetryMs);
    waited += kRetryMs;
  }
}

namespace {

std::vector<int>& KeptLocks() {
  static std::vector<int> kept;
  return kept;
}

}  // namespace

void UnlockKeepingOpen(FileLock& lock) {
  if (lock.fd < 0) return;
  if (TheHostFs().Flock(lock.fd, LOCK_UN) != 0) {
    Release(lock);  // the close unlocks it for sure
    return;
  }
  KeptLocks().push_back(lock.fd);
  lock.fd = -1;
}

void CloseKeptLocks() {
  for (int fd : KeptLocks()) TheHostFs().Close(fd);
  KeptLocks().clear();
}

bool LockedFileUnchanged(const FileLock& lock) {
  struct stat now;
  if (lock.fd < 0 || NamedNow(lock, &now) != 0) return false;
  const struct stat& then = lock.locked;
  return SameFile(now, then) && now.st_size == then.st_size &&
         now.st_mtim.tv_sec == then.st_mtim.tv_sec &&
         now.st_mtim.tv_nsec == then.st_mtim.tv_nsec;
}
