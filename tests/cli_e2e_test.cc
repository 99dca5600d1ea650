// The command line of the real program: what each command line writes to
// standard output and standard error, and its exit code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

const std::string kUsage =
    "Usage: kestocfg [--check [LORD-DIR]|--install LORD-DIR|--uninstall] "
    "[OPTION]...\n";

std::string UsageError(const std::string& line) {
  return "kestocfg: " + line + "\n" + kUsage;
}

RunOutcome Kestocfg(std::vector<std::string> args, bool terminal = false) {
  args.insert(args.begin(), KESTOCFG_BINARY);
  return RunProgram({.argv = args, .terminal = terminal});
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
      {{"--help"}, "*", "", 0},
      {{"--frobnicate"}, "", UsageError("unknown option '--frobnicate'"), 2},
      {{"-x"}, "", UsageError("unknown option '-x'"), 2},
      {{"--help=me"}, "", UsageError("option --help takes no value"), 2},
      {{"--install"}, "", UsageError("option --install needs a value"), 2},
      {{"--dosbox-conf"},
       "",
       UsageError("option --dosbox-conf needs a value"),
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

}  // namespace
