#ifndef KESTO_TERM_SCREEN_H_
#define KESTO_TERM_SCREEN_H_

#include <array>
#include <cstdint>
#include <string_view>

/// The PC colour text screen: 80 columns, 25 rows of character cells.
inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;
inline constexpr int kScreenCells = kScreenColumns * kScreenRows;

/// One character cell: a CP437 character and its attribute (bits 0-3 the
/// foreground, bits 4-6 the background, bit 7 clear).
struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

/// One row of the screen: its 80 cells from the left.
using ScreenRow = std::array<Cell, kScreenColumns>;

/// The whole screen's cells row by row from the top left, as the PC keeps
/// them.
using ScreenCells = std::array<Cell, kScreenCells>;

/// Told of each row as the cursor leaves it downward (a line end, the wrap
/// after column 80, a line feed), with the row as it then stands: the lines
/// of a run without a terminal.
struct RowSink {
  virtual ~RowSink() = default;
  virtual void RowDone(const ScreenRow& row) = 0;
};

/// The whole screen as the program sees it. Pure data: it knows nothing of
/// terminals; the terminal only mirrors it.
struct Screen {
  /// The rows as a ring, so that a scroll moves none of them: screen row 1
  /// is rows[top], the row below each the next in the ring. Reach cells
  /// through CellAt, RowAt and CellsOf, never by indexing `rows` itself.
  std::array<ScreenRow, kScreenRows> rows{};
  int top = 0;
  int column = 1;            ///< cursor column, 1-80
  int row = 1;               ///< cursor row, 1-25
  std::uint8_t attr = 0x07;  ///< the current attribute of every write
  int cursor_start = 6;      ///< cursor scan lines, as the BIOS sets them
  int cursor_end = 7;
  unsigned bells = 0;           ///< how many times code 7 was written
  RowSink* row_sink = nullptr;  ///< not owned; none on a terminal
};

/// The cell at 1-based `column`, `row`.
Cell& CellAt(Screen& s, int column, int row);
const Cell& CellAt(const Screen& s, int column, int row);

/// The 80 cells of 1-based `row`.
ScreenRow& RowAt(Screen& s, int row);
const ScreenRow& RowAt(const Screen& s, int row);

/// A copy of every cell, row by row from the top left.
ScreenCells CellsOf(const Screen& s);

/// Every cell from `cells` (row by row from the top left); the cursor and
/// the attribute stay.
void SetCells(Screen& s, const ScreenCells& cells);

/// Every cell blank in the current attribute; the cursor to column 1, row 1.
void ScreenClear(Screen& s);

/// Moves the cursor; a place off the screen is ignored.
void ScreenMoveCursor(Screen& s, int column, int row);

/// Foreground `c` (0-15), background kept.
void ScreenSetForeground(Screen& s, int c);

/// Background `c` (0-7), foreground kept.
void ScreenSetBackground(Screen& s, int c);

/// Writes `text` at the cursor in the current attribute: wrap after column
/// 80, scroll beyond row 25 with a blank row in the current attribute, and
/// codes 7 (bell), 8 (back, not past column 1), 10 (down) and 13 (column 1).
void ScreenWrite(Screen& s, std::string_view text);

/// Column 1 of the next row, scrolling at the bottom.
void ScreenNewLine(Screen& s);

/// Puts the characters of `text` into consecutive cells from `column`, `row`
/// on, running on from column 80 into the next row. Attributes and cursor
/// stay; cells past the end of the screen are not written.
void ScreenPutChars(Screen& s, int column, int row, std::string_view text);

#endif  // KESTO_TERM_SCREEN_H_
