/*
 * Writes strings to a fresh scripted console and checks the characters, their colours, the cursor
 * and the colour left in force. The table covers valid codes, near misses that must stay text, and
 * codes at the very end of a string.
 */
#include "output/pipe_write.h"

#include <gtest/gtest.h>

#include <string>

#include "term/console.h"
#include "tests/support/scripted_terminal.h"

namespace {

// The characters written from column 1 of row 1 and each one's foreground
// as a hex digit.
struct Written {
  std::string text;
  std::string colours;
};

Written Read(int count) {
  return {RowText(1).substr(0, count),
          RowColours(TheConsole().screen, 1, 1, count)};
}

TEST(PipeWriteTest, CodesAndText) {
  struct Case {
    std::string in;
    std::string text;     // what lands on the screen
    std::string colours;  // the foreground of each character
    // The background is the high hex digit and the foreground the low one: "|23z" sets background
    // 23 - 16 = 7 and keeps foreground 7, giving 0x77.
    int final_attr;       // the attribute left in force
  } cases[] = {
      {"", "", "", 0x07},
      {"|16", "", "", 0x07},
      {"|02", "", "", 0x02},
      {"|10(|15I|10)", "(I)", "AFA", 0x0A},
      {"|24x", "|24x", "7777", 0x07},
      {"|29", "|29", "777", 0x07},
      {"|3", "|3", "77", 0x07},
      {"|0A", "|0A", "777", 0x07},
      {"ab|", "ab|", "777", 0x07},
      {"ab|1", "ab|1", "7777", 0x07},
      {"||15X", "|X", "7F", 0x0F},
      {"|015", "5", "1", 0x01},
      {"|23z", "z", "7", 0x77},
      {"|20|14y|16", "y", "E", 0x0E},
      {"a\x1b\x01", "a\x1b\x01", "777", 0x07},
  };
  for (const Case& c : cases) {
    ScriptedTerminal term;
    StartTestConsole(term);
    PipeWrite(c.in);
    Written w = Read(static_cast<int>(c.text.size()));
    EXPECT_EQ(w.text, c.text) << "input " << c.in;
    EXPECT_EQ(w.colours, c.colours) << "input " << c.in;
    EXPECT_EQ(TheConsole().screen.attr, c.final_attr) << "input " << c.in;
    // Shows that a code moves the cursor by nothing.
    EXPECT_EQ(CursorColumn(), static_cast<int>(c.text.size()) + 1)
        << "input " << c.in;
    EXPECT_EQ(CellAt(TheConsole().screen, c.text.size() + 1, 1).ch, ' ')
        << "input " << c.in;
  }
}

TEST(PipeWriteTest, BackgroundCodeKeepsForegroundAndColourOutlivesTheCall) {
  ScriptedTerminal term;
  StartTestConsole(term);
  PipeWrite("|14|17");
  PipeWrite("k");
  // Code 14 is foreground E and code 17 is background 1, hence 0x1E, still in force in the second
  // call.
  EXPECT_EQ(CellAt(TheConsole().screen, 1, 1), (Cell{'k', 0x1E}));
}

TEST(PipeWriteTest, LineVariantOnlyAddsTheLineEnd) {
  ScriptedTerminal term;
  StartTestConsole(term);
  PipeWriteLn("|12ab");
  // A copy, since the console is started anew for the run it is compared with.
  Screen with_line_end = TheConsole().screen;
  StartTestConsole(term);
  PipeWrite("|12ab");
  EXPECT_EQ(CellsOf(with_line_end), CellsOf(TheConsole().screen));
  EXPECT_EQ(CursorColumn(), 3);
  EXPECT_EQ(with_line_end.column, 1);
  EXPECT_EQ(with_line_end.row, 2);

  StartTestConsole(term);
  PipeWriteLn("");
  EXPECT_EQ(CursorRow(), 2);
  EXPECT_EQ(RowText(1), std::string(80, ' '));
}

TEST(PipeWriteTest, LongStringIsWrittenWhole) {
  ScriptedTerminal term;
  StartTestConsole(term);
  PipeWrite(std::string(255, 'q'));
  // Three full rows of 80 take 240 characters, and the other 15 land on row 4.
  EXPECT_EQ(RowText(4).substr(0, 15), std::string(15, 'q'));
  EXPECT_EQ(CursorColumn(), 16);
  EXPECT_EQ(CursorRow(), 4);
}

}  // namespace
