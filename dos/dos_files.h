#ifndef KESTO_DOS_DOS_FILES_H_
#define KESTO_DOS_DOS_FILES_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "dos/held_folder.h"
#include "runtime/short_string.h"

// DOS file services over the host's file system. Names are DOS names (see
// dos_names.h). Every operation follows the I/O checking rules of
// io_error.h: with checking off a failure leaves its code pending; with it
// on, a pending code ends the program with the run-time error at the call
// site `where`.

/// Size of one record of a record file.
inline constexpr std::size_t kRecordSize = 768;
using Record = std::array<std::uint8_t, kRecordSize>;

// Names are looked up by folder handle (see FolderHold in dos_names.h), and
// a file is first reached as a handle that opens nothing; only a regular
// file is then opened through that handle, so that no FIFO or device is ever
// opened; anything else gives 5, as DOS answers an access it refuses. A
// symbolic link is followed only to a file of the link's own name but for
// case, and for writing only when it is safe to follow: the link belongs to
// the running account, to root, or to the owner of the file it leads to;
// any other link gives 5. A file of more than one hard link is not
// appended to or replaced: 5.

/// A file variable: one file opened by DOS name, or none. Its state is
/// changed only by the file services below and the atomic writes of
/// whole_writes.h. Closes its host file, unflushed, when destroyed.
class DosFile {
 public:
  enum class Mode { kClosed, kInput, kOutput, kRecords };

  DosFile() = default;
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;
  ~DosFile();

  /// How it is open: not, for reading text, writing text, or records.
  Mode mode() const { return state_.mode; }
  /// Its host descriptor while open, else -1.
  int fd() const { return state_.fd; }
  /// True while it is a temporary file of whole_writes.h not yet put in
  /// place (renamed onto its target).
  bool temporary() const { return !state_.temporary_name.empty(); }

 private:
  // The file services (dos_files.cc) and the home of the atomic writes
  // (whole_writes.cc) reach the state through FileStateAccess
  // (dos/file_state.h), for them alone: the atomic writes keep a temporary
  // file's names and its readiness for the rename in the file they made,
  // and take the descriptors of the file they rewrite.
  friend struct FileStateAccess;

  struct State;
  /// A copy of the lines read from a text file into another (StartCopy).
  struct TextCopy {
    State* to = nullptr;
    std::size_t from = 0;        ///< first byte of the buffer not yet copied
    std::size_t line_start = 0;  ///< the line read last, or being read
    std::size_t line_length = 0;
    std::size_t line_end = 0;  ///< after that line's end
    std::size_t unsynced = 0;  ///< bytes copied since the last writeback
    bool pending = false;      ///< that line awaits DropLine or the next read
    bool as_is = false;        ///< it ended in CR LF and was read whole
  };
  struct State {
    Mode mode = Mode::kClosed;
    int fd = -1;
    std::string host_path;
    std::string buffer;      ///< read-ahead (input) or unwritten text (output)
    std::size_t pos = 0;     ///< next unread byte of `buffer` (input)
    std::size_t end = 0;     ///< end of the text read ahead (input)
    std::size_t ctrl_z = 0;  ///< first Ctrl-Z of `buffer`, or its size (input)
    bool host_eof = false;   ///< nothing more to read from the host (input)
    bool line_open = false;  ///< the text so far ends inside a line (output)
    std::optional<TextCopy> copy;  ///< while the lines read are copied (input)
    FolderHandle folder;           ///< the folder the file is in
    std::string file_name;         ///< its name there
    std::string temporary_name;    ///< a temporary file's name in `folder`,
                                   ///< until it is put in place
    std::string target_name;       ///< the name there it is to replace
    bool link_safe = true;  ///< reached through no link, or only safe ones
    bool ready = false;     ///< ReadyToReplace gave it all but its place
  };
  State state_;
};

using Where = std::source_location;

/// Opens an existing text file for reading only.
void OpenRead(DosFile& f, std::string_view name,
              Where where = Where::current());
/// How many of a file's last bytes the opening of an append looks through
/// for a Ctrl-Z to cut the file at.
inline constexpr int kAppendWindow = 128;

/// Opens an existing text file for writing at its end, after first cutting
/// it at the first Ctrl-Z of its last kAppendWindow bytes.
void OpenAppend(DosFile& f, std::string_view name,
                Where where = Where::current());
/// The next line (ended by CR, a following LF belongs to it), cut to
/// `limit` characters, its rest skipped; empty at the end.
ShortString ReadLine(DosFile& f, std::size_t limit,
                     Where where = Where::current());
