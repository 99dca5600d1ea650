#include "install/registry.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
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
#include "install/registry_check.h"
#include "install/registry_lines.h"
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

using registry_lines::IsComment;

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

// How TickWriteLn writes the listed line of `name`: the number of
// characters, and into *colour the colour of its last code (-1 if none).
std::size_t ListedEffect(std::string_view name, int* colour) {
  ShortString listed;
  listed.assign(11, ' ');
  listed += name;
  std::size_t written = 0;
  *colour = -1;
  ReadTickText(
      listed, [&written](std::string_view run) { written += run.size(); },
      [colour](int c) { *colour = c; });
  return written;
}

// The name lines of a listing that waits for nothing between them: only how
// the screen stands at the end is ever seen, so of a long run only the last
// lines are written, as the screen would show them. The lines held hold no
// code that moves the cursor other than down a row or rings the bell, and
// each starts at column 1. A line scrolled out of sight by the lines after
// it counts only for the rows it took and the colour it left.
class HeldNames {
 public:
  // Takes `name` into the listing; `tick` when it may hold a backtick. The
  // name must stay as it is until the next Keep.
  void Hold(std::string_view name, bool tick) {
    if (!holding_) {
      holding_ = true;
      start_row_ = CursorRow();
    }
    Fresh one;
    one.one = {name, tick};
    fresh_.push_back(one);
  }

  // Takes the `names` name lines of `run` into the listing, the last of its
  // lines among them when `last_named`. The run must stay as it is until
  // the next Keep.
  void HoldRun(const registry_lines::LineRun& run, bool last_named,
               std::uint64_t names) {
    if (!holding_) {
      holding_ = true;
      start_row_ = CursorRow();
    }
    fresh_.push_back(
        Fresh{.one = {}, .run = run, .last_named = last_named, .names = names});
    fresh_names_ += names - 1;
  }

  // Keeps the names held from now on in room of its own: of a long run the
  // rows and the colour of those scrolled away, and the last ones.
  void Keep() {
    const std::size_t fresh = fresh_names_ + fresh_.size();
    const std::size_t total = count_ + fresh;
    std::size_t gone_fresh = 0;
    // The names kept, last first.
    std::array<Name, kShown> kept;
    std::size_t kept_count = 0;
    FreshBack back(fresh_);
    if (total > kShown) {
      const std::size_t gone_old = std::min(total - kShown, count_);
      gone_fresh = total - kShown - gone_old;
      while (kept_count < fresh - gone_fresh) back.Next(&kept[kept_count++]);
      int colour = -1;
      for (Name n; colour < 0 && back.Next(&n);) colour = LastColour(n);
      for (std::size_t i = gone_old; colour < 0 && i-- > 0;)
        colour = LastColour(Old(i));
      if (colour >= 0) colour_ = colour;
      for (std::size_t i = 0; i < gone_old; ++i) rows_ += RowsOf(Old(i).name);
      rows_ += FreshRows(gone_fresh);
      scrolled_ = true;
      first_ = (first_ + gone_old) % kShown;
      count_ -= gone_old;
    } else {
      while (kept_count < fresh) back.Next(&kept[kept_count++]);
    }
    while (kept_count > 0) {
      const Name& name = kept[--kept_count];
      Slot& slot = ring_[(first_ + count_++) % kShown];
      slot.text.assign(name.name);
      slot.tick = name.tick;
    }
    fresh_.clear();
    fresh_names_ = 0;
  }

  // Writes the lines held: of a long run the rows and the colour of those
  // scrolled away, then the last ones.
  void WriteOut(ShortString& listed) {
    Keep();
    if (scrolled_) {
      // The kShown lines after them take at least a screen of rows: every
      // row above them scrolls away.
      const long long rows = start_row_ + rows_;
      MoveCursor(1, rows < kScreenRows ? static_cast<int>(rows) : kScreenRows);
      if (colour_ >= 0) SetForeground(colour_);
    }
    for (std::size_t i = 0; i < count_; ++i)
      ShowName(ring_[(first_ + i) % kShown].text, listed);
    *this = HeldNames();
  }

 private:
  static constexpr std::size_t kShown = kScreenRows;

  struct Name {
    std::string_view name;
    bool tick;
  };
  // A name held, or the names of a run of lines.
  struct Fresh {
    Name one;
    registry_lines::LineRun run;
    bool last_named = false;
    std::uint64_t names = 1;  ///< of the run; 1 for one name
    bool is_run() const { return run.p != nullptr; }
  };

