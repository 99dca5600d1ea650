// Install and uninstall in a real terminal (tmux, 80x25) on a LORD game of a
// sandbox drive C:, checking the screens, the exit codes and the files.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "install/install_record.h"
#include "tests/support/lord_sandbox.h"
#include "tests/support/sandbox_session.h"
#include "tests/support/scripted_terminal.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Drives the program's install and uninstall through a real terminal session and judges them by
// screen text, colours, cursor, exit codes and file contents. The fixture joins the test framework
// to the sandbox session, which supplies both the drive's files and the running program. A test
// arranges files first, then calls Start, then alternates sending a key with waiting for the row
// which proves that the key was handled. That wait is what keeps later keys and file checks from
// running ahead of the program. Rows and columns passed to the screen checks count from 1.
struct InstallE2eTest : ::testing::Test, SandboxSession {};

TEST_F(InstallE2eTest, InstallsThenRefusesASecondInstall) {
  ASSERT_NO_FATAL_FAILURE(Start());
  SendText(session(), "i");
  PaneScreen s;
  ASSERT_TRUE(Shows(7, "Directory: C:\\LORD ", &s));
  // "Directory: " fills columns 1 to 11, so the input field begins at 12. The seven characters of
  // C:\LORD end at 18, which leaves the cursor at 19.
  EXPECT_EQ(s.cursor_column, 19);
  EXPECT_EQ(s.cursor_row, 7);
  // The field is 60 columns wide, 12 to 71, and its background is coloured even where it is empty.
  // Column 72 shows that the colour stops there.
  for (int col = 12; col <= 71; ++col) ASSERT_EQ(s.At(col, 7).bg, 1) << col;
  EXPECT_EQ(s.At(72, 7).bg, 0);
  EXPECT_EQ(s.At(12, 7).fg, 15);

  SendKeys(session(), {"Enter"});
  ASSERT_TRUE(Shows(19, "  daily happenings? [Y] ", &s));
  EXPECT_EQ(s.RowText(9), Pad("         Current List of IGM's"));
  EXPECT_EQ(s.RowText(11), Pad("           Barak's House"));
  EXPECT_EQ(s.RowText(12), Pad("           The Dark Cavern"));
  // The colour codes take up no columns: eleven spaces put the B at column 12 and the H of House
  // at 20, although the name carries two codes. Each check reads the first letter after a code.
  EXPECT_EQ(s.At(12, 11).fg, 2);   // `2Barak's
  EXPECT_EQ(s.At(20, 11).fg, 10);  // `0House
  EXPECT_EQ(s.At(12, 12).fg, 15);  // `%The
  EXPECT_EQ(s.At(16, 12).fg, 12);  // `@Dark
  EXPECT_EQ(s.At(21, 12).fg, 11);  // `!Cavern
  EXPECT_EQ(s.RowText(14),
            Pad(" Adding lines to the 3RDPARTY.DAT file..........Done."));
  EXPECT_EQ(s.RowText(16), Pad(" Saving KESTO.CFG file..........Done."));
  EXPECT_EQ(s.cursor_column, 25);
  // The work is done before the question.
  EXPECT_EQ(Read("LORD/3RDPARTY.DAT"), kSandboxRegistry + kSandboxEntry);

  SendKeys(session(), {"Enter"});
  ASSERT_TRUE(Shows(25, "<MORE>", &s));
  EXPECT_EQ(s.RowText(18), Pad("  daily happenings? [Y] Y"));
  EXPECT_EQ(s.RowText(20), Pad(" Announcing the Kestrovar in the daily "
                               "happenings.........Done."));
  EXPECT_EQ(s.RowText(21), Pad("Installation Complete!  The Kestrovar has "
                               "been installed"));
  EXPECT_EQ(s.At(1, 25).fg, 2);

  const std::string record = SandboxRecord(TodayString());
  // The same record must be in the game's folder and in the module's own folder. Its expected text
  // is built from today's date.
  EXPECT_EQ(Read("LORD/KESTO.CFG"), record);
  EXPECT_EQ(Read("DOORS/KESTO/KESTO.CFG"), record);
  // The announcement goes after the news already in the file, which must survive byte for byte.
  // Its lines end in CR LF.
  EXPECT_EQ(Read("LORD/lognow.txt"),
            std::string(kSandboxNews) +
                "`.                `0C`2ome train and improve your skills at "
                "the\r\n"
                "`.                   new `0K`2estrovar!\r\n"
                "`.                                `2-`0=`2-`0=`2-`0=`2-\r\n");

  SendText(session(), "x");
  ASSERT_TRUE(Shows(9, kMenuPrompt));
  SendText(session(), "I");
  // The directory offered now ends in a backslash, unlike the first time in this same run, so the
  // row to wait for differs.
  ASSERT_TRUE(Shows(7, "Directory: C:\\LORD\\ "));
  SendKeys(session(), {"Enter"});
  ASSERT_TRUE(Shows(15, "                 STOP!!!!!!!!!!!", &s));
  EXPECT_EQ(s.RowText(13), Pad("           Kestrovar"));
  // Still exactly one entry: the refused second install must not append a duplicate.
  EXPECT_EQ(Read("LORD/3RDPARTY.DAT"), kSandboxRegistry + kSandboxEntry);
  SendText(session(), "x");
  ASSERT_TRUE(Shows(9, kMenuPrompt));
  SendText(session(), "e");
  EXPECT_EQ(Exit(), 0);
}

