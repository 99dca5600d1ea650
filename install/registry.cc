#include "install/registry.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos_files.h"
#include "dos/dos_names.h"
#include "dos/file_lock.h"
#include "dos/host_fs.h"
#include "dos/whole_writes.h"
#include "install/char_masks.h"
#include "install/globals.h"
#include "install/module_folder.h"
#include "install/outcome.h"
#include "output/pipe_write.h"
#include "output/tick_write.h"
#include "runtime/io_error.h"
#include "runtime/program_end.h"
#include "term/console.h"
#include "term/screen.h"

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

// True when `name` holds a code that moves the cursor other than to the
// next row, or rings the bell: 7, 8 or 10 (13 ends a line).
bool HasCursorCode(std::string_view name) {
  for (char c : name) {
    if (c == 7 || c == 8 || c == 10) return true;
  }
  return false;
}

// The name lines of a listing that waits for nothing between them: only how
// the screen stands at the end is ever seen, so of a long run only the last
// lines are written, as the screen would show them. The lines held hold no
// code that moves the cursor other than down a row or rings the bell, and
// each starts at column 1. A line scrolled out of sight by the lines after
// it counts only for the rows it took and the colour it left. The names are
// held where they were read ahead: they are written out before the file is
// read from the host again.
class HeldNames {
 public:
  // Takes `name` into the listing.
  void Hold(std::string_view name) {
    if (names_.empty()) start_row_ = CursorRow();
    names_.push_back(name);
  }

  // Writes the lines held: of a long run the rows and the colour of those
  // scrolled away, then the last ones.
  void WriteOut(ShortString& listed) {
    std::size_t first = 0;
    if (names_.size() > kShown) {
      // The kShown lines after them take at least a screen of rows: every
      // row above them scrolls away.
      first = names_.size() - kShown;
      long long rows = start_row_;
      for (std::size_t i = 0; i < first; ++i) rows += RowsOf(names_[i]);
      int colour = -1;
      for (std::size_t i = first; i-- > 0 && colour < 0;)
        colour = LastColour(names_[i]);
      MoveCursor(1, rows < kScreenRows ? static_cast<int>(rows) : kScreenRows);
      if (colour >= 0) SetForeground(colour);
    }
    for (std::size_t i = first; i < names_.size(); ++i)
      ShowName(names_[i], listed);
    names_.clear();
  }

 private:
  static constexpr std::size_t kShown = kScreenRows;

  // How TickWriteLn reads the codes of the listed line of `name`: the
  // number of characters it writes, and into *colour the colour of its last
  // code (-1 if none).
  static std::size_t Effect(std::string_view name, int* colour) {
    const std::size_t n = name.size();
    *colour = -1;
    std::size_t i = name.find('`');
    if (i == std::string_view::npos) return 11 + n + 1;
    std::size_t codes = 0;
    bool final_space = false;
    while (i < n) {
      // A backtick pairs with the next character, the last one with the
      // space appended.
      const int c = TickColour(i + 1 < n ? name[i + 1] : ' ');
      if (c >= 0) {
        *colour = c;
        ++codes;
      }
      final_space = i + 1 == n;
      i += 2;
      if (i < n) i = std::min(name.find('`', i), n);
    }
    return 11 + n - 2 * codes + (final_space ? 1 : 0);
  }

  // The rows the listed line of `name` takes: a second one from 80
  // characters on.
  static int RowsOf(std::string_view name) {
    // Codes only shorten a line.
    if (11 + name.size() + 1 < kScreenColumns) return 1;
    int colour;
    return Effect(name, &colour) >= kScreenColumns ? 2 : 1;
  }

  static int LastColour(std::string_view name) {
    int colour;
    Effect(name, &colour);
    return colour;
  }

  std::vector<std::string_view> names_;
  int start_row_ = 1;
};

// Text read ahead with its CRs found 64 characters at a time: registry
// lines are short, and looking for each end on its own costs more than
// reading it.
class AheadLines {
 public:
  explicit AheadLines(const ReadAhead& ahead)
      : text_(ahead.text), last_(ahead.last) {}

