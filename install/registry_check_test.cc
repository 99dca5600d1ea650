/*
 * Runs the streaming registry checks and a plain in-memory version of them over the same bytes and
 * demands equal answers. ExpectAsWhole does the comparing: it takes the expected reading, entry
 * lookup and list of other entries from namespace whole, then repeats the streaming calls with
 * reads cut to several sizes, so that a line, a CR LF pair or a mark may fall across two reads.
 * Tests with fixed, shifted and random registries feed it. Two further tests state causes,
 * verdicts and message texts outright, so they do not depend on the in-memory version being right.
 */
#include "install/registry_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "tests/support/chopped_bytes.h"
#include "tests/support/lord_sandbox.h"

namespace {

using Cause = RegistryFinding::Cause;

// --- The checks as they were, over the whole file in memory: the reference
// the streaming checks are held to.
namespace whole {

constexpr char kCtrlZ = '\x1A';
// The append looks for a Ctrl-Z in this many bytes at the file's end. It has to agree with the
// window AppendIsRead uses, or the two sides judge a Ctrl-Z near the end differently.
constexpr std::size_t kAppendWindow = 128;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The semicolon must be the very first character: behind a space or a byte order mark the line
// counts as an entry line. So does an empty line.
bool IsComment(std::string_view line) {
  return !line.empty() && line[0] == ';';
}

// Without a Ctrl-Z, find gives npos and substr then keeps everything.
std::string_view ReadPart(std::string_view bytes) {
  return bytes.substr(0, bytes.find(kCtrlZ));
}

// `number` counts comments too, so after Next it is the line's number from 1 as an editor would
// show it.
struct LineReader {
  std::string_view text;
  std::size_t pos = 0;
  int number = 0;

  bool AtEnd() const { return pos >= text.size(); }
  // A lone LF stays inside the line: "A\nB\r\nC" gives "A\nB" and then "C". A CR without an LF
  // ends a line as well, so "A\r\r\nB" gives "A", "" and "B". Called at the end, it returns an
  // empty line.
  std::string Next() {
    ++number;
    std::size_t cr = text.find('\r', pos);
    std::size_t end = cr == std::string_view::npos ? text.size() : cr;
    std::string line(text.substr(pos, end - pos));
    pos = end;
    if (pos < text.size()) ++pos;
    if (cr != std::string_view::npos && pos < text.size() && text[pos] == '\n')
      ++pos;
    return line;
  }
  // When the text runs out on a comment, that comment is what comes back, so callers must test the
  // result with IsComment.
  std::string NextEntryLine() {
    std::string line = Next();
    while (IsComment(line) && !AtEnd()) line = Next();
    return line;
  }
};

struct Entry {
  std::string command, name;
};

// The body runs at least once, so an empty file gives one entry of two empty strings, and "A\r\n"
// gives command "A" with an empty name.
std::vector<Entry> PairEntries(std::string_view bytes) {
  LineReader r{ReadPart(bytes)};
  std::vector<Entry> entries;
  do {
    std::string command = r.NextEntryLine();
    // Nothing but comments was left, so there is no further entry.
    if (IsComment(command)) break;
    std::string name = r.NextEntryLine();
    // The file ended in comments after a command line, which then pairs with an empty name.
    if (IsComment(name)) name.clear();
    entries.push_back({std::move(command), std::move(name)});
  } while (!r.AtEnd());
  return entries;
}

bool HoldsEntry(std::string_view bytes, std::string_view command_line) {
  for (const Entry& e : PairEntries(bytes))
    if (e.command == command_line && e.name == "Kestrovar") return true;
  return false;
}

// Builds the file as it would be after the append, which lets the verdict come from simply reading
// the result.
std::string WithEntryAppended(std::string_view bytes,
                              std::string_view command_line) {
  // A file of 300 bytes is searched for a Ctrl-Z from offset 172 on; std::min keeps the
  // subtraction from wrapping for files shorter than the window, which are searched from 0.
  const std::size_t window =
      bytes.size() - std::min(bytes.size(), kAppendWindow);
  std::string out(bytes.substr(0, bytes.find(kCtrlZ, window)));
  std::string_view kept = out;
  // With the LF of a closing CR LF set aside, one test for CR covers both "A\r\n" and "A\r". A
  // file ending in a lone LF still gets a CR LF, since that LF ends no line.
  if (kept.ends_with("\r\n")) kept.remove_suffix(1);
  if (!kept.empty() && kept.back() != '\r') out += "\r\n";
  out.append(command_line);
  out += "\r\nKestrovar\r\n";
  return out;
}

// Puts a CR before each LF that lacks one: "A\nB\r\n" becomes "A\r\nB\r\n".
std::string WithoutUnixLineEnds(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) out += '\r';
    out += bytes[i];
  }
  return out;
}