TEST_F(InstallE2eTest, WrongDirectoryPausesAndKeysTypedMeanwhileDoNotCount) {
  fs::remove(Host("LORD/3RDPARTY.DAT"));
  ASSERT_NO_FATAL_FAILURE(Start());
  SendText(session(), "i");
  ASSERT_TRUE(Shows(7, "Directory: C:\\LORD "));
  // Taken before Enter is sent, so that the measured time covers the whole of the waits.
  auto entered = std::chrono::steady_clock::now();
  SendKeys(session(), {"Enter"});
  ASSERT_TRUE(Shows(8, "File NOT found.....LORD.EXE"));
  // If this key were kept, it would answer the <MORE> pause below and the menu would replace the
  // screen.
  SendText(session(), "z");  // typed during the waits
  PaneScreen s;
  ASSERT_TRUE(Shows(15, "<MORE>", &s));
  EXPECT_GE(std::chrono::steady_clock::now() - entered, milliseconds(1500));
  EXPECT_EQ(s.RowText(9), Pad("File NOT found.....LORD.DAT"));
  EXPECT_EQ(s.RowText(10), Pad("File NOT found.....3RDPARTY.DAT"));
  EXPECT_EQ(s.RowText(12),
            Pad("It appears that C:\\LORD\\ is not the right directory!"));
  EXPECT_EQ(s.At(17, 12).fg, 15);
  // Gives a leftover key time to take effect. The capture after it must still show the pause,
  // which only the x below may end.
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_EQ(Capture(session()).RowText(15), Pad("<MORE>"));
  SendText(session(), "x");
  ASSERT_TRUE(Shows(9, kMenuPrompt));
  EXPECT_FALSE(fs::exists(Host("DOORS/KESTO/KESTO.CFG")));
}

TEST_F(InstallE2eTest, UninstallKeepingTheModulesFiles) {
  // Sets up the installed state before the program starts, so this test does not depend on the
  // install screens.
  Installed();
  ASSERT_NO_FATAL_FAILURE(Start());
  SendText(session(), "u");
  ASSERT_TRUE(
      Shows(6, "Are you sure you want to uninstall The Kestrovar [N]? "));
  SendText(session(), "y");
  PaneScreen s;
  ASSERT_TRUE(Shows(11, "<MORE>", &s));
  EXPECT_EQ(s.RowText(8),
            Pad("Searching 3RDPARTY.DAT for lines to remove.....Done."));
  EXPECT_EQ(s.RowText(9), Pad("Removing KESTO.CFG...............Done."));
  SendText(session(), "x");
  ASSERT_TRUE(Shows(15, "Please Choose [N]? "));
  SendText(session(), "n");
  ASSERT_TRUE(Shows(9, kMenuPrompt));
  EXPECT_EQ(Read("LORD/3RDPARTY.DAT"), kSandboxRegistry);
  EXPECT_FALSE(fs::exists(Host("LORD/KESTO.CFG")));
  EXPECT_FALSE(fs::exists(Host("DOORS/KESTO/KESTO.CFG")));
  // Counts the entries directly inside LORD; a default-constructed iterator marks the end. A
  // leftover temporary file would make it five.
  EXPECT_EQ(std::distance(fs::directory_iterator(Host("LORD")),
                          fs::directory_iterator()),
            4);  // no temporary copy left beside the registry
  SendText(session(), "E");
  EXPECT_EQ(Exit(), 0);
}

