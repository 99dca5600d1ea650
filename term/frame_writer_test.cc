/*
 * Plays the bytes made by FrameBytes, NoticeBytes and KeptScreenText on an emulated terminal and
 * compares what it then shows with the screen model. XtermControls gives a full set of control
 * strings; HandMadeVariants takes some away and sets the emulator's flags to match, so the same
 * screens run against terminals of differing ability. Differences returns an empty string when
 * cells, cursor and visibility agree. A TerminalState is carried from frame to frame and has to
 * describe the emulator's contents, so the tests that compare screens feed the bytes in the order
 * they were made. Screens come from fixed samples and from seeded generators.
 */
#include "term/frame_writer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "runtime/cp437.h"
#include "term/builtin_terms.h"
#include "term/terminal.h"
#include "term/terminfo.h"
#include "tests/support/sample_screens.h"
#include "tests/support/terminfo_look.h"
#include "tests/support/vt_emulator.h"

namespace {

// --- Terminals to play frames on -------------------------------------------

std::string Csi(const std::string& body) { return "\x1b[" + body; }

// Takes ANSI colour numbers 0-15, not PC ones; StyleOf does that conversion. The mode is only
// stored here, and the strings are the same for each mode.
ColorStrings AnsiColors(ColorMode mode) {
  ColorStrings s;
  s.mode = mode;
  s.plain = Csi("m");
  s.bold = Csi("1m");
  s.reverse = Csi("7m");
  // Colours 8-15 use the separate bright range: 3 gives 33 and 11 gives 93, since 11 % 8 is 3.
  s.foreground = [](int n) {
    return Csi((n < 8 ? "3" : "9") + std::to_string(n % 8) + "m");
  };
  // The bright backgrounds start at 100, so 1 gives 41 and 9 gives 101.
  s.background = [](int n) {
    return Csi((n < 8 ? "4" : "10") + std::to_string(n % 8) + "m");
  };
  return s;
}

// An xterm as far as the frame writer may use it.
TerminalControls XtermControls(ColorMode mode = ColorMode::kSixteen) {
  TerminalControls c;
  // The writer counts rows and columns from 0 and the terminal from 1, so row 2, column 4 becomes
  // "3;5H". The absolute column and row strings below add 1 for the same reason, while the
  // relative moves take a plain distance.
  c.move = [](int r, int col) {
    return Csi(std::to_string(r + 1) + ";" + std::to_string(col + 1) + "H");
  };
  c.column = [](int col) { return Csi(std::to_string(col + 1) + "G"); };
  c.right = [](int n) { return Csi(std::to_string(n) + "C"); };
  c.left = [](int n) { return Csi(std::to_string(n) + "D"); };
  c.right1 = Csi("C");
  c.left1 = "\b";
  c.row = [](int r) { return Csi(std::to_string(r + 1) + "d"); };
  c.down = [](int n) { return Csi(std::to_string(n) + "B"); };
  c.up = [](int n) { return Csi(std::to_string(n) + "A"); };
  c.up1 = Csi("A");
  // A line feed is both the one-row move and, at the bottom row, the scroll. As a tty may turn it
  // into CR LF, the column after it counts as known only when a carriage return went before.
  c.down1 = "\n";
  c.carriage_return = "\r";
  c.clear = Csi("H") + Csi("2J");
  c.scroll_up = "\n";
  c.erase_line = Csi("K");
  c.erase_down = Csi("J");
  c.erase_in_background = true;
  // Without colours the writer can judge blanks by reverse video alone, so this must agree with
  // the mode captured by the attribute function below.
  c.colors = mode != ColorMode::kNone;
  // The strings for the ways round the corner are still filled in here, so that a variant can
  // clear this flag and leave just the way it wants to exercise.
  c.corner_safe = true;
  c.wrap_off = Csi("?7l");
  c.wrap_on = Csi("?7h");
  c.insert_char = Csi("@");
  c.insert_on = Csi("4h");
  c.insert_off = Csi("4l");
  // The colour strings are built once and captured by value, so copies of the controls stay usable
  // after this function returns.
  c.attribute = [colors = AnsiColors(mode)](std::optional<std::uint8_t> from,
                                            std::uint8_t to) {
    return AttributeChange(from, to, colors);
  };
  c.glyph = AppendUtf8Glyph;
  c.cursor_hide = Csi("?25l");
  c.cursor_show = Csi("?25h");
  c.cursor_look = [](CursorLook look) {
    return Csi(look == CursorLook::kUnderline ? "3 q" : "1 q");
  };
  c.bell = "\a";
  c.reset = Csi("m") + Csi("39;49m");
  return c;
}

// Pairs the controls given to the writer with the behaviour of the emulator that plays them. The
// two halves must agree: if the controls claim erasing in the background but `bce` is false, the
// emulator leaves other blanks than the writer assumes and the comparison fails.
struct Variant {
  std::string name;
  TerminalControls controls;
  bool autowrap = true, xenl = true;
  ColorMode mode = ColorMode::kSixteen;
  // False when the controls offer no way to write the bottom-right cell without scrolling; the
  // tests then leave that cell out of the comparison.
  bool corner_drawable = true;
  bool bce = true;
};

// The variant's mode is not passed on, as the emulator simply obeys the colour strings it is fed;
// the mode matters when expected cells are computed.
VtEmulator TerminalOf(const Variant& v, int rows = 25, int cols = 80) {
  return VtEmulator(rows, cols, v.autowrap, v.xenl, v.bce);
}

// Terminals that scroll when their bottom-right cell is written, each with
// another way (or none) to write it anyway, and a bare one.
std::vector<Variant> HandMadeVariants() {
  std::vector<Variant> v;
  v.push_back({"xterm", XtermControls()});
  {
    Variant k{"am without xenl, insert character", XtermControls()};
    // Clearing xenl makes the emulator scroll on a write to the corner, and clearing corner_safe
    // tells the writer so. The blocks below repeat this pair and differ in which way round is
    // left.
    k.xenl = false;
    k.controls.corner_safe = false;
    k.controls.wrap_off = k.controls.wrap_on = "";
    k.controls.insert_on = k.controls.insert_off = "";
    v.push_back(k);
  }
  {
    Variant k{"am without xenl, insert mode", XtermControls()};
    k.xenl = false;
    k.controls.corner_safe = false;
    k.controls.wrap_off = k.controls.wrap_on = "";
    // With the single-character insert gone as well as the margin strings, insert mode is the one
    // way left to fill the corner.
    k.controls.insert_char = "";
    v.push_back(k);
  }
  {
    Variant k{"am without xenl, margins switched off", XtermControls()};
    k.xenl = false;
    k.controls.corner_safe = false;
    // The margin strings stay and the single insert goes. The insert mode strings are still there
    // too, so this variant also depends on which way the writer tries first.
    k.controls.insert_char = "";
    v.push_back(k);
  }
  {
    Variant k{"am without xenl and no way round", XtermControls()};
    k.xenl = false;
    k.controls.corner_safe = false;
    k.controls.wrap_off = k.controls.wrap_on = "";
    k.controls.insert_char = "";
    k.controls.insert_on = k.controls.insert_off = "";
    k.corner_drawable = false;
    v.push_back(k);
  }
  {
    Variant k{"bare: cup only, eight colours",
              XtermControls(ColorMode::kEight)};
    k.mode = ColorMode::kEight;
    // A null function or an empty string marks a control as lacking, so the cursor can be moved by
    // `move` alone and each blank has to be written out.
    k.controls.column = k.controls.right = k.controls.left = nullptr;
    k.controls.row = k.controls.down = k.controls.up = nullptr;
    k.controls.right1 = k.controls.left1 = k.controls.carriage_return = "";
    k.controls.up1 = k.controls.down1 = "";
    k.controls.erase_line = k.controls.erase_down = "";
    k.controls.cursor_look = nullptr;
    v.push_back(k);
  }
  {
    Variant k{"no colours", XtermControls(ColorMode::kNone)};
    k.mode = ColorMode::kNone;
    v.push_back(k);
  }
  {
    // Erasing leaves the terminal's own colours: of no use with colours,
    // plain blanks without.
    Variant k{"erasing without bce", XtermControls()};
    // Both flags change together: the first is what the writer believes, the second what the
    // emulator does. With colours on, an erased blank would have the wrong background, so the
    // writer has to send spaces.
    k.controls.erase_in_background = false;
    k.bce = false;
    v.push_back(k);
    Variant m{"erasing without bce, no colours",
              XtermControls(ColorMode::kNone)};
    m.mode = ColorMode::kNone;
    m.controls.erase_in_background = false;
    m.bce = false;
    v.push_back(m);
  }
  return v;
}

// The cell a model cell should show as on a terminal of colour mode `mode`.
VtCell Expected(const Cell& cell, ColorMode mode) {
  // The expected look comes from the same StyleOf that the attribute strings go through, so a
  // wrong colour mapping would not show up here; the FrameColors tests check the mapping on its
  // own.
  CellStyle style = StyleOf(cell.attr, mode);
  VtCell want{Cp437Glyph(cell.ch), style.fg, style.bg, style.bold,
              style.reverse};
  // Without colours no colour string is sent, so the emulator's cells keep -1, its own colours,
  // while StyleOf reports 0 for both.
  if (mode == ColorMode::kNone) want.fg = want.bg = -1;
  return want;
}

// True when `got` looks like `want`: a space shows no foreground, except
// under a visible cursor, which takes its colour.
bool LooksAlike(const VtCell& got, const VtCell& want, bool under_cursor) {
  // A blank's bold flag is ignored along with its foreground, but background and reverse video
  // must match. A space in grey on black and one in yellow on black therefore pass as equal, and a
  // space on blue does not.
  if (got == want) return true;
  return !under_cursor && want.ch == U' ' && got.ch == U' ' &&
         got.bg == want.bg && got.reverse == want.reverse;
}

// Where the emulated terminal differs from `s`: its cells (all but the
// bottom-right one when `skip_corner`) as they look, the cursor, and whether
// it shows (unless the terminal cannot hide it).
std::string Differences(const VtEmulator& term, const Screen& s, ColorMode mode,
                        bool skip_corner = false, bool can_hide = true) {
  // Sequences the emulator reported as errors count as differences, so a frame fails on them even
  // if its cells came out right.
  std::string out;
  for (const std::string& e : term.errors()) out += "terminal: " + e + "\n";
  const int rows = std::min(term.rows(), kScreenRows);
  const int cols = std::min(term.cols(), kScreenColumns);
  const bool visible =
      CursorLookOf(s.cursor_start, s.cursor_end) != CursorLook::kHidden;
  // The model's 1-based position is cut to the cells that fit and made 0-based: column 75 on a
  // terminal of 60 columns is expected at index 59.
  const int want_row = std::min(s.row, rows) - 1;
  const int want_col = std::min(s.column, cols) - 1;
  int reported = 0;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      // This is the terminal's corner, not the model's. On 30 rows by 100 columns it lies outside
      // the loops and nothing is skipped; on 20 by 60 it is the model's cell at column 60 of row
      // 20.
      if (skip_corner && r == term.rows() - 1 && c == term.cols() - 1) continue;
      const VtCell want = Expected(CellAt(s, c + 1, r + 1), mode);
      const VtCell& got = term.At(r, c);
      const bool under_cursor = visible && r == want_row && c == want_col;
      // The count rises only for cells that differ, and only the first five are described, so a
      // screen that is wrong throughout still gives a short message.
      if (!LooksAlike(got, want, under_cursor) && reported++ < 5) {
        out += "row " + std::to_string(r + 1) + " column " +
               std::to_string(c + 1) + ": U+" +
               std::to_string(static_cast<int>(got.ch)) + " " +
               std::to_string(got.fg) + "/" + std::to_string(got.bg) +
               (got.bold ? " bold" : "") + (got.reverse ? " reverse" : "") +
               ", expected U+" + std::to_string(static_cast<int>(want.ch)) +
               " " + std::to_string(want.fg) + "/" + std::to_string(want.bg) +
               (want.bold ? " bold" : "") + (want.reverse ? " reverse" : "") +
               "\n";
      }
    }
  }
  if (term.row() != want_row || term.col() != want_col)
    out += "cursor at " + std::to_string(term.row()) + "," +
           std::to_string(term.col()) + ", expected " +
           std::to_string(want_row) + "," + std::to_string(want_col) + "\n";
  const CursorLook look = CursorLookOf(s.cursor_start, s.cursor_end);
  // Visibility is compared but not the shape of the cursor, which tests check through cursor_style
  // where the terminal can set it.
  if (can_hide && term.cursor_visible() != (look != CursorLook::kHidden))
    out += "cursor visibility wrong\n";
  return out;
}

