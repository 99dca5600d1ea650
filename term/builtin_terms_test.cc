/*
 * Checks the choice of description for a TERM value, the contents of both built-in descriptions,
 * and the test for the xterm family. Parameterised strings are expanded with curses' tiparm, so
 * the tables are tested as terminfo syntax and not merely as text. No terminal is opened.
 */
#include "term/builtin_terms.h"

#include <curses.h>
#include <gtest/gtest.h>
#include <term.h>

#include <string>
#include <vector>

namespace {

TEST(BuiltinTerms, WhichDescription) {
  struct Case {
    const char* term;
    bool in_terminfo;
    TermSource want;
  };
  // The pairs that matter most are "pcansi" with an entry, where the BBS rule beats terminfo, and
  // "dumb" with and without one, where the entry decides.
  const std::vector<Case> cases = {
      {"xterm", true, TermSource::kTerminfo},
      {"syncterm", false, TermSource::kAnsiBbs},
      {"ansi-bbs", false, TermSource::kAnsiBbs},
      {"pcansi", true, TermSource::kAnsiBbs},
      {"xterm-ghostty", false, TermSource::kXtermLike},
      {"dumb", true, TermSource::kTerminfo},  // refused for want of cup
      {"dumb", false, TermSource::kRefused},
      {"unknown", false, TermSource::kRefused},
      {"", false, TermSource::kRefused},
      {nullptr, false, TermSource::kRefused},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseTermSource(c.term, c.in_terminfo), c.want)
        << (c.term ? c.term : "(unset)") << " " << c.in_terminfo;
  }
}

std::string Expanded(const char* cap, int a, int b = 0) {
  const char* out = tiparm(cap, a, b);
  // A failed expansion becomes an empty string, which fails the comparison instead of building a
  // string from null.
  return out ? out : "";
}

TEST(BuiltinTerms, Descriptions) {
  const BuiltinTerm& bbs = BuiltinTermOf(TermSource::kAnsiBbs);
  const BuiltinTerm& xterm = BuiltinTermOf(TermSource::kXtermLike);
  for (const BuiltinTerm* t : {&bbs, &xterm}) {
    SCOPED_TRACE(t->name);
    // An assertion stops the test here, because the next line hands the string to tiparm.
    ASSERT_NE(t->string("cup"), nullptr);
    // The %i in cup adds one to both parameters, so row 4 and column 9, counted from 0, become 5
    // and 10.
    EXPECT_EQ(Expanded(t->string("cup"), 4, 9), "\x1b[5;10H");
    // Wrapping the result in a string compares the characters, not the addresses of two literals.
    EXPECT_EQ(std::string(t->string("el")), "\x1b[K");
    EXPECT_NE(t->string("clear"), nullptr);
    EXPECT_TRUE(t->flag("am"));
    EXPECT_EQ(t->string("no such capability"), nullptr);
    EXPECT_EQ(t->number("no such capability"), -1);
  }
  // ANSI-BBS: eight colours (bright as bold), no alternate screen.
  EXPECT_EQ(bbs.number("colors"), 8);
  EXPECT_EQ(Expanded(bbs.string("setaf"), 3), "\x1b[33m");
  EXPECT_EQ(Expanded(bbs.string("setab"), 4), "\x1b[44m");
  EXPECT_EQ(std::string(bbs.string("bold")), "\x1b[1m");
  // A capability a description lacks must read as nullptr, not as an empty string.
  EXPECT_EQ(bbs.string("smcup"), nullptr);
  EXPECT_EQ(bbs.string("acsc"), nullptr);
  EXPECT_FALSE(bbs.flag("xenl"));
  // xterm-compatible: 16 colours as 30-37 and 90-97, alternate screen.
  EXPECT_EQ(xterm.number("colors"), 16);
  EXPECT_EQ(Expanded(xterm.string("setaf"), 3), "\x1b[33m");
  // Colour 14 takes the bright branch: 14 - 8 is 6, written after the 9.
  EXPECT_EQ(Expanded(xterm.string("setaf"), 14), "\x1b[96m");
  EXPECT_EQ(Expanded(xterm.string("setab"), 4), "\x1b[44m");
  EXPECT_EQ(std::string(xterm.string("smcup")), "\x1b[?1049h");
  EXPECT_EQ(std::string(xterm.string("rmcup")), "\x1b[?1049l");
  EXPECT_TRUE(xterm.flag("xenl"));
  // Keypad mode, as xterm's own entry has it.
  EXPECT_EQ(std::string(xterm.string("smkx")), "\x1b[?1h\x1b=");
  EXPECT_EQ(std::string(xterm.string("rmkx")), "\x1b[?1l\x1b>");
  EXPECT_EQ(bbs.string("smkx"), nullptr);
}

TEST(BuiltinTerms, TheXtermFamily) {
  struct Row {
    const char* term;
    TermSource source;
    bool xterm;
  };
  // "kestotest-new" has no xterm prefix, so only its source can make it pass; "screen" and "linux"
  // have neither and must fail.
  const Row rows[] = {
      {"xterm", TermSource::kTerminfo, true},
      {"xterm-256color", TermSource::kTerminfo, true},
      {"xterm-kitty", TermSource::kTerminfo, true},
      {"mlterm", TermSource::kTerminfo, true},
      {"kestotest-new", TermSource::kXtermLike, true},
      {"st-256color", TermSource::kTerminfo, false},
      {"screen", TermSource::kTerminfo, false},
      {"linux", TermSource::kTerminfo, false},
      {"syncterm", TermSource::kAnsiBbs, false},
  };
  for (const Row& row : rows)
    EXPECT_EQ(IsXtermFamily(row.term, row.source), row.xterm) << row.term;
}

}  // namespace
