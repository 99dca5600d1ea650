#include "dos/dos_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "dos/dos_names.h"
#include "dos/file_state.h"
#include "dos/host_fs.h"
#include "runtime/io_error.h"

bool IsReadOnly(const struct stat& st) { return (st.st_mode & 0222) == 0; }

int PlaceCode(const DosPlace& at) {
  if (at.err == ENODEV) return kPathNotFound;  // a drive without a folder
  return DosErrorOf(at.err, IoKind::kOther, !at.folder);
}

void Release(FileState& f) {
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

int Flush(FileState& f) {
  if (f.mode != DosFile::Mode::kOutput || f.buffer.empty()) return 0;
  f.ready = false;
  int code = WriteAll(f.fd, f.buffer.data(), f.buffer.size());
  f.buffer.clear();
  return code;
}

void CloseUnchecked(FileState& f) {
  if (f.mode == DosFile::Mode::kClosed) return;
  Flush(f);
  Release(f);
}

namespace {

using TextCopy = FileStateAccess::TextCopy;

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

// The code for an operation that needs `f` open in `mode`, 0 when it is.
int NotReadyCode(const FileState& f, DosFile::Mode mode) {
  if (f.mode == mode) return 0;
  if (f.mode == DosFile::Mode::kClosed) return kFileNotOpen;
  if (mode == DosFile::Mode::kInput) return kNotOpenForInput;
  if (mode == DosFile::Mode::kOutput) return kNotOpenForOutput;
  return kFileNotOpen;
}

struct Opening {
  int access;   ///< O_RDONLY or O_RDWR
  bool writes;  ///< refused for a read-only file; links only when safe
  DosFile::Mode mode;
  bool whole = false;  ///< refused for a file of more than one hard link
  LinkRule links = LinkRule::kSafe;  ///< for reading: kOwnName, or kNever
};

constexpr Opening kOpenRead{O_RDONLY, false, DosFile::Mode::kInput, false,
                            LinkRule::kOwnName};
constexpr Opening kOpenReadUnlinked{O_RDONLY, false, DosFile::Mode::kInput,
                                    false, LinkRule::kNever};
constexpr Opening kOpenAppend{O_RDWR, true, DosFile::Mode::kOutput, true};
constexpr Opening kOpenRecords{O_RDWR, true, DosFile::Mode::kRecords};
constexpr Opening kOpenToAppend{O_RDWR, true, DosFile::Mode::kRecords, true};

// Checks that the descriptor just opened is the regular file looked at
// (when `seen` is given), then lets it wait again; 0 or the DOS code.
int CheckOpened(int fd, const struct stat* seen) {
  struct stat st;
  if (int err = TheHostFs().Fstat(fd, &st); err != 0)
    return DosErrorOf(err, IoKind::kOther);
  if (!S_ISREG(st.st_mode)) return kAccessDenied;
  if (seen && !SameFile(st, *seen))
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
int OpenPlace(FileState& f, const DosPlace& at, const Opening& how) {
  CloseUnchecked(f);
  if (!at.folder || at.err != 0) return PlaceCode(at);
  ReachedEntry e;
  bool safe = true;
  int err = ReachFor(at.folder, at.name, how, &e, &safe);
  int fd = -1;
  if (err == ENOENT) return kFileNotFound;
  if (err != 0) return DosErrorOf(err, IoKind::kOther);
  if (int code = OpenEntry(e, how, &fd); code != 0) return code;
  f.folder = e.folder;
  f.file_name = e.name;
  f.fd = fd;
  f.mode = how.mode;
  f.host_path = at.host;
  f.link_safe = safe;
  return 0;
}

// Opens `name` the way `how` says; 0 or the DOS code, `f` closed then.
int Open(FileState& f, std::string_view name, const Opening& how) {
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
int PrepareAppend(FileState& f) {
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
int CopyRun(FileState& in, std::size_t end) {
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
int SettleLine(FileState& in, bool keep) {
  TextCopy& c = *in.copy;
  if (!c.pending) return 0;
  c.pending = false;
  if (c.as_is && keep) return 0;  // it stays in the run
  int code = CopyRun(in, c.line_start);
  if (keep) {
    FileState& out = *c.to;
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
bool Refill(FileState& f, int* code) {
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
bool Fill(FileState& f, int* code) { return f.pos < f.end || Refill(f, code); }

}  // namespace

void FailIfAny(int code, Where where) {
  if (code != 0) FailIo(code, where);
}

DosFile::~DosFile() {
  if (state_.fd >= 0) TheHostFs().Close(state_.fd);
}

void OpenRead(DosFile& file, std::string_view name, Where where) {
  CheckIo(where);
  FailIfAny(Open(StateOf(file), name, kOpenRead), where);
}

void OpenAppend(DosFile& file, std::string_view name, Where where) {
  FileState& f = StateOf(file);
  CheckIo(where);
  int code = Open(f, name, kOpenAppend);
  if (code == 0) {
    code = PrepareAppend(f);
    if (code != 0) Release(f);
  }
  FailIfAny(code, where);
}

ShortString ReadLine(DosFile& file, std::size_t limit, Where where) {
  ShortString line;
  ReadLine(file, line, limit, where);
  return line;
}

void ReadLine(DosFile& file, ShortString& line, std::size_t limit,
              Where where) {
  FileState& f = StateOf(file);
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

void StartCopy(DosFile& in_file, DosFile& out_file) {
  FileState& in = StateOf(in_file);
  FileState& out = StateOf(out_file);
  in.copy = TextCopy{.to = &out, .from = in.pos, .line_start = in.pos};
}

void DropLine(DosFile& in_file, Where where) {
  FileState& in = StateOf(in_file);
  CheckIo(where);
  if (in.copy) FailIfAny(SettleLine(in, false), where);
}

void EndCopy(DosFile& in_file, Where where) {
  FileState& in = StateOf(in_file);
  CheckIo(where);
  if (!in.copy) return;
  int code = SettleLine(in, true);
  if (code == 0) code = CopyRun(in, in.pos);
  in.copy.reset();
  FailIfAny(code, where);
}

bool AtEnd(DosFile& file, Where where) {
  FileState& f = StateOf(file);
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

ReadAhead TextReadAhead(const DosFile& file) {
  const FileState& f = StateOf(file);
  if (f.mode != DosFile::Mode::kInput) return {};
  const bool z = f.ctrl_z < f.end;
  const std::size_t stop = z ? f.ctrl_z : f.end;
  return {std::string_view(f.buffer).substr(f.pos, stop - f.pos),
          z || f.host_eof};
}

void SkipReadAhead(DosFile& file, std::size_t n, Where where) {
  FileState& f = StateOf(file);
  if (f.copy) {
    CheckIo(where);
    int code = SettleLine(f, true);
    f.copy->line_start = f.pos + n;
    FailIfAny(code, where);
  }
  f.pos += n;
}

void WriteLine(DosFile& file, std::string_view text, Where where) {
  FileState& f = StateOf(file);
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

bool AtLineStart(const DosFile& file) {
  const FileState& f = StateOf(file);
  return f.mode == DosFile::Mode::kOutput && !f.line_open;
}

void SyncFile(DosFile& file, Where where) {
  FileState& f = StateOf(file);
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

void CloseFile(DosFile& file, Where where) {
  FileState& f = StateOf(file);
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

void OpenRecords(DosFile& file, std::string_view name, Where where) {
  CheckIo(where);
  FailIfAny(Open(StateOf(file), name, kOpenRecords), where);
}

void ReadRecord(DosFile& file, Record& r, Where where) {
  FileState& f = StateOf(file);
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

namespace {

// Looks at the entry at `at` for erasing: 0 or the code. A
// folder or a read-only regular file is refused; a link is taken as the name
// it is. With `seen`, so is anything but the entry seen then.
int Changeable(const DosPlace& at, const struct stat* seen = nullptr) {
  if (!at.folder || at.err != 0) return PlaceCode(at);
  struct stat st;
  if (int err = TheHostFs().FstatAt(at.folder->fd, at.name, &st); err != 0)
    return DosErrorOf(err, IoKind::kOther);
  if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && IsReadOnly(st)))
    return kAccessDenied;
  if (seen && !SameFile(st, *seen)) return kAccessDenied;
  return 0;
}

int EraseAt(const DosPlace& at, const struct stat* seen = nullptr) {
  if (int code = Changeable(at, seen); code != 0) return code;
  if (int err = TheHostFs().UnlinkAt(at.folder->fd, at.name); err != 0)
    return DosErrorOf(err, IoKind::kOther);
  return 0;
}

int Erase(std::string_view name) { return EraseAt(PlaceOf(name)); }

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
  DosFile file;
  FileState& f = StateOf(file);
  if (OpenPlace(f, at, kOpenRead) != 0) return false;
  int code = 0;
  if (int err = TheHostFs().Fstat(f.fd, &opened); err != 0) {
    code = DosErrorOf(err, IoKind::kOther);
  } else if (!S_ISLNK(seen.st_mode) && !SameFile(seen, opened)) {
    code = kAccessDenied;  // another file took the name meanwhile
  }
  Release(f);
  // What goes is the entry that opened, or the link it opened through.
  if (code == 0) code = EraseAt(at, &seen);
  FailIfAny(code, where);
  return true;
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

void OpenReadUnlinked(DosFile& file, std::string_view name, Where where) {
  CheckIo(where);
  FailIfAny(Open(StateOf(file), name, kOpenReadUnlinked), where);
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

void OpenRead(DosFile& file, int fd, Where where) {
  FileState& f = StateOf(file);
  CheckIo(where);
  CloseUnchecked(f);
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

void OpenToAppend(DosFile& file, std::string_view name, Where where) {
  CheckIo(where);
  FailIfAny(Open(StateOf(file), name, kOpenToAppend), where);
}

void OpenToAppend(DosFile& file, int fd, Where where) {
  FileState& f = StateOf(file);
  CheckIo(where);
  CloseUnchecked(f);
  int code = fd < 0 ? kFileNotOpen : ReopenWhole(fd, &f.fd);
  if (code == 0) f.mode = DosFile::Mode::kRecords;
  FailIfAny(code, where);
}

void OpenAppend(DosFile& file, const DosFile& same_file, Where where) {
  FileState& f = StateOf(file);
  const FileState& same = StateOf(same_file);
  CheckIo(where);
  CloseUnchecked(f);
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
