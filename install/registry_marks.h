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
};

/// The marks of the `n` characters at `p` into `marks[0 .. (n + 63) / 64)`,
/// up to the first Ctrl-Z, whose place it returns (`n` when there is none):
/// no bit is set from there on.
std::size_t MarkChars(const char* p, std::size_t n, CharMarks* marks);

/// Where a scan of ordinary text stands between two runs of 64 characters.
struct OrdinaryScan {
  std::size_t line_start = 0;       ///< of the line being read
  std::uint64_t starts_before = 0;  ///< bit j: a line starts at character j
                                    ///< of the run before
  bool cr_before = false;           ///< the run before ended with a CR
  std::uint64_t crs = 0;            ///< the CRs of the runs taken
  std::uint64_t comments = 0;       ///< the comments among their lines
};

/// The length of the lines ScanOrdinary leaves to the caller: that of
/// "Kestrovar".
inline constexpr std::size_t kSkippedLength = 9;

/// Takes the runs of 64 characters of `p` from `base` on, each wholly
/// before `n`, while none holds a Ctrl-Z and every line that ends in one
/// (a line starting at scan->line_start, which must not be a comment, then
/// each after a line end) is ended by CR LF, holds no character of code 10
/// or less, and is shorter than 64 and not kSkippedLength characters long;
/// returns where it stopped, with the lines ended and the comments among
/// them (those starting with a semicolon) counted.
std::size_t ScanOrdinary(const char* p, std::size_t base, std::size_t n,
                         OrdinaryScan* scan);

/// The instructions MarkChars and ScanOrdinary may look with: they take the
/// last one the processor has.
enum class MarkWith { kPlain, kAvx2, kAvx512 };
/// Whether the processor has them.
bool CanMarkWith(MarkWith with);
/// MarkChars with those instructions (which the processor must have).
std::size_t MarkCharsWith(MarkWith with, const char* p, std::size_t n,
                          CharMarks* marks);
/// ScanOrdinary with those instructions (which the processor must have).
std::size_t ScanOrdinaryWith(MarkWith with, const char* p, std::size_t base,
                             std::size_t n, OrdinaryScan* scan);

#endif  // KESTO_INSTALL_REGISTRY_MARKS_H_
