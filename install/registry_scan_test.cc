// ScanRegistry writes only what can still be seen of a long listing; here
// it is held against ScanRegistryByLines, which writes every name as it
// reads it: the same screen (every cell, the cursor, the attribute, the
// bells), the same result, the same end of the program. The listing that
// makes the check before writing on the same reading (ListRegistry) is held
// to both: the listing line by line and the check's own reading.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "install/globals.h"
#include "install/registry.h"
#include "install/registry_check.h"
#include "runtime/io_error.h"
#include "runtime/program_end.h"
#include "term/console.h"
#include "term/screen.h"
#include "tests/support/chopped_bytes.h"
#include "tests/support/faulty_host_fs.h"
#include "tests/support/fresh_start_test.h"
#include "tests/support/lord_sandbox.h"
#include "tests/support/temp_dir.h"

namespace {

struct Seen {
  ScreenCells cells;
  int column = 0, row = 0;
  std::uint8_t attr = 0;
  unsigned bells = 0;
  int result = -1;    // 0 or 1; -1 when the program ended
  int end_code = -1;  // the exit code of that end
  int pending = 0;    // the code left pending with checking off
};

std::string Describe(const Seen& s) {
  std::string text = "result " + std::to_string(s.result) + ", end " +
                     std::to_string(s.end_code) + ", pending " +
                     std::to_string(s.pending) + ", cursor " +
                     std::to_string(s.column) + "," + std::to_string(s.row) +
                     ", attr " + std::to_string(s.attr) + ", bells " +
                     std::to_string(s.bells) + "\n";
  for (int row = 0; row < kScreenRows; ++row) {
    for (int col = 0; col < kScreenColumns; ++col) {
      const Cell& c = s.cells[row * kScreenColumns + col];
      text += c.ch >= 32 && c.ch < 127 ? static_cast<char>(c.ch) : '?';
    }
    text += "|";
    for (int col = 0; col < kScreenColumns; ++col) {
      text += "0123456789ABCDEF"[s.cells[row * kScreenColumns + col].attr & 15];
    }
    text += "\n";
  }
  return text;
}

bool operator==(const Seen& a, const Seen& b) {
  return a.cells == b.cells && a.column == b.column && a.row == b.row &&
         a.attr == b.attr && a.bells == b.bells && a.result == b.result &&
         a.end_code == b.end_code && a.pending == b.pending;
}

// What the check before writing tells, as text to compare.
std::string Verdict(const RegistryReading& r) {
  std::string text = r.entry_readable ? "readable" : "not readable";
  for (const RegistryFinding& f : r.findings)
    text += std::string("; ") + f.Code() + " " + std::to_string(f.count) + " " +
            std::to_string(f.line) + " [" + f.text + "]" +
            (f.whole_file ? " whole" : "");
  if (r.blocking) text += std::string("; blocking ") + r.blocking->Code();
  return text + "; whole pairs at " + std::to_string(r.whole_pairs_at);
}

const char kOursCommand[] = "C:\\DOORS\\KESTO\\KESTO.EXE *";

struct ScanTest : FreshStartTest {
  std::string Path() { return tmp.path + "/3RDPARTY.DAT"; }

  // A screen already full of text in many colours, the cursor on
  // `start_row`.
  void StartScreen(int start_row) {
    StartTestConsole(term);
    ScreenCells cells;
    for (int i = 0; i < kScreenCells; ++i) {
      cells[i] = Cell{static_cast<std::uint8_t>('A' + i % 26),
                      static_cast<std::uint8_t>(1 + i % 0x7E)};
    }
    SetCells(TheConsole().screen, cells);
    MoveCursor(1, start_row);
    SetForeground(5);
    SetBackground(1);
  }

  static void NoteScreen(Seen& seen) {
    const Screen& screen = TheConsole().screen;
    seen.cells = CellsOf(screen);
    seen.column = screen.column;
    seen.row = screen.row;
    seen.attr = screen.attr;
    seen.bells = screen.bells;
  }

