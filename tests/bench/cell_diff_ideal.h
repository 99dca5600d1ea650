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
// shortest. The model makes the bytes themselves, so that a benchmark can
// play them and see that they show the screen.

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "runtime/cp437.h"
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

inline bool Blank(const VtCell& c) { return c.ch == U' '; }

// True when `shown` looks like `want`.
inline bool Looks(const VtCell& shown, const VtCell& want) {
  if (shown.ch != want.ch || shown.bg != want.bg ||
      shown.reverse != want.reverse)
    return false;
  return Blank(want) || (shown.fg == want.fg && shown.bold == want.bold);
}

inline std::string Number(int n) { return std::to_string(n); }
inline std::string Csi(const std::string& body) { return "\x1b[" + body; }

// The SGR parameter of foreground `n` (-1: the terminal's own).
inline std::string Foreground(int n) {
  if (n < 0) return "39";
  if (n < 8) return "3" + Number(n);
  if (n < 16) return "9" + Number(n - 8);
  return "38;5;" + Number(n);
}
inline std::string Background(int n) {
  if (n < 0) return "49";
  if (n < 8) return "4" + Number(n);
  if (n < 16) return "10" + Number(n - 8);
  return "48;5;" + Number(n);
}

inline std::string Sgr(const std::vector<std::string>& parts) {
  if (parts.empty()) return "";
  std::string body;
  for (const std::string& p : parts) body += (body.empty() ? "" : ";") + p;
  return Csi(body + "m");
}

// The shortest SGR from `pen` to one that writes `want`; `pen` becomes it.
inline std::string SgrText(std::optional<VtCell>& pen, const VtCell& want) {
  const bool blank = Blank(want);
  VtCell to = want;
  to.ch = 0;
  // From everything off; a space's foreground and boldness do not show.
  VtCell from_reset = to;
  if (blank) from_reset.fg = -1, from_reset.bold = false;
  std::vector<std::string> reset{"0"};
  if (from_reset.bold) reset.push_back("1");
  if (from_reset.reverse) reset.push_back("7");
  if (from_reset.fg != -1) reset.push_back(Foreground(from_reset.fg));
  if (from_reset.bg != -1) reset.push_back(Background(from_reset.bg));
  std::string best = Sgr(reset);
  VtCell result = from_reset;
  if (pen) {
    if (blank) to.fg = pen->fg, to.bold = pen->bold;
    std::vector<std::string> change;
    if (pen->bold != to.bold) change.push_back(to.bold ? "1" : "22");
    if (pen->reverse != to.reverse) change.push_back(to.reverse ? "7" : "27");
    if (pen->fg != to.fg) change.push_back(Foreground(to.fg));
    if (pen->bg != to.bg) change.push_back(Background(to.bg));
    if (Sgr(change).size() <= best.size()) {
      best = Sgr(change);
      result = to;
    }
  }
  pen = result;
  return best;
}

inline void KeepShorter(std::string& best, std::string s) {
  if (s.size() < best.size()) best = std::move(s);
}

// The shortest move along a row from column `from` to `to`.
inline std::string ColumnMove(int from, int to) {
  if (from == to) return "";
  std::string best = Csi(Number(to + 1) + "G");  // hpa
  const int d = to - from;
  if (d > 0) {
    KeepShorter(best, Csi((d == 1 ? "" : Number(d)) + "C"));
    std::string steps;
    for (int i = 0; i < d; ++i) steps += Csi("C");
    KeepShorter(best, steps);
  } else {
    KeepShorter(best, std::string(-d, '\b'));
    KeepShorter(best, Csi(Number(-d) + "D"));
  }
  KeepShorter(best, "\r" + (to == 0   ? std::string()
                            : to == 1 ? Csi("C")
                                      : Csi(Number(to) + "C")));
  return best;
}

// The shortest move from `r0`, `c0` (-1: not known) to `r`, `c`.
inline std::string MoveText(int r0, int c0, int r, int c) {
  if (r0 == r && c0 == c) return "";
  std::string best = r == 0 && c == 0 ? Csi("H")
                     : c == 0         ? Csi(Number(r + 1) + "H")
                              : Csi(Number(r + 1) + ";" + Number(c + 1) + "H");
  if (r0 < 0 || c0 < 0) return best;
  if (r == r0) {
    KeepShorter(best, ColumnMove(c0, c));
    return best;
  }
  const int n = std::abs(r - r0);
  std::string vertical = Csi((n == 1 ? "" : Number(n)) + (r > r0 ? "B" : "A"));
  KeepShorter(vertical, Csi(Number(r + 1) + "d"));  // vpa
  KeepShorter(best, vertical + ColumnMove(c0, c));
  if (r > r0) {
    std::string lines = "\r";
    for (int i = 0; i < n; ++i) lines += "\n";
    KeepShorter(best, lines + ColumnMove(0, c));
  }
  return best;
}

