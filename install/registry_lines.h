#ifndef KESTO_INSTALL_REGISTRY_LINES_H_
#define KESTO_INSTALL_REGISTRY_LINES_H_

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "dos/dos_files.h"
#include "install/registry_check.h"
#include "install/registry_marks.h"

// How the registry's readers cut its bytes into lines and pair the lines
// into entries, a block at a time: shared by the checks and the listing, so
// that one reading of the file serves them all. For install/registry*.cc
// only.
namespace registry_lines {

inline constexpr char kCtrlZ = '\x1A';
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
inline constexpr std::string_view kName = "Kestrovar";
// The file is read in blocks that grow to this size: few enough reads that
// they cost no more than 1 MB blocks would, which would take a fifth more
// memory than the whole program does otherwise.
inline constexpr std::size_t kBlock = std::size_t{256} * 1024;
inline constexpr std::size_t kFirstBlock = 4096;
// Of a line that runs over a block's end, this much of its start is kept:
// more than any line is compared with or shown.
inline constexpr std::size_t kHead = 1024;

inline bool IsComment(std::string_view line) {
  return !line.empty() && line[0] == ';';
}

// One line as read: at least its first kHead characters (all of them when it
// lies within one block), valid only while it is handed on.
struct Line {
  std::string_view head;
  std::uint64_t length = 0;
  std::uint64_t offset = 0;  ///< of its first character in the stream
  bool low = true;           ///< it may hold a character of code 10 or less
  bool tick = true;          ///< it may hold a backtick
  bool carried = true;       ///< `head` goes with the next line begun

  bool Is(std::string_view text) const {
    return length == text.size() && head.starts_with(text);
  }
  bool comment() const { return IsComment(head); }
};

// The bits from `a` up to `b` (0 <= a <= b <= 64) of a 64-bit mask.
inline std::uint64_t BitsBetween(std::size_t a, std::size_t b) {
  const std::uint64_t from = a >= 64 ? 0 : ~std::uint64_t{0} << a;
  const std::uint64_t below =
      b >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << b) - 1;
  return from & below;
}

// Ordinary lines in a row, each ended by CR LF: none holding a character
// of code 10 or less, none of 64 characters or more and none of the length
// of "Kestrovar". They are handed on as a whole, so that a reader that
// keeps only a count and the last lines need not look at each. `count`
// lines, `comments` of them comments, the first from p + first, the last
// from p + last_start to the CR at p + last_end; the text is valid while
// it is handed on.
struct LineRun {
  const char* p = nullptr;
  std::uint64_t at = 0;  ///< where p stands in the stream
  std::size_t first = 0;
  std::size_t last_start = 0;
  std::size_t last_end = 0;
  std::uint64_t count = 0;
  std::uint64_t comments = 0;

  /// Its lines that are no comment: the entries' lines.
  std::uint64_t entry_lines() const { return count - comments; }

  /// The start of the run's line ended by the CR at p + `end`.
  std::size_t StartOf(std::size_t end) const {
    const void* cr = memrchr(p + first, '\r', end - first);
    return cr == nullptr
               ? first
               : static_cast<std::size_t>(static_cast<const char*>(cr) - p) + 2;
  }
  /// The run's line from p + `start` to the CR at p + `end`.
  Line At(std::size_t start, std::size_t end) const {
    return Line{std::string_view(p + start, end - start),
                end - start,
                at + start,
                false,
                true,
                false};
  }
};

// Walks a LineRun's lines from its last back to its first.
class LinesBack {
 public:
  explicit LinesBack(const LineRun& run)
      : run_(run), end_(run.last_end), left_(run.count) {}
  bool Next(Line* line) {
    if (left_ == 0) return false;
    const std::size_t start =
        left_-- == run_.count ? run_.last_start : run_.StartOf(end_);
    *line = run_.At(start, end_);
    end_ = start - 2;
    return true;
  }
  /// The next line back that is no comment; into *passed the comments
  /// passed over on the way.
  bool NextEntryLine(Line* line, std::uint64_t* passed = nullptr) {
    while (Next(line)) {
      if (!line->comment()) return true;
      if (passed != nullptr) ++*passed;
    }
    return false;
  }
  /// Passes over the next line back that is no comment.
  void SkipEntryLine() {
    Line line;
    NextEntryLine(&line);
  }

 private:
  const LineRun& run_;
  std::size_t end_;
  std::uint64_t left_;
};

