#ifndef KESTO_TESTS_SUPPORT_VT_EMULATOR_H_
#define KESTO_TESTS_SUPPORT_VT_EMULATOR_H_

// A small terminal emulator for tests: it plays the bytes a program sends
// to an xterm-like terminal (ANSI/VT control sequences, UTF-8 text) onto a
// grid, so that what the terminal would show can be compared with what the
// program meant. Anything it does not understand is recorded as an error.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

/// One cell as the terminal shows it; colours -1 are the terminal's own.
struct VtCell {
  char32_t ch = U' ';
  int fg = -1;
  int bg = -1;
  bool bold = false;
  bool reverse = false;
  bool operator==(const VtCell&) const = default;
};

/// The emulated terminal.
class VtEmulator {
 public:
  /// A terminal of `rows` x `cols` with automatic margins (`autowrap`) and,
  /// with `xenl`, the cursor waiting at the right margin after the last
  /// column is written (xterm); without it, writing the last column wraps at
  /// once, and in the bottom-right cell scrolls the screen. With `bce`
  /// erasing (ED, EL, ECH, ICH, DCH, the row a scroll brings in) leaves
  /// blanks in the current background colour, as xterm does; without it, in
  /// the terminal's own colours.
  VtEmulator(int rows, int cols, bool autowrap = true, bool xenl = true,
             bool bce = true);

  /// Plays `bytes`.
  void Feed(std::string_view bytes);

  /// Cell at 0-based `row`, `col` of the screen in use.
  const VtCell& At(int row, int col) const;
  /// Sets every cell of the screen in use; the cursor stays.
  void Fill(const VtCell& cell);
  /// Puts `cell` at 0-based `row`, `col`, without control sequences.
  void Set(int row, int col, const VtCell& cell);

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  int row() const { return row_; }
  int col() const { return col_; }
  bool cursor_visible() const { return cursor_visible_; }
  /// The last DECSCUSR style set (CSI n SP q), 0 until one is.
  int cursor_style() const { return cursor_style_; }
  int bells() const { return bells_; }
  /// How often the screen scrolled up.
  int scrolls() const { return scrolls_; }
  bool alternate() const { return alternate_; }
  /// Without an alternate screen (GNU screen with altscreen off) mode 1049
  /// does nothing at all.
  void set_has_alternate(bool has) { has_alternate_ = has; }
  /// Cursor keys in application mode (DECCKM, mode 1).
  bool application_cursor() const { return app_cursor_; }
  /// The keypad in application mode (DECKPAM Esc =, DECKPNM Esc >).
  bool application_keypad() const { return app_keypad_; }
  /// xterm's metaSendsEscape (mode 1036), which the user may have set.
  bool meta_sends_escape() const { return meta_escape_; }
  void set_meta_sends_escape(bool on) { meta_escape_ = on; }
  bool autowrap() const { return wrap_; }
  bool insert_mode() const { return insert_; }
  /// The attribute new text would get.
  const VtCell& pen() const { return pen_; }
  /// The sequences it did not understand, one line each.
  const std::vector<std::string>& errors() const { return errors_; }

 private:
  using Grid = std::vector<std::vector<VtCell>>;
  struct Saved {
    int row = 0, col = 0;
    VtCell pen;
  };

  void Print(char32_t ch);
  void LineFeed();
  void Control(unsigned char b);
  void Escape(std::string_view seq);
  void Csi(std::string_view seq);
  void Sgr(const std::vector<int>& params);
  void Mode(bool on, bool priv, const std::vector<int>& params);
  // The flag of a private mode XTSAVE and XTRESTORE know, or nullptr.
  bool* SavableMode(int mode);
  void Error(std::string_view what, std::string_view seq);
  Grid& grid() { return alternate_ ? alt_ : main_; }
  const Grid& grid() const { return alternate_ ? alt_ : main_; }
  VtCell Blank() const;

  int rows_, cols_;
  bool xenl_;
  bool bce_;
  Grid main_, alt_;
  int top_ = 0, bottom_;  // the scrolling region, rows inclusive
  int row_ = 0, col_ = 0;
  bool pending_ = false;  // waiting at the right margin
  bool wrap_ = true;
  bool insert_ = false;
  bool alternate_ = false;
  bool has_alternate_ = true;
  bool app_cursor_ = false;
  bool app_keypad_ = false;
  bool meta_escape_ = false;
  std::vector<std::pair<int, bool>> saved_modes_;  // XTSAVE's, in order
  bool cursor_visible_ = true;
  int cursor_style_ = 0;
  int bells_ = 0;
  int scrolls_ = 0;
  VtCell pen_;
  char32_t last_printed_ = 0;
  Saved saved_, saved_1049_;
  std::string partial_;  // an unfinished sequence or UTF-8 character
  std::vector<std::string> errors_;
};

/// What a 25x80 terminal shows after playing all of `output`.
VtEmulator Played(const std::string& output);
/// The text of 1-based `row`, '?' for each character beyond ASCII.
std::string RowOf(const VtEmulator& term, int row);

#endif  // KESTO_TESTS_SUPPORT_VT_EMULATOR_H_