inline std::string Utf8(char32_t ch) {
  std::string out;
  AppendUtf8(out, ch);
  return out;
}

// One way of sending a frame: the bytes it sends and what they leave.
struct Sim {
  View v;
  const View* want;
  std::string out;

  const VtCell& Want(int r, int c) const { return want->At(r, c); }
  bool Right(int r, int c) const { return Looks(v.At(r, c), Want(r, c)); }

  // The cell as the pen writes it.
  VtCell Written(const VtCell& w) const {
    VtCell cell = *v.pen;
    cell.ch = w.ch;
    return cell;
  }

  void MoveTo(int r, int c) {
    std::string move = MoveText(v.row, v.col, r, c);
    if (!move.empty() && v.row == r && v.col >= 0 && v.col < c && v.pen) {
      // Writing over cells that already show right, in the pen's colours.
      std::string over;
      bool ok = true;
      for (int k = v.col; k < c && ok; ++k) {
        ok = Right(r, k) && Looks(Written(Want(r, k)), Want(r, k));
        over += Utf8(Want(r, k).ch);
      }
      if (ok && over.size() < move.size()) {
        for (int k = v.col; k < c; ++k) v.At(r, k) = Written(Want(r, k));
        move = over;
      }
    }
    out += move;
    v.row = r;
    v.col = c;
  }

  void Put(int r, int c) {
    MoveTo(r, c);
    out += SgrText(v.pen, Want(r, c));
    out += Utf8(Want(r, c).ch);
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
    out += SgrText(v.pen, b);
  }

  void Erase(int r, int c, int to_r, int to_c) {
    VtCell blank;
    blank.bg = v.pen->bg;
    for (int i = r * v.cols + c; i < to_r * v.cols + to_c; ++i)
      v.cells[i] = blank;
  }

  void EraseLine(int r, int c) {
    MoveTo(r, c);
    BlankPen(Want(r, c));
    out += Csi("K");
    Erase(r, c, r + 1, 0);
  }

  void EraseDown(int r, int c) {
    MoveTo(r, c);
    BlankPen(Want(r, c));
    out += Csi("J");
    Erase(r, c, v.rows, 0);
  }

  void Clear(const VtCell& bg) {
    BlankPen(bg);
    out += Csi("H") + Csi("2J");
    if (v.cells.empty()) v.cells.resize(v.rows * v.cols);
    Erase(0, 0, v.rows, 0);
    v.row = v.col = 0;
  }

  void Scroll(int k, const VtCell& bg) {
    MoveTo(v.rows - 1, 0);
    BlankPen(bg);
    out += std::string(k, '\n');  // ind
    v.cells.erase(v.cells.begin(), v.cells.begin() + k * v.cols);
    v.cells.resize(v.rows * v.cols);
    Erase(v.rows - k, 0, v.rows, 0);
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
    if (erase.out.size() < out.size()) *this = std::move(erase);
  }

  void Rows(int from) {
    for (int r = from; r < v.rows; ++r) Row(r);
  }

  void Finish() {
    MoveTo(want->row, want->col);
    if (v.visible != want->visible)
      out += Csi(*want->visible ? "?25h" : "?25l");
    if (*want->visible && want->style != v.style)
      out += Csi(Number(want->style) + " q");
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
inline std::string FrameText(const View& before, const View& after) {
  std::vector<Sim> starts;
  Sim base{before, &after, {}};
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
      scrolled.Scroll(best, after.At(after.rows - 1, after.cols - 1));
      starts.push_back(scrolled);
    }
  }
  std::string best;
  bool any = false;
  auto keep = [&](const Sim& sim) {
    if (!any || sim.out.size() < best.size()) best = sim.out;
    any = true;
  };
  const auto [tr, tc] = TrailingScreenBlanks(after);
  for (const Sim& start : starts) {
    Sim plain = start;
    plain.Rows(0);
    plain.Finish();
    keep(plain);
    if (tr < after.rows) {
      // Erasing the end of the screen in one go.
      Sim erased = start;
      for (int r = 0; r < tr; ++r) erased.Row(r);
      erased.Cells(tr, 0, tc);
      erased.EraseDown(tr, tc);
      erased.Rows(tr);  // what erasing did not leave right
      erased.Finish();
      keep(erased);
    }
  }
  return best;
}

}  // namespace ideal

#endif  // KESTO_TESTS_BENCH_CELL_DIFF_IDEAL_H_
