#include "dos/whole_writes.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "dos/dos_names.h"
#include "dos/host_fs.h"
#include "dos/write_parts.h"
#include "runtime/io_error.h"

namespace {

mode_t NewFileMode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return kNewFileMode & ~mask;
}

int CreateLone(DosFile& f, std::string_view name, std::string_view target) {
  DosPlace at = PlaceOf(target);
  if (!at.folder) return kPathNotFound;
  DosPlace temporary = PlaceOf(name);
  if (!temporary.folder) return kPathNotFound;
  return MakeTemporary(f, at.folder, temporary.name, at.name);
}

int PutNew(DosFile& temp, bool replace) {
  if (temp.mode != DosFile::Mode::kOutput || temp.temporary_path.empty())
    return kFileNotOpen;
  {
    IoCheckingOff unchecked;
    SyncFile(temp);
    if (int code = TakeIoError(); code != 0) return code;
    if (int err = TheHostFs().Fchmod(temp.fd, NewFileMode()); err != 0)
      return DosErrorOf(err, IoKind::kOther);
    CloseFile(temp);
    if (int code = TakeIoError(); code != 0) return code;
  }
  return PutTemporaryInPlace(temp, replace);
}

}  // namespace

void CreateLoneTemporary(DosFile& f, std::string_view name,
                         std::string_view target, Where where) {
  CheckIo(where);
  if (f.mode != DosFile::Mode::kClosed) {
    IoCheckingOff unchecked;
    CloseFile(f);
    TakeIoError();
  }
  if (int code = CreateLone(f, name, target); code != 0) FailIo(code, where);
}

void WriteBytes(DosFile& f, std::string_view bytes, Where where) {
  CheckIo(where);
  if (IoError() != 0) return;
  if (f.mode != DosFile::Mode::kOutput) {
    FailIo(kFileNotOpen, where);
    return;
  }
  f.buffer.append(bytes);
}

void PutNewInPlace(DosFile& temp, Where where) {
  CheckIo(where);
  if (int code = PutNew(temp, false); code != 0) FailIo(code, where);
}

void WriteWholeFile(std::string_view name, std::string_view temporary,
                    std::string_view bytes, Where where) {
  CheckIo(where);
  DosFile original, temp;
  TemporaryGuard unless_replaced(temp);
  int code = 0;
  {
    IoCheckingOff unchecked;
    OpenReadUnlinked(original, name);
    code = TakeIoError();
    // A link at the name is replaced as the name it is, never written
    // through.
    const bool link = code == kAccessDenied && IsSymbolicLink(name);
    if (code == 0) {
      CreateTemporary(temp, temporary, original);
    } else if (code == kFileNotFound || link) {
      CreateLoneTemporary(temp, temporary, name);
      code = 0;
    }
    if (code == 0) code = TakeIoError();
    if (code == 0) {
      WriteBytes(temp, bytes);
      if (original.mode != DosFile::Mode::kClosed) {
        ReplaceFile(temp, original);
        code = TakeIoError();
      } else {
        code = TakeIoError();
        if (code == 0) code = PutNew(temp, link);
      }
    }
  }
  if (code != 0) FailIo(code, where);
}

void EraseQuietly(std::string_view name) {
  DosPlace at = PlaceOf(name);
  if (at.folder) TheHostFs().UnlinkAt(at.folder->fd, at.name);
}

std::string NameBeside(std::string_view beside, std::string_view file_name) {
  std::size_t end = beside.find_last_of("\\/:");
  std::string name(end == std::string_view::npos ? ""
                                                 : beside.substr(0, end + 1));
  return name.append(file_name);
}

ReadOnlyFile::ReadOnlyFile(std::string_view name) {
  IoCheckingOff unchecked;
  const int pending = TakeIoError();
  OpenRead(file_, name);
  code = TakeIoError();
  struct stat st;
  if (code == 0 && TheHostFs().Fstat(file_.fd, &st) == 0) links = st.st_nlink;
  unsafe_link = code == 0 && !file_.link_safe;
  if (code == 0 && (unsafe_link || links > 1)) {
    code = kAccessDenied;
    CloseFile(file_);
    TakeIoError();
  }
  if (code == 0) fd = file_.fd;
  if (pending != 0) FailIo(pending, Where::current());
}

ReadOnlyFile::~ReadOnlyFile() = default;

int ReadWholeFile(std::string_view name, std::string* bytes) {
  ReadOnlyFile f(name);
  return f.code != 0 ? f.code : ReadToEnd(f.fd, 0, bytes);
}

