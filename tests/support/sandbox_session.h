#ifndef KESTO_TESTS_SUPPORT_SANDBOX_SESSION_H_
#define KESTO_TESTS_SUPPORT_SANDBOX_SESSION_H_

// The real program run on the sandbox's tree, in a terminal as a sysop runs
// it: a tmux pane (SandboxSession) or a pseudo-terminal of the test's own
// (PtySession). Built into the end-to-end tests alone, which know where the
// program is.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "tests/support/lord_sandbox.h"
#include "tests/support/pty_process.h"
#include "tests/support/tmux.h"
#include "tests/support/vt_emulator.h"

/// Row 9 of the main menu while it waits for a choice.
inline constexpr char kMenuPrompt[] = "                    Your Choice: ";

/// The date of the records an install is given by hand.
inline constexpr char kRecordDate[] = "1/02/2026";

/// The install record as an install from the sandbox's module folder into
/// C:\LORD on `date` writes it.
std::string SandboxRecord(const std::string& date = kRecordDate);

/// Kestrovar installed by hand in the sandbox's tree below `root`: its entry
/// in the registry and both records, of `date`.
void LayOutInstalled(const std::string& root,
                     const std::string& date = kRecordDate);

/// True when this host's terminfo has an entry for `term`.
bool TerminfoHas(const std::string& term);

/// The program in a tmux pane of 80x25 on the sandbox's tree, started from
/// the module's folder with drive C: the tree's root.
struct SandboxSession : LordTree {
  SandboxSession() = default;
  /// The tree below the folder `at`, which the caller owns.
  explicit SandboxSession(std::string at) : LordTree(std::move(at)) {}

  /// Kestrovar installed by hand (LayOutInstalled).
  void Installed(const std::string& date = kRecordDate) const;
  /// Starts `start` (its command empty: the program alone; its folder
  /// empty: the module's) with KESTO_DRIVE_C added, and waits for the menu.
  void Start(TmuxStart start = {});
  /// Waits for row `row` to start with `text`; `*screen` gets the screen.
  testing::AssertionResult Shows(int row, const std::string& text,
                                 PaneScreen* screen = nullptr);
  /// Waits for `text` anywhere on the screen.
  testing::AssertionResult ShowsSomewhere(const std::string& text,
                                          PaneScreen* screen = nullptr);
  /// Waits for the program's end; its exit code, or -1 (a test failure).
  int Exit();
  /// A fresh tmux server for the next run of the program.
  void NewSession();
  TmuxSession& session() { return *pane; }

  std::unique_ptr<TmuxSession> pane = std::make_unique<TmuxSession>();
};

/// The program on a pseudo-terminal of the test's own, what it sent played
/// on the test's terminal emulator.
struct PtySession {
  /// Waits for row `row` to start with `text`.
  testing::AssertionResult Shows(int row, const std::string& text);
  /// Waits for a row that starts with `text`.
  testing::AssertionResult AnyRowShows(const std::string& text);
  /// Waits until `done` holds of the terminal; `what` names it on failure.
  testing::AssertionResult ShowsWhere(
      const std::function<bool(const VtEmulator&)>& done,
      const std::string& what);
  /// Waits for the end; its wait status, or -1.
  int Ended();

  std::unique_ptr<PtyProcess> pty;
  /// After the end, how long the terminal must stay quiet for all that was
  /// sent to be read; 0: what has come by the end.
  std::chrono::milliseconds quiet_after_end{0};
};

#endif  // KESTO_TESTS_SUPPORT_SANDBOX_SESSION_H_
