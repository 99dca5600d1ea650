#include "dos/dos_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "dos/dos_names.h"
#include "dos/host_fs.h"
#include "dos/write_parts.h"
#include "runtime/io_error.h"

int WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    std::size_t done = 0;
    if (int err = TheHostFs().Write(fd, data, size, &done); err != 0)
      return DosErrorOf(err, IoKind::kWrite);
    if (done == 0) return kDiskWriteError;
    data += done;
    size -= done;
  }
  return 0;
}

namespace {

constexpr char kCtrlZ = '\x1A';
// Text goes to and from the host in blocks this large: a registry of a
// million entries is read and written in about a thousand calls each.
constexpr std::size_t kReadChunk = std::size_t{64} * 1024;
// A copy goes through in larger blocks: fewer calls, and the runs written
// from the buffer are as long.
constexpr std::size_t kCopyChunk = std::size_t{1024} * 1024;
constexpr std::size_t kFirstRead = 4096;
constexpr std::size_t kWriteBuffer = std::size_t{64} * 1024;
// A copy asks the disk to start writing at every step of this many bytes.
constexpr std::size_t kWritebackStep = 8 << 20;

// Reading from a file open for writing, and the other way round.
constexpr int kNotOpenForInput = 104;
constexpr int kNotOpenForOutput = 105;

// DOS's read-only attribute: a file no one may write to. Root, whom the
// host lets write anyway, is held to it too.
bool IsReadOnly(const struct stat& st) { return (st.st_mode & 0222) == 0; }

// The DOS code for a name whose place could not be looked up: a folder on
// the way that is missing, or the host's error.
int PlaceCode(const DosPlace& at) {
  if (at.err == ENODEV) return kPathNotFound;  // a drive without a folder
  return DosErrorOf(at.err, IoKind::kOther, !at.folder);
}

// The state of a closed file, its descriptor released (errors ignored).
void Release(DosFile& f) {
  if (f.fd >= 0) TheHostFs().Close(f.fd);
  f.fd = -1;
  f.mode = DosFile::Mode::kClosed;
  f.buffer.clear();
  f.pos = 0;
  f.end = 0;
  f.host_eof = false;
  f.line_open = false;
  f.copy.reset();
  f.ready = false;
}

// Puts the unwritten text on the disk; 0 or the DOS code. The text is
// dropped either way, so that a failed flush is not written twice.
int Flush(DosFile& f) {
  if (f.mode != DosFile::Mode::kOutput || f.buffer.empty()) return 0;
  f.ready = false;
  int code = WriteAll(f.fd, f.buffer.data(), f.buffer.size());
  f.buffer.clear();
  return code;
}

// The code for an operation that needs `f` open in `mode`, 0 when it is.
int NotReadyCode(const DosFile& f, DosFile::Mode mode) {
  if (f.mode == mode) return 0;
  if (f.mode == DosFile::Mode::kClosed) return kFileNotOpen;
  if (mode == DosFile::Mode::kInput) return kNotOpenForInput;
  if (mode == DosFile::Mode::kOutput) return kNotOpenForOutput;
  return kFileNotOpen;
}

struct Opening {
  int access;    ///< O_RDONLY, O_WRONLY or O_RDWR
  bool creates;  ///< a missing file is made, an existing one emptied
  bool writes;   ///< refused for a read-only file; links only when safe
  DosFile::Mode mode;
  bool whole = false;  ///< refused for a file of more than one hard link
  LinkRule links = LinkRule::kSafe;  ///< for reading: kOwnName, or kNever
};

constexpr Opening kOpenRead{
    O_RDONLY, false, false, DosFile::Mode::kInput, false, LinkRule::kOwnName};
constexpr Opening kOpenReadUnlinked{
    O_RDONLY, false, false, DosFile::Mode::kInput, false, LinkRule::kNever};
constexpr Opening kCreateText{O_WRONLY, true, true, DosFile::Mode::kOutput,
                              true};
constexpr Opening kOpenAppend{O_RDWR, false, true, DosFile::Mode::kOutput,
                              true};
constexpr Opening kOpenRecords{O_RDWR, false, true, DosFile::Mode::kRecords};
constexpr Opening kOpenToAppend{O_RDWR, false, true, DosFile::Mode::kRecords,
                                true};
constexpr Opening kCreateRecords{O_RDWR, true, true, DosFile::Mode::kRecords,
                                 true};

// Checks that the descriptor just opened is the regular file looked at
// (when `seen` is given), then lets it wait again; 0 or the DOS code.
int CheckOpened(int fd, const struct stat* seen) {
  struct stat st;
  if (int err = TheHostFs().Fstat(fd, &st); err != 0)
    return DosErrorOf(err, IoKind::kOther);
  if (!S_ISREG(st.st_mode)) return kAccessDenied;
  if (seen && (st.st_dev != seen->st_dev || st.st_ino != seen->st_ino))
    return kAccessDenied;  // changed under our feet
  if (int err = TheHostFs().SetBlocking(fd); err != 0)
    return DosErrorOf(err, IoKind::kOther);
  return 0;
}

// Reaches `name` in `folder` for an opening by `how`. A file read is
// reached through a link that is safe where it can be, so that a rewrite
// of what was read may go on with it (*safe).
int ReachFor(const FolderHandle& folder, const std::string& name,
             const Opening& how, ReachedEntry* e, bool* safe) {
  *safe = true;
  if (how.links == LinkRule::kNever)
    return ReachEntry(folder, name, LinkRule::kNever, e);
  int err = ReachEntry(folder, name, LinkRule::kSafe, e);
  if (err == EACCES && how.links == LinkRule::kOwnName) {
    *safe = false;
    err = ReachEntry(folder, name, LinkRule::kOwnName, e);
  }
  return err;
}

// Opens the entry `e` for I/O as `how` says: the handle looked at is opened
// again, never the name, and only when it is a regular file, so that no
// device or FIFO is ever opened. 0 or the DOS code.
int OpenEntry(const ReachedEntry& e, const Opening& how, int* fd) {
  if (!S_ISREG(e.st.st_mode) || (how.writes && IsReadOnly(e.st)))
    return kAccessDenied;
  // A copy or an append would change every other name of the file too.
  if (how.whole && e.st.st_nlink > 1) return kAccessDenied;
  if (int err = TheHostFs().Reopen(e.fd, how.access | O_NONBLOCK, fd); err != 0)
    return DosErrorOf(err, IoKind::kOther);
  if (int code = CheckOpened(*fd, &e.st); code != 0) {
    TheHostFs().Close(*fd);
    *fd = -1;
    return code;
  }
  return 0;
}

// Opens the name at `at` the way `how` says; 0 or the DOS code, `f` closed
// then.
int OpenPlace(DosFile& f, const DosPlace& at, const Opening& how) {
  if (f.mode != DosFile::Mode::kClosed) {
    Flush(f);
    Release(f);
  }
  if (!at.folder || at.err != 0) return PlaceCode(at);
  ReachedEntry e;
  bool safe = true;
  int err = ReachFor(at.folder, at.name, how, &e, &safe);
  int fd = -1;
  if (err == ENOENT) {
    if (!how.creates) return kFileNotFound;
    // A name that turned up since it was looked at is not followed.
    int flags = how.access | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY;
    if (int err = TheHostFs().OpenAt(at.folder->fd, at.name, flags,
                                     kNewFileMode, &fd);
        err != 0)
      return err == EEXIST ? kAccessDenied : DosErrorOf(err, IoKind::kOther);
    f.folder = at.folder;
    f.file_name = at.name;
  } else if (err != 0) {
    return DosErrorOf(err, IoKind::kOther);
  } else {
    if (int code = OpenEntry(e, how, &fd); code != 0) return code;
    // Emptied only once it is known to be the regular file looked at.
    if (how.creates) {
      if (int err = TheHostFs().Ftruncate(fd, 0); err != 0) {
        TheHostFs().Close(fd);
        return DosErrorOf(err, IoKind::kWrite);
      }
    }
    f.folder = e.folder;
    f.file_name = e.name;
  }
  f.fd = fd;
  f.mode = how.mode;
  f.host_path = at.host;
  f.link_safe = safe;
  return 0;
}

// Opens `name` the way `how` says; 0 or the DOS code, `f` closed then.
int Open(DosFile& f, std::string_view name, const Opening& how) {
  return OpenPlace(f, PlaceOf(name), how);
}

// Reads up to `size` bytes from the descriptor at `offset`; 0 or the code.
int ReadAt(int fd, off_t offset, std::string* out, std::size_t size) {
  off_t pos = 0;
  if (int err = TheHostFs().Lseek(fd, offset, SEEK_SET, &pos); err != 0)
    return DosErrorOf(err, IoKind::kOther);
  out->assign(size, '\0');
  std::size_t got = 0;
  while (got < size) {
    std::size_t done = 0;
    if (int err = TheHostFs().Read(fd, out->data() + got, size - got, &done);
        err != 0)
      return DosErrorOf(err, IoKind::kRead);
    if (done == 0) break;
    got += done;
  }
  out->resize(got);
  return 0;
}

// Cuts a file just opened for appending at the first Ctrl-Z of its last
// 128 bytes and sets it to be written from its end; 0 or the code.
int PrepareAppend(DosFile& f) {
  struct stat st;
  if (int err = TheHostFs().Fstat(f.fd, &st); err != 0)
    return DosErrorOf(err, IoKind::kOther);
  const off_t size = st.st_size;
  // Two bytes before the window too: they tell whether the text kept ends
  // with a line end.
  const off_t start = std::max<off_t>(0, size - kAppendWindow - 2);
  std::string tail;
  if (int code = ReadAt(f.fd, start, &tail, size - start); code != 0)
    return code;
  off_t end = start + static_cast<off_t>(tail.size());
  const std::size_t window = std::max<off_t>(0, size - kAppendWindow) - start;
  if (std::size_t z = tail.find(kCtrlZ, window); z != std::string::npos) {
    end = start + static_cast<off_t>(z);
    tail.resize(z);
    if (int err = TheHostFs().Ftruncate(f.fd, end); err != 0)
      return DosErrorOf(err, IoKind::kWrite);
  }
  off_t pos = 0;
  if (int err = TheHostFs().Lseek(f.fd, end, SEEK_SET, &pos); err != 0)
    return DosErrorOf(err, IoKind::kOther);
  // A CR ends a line; the LF behind it belongs to it, a lone LF does not.
  std::string_view kept = tail;
  if (kept.size() >= 2 && kept.ends_with("\r\n")) kept.remove_suffix(1);
  f.line_open = !kept.empty() && kept.back() != '\r';
  return 0;
}

// Writes the copied bytes of `in`'s buffer before `end` into the copy's
// file, after the text written there so far; 0 or the code.
int CopyRun(DosFile& in, std::size_t end) {
  TextCopy& c = *in.copy;
  if (end <= c.from) return 0;
  int code = Flush(*c.to);
  c.to->ready = false;
  if (code == 0)
    code = WriteAll(c.to->fd, in.buffer.data() + c.from, end - c.from);
  // A copy is synced when it is complete: the disk starts on it meanwhile,
  // so that the sync waits for the last part only.
  c.unsynced += end - c.from;
  if (code == 0 && c.unsynced >= kWritebackStep) {
    TheHostFs().StartWriteback(c.to->fd);
    c.unsynced = 0;
  }
  c.from = end;
  c.to->line_open = false;
  return code;
}

// Decides the copy of the line read last: kept or left out; 0 or the code.
int SettleLine(DosFile& in, bool keep) {
  TextCopy& c = *in.copy;
  if (!c.pending) return 0;
  c.pending = false;
  if (c.as_is && keep) return 0;  // it stays in the run
  int code = CopyRun(in, c.line_start);
  if (keep) {
    DosFile& out = *c.to;
    out.buffer.append(in.buffer, c.line_start, c.line_length);
    out.buffer.append("\r\n", 2);
    out.line_open = false;
    if (code == 0 && out.buffer.size() >= kWriteBuffer) code = Flush(out);
  }
  c.from = c.line_end;
  return code;
}

// Reads the next block of a text file whose read-ahead is used up; false at
// the end of the host file or when the read fails (its code in *code).
// While copying, the copied bytes before the line being read go to the copy
// first, and the line's own bytes are kept at the front of the buffer, so
// that a line is always whole in it.
bool Refill(DosFile& f, int* code) {
  if (f.host_eof) return false;
  std::size_t keep = f.pos;
  if (f.copy) {
    TextCopy& c = *f.copy;
    keep = c.line_start;
    if (int failed = CopyRun(f, keep); failed != 0) {
      *code = failed;
      f.host_eof = true;
      return false;
    }
    c.from -= keep;
    c.line_start -= keep;
    c.line_end -= std::min(c.line_end, keep);
  }
  const std::size_t kept = f.end - keep;
  std::memmove(f.buffer.data(), f.buffer.data() + keep, kept);
  // A small file is read in a small block; the blocks of a larger one grow
  // to kReadChunk. The buffer keeps its size, so that it is not cleared
  // for every read.
  const std::size_t chunk = std::clamp<std::size_t>(
      2 * f.buffer.size(), kFirstRead, f.copy ? kCopyChunk : kReadChunk);
  if (f.buffer.size() < kept + chunk) f.buffer.resize(kept + chunk);
  f.pos = kept;
  std::size_t done = 0;
  int err = TheHostFs().Read(f.fd, f.buffer.data() + kept, chunk, &done);
  f.end = kept + (err == 0 ? done : 0);
  const void* z = std::memchr(f.buffer.data(), kCtrlZ, f.end);
  f.ctrl_z = z ? static_cast<std::size_t>(static_cast<const char*>(z) -
                                          f.buffer.data())
               : f.end;
  if (err != 0) *code = DosErrorOf(err, IoKind::kRead);
  if (err != 0 || done == 0) f.host_eof = true;
  return f.pos < f.end;
}

// Makes the next unread byte of a text file available; false at the end of
// the host file or when the read fails (its code in *code).
bool Fill(DosFile& f, int* code) { return f.pos < f.end || Refill(f, code); }

void FailIfAny(int code, Where where) {
  if (code != 0) FailIo(code, where);
}

}  // namespace