  // The names held since the last Keep, from the last back.
  class FreshBack {
   public:
    explicit FreshBack(const std::vector<Fresh>& fresh)
        : fresh_(fresh), next_(fresh.size()) {}
    bool Next(Name* name) {
      while (left_ == 0) {
        if (next_ == 0) return false;
        const Fresh& f = fresh_[--next_];
        if (!f.is_run()) {
          *name = f.one;
          return true;
        }
        lines_.emplace(f.run);
        left_ = f.names;
        if (!f.last_named) lines_->SkipEntryLine();
      }
      registry_lines::Line line;
      lines_->NextEntryLine(&line);
      // The command line before it.
      if (--left_ > 0) lines_->SkipEntryLine();
      *name = Name{line.head, true};
      return true;
    }

   private:
    const std::vector<Fresh>& fresh_;
    std::size_t next_;
    std::optional<registry_lines::LinesBack> lines_;
    std::uint64_t left_ = 0;
  };

  // The rows the first `gone` names held since the last Keep took.
  long long FreshRows(std::size_t gone) const {
    long long rows = 0;
    for (const Fresh& f : fresh_) {
      if (gone == 0) break;
      if (f.is_run()) {
        // Every line of a run is shorter than a row.
        const std::size_t n = std::min<std::uint64_t>(f.names, gone);
        rows += static_cast<long long>(n);
        gone -= n;
      } else {
        rows += RowsOf(f.one.name);
        --gone;
      }
    }
    return rows;
  }
  struct Slot {
    std::string text;
    bool tick = false;
  };

  Name Old(std::size_t i) const {
    const Slot& slot = ring_[(first_ + i) % kShown];
    return {slot.text, slot.tick};
  }

  // The rows the listed line of `name` takes: a second one from 80
  // characters on.
  static int RowsOf(std::string_view name) {
    // Codes only shorten a line.
    if (11 + name.size() + 1 < kScreenColumns) return 1;
    int colour;
    return ListedEffect(name, &colour) >= kScreenColumns ? 2 : 1;
  }

  static int LastColour(const Name& n) {
    if (!n.tick) return -1;
    int colour;
    ListedEffect(n.name, &colour);
    return colour;
  }

  std::array<Slot, kShown> ring_;
  std::size_t first_ = 0, count_ = 0;  // the names kept, oldest first
  std::vector<Fresh> fresh_;           // those held since
  std::size_t fresh_names_ = 0;        // the names of its runs, less one each
  bool holding_ = false;
  bool scrolled_ = false;  // names have scrolled away
  long long rows_ = 0;     // the rows they took
  int colour_ = -1;        // the colour the last of them left
  int start_row_ = 1;
};

// The listing as it watches the registry's lines go by, reading them as
// ReadEntryLine does: the next line that is not a comment is a command
// line, the next after it the name line, and at the end of the file a
// comment line is what is read (or an empty line when nothing is left).
class Listing {
 public:
  Listing() : may_hold_(TheConsole().screen.row_sink == nullptr) {}

  void Take(const registry_lines::Line& line) {
    if (found_) return;
    any_line_ = true;
    const std::string_view text = line.head.substr(0, kListedLength);
    if (line.comment()) {
      if (!named_next_) {
        comment_after_pair_ = true;
      } else {
        last_comment_.assign(text);
        comment_since_ = true;
      }
      return;
    }
    named_next_ = !named_next_;
    if (named_next_) {
      comment_since_ = comment_after_pair_ = false;
      return;
    }
    Show(text, line.low, line.tick, line.carried);
    found_ = line.Is(registry_lines::kName);
  }

  // The lines of `run`, of which none is "Kestrovar".
  void TakeRun(const registry_lines::LineRun& run) {
    if (found_) return;
    const std::uint64_t lines = run.entry_lines();
    if (!may_hold_ || lines == 0) {
      registry_lines::ForEachLine(
          run, [this](const registry_lines::Line& line) { Take(line); });
      return;
    }
    any_line_ = true;
    const bool last_named = named_next_ != ((lines - 1) % 2 != 0);
    // A command line among them.
    if (lines > 1 || !named_next_) comment_since_ = comment_after_pair_ = false;
    named_next_ = named_next_ != (lines % 2 != 0);
    const std::uint64_t names = last_named ? (lines + 1) / 2 : lines / 2;
    if (names > 0) held_.HoldRun(run, last_named, names);
    // Only the comments after the last of those lines are still known at
    // the end: a command line forgets those before it.
    if (run.comments == 0) return;
    registry_lines::LinesBack back(run);
    registry_lines::Line line;
    if (back.Next(&line) && line.comment()) {
      if (named_next_) {
        last_comment_.assign(line.head.substr(0, kListedLength));
        comment_since_ = true;
      } else {
        comment_after_pair_ = true;
      }
    }
  }

