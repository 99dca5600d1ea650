#include "platform/whole_writes.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "platform/dos_names.h"
#include "platform/host_fs.h"
#include "platform/io_error.h"

namespace {

// The part of a file the opening of an append may cut (at a Ctrl-Z).
constexpr off_t kAppendWindow = 128;
constexpr mode_t kNewFileMode = 0666;

mode_t NewFileMode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return kNewFileMode & ~mask;
}

int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    std::size_t done = 0;
    if (int err = TheHostFs().Write(fd, bytes.data(), bytes.size(), &done);
        err != 0)
      return DosErrorOf(err, IoKind::kWrite);
    if (done == 0) return kDiskWriteError;
    bytes.remove_prefix(done);
  }
  return 0;
}

int CreateLone(DosFile& f, std::string_view name, std::string_view target) {
  HostFs& fs = TheHostFs();
  std::string path = HostPath(name);
  std::string target_path = HostPath(target);
  if (path.empty() || target_path.empty()) return kPathNotFound;
  struct stat st;
  if (fs.Stat(FolderOfPath(path), &st) != 0) return kPathNotFound;
  // A file left behind by an earlier run, or a link planted under the name,
  // goes unread; O_EXCL then refuses anything put there since.
  if (int err = fs.Unlink(path); err != 0 && err != ENOENT)
    return DosErrorOf(err, IoKind::kOther);
  int fd = -1;
  if (int err =
          fs.Open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600, &fd);
      err != 0)
    return DosErrorOf(err, IoKind::kOther);
  f.fd = fd;
  f.mode = DosFile::Mode::kOutput;
  f.host_path = path;
  f.buffer.clear();
  f.pos = 0;
  f.host_eof = false;
  f.line_open = false;
  f.temporary_path = path;
  f.target_path = target_path;
  return 0;
}

int PutNew(DosFile& temp) {
  HostFs& fs = TheHostFs();
  if (temp.mode != DosFile::Mode::kOutput || temp.temporary_path.empty())
    return kFileNotOpen;
  {
    IoCheckingOff unchecked;
    SyncFile(temp);
    if (int code = TakeIoError(); code != 0) return code;
    CloseFile(temp);
    if (int code = TakeIoError(); code != 0) return code;
  }
  if (int err = fs.Chmod(temp.temporary_path, NewFileMode()); err != 0)
    return DosErrorOf(err, IoKind::kOther);
  if (int err = fs.RenameNoReplace(temp.temporary_path, temp.target_path);
      err != 0)
    return DosErrorOf(err, IoKind::kOther);
  temp.temporary_path.clear();
  // The new name is only safe from a crash once its folder is on the disk.
  if (int err = fs.SyncDir(FolderOfPath(temp.target_path)); err != 0)
    return DosErrorOf(err, IoKind::kWrite);
  return 0;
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
  if (int code = PutNew(temp); code != 0) FailIo(code, where);
}

void WriteWholeFile(std::string_view name, std::string_view temporary,
                    std::string_view bytes, Where where) {
  CheckIo(where);
  DosFile original, temp;
  TemporaryGuard unless_replaced(temp);
  int code = 0;
  {
    IoCheckingOff unchecked;
    OpenRead(original, name);
    code = TakeIoError();
    if (code == 0) {
      CreateTemporary(temp, temporary, original);
    } else if (code == kFileNotFound) {
      CreateLoneTemporary(temp, temporary, name);
    }
    if (code == 0 || code == kFileNotFound) code = TakeIoError();
    if (code == 0) {
      WriteBytes(temp, bytes);
      if (original.mode != DosFile::Mode::kClosed) {
        ReplaceFile(temp, original);
      } else {
        PutNewInPlace(temp);
      }
      code = TakeIoError();
    }
  }
  if (code != 0) FailIo(code, where);
}

void EraseQuietly(std::string_view name) {
  std::string path = HostPath(name);
  if (!path.empty()) TheHostFs().Unlink(path);
}