DosFile::~DosFile() {
  if (fd >= 0) TheHostFs().Close(fd);
}

void OpenRead(DosFile& f, std::string_view name, Where where) {
  CheckIo(where);
  FailIfAny(Open(f, name, kOpenRead), where);
}

void CreateText(DosFile& f, std::string_view name, Where where) {
  CheckIo(where);
  FailIfAny(Open(f, name, kCreateText), where);
}

void OpenAppend(DosFile& f, std::string_view name, Where where) {
  CheckIo(where);
  int code = Open(f, name, kOpenAppend);
  if (code == 0) {
    code = PrepareAppend(f);
    if (code != 0) Release(f);
  }
  FailIfAny(code, where);
}

ShortString ReadLine(DosFile& f, std::size_t limit, Where where) {
  ShortString line;
  ReadLine(f, line, limit, where);
  return line;
}

void ReadLine(DosFile& f, ShortString& line, std::size_t limit, Where where) {
  line.clear();
  CheckIo(where);
  if (IoError() != 0) return;
  if (int code = NotReadyCode(f, DosFile::Mode::kInput); code != 0) {
    FailIo(code, where);
    return;
  }
  int code = 0;
  if (f.copy) {
    code = SettleLine(f, true);
    f.copy->line_start = f.pos;
  }
  std::size_t length = 0;  // of the line in the file, however it is cut
  bool crlf = false;
  bool ended = false;  // by a CR, not by the end of the text
  // The line is taken a buffer's worth at a time: up to its CR, or up to a
  // Ctrl-Z, which ends the file and stays unread.
  while (code == 0 && Fill(f, &code)) {
    const char* begin = f.buffer.data() + f.pos;
    const bool z = f.ctrl_z < f.end;
    const std::size_t left = (z ? f.ctrl_z : f.end) - f.pos;
    const auto* cr = static_cast<const char*>(std::memchr(begin, '\r', left));
    const std::size_t n = cr ? static_cast<std::size_t>(cr - begin) : left;
    if (line.size() < limit)
      line.append(begin, std::min(n, limit - line.size()));
    f.pos += n;
    length += n;
    if (!cr && z) break;
    if (cr) {
      ++f.pos;
      ended = true;
      if (Fill(f, &code) && f.buffer[f.pos] == '\n') {
        ++f.pos;
        crlf = true;
      }
      break;
    }
  }
  if (f.copy) {
    TextCopy& c = *f.copy;
    c.line_length = length;
    c.line_end = f.pos;
    c.as_is = crlf && line.size() == length;
    // At the end of the text nothing was read: there is no line to copy.
    c.pending = code == 0 && (ended || length > 0);
  }
  if (code != 0) {
    line.clear();
    FailIo(code, where);
  }
}

