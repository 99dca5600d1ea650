#ifndef KESTO_TESTS_SUPPORT_SCRIPTED_TERMINAL_H_
#define KESTO_TESTS_SUPPORT_SCRIPTED_TERMINAL_H_

#include <deque>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "term/console.h"

/// Thrown when the program reads a key and the script has none left.
struct ScriptExhausted : std::runtime_error {
  ScriptExhausted() : std::runtime_error("key script ran out") {}
};

/// A terminal for tests: keys come from a script, the screen is the console
/// model itself, and waits only add up their time.
struct ScriptedTerminal : Terminal {
  struct Scripted {
    Key key;
    bool typed_ahead;  ///< already waiting before the program looks
  };
  std::deque<Scripted> keys;
  int slept_ms = 0;
  int shows = 0;
  Screen last_shown;
  /// The screen as shown before each key read or wait.
  std::vector<Screen> shown;

  /// Queues ordinary keys, one per byte of `text`.
  ScriptedTerminal& Type(std::string_view text);
  /// Queues one extended key.
  ScriptedTerminal& Extended(int scan);
  /// Queues ordinary keys that are waiting before they are asked for (a user
  /// typing ahead), so KeyReady sees them.
  ScriptedTerminal& TypeAhead(std::string_view text);

  void Show(const Screen& screen) override;
  Key ReadKey() override;
  bool KeyReady() override;
  void Sleep(int ms) override;
};

/// `text` padded with blanks to a full 80-column row.
std::string Pad(const std::string& text);

/// The text of row `row` (1-25) of `s`, all 80 characters.
std::string RowText(const Screen& s, int row);
/// The text of row `row` of the console's screen.
std::string RowText(int row);
/// Each character of row `row` as its attribute in two hex digits, "07".
std::string RowAttrs(const Screen& s, int row);
/// The foreground of each of `n` cells of row `row` from column `column` on,
/// one hex digit each: "7" for light grey, "E" for yellow.
std::string RowColours(const Screen& s, int row, int column = 1,
                       int n = kScreenColumns);

/// Starts the console on `term` and resets the I/O state, for one test.
void StartTestConsole(ScriptedTerminal& term);

#endif  // KESTO_TESTS_SUPPORT_SCRIPTED_TERMINAL_H_
