#include "dos/whole_writes.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "dos/dos_names.h"
#include "dos/file_state.h"
#include "dos/host_fs.h"
#include "runtime/io_error.h"

namespace {

// Makes the temporary file `temporary` in `folder` for the file `target`
// there: whatever stands under the name is removed first, never opened; the
// file is made new, through no link, with mode 0600, and opened for writing
// text. 0 or the DOS code.
int MakeTemporary(FileState& f, const FolderHandle& folder,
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
  f.host_path = JoinHostPath(folder->host_path, temporary);
  f.temporary_name = temporary;
  f.target_name = target;
  f.link_safe = true;
  return 0;
}

// Renames the closed temporary file `temp` onto its target name in its
// folder (over what stands there when `replace`, else failing when anything
// does), then syncs the folder. 0 or the DOS code; a failed sync of the
// folder comes after the rename (`temp` is no temporary file then).
int PutTemporaryInPlace(FileState& temp, bool replace) {
  const FolderHandle folder = temp.folder;
  if (int err = TheHostFs().RenameAt(folder->fd, temp.temporary_name,
                                     folder->fd, temp.target_name, !replace);
      err != 0)
    return DosErrorOf(err, IoKind::kOther);
  temp.temporary_name.clear();
  // The new name is only safe from a crash once its folder is on the disk.
  if (int err = TheHostFs().SyncDirAt(folder->fd); err != 0)
    return DosErrorOf(err, IoKind::kWrite);
  return 0;
}

// A temporary file's target: the open file a rewrite replaces, or the name
// a new file is to take. The two ways of making a temporary file differ in
// this alone and in what follows from it: where the target's folder comes
// from, that a rewrite refuses (5) a file reached through a link not safe to
// follow or no longer under its name, and the code of a folder missing on
// the way to the temporary file's name (the host's for a rewrite, 3 for a
// new file, as for its target).
struct TemporaryFor {
  const FileState* original = nullptr;  ///< a rewrite's, open
  std::string_view target;              ///< else a new file's name
};

// The folder the temporary file goes in and the target's name there.
struct TemporaryPlace {
  FolderHandle folder;
  std::string target;
};

// The place of a rewrite's temporary file: the folder of the host file
// `original` is (a safe link's target, so that the link stays). 0 or the
// code.
int RewritePlace(const FileState& original, TemporaryPlace* place) {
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
      err != 0 || !SameFile(seen, opened))
    return kAccessDenied;
  *place = {original.folder, original.file_name};
  return 0;
}

