#ifndef KESTO_DOS_FILE_STATE_H_
#define KESTO_DOS_FILE_STATE_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

#include "dos/dos_files.h"
#include "dos/dos_names.h"

// What the file services (dos_files.cc) and the home of the atomic writes
// (whole_writes.cc) share: a file's state and the steps both take on it.
// For those two only.

/// The way to a DosFile's state.
struct FileStateAccess {
  using State = DosFile::State;
  using TextCopy = DosFile::TextCopy;
  static State& Of(DosFile& f) { return f.state_; }
  static const State& Of(const DosFile& f) { return f.state_; }
};
using FileState = FileStateAccess::State;

/// The state of `f`.
inline FileState& StateOf(DosFile& f) { return FileStateAccess::Of(f); }
inline const FileState& StateOf(const DosFile& f) {
  return FileStateAccess::Of(f);
}

/// Puts the unwritten text of `f` on the disk; 0 or the DOS code. The text
/// is dropped either way, so that a failed flush is not written twice.
int Flush(FileState& f);

/// Makes `f` a closed file, its descriptor closed (errors ignored).
void Release(FileState& f);

/// Flushes and releases `f` when it is open, all errors ignored.
void CloseUnchecked(FileState& f);

/// Ends the call at `where` with `code` as io_error.h says, unless 0.
void FailIfAny(int code, Where where);

/// DOS's read-only attribute: a file no one may write to. Root, whom the
/// host lets write anyway, is held to it too.
bool IsReadOnly(const struct stat& st);

/// The DOS code for a name whose place could not be looked up: a folder on
/// the way that is missing, or the host's error.
int PlaceCode(const DosPlace& at);

#endif  // KESTO_DOS_FILE_STATE_H_