void StartCopy(DosFile& in, DosFile& out) {
  in.copy = TextCopy{.to = &out, .from = in.pos, .line_start = in.pos};
}

void DropLine(DosFile& in, Where where) {
  CheckIo(where);
  if (in.copy) FailIfAny(SettleLine(in, false), where);
}

void EndCopy(DosFile& in, Where where) {
  CheckIo(where);
  if (!in.copy) return;
  int code = SettleLine(in, true);
  if (code == 0) code = CopyRun(in, in.pos);
  in.copy.reset();
  FailIfAny(code, where);
}

bool AtEnd(DosFile& f, Where where) {
  CheckIo(where);
  if (IoError() != 0) return true;
  if (int code = NotReadyCode(f, DosFile::Mode::kInput); code != 0) {
    FailIo(code, where);
    return true;
  }
  int code = 0;
  bool more = Fill(f, &code);
  if (code != 0) {
    FailIo(code, where);
    return true;
  }
  return !more || f.buffer[f.pos] == kCtrlZ;
}

ReadAhead TextReadAhead(const DosFile& f) {
  if (f.mode != DosFile::Mode::kInput) return {};
  const bool z = f.ctrl_z < f.end;
  const std::size_t stop = z ? f.ctrl_z : f.end;
  return {std::string_view(f.buffer).substr(f.pos, stop - f.pos),
          z || f.host_eof};
}

