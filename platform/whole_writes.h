#ifndef KESTO_PLATFORM_WHOLE_WRITES_H_
#define KESTO_PLATFORM_WHOLE_WRITES_H_

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/dos_files.h"

// Changes that are whole or absent: files written under a temporary name
// and put in place in one step, and appends that are cut off again when
// they fail. Names are DOS names, as in dos_files.h.

/// Creates `name` afresh as a temporary file, open for `mode` (kOutput or
/// kRecords): whatever stands under the name is removed first, and the new
/// file is made only where nothing took the name meanwhile, never through a
/// symbolic link, readable by its owner alone. I/O checking as dos_files.h.
void CreateTemporary(DosFile& f, std::string_view name, DosFile::Mode mode,
                     Where where = Where::current());

/// A temporary file, erased when this goes unless committed.
struct TemporaryFile {
  explicit TemporaryFile(std::string_view dos_name) : name(dos_name) {}
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  void Commit() { committed = true; }

  std::string name;
  bool committed = false;
};

/// Erases `name` if it is there, quietly: no code is left pending.
void EraseQuietly(std::string_view name);

/// The DOS name of `file_name` in the folder of `beside`.
std::string NameBeside(std::string_view beside, std::string_view file_name);

/// Puts the closed file `name` in place of `target` in one atomic step and
/// syncs the folder. An existing `target` keeps its permission bits (as
/// ReplaceFile); a new one gets those of every new file. `*renamed` (if
/// given) tells whether the rename took effect, also when only the folder
/// sync after it failed. I/O checking as dos_files.h.
void PutInPlace(std::string_view name, std::string_view target,
                bool* renamed = nullptr, Where where = Where::current());

/// The whole content of the file `name`; 0 or the DOS code.
int ReadWholeFile(std::string_view name, std::string* bytes);

/// Writes `bytes` as the whole new content of `name` through the temporary
/// file `temporary` (PutInPlace); 0 or the DOS code, `name` untouched then.
int WriteWholeFile(std::string_view name, std::string_view temporary,
                   std::string_view bytes);

/// 0 when `name` is a regular file that may be written (not read-only) and
/// opens for writing; else the DOS code. Nothing is changed.
int CheckWritable(std::string_view name);

/// The length and last bytes of a file noted before it is appended to, so
/// that a failed append can be taken back: unless committed, the file is put
/// back as it was when this goes (an append cut off, a Ctrl-Z the append's
/// opening cut off restored).
struct AppendUndo {
  explicit AppendUndo(std::string_view name);
  ~AppendUndo();
  AppendUndo(const AppendUndo&) = delete;
  AppendUndo& operator=(const AppendUndo&) = delete;
  void Commit() { committed = true; }
  /// Puts the file back now; true when it is as it was (or nothing was
  /// noted).
  bool Undo();

  std::string host_path;
  bool noted = false;
  int code = 0;  ///< why the file could not be noted (then nothing is undone)
  bool committed = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t tail_start = 0;  ///< where the bytes of `tail` begin
  std::string tail;      ///< the file's last bytes, up to its end
};

#endif  // KESTO_PLATFORM_WHOLE_WRITES_H_
