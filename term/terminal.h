#ifndef KESTO_TERM_TERMINAL_H_
#define KESTO_TERM_TERMINAL_H_

// The real terminal behind the console: it shows the screen model in the
// terminal's alternate screen and turns the keys typed there into PC key
// codes.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "term/builtin_terms.h"
#include "term/charset.h"
#include "term/console.h"
#include "term/frame_writer.h"
#include "term/palette.h"
#include "term/screen.h"
#include "term/terminal_controls.h"

/// The terminal on standard input and output.
class TtyTerminal : public Terminal {
 public:
  /// Gives the terminal back with every mode restored (see CloseTerminal).
  virtual void Close(const Screen* keep, std::string_view trailer) = 0;
};

/// Takes over the terminal on standard input and output: alternate screen,
/// raw keys, no echo, signals watched. Nullptr, with `*error` set to one
/// line, when either is no terminal or TERM names no usable terminal; the
/// terminal is then as it was. Only one may be open at a time.
std::unique_ptr<TtyTerminal> OpenTerminal(std::string* error);

/// Gives the terminal back with every mode restored. With `keep` nullptr
/// the user's own screen and cursor come back; otherwise `*keep` stays on
/// display on the normal screen, the cursor at its cursor, and a non-empty
/// `trailer` (the run-time error line) follows from column 1 of the cursor's
/// row, or of the next row when the cursor is not at column 1.
void CloseTerminal(std::unique_ptr<TtyTerminal> terminal, const Screen* keep,
                   std::string_view trailer);

/// The terminal the menu would draw for, as TERM, its description and the
/// settings tell; the terminal itself is not asked.
struct TerminalDescription {
  std::string term;     ///< TERM; empty when unset
  std::string refused;  ///< why no screen can be shown on it, or empty
  TermSource source = TermSource::kRefused;
  int colours = -1;                          ///< the description's colors
  PaletteMode palette = PaletteMode::kMono;  ///< how the PC's colours go
  Charset charset = Charset::kAscii;
  std::string codeset;  ///< the locale's
  bool alternate_screen = false;
};

/// Describes the terminal TERM names, with the locale's character set,
/// without opening it; the caller's locale is left as it was.
TerminalDescription DescribeTerminal();

#endif  // KESTO_TERM_TERMINAL_H_