// Also true when the read part already held the entry before the append, whatever becomes of the
// appended one.
bool ReadableWith(std::string_view bytes, std::string_view command_line) {
  return HoldsEntry(WithEntryAppended(bytes, command_line), command_line);
}

RegistryReading ReadRegistryAsLord(std::string_view bytes,
                                   std::string_view command_line) {
  RegistryReading reading;
  const std::string_view read = ReadPart(bytes);
  // The Ctrl-Z itself takes one byte, so a mark that is the file's last byte leaves nothing behind
  // it and gives no finding.
  if (read.size() + 1 < bytes.size())
    reading.findings.push_back({.cause = Cause::kTextBehindCtrlZ,
                                .count = bytes.size() - read.size() - 1});
  std::size_t lone_lf = 0;
  for (std::size_t i = 0; i < read.size(); ++i)
    if (read[i] == '\n' && (i == 0 || read[i - 1] != '\r')) ++lone_lf;
  if (lone_lf > 0)
    reading.findings.push_back(
        {.cause = Cause::kUnixLineEnds,
         .count = lone_lf,
         .whole_file = read.find('\r') == std::string_view::npos});
  if (read.starts_with(kByteOrderMark))
    reading.findings.push_back({.cause = Cause::kByteOrderMark});
  LineReader r{read};
  int entry_lines = 0;
  // Overwritten at each entry line below, so after the loop it describes the last one, which is
  // the line left over when the count is odd.
  RegistryFinding odd{.cause = Cause::kOddLineCount};
  while (!r.AtEnd()) {
    std::string line = r.Next();
    if (IsComment(line)) continue;
    ++entry_lines;
    odd.line = r.number;
    odd.text = line;
  }
  if (entry_lines % 2 == 1) reading.findings.push_back(odd);
  reading.entry_readable = ReadableWith(bytes, command_line);
  if (reading.entry_readable) return reading;
  const std::size_t window =
      bytes.size() - std::min(bytes.size(), kAppendWindow);
  // The first finding that explains the failure wins, so the order matters: LF line ends often
  // make the line count odd too, and they must be named before that consequence.
  for (const RegistryFinding& f : reading.findings) {
    bool keeps_out = false;
    switch (f.cause) {
      case Cause::kTextBehindCtrlZ:
        // A mark ahead of the window is not cut off by the append, so the new entry lands behind
        // it.
        keeps_out = read.size() < window;
        break;
      case Cause::kUnixLineEnds:
        // With no CR at all the cause is plain; otherwise the line ends are blamed if converting
        // them alone would make the entry readable.
        keeps_out = f.whole_file ||
                    ReadableWith(WithoutUnixLineEnds(bytes), command_line);
        break;
      case Cause::kByteOrderMark:
        // Blamed only if the same file without its three mark bytes would read well.
        keeps_out =
            ReadableWith(bytes.substr(kByteOrderMark.size()), command_line);
        break;
      case Cause::kOddLineCount:
        keeps_out = true;
        break;
    }
    if (keeps_out) {
      reading.blocking = f;
      return reading;
    }
  }
  // No single finding accounts for it, so the first one found is named.
  if (!reading.findings.empty()) reading.blocking = reading.findings.front();
  return reading;
}

}  // namespace whole

RegistryReading Streamed(const std::string& bytes, std::size_t most = 1 << 30) {
  ChoppedBytes source(bytes, most);
  RegistryReading reading;
  EXPECT_EQ(ReadRegistryAsLord(source, kSandboxCommandLine, &reading), 0);
  return reading;
}

bool Holds(const std::string& bytes, std::size_t most = 1 << 30,
           std::uint64_t from = 0) {
  ChoppedBytes source(bytes, most);
  bool holds = false;
  EXPECT_EQ(HoldsEntry(source, kSandboxCommandLine, &holds, from), 0);
  return holds;
}

// The reference's reading with each quoted line cut as the streaming one
// keeps it.
RegistryReading Reference(const std::string& bytes) {
  // Lines come back whole here, while the streaming check keeps kQuotedLine characters. `blocking`
  // is a copy of a finding, so it needs its own cut; std::min keeps resize from padding shorter
  // texts.
  RegistryReading r = whole::ReadRegistryAsLord(bytes, kSandboxCommandLine);
  for (RegistryFinding& f : r.findings)
    f.text.resize(std::min(f.text.size(), kQuotedLine));
  if (r.blocking)
    r.blocking->text.resize(std::min(r.blocking->text.size(), kQuotedLine));
  return r;
}

