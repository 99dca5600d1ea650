#include "term/screen.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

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

TEST(ScreenTest, RowsKeepTheirOrderThroughManyScrolls) {
  Screen s;
  for (int n = 1; n <= 60; ++n) {
    ScreenSetForeground(s, n % 16);
    ScreenWrite(s, "line " + std::to_string(n) + "\r\n");
  }
  // 60 line ends from row 1 scrolled 36 times: row 1 shows line 37, row 24
  // line 60, row 25 is the blank one that came in last.
  for (int row = 1; row <= 24; ++row) {
    EXPECT_EQ(RowText(s, row), Pad("line " + std::to_string(row + 36)));
    EXPECT_EQ(CellAt(s, 1, row).attr, (row + 36) % 16) << row;
  }
  EXPECT_EQ(RowText(s, 25), Pad(""));
  EXPECT_EQ(CellAt(s, 1, 25).attr, 60 % 16);

  // The copy of the cells reads from the top left whatever the ring did,
  // and puts back what it read.
  const ScreenCells cells = CellsOf(s);
  EXPECT_EQ(cells[0].ch, 'l');
  EXPECT_EQ(cells[23 * kScreenColumns + 5].ch, '6');
  Screen copy;
  SetCells(copy, cells);
  for (int row = 1; row <= kScreenRows; ++row)
    EXPECT_EQ(RowText(copy, row), RowText(s, row)) << row;

  ScreenPutChars(s, 79, 3, "abc");
  EXPECT_EQ(RowText(s, 3).substr(78), "ab");
  EXPECT_EQ(RowText(s, 4).substr(0, 8), "cine 40 ");
}

TEST(ScreenTest, ARunWrapsAndScrollsInTheMiddle) {
  Screen s;
  ScreenWrite(s, "first");
  ScreenMoveCursor(s, 75, 24);
  // 6 characters to the end of row 24, 80 on row 25, then the scroll and
  // 4 more, a CR and one over the first.
  ScreenWrite(s, std::string(6, 'a') + std::string(80, 'b') + "cccc\rd");
  EXPECT_EQ(RowText(s, 1), Pad(""));  // "first" scrolled off
  EXPECT_EQ(RowText(s, 23).substr(74), std::string(6, 'a'));
  EXPECT_EQ(RowText(s, 24), std::string(80, 'b'));
  EXPECT_EQ(RowText(s, 25), Pad("dccc"));
  EXPECT_EQ(s.column, 2);
  EXPECT_EQ(s.row, 25);
}

TEST(ScreenTest, AWholeTextWritesAsItsCharactersOneByOne) {
  // Every byte value, in runs long and short, with the control codes at
  // every place of an eight-byte word.
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  std::vector<std::string> texts = {all, std::string(170, '\xB0') + all};
  for (char code : {'\a', '\b', '\n', '\r'}) {
    for (int at = 0; at < 9; ++at) {
      std::string text(23, static_cast<char>(0x80 + at));
      text[at] = code;
      text[at + 9] = code;
      texts.push_back(text);
    }
  }
  for (const std::string& text : texts) {
    for (int column : {1, 7, 76}) {
      Screen whole, bytes;
      for (Screen* s : {&whole, &bytes}) {
        ScreenMoveCursor(*s, column, 24);
        ScreenSetBackground(*s, 3);
      }
      ScreenWrite(whole, text);
      for (char c : text) ScreenWrite(bytes, std::string_view(&c, 1));
      EXPECT_EQ(CellsOf(whole), CellsOf(bytes)) << "column " << column;
      EXPECT_EQ(whole.column, bytes.column);
      EXPECT_EQ(whole.row, bytes.row);
      EXPECT_EQ(whole.bells, bytes.bells);
    }
  }
}

}  // namespace