void SkipReadAhead(DosFile& f, std::size_t n, Where where) {
  if (f.copy) {
    CheckIo(where);
    int code = SettleLine(f, true);
    f.copy->line_start = f.pos + n;
    FailIfAny(code, where);
  }
  f.pos += n;
}

void WriteLine(DosFile& f, std::string_view text, Where where) {
  CheckIo(where);
  if (IoError() != 0) return;
  if (int code = NotReadyCode(f, DosFile::Mode::kOutput); code != 0) {
    FailIo(code, where);
    return;
  }
  f.buffer.append(text);
  f.buffer.append("\r\n", 2);
  f.line_open = false;
  if (f.buffer.size() >= kWriteBuffer) FailIfAny(Flush(f), where);
}

bool AtLineStart(const DosFile& f) {
  return f.mode == DosFile::Mode::kOutput && !f.line_open;
}

void SyncFile(DosFile& f, Where where) {
  CheckIo(where);
  if (f.mode == DosFile::Mode::kClosed) {
    FailIo(kFileNotOpen, where);
    return;
  }
  int code = Flush(f);
  if (code == 0) {
    int err = TheHostFs().Fsync(f.fd);
    // Devices and pipes have nothing to sync.
    if (err != 0 && err != EINVAL && err != EROFS)
      code = DosErrorOf(err, IoKind::kWrite);
  }
  FailIfAny(code, where);
}

