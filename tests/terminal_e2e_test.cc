// The terminal's own ways: resizing, and being ended by a signal.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/pty_process.h"
#include "tests/support/sandbox_session.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux.h"
#include "tests/support/vt_emulator.h"

namespace {

const auto AtMenu = RowStarts(9, kMenuPrompt);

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

TEST(TerminalE2eTest, AnAnsiTerminalShowsTheSameScreen) {
  // "ansi" has 8 colours (bright ones bold), no alternate screen, no bce
  // and wraps at once after the last column. tmux itself
  // never scrolls at the last cell, so this shows that those strings paint
  // the same screen on a real terminal; that the bottom-right cell is
  // written without scrolling is shown on the test emulator
  // (term/frame_writer_test.cc).
  PaneScreen screens[2];
  const char* terms[2] = {"tmux-256color", "ansi"};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(terms[i]);
    TempDir folder;
    TmuxSession session;
    StartSession(
        session,
        {.command = {KESTOCFG_BINARY}, .term = terms[i], .cwd = folder.path});
    ASSERT_TRUE(
        WaitForSteadyScreen(session, AtMenu, "the main menu", &screens[i]));
    SendText(session, "E");
    int code = -1;
    ASSERT_TRUE(WaitForExit(session, &code));
  }
  EXPECT_EQ(ScreenDifferences(screens[0], screens[1]), "")
      << DumpScreen(screens[1]);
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

// --- Signals, on a pseudo-terminal of the test's own ----------------------

using std::chrono::milliseconds;

// Runs the program from an empty module folder on drive C: without LORD.
struct SignalRun : PtySession {
  TempDir drive;

  explicit SignalRun(std::vector<std::string> argv = {KESTOCFG_BINARY}) {
    std::filesystem::create_directories(drive.path + "/DOORS/KESTO");
    pty = std::make_unique<PtyProcess>(
        PtyStart{.argv = std::move(argv),
                 .cwd = drive.path + "/DOORS/KESTO",
                 .env = {{"KESTO_DRIVE_C", drive.path}}});
  }
  // The program goes before its folder.
  ~SignalRun() { pty.reset(); }

