#ifndef KESTO_TESTS_SUPPORT_TERMINFO_LOOK_H_
#define KESTO_TESTS_SUPPORT_TERMINFO_LOOK_H_

// The look of a loaded terminfo entry that tests and benchmarks draw in,
// whatever COLORTERM and KESTO_PALETTE say.

#include "term/terminal_controls.h"

/// The loaded entry in its own 16 or 8 colours through its setaf and setab
/// (none without them), as KESTO_PALETTE "terminal" gives, in UTF-8.
TerminalLook OwnColorsLook();

#endif  // KESTO_TESTS_SUPPORT_TERMINFO_LOOK_H_