void CloseFile(DosFile& f, Where where) {
  CheckIo(where);
  if (f.mode == DosFile::Mode::kClosed) {
    FailIo(kFileNotOpen, where);
    return;
  }
  const bool wrote = f.mode != DosFile::Mode::kInput;
  int code = Flush(f);
  int err = TheHostFs().Close(f.fd);
  f.fd = -1;
  Release(f);
  if (code == 0 && err != 0)
    code = DosErrorOf(err, wrote ? IoKind::kWrite : IoKind::kOther);
  FailIfAny(code, where);
}

void OpenRecords(DosFile& f, std::string_view name, Where where) {
  CheckIo(where);
  FailIfAny(Open(f, name, kOpenRecords), where);
}

void CreateRecords(DosFile& f, std::string_view name, Where where) {
  CheckIo(where);
  FailIfAny(Open(f, name, kCreateRecords), where);
}

void ReadRecord(DosFile& f, Record& r, Where where) {
  CheckIo(where);
  int code = NotReadyCode(f, DosFile::Mode::kRecords);
  std::size_t got = 0;
  while (code == 0 && got < r.size()) {
    std::size_t done = 0;
    if (int err = TheHostFs().Read(f.fd, r.data() + got, r.size() - got, &done);
        err != 0) {
      code = DosErrorOf(err, IoKind::kRead);
    } else if (done == 0) {
      code = kDiskReadError;
    }
    got += done;
  }
  FailIfAny(code, where);
}

void WriteRecord(DosFile& f, const Record& r, Where where) {
  CheckIo(where);
  int code = NotReadyCode(f, DosFile::Mode::kRecords);
  if (code == 0)
    code = WriteAll(f.fd, reinterpret_cast<const char*>(r.data()), r.size());
  FailIfAny(code, where);
}

namespace {

bool SameInode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Looks at the entry at `at` for erasing or renaming: 0 or the code. A
// folder or a read-only regular file is refused; a link is taken as the name
// it is. With `seen`, so is anything but the entry seen then.
int Changeable(const DosPlace& at, const struct stat* seen = nullptr) {
  if (!at.folder || at.err != 0) return PlaceCode(at);
  struct stat st;
  if (int err = TheHostFs().FstatAt(at.folder->fd, at.name, &st); err != 0)
    return DosErrorOf(err, IoKind::kOther);
  if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && IsReadOnly(st)))
    return kAccessDenied;
  if (seen && !SameInode(st, *seen)) return kAccessDenied;
  return 0;
}

// Looks at the file `name` for erasing or renaming, as Changeable.
int PlaceChangeable(std::string_view name, DosPlace* at) {
  *at = PlaceOf(name);
  return Changeable(*at);
}

int EraseAt(const DosPlace& at, const struct stat* seen = nullptr) {
  if (int code = Changeable(at, seen); code != 0) return code;
  if (int err = TheHostFs().UnlinkAt(at.folder->fd, at.name); err != 0)
    return DosErrorOf(err, IoKind::kOther);
  return 0;
}

int Erase(std::string_view name) { return EraseAt(PlaceOf(name)); }

int Rename(std::string_view name, std::string_view new_name) {
  DosPlace from;
  if (int code = PlaceChangeable(name, &from); code != 0) return code;
  DosPlace to = PlaceOf(new_name);
  if (!to.folder) return PlaceCode(to);
  if (int err = TheHostFs().RenameAt(from.folder->fd, from.name, to.folder->fd,
                                     to.name, true);
      err != 0)
    return DosErrorOf(err, IoKind::kOther);
  return 0;
}

// The host name of the temporary file `name`: its last name, to be made in
// the folder of the file it stands in for.
int TemporaryName(std::string_view name, std::string* host_name) {
  DosPlace at = PlaceOf(name);
  if (!at.folder) return PlaceCode(at);
  *host_name = at.name;
  return 0;
}

int CreateTemp(DosFile& f, std::string_view name, const DosFile& original) {
  if (f.mode != DosFile::Mode::kClosed) {
    Flush(f);
    Release(f);
  }
  if (original.mode == DosFile::Mode::kClosed || !original.folder)
    return kFileNotOpen;
  // Only what was opened through no link, or a safe one, is rewritten, and
  // only while its name in its folder still names it.
  if (!original.link_safe) return kAccessDenied;
  struct stat seen, opened;
  if (int err = TheHostFs().Fstat(original.fd, &opened); err != 0)
    return DosErrorOf(err, IoKind::kOther);
  if (int err =
          TheHostFs().FstatAt(original.folder->fd, original.file_name, &seen);
      err != 0 || !SameInode(seen, opened))
    return kAccessDenied;
  std::string temporary;
  if (int code = TemporaryName(name, &temporary); code != 0) return code;
  return MakeTemporary(f, original.folder, temporary, original.file_name);
}

