#ifndef KESTO_PLATFORM_DOS_FILES_H_
#define KESTO_PLATFORM_DOS_FILES_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

#include "platform/short_string.h"

// DOS file services over the host's file system. Names are DOS names (see
// dos_names.h). Every operation follows the I/O checking rules of
// io_error.h: with checking off a failure leaves its code pending; with it
// on, a pending code ends the program with the run-time error at the call
// site `where`.

/// Size of one record of a record file.
inline constexpr std::size_t kRecordSize = 768;
using Record = std::array<std::uint8_t, kRecordSize>;

/// A file variable. Closes its host file, unflushed, when destroyed.
struct DosFile {
  enum class Mode { kClosed, kInput, kOutput, kRecords };
  Mode mode = Mode::kClosed;
  int fd = -1;
  std::string host_path;
  std::string buffer;      ///< read-ahead (input) or unwritten text (output)
  std::size_t pos = 0;     ///< next unread byte of `buffer` (input)
  bool host_eof = false;   ///< nothing more to read from the host (input)
  bool line_open = false;  ///< the text so far ends inside a line (output)

  DosFile() = default;
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;
  ~DosFile();
};

using Where = std::source_location;

/// Opens an existing text file for reading only.
void OpenRead(DosFile& f, std::string_view name,
              Where where = Where::current());
/// Creates a text file, or empties an existing one, for writing.
void CreateText(DosFile& f, std::string_view name,
                Where where = Where::current());
/// Opens an existing text file for writing at its end, after first cutting
/// it at the first Ctrl-Z of its last 128 bytes.
void OpenAppend(DosFile& f, std::string_view name,
                Where where = Where::current());
/// The next line (ended by CR, a following LF belongs to it), cut to
/// `limit` characters, its rest skipped; empty at the end.
ShortString ReadLine(DosFile& f, std::size_t limit,
                     Where where = Where::current());
/// True when no character is left or the next one is Ctrl-Z.
bool AtEnd(DosFile& f, Where where = Where::current());
/// Writes `text` and CR LF.
void WriteLine(DosFile& f, std::string_view text,
               Where where = Where::current());
/// True when the text of a file open for writing is empty or ends with a
/// line end, so that the next line written starts a line of its own.
bool AtLineStart(const DosFile& f);
/// Forces what was written so far onto the disk (fsync).
void SyncFile(DosFile& f, Where where = Where::current());
/// Flushes and closes; a file not open gives 103.
void CloseFile(DosFile& f, Where where = Where::current());

/// Opens an existing record file for reading and writing.
void OpenRecords(DosFile& f, std::string_view name,
                 Where where = Where::current());
/// Creates a record file, or empties an existing one.
void CreateRecords(DosFile& f, std::string_view name,
                   Where where = Where::current());
/// One whole record; a short read gives 100.
void ReadRecord(DosFile& f, Record& r, Where where = Where::current());
/// One whole record; a short write gives 101.
void WriteRecord(DosFile& f, const Record& r, Where where = Where::current());

/// Deletes the closed file `name`.
void EraseFile(std::string_view name, Where where = Where::current());
/// Renames the closed file `name`; renaming onto an existing name fails.
void RenameFile(std::string_view name, std::string_view new_name,
                Where where = Where::current());
/// Puts the closed file `name` in place of the existing file `target` in one
/// atomic step, giving it `target`'s permission bits, and syncs the folder.
/// Either being read-only gives 5. On a failure `target` is untouched, but
/// for a failed sync of the folder, reported after the rename was done.
void ReplaceFile(std::string_view name, std::string_view target,
                 Where where = Where::current());

/// `name` when it names an existing file (not a directory), else empty.
/// Never sets the pending code.
ShortString FindFile(std::string_view name);

/// The system date: year 1980-2099, month 1-12, day 1-31.
void Today(int& year, int& month, int& day);

#endif  // KESTO_PLATFORM_DOS_FILES_H_
