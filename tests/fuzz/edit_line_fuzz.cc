// Arbitrary key streams into the field editor, on fields of every shape the
// callers may give (on the screen, 1-255 long). After every key: only the
// field's own cells have changed and only their characters, the cursor
// stands in the field within the text, and a masked field shows mask
// characters then fill characters. At the end the field shows the text
// returned, which fits the field.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "editor/edit_line.h"
#include "runtime/io_error.h"
#include "term/console.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

struct FieldShape {
  int x;
  int y;
  int max_len;
  char fill;
  char mask;  // 0: none
  ScreenCells before;
};

// The cells of the field, in order.
KESTO_UNTRACED std::string FieldText(const Screen& s, const FieldShape& f) {
  std::string text;
  for (int i = 0; i < f.max_len; ++i) {
    const int cell = (f.y - 1) * kScreenColumns + (f.x - 1) + i;
    text += static_cast<char>(
        CellAt(s, cell % kScreenColumns + 1, cell / kScreenColumns + 1).ch);
  }
  return text;
}

KESTO_UNTRACED bool InField(const FieldShape& f, int cell) {
  const int first = (f.y - 1) * kScreenColumns + (f.x - 1);
  return cell >= first && cell < first + f.max_len;
}

// The number of mask characters a masked field shows; -1 when it shows
// anything but mask characters followed by fill characters.
KESTO_UNTRACED int MaskedLength(const std::string& shown, char mask,
                                char fill) {
  std::size_t n = shown.find_first_not_of(mask);
  if (n == std::string::npos) return static_cast<int>(shown.size());
  if (shown.find_first_not_of(fill, n) != std::string::npos) return -1;
  return static_cast<int>(n);
}

KESTO_UNTRACED void CheckField(void* context) {
  const FieldShape& f = *static_cast<const FieldShape*>(context);
  const Screen& s = TheConsole().screen;
  for (int row = 1; row <= kScreenRows; ++row) {
    const ScreenRow& now = RowAt(s, row);
    const Cell* was = &f.before[(row - 1) * kScreenColumns];
    // Rows the field does not reach compare whole, the fast way.
    if (std::memcmp(now.data(), was, sizeof now) == 0) continue;
    for (int column = 0; column < kScreenColumns; ++column) {
      const int cell = (row - 1) * kScreenColumns + column;
      Require(now[column].attr == was[column].attr, "an attribute changed");
      if (!InField(f, cell))
        Require(now[column].ch == was[column].ch,
                "a cell outside the field changed");
    }
  }
  // A place past column 80 is not taken by the cursor, which then stays in
  // the field where it was.
  Require(s.row == f.y, "the cursor left the field's row");
  const int p = s.column - f.x;
  Require(p >= 0 && p < f.max_len, "the cursor left the field");
  if (f.mask != 0 && f.mask != f.fill) {
    const int len = MaskedLength(FieldText(s, f), f.mask, f.fill);
    Require(len >= 0, "a masked field shows other characters");
    if (f.x + f.max_len - 1 <= kScreenColumns)
      Require(p <= len, "the cursor stands behind the text");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < 8) return 0;
  static FuzzTerminal terminal;
  StartConsole(&terminal);
  ResetIoState();
  // The first bytes shape the field; the rest are the keys.
  FieldShape f;
  f.y = 1 + data[0] % kScreenRows;
  f.max_len = 1 + data[1] % 255;
  const int room = kScreenColumns * (kScreenRows - f.y + 1);
  f.max_len = std::min(f.max_len, room);
  f.x = 1 + data[2] % std::min(kScreenColumns, room - f.max_len + 1);
  f.fill = static_cast<char>(data[3]);
  f.mask = static_cast<char>(data[4] & 1 ? data[4] : 0);
  const int cursor_start = static_cast<std::int8_t>(data[5]);
  const bool insert = data[6] & 1;
  const CharSet accepted =
      data[6] & 2 ? CharRange(33, 255) : CharRange(data[6] >> 2, data[7]);
  const std::size_t initial_length =
      std::min<std::size_t>(data[7] % 64, size - 8);
  const ShortString initial(reinterpret_cast<const char*>(data) + 8,
                            initial_length);
  // Cells with varied characters and attributes, so that any stray write
  // shows.
  Screen& s = TheConsole().screen;
  for (int cell = 0; cell < kScreenCells; ++cell) {
    f.before[cell].ch = static_cast<std::uint8_t>(cell * 31);
    f.before[cell].attr = static_cast<std::uint8_t>(cell % 128);
  }
  SetCells(s, f.before);
  s.column = f.x;
  s.row = f.y;

  terminal.keys = data + 8 + initial_length;
  terminal.left = size - 8 - initial_length;
  terminal.on_key = CheckField;
  terminal.context = &f;
  terminal.reads = 0;
  char exit_key = 0;
  const ShortString mask = f.mask ? ShortString(1, f.mask) : ShortString();
  const ShortString result = EditLine(
      static_cast<std::uint8_t>(f.x), static_cast<std::uint8_t>(f.y), initial,
      ShortString(1, f.fill), mask, static_cast<std::int16_t>(f.max_len),
      static_cast<std::int16_t>(cursor_start), accepted, insert, exit_key);
  terminal.on_key = nullptr;
  CheckField(&f);
  Require(static_cast<int>(result.size()) <= f.max_len, "text over the field");
  std::string shown = f.mask ? std::string(result.size(), f.mask) : result;
  shown.append(f.max_len - result.size(), f.fill);
  Require(FieldText(TheConsole().screen, f) == shown,
          "the field does not show the text returned");
  return 0;
}
