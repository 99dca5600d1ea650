#ifndef KESTO_PLATFORM_TERMINAL_H_
#define KESTO_PLATFORM_TERMINAL_H_

// The real terminal behind the console: it shows the screen model in the
// terminal's alternate screen and turns the keys typed there into PC key
// codes.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/screen.h"

/// Takes over the terminal on standard input and output: alternate screen,
/// raw keys, no echo. Nullptr, with `*error` set to one line, when either is
/// no terminal or TERM names no usable terminal; the terminal is then as it
/// was. Only one may be open at a time.
std::unique_ptr<Terminal> OpenTerminal(std::string* error);

/// Gives the terminal back with every mode restored. With `keep` nullptr
/// the user's own screen and cursor come back; otherwise `*keep` stays on
/// display on the normal screen, the cursor at its cursor, and a non-empty
/// `trailer` (the run-time error line) follows from column 1 of the cursor's
/// row, or of the next row when the cursor is not at column 1.
void CloseTerminal(std::unique_ptr<Terminal> terminal, const Screen* keep,
                   std::string_view trailer);

// Building blocks of the terminal's output, pure so that they can be tested.

/// How many colours the terminal shows: none, the 8 base colours (bright
/// foregrounds as bold), or 16 and more (bright foregrounds as colours 8-15).
enum class ColorMode { kNone, kEight, kSixteen };

/// The colour mode for a terminal with `colors` colours and `pairs` colour
/// pairs.
ColorMode ChooseColorMode(int colors, int pairs);

/// The terminal's colour number (ANSI order) of PC colour `pc` (0-15).
int AnsiColor(int pc);

/// How one attribute is drawn: the colour pair, and bold and reverse video
/// where the colours alone cannot show it.
struct CellStyle {
  int pair = 0;
  bool bold = false;
  bool reverse = false;
  bool operator==(const CellStyle&) const = default;
};

/// The style of attribute `attr` (bits 0-3 foreground, 4-6 background).
CellStyle StyleOf(std::uint8_t attr, ColorMode mode);

/// The terminal colours (foreground, background) of colour pair `pair`.
struct PairColors {
  int fg = 0;
  int bg = 0;
  bool operator==(const PairColors&) const = default;
};
PairColors ColorsOfPair(int pair, ColorMode mode);

/// How many colour pairs `mode` uses, pair 0 included.
int PairCount(ColorMode mode);

/// What the terminal shows in place of the screen while it is smaller than
/// 80x25.
std::string TooSmallNotice(int rows, int cols);

/// The cursor's look for the PC's cursor scan lines.
enum class CursorLook { kHidden, kUnderline, kBlock };
CursorLook CursorLookOf(int start, int end);

/// The terminal's own control strings the kept screen is written with.
struct TerminalControls {
  std::string clear;                                  ///< clears the screen
  std::function<std::string(int row, int col)> move;  ///< 0-based
  /// Switches to attribute `attr`, whatever was set before.
  std::function<std::string(std::uint8_t attr)> attribute;
  std::string reset;     ///< plain text in the terminal's own colours
  std::string wrap_off;  ///< automatic margins off, or empty
  std::string wrap_on;   ///< and on again
  /// Writing the terminal's bottom-right cell does not scroll it.
  bool corner_safe = false;
};

/// The bytes that put `screen` on a normal screen of `rows` x `cols`: the
/// cells that fit, top left, as UTF-8 glyphs with their colours; then plain
/// colours, the cursor at the model's cursor and `trailer` (see
/// CloseTerminal).
std::string KeptScreenText(const Screen& screen, int rows, int cols,
                           const TerminalControls& controls,
                           std::string_view trailer);

#endif  // KESTO_PLATFORM_TERMINAL_H_
