#ifndef KESTO_TERM_TERMINAL_H_
#define KESTO_TERM_TERMINAL_H_

// The real terminal behind the console, on standard input and output, and
// the description of the terminal it would be.

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "term/builtin_terms.h"
#include "term/charset.h"
#include "term/console.h"
#include "term/frame_writer.h"
#include "term/key_decoder.h"
#include "term/palette.h"
#include "term/screen.h"
#include "term/terminal_controls.h"

/// The terminal on standard input and output, taken over by OpenTerminal:
/// it shows the screen model in the terminal's alternate screen and turns
/// the keys typed there into PC key codes.
class TtyTerminal final : public Terminal, private ByteSource {
 public:
  /// Gives the terminal back as Close(nullptr, {}) does.
  ~TtyTerminal() override;
  TtyTerminal(const TtyTerminal&) = delete;
  TtyTerminal& operator=(const TtyTerminal&) = delete;

  /// Gives the terminal back with every mode restored (see CloseTerminal);
  /// once only.
  void Close(const Screen* keep, std::string_view trailer);

  void Show(const Screen& screen) override;
  Key ReadKey() override;
  bool KeyReady() override;
  void Sleep(int ms) override;

 private:
  friend std::unique_ptr<TtyTerminal> OpenTerminal(std::string* error);
  TtyTerminal() = default;

  bool Start(bool xterm_family, std::string* error);
  int Next(int timeout_ms) override;
  void Unread() override { --input_at_; }
  void Draw();
  bool TooSmall() const;
  void TakeSignals(bool may_end);
  void Resize();
  std::string GiveBackBytes(bool restore_user_screen) const;

  TerminalControls controls_;
  KeyForms keys_;
  TerminalState state_;
  bool cursor_saved_ = false;  // the user's cursor, saved before the start
  std::string cursor_reset_;   // the user's own cursor shape
  bool meta_escape_ = false;   // Alt asked for as an Esc prefix

  Screen last_;  // the screen as last shown, for redraws
  bool shown_ = false;

  unsigned char input_[256] = {};
  std::size_t input_at_ = 0, input_end_ = 0;
  std::deque<Key> decoded_;  // keys KeyReady has read ahead
  bool closed_ = true;       // until Start has taken the terminal over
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
  int colours = -1;                         ///< the description's colors
  ColorMode color_mode = ColorMode::kNone;  ///< how the PC's colours go
  Charset charset = Charset::kAscii;
  std::string codeset;  ///< the locale's
  bool alternate_screen = false;
};

/// Describes the terminal TERM names, with the locale's character set,
/// without opening it; the caller's locale is left as it was.
TerminalDescription DescribeTerminal();

#endif  // KESTO_TERM_TERMINAL_H_
