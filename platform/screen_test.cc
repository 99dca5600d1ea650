#include "platform/screen.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/scripted_terminal.h"

namespace {

TEST(ScreenTest, WritingEightyCharactersOnRow25ScrollsAtTheEightieth) {
  Screen s;
  ScreenWrite(s, "top");
  ScreenMoveCursor(s, 1, 25);
  ScreenSetBackground(s, 1);
  ScreenWrite(s, std::string(79, 'x'));
  EXPECT_EQ(RowText(s, 1).substr(0, 3), "top");
  EXPECT_EQ(s.column, 80);
  ScreenWrite(s, "y");
  // The screen moved up at once: row 24 holds the written row, row 25 is
  // blank in the current attribute, the cursor at its start.
  EXPECT_EQ(RowText(s, 1).substr(0, 3), "   ");
  EXPECT_EQ(RowText(s, 24), std::string(79, 'x') + "y");
  EXPECT_EQ(RowText(s, 25), std::string(80, ' '));
  EXPECT_EQ(CellAt(s, 1, 25).attr, 0x17);
  EXPECT_EQ(s.column, 1);
  EXPECT_EQ(s.row, 25);
}

TEST(ScreenTest, ControlCodes) {
  Screen s;
  ScreenMoveCursor(s, 5, 3);
  ScreenWrite(s, "ab\b\bc");
  EXPECT_EQ(RowText(s, 3).substr(4, 2), "cb");
  EXPECT_EQ(s.column, 6);
  ScreenWrite(s, "\n");
  EXPECT_EQ(s.row, 4);
  EXPECT_EQ(s.column, 6);  // a line feed keeps the column
  ScreenWrite(s, "\r");
  EXPECT_EQ(s.column, 1);
  ScreenWrite(s, "\b");
  EXPECT_EQ(s.column, 1);  // not past column 1
  ScreenWrite(s, "\a");
  EXPECT_EQ(s.bells, 1u);
  EXPECT_EQ(RowText(s, 4), std::string(80, ' '));
  // Every other control byte is a character of its own.
  ScreenWrite(s, "\x1b\x01");
  EXPECT_EQ(CellAt(s, 1, 4).ch, 0x1b);
  EXPECT_EQ(CellAt(s, 2, 4).ch, 0x01);
}

TEST(ScreenTest, WrapAfterColumn80AndNewLine) {
  Screen s;
  ScreenWrite(s, std::string(80, '-'));
  EXPECT_EQ(s.row, 2);
  EXPECT_EQ(s.column, 1);
  ScreenNewLine(s);  // an 80-character line and a line end leave a row empty
  EXPECT_EQ(s.row, 3);
}

TEST(ScreenTest, ColoursAndClear) {
  Screen s;
  ScreenSetForeground(s, 14);
  ScreenSetBackground(s, 1);
  EXPECT_EQ(s.attr, 0x1E);
  ScreenSetForeground(s, 2);
  EXPECT_EQ(s.attr, 0x12);
  ScreenMoveCursor(s, 10, 10);
  ScreenClear(s);
  EXPECT_EQ(s.column, 1);
  EXPECT_EQ(s.row, 1);
  EXPECT_EQ(CellAt(s, 80, 25), (Cell{' ', 0x12}));
}

TEST(ScreenTest, MoveCursorIgnoresPlacesOffTheScreen) {
  Screen s;
  ScreenMoveCursor(s, 7, 8);
  for (auto [col, row] : {std::pair{0, 5}, {81, 5}, {5, 0}, {5, 26}}) {
    ScreenMoveCursor(s, col, row);
    EXPECT_EQ(s.column, 7) << col << "," << row;
    EXPECT_EQ(s.row, 8) << col << "," << row;
  }
}

TEST(ScreenTest, PutCharsRunsOnIntoTheNextRowAndKeepsAttributes) {
  Screen s;
  ScreenSetBackground(s, 1);
  ScreenMoveCursor(s, 79, 7);
  ScreenWrite(s, "__");
  ScreenMoveCursor(s, 3, 3);
  ScreenPutChars(s, 79, 7, "abcd");
  EXPECT_EQ(CellAt(s, 79, 7), (Cell{'a', 0x17}));
  EXPECT_EQ(CellAt(s, 80, 7), (Cell{'b', 0x17}));
  EXPECT_EQ(CellAt(s, 1, 8), (Cell{'c', 0x07}));
  EXPECT_EQ(CellAt(s, 2, 8), (Cell{'d', 0x07}));
  EXPECT_EQ(s.column, 3);
  ScreenPutChars(s, 80, 25, "xyz");  // nothing past the last cell
  EXPECT_EQ(CellAt(s, 80, 25).ch, 'x');
}

}  // namespace
