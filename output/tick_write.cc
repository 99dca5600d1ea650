#include "output/tick_write.h"

#include <string_view>

#include "platform/console.h"

namespace {

// The text colour of backtick code character `c`, or -1 if it is none.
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

}  // namespace

void TickWriteLn(const ShortString& s) {
  const ShortString padded = Short(s + " ");
  const std::string_view text = padded;
  if (text.find('`') == std::string_view::npos) {
    ConsoleWriteLn(text);
    return;
  }
  // The scan never starts at the last character, so the appended space is
  // written only as the partner of a final backtick.
  const std::size_t length = text.size();
  for (std::size_t i = 0; i + 1 < length;) {
    if (text[i] != '`') {
      ConsoleWrite(text.substr(i, 1));
      i += 1;
    } else if (int colour = TickColour(text[i + 1]); colour >= 0) {
      SetForeground(colour);
      i += 2;
    } else {
      ConsoleWrite(text.substr(i, 2));
      i += 2;
    }
  }
  ConsoleWriteLn();
}