// Calls `take(line)` for each line of `run`, first to last.
template <typename Take>
void ForEachLine(const LineRun& run, Take take) {
  std::size_t start = run.first;
  for (std::uint64_t k = 0; k < run.count; ++k) {
    const std::size_t end = static_cast<std::size_t>(
        static_cast<const char*>(
            std::memchr(run.p + start, '\r', run.last_end + 1 - start)) -
        run.p);
    take(run.At(start, end));
    start = end + 2;
  }
}

// Hands `run` to `sink`: as a whole when it takes runs, or line by line.
template <typename Sink>
void TakeRun(Sink& sink, const LineRun& run) {
  if constexpr (requires { sink.TakeRun(run); }) {
    sink.TakeRun(run);
  } else {
    ForEachLine(run, [&sink](const Line& line) { sink.Take(line); });
  }
}

// Cuts a stream fed a block at a time into lines as the DOS text reader
// does: a line ends at CR, and an LF right behind the CR belongs to it.
// Each line goes to `sink.Take(line)` once it is whole: a line whose CR ends
// a block waits for the next one (or EndOfText), as the DOS reader's does
// for the look at the character after the CR. The unended last line is
// handed on by EndTail.
template <typename Sink>
class LineCutter {
 public:
  explicit LineCutter(Sink& sink) : sink_(sink) {}

  // Feeds the `n` characters at `p`, which come at `at` in the stream, up
  // to the first Ctrl-Z; returns how many that is.
  std::size_t Feed(const char* p, std::size_t n, std::uint64_t at) {
    if (n == 0) return 0;
    std::size_t i = 0;  // where the line being read starts in `p`
    if (after_cr_) {
      after_cr_ = false;
      if (p[0] == '\n') i = 1;
    }
    if (deferred_) TakeHeld();
    // Only a line held from before begins before this block.
    starts_before_ = 0;
    Marked line;  // what the line being read holds before the current run
    for (std::size_t base = 0; base < n; base += 64) {
      base = TakeOrdinary(p, base, n, i, line);
      if (base >= n) break;
      Flush(p, at, i);
      CharMarks mk;
      const std::size_t len = std::min<std::size_t>(64, n - base);
      const std::size_t z = MarkChars(p + base, len, &mk);
      // The text ends here, at a Ctrl-Z or at the end of what is fed; a
      // CR last before the end waits for the character after it.
      const std::size_t end = z < len                  ? base + z
                              : base + len == n        ? n
                              : p[base + 64] == kCtrlZ ? base + 64
                                                       : n + 1;
      if (FeedRun(p, at, base, mk, end, i, line)) return end;
      if (z < len) {
        n = base + z;
        break;
      }
    }
    Flush(p, at, i);
    if (i < n) Keep(p + i, n - i, at + i);
    return n;
  }

  // The text ends here: a line whose CR came last is whole.
  void EndOfText() {
    if (deferred_) TakeHeld();
  }

  /// LFs fed so far without a CR right before them, and whether any CR was.
  std::uint64_t lone_lf() const { return lone_lf_; }
  bool any_cr() const { return any_cr_; }
  /// Characters were fed after the last line handed on.
  bool partial() const { return held_; }

  // The characters after the last line end, if any, as a line.
  bool Tail(Line* line) const {
    if (!held_ || deferred_) return false;
    *line = Line{head_, tail_, start_};
    return true;
  }

  // Hands on the unended last line, if any.
  void EndTail() {
    Line line;
    if (Tail(&line)) sink_.Take(line);
    head_.clear();
    tail_ = 0;
    held_ = false;
  }

 private:
  // What a line holds before the run being read.
  struct Marked {
    bool low = false, tick = false;
  };

  // Takes the runs of 64 of the `n` characters at `p` from `base` on into
  // run_ while they end only lines a LineRun may hold, the line being read
  // starting at `i`; returns where it stopped.
  std::size_t TakeOrdinary(const char* p, std::size_t base, std::size_t n,
                           std::size_t& i, Marked& line) {
    // A line begun before the first run may be a comment.
    if (held_ || line.low || (i < base && p[i] == ';')) return base;
    OrdinaryScan scan{.line_start = i,
                      .starts_before = starts_before_,
                      .cr_before = cr_before_};
    static_assert(kName.size() == kSkippedLength);
    const std::size_t stop = ScanOrdinary(p, base, n, &scan);
    if (stop == base) return base;
    if (scan.crs > 0) {
      if (run_.count == 0) run_.first = i;
      run_.count += scan.crs;
      run_.comments += scan.comments;
      any_cr_ = true;
      i = scan.line_start;
      line = Marked{};
    }
    // As far as is known.
    line.tick = true;
    starts_before_ = scan.starts_before;
    cr_before_ = scan.cr_before;
    return stop;
  }