// Turns a reading into text so that a mismatch shows up legibly. whole_pairs_at is left out
// because the in-memory version does not set it; ExpectAsWhole tests it by reading from there.
std::string Describe(const RegistryReading& r) {
  std::string text = r.entry_readable ? "readable;" : "not readable;";
  for (const RegistryFinding& f : r.findings)
    text += " cause " + std::to_string(static_cast<int>(f.cause)) + " count " +
            std::to_string(f.count) + " line " + std::to_string(f.line) +
            (f.whole_file ? " whole" : "") + " [" + f.text + "]";
  if (r.blocking)
    text += "; blocking " + std::to_string(static_cast<int>(r.blocking->cause));
  return text;
}

// Holds the streaming checks to the whole-file ones on `bytes`, read in
// blocks of every size from one byte up.
void ExpectAsWhole(const std::string& bytes, const std::string& what) {
  const std::string expected = Describe(Reference(bytes));
  const bool holds = whole::HoldsEntry(bytes, kSandboxCommandLine);
  std::vector<std::string> others;
  std::uint64_t other_count = 0;
  for (const whole::Entry& e : whole::PairEntries(bytes)) {
    if (e.name != "Kestrovar" || e.command == kSandboxCommandLine) continue;
    // Counting goes on past kMostOthers, although no more command lines are kept.
    if (++other_count <= kMostOthers)
      others.push_back(e.command.substr(0, kQuotedCommand));
  }
  for (std::size_t most : {std::size_t{1}, std::size_t{2}, std::size_t{3},
                           std::size_t{7}, std::size_t{1} << 30}) {
    // Reading a large file a byte at a time would only take long.
    if (most < 8 && bytes.size() > 4096) continue;
    SCOPED_TRACE(what + ", reads of at most " + std::to_string(most));
    const RegistryReading reading = Streamed(bytes, most);
    EXPECT_EQ(Describe(reading), expected);
    EXPECT_EQ(Holds(bytes, most), holds);
    // The read-back from where the check last stood between entries finds
    // the appended entry exactly when a reading from the start would (and
    // none in the file as it was): an entry there is one the check saw.
    if (!holds) {
      // Skipped when the file already holds the entry: entry_readable may then be true because of
      // that earlier one, which a reading from here can miss.
      const std::size_t from = reading.whole_pairs_at;
      EXPECT_EQ(Holds(whole::WithEntryAppended(bytes, kSandboxCommandLine),
                      most, from),
                reading.entry_readable);
      EXPECT_FALSE(Holds(bytes, most, from));
    }
    ChoppedBytes source(bytes, most);
    KestrovarEntries entries;
    ASSERT_EQ(FindKestrovarEntries(source, {kSandboxCommandLine}, &entries), 0);
    EXPECT_EQ(entries.ours, holds);
    // Without gtest's diff, which is slow for long lines.
    EXPECT_TRUE(entries.others == others);
    EXPECT_EQ(entries.other_count, other_count);
  }
}

TEST(RegistryCheckTest, AppendingAsTheAppendDoes) {
  EXPECT_TRUE(Holds("A\r\nB\r\n" + kSandboxCommandLine + "\r\nKestrovar\r\n"));
  // "A" takes the command line as its name, which leaves "Kestrovar" standing as a command.
  EXPECT_FALSE(Holds("A\r\n" + kSandboxCommandLine + "\r\nKestrovar\r\n"));
  // A last line without a line end, and a Ctrl-Z the append cuts off.
  EXPECT_TRUE(Streamed("A\r\nB").entry_readable);
  EXPECT_TRUE(Streamed("A\r\nB\r\n\x1a").entry_readable);
  EXPECT_FALSE(Streamed("A\r\n").entry_readable);
}

