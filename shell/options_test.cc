/*
 * Checks ParseOptions and HelpText from outside, through the public header. Two tables drive the
 * parser: good command lines are compared with the Options expected field by field, bad ones with
 * the exact error text. A third test searches the help for names and exit codes and measures its
 * lines. The cases run one after another in one process, so they also depend on ParseOptions
 * starting getopt afresh for each call.
 */
#include "shell/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A command line that must parse without an error, and the complete result it must give, defaults
// included.
struct Good {
  std::vector<std::string> args;
  Options expected;
};

// Fields not named here keep their defaults, so a case also proves that the parser left them
// alone.
Options With(Action action, std::string lord_dir = "") {
  Options o;
  o.action = action;
  o.lord_dir = std::move(lord_dir);
  return o;
}

// Compares field by field, so a failure names the field that differs. A field added to Options has
// to be added here too, or no case will check it.
void ExpectSame(const Options& want, const Options& got,
                const std::string& label) {
  // Cast to int, so that a mismatch prints as plain numbers.
  EXPECT_EQ(static_cast<int>(want.action), static_cast<int>(got.action))
      << label;
  EXPECT_EQ(want.lord_dir, got.lord_dir) << label;
  EXPECT_EQ(want.announce, got.announce) << label;
  EXPECT_EQ(want.remove_files, got.remove_files) << label;
  EXPECT_EQ(want.json, got.json) << label;
  EXPECT_EQ(want.dosbox_conf, got.dosbox_conf) << label;
  EXPECT_EQ(want.drives, got.drives) << label;
  EXPECT_EQ(want.uninstall_from, got.uninstall_from) << label;
  EXPECT_EQ(want.command_line, got.command_line) << label;
  EXPECT_EQ(want.forget, got.forget) << label;
  EXPECT_EQ(want.quiet, got.quiet) << label;
  EXPECT_EQ(want.verbose, got.verbose) << label;
}

// Brackets show where each argument begins and ends: {"--check", "-odd"} becomes
// "[--check][-odd]", and an empty command line gives an empty label.
std::string Label(const std::vector<std::string>& args) {
  std::string s;
  for (const std::string& a : args) s += "[" + a + "]";
  return s;
}