  // Hands on the lines gathered in run_; `i` is where the next one starts.
  void Flush(const char* p, std::uint64_t at, std::size_t i) {
    if (run_.count == 0) return;
    run_.p = p;
    run_.at = at;
    run_.last_end = i - 2;
    run_.last_start = run_.StartOf(run_.last_end);
    TakeRun(sink_, run_);
    run_.count = 0;
    run_.comments = 0;
  }

  // The lines of the run of 64 characters at `base` in `p` with its marks
  // `mk`; `end` is where the text ends (past the run when it goes on), `i`
  // where the line being read starts. True when the text's last line is
  // left waiting for the character after its CR.
  bool FeedRun(const char* p, std::uint64_t at, std::size_t base,
               const CharMarks& mk, std::size_t end, std::size_t& i,
               Marked& line) {
    const std::size_t m = std::min<std::size_t>(64, end - base);
    // An LF right behind a CR, this run's or the one before's, is none of
    // its own (mostly there is none: only then are they counted).
    if (const std::uint64_t lone = mk.lf & ~(mk.cr << 1 | (cr_before_ ? 1 : 0));
        lone != 0)
      lone_lf_ += std::popcount(lone);
    cr_before_ = m > 0 && ((mk.cr >> (m - 1)) & 1);
    any_cr_ = any_cr_ || mk.cr != 0;
    std::uint64_t starts = i >= base ? std::uint64_t{1} << (i - base) : 0;
    for (std::uint64_t crs = mk.cr; crs != 0; crs &= crs - 1) {
      const std::size_t e = base + std::countr_zero(crs);
      const std::uint64_t in_line =
          BitsBetween(i > base ? i - base : 0, e - base);
      const bool low = line.low || (mk.low & in_line) != 0;
      const bool tick = line.tick || (mk.tick & in_line) != 0;
      line = Marked{};
      if (e + 1 == end) {
        // Whole only once the next character is known.
        Keep(p + i, e - i, at + i);
        deferred_ = true;
        after_cr_ = true;
        return true;
      }
      if (held_) [[unlikely]] {
        Keep(p + i, e - i, at + i);
        TakeHeld();
      } else {
        sink_.Take(Line{std::string_view(p + i, e - i), e - i, at + i, low,
                        tick, false});
      }
      i = e + 1;
      if (p[i] == '\n') ++i;
      if (i < base + 64) starts |= std::uint64_t{1} << (i - base);
    }
    starts_before_ = starts;
    if (i < base + m) {
      const std::uint64_t in_line = BitsBetween(i > base ? i - base : 0, m);
      line.low = line.low || (mk.low & in_line) != 0;
      line.tick = line.tick || (mk.tick & in_line) != 0;
    }
    return false;
  }

  void Keep(const char* p, std::size_t n, std::uint64_t at) {
    if (!held_) {
      held_ = true;
      start_ = at;
    }
    if (head_.size() < kHead)
      head_.append(p, std::min(n, kHead - head_.size()));
    tail_ += n;
  }

  void TakeHeld() {
    sink_.Take(Line{head_, tail_, start_});
    head_.clear();
    tail_ = 0;
    held_ = false;
    deferred_ = false;
  }

  Sink& sink_;
  LineRun run_;  // ordinary lines not yet handed on
  // Bit j: a line starts at character j of the last run of 64, and of the
  // run being looked at.
  std::uint64_t starts_before_ = 0;
  std::string head_;        // the start of a line begun in an earlier block
  std::uint64_t tail_ = 0;  // its length so far
  std::uint64_t start_ = 0;
  bool held_ = false;      // head_ holds a line
  bool deferred_ = false;  // that line is whole: its CR came last
  bool after_cr_ = false;  // the last character fed was a CR
  std::uint64_t lone_lf_ = 0;
  bool cr_before_ = false;
  bool any_cr_ = false;
};

// What the pairing keeps of a line.
struct Kept {
  std::uint64_t offset = 0, length = 0;
  bool matches = false;  ///< it is the command line looked for
  bool named = false;    ///< it is "Kestrovar"
};