// Attributes that are copied only where the host permits it; an ACL and the
// user's own attributes must come along.
bool Optional(const std::string& name) {
  return name.starts_with("trusted.") || name.starts_with("security.");
}

// Attributes that carry privilege or vouch for the old content: file
// capabilities, SMACK's execution labels, integrity hashes.
bool NeverCopied(const std::string& name) {
  for (const char* never :
       {"security.capability", "security.SMACK64EXEC", "security.SMACK64MMAP",
        "security.ima", "security.evm"}) {
    if (name == never) return true;
  }
  return !name.starts_with("user.") && !Optional(name) &&
         name != "system.posix_acl_access";
}

// Copies the extended attributes of `from` to `to`: the ACL last, as it
// sets the permission bits. 0 or the DOS code.
int CopyAttributes(int from, int to) {
  std::vector<std::string> names;
  if (int err = TheHostFs().ListXattrs(from, &names); err != 0)
    return DosErrorOf(err, IoKind::kOther);
  std::stable_partition(names.begin(), names.end(), [](const std::string& n) {
    return n != "system.posix_acl_access";
  });
  for (const std::string& name : names) {
    if (NeverCopied(name)) continue;
    std::string value;
    if (int err = TheHostFs().GetXattr(from, name, &value); err != 0) {
      if (err == ENODATA || Optional(name)) continue;
      return DosErrorOf(err, IoKind::kOther);
    }
    if (int err = TheHostFs().SetXattr(to, name, value); err != 0) {
      if (Optional(name) && (err == EPERM || err == EACCES || err == ENOTSUP))
        continue;
      return DosErrorOf(err, IoKind::kOther);
    }
  }
  return 0;
}

// Gives `temp` the owner, group, permission bits and attributes of
// `original` (of status `st`) and syncs it; 0 or the code.
int MakeReady(DosFile& temp, const DosFile& original, const struct stat& st) {
  if (int code = Flush(temp); code != 0) return code;
  // Owner first: a change of owner clears the set-ID bits the mode may not
  // have anyway, and the attributes are the owner's to set.
  if (int err = TheHostFs().Fchown(temp.fd, st.st_uid, st.st_gid); err != 0)
    return DosErrorOf(err, IoKind::kOther);
  if (int err = TheHostFs().Fchmod(temp.fd, st.st_mode & 0777); err != 0)
    return DosErrorOf(err, IoKind::kOther);
  if (int code = CopyAttributes(original.fd, temp.fd); code != 0) return code;
  if (int err = TheHostFs().Fsync(temp.fd);
      err != 0 && err != EINVAL && err != EROFS)
    return DosErrorOf(err, IoKind::kWrite);
  temp.ready = true;
  return 0;
}

// The state both files must be in for Replace and MakeReady: 0, with
// `original`'s status in *st, or the code.
int CheckReplaceable(const DosFile& temp, const DosFile& original,
                     struct stat* st) {
  if (temp.mode != DosFile::Mode::kOutput || temp.temporary_path.empty() ||
      original.mode == DosFile::Mode::kClosed)
    return kFileNotOpen;
  if (int err = TheHostFs().Fstat(original.fd, st); err != 0)
    return DosErrorOf(err, IoKind::kOther);
  if (IsReadOnly(*st) || st->st_nlink > 1) return kAccessDenied;
  return 0;
}

int Replace(DosFile& temp, DosFile& original) {
  struct stat st;
  if (int code = CheckReplaceable(temp, original, &st); code != 0) return code;
  // Anything written after it was made ready makes it so again.
  if (!temp.ready || !temp.buffer.empty()) {
    if (int code = MakeReady(temp, original, st); code != 0) return code;
  }
  int err = TheHostFs().Close(temp.fd);
  temp.fd = -1;
  Release(temp);
  if (err != 0) return DosErrorOf(err, IoKind::kWrite);
  TheHostFs().Close(original.fd);  // only read: nothing to lose
  original.fd = -1;
  Release(original);
  return PutTemporaryInPlace(temp, true);
}

}  // namespace

void EraseFile(std::string_view name, Where where) {
  CheckIo(where);
  FailIfAny(Erase(name), where);
}

bool EraseWhenReadable(std::string_view name, Where where) {
  CheckIo(where);
  const DosPlace at = PlaceOf(name);
  struct stat seen, opened;
  if (!at.folder || at.err != 0 ||
      TheHostFs().FstatAt(at.folder->fd, at.name, &seen) != 0)
    return false;
  DosFile f;
  if (OpenPlace(f, at, kOpenRead) != 0) return false;
  int code = 0;
  if (int err = TheHostFs().Fstat(f.fd, &opened); err != 0) {
    code = DosErrorOf(err, IoKind::kOther);
  } else if (!S_ISLNK(seen.st_mode) && !SameInode(seen, opened)) {
    code = kAccessDenied;  // another file took the name meanwhile
  }
  Release(f);
  // What goes is the entry that opened, or the link it opened through.
  if (code == 0) code = EraseAt(at, &seen);
  FailIfAny(code, where);
  return true;
}