  // Where a line starts at `at`, reads it as ReadLine would: its first
  // kListedLength characters into *line, the place after its line end into
  // *next. False when the line, or the LF after its CR, may run on beyond
  // the text read ahead.
  bool ParseLine(std::size_t at, std::string_view* line, std::size_t* next) {
    const std::size_t cr = FindCr(at);
    std::size_t after = text_.size();
    if (cr == text_.size()) {
      if (!last_) return false;
    } else {
      after = cr + 1;
      if (after == text_.size()) {
        if (!last_) return false;
      } else if (text_[after] == '\n') {
        ++after;
      }
    }
    *line = text_.substr(at, std::min(cr - at, kListedLength));
    *next = after;
    return true;
  }

  // ReadEntryLine on the text read ahead (see ParseLine).
  bool ParseEntryLine(std::size_t at, std::string_view* line,
                      std::size_t* next) {
    if (!ParseLine(at, line, next)) return false;
    while (IsComment(*line)) {
      if (*next == text_.size()) return last_;  // AtEnd: the file ends here
      if (!ParseLine(*next, line, next)) return false;
    }
    return true;
  }

  // One entry of the listing read from the text read ahead.
  struct Entry {
    std::string_view name;
    std::size_t next = 0;  ///< after it
    bool ends = false;     ///< the file ends after it
    bool codes = false;    ///< its line may hold code 7, 8 or 10
  };

  // The entry at `at` as the listing reads it line by line; false when
  // telling it needs more than was read ahead.
  bool ParseEntry(std::size_t at, Entry* e) {
    std::string_view command;
    std::size_t next = 0;
    if (!ParseEntryLine(at, &command, &next)) return false;
    if (!ParseEntryLine(next, &e->name, &e->next)) return false;
    e->codes = line_codes_;
    e->ends = e->next == text_.size();
    // After Kestrovar's name nothing more is read.
    return !e->ends || last_ || e->name == "Kestrovar";
  }

 private:
  static constexpr std::size_t kBlock = 64;

  // The first CR from `at` on, or size(); a character before it that may be
  // code 7, 8 or 10 sets line_codes_.
  std::size_t FindCr(std::size_t at) {
    line_codes_ = false;
    for (;;) {
      const std::size_t block = at - at % kBlock;
      if (block != block_) {
        block_ = block;
        ReadBlock(block);
      }
      const std::uint64_t from = ~std::uint64_t{0} << (at - block);
      const std::uint64_t after = crs_ & from;
      if (after != 0) {
        // The bits below the CR's, from `at` on.
        line_codes_ |= (codes_ & from & ((after & -after) - 1)) != 0;
        return block + std::countr_zero(after);
      }
      line_codes_ |= (codes_ & from) != 0;
      at = block + kBlock;
      if (at >= text_.size()) return text_.size();
    }
  }

  // The CRs and the characters that may be code 7, 8 or 10 of the 64
  // characters from `block` on into crs_ and codes_ as bits, lowest first.
  // Every character up to 10 counts: the few that are no code are told
  // apart later.
  void ReadBlock(std::size_t block) {
    const char* p = text_.data() + block;
    const std::size_t n = std::min(kBlock, text_.size() - block);
    crs_ = MaskOf(p, n, '\r');
    codes_ = MaskUpTo(p, n, 10);
  }

  std::string_view text_;
  bool last_;
  std::size_t block_ = std::numeric_limits<std::size_t>::max();
  std::uint64_t crs_ = 0;
  std::uint64_t codes_ = 0;
  bool line_codes_ = false;
};

// Reads the next entry from the host and lists its name; true when it is
// Kestrovar's.
bool ReadAndShowEntry(DosFile& f, ShortString& command, ShortString& name,
                      ShortString& listed) {
  ReadEntryLine(f, kListedLength, command);
  ReadEntryLine(f, kListedLength, name);
  ShowName(name, listed);
  return name == "Kestrovar";
}

}  // namespace

namespace {

bool Scan(DosFile& f);

}  // namespace

bool ScanRegistry(const ShortString& file_name) {
  DosFile f;
  {
    IoCheckingOff unchecked;
    OpenRead(f, file_name);
  }
  return Scan(f);
}

bool ScanRegistry(int fd) {
  DosFile f;
  {
    IoCheckingOff unchecked;
    OpenRead(f, fd);
  }
  return Scan(f);
}

