/*
 * Pins down the strict reading of UTF-8 at three levels: the decoder itself, the conversion to
 * CP437 and the cleaning of text for a terminal. Each test runs a table or list of byte strings
 * and names the failing entry in its message. The same overlong and surrogate forms recur at each
 * level, because both converters must treat them as no character.
 */
#include "runtime/utf8.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/cp437.h"

namespace {

TEST(Utf8Test, DecodesOnlyTheShortestFormOfEachCharacter) {
  struct Case {
    const char* what;
    // A std::string rather than a C string, so that the NUL case can hold a zero byte: built from
    // a plain literal it would come out empty.
    std::string bytes;
    char32_t c;
    std::size_t length;  // 0: no character
  } cases[] = {
      {"ASCII", "A", U'A', 1},
      {"NUL", std::string(1, '\0'), 0, 1},
      {"two bytes, the least", "\xc2\x80", 0x80, 2},
      {"two bytes, the most", "\xdf\xbf", 0x7FF, 2},
      {"three bytes, the least", "\xe0\xa0\x80", 0x800, 3},
      {"three bytes, before the surrogates", "\xed\x9f\xbf", 0xD7FF, 3},
      {"three bytes, after the surrogates", "\xee\x80\x80", 0xE000, 3},
      {"four bytes, the least", "\xf0\x90\x80\x80", 0x10000, 4},
      {"four bytes, the last character", "\xf4\x8f\xbf\xbf", 0x10FFFF, 4},
      {"only the first character counts", "\xc3\xa9x", 0xE9, 2},
      {"overlong backslash in two bytes", "\xc1\x9c", 0, 0},
      {"overlong slash in two bytes", "\xc0\xaf", 0, 0},
      {"overlong NUL in two bytes", "\xc0\x80", 0, 0},
      {"overlong backslash in three bytes", "\xe0\x81\x9c", 0, 0},
      {"overlong in three bytes, the most", "\xe0\x9f\xbf", 0, 0},
      {"overlong slash in four bytes", "\xf0\x80\x80\xaf", 0, 0},
      {"overlong in four bytes, the most", "\xf0\x8f\xbf\xbf", 0, 0},
      {"first surrogate", "\xed\xa0\x80", 0, 0},
      {"last surrogate", "\xed\xbf\xbf", 0, 0},
      {"past U+10FFFF", "\xf4\x90\x80\x80", 0, 0},
      {"lead byte F5h", "\xf5\x80\x80\x80", 0, 0},
      {"lead byte FFh", "\xff", 0, 0},
      {"a continuation byte alone", "\x80", 0, 0},
      {"a C1 control as one byte", "\x9b", 0, 0},
      {"cut short", "\xe2\x82", 0, 0},
      {"broken by ASCII", "\xe2x\xac", 0, 0},
      {"empty", "", 0, 0},
  };
  for (const Case& c : cases) {
    Utf8Char u = DecodeUtf8(c.bytes);
    EXPECT_EQ(u.length, c.length) << c.what;
    // The value counts only after a successful decode. Length is what tells failure from NUL,
    // since both give c = 0 but NUL has length 1.
    if (c.length > 0) {
      EXPECT_EQ(u.c, c.c) << c.what;
    }
  }
}

TEST(Utf8Test, TextBecomesCp437OnlyWhenItIsStrictUtf8) {
  // C3 89 is U+00C9, which CP437 has at 90h; the ASCII bytes stay as they are.
  EXPECT_EQ(Utf8ToCp437("C:\\CAF\xc3\x89"), "C:\\CAF\x90");
  for (const char* bad : {"C:\xc1\x9cLORD", "C:\xc0\xafLORD", "C:\xe0\x81\x9c",
                          "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xc3"})
    EXPECT_FALSE(Utf8ToCp437(bad)) << bad;
}

TEST(Utf8Test, PrintableTurnsEveryControlIntoAQuestionMark) {
  // Some literals are split after a hex escape because the escape takes every hex digit that
  // follows: "\x7fb" would be one escape, not DEL and "b". Where decoding fails, only one byte is
  // consumed and the next is judged afresh. So ED A0 80 keeps ED and A0, which lie outside
  // 80h-9Fh, and turns 80 into "?".
  struct Case {
    const char* what;
    std::string text;
    std::string printable;
  } cases[] = {
      {"plain text", "C:\\LORD /srv/dos", "C:\\LORD /srv/dos"},
      {"characters beyond ASCII stay",
       "caf\xc3\xa9 \xe2\x94\x80 \xf0\x9f\x98\x80",
       "caf\xc3\xa9 \xe2\x94\x80 \xf0\x9f\x98\x80"},
      {"no-break space (U+00A0) stays",
       "a\xc2\xa0"
       "b",
       "a\xc2\xa0"
       "b"},
      {"ESC, CR, LF, tab, BEL", "\x1b[2J\r\n\t\a", "?[2J????"},
      {"NUL", std::string("a\0b", 3), "a?b"},
      {"DEL",
       "a\x7f"
       "b",
       "a?b"},
      {"C1 CSI as one byte",
       "a\x9b"
       "2J",
       "a?2J"},
      {"C1 CSI as UTF-8 (U+009B)",
       "a\xc2\x9b"
       "2J",
       "a?2J"},
      {"first and last C1 as UTF-8", "\xc2\x80\xc2\x9f", "??"},
      {"other bytes that are no UTF-8 stay", "a\xff\xc1\xbf\xed\xa0\xbf",
       "a\xff\xc1\xbf\xed\xa0\xbf"},
      {"a surrogate's C1 byte", "\xed\xa0\x80", "\xed\xa0?"},
      {"an overlong ESC", "\xc1\x9c\xc0\x9b[2J", "\xc1?\xc0?[2J"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Printable(c.text), c.printable) << c.what;
}

}  // namespace
