/*
 * Plays terminal output onto a grid of cells and records what it does not understand. Feed splits
 * the bytes into control bytes, escape sequences and UTF-8 characters and hands them to Control,
 * Escape, Csi or Print. These share the cursor, the pen, the scrolling region and the flag for a
 * wrap still to come, and they act on whichever of the two grids is in use. A sequence cut off at
 * the end of one Feed is kept and finished by the next, so output may arrive in pieces of any
 * size.
 */
#include "tests/support/vt_emulator.h"

#include <algorithm>
#include <cstdio>

namespace {

// Makes a sequence readable in an error line: ESC [ 5 z becomes "\E[5z" and the byte 07 becomes
// "\x07". The loop variable is unsigned so that bytes from 0x80 up are not negative where char is
// signed, and so do not print as long hex numbers.
std::string Printable(std::string_view seq) {
  std::string out;
  for (unsigned char c : seq) {
    if (c == 0x1B) {
      out += "\\E";
    } else if (c < 0x20 || c >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The parameters of a CSI sequence's body ("12;5"); an empty one is 0.
std::vector<int> Params(std::string_view body) {
  // "12;5" gives {12, 5} and ";5" gives {0, 5}. An empty body gives an empty list, not {0}, so
  // callers that index the result must check for that first.
  std::vector<int> out;
  if (body.empty()) return out;
  int value = 0;
  for (char c : body) {
    if (c == ';') {
      out.push_back(value);
      value = 0;
    } else {
      value = value * 10 + (c - '0');
    }
  }
  out.push_back(value);
  return out;
}

// A parameter that is absent and one that is 0 both give `fallback`, so CSI A and CSI 0 A each
// move the cursor up one row.
int Param(const std::vector<int>& p, std::size_t i, int fallback) {
  return i < p.size() && p[i] != 0 ? p[i] : fallback;
}

}  // namespace

// Both grids get the same size, and the scrolling region starts as the whole screen. `autowrap` is
// only the starting value, since mode 7 can change it later; `xenl` and `bce` stay fixed.
VtEmulator::VtEmulator(int rows, int cols, bool autowrap, bool xenl, bool bce)
    : rows_(rows),
      cols_(cols),
      xenl_(xenl),
      bce_(bce),
      main_(rows, std::vector<VtCell>(cols)),
      alt_(rows, std::vector<VtCell>(cols)),
      bottom_(rows - 1),
      wrap_(autowrap) {}

const VtCell& VtEmulator::At(int row, int col) const {
  return grid()[row][col];
}

void VtEmulator::Fill(const VtCell& cell) {
  for (auto& r : grid()) std::fill(r.begin(), r.end(), cell);
}

void VtEmulator::Set(int row, int col, const VtCell& cell) {
  grid()[row][col] = cell;
}

VtCell VtEmulator::Blank() const {
  // With bce erasing keeps the background colour, as xterm does; nothing
  // else of the pen.
  VtCell c;
  if (bce_) c.bg = pen_.bg;
  return c;
}

void VtEmulator::Error(std::string_view what, std::string_view seq) {
  // Errors do not stop the playing: the sequence is skipped and the caller finds the line in
  // errors().
  errors_.push_back(std::string(what) + ": " + Printable(seq));
}

void VtEmulator::LineFeed() {
  // Only the region's bottom row scrolls. A cursor below the region moves down until the last row
  // of the screen and then stays there.
  if (row_ != bottom_) {
    if (row_ < rows_ - 1) ++row_;
    return;
  }
  Grid& g = grid();
  // Erasing first moves the rows below up by one, so inserting at bottom_ puts the blank row at
  // the region's end and returns the rows under it to their places. With a region of rows 4 to 19,
  // old row 5 becomes row 4, the new row is 19, and row 20 stays 20.
  g.erase(g.begin() + top_);
  g.insert(g.begin() + bottom_, std::vector<VtCell>(cols_, Blank()));
  ++scrolls_;
}

void VtEmulator::Print(char32_t ch) {
  // The wrap held back by the previous character happens now, before the row is looked up, because
  // LineFeed may change row_ or move the rows.
  if (pending_ && wrap_) {
    col_ = 0;
    LineFeed();
  }
  pending_ = false;
  auto& line = grid()[row_];
  if (insert_) {
    // Insert mode shifts the rest of the row right; the last cell drops off so that the row keeps
    // its width.
    line.insert(line.begin() + col_, VtCell{});
    line.pop_back();
  }
  VtCell cell = pen_;
  cell.ch = ch;
  line[col_] = cell;
  last_printed_ = ch;
  // With 80 columns, writing column 79 leaves col_ at 79 in all but the last case. With xenl the
  // next character wraps first; without it the wrap comes at once; with wrapping off, further
  // characters overwrite column 79.
  if (col_ < cols_ - 1) {
    ++col_;
  } else if (wrap_ && xenl_) {
    pending_ = true;
  } else if (wrap_) {
    col_ = 0;
    LineFeed();
  }
}

void VtEmulator::Control(unsigned char b) {
  switch (b) {
    case 0x00:  // padding
      return;
    case 0x07:
      ++bells_;
      return;
    case 0x08:
      pending_ = false;
      if (col_ > 0) --col_;
      return;
    case 0x0A:
      pending_ = false;
      // A line feed keeps the column; only a carriage return goes back to column 0.
      LineFeed();
      return;
    case 0x0D:
      pending_ = false;
      col_ = 0;
      return;
    case 0x0E:  // shift out and in: only the G0 set is ever used
    case 0x0F:
      return;
    default:
      Error("control byte", std::string(1, static_cast<char>(b)));
  }
}

void VtEmulator::Escape(std::string_view seq) {
  // `seq` is ESC and what follows, up to its final byte.
  if (seq ==
      "\x1b"
      "7") {
    // Without an earlier save, Esc 8 goes to the top left with the default pen, the initial values
    // of Saved.
    saved_ = Saved{row_, col_, pen_};
  } else if (seq ==
             "\x1b"
             "8") {
    row_ = saved_.row;
    col_ = saved_.col;
    pen_ = saved_.pen;
    pending_ = false;
  } else if (seq.size() == 3 && (seq[1] == '(' || seq[1] == ')')) {
    // character set designation: only US ASCII ("B") is expected
    if (seq[2] != 'B') Error("character set", seq);
  } else if (seq ==
             "\x1b"
             "D") {
    pending_ = false;
    LineFeed();
  } else if (seq ==
             "\x1b"
             "M") {
    // Reverse index: up a row, at the top of the scrolling region the
    // region scrolls down.
    pending_ = false;
    if (row_ != top_) {
      if (row_ > 0) --row_;
    } else {
      Grid& g = grid();
      // The mirror image of LineFeed: the bottom row of the region goes first, then a blank one
      // enters at the top. This does not count in scrolls_, which is for scrolling up.
      g.erase(g.begin() + bottom_);
      g.insert(g.begin() + top_, std::vector<VtCell>(cols_, Blank()));
    }
  } else if (seq ==
             "\x1b"
             "E") {
    pending_ = false;
    col_ = 0;
    LineFeed();
  } else if (seq == "\x1b=" || seq == "\x1b>") {
    app_keypad_ = seq[1] == '=';
  } else {
    Error("escape", seq);
  }
}

// Parameters apply from left to right, so "0;1" resets the pen and then sets bold, while "1;0"
// ends with the default pen.
void VtEmulator::Sgr(const std::vector<int>& p) {
  if (p.empty()) {
    pen_ = VtCell{};
    return;
  }
  for (std::size_t i = 0; i < p.size(); ++i) {
    const int v = p[i];
    if (v == 0) {
      pen_ = VtCell{};
    } else if (v == 1) {
      pen_.bold = true;
    } else if (v == 7) {
      pen_.reverse = true;
    } else if (v == 10) {
      // the primary font: the only one
    } else if (v == 22) {
      pen_.bold = false;
    } else if (v == 27) {
      pen_.reverse = false;
    } else if (v >= 30 && v <= 37) {
      pen_.fg = v - 30;
    } else if (v == 39) {
      pen_.fg = -1;
    } else if (v >= 40 && v <= 47) {
      pen_.bg = v - 40;
    } else if (v == 49) {
      pen_.bg = -1;
    } else if (v >= 90 && v <= 97) {
      pen_.fg = v - 90 + 8;
    } else if (v >= 100 && v <= 107) {
      pen_.bg = v - 100 + 8;
    } else if ((v == 38 || v == 48) && i + 2 < p.size() && p[i + 1] == 5) {
      (v == 38 ? pen_.fg : pen_.bg) = p[i + 2];
      // Skips the 5 and the colour number, which would otherwise be read as attributes of their
      // own. For {38, 5, 12, 1} the foreground becomes 12 and the loop goes on at the 1, bold.
      i += 2;
    } else {
      Error("SGR", std::to_string(v));
    }
  }
}

void VtEmulator::Mode(bool on, bool priv, const std::vector<int>& p) {
  for (int v : p) {
    if (!priv && v == 4) {
      insert_ = on;
    } else if (!priv && v == 34) {
      // screen's cursor visibility (cvvis/cnorm): no effect here
    } else if (priv && v == 7) {
      wrap_ = on;
      if (!on) pending_ = false;
    } else if (priv && v == 25) {
      cursor_visible_ = on;
    } else if (priv && v == 12) {
      // cursor blinking: not modelled
    } else if (bool* flag = priv ? SavableMode(v) : nullptr) {
      *flag = on;
    } else if (priv && v == 1049 && !has_alternate_) {
      // ignored, as by a terminal without an alternate screen
    } else if (priv && v == 1049) {
      // Entering twice must not overwrite the saved cursor or clear the screen again, and leaving
      // twice must not restore twice.
      if (on == alternate_) continue;
      if (on) {
        saved_1049_ = Saved{row_, col_, pen_};
        alternate_ = true;
        // The alternate screen starts empty in the default colours on each entry, while the cursor
        // stays where it was. The main grid is left untouched and shows again once alternate_ is
        // false.
        Fill(VtCell{});
      } else {
        alternate_ = false;
        row_ = saved_1049_.row;
        col_ = saved_1049_.col;
        pen_ = saved_1049_.pen;
      }
      pending_ = false;
    } else {
      Error(on ? "set mode" : "reset mode",
            (priv ? "?" : "") + std::to_string(v));
    }
  }
}

bool* VtEmulator::SavableMode(int mode) {
  switch (mode) {
    case 1:
      return &app_cursor_;
    case 1036:
      return &meta_escape_;
    default:
      return nullptr;
  }
}

void VtEmulator::Csi(std::string_view seq) {
  // `seq` is ESC [ ... final.
  const char final = seq.back();
  // Drops ESC, [ and the final byte. Feed passes at least these three, so the length cannot go
  // below zero.
  std::string_view body = seq.substr(2, seq.size() - 3);
  bool priv = false;
  if (!body.empty() && body.front() == '?') {
    priv = true;
    body.remove_prefix(1);
  }
  std::string intermediate;
  // Intermediate bytes stand between the parameters and the final byte. They must come off before
  // Params, which takes whatever is not a semicolon for a digit: "2 " with final q leaves "2",
  // cursor style 2.
  while (!body.empty() && body.back() >= 0x20 && body.back() <= 0x2F) {
    intermediate.insert(intermediate.begin(), body.back());
    body.remove_suffix(1);
  }
  const std::vector<int> p = Params(body);
  if (!intermediate.empty()) {
    if (intermediate == " " && final == 'q') {
      cursor_style_ = Param(p, 0, 0);
    } else {
      Error("CSI", seq);
    }
    return;
  }
  // Has to come before the switch, where a final r would set the scrolling region.
  if (priv && (final == 's' || final == 'r')) {
    // XTSAVE and XTRESTORE of private modes.
    for (int v : p) {
      bool* flag = SavableMode(v);
      if (!flag) {
        Error("CSI", seq);
      } else if (final == 's') {
        saved_modes_.emplace_back(v, *flag);
      } else {
        // Searches from the newest save backwards, so the latest value wins. The entry stays in
        // the list and can be restored again.
        auto it = std::find_if(saved_modes_.rbegin(), saved_modes_.rend(),
                               [v](const auto& m) { return m.first == v; });
        if (it == saved_modes_.rend()) {
          Error("restore of a mode never saved", seq);
        } else {
          *flag = it->second;
        }
      }
    }
    return;
  }
  if (priv && final != 'h' && final != 'l' && final != 'c') {
    Error("CSI", seq);
    return;
  }
  // Moves may leave the cursor outside the grid for a moment; each calls this before anything
  // indexes with it. It also cancels a waiting wrap, so the next character lands where the cursor
  // was put.
  auto clamp_cursor = [this] {
    row_ = std::clamp(row_, 0, rows_ - 1);
    col_ = std::clamp(col_, 0, cols_ - 1);
    pending_ = false;
  };
  // Refers to the row the cursor is on before the switch; the cases that move the cursor or change
  // screens do not use it afterwards.
  auto& line = grid()[row_];
  switch (final) {
    case 'H':
    case 'f':
      row_ = Param(p, 0, 1) - 1;
      col_ = Param(p, 1, 1) - 1;
      clamp_cursor();
      break;
    case 'A':
      row_ -= Param(p, 0, 1);
      clamp_cursor();
      break;
    case 'B':
      row_ += Param(p, 0, 1);
      clamp_cursor();
      break;
    case 'C':
      col_ += Param(p, 0, 1);
      clamp_cursor();
      break;
    case 'D':
      col_ -= Param(p, 0, 1);
      clamp_cursor();
      break;
    case 'G':
      col_ = Param(p, 0, 1) - 1;
      clamp_cursor();
      break;
    case 'd':
      row_ = Param(p, 0, 1) - 1;
      clamp_cursor();
      break;
    case 'J': {
      const int mode = p.empty() ? 0 : p[0];
      if (mode == 2) {
        Fill(Blank());
      } else if (mode == 0) {
        std::fill(line.begin() + col_, line.end(), Blank());
        for (int r = row_ + 1; r < rows_; ++r)
          std::fill(grid()[r].begin(), grid()[r].end(), Blank());
      } else if (mode == 1) {
        // The cell under the cursor is erased too, hence the + 1.
        std::fill(line.begin(), line.begin() + col_ + 1, Blank());
        for (int r = 0; r < row_; ++r)
          std::fill(grid()[r].begin(), grid()[r].end(), Blank());
      } else {
        Error("CSI", seq);
      }
      break;
    }
    case 'K': {
      const int mode = p.empty() ? 0 : p[0];
      if (mode == 0) {
        std::fill(line.begin() + col_, line.end(), Blank());
      } else if (mode == 1) {
        std::fill(line.begin(), line.begin() + col_ + 1, Blank());
      } else if (mode == 2) {
        std::fill(line.begin(), line.end(), Blank());
      } else {
        Error("CSI", seq);
      }
      break;
    }
    case 'r':
      top_ = Param(p, 0, 1) - 1;
      bottom_ = Param(p, 1, rows_) - 1;
      // The region needs at least two rows. CSI 5;20 r gives rows 4 to 19; a refused one falls
      // back to the whole screen, and the cursor goes to the top left either way.
      if (top_ < 0 || bottom_ >= rows_ || top_ >= bottom_) {
        Error("scroll region", seq);
        top_ = 0;
        bottom_ = rows_ - 1;
      }
      row_ = col_ = 0;
      pending_ = false;
      break;
    case 'X': {
      // Limits the count to what is left of the row, to keep the iterators inside it: at column 78
      // of 80, a count of 5 becomes 2.
      const int n = std::min(Param(p, 0, 1), cols_ - col_);
      std::fill(line.begin() + col_, line.begin() + col_ + n, Blank());
      break;
    }
    case '@': {
      const int n = std::min(Param(p, 0, 1), cols_ - col_);
      line.insert(line.begin() + col_, n, Blank());
      // Cuts off the cells pushed past the right margin.
      line.resize(cols_);
      pending_ = false;
      break;
    }
    case 'P': {
      const int n = std::min(Param(p, 0, 1), cols_ - col_);
      line.erase(line.begin() + col_, line.begin() + col_ + n);
      // The cells after the deleted ones have moved left; blanks fill the gap at the right margin.
      line.resize(cols_, Blank());
      break;
    }
    case 'b': {
      if (last_printed_ == 0) {
        Error("repeat with nothing printed", seq);
        break;
      }
      const int n = Param(p, 0, 1);
      // Going through Print makes the copies wrap, scroll and insert like typed text, in the
      // current pen.
      for (int i = 0; i < n; ++i) Print(last_printed_);
      break;
    }
    case 'm':
      Sgr(p);
      break;
    case 'h':
    case 'l':
      Mode(final == 'h', priv, p);
      break;
    case 'c':
      // the Linux console's cursor size (CSI ? n c): not modelled
      if (!priv) Error("CSI", seq);
      break;
    case 't':
      // window operations (xterm's title stack): no effect on the screen
      break;
    default:
      Error("CSI", seq);
  }
}

void VtEmulator::Feed(std::string_view bytes) {
  std::string data = partial_ + std::string(bytes);
  partial_.clear();
  std::size_t i = 0;
  while (i < data.size()) {
    const unsigned char b = static_cast<unsigned char>(data[i]);
    if (b == 0x1B) {
      if (i + 1 >= data.size()) {
        partial_ = data.substr(i);
        return;
      }
      const char kind = data[i + 1];
      std::size_t end;
      if (kind == '[') {
        end = i + 2;
        // A CSI sequence ends at its first byte from 0x40 to 0x7E.
        while (end < data.size() && !(data[end] >= 0x40 && data[end] <= 0x7E))
          ++end;
      } else if (kind == '(' || kind == ')') {
        end = i + 2;
      } else {
        end = i + 1;
      }
      if (end >= data.size()) {
        partial_ = data.substr(i);
        return;
      }
      std::string_view seq(data.data() + i, end - i + 1);
      if (kind == '[') {
        Csi(seq);
      } else {
        Escape(seq);
      }
      i = end + 1;
    } else if (b < 0x20 || b == 0x7F) {
      Control(b);
      ++i;
    } else if (b < 0x80) {
      Print(b);
      ++i;
    } else {
      const std::size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
      if (len == 1) {
        Error("broken UTF-8", data.substr(i, 1));
        ++i;
        continue;
      }
      if (i + len > data.size()) {
        partial_ = data.substr(i);
        return;
      }
      // The mask keeps the lead byte's payload bits, and each following byte adds six. E2 94 80
      // has length 3 and mask 0x0F: 2, then 0x94, then 0x2500.
      char32_t ch = b & (0x7F >> len);
      for (std::size_t k = 1; k < len; ++k)
        ch = (ch << 6) | (static_cast<unsigned char>(data[i + k]) & 0x3F);
      Print(ch);
      i += len;
    }
  }
}

VtEmulator Played(const std::string& output) {
  // A sequence still unfinished at the end of `output` is neither played nor reported in errors().
  VtEmulator term(25, 80);
  term.Feed(output);
  return term;
}

std::string RowOf(const VtEmulator& term, int row) {
  std::string text;
  for (int c = 0; c < term.cols(); ++c) {
    // `row` is 1-based here but At counts from 0.
    char32_t ch = term.At(row - 1, c).ch;
    text += ch < 0x80 ? static_cast<char>(ch) : '?';
  }
  return text;
}
