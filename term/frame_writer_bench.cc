#include <benchmark/benchmark.h>

#include <string>

#include "term/frame_writer.h"
#include "term/screen.h"
#include "term/terminal.h"
#include "term/terminfo.h"
#include "tests/support/sample_screens.h"
#include "tests/support/terminfo_look.h"

namespace {

TerminalControls Xterm() {
  LoadTerminfo("xterm-256color");
  return TerminfoControls(OwnColorsLook());
}

// The menu as `st` says the terminal already shows it.
Screen ShownMenu(TerminalState& st, const TerminalControls& controls) {
  Screen s = MenuLikeScreen();
  FrameBytes(s, st, controls);
  return s;
}

// The whole screen on a terminal whose cells are not known.
void BM_FrameOfAWholeScreen(benchmark::State& state) {
  const TerminalControls controls = Xterm();
  const Screen menu = MenuLikeScreen();
  for (auto _ : state) {
    TerminalState st;
    benchmark::DoNotOptimize(FrameBytes(menu, st, controls));
  }
}
BENCHMARK(BM_FrameOfAWholeScreen);

// One character typed: the frame of one changed cell.
void BM_FrameOfATypedCharacter(benchmark::State& state) {
  const TerminalControls controls = Xterm();
  TerminalState st;
  Screen s = ShownMenu(st, controls);
  for (auto _ : state) {
    ScreenWrite(s, "x");
    if (s.column > 70) ScreenMoveCursor(s, 34, s.row);
    benchmark::DoNotOptimize(FrameBytes(s, st, controls));
  }
}
BENCHMARK(BM_FrameOfATypedCharacter);

// Three lines listed at the bottom: a scroll and three rows.
void BM_FrameOfAScroll(benchmark::State& state) {
  const TerminalControls controls = Xterm();
  TerminalState st;
  Screen s = ShownMenu(st, controls);
  int n = 0;
  for (auto _ : state) {
    ScreenMoveCursor(s, 1, kScreenRows);
    for (int i = 0; i < 3; ++i) {
      ScreenNewLine(s);
      ScreenSetForeground(s, 2 + n % 3);
      ScreenWrite(s, "           Module " + std::to_string(++n));
    }
    benchmark::DoNotOptimize(FrameBytes(s, st, controls));
  }
}
BENCHMARK(BM_FrameOfAScroll);

}  // namespace
