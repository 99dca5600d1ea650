/*
 * Runs the program on a sandbox tree and waits for what its terminal shows. SandboxSession starts
 * it in a tmux pane and polls captures of that pane until they match and stay unchanged.
 * PtySession reads a pseudo-terminal, which the test must have put in `pty`, and plays the output
 * on an emulator. A tmux session refuses a second start, so NewSession has to come between two
 * runs.
 */
#include "tests/support/sandbox_session.h"

#include <cstdlib>
#include <optional>
#include <utility>

#include "install/install_record.h"
#include "tests/support/temp_dir.h"

using std::chrono::milliseconds;

std::string SandboxRecord(const std::string& date) {
  Record r = EncodeConfig({"C:\\LORD\\", "C:\\DOORS\\KESTO\\", date});
  return std::string(r.begin(), r.end());
}

void LayOutInstalled(const std::string& root, const std::string& date) {
  WriteFileBytes(root + "/LORD/3RDPARTY.DAT", kSandboxRegistry + kSandboxEntry);
  WriteFileBytes(root + "/LORD/KESTO.CFG", SandboxRecord(date));
  WriteFileBytes(root + "/DOORS/KESTO/KESTO.CFG", SandboxRecord(date));
}

// infocmp exits with 0 when it finds the entry; its output is dropped, as the status alone
// answers.
bool TerminfoHas(const std::string& term) {
  return std::system(
             ("infocmp " + ShellQuote(term) + " >/dev/null 2>&1").c_str()) == 0;
}

void SandboxSession::Installed(const std::string& date) const {
  LayOutInstalled(root, date);
}

void SandboxSession::Start(TmuxStart start) {
  // A command or folder set by the caller stays; just the empty ones are filled in.
  if (start.command.empty()) start.command = {KESTOCFG_BINARY};
  if (start.cwd.empty()) start.cwd = Host("DOORS/KESTO");
  start.env.emplace_back("KESTO_DRIVE_C", root);
  StartSession(session(), start);
  // A failed ASSERT returns from Start alone, so the calling test goes on unless it checks for
  // fatal failures.
  ASSERT_TRUE(WaitForSteadyScreen(session(), RowStarts(9, kMenuPrompt),
                                  "the main menu"));
}

testing::AssertionResult SandboxSession::Shows(int row, const std::string& text,
                                               PaneScreen* screen) {
  return WaitForSteadyScreen(session(), RowStarts(row, text), text, screen);
}

testing::AssertionResult SandboxSession::ShowsSomewhere(const std::string& text,
                                                        PaneScreen* screen) {
  return WaitForSteadyScreen(
      session(),
      [&text](const PaneScreen& s) {
        for (int row = 1; row <= 25; ++row)
          if (s.RowText(row).find(text) != std::string::npos) return true;
        return false;
      },
      text, screen);
}

int SandboxSession::Exit() {
  int code = -1;
  // On a timeout WaitForExit leaves `code` alone, so the -1 from above is returned.
  EXPECT_TRUE(WaitForExit(session(), &code));
  return code;
}

void SandboxSession::NewSession() {
  // Resetting first ends the old server and removes its files before the new session is made;
  // plain assignment would build the new one first.
  pane.reset();
  pane = std::make_unique<TmuxSession>();
}

testing::AssertionResult PtySession::Shows(int row, const std::string& text) {
  return ShowsWhere(
      [&](const VtEmulator& t) { return RowOf(t, row).starts_with(text); },
      "row " + std::to_string(row) + " showing \"" + text + "\"");
}

testing::AssertionResult PtySession::AnyRowShows(const std::string& text) {
  return ShowsWhere(
      [&](const VtEmulator& t) {
        for (int r = 1; r <= 25; ++r)
          if (RowOf(t, r).starts_with(text)) return true;
        return false;
      },
      "a row showing \"" + text + "\"");
}

testing::AssertionResult PtySession::ShowsWhere(
    const std::function<bool(const VtEmulator&)>& done,
    const std::string& what) {
  // The output is replayed from its start for each check, because a row's content depends on all
  // the cursor moves before it.
  if (pty->ReadUntil([&](const std::string& all) { return done(Played(all)); },
                     milliseconds(5000)))
    return testing::AssertionSuccess();
  VtEmulator t = Played(pty->output());
  std::string rows;
  for (int r = 1; r <= 25; ++r) rows += RowOf(t, r) + "|\n";
  return testing::AssertionFailure() << "never " << what << ":\n" << rows;
}

int PtySession::Ended() {
  std::optional<int> status = pty->WaitExit(milliseconds(5000));
  if (quiet_after_end > milliseconds(0))
    pty->ReadUntilQuiet(quiet_after_end, 10 * quiet_after_end);
  return status ? *status : -1;
}