namespace {

// Runs the file step `step` with I/O checking off: its code, a code pending
// before kept.
template <typename Step>
int Quietly(Step step) {
  IoCheckingOff unchecked;
  const int pending = TakeIoError();
  step();
  const int code = TakeIoError();
  if (pending != 0) FailIo(pending, Where::current());
  return code;
}

// Opens `name` as the writes will open it, so that whatever they refuse (a
// link that is not safe to follow, a read-only file, anything but a regular
// file) is refused here; 0 or the DOS code. A code pending before is kept.
int OpenAsWritesWill(DosFile& f, std::string_view name) {
  return Quietly([&] { OpenRecords(f, name); });
}

void CloseQuietly(DosFile& f) {
  IoCheckingOff unchecked;
  const int pending = TakeIoError();
  CloseFile(f);
  TakeIoError();
  if (pending != 0) FailIo(pending, Where::current());
}

}  // namespace

int CheckWritable(std::string_view name) {
  DosFile f;
  const int code = OpenAsWritesWill(f, name);
  if (code == 0) CloseQuietly(f);
  return code;
}

AppendUndo::AppendUndo(std::string_view name) {
  // Only the file the append may open is noted, and it stays open: the
  // append and the undo write to this very file, never to what the name may
  // name later.
  code = Quietly([&] { OpenToAppend(file, name); });
  Note();
}

AppendUndo::AppendUndo(int fd) {
  code = Quietly([&] { OpenToAppend(file, fd); });
  Note();
}

void AppendUndo::Note() {
  if (code != 0) return;
  struct stat st;
  if (int err = TheHostFs().Fstat(file.fd, &st); err != 0) {
    code = DosErrorOf(err, IoKind::kOther);
  } else {
    tail_start = std::max<off_t>(0, st.st_size - kAppendWindow);
    code = ReadToEnd(file.fd, tail_start, &tail);
    if (code == 0) noted = true;
  }
  if (code != 0) CloseQuietly(file);
}

AppendUndo::~AppendUndo() {
  if (!committed) Undo();
}

void AppendUndo::OpenAppend(Where where) {
  CheckIo(where);
  if (!noted) {
    FailIo(code != 0 ? code : kFileNotOpen, where);
    return;
  }
  opened_ = true;
  ::OpenAppend(append, file, where);
}

void AppendUndo::CloseAppend(Where where) {
  CheckIo(where);
  SyncFile(append, where);
  off_t end = 0;
  if (TheHostFs().Lseek(append.fd, 0, SEEK_CUR, &end) == 0) left_ = end;
  CloseFile(append, where);
}

bool AppendUndo::Undo() {
  if (!noted || !opened_) return true;
  HostFs& fs = TheHostFs();
  const int fd = file.fd;
  if (fd < 0) return false;
  // Where this append ended: the end the closed append left, or as far as
  // an append still open got; what it had not written yet is dropped.
  off_t end = left_;
  if (append.mode != DosFile::Mode::kClosed) {
    append.buffer.clear();
    if (fs.Lseek(append.fd, 0, SEEK_CUR, &end) != 0) end = -1;
    CloseQuietly(append);
  }
  struct stat st;
  if (fs.Fstat(fd, &st) != 0 || st.st_nlink > 1) return false;
  // An opening that failed may still have cut a Ctrl-Z: the file as it is
  // then is what it left.
  if (end < 0) end = st.st_size;
  // Another program wrote to it since: cutting would lose its lines.
  if (st.st_size != end) return false;
  // Mostly the old bytes are all still there and the file is only cut back
  // to its old length; only a Ctrl-Z the opening cut off is written again,
  // so that a full disk does not stop the undo.
  std::string now;
  bool ok = ReadToEnd(fd, tail_start, &now) == 0;
  std::size_t same = 0;
  while (same < tail.size() && same < now.size() && tail[same] == now[same])
    ++same;
  off_t pos = 0;
  const off_t cut = tail_start + static_cast<off_t>(same);
  if (ok && same == tail.size() && cut == st.st_size) {
    committed = true;  // nothing was written: nothing to take back
    return true;
  }
  ok = ok && fs.Ftruncate(fd, cut) == 0 &&
       (same == tail.size() ||
        (fs.Lseek(fd, cut, SEEK_SET, &pos) == 0 &&
         WriteAll(fd, tail.data() + same, tail.size() - same) == 0)) &&
       fs.Fsync(fd) == 0;
  if (ok) committed = true;  // once is enough
  return ok;
}
