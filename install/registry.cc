#include "install/registry.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "install/globals.h"
#include "install/outcome.h"
#include "output/pipe_write.h"
#include "output/tick_write.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "platform/file_lock.h"
#include "platform/host_fs.h"
#include "platform/io_error.h"
#include "platform/program_end.h"
#include "platform/screen.h"
#include "platform/whole_writes.h"

namespace {

// A name line is compared, and shown, within its first 80 characters.
constexpr std::size_t kListedLength = 80;
// The rewrite copies lines whole, however long.
constexpr std::size_t kWholeLine = std::numeric_limits<std::size_t>::max();

bool IsComment(std::string_view line) {
  return !line.empty() && line[0] == ';';
}

// Reads the next line that is not a comment line into `line`, passing over
// the comment lines before it. At the end of the file a comment line is what
// is read.
void ReadEntryLine(DosFile& f, std::size_t limit, ShortString& line) {
  ReadLine(f, line, limit);
  while (IsComment(line) && !AtEnd(f)) ReadLine(f, line, limit);
}

// How often the rewrite copies a registry that another program changes
// meanwhile before it gives up.
constexpr int kCopyTries = 3;

// Tells why the registry cannot be rewritten, completing the open line.
void ShowObstacle(const ReplaceObstacle& obstacle) {
  PipeWriteLn("|04Problem:");
  ConsoleWriteLn();
  if (obstacle.kind == ReplaceObstacle::Kind::kHardLinks) {
    PipeWriteLn("  |023RDPARTY.DAT has |15" + std::to_string(obstacle.links) +
                "|02 hard links; rewriting it would split them.");
  } else {
    PipeWriteLn("  |023RDPARTY.DAT belongs to |15" + obstacle.owner +
                "|02 (group |15" + obstacle.group +
                "|02); a rewritten copy could");
    // The owner who runs this can keep the owner, but not a group it is
    // not a member of.
    if (obstacle.owner == AccountName(RunningAccount())) {
      PipeWriteLn("  |02not keep that group. Please run this as root.");
    } else {
      PipeWriteLn("  |02not keep that owner. Please run this as |15" +
                  obstacle.owner + "|02 or as root.");
    }
  }
  PipeWriteLn("  |02Nothing has been changed.");
}

}  // namespace

ShortString KestrovarCommandLine() { return HomeDir + "KESTO.EXE *"; }

void SayRegistryBusy() {
  PipeWriteLn(
      "|02Another program is changing |153RDPARTY.DAT |02right now, so "
      "nothing");
  PipeWriteLn("|02has been changed. Please try again in a moment.");
}

namespace {

void ShowHeading() {
  ConsoleWriteLn();
  PipeWriteLn("         |02Current List of IGM's");
  PipeWriteLn("       |10-=-=-=-=-=-=-=-=-=-=-=-=-");
}

// Writes name line `name` as the listing shows it; `listed` is room used
// again.
void ShowName(std::string_view name, ShortString& listed) {
  listed.assign(11, ' ');
  listed += name;
  TickWriteLn(listed);
}

// The text colour of backtick code character `c`, or -1 if it is none: as
// TickWriteLn reads them.
int TickColour(char c) {
  if (c >= '1' && c <= '9') return c - '0';
  switch (c) {
    case '0':
      return 10;
    case '!':
      return 11;
    case '@':
      return 12;
    case '#':
      return 13;
    case '$':
      return 14;
    case '%':
    case '^':
      return 15;
  }
  return -1;
}

// True when `name` holds a code that moves the cursor other than to the
// next row, or rings the bell: 7, 8 or 10 (13 ends a line).
bool HasCursorCode(std::string_view name) {
  bool low = false;
  for (char c : name) low |= static_cast<unsigned char>(c) <= 10;
  if (!low) return false;
  for (char c : name) {
    if (c == 7 || c == 8 || c == 10) return true;
  }
  return false;
}

// A name line held back from the screen: the foreground before it, and how
// many rows it takes (a line of 80 characters or more runs into a second).
struct HeldName {
  int colour_before = 0;
  int rows = 1;
  std::size_t length = 0;
  char text[kListedLength];
};

// The name lines of a listing that waits for nothing between them: only how
// the screen stands at the end is ever seen, so of a long run only the last
// lines are written, as the screen would show them. The lines held hold no
// code that moves the cursor other than down a row or rings the bell, and
// each starts at column 1. Every line scrolled out of sight by the lines
// after it counts only for the rows it took and the colour it leaves.
class HeldNames {
 public:
  // Takes `name` into the listing.
  void Hold(std::string_view name) {
    if (count_ == 0 && !dropped_) {
      start_row_ = CursorRow();
      colour_ = TheConsole().screen.attr & 0x0F;
    }
    if (count_ == kHeld) {
      // The kHeld lines after it take at least a screen of rows: it and all
      // rows above it scroll away.
      dropped_rows_ += held_[first_].rows;
      dropped_ = true;
      first_ = (first_ + 1) % kHeld;
      --count_;
    }
    HeldName& h = held_[(first_ + count_) % kHeld];
    ++count_;
    h.colour_before = colour_;
    h.length = name.size();
    std::memcpy(h.text, name.data(), name.size());
    h.rows = Effect(name) >= kScreenColumns ? 2 : 1;
  }