namespace {

// ScanRegistry of the file `f` opened for it (or a failed opening's code
// pending).
bool Scan(DosFile& f) {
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
      AheadLines ahead(TextReadAhead(f));
      std::size_t at = 0;
      AheadLines::Entry e;
      bool done = false, found = false;
      while (!done && ahead.ParseEntry(at, &e)) {
        at = e.next;
        if (e.codes && HasCursorCode(e.name)) {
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
    if (ReadAndShowEntry(f, command, name, listed)) {
      CloseFile(f);
      return true;
    }
    if (AtEnd(f)) break;
  }
  CloseFile(f);
  return false;
}

}  // namespace

bool ScanRegistryByLines(const ShortString& file_name) {
  DosFile f;
  {
    IoCheckingOff unchecked;
    OpenRead(f, file_name);
  }
  ShowHeading();
  ShortString command, name, listed;
  do {
    if (ReadAndShowEntry(f, command, name, listed)) {
      CloseFile(f);
      return true;
    }
  } while (!AtEnd(f));
  CloseFile(f);
  return false;
}

void AppendRegistryEntry(const ShortString& file_name) {
  AppendUndo undo(file_name);
  AppendRegistryEntry(undo);
  undo.Commit();
}

void AppendRegistryEntry(AppendUndo& undo) {
  if (undo.code != 0) FailIo(undo.code, Where::current());
  {
    IoCheckingOff unchecked;
    undo.OpenAppend();
  }
  DosFile& f = undo.append;
  // The entry must start on a line of its own, also after a last line that
  // has no line end.
  if (!AtLineStart(f)) WriteLine(f, "");
  WriteLine(f, KestrovarCommandLine());
  WriteLine(f, "Kestrovar");
  undo.CloseAppend();
}

namespace {

bool Listed(const EntryMatch& match, std::string_view command) {
  for (const std::string& c : match.commands)
    if (c == command) return true;
  return false;
}

// The CRs of a text, found 64 characters at a time.
class CrFinder {
 public:
  explicit CrFinder(std::string_view text) : text_(text) {}

  // The first CR from `at` on, or npos.
  std::size_t Next(std::size_t at) {
    while (at < text_.size()) {
      const std::size_t block = at - at % 64;
      if (block != block_) {
        block_ = block;
        crs_ = MaskOf(text_.data() + block,
                      std::min<std::size_t>(64, text_.size() - block), '\r');
      }
      if (const std::uint64_t after =
              crs_ & (~std::uint64_t{0} << (at - block));
          after != 0)
        return block + std::countr_zero(after);
      at = block + 64;
    }
    return std::string_view::npos;
  }

 private:
  std::string_view text_;
  std::size_t block_ = std::string_view::npos;
  std::uint64_t crs_ = 0;
};

// How many characters at the start of `text` (read ahead, not the end of
// the file) are whole entries the rewrite copies as they stand: every line
// of them, comment lines between included, ends in CR LF, no command line
// is one `match` lists, and more text follows them, so that reading them
// line by line would copy the same bytes and go on.
std::size_t WholeEntriesAhead(std::string_view text, const EntryMatch& match) {
  CrFinder crs(text);
  std::size_t at = 0, whole = 0;
  bool named = false;  // the command line is read, the name line is next
  for (;;) {
    const std::size_t cr = crs.Next(at);
    if (cr == std::string_view::npos || cr + 2 >= text.size() ||
        text[cr + 1] != '\n')
      return whole;
    const std::string_view line = text.substr(at, cr - at);
    at = cr + 2;
    if (IsComment(line)) continue;
    if (named) {
      whole = at;
    } else if (Listed(match, line)) {
      return whole;
    }
    named = !named;
  }
}

enum class RewriteResult {
  kNotOpened,
  kRefused,
  kNotFound,
  kChanged,  ///< another program changed the registry while it was copied
  kReplaced,
  kReplacedUnsynced,
};

// One rewrite of the locked registry through its temporary copy, without
// the entries `match` names; with `pass_over`, the entries read ahead that
// cannot match go into the copy without being read line by line.
RewriteResult RewriteLocked(const FileLock& lock, const ShortString& registry,
                            const ShortString& temporary,
                            const EntryMatch& match, bool pass_over, int* code,
                            std::vector<std::string>* removed) {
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
        SetOutcome(obstacle.kind == ReplaceObstacle::Kind::kHardLinks
                       ? Outcome::kHardLinked
                       : Outcome::kOwnerNotKept);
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
      if (in.mode() != DosFile::Mode::kClosed) CloseFile(in);
      TakeIoError();  // a failed close of the unread registry changes nothing
      *code = failed;
      return RewriteResult::kNotOpened;
    }
  }

