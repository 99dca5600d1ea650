#ifndef KESTO_DOS_WHOLE_WRITES_H_
#define KESTO_DOS_WHOLE_WRITES_H_

#include <sys/types.h>

#include <string>
#include <string_view>

#include "dos/dos_files.h"

// Changes that are whole or absent: files written under a temporary name
// and put in place in one step, and appends that are cut off again when
// they fail. Names are DOS names, and I/O checking is as in dos_files.h.
//
// A file that exists is rewritten so:
//
//   DosFile original, temp;
//   TemporaryGuard unless_replaced(temp);  // erases temp unless put in place
//   OpenReadUnlinked(original, name);
//   CreateTemporary(temp, temporary, original);  // new, mode 0600, beside it
//   ... write temp (text and copies as dos_files.h) ...
//   ReadyToReplace(temp, original);  // when wanted before a last look:
//                                    // owner, mode, attributes, sync
//   ReplaceFile(temp, original);     // readies it unless done, renames it
//                                    // over the file, syncs the folder
//
// On a failure before the rename the guard erases the temporary file and
// the old file stands. WriteWholeFile does all of this for bytes held in
// memory, and makes a file that does not exist yet the same way: through
// CreateLoneTemporary(temp, temporary, name) in place of CreateTemporary,
// the temporary file synced, given the bits of every new file and renamed
// onto the name in place of the last two steps.
//
// An append that is whole or absent:
//
//   AppendUndo undo(name);  // notes the file's length and last bytes
//   undo.OpenAppend();
//   ... write undo.append ...
//   undo.CloseAppend();     // syncs and closes
//   undo.Commit();          // without it the file is cut back when undo goes

/// Creates the temporary file for a rewrite of `original` (open for reading):
/// named as the last component of `name`, in the folder of the host file
/// `original` is (a safe link's target, so that the link stays). Whatever
/// stands under that name is removed first, never opened; the file is made
/// new, through no link, with mode 0600, and opened for writing text. A name
/// that cannot be removed or made, an unsafe link at `original`'s name, or a
/// file there other than `original`, gives its code (5 for the last two).
void CreateTemporary(DosFile& f, std::string_view name, const DosFile& original,
                     Where where = Where::current());

/// Why `original` cannot be replaced by a rewritten copy as it is.
struct ReplaceObstacle {
  enum class Kind {
    kNone,
    kHardLinks,  ///< more than one hard link: a copy would split them
    kOwner,      ///< the running account cannot give a copy its owner
  };
  Kind kind = Kind::kNone;
  unsigned long links = 0;  ///< its link count
  std::string owner;        ///< its owner's account name
  std::string group;        ///< its group's name
};

/// What stands in the way of ReplaceFile for the open file `original`.
ReplaceObstacle ReplaceObstacleOf(const DosFile& original);

/// Gives the temporary file `temp` (made by CreateTemporary, still open)
/// what ReplaceFile gives it before the rename: `original`'s owner, group,
/// permission bits and attributes, then syncs it, so that its one sync can
/// come before the last look at `original`. Nothing may be written after.
void ReadyToReplace(DosFile& temp, const DosFile& original,
                    Where where = Where::current());

/// Puts the temporary file `temp` (made by CreateTemporary, still open) in
/// place of `original` (open): gives it `original`'s owner, group, permission
/// bits without set-user-ID, set-group-ID and sticky, its ACL and its other
/// extended attributes (never file capabilities), syncs it, closes both and
/// renames it over `original`'s host file in one atomic step, then syncs the
/// folder. A read-only or hard-linked `original`, or an owner that cannot be
/// kept, gives 5. On a failure `original` is untouched, but for a failed sync
/// of the folder, reported after the rename was done.
void ReplaceFile(DosFile& temp, DosFile& original,
                 Where where = Where::current());

/// Erases the temporary file `file` was created as when the guard goes,
/// unless ReplaceFile put it in place; closes `file` first.
struct TemporaryGuard {
  explicit TemporaryGuard(DosFile& file) : file(file) {}
  ~TemporaryGuard();
  TemporaryGuard(const TemporaryGuard&) = delete;
  TemporaryGuard& operator=(const TemporaryGuard&) = delete;
  DosFile& file;
};

