// Arbitrary texts through the pipe and backtick colour writers into the
// screen model: the cursor stays on the screen, no attribute gets bit 7
// (blink), and every write is seen through to its end.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "output/pipe_write.h"
#include "output/tick_write.h"
#include "runtime/io_error.h"
#include "term/console.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

KESTO_UNTRACED void CheckCursor() {
  const Screen& s = TheConsole().screen;
  Require(s.column >= 1 && s.column <= kScreenColumns, "cursor column");
  Require(s.row >= 1 && s.row <= kScreenRows, "cursor row");
  Require((s.attr & 0x80) == 0, "current attribute with bit 7");
}

KESTO_UNTRACED void CheckCells() {
  for (const Cell& cell : CellsOf(TheConsole().screen))
    Require((cell.attr & 0x80) == 0, "a cell with bit 7");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  static FuzzTerminal terminal;
  StartConsole(&terminal);
  ResetIoState();
  // Texts of up to 255 characters, each led by a byte that picks the
  // writer and the text's length.
  std::size_t pos = 0;
  while (pos < size) {
    const std::uint8_t how = data[pos++];
    const std::size_t length = std::min<std::size_t>(how >> 2, size - pos) * 4;
    const std::size_t take = std::min<std::size_t>(length, size - pos);
    ShortString text(reinterpret_cast<const char*>(data + pos), take);
    pos += take;
    switch (how & 3) {
      case 0:
        PipeWrite(text);
        break;
      case 1:
        PipeWriteLn(text);
        break;
      case 2:
        TickWriteLn(text);
        break;
      case 3:
        ConsoleWrite(text);
        break;
    }
    CheckCursor();
  }
  CheckCells();
  return 0;
}
