#ifndef KESTO_OUTPUT_SCREENS_H_
#define KESTO_OUTPUT_SCREENS_H_

#include "runtime/short_string.h"

// The pieces every screen of the program is made of: its header, the pause
// at its end and the keys of its questions.

/// Starts a screen: black, the centred title on row 2 in green, the centred
/// rule on row 3 in light green; the cursor at column 1 of row 5.
void DrawHeader(const ShortString& title);

/// A line end, then "<MORE>" in green until a key is pressed; keys typed
/// before it shows are discarded. "<MORE>" is blanked again afterwards.
void MorePrompt();

/// Waits for an ordinary key and returns its code. Extended keys (cursor and
/// function keys) are passed over whole, also the second half of one that
/// an earlier read left waiting: their scan codes are no letters.
int GetOrdinaryKey();

/// Waits for Enter, N or Y (either case), ignoring every other key
/// silently, and returns 13, 'N' or 'Y'.
char YesNoKey();

#endif  // KESTO_OUTPUT_SCREENS_H_