/// The same into `line`, whose room is used again.
void ReadLine(DosFile& f, ShortString& line, std::size_t limit,
              Where where = Where::current());
/// Copies the lines read from `in` from now on into `out` (open for
/// writing), until EndCopy: a line that ended in CR LF and was read whole
/// goes as it stands, byte for byte, any other as WriteLine writes it, and
/// a line left out by DropLine not at all. The bytes go from `in`'s buffer
/// to the host in runs of many lines.
void StartCopy(DosFile& in, DosFile& out);
/// Leaves the line read last from `in` out of the copy.
void DropLine(DosFile& in, Where where = Where::current());
/// Puts the rest of the copy into its file and stops copying.
void EndCopy(DosFile& in, Where where = Where::current());
/// True when no character is left or the next one is Ctrl-Z.
bool AtEnd(DosFile& f, Where where = Where::current());
/// The text of an input file read ahead from the host and not yet read, up
/// to a Ctrl-Z; `last` when the file's text ends with it (a Ctrl-Z, or the
/// end of the host file already met), so that reading on finds nothing more.
struct ReadAhead {
  std::string_view text;
  bool last = false;
};
/// What ReadLine and AtEnd would find next without reading from the host;
/// nothing, not last, for a file not open for reading.
ReadAhead TextReadAhead(const DosFile& f);
/// Counts the first `n` characters of TextReadAhead(f) as read. While
/// copying they must be whole lines that each end in CR LF: they go into the
/// copy as they stand, after the line read last.
void SkipReadAhead(DosFile& f, std::size_t n, Where where = Where::current());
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
/// One whole record; a short read gives 100.
void ReadRecord(DosFile& f, Record& r, Where where = Where::current());

/// Opens an existing text file for reading only, as OpenRead, but never
/// through a symbolic link: a link gives 5.
void OpenReadUnlinked(DosFile& f, std::string_view name,
                      Where where = Where::current());
/// Opens for reading only, as OpenRead, the very file the descriptor `fd`
/// has open (opened again, never by name).
void OpenRead(DosFile& f, int fd, Where where = Where::current());
/// Opens an existing file for reading and writing, as OpenRecords, to be
/// appended to: a file of more than one hard link gives 5, unopened.
void OpenToAppend(DosFile& f, std::string_view name,
                  Where where = Where::current());
/// The same of the very file the descriptor `fd` has open (opened again,
/// never by name): a regular file that may be written, of one hard link.
void OpenToAppend(DosFile& f, int fd, Where where = Where::current());
/// Opens for writing at its end, as OpenAppend, the very file `same` has
/// open (its descriptor opened again, never its name).
void OpenAppend(DosFile& f, const DosFile& same,
                Where where = Where::current());

/// Deletes the closed file `name`; a link or a device is removed as a name,
/// never followed.
void EraseFile(std::string_view name, Where where = Where::current());
/// Erases the file `name` as EraseFile does when it opens for reading, as
/// OpenRead opens it, and only the entry that opened: the one in the folder
/// looked up, while its name there still stands for the file opened (or for
/// the link it was opened through). False, with nothing erased and no code
/// left, when it does not open.
bool EraseWhenReadable(std::string_view name, Where where = Where::current());

/// True when `name` is a regular file itself, not a link or a device.
/// Never sets the pending code.
bool IsRegularFile(std::string_view name);

/// True when `name` is a symbolic link. Never sets the pending code.
bool IsSymbolicLink(std::string_view name);

/// A symbolic link as it stands: what it holds and whose it is.
struct SymbolicLink {
  std::string target;
  uid_t owner = 0;
  gid_t group = 0;
};
/// The link at `name`; 0 or the DOS code (5 for no link).
int ReadSymbolicLink(std::string_view name, SymbolicLink* link);
/// Puts `link` at `name` in place of whatever stands there; 0 or the code.
int PutSymbolicLink(std::string_view name, const SymbolicLink& link);

/// `name` when it names an existing file (not a directory; a link counts,
/// wherever it leads), else empty.
/// Never sets the pending code.
ShortString FindFile(std::string_view name);

/// The DOS code of a folder on the way to `name` that is there but could
/// not be listed to find the name in (too many open files, an I/O error, no
/// right to list it), so that `name` is not known to be missing; 0 when
/// there is none.
int FolderListingCode(std::string_view name);

/// The system date: year 1980-2099, month 1-12, day 1-31.
void Today(int& year, int& month, int& day);

#endif  // KESTO_DOS_DOS_FILES_H_