// Paints `old` straight onto `term` and sets `state` to match, as if the
// frame writer had shown it.
void PaintDirectly(VtEmulator& term, TerminalState& state, const Screen& old,
                   const TerminalControls& controls, ColorMode mode) {
  // Replaces the caller's state entirely and takes the size from the emulator, so values set
  // beforehand do not survive the call. The cells go in through Set rather than through
  // FrameBytes, so a fault in painting the first screen cannot hide one in the update that
  // follows.
  state = TerminalState{};
  state.rows = term.rows();
  state.cols = term.cols();
  std::string setup = controls.clear;
  for (int r = 0; r < std::min(term.rows(), kScreenRows); ++r)
    for (int c = 0; c < std::min(term.cols(), kScreenColumns); ++c)
      term.Set(r, c, Expected(CellAt(old, c + 1, r + 1), mode));
  state.painted = true;
  state.cells = CellsOf(old);
  // The recorded attribute has to be the one the setup string leaves in force, or the next frame
  // would leave out a colour change it needs.
  state.attr = old.attr;
  setup = controls.attribute(std::nullopt, old.attr);
  setup += controls.move(old.row - 1, old.column - 1);
  // The cursor is recorded where the move above puts it, 0-based. Callers use terminals of at
  // least 25 by 80, so the old cursor's position fits.
  state.row = old.row - 1;
  state.col = old.column - 1;
  const CursorLook look = CursorLookOf(old.cursor_start, old.cursor_end);
  setup +=
      look == CursorLook::kHidden ? controls.cursor_hide : controls.cursor_show;
  state.cursor_visible = look != CursorLook::kHidden;
  // For a hidden cursor, or a terminal that cannot set the look, `cursor_look` stays unset,
  // meaning not known.
  if (controls.cursor_look && look != CursorLook::kHidden) {
    setup += controls.cursor_look(look);
    state.cursor_look = look;
  }
  // Starting from the old count makes the next frame ring just the bells added since; from 0 it
  // would also ring those that belong to the old screen.
  state.bells = old.bells;
  term.Feed(setup);
}

