#ifndef KESTO_TESTS_BENCH_CELL_DIFF_IDEAL_H_
#define KESTO_TESTS_BENCH_CELL_DIFF_IDEAL_H_

// The bytes an ideal cell-diff renderer sends to an xterm-256color terminal
// to turn one screen into the next, as the reference for the bytes of a
// frame: only the cells that look different (a space's foreground does not
// show), the cheapest cursor move of those the terminal has (cup, hpa, vpa,
// cuf, cub, cud, cuu, cr, CR LF, or writing over cells that already show
// right), the shortest SGR that gives the colours a cell needs, erasing to
// the end of a row or of the screen and clearing the screen in the
// background colour (bce), and scrolling up where that keeps rows. No REP.
// Each choice is made row by row, by trying each way and keeping the
// shortest; the model never sends anything but the bytes it counts.

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "tests/support/vt_emulator.h"

namespace ideal {

// What a terminal shows, as far as the renderer knows it.
struct View {
  int rows = 25, cols = 80;
  std::vector<VtCell> cells;  // empty: not known
  int row = -1, col = -1;     // -1: not known
  std::optional<VtCell> pen;  // the colours new text gets (ch unused)
  std::optional<bool> visible;
  int style = 0;

  VtCell& At(int r, int c) { return cells[r * cols + c]; }
  const VtCell& At(int r, int c) const { return cells[r * cols + c]; }
};

inline View ViewOf(const VtEmulator& t) {
  View v;
  v.rows = t.rows();
  v.cols = t.cols();
  for (int r = 0; r < v.rows; ++r)
    for (int c = 0; c < v.cols; ++c) v.cells.push_back(t.At(r, c));
  v.row = t.row();
  v.col = t.col();
  v.pen = t.pen();
  v.visible = t.cursor_visible();
  v.style = t.cursor_style();
  return v;
}

inline int Digits(int n) { return n >= 100 ? 3 : n >= 10 ? 2 : 1; }
inline bool Blank(const VtCell& c) { return c.ch == U' '; }
inline int Utf8Length(char32_t ch) {
  return ch < 0x80 ? 1 : ch < 0x800 ? 2 : ch < 0x10000 ? 3 : 4;
}

// True when `shown` looks like `want`.
inline bool Looks(const VtCell& shown, const VtCell& want) {
  if (shown.ch != want.ch || shown.bg != want.bg ||
      shown.reverse != want.reverse)
    return false;
  return Blank(want) || (shown.fg == want.fg && shown.bold == want.bold);
}

inline int ForegroundLength(int n) {
  return n < 16 ? 2 : 5 + Digits(n);  // 39, 3n, 9n, 38;5;n
}
inline int BackgroundLength(int n) {
  return n < 8 ? 2 : n < 16 ? 3 : 5 + Digits(n);  // 49, 4n, 10n, 48;5;n
}

// The shortest SGR from `pen` to one that writes `want`; `pen` becomes it.
inline int SgrCost(std::optional<VtCell>& pen, const VtCell& want) {
  const bool blank = Blank(want);
  VtCell to = want;
  to.ch = 0;
  if (blank && pen) {  // a space's foreground and boldness do not show
    to.fg = pen->fg;
    to.bold = pen->bold;
  }
  auto length = [](const std::vector<int>& parts) {
    if (parts.empty()) return 0;
    int n = 3 + static_cast<int>(parts.size()) - 1;
    for (int p : parts) n += p;
    return n;
  };
  // From everything off.
  std::vector<int> reset{1};
  VtCell from_reset = to;
  if (blank && !pen) from_reset.fg = -1, from_reset.bold = false;
  if (from_reset.bold) reset.push_back(1);
  if (from_reset.reverse) reset.push_back(1);
  if (from_reset.fg != -1) reset.push_back(ForegroundLength(from_reset.fg));
  if (from_reset.bg != -1) reset.push_back(BackgroundLength(from_reset.bg));
  int best = length(reset);
  VtCell result = from_reset;
  if (pen) {
    std::vector<int> change;
    if (pen->bold != to.bold) change.push_back(to.bold ? 1 : 2);
    if (pen->reverse != to.reverse) change.push_back(to.reverse ? 1 : 2);
    if (pen->fg != to.fg) change.push_back(ForegroundLength(to.fg));
    if (pen->bg != to.bg) change.push_back(BackgroundLength(to.bg));
    if (length(change) <= best) {
      best = length(change);
      result = to;
    }
  }
  pen = result;
  return best;
}

// The shortest move along a row from column `from` to `to`.
inline int ColumnMove(int from, int to) {
  if (from == to) return 0;
  int best = 3 + Digits(to + 1);  // hpa
  const int d = to - from;
  if (d > 0) best = std::min({best, d == 1 ? 3 : 3 + Digits(d), 3 * d});
  if (d < 0) best = std::min({best, -d, 3 + Digits(-d)});  // BS, cub
  best = std::min(best, 1 + (to > 0 ? (to == 1 ? 3 : 3 + Digits(to)) : 0));
  return best;
}

// The shortest move from `r0`, `c0` (-1: not known) to `r`, `c`.
inline int MoveCost(int r0, int c0, int r, int c) {
  if (r0 == r && c0 == c) return 0;
  int best = r == 0 && c == 0 ? 3
             : c == 0         ? 3 + Digits(r + 1)
                              : 4 + Digits(r + 1) + Digits(c + 1);
  if (r0 < 0 || c0 < 0) return best;
  if (r == r0) return std::min(best, ColumnMove(c0, c));
  const int n = std::abs(r - r0);
  const int vertical = std::min(n == 1 ? 3 : 3 + Digits(n), 3 + Digits(r + 1));
  best = std::min(best, vertical + ColumnMove(c0, c));
  if (r > r0) best = std::min(best, 2 * n + ColumnMove(0, c));  // CR LF
  return best;
}

// One way of sending a frame, counting its bytes.
struct Sim {
  View v;
  const View* want;
  int bytes = 0;

