/*
 * Keeps a text screen in memory: bytes go in, and a grid of cells with a cursor comes out. The
 * rows form a ring whose first row is at `top`, so scrolling moves `top` and blanks one row
 * instead of copying the screen; code finds a row through RowAt or sets `top` to 0 first.
 * ScreenWrite splits text into runs of ordinary characters, which WriteRun stores, and control
 * codes, which it carries out itself. Both end a row through LineFeed, which hands it to the row
 * sink, if there is one.
 */
#include "term/screen.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace {

// The word writes copy four cells as one 64-bit value, which needs two-byte cells without padding.
static_assert(sizeof(Cell) == 2 && std::is_trivially_copyable_v<Cell>);

// Writing runs and blank rows eight bytes at a time relies on a cell's
// character lying in the low byte of its two.
constexpr bool kWordCells = std::endian::native == std::endian::little;

// Codes 7, 8, 10 and 13 act on the cursor; every other byte is a character.
constexpr bool IsControl(unsigned char ch) {
  // The test against 13 comes first, which also keeps the shift within the 32 bits.
  return ch <= 13 &&
         ((1u << ch) & ((1u << 7) | (1u << 8) | (1u << 10) | (1u << 13))) != 0;
}

// True when one of the eight bytes of `x` is below 14, so that it may be a
// control code.
constexpr bool MayHoldControl(std::uint64_t x) {
  // Taking 14 from a byte below 14 borrows and sets its top bit: 10 becomes 0xFC, while 'A' (0x41)
  // becomes 0x33. `~x` drops bytes that had the top bit already. A borrow can spill into the next
  // byte, but only when the answer is true anyway. A tab also gives true, and is then sorted out
  // by IsControl.
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  return ((x - kOnes * 14) & ~x & (kOnes * 0x80)) != 0;
}

// Four characters as four cells' low bytes.
constexpr std::uint64_t Spread(std::uint32_t chars) {
  // "ABCD" arrives as 0x44434241, becomes 0x0000444300004241, then 0x0044004300420041.
  std::uint64_t v = chars;
  v = (v | (v << 16)) & 0x0000FFFF0000FFFF;
  return (v | (v << 8)) & 0x00FF00FF00FF00FF;
}

void FillRow(ScreenRow& row, Cell cell) {
  if constexpr (kWordCells) {
    // Repeats one cell four times: a space with attribute 7 gives 0x0720072007200720. The loop
    // writes whole groups, so kScreenColumns must be a multiple of 4.
    const std::uint64_t four =
        0x0001000100010001 * (cell.ch | (std::uint64_t{cell.attr} << 8));
    for (int i = 0; i < kScreenColumns; i += 4)
      std::memcpy(static_cast<void*>(row.data() + i), &four, sizeof four);
  } else {
    row.fill(cell);
  }
}

void ScrollUp(Screen& s) {
  // The top row leaves the screen and comes back blank as the bottom one.
  s.top = s.top + 1 == kScreenRows ? 0 : s.top + 1;
  FillRow(RowAt(s, kScreenRows), Cell{' ', s.attr});
}

void LineFeed(Screen& s) {
  // The sink is called before the scroll or the step down, while `row` still names the finished
  // row. The column stays as it is.
  if (s.row_sink) s.row_sink->RowDone(RowAt(s, s.row));
  if (s.row == kScreenRows) {
    ScrollUp(s);
  } else {
    ++s.row;
  }
}

// Writes the ordinary characters at the front of `text` from the cursor to
// the end of its row at most; the number of characters written.
std::size_t WriteRun(Screen& s, std::string_view text) {
  const std::size_t room = kScreenColumns - (s.column - 1);
  const std::size_t most = std::min(room, text.size());
  Cell* cell = RowAt(s, s.row).data() + (s.column - 1);
  const std::uint8_t attr = s.attr;
  std::size_t n = 0;
  if constexpr (kWordCells) {
    const std::uint64_t attrs = 0x0100010001000100 * std::uint64_t{attr};
    for (; n + 8 <= most; n += 8) {
      std::uint64_t chars;
      std::memcpy(&chars, text.data() + n, sizeof chars);
      // The steps below then store the characters in front of the control code.
      if (MayHoldControl(chars)) break;
      const std::uint64_t low =
          Spread(static_cast<std::uint32_t>(chars)) | attrs;
      const std::uint64_t high =
          Spread(static_cast<std::uint32_t>(chars >> 32)) | attrs;
      std::memcpy(static_cast<void*>(cell + n), &low, sizeof low);
      std::memcpy(static_cast<void*>(cell + n + 4), &high, sizeof high);
    }
    if (n + 4 <= most) {
      std::uint32_t chars;
      std::memcpy(&chars, text.data() + n, sizeof chars);
      // The upper half is padded with spaces, as zero bytes there would pass for control codes.
      if (!MayHoldControl(chars | 0x2020202000000000)) {
        const std::uint64_t four = Spread(chars) | attrs;
        std::memcpy(static_cast<void*>(cell + n), &four, sizeof four);
        n += 4;
      }
    }
  }
  for (; n < most; ++n) {
    const auto ch = static_cast<unsigned char>(text[n]);
    if (IsControl(ch)) break;
    cell[n] = Cell{ch, attr};
  }
  s.column += static_cast<int>(n);
  // Filling the last column wraps at once, so a character in the bottom right cell scrolls the
  // screen straight away.
  if (s.column > kScreenColumns) {
    s.column = 1;
    LineFeed(s);
  }
  return n;
}

}  // namespace

