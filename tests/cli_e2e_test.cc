// The command line of the real program: what each command line writes to
// standard output and standard error, and its exit code.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "install/outcome.h"
#include "tests/support/lord_sandbox.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

const std::string kUsage =
    "Usage: kestocfg [--check [LORD-DIR]|--install LORD-DIR|--uninstall] "
    "[OPTION]...\n";

std::string UsageError(const std::string& line) {
  return "kestocfg: " + line +
         "\nTry 'kestocfg --help' for more information.\n";
}

RunOutcome Kestocfg(std::vector<std::string> args, bool terminal = false) {
  args.insert(args.begin(), KESTOCFG_BINARY);
  const Stdio stdio = terminal ? Stdio::kTerminal : Stdio::kPipe;
  return RunProgram({.argv = args, .in = stdio, .out = stdio});
}

TEST(CommandLine, WritesWhatEachCommandLineAsksFor) {
  struct Case {
    std::vector<std::string> args;
    std::string out;  // "*" for any
    std::string err;
    int exit_code;
  };
  const Case cases[] = {
      {{"--version"}, "kestocfg " KESTOCFG_VERSION "\n", "", 0},
      {{"-V"}, "kestocfg " KESTOCFG_VERSION "\n", "", 0},
      {{"--vers"}, "kestocfg " KESTOCFG_VERSION "\n", "", 0},
      {{"--help"}, "*", "", 0},
      {{"-h"}, "*", "", 0},
      {{"--frobnicate"},
       "",
       UsageError("unrecognized option '--frobnicate'"),
       2},
      {{"-x"}, "", UsageError("invalid option -- 'x'"), 2},
      {{"--help=me"},
       "",
       UsageError("option '--help' doesn't allow an argument"),
       2},
      {{"--install"},
       "",
       UsageError("option '--install' requires an argument"),
       2},
      {{"--dosbox-conf"},
       "",
       UsageError("option '--dosbox-conf' requires an argument"),
       2},
      {{"--check", "--uninstall"},
       "",
       UsageError("--check and --uninstall cannot be used together"),
       2},
      {{"--remove-files"},
       "",
       UsageError("option --remove-files only goes with --uninstall"),
       2},
      {{"stray"}, "", UsageError("unexpected argument 'stray'"), 2},
      // Without an action it is the interactive program, which needs a
      // terminal; the drive options do not change that.
      {{},
       "",
       "kestocfg: needs a terminal: standard input and output must both be "
       "a terminal\n",
       1},
      {{"--drive=C=/srv/dos"},
       "",
       "kestocfg: needs a terminal: standard input and output must both be "
       "a terminal\n",
       1},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& a : c.args) label += " " + a;
    RunOutcome r = Kestocfg(c.args);
    ASSERT_FALSE(r.timed_out) << label;
    if (c.out != "*") {
      EXPECT_EQ(c.out, r.out) << label;
    }
    EXPECT_EQ(c.err, r.err) << label;
    EXPECT_EQ(c.exit_code, r.exit_code) << label;
  }
}

