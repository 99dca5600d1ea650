// Self-tests of the tmux harness, driven by small shell commands, so that a
// fault in the harness shows up on its own and not as a program fault.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/tmux.h"

namespace {

// Runs one printf that draws all the cases in a single pane, then compares the captured cells with
// the table. A failing case does not stop the later ones, since the per-cell checks are EXPECTs.
TEST(TmuxHarness, ColoursComeBackAsPcColours) {
  struct Case {
    std::string sgr;
    int fg, bg;
  };
  // Expected numbers use the PC bit order, blue 1, green 2, red 4, so SGR 31 gives 4 and 34 gives
  // 1. Bold adds 8 to a basic colour (1;31 gives 4 + 8 = 12) but leaves an indexed one alone
  // (1;38;5;2 stays 2). Reverse swaps the pair, so 7;32 gives 0 on 2.
  const std::vector<Case> cases = {
      {"", 7, 0},        {"30;47", 0, 7},    {"31", 4, 0},
      {"32", 2, 0},      {"33", 6, 0},       {"34", 1, 0},
      {"35", 5, 0},      {"36", 3, 0},       {"37", 7, 0},
      {"1", 15, 0},      {"1;30", 8, 0},     {"1;31", 12, 0},
      {"1;33", 14, 0},   {"1;34", 9, 0},     {"1;36", 11, 0},
      {"91", 12, 0},     {"93", 14, 0},      {"94", 9, 0},
      {"97", 15, 0},     {"38;5;3", 6, 0},   {"38;5;9", 12, 0},
      {"38;5;12", 9, 0}, {"1;38;5;2", 2, 0}, {"41", 7, 4},
      {"44", 7, 1},      {"46", 7, 3},       {"48;5;6", 7, 3},
      {"33;44", 6, 1},   {"7;32", 0, 2},
  };
  // One marker letter per case on row 1, each with its SGR and a reset.
  std::string format;
  // The 29 markers run from 'a' past 'z' to '}'. Only '~' is left before the unprintable DEL, so a
  // longer table needs other markers.
  for (size_t i = 0; i < cases.size(); ++i)
    format +=
        "\\033[" + cases[i].sgr + "m" + static_cast<char>('a' + i) + "\\033[0m";
  // Glyphs and a colour that carries over the line end.
  format += "\\n\\342\\226\\221\\303\\251\\033[32mX\\nY\\033[0m";

  TmuxSession session;
  StartSession(session, {.command = {"printf", format}});
  PaneScreen s;
  // Row 3 is printed last, so its "Y" means the rows above are complete.
  ASSERT_TRUE(
      WaitForScreen(session, RowStarts(3, "Y"), "the printed rows", &s));

  for (size_t i = 0; i < cases.size(); ++i) {
    const PaneCell& cell = s.At(static_cast<int>(i) + 1, 1);
    SCOPED_TRACE("SGR \"" + cases[i].sgr + "\"");
    EXPECT_EQ(cell.text, std::string(1, static_cast<char>('a' + i)));
    EXPECT_EQ(cell.fg, cases[i].fg);
    EXPECT_EQ(cell.bg, cases[i].bg);
  }
  // Cells never written are blank in the default colours.
  EXPECT_EQ(s.At(80, 1), PaneCell{});
  EXPECT_EQ(s.At(1, 2).text, "\u2591");
  EXPECT_EQ(s.At(2, 2).text, "\u00e9");
  EXPECT_EQ(s.At(3, 2), (PaneCell{"X", 2, 0}));
  // No reset precedes the newline, so Y is still green.
  EXPECT_EQ(s.At(1, 3), (PaneCell{"Y", 2, 0}));
  EXPECT_EQ(s.RowText(4), std::string(80, ' '));
}

TEST(TmuxHarness, CursorAndExitCodeOfAnEndedCommand) {
  struct Case {
    int column, row, exit_code;
  };
  for (const Case& c : std::vector<Case>{{1, 1, 0}, {41, 12, 7}, {80, 25, 3}}) {
    SCOPED_TRACE("column " + std::to_string(c.column) + " row " +
                 std::to_string(c.row));
    TmuxSession session;
    // The escape sequence takes the row before the column: {41, 12, 7} sends 12;41 and exits with
    // 7.
    std::string script = "printf '\\033[" + std::to_string(c.row) + ";" +
                         std::to_string(c.column) + "H'; exit " +
                         std::to_string(c.exit_code);
    StartSession(session, {.command = {"sh", "-c", script}});
    int code = -1;
    ASSERT_TRUE(WaitForExit(session, &code));
    EXPECT_EQ(code, c.exit_code);
    PaneScreen s = Capture(session);
    EXPECT_EQ(s.cursor_column, c.column);
    EXPECT_EQ(s.cursor_row, c.row);
  }
}

TEST(TmuxHarness, FolderTermAndEnvironmentReachTheCommand) {
  TempDir folder;
  for (const std::string term : {"screen", "tmux-256color"}) {
    SCOPED_TRACE(term);
    TmuxSession session;
    // The apostrophe in the value would end a single-quoted shell word, so it tests the quoting on
    // the way to the command.
    StartSession(session,
                 {.command = {"sh", "-c", "pwd; echo \"$TERM/$KESTO_PROBE\""},
                  .term = term,
                  .cwd = folder.path,
                  .env = {{"KESTO_PROBE", "it's here"}}});
    int code = -1;
    ASSERT_TRUE(WaitForExit(session, &code));
    PaneScreen s = Capture(session);
    // The trailing space makes the match fail if more text follows the path.
    EXPECT_TRUE(RowStarts(1, folder.path + " ")(s)) << DumpScreen(s);
    EXPECT_TRUE(RowStarts(2, term + "/it's here ")(s)) << DumpScreen(s);
  }
}

TEST(TmuxHarness, KeysArriveAsTheirBytes) {
  TmuxSession session;
  // Raw mode keeps Enter as 0d and C-c as a plain byte 03. head ends after exactly ten bytes, so
  // the sends below must total ten: 2 + 2 + 4 + 2.
  StartSession(session, {.command = {"sh", "-c", "head -c 10 | od -An -tx1"},
                         .prelude = "stty raw -echo; printf ready"});
  ASSERT_TRUE(
      WaitForScreen(session, RowStarts(1, "ready"), "the raw terminal"));
  // Text ending in ";" and text starting with "-" are both tmux syntax.
  SendText(session, "a;");
  SendText(session, "-x");
  SendKeys(session, {"Enter", "BSpace", "C-c", "Escape"});
  // The explicit length keeps the leading NUL, which would otherwise end the string at once.
  SendBytes(session, std::string("\x00\xc4", 2));
  int code = -1;
  ASSERT_TRUE(WaitForExit(session, &code));
  PaneScreen s = Capture(session);
  // Searches within the row because "ready" was printed there without a newline.
  EXPECT_TRUE(s.RowText(1).find(" 61 3b 2d 78 0d 7f 03 1b 00 c4") !=
              std::string::npos)
      << DumpScreen(s);
}

TEST(TmuxHarness, HeldCommandStartsOnRelease) {
  TmuxSession session;
  StartSession(session, {.command = {"printf", "started"},
                         .prelude = "printf before",
                         .hold = true});
  // The space after "before" shows that the held command has not printed yet.
  ASSERT_TRUE(WaitForScreen(session, RowStarts(1, "before "), "the prelude"));
  EXPECT_FALSE(ExitCode(session).has_value());
  ReleaseProgram(session);
  int code = -1;
  ASSERT_TRUE(WaitForExit(session, &code));
  EXPECT_TRUE(RowStarts(1, "beforestarted")(Capture(session)));
}

}  // namespace
