#include "install/registry_check.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Cause = RegistryFinding::Cause;

const std::string kOurs = "C:\\DOORS\\KESTO\\KESTO.EXE *";

TEST(RegistryCheckTest, PairsAsTheReadersDo) {
  EXPECT_EQ(PairEntries(""), (std::vector<ReadEntry>{{"", ""}}));
  EXPECT_EQ(PairEntries("; c\r\nA.EXE\r\n;\r\nA\r\nB.EXE\r\nB"),
            (std::vector<ReadEntry>{{"A.EXE", "A"}, {"B.EXE", "B"}}));
  // A lone LF is a character; a Ctrl-Z ends the file.
  EXPECT_EQ(PairEntries("A\nB\r\nC\r\n\x1a"
                        "D\r\nE\r\n"),
            (std::vector<ReadEntry>{{"A\nB", "C"}}));
  EXPECT_EQ(PairEntries("A\r\nB\r\n; end"),
            (std::vector<ReadEntry>{{"A", "B"}}));
}

TEST(RegistryCheckTest, AppendingAsTheAppendDoes) {
  EXPECT_EQ(WithEntryAppended("A\r\nB", kOurs),
            "A\r\nB\r\n" + kOurs + "\r\nKestrovar\r\n");
  EXPECT_EQ(WithEntryAppended("A\r\nB\r\n\x1a", kOurs),
            "A\r\nB\r\n" + kOurs + "\r\nKestrovar\r\n");
  EXPECT_TRUE(HoldsEntry(WithEntryAppended("A\r\nB\r\n", kOurs), kOurs));
  EXPECT_FALSE(HoldsEntry("A\r\n" + kOurs + "\r\nKestrovar\r\n", kOurs));
}

// Each fault alone, and with what LORD makes of it; the cause named is the
// one that keeps the new entry from being read, and a fault that does not
// is found but lets the install go on.
TEST(RegistryCheckTest, FindingsAndWhatKeepsTheEntryOut) {
  const std::string behind(200, 'x');
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<Cause> found;
    bool readable;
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
    RegistryReading r = ReadRegistryAsLord(c.bytes, kOurs);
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
  RegistryReading r =
      ReadRegistryAsLord("A.EXE *\r\nA\r\n\x1a" + std::string(300, 'x'), kOurs);
  ASSERT_TRUE(r.blocking);
  EXPECT_EQ(r.blocking->count, 300u);
  EXPECT_NE(FindingText(*r.blocking).find("has 300 bytes behind an end-of-file mark"),
            std::string::npos);

  r = ReadRegistryAsLord("; c\r\nA.EXE *\r\nA\r\n; c\r\nLONELY.EXE\r\n", kOurs);
  ASSERT_TRUE(r.blocking);
  EXPECT_EQ(r.blocking->line, 5);
  EXPECT_EQ(r.blocking->text, "LONELY.EXE");
  EXPECT_NE(
      FindingText(*r.blocking).find("line 5 \"LONELY.EXE\" has no partner"),
      std::string::npos);

  r = ReadRegistryAsLord("A\nB\nC\n", kOurs);
  ASSERT_TRUE(r.blocking);
  EXPECT_TRUE(r.blocking->whole_file);
  EXPECT_EQ(r.blocking->count, 3u);
  EXPECT_EQ(
      FindingText(*r.blocking),
      "3RDPARTY.DAT has Unix line ends (LF): LORD reads the whole file as "
      "one line. Convert it to DOS line ends (CR LF), for example with "
      "unix2dos, and install again.");
}

}  // namespace
