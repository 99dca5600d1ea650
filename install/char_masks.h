#ifndef KESTO_INSTALL_CHAR_MASKS_H_
#define KESTO_INSTALL_CHAR_MASKS_H_

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Registry lines are short: finding their ends 64 characters at a time, as
// bits, costs less than looking for each end on its own.

/// The characters among the `n` (at most 64) at `p` that are `c`, as bits,
/// lowest first.
inline std::uint64_t MaskOf(const char* p, std::size_t n, char c) {
  std::uint64_t mask = 0;
#if defined(__SSE2__)
  if (n == 64) {
    const __m128i want = _mm_set1_epi8(c);
    for (int i = 0; i < 4; ++i) {
      const __m128i x = _mm_loadu_si128(
          reinterpret_cast<const __m128i*>(p + std::ptrdiff_t{16} * i));
      mask |= std::uint64_t{static_cast<std::uint16_t>(
                  _mm_movemask_epi8(_mm_cmpeq_epi8(x, want)))}
              << (16 * i);
    }
    return mask;
  }
#endif
  for (std::size_t i = 0; i < n; ++i) mask |= std::uint64_t{p[i] == c} << i;
  return mask;
}

/// The characters among the `n` (at most 64) at `p` whose code is at most
/// `top`, as bits, lowest first.
inline std::uint64_t MaskUpTo(const char* p, std::size_t n, unsigned char top) {
  std::uint64_t mask = 0;
#if defined(__SSE2__)
  if (n == 64) {
    const __m128i limit = _mm_set1_epi8(static_cast<char>(top));
    for (int i = 0; i < 4; ++i) {
      const __m128i x = _mm_loadu_si128(
          reinterpret_cast<const __m128i*>(p + std::ptrdiff_t{16} * i));
      mask |= std::uint64_t{static_cast<std::uint16_t>(
                  _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(x, limit), x)))}
              << (16 * i);
    }
    return mask;
  }
#endif
  for (std::size_t i = 0; i < n; ++i)
    mask |= std::uint64_t{static_cast<unsigned char>(p[i]) <= top} << i;
  return mask;
}

#endif  // KESTO_INSTALL_CHAR_MASKS_H_
