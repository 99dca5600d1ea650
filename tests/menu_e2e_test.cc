// The main menu of the real program in a real terminal (tmux, 80x25), under
// a 16-colour TERM and under an 8-colour one whose bright colours come as
// bold: the PC colours must come out the same under both.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux.h"

namespace {

// One run of text in one colour; a row is a list of runs, padded with
// blanks to 80 columns.
struct ColourRun {
  std::string text;
  int fg;
};

struct ExpectedRow {
  std::string text;
  std::vector<int> fg;  // -1 for a blank, whose text colour is not seen
};

ExpectedRow Row(const std::vector<ColourRun>& runs) {
  ExpectedRow row;
  for (const ColourRun& r : runs) {
    row.text += r.text;
    for (char c : r.text) row.fg.push_back(c == ' ' ? -1 : r.fg);
  }
  row.text.resize(80, ' ');
  row.fg.resize(80, -1);
  return row;
}

std::vector<ExpectedRow> MenuRows() {
  const std::string indent(20, ' ');
  std::vector<ExpectedRow> rows(25, Row({}));
  rows[1] =
      Row({{std::string(26, ' '), -1}, {"Kestrovar Configuration Editor", 2}});
  rows[2] =
      Row({{std::string(14, ' '), -1},
           {"-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-", 10}});
  rows[4] = Row(
      {{indent + "(", 10}, {"I", 15}, {")", 10}, {"nstall The Kestrovar", 2}});
  rows[5] = Row({{indent + "(", 10},
                 {"U", 15},
                 {")", 10},
                 {"ninstall The Kestrovar", 2}});
  rows[6] = Row({{indent + "(", 10}, {"E", 15}, {")", 10}, {"xit to DOS", 2}});
  rows[8] = Row({{indent + "Your Choice", 2}, {":", 10}});
  return rows;
}

constexpr int kPromptColumn = 34;
constexpr int kPromptRow = 9;

// Where `s` differs from the menu: text of every cell, black backgrounds
// everywhere, the colour of every visible character, and the cursor.
std::string MenuDifferences(const PaneScreen& s) {
  const std::vector<ExpectedRow> rows = MenuRows();
  std::string out;
  for (int r = 1; r <= 25; ++r) {
    const ExpectedRow& want = rows[r - 1];
    if (s.RowText(r) != want.text)
      out += "row " + std::to_string(r) + " text |" + s.RowText(r) + "|\n";
    for (int c = 1; c <= 80; ++c) {
      const PaneCell& cell = s.At(c, r);
      int fg = want.fg[c - 1];
      if (cell.bg != 0 || (fg >= 0 && cell.fg != fg))
        out += "row " + std::to_string(r) + " column " + std::to_string(c) +
               " \"" + cell.text + "\": " + std::to_string(cell.fg) + " on " +
               std::to_string(cell.bg) + ", expected " +
               (fg >= 0 ? std::to_string(fg) : std::string("any")) + " on 0\n";
    }
  }
  if (s.cursor_column != kPromptColumn || s.cursor_row != kPromptRow)
    out += "cursor at column " + std::to_string(s.cursor_column) + " row " +
           std::to_string(s.cursor_row) + "\n";
  return out;
}

const auto ShowsPrompt =
    RowStarts(kPromptRow, std::string(20, ' ') + "Your Choice:");

// The terminal before the program starts: coloured text and the cursor in
// the middle of row 12.
constexpr char kPrelude[] =
    "clear; "
    "printf '\\033[1;33;44m Before \\033[0m plain \\033[32mgreen\\033[0m\\n'; "
    "printf '\\033[31;47mred on grey\\033[0m \\033[1;36mbright cyan\\033[0m'; "
    "tput cup 11 40";

bool ShowsPrelude(const PaneScreen& s) {
  return s.RowText(1).starts_with(" Before  plain green") &&
         s.RowText(2).starts_with("red on grey bright cyan") &&
         s.cursor_column == 41 && s.cursor_row == 12;
}

// Starts the program in `folder` under `term` and waits for its menu; with
// `painted`, paints the terminal first and keeps in `before` what it
// showed.
void StartAtMenu(TmuxSession& session, const std::string& term,
                 const std::string& folder, bool painted, PaneScreen* before,
                 PaneScreen* menu) {
  TmuxStart start{.command = {KESTOCFG_BINARY}, .term = term, .cwd = folder};
  if (painted) {
    start.prelude = kPrelude;
    start.hold = true;
  }
  StartSession(session, start);
  if (painted) {
    ASSERT_TRUE(WaitForSteadyScreen(session, ShowsPrelude,
                                    "the painted terminal", before));
    ReleaseProgram(session);
  }
  ASSERT_TRUE(WaitForSteadyScreen(session, ShowsPrompt, "the main menu", menu));
}

class MenuTest : public testing::TestWithParam<std::string> {
 protected:
  void Start() {
    StartAtMenu(session_, GetParam(), folder_.path, false, nullptr, &menu_);
  }