  const VtCell& Want(int r, int c) const { return want->At(r, c); }
  bool Right(int r, int c) const { return Looks(v.At(r, c), Want(r, c)); }

  // The cell as the pen writes it.
  VtCell Written(const VtCell& w) const {
    VtCell cell = *v.pen;
    cell.ch = w.ch;
    return cell;
  }

  void MoveTo(int r, int c) {
    int cost = MoveCost(v.row, v.col, r, c);
    if (cost > 0 && v.row == r && v.col >= 0 && v.col < c && v.pen) {
      // Writing over cells that already show right, in the pen's colours.
      int over = 0;
      bool ok = true;
      for (int k = v.col; k < c && ok; ++k) {
        const VtCell w = Written(Want(r, k));
        ok = Right(r, k) && Looks(w, Want(r, k));
        over += Utf8Length(Want(r, k).ch);
      }
      if (ok && over < cost) cost = over;
    }
    bytes += cost;
    v.row = r;
    v.col = c;
  }

  void Put(int r, int c) {
    MoveTo(r, c);
    bytes += SgrCost(v.pen, Want(r, c));
    bytes += Utf8Length(Want(r, c).ch);
    v.At(r, c) = Written(Want(r, c));
    if (c + 1 < v.cols) {
      v.col = c + 1;
    } else {
      v.row = v.col = -1;
    }
  }

  // Blanks in the background of `w`, with the pen of no other attribute.
  void BlankPen(const VtCell& w) {
    VtCell b = w;
    b.ch = U' ';
    b.reverse = false;
    bytes += SgrCost(v.pen, b);
  }

  void Erase(int r, int c, int to_r, int to_c) {
    VtCell blank = *v.pen;
    blank.ch = U' ';
    blank.fg = -1;
    blank.bold = blank.reverse = false;
    for (int i = r * v.cols + c; i < to_r * v.cols + to_c; ++i)
      v.cells[i] = blank;
  }

  void EraseLine(int r, int c) {
    MoveTo(r, c);
    BlankPen(Want(r, c));
    bytes += 3;  // ESC [ K
    Erase(r, c, r + 1, 0);
  }

  void EraseDown(int r, int c) {
    MoveTo(r, c);
    BlankPen(Want(r, c));
    bytes += 3;  // ESC [ J
    Erase(r, c, v.rows, 0);
  }

  void Clear(const VtCell& bg) {
    BlankPen(bg);
    bytes += 7;  // ESC [ H ESC [ 2 J
    if (v.cells.empty()) v.cells.resize(v.rows * v.cols);
    Erase(0, 0, v.rows, 0);
    v.row = v.col = 0;
  }

  void Scroll(int k, const VtCell& bg) {
    MoveTo(v.rows - 1, 0);
    BlankPen(bg);
    bytes += k;  // LF (ind) k times
    v.cells.erase(v.cells.begin(), v.cells.begin() + k * v.cols);
    v.cells.resize(v.rows * v.cols);
    Erase(v.rows - k, 0, v.rows, 0);
    v.row = v.col = -1;
  }