std::string NameBeside(std::string_view beside, std::string_view file_name) {
  std::size_t end = beside.find_last_of("\\/:");
  std::string name(end == std::string_view::npos ? ""
                                                 : beside.substr(0, end + 1));
  return name.append(file_name);
}

ReadOnlyFile::ReadOnlyFile(std::string_view name) {
  HostFs& fs = TheHostFs();
  std::string path;
  if (code = HostPathOf(name, &path); code != 0) return;
  if (path.empty()) {
    code = kPathNotFound;
    return;
  }
  if (int err = fs.Open(path, O_RDONLY | O_NONBLOCK, 0, &fd); err != 0) {
    code = DosErrorOf(err, IoKind::kOther);
    return;
  }
  struct stat st;
  if (int err = fs.Fstat(fd, &st); err != 0) {
    code = DosErrorOf(err, IoKind::kOther);
  } else if (!S_ISREG(st.st_mode)) {
    code = kAccessDenied;
  }
  if (code != 0) {
    fs.Close(fd);
    fd = -1;
  }
}

ReadOnlyFile::~ReadOnlyFile() {
  if (fd >= 0) TheHostFs().Close(fd);
}

int ReadWholeFile(std::string_view name, std::string* bytes) {
  ReadOnlyFile f(name);
  return f.code != 0 ? f.code : ReadToEnd(f.fd, 0, bytes);
}

namespace {

// Opens `name` as the writes will open it, so that whatever they refuse (a
// link that is not safe to follow, a read-only file, anything but a regular
// file) is refused here; 0 or the DOS code. A code pending before is kept.
int OpenAsWritesWill(DosFile& f, std::string_view name) {
  IoCheckingOff unchecked;
  const int pending = TakeIoError();
  OpenRecords(f, name);
  const int code = TakeIoError();
  if (pending != 0) FailIo(pending, Where::current());
  return code;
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

AppendUndo::AppendUndo(std::string_view name) : host_path(HostPath(name)) {
  HostFs& fs = TheHostFs();
  if (host_path.empty()) {
    code = kPathNotFound;
    return;
  }
  // Only the file the append may open is noted, as that open finds it: the
  // undo writes only to what was noted, so never through a link that is not
  // safe to follow.
  DosFile f;
  if (code = OpenAsWritesWill(f, name); code != 0) return;
  struct stat st;
  if (int err = fs.Fstat(f.fd, &st); err != 0) {
    code = DosErrorOf(err, IoKind::kOther);
  } else {
    tail_start = std::max<off_t>(0, st.st_size - kAppendWindow);
    code = ReadToEnd(f.fd, tail_start, &tail);
    if (code == 0) {
      noted = true;
      device = st.st_dev;
      inode = st.st_ino;
    }
  }
  CloseQuietly(f);
}

AppendUndo::~AppendUndo() {
  if (!committed) Undo();
}

bool AppendUndo::Undo() {
  if (!noted) return true;
  HostFs& fs = TheHostFs();
  int fd = -1;
  if (fs.Open(host_path, O_RDWR | O_NONBLOCK, 0, &fd) != 0) return false;
  struct stat st;
  bool ok = fs.Fstat(fd, &st) == 0 && st.st_dev == device &&
            st.st_ino == inode;  // never another file put under the name
  if (ok) {
    // Mostly the old bytes are all still there and the file is only cut
    // back to its old length; only a Ctrl-Z the opening cut off is written
    // again, so that a full disk does not stop the undo.
    std::string now;
    ok = ReadToEnd(fd, tail_start, &now) == 0;
    std::size_t same = 0;
    while (same < tail.size() && same < now.size() && tail[same] == now[same])
      ++same;
    off_t pos = 0;
    const off_t cut = tail_start + static_cast<off_t>(same);
    ok = ok && fs.Ftruncate(fd, cut) == 0 &&
         (same == tail.size() ||
          (fs.Lseek(fd, cut, SEEK_SET, &pos) == 0 &&
           WriteAll(fd, std::string_view(tail).substr(same)) == 0)) &&
         fs.Fsync(fd) == 0;
    if (ok) committed = true;  // once is enough
  }
  fs.Close(fd);
  return ok;
}