void RenameFile(std::string_view name, std::string_view new_name, Where where) {
  CheckIo(where);
  FailIfAny(Rename(name, new_name), where);
}

void CreateTemporary(DosFile& f, std::string_view name, const DosFile& original,
                     Where where) {
  CheckIo(where);
  FailIfAny(CreateTemp(f, name, original), where);
}

ReplaceObstacle ReplaceObstacleOf(const DosFile& original) {
  ReplaceObstacle obstacle;
  struct stat st;
  if (original.fd < 0 || TheHostFs().Fstat(original.fd, &st) != 0)
    return obstacle;  // the rewrite fails on its own then
  obstacle.links = st.st_nlink;
  obstacle.owner = AccountName(st.st_uid);
  obstacle.group = GroupName(st.st_gid);
  if (st.st_nlink > 1) {
    obstacle.kind = ReplaceObstacle::Kind::kHardLinks;
  } else if (!MayGiveFileTo(st.st_uid, st.st_gid)) {
    obstacle.kind = ReplaceObstacle::Kind::kOwner;
  }
  return obstacle;
}

void ReadyToReplace(DosFile& temp, const DosFile& original, Where where) {
  CheckIo(where);
  struct stat st;
  int code = CheckReplaceable(temp, original, &st);
  if (code == 0) code = MakeReady(temp, original, st);
  FailIfAny(code, where);
}

void ReplaceFile(DosFile& temp, DosFile& original, Where where) {
  CheckIo(where);
  FailIfAny(Replace(temp, original), where);
}

TemporaryGuard::~TemporaryGuard() {
  if (file.temporary_path.empty()) return;
  Release(file);
  if (file.folder) TheHostFs().UnlinkAt(file.folder->fd, file.temporary_name);
  file.temporary_path.clear();
  file.temporary_name.clear();
  file.target_name.clear();
}

int MakeTemporary(DosFile& f, const FolderHandle& folder,
                  const std::string& temporary, const std::string& target) {
  // A copy left by a crash, or a link planted under the name, goes unread;
  // O_EXCL then refuses anything put there since.
  if (int err = TheHostFs().UnlinkAt(folder->fd, temporary);
      err != 0 && err != ENOENT)
    return DosErrorOf(err, IoKind::kOther);
  int fd = -1;
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY;
  if (int err = TheHostFs().OpenAt(folder->fd, temporary, kFlags, 0600, &fd);
      err != 0)
    return DosErrorOf(err, IoKind::kOther);
  f.fd = fd;
  f.mode = DosFile::Mode::kOutput;
  f.folder = folder;
  f.file_name = temporary;
  f.host_path =
      folder->host_path + (folder->host_path == "/" ? "" : "/") + temporary;
  f.temporary_path = f.host_path;
  f.temporary_name = temporary;
  f.target_name = target;
  f.link_safe = true;
  return 0;
}

int PutTemporaryInPlace(DosFile& temp, bool replace) {
  const FolderHandle folder = temp.folder;
  if (int err = TheHostFs().RenameAt(folder->fd, temp.temporary_name,
                                     folder->fd, temp.target_name, !replace);
      err != 0)
    return DosErrorOf(err, IoKind::kOther);
  temp.temporary_path.clear();
  temp.temporary_name.clear();
  // The new name is only safe from a crash once its folder is on the disk.
  if (int err = TheHostFs().SyncDirAt(folder->fd); err != 0)
    return DosErrorOf(err, IoKind::kWrite);
  return 0;
}

namespace {

// The entry of `name` itself, a link not followed: 0 or the errno.
int EntryOf(std::string_view name, struct stat* st) {
  DosPlace at = PlaceOf(name);
  if (!at.folder) return at.err;
  return TheHostFs().FstatAt(at.folder->fd, at.name, st);
}

}  // namespace

bool IsRegularFile(std::string_view name) {
  struct stat st;
  return EntryOf(name, &st) == 0 && S_ISREG(st.st_mode);
}

bool IsSymbolicLink(std::string_view name) {
  struct stat st;
  return EntryOf(name, &st) == 0 && S_ISLNK(st.st_mode);
}

int FolderListingCode(std::string_view name) {
  DosPlace at = PlaceOf(name);
  // Only a folder that is there but could not be read: a name that is not
  // there, or a drive without a folder, is not known to be missing here.
  switch (at.err) {
    case 0:
    case ENOENT:
    case ENOTDIR:
    case ENODEV:
    case EISDIR:
      return 0;
    default:
      return DosErrorOf(at.err, IoKind::kOther);
  }
}