namespace {

int RingIndex(const Screen& s, int row) {
  // `top` is 0-based and `row` 1-based; their sum passes the end at most once, so one subtraction
  // is enough.
  const int i = s.top + row - 1;
  return i < kScreenRows ? i : i - kScreenRows;
}

}  // namespace

ScreenRow& RowAt(Screen& s, int row) { return s.rows[RingIndex(s, row)]; }

const ScreenRow& RowAt(const Screen& s, int row) {
  return s.rows[RingIndex(s, row)];
}

Cell& CellAt(Screen& s, int column, int row) {
  return RowAt(s, row)[column - 1];
}

const Cell& CellAt(const Screen& s, int column, int row) {
  return RowAt(s, row)[column - 1];
}

ScreenCells CellsOf(const Screen& s) {
  ScreenCells cells;
  for (int row = 1; row <= kScreenRows; ++row) {
    const ScreenRow& r = RowAt(s, row);
    std::copy(r.begin(), r.end(),
              cells.begin() + std::ptrdiff_t{row - 1} * kScreenColumns);
  }
  return cells;
}

void SetCells(Screen& s, const ScreenCells& cells) {
  // With the ring back at its start, index and screen row agree. The cursor and the current
  // attribute are left alone.
  s.top = 0;
  for (int row = 0; row < kScreenRows; ++row) {
    std::copy_n(cells.begin() + std::ptrdiff_t{row} * kScreenColumns,
                kScreenColumns, s.rows[row].begin());
  }
}

void ScreenClear(Screen& s) {
  s.top = 0;
  for (ScreenRow& row : s.rows) FillRow(row, Cell{' ', s.attr});
  s.column = 1;
  s.row = 1;
}

void ScreenMoveCursor(Screen& s, int column, int row) {
  // A position off the screen is ignored whole, which keeps the cursor in the range WriteRun
  // counts on.
  if (column < 1 || column > kScreenColumns || row < 1 || row > kScreenRows)
    return;
  s.column = column;
  s.row = row;
}

void ScreenSetForeground(Screen& s, int c) {
  s.attr = static_cast<std::uint8_t>((s.attr & 0x70) | (c & 0x0F));
}

void ScreenSetBackground(Screen& s, int c) {
  s.attr = static_cast<std::uint8_t>((s.attr & 0x0F) | ((c & 0x07) << 4));
}

void ScreenWrite(Screen& s, std::string_view text) {
  while (!text.empty()) {
    const auto ch = static_cast<unsigned char>(text.front());
    if (!IsControl(ch)) {
      // The first character is ordinary and the cursor's row has room, so at least one is removed
      // and the loop moves on.
      text.remove_prefix(WriteRun(s, text));
      continue;
    }
    switch (ch) {
      case 7:
        ++s.bells;
        break;
      case 8:
        // Backspace only moves the cursor: it erases nothing and stops at column 1.
        if (s.column > 1) --s.column;
        break;
      case 10:
        LineFeed(s);
        break;
      case 13:
        s.column = 1;
        break;
    }
    text.remove_prefix(1);
  }
}

void ScreenNewLine(Screen& s) {
  s.column = 1;
  LineFeed(s);
}

void ScreenPutChars(Screen& s, int column, int row, std::string_view text) {
  // Text runs on from row to row, and places off the screen are skipped but still counted. Only
  // characters change, control codes included; attributes and the cursor stay.
  int index = (row - 1) * kScreenColumns + (column - 1);
  for (unsigned char ch : text) {
    if (index >= 0 && index < kScreenCells) {
      CellAt(s, index % kScreenColumns + 1, index / kScreenColumns + 1).ch = ch;
    }
    ++index;
  }
}