// Makes control bytes readable in failure messages: ESC becomes \E, and other bytes below 0x20 get
// a caret, so 13 + 64 = 77 turns a carriage return into ^M. Bytes from 0x20 up, UTF-8 ones
// included, pass unchanged.
std::string Printable(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == 0x1B) {
      out += "\\E";
    } else if (c < 0x20) {
      out += "^" + std::string(1, static_cast<char>(c + 64));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// --- Screens ---------------------------------------------------------------

// The install screen: a prompt and a painted field holding "C:\LORD", the
// cursor behind it.
Screen FieldScreen() {
  Screen s;
  s.attr = 0x00;
  ScreenClear(s);
  ScreenNewLine(s);
  ScreenSetForeground(s, 2);
  // The title is padded to 29 + 22 + 29 = 80 characters and so covers its whole row in the current
  // colours.
  ScreenWrite(s, std::string(29, ' ') + "Kestrovar Installation" +
                     std::string(29, ' '));
  ScreenNewLine(s);
  ScreenNewLine(s);
  ScreenNewLine(s);
  ScreenWrite(s, "Please enter the path to your main LORD directory:");
  ScreenNewLine(s);
  ScreenSetForeground(s, 10);
  ScreenWrite(s, "Directory: ");
  ScreenSetForeground(s, 15);
  ScreenSetBackground(s, 1);
  // The label before it takes 11 columns, so the field covers columns 12 to 71. The seven
  // characters of the path then lie in 12 to 18, which puts the cursor at 19.
  ScreenWrite(s, std::string(60, '_'));
  ScreenPutChars(s, 12, 7, "C:\\LORD");
  ScreenMoveCursor(s, 19, 7);
  return s;
}

// Draws cells, then the cursor, from the caller's generator, so a fixed seed gives the same series
// again with the same library. Attributes stop at 127 because the terminal state uses bit 7 for
// its own marks.
Screen Random(std::mt19937& rng) {
  ScreenCells cells;
  std::uniform_int_distribution<int> byte(0, 255), attr(0, 127);
  // Runs of equal cells, as real screens have them.
  for (int i = 0; i < kScreenCells;) {
    const Cell cell{static_cast<std::uint8_t>(byte(rng)),
                    static_cast<std::uint8_t>(attr(rng))};
    const int run = std::uniform_int_distribution<int>(1, 30)(rng);
    // The last run is cut at the end of the screen; without the second condition a run of 30 begun
    // near the end would write past the array.
    for (int k = 0; k < run && i < kScreenCells; ++k) cells[i++] = cell;
  }
  // A new Screen also starts its bell count afresh, so the count can fall from one frame to the
  // next when this replaces a mutated screen.
  Screen s;
  SetCells(s, cells);
  s.column = std::uniform_int_distribution<int>(1, 80)(rng);
  s.row = std::uniform_int_distribution<int>(1, 25)(rng);
  return s;
}

// `s` with a few changes of the kinds the program makes.
Screen Mutated(Screen s, std::mt19937& rng) {
  auto cell_at = [&s](int i) -> Cell& {
    // Turns a running index into the 1-based column and row: 0 is column 1 of row 1, and 1999 is
    // column 1999 % 80 + 1 = 80 of row 1999 / 80 + 1 = 25.
    return CellAt(s, i % kScreenColumns + 1, i / kScreenColumns + 1);
  };
  auto pick = [&](int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng);
  };
  // Zero changes are allowed, which covers a frame that equals the one before it.
  const int changes = pick(0, 6);
  for (int i = 0; i < changes; ++i) {
    switch (pick(0, 5)) {
      case 0:  // a few cells
        for (int k = pick(1, 5); k > 0; --k)
          cell_at(pick(0, kScreenCells - 1)) =
              Cell{static_cast<std::uint8_t>(pick(0, 255)),
                   static_cast<std::uint8_t>(pick(0, 127))};
        break;
      case 1: {  // a stretch of text in one colour
        // The stretch may run over the ends of rows but stops at the last cell: from 1990 with a
        // length of 50 it covers ten cells.
        const int at = pick(0, kScreenCells - 1), len = pick(1, 120);
        const auto a = static_cast<std::uint8_t>(pick(0, 127));
        for (int k = at; k < std::min(at + len, kScreenCells); ++k)
          cell_at(k) = Cell{static_cast<std::uint8_t>(pick(32, 126)), a};
        break;
      }
      case 2:  // a scroll
        // A random attribute is set first so that the row scrolled in is not tied to one colour;
        // being on the last row is what makes the new line scroll.
        s.attr = static_cast<std::uint8_t>(pick(0, 127));
        s.column = 1;
        s.row = 25;
        ScreenNewLine(s);
        break;
      case 3:  // the bottom-right cell
        // Has a case of its own because a random pick among 2000 cells would seldom hit the one
        // cell that needs special handling.
        cell_at(kScreenCells - 1) =
            Cell{static_cast<std::uint8_t>(pick(0, 255)),
                 static_cast<std::uint8_t>(pick(0, 127))};
        break;
      case 4:  // the cursor and its look
        s.column = pick(1, 80);
        s.row = pick(1, 25);
        // With an end line of 7 these starts give an underline, a block, a hidden cursor and an
        // underline again, so two of the four picks may change the scan lines but not the look.
        s.cursor_start = std::vector<int>{6, 0, 0x20, 7}[pick(0, 3)];
        s.cursor_end = 7;
        break;
      case 5:
        s.bells += pick(0, 2);
        break;
    }
  }
  return s;
}

// --- Colours ---------------------------------------------------------------

