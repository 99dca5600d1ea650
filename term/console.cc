/*
 * Holds the one console and the operations on it. Writing, colour and cursor calls change only the
 * Screen model; the user sees the result when GetKey, Wait or PauseForLock passes it to the
 * terminal's Show. StartConsole has to attach a terminal before keys are read or Wait is called,
 * while PauseForLock also works without one.
 */
#include "term/console.h"

#include "runtime/io_error.h"
#include "term/tty.h"

Console& TheConsole() {
  static Console console;
  return console;
}

void StartConsole(Terminal* terminal) {
  Console& c = TheConsole();
  // Also drops a scan code left pending, so the new terminal's first key is not preceded by half
  // of an old one.
  c = Console{};
  c.terminal = terminal;
}

void ClearScreen() { ScreenClear(TheConsole().screen); }

void MoveCursor(int column, int row) {
  ScreenMoveCursor(TheConsole().screen, column, row);
}

int CursorColumn() { return TheConsole().screen.column; }
int CursorRow() { return TheConsole().screen.row; }

void SetForeground(int c) { ScreenSetForeground(TheConsole().screen, c); }
void SetBackground(int c) { ScreenSetBackground(TheConsole().screen, c); }

void ConsoleWrite(std::string_view text, std::source_location where) {
  CheckIo(where);
  if (IoError() != 0) return;
  ScreenWrite(TheConsole().screen, text);
}

void ConsoleWriteLn(std::string_view text, std::source_location where) {
  // One check covers both steps, so a pending code holds back the new line as well as the text.
  CheckIo(where);
  if (IoError() != 0) return;
  ScreenWrite(TheConsole().screen, text);
  ScreenNewLine(TheConsole().screen);
}

int GetKey() {
  Console& c = TheConsole();
  if (c.pending_scan >= 0) {
    int scan = c.pending_scan;
    c.pending_scan = -1;
    return scan;
  }
  c.terminal->Show(c.screen);
  Key key = c.terminal->ReadKey();
  // A key with code 0 and scan 72 returns 0 now and 72 at the next call, which neither shows the
  // screen nor waits.
  if (key.code == 0) c.pending_scan = key.scan;
  return key.code;
}

bool KeyWaiting() {
  Console& c = TheConsole();
  return c.pending_scan >= 0 || c.terminal->KeyReady();
}

bool ScanCodeWaiting() { return TheConsole().pending_scan >= 0; }

void Wait(int ms) {
  Console& c = TheConsole();
  c.terminal->Show(c.screen);
  c.terminal->Sleep(ms);
}

void SetCursorShape(int start, int end) {
  Screen& s = TheConsole().screen;
  s.cursor_start = start;
  s.cursor_end = end;
}

void PutScreenChars(int column, int row, std::string_view text) {
  ScreenPutChars(TheConsole().screen, column, row, text);
}

void PauseForLock(int ms) {
  Console& c = TheConsole();
  if (c.terminal != nullptr) {
    c.terminal->Show(c.screen);
    // The terminal's wait ends the program on an ending signal.
    c.terminal->SleepWaiting(ms);
  } else if (!WaitInterruptible(ms)) {
    EndIfSignalled();
  }
}