  // Writes the lines still held, after the rows and colour of those dropped.
  void WriteOut(ShortString& listed) {
    if (dropped_) {
      const long long row = start_row_ + dropped_rows_;
      MoveCursor(1, row < kScreenRows ? static_cast<int>(row) : kScreenRows);
      SetForeground(held_[first_].colour_before);
    }
    for (int i = 0; i < count_; ++i) {
      const HeldName& h = held_[(first_ + i) % kHeld];
      ShowName(std::string_view(h.text, h.length), listed);
    }
    count_ = 0;
    first_ = 0;
    dropped_ = false;
    dropped_rows_ = 0;
  }

 private:
  static constexpr int kHeld = kScreenRows;

  // The number of characters TickWriteLn writes for the listed line of
  // `name`, following its codes into colour_.
  std::size_t Effect(std::string_view name) {
    const std::size_t n = name.size();
    std::size_t i = name.find('`');
    if (i == std::string_view::npos) return 11 + n + 1;
    std::size_t codes = 0;
    bool final_space = false;
    while (i < n) {
      // A backtick pairs with the next character, the last one with the
      // space appended.
      const int colour = TickColour(i + 1 < n ? name[i + 1] : ' ');
      if (colour >= 0) {
        colour_ = colour;
        ++codes;
      }
      final_space = i + 1 == n;
      i += 2;
      if (i < n) i = std::min(name.find('`', i), n);
    }
    return 11 + n - 2 * codes + (final_space ? 1 : 0);
  }

  HeldName held_[kHeld];
  int first_ = 0;
  int count_ = 0;
  bool dropped_ = false;
  long long dropped_rows_ = 0;
  int start_row_ = 1;
  int colour_ = 7;
};

// Where a line of `text` read ahead starts at `at`, reads it as ReadLine
// would: its first kListedLength characters into *line, the place after
// its line end into *next. False when the line, or the LF after its CR, may
// run on beyond `text`.
bool ParseLine(std::string_view text, bool last, std::size_t at,
               std::string_view* line, std::size_t* next) {
  const char* begin = text.data() + at;
  const std::size_t left = text.size() - at;
  const auto* cr = static_cast<const char*>(std::memchr(begin, '\r', left));
  std::size_t n = left;
  std::size_t after = text.size();
  if (cr == nullptr) {
    if (!last) return false;
  } else {
    n = static_cast<std::size_t>(cr - begin);
    after = at + n + 1;
    if (after == text.size()) {
      if (!last) return false;
    } else if (text[after] == '\n') {
      ++after;
    }
  }
  *line = std::string_view(begin, std::min(n, kListedLength));
  *next = after;
  return true;
}

// ReadEntryLine on text read ahead (see ParseLine).
bool ParseEntryLine(std::string_view text, bool last, std::size_t at,
                    std::string_view* line, std::size_t* next) {
  if (!ParseLine(text, last, at, line, next)) return false;
  while (IsComment(*line)) {
    if (*next == text.size()) return last;  // AtEnd: the file ends here
    if (!ParseLine(text, last, *next, line, next)) return false;
  }
  return true;
}

// One entry of the listing read from text read ahead.
struct ParsedEntry {
  std::string_view name;
  std::size_t next = 0;  ///< after it
  bool ends = false;     ///< the file ends after it
};

// The entry at `at` of `text` as the listing reads it line by line; false
// when telling it needs more than was read ahead.
bool ParseEntry(std::string_view text, bool last, std::size_t at,
                ParsedEntry* e) {
  std::string_view command;
  std::size_t next = 0;
  if (!ParseEntryLine(text, last, at, &command, &next)) return false;
  if (!ParseEntryLine(text, last, next, &e->name, &e->next)) return false;
  e->ends = e->next == text.size();
  // After Kestrovar's name nothing more is read.
  return !e->ends || last || e->name == "Kestrovar";
}

}  // namespace