TEST(FrameColors, EveryAttributeShowsItsPcColours) {
  // PC colour -> ANSI colour number, from the two palettes' orders.
  constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  // Checks StyleOf for the 128 attributes with bit 7 clear. For 0x1E the foreground is 14 and the
  // background 1: with sixteen colours that is 8 + 3 = 11 on 4, with eight it is bold 3 on 4.
  for (ColorMode mode : {ColorMode::kSixteen, ColorMode::kEight}) {
    for (int attr = 0; attr < 128; ++attr) {
      SCOPED_TRACE("mode " + std::to_string(static_cast<int>(mode)) +
                   ", attribute " + std::to_string(attr));
      const CellStyle style = StyleOf(static_cast<std::uint8_t>(attr), mode);
      const int fg = attr & 0x0F, bg = (attr >> 4) & 7;
      EXPECT_FALSE(style.reverse);
      EXPECT_EQ(style.bg, kAnsiOfPc[bg]);
      if (mode == ColorMode::kSixteen) {
        EXPECT_EQ(style.fg, (fg & 8) + kAnsiOfPc[fg & 7]);
        EXPECT_FALSE(style.bold) << "bright colours are colours 8-15";
      } else {
        EXPECT_EQ(style.fg, kAnsiOfPc[fg & 7]);
        EXPECT_EQ(style.bold, fg >= 8);
      }
    }
  }
  // Without colours a bright foreground becomes bold and a coloured background reverse video, so
  // 0x1E sets both and grey on black, 0x07, neither.
  EXPECT_EQ(StyleOf(0x1E, ColorMode::kNone), (CellStyle{0, 0, true, true}));
  EXPECT_EQ(StyleOf(0x07, ColorMode::kNone), (CellStyle{0, 0, false, false}));
  // The palettes beyond the terminal's 16 go by its numbers 0-15 as well.
  for (ColorMode mode : {ColorMode::k256, ColorMode::kRgb})
    for (int attr = 0; attr < 128; ++attr)
      EXPECT_EQ(StyleOf(static_cast<std::uint8_t>(attr), mode),
                StyleOf(static_cast<std::uint8_t>(attr), ColorMode::kSixteen));
}

// Tries each pair of attributes below 128 in three modes. The emulator first gets the starting
// attribute from an unknown state, then the change and a letter; the letter's cell shows what the
// terminal ended up with, so leftovers such as bold that was never switched off are found.
TEST(FrameColors, EveryChangeOfAttributeEndsInTheRightOne) {
  for (ColorMode mode :
       {ColorMode::kSixteen, ColorMode::kEight, ColorMode::kNone}) {
    const ColorStrings strings = AnsiColors(mode);
    for (int from = 0; from < 128; ++from) {
      for (int to = 0; to < 128; ++to) {
        // A new emulator for each pair keeps the letter at the top left and carries no attribute
        // over from the pair before.
        VtEmulator term(1, 2);
        term.Feed(AttributeChange(std::nullopt, from, strings));
        const std::string change = AttributeChange(from, to, strings);
        term.Feed(change + "x");
        const VtCell want =
            Expected(Cell{'x', static_cast<std::uint8_t>(to)}, mode);
        ASSERT_EQ(term.At(0, 0), want)
            << "mode " << static_cast<int>(mode) << " from " << from << " to "
            << to << ": " << Printable(change);
        // An unchanged attribute must cost nothing, since frames would otherwise grow with each
        // run of equal cells.
        if (from == to) {
          ASSERT_EQ(change, "");
        }
      }
    }
  }
  // Only what differs is sent.
  const ColorStrings sixteen = AnsiColors(ColorMode::kSixteen);
  // Going from 0x07 to 0x0F touches the foreground only, PC 7 to 15, so the background is not sent
  // again.
  EXPECT_EQ(AttributeChange(0x07, 0x0F, sixteen), "\x1b[97m");
  EXPECT_EQ(AttributeChange(0x0F, 0x1F, sixteen), "\x1b[44m");
  EXPECT_EQ(AttributeChange(0x0F, 0x1E, sixteen), "\x1b[93;44m") << "joined";
  // From an unknown attribute the change has to begin with a reset. The plain string has no
  // parameter of its own, so it appears as 0 once joined with the colours.
  EXPECT_EQ(AttributeChange(std::nullopt, 0x1E, sixteen), "\x1b[0;93;44m");
}

TEST(FrameCursor, LookFollowsScanLines) {
  struct Case {
    int start, end;
    CursorLook want;
  };
  // A start line with 0x20 set hides the cursor whatever its low bits, as 0x20 and 0x26 show, and
  // so does a start below the end line, as in 7, 6. Of the rest, a start near the bottom is an
  // underline and 0 or 4 a block.
  const Case cases[] = {
      {6, 7, CursorLook::kUnderline}, {7, 7, CursorLook::kUnderline},
      {0, 7, CursorLook::kBlock},     {4, 7, CursorLook::kBlock},
      {0x20, 7, CursorLook::kHidden}, {0x26, 7, CursorLook::kHidden},
      {7, 6, CursorLook::kHidden},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CursorLookOf(c.start, c.end), c.want)
        << "scan lines " << c.start << ", " << c.end;
  }
}

// --- Frames ----------------------------------------------------------------

TEST(FrameBytes, TypingIntoTheFieldSendsTheCharacterAlone) {
  const TerminalControls controls = XtermControls();
  VtEmulator term(25, 80);
  TerminalState state;
  // From the menu to the field, as the program goes.
  term.Feed(FrameBytes(MenuLikeScreen(), state, controls));
  Screen field = FieldScreen();
  const std::string to_field = FrameBytes(field, state, controls);
  term.Feed(to_field);
  ASSERT_EQ(Differences(term, field, ColorMode::kSixteen), "");
  // Against every cell sent (no erasing): the rows both screens share are
  // not sent again.
  TerminalState unknown;
  // Claiming no erasing in the background while colours are on forces blanks to be written, which
  // gives the upper figure to measure the real frame against. The separate, unpainted state keeps
  // the comparison from disturbing `state`.
  TerminalControls plain = controls;
  plain.erase_in_background = false;
  const std::size_t every_cell = FrameBytes(field, unknown, plain).size();
  // Each of the 2000 cells needs at least one byte. At exactly 2000 bytes the limit below would be
  // 2000 * 15 / 100 = 300 for the change of screens.
  EXPECT_GE(every_cell, 2000u);
  EXPECT_LT(to_field.size(), every_cell * 15 / 100);

  for (char typed : std::string("\\GAMES")) {
    Screen next = field;
    // Putting characters leaves the model's cursor alone, so it is moved separately, as the
    // program would do it.
    ScreenPutChars(next, next.column, next.row, std::string(1, typed));
    ScreenMoveCursor(next, next.column + 1, next.row);
    const std::string bytes = FrameBytes(next, state, controls);
    // A single byte is enough only if the state knows that the cursor is already at the cell, that
    // the field's colours are in force, and that writing moves the cursor to where the model wants
    // it.
    EXPECT_EQ(bytes, std::string(1, typed));
    term.Feed(bytes);
    // The next round must build on what was just shown, as `state` now describes that screen.
    field = next;
  }
  EXPECT_EQ(Differences(term, field, ColorMode::kSixteen), "");

  // Backspace: the cell gives its character up, the cursor steps back.
  Screen back = field;
  // After the six typed characters the cursor is at column 25 and the cell to blank at 24. Step
  // back, write a space, step back again: three bytes.
  ScreenPutChars(back, back.column - 1, back.row, " ");
  ScreenMoveCursor(back, back.column - 1, back.row);
  const std::string bytes = FrameBytes(back, state, controls);
  EXPECT_LE(bytes.size(), 3u) << Printable(bytes);
  term.Feed(bytes);
  EXPECT_EQ(Differences(term, back, ColorMode::kSixteen), "");

  EXPECT_EQ(FrameBytes(back, state, controls), "") << "nothing changed";
}

