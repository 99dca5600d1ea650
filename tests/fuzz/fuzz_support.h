#ifndef KESTO_TESTS_FUZZ_FUZZ_SUPPORT_H_
#define KESTO_TESTS_FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "term/console.h"

// What the fuzz targets share: a terminal of the screen model alone, and a
// check that stops the run with a message where an invariant fails.

/// A terminal that shows nothing; keys come from `keys` (the code of each
/// byte; a 0 byte takes the next byte as an extended key's scan code), then
/// Esc for ever (the one key that ends every edit). `on_key` runs before
/// each key is given out.
struct FuzzTerminal : Terminal {
  const std::uint8_t* keys = nullptr;
  std::size_t left = 0;
  void (*on_key)(void*) = nullptr;
  void* context = nullptr;
  int reads = 0;

  void Show(const Screen&) override {}
  Key ReadKey() override {
    ++reads;
    if (on_key) on_key(context);
    if (left == 0) return Key{27, 0};
    std::uint8_t code = *keys++;
    --left;
    if (code != 0 || left == 0) return Key{code, 0};
    std::uint8_t scan = *keys++;
    --left;
    return Key{0, scan};
  }
  bool KeyReady() override { return left > 0; }
  void Sleep(int) override {}
};

/// For the targets' own checks: not traced for coverage, which would slow
/// every run and lead the fuzzer to the checks rather than the code.
#define KESTO_UNTRACED __attribute__((no_sanitize("coverage")))

/// Stops the run when `ok` is false, naming what failed.
inline void Require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

/// A fresh folder on a memory file system (where there is one) for the
/// files of one target, made once per process.
std::string ScratchFolder();

#endif  // KESTO_TESTS_FUZZ_FUZZ_SUPPORT_H_
