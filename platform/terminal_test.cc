/*
 * Checks the colour, cursor and notice helpers against tables of expected values, and checks the
 * kept screen by its effect rather than by its exact bytes. KeptScreenText is given made-up
 * control strings, and the bytes it returns are played on a simulated terminal that tracks grid,
 * cursor, colour, margins and scrolls. The tests then compare that end state with the screen
 * model, so the order in which cells are written may change freely. Model columns and rows count
 * from 1, the simulated grid from 0.
 */
#include "platform/terminal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/cp437.h"

namespace {

// PC colour -> ANSI colour number, from the two palettes' orders.
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Inverts the table by search: ANSI 4 is found at index 1, so it is PC colour 1. A number outside
// 0-7 gives -1, which can match no background an attribute holds.
int PcOfAnsi(int ansi) {
  for (int pc = 0; pc < 8; ++pc)
    if (kAnsiOfPc[pc] == ansi) return pc;
  return -1;
}

TEST(TerminalColors, EveryAttributeShowsItsPcColours) {
  for (ColorMode mode : {ColorMode::kSixteen, ColorMode::kEight}) {
    // Seven bits cover 16 foregrounds times 8 backgrounds; attributes with bit 7 set are not
    // tried.
    for (int attr = 0; attr < 128; ++attr) {
      SCOPED_TRACE("mode " + std::to_string(static_cast<int>(mode)) +
                   ", attribute " + std::to_string(attr));
      CellStyle style = StyleOf(static_cast<std::uint8_t>(attr), mode);
      // These two are ASSERTs so that ColorsOfPair is not asked about a pair outside the mode's
      // range.
      ASSERT_GE(style.pair, 0);
      ASSERT_LT(style.pair, PairCount(mode));
      EXPECT_FALSE(style.reverse);
      // Pair 0 is set up as black on black, like every other pair.
      PairColors colors = ColorsOfPair(style.pair, mode);
      if (style.pair == 0) {
        EXPECT_EQ(colors, (PairColors{0, 0}));
      }

      // Turns the drawn colour back into a PC foreground. Attribute 0x1E has foreground 14: with
      // sixteen colours it must arrive as 11, giving 8 + PcOfAnsi(3) = 14; with eight it arrives
      // as 3, giving 6, and bold adds the 8.
      int fg =
          colors.fg < 8 ? PcOfAnsi(colors.fg) : 8 + PcOfAnsi(colors.fg - 8);
      if (mode == ColorMode::kSixteen) {
        EXPECT_FALSE(style.bold) << "bright colours are colours 8-15";
      } else {
        EXPECT_LT(colors.fg, 8);
        if (style.bold) fg += 8;
      }
      EXPECT_EQ(fg, attr & 0x0F);
      ASSERT_LT(colors.bg, 8);
      EXPECT_EQ(PcOfAnsi(colors.bg), (attr >> 4) & 0x07);
    }
  }
}

TEST(TerminalColors, ModeFollowsColoursAndPairs) {
  struct Case {
    int colors, pairs;
    ColorMode want;
  };
  // Both counts matter, and the limits are tried from just below: 127 pairs is one short of 16 x
  // 8, and 63 one short of 8 x 8. Plenty of colours with only 64 pairs still gives the
  // eight-colour mode.
  const Case cases[] = {
      {256, 65536, ColorMode::kSixteen}, {16, 256, ColorMode::kSixteen},
      {8, 64, ColorMode::kEight},        {256, 64, ColorMode::kEight},
      {16, 127, ColorMode::kEight},      {8, 63, ColorMode::kNone},
      {0, 0, ColorMode::kNone},          {-1, -1, ColorMode::kNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseColorMode(c.colors, c.pairs), c.want)
        << c.colors << " colours, " << c.pairs << " pairs";
  }
  // Without colours, bright text is bold and a coloured background reversed.
  EXPECT_EQ(StyleOf(0x1E, ColorMode::kNone), (CellStyle{0, true, true}));
  EXPECT_EQ(StyleOf(0x07, ColorMode::kNone), (CellStyle{0, false, false}));
}

TEST(TerminalCursor, LookFollowsScanLines) {
  struct Case {
    int start, end;
    CursorLook want;
  };
  // A start with bit 0x20 set hides the cursor whatever the lower bits say: 0x26 would otherwise
  // be 6, an underline. A start below the end line, as in 7 to 6, hides it too.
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

TEST(TerminalNotice, NamesWidthByHeight) {
  // The arguments are rows then columns, the text is width first, so 20 and 60 must read 60x20.
  EXPECT_EQ(TooSmallNotice(20, 60),
            "Please make the terminal at least 80x25 (it is 60x20).");
}

// ---------------------------------------------------------------------------
// The kept screen, played on a small terminal that understands made-up
// control strings and, like a real one, scrolls when text runs past its
// bottom right corner with automatic margins on.

constexpr char kStart = '\x01', kEnd = '\x02';

// The two marker bytes are below 0x20, so Play can tell controls from text as long as glyphs are
// sent as UTF-8 and not as raw bytes.
std::string Control(const std::string& body) {
  return std::string(1, kStart) + body + kEnd;
}

// Without `wrap_switch` both margin strings stay empty, which is how a terminal that cannot switch
// its margins is described.
TerminalControls FakeControls(bool corner_safe, bool wrap_switch) {
  TerminalControls c;
  c.clear = Control("clear");
  c.move = [](int r, int col) {
    return Control("move " + std::to_string(r) + " " + std::to_string(col));
  };
  c.attribute = [](std::uint8_t a) {
    return Control("attr " + std::to_string(a));
  };
  c.reset = Control("reset");
  if (wrap_switch) {
    c.wrap_off = Control("wrapoff");
    c.wrap_on = Control("wrapon");
  }
  c.corner_safe = corner_safe;
  return c;
}

// A default cell is one left blank by clearing. A space drawn with an attribute does not equal it,
// so the comparison also notices cells written where nothing belongs.
struct ShownCell {
  std::string glyph = " ";
  int attr = -1;  // -1: the terminal's own colours
  bool operator==(const ShownCell&) const = default;
};

struct FakeTerminal {
  int rows, cols;
  bool pending_wrap_ok;  // holds the cursor after the last column (xenl)
  std::vector<std::vector<ShownCell>> grid;
  int r = 0, c = 0;
  int attr = -1;
  bool wrap = true, pending = false;
  int scrolls = 0;

  FakeTerminal(int rows_, int cols_, bool xenl)
      : rows(rows_),
        cols(cols_),
        pending_wrap_ok(xenl),
        grid(rows_, std::vector<ShownCell>(cols_)) {}

  // Keeps the column. On the bottom row the cursor stays put while the top row is dropped and a
  // blank one added, which counts as one scroll.
  void LineFeed() {
    if (r < rows - 1) {
      ++r;
      return;
    }
    grid.erase(grid.begin());
    grid.emplace_back(cols);
    ++scrolls;
  }

  void Put(const std::string& glyph) {
    // The wrap held back at the last column happens only now that another glyph follows, so
    // filling the bottom-right corner alone does not scroll.
    if (pending) {
      pending = false;
      c = 0;
      LineFeed();
    }
    grid[r][c] = ShownCell{glyph, attr};
    if (c < cols - 1) {
      ++c;
    } else if (wrap && pending_wrap_ok) {
      pending = true;
    } else if (wrap) {
      // Without the held cursor the wrap is immediate: a glyph in the bottom-right corner scrolls
      // at once. With margins off neither branch runs and the cursor stays on the last column.
      c = 0;
      LineFeed();
    }
  }

  void Apply(const std::string& body) {
    // Every control, even a colour change, drops a held wrap. The next glyph then overwrites the
    // last column unless the cursor was moved first.
    pending = false;
    if (body == "clear") {
      for (auto& row : grid) row.assign(cols, ShownCell{});
      r = c = 0;
    } else if (body == "reset") {
      attr = -1;
    } else if (body == "wrapoff") {
      wrap = false;
    } else if (body == "wrapon") {
      wrap = true;
    } else if (body.starts_with("move ")) {
      std::sscanf(body.c_str(), "move %d %d", &r, &c);
    } else if (body.starts_with("attr ")) {
      attr = std::stoi(body.substr(5));
    } else {
      ADD_FAILURE() << "unknown control " << body;
    }
  }

  void Play(const std::string& out) {
    for (std::size_t i = 0; i < out.size();) {
      // Unsigned, so that UTF-8 bytes from 0x80 up do not compare as negative and pass for control
      // bytes.
      unsigned char b = out[i];
      if (b == kStart) {
        std::size_t end = out.find(kEnd, i);
        // A failed ASSERT leaves only Play; the calling test goes on with what was drawn so far.
        ASSERT_NE(end, std::string::npos);
        Apply(out.substr(i + 1, end - i - 1));
        i = end + 1;
      } else if (b == '\r') {
        c = 0, pending = false, ++i;
      } else if (b == '\n') {
        // A line feed alone leaves the column as it is; starting a new line takes a carriage
        // return as well.
        pending = false, ++i;
        LineFeed();
      } else if (b < 0x20 || b == 0x7F) {
        ADD_FAILURE() << "raw control byte " << int{b} << " sent at " << i;
        ++i;
      } else {
        // The lead byte gives the length of the glyph: "•" starts with 0xE2 and takes 3 bytes.
        // Continuation bytes are not checked.
        std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        Put(out.substr(i, len));
        i += len;
      }
    }
  }
};

std::string Utf8Glyph(std::uint8_t ch) {
  std::string s;
  AppendUtf8(s, Cp437Glyph(ch));
  return s;
}

// A screen with every byte value in colour and a mark in each corner.
Screen SampleScreen() {
  ScreenCells cells;
  for (int i = 0; i < kScreenCells; ++i) {
    // The attribute changes every 7 cells, so rows hold both runs of one colour and changes in
    // mid-row. Cell 900 gets byte 132 and attribute 128 % 128 = 0.
    cells[i] = Cell{static_cast<std::uint8_t>(i % 256),
                    static_cast<std::uint8_t>((i / 7) % 128)};
  }
  Screen s;
  SetCells(s, cells);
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
    const char* name;
    int rows, cols;
    bool xenl, wrap_switch;
    bool corner_shown;
  };
  const Case cases[] = {
      {"80x25, cursor held after the last column", 25, 80, true, false, true},
      {"80x25, margins switched off", 25, 80, false, true, true},
      {"80x25, neither: the corner is left out", 25, 80, false, false, false},
      {"larger terminal", 30, 100, false, false, true},
      {"smaller terminal", 20, 60, true, false, true},
  };
  const Screen screen = SampleScreen();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    FakeTerminal term(k.rows, k.cols, k.xenl);
    term.Play(KeptScreenText(screen, k.rows, k.cols,
                             FakeControls(k.xenl, k.wrap_switch), ""));
    EXPECT_EQ(term.scrolls, 0);
    EXPECT_TRUE(term.wrap) << "automatic margins left off";
    EXPECT_EQ(term.attr, -1) << "colours not reset";
    // Runs over the whole terminal, not just the model, so on the larger one the cells outside
    // 80x25 must have stayed blank.
    for (int r = 0; r < k.rows; ++r) {
      for (int c = 0; c < k.cols; ++c) {
        ShownCell want;
        bool in_model = r < kScreenRows && c < kScreenColumns;
        bool corner = r == k.rows - 1 && c == k.cols - 1;
        if (in_model && (k.corner_shown || !corner)) {
          const Cell& cell = CellAt(screen, c + 1, r + 1);
          want = ShownCell{Utf8Glyph(cell.ch), cell.attr};
        }
        ASSERT_EQ(term.grid[r][c], want)
            << "row " << r + 1 << " column " << c + 1;
      }
    }
    EXPECT_EQ(term.r, std::min(screen.row, k.rows) - 1);
    EXPECT_EQ(term.c, std::min(screen.column, k.cols) - 1);
  }
}

