#include "output/tick_write.h"

#include <gtest/gtest.h>

#include <string>

#include "term/console.h"
#include "tests/support/scripted_terminal.h"

namespace {

TEST(TickWriteTest, CodesAndThePaddedSpace) {
  struct Case {
    std::string in;
    std::string text;     // row 1 from column 1, trailing blanks included
    std::string colours;  // foreground of each character of `text`
    int final_fg;
  } cases[] = {
      {"abc", "abc ", "7777", 7},   {"", " ", "7", 7},
      {"`2abc", "abc ", "2227", 2},  // no space appended: the cell is blank
      {"`A", "`A ", "777", 7},      {"` x", "` x ", "7777", 7},
      {"`.", "`. ", "777", 7},      {"`&", "`& ", "777", 7},
      {"``1", "``1 ", "7777", 7},   {"ab`", "ab` ", "7777", 7},
      {"`%w`^v", "wv ", "FF7", 15}, {"`0a`!b`@c`#d`$e", "abcde ", "ABCDE7", 14},
      {"`9x`1", "x ", "97", 1},     {"`\x80z", "`\x80z ", "7777", 7},
  };
  for (const Case& c : cases) {
    ScriptedTerminal term;
    StartTestConsole(term);
    TickWriteLn(c.in);
    const int n = static_cast<int>(c.text.size());
    const std::string text = RowText(1).substr(0, n);
    const std::string colours = RowColours(TheConsole().screen, 1, 1, n);
    EXPECT_EQ(text, c.text) << "input " << c.in;
    // A blank cell that was never written keeps the start-up attribute, so
    // the colours show which cells were written.
    EXPECT_EQ(colours, c.colours) << "input " << c.in;
    EXPECT_EQ(TheConsole().screen.attr & 0x0F, c.final_fg) << "input " << c.in;
    EXPECT_EQ(CursorColumn(), 1) << "input " << c.in;
    EXPECT_EQ(CursorRow(), 2) << "input " << c.in;
  }
}

TEST(TickWriteTest, WritesTheAppendedSpaceOnlyWithoutBacktick) {
  // Written on a blue background, a written cell shows it.
  for (auto [in, cells] : {std::pair{"ab", 3}, {"`1ab", 2}, {"ab`", 4}}) {
    ScriptedTerminal term;
    StartTestConsole(term);
    SetBackground(1);
    TickWriteLn(in);
    int written = 0;
    for (int col = 1; col <= 80; ++col)
      written += (CellAt(TheConsole().screen, col, 1).attr & 0x70) == 0x10;
    EXPECT_EQ(written, cells) << "input " << in;
  }
}

TEST(TickWriteTest, SeventyNineCharactersFillTheRowAndLeaveOneEmpty) {
  ScriptedTerminal term;
  StartTestConsole(term);
  TickWriteLn(std::string(79, 'n'));
  EXPECT_EQ(RowText(1), std::string(79, 'n') + " ");
  EXPECT_EQ(CursorRow(), 3);
  EXPECT_EQ(CursorColumn(), 1);
}

TEST(TickWriteTest, FullLengthTextHasNoRoomForTheSpace) {
  ScriptedTerminal term;
  StartTestConsole(term);
  SetBackground(1);
  std::string text = std::string(254, 'm') + "`";
  TickWriteLn(text);
  // The final backtick has no partner: the scan stops before it.
  EXPECT_EQ(CellAt(TheConsole().screen, 14, 4).ch, 'm');
  EXPECT_EQ(CellAt(TheConsole().screen, 15, 4).attr & 0x70, 0x00);
  EXPECT_EQ(CursorRow(), 5);
}

}  // namespace
