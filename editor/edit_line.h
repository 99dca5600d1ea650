#ifndef KESTO_EDITOR_EDIT_LINE_H_
#define KESTO_EDITOR_EDIT_LINE_H_

#include <bitset>
#include <cstdint>

#include "runtime/short_string.h"

/// A set of character codes 0-255, one bit each.
using CharSet = std::bitset<256>;

/// The set of the codes `first` to `last` (both included; empty when
/// `first` > `last`); codes outside 0-255 are left out.
CharSet CharRange(int first, int last);

/// Puts the characters of `s` into consecutive cells from column `x`, row
/// `y` on, running on from column 80 into the next row; attributes and the
/// cursor stay. An empty `s` writes nothing.
void FastWrite(int x, int y, const ShortString& s);

/// The underline cursor: scan lines 6 to 7.
void NormalCursor();

/// The cursor of overwrite mode: keeps whatever shape the cursor has.
void OverwriteCursor();

/// Lets the user edit one line of text in the `max_len` cells of row `y`
/// from column `x` on, and returns the text as it stands when a key ends
/// the edit (Enter, Tab, Esc, Up, PgUp, Down, PgDn, F1-F10).
/// `initial` is the starting text (cut to `max_len`); the first character of
/// `fill` shows in empty cells (a space for an empty `fill`); the first
/// character of `mask`, when there is one, shows in place of every character
/// of the text. `cursor_start` is the 0-based starting index, -1 for just
/// behind the text. Codes in `accepted` are entered into the text, in insert
/// mode when `insert_mode` holds, else over the character under the cursor.
/// `exit_key` receives the code of the key that ended the edit (the scan
/// code for an extended key). Only character bytes are written, never
/// attributes. The caller keeps `max_len` 1-255, `x` 1 or more and the field
/// on the screen.
ShortString EditLine(std::uint8_t x, std::uint8_t y, ShortString initial,
                     const ShortString& fill, const ShortString& mask,
                     std::int16_t max_len, std::int16_t cursor_start,
                     CharSet accepted, bool insert_mode, char& exit_key);

#endif  // KESTO_EDITOR_EDIT_LINE_H_