  // ListRegistry of `bytes` read at most `most` at a time, from memory,
  // on the screen of Run; the check before writing it made into *verdict
  // (empty when it found Kestrovar).
  Seen RunListing(const std::string& bytes, int start_row, std::size_t most,
                  std::string* verdict) {
    StartScreen(start_row);
    ChoppedBytes source(bytes, most);
    RegistryPass pass;
    Seen seen;
    seen.result = ListRegistry(source, kOursCommand, &pass);
    verdict->clear();
    if (!seen.result) {
      RegistryReading reading;
      EXPECT_EQ(JudgeRegistry(source, kOursCommand, pass, &reading), 0);
      *verdict = Verdict(reading);
    }
    seen.pending = TakeIoError();
    NoteScreen(seen);
    return seen;
  }

  // One listing of `bytes` on the screen of StartScreen.
  Seen Run(bool by_lines, const std::string& bytes, int start_row,
           bool checking = true, int fail_read = -1) {
    WriteFileBytes(Path(), bytes);
    StartScreen(start_row);
    Seen seen;
    {
      FaultyHostFs fs;
      if (fail_read >= 0) fs.FailNext(HostOp::kRead, EIO, fail_read);
      SetIoChecking(checking);
      try {
        seen.result =
            by_lines ? ScanRegistryByLines(Path()) : ScanRegistry(Path());
      } catch (const ProgramEnd& e) {
        seen.end_code = e.exit_code;
      }
      seen.pending = TakeIoError();
      SetIoChecking(true);
    }
    NoteScreen(seen);
    return seen;
  }

  // Both listings of `bytes`, from a few cursor rows.
  void ExpectSame(const std::string& what, const std::string& bytes,
                  bool checking = true, int fail_read = -1) {
    for (int start_row : {1, 13, 25}) {
      const Seen slow = Run(true, bytes, start_row, checking, fail_read);
      const Seen fast = Run(false, bytes, start_row, checking, fail_read);
      ASSERT_TRUE(slow == fast)
          << what << ", from row " << start_row
          << "\nline by line: " << Describe(slow) << "fast: " << Describe(fast);
    }
    if (checking && fail_read < 0) ExpectListingChecks(what, bytes);
  }

  // ListRegistry read in reads of several sizes: the screen of the listing
  // line by line, and the verdict of the check's own reading.
  void ExpectListingChecks(const std::string& what, const std::string& bytes) {
    HomeDir = "C:\\DOORS\\KESTO\\";
    const Seen slow = Run(true, bytes, 13);
    MemoryBytes whole(bytes);
    RegistryReading reading;
    ASSERT_EQ(ReadRegistryAsLord(whole, kOursCommand, &reading), 0);
    const std::string expected = slow.result ? "" : Verdict(reading);
    for (std::size_t most : {std::size_t{1}, std::size_t{7}, kBlockRead}) {
      // Reading a large file a byte at a time would only take long.
      if (most == 1 && bytes.size() > 4096) continue;
      std::string verdict;
      const Seen fused = RunListing(bytes, 13, most, &verdict);
      ASSERT_TRUE(slow == fused) << what << ", reads of " << most
                                 << "\nline by line: " << Describe(slow)
                                 << "with the check: " << Describe(fused);
      ASSERT_EQ(verdict, expected) << what << ", reads of " << most;
    }
  }

  static constexpr std::size_t kBlockRead = std::size_t{1} << 30;