TEST(ParseOptions, ReadsEveryFormOfAGoodCommandLine) {
  // Expected by three cases: abbreviated options, --no-announce placed before --install, and
  // --no-announce after --announce, where the last one wins.
  Options no_announce = With(Action::kInstall, "C:\\LORD");
  no_announce.announce = false;
  Options remove = With(Action::kUninstall);
  remove.remove_files = true;
  Options json = With(Action::kCheck, "/srv/dos/lord");
  json.json = true;
  // The action stays kMenu, which shows that --dosbox-conf needs no action option.
  Options conf;
  conf.dosbox_conf = "/etc/dosbox.conf";
  Options two_drives = With(Action::kCheck);
  // The case gives drive C twice, first as "c=/srv/a", so this expects upper-casing and the later
  // folder. D's folder keeps its own '='.
  two_drives.drives = {{'C', "/srv/b"}, {'D', "/srv/d=x"}};
  // Behind "--" a word with a dash is an operand, so "-odd" becomes the folder to check.
  Options dash_dir = With(Action::kCheck, "-odd");
  Options from = With(Action::kUninstall);
  from.uninstall_from = "C:\\LORD";
  // One argument with a space in it, which must come through unsplit.
  from.command_line = "C:\\OLD\\KESTO.EXE *";
  from.quiet = true;
  Options forget = With(Action::kUninstall);
  forget.forget = true;
  // --forget excludes --lord-dir and --remove-files but not --verbose.
  forget.verbose = true;

  // Several cases spell the same request in different ways, such as the folder before or behind
  // --check, or joined to it with '=', and expect equal results.
  const Good cases[] = {
      {{}, Options{}},
      {{"--help"}, With(Action::kHelp)},
      {{"-h"}, With(Action::kHelp)},
      {{"--hel"}, With(Action::kHelp)},
      {{"--version"}, With(Action::kVersion)},
      {{"-V"}, With(Action::kVersion)},
      {{"--inst", "C:\\LORD", "--no-a"}, no_announce},
      {{"--uninstall", "--lord-dir", "C:\\LORD", "--command-line",
        "C:\\OLD\\KESTO.EXE *", "-q"},
       from},
      {{"--uninstall", "--forget", "--verbose"}, forget},
      // --help and --version end the reading where they stand.
      {{"--help", "--no-such-option"}, With(Action::kHelp)},
      {{"--check", "--version"}, With(Action::kVersion)},
      {{"--check"}, With(Action::kCheck)},
      {{"--check", "/srv/dos/lord"}, With(Action::kCheck, "/srv/dos/lord")},
      {{"/srv/dos/lord", "--check"}, With(Action::kCheck, "/srv/dos/lord")},
      {{"--check=/srv/dos/lord", "--json"}, json},
      {{"--json", "--check", "/srv/dos/lord"}, json},
      {{"--check", "--", "-odd"}, dash_dir},
      {{"--install", "C:\\LORD"}, With(Action::kInstall, "C:\\LORD")},
      {{"--install=C:\\LORD"}, With(Action::kInstall, "C:\\LORD")},
      {{"--install=C:\\LORD", "--announce"},
       With(Action::kInstall, "C:\\LORD")},
      {{"--no-announce", "--install", "C:\\LORD"}, no_announce},
      {{"--install", "C:\\LORD", "--announce", "--no-announce"}, no_announce},
      {{"--uninstall"}, With(Action::kUninstall)},
      {{"--uninstall", "--remove-files"}, remove},
      {{"--dosbox-conf", "/etc/dosbox.conf"}, conf},
      {{"--dosbox-conf=/etc/dosbox.conf"}, conf},
      {{"--check", "--drive", "c=/srv/a", "--drive=C=/srv/b", "--drive",
        "D=/srv/d=x"},
       two_drives},
  };
  for (const Good& c : cases) {
    ParsedOptions p = ParseOptions(c.args);
    // An EXPECT and not an ASSERT, so one failing case does not hide those after it. --help and
    // --version must leave the error empty too.
    EXPECT_EQ("", p.error) << Label(c.args);
    ExpectSame(c.expected, p.options, Label(c.args));
  }
}

