#include "output/tick_write.h"

#include <algorithm>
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
  return -1;
}

void TickWriteLn(const ShortString& s) {
  // The text is `s` with a space appended, kept within a ShortString's
  // length: `shown` is its part from `s`, `spaced` whether the space made it.
  const std::string_view shown = std::string_view(s).substr(0, kShortStringMax);
  const bool spaced = s.size() < kShortStringMax;
  if (shown.find('`') == std::string_view::npos) {
    ConsoleWrite(shown);
    ConsoleWriteLn(spaced ? " " : "");
    return;
  }
  // The scan never starts at the last character, so the appended space is
  // written only as the partner of a final backtick. Ordinary text between
  // codes goes to the console as one run.
  const std::size_t length = shown.size() + (spaced ? 1 : 0);
  std::size_t run = 0;  // start of the text not yet written
  std::size_t i = 0;
  while (i + 1 < length) {
    if (shown[i] != '`') {
      const std::size_t tick = shown.find('`', i);
      // Past the last backtick only the end is left to find.
      i = tick == std::string_view::npos ? length - 1 : tick;
      continue;
    }
    const char partner = i + 1 < shown.size() ? shown[i + 1] : ' ';
    if (int colour = TickColour(partner); colour >= 0) {
      if (i > run) ConsoleWrite(shown.substr(run, i - run));
      SetForeground(colour);
      run = i + 2;
    }
    i += 2;
  }
  const std::size_t end = std::min(i, shown.size());
  if (end > run) ConsoleWrite(shown.substr(run, end - run));
  if (i > shown.size()) ConsoleWrite(" ");
  ConsoleWriteLn();
}
