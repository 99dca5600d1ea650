#include "install/registry_marks.h"

#include <algorithm>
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

// What ScanOrdinary looks for in 64 characters, bit i for character i.
struct Looked {
  std::uint64_t cr, lf, semi;
  std::uint64_t other;  ///< a Ctrl-Z, or code 10 or less but an LF
};

// What ScanOrdinary looks for, from the marks `m` and Ctrl-Zs `z`.
Looked LookedOf(const CharMarks& m, std::uint64_t z) {
  return {m.cr, m.lf, m.semi, (m.low & ~m.lf) | z};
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
      return i + std::countr_zero(z);
    }
  }
  if (i < n) {
    std::uint64_t z = 0;
    CharMarks& m = marks[i / 64];
    m = MarkFew(p + i, n - i, &z);
    if (z != 0) {
      CutAt(m, z);
      return i + std::countr_zero(z);
    }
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

Looked LookSse2(const char* p) {
  std::uint64_t z;
  const CharMarks m = Mark64Sse2(p, &z);
  return LookedOf(m, z);
}

__attribute__((target("avx2,popcnt"))) Looked LookAvx2(const char* p) {
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i b =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  // Codes below 10, or 26: all but the LF of those looked for.
  const __m256i nine = _mm256_set1_epi8(9);
  const __m256i z = _mm256_set1_epi8(kCtrlZ);
  const __m256i other_a = _mm256_or_si256(
      _mm256_cmpeq_epi8(_mm256_min_epu8(a, nine), a), _mm256_cmpeq_epi8(a, z));
  const __m256i other_b = _mm256_or_si256(
      _mm256_cmpeq_epi8(_mm256_min_epu8(b, nine), b), _mm256_cmpeq_epi8(b, z));
  return {Marks256(a, b, _mm256_set1_epi8('\r')),
          Marks256(a, b, _mm256_set1_epi8('\n')),
          Marks256(a, b, _mm256_set1_epi8(';')),
          Bits32(other_a) | Bits32(other_b) << 32};
}

// Only the first run of 64 of each scan is looked at this way.
__attribute__((target("avx512bw,popcnt"))) Looked LookAvx512(const char* p) {
  std::uint64_t z;
  const CharMarks m = Mark64Avx512(p, &z);
  return LookedOf(m, z);
}
#endif

// ScanOrdinary with `look(q)` looking at the 64 characters at q, and
// stopping at `limit` too.
template <typename Look>
std::size_t ScanAll(const char* p, std::size_t base, std::size_t n,
                    std::size_t limit, OrdinaryScan* scan, Look look) {
  constexpr std::size_t skipped = kSkippedLength;
  std::size_t i = scan->line_start;
  std::uint64_t before = scan->starts_before;
  bool cr_before = scan->cr_before;
  std::uint64_t crs = 0;
  std::uint64_t comments = 0;
  std::uint64_t in = i >= base ? std::uint64_t{1} << (i - base) : 0;
  for (; base + 64 <= std::min(n, limit); base += 64) {
    const Looked w = look(p + base);
    const std::uint64_t cr = w.cr;
    if ((w.other | (w.lf ^ (cr << 1 | (cr_before ? 1 : 0)))) != 0) break;
    // A CR last needs the LF after it.
    if ((cr >> 63) != 0 && (base + 64 >= n || p[base + 64] != '\n')) break;
    const std::uint64_t starts = cr << 2 | in;
    if ((cr & (starts << skipped | before >> (64 - skipped))) != 0) break;
    if (cr != 0) {
      if (base + std::countr_zero(cr) - i >= 64) break;
      i = base + 63 - std::countl_zero(cr) + 2;
    }
    crs += std::popcount(cr);
    comments += std::popcount(w.semi & starts);
    before = starts;
    cr_before = (cr >> 63) != 0;
    in = cr >> 62;
  }
  scan->line_start = i;
  scan->starts_before = before;
  scan->cr_before = cr_before;
  scan->crs += crs;
  scan->comments += comments;
  return base;
}

std::size_t MarkPlain(const char* p, std::size_t n, CharMarks* marks) {
#if KESTO_MARKS_X86
  return MarkAll(p, n, marks, Mark64Sse2);
#else
  return MarkAll(p, n, marks, [](const char* q, std::uint64_t* z) {
    return MarkFew(q, 64, z);
  });
#endif
}

std::size_t ScanPlain(const char* p, std::size_t base, std::size_t n,
                      OrdinaryScan* scan) {
#if KESTO_MARKS_X86
  return ScanAll(p, base, n, n, scan, LookSse2);
#else
  return ScanAll(p, base, n, n, scan, [](const char* q) {
    std::uint64_t z;
    const CharMarks m = MarkFew(q, 64, &z);
    return LookedOf(m, z);
  });
#endif
}

#if KESTO_MARKS_X86
__attribute__((target("avx2,popcnt"), flatten)) std::size_t ScanAvx2(
    const char* p, std::size_t base, std::size_t n, OrdinaryScan* scan) {
  return ScanAll(p, base, n, n, scan, LookAvx2);
}

// The characters `c` of the 64 at q.
__attribute__((target("avx512bw"))) __mmask64 Are(const char* q, char c) {
  return _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(q), _mm512_set1_epi8(c));
}