// Makes the temporary file `name` for `what` in `f`, once what `f` had open
// is closed (its text flushed, errors ignored): named as the last component
// of `name`, in the folder of its target. 0 or the DOS code.
int CreateTemp(FileState& f, std::string_view name, const TemporaryFor& what) {
  CloseUnchecked(f);
  TemporaryPlace place;
  if (what.original) {
    if (int code = RewritePlace(*what.original, &place); code != 0) return code;
  } else {
    const DosPlace at = PlaceOf(what.target);
    if (!at.folder) return kPathNotFound;
    place = {at.folder, at.name};
  }
  const DosPlace temporary = PlaceOf(name);
  if (!temporary.folder)
    return what.original ? PlaceCode(temporary) : kPathNotFound;
  return MakeTemporary(f, place.folder, temporary.name, place.target);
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
int MakeReady(FileState& temp, const FileState& original,
              const struct stat& st) {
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
int CheckReplaceable(const FileState& temp, const FileState& original,
                     struct stat* st) {
  if (temp.mode != DosFile::Mode::kOutput || temp.temporary_name.empty() ||
      original.mode == DosFile::Mode::kClosed)
    return kFileNotOpen;
  if (int err = TheHostFs().Fstat(original.fd, st); err != 0)
    return DosErrorOf(err, IoKind::kOther);
  if (IsReadOnly(*st) || st->st_nlink > 1) return kAccessDenied;
  return 0;
}

int Replace(FileState& temp, FileState& original) {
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

// The mode of every new file, less the umask.
constexpr mode_t kNewFileMode = 0666;

mode_t NewFileMode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return kNewFileMode & ~mask;
}

// Puts the temporary file `temp` (made by CreateLoneTemporary, still open)
// in place of a new file: syncs and closes it, gives it the permission bits
// of every new file, renames it onto its target (over what stands there
// when `replace`, else failing when a file took that name meanwhile), and
// syncs the folder. 0 or the DOS code.
int PutNew(DosFile& temp, bool replace) {
  if (temp.mode() != DosFile::Mode::kOutput || !temp.temporary())
    return kFileNotOpen;
  {
    IoCheckingOff unchecked;
    SyncFile(temp);
    if (int code = TakeIoError(); code != 0) return code;
    if (int err = TheHostFs().Fchmod(temp.fd(), NewFileMode()); err != 0)
      return DosErrorOf(err, IoKind::kOther);
    CloseFile(temp);
    if (int code = TakeIoError(); code != 0) return code;
  }
  return PutTemporaryInPlace(StateOf(temp), replace);
}

// Writes `bytes` as they are, without a line end, to a file open for
// writing text.
void WriteBytes(DosFile& f, std::string_view bytes,
                Where where = Where::current()) {
  CheckIo(where);
  if (IoError() != 0) return;
  if (f.mode() != DosFile::Mode::kOutput) {
    FailIo(kFileNotOpen, where);
    return;
  }
  StateOf(f).buffer.append(bytes);
}

}  // namespace

void CreateTemporary(DosFile& f, std::string_view name, const DosFile& original,
                     Where where) {
  CheckIo(where);
  FailIfAny(CreateTemp(StateOf(f), name,
                       {.original = &StateOf(original), .target = {}}),
            where);
}

void CreateLoneTemporary(DosFile& f, std::string_view name,
                         std::string_view target, Where where) {
  CheckIo(where);
  FailIfAny(CreateTemp(StateOf(f), name, {.target = target}), where);
}

ReplaceObstacle ReplaceObstacleOf(const DosFile& original) {
  ReplaceObstacle obstacle;
  struct stat st;
  if (original.fd() < 0 || TheHostFs().Fstat(original.fd(), &st) != 0)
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
  int code = CheckReplaceable(StateOf(temp), StateOf(original), &st);
  if (code == 0) code = MakeReady(StateOf(temp), StateOf(original), st);
  FailIfAny(code, where);
}

void ReplaceFile(DosFile& temp, DosFile& original, Where where) {
  CheckIo(where);
  FailIfAny(Replace(StateOf(temp), StateOf(original)), where);
}

TemporaryGuard::~TemporaryGuard() {
  FileState& f = StateOf(file);
  if (f.temporary_name.empty()) return;
  Release(f);
  if (f.folder) TheHostFs().UnlinkAt(f.folder->fd, f.temporary_name);
  f.temporary_name.clear();
  f.target_name.clear();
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
      if (original.mode() != DosFile::Mode::kClosed) {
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
  if (code == 0 && TheHostFs().Fstat(file_.fd(), &st) == 0) links = st.st_nlink;
  unsafe_link = code == 0 && !StateOf(file_).link_safe;
  if (code == 0 && (unsafe_link || links > 1)) {
    code = kAccessDenied;
    CloseFile(file_);
    TakeIoError();
  }
  if (code == 0) fd = file_.fd();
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
  if (int err = TheHostFs().Fstat(file.fd(), &st); err != 0) {
    code = DosErrorOf(err, IoKind::kOther);
  } else {
    tail_start = std::max<off_t>(0, st.st_size - kAppendWindow);
    code = ReadToEnd(file.fd(), tail_start, &tail);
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
  if (TheHostFs().Lseek(append.fd(), 0, SEEK_CUR, &end) == 0) left_ = end;
  CloseFile(append, where);
}

bool AppendUndo::Undo() {
  if (!noted || !opened_) return true;
  HostFs& fs = TheHostFs();
  const int fd = file.fd();
  if (fd < 0) return false;
  // Where this append ended: the end the closed append left, or as far as
  // an append still open got; what it had not written yet is dropped.
  off_t end = left_;
  if (append.mode() != DosFile::Mode::kClosed) {
    StateOf(append).buffer.clear();
    if (fs.Lseek(append.fd(), 0, SEEK_CUR, &end) != 0) end = -1;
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
