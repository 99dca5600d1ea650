/*
 * Drives the menu code on a scripted terminal and compares the console's cells, colours and cursor
 * with what a user would see. Each test starts a test console, queues keys where it needs them and
 * calls the shell's functions directly, and the last one runs the whole program. An empty key
 * queue at the end shows that the keys were consumed.
 */
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <string>

#include "install/globals.h"
#include "output/screens.h"
#include "runtime/program_end.h"
#include "term/console.h"
#include "term/keys.h"
#include "tests/support/expect_end.h"
#include "tests/support/lord_sandbox.h"
#include "tests/support/scripted_terminal.h"

namespace {

TEST(ShellTest, MainMenuScreen) {
  ScriptedTerminal term;
  StartTestConsole(term);
  DrawMainMenu();
  const std::string rows[] = {
      "",
      std::string(25, ' ') + " Kestrovar Configuration Editor",
      std::string(14, ' ') +
          "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-",
      "",
      std::string(20, ' ') + "(I)nstall The Kestrovar",
      std::string(20, ' ') + "(U)ninstall The Kestrovar",
      std::string(20, ' ') + "(E)xit to DOS",
      "",
      std::string(20, ' ') + "Your Choice: ",
  };
  for (int row = 1; row <= 25; ++row) {
    // Screen rows count from 1 and the array from 0, so row 9 is rows[8]; rows 10 to 25 must be
    // blank.
    std::string want = row <= 9 ? Pad(rows[row - 1]) : Pad("");
    EXPECT_EQ(RowText(row), want) << "row " << row;
  }
  EXPECT_EQ(RowColours(TheConsole().screen, 2, 27, 30), std::string(30, '2'));
  EXPECT_EQ(RowColours(TheConsole().screen, 3, 15, 53), std::string(53, 'A'));
  // Columns 21 to 23 hold "(I)", whose pipe codes 10, 15 and 10 read back as A, F and A; the 20
  // characters after them have colour 2.
  EXPECT_EQ(RowColours(TheConsole().screen, 5, 21, 23),
            "AFA" + std::string(20, '2'));
  EXPECT_EQ(RowColours(TheConsole().screen, 7, 21, 13),
            "AFA" + std::string(10, '2'));
  EXPECT_EQ(RowColours(TheConsole().screen, 9, 21, 12),
            std::string(11, '2') + "A");
  // The mask 0x70 picks the background bits of the attribute, so each cell must stand on black.
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col)
      ASSERT_EQ(CellAt(TheConsole().screen, col, row).attr & 0x70, 0)
          << col << "," << row;
  // Twenty spaces and the 13 characters of "Your Choice: " fill columns 1 to 33, which leaves the
  // cursor in 34.
  EXPECT_EQ(CursorColumn(), 34);
  EXPECT_EQ(CursorRow(), 9);
  EXPECT_EQ(TheConsole().screen.attr, 0x0F);
}

TEST(ShellTest, MenuChoiceIgnoresOtherKeysAndEchoesInUpperCase) {
  ScriptedTerminal term;
  StartTestConsole(term);
  DrawMainMenu();
  Screen before = TheConsole().screen;
  // PgUp's scan code is 73, an "I": it is still no menu key.
  term.Type("x1\x1b\x03\r")
      .Extended(scan::kUp)
      .Extended(scan::kF1)
      .Extended(scan::kPgUp)
      .Type("u");
  // Five typed keys, three extended ones and the final u make nine reads, the number of shows
  // expected below.
  EXPECT_EQ(GetMenuChoice(), 'U');
  EXPECT_TRUE(term.keys.empty());
  // Nothing but the echoed letter changed, and the cursor stands on it.
  EXPECT_EQ(CellAt(TheConsole().screen, 34, 9), (Cell{'U', 0x0F}));
  // The echoed cell is set back to its old value so that one comparison can cover the whole
  // screen.
  CellAt(TheConsole().screen, 34, 9) = CellAt(before, 34, 9);
  EXPECT_EQ(CellsOf(TheConsole().screen), CellsOf(before));
  EXPECT_EQ(CursorColumn(), 34);
  EXPECT_EQ(CursorRow(), 9);
  // The screen was shown before every key read.
  EXPECT_EQ(term.shows, 9);
}

TEST(ShellTest, PromptsPassOverExtendedKeysWhole) {
  ScriptedTerminal term;
  StartTestConsole(term);
  // Shift-F6 is 0, 89 ("Y"); Alt-F7 is 0, 110 ("n"); PgUp's 73 ("I") is
  // left waiting by the pause before the menu reads.
  term.Extended(scan::kShiftF1 + 5).Extended(scan::kAltF1 + 6).Type("n");
  // A Y here would mean that the second byte of Shift-F6 had been taken for an answer.
  EXPECT_EQ(YesNoKey(), 'N');
  EXPECT_TRUE(term.keys.empty());
  term.Extended(scan::kPgUp).Type("e");
  MorePrompt();
  // Without a scan code still waiting, the menu read below would not test the case at all.
  ASSERT_TRUE(ScanCodeWaiting());
  EXPECT_EQ(GetMenuChoice(), 'E');
  EXPECT_TRUE(term.keys.empty());
}

TEST(ShellTest, SnapshotComesBackWithCursor) {
  ScriptedTerminal term;
  StartTestConsole(term);
  SetForeground(12);
  MoveCursor(30, 12);
  ConsoleWrite("coloured");
  // The text ends with the cursor in column 38; moving it to 40 shows that the saved position
  // comes back, not the end of the last write.
  MoveCursor(40, 12);
  Screen before = TheConsole().screen;
  SaveScreen();
  DrawMainMenu();
  EXPECT_FALSE(SnapshotRestored());
  RestoreScreen();
  EXPECT_TRUE(SnapshotRestored());
  EXPECT_EQ(CellsOf(TheConsole().screen), CellsOf(before));
  EXPECT_EQ(CursorColumn(), 40);
  EXPECT_EQ(CursorRow(), 12);
}

TEST(ShellTest, RunProgramLoopsUntilEAndGivesTheScreenBack) {
  LordSandbox sb;
  ScriptedTerminal term;
  StartTestConsole(term);
  Screen start = TheConsole().screen;
  term.Type("u").Type("x").Type("e");
  // RunProgram leaves by throwing, so it runs inside a helper that checks for the exit code.
  EXPECT_TRUE(EndsProgram(0, [] { RunProgram(); }));
  EXPECT_TRUE(term.keys.empty());
  EXPECT_EQ(LordDir, "C:\\LORD");
  EXPECT_EQ(HomeDir, "C:\\DOORS\\KESTO\\");
  // After the uninstall screen the menu was drawn anew, header and all.
  EXPECT_EQ(RowText(term.last_shown, 2).substr(26, 30),
            "Kestrovar Configuration Editor");
  // The last frame shown is examined because RestoreScreen has already replaced the console's own
  // cells.
  EXPECT_EQ(RowText(term.last_shown, 9).substr(20, 13), "Your Choice: ");
  EXPECT_TRUE(SnapshotRestored());
  EXPECT_EQ(CellsOf(TheConsole().screen), CellsOf(start));
  EXPECT_EQ(CursorColumn(), start.column);
  EXPECT_EQ(CursorRow(), start.row);
}

}  // namespace
