#include "platform/dos_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "platform/dos_names.h"
#include "platform/host_fs.h"
#include "platform/io_error.h"

namespace {

constexpr char kCtrlZ = '\x1A';
// The cut of an appended file looks for a Ctrl-Z this far from its end.
constexpr off_t kAppendWindow = 128;
constexpr std::size_t kReadChunk = 4096;
constexpr std::size_t kWriteBuffer = 4096;
constexpr mode_t kNewFileMode = 0666;  // less the umask, as every new file

// Reading from a file open for writing, and the other way round.
constexpr int kNotOpenForInput = 104;
constexpr int kNotOpenForOutput = 105;

std::string FolderOfPath(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return TheHostFs().Stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// DOS's read-only attribute: a file no one may write to. Root, whom the
// host lets write anyway, is held to it too.
bool IsReadOnly(const struct stat& st) { return (st.st_mode & 0222) == 0; }

// The DOS code for host error `err` on `path`; a missing file tells itself
// from a missing folder on the way by the folder it should lie in.
int CodeFor(int err, IoKind kind, const std::string& path) {
  bool folder_missing = err == ENOENT && !IsFolder(FolderOfPath(path));
  return DosErrorOf(err, kind, folder_missing);
}

// The state of a closed file, its descriptor released (errors ignored).
void Release(DosFile& f) {
  if (f.fd >= 0) TheHostFs().Close(f.fd);
  f.fd = -1;
  f.mode = DosFile::Mode::kClosed;
  f.buffer.clear();
  f.pos = 0;
  f.host_eof = false;
  f.line_open = false;
}

// Writes all of `data`; 0 or the DOS code of the failure.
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

// Puts the unwritten text on the disk; 0 or the DOS code. The text is
// dropped either way, so that a failed flush is not written twice.
int Flush(DosFile& f) {
  if (f.mode != DosFile::Mode::kOutput || f.buffer.empty()) return 0;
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
  int flags;
  bool creates;  ///< a missing file is made, an existing one emptied
  bool writes;   ///< refused for a read-only file
  DosFile::Mode mode;
};

constexpr Opening kOpenRead{O_RDONLY, false, false, DosFile::Mode::kInput};
constexpr Opening kCreateText{O_WRONLY | O_CREAT | O_TRUNC, true, true,
                              DosFile::Mode::kOutput};
constexpr Opening kOpenAppend{O_RDWR, false, true, DosFile::Mode::kOutput};
constexpr Opening kOpenRecords{O_RDWR, false, true, DosFile::Mode::kRecords};
constexpr Opening kCreateRecords{O_RDWR | O_CREAT | O_TRUNC, true, true,
                                 DosFile::Mode::kRecords};

// Opens `name` the way `how` says; 0 or the DOS code, `f` closed then.
int Open(DosFile& f, std::string_view name, const Opening& how) {
  if (f.mode != DosFile::Mode::kClosed) {
    Flush(f);
    Release(f);
  }
  std::string path = HostPath(name);
  if (path.empty()) return kPathNotFound;
  struct stat st;
  if (int err = TheHostFs().Stat(path, &st); err != 0) {
    if (!(err == ENOENT && how.creates))
      return CodeFor(err, IoKind::kOther, path);
  } else if (S_ISDIR(st.st_mode) || (how.writes && IsReadOnly(st))) {
    return kAccessDenied;
  }
  int fd = -1;
  if (int err = TheHostFs().Open(path, how.flags, kNewFileMode, &fd); err != 0)
    return CodeFor(err, IoKind::kOther, path);
  f.fd = fd;
  f.mode = how.mode;
  f.host_path = path;
  return 0;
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

// Makes the next unread byte of a text file available; false at the end of
// the host file or when the read fails (its code in *code).
bool Fill(DosFile& f, int* code) {
  if (f.pos < f.buffer.size()) return true;
  if (f.host_eof) return false;
  f.buffer.resize(kReadChunk);
  f.pos = 0;
  std::size_t done = 0;
  int err = TheHostFs().Read(f.fd, f.buffer.data(), kReadChunk, &done);
  f.buffer.resize(err == 0 ? done : 0);
  if (err != 0) *code = DosErrorOf(err, IoKind::kRead);
  if (err != 0 || done == 0) f.host_eof = true;
  return !f.buffer.empty();
}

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
  CheckIo(where);
  if (IoError() != 0) return {};
  if (int code = NotReadyCode(f, DosFile::Mode::kInput); code != 0) {
    FailIo(code, where);
    return {};
  }
  ShortString line;
  int code = 0;
  while (Fill(f, &code)) {
    char c = f.buffer[f.pos];
    if (c == kCtrlZ) break;
    ++f.pos;
    if (c == '\r') {
      if (Fill(f, &code) && f.buffer[f.pos] == '\n') ++f.pos;
      break;
    }
    if (line.size() < limit) line += c;
  }
  if (code != 0) {
    FailIo(code, where);
    return {};
  }
  return line;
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

void WriteLine(DosFile& f, std::string_view text, Where where) {
  CheckIo(where);
  if (IoError() != 0) return;
  if (int code = NotReadyCode(f, DosFile::Mode::kOutput); code != 0) {
    FailIo(code, where);
    return;
  }
  f.buffer.append(text);
  f.buffer.append("\r\n");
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

// Stats the file `name` for erasing, renaming or replacing: 0 or the code;
// a folder or a read-only file is refused.
int StatChangeable(std::string_view name, std::string* path, struct stat* st) {
  *path = HostPath(name);
  if (path->empty()) return kPathNotFound;
  if (int err = TheHostFs().Stat(*path, st); err != 0)
    return CodeFor(err, IoKind::kOther, *path);
  if (S_ISDIR(st->st_mode) || IsReadOnly(*st)) return kAccessDenied;
  return 0;
}

int Erase(std::string_view name) {
  std::string path;
  struct stat st;
  if (int code = StatChangeable(name, &path, &st); code != 0) return code;
  if (int err = TheHostFs().Unlink(path); err != 0)
    return CodeFor(err, IoKind::kOther, path);
  return 0;
}

int Rename(std::string_view name, std::string_view new_name) {
  std::string from;
  struct stat st;
  if (int code = StatChangeable(name, &from, &st); code != 0) return code;
  std::string to = HostPath(new_name);
  if (to.empty()) return kPathNotFound;
  // The source is there, so a missing name can only be the new one's folder.
  if (int err = TheHostFs().RenameNoReplace(from, to); err != 0)
    return CodeFor(err, IoKind::kOther, to);
  return 0;
}

int Replace(std::string_view name, std::string_view target) {
  std::string from, to;
  struct stat from_st, to_st;
  if (int code = StatChangeable(name, &from, &from_st); code != 0) return code;
  if (int code = StatChangeable(target, &to, &to_st); code != 0) return code;
  if (int err = TheHostFs().Chmod(from, to_st.st_mode & 07777); err != 0)
    return CodeFor(err, IoKind::kOther, from);
  if (int err = TheHostFs().Rename(from, to); err != 0)
    return CodeFor(err, IoKind::kOther, to);
  // The new name is only safe from a crash once its folder is on the disk.
  if (int err = TheHostFs().SyncDir(FolderOfPath(to)); err != 0)
    return DosErrorOf(err, IoKind::kWrite);
  return 0;
}

}  // namespace

void EraseFile(std::string_view name, Where where) {
  CheckIo(where);
  FailIfAny(Erase(name), where);
}

void RenameFile(std::string_view name, std::string_view new_name, Where where) {
  CheckIo(where);
  FailIfAny(Rename(name, new_name), where);
}

void ReplaceFile(std::string_view name, std::string_view target, Where where) {
  CheckIo(where);
  FailIfAny(Replace(name, target), where);
}

ShortString FindFile(std::string_view name) {
  std::string path = HostPath(name);
  struct stat st;
  if (path.empty() || TheHostFs().Stat(path, &st) != 0 || S_ISDIR(st.st_mode))
    return {};
  return ShortString(name);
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
