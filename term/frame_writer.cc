#include "term/frame_writer.h"

#include <algorithm>
#include <cstddef>

#include "runtime/cp437.h"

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

// A cell the terminal shows in a way not known.
constexpr Cell kUnknownCell{0, 0xFF};
// The attribute bit of a blank that erasing left: its background (bits 4-6)
// is known, its foreground is not.
constexpr std::uint8_t kErased = 0x80;

struct FrameWriter {
  const Screen& next;
  TerminalState& st;
  const TerminalControls& tc;
  std::string out;
  // The cell the visible cursor rests on at the end of the frame: it shows
  // the cell's foreground even on a blank, so it is sent exactly.
  int cursor_r = -1, cursor_c = -1;
  // Per CP437 byte: 1 when its glyph is a lone space, 2 when not, 0 until
  // asked.
  mutable std::array<std::uint8_t, 256> blank{};
  // The model's rows, top to bottom.
  std::array<const ScreenRow*, kScreenRows> next_rows{};

  int Rows() const { return std::min(st.rows, kScreenRows); }
  int Cols() const { return std::min(st.cols, kScreenColumns); }
  static int Index(int r, int c) { return r * kScreenColumns + c; }
  const Cell& Next(int r, int c) const { return (*next_rows[r])[c]; }
  bool IsCorner(int r, int c) const {
    return r == st.rows - 1 && c == st.cols - 1;
  }
  bool IsCursor(int r, int c) const { return r == cursor_r && c == cursor_c; }

  std::string GlyphText(std::uint8_t ch) const {
    std::string g;
    tc.glyph(g, ch);
    return g;
  }

  bool BlankGlyph(std::uint8_t ch) const {
    if (blank[ch] == 0) blank[ch] = GlyphText(ch) == " " ? 1 : 2;
    return blank[ch] == 1;
  }

  // The background of `attr` as far as the terminal tells backgrounds
  // apart: without colours, only whether there is one (reverse video).
  int VisibleBackground(std::uint8_t attr) const {
    const int bg = (attr >> 4) & 7;
    return tc.colors ? bg : static_cast<int>(bg != 0);
  }

  // Whether `shown` on the terminal looks as the model's cell at `r`, `c`:
  // a blank shows no foreground (but under the cursor).
  bool Looks(const Cell& shown, int r, int c) const {
    const Cell& want = Next(r, c);
    if (shown == want) return true;
    if (shown == kUnknownCell || IsCursor(r, c)) return false;
    return BlankGlyph(want.ch) && BlankGlyph(shown.ch) &&
           VisibleBackground(shown.attr) == VisibleBackground(want.attr);
  }

  bool Shown(int r, int c) const {
    return st.painted && Looks(st.cells[Index(r, c)], r, c);
  }

  void SetAttribute(std::uint8_t attr) {
    if (st.attr == attr) return;
    out += tc.attribute(st.attr, attr);
    st.attr = attr;
  }

  // The attribute that writes the model's cell at `r`, `c`: a blank keeps
  // the current foreground.
  std::uint8_t AttributeFor(int r, int c) const {
    const Cell& cell = Next(r, c);
    if (!st.attr || IsCursor(r, c) || !BlankGlyph(cell.ch)) return cell.attr;
    if (VisibleBackground(*st.attr) == VisibleBackground(cell.attr))
      return *st.attr;
    return static_cast<std::uint8_t>((*st.attr & 0x0F) | (cell.attr & 0x70));
  }

  // The background bits of the blanks that erasing leaves with `attr`
  // current, when known.
  std::optional<std::uint8_t> ErasedWith(std::uint8_t attr) const {
    if (tc.colors) {
      if (!tc.erase_in_background) return std::nullopt;
      return static_cast<std::uint8_t>(attr & 0x70);
    }
    // Without colours an erase leaves plain blanks; with reverse video on,
    // terminals differ.
    if ((attr & 0x70) == 0) return 0;
    return std::nullopt;
  }