// Runs each pair of old and new screen on each variant. Because the old screen is painted
// directly, a failure points at the update and not at the first paint.
TEST(FrameBytes, TablesOfFramePairs) {
  const Screen menu = MenuLikeScreen();
  struct Pair {
    std::string name;
    Screen old, next;
  };
  std::vector<Pair> pairs;
  pairs.push_back({"menu to field", menu, FieldScreen()});
  pairs.push_back({"field to menu", FieldScreen(), menu});
  {
    Screen next = menu;
    next.attr = 0x1E;
    next.row = 25;
    ScreenNewLine(next);
    ScreenWrite(next, "scrolled in");
    pairs.push_back({"whole screen scrolled", menu, next});
  }
  {
    Screen next = menu;
    // Changes the attributes and keeps the characters, so a comparison by character alone would
    // send nothing and fail.
    for (int r = 1; r <= kScreenRows; ++r)
      for (Cell& cell : RowAt(next, r)) cell.attr = 0x4E;
    pairs.push_back({"colours only", menu, next});
  }
  {
    Screen next = menu;
    CellAt(next, 80, 25) = Cell{0xDB, 0x1C};
    pairs.push_back({"bottom-right cell", menu, next});
    Screen row = menu;
    ScreenMoveCursor(row, 1, 25);
    row.attr = 0x2F;
    // Writes 79 characters and sets the corner directly, because a model that received an 80th
    // character on the last row could scroll.
    ScreenWrite(row, std::string(79, '='));
    CellAt(row, 80, 25) = Cell{'#', 0x2F};
    pairs.push_back({"last row, corner included", menu, row});
  }
  {
    Screen next = menu;
    ScreenMoveCursor(next, 1, 1);
    // Hides the cursor and moves it at once, so the position still has to be right while nothing
    // shows it.
    next.cursor_start = 0x20;
    pairs.push_back({"cursor hidden, moved home", menu, next});
    Screen block = menu;
    block.cursor_start = 0;
    pairs.push_back({"block cursor", menu, block});
  }
  {
    Screen next = menu;
    ScreenWrite(next, "\a\a");
    pairs.push_back({"two bells", menu, next});
  }
  {
    Screen next = menu;
    // Changes columns 1, 3 and so on up to 79, leaving single unchanged cells between, where
    // jumping over a cell may cost more than writing it again.
    for (int c = 1; c <= 80; c += 2) CellAt(next, c, 12) = Cell{0xB0, 0x0E};
    pairs.push_back({"every other cell of a row", menu, next});
  }
  for (const Variant& v : HandMadeVariants()) {
    for (const Pair& p : pairs) {
      SCOPED_TRACE(v.name + ": " + p.name);
      VtEmulator term = TerminalOf(v);
      TerminalState state;
      PaintDirectly(term, state, p.old, v.controls, v.mode);
      // Checks the starting point first; otherwise an error in painting the old screen would look
      // like one in the frame.
      ASSERT_EQ(Differences(term, p.old, v.mode), "") << "painting the old";
      const int bells_before = term.bells();
      const std::string bytes = FrameBytes(p.next, state, v.controls);
      term.Feed(bytes);
      EXPECT_EQ(Differences(term, p.next, v.mode, !v.corner_drawable), "")
          << Printable(bytes);
      // Compares the rings caused by this frame with the rise in the model's count, so for the
      // pair with two bells both sides are 2.
      EXPECT_EQ(term.bells() - bells_before,
                static_cast<int>(p.next.bells - p.old.bells));
      if (v.controls.cursor_look &&
          CursorLookOf(p.next.cursor_start, p.next.cursor_end) ==
              CursorLook::kBlock) {
        EXPECT_EQ(term.cursor_style(), 1);
      }
      // What the state says is what the terminal shows: a second frame of
      // the same screen sends nothing.
      EXPECT_EQ(FrameBytes(p.next, state, v.controls), "");
    }
  }
}

// A screen of spaces in `attr` with `text` at the top left, the cursor
// visible at `column`, `row`.
Screen TextScreen(std::uint8_t attr, const std::string& text, int column = 1,
                  int row = 25) {
  Screen s;
  s.attr = attr;
  ScreenClear(s);
  ScreenWrite(s, text);
  ScreenMoveCursor(s, column, row);
  return s;
}

// `s` with `n` cells of row `row` from `column` on set to `cell`.
Screen WithCells(Screen s, int column, int row, int n, Cell cell) {
  for (int c = column; c < column + n; ++c) CellAt(s, c, row) = cell;
  return s;
}

