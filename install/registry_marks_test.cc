#include "install/registry_marks.h"

#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <string>
#include <vector>

namespace {

// The marks as the definition has them, a character at a time.
std::size_t MarkOneByOne(const std::string& text,
                         std::vector<CharMarks>* marks) {
  marks->assign((text.size() + 63) / 64, CharMarks{});
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == 0x1A) return i;
    CharMarks& m = (*marks)[i / 64];
    const std::uint64_t bit = std::uint64_t{1} << (i % 64);
    if (c == '\r') m.cr |= bit;
    if (c == '\n') m.lf |= bit;
    if (c <= 10) m.low |= bit;
    if (c == '`') m.tick |= bit;
    if (c == ';') m.semi |= bit;
  }
  return text.size();
}

// Every way of marking the processor has, on texts of every length up to a
// few runs, the characters looked for anywhere (a Ctrl-Z rarely, so that
// most texts are marked to their end), and every other character too.
TEST(RegistryMarksTest, EveryWayMarksAsOneCharacterAtATime) {
  std::mt19937 rng(20261225);
  const char kept[] = {'\r', '\n', '`', 0, 7, 8, 9, 10, 11, 'a', ';'};
  for (MarkWith with : {MarkWith::kPlain, MarkWith::kAvx2, MarkWith::kAvx512}) {
    if (!CanMarkWith(with)) continue;
    for (int round = 0; round < 3000; ++round) {
      std::string text(rng() % 300, 'x');
      for (char& c : text) {
        const unsigned pick = rng() % 8;
        c = pick < 4 ? kept[rng() % sizeof kept] : static_cast<char>(rng());
        if (c == 0x1A && rng() % 20 != 0) c = 'z';
      }
      std::vector<CharMarks> want;
      const std::size_t want_end = MarkOneByOne(text, &want);
      // The marks after the end are never looked at.
      std::vector<CharMarks> got(want.size() + 1);
      const std::size_t end =
          MarkCharsWith(with, text.data(), text.size(), got.data());
      ASSERT_EQ(end, want_end) << static_cast<int>(with) << " round " << round;
      for (std::size_t k = 0; k * 64 < end; ++k) {
        ASSERT_EQ(got[k].cr, want[k].cr) << round << " run " << k;
        ASSERT_EQ(got[k].lf, want[k].lf) << round << " run " << k;
        ASSERT_EQ(got[k].low, want[k].low) << round << " run " << k;
        ASSERT_EQ(got[k].tick, want[k].tick) << round << " run " << k;
        ASSERT_EQ(got[k].semi, want[k].semi) << round << " run " << k;
      }
    }
  }
}

// Every way of looking the processor has takes the same runs of ordinary
// lines, counts the same comments among them and stops at the same run, as
// the plain one: texts of lines each ended by CR LF, now and then a comment
// or one that is not ordinary.
TEST(RegistryMarksTest, EveryWayScansOrdinaryLinesAlike) {
  std::mt19937 rng(20261225);
  const std::string odd[] = {";c",
                             "\x1a",
                             "\n",
                             "\r",
                             "\x07",
                             "Kestrovar",
                             "123456789",
                             "a;b",
                             "\t",
                             "\x0b",
                             std::string(70, 'w')};
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    while (text.size() < 64 * 8) {
      const unsigned pick = rng() % 150;
      if (pick < std::size(odd)) {
        text += odd[pick];
      } else {
        text += "Module " + std::to_string(rng() % 100000);
      }
      text += "\r\n";
    }
    const std::size_t base = rng() % 3 * 64;
    const OrdinaryScan from{.line_start = base + rng() % 2,
                            .starts_before = rng() % 2 == 0 ? 0 : ~0ull,
                            .cr_before = false};
    OrdinaryScan want = from;
    const std::size_t want_stop = ScanOrdinaryWith(
        MarkWith::kPlain, text.data(), base, text.size(), &want);
    for (MarkWith with : {MarkWith::kAvx2, MarkWith::kAvx512}) {
      if (!CanMarkWith(with)) continue;
      OrdinaryScan got = from;
      ASSERT_EQ(ScanOrdinaryWith(with, text.data(), base, text.size(), &got),
                want_stop)
          << static_cast<int>(with) << " round " << round;
      ASSERT_EQ(got.line_start, want.line_start) << round;
      ASSERT_EQ(got.starts_before, want.starts_before) << round;
      ASSERT_EQ(got.cr_before, want.cr_before) << round;
      ASSERT_EQ(got.crs, want.crs) << round;
      ASSERT_EQ(got.comments, want.comments) << round;
    }
  }
}

}  // namespace