TEST(CommandLine, HelpStartsWithTheUsageLine) {
  RunOutcome r = Kestocfg({"--help"});
  EXPECT_TRUE(r.out.starts_with(kUsage + "\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("\nExit status:\n"));
}

// The exit codes as --help, the manual page and the README list them: each
// the same table, the one in the code, code for code and word for word.
TEST(CommandLine, HelpManualAndReadmeListTheOneTableOfExitCodes) {
  std::string table;
  for (const ExitCause& c : ExitCauses())
    table += std::string(c.code) + " " + std::string(c.text) + "\n";

  // --help: "  CODE  text" with its wrapped lines indented.
  const std::string help = Kestocfg({"--help"}).out;
  std::string from_help;
  std::size_t at = help.find("\nExit status:\n");
  ASSERT_NE(std::string::npos, at);
  for (at = help.find('\n', at + 1) + 1; at < help.size();) {
    const std::size_t end = help.find('\n', at);
    const std::string line = help.substr(at, end - at);
    at = end + 1;
    if (!line.starts_with("  ")) break;
    const std::size_t text = line.find_first_not_of(' ');
    if (line.starts_with("        ")) {
      from_help.back() = ' ';
      from_help += line.substr(text) + "\n";
    } else {
      const std::size_t gap = line.find(' ', text);
      from_help += line.substr(text, gap - text) + " " +
                   line.substr(line.find_first_not_of(' ', gap)) + "\n";
    }
  }
  EXPECT_EQ(table, from_help);

  // The manual page: ".TP", ".B CODE", the text with its dashes escaped.
  const std::string man = ReadFileBytes(KESTO_SOURCE_DIR "/kestocfg.1");
  std::string from_man;
  at = man.find(".SH EXIT STATUS\n");
  ASSERT_NE(std::string::npos, at);
  at = man.find("\n.TP", at);
  const std::size_t man_end = man.find(".PP\n", at);
  for (at = man.find("\n.B ", at); at < man_end;
       at = man.find("\n.B ", at)) {
    const std::size_t code_end = man.find('\n', at + 1);
    const std::size_t text_end = man.find('\n', code_end + 1);
    std::string text = man.substr(code_end + 1, text_end - code_end - 1);
    for (std::size_t d; (d = text.find("\\-")) != std::string::npos;)
      text.erase(d, 1);
    from_man += man.substr(at + 4, code_end - at - 4) + " " + text + "\n";
    at = text_end;
  }
  EXPECT_EQ(table, from_man);

  // The README: a table of "| CODE | text |" rows.
  const std::string readme = ReadFileBytes(KESTO_SOURCE_DIR "/README.md");
  std::string from_readme;
  at = readme.find("| Code | Cause |\n|---|---|\n");
  ASSERT_NE(std::string::npos, at);
  for (at = readme.find('\n', readme.find('\n', at) + 1) + 1;
       readme.compare(at, 2, "| ") == 0;) {
    const std::size_t end = readme.find('\n', at);
    const std::string row = readme.substr(at + 2, end - at - 4);
    const std::size_t bar = row.find(" | ");
    from_readme += row.substr(0, bar) + " " + row.substr(bar + 3) + "\n";
    at = end + 1;
  }
  EXPECT_EQ(table, from_readme);
}

TEST(CommandLine, BadUsageLeavesTheTerminalAlone) {
  // On a terminal, nothing at all reaches it: no alternate screen, no mode
  // change; the complaint goes to standard error only.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--frobnicate"},
        std::vector<std::string>{"--install"},
        std::vector<std::string>{"--version"}}) {
    RunOutcome r = Kestocfg(args, /*terminal=*/true);
    ASSERT_FALSE(r.timed_out) << args[0];
    if (args[0] == "--version") {
      EXPECT_EQ("kestocfg " KESTOCFG_VERSION "\r\n", r.out);
    } else {
      EXPECT_EQ("", r.out) << args[0];
      EXPECT_EQ(2, r.exit_code) << args[0];
    }
  }
}

// --check on a LORD game of a sandbox drive C:, from the module's folder.
struct CheckTest : ::testing::Test {
  void SetUp() override { LayOutLordTree(root.path); }
  RunOutcome Check(std::vector<std::string> args, bool terminal = false,
                   std::map<std::string, std::optional<std::string>> env = {}) {
    args.insert(args.begin(), KESTOCFG_BINARY);
    env.emplace("KESTO_DRIVE_C", root.path);
    env.emplace("NO_COLOR", std::nullopt);
    const Stdio stdio = terminal ? Stdio::kTerminal : Stdio::kPipe;
    return RunProgram({.argv = args,
                       .cwd = root.path + "/DOORS/KESTO",
                       .env = env,
                       .in = stdio,
                       .out = stdio});
  }
  TempDir root;
};

TEST_F(CheckTest, ReportsOneLineAFindingAndExitsZeroWithoutErrors) {
  RunOutcome r = Check({"--check", "C:\\LORD"});
  EXPECT_EQ("note: drive C: is " + root.path +
                " (from KESTO_DRIVE_C)\n"
                "note: this folder is C:\\DOORS\\KESTO\\ (" +
                root.path +
                "/DOORS/KESTO)\n"
                "note: LORD folder C:\\LORD\\ (" +
                root.path +
                "/LORD), as given\n"
                "note: LORD.EXE, LORD.DAT and 3RDPARTY.DAT are there\n"
                "note: Kestrovar is not installed in C:\\LORD\\ from this "
                "folder\n",
            r.out);
  EXPECT_EQ("", r.err);
  EXPECT_EQ(0, r.exit_code);
}

