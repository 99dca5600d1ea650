/*
 * Stands in for a real terminal with a queue of keys and a log of screens. Type, Extended and
 * TypeAhead append to one queue, which ReadKey empties from the front. The text helpers turn rows
 * of the screen model into strings that tests can compare.
 */
#include "tests/support/scripted_terminal.h"

#include <cstdio>

#include "runtime/io_error.h"

ScriptedTerminal& ScriptedTerminal::Type(std::string_view text) {
  for (unsigned char c : text) keys.push_back({Key{c, 0}, false});
  return *this;
}

ScriptedTerminal& ScriptedTerminal::Extended(int scan) {
  keys.push_back({Key{0, static_cast<std::uint8_t>(scan)}, false});
  return *this;
}

ScriptedTerminal& ScriptedTerminal::TypeAhead(std::string_view text) {
  for (unsigned char c : text) keys.push_back({Key{c, 0}, true});
  return *this;
}

void ScriptedTerminal::Show(const Screen& screen) {
  ++shows;
  last_shown = screen;
  shown.push_back(screen);
}

Key ScriptedTerminal::ReadKey() {
  // Throwing ends a program that asks for more keys than planned, where waiting would hang the
  // test.
  if (keys.empty()) throw ScriptExhausted();
  Key k = keys.front().key;
  keys.pop_front();
  return k;
}

bool ScriptedTerminal::KeyReady() {
  // Looks at the front key alone: a typed-ahead key behind an ordinary one stays unseen until that
  // one is read.
  return !keys.empty() && keys.front().typed_ahead;
}

void ScriptedTerminal::Sleep(int ms) { slept_ms += ms; }

std::string Pad(const std::string& text) {
  // `text` may have at most 80 bytes, as the unsigned subtraction would wrap around.
  return text + std::string(80 - text.size(), ' ');
}

std::string RowText(const Screen& s, int row) {
  std::string text;
  for (int col = 1; col <= kScreenColumns; ++col)
    text += static_cast<char>(CellAt(s, col, row).ch);
  return text;
}

std::string RowText(int row) { return RowText(TheConsole().screen, row); }

std::string RowAttrs(const Screen& s, int row) {
  std::string attrs;
  for (int col = 1; col <= kScreenColumns; ++col) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", CellAt(s, col, row).attr);
    attrs += hex;
  }
  return attrs;
}

std::string RowColours(const Screen& s, int row, int column, int n) {
  std::string colours;
  for (int col = column; col < column + n; ++col)
    colours += "0123456789ABCDEF"[CellAt(s, col, row).attr & 0x0F];
  return colours;
}

void StartTestConsole(ScriptedTerminal& term) {
  StartConsole(&term);
  ResetIoState();
}