/// Creates the temporary file `name` for `target`, a file that does not
/// exist yet (for one that does, CreateTemporary): whatever stands under the
/// name is removed first, never opened; the file is made new, through no
/// link, with mode 0600, and opened for writing text, in the folder of
/// `target`'s name. A folder missing on the way to either name gives 3. A
/// TemporaryGuard erases it.
void CreateLoneTemporary(DosFile& f, std::string_view name,
                         std::string_view target,
                         Where where = Where::current());

/// Writes `bytes` as the whole new content of `name` through the temporary
/// file `temporary` beside it: an existing file is replaced as ReplaceFile
/// does (owner, group, permissions kept), a missing one made, and a
/// symbolic link at the name replaced as the name it is, never written
/// through. On a failure `name` is as it was. I/O checking as dos_files.h.
void WriteWholeFile(std::string_view name, std::string_view temporary,
                    std::string_view bytes, Where where = Where::current());

/// Erases `name` if it is there, quietly: no code is left pending.
void EraseQuietly(std::string_view name);

/// The DOS name of `file_name` in the folder of `beside`.
std::string NameBeside(std::string_view beside, std::string_view file_name);

/// The whole content of the file `name`, opened as ReadOnlyFile opens it; 0
/// or the DOS code.
int ReadWholeFile(std::string_view name, std::string* bytes);

/// The regular file `name` open for reading only (never a FIFO or a device,
/// never waited on), to be shown: not through a link that is not safe to
/// follow, nor of more than one hard link, as either may be another's file
/// the running account can read (5 then); closed when this goes.
struct ReadOnlyFile {
  explicit ReadOnlyFile(std::string_view name);
  ~ReadOnlyFile();
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  int fd = -1;
  int code = 0;              ///< 0, or the DOS code of why it did not open
  bool unsafe_link = false;  ///< refused: reached through a link not safe
  unsigned long links = 1;   ///< refused when more than one

 private:
  DosFile file_;
};

/// 0 when `name` is a regular file that may be written (not read-only) and
/// opens for writing; else the DOS code. Nothing is changed.
int CheckWritable(std::string_view name);

/// The length and last bytes of a file noted before it is appended to, so
/// that a failed append can be taken back: unless committed, the file is put
/// back as it was when this goes (an append cut off, a Ctrl-Z the append's
/// opening cut off restored). The file noted stays open in `file`, and the
/// append is opened from there (OpenAppend of this), never by its name
/// again. Only what this append did is taken back: nothing is cut or synced
/// unless it was opened, and not when the file is no longer of the size it
/// left it at (another program wrote to it since) or has another hard link.
struct AppendUndo {
  /// Notes the file `name` as OpenToAppend opens it.
  explicit AppendUndo(std::string_view name);
  /// Notes the very file the descriptor `fd` has open (the lock of it), as
  /// OpenToAppend of `fd`.
  explicit AppendUndo(int fd);
  ~AppendUndo();
  AppendUndo(const AppendUndo&) = delete;
  AppendUndo& operator=(const AppendUndo&) = delete;
  void Commit() { committed = true; }
  /// Puts the file back now; true when it is as it was (or nothing was
  /// appended).
  bool Undo();
  /// Opens `append` for writing at the end of the file noted, as OpenAppend
  /// does. I/O checking as dos_files.h.
  void OpenAppend(Where where = Where::current());
  /// Syncs and closes `append`, noting the end it left the file at.
  void CloseAppend(Where where = Where::current());

  DosFile file;    ///< the file noted, open for reading and writing
  DosFile append;  ///< the append to it, once opened
  bool noted = false;
  int code = 0;  ///< why the file could not be noted (then nothing is undone)
  bool committed = false;
  off_t tail_start = 0;  ///< where the bytes of `tail` begin
  std::string tail;      ///< the file's last bytes, up to its end

 private:
  void Note();
  bool opened_ = false;  ///< the append was opened: the file may have changed
  off_t left_ = -1;      ///< where the closed append left the file's end
};

#endif  // KESTO_DOS_WHOLE_WRITES_H_