  TempDir tmp;
};

std::string Entries(int n, const std::string& name = "Module") {
  std::string text;
  for (int i = 0; i < n; ++i)
    text += "C:\\M" + std::to_string(i) + ".EXE\r\n" + name + " " +
            std::to_string(i) + "\r\n";
  return text;
}

TEST_F(ScanTest, CraftedRegistries) {
  const std::string long_name(100, 'x');
  const std::string colours = "`2Module `0number `";
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"one comment", ";only\r\n"},
      {"comments everywhere",
       ";a\r\n;b\r\nC:\\A\r\n;c\r\nAlpha\r\n;d\r\nC:\\B\r\n;e\r\n;"
       "f\r\nBeta\r\n;"
       "g\r\n"},
      {"odd line count", Entries(30) + "C:\\LAST\r\n"},
      {"odd count, comment last", Entries(30) + "C:\\LAST\r\n;x\r\n"},
      {"empty lines", "\r\n\r\n\r\n\r\n\r\n" + Entries(3) + "\r\n\r\n"},
      {"Ctrl-Z ends it", Entries(40) + "\x1a" + Entries(40)},
      {"Ctrl-Z inside a line", Entries(40) + "C:\\X\r\nNa\x1ame\r\n"},
      {"Ctrl-Z after CR", Entries(40) + "C:\\X\r\nName\r\x1a\n"},
      {"long lines", Entries(10) + "C:\\X\r\n" + long_name + "\r\n" +
                         std::string(300, 'c') + "\r\n" + std::string(68, 'y') +
                         "\r\n" + Entries(30)},
      {"names of 67, 68 and 69",
       "a\r\n" + std::string(67, 'a') + "\r\nb\r\n" + std::string(68, 'b') +
           "\r\nc\r\n" + std::string(69, 'c') + "\r\n" + Entries(24)},
      {"backticks", Entries(30, colours) + Entries(2, "`") + Entries(2, "``") +
                        Entries(2, "a`") + Entries(2, "`x`1") +
                        Entries(30, "`!bright `^white")},
      {"a code right after a pair", Entries(1) + "a\r\n`x`3\r\n" + Entries(26)},
      {"a backtick as a partner", Entries(1) + "a\r\n``3\r\n" + Entries(26)},
      {"a long name with codes", Entries(30) + "C:\\X\r\n`4" +
                                     std::string(70, 'r') + "`5rr`\r\n" +
                                     Entries(3)},
      {"control codes", Entries(30) + "a\r\nbell\x07\r\nb\r\nback\x08\x08\r\n" +
                            "c\r\nfeed\nhere\r\n" + Entries(30) +
                            "d\r\n`\x07\r\n"},
      {"CR without LF", "C:\\A\rAlpha\rC:\\B\rBeta\r" + Entries(30)},
      {"lone LF", "C:\\A\nAlpha\r\nC:\\B\r\n\nBeta\r\n" + Entries(30)},
      {"no line end at the end", Entries(30) + "C:\\X\r\nLast"},
      {"CR at the very end", Entries(30) + "C:\\X\r\nLast\r"},
      {"Kestrovar in the middle", Entries(40) + kSandboxEntry + Entries(40)},
      {"Kestrovar first", kSandboxEntry + Entries(40)},
      {"Kestrovar last", Entries(40) + kSandboxEntry},
      {"Kestrovar lines as commands",
       "Kestrovar\r\nKestrovar \r\n" + Entries(5) + "x\r\nKestrovar\r\n"},
      {"22 entries", Entries(22)},
      {"23 entries", Entries(23)},
      {"24 entries", Entries(24)},
      {"25 entries", Entries(25)},
      {"26 entries", Entries(26)},
      {"many entries", Entries(5000, colours)},
      {"many, control codes among them", Entries(3000) + "a\r\n\n\n\n\r\n" +
                                             Entries(10) + "b\r\n\x08\r\n" +
                                             Entries(3000, "`3x")},
  };
  for (const Case& c : cases) ExpectSame(c.what, c.bytes);
  // The last entry line (a command line without a name) at every place in
  // a run of 64 characters, comments after it.
  for (std::size_t pad = 0; pad < 64; ++pad) {
    ExpectSame("a command line last, shifted by " + std::to_string(pad),
               Entries(30, "Module" + std::string(pad, 'p')) +
                   "C:\\LAST\r\n;one\r\n;two\r\n");
  }
  // Ordinary lines read as a whole, more of them than a screen holds by
  // every count up to two screens, after a comment.
  for (int n = 20; n <= 52; ++n) {
    ExpectSame(std::to_string(n) + " entries after a comment",
               ";x\r\n" + Entries(n + 10).substr(Entries(10).size()));
  }
  // Lines that reach column 80 and so take two rows, scrolled away by the
  // lines after them. (The first entry is read before anything is read
  // ahead.)
  const std::string wide[] = {
      std::string(67, 'q') + "`",  "`1" + std::string(67, 'q') + "`",
      std::string(66, 'q') + "`",  std::string(68, 'q'),
      std::string(67, 'q') + "``", "`1" + std::string(68, 'q')};
  for (const std::string& name : wide) {
    for (int after = 22; after <= 27; ++after) {
      ExpectSame(name + ", then " + std::to_string(after),
                 Entries(1) + "C:\\W\r\n" + name + "\r\n" + Entries(after));
    }
  }
}

