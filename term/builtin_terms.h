#ifndef KESTO_TERM_BUILTIN_TERMS_H_
#define KESTO_TERM_BUILTIN_TERMS_H_

// The terminal descriptions the program carries itself, for the terminals
// whose TERM terminfo does not know: ANSI-BBS terminals (SyncTERM and its
// kin) and terminal emulators newer than this host's terminfo. They answer
// the same capability names as terminfo, in its syntax.

#include <string>
#include <string_view>

/// Where a terminal's description comes from.
enum class TermSource {
  kTerminfo,   ///< this host's terminfo entry
  kAnsiBbs,    ///< the built-in ANSI-BBS description
  kXtermLike,  ///< the built-in xterm-compatible description
  kRefused,    ///< none: no TERM, or a terminal that cannot show a screen
};

/// True for the TERM values of ANSI-BBS terminals: "syncterm", "ansi-bbs",
/// "pcansi".
bool IsBbsTerminal(std::string_view term);

/// The description for TERM `term` (nullptr when unset), where `in_terminfo`
/// tells whether this host's terminfo has an entry for it. BBS terminals
/// get the ANSI-BBS description whatever terminfo has; any other TERM
/// terminfo lacks gets the xterm-compatible one, except the generic types
/// ("dumb", "unknown", ...); an unset or empty TERM is refused. An entry
/// terminfo has is still to be checked for a cursor that can be placed.
TermSource ChooseTermSource(const char* term, bool in_terminfo);

/// True for the terminals of the xterm family, which take xterm's private
/// modes: TERM `term` names xterm or one of its kind ("xterm-256color",
/// "xterm-kitty", "mlterm"), or `source` is the xterm-compatible
/// description.
bool IsXtermFamily(std::string_view term, TermSource source);

/// A built-in description: terminfo string capabilities (nullptr where it
/// has none), numbers (-1) and flags.
struct BuiltinTerm {
  const char* name;
  const char* (*string)(std::string_view cap);
  int (*number)(std::string_view cap);
  bool (*flag)(std::string_view cap);
};

/// The description of `source` (kAnsiBbs or kXtermLike).
const BuiltinTerm& BuiltinTermOf(TermSource source);

#endif  // KESTO_TERM_BUILTIN_TERMS_H_