  // An attribute, near the current one, that erases to blanks looking as
  // the model's cell of attribute `want` does.
  std::optional<std::uint8_t> ErasePen(std::uint8_t want) const {
    const std::uint8_t base = st.attr ? *st.attr : want;
    const std::uint8_t candidates[] = {
        base, static_cast<std::uint8_t>((base & 0x0F) | (want & 0x70)), want,
        static_cast<std::uint8_t>(base & 0x0F)};
    for (std::uint8_t a : candidates) {
      const auto e = ErasedWith(a);
      if (e && VisibleBackground(*e) == VisibleBackground(want)) return a;
    }
    return std::nullopt;
  }

  // Erases may not reach cells beyond the model's screen.
  bool CanEraseLine() const {
    return !tc.erase_line.empty() && st.cols == kScreenColumns;
  }
  bool CanEraseDown() const {
    return !tc.erase_down.empty() && st.cols == kScreenColumns &&
           st.rows == kScreenRows;
  }
  bool CanClear() const {
    return st.cols == kScreenColumns && st.rows == kScreenRows;
  }

  // Cells [`from`, `to`) have been erased with the current attribute.
  void Erased(int from, int to) {
    const auto bg = ErasedWith(*st.attr);
    const Cell cell =
        bg ? Cell{' ', static_cast<std::uint8_t>(kErased | *bg)} : kUnknownCell;
    std::fill(st.cells.begin() + from, st.cells.begin() + to, cell);
  }

