#ifndef KESTO_TERM_FRAME_WRITER_H_
#define KESTO_TERM_FRAME_WRITER_H_

// Turns the screen model into the bytes a terminal needs to show it,
// sending only what differs from what the terminal already shows. Pure: the
// terminal's own control strings come in as TerminalControls; colours are
// palette's.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "term/palette.h"
#include "term/screen.h"

// --- Glyphs ----------------------------------------------------------------

/// Appends the UTF-8 glyph of CP437 byte `ch` as a screen cell shows it.
void AppendUtf8Glyph(std::string& out, std::uint8_t ch);

// --- The cursor ------------------------------------------------------------

/// The cursor's look for the PC's cursor scan lines.
enum class CursorLook { kHidden, kUnderline, kBlock };
CursorLook CursorLookOf(int start, int end);

// --- The terminal ----------------------------------------------------------

/// The terminal's control strings, as far as it has them; an empty string or
/// function is one it lacks. Rows and columns are 0-based.
struct TerminalControls {
  std::function<std::string(int row, int col)> move;  ///< required (cup)
  std::function<std::string(int col)> column;         ///< hpa
  std::function<std::string(int n)> right;            ///< cuf
  std::function<std::string(int n)> left;             ///< cub
  std::string right1;                                 ///< cuf1
  std::string left1;                                  ///< cub1
  std::function<std::string(int row)> row;            ///< vpa
  std::function<std::string(int n)> down;             ///< cud
  std::function<std::string(int n)> up;               ///< cuu
  std::string up1;                                    ///< cuu1
  /// Down one row (cud1); only sent after `carriage_return`, since it may
  /// be a line feed that the tty turns into CR LF.
  std::string down1;
  std::string carriage_return;  ///< cr
  std::string clear;            ///< clears the screen, cursor to the top left
  /// At the bottom row, scrolls the screen up one row (ind).
  std::string scroll_up;
  std::string erase_line;  ///< el: from the cursor to the end of its row
  std::string erase_down;  ///< ed: from the cursor to the end of the screen
  /// Erasing (clear, el, ed, the row ind brings in) leaves blanks in the
  /// current background colour (bce), not in the terminal's own colours.
  bool erase_in_background = false;
  /// The attributes' colours are sent (not only bold and reverse video).
  bool colors = false;

  /// Writing the bottom-right cell leaves the screen as it is: no automatic
  /// margins, or the cursor waits at the margin (xenl). Otherwise that cell
  /// is written with margins off, or in insert mode from the cell before.
  bool corner_safe = false;
  std::string wrap_off, wrap_on;      ///< rmam, smam
  std::string insert_char;            ///< ich1 (or ich of 1)
  std::string insert_on, insert_off;  ///< smir, rmir

  /// Switches the attribute from `from` (nothing: not known) to `to`.
  std::function<std::string(std::optional<std::uint8_t> from, std::uint8_t to)>
      attribute;
  /// Appends what shows CP437 byte `ch` in one cell, moving the cursor one
  /// column on and leaving the terminal's character set as it found it.
  std::function<void(std::string& out, std::uint8_t ch)> glyph;

  std::string cursor_hide, cursor_show;                ///< civis, cnorm
  std::function<std::string(CursorLook)> cursor_look;  ///< Ss, for visible
  std::string bell;
  std::string reset;  ///< plain text in the terminal's own colours
};

/// What the terminal shows, as far as it is known.
struct TerminalState {
  int rows = kScreenRows;  ///< the terminal's size
  int cols = kScreenColumns;
  bool painted = false;  ///< false: cells unknown, paint everything
  /// The model's cells as the terminal shows them (top left, as they fit);
  /// attribute bit 7 marks a blank left by erasing, whose background (bits
  /// 4-6) is known and foreground not, and 0xFF a cell not known at all.
  ScreenCells cells{};
  int row = -1, col = -1;            ///< the cursor, 0-based; -1 unknown
  std::optional<std::uint8_t> attr;  ///< the current attribute
  std::optional<bool> cursor_visible;
  std::optional<CursorLook> cursor_look;
  unsigned bells = 0;  ///< the model's bell count when last shown
};

/// The bytes that make the terminal show `next` (its cells that fit, top
/// left, the cursor at its cursor or as near as fits, the cursor's look, a
/// bell per bell rung since), given that it shows `state`; `state` then
/// describes `next`. Cells that already look right are not sent (a blank's
/// foreground does not show, but under the visible cursor); rows that the
/// model scrolled up are scrolled on the terminal too; runs of blanks are
/// erased where the terminal erases in the colours they need.
std::string FrameBytes(const Screen& next, TerminalState& state,
                       const TerminalControls& controls);

/// The bytes that show `notice` instead of the screen on a terminal too small
/// for it, cursor hidden; afterwards the next frame paints everything.
std::string NoticeBytes(std::string_view notice, TerminalState& state,
                        const TerminalControls& controls);

/// What the terminal shows in place of the screen while it is smaller than
/// 80x25.
std::string TooSmallNotice(int rows, int cols);

/// The bytes that put `screen` on a cleared normal screen of `rows` x
/// `cols`: the frame for an unknown terminal, then plain colours and a
/// non-empty `trailer` (the run-time error line) from column 1 of the
/// cursor's row, or of the next row when the cursor is not at column 1.
std::string KeptScreenText(const Screen& screen, int rows, int cols,
                           const TerminalControls& controls,
                           std::string_view trailer);

#endif  // KESTO_TERM_FRAME_WRITER_H_