  TempDir folder_;
  TmuxSession session_;
  PaneScreen menu_;
};

TEST_P(MenuTest, ShowsTheMenuExactly) {
  ASSERT_NO_FATAL_FAILURE(Start());
  std::string differences = MenuDifferences(menu_);
  EXPECT_EQ(differences, "") << DumpScreen(menu_);
  EXPECT_FALSE(ExitCode(session_).has_value());
}

TEST_P(MenuTest, OtherKeysChangeNothing) {
  ASSERT_NO_FATAL_FAILURE(Start());
  struct Press {
    std::string text;  // typed as is
    std::string key;   // or a named key
  };
  // Escape comes early: a terminal may hold it back a moment to see whether
  // a key sequence follows.
  const std::vector<Press> presses = {
      {"a", ""},   {"", "Escape"}, {"x", ""},     {"Q", ""},
      {"1", ""},   {"9", ""},      {"", "Up"},    {"", "F1"},
      {"", "C-c"}, {"", "Enter"},  {"", "PPage"},  // its scan code is an "I"
  };
  for (const Press& p : presses) {
    const std::string name = p.key.empty() ? "\"" + p.text + "\"" : p.key;
    SCOPED_TRACE("after " + name);
    if (p.key.empty())
      SendText(session_, p.text);
    else
      SendKeys(session_, {p.key});
    // The key must leave no trace, not even for a moment.
    auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
    while (std::chrono::steady_clock::now() < until) {
      PaneScreen now = Capture(session_);
      ASSERT_EQ(ScreenDifferences(menu_, now), "") << DumpScreen(now);
      ASSERT_FALSE(ExitCode(session_).has_value())
          << "the program ended after " << name;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // Still at the menu, still answering.
  SendText(session_, "E");
  int code = -1;
  ASSERT_TRUE(WaitForExit(session_, &code));
  EXPECT_EQ(code, 0);
}

TEST_P(MenuTest, AltEIsPassedOverAndEscThenEAfterTheWaitEnds) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // Alt-E comes as Esc and "e": a key the menu passes over. (The two in
  // reads of their own are shown on a pseudo-terminal of the test's own,
  // which can write them closer together than tmux commands.)
  SendKeys(session_, {"M-e"});
  auto until =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  while (std::chrono::steady_clock::now() < until) {
    ASSERT_FALSE(ExitCode(session_).has_value()) << "ended by Alt-E";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The Esc key, then an E after the wait: the Esc is passed over and the
  // E ends the program.
  SendKeys(session_, {"Escape"});
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  SendText(session_, "e");
  int code = -1;
  ASSERT_TRUE(WaitForExit(session_, &code));
  EXPECT_EQ(code, 0);
}

TEST_P(MenuTest, ExitGivesBackTheTerminalAsItWas) {
  for (const std::string key : {"E", "e"}) {
    SCOPED_TRACE("key " + key);
    TmuxSession session;
    PaneScreen before, menu;
    ASSERT_NO_FATAL_FAILURE(
        StartAtMenu(session, GetParam(), folder_.path, true, &before, &menu));
    SendText(session, key);
    int code = -1;
    ASSERT_TRUE(WaitForExit(session, &code));
    EXPECT_EQ(code, 0);
    PaneScreen after;
    ASSERT_TRUE(WaitForSteadyScreen(
        session, [](const PaneScreen&) { return true; }, "the final screen",
        &after));
    EXPECT_EQ(ScreenDifferences(before, after), "") << DumpScreen(after);
  }
}

std::string TermName(const testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Terms, MenuTest,
                         testing::Values("tmux-256color", "screen"), TermName);

// --- without a terminal ---

TEST(NoTerminal, RefusesWithOneLineAndFails) {
  struct Case {
    const char* name;
    Stdio in, out;
  };
  const std::vector<Case> cases = {
      {"stdin /dev/null, stdout a pipe", Stdio::kNull, Stdio::kPipe},
      {"stdin a terminal, stdout a pipe", Stdio::kTerminal, Stdio::kPipe},
      {"stdin /dev/null, stdout a terminal", Stdio::kNull, Stdio::kTerminal},
  };
  TempDir folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunOutcome o = RunProgram({.argv = {KESTOCFG_BINARY},
                               .cwd = folder.path,
                               .in = c.in,
                               .out = c.out,
                               .deadline = std::chrono::seconds(5)});
    ASSERT_FALSE(o.timed_out) << "still running after 5 s without a terminal";
    EXPECT_NE(o.exit_code, 0);
    EXPECT_NE(o.exit_code, 10);
    EXPECT_NE(o.exit_code, -1) << "ended by a signal";
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_TRUE(o.err.ends_with("\n")) << o.err;
    EXPECT_GT(o.err.size(), 10u) << o.err;
    std::string lower = o.err;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    EXPECT_NE(lower.find("terminal"), std::string::npos) << o.err;
    EXPECT_EQ(o.out, "") << "the program wrote to its standard output";
  }
}

}  // namespace
