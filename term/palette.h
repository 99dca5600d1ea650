#ifndef KESTO_TERM_PALETTE_H_
#define KESTO_TERM_PALETTE_H_

// The PC's 16 colours on a terminal: which of the terminal's ways of
// showing colours is used, the SGR sequences that show them, and the bytes
// that change from one attribute to another. Pure.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

/// PC colour `pc` (0-15) as the PC's colour adapter shows it (#AA5500 brown).
Rgb PcRgb(int pc);

/// The colour of entry `index` (16-255) of the 256-colour palette: the
/// 6x6x6 cube from 16, the grey ramp from 232.
Rgb Rgb256(int index);

/// The entry 16-255 of the 256-colour palette nearest to `c` by Euclidean
/// RGB distance; the lower index where two are equally near.
int Nearest256(Rgb c);

/// How the PC's colours are sent.
enum class ColorMode {
  kNone,     ///< no colours: bright as bold, a background as reverse video
  kEight,    ///< SGR 30-37 and 40-47, bright foregrounds as bold
  kSixteen,  ///< the terminal's own 16 colours: 30-37, 90-97, 40-47
  k256,      ///< the nearest 256-colour entries (38;5 and 48;5)
  kRgb,      ///< the PC's own values as 24-bit colour (38;2 and 48;2)
};

/// What is known of the terminal's colours.
struct ColorFacts {
  int colors = 0;                ///< terminfo's colors (0 or -1: none)
  bool rgb_flag = false;         ///< terminfo's RGB flag
  bool setaf_takes_rgb = false;  ///< setaf of a 24-bit value sets that RGB
  std::string_view colorterm;    ///< COLORTERM
  std::string_view choice;       ///< KESTO_PALETTE
  bool setaf_setab = true;       ///< terminfo has both setaf and setab
};

/// True when a terminal of `colors` colours (terminfo's colors) shows
/// colours at all: 8 or more.
bool ShowsColors(int colors);

/// The mode for a terminal: none without setaf and setab or with fewer than
/// 8 colours; 24-bit colour on direct-colour entries and where COLORTERM is
/// "truecolor" or "24bit", the 256-colour palette where there is one, else
/// the terminal's 16 or 8 colours; KESTO_PALETTE "terminal" keeps the
/// terminal's own 16 (or 8) colours.
ColorMode ChooseColorMode(const ColorFacts& facts);

/// True when the terminal's own setaf and setab, given its colour numbers
/// 0-15, draw `mode`: its own 16 or 8 colours on an entry whose colour
/// numbers are not 24-bit values. Otherwise ForegroundSgr and BackgroundSgr
/// do.
bool SetafDraws(ColorMode mode, const ColorFacts& facts);

/// True when the terminfo string `setaf`, given a 24-bit value, sets that
/// colour: `expand(setaf, value)` formats it as the terminal would get it.
bool SetafTakesRgb(std::string_view setaf,
                   std::string (*expand)(std::string_view cap, int value));

/// The sequence that sets the foreground to PC colour `pc` (0-15) under a
/// mode with colours, without bold: Esc [ 33 m, Esc [ 93 m, Esc [ 38;5;130 m,
/// Esc [ 38;2;170;85;0 m (kEight takes `pc` 0-7).
std::string ForegroundSgr(int pc, ColorMode mode);
/// The same for the background (`pc` 0-7): Esc [ 44 m, Esc [ 48;5;19 m, ...
std::string BackgroundSgr(int pc, ColorMode mode);

// --- The terminal's colour numbers -----------------------------------------

/// The terminal's colour number (ANSI order) of PC colour `pc` (0-15).
int AnsiColor(int pc);

/// The PC colour (0-15) of the terminal's colour number `ansi` (0-15).
int PcColor(int ansi);

/// How one attribute is drawn: terminal colours (ANSI numbers; unused
/// without colours), and bold and reverse video where the colours alone
/// cannot show it.
struct CellStyle {
  int fg = 0;
  int bg = 0;
  bool bold = false;
  bool reverse = false;
  bool operator==(const CellStyle&) const = default;
};

/// The style of attribute `attr` (bits 0-3 foreground, 4-6 background):
/// k256 and kRgb go by the terminal's numbers 0-15 as kSixteen does.
CellStyle StyleOf(std::uint8_t attr, ColorMode mode);

/// The terminal's strings for attributes and colours.
struct ColorStrings {
  ColorMode mode = ColorMode::kNone;
  std::string plain;    ///< every attribute off (sgr0)
  std::string bold;     ///< bold on
  std::string reverse;  ///< reverse video on
  std::function<std::string(int ansi)> foreground;  ///< setaf
  std::function<std::string(int ansi)> background;  ///< setab
};

/// True when `strings` send colours, not only bold and reverse video: a
/// mode with colours and both setters.
bool SendsColors(const ColorStrings& strings);

/// The bytes that switch the terminal from attribute `from` (nothing: not
/// known) to `to`: only the colours that change, unless an attribute must
/// go off, which only `plain` can do; SGR sequences in a row are joined.
std::string AttributeChange(std::optional<std::uint8_t> from, std::uint8_t to,
                            const ColorStrings& strings);

#endif  // KESTO_TERM_PALETTE_H_