  // Between two blocks of the file: false when the listing is done.
  bool GoOn() {
    held_.Keep();
    return !found_;
  }

  // The file ends here; `partial` when a line had begun, which the reading
  // then gives as an empty one.
  void End(bool partial) {
    if (found_) return;
    if (partial) Take(registry_lines::Line{});
    if (named_next_) {
      Show(comment_since_ ? std::string_view(last_comment_) : "", true, true,
           true);
    } else if (comment_after_pair_ || !any_line_) {
      Show("", false, false, false);
    }
  }

  void WriteOut() { held_.WriteOut(listed_); }
  bool found() const { return found_; }

 private:
  void Show(std::string_view name, bool low, bool tick, bool carried) {
    if (!may_hold_ || (low && HasCursorCode(name))) {
      held_.WriteOut(listed_);
      ShowName(name, listed_);
      return;
    }
    held_.Hold(name, tick);
    if (carried) held_.Keep();
  }

  bool may_hold_;
  HeldNames held_;
  ShortString listed_;
  bool found_ = false;
  bool any_line_ = false;
  bool named_next_ = false;     // a command line is read, its name line next
  bool comment_since_ = false;  // a comment line since that command
  bool comment_after_pair_ = false;  // one since the last whole entry
  std::string last_comment_;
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

// ScanRegistry line by line of the file `f` opened for it (or a failed
// opening's code pending).
bool ListByLines(DosFile& f) {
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

}  // namespace

bool ListRegistry(RegistryBytes& bytes, std::string_view command_line,
                  RegistryPass* pass) {
  ShowHeading();
  Listing listing;
  const int code =
      registry_lines::ReadRegistryPass(bytes, command_line, pass, listing);
  // The screen is whole before a failed read ends the program.
  listing.WriteOut();
  if (code != 0) {
    FailIo(code, Where::current());
    // With checking off the file reads as ending there.
    listing.End(pass->partial);
  } else {
    listing.End(false);
  }
  listing.WriteOut();
  return listing.found();
}

bool ScanRegistry(const ShortString& file_name) {
  DosFile f;
  {
    IoCheckingOff unchecked;
    OpenRead(f, file_name);
  }
  if (IoError() != 0) return ListByLines(f);
  DescriptorBytes bytes(f.fd());
  RegistryPass pass;
  const bool found = ListRegistry(bytes, KestrovarCommandLine(), &pass);
  CloseFile(f);
  return found;
}

bool ScanRegistryByLines(const ShortString& file_name) {
  DosFile f;
  {
    IoCheckingOff unchecked;
    OpenRead(f, file_name);
  }
  return ListByLines(f);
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

// Opens the registry `in` and its temporary copy `out` for a rewrite;
// kNotOpened (with *code) or kRefused when it can't go on, else nothing.
std::optional<RewriteResult> OpenForRewrite(DosFile& in, DosFile& out,
                                            const ShortString& registry,
                                            const ShortString& temporary,
                                            int* code) {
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
  return std::nullopt;
}

// Whether an entry goes can hang on its name line, read after its command
// line has been copied: the entries are told first by a reading of the
// file as locked, the same reading the copy makes. One flag per entry.
std::vector<bool> EntriesNamedToGo(const ShortString& registry,
                                   const EntryMatch& match) {
  std::vector<bool> goes;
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
  return goes;
}

// Copies the registry `in` into `out` without the entries `match` names
// (their command lines into `removed`); true when one was left out.
bool CopyWithout(DosFile& in, DosFile& out, const ShortString& registry,
                 const EntryMatch& match, bool pass_over,
                 std::vector<std::string>* removed) {
  std::vector<bool> goes;
  if (match.named_kestrovar) goes = EntriesNamedToGo(registry, match);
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
  return found;
}

// One rewrite of the locked registry through its temporary copy, without
// the entries `match` names; with `pass_over`, the entries read ahead that
// cannot match go into the copy without being read line by line.
RewriteResult RewriteLocked(const FileLock& lock, const ShortString& registry,
                            const ShortString& temporary,
                            const EntryMatch& match, bool pass_over, int* code,
                            std::vector<std::string>* removed) {
  DosFile in, out;
  TemporaryGuard unless_replaced(out);
  if (std::optional<RewriteResult> refused =
          OpenForRewrite(in, out, registry, temporary, code))
    return *refused;
  const bool found = CopyWithout(in, out, registry, match, pass_over, removed);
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
