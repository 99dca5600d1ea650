/*
 * Checks the conversion of PC colours to terminal colours against fixed tables: the SGR sequences
 * in the modes with colours, the nearest palette entry, the choice of mode from the facts about a
 * terminal, and the swap between PC and terminal numbering. The table tests run each row through
 * the palette functions and name the row in a failure. Those functions take plain values, so no
 * terminal is set up; curses comes in only through tiparm, which formats real setaf strings for
 * SetafTakesRgb.
 */
#include "term/palette.h"

#include <curses.h>
#include <gtest/gtest.h>
#include <term.h>

#include <string>
#include <vector>

namespace {

// The foreground is checked for all sixteen colours, the background only for 0-7, as an attribute
// has three bits for it. Bright colours show how the modes differ: colour 9 is 94 with sixteen
// colours but 34 with eight, where bold has to supply the brightness.
TEST(Palette, EachPcColourInEachMode) {
  struct Row {
    int pc;
    const char* rgb;      // the PC's own value
    // For colour 8 (85, 85, 85) this is 240, the ramp's grey 88, which is nearer than the cube's
    // 95.
    int nearest;          // nearest 256-colour entry
    const char* sixteen;  // the terminal's own colour, foreground
    const char* eight;    // the same with 8 colours, bold aside
  };
  const std::vector<Row> rows = {
      {0, "0;0;0", 16, "30", "30"},        {1, "0;0;170", 19, "34", "34"},
      {2, "0;170;0", 34, "32", "32"},      {3, "0;170;170", 37, "36", "36"},
      {4, "170;0;0", 124, "31", "31"},     {5, "170;0;170", 127, "35", "35"},
      {6, "170;85;0", 130, "33", "33"},    {7, "170;170;170", 248, "37", "37"},
      {8, "85;85;85", 240, "90", "30"},    {9, "85;85;255", 63, "94", "34"},
      {10, "85;255;85", 83, "92", "32"},   {11, "85;255;255", 87, "96", "36"},
      {12, "255;85;85", 203, "91", "31"},  {13, "255;85;255", 207, "95", "35"},
      {14, "255;255;85", 227, "93", "33"}, {15, "255;255;255", 231, "97", "37"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE("colour " + std::to_string(r.pc));
    EXPECT_EQ(Nearest256(PcRgb(r.pc)), r.nearest);
    EXPECT_EQ(ForegroundSgr(r.pc, ColorMode::kRgb),
              std::string("\x1b[38;2;") + r.rgb + "m");
    EXPECT_EQ(ForegroundSgr(r.pc, ColorMode::k256),
              "\x1b[38;5;" + std::to_string(r.nearest) + "m");
    EXPECT_EQ(ForegroundSgr(r.pc, ColorMode::kSixteen),
              std::string("\x1b[") + r.sixteen + "m");
    EXPECT_EQ(ForegroundSgr(r.pc, ColorMode::kEight),
              std::string("\x1b[") + r.eight + "m");
    if (r.pc < 8) {
      EXPECT_EQ(BackgroundSgr(r.pc, ColorMode::kRgb),
                std::string("\x1b[48;2;") + r.rgb + "m");
      EXPECT_EQ(BackgroundSgr(r.pc, ColorMode::k256),
                "\x1b[48;5;" + std::to_string(r.nearest) + "m");
      // Skipping the first digit turns a foreground code into its background one: "34" leaves "4",
      // which gives 44. This holds only for the codes 30-37, which the colours below 8 have.
      EXPECT_EQ(BackgroundSgr(r.pc, ColorMode::kSixteen),
                std::string("\x1b[4") + (r.sixteen + 1) + "m");
    }
  }
}

// Measures the distance here rather than with the palette's own helper, so that a slip in that
// helper or in the search bounds can show. EXPECT_LE also accepts an equally near entry: which one
// wins a tie is not checked.
TEST(Palette, NearestEntryIsNearest) {
  // Against every entry, for colours between the cube's levels and near
  // the grey ramp.
  for (Rgb c : {Rgb{0xAA, 0x55, 0x00}, Rgb{1, 2, 3}, Rgb{200, 201, 199},
                Rgb{114, 115, 116}, Rgb{255, 0, 128}}) {
    int got = Nearest256(c);
    auto d = [&](int i) {
      Rgb e = Rgb256(i);
      return (e.r - c.r) * (e.r - c.r) + (e.g - c.g) * (e.g - c.g) +
             (e.b - c.b) * (e.b - c.b);
    };
    for (int i = 16; i < 256; ++i) EXPECT_LE(d(got), d(i)) << i;
  }
  EXPECT_EQ(Rgb256(16), (Rgb{0, 0, 0}));
  // 130 lies 114 past the cube's start, and 114 = 3 * 36 + 1 * 6 + 0: levels 3, 1 and 0, which are
  // 175, 95 and 0.
  EXPECT_EQ(Rgb256(130), (Rgb{175, 95, 0}));
  EXPECT_EQ(Rgb256(231), (Rgb{255, 255, 255}));
  EXPECT_EQ(Rgb256(232), (Rgb{8, 8, 8}));
  // The last grey is 8 + 10 * 23 = 238, so the ramp stops short of white.
  EXPECT_EQ(Rgb256(255), (Rgb{238, 238, 238}));
}

// Serves as the `expand` of SetafTakesRgb. The view is copied first because tiparm needs a
// terminated string, and the result is copied out of tiparm's own buffer. A null result becomes an
// empty string, in which no RGB form is found.
std::string Expand(std::string_view cap, int value) {
  std::string s(cap);
  const char* out = tiparm(s.c_str(), value);
  return out ? out : "";
}

TEST(Palette, ChoiceByTerminal) {
  // setaf of the direct-colour entries and of xterm-256color, as terminfo
  // has them.
  const std::string xterm_direct =
      "\x1b[%?%p1%{8}%<%t3%p1%d%e38:2::%p1%{65536}%/%d:%p1%{256}%/%{255}%&%d:"
      "%p1%{255}%&%d%;m";
  const std::string vte_direct =
      "\x1b[%?%p1%{8}%<%t3%p1%d%e38;2;%p1%{65536}%/%d;%p1%{256}%/%{255}%&%d;"
      "%p1%{255}%&%d%;m";
  const std::string xterm_256 =
      "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m";
  // The value tried, 0xAA5500, is far above 8 and 16, so each string takes its last branch: the
  // first two give 38:2::170:85:0 and 38;2;170;85;0, the indexed one 38;5;11162880.
  EXPECT_TRUE(SetafTakesRgb(xterm_direct, Expand));
  EXPECT_TRUE(SetafTakesRgb(vte_direct, Expand));
  EXPECT_FALSE(SetafTakesRgb(xterm_256, Expand));

  struct Case {
    const char* name;
    ColorFacts facts;
    ColorMode want;
  };
  // 2^24 colours. Being above 256, such an entry counts as direct colour if either the RGB flag or
  // setaf_takes_rgb is set; with neither it is used as a 256-colour palette.
  const int direct = 0x1000000;
  // Facts of five values leave setaf_setab true; the last case turns it off, which outranks
  // COLORTERM. 88 colours fall back to sixteen because the palette needs 256.
  const std::vector<Case> cases = {
      {"RGB flag", {direct, true, false, "", ""}, ColorMode::kRgb},
      {"setaf takes RGB", {direct, false, true, "", ""}, ColorMode::kRgb},
      {"many colours, indexed setaf",
       {direct, false, false, "", ""},
       ColorMode::k256},
      {"256 colours", {256, false, false, "", ""}, ColorMode::k256},
      {"256 colours, COLORTERM truecolor",
       {256, false, false, "truecolor", ""},
       ColorMode::kRgb},
      {"16 colours, COLORTERM 24bit",
       {16, false, false, "24bit", ""},
       ColorMode::kRgb},
      {"16 colours", {16, false, false, "", ""}, ColorMode::kSixteen},
      {"88 colours", {88, false, false, "", ""}, ColorMode::kSixteen},
      {"8 colours", {8, false, false, "", ""}, ColorMode::kEight},
      {"no colours, COLORTERM truecolor",
       {-1, false, false, "truecolor", ""},
       ColorMode::kNone},
      {"terminal's own palette on a direct entry",
       {direct, true, true, "truecolor", "terminal"},
       ColorMode::kSixteen},
      {"terminal's own palette, 256",
       {256, false, false, "", "terminal"},
       ColorMode::kSixteen},
      {"terminal's own palette, 8",
       {8, false, false, "", "terminal"},
       ColorMode::kEight},
      {"terminal's own palette, 2",
       {2, false, false, "", "terminal"},
       ColorMode::kNone},
      {"terminal's own palette, none",
       {-1, false, false, "", "terminal"},
       ColorMode::kNone},
      {"unknown choice", {256, false, false, "", "cga"}, ColorMode::k256},
      {"256 colours without setab",
       {256, false, false, "truecolor", "", false},
       ColorMode::kNone},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ChooseColorMode(c.facts), c.want) << c.name;

  // The terminal's own setaf draws its own colours, unless its colour
  // numbers are 24-bit values.
  struct Drawn {
    const char* name;
    ColorMode mode;
    ColorFacts facts;
    bool by_setaf;
  };
  // With exactly 256 colours setaf_takes_rgb alone does not make an entry direct, as that takes
  // more than 256, so setaf still draws there.
  const std::vector<Drawn> drawn = {
      {"16 colours", ColorMode::kSixteen, {256, false, false, "", ""}, true},
      {"8 colours", ColorMode::kEight, {8, false, false, "", ""}, true},
      {"own on RGB flag",
       ColorMode::kSixteen,
       {direct, true, false, "", ""},
       false},
      {"own on setaf of RGB",
       ColorMode::kSixteen,
       {direct, false, true, "", ""},
       false},
      {"own, 256, setaf of RGB",
       ColorMode::kSixteen,
       {256, false, true, "", ""},
       true},
      {"256 colours", ColorMode::k256, {256, false, false, "", ""}, false},
      {"24-bit colour", ColorMode::kRgb, {256, false, false, "", ""}, false},
  };
  for (const Drawn& d : drawn)
    EXPECT_EQ(SetafDraws(d.mode, d.facts), d.by_setaf) << d.name;
}

}  // namespace

TEST(Palette, TerminalNumbers) {
  // PC blue is the terminal's 4, PC red its 1; bright keeps its bit.
  EXPECT_EQ(AnsiColor(1), 4);
  EXPECT_EQ(AnsiColor(12), 9);
  for (int pc = 0; pc < 16; ++pc) EXPECT_EQ(PcColor(AnsiColor(pc)), pc) << pc;
}
