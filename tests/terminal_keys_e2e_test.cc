// The keys of ANSI-BBS terminals (SyncTERM and its kin), as their bytes,
// through the real program's field editor in a terminal (tmux) whose TERM
// names such a terminal, which this host's terminfo does not know.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/sandbox_session.h"
#include "tests/support/scripted_terminal.h"
#include "tests/support/tmux.h"

namespace {

TEST(BbsTerminalKeys, EditTheFieldAndEndIt) {
  SandboxSession run;
  ASSERT_NO_FATAL_FAILURE(run.Start({.term = "syncterm"}));
  TmuxSession& session = run.session();
  SendText(session, "i");
  PaneScreen s;
  ASSERT_TRUE(run.Shows(7, "Directory: C:\\LORD ", &s));
  EXPECT_EQ(s.cursor_column, 19);

  // Home, X; End, Y; Ins (overwrite), Home, Z; Del; Backspace.
  SendBytes(session, "\x1b[H");
  SendText(session, "X");
  SendBytes(session, "\x1b[K");
  SendText(session, "Y");
  SendBytes(session, "\x1b[@");
  SendBytes(session, "\x1b[H");
  SendText(session, "Z");
  SendBytes(session, "\x7f");
  ASSERT_TRUE(run.Shows(7, "Directory: Z:\\LORDY ", &s));
  EXPECT_EQ(s.cursor_column, 13);
  SendBytes(session, "\x08");
  ASSERT_TRUE(run.Shows(7, "Directory: :\\LORDY ", &s));
  EXPECT_EQ(s.cursor_column, 12);

  // PgUp, F5 and PgDn each end the edit: the folder is looked for.
  const char* const kEnding[] = {"\x1b[V", "\x1bOt", "\x1b[U"};
  for (const char* key : kEnding) {
    SCOPED_TRACE(key + 1);
    SendBytes(session, key);
    ASSERT_TRUE(WaitForSteadyScreen(
        session, AnyRow("File NOT found.....LORD.EXE"), "the edit ended", &s));
    EXPECT_EQ(s.RowText(7), Pad("Directory: :\\LORDY"));
    ASSERT_TRUE(WaitForSteadyScreen(session, AnyRow("<MORE>"), "the pause"));
    SendText(session, " ");
    ASSERT_TRUE(run.Shows(9, kMenuPrompt));
    SendText(session, "i");
    ASSERT_TRUE(run.Shows(7, "Directory: :\\LORDY\\ "));
    // Take the backslash the install added off again.
    SendBytes(session, "\x08");
    ASSERT_TRUE(run.Shows(7, "Directory: :\\LORDY "));
  }
  SendBytes(session, "\x1b");
  ASSERT_TRUE(WaitForSteadyScreen(
      session, AnyRow("File NOT found.....LORD.EXE"), "Esc ended the edit"));
}

}  // namespace