TEST(FrameBytes, SpacesAndErasesTable) {
  const std::vector<Variant> variants = HandMadeVariants();
  // Returns a copy found by name. An unknown name fails the test and falls back to the first
  // variant, so a misspelt row is reported rather than silently skipped.
  auto variant = [&](const std::string& name) {
    for (const Variant& v : variants)
      if (v.name == name) return v;
    ADD_FAILURE() << "no variant " << name;
    return variants[0];
  };
  // The text takes columns 1 to 27. Blanking 69 cells from column 12 therefore changes only 27 -
  // 12 + 1 = 16 cells, which is why the case without erasing expects 16 spaces and not 69.
  const Screen menu = TextScreen(0x07, "Menu: (I)nstall (U)ninstall");
  const Screen blue = WithCells(menu, 1, 3, 80, Cell{'=', 0x1F});
  // Fills columns 1 to 50 of rows 10 to 24. Going back to the menu means 15 rows up from the
  // cursor on row 25, one erase to the end of the screen, and 15 down.
  Screen lower = menu;
  for (int r = 10; r <= 24; ++r)
    lower = WithCells(lower, 1, r, 50, Cell{'#', 0x0A});
  // A blue screen with a line at the bottom, then a line more.
  Screen scrolled_before = TextScreen(0x1F, "top");
  ScreenMoveCursor(scrolled_before, 1, 25);
  ScreenWrite(scrolled_before, "first line");
  // Copied before the new line is added, so the pair differs by one scroll and the text on the
  // last row.
  Screen scrolled_after = scrolled_before;
  ScreenNewLine(scrolled_after);
  ScreenWrite(scrolled_after, "second line");
  struct Case {
    std::string name, variant;
    std::optional<Screen> old;  // nothing: the terminal's cells not known
    Screen next;
    std::string bytes;
    int cols = 80;
  };
  // Expected bytes are exact, so a change in how the writer weighs one move against another shows
  // up here even if the picture stays right. In the third case the blank wants 0x1C after letters
  // in 0x0C: the foreground is in force already, so only the background, 44, is sent. The cursor
  // rests on row 25, column 1 in most cases, hence the moves back down at the end.
  const Case cases[] = {
      {"only the foreground of spaces changes", "xterm", menu,
       WithCells(menu, 1, 5, 80, Cell{' ', 0x0E}), ""},
      {"the space under the cursor shows its foreground", "xterm", menu,
       WithCells(menu, 1, 25, 1, Cell{' ', 0x0E}), Csi("93m") + " \b"},
      {"a space takes the foreground already set", "xterm", menu,
       WithCells(WithCells(menu, 1, 5, 3, Cell{'a', 0x0C}), 4, 5, 1,
                 Cell{' ', 0x1C}),
       Csi("5d") + Csi("91m") + "aaa" + Csi("44m") + " " + Csi("20B") + "\r" +
           Csi("37;40m")},
      {"the end of a row blanked: erased", "xterm", menu,
       WithCells(menu, 12, 1, 69, Cell{' ', 0x07}),
       Csi("1;12H") + Csi("K") + Csi("24B") + "\r"},
      {"the same without bce: written", "erasing without bce", menu,
       WithCells(menu, 12, 1, 69, Cell{' ', 0x07}),
       Csi("1;12H") + std::string(16, ' ') + Csi("24B") + "\r"},
      {"the same without bce nor colours: erased",
       "erasing without bce, no "
       "colours",
       menu, WithCells(menu, 12, 1, 69, Cell{' ', 0x07}),
       Csi("1;12H") + Csi("K") + Csi("24B") + "\r"},
      {"a row erased in its own background", "xterm", blue,
       WithCells(blue, 5, 3, 76, Cell{' ', 0x10}),
       Csi("3;5H") + Csi("44m") + Csi("K") + Csi("22B") + "\r" + Csi("40m")},
      {"the end of the screen blanked: erased at once", "xterm", lower, menu,
       // The cell under the cursor is written again: erasing may have
       // given it another foreground.
       Csi("15A") + Csi("J") + Csi("15B") + " \b"},
      {"cells not known: cleared in the most common background", "xterm",
       std::nullopt, TextScreen(0x17, "Hi"),
       Csi("m") + Csi("39;49m") + Csi("0;37;44m") + Csi("H") + Csi("2J") +
           "Hi" + Csi("24B") + "\r \b" + Csi("?25h") + Csi("3 q")},
      {"cells not known, wider terminal: nothing erased beyond the screen",
       "xterm", std::nullopt, TextScreen(0x17, "Hi", 3, 1), "", 100},
      {"a line scrolled in, blank in the colour set before the scroll", "xterm",
       scrolled_before, scrolled_after, "\r\nsecond line \b"},
      {"no colours: blanks in reverse video are written, not erased",
       "no colours", menu, WithCells(menu, 70, 2, 11, Cell{' ', 0x17}),
       Csi("2;70H") + Csi("7m") + std::string(11, ' ') + Csi("25;1H") +
           Csi("m")},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const Variant v = variant(k.variant);
    VtEmulator term = TerminalOf(v, 25, k.cols);
    TerminalState state;
    // Matters only when no old screen is given; PaintDirectly otherwise sets the size from the
    // emulator itself.
    state.cols = k.cols;
    if (k.old) PaintDirectly(term, state, *k.old, v.controls, v.mode);
    const std::string bytes = FrameBytes(k.next, state, v.controls);
    term.Feed(bytes);
    EXPECT_EQ(Differences(term, k.next, v.mode), "") << Printable(bytes);
    // The wider terminal has no expected string in the table. What counts there is that the
    // columns past 80 still equal a default cell, colours included, so neither a clear nor an
    // erase in blue may have reached them.
    if (k.cols == kScreenColumns) {
      EXPECT_EQ(Printable(bytes), Printable(k.bytes));
    } else {
      for (int r = 0; r < 25; ++r)
        for (int c = kScreenColumns; c < k.cols; ++c)
          ASSERT_EQ(term.At(r, c), VtCell{}) << "row " << r << " column " << c;
    }
    EXPECT_EQ(FrameBytes(k.next, state, v.controls), "");
  }
}

// True when `bytes` hold a REP sequence (CSI digits b).
bool HasRepeat(const std::string& bytes) {
  // Looks at each control sequence in turn, skips its digits and semicolons and tests the byte
  // that ends them. A private sequence such as ?25h stops at the question mark, and a letter b in
  // ordinary text is not considered.
  for (std::size_t at = bytes.find("\x1b["); at != std::string::npos;
       at = bytes.find("\x1b[", at + 1)) {
    std::size_t i = at + 2;
    while (i < bytes.size() && (std::isdigit(bytes[i]) || bytes[i] == ';')) ++i;
    // The bound is checked first because a string may end in the middle of a sequence.
    if (i < bytes.size() && bytes[i] == 'b') return true;
  }
  return false;
}

TEST(FrameBytes, NoTerminalIsSentRep) {
  // Entries with rep among them, and the built-in descriptions.
  const char* types[] = {"xterm-256color", "xterm",           "ansi",
                         "putty",          "alacritty",       "linux",
                         "ansi-bbs",       "xterm-compatible"};
  for (const char* type : types) {
    SCOPED_TRACE(type);
    const std::string name = type;
    // These two names select built-in descriptions, so they need no terminfo entry on the machine;
    // the other names are loaded, and a non-empty result means that loading failed.
    if (name == "ansi-bbs") {
      UseBuiltinTerm(BuiltinTermOf(TermSource::kAnsiBbs));
    } else if (name == "xterm-compatible") {
      UseBuiltinTerm(BuiltinTermOf(TermSource::kXtermLike));
    } else if (!LoadTerminfo(type).empty()) {
      ADD_FAILURE() << "no terminfo entry for " << type;
      continue;
    }
    // Built after the description is in place, because the controls are made from whichever one is
    // loaded at that moment.
    const TerminalControls controls = TerminfoControls(OwnColorsLook());
    std::mt19937 rng(11);
    TerminalState state;
    // Long runs of one glyph, as the field and the header's rules have.
    Screen screen = FieldScreen();
    for (int frame = 0; frame < 30; ++frame) {
      const std::string bytes = FrameBytes(screen, state, controls);
      ASSERT_FALSE(HasRepeat(bytes))
          << "frame " << frame << ": " << Printable(bytes);
      // Frames 9, 19 and 29 are followed by a wholly new screen and the others by small changes,
      // so both large repaints and short updates are looked at.
      screen = frame % 10 == 9 ? Random(rng) : Mutated(screen, rng);
    }
    // Drops the description before the next name is tried, so one terminal's strings cannot carry
    // over into another's.
    UnloadTerminfo();
  }
  // Shows that the search can find the sequence at all; a search that returned false for
  // everything would let the loop above pass.
  EXPECT_TRUE(HasRepeat("x\x1b[12b")) << "the check itself";
  EXPECT_FALSE(HasRepeat("\x1b[12;5H\x1b[?25h"));
}

TEST(FrameBytes, LinesScrolledInTheModelScrollTheTerminal) {
  for (int lines : {1, 3, 24}) {
    SCOPED_TRACE(std::to_string(lines) + " lines");
    const TerminalControls controls = XtermControls();
    VtEmulator term(25, 80);
    TerminalState state;
    Screen s = MenuLikeScreen();
    // Gives the lower rows differing text, so that a scroll moves recognisable lines and cannot be
    // mistaken for rows that look alike.
    for (int r = 10; r <= 25; ++r) {
      ScreenMoveCursor(s, 1, r);
      ScreenWrite(s, "listed line " + std::to_string(r));
    }
    term.Feed(FrameBytes(s, state, controls));
    ScreenMoveCursor(s, 1, 25);
    for (int i = 0; i < lines; ++i) {
      ScreenNewLine(s);
      ScreenWrite(s, "new line " + std::to_string(i));
    }
    const std::string bytes = FrameBytes(s, state, controls);
    term.Feed(bytes);
    EXPECT_EQ(Differences(term, s, ColorMode::kSixteen), "");
    // After 24 lines only one of the 25 old rows is left, so scrolling need not be the cheaper way
    // and only the picture is checked. For fewer lines the scroll count must be exact, and 3 lines
    // may take less than 40 + 90 = 130 bytes.
    if (lines < 24) {
      EXPECT_EQ(term.scrolls(), lines);
      EXPECT_LT(bytes.size(), 40u + 30u * lines) << Printable(bytes);
    }
  }
}