// Each fault alone, and with what LORD makes of it; the cause named is the
// one that keeps the new entry from being read, and a fault that does not
// is found but lets the install go on.
TEST(RegistryCheckTest, FindingsAndWhatKeepsTheEntryOut) {
  // More than the 128-byte window: the case below is 12 + 1 + 200 = 213 bytes, so the window
  // starts at 85 and the mark at 12 stays.
  const std::string behind(200, 'x');
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<Cause> found;
    bool readable;
    // Compared only for cases that are not readable.
    Cause blocking = Cause::kTextBehindCtrlZ;
  } cases[] = {
      {"a sound registry", "; c\r\nA.EXE *\r\nA\r\n", {}, true},
      {"Unix line ends",
       "A.EXE *\nA\n",
       {Cause::kUnixLineEnds, Cause::kOddLineCount},
       false,
       Cause::kUnixLineEnds},
      {"an odd line count",
       "A.EXE *\r\nA\r\n\r\n",
       {Cause::kOddLineCount},
       false,
       Cause::kOddLineCount},
      {"a byte order mark before a comment",
       "\xEF\xBB\xBF; c\r\nA.EXE *\r\nA\r\n",
       {Cause::kByteOrderMark, Cause::kOddLineCount},
       false,
       Cause::kByteOrderMark},
      {"a byte order mark before an entry",
       "\xEF\xBB\xBF"
       "A.EXE *\r\nA\r\n",
       {Cause::kByteOrderMark},
       true},
      {"text behind an early Ctrl-Z",
       "A.EXE *\r\nA\r\n\x1a" + behind,
       {Cause::kTextBehindCtrlZ},
       false,
       Cause::kTextBehindCtrlZ},
      {"a Ctrl-Z the append cuts off",
       "A.EXE *\r\nA\r\n\x1a"
       "xy",
       {Cause::kTextBehindCtrlZ},
       true},
  };
  for (const Case& c : cases) {
    RegistryReading r = Streamed(c.bytes);
    std::vector<Cause> found;
    for (const RegistryFinding& f : r.findings) found.push_back(f.cause);
    EXPECT_EQ(found, c.found) << c.what;
    EXPECT_EQ(r.entry_readable, c.readable) << c.what;
    EXPECT_EQ(r.blocking.has_value(), !c.readable) << c.what;
    if (r.blocking) {
      EXPECT_EQ(r.blocking->cause, c.blocking) << c.what;
    }
  }
}

TEST(RegistryCheckTest, FindingsCarryWhatTheMessagesName) {
  RegistryReading r = Streamed("A.EXE *\r\nA\r\n\x1a" + std::string(300, 'x'));
  ASSERT_TRUE(r.blocking);
  EXPECT_EQ(r.blocking->count, 300u);
  EXPECT_NE(
      FindingText(*r.blocking).find("has 300 bytes behind an end-of-file mark"),
      std::string::npos);

  r = Streamed("; c\r\nA.EXE *\r\nA\r\n; c\r\nLONELY.EXE\r\n");
  ASSERT_TRUE(r.blocking);
  // Comments count towards the line number, though not towards the pairing.
  EXPECT_EQ(r.blocking->line, 5);
  EXPECT_EQ(r.blocking->text, "LONELY.EXE");
  EXPECT_NE(
      FindingText(*r.blocking).find("line 5 \"LONELY.EXE\" has no partner"),
      std::string::npos);

  // A long lonely line is quoted by its start.
  r = Streamed("A.EXE *\r\nA\r\n" + std::string(300000, 'L'));
  ASSERT_TRUE(r.blocking);
  // Of the 41 characters kept, 40 are quoted; the 41st only shows that the line goes on.
  EXPECT_NE(FindingText(*r.blocking)
                .find("\"" + std::string(40, 'L') + "...\" has no partner"),
            std::string::npos);

  r = Streamed("A\nB\nC\n");
  ASSERT_TRUE(r.blocking);
  EXPECT_TRUE(r.blocking->whole_file);
  EXPECT_EQ(r.blocking->count, 3u);
  EXPECT_EQ(
      FindingText(*r.blocking),
      "3RDPARTY.DAT has Unix line ends (LF): LORD reads the whole file as "
      "one line. Convert it to DOS line ends (CR LF), for example with "
      "unix2dos, and install again.");
}

