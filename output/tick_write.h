#ifndef KESTO_OUTPUT_TICK_WRITE_H_
#define KESTO_OUTPUT_TICK_WRITE_H_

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

#endif  // KESTO_OUTPUT_TICK_WRITE_H_