// Plays 40 frames for each of four seeds on each variant, carrying one state through them. An
// error in what the state records may show only some frames later, when a cell is wrongly taken to
// be right.
TEST(FrameBytes, RandomFramesShowExactly) {
  for (const Variant& v : HandMadeVariants()) {
    SCOPED_TRACE(v.name);
    for (unsigned seed = 1; seed <= 4; ++seed) {
      std::mt19937 rng(seed);
      VtEmulator term = TerminalOf(v);
      // Whatever was on the terminal before, an unknown state paints it all.
      for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) term.Set(r, c, VtCell{U'?', 3, 5});
      TerminalState state;
      Screen screen = Random(rng);
      unsigned shown_bells = 0;
      int rung = 0;
      for (int frame = 0; frame < 40; ++frame) {
        // Follows the model's count as the writer should: only a rise rings. If the count goes
        // from 5 to 0 with a new random screen, nothing rings, and a later rise to 2 rings twice,
        // because the shown count fell to 0 as well.
        if (screen.bells > shown_bells)
          rung += static_cast<int>(screen.bells - shown_bells);
        shown_bells = screen.bells;
        const std::string bytes = FrameBytes(screen, state, v.controls);
        term.Feed(bytes);
        ASSERT_EQ(Differences(term, screen, v.mode, !v.corner_drawable), "")
            << "seed " << seed << ", frame " << frame;
        // Compares running totals, so a bell that is lost or rung twice in an earlier frame is not
        // forgotten.
        ASSERT_EQ(term.bells(), rung) << "frame " << frame;
        screen = frame % 10 == 9 ? Random(rng) : Mutated(screen, rng);
      }
    }
  }
}

TEST(FrameBytes, RealTerminfoEntriesShowExactly) {
  for (const char* type :
       {"xterm-256color", "tmux-256color", "screen", "linux", "vt220", "ansi",
        "xterm", "putty", "st-256color", "alacritty", "rxvt", "konsole"}) {
    SCOPED_TRACE(type);
    // A missing entry is a failure and not a skip, but the loop goes on so that the other entries
    // are still tried.
    if (!LoadTerminfo(type).empty()) {
      ADD_FAILURE() << "no terminfo entry for " << type
                    << " (ncurses-base and ncurses-term hold them)";
      continue;
    }
    const TerminalLook look = OwnColorsLook();
    const TerminalControls controls = TerminfoControls(look);
    const ColorMode mode = look.color_mode;
    // The corner can be drawn if it is safe to write or if any one way round it exists; otherwise
    // it is left out of the comparison.
    const bool drawable = controls.corner_safe || !controls.wrap_off.empty() ||
                          !controls.insert_char.empty() ||
                          !controls.insert_on.empty();
    std::mt19937 rng(7);
    // The emulator takes its margin and erasing behaviour from the same entry as the controls, so
    // a string is tested on a terminal that acts as its entry says.
    VtEmulator term(25, 80, TerminfoFlag("am"), TerminfoFlag("xenl"),
                    TerminfoFlag("bce"));
    TerminalState state;
    Screen screen = MenuLikeScreen();
    for (int frame = 0; frame < 30; ++frame) {
      term.Feed(FrameBytes(screen, state, controls));
      // An entry without a string to hide the cursor cannot satisfy a hidden cursor, so visibility
      // is then not compared.
      ASSERT_EQ(Differences(term, screen, mode, !drawable,
                            !controls.cursor_hide.empty()),
                "")
          << "frame " << frame;
      screen = Mutated(screen, rng);
    }
    UnloadTerminfo();
  }
}

TEST(FrameBytes, TerminalsOfOtherSizesShowWhatFits) {
  struct Case {
    int rows, cols;
  };
  const Case cases[] = {{30, 100}, {25, 100}, {30, 80}, {20, 60}, {25, 79}};
  for (const Variant& v : HandMadeVariants()) {
    for (const Case& k : cases) {
      SCOPED_TRACE(v.name + ", " + std::to_string(k.cols) + "x" +
                   std::to_string(k.rows));
      // Gives each size its own series that can be run again, for example 30 * 1000 + 100 = 30100
      // for 30 rows by 100 columns.
      std::mt19937 rng(k.rows * 1000 + k.cols);
      VtEmulator term = TerminalOf(v, k.rows, k.cols);
      TerminalState state;
      // The state's default size is that of the model, so the real one must be set before the
      // first frame or the writer would plan for the wrong margins.
      state.rows = k.rows;
      state.cols = k.cols;
      Screen screen = Random(rng);
      for (int frame = 0; frame < 10; ++frame) {
        term.Feed(FrameBytes(screen, state, v.controls));
        ASSERT_EQ(Differences(term, screen, v.mode, !v.corner_drawable), "")
            << "frame " << frame;
        screen = Mutated(screen, rng);
      }
      // Beyond the screen, the terminal is blank.
      for (int r = 0; r < k.rows; ++r)
        for (int c = 0; c < k.cols; ++c)
          if (r >= kScreenRows || c >= kScreenColumns) {
            // Compares the character alone, so the colours of the cells beyond the screen are left
            // open here.
            ASSERT_EQ(term.At(r, c).ch, U' ') << r << "," << c;
          }
    }
  }
}

TEST(FrameBytes, CursorLookAndBellsAreSentWhenTheyChange) {
  const TerminalControls controls = XtermControls();
  VtEmulator term(25, 80);
  TerminalState state;
  Screen s = MenuLikeScreen();
  term.Feed(FrameBytes(s, state, controls));
  EXPECT_TRUE(term.cursor_visible());
  EXPECT_EQ(term.cursor_style(), 3) << "the PC's underline cursor";

  struct Step {
    int start;
    bool visible;
    int style;
  };
  // While the cursor is hidden its style stays at 1, as the look is sent only for a visible
  // cursor; it becomes 3 when the cursor shows again. The last step repeats the one before and
  // must change nothing.
  const Step steps[] = {
      {0, true, 1}, {0x20, false, 1}, {6, true, 3}, {6, true, 3}};
  for (const Step& step : steps) {
    s.cursor_start = step.start;
    const std::string bytes = FrameBytes(s, state, controls);
    term.Feed(bytes);
    EXPECT_EQ(term.cursor_visible(), step.visible) << step.start;
    EXPECT_EQ(term.cursor_style(), step.style) << step.start;
  }
  EXPECT_EQ(FrameBytes(s, state, controls), "");

  // Nothing but the bell count changes, so the frame is exactly three bell bytes, with no move or
  // colour around them.
  s.bells += 3;
  const std::string bytes = FrameBytes(s, state, controls);
  EXPECT_EQ(bytes, "\a\a\a");
  EXPECT_EQ(FrameBytes(s, state, controls), "") << "a bell rings once";
}

