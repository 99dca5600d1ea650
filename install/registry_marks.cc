#include "install/registry_marks.h"

#include <bit>
#include <initializer_list>

#if defined(__x86_64__)
#include <immintrin.h>
#define KESTO_MARKS_X86 1
#endif

namespace {

constexpr char kCtrlZ = '\x1A';

// The bits below `n` (at most 64).
std::uint64_t Below(std::size_t n) {
  return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
}

// Marks the last `n` (< 64) characters one by one; the Ctrl-Z's bits into
// *z.
CharMarks MarkFew(const char* p, std::size_t n, std::uint64_t* z) {
  CharMarks m;
  *z = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (c == '\r') m.cr |= bit;
    if (c == '\n') m.lf |= bit;
    if (c <= 10) m.low |= bit;
    if (c == '`') m.tick |= bit;
    if (c == ';') m.semi |= bit;
    if (c == kCtrlZ) *z |= bit;
  }
  return m;
}

// Clears the marks of `m` from the first Ctrl-Z of `z` on.
void CutAt(CharMarks& m, std::uint64_t z) {
  const std::uint64_t keep = Below(std::countr_zero(z));
  m.cr &= keep;
  m.lf &= keep;
  m.low &= keep;
  m.tick &= keep;
  m.semi &= keep;
}

// The loop over the runs of 64 with `mark64(p, &z)` marking one.
template <typename Mark64>
std::size_t MarkAll(const char* p, std::size_t n, CharMarks* marks,
                    Mark64 mark64) {
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    std::uint64_t z = 0;
    CharMarks& m = marks[i / 64];
    m = mark64(p + i, &z);
    if (z != 0) [[unlikely]] {
      CutAt(m, z);
      m.crs = static_cast<std::uint8_t>(std::popcount(m.cr));
      return i + std::countr_zero(z);
    }
    // With the processor's instruction where the caller was built for one.
    m.crs = static_cast<std::uint8_t>(std::popcount(m.cr));
  }
  if (i < n) {
    std::uint64_t z = 0;
    CharMarks& m = marks[i / 64];
    m = MarkFew(p + i, n - i, &z);
    if (z != 0) CutAt(m, z);
    m.crs = static_cast<std::uint8_t>(std::popcount(m.cr));
    if (z != 0) return i + std::countr_zero(z);
  }
  return n;
}

#if KESTO_MARKS_X86
std::uint64_t Bits16(__m128i eq) {
  return static_cast<std::uint16_t>(_mm_movemask_epi8(eq));
}

CharMarks Mark64Sse2(const char* p, std::uint64_t* z) {
  CharMarks m;
  *z = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    const __m128i x =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const std::size_t shift = 16 * k;
    m.cr |= Bits16(_mm_cmpeq_epi8(x, _mm_set1_epi8('\r'))) << shift;
    m.lf |= Bits16(_mm_cmpeq_epi8(x, _mm_set1_epi8('\n'))) << shift;
    m.low |= Bits16(_mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(10)), x))
             << shift;
    m.tick |= Bits16(_mm_cmpeq_epi8(x, _mm_set1_epi8('`'))) << shift;
    m.semi |= Bits16(_mm_cmpeq_epi8(x, _mm_set1_epi8(';'))) << shift;
    *z |= Bits16(_mm_cmpeq_epi8(x, _mm_set1_epi8(kCtrlZ))) << shift;
  }
  return m;
}

__attribute__((target("avx2,popcnt"))) std::uint64_t Bits32(__m256i eq) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(eq));
}

// The characters `c` of the 64 in `a` and `b`.
__attribute__((target("avx2,popcnt"))) std::uint64_t Marks256(__m256i a,
                                                              __m256i b,
                                                              __m256i c) {
  return Bits32(_mm256_cmpeq_epi8(a, c)) | Bits32(_mm256_cmpeq_epi8(b, c))
                                               << 32;
}

__attribute__((target("avx2,popcnt"))) CharMarks Mark64Avx2(const char* p,
                                                            std::uint64_t* z) {
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i b =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  CharMarks m;
  m.cr = Marks256(a, b, _mm256_set1_epi8('\r'));
  m.lf = Marks256(a, b, _mm256_set1_epi8('\n'));
  const __m256i ten = _mm256_set1_epi8(10);
  m.low = Bits32(_mm256_cmpeq_epi8(_mm256_min_epu8(a, ten), a)) |
          Bits32(_mm256_cmpeq_epi8(_mm256_min_epu8(b, ten), b)) << 32;
  m.tick = Marks256(a, b, _mm256_set1_epi8('`'));
  m.semi = Marks256(a, b, _mm256_set1_epi8(';'));
  *z = Marks256(a, b, _mm256_set1_epi8(kCtrlZ));
  return m;
}

// Flattened, so that the loop and the marking take the function's
// instructions.
__attribute__((target("avx2,popcnt"), flatten)) std::size_t MarkAvx2(
    const char* p, std::size_t n, CharMarks* marks) {
  return MarkAll(p, n, marks, Mark64Avx2);
}

__attribute__((target("avx512bw,popcnt"))) CharMarks Mark64Avx512(
    const char* p, std::uint64_t* z) {
  const __m512i x = _mm512_loadu_si512(p);
  CharMarks m;
  m.cr = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('\r'));
  m.lf = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('\n'));
  m.low = _mm512_cmple_epu8_mask(x, _mm512_set1_epi8(10));
  m.tick = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('`'));
  m.semi = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8(';'));
  *z = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8(kCtrlZ));
  return m;
}

__attribute__((target("avx512bw,popcnt"), flatten)) std::size_t MarkAvx512(
    const char* p, std::size_t n, CharMarks* marks) {
  return MarkAll(p, n, marks, Mark64Avx512);
}
#endif

std::size_t MarkPlain(const char* p, std::size_t n, CharMarks* marks) {
#if KESTO_MARKS_X86
  return MarkAll(p, n, marks, Mark64Sse2);
#else
  return MarkAll(p, n, marks, [](const char* q, std::uint64_t* z) {
    return MarkFew(q, 64, z);
  });
#endif
}

using MarkFunction = std::size_t (*)(const char*, std::size_t, CharMarks*);

MarkFunction FunctionOf(MarkWith with) {
#if KESTO_MARKS_X86
  if (with == MarkWith::kAvx512) return MarkAvx512;
  if (with == MarkWith::kAvx2) return MarkAvx2;
#endif
  (void)with;
  return MarkPlain;
}

// The fastest the processor runs, chosen once.
MarkFunction Chosen() {
  for (MarkWith with : {MarkWith::kAvx512, MarkWith::kAvx2})
    if (CanMarkWith(with)) return FunctionOf(with);
  return MarkPlain;
}

}  // namespace

bool CanMarkWith(MarkWith with) {
  switch (with) {
    case MarkWith::kPlain:
      return true;
#if KESTO_MARKS_X86
    case MarkWith::kAvx2:
      return __builtin_cpu_supports("avx2");
    case MarkWith::kAvx512:
      return __builtin_cpu_supports("avx512bw");
#else
    default:
      return false;
#endif
  }
  return false;
}

std::size_t MarkCharsWith(MarkWith with, const char* p, std::size_t n,
                          CharMarks* marks) {
  return FunctionOf(with)(p, n, marks);
}

std::size_t MarkChars(const char* p, std::size_t n, CharMarks* marks) {
  static const MarkFunction chosen = Chosen();
  return chosen(p, n, marks);
}
