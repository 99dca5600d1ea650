#ifndef KESTO_TERM_CONSOLE_H_
#define KESTO_TERM_CONSOLE_H_

#include <cstdint>
#include <source_location>
#include <string_view>

#include "term/screen.h"

/// One key as the PC keyboard gives it: an ordinary key is its character
/// code with scan 0 unused; an extended key is code 0 and its scan code.
struct Key {
  std::uint8_t code = 0;
  std::uint8_t scan = 0;
  bool operator==(const Key&) const = default;
};

/// What the console shows its screen on and takes its keys from: the
/// terminal on standard input and output (TtyTerminal), a scripted run's
/// answers, or a test's script.
struct Terminal {
  virtual ~Terminal() = default;
  /// Brings what the user sees up to date with `screen`.
  virtual void Show(const Screen& screen) = 0;
  /// Waits for the next key.
  virtual Key ReadKey() = 0;
  /// True when a key has been typed and not yet read.
  virtual bool KeyReady() = 0;
  /// Returns after `ms` milliseconds.
  virtual void Sleep(int ms) = 0;
  /// As Sleep, for a wait on another program, which a terminal that skips
  /// the screens' pauses must still take.
  virtual void SleepWaiting(int ms) { Sleep(ms); }
};

/// The program's one console: the screen model and the terminal behind it.
struct Console {
  Screen screen;
  Terminal* terminal = nullptr;
  int pending_scan = -1;  ///< second half of an extended key, not yet read
};

/// The console every operation below works on.
Console& TheConsole();

/// Attaches `terminal` (not owned) and starts the console afresh: a blank
/// screen, cursor at the top left, attribute light grey on black.
void StartConsole(Terminal* terminal);

/// Every cell blank in the current attribute; cursor to column 1, row 1.
void ClearScreen();
/// 1-based; a place off the screen is ignored.
void MoveCursor(int column, int row);
int CursorColumn();
int CursorRow();
/// `c` 0-15 becomes the foreground; background kept.
void SetForeground(int c);
/// `c` 0-7 becomes the background; foreground kept.
void SetBackground(int c);

/// Writes `text` at the cursor (see ScreenWrite). A console write is an I/O
/// operation: with a code pending it writes nothing, and with I/O checking
/// on that code ends the program.
void ConsoleWrite(std::string_view text,
                  std::source_location where = std::source_location::current());
/// ConsoleWrite, then column 1 of the next row.
void ConsoleWriteLn(
    std::string_view text = {},
    std::source_location where = std::source_location::current());

/// Waits for a key, no echo: its character code; an extended key gives 0,
/// then its scan code at the next call. The screen is shown first.
int GetKey();
/// True while a key, or the second half of an extended key, waits.
bool KeyWaiting();
/// True while the second half of an extended key waits to be read.
bool ScanCodeWaiting();
/// Shows the screen, then returns after `ms` milliseconds.
void Wait(int ms);
/// The cursor's scan lines; 6, 7 is the underline.
void SetCursorShape(int start, int end);
/// Character bytes into consecutive cells (see ScreenPutChars).
void PutScreenChars(int column, int row, std::string_view text);

/// Returns after `ms` milliseconds with the screen shown; a signal that ends
/// the program (SIGTERM, SIGHUP, SIGINT) arriving meanwhile ends it here.
void PauseForLock(int ms);

#endif  // KESTO_TERM_CONSOLE_H_
