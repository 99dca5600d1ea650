#include <benchmark/benchmark.h>

#include <string>

#include "platform/frame_writer.h"
#include "platform/screen.h"
#include "platform/terminal.h"
#include "platform/terminfo.h"

namespace {

// A screen like the menu: a header, a rule and a few lines in colours.
Screen MenuScreen() {
  Screen s;
  s.attr = 0x00;
  ScreenClear(s);
  ScreenNewLine(s);
  ScreenSetForeground(s, 2);
  ScreenWrite(s, std::string(26, ' ') + "Kestrovar Configuration Editor" +
                     std::string(24, ' '));
  ScreenSetForeground(s, 10);
  ScreenWrite(s, std::string(14, ' ') + "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-" +
                     std::string(37, ' '));
  for (const char* line : {"(I)nstall", "(U)ninstall", "(E)xit"}) {
    ScreenNewLine(s);
    ScreenSetForeground(s, 2);
    ScreenWrite(s, std::string(20, ' ') + "(");
    ScreenSetForeground(s, 15);
    ScreenWrite(s, line);
  }
  ScreenNewLine(s);
  ScreenNewLine(s);
  ScreenSetForeground(s, 2);
  ScreenWrite(s, std::string(20, ' ') + "Your Choice: ");
  return s;
}

TerminalControls Xterm() {
  LoadTerminfo("xterm-256color");
  return TerminfoControls();
}

// The whole screen on a terminal whose cells are not known.
void BM_FrameOfAWholeScreen(benchmark::State& state) {
  const TerminalControls controls = Xterm();
  const Screen menu = MenuScreen();
  for (auto _ : state) {
    TerminalState st;
    benchmark::DoNotOptimize(FrameBytes(menu, st, controls));
  }
}
BENCHMARK(BM_FrameOfAWholeScreen);

// One character typed: the frame of one changed cell.
void BM_FrameOfATypedCharacter(benchmark::State& state) {
  const TerminalControls controls = Xterm();
  Screen s = MenuScreen();
  TerminalState st;
  FrameBytes(s, st, controls);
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
  Screen s = MenuScreen();
  TerminalState st;
  FrameBytes(s, st, controls);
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
