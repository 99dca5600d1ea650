/*
 * Checks the exact wording of the terminal notes for descriptions filled in by hand, so the result
 * does not depend on the terminal the tests run in. One test walks through an xterm, GNU screen, a
 * BBS terminal, a terminal known only by the built-in description, and a refusal. Where the full
 * text matters, the findings are joined into one string and compared whole.
 */
#include "shell/terminal_notes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Joins the findings as "code: message" lines in their order, so a missing, extra or swapped note
// fails the comparison; the severity is checked on the way as it is not in the text.
std::string Messages(const std::vector<Finding>& findings) {
  std::string out;
  for (const Finding& f : findings) {
    EXPECT_EQ(f.severity, Severity::kNote) << f.code;
    out += f.code + ": " + f.message + "\n";
  }
  return out;
}

TEST(TerminalNotes, TheTerminalTheMenuDrawsFor) {
  TerminalDescription xterm;
  xterm.term = "xterm";
  xterm.source = TermSource::kTerminfo;
  xterm.colours = 8;
  // The colour wording follows this mode; TerminalNotes does not read the number in colours.
  xterm.color_mode = ColorMode::kEight;
  xterm.charset = Charset::kUtf8;
  xterm.codeset = "UTF-8";
  xterm.alternate_screen = true;
  EXPECT_EQ(Messages(TerminalNotes(xterm)),
            "terminal: the menu draws for TERM=xterm (this host's terminfo "
            "entry)\n"
            "terminal-colours: colours: the terminal's 8, bright text as "
            "bold; TERM=xterm-256color gives the PC's exact colours in an "
            "xterm\n"
            "terminal-characters: characters: UTF-8\n"
            "terminal-alternate-screen: alternate screen: yes: the screen "
            "before the menu comes back at the end\n");

  // Only TERM differs from the xterm case, so both changes below come from the name: the xterm
  // hint goes and the `altscreen on` proviso appears.
  TerminalDescription screen = xterm;
  screen.term = "screen";
  EXPECT_EQ(TerminalNotes(screen)[1].message,
            "colours: the terminal's 8, bright text as bold");
  EXPECT_EQ(TerminalNotes(screen)[3].message,
            "alternate screen: yes: the screen before the menu comes back at "
            "the end (in GNU screen only with `altscreen on`; else left "
            "cleared)");

  TerminalDescription bbs;
  bbs.term = "syncterm";
  bbs.source = TermSource::kAnsiBbs;
  bbs.colours = 8;
  bbs.color_mode = ColorMode::kEight;
  // No codeset is set here, since the CP437 wording does not use one.
  bbs.charset = Charset::kCp437;
  bbs.alternate_screen = false;
  EXPECT_EQ(Messages(TerminalNotes(bbs)),
            "terminal: the menu draws for TERM=syncterm (the built-in "
            "ANSI-BBS description)\n"
            "terminal-colours: colours: the terminal's 8, bright text as "
            "bold\n"
            "terminal-characters: characters: CP437, the PC's own bytes\n"
            "terminal-alternate-screen: alternate screen: no: the screen is "
            "left cleared at the end\n");

  TerminalDescription latin1;
  latin1.term = "kestotest-new";
  latin1.source = TermSource::kXtermLike;
  latin1.color_mode = ColorMode::kRgb;
  latin1.charset = Charset::kLocale;
  // This name must turn up unchanged inside the characters note.
  latin1.codeset = "ISO-8859-1";
  latin1.alternate_screen = true;
  const std::vector<Finding> notes = TerminalNotes(latin1);
  // A part of the message is enough here, as the other source wordings do not contain it.
  EXPECT_NE(notes[0].message.find("built-in xterm-compatible"),
            std::string::npos);
  EXPECT_EQ(notes[1].message, "colours: the PC's own, as 24-bit colour");
  EXPECT_EQ(notes[2].message,
            "characters: the locale's ISO-8859-1, box lines as line drawing, "
            "the rest as ASCII stand-ins where it lacks them");

  // With only the refusal set, the whole result must be one line, which proves that the four usual
  // notes are left out.
  TerminalDescription none;
  none.refused =
      "TERM is not set, so the terminal type is "
      "unknown";
  EXPECT_EQ(Messages(TerminalNotes(none)),
            "terminal: the menu cannot be shown here: TERM is not set, so the "
            "terminal type is unknown\n");
}

}  // namespace