// Lines of every kind, joined with every kind of line end.
std::string RandomRegistry(std::mt19937& rng) {
  auto pick = [&](int n) { return static_cast<int>(rng() % n); };
  const char* const pieces[] = {"Mod",  " ",  "`",         "`1",   "`0", "`x",
                                "`^",   "``", "\x07",      "\x08", "\n", "\x1a",
                                "\x01", ";",  "Kestrovar", "\xdb"};
  std::string text;
  const int lines = pick(10) == 0 ? pick(4000) : pick(80);
  const bool rare_kestrovar = pick(2) == 0;
  // Mostly ordinary lines, each ended by CR LF, which are read as a whole,
  // with now and then one of the others.
  const bool ordinary = pick(3) == 0;
  for (int i = 0; i < lines; ++i) {
    std::string line;
    if (ordinary && pick(12) != 0) {
      line = "Module " + std::to_string(pick(1000000));
      line.resize(pick(4) == 0 ? pick(70) : line.size(), '-');
      text += line + "\r\n";
      continue;
    }
    switch (pick(12)) {
      case 0:
        line = ";comment";
        break;
      case 1:
        break;  // empty
      case 2:
        line = rare_kestrovar && pick(200) != 0 ? "Kestro" : "Kestrovar";
        break;
      case 3:
        line = std::string(60 + pick(40), 'w');
        if (pick(2) == 0) line.insert(pick(20), pieces[pick(8)]);
        if (pick(2) == 0) line.insert(line.size() - pick(3), pieces[pick(8)]);
        break;
      default: {
        const int n = pick(8);
        for (int k = 0; k < n; ++k) {
          const int p = pick(40);
          line += p < 16 && (p != 11 || pick(30) == 0) ? pieces[p] : "abc";
        }
      }
    }
    text += line;
    const int end = pick(20);
    text += end == 0 ? "\r" : end == 1 ? "" : "\r\n";
  }
  return text;
}

// The random registries are dealt out to this many tests, which run side
// by side; each makes the whole series and checks every shard-th one.
constexpr int kRandomShards = 4;

class RandomScanTest : public ScanTest,
                       public testing::WithParamInterface<int> {};

TEST_P(RandomScanTest, RandomRegistries) {
  std::mt19937 rng(20261222);
  for (int i = 0; i < 2000; ++i) {
    const std::string bytes = RandomRegistry(rng);
    if (i % kRandomShards != GetParam()) continue;
    ExpectSame("random registry " + std::to_string(i), bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(Shard, RandomScanTest,
                         testing::Range(0, kRandomShards));

TEST_F(ScanTest, ReadErrorsEndTheSame) {
  // Over 64 kB, so that the registry is read in several blocks.
  const std::string bytes = Entries(4000, "`2Module `0number") + kSandboxEntry;
  for (int skip = 0; skip < 5; ++skip) {
    ExpectSame("read " + std::to_string(skip) + " fails", bytes, true, skip);
    ExpectSame("read " + std::to_string(skip) + " fails, checking off", bytes,
               false, skip);
  }
}

TEST_F(ScanTest, MissingRegistry) {
  const std::string path = Path();
  for (bool checking : {true, false}) {
    Seen seen[2];
    for (bool by_lines : {true, false}) {
      Seen& s = seen[by_lines];
      StartTestConsole(term);
      SetIoChecking(checking);
      try {
        s.result = by_lines ? ScanRegistryByLines(path) : ScanRegistry(path);
      } catch (const ProgramEnd& e) {
        s.end_code = e.exit_code;
      }
      SetIoChecking(true);
      s.pending = TakeIoError();
      s.cells = CellsOf(TheConsole().screen);
      s.column = CursorColumn();
      s.row = CursorRow();
    }
    EXPECT_EQ(seen[1].end_code, checking ? 2 : -1);
    EXPECT_TRUE(seen[0] == seen[1]) << "checking " << checking << "\n"
                                    << Describe(seen[1]) << Describe(seen[0]);
  }
}

}  // namespace
