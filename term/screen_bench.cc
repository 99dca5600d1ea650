#include <benchmark/benchmark.h>

#include <string>

#include "term/screen.h"

namespace {

// A listed module's name as the install shows it: 11 blanks, then the name.
const std::string kListedName = "           Barak's House of the Dark Cavern";

// Ordinary text written on one row, never reaching its end.
void BM_WriteRun(benchmark::State& state) {
  Screen s;
  const std::string text(state.range(0), 'x');
  for (auto _ : state) {
    s.column = 1;
    ScreenWrite(s, text);
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WriteRun)->Arg(8)->Arg(40)->Arg(79);

// Lines written at the bottom row, so that each line end scrolls.
void BM_WriteLineAtBottom(benchmark::State& state) {
  Screen s;
  ScreenMoveCursor(s, 1, kScreenRows);
  for (auto _ : state) {
    ScreenWrite(s, kListedName);
    ScreenNewLine(s);
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteLineAtBottom);

// Full 80-column lines written through the wrap at the bottom row.
void BM_WrapAtBottom(benchmark::State& state) {
  Screen s;
  ScreenMoveCursor(s, 1, kScreenRows);
  const std::string line(kScreenColumns, '-');
  for (auto _ : state) {
    ScreenWrite(s, line);
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WrapAtBottom);

// The scroll alone: line ends at the bottom row.
void BM_Scroll(benchmark::State& state) {
  Screen s;
  ScreenMoveCursor(s, 1, kScreenRows);
  for (auto _ : state) {
    ScreenNewLine(s);
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Scroll);

// Text with the control codes that move the cursor mixed in.
void BM_WriteWithControls(benchmark::State& state) {
  Screen s;
  const std::string text = "Saving KESTO.CFG\b\b\b\bCFG \r\nDone.\r\n";
  for (auto _ : state) {
    ScreenWrite(s, text);
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_WriteWithControls);

}  // namespace
