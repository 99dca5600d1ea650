/*
 * Writes backtick-coded text to the console: ReadTickText splits it, and the callbacks print each
 * run or switch the foreground.
 */
#include "output/tick_write.h"

#include <string_view>

#include "term/console.h"

int TickColour(char c) {
  if (c >= '1' && c <= '9') return c - '0';
  switch (c) {
    case '0':
      return 10;
    case '!':
      return 11;
    case '@':
      return 12;
    case '#':
      return 13;
    case '$':
      return 14;
    case '%':
    case '^':
      return 15;
  }
  // ReadTickText leaves such a pair in the text.
  return -1;
}

void TickWriteLn(const ShortString& s) {
  ReadTickText(
      s, [](std::string_view run) { ConsoleWrite(run); },
      [](int colour) { SetForeground(colour); });
  ConsoleWriteLn();
}