  // The terminal as the user had it: its modes, the normal screen, a
  // cursor that shows, back where it was.
  void ExpectGivenBack() {
    EXPECT_TRUE(SameModes(pty->modes_before(), pty->Modes()))
        << "terminal modes not restored";
    VtEmulator term = Played(pty->output());
    EXPECT_FALSE(term.alternate()) << "left in the alternate screen";
    EXPECT_TRUE(term.cursor_visible());
    EXPECT_EQ(term.row(), 0);
    EXPECT_EQ(term.col(), 0);
    EXPECT_EQ(term.pen(), VtCell{}) << "colours not reset";
    EXPECT_TRUE(term.errors().empty()) << term.errors().front();
  }
};

TEST(TerminalSignalTest, EndingSignalsInEveryWaitGiveTheTerminalBack) {
  enum class Wait { kMenuKey, kPause, kMore };
  struct Case {
    const char* name;
    Wait wait;
    int signo;
  };
  const Case cases[] = {
      {"SIGTERM at the menu", Wait::kMenuKey, SIGTERM},
      {"SIGHUP at the menu", Wait::kMenuKey, SIGHUP},
      {"SIGINT at the menu", Wait::kMenuKey, SIGINT},
      {"SIGQUIT at the menu", Wait::kMenuKey, SIGQUIT},
      {"SIGTERM in a pause between lines", Wait::kPause, SIGTERM},
      {"SIGTERM at <MORE>", Wait::kMore, SIGTERM},
      {"SIGINT at <MORE>", Wait::kMore, SIGINT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SignalRun run;
    ASSERT_TRUE(run.Shows(9, kMenuPrompt));
    if (c.wait != Wait::kMenuKey) {
      run.pty->Write("i");
      ASSERT_TRUE(run.Shows(7, "Directory: C:\\LORD"));
      run.pty->Write("\r");
      ASSERT_TRUE(run.Shows(8, "File NOT found.....LORD.EXE"));
      if (c.wait == Wait::kMore) {
        ASSERT_TRUE(run.Shows(15, "<MORE>"));
      }
    }
    ASSERT_EQ(kill(run.pty->pid(), c.signo), 0);
    const int status = run.Ended();
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 128 + c.signo);
    run.ExpectGivenBack();
  }
}

// The signals the process ignores and catches, from /proc: bit n-1 is
// signal n.
std::pair<unsigned long long, unsigned long long> Dispositions(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  unsigned long long ignored = 0, caught = 0;
  while (std::getline(status, line)) {
    if (line.starts_with("SigIgn:"))
      ignored = std::stoull(line.substr(7), nullptr, 16);
    if (line.starts_with("SigCgt:"))
      caught = std::stoull(line.substr(7), nullptr, 16);
  }
  return {ignored, caught};
}

TEST(TerminalSignalTest, ASignalTheCallerIgnoresStaysIgnored) {
  // As under nohup: the hang-up stays ignored, the others are caught.
  SignalRun run({"/bin/sh", "-c", "trap '' HUP; exec \"$0\"", KESTOCFG_BINARY});
  ASSERT_TRUE(run.Shows(9, kMenuPrompt));
  auto [ignored, caught] = Dispositions(run.pty->pid());
  EXPECT_TRUE(ignored & (1ull << (SIGHUP - 1)));
  EXPECT_FALSE(caught & (1ull << (SIGHUP - 1)));
  EXPECT_TRUE(caught & (1ull << (SIGTERM - 1)));
  ASSERT_EQ(kill(run.pty->pid(), SIGHUP), 0);
  run.pty->Write("e");
  const int status = run.Ended();
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  run.ExpectGivenBack();
}

TEST(TerminalSignalTest, CrashSignalsGiveTheTerminalBackAndEndByThemselves) {
  for (int signo : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
    SCOPED_TRACE(strsignal(signo));
    SignalRun run;
    ASSERT_TRUE(run.Shows(9, kMenuPrompt));
    ASSERT_EQ(kill(run.pty->pid(), signo), 0);
    const int status = run.Ended();
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), signo);
    run.ExpectGivenBack();
  }
}

// What goes over the line: the frame writer's output from the real program.
TEST(TerminalOutputTest, ATypedCharacterGoesOutAloneAndTheScreenIsExact) {
  SignalRun run;
  ASSERT_TRUE(run.Shows(9, kMenuPrompt));
  run.pty->Write("i");
  ASSERT_TRUE(run.Shows(7, "Directory: C:\\LORD "));
  run.pty->ReadUntilQuiet(milliseconds(200), milliseconds(5000));
  for (char typed : std::string("\\GAMES")) {
    const std::size_t before = run.pty->output().size();
    run.pty->Write(std::string(1, typed));
    ASSERT_TRUE(run.pty->ReadUntil(
        [&](const std::string& all) { return all.size() > before; },
        milliseconds(5000)));
    run.pty->ReadUntilQuiet(milliseconds(100), milliseconds(5000));
    EXPECT_EQ(run.pty->output().substr(before), std::string(1, typed));
  }
  VtEmulator term = Played(run.pty->output());
  EXPECT_TRUE(RowOf(term, 7).starts_with("Directory: C:\\LORD\\GAMES "))
      << RowOf(term, 7);
  // Each typed character in the field's colours, not the label's.
  VtCell field = term.At(6, 11), label = term.At(6, 0);
  field.ch = label.ch = 0;
  EXPECT_NE(field, label);
  for (int c = 11; c < 24; ++c) {
    VtCell cell = term.At(6, c);
    cell.ch = 0;
    EXPECT_EQ(cell, field) << "column " << c + 1;
  }
  EXPECT_EQ(term.row(), 6);
  EXPECT_EQ(term.col(), 24);
  EXPECT_TRUE(term.errors().empty()) << term.errors().front();
  run.pty->Write("\x1b");
  ASSERT_TRUE(run.Shows(15, "<MORE>"));
  run.pty->Write(" ");
  ASSERT_TRUE(run.Shows(9, kMenuPrompt));
  run.pty->Write("e");
  const int status = run.Ended();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  run.ExpectGivenBack();
}

}  // namespace
