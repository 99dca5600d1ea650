#ifndef KESTO_OUTPUT_TICK_WRITE_H_
#define KESTO_OUTPUT_TICK_WRITE_H_

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "runtime/short_string.h"

/// Writes the host game's text `s` with one space appended at the cursor,
/// turning each backtick code ("`1" to "`9", "`0", "`!", "`@", "`#", "`$",
/// "`%", "`^") into its text colour, then ends the line. A text holding a
/// backtick loses the appended space, unless its last character is a
/// backtick, which pairs with that space.
void TickWriteLn(const ShortString& s);

/// The text colour of backtick code character `c` (the one after the
/// backtick), or -1 if it is none.
int TickColour(char c);

/// Reads `s` as TickWriteLn writes it, but for the line end: each run of
/// characters written goes to `text(run)` (never empty), each code's colour
/// to `colour(c)`, in order.
template <typename Text, typename Colour>
void ReadTickText(std::string_view s, Text text, Colour colour) {
  // The text is `s` with a space appended, kept within a ShortString's
  // length: `shown` is its part from `s`, `spaced` whether the space made it.
  const std::string_view shown = s.substr(0, kShortStringMax);
  const bool spaced = s.size() < kShortStringMax;
  if (shown.find('`') == std::string_view::npos) {
    if (!shown.empty()) text(shown);
    if (spaced) text(std::string_view(" "));
    return;
  }
  // The scan never starts at the last character, so the appended space is
  // written only as the partner of a final backtick. Ordinary text between
  // codes goes out as one run.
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
    if (int c = TickColour(partner); c >= 0) {
      if (i > run) text(shown.substr(run, i - run));
      colour(c);
      run = i + 2;
    }
    i += 2;
  }
  const std::size_t end = std::min(i, shown.size());
  if (end > run) text(shown.substr(run, end - run));
  if (i > shown.size()) text(std::string_view(" "));
}

#endif  // KESTO_OUTPUT_TICK_WRITE_H_