  // Runs `first`, then `second` from the same state, and keeps the one
  // that sent fewer bytes; `second` is not tried when `first` sent no more
  // than `second_least()`, the least `second` can send.
  template <typename First, typename Second, typename Least>
  void Shorter(First first, Second second, Least second_least) {
    const TerminalState before = st;
    const std::size_t at = out.size();
    first();
    if (out.size() - at <= second_least()) return;
    TerminalState after_first = st;
    std::string first_out = out.substr(at);
    st = before;
    out.resize(at);
    second();
    if (out.size() - at >= first_out.size()) {
      st = after_first;
      out.resize(at);
      out += first_out;
    }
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

  // The shortest control string that moves the cursor along its row from
  // column `from` to `c`.
  std::string ColumnText(int from, int c) const {
    if (from == c) return {};
    std::string best;
    auto keep = [&best](std::string s) {
      if (best.empty() || s.size() < best.size()) best = std::move(s);
    };
    const int d = c - from;
    if (d > 0) {
      if (tc.right) keep(tc.right(d));
      if (!tc.right1.empty()) keep(Repeated(tc.right1, d));
    } else {
      if (tc.left) keep(tc.left(-d));
      if (!tc.left1.empty()) keep(Repeated(tc.left1, -d));
    }
    if (tc.column) keep(tc.column(c));
    if (!tc.carriage_return.empty()) {
      if (c == 0) {
        keep(tc.carriage_return);
      } else if (tc.right) {
        keep(tc.carriage_return + tc.right(c));
      } else if (!tc.right1.empty()) {
        keep(tc.carriage_return + Repeated(tc.right1, c));
      }
    }
    return best;
  }

  // The shortest control string that moves the cursor to `r`, `c`.
  std::string MoveText(int r, int c) const {
    if (st.row == r && st.col == c) return {};
    std::string best = tc.move(r, c);
    if (st.row < 0 || st.col < 0) return best;
    auto along = [&](const std::string& vertical, int from) {
      if (vertical.empty() && st.row != r) return;
      const std::string rest = ColumnText(from, c);
      if (rest.empty() && from != c) return;
      KeepShorter(best, vertical + rest);
    };
    if (st.row == r) {
      along("", st.col);
      return best;
    }
    const int n = r - st.row;
    if (n > 0 && tc.down) along(tc.down(n), st.col);
    if (n < 0 && tc.up) along(tc.up(-n), st.col);
    if (n < 0 && !tc.up1.empty()) along(Repeated(tc.up1, -n), st.col);
    if (tc.row) along(tc.row(r), st.col);
    if (n > 0 && !tc.carriage_return.empty() && !tc.down1.empty())
      along(tc.carriage_return + Repeated(tc.down1, n), 0);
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
        ok = Shown(r, k) && Looks(Cell{Next(r, k).ch, *st.attr}, r, k);
        if (ok) tc.glyph(rewrite, Next(r, k).ch);
        ok = ok && rewrite.size() < move.size();
      }
      if (ok) {
        out += rewrite;
        for (int k = st.col; k < c; ++k)
          st.cells[Index(r, k)] = Cell{Next(r, k).ch, *st.attr};
        st.col = c;
        return;
      }
    }
    out += move;
    st.row = r;
    st.col = c;
  }

  void Put(int r, int c) {
    MoveTo(r, c);
    const std::uint8_t attr = AttributeFor(r, c);
    SetAttribute(attr);
    tc.glyph(out, Next(r, c).ch);
    st.cells[Index(r, c)] = Cell{Next(r, c).ch, attr};
    Advanced(c);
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

  // Writes the cells of row `r` from `from` to `to` that do not show right.
  void RowCells(int r, int from, int to) {
    for (int c = from; c < to; ++c) {
      if (Shown(r, c)) continue;
      if (IsCorner(r, c) && !tc.corner_safe) {
        WriteCorner(r, c);
      } else {
        Put(r, c);
      }
    }
  }

  // Where the blanks that end row `r`, all of one look, begin.
  int TrailingBlanks(int r) const {
    const int cols = Cols();
    const int bg = VisibleBackground(Next(r, cols - 1).attr);
    int e = cols;
    while (e > 0 && BlankGlyph(Next(r, e - 1).ch) &&
           VisibleBackground(Next(r, e - 1).attr) == bg)
      --e;
    return e;
  }

  // Row `r`, its end erased where that is shorter.
  void Row(int r) {
    if (st.painted && Cols() == kScreenColumns && RowShows(r, r)) return;
    const int cols = Cols();
    int f = cols;
    if (CanEraseLine() && ErasePen(Next(r, cols - 1).attr)) {
      f = TrailingBlanks(r);
      while (f < cols && Shown(r, f)) ++f;
    }
    if (f == cols) {
      RowCells(r, 0, cols);
      return;
    }
    RowCells(r, 0, f);
    Shorter([&] { RowCells(r, f, cols); },
            [&] {
              MoveTo(r, f);
              SetAttribute(*ErasePen(Next(r, f).attr));
              out += tc.erase_line;
              Erased(Index(r, f), Index(r + 1, 0));
              RowCells(r, f, cols);  // the cell under the cursor
            },
            [&] { return tc.erase_line.size(); });
  }

  // Every row, the end of the screen erased at once where that is shorter.
  void Paint() {
    const int rows = Rows();
    const Cell& last = Next(rows - 1, Cols() - 1);
    int at = kScreenCells;
    if (CanEraseDown() && ErasePen(last.attr)) {
      // The blanks of one look that end the screen, from the first that
      // does not show right.
      while (at > 0) {
        const int r = (at - 1) / kScreenColumns, c = (at - 1) % kScreenColumns;
        if (!BlankGlyph(Next(r, c).ch) ||
            VisibleBackground(Next(r, c).attr) != VisibleBackground(last.attr))
          break;
        --at;
      }
      while (at < kScreenCells &&
             Shown(at / kScreenColumns, at % kScreenColumns))
        ++at;
    }
    auto rows_from = [&](int from, int to) {
      for (int r = from; r < to; ++r) Row(r);
    };
    if (at == kScreenCells) {
      rows_from(0, rows);
      return;
    }
    const int er = at / kScreenColumns, ec = at % kScreenColumns;
    rows_from(0, er);
    Shorter([&] { rows_from(er, rows); },
            [&] {
              RowCells(er, 0, ec);
              MoveTo(er, ec);
              SetAttribute(*ErasePen(last.attr));
              out += tc.erase_down;
              Erased(at, kScreenCells);
              // The cell under the cursor.
              RowCells(er, ec, Cols());
              rows_from(er + 1, rows);
            },
            [&] { return tc.erase_down.size(); });
  }

  // The attribute of the blanks most of the model's blank cells look like,
  // for clearing the screen; nothing when erasing cannot give them.
  std::optional<std::uint8_t> ClearPen() const {
    int count[8] = {};
    std::uint8_t attr[8] = {};
    for (int r = 0; r < Rows(); ++r)
      for (int c = 0; c < Cols(); ++c)
        if (BlankGlyph(Next(r, c).ch)) {
          const int bg = VisibleBackground(Next(r, c).attr);
          if (count[bg]++ == 0) attr[bg] = Next(r, c).attr;
        }
    const int most =
        static_cast<int>(std::max_element(count, count + 8) - count);
    return ErasePen(attr[most]);
  }

  // Clears the terminal, in the colour of most blanks where it can.
  void Clear(std::optional<std::uint8_t> pen) {
    if (pen) SetAttribute(*pen);
    out += tc.clear;
    st.row = st.col = 0;
    if (pen) {
      Erased(0, kScreenCells);
    } else {
      std::fill(st.cells.begin(), st.cells.end(), kUnknownCell);
    }
    st.painted = true;
  }

  bool RowShows(int shown, int r) const {
    const Cell* cells = &st.cells[Index(shown, 0)];
    const ScreenRow& want = *next_rows[r];
    if (std::equal(want.begin(), want.end(), cells)) return true;
    for (int c = 0; c < kScreenColumns; ++c)
      if (!Looks(cells[c], r, c)) return false;
    return true;
  }

  // How many more rows of `next` the terminal shows right after scrolling up
  // `k` rows than before, where `now` rows show right as they are.
  int ScrollGain(int k, int now) const {
    int gain = -now;
    for (int r = 0; r + k < kScreenRows; ++r)
      if (RowShows(r + k, r)) ++gain;
    return gain;
  }

  void Scroll() {
    // Only a terminal just the screen's size: elsewhere the rows scrolled in
    // from below would not be blank.
    if (!st.painted || tc.scroll_up.empty() || st.rows != kScreenRows ||
        st.cols != kScreenColumns)
      return;
    int now = 0;
    for (int r = 0; r < kScreenRows; ++r) now += RowShows(r, r);
    int best = 0, best_gain = 0;
    for (int k = 1; k < kScreenRows && kScreenRows - k - now >= 2; ++k) {
      const int gain = ScrollGain(k, now);
      if (gain > best_gain) {
        best = k;
        best_gain = gain;
      }
    }
    // Each row kept saves at least its placing and its first glyph.
    if (best_gain < 2) return;
    MoveTo(kScreenRows - 1, 0);
    // The rows scrolled in are erased: in the colour of the bottom row's
    // end, where the terminal erases with it.
    if (auto pen = ErasePen(Next(kScreenRows - 1, kScreenColumns - 1).attr))
      SetAttribute(*pen);
    out += Repeated(tc.scroll_up, best);
    std::copy(st.cells.begin() + std::ptrdiff_t{best} * kScreenColumns,
              st.cells.end(), st.cells.begin());
    if (st.attr) {
      Erased(kScreenCells - best * kScreenColumns, kScreenCells);
    } else {
      std::fill(st.cells.end() - std::ptrdiff_t{best} * kScreenColumns,
                st.cells.end(), kUnknownCell);
    }
    // A scroll leaves the cursor where it was, at the start of the bottom
    // row (even where the tty turns a line feed into CR LF).
    st.row = kScreenRows - 1;
    st.col = 0;
  }

  void Cells() {
    if (!st.painted) {
      out += tc.reset;
      st.attr.reset();
      // A clear beyond the model's screen leaves the terminal's own colours
      // there; without colours there are no others.
      Clear(CanClear() || !tc.colors ? ClearPen() : std::nullopt);
      Paint();
      return;
    }
    if (!CanClear()) {
      Scroll();
      Paint();
      return;
    }
    Shorter(
        [&] {
          Scroll();
          Paint();
        },
        [&] {
          Clear(ClearPen());
          Paint();
        },
        [&] {
          // A clear costs at least a byte for each cell that is not blank.
          std::size_t glyphs = tc.clear.size();
          for (int r = 0; r < Rows(); ++r)
            for (int c = 0; c < Cols(); ++c)
              glyphs += !BlankGlyph(Next(r, c).ch);
          return glyphs;
        });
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
  for (int r = 0; r < kScreenRows; ++r) w.next_rows[r] = &RowAt(next, r + 1);
  const int r = std::min(next.row, w.Rows()) - 1;
  const int c = std::min(next.column, w.Cols()) - 1;
  if (CursorLookOf(next.cursor_start, next.cursor_end) != CursorLook::kHidden &&
      r >= 0 && c >= 0) {
    w.cursor_r = r;
    w.cursor_c = c;
  }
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