TEST_F(CheckTest, JsonForScriptsAndExitOneOnAnError) {
  WriteFileBytes(root.path + "/LORD/3RDPARTY.DAT", "A.EXE *\nA\n");
  RunOutcome r =
      Check({"--check", "--json", "--drive", "C=" + root.path, "C:\\LORD"});
  EXPECT_EQ(1, r.exit_code);
  EXPECT_EQ("", r.err);
  EXPECT_TRUE(r.out.starts_with(
      "{\"findings\":[{\"code\":\"drive\",\"severity\":\"note\","
      "\"message\":\"drive C: is " +
      root.path + " (from --drive)\"},"))
      << r.out;
  EXPECT_NE(std::string::npos,
            r.out.find("{\"code\":\"registry-unix-line-ends\",\"severity\":"
                       "\"error\",\"message\":\"3RDPARTY.DAT has Unix line "
                       "ends (LF): LORD reads the whole file as one line."))
      << r.out;
  EXPECT_TRUE(r.out.ends_with("]}\n")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find('\x1b'));
}

TEST_F(CheckTest, ColoursOnlyOnATerminalWithColoursWithoutNoColor) {
  struct Case {
    const char* name;
    bool terminal;
    std::map<std::string, std::optional<std::string>> env;
    bool colours;
  };
  const Case cases[] = {
      {"a pipe", false, {{"TERM", "xterm-256color"}}, false},
      {"a colour terminal", true, {{"TERM", "xterm-256color"}}, true},
      {"a BBS terminal", true, {{"TERM", "syncterm"}}, true},
      {"NO_COLOR", true, {{"TERM", "xterm-256color"}, {"NO_COLOR", "1"}},
       false},
      {"an empty NO_COLOR", true,
       {{"TERM", "xterm-256color"}, {"NO_COLOR", ""}}, true},
      {"a terminal without colours", true, {{"TERM", "dumb"}}, false},
      {"a terminal terminfo lacks", true, {{"TERM", "no-such-term"}}, false},
  };
  for (const Case& c : cases) {
    RunOutcome r = Check({"--check"}, c.terminal, c.env);
    EXPECT_EQ(0, r.exit_code) << c.name;
    EXPECT_NE(std::string::npos, r.out.find("note")) << c.name;
    EXPECT_EQ(c.colours,
              r.out.find("\x1b[36mnote\x1b[0m: ") != std::string::npos)
        << c.name << "\n"
        << r.out;
    if (!c.colours) EXPECT_EQ(std::string::npos, r.out.find('\x1b')) << c.name;
  }
}

TEST_F(CheckTest, NamesThisFolderAsReachedThroughALink) {
  // A long-named folder given an 8.3 name by a link, as a sysop would.
  std::filesystem::rename(root.path + "/DOORS/KESTO",
                          root.path + "/DOORS/KESTROVAR");
  std::filesystem::create_directory_symlink("KESTROVAR",
                                            root.path + "/DOORS/KESTO");
  RunOutcome r =
      Check({"--check"}, false, {{"PWD", root.path + "/DOORS/KESTO"}});
  EXPECT_NE(std::string::npos,
            r.out.find("note: this folder is C:\\DOORS\\KESTO\\ (" + root.path +
                       "/DOORS/KESTO), reached through a link; without it "
                       "C:\\DOORS\\KESTROVAR\\\n"))
      << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("error:")) << r.out;
  EXPECT_EQ(0, r.exit_code);
}

TEST_F(CheckTest, AnUnreadableDosboxConfigurationIsAnError) {
  RunOutcome r =
      Check({"--check", "--dosbox-conf", root.path + "/missing.conf"});
  EXPECT_EQ(1, r.exit_code);
  EXPECT_TRUE(r.out.starts_with("error: ")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("missing.conf")) << r.out;
}

}  // namespace
