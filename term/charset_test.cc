#include "term/charset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/cp437.h"

void PrintTo(const CellGlyph& g, std::ostream* os) {
  *os << '"';
  for (unsigned char c : g.bytes) {
    if (c >= 0x20 && c < 0x7F) {
      *os << c;
    } else {
      *os << "\\x" << std::hex << int{c} << std::dec;
    }
  }
  *os << '"' << (g.line_drawing ? " (line drawing)" : "");
}

namespace {

// xterm's acsc: every line-drawing character is there.
constexpr char kXtermAcsc[] =
    "``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";

TEST(Charset, Choice) {
  struct Case {
    const char* choice;
    bool bbs;
    const char* codeset;
    Charset want;
  };
  const std::vector<Case> cases = {
      {"", false, "UTF-8", Charset::kUtf8},
      {"", false, "utf8", Charset::kUtf8},
      {"", false, "IBM437", Charset::kCp437},
      {"", false, "CP437", Charset::kCp437},
      {"", false, "ISO-8859-1", Charset::kLocale},
      {"", false, "ANSI_X3.4-1968", Charset::kLocale},
      {"", true, "UTF-8", Charset::kCp437},
      {"utf8", true, "ISO-8859-1", Charset::kUtf8},
      {"cp437", false, "UTF-8", Charset::kCp437},
      {"ascii", true, "UTF-8", Charset::kAscii},
      {"latin1", false, "UTF-8", Charset::kUtf8},  // no such choice
  };
  for (const Case& c : cases)
    EXPECT_EQ(ChooseCharset(c.choice, c.bbs, c.codeset), c.want)
        << c.choice << " " << c.bbs << " " << c.codeset;
}

// Each table keeps C0 controls and DEL away from the terminal, and bytes
// 80h-9Fh where the terminal is neither UTF-8 nor CP437.
void ExpectSafe(const GlyphTable& t, bool c1_allowed) {
  for (int b = 0; b < 256; ++b) {
    ASSERT_FALSE(t[b].bytes.empty()) << b;
    for (unsigned char c : t[b].bytes) {
      EXPECT_TRUE(c >= 0x20 && c != 0x7F) << "byte " << b;
      if (!c1_allowed) {
        EXPECT_FALSE(c >= 0x80 && c <= 0x9F) << "byte " << b;
      }
    }
  }
}

TEST(Charset, GlyphTables) {
  const Encoder latin1 = CodesetEncoder("ISO-8859-1");
  const Encoder ascii = CodesetEncoder("ANSI_X3.4-1968");
  const GlyphTable utf8 = BuildGlyphTable(Charset::kUtf8, nullptr, "");
  const GlyphTable cp437 = BuildGlyphTable(Charset::kCp437, nullptr, "");
  const GlyphTable in_latin1 =
      BuildGlyphTable(Charset::kLocale, latin1, kXtermAcsc);
  const GlyphTable in_c = BuildGlyphTable(Charset::kLocale, ascii, kXtermAcsc);
  const GlyphTable in_c_no_acs = BuildGlyphTable(Charset::kLocale, ascii, "");
  const GlyphTable pure = BuildGlyphTable(Charset::kAscii, nullptr, "");
  ExpectSafe(utf8, true);
  ExpectSafe(cp437, true);
  ExpectSafe(in_latin1, false);
  ExpectSafe(in_c, false);
  ExpectSafe(pure, false);

  struct Case {
    int pc;
    CellGlyph utf8, cp437, latin1, c_locale, c_no_acs, ascii;
  };
  const CellGlyph box_corner{"l", true};
  const std::vector<Case> cases = {
      {'A', {"A"}, {"A"}, {"A"}, {"A"}, {"A"}, {"A"}},
      {0x82, {"\xc3\xa9"}, {"\x82"}, {"\xe9"}, {"e"}, {"e"}, {"e"}},  // e acute
      {0x9C, {"\xc2\xa3"}, {"\x9c"}, {"\xa3"}, {"}", true}, {"L"}, {"L"}},
      {0xC9, {"\xe2\x95\x94"}, {"\xc9"}, box_corner, box_corner, {"+"}, {"+"}},
      {0xC4,
       {"\xe2\x94\x80"},
       {"\xc4"},
       {"q", true},
       {"q", true},
       {"-"},
       {"-"}},
      {0xCD,
       {"\xe2\x95\x90"},
       {"\xcd"},
       {"q", true},
       {"q", true},
       {"="},
       {"="}},
      {0xB1,
       {"\xe2\x96\x92"},
       {"\xb1"},
       {"a", true},
       {"a", true},
       {"#"},
       {"#"}},
      {0xE3, {"\xcf\x80"}, {"\xe3"}, {"{", true}, {"{", true}, {"p"}, {"p"}},
      // xterm's line-drawing set has no arrows.
      {0x10, {"\xe2\x96\xba"}, {">"}, {">"}, {">"}, {">"}, {">"}},
      {0x01, {"\xe2\x98\xba"}, {"o"}, {"o"}, {"o"}, {"o"}, {"o"}},
      {0x7F, {"\xe2\x8c\x82"}, {"^"}, {"^"}, {"^"}, {"^"}, {"^"}},
      {0x00, {" "}, {" "}, {" "}, {" "}, {" "}, {" "}},
      {0xFF, {" "}, {" "}, {" "}, {" "}, {" "}, {" "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("byte " + std::to_string(c.pc));
    EXPECT_EQ(utf8[c.pc], c.utf8);
    EXPECT_EQ(cp437[c.pc], c.cp437);
    EXPECT_EQ(in_latin1[c.pc], c.latin1);
    EXPECT_EQ(in_c[c.pc], c.c_locale);
    EXPECT_EQ(in_c_no_acs[c.pc], c.c_no_acs);
    EXPECT_EQ(pure[c.pc], c.ascii);
  }
  // Every PC character has a stand-in of its own: '?' is the question
  // marks' alone.
  for (int b = 1; b < 256; ++b) {
    if (b == '?' || b == 0xA8) continue;
    EXPECT_NE(AsciiStandIn(Cp437Glyph(static_cast<std::uint8_t>(b))), '?') << b;
  }
}

TEST(Charset, AcscWithoutPrintableCharactersIsNotUsed) {
  // pcansi's acsc names CP437 bytes: they are no use to a Latin-1 terminal.
  const GlyphTable t = BuildGlyphTable(
      Charset::kLocale, CodesetEncoder("ISO-8859-1"), "l\332q\304j\331");
  EXPECT_EQ(t[0xDA], (CellGlyph{"+"}));
  EXPECT_EQ(t[0xC4], (CellGlyph{"-"}));
}

TEST(Charset, KeysReadInTheSameSet) {
  auto latin1 = CodesetKeyBytes("ISO-8859-1");
  EXPECT_EQ(latin1[0xE9 - 0x80], 0x82);  // e acute
  EXPECT_EQ(latin1[0xFC - 0x80], 0x81);  // u umlaut
  EXPECT_EQ(latin1[0xA3 - 0x80], 0x9C);  // pound sign
  EXPECT_EQ(latin1[0xA9 - 0x80], 0);     // copyright: not in CP437
  EXPECT_EQ(latin1[0x85 - 0x80], 0);     // a C1 control
  auto koi8 = CodesetKeyBytes("KOI8-R");
  EXPECT_EQ(koi8[0x80 - 0x80], 0xC4);  // its horizontal line
  auto ascii = CodesetKeyBytes("ANSI_X3.4-1968");
  for (std::uint8_t b : ascii) EXPECT_EQ(b, 0);

  // A byte with the eighth bit set is read as Meta only where it cannot be
  // a character: never in CP437 or Latin-1.
  KeyForms forms;
  SetKeyCharset(forms, Charset::kCp437, "UTF-8");
  EXPECT_EQ(forms.charset, KeyCharset::kCp437);
  EXPECT_FALSE(forms.meta_bytes);
  SetKeyCharset(forms, Charset::kUtf8, "ISO-8859-1");
  EXPECT_EQ(forms.charset, KeyCharset::kUtf8);
  EXPECT_TRUE(forms.meta_bytes);
  SetKeyCharset(forms, Charset::kLocale, "ISO-8859-1");
  EXPECT_EQ(forms.charset, KeyCharset::kEightBit);
  EXPECT_EQ(forms.high[0xE9 - 0x80], 0x82);
  EXPECT_FALSE(forms.meta_bytes);
  SetKeyCharset(forms, Charset::kLocale, "ANSI_X3.4-1968");
  EXPECT_EQ(forms.charset, KeyCharset::kEightBit);
  EXPECT_TRUE(forms.meta_bytes);
  // ASCII output: keys as the locale sends them.
  SetKeyCharset(forms, Charset::kAscii, "UTF-8");
  EXPECT_EQ(forms.charset, KeyCharset::kUtf8);
  EXPECT_TRUE(forms.meta_bytes);
}

}  // namespace