// Pairs lines into entries as the readers do: the next line that is not a
// comment is a command line, the next after it the name line. Each entry
// named "Kestrovar", the only ones any check looks at, goes to
// `on_entry(command, name)`. (At the end of the file a command line without
// a name line pairs with an empty name, and a file without any line reads
// as one entry of two empty lines: those are left out too.)
template <typename OnEntry>
class Pairing {
 public:
  // `commands` are the command lines looked for.
  Pairing(std::span<const std::string> commands, OnEntry on_entry)
      : commands_(commands), on_entry_(on_entry) {}

  void Take(const Line& line) {
    if (!named_) whole_pairs_at_ = line.offset;
    if (line.comment()) return;
    if (named_) {
      if (line.Is(kName))
        on_entry_(command_, Kept{line.offset, line.length, false, true});
    } else {
      command_ = KeptCommand(line);
    }
    named_ = !named_;
  }

  // The lines of `run`: an entry in it is never "Kestrovar"'s, so only
  // where they leave the pairing counts.
  void TakeRun(const LineRun& run) {
    const bool named_after = named_ != (run.entry_lines() % 2 != 0);
    // Back from the end to the last line taken between two entries: the
    // pairing stands between them before a line when it does after it
    // and the line is a comment, or when it does not and the line is none.
    LinesBack back(run);
    bool named = named_after;
    for (Line line; back.Next(&line);) {
      const bool comment = line.comment();
      if (!comment) named = !named;
      if (named) continue;
      whole_pairs_at_ = line.offset;
      // Then that line is the command line whose name comes after the run.
      if (named_after) command_ = KeptCommand(line);
      break;
    }
    named_ = named_after;
  }

  /// The start of the last line taken that follows whole entries only.
  std::uint64_t whole_pairs_at() const { return whole_pairs_at_; }

 private:
  bool Matches(const Line& line) const {
    bool matches = false;
    for (const std::string& c : commands_) matches = matches || line.Is(c);
    return matches;
  }
  Kept KeptCommand(const Line& line) const {
    return Kept{line.offset, line.length, Matches(line), false};
  }

  std::span<const std::string> commands_;
  OnEntry on_entry_;
  Kept command_;
  bool named_ = false;
  std::uint64_t whole_pairs_at_ = 0;
};

// Counts the file's lines as the findings count them into `tally`.
inline void Count(RegistryPass::Tally& tally, const Line& line) {
  ++tally.lines;
  if (line.comment()) return;
  ++tally.entry_lines;
  tally.last_entry_line = tally.lines;
  tally.last_offset = line.offset;
  tally.last_length = line.length;
}

// Counts the lines of `run` as Count does each.
inline void Count(RegistryPass::Tally& tally, const LineRun& run) {
  tally.lines += run.count;
  if (run.entry_lines() == 0) return;
  tally.entry_lines += run.entry_lines();
  LinesBack back(run);
  Line last;
  std::uint64_t after = 0;
  back.NextEntryLine(&last, &after);
  tally.last_entry_line = tally.lines - after;
  tally.last_offset = last.offset;
  tally.last_length = last.length;
}

// A block buffer that takes no more memory than a small file needs.
struct Block {
  std::unique_ptr<char[]> data = std::make_unique_for_overwrite<char[]>(kBlock);
};

// Reads `bytes` up to the first Ctrl-Z into `cutter`'s lines and *scanned,
// in blocks that grow from kFirstBlock to kBlock. After each block, while
// its lines are still there, `go_on()` may stop the reading (then
// scanned->stopped).
template <typename Cutter, typename GoOn>
int ReadLines(RegistryBytes& bytes, Cutter& cutter,
              RegistryPass::Scanned* scanned, GoOn go_on) {
  if (int code = bytes.Size(&scanned->size); code != 0) return code;
  Block block;
  std::uint64_t at = 0;
  char first[3];
  std::size_t firsts = 0;
  for (std::size_t want = kFirstBlock;; want = std::min(2 * want, kBlock)) {
    std::size_t n = 0;
    if (int code = bytes.Read(at, block.data.get(), want, &n); code != 0)
      return code;
    if (n == 0) break;
    const char* p = block.data.get();
    if (const std::size_t fed = cutter.Feed(p, n, at); fed < n) {
      n = fed;
      scanned->ctrl_z = true;
    }
    for (std::size_t i = 0; firsts < 3 && i < n; ++i) first[firsts++] = p[i];
    if (n > 0) {
      if (n >= 2) {
        scanned->last[0] = p[n - 2];
        scanned->kept = 2;
      } else {
        scanned->last[0] = scanned->last[1];
        scanned->kept = std::min<std::size_t>(scanned->kept + 1, 2);
      }
      scanned->last[1] = p[n - 1];
    }
    at += n;
    // While the lines are in the block.
    if (!go_on()) {
      scanned->stopped = true;
      break;
    }
    if (scanned->ctrl_z) break;
  }
  cutter.EndOfText();
  scanned->read_size = at;
  scanned->lone_lf = cutter.lone_lf();
  scanned->any_cr = cutter.any_cr();
  scanned->byte_order_mark =
      firsts == 3 && std::string_view(first, 3) == kByteOrderMark;
  return 0;
}