TEST_F(InstallE2eTest, UninstallRemovingTheFilesLeavesItsScreenAndExits10) {
  Installed();
  // Both files must exist beforehand, or their absence at the end would prove nothing.
  Write("DOORS/KESTO/KESTO.EXE", "exe");
  Write("DOORS/KESTO/KESTO.DOC", "doc");
  ASSERT_NO_FATAL_FAILURE(Start());
  SendText(session(), "u");
  ASSERT_TRUE(Shows(6, "Are you sure"));
  SendText(session(), "Y");
  ASSERT_TRUE(Shows(11, "<MORE>"));
  SendText(session(), "x");
  ASSERT_TRUE(Shows(15, "Please Choose [N]? "));
  SendText(session(), "y");
  // Removing the module's files ends the program with its own code, 10, instead of returning to
  // the menu as the answer n does.
  EXPECT_EQ(Exit(), 10);
  // The program has ended; its last screen is still there.
  PaneScreen s;
  ASSERT_TRUE(Shows(17, "Removing KESTO.EXE......Done.", &s));
  // substr counts from 0, so this is columns 32 to 50 of the title row.
  EXPECT_EQ(s.RowText(2).substr(31, 19), "Kestrovar Uninstall");
  EXPECT_EQ(s.RowText(15), Pad("Please Choose [N]? Y"));
  EXPECT_EQ(s.RowText(16), Pad("Removing KESTO.DOC......Done."));
  EXPECT_EQ(s.At(10, 16).fg, 15);
  EXPECT_EQ(s.At(25, 16).fg, 10);
  EXPECT_FALSE(fs::exists(Host("DOORS/KESTO/KESTO.EXE")));
  EXPECT_FALSE(fs::exists(Host("DOORS/KESTO/KESTO.DOC")));
  EXPECT_EQ(Read("LORD/3RDPARTY.DAT"), kSandboxRegistry);
}

TEST_F(InstallE2eTest, UninstallWhereNothingIsInstalled) {
  ASSERT_NO_FATAL_FAILURE(Start());
  SendText(session(), "u");
  PaneScreen s;
  ASSERT_TRUE(Shows(9, "<MORE>", &s));
  // The padding is written out to check the centring: 23 + 35 + 22 makes 80 columns, and the first
  // letter stands at column 24.
  EXPECT_EQ(s.RowText(5), std::string(23, ' ') +
                              "You haven't installed the Kestrovar" +
                              std::string(22, ' '));
  EXPECT_EQ(s.RowText(6), std::string(21, ' ') +
                              "yet, so it's impossible to uninstall it!" +
                              std::string(19, ' '));
  EXPECT_EQ(s.At(24, 5).fg, 2);
  SendText(session(), "x");
  ASSERT_TRUE(Shows(9, kMenuPrompt));
  EXPECT_EQ(Read("LORD/3RDPARTY.DAT"), kSandboxRegistry);
}

TEST_F(InstallE2eTest, EmptyRecordIsRuntimeError100AndTheTerminalIsUsable) {
  // The record exists but is empty, so uninstall still asks its question and fails only after the
  // y.
  Write("DOORS/KESTO/KESTO.CFG", "");
  // The terminal's modes before and after the program, to compare.
  ASSERT_NO_FATAL_FAILURE(
      Start({.command = {"sh", "-c",
                         "stty -g > ../before; " + ShellQuote(KESTOCFG_BINARY) +
                             "; rc=$?; stty -g > ../after; exit $rc"}}));
  SendText(session(), "u");
  ASSERT_TRUE(Shows(6, "Are you sure"));
  SendText(session(), "y");
  // The shell saves the program's status in rc before the second stty can overwrite it, then exits
  // with it, so this is the program's own code.
  EXPECT_EQ(Exit(), 100);
  PaneScreen s;
  ASSERT_TRUE(WaitForSteadyScreen(session(), AnyRow("Runtime error 100 at "),
                                  "the run-time error line", &s));
  // Only the first 55 columns are compared, the question and its echoed answer, so the check holds
  // whatever follows on that row.
  EXPECT_EQ(s.RowText(6).substr(0, 55),
            "Are you sure you want to uninstall The Kestrovar [N]? Y");
  EXPECT_EQ(Read("DOORS/before"), Read("DOORS/after"));
  EXPECT_EQ(Read("LORD/3RDPARTY.DAT"), kSandboxRegistry);
}

