#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "dos/file_lock.h"
#include "install/globals.h"
#include "install/registry.h"
#include "install/registry_check.h"
#include "runtime/io_error.h"
#include "tests/support/lord_sandbox.h"
#include "tests/support/scripted_terminal.h"

namespace {

// A registry of `entries` modules with a comment line before every tenth.
std::string Registry(int entries) {
  std::string text = ";Third-party modules of this game\r\n";
  char line[96];
  for (int i = 0; i < entries; ++i) {
    if (i % 10 == 0) text += ";More modules\r\n";
    std::snprintf(
        line, sizeof line,
        "C:\\DOORS\\M%07d\\MODULE.EXE *\r\n`2Module `0number %07d\r\n", i, i);
    text += line;
  }
  return text;
}

struct Bench {
  explicit Bench(int entries) {
    StartTestConsole(term);
    HomeDir = "C:\\DOORS\\KESTO\\";
    registry = Registry(entries);
    sandbox.Write("LORD/3RDPARTY.DAT", registry);
  }
  LordSandbox sandbox;
  ScriptedTerminal term;
  std::string registry;
};

// The install's listing: every entry's name into the screen model.
void BM_ScanRegistry(benchmark::State& state) {
  Bench b(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(ScanRegistry("C:\\LORD\\3RDPARTY.DAT"));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * b.registry.size());
}
BENCHMARK(BM_ScanRegistry)->Arg(1000)->Arg(100000);

// The uninstall's rewrite where nothing matches: the whole copy is made and
// then thrown away, so the registry stays as it was for the next round.
void BM_RemoveNotFound(benchmark::State& state) {
  Bench b(state.range(0));
  for (auto _ : state) {
    if (RemoveRegistryEntry("C:\\LORD\\") != RemoveResult::kNotFound)
      state.SkipWithError("the registry changed");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * b.registry.size());
}
BENCHMARK(BM_RemoveNotFound)->Arg(1000)->Arg(100000);

// The uninstall's rewrite that drops the last entry, Kestrovar's.
void BM_RemoveFound(benchmark::State& state) {
  Bench b(state.range(0));
  const std::string with_ours =
      b.registry + "C:\\DOORS\\KESTO\\KESTO.EXE *\r\nKestrovar\r\n";
  for (auto _ : state) {
    state.PauseTiming();
    b.sandbox.Write("LORD/3RDPARTY.DAT", with_ours);
    state.ResumeTiming();
    if (RemoveRegistryEntry("C:\\LORD\\") != RemoveResult::kRemoved)
      state.SkipWithError("Kestrovar's entry was not removed");
    CloseKeptLocks();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * with_ours.size());
}
BENCHMARK(BM_RemoveFound)->Arg(1000)->Arg(100000);

}  // namespace

namespace {

// The install's check before writing, as it reads the registry a block at
// a time (here from memory, so that only its own work counts).
void BM_ReadRegistryAsLord(benchmark::State& state) {
  const std::string registry = Registry(state.range(0));
  for (auto _ : state) {
    MemoryBytes bytes(registry);
    RegistryReading reading;
    benchmark::DoNotOptimize(
        ReadRegistryAsLord(bytes, "C:\\DOORS\\KESTO\\KESTO.EXE *", &reading));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * registry.size());
}
BENCHMARK(BM_ReadRegistryAsLord)->Arg(100000);

// The read-back after the append.
void BM_HoldsEntry(benchmark::State& state) {
  const std::string registry = Registry(state.range(0));
  for (auto _ : state) {
    MemoryBytes bytes(registry);
    bool holds = false;
    benchmark::DoNotOptimize(
        HoldsEntry(bytes, "C:\\DOORS\\KESTO\\KESTO.EXE *", &holds));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * registry.size());
}
BENCHMARK(BM_HoldsEntry)->Arg(100000);

}  // namespace
