/*
 * Answers capability queries from constant tables for terminals that terminfo cannot describe, and
 * decides which description a TERM value gets. ChooseTermSource names the source, and
 * BuiltinTermOf maps it to one of two descriptions. Each of these looks up strings in its own
 * table and then in the shared one, while its numbers and flags are computed from the name.
 */
#include "term/builtin_terms.h"

#include <array>
#include <utility>

namespace {

using Strings = std::pair<std::string_view, const char*>;

// The strings both descriptions send alike; each adds its own below.
constexpr Strings kCommonStrings[] = {
    {"cup", "\x1b[%i%p1%d;%p2%dH"},
    {"clear", "\x1b[H\x1b[2J"},
    {"home", "\x1b[H"},
    {"el", "\x1b[K"},
    {"ed", "\x1b[J"},
    {"sgr0", "\x1b[0m"},
    {"bold", "\x1b[1m"},
    {"rev", "\x1b[7m"},
    {"civis", "\x1b[?25l"},
    {"cnorm", "\x1b[?25h"},
    {"bel", "\x07"},
    {"cr", "\r"},
    {"ind", "\n"},
};

// ANSI.SYS's repertoire as SyncTERM and other BBS terminals have it: no
// alternate screen, eight colours with bold for the bright ones, CP437.
// clang-format off
constexpr Strings kAnsiBbsStrings[] = {
    {"setaf", "\x1b[3%p1%dm"},
    {"setab", "\x1b[4%p1%dm"},
    {"op", "\x1b[37;40m"},
    {"sc", "\x1b[s"},
    {"rc", "\x1b[u"},
    {"kbs", "\x08"},
    {"kdch1", "\x7f"},
    {"kcuu1", "\x1b[A"},
    {"kcud1", "\x1b[B"},
    {"kcuf1", "\x1b[C"},
    {"kcub1", "\x1b[D"},
    {"khome", "\x1b[H"},
    {"kend", "\x1b[K"},
    {"kich1", "\x1b[@"},
    {"kpp", "\x1b[V"},
    {"knp", "\x1b[U"},
    {"kf1", "\x1bOP"},
    {"kf2", "\x1bOQ"},
    {"kf3", "\x1bOR"},
    {"kf4", "\x1bOS"},
    {"kf5", "\x1bOt"},
};
// clang-format on

// What every xterm-compatible emulator understands.
constexpr Strings kXtermStrings[] = {
    {"setaf", "\x1b[%?%p1%{8}%<%t3%p1%d%e9%p1%{8}%-%d%;m"},
    {"setab", "\x1b[%?%p1%{8}%<%t4%p1%d%e10%p1%{8}%-%d%;m"},
    {"op", "\x1b[39;49m"},
    {"smcup", "\x1b[?1049h"},
    {"rmcup", "\x1b[?1049l"},
    {"sc",
     "\x1b"
     "7"},
    {"rc",
     "\x1b"
     "8"},
    {"smkx", "\x1b[?1h\x1b="},
    {"rmkx", "\x1b[?1l\x1b>"},
    {"smam", "\x1b[?7h"},
    {"rmam", "\x1b[?7l"},
    {"smacs", "\x1b(0"},
    {"rmacs", "\x1b(B"},
    {"acsc", "``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~"},
    {"Ss", "\x1b[%p1%d q"},
    {"Se", "\x1b[0 q"},
    {"kbs", "\x7f"},
};

// `cap` from a description's own table, else from the common one.
template <std::size_t N>
const char* Find(const Strings (&table)[N], std::string_view cap) {
  // The description's own table comes first, so an entry there would win over a common one of the
  // same name. A name in neither gives nullptr: the ANSI-BBS "smcup" is one, which tells callers
  // there is no alternate screen.
  for (const auto& [name, value] : table) {
    if (name == cap) return value;
  }
  for (const auto& [name, value] : kCommonStrings) {
    if (name == cap) return value;
  }
  return nullptr;
}

int Number(std::string_view cap, int colors) {
  if (cap == "colors") return colors;
  // Each foreground can go with each background: 8 colours give 64 pairs and 16 give 256.
  if (cap == "pairs") return colors * colors;
  if (cap == "cols") return 80;
  if (cap == "lines") return 25;
  // The value terminfo's own number lookup gives for an absent capability.
  return -1;
}

// The lambdas capture nothing, which lets them convert to the plain function pointers of
// BuiltinTerm. This table's setaf puts the colour right after the 3, so colours must stay within 0
// to 7.
const BuiltinTerm kAnsiBbs{
    "ansi-bbs",
    [](std::string_view cap) { return Find(kAnsiBbsStrings, cap); },
    [](std::string_view cap) { return Number(cap, 8); },
    [](std::string_view cap) { return cap == "am"; },
};

// With 16 colours, setaf splits at 8: colour 3 gives 33, and colour 14 gives 9 followed by 14 - 8,
// so 96. Backgrounds do the same with 4 and 10, so 12 gives 104.
const BuiltinTerm kXtermLike{
    "xterm-compatible",
    [](std::string_view cap) { return Find(kXtermStrings, cap); },
    [](std::string_view cap) { return Number(cap, 16); },
    [](std::string_view cap) { return cap == "am" || cap == "xenl"; },
};

// Types whose terminfo entries describe no real terminal.
constexpr std::string_view kGeneric[] = {
    "dumb",      "unknown", "network", "dialup", "arpanet", "ethernet",
    "plugboard", "patch",   "switch",  "lpr",    "glasstty"};

}  // namespace

// Whole names are compared, so a TERM that merely begins with one of these does not match.
bool IsBbsTerminal(std::string_view term) {
  return term == "syncterm" || term == "ansi-bbs" || term == "pcansi";
}

TermSource ChooseTermSource(const char* term, bool in_terminfo) {
  // This must come first, as neither the dereference nor the string_view below may be given a null
  // pointer.
  if (term == nullptr || *term == '\0') return TermSource::kRefused;
  std::string_view name(term);
  // Asked before terminfo, so "pcansi" gets the built-in description even where the host has an
  // entry.
  if (IsBbsTerminal(name)) return TermSource::kAnsiBbs;
  // Asked before the generic names, so "dumb" with an entry yields kTerminfo and is refused only
  // without one.
  if (in_terminfo) return TermSource::kTerminfo;
  for (std::string_view generic : kGeneric) {
    if (name == generic) return TermSource::kRefused;
  }
  return TermSource::kXtermLike;
}

const BuiltinTerm& BuiltinTermOf(TermSource source) {
  // Any source but kAnsiBbs gets the xterm-like description, kTerminfo and kRefused included, so
  // callers must rule those out first.
  return source == TermSource::kAnsiBbs ? kAnsiBbs : kXtermLike;
}

bool IsXtermFamily(std::string_view term, TermSource source) {
  // Either test is enough: "xterm-kitty" passes by its prefix, and an unfamiliar name passes by
  // its source.
  return source == TermSource::kXtermLike || term.starts_with("xterm") ||
         term.starts_with("mlterm");
}