TEST(FrameBytes, NoticeWhileTooSmallThenEverythingAgain) {
  const TerminalControls controls = XtermControls();
  VtEmulator term(20, 60);
  TerminalState state;
  state.rows = 20;
  state.cols = 60;
  const std::string notice = TooSmallNotice(20, 60);
  // The notice names columns before rows, although the function takes rows first.
  EXPECT_EQ(notice, "Please make the terminal at least 80x25 (it is 60x20).");
  term.Feed(NoticeBytes(notice, state, controls));
  std::string shown;
  // The notice has 54 characters and so fits the first row of 60 columns; a longer one would read
  // past the row.
  for (int c = 0; c < static_cast<int>(notice.size()); ++c)
    shown += static_cast<char>(term.At(0, c).ch);
  EXPECT_EQ(shown, notice);
  EXPECT_FALSE(term.cursor_visible());
  EXPECT_TRUE(term.errors().empty());

  // Big enough again: the whole screen comes back.
  VtEmulator big(25, 80);
  // The emulator keeps the size it was made with, so a second one plays the enlarged terminal. It
  // gets the notice too, which leaves text and a hidden cursor that the next frame has to put
  // right.
  big.Feed(NoticeBytes(notice, state, controls));
  // The same state is kept and only its size is updated; the full repaint must come from what
  // NoticeBytes left in it.
  state.rows = 25;
  state.cols = 80;
  const Screen menu = MenuLikeScreen();
  big.Feed(FrameBytes(menu, state, controls));
  EXPECT_EQ(Differences(big, menu, ColorMode::kSixteen), "");
}

// --- The kept screen -------------------------------------------------------

// A screen with every byte value in colour and a mark in each corner.
Screen SampleScreen() {
  ScreenCells cells;
  for (int i = 0; i < kScreenCells; ++i) {
    // The byte changes with each cell and the attribute with every seventh. Over 2000 cells that
    // covers the 256 byte values, and as 1999 / 7 is 285, also the 128 attributes.
    cells[i] = Cell{static_cast<std::uint8_t>(i % 256),
                    static_cast<std::uint8_t>((i / 7) % 128)};
  }
  Screen s;
  SetCells(s, cells);
  // Four different letters in the corners make a picture that is shifted by a row or column easy
  // to tell.
  CellAt(s, 1, 1) = Cell{'A', 0x1E};
  CellAt(s, 80, 1) = Cell{'B', 0x4F};
  CellAt(s, 1, 25) = Cell{'C', 0x02};
  CellAt(s, 80, 25) = Cell{'D', 0x71};
  s.column = 5;
  s.row = 10;
  return s;
}

TEST(KeptScreen, ShowsEveryFittingCellWithoutScrolling) {
  struct Case {
    int rows, cols;
  };
  const Case cases[] = {{25, 80}, {30, 100}, {20, 60}};
  const Screen screen = SampleScreen();
  for (const Variant& v : HandMadeVariants()) {
    for (const Case& k : cases) {
      SCOPED_TRACE(v.name + ", " + std::to_string(k.cols) + "x" +
                   std::to_string(k.rows));
      VtEmulator term = TerminalOf(v, k.rows, k.cols);
      term.Feed(KeptScreenText(screen, k.rows, k.cols, v.controls, ""));
      EXPECT_EQ(Differences(term, screen, v.mode, !v.corner_drawable), "");
      // Filling the last row, corner included, must not push the first row off the screen.
      EXPECT_EQ(term.scrolls(), 0);
      // These three checks make sure that what was switched for painting is switched back, since
      // the text is left on a terminal that other programs go on using.
      EXPECT_TRUE(term.autowrap()) << "automatic margins left off";
      EXPECT_FALSE(term.insert_mode()) << "insert mode left on";
      EXPECT_EQ(term.pen(), VtCell{}) << "colours not reset";
    }
  }
}

TEST(KeptScreen, ControlBytesShowAsTheirGlyphs) {
  Screen s;
  // Sent as they are, several of these bytes would ring, move the cursor or begin an escape
  // sequence; each has to arrive as one glyph in one cell. Bytes 0 and 255 both show as a blank.
  const std::uint8_t bytes[] = {0, 7, 8, 10, 13, 27, 127, 176, 255};
  const char32_t glyphs[] = {U' ',      U'\u2022', U'\u25D8',
                             U'\u25D9', U'\u266A', U'\u2190',
                             U'\u2302', U'\u2591', U' '};
  for (int i = 0; i < 9; ++i) CellAt(s, i + 1, 1).ch = bytes[i];
  VtEmulator term(25, 80);
  term.Feed(KeptScreenText(s, 25, 80, XtermControls(), ""));
  EXPECT_TRUE(term.errors().empty());
  for (int i = 0; i < 9; ++i)
    EXPECT_EQ(term.At(0, i).ch, glyphs[i]) << "byte " << int{bytes[i]};
}

TEST(KeptScreen, TrailerStartsAtColumnOneOfTheCursorRowOrTheNext) {
  const std::string trailer = "Runtime error 100 at 1234:0042.\r\n";
  struct Case {
    int column, row;
    int trailer_row;  // 1-based, on the terminal after playing
    int scrolls;
  };
  // With the cursor at 5, 25 the move to a new row scrolls once and the trailer's own line end
  // once more, so text written on row 25 ends on row 24 after two scrolls. From 1, 25 the first
  // scroll is not needed.
  const Case cases[] = {
      {1, 10, 10, 0},  {5, 10, 11, 0},
      {80, 24, 24, 1},  // the trailer's line end scrolls the screen
      {1, 25, 24, 1},  {5, 25, 24, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE("cursor " + std::to_string(k.column) + "," +
                 std::to_string(k.row));
    Screen s = SampleScreen();
    s.column = k.column;
    s.row = k.row;
    VtEmulator term(25, 80);
    term.Feed(KeptScreenText(s, 25, 80, XtermControls(), trailer));
    EXPECT_EQ(term.scrolls(), k.scrolls);
    std::string text;
    // The trailer has 31 characters before its line end. A foreground of -1 shows that they use
    // the terminal's own colours and not the last cell's.
    for (int c = 0; c < 31; ++c) {
      text += static_cast<char>(term.At(k.trailer_row - 1, c).ch);
      EXPECT_EQ(term.At(k.trailer_row - 1, c).fg, -1);
    }
    EXPECT_EQ(text, "Runtime error 100 at 1234:0042.");
    // The screen above the trailer is the model's, moved up by the scrolls.
    const int above = k.trailer_row - 1;
    if (above >= 1) {
      // Terminal row `above` holds model row `above` + `scrolls`. For the cursor at 5, 25 that is
      // 23 + 2 = 25, so the model's last row, corner included, must still be there just over the
      // trailer.
      const Cell& cell = CellAt(s, 80, above + k.scrolls);
      EXPECT_EQ(term.At(above - 1, 79).ch, Cp437Glyph(cell.ch));
    }
    // The line end leaves the cursor at the first column, ready for whatever is printed next.
    EXPECT_EQ(term.col(), 0);
  }
}

}  // namespace
