/*
 * Scans the string once from left to right, writing the plain text before each code under the old
 * colour and only then changing the colour.
 */
#include "output/pipe_write.h"

#include <string_view>

#include "term/console.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The code at `i`, or -1 when the bar there begins none.
int CodeAt(const ShortString& s, std::size_t i) {
  if (s[i] != '|' || i + 2 >= s.size()) return -1;
  char tens = s[i + 1], units = s[i + 2];
  if (tens < '0' || tens > '2' || !IsDigit(units)) return -1;
  int code = (tens - '0') * 10 + (units - '0');
  return code <= 23 ? code : -1;
}

}  // namespace

void PipeWrite(const ShortString& s) {
  std::string_view text = s;
  std::size_t run = 0;  // start of the text not yet written
  for (std::size_t i = 0; i < s.size();) {
    int code = CodeAt(s, i);
    if (code < 0) {
      // Moves on by one character only: in "||15X" the first bar is plain text and the second
      // still begins code 15.
      ++i;
      continue;
    }
    if (i > run) ConsoleWrite(text.substr(run, i - run));
    if (code < 16) {
      SetForeground(code);
    } else {
      SetBackground(code - 16);
    }
    // A code is three characters long, so in "|015" the 5 is text.
    i += 3;
    run = i;
  }
  if (run < s.size()) ConsoleWrite(text.substr(run));
}

void PipeWriteLn(const ShortString& s) {
  PipeWrite(s);
  ConsoleWriteLn();
}
