/*
 * Turns a terminal description into the lines that tell a user how the menu would look there.
 * TerminalNotes either returns a single refusal or builds four notes, taking the wording for
 * source, colours and characters from the helpers above it. Nothing here probes the terminal: the
 * text follows from the description's fields alone.
 */
#include "shell/terminal_notes.h"

#include <string>

namespace {

Finding Note(const char* code, std::string message) {
  return Finding{code, Severity::kNote, std::move(message)};
}

std::string Described(TermSource source) {
  switch (source) {
    case TermSource::kTerminfo:
      return "this host's terminfo entry";
    case TermSource::kAnsiBbs:
      return "the built-in ANSI-BBS description";
    case TermSource::kXtermLike:
      return "the built-in xterm-compatible description, as this host's "
             "terminfo lacks it";
    // A refused source leaves the switch and gets the fallback text after it.
    case TermSource::kRefused:
      break;
  }
  return "no description";
}

std::string Colours(const TerminalDescription& t) {
  switch (t.color_mode) {
    case ColorMode::kRgb:
      return "the PC's own, as 24-bit colour";
    case ColorMode::k256:
      return "the PC's, as the nearest of the terminal's 256";
    case ColorMode::kSixteen:
      return "the terminal's own 16";
    case ColorMode::kEight: {
      // The hint below needs TERM to be exactly "xterm"; "screen" with eight colours gets the
      // plain text.
      std::string text = "the terminal's 8, bright text as bold";
      // Stock xterm's TERM says 8 although the terminal shows 256.
      if (t.term == "xterm")
        text +=
            "; TERM=xterm-256color gives the PC's exact colours in an xterm";
      return text;
    }
    case ColorMode::kNone:
      break;
  }
  return "none, bright text as bold";
}

std::string Characters(const TerminalDescription& t) {
  switch (t.charset) {
    case Charset::kUtf8:
      return "UTF-8";
    case Charset::kCp437:
      return "CP437, the PC's own bytes";
    case Charset::kLocale:
      // This is the one case that reads codeset, so it must be filled in for kLocale.
      return "the locale's " + t.codeset +
             ", box lines as line drawing, the rest as ASCII stand-ins where "
             "it lacks them";
    case Charset::kAscii:
      break;
  }
  return "ASCII, with stand-ins";
}

}  // namespace

std::vector<Finding> TerminalNotes(const TerminalDescription& t) {
  // Returning here means that a refused description needs no other field set.
  if (!t.refused.empty())
    return {Note("terminal", "the menu cannot be shown here: " + t.refused)};
  // The GNU screen proviso goes by prefix, so "screen-256color" gets it as well, but only where
  // the alternate screen is present.
  std::string screen =
      t.alternate_screen
          ? "yes: the screen before the menu comes back at the end"
          : "no: the screen is left cleared at the end";
  // GNU screen has the alternate screen only with `altscreen on`.
  if (t.alternate_screen && t.term.starts_with("screen"))
    screen += " (in GNU screen only with `altscreen on`; else left cleared)";
  // The order matters to callers that pick a note by index, as the tests do: colours are at 1,
  // characters at 2 and the alternate screen at 3.
  return {
      Note("terminal", "the menu draws for TERM=" + t.term + " (" +
                           Described(t.source) + ")"),
      Note("terminal-colours", "colours: " + Colours(t)),
      Note("terminal-characters", "characters: " + Characters(t)),
      Note("terminal-alternate-screen", "alternate screen: " + screen),
  };
}