// The install's "Problem: ... Nothing has been written." refusals that LORD
// would otherwise meet only when it runs the module: typed at the menu, the
// refusal stands after the list of modules, its text broken between words,
// and no file has changed.
void ExpectRefusedAtTheMenu(InstallE2eTest& t, const std::string& typed,
                            const std::string& problem) {
  // The snapshot must come before Start to catch any write by the program. A failed ASSERT in this
  // helper returns from the helper alone, so callers should do nothing after calling it.
  const auto before = TreeBytes(t.root);
  ASSERT_NO_FATAL_FAILURE(t.Start());
  SendText(t.session(), "i");
  ASSERT_TRUE(t.Shows(7, "Directory: C:\\LORD "));
  // The field already holds a path. Ctrl-Y goes first so that the typed path replaces it.
  SendKeys(t.session(), {"C-y"});
  SendText(t.session(), typed);
  SendKeys(t.session(), {"Enter"});
  PaneScreen s;
  // Any row will do, because the refusal contains the sandbox's path and its length decides where
  // the pause lands.
  ASSERT_TRUE(WaitForSteadyScreen(t.session(), AnyRow(Pad("<MORE>")),
                                  "the pause after the refusal", &s));
  EXPECT_EQ(s.RowText(12), Pad("           The Dark Cavern"));
  int row = 13;
  while (row < 25 && s.RowText(row) != Pad("Problem:")) ++row;
  ASSERT_LT(row, 25) << "no Problem: line";
  EXPECT_EQ(s.At(1, row).fg, 4);
  std::string text;
  // Rejoins the wrapped rows with single spaces, so the expected text need not know where the
  // lines broke. The loop stops at row 25 if the closing line never comes, which the check after
  // it reports.
  while (++row < 25 && s.RowText(row) != Pad("Nothing has been written.")) {
    std::string line = s.RowText(row);
    // On a blank row find_last_not_of gives npos, and npos + 1 is 0, so the whole row is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    // A trimmed row that still fills all 80 columns could hide a word cut at the edge, so 79 is
    // the most allowed.
    EXPECT_LT(line.size(), 80u) << "a row the wrap cut: " << line;
    text += (text.empty() ? "" : " ") + line;
  }
  EXPECT_EQ(problem, text);
  EXPECT_LT(row, 25) << "no Nothing has been written. line";
  EXPECT_EQ(before, TreeBytes(t.root));
  SendText(t.session(), "x");
  ASSERT_TRUE(t.Shows(9, kMenuPrompt));
  SendText(t.session(), "e");
  EXPECT_EQ(t.Exit(), 0);
}

TEST_F(InstallE2eTest, RefusesAFolderWithoutKestoExe) {
  fs::remove(Host("DOORS/KESTO/KESTO.EXE"));
  ExpectRefusedAtTheMenu(*this, "C:\\LORD",
                         "KESTO.EXE is not in this folder (" + root +
                             "/DOORS/KESTO). Start this program from the "
                             "module's folder.");
}

TEST_F(InstallE2eTest, RefusesASecondLordWhileTheFirstHoldsTheEntry) {
  Installed();
  // Copied after Installed, so LORD2 starts with the installed record and registry. The next two
  // lines undo both, leaving the entry in the first LORD only.
  fs::copy(Host("LORD"), Host("LORD2"));
  fs::remove(Host("LORD2/KESTO.CFG"));
  Write("LORD2/3RDPARTY.DAT", kSandboxRegistry);
  ExpectRefusedAtTheMenu(
      *this, "C:\\LORD2",
      "Kestrovar is installed from this folder in C:\\LORD\\ (" + root +
          "/LORD), whose 3RDPARTY.DAT still holds its entry. Please uninstall "
          "it there first (kestocfg --uninstall).");
}

}  // namespace