// Registries of many shapes, most larger than the blocks the checks read,
// each with and without Kestrovar's entry at its end: the streaming checks
// give what the whole-file ones gave.
TEST(RegistryCheckTest, StreamedAsTheWholeFileChecks) {
  std::string many = ";Modules\r\n";
  // Larger than the biggest block of 262144 bytes, so the reading takes several blocks.
  for (int i = 0; many.size() < 300000; ++i) {
    // Comments at intervals keep entries from simply being every two lines.
    if (i % 7 == 0) many += ";comment\r\n";
    many += "C:\\DOORS\\M" + std::to_string(i) + "\\M.EXE *\r\n`2Module\r\n";
  }
  const std::string& ours = kSandboxEntry;
  std::string elsewhere = many;
  // 150 entries exceed kMostOthers (100), so the list stops while the count must go on.
  for (int i = 0; i < 150; ++i)
    elsewhere +=
        "C:\\OLD" + std::to_string(i) + "\\KESTO.EXE *\r\nKestrovar\r\n";
  const std::string long_line(200000, 'x');
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"one CR", "\r"},
      {"one LF", "\n"},
      {"many entries", many},
      {"many entries with lone CRs", many + "A\rB\r" + many},
      {"many entries with lone LFs", many + "A\nB\n" + many},
      {"Unix line ends only", "A.EXE *\nA\n" + std::string(200000, '\n')},
      {"comments everywhere", ";a\r\n;b\r\nA.EXE\r\n;c\r\n;d\r\nA\r\n;e\r\n"},
      {"ends in a comment", many + ";last"},
      {"a 200 kB line", many + long_line + "\r\n" + many},
      {"a 200 kB comment line", many + ";" + long_line + "\r\n"},
      {"a 200 kB lonely line", many + long_line},
      {"a Ctrl-Z early", many + "\x1a" + many},
      {"a Ctrl-Z at the end", many + "\x1a"},
      {"a Ctrl-Z in the last 128 bytes", many + "\x1a" + std::string(100, 'y')},
      {"a byte order mark", "\xEF\xBB\xBF" + many},
      {"a byte order mark before a comment", "\xEF\xBB\xBF;c\r\n" + many},
      {"the entry where a name line stands", "X.EXE\r\n" + many + ours},
      {"the entry ahead of the end", many + ours + "A.EXE *\r\nA\r\n"},
      {"the entry after a comment at its name",
       many + kSandboxCommandLine + "\r\n;c\r\nKestrovar\r\n"},
      {"Kestrovar for another folder",
       many + "C:\\OTHER\\KESTO.EXE *\r\nKestrovar\r\n"},
      {"Kestrovar for many other folders", elsewhere},
      {"an odd count of many", "ODD\r\n" + many},
      {"a last line without a line end", many + "A.EXE *\r\nA"},
      {"CR LF split by a lone CR", many + "A\r\r\nB\r\n"},
  };
  for (const auto& c : cases) {
    ExpectAsWhole(c.bytes, c.what);
    // Joined without adding a line end, so after an unended last line our command line runs on
    // from it.
    ExpectAsWhole(c.bytes + ours, std::string(c.what) + ", then our entry");
  }
}

// The odd line count's last entry line at every place in a run of 64
// characters, ordinary lines before it and comments after it.
TEST(RegistryCheckTest, OddLineCountAtEveryPlace) {
  // Each step moves all later lines by one character against the 64-character runs that LineCutter
  // looks at. From a pad of 61 on, the first line has 64 characters or more and no longer fits a
  // LineRun.
  for (std::size_t pad = 0; pad < 64; ++pad) {
    std::string bytes = "ODD" + std::string(pad, 'p') + "\r\n";
    for (int i = 0; i < 40; ++i)
      bytes += "C:\\DOORS\\M" + std::to_string(i) + "\\M.EXE *\r\n`2Module\r\n";
    ExpectAsWhole(bytes + ";c\r\n;d\r\n", "shifted by " + std::to_string(pad));
    if (HasFailure()) break;
  }
}

// Small registries of random lines and line ends, read a byte at a time and
// in larger reads.
TEST(RegistryCheckTest, RandomRegistriesStreamedAsTheWholeFileChecks) {
  // CR LF stands in three times to come up more often, so that more of the registries have proper
  // lines.
  const std::string pieces[] = {
      "A.EXE *",      "Kestrovar", kSandboxCommandLine,
      ";c",           ";",         "",
      "\xEF\xBB\xBF", "\x1a",      "\r",
      "\n",           "\r\n",      "\r\n",
      "\r\n",         "\n\r"};
  // A fixed seed gives the same registries on every run, so the round number in a failure message
  // is enough to find one again.
  std::mt19937 random(20);
  for (int round = 0; round < 400; ++round) {
    std::string bytes;
    // From 0 to 23 pieces; none makes an empty file.
    const int n = static_cast<int>(random() % 24);
    for (int i = 0; i < n; ++i) bytes += pieces[random() % std::size(pieces)];
    ExpectAsWhole(bytes, "random registry " + std::to_string(round));
    if (HasFailure()) break;
  }
}

}  // namespace
