#ifndef KESTO_TERM_TERMINFO_H_
#define KESTO_TERM_TERMINFO_H_

// The terminfo entry of the terminal on standard output, loaded once, and
// its capabilities as bytes to send.

#include <string>

#include "term/builtin_terms.h"

/// Loads the entry of terminal type `type` (TERM). Empty when it is loaded,
/// else the reason, in one line, why it cannot be used; `*not_found` (if
/// given) tells whether that is the want of an entry or of the database.
std::string LoadTerminfo(const std::string& type, bool* not_found = nullptr);

/// Answers with the built-in description `term` in place of an entry, until
/// UnloadTerminfo.
void UseBuiltinTerm(const BuiltinTerm& term);

/// Frees the loaded entry (or lets go of the built-in one).
void UnloadTerminfo();

/// The string capability `name`, or nullptr when the terminal lacks it.
const char* TerminfoString(const char* name);
/// True when the terminal has the flag capability `name`.
bool TerminfoFlag(const char* name);
/// The numeric capability `name`, or -1 when the terminal lacks it.
int TerminfoNumber(const char* name);

/// `cap` (from TerminfoString; nullptr gives nothing) with its parameters
/// filled in and its padding resolved: the bytes to send.
std::string TerminfoBytes(const char* cap);
std::string TerminfoBytes(const char* cap, int p1);
std::string TerminfoBytes(const char* cap, int p1, int p2);

#endif  // KESTO_TERM_TERMINFO_H_