// After its first run of 64, every line of an ordinary text starts right
// after a CR LF, so what ends the scan is found from the characters
// before each one as well, with no step for each bit: the LFs are those
// after a CR, a line's first character two after one (a comment's
// semicolon), and the CR of a line of kSkippedLength characters that many
// and two after one.
__attribute__((target("avx512bw,popcnt"), flatten)) std::size_t ScanAvx512(
    const char* p, std::size_t base, std::size_t n, OrdinaryScan* scan) {
  const std::size_t from = base;
  base = ScanAll(p, base, n, base + 64, scan, LookAvx512);
  if (base != from + 64) return base;
  std::size_t i = scan->line_start;
  std::uint64_t crs = 0;
  std::uint64_t comments = 0;
  // The CRs that end the run before, as far as the next one needs them.
  std::uint64_t last = (p[base - 2] == '\r' ? std::uint64_t{1} << 62 : 0) |
                       (p[base - 1] == '\r' ? std::uint64_t{1} << 63 : 0);
  std::uint64_t before = scan->starts_before;
  for (; base + 64 <= n; base += 64) {
    const char* q = p + base;
    const __m512i x = _mm512_loadu_si512(q);
    const __mmask64 cr = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('\r'));
    __mmask64 other = _kxor_mask64(
        _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('\n')), Are(q - 1, '\r'));
    other = _kor_mask64(other, _mm512_cmple_epu8_mask(x, _mm512_set1_epi8(9)));
    other =
        _kor_mask64(other, _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8(kCtrlZ)));
    other =
        _kor_mask64(other, _kand_mask64(cr, Are(q - kSkippedLength - 2, '\r')));
    const __mmask64 comment_starts = _kand_mask64(
        _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8(';')), Are(q - 2, '\r'));
    const std::uint64_t c = _cvtmask64_u64(cr);
    // A CR last needs the LF after it.
    const bool lf_after = base + 64 < n && q[64] == '\n';
    const bool too_long = c != 0 && base + std::countr_zero(c) - i >= 64;
    if ((_cvtmask64_u64(other) | ((c >> 63) & (lf_after ? 0 : 1)) |
         (too_long ? 1 : 0)) != 0)
      break;
    if (c != 0) i = base + 63 - std::countl_zero(c) + 2;
    crs += std::popcount(c);
    comments += std::popcount(_cvtmask64_u64(comment_starts));
    before = c << 2 | last >> 62;
    last = c;
  }
  scan->line_start = i;
  scan->starts_before = before;
  scan->cr_before = (last >> 63) != 0;
  scan->crs += crs;
  scan->comments += comments;
  return base;
}
#endif

// The functions of one way of looking.
struct Ways {
  std::size_t (*mark)(const char*, std::size_t, CharMarks*);
  std::size_t (*scan)(const char*, std::size_t, std::size_t, OrdinaryScan*);
};

Ways WaysOf(MarkWith with) {
#if KESTO_MARKS_X86
  if (with == MarkWith::kAvx512) return {MarkAvx512, ScanAvx512};
  if (with == MarkWith::kAvx2) return {MarkAvx2, ScanAvx2};
#endif
  (void)with;
  return {MarkPlain, ScanPlain};
}

// The fastest the processor runs, chosen once.
const Ways& Fastest() {
  static const Ways fastest = [] {
    for (MarkWith with : {MarkWith::kAvx512, MarkWith::kAvx2})
      if (CanMarkWith(with)) return WaysOf(with);
    return WaysOf(MarkWith::kPlain);
  }();
  return fastest;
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
  return WaysOf(with).mark(p, n, marks);
}

std::size_t MarkChars(const char* p, std::size_t n, CharMarks* marks) {
  return Fastest().mark(p, n, marks);
}

namespace {

// The scans count the comments by their starts, so a comment begun in the
// last run taken is counted although its line is not among those taken.
std::size_t Scanned(const char* p, std::size_t stop, OrdinaryScan* scan) {
  if (scan->line_start < stop && p[scan->line_start] == ';') --scan->comments;
  return stop;
}

}  // namespace

std::size_t ScanOrdinaryWith(MarkWith with, const char* p, std::size_t base,
                             std::size_t n, OrdinaryScan* scan) {
  return Scanned(p, WaysOf(with).scan(p, base, n, scan), scan);
}

std::size_t ScanOrdinary(const char* p, std::size_t base, std::size_t n,
                         OrdinaryScan* scan) {
  return Scanned(p, Fastest().scan(p, base, n, scan), scan);
}
