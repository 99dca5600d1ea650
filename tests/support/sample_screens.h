#ifndef KESTO_TESTS_SUPPORT_SAMPLE_SCREENS_H_
#define KESTO_TESTS_SUPPORT_SAMPLE_SCREENS_H_

// Screens of the screen model shaped like the program's own, for tests and
// benchmarks of what is drawn from them.

#include "term/screen.h"

/// A screen like the menu: a header and its rule, three choices, the prompt
/// with the cursor behind it.
Screen MenuLikeScreen();

#endif  // KESTO_TESTS_SUPPORT_SAMPLE_SCREENS_H_
