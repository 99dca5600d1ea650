// The terminal's own ways: resizing, and being ended by a signal.
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/temp_dir.h"
#include "tests/support/tmux.h"

namespace {

bool AtMenu(const PaneScreen& s) {
  return s.RowText(9).starts_with("                    Your Choice: ");
}

TEST(TerminalE2eTest, TooSmallShowsANoticeDropsKeysAndRedrawsWhenResized) {
  TempDir folder;
  TmuxSession session;
  StartSession(session, {.command = {KESTOCFG_BINARY}, .cwd = folder.path});
  PaneScreen menu;
  ASSERT_TRUE(WaitForSteadyScreen(session, AtMenu, "the main menu", &menu));

  ResizeWindow(session, 60, 20);
  ASSERT_TRUE(WaitForSteadyScreen(
      session,
      [](const PaneScreen& s) {
        return s.RowText(1).starts_with(
            "Please make the terminal at least 80x25 (it is 60x20).");
      },
      "the notice"));
  // A key typed while nothing can be seen does nothing.
  SendText(session, "e");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(ExitCode(session).has_value());

  ResizeWindow(session, 80, 25);
  PaneScreen again;
  ASSERT_TRUE(WaitForSteadyScreen(session, AtMenu, "the menu again", &again));
  EXPECT_EQ(ScreenDifferences(menu, again), "") << DumpScreen(again);

  // Larger: the screen stays at the top left, the rest blank.
  ResizeWindow(session, 100, 30);
  ASSERT_TRUE(WaitForSteadyScreen(session, AtMenu, "the larger menu", &again));
  EXPECT_EQ(ScreenDifferences(menu, again), "") << DumpScreen(again);

  SendText(session, "E");
  int code = -1;
  ASSERT_TRUE(WaitForExit(session, &code));
  EXPECT_EQ(code, 0);
}

TEST(TerminalE2eTest, TerminateAndHangUpGiveTheTerminalBack) {
  for (int signo : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE("signal " + std::to_string(signo));
    TempDir folder;
    TmuxSession session;
    StartSession(session, {.command = {KESTOCFG_BINARY},
                           .cwd = folder.path,
                           .prelude = "clear; printf 'before the program'",
                           .hold = true});
    PaneScreen before;
    ASSERT_TRUE(WaitForSteadyScreen(
        session,
        [](const PaneScreen& s) {
          return s.RowText(1).starts_with("before the program");
        },
        "the screen before", &before));
    ReleaseProgram(session);
    ASSERT_TRUE(WaitForSteadyScreen(session, AtMenu, "the main menu"));
    ASSERT_TRUE(SignalProgram(session, signo));
    int code = -1;
    ASSERT_TRUE(WaitForExit(session, &code));
    EXPECT_EQ(code, 128 + signo);
    PaneScreen after;
    ASSERT_TRUE(WaitForSteadyScreen(
        session, [&](const PaneScreen& s) { return s == before; },
        "the screen given back", &after));
  }
}

}  // namespace