  void Cells(int r, int from, int to) {
    for (int c = from; c < to; ++c)
      if (!Right(r, c)) Put(r, c);
  }

  // Where the blanks of one background that end the row begin.
  int TrailingBlanks(int r) const {
    int e = v.cols;
    const VtCell& last = Want(r, v.cols - 1);
    while (e > 0 && Blank(Want(r, e - 1)) && !Want(r, e - 1).reverse &&
           Want(r, e - 1).bg == last.bg)
      --e;
    return e;
  }

  void Row(int r) {
    const int e = TrailingBlanks(r);
    int f = e;
    while (f < v.cols && Right(r, f)) ++f;
    if (f == v.cols) {
      Cells(r, 0, v.cols);
      return;
    }
    Sim erase = *this;
    erase.Cells(r, 0, f);
    erase.EraseLine(r, f);
    Cells(r, 0, v.cols);
    if (erase.bytes < bytes) *this = std::move(erase);
  }

  void Rows(int from) {
    for (int r = from; r < v.rows; ++r) Row(r);
  }

  void Finish() {
    MoveTo(want->row, want->col);
    if (v.visible != want->visible) bytes += 6;  // ESC [ ? 25 h / l
    if (*want->visible && want->style != v.style) bytes += 5;  // ESC [ n SP q
  }
};

// How many more rows show right after scrolling up `k` rows than before.
inline int ScrollGain(const View& v, const View& want, int k) {
  auto row_shows = [&](int shown, int r) {
    for (int c = 0; c < v.cols; ++c)
      if (!Looks(v.At(shown, c), want.At(r, c))) return false;
    return true;
  };
  int gain = 0;
  for (int r = 0; r < v.rows; ++r) {
    if (r + k < v.rows && row_shows(r + k, r)) ++gain;
    if (row_shows(r, r)) --gain;
  }
  return gain;
}

// The background the most blank cells of `want` have.
inline VtCell CommonBlank(const View& want) {
  std::map<int, int> count;
  for (const VtCell& c : want.cells)
    if (Blank(c) && !c.reverse) ++count[c.bg];
  VtCell b;
  int most = -1;
  for (auto [bg, n] : count)
    if (n > most) most = n, b.bg = bg;
  return b;
}

// From the end of the screen back, where the blanks of one background that
// end it begin (row, column).
inline std::pair<int, int> TrailingScreenBlanks(const View& want) {
  const VtCell& last = want.At(want.rows - 1, want.cols - 1);
  int i = want.rows * want.cols;
  while (i > 0 && Blank(want.cells[i - 1]) && !want.cells[i - 1].reverse &&
         want.cells[i - 1].bg == last.bg)
    --i;
  return {i / want.cols, i % want.cols};
}

// The ideal's bytes for the frame from `before` (cells empty: not known) to
// `after`.
inline int FrameBytes(const View& before, const View& after) {
  std::vector<Sim> starts;
  Sim base{before, &after};
  if (base.v.cells.empty()) base.v.row = base.v.col = -1;
  {
    Sim cleared = base;
    cleared.Clear(CommonBlank(after));
    starts.push_back(cleared);
  }
  if (!before.cells.empty()) {
    starts.push_back(base);
    int best = 0, gain = 0;
    for (int k = 1; k < before.rows; ++k)
      if (int g = ScrollGain(before, after, k); g > gain) best = k, gain = g;
    if (best > 0) {
      Sim scrolled = base;
      VtCell bg = after.At(after.rows - 1, after.cols - 1);
      scrolled.Scroll(best, bg);
      starts.push_back(scrolled);
    }
  }
  int best = -1;
  const auto [tr, tc] = TrailingScreenBlanks(after);
  for (const Sim& start : starts) {
    Sim plain = start;
    plain.Rows(0);
    plain.Finish();
    if (best < 0 || plain.bytes < best) best = plain.bytes;
    if (tr < after.rows) {
      // Erasing the end of the screen in one go.
      Sim erased = start;
      for (int r = 0; r < tr; ++r) erased.Row(r);
      erased.Cells(tr, 0, tc);
      erased.EraseDown(tr, tc);
      erased.Finish();
      best = std::min(best, erased.bytes);
    }
  }
  return best;
}

}  // namespace ideal

#endif  // KESTO_TESTS_BENCH_CELL_DIFF_IDEAL_H_
