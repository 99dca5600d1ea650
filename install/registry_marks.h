#ifndef KESTO_INSTALL_REGISTRY_MARKS_H_
#define KESTO_INSTALL_REGISTRY_MARKS_H_

#include <cstddef>
#include <cstdint>

// The characters the registry's readers look for, found in one pass over a
// run of text as bits, 64 characters to a word: the reading then walks
// lines from the bits instead of from the characters.

/// The marks of 64 characters (fewer at the end of a run), bit i for the
/// character i, lowest first.
struct CharMarks {
  std::uint64_t cr = 0;
  std::uint64_t lf = 0;
  std::uint64_t low = 0;   ///< code 10 or less
  std::uint64_t tick = 0;  ///< a backtick
  std::uint64_t semi = 0;  ///< a semicolon
  std::uint8_t crs = 0;    ///< how many CRs
};

/// The marks of the `n` characters at `p` into `marks[0 .. (n + 63) / 64)`,
/// up to the first Ctrl-Z, whose place it returns (`n` when there is none):
/// no bit is set from there on.
std::size_t MarkChars(const char* p, std::size_t n, CharMarks* marks);

/// The instructions MarkChars may mark with: it takes the last one the
/// processor has.
enum class MarkWith { kPlain, kAvx2, kAvx512 };
/// Whether the processor has them.
bool CanMarkWith(MarkWith with);
/// MarkChars with those instructions (which the processor must have).
std::size_t MarkCharsWith(MarkWith with, const char* p, std::size_t n,
                          CharMarks* marks);

#endif  // KESTO_INSTALL_REGISTRY_MARKS_H_
