#include "platform/frame_writer.h"

#include <algorithm>

#include "platform/cp437.h"

// --- Colours ---------------------------------------------------------------

ColorMode ChooseColorMode(int colors) {
  if (colors >= 16) return ColorMode::kSixteen;
  if (colors >= 8) return ColorMode::kEight;
  return ColorMode::kNone;
}

int AnsiColor(int pc) {
  // The PC counts blue, green, red; ANSI counts red, green, blue.
  static constexpr int kBase[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return (pc & 8) + kBase[pc & 7];
}

CellStyle StyleOf(std::uint8_t attr, ColorMode mode) {
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x07;
  switch (mode) {
    case ColorMode::kSixteen:
      return CellStyle{AnsiColor(fg), AnsiColor(bg), false, false};
    case ColorMode::kEight:
      return CellStyle{AnsiColor(fg & 7), AnsiColor(bg), fg >= 8, false};
    case ColorMode::kNone:
      break;
  }
  return CellStyle{0, 0, fg >= 8, bg != 0};
}

namespace {

// True of "Esc [ params m" with params of digits and semicolons alone.
bool PlainSgr(std::string_view s) {
  if (s.size() < 3 || s.substr(0, 2) != "\x1b[" || s.back() != 'm')
    return false;
  for (char c : s.substr(2, s.size() - 3))
    if ((c < '0' || c > '9') && c != ';') return false;
  return true;
}

// Appends `part`, joined into the SGR sequence `out` ends with, if any: one
// sequence of several parameters does what the sequences in a row do.
void AppendSgr(std::string& out, std::string_view part) {
  const std::size_t at = out.rfind("\x1b[");
  if (!PlainSgr(part) || at == std::string::npos ||
      !PlainSgr(std::string_view(out).substr(at))) {
    out += part;
    return;
  }
  out.pop_back();
  if (out.size() == at + 2) out += '0';
  out += ';';
  const std::string_view params = part.substr(2, part.size() - 3);
  out += params.empty() ? std::string_view("0") : params;
  out += 'm';
}

}  // namespace

std::string AttributeChange(std::optional<std::uint8_t> from, std::uint8_t to,
                            const ColorStrings& s) {
  const CellStyle want = StyleOf(to, s.mode);
  const bool colors =
      s.mode != ColorMode::kNone && s.foreground && s.background;
  std::string out;
  std::optional<CellStyle> have;
  if (from) have = StyleOf(*from, s.mode);
  // Bold and reverse only go off with everything else.
  if (!have || (have->bold && !want.bold) || (have->reverse && !want.reverse)) {
    out = s.plain;
    have.reset();
  }
  if (want.bold && !(have && have->bold)) AppendSgr(out, s.bold);
  if (want.reverse && !(have && have->reverse)) AppendSgr(out, s.reverse);
  if (colors) {
    if (!have || have->fg != want.fg) AppendSgr(out, s.foreground(want.fg));
    if (!have || have->bg != want.bg) AppendSgr(out, s.background(want.bg));
  }
  return out;
}

// --- Glyphs and the cursor -------------------------------------------------

void AppendUtf8Glyph(std::string& out, std::uint8_t ch) {
  AppendUtf8(out, Cp437Glyph(ch));
}

CursorLook CursorLookOf(int start, int end) {
  // As the display adapter does: bit 5 of the start line, or a start below
  // the end, hides the cursor.
  if ((start & 0x20) != 0 || start > end) return CursorLook::kHidden;
  return start >= 5 ? CursorLook::kUnderline : CursorLook::kBlock;
}

std::string TooSmallNotice(int rows, int cols) {
  return "Please make the terminal at least 80x25 (it is " +
         std::to_string(cols) + "x" + std::to_string(rows) + ").";
}

// --- Frames ----------------------------------------------------------------

namespace {

std::string Repeated(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

void KeepShorter(std::string& best, std::string candidate) {
  if (candidate.size() < best.size()) best = std::move(candidate);
}

// Gaps of unchanged cells up to this wide may be written over again, when
// that is shorter than moving the cursor past them.
constexpr int kLongestRewrite = 12;

struct FrameWriter {
  const Screen& next;
  TerminalState& st;
  const TerminalControls& tc;
  std::string out;

  int Rows() const { return std::min(st.rows, kScreenRows); }
  int Cols() const { return std::min(st.cols, kScreenColumns); }
  static int Index(int r, int c) { return r * kScreenColumns + c; }
  const Cell& Next(int r, int c) const { return RowAt(next, r + 1)[c]; }
  bool Shown(int r, int c) const {
    return st.painted && st.cells[Index(r, c)] == Next(r, c);
  }
  bool IsCorner(int r, int c) const {
    return r == st.rows - 1 && c == st.cols - 1;
  }

  void SetAttribute(std::uint8_t attr) {
    if (st.attr == attr) return;
    out += tc.attribute(st.attr, attr);
    st.attr = attr;
  }

  std::string GlyphText(std::uint8_t ch) const {
    std::string g;
    tc.glyph(g, ch);
    return g;
  }

  // The cursor has written the cell at column `c` of its row.
  void Advanced(int c) {
    if (c + 1 < st.cols) {
      st.col = c + 1;
    } else {
      // At the margin the cursor waits or has wrapped: which, the terminal
      // knows.
      st.row = st.col = -1;
    }
  }

  // The shortest control string that moves the cursor to `r`, `c`.
  std::string MoveText(int r, int c) const {
    if (st.row == r && st.col == c) return {};
    std::string best = tc.move(r, c);
    if (st.row != r || st.col < 0) return best;
    const int d = c - st.col;
    if (d > 0) {
      if (tc.right) KeepShorter(best, tc.right(d));
      if (!tc.right1.empty()) KeepShorter(best, Repeated(tc.right1, d));
    } else {
      if (tc.left) KeepShorter(best, tc.left(-d));
      if (!tc.left1.empty()) KeepShorter(best, Repeated(tc.left1, -d));
    }
    if (tc.column) KeepShorter(best, tc.column(c));
    if (!tc.carriage_return.empty()) {
      std::string from_left = tc.carriage_return;
      if (c > 0 && tc.right) {
        from_left += tc.right(c);
      } else if (c > 0) {
        from_left += Repeated(tc.right1, c);
        if (tc.right1.empty()) from_left = best;
      }
      KeepShorter(best, from_left);
    }
    return best;
  }

  // Moves the cursor to `r`, `c`, writing over the cells on the way when
  // they already show right in the current attribute and that is shorter.
  void MoveTo(int r, int c) {
    std::string move = MoveText(r, c);
    if (move.empty()) return;
    if (st.row == r && st.col >= 0 && st.col < c &&
        c - st.col <= kLongestRewrite && st.attr) {
      std::string rewrite;
      bool ok = true;
      for (int k = st.col; k < c && ok; ++k) {
        ok = Shown(r, k) && Next(r, k).attr == *st.attr;
        if (ok) tc.glyph(rewrite, Next(r, k).ch);
        ok = ok && rewrite.size() < move.size();
      }
      if (ok) {
        out += rewrite;
        st.col = c;
        return;
      }
    }
    out += move;
    st.row = r;
    st.col = c;
  }

  void Put(int r, int c) {
    const Cell& cell = Next(r, c);
    SetAttribute(cell.attr);
    tc.glyph(out, cell.ch);
    st.cells[Index(r, c)] = cell;
    Advanced(c);
  }

  // Writes the cell at `r`, `c` and, where the terminal can repeat a glyph
  // more cheaply, the run of equal cells after it; the column after what was
  // written.
  int WriteRun(int r, int c) {
    MoveTo(r, c);
    const Cell& cell = Next(r, c);
    int end = Cols();
    if (!tc.corner_safe && r == st.rows - 1) end = std::min(end, st.cols - 1);
    int last_needed = c;
    for (int k = c + 1; k < end && Next(r, k) == cell; ++k)
      if (!Shown(r, k)) last_needed = k;
    const int n = last_needed - c + 1;
    const std::string glyph = GlyphText(cell.ch);
    if (n >= 2 && tc.repeat && glyph.size() == 1) {
      std::string rep = tc.repeat(glyph[0], n);
      if (rep.size() < static_cast<std::size_t>(n)) {
        SetAttribute(cell.attr);
        out += rep;
        for (int k = c; k <= last_needed; ++k) st.cells[Index(r, k)] = cell;
        Advanced(last_needed);
        return last_needed + 1;
      }
    }
    Put(r, c);
    return c + 1;
  }

  // The bottom-right cell of a terminal that would scroll when it is written.
  void WriteCorner(int r, int c) {
    const Cell& cell = Next(r, c);
    if (!tc.wrap_off.empty() && !tc.wrap_on.empty()) {
      MoveTo(r, c);
      SetAttribute(cell.attr);
      out += tc.wrap_off;
      tc.glyph(out, cell.ch);
      out += tc.wrap_on;
      st.cells[Index(r, c)] = cell;
      st.row = st.col = -1;
      return;
    }
    const bool ich = !tc.insert_char.empty();
    const bool irm = !tc.insert_on.empty() && !tc.insert_off.empty();
    if (c == 0 || !(ich || irm)) return;  // cannot be shown: left as it is
    // The corner's glyph goes into the cell before it, and that cell's own
    // glyph is inserted in front, pushing it into the corner.
    MoveTo(r, c - 1);
    SetAttribute(cell.attr);
    tc.glyph(out, cell.ch);
    st.col = c;
    MoveTo(r, c - 1);
    const Cell& before = Next(r, c - 1);
    if (ich) {
      out += tc.insert_char;
      SetAttribute(before.attr);
      tc.glyph(out, before.ch);
    } else {
      SetAttribute(before.attr);
      out += tc.insert_on;
      tc.glyph(out, before.ch);
      out += tc.insert_off;
    }
    st.col = c;
    st.cells[Index(r, c - 1)] = before;
    st.cells[Index(r, c)] = cell;
  }

  bool RowShows(int shown, int r) const {
    for (int c = 0; c < kScreenColumns; ++c)
      if (st.cells[Index(shown, c)] != Next(r, c)) return false;
    return true;
  }

  // How many more rows of `next` the terminal shows right after scrolling up
  // `k` rows than before.
  int ScrollGain(int k) const {
    int gain = 0;
    for (int r = 0; r < kScreenRows; ++r) {
      if (r + k < kScreenRows && RowShows(r + k, r)) ++gain;
      if (RowShows(r, r)) --gain;
    }
    return gain;
  }

  void Scroll() {
    // Only a terminal just the screen's size: elsewhere the rows scrolled in
    // from below would not be blank.
    if (!st.painted || tc.scroll_up.empty() || st.rows != kScreenRows ||
        st.cols != kScreenColumns)
      return;
    int best = 0, best_gain = 0;
    for (int k = 1; k < kScreenRows; ++k) {
      const int gain = ScrollGain(k);
      if (gain > best_gain) {
        best = k;
        best_gain = gain;
      }
    }
    // Each row kept saves at least its placing and its first glyph.
    if (best_gain < 2) return;
    MoveTo(kScreenRows - 1, 0);
    out += Repeated(tc.scroll_up, best);
    std::copy(st.cells.begin() + best * kScreenColumns, st.cells.end(),
              st.cells.begin());
    // The rows scrolled in show what the terminal chose: unknown, and an
    // attribute the model never has makes sure they are painted.
    std::fill(st.cells.end() - best * kScreenColumns, st.cells.end(),
              Cell{0, 0xFF});
    st.row = st.col = -1;
  }

  void Cells() {
    Scroll();
    if (!st.painted) {
      out += tc.reset;
      out += tc.clear;
      st.attr.reset();
      st.row = st.col = 0;
    }
    for (int r = 0; r < Rows(); ++r) {
      for (int c = 0; c < Cols();) {
        if (Shown(r, c)) {
          ++c;
        } else if (IsCorner(r, c) && !tc.corner_safe) {
          WriteCorner(r, c);
          ++c;
        } else {
          c = WriteRun(r, c);
        }
      }
    }
    st.painted = true;
  }

  void Cursor() {
    const int r = std::min(next.row, Rows()) - 1;
    const int c = std::min(next.column, Cols()) - 1;
    if (r < 0 || c < 0) return;
    MoveTo(r, c);
    // What is typed next most likely lands under the cursor: have its
    // colours ready.
    if (!out.empty()) SetAttribute(Next(r, c).attr);

    const CursorLook look = CursorLookOf(next.cursor_start, next.cursor_end);
    const bool visible = look != CursorLook::kHidden;
    if (st.cursor_visible != visible) {
      out += visible ? tc.cursor_show : tc.cursor_hide;
      st.cursor_visible = visible;
    }
    if (visible && tc.cursor_look && st.cursor_look != look) {
      out += tc.cursor_look(look);
      st.cursor_look = look;
    }
  }

  void Bells() {
    if (next.bells > st.bells)
      out += Repeated(tc.bell, static_cast<int>(next.bells - st.bells));
    st.bells = next.bells;
  }
};

}  // namespace

std::string FrameBytes(const Screen& next, TerminalState& state,
                       const TerminalControls& controls) {
  FrameWriter w{next, state, controls, {}};
  w.Cells();
  w.Cursor();
  w.Bells();
  return std::move(w.out);
}

std::string NoticeBytes(std::string_view notice, TerminalState& state,
                        const TerminalControls& controls) {
  std::string out = controls.reset + controls.clear;
  state.attr.reset();
  out += controls.attribute(state.attr, 0x07);
  state.attr = 0x07;
  // Line by line, never into the bottom-right cell.
  const std::size_t width = static_cast<std::size_t>(std::max(state.cols, 1));
  for (int r = 0; r < state.rows && !notice.empty(); ++r) {
    std::size_t n = std::min(notice.size(), width);
    if (r == state.rows - 1) n = std::min(n, width - 1);
    out += controls.move(r, 0);
    for (std::size_t i = 0; i < n; ++i)
      controls.glyph(out, static_cast<std::uint8_t>(notice[i]));
    notice.remove_prefix(n);
    if (r == state.rows - 1) break;
  }
  if (state.cursor_visible != false) out += controls.cursor_hide;
  state.cursor_visible = false;
  state.painted = false;
  state.row = state.col = -1;
  return out;
}

std::string KeptScreenText(const Screen& screen, int rows, int cols,
                           const TerminalControls& controls,
                           std::string_view trailer) {
  TerminalState state;
  state.rows = rows;
  state.cols = cols;
  // The cursor's look is the caller's to give back; no bell rings again.
  const CursorLook look = CursorLookOf(screen.cursor_start, screen.cursor_end);
  state.cursor_visible = look != CursorLook::kHidden;
  state.cursor_look = look;
  state.bells = screen.bells;
  std::string out;
  if (rows > 0 && cols > 0) {
    out = FrameBytes(screen, state, controls);
  } else {
    out = controls.reset + controls.clear;
  }
  out += controls.reset;
  if (!trailer.empty()) {
    if (screen.column != 1) out += "\r\n";
    out += trailer;
  }
  return out;
}
