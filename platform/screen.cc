/*
 * Keeps a text screen as one array of cells, row after row, with the cursor and current attribute
 * in the same Screen. Columns and rows count from 1. ScreenWrite moves the cursor and scrolls
 * through LineFeed, while ScreenPutChars changes characters only.
 */
#include "platform/screen.h"

#include <algorithm>

Cell& CellAt(Screen& s, int column, int row) {
  return s.cells[(row - 1) * kScreenColumns + (column - 1)];
}

const Cell& CellAt(const Screen& s, int column, int row) {
  return s.cells[(row - 1) * kScreenColumns + (column - 1)];
}

void ScreenClear(Screen& s) {
  s.cells.fill(Cell{' ', s.attr});
  s.column = 1;
  s.row = 1;
}

void ScreenMoveCursor(Screen& s, int column, int row) {
  if (column < 1 || column > kScreenColumns || row < 1 || row > kScreenRows)
    return;
  s.column = column;
  s.row = row;
}

void ScreenSetForeground(Screen& s, int c) {
  s.attr = static_cast<std::uint8_t>((s.attr & 0x70) | (c & 0x0F));
}

void ScreenSetBackground(Screen& s, int c) {
  // Background 1 on attribute 0x07 gives 0x17; the mask keeps bit 7 clear.
  s.attr = static_cast<std::uint8_t>((s.attr & 0x0F) | ((c & 0x07) << 4));
}

namespace {

void ScrollUp(Screen& s) {
  // Copying forwards works on this overlap because the target starts before the source.
  std::copy(s.cells.begin() + kScreenColumns, s.cells.end(), s.cells.begin());
  std::fill(s.cells.end() - kScreenColumns, s.cells.end(), Cell{' ', s.attr});
}

void LineFeed(Screen& s) {
  if (s.row == kScreenRows) {
    ScrollUp(s);
  } else {
    ++s.row;
  }
}

}  // namespace

void ScreenWrite(Screen& s, std::string_view text) {
  for (unsigned char ch : text) {
    switch (ch) {
      case 7:
        ++s.bells;
        break;
      case 8:
        if (s.column > 1) --s.column;
        break;
      case 10:
        LineFeed(s);
        break;
      case 13:
        s.column = 1;
        break;
      default:
        CellAt(s, s.column, s.row) = Cell{ch, s.attr};
        // Wrapping happens as soon as column 80 is filled, so the cursor never rests beyond it.
        if (++s.column > kScreenColumns) {
          s.column = 1;
          LineFeed(s);
        }
    }
  }
}

void ScreenNewLine(Screen& s) {
  s.column = 1;
  LineFeed(s);
}

void ScreenPutChars(Screen& s, int column, int row, std::string_view text) {
  int index = (row - 1) * kScreenColumns + (column - 1);
  for (unsigned char ch : text) {
    // Cells off the screen are skipped singly, so text starting before the first cell still shows
    // its tail.
    if (index >= 0 && index < kScreenCells) s.cells[index].ch = ch;
    ++index;
  }
}