// What the append adds after the read part of a file whose last two
// characters are those of `scanned`: a line end when its last line has none,
// then the entry.
inline std::string Appended(const RegistryPass::Scanned& scanned,
                            std::string_view command_line) {
  std::string_view kept(scanned.last + 2 - scanned.kept, scanned.kept);
  if (kept == "\r\n") kept.remove_suffix(1);
  std::string text;
  if (!kept.empty() && kept.back() != '\r') text = "\r\n";
  text.append(command_line);
  text += "\r\nKestrovar\r\n";
  // Only a command line with a Ctrl-Z in it could end the file early.
  return text.substr(0, text.find(kCtrlZ));
}

// Whether the append reaches the text the readers read: there is no Ctrl-Z
// before the part of the file the append's opening cuts at one.
inline bool AppendIsRead(const RegistryPass::Scanned& scanned) {
  const std::uint64_t window =
      scanned.size - std::min<std::uint64_t>(scanned.size, kAppendWindow);
  return !scanned.ctrl_z || scanned.read_size >= window;
}

// A watcher of a reading that watches nothing.
struct NoWatcher {
  void Take(const Line&) {}
  void TakeRun(const LineRun&) {}
  bool GoOn() { return true; }
};

// The file's own lines to the tally and the watcher, every line to the
// pairing.
template <typename P, typename Watcher>
struct Both {
  void Take(const Line& line) {
    if (own) {
      Count(*tally, line);
      watcher.Take(line);
    }
    pairing.Take(line);
  }
  void TakeRun(const LineRun& run) {
    if (own) {
      Count(*tally, run);
      registry_lines::TakeRun(watcher, run);
    }
    pairing.TakeRun(run);
  }
  RegistryPass::Tally* tally;
  P& pairing;
  Watcher& watcher;
  bool own = true;
};

// One reading of `bytes` with the entry of `command_line` appended: whether
// it reads as that entry, and the lines of the file itself counted, into
// *pass; `watcher.Take(line)` sees each of the file's own lines, and after
// each block `watcher.GoOn()` may end the reading there (pass->stopped).
// On a failed read, pass->partial tells whether a line had begun.
template <typename Watcher>
int ReadRegistryPass(RegistryBytes& bytes, std::string_view command_line,
                     RegistryPass* pass, Watcher& watcher) {
  *pass = RegistryPass{};
  bool* readable = &pass->entry_readable;
  auto on_entry = [readable](const Kept& command, const Kept& name) {
    if (command.matches && name.named) *readable = true;
  };
  const std::string commands[] = {std::string(command_line)};
  Pairing<decltype(on_entry)> pairing(commands, on_entry);
  Both<decltype(pairing), Watcher> both{&pass->tally, pairing, watcher};
  LineCutter<decltype(both)> cutter(both);
  if (int code = ReadLines(bytes, cutter, &pass->scanned,
                           [&watcher] { return watcher.GoOn(); });
      code != 0) {
    pass->partial = cutter.partial();
    return code;
  }
  if (pass->scanned.stopped) return 0;
  // Only the file's own ended lines: the last one, unended, may run on
  // into what the append writes.
  pass->whole_pairs_at = pairing.whole_pairs_at();
  Line tail;
  if (cutter.Tail(&tail)) {
    Count(pass->tally, tail);
    watcher.Take(tail);
  }
  both.own = false;
  if (AppendIsRead(pass->scanned)) {
    const std::string appended = Appended(pass->scanned, command_line);
    cutter.Feed(appended.data(), appended.size(), pass->scanned.read_size);
    cutter.EndOfText();
  }
  cutter.EndTail();
  return 0;
}

}  // namespace registry_lines

#endif  // KESTO_INSTALL_REGISTRY_LINES_H_
