#ifndef KESTO_SHELL_TERMINAL_NOTES_H_
#define KESTO_SHELL_TERMINAL_NOTES_H_

#include <vector>

#include "install/check.h"
#include "term/terminal.h"

// The terminal the menu would draw for, as --check reports it.

/// Notes on `terminal`: TERM and its description, the colours, the
/// characters and the alternate screen; one note of why not where no screen
/// can be shown on it.
std::vector<Finding> TerminalNotes(const TerminalDescription& terminal);

#endif  // KESTO_SHELL_TERMINAL_NOTES_H_