TEST(ParseOptions, NamesWhatIsWrongInOneLine) {
  // Only the error is compared; what the options hold after a failure is not checked.
  struct Bad {
    std::vector<std::string> args;
    std::string error;
  };
  // The texts are written out in full, so a change of wording in options.cc must be made here as
  // well. Some cases fix finer points: "--c" expects its candidates in the order of the option
  // table, "--unin=now" expects the full name in the message, and "--drive=A=/srv/a" is split at
  // its first '=', so that the drive parser sees 'A=/srv/a' and refuses the letter.
  const Bad cases[] = {
      {{"--frobnicate"}, "unrecognized option '--frobnicate'"},
      {{"--frobnicate=1"}, "unrecognized option '--frobnicate'"},
      {{"-x"}, "invalid option -- 'x'"},
      {{"--Help"}, "unrecognized option '--Help'"},
      {{"--c"},
       "option '--c' is ambiguous; possibilities: '--check' "
       "'--command-line'"},
      {{"--help=yes"}, "option '--help' doesn't allow an argument"},
      {{"--unin=now"}, "option '--uninstall' doesn't allow an argument"},
      {{"--install"}, "option '--install' requires an argument"},
      {{"--install="}, "option --install needs a LORD folder"},
      {{"--dosbox-conf"}, "option '--dosbox-conf' requires an argument"},
      {{"--dosbox-conf="}, "option --dosbox-conf needs a file name"},
      {{"--drive"}, "option '--drive' requires an argument"},
      {{"--drive", "C"},
       "--drive wants a drive letter C to Z, '=' and a folder, as in "
       "--drive C=/srv/dos, not 'C'"},
      {{"--drive=A=/srv/a"},
       "--drive wants a drive letter C to Z, '=' and a folder, as in "
       "--drive C=/srv/dos, not 'A=/srv/a'"},
      {{"--drive=C="},
       "--drive wants a drive letter C to Z, '=' and a folder, as in "
       "--drive C=/srv/dos, not 'C='"},
      {{"--check", "--install", "C:\\LORD"},
       "--check and --install cannot be used together"},
      {{"--uninstall", "--check"},
       "--uninstall and --check cannot be used together"},
      {{"--no-announce"}, "option --no-announce only goes with --install"},
      {{"--check", "--announce"}, "option --announce only goes with --install"},
      {{"--install", "C:\\LORD", "--remove-files"},
       "option --remove-files only goes with --uninstall"},
      {{"--json"}, "option --json only goes with --check"},
      {{"--check", "--lord-dir", "C:\\LORD"},
       "option --lord-dir only goes with --uninstall"},
      {{"--uninstall", "--command-line", "C:\\K\\KESTO.EXE *"},
       "option --command-line only goes with --uninstall --lord-dir"},
      {{"--uninstall", "--forget", "--lord-dir=C:\\LORD"},
       "--forget and --lord-dir cannot be used together"},
      {{"--install", "C:\\LORD", "-q", "--verbose"},
       "--quiet and --verbose cannot be used together"},
      {{"-q"},
       "option --quiet only goes with --check, --install or --uninstall"},
      {{"--check", "--verbose"},
       "option --verbose only goes with --install or --uninstall"},
      {{"C:\\LORD"}, "unexpected argument 'C:\\LORD'"},
      {{"--install", "C:\\LORD", "D:\\LORD"}, "unexpected argument 'D:\\LORD'"},
      {{"--check", "C:\\A", "C:\\B"}, "unexpected argument 'C:\\B'"},
      {{"--check="}, "--check was given an empty LORD folder"},
      {{"--", "--help"}, "unexpected argument '--help'"},
  };
  for (const Bad& c : cases) {
    EXPECT_EQ(c.error, ParseOptions(c.args).error) << Label(c.args);
  }
}

TEST(HelpText, NamesEveryOptionEveryVariableAndEveryExitCode) {
  const std::string help = HelpText();
  // The line end is included so that the usage line must stand alone as the first line.
  EXPECT_TRUE(help.starts_with(UsageLine() + "\n"));
  // Each entry is searched as plain text anywhere in the help. The exit codes carry the line end,
  // the two blanks in front and the blank behind that ExitStatusText writes, so "\n  1 " can't be
  // satisfied by the line of code 10.
  for (const char* word : {"--check",
                           "--json",
                           "--install",
                           "--announce",
                           "--no-announce",
                           "--uninstall",
                           "--remove-files",
                           "--help",
                           "--version",
                           "--dosbox-conf",
                           "--drive",
                           "KESTO_DRIVE_C",
                           "KESTO_DOSBOX_CONF",
                           "KESTO_LOCK_WAIT",
                           "NO_COLOR",
                           "TERM",
                           "COLORTERM",
                           "KESTO_PALETTE",
                           "KESTO_CHARSET",
                           "\n  0 ",
                           "\n  1 ",
                           "\n  2 ",
                           "\n  10 ",
                           "\n  40 ",
                           "\n  41 ",
                           "\n  42 ",
                           "\n  43 ",
                           "\n  44 ",
                           "\n  45 "}) {
    EXPECT_NE(std::string::npos, help.find(word)) << word;
  }
  // Walks the text line by line. It relies on the help ending in a line end, as ExitStatusText
  // writes it: each search then succeeds, and `start` reaches the size after the last line.
  for (std::size_t start = 0; start < help.size();) {
    std::size_t end = help.find('\n', start);
    // The length leaves out the line end, so a line of exactly 79 passes. It counts bytes, which
    // equal columns as long as the text is ASCII.
    EXPECT_LE(end - start, 79u) << help.substr(start, end - start);
    start = end + 1;
  }
}

}  // namespace