bool ScanRegistry(const ShortString& file_name) {
  DosFile f;
  {
    IoCheckingOff unchecked;
    OpenRead(f, file_name);
  }
  ShowHeading();
  // A run without a terminal shows every row as it leaves the screen: there
  // the names are all written.
  const bool may_hold = TheConsole().screen.row_sink == nullptr;
  HeldNames held;
  ShortString command, name, listed;
  for (;;) {
    // The entries wholly within the text read ahead are read from it at
    // once.
    if (may_hold && IoError() == 0) {
      const ReadAhead ahead = TextReadAhead(f);
      std::size_t at = 0;
      ParsedEntry e;
      bool done = false, found = false;
      while (!done && ParseEntry(ahead.text, ahead.last, at, &e)) {
        at = e.next;
        if (HasCursorCode(e.name)) {
          held.WriteOut(listed);
          ShowName(e.name, listed);
        } else {
          held.Hold(e.name);
        }
        found = e.name == "Kestrovar";
        done = found || e.ends;
      }
      SkipReadAhead(f, at);
      if (done) {
        held.WriteOut(listed);
        CloseFile(f);
        return found;
      }
    }
    // The next entry needs reading from the host, which may fail: the
    // screen is whole before.
    held.WriteOut(listed);
    ReadEntryLine(f, kListedLength, command);
    ReadEntryLine(f, kListedLength, name);
    ShowName(name, listed);
    if (name == "Kestrovar") {
      CloseFile(f);
      return true;
    }
    if (AtEnd(f)) break;
  }
  CloseFile(f);
  return false;
}

bool ScanRegistryByLines(const ShortString& file_name) {
  DosFile f;
  {
    IoCheckingOff unchecked;
    OpenRead(f, file_name);
  }
  ShowHeading();
  ShortString command, name, listed;
  do {
    ReadEntryLine(f, kListedLength, command);
    ReadEntryLine(f, kListedLength, name);
    ShowName(name, listed);
    if (name == "Kestrovar") {
      CloseFile(f);
      return true;
    }
  } while (!AtEnd(f));
  CloseFile(f);
  return false;
}

void AppendRegistryEntry(const ShortString& file_name) {
  AppendUndo undo(file_name);
  AppendRegistryEntry(file_name, undo);
  undo.Commit();
}

void AppendRegistryEntry(const ShortString& file_name, AppendUndo& undo) {
  if (undo.code != 0) FailIo(undo.code, Where::current());
  DosFile f;
  {
    IoCheckingOff unchecked;
    OpenAppend(f, file_name);
  }
  // The entry must start on a line of its own, also after a last line that
  // has no line end.
  if (!AtLineStart(f)) WriteLine(f, "");
  WriteLine(f, KestrovarCommandLine());
  WriteLine(f, "Kestrovar");
  SyncFile(f);
  CloseFile(f);
}