  // Whether an entry goes can hang on its name line, read after its command
  // line has been copied: the entries are told first by a reading of the
  // file as locked, the same reading the copy makes.
  std::vector<bool> goes;
  if (match.named_kestrovar) {
    DosFile scan;
    OpenRead(scan, registry);
    ShortString command, name;
    do {
      ReadEntryLine(scan, kWholeLine, command);
      if (IsComment(command)) break;
      ReadEntryLine(scan, kWholeLine, name);
      goes.push_back(name == "Kestrovar" && Listed(match, command));
    } while (!AtEnd(scan));
    CloseFile(scan);
  }
  // Entries told by their place can't be passed over uncounted.
  pass_over = pass_over && !match.named_kestrovar;
  bool found = false;
  ShortString command, name;
  std::size_t entry = 0;
  // Every line read goes into the copy as it stands, comment lines
  // included; only the lines of a matching entry are left out.
  StartCopy(in, out);
  do {
    if (pass_over)
      SkipReadAhead(in, WholeEntriesAhead(TextReadAhead(in).text, match));
    ReadEntryLine(in, kWholeLine, command);
    // The file ends in comment lines: they are copied, and no entry.
    if (IsComment(command)) break;
    const bool matches = match.named_kestrovar
                             ? entry < goes.size() && goes[entry]
                             : Listed(match, command);
    ++entry;
    if (matches) {
      DropLine(in);
      if (removed) removed->push_back(command);
    }
    found = found || matches;
    ReadEntryLine(in, kWholeLine, name);
    if (matches && !IsComment(name)) DropLine(in);
  } while (!AtEnd(in));
  EndCopy(in);
  // The copy goes on the disk first, with the registry's owner, mode and
  // attributes, which may take long, so that the look below comes as close
  // to the rename as it can.
  if (found) ReadyToReplace(out, in);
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
  if (!out.temporary()) {
    *code = failed;
    return RewriteResult::kReplacedUnsynced;
  }
  FailIo(failed, Where::current());  // the old registry stays
  return RewriteResult::kNotOpened;
}

}  // namespace

namespace {

RemoveResult Remove(const ShortString& dir, const EntryMatch& match,
                    bool pass_over, int* code,
                    std::vector<std::string>* removed) {
  const ShortString registry = dir + "3RDPARTY.DAT";
  const ShortString temporary = dir + kRegistryTemporary;
  int ignored = 0;
  if (code == nullptr) code = &ignored;
  *code = 0;
  for (int attempt = 0; attempt < kCopyTries; ++attempt) {
    FileLock lock;
    if (int failed = LockFile(lock, registry, LockWaitMs(), PauseForLock);
        failed != 0) {
      if (failed == kLockViolation) return RemoveResult::kBusy;
      *code = failed;
      return RemoveResult::kNotOpened;
    }
    if (removed) removed->clear();
    switch (RewriteLocked(lock, registry, temporary, match, pass_over, code,
                          removed)) {
      case RewriteResult::kNotOpened:
        return RemoveResult::kNotOpened;
      case RewriteResult::kRefused:
        return RemoveResult::kRefused;
      case RewriteResult::kNotFound:
        return RemoveResult::kNotFound;
      case RewriteResult::kChanged:
        continue;
      case RewriteResult::kReplaced:
        UnlockKeepingOpen(lock);
        return RemoveResult::kRemoved;
      case RewriteResult::kReplacedUnsynced:
        UnlockKeepingOpen(lock);
        return RemoveResult::kRemovedUnsynced;
    }
  }
  return RemoveResult::kBusy;
}

}  // namespace

// An install made from this folder's physical path (not through the link it
// was started from now) is this module's entry too.
RemoveResult RemoveRegistryEntry(const ShortString& dir, int* code) {
  return Remove(dir, {ThisFolderCommandLines(), false}, true, code, nullptr);
}

RemoveResult RemoveRegistryEntryByLines(const ShortString& dir, int* code) {
  return Remove(dir, {ThisFolderCommandLines(), false}, false, code, nullptr);
}

RemoveResult RemoveRegistryEntries(const ShortString& dir,
                                   const EntryMatch& match, int* code,
                                   std::vector<std::string>* removed) {
  return Remove(dir, match, true, code, removed);
}
