#include "output/screens.h"

#include <gtest/gtest.h>

#include "term/console.h"
#include "term/keys.h"
#include "tests/support/scripted_terminal.h"

namespace {

TEST(ScreensTest, MorePromptDiscardsKeysTypedBeforeIt) {
  ScriptedTerminal term;
  StartTestConsole(term);
  ConsoleWrite("text");
  term.TypeAhead("ab").Type("c").Type("d");
  MorePrompt();
  EXPECT_EQ(term.keys.size(), 1u);  // "c" ended the pause, "d" is left
  EXPECT_EQ(term.keys.front().key.code, 'd');
  // "<MORE>" was shown at column 1 of row 2, in green, while waiting.
  EXPECT_EQ(RowText(term.last_shown, 2).substr(0, 7), "<MORE> ");
  EXPECT_EQ(CellAt(term.last_shown, 1, 2).attr, 0x02);
  // Then blanked, the cursor back at its start, green still in force.
  EXPECT_EQ(RowText(2), Pad(""));
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 2);
  EXPECT_EQ(TheConsole().screen.attr & 15, 2);
}

TEST(ScreensTest, MorePromptLeavesTheScanCodeOfAnExtendedKeyWaiting) {
  ScriptedTerminal term;
  StartTestConsole(term);
  term.Extended(scan::kDown);
  MorePrompt();
  EXPECT_TRUE(KeyWaiting());
  EXPECT_EQ(GetKey(), scan::kDown);
}

}  // namespace