namespace {

enum class RewriteResult {
  kNotOpened,
  kRefused,
  kNotFound,
  kChanged,  ///< another program changed the registry while it was copied
  kReplaced,
  kReplacedUnsynced,
};

// One rewrite of the locked registry through its temporary copy.
RewriteResult RewriteLocked(const FileLock& lock, const ShortString& registry,
                            const ShortString& temporary, int* code) {
  DosFile in, out;
  TemporaryGuard unless_replaced(out);
  {
    IoCheckingOff unchecked;
    OpenRead(in, registry);
    if (IoError() == 0) {
      if (ReplaceObstacle obstacle = ReplaceObstacleOf(in);
          obstacle.kind != ReplaceObstacle::Kind::kNone) {
        CloseFile(in);
        TakeIoError();
        SetOutcome(Outcome::kNotNow);
        ShowObstacle(obstacle);
        return RewriteResult::kRefused;
      }
      // Replacing the registry is refused where writing it is (a read-only
      // file, a read-only mount): found before anything is made.
      if (int refused = CheckWritable(registry); refused != 0)
        FailIo(refused, Where::current());
      // Without a registry there is nothing to copy: no temporary file is
      // made, which under a wrong directory would be left lying about.
      if (IoError() == 0) CreateTemporary(out, temporary, in);
    }
    if (int failed = TakeIoError(); failed != 0) {
      if (in.mode != DosFile::Mode::kClosed) CloseFile(in);
      TakeIoError();  // a failed close of the unread registry changes nothing
      *code = failed;
      return RewriteResult::kNotOpened;
    }
  }

  const ShortString command_line = KestrovarCommandLine();
  // An install made from this folder's physical path (not through the link
  // it was started from now) is this module's entry too.
  const ShortString physical = PhysicalCurrentDirectory();
  const ShortString physical_line =
      physical.empty() ? command_line : physical + "\\KESTO.EXE *";
  bool found = false;
  ShortString command, name;
  // Every line read goes into the copy as it stands, comment lines
  // included; only the lines of a matching entry are left out.
  StartCopy(in, out);
  do {
    ReadEntryLine(in, kWholeLine, command);
    // The file ends in comment lines: they are copied, and no entry.
    if (IsComment(command)) break;
    const bool matches = command == command_line || command == physical_line;
    if (matches) DropLine(in);
    found = found || matches;
    ReadEntryLine(in, kWholeLine, name);
    if (matches && !IsComment(name)) DropLine(in);
  } while (!AtEnd(in));
  EndCopy(in);
  // The copy goes on the disk first, which may take long, so that the look
  // below comes as close to the rename as it can.
  if (found) SyncFile(out);
  // Programs that do not take the lock (DOS programs under an emulator) may
  // have changed the registry all the same.
  const bool changed = !LockedFileUnchanged(lock);
  if (changed || !found) {
    CloseFile(in);
    CloseFile(out);
    // The copy goes with the guard.
    return changed ? RewriteResult::kChanged : RewriteResult::kNotFound;
  }
  // The old registry stays whole until the rename puts the copy in its place.
  {
    IoCheckingOff unchecked;
    ReplaceFile(out, in);
  }
  int failed = TakeIoError();
  if (failed == 0) return RewriteResult::kReplaced;
  // Only the sync of the folder comes after the rename.
  if (out.temporary_path.empty()) {
    *code = failed;
    return RewriteResult::kReplacedUnsynced;
  }
  FailIo(failed, Where::current());  // the old registry stays
  return RewriteResult::kNotOpened;
}

}  // namespace

RemoveResult RemoveRegistryEntry(const ShortString& dir, int* code) {
  const ShortString registry = dir + "3RDPARTY.DAT";
  const ShortString temporary = dir + kRegistryTemporary;
  int ignored = 0;
  if (code == nullptr) code = &ignored;
  *code = 0;
  for (int attempt = 0; attempt < kCopyTries; ++attempt) {
    FileLock lock;
    if (int failed = LockFile(lock, registry); failed != 0) {
      if (failed == kLockViolation) return RemoveResult::kBusy;
      *code = failed;
      return RemoveResult::kNotOpened;
    }
    switch (RewriteLocked(lock, registry, temporary, code)) {
      case RewriteResult::kNotOpened:
        return RemoveResult::kNotOpened;
      case RewriteResult::kRefused:
        return RemoveResult::kRefused;
      case RewriteResult::kNotFound:
        return RemoveResult::kNotFound;
      case RewriteResult::kChanged:
        continue;
      case RewriteResult::kReplaced:
        return RemoveResult::kRemoved;
      case RewriteResult::kReplacedUnsynced:
        return RemoveResult::kRemovedUnsynced;
    }
  }
  return RemoveResult::kBusy;
}