ShortString FindFile(std::string_view name) {
  struct stat st;
  if (EntryOf(name, &st) != 0 || S_ISDIR(st.st_mode)) return {};
  return ShortString(name);
}

int ReadSymbolicLink(std::string_view name, SymbolicLink* link) {
  DosPlace at = PlaceOf(name);
  if (!at.folder) return PlaceCode(at);
  ReachedEntry e;
  if (int err = ReachEntry(at.folder, at.name, LinkRule::kNever, &e); err != 0)
    return DosErrorOf(err, IoKind::kOther);
  if (!S_ISLNK(e.st.st_mode)) return kAccessDenied;
  link->owner = e.st.st_uid;
  link->group = e.st.st_gid;
  if (int err = TheHostFs().ReadlinkAt(e.fd, &link->target); err != 0)
    return DosErrorOf(err, IoKind::kOther);
  return 0;
}

int PutSymbolicLink(std::string_view name, const SymbolicLink& link) {
  DosPlace at = PlaceOf(name);
  if (!at.folder) return PlaceCode(at);
  HostFs& fs = TheHostFs();
  if (int err = fs.UnlinkAt(at.folder->fd, at.name); err != 0 && err != ENOENT)
    return DosErrorOf(err, IoKind::kOther);
  if (int err = fs.SymlinkAt(link.target, at.folder->fd, at.name); err != 0)
    return DosErrorOf(err, IoKind::kOther);
  if (int err = fs.LchownAt(at.folder->fd, at.name, link.owner, link.group);
      err != 0 && err != EPERM)
    return DosErrorOf(err, IoKind::kOther);
  return 0;
}

void OpenReadUnlinked(DosFile& f, std::string_view name, Where where) {
  CheckIo(where);
  FailIfAny(Open(f, name, kOpenReadUnlinked), where);
}

namespace {

// The very file `from` has open, opened again for reading and writing into
// `*fd`: only a regular file that may be written and has one hard link. 0 or
// the DOS code.
int ReopenWhole(int from, int* fd) {
  if (int err = TheHostFs().Reopen(from, O_RDWR, fd); err != 0)
    return DosErrorOf(err, IoKind::kOther);
  struct stat st;
  int code = 0;
  if (int err = TheHostFs().Fstat(*fd, &st); err != 0) {
    code = DosErrorOf(err, IoKind::kOther);
  } else if (!S_ISREG(st.st_mode) || IsReadOnly(st) || st.st_nlink > 1) {
    code = kAccessDenied;
  }
  if (code != 0) {
    TheHostFs().Close(*fd);
    *fd = -1;
  }
  return code;
}

}  // namespace

void OpenRead(DosFile& f, int fd, Where where) {
  CheckIo(where);
  if (f.mode != DosFile::Mode::kClosed) {
    Flush(f);
    Release(f);
  }
  int code = kFileNotOpen;
  if (fd >= 0) {
    if (int err = TheHostFs().Reopen(fd, O_RDONLY | O_NONBLOCK, &f.fd);
        err != 0)
      code = DosErrorOf(err, IoKind::kOther);
    else
      code = CheckOpened(f.fd, nullptr);
    if (code != 0 && f.fd >= 0) {
      TheHostFs().Close(f.fd);
      f.fd = -1;
    }
  }
  if (code == 0) f.mode = DosFile::Mode::kInput;
  FailIfAny(code, where);
}

void OpenToAppend(DosFile& f, std::string_view name, Where where) {
  CheckIo(where);
  FailIfAny(Open(f, name, kOpenToAppend), where);
}

void OpenToAppend(DosFile& f, int fd, Where where) {
  CheckIo(where);
  if (f.mode != DosFile::Mode::kClosed) {
    Flush(f);
    Release(f);
  }
  int code = fd < 0 ? kFileNotOpen : ReopenWhole(fd, &f.fd);
  if (code == 0) f.mode = DosFile::Mode::kRecords;
  FailIfAny(code, where);
}

void OpenAppend(DosFile& f, const DosFile& same, Where where) {
  CheckIo(where);
  if (f.mode != DosFile::Mode::kClosed) {
    Flush(f);
    Release(f);
  }
  int code = same.mode == DosFile::Mode::kClosed ? kFileNotOpen : 0;
  int fd = -1;
  if (code == 0) code = ReopenWhole(same.fd, &fd);
  if (code == 0) {
    f.fd = fd;
    f.mode = DosFile::Mode::kOutput;
    f.folder = same.folder;
    f.file_name = same.file_name;
    f.host_path = same.host_path;
    f.link_safe = same.link_safe;
    code = PrepareAppend(f);
    if (code != 0) Release(f);
  }
  FailIfAny(code, where);
}

void Today(int& year, int& month, int& day) {
  if (TheHostFs().LocalDate(&year, &month, &day) != 0) {
    year = 1980;
    month = 1;
    day = 1;
  }
  // The DOS clock knows no other years.
  year = std::clamp(year, 1980, 2099);
}
