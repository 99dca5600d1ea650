#ifndef KESTO_INSTALL_GLOBALS_H_
#define KESTO_INSTALL_GLOBALS_H_

#include "runtime/short_string.h"

// The program's globals: the shell sets them at start-up, the install and
// uninstall procedures read and change them for the rest of the run.

/// The LORD directory: "C:\LORD" at start, then what the user entered at
/// install or what the install record holds.
extern ShortString LordDir;
/// The directory the program was started in, with a backslash appended.
extern ShortString HomeDir;
/// The key last chosen at the main menu.
extern char MenuChoice;

#endif  // KESTO_INSTALL_GLOBALS_H_