TEST(KeptScreen, ControlBytesShowAsTheirGlyphs) {
  Screen s;
  // Expected glyphs are written out here, independent of the table Utf8Glyph reads. Sent raw, 8,
  // 10 or 13 would move a real cursor.
  const std::uint8_t bytes[] = {0, 7, 8, 10, 13, 27, 127, 176, 255};
  const char* glyphs[] = {" ", "•", "◘", "◙", "♪", "←", "⌂", "░", " "};
  for (int i = 0; i < 9; ++i) CellAt(s, i + 1, 1).ch = bytes[i];
  FakeTerminal term(25, 80, true);
  term.Play(KeptScreenText(s, 25, 80, FakeControls(true, false), ""));
  for (int i = 0; i < 9; ++i)
    EXPECT_EQ(term.grid[0][i].glyph, glyphs[i]) << "byte " << int{bytes[i]};
}

TEST(KeptScreen, TrailerStartsAtColumnOneOfTheCursorRowOrTheNext) {
  const std::string trailer = "Runtime error 100 at 1234:0042.\r\n";
  struct Case {
    int column, row;
    int trailer_row;  // 1-based, on the terminal after playing
    int scrolls;
  };
  // For the cursor at 5,25, the step to the next row scrolls once and the trailer's line end
  // again, so the text ends on row 24 after two scrolls. At 1,25 the trailer starts on the
  // cursor's own row and only its line end scrolls.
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
    FakeTerminal term(25, 80, true);
    term.Play(KeptScreenText(s, 25, 80, FakeControls(true, false), trailer));
    EXPECT_EQ(term.scrolls, k.scrolls);
    std::string text;
    // 31 is the length of the trailer without its line end.
    for (int c = 0; c < 31; ++c) {
      text += term.grid[k.trailer_row - 1][c].glyph;
      EXPECT_EQ(term.grid[k.trailer_row - 1][c].attr, -1);
    }
    EXPECT_EQ(text, "Runtime error 100 at 1234:0042.");
    // The screen above the trailer is the model's, moved up by the scrolls.
    int above = k.trailer_row - 1;
    if (above >= 1) {
      // For the cursor at 5,25 this is terminal row 23, which after 2 scrolls must show model row
      // 25, with its corner mark in column 80.
      const Cell& cell = CellAt(s, 80, above + k.scrolls);
      EXPECT_EQ(term.grid[above - 1][79].glyph, Utf8Glyph(cell.ch));
    }
    EXPECT_EQ(term.c, 0);
  }
}

}  // namespace
