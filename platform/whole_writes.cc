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

std::string FolderOfPath(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

mode_t NewFileMode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return kNewFileMode & ~mask;
}

int ReadAll(int fd, off_t from, std::string* out) {
  HostFs& fs = TheHostFs();
  off_t pos = 0;
  if (int err = fs.Lseek(fd, from, SEEK_SET, &pos); err != 0)
    return DosErrorOf(err, IoKind::kOther);
  out->clear();
  char chunk[4096];
  for (;;) {
    std::size_t done = 0;
    if (int err = fs.Read(fd, chunk, sizeof chunk, &done); err != 0)
      return DosErrorOf(err, IoKind::kRead);
    if (done == 0) return 0;
    out->append(chunk, done);
  }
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

int CreateTemporaryCode(DosFile& f, std::string_view name, DosFile::Mode mode) {
  HostFs& fs = TheHostFs();
  std::string path = HostPath(name);
  if (path.empty()) return kPathNotFound;
  struct stat st;
  if (fs.Stat(FolderOfPath(path), &st) != 0) return kPathNotFound;
  // A file left behind by an earlier run, or whatever another user put
  // there, goes first; O_EXCL then refuses anything put there since.
  if (int err = fs.Unlink(path); err != 0 && err != ENOENT)
    return DosErrorOf(err, IoKind::kOther);
  int fd = -1;
  if (int err =
          fs.Open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600, &fd);
      err != 0)
    return DosErrorOf(err, IoKind::kOther);
  f.fd = fd;
  f.mode = mode;
  f.host_path = path;
  f.buffer.clear();
  f.pos = 0;
  f.host_eof = false;
  f.line_open = false;
  return 0;
}

}  // namespace

void CreateTemporary(DosFile& f, std::string_view name, DosFile::Mode mode,
                     Where where) {
  CheckIo(where);
  if (f.mode != DosFile::Mode::kClosed) {
    IoCheckingOff unchecked;
    CloseFile(f);
    TakeIoError();
  }
  if (int code = CreateTemporaryCode(f, name, mode); code != 0)
    FailIo(code, where);
}

TemporaryFile::~TemporaryFile() {
  if (!committed) EraseQuietly(name);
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

void PutInPlace(std::string_view name, std::string_view target, bool* renamed,
                Where where) {
  CheckIo(where);
  HostFs& fs = TheHostFs();
  if (renamed) *renamed = false;
  std::string from = HostPath(name);
  std::string to = HostPath(target);
  struct stat from_st, to_st;
  int code = 0;
  if (from.empty() || to.empty()) {
    code = kPathNotFound;
  } else if (int err = fs.Stat(from, &from_st); err != 0) {
    code = DosErrorOf(err, IoKind::kOther);
  } else if (fs.Stat(to, &to_st) == 0) {
    IoCheckingOff unchecked;
    ReplaceFile(name, target);
    code = TakeIoError();
  } else if (int err = fs.Chmod(from, NewFileMode()); err != 0) {
    code = DosErrorOf(err, IoKind::kOther);
  } else if (int err = fs.RenameNoReplace(from, to); err != 0) {
    code = DosErrorOf(err, IoKind::kOther);
  } else if (int err = fs.SyncDir(FolderOfPath(to)); err != 0) {
    code = DosErrorOf(err, IoKind::kWrite);
  }
  if (renamed && !from.empty() && !to.empty()) {
    struct stat now;
    *renamed =
        code == 0 || (fs.Stat(to, &now) == 0 && now.st_dev == from_st.st_dev &&
                      now.st_ino == from_st.st_ino);
  }
  if (code != 0) FailIo(code, where);
}

int ReadWholeFile(std::string_view name, std::string* bytes) {
  HostFs& fs = TheHostFs();
  std::string path = HostPath(name);
  if (path.empty()) return kPathNotFound;
  int fd = -1;
  if (int err = fs.Open(path, O_RDONLY | O_NONBLOCK, 0, &fd); err != 0)
    return DosErrorOf(err, IoKind::kOther);
  struct stat st;
  int code = 0;
  if (int err = fs.Fstat(fd, &st); err != 0) {
    code = DosErrorOf(err, IoKind::kOther);
  } else if (!S_ISREG(st.st_mode)) {
    code = kAccessDenied;
  } else {
    code = ReadAll(fd, 0, bytes);
  }
  fs.Close(fd);
  return code;
}

int WriteWholeFile(std::string_view name, std::string_view temporary,
                   std::string_view bytes) {
  IoCheckingOff unchecked;
  TemporaryFile temp(temporary);
  DosFile f;
  CreateTemporary(f, temporary, DosFile::Mode::kRecords);
  if (int code = TakeIoError(); code != 0) return code;
  int code = WriteAll(f.fd, bytes);
  if (code == 0) {
    SyncFile(f);
    code = TakeIoError();
  }
  CloseFile(f);
  if (int close_code = TakeIoError(); code == 0) code = close_code;
  if (code != 0) return code;
  PutInPlace(temporary, name);
  return TakeIoError();
}

int CheckWritable(std::string_view name) {
  HostFs& fs = TheHostFs();
  std::string path = HostPath(name);
  if (path.empty()) return kPathNotFound;
  struct stat st;
  if (int err = fs.Stat(path, &st); err != 0)
    return DosErrorOf(err, IoKind::kOther);
  // DOS's read-only attribute holds for root too.
  if (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0) return kAccessDenied;
  int fd = -1;
  if (int err = fs.Open(path, O_WRONLY | O_NONBLOCK, 0, &fd); err != 0)
    return DosErrorOf(err, IoKind::kOther);
  fs.Close(fd);
  return 0;
}

AppendUndo::AppendUndo(std::string_view name) : host_path(HostPath(name)) {
  HostFs& fs = TheHostFs();
  if (host_path.empty()) {
    code = kPathNotFound;
    return;
  }
  int fd = -1;
  if (int err = fs.Open(host_path, O_RDONLY | O_NONBLOCK, 0, &fd); err != 0) {
    code = DosErrorOf(err, IoKind::kOther);
    return;
  }
  struct stat st;
  if (int err = fs.Fstat(fd, &st); err != 0) {
    code = DosErrorOf(err, IoKind::kOther);
  } else if (!S_ISREG(st.st_mode)) {
    code = kAccessDenied;
  } else {
    tail_start = std::max<off_t>(0, st.st_size - kAppendWindow);
    code = ReadAll(fd, tail_start, &tail);
    if (code == 0) {
      noted = true;
      device = st.st_dev;
      inode = st.st_ino;
    }
  }
  fs.Close(fd);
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
    ok = ReadAll(fd, tail_start, &now) == 0;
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
