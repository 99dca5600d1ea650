// The command line of the real program: what each command line writes to
// standard output and standard error, and its exit code.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "install/outcome.h"
#include "tests/support/lord_sandbox.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

// The help test looks for this text with one more newline after it, so the help must leave a blank
// line below its usage line.
const std::string kUsage =
    "Usage: kestocfg [--check [LORD-DIR]|--install LORD-DIR|--uninstall] "
    "[OPTION]...\n";

// Builds the whole two-line complaint, both newlines included. Callers pass only the middle part,
// without the program's name or a line end, because the tests compare standard error byte for
// byte.
std::string UsageError(const std::string& line) {
  return "kestocfg: " + line +
         "\nTry 'kestocfg --help' for more information.\n";
}

// Puts the program's path in front as argv[0], so callers pass only the arguments. `terminal`
// switches standard input and output together; standard error comes back apart, in `err`.
RunOutcome Kestocfg(std::vector<std::string> args, bool terminal = false) {
  args.insert(args.begin(), KESTOCFG_BINARY);
  const Stdio stdio = terminal ? Stdio::kTerminal : Stdio::kPipe;
  return RunProgram({.argv = args, .in = stdio, .out = stdio});
}

// Runs every command line on pipes. That is what brings the last two rows to the "needs a
// terminal" message with exit code 1, where bad usage gives 2.
TEST(CommandLine, WritesWhatEachCommandLineAsksFor) {
  struct Case {
    std::vector<std::string> args;
    std::string out;  // "*" for any
    std::string err;
    int exit_code;
  };
  // "--vers" stands for any shortened long option: a prefix that fits only one option is taken as
  // that option.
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
    // The arguments joined name the failing row in a message. For the row without arguments the
    // label is empty.
    std::string label;
    for (const std::string& a : c.args) label += " " + a;
    RunOutcome r = Kestocfg(c.args);
    // ASSERT leaves the whole test here, so after a run that hangs neither its partial output nor
    // the later rows are looked at.
    ASSERT_FALSE(r.timed_out) << label;
    // The help text is too long to repeat here; the tests further down check its first line and
    // its table of exit codes.
    if (c.out != "*") {
      EXPECT_EQ(c.out, r.out) << label;
    }
    EXPECT_EQ(c.err, r.err) << label;
    EXPECT_EQ(c.exit_code, r.exit_code) << label;
  }
}

// The same odd text reaches a message by three ways: an option on the command line, the name of
// the current directory, and a line of a configuration file.
TEST(CommandLine,
     MessagesShowTheControlCharactersOfWhatTheyQuoteAsQuestionMarks) {
  TempDir root;
  // A folder whose name holds ESC, a C1 CSI as one byte and as UTF-8, DEL.
  const std::string odd =
      "x\x1b[2J\x9b"
      "1m\xc2\x9b"
      "2m\x7fy";
  // One question mark for each control character, not for each byte: ESC, the lone 9B, the pair C2
  // 9B and DEL give four marks. The printable rest of a sequence, such as "[2J", stays.
  const std::string shown = "x?[2J?1m?2m?y";
  std::filesystem::create_directory(root.path + "/" + odd);
  WriteFileBytes(root.path + "/dosbox.conf",
                 "[autoexec]\nmount c " + odd + "\n");
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::optional<std::string>> env;
    std::string err;
  } cases[] = {
      {{"--install", "C:\\LORD", "--frobnicate" + odd},
       {},
       UsageError("unrecognized option '--frobnicate" + shown + "'")},
      {{"--install", "C:\\LORD"},
       {{"KESTO_DRIVE_C", "/nonexistent"}},
       "kestocfg: the current directory " + root.path + "/" + shown +
           " lies on no drive: set KESTO_DRIVE_C (or another of "
           "KESTO_DRIVE_C ... KESTO_DRIVE_Z) to a folder that holds it, or "
           "name the DOSBox configuration that mounts it\n"},
      {{"--install", "C:\\LORD", "--dosbox-conf", root.path + "/dosbox.conf"},
       {},
       "kestocfg: the DOSBox configuration " + root.path +
           "/dosbox.conf: line 2: the folder \"" + shown +
           "\" of drive C: is not an absolute path, and DOSBox takes it from "
           "the folder it is started in; write it in full\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = c.args;
    argv.insert(argv.begin(), KESTOCFG_BINARY);
    // Every case runs inside the oddly named folder, since the second case's message quotes the
    // current directory.
    RunOutcome r =
        RunProgram({.argv = argv, .cwd = root.path + "/" + odd, .env = c.env});
    EXPECT_EQ(c.err, r.err) << c.args.back();
    // Kept apart from the comparison above so that a failure tells a raw ESC from a mere change of
    // wording.
    EXPECT_EQ(std::string::npos, r.err.find('\x1b')) << c.args.back();
  }
}

TEST(CommandLine, HelpStartsWithTheUsageLine) {
  RunOutcome r = Kestocfg({"--help"});
  EXPECT_TRUE(r.out.starts_with(kUsage + "\n")) << r.out;
  // The exit code test below finds its table by this heading, alone on its line.
  EXPECT_NE(std::string::npos, r.out.find("\nExit status:\n"));
}

// The exit codes as --help, the manual page and the README list them: each
// the same table, the one in the code, code for code and word for word.
TEST(CommandLine, HelpManualAndReadmeListTheOneTableOfExitCodes) {
  // The common form, one "CODE text" line per cause in the order of ExitCauses(). Each of the
  // three sources is brought to this form, so a missing, extra or reordered row fails as well as a
  // changed word.
  std::string table;
  for (const ExitCause& c : ExitCauses())
    table += std::string(c.code) + " " + std::string(c.text) + "\n";

  // --help: "  CODE  text" with its wrapped lines indented.
  const std::string help = Kestocfg({"--help"}).out;
  std::string from_help;
  std::size_t at = help.find("\nExit status:\n");
  ASSERT_NE(std::string::npos, at);
  // `at` is the newline before the heading. Searching from at + 1 finds the newline that ends the
  // heading, and one past it is the first line of the table.
  for (at = help.find('\n', at + 1) + 1; at < help.size();) {
    const std::size_t end = help.find('\n', at);
    const std::string line = help.substr(at, end - at);
    at = end + 1;
    // The table ends at the first line not indented by two spaces, such as a blank one.
    if (!line.starts_with("  ")) break;
    const std::size_t text = line.find_first_not_of(' ');
    // Eight spaces or more mark the continuation of a wrapped text. The newline that closed the
    // entry so far becomes the joining space, so the table has to begin with a code line, never
    // with a continuation.
    if (line.starts_with("        ")) {
      from_help.back() = ' ';
      from_help += line.substr(text) + "\n";
    } else {
      // For "  2  bad usage" `text` is 2 and `gap` is 3; the code is one character long, the words
      // start at 5, and the result is "2 bad usage".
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
  // Starts at the first tagged paragraph, so that bold words in the text before the list are not
  // taken for codes.
  at = man.find("\n.TP", at);
  // The first paragraph break after the list bounds the loop; bold entries of later sections lie
  // beyond it.
  const std::size_t man_end = man.find(".PP\n", at);
  // `at` stands on the newline before ".B ", hence the searches from at + 1 and the code at at +
  // 4. When no further entry is found, npos is not below `man_end` and the loop ends.
  for (at = man.find("\n.B ", at); at < man_end; at = man.find("\n.B ", at)) {
    const std::size_t code_end = man.find('\n', at + 1);
    const std::size_t text_end = man.find('\n', code_end + 1);
    std::string text = man.substr(code_end + 1, text_end - code_end - 1);
    // Takes out only the backslash and leaves the dash: "\-\-help" becomes "--help" in two passes.
    for (std::size_t d; (d = text.find("\\-")) != std::string::npos;)
      text.erase(d, 1);
    from_man += man.substr(at + 4, code_end - at - 4) + " " + text + "\n";
    // Goes on from the newline that ends the text, not past it, because the next match has to
    // begin with a newline.
    at = text_end;
  }
  EXPECT_EQ(table, from_man);

  // The README: a table of "| CODE | text |" rows.
  const std::string readme = ReadFileBytes(KESTO_SOURCE_DIR "/README.md");
  std::string from_readme;
  at = readme.find("| Code | Cause |\n|---|---|\n");
  ASSERT_NE(std::string::npos, at);
  // The inner search ends the header row, the outer one the row of dashes, so `at` starts on the
  // first row of codes. The first line that does not begin with "| " ends the table.
  for (at = readme.find('\n', readme.find('\n', at) + 1) + 1;
       readme.compare(at, 2, "| ") == 0;) {
    const std::size_t end = readme.find('\n', at);
    // Drops two characters at each end, "| " and " |": "| 2 | bad usage |" leaves "2 | bad usage".
    // A space after the closing bar would upset this.
    const std::string row = readme.substr(at + 2, end - at - 4);
    // Splits at the first bar only, so a later one would stay in the text.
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
    // Standard input and output are a terminal here, so the program cannot be stopped by the check
    // for one; only its reading of the arguments keeps the screen untouched.
    RunOutcome r = Kestocfg(args, /*terminal=*/true);
    ASSERT_FALSE(r.timed_out) << args[0];
    if (args[0] == "--version") {
      // The terminal driver turns the newline into CR LF on the way out, unlike the pipe of the
      // first test.
      EXPECT_EQ("kestocfg " KESTOCFG_VERSION "\r\n", r.out);
    } else {
      EXPECT_EQ("", r.out) << args[0];
      EXPECT_EQ(2, r.exit_code) << args[0];
    }
  }
}

// --check on a LORD game of a sandbox drive C:, from the module's folder.
struct CheckTest : ::testing::Test {
  // Each test has a fixture object of its own, so a test may change the game's files without
  // disturbing another.
  void SetUp() override { LayOutLordTree(root.path); }
  RunOutcome Check(std::vector<std::string> args, bool terminal = false,
                   std::map<std::string, std::optional<std::string>> env = {}) {
    args.insert(args.begin(), KESTOCFG_BINARY);
    // emplace leaves a key that is already there, so a test's own value wins over these defaults.
    // A value of nullopt takes the variable out of the environment.
    env.emplace("KESTO_DRIVE_C", root.path);
    // A NO_COLOR set where the tests are run would otherwise switch off the colours the colour
    // test expects.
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

// The terminal the menu would draw for, as the notes name it.
const std::map<std::string, std::optional<std::string>> kXterm256 = {
    {"TERM", "xterm-256color"},
    {"LC_ALL", "C.UTF-8"},
    {"COLORTERM", std::nullopt},
    {"KESTO_PALETTE", std::nullopt},
    {"KESTO_CHARSET", std::nullopt}};

TEST_F(CheckTest, ReportsOneLineAFindingAndExitsZeroWithoutErrors) {
  // The last four notes depend on the terminal's variables, so these are pinned rather than taken
  // from the host.
  RunOutcome r = Check({"--check", "C:\\LORD"}, false, kXterm256);
  // The whole report is compared, so the order of the findings counts too.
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
                "folder\n"
                "note: the menu draws for TERM=xterm-256color (this host's "
                "terminfo entry)\n"
                "note: colours: the PC's, as the nearest of the terminal's "
                "256\n"
                "note: characters: UTF-8\n"
                "note: alternate screen: yes: the screen before the menu "
                "comes back at the end\n",
            r.out);
  EXPECT_EQ("", r.err);
  EXPECT_EQ(0, r.exit_code);
}

TEST_F(CheckTest, NotesTheTerminalTheMenuWouldDrawFor) {
  struct Case {
    std::map<std::string, std::optional<std::string>> env;
    std::string note;
  };
  // Each row looks for a single note and leaves the rest of the report open. A terminal that
  // cannot show the menu is still only a note, so the exit code stays 0.
  const Case cases[] = {
      {{{"TERM", "xterm"}, {"KESTO_PALETTE", std::nullopt}},
       "note: colours: the terminal's 8, bright text as bold; "
       "TERM=xterm-256color gives the PC's exact colours in an xterm\n"},
      {{{"TERM", "syncterm"}},
       "note: alternate screen: no: the screen is left cleared at the end\n"},
      {{{"TERM", "linux"}},
       "note: alternate screen: no: the screen is left cleared at the end\n"},
      {{{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}},
       "note: colours: the PC's own, as 24-bit colour\n"},
      {{{"TERM", "xterm-256color"}, {"KESTO_CHARSET", "cp437"}},
       "note: characters: CP437, the PC's own bytes\n"},
      {{{"TERM", std::nullopt}},
       "note: the menu cannot be shown here: TERM is not set, so the "
       "terminal type is unknown\n"},
  };
  for (const Case& c : cases) {
    RunOutcome r = Check({"--check"}, false, c.env);
    EXPECT_NE(r.out.find(c.note), std::string::npos) << r.out;
    EXPECT_EQ(0, r.exit_code) << r.out;
  }
}

TEST_F(CheckTest, RegistryLinesAreQuotedWithoutTheirControlCharacters) {
  // An odd last line holding ESC, a C1 CSI as one byte and as UTF-8, DEL.
  WriteFileBytes(root.path + "/LORD/3RDPARTY.DAT",
                 std::string(kSandboxRegistry) +
                     "C:\\X\x1b[2J\x9b"
                     "1m\xc2\x9b"
                     "2m\x7f\r\n");
  // The registry goes in pairs of lines, a command line and a name. The odd line added after the
  // sandbox's six is left alone, which makes the report quote it.
  RunOutcome r = Check({"--check", "C:\\LORD"});
  EXPECT_NE(r.out.find("line 7 \"C:\\X?[2J?1m?2m?\" has no partner"),
            std::string::npos)
      << r.out;
  // Looking for the byte 9B covers both forms of the CSI, as it is also the second byte of the
  // UTF-8 one.
  for (const char* control : {"\x1b", "\x9b", "\x7f"})
    EXPECT_EQ(r.out.find(control), std::string::npos) << r.out;
}

TEST_F(CheckTest, JsonForScriptsAndExitOneOnAnError) {
  // Lines ended by LF alone are a finding of severity error, which turns the exit code to 1.
  WriteFileBytes(root.path + "/LORD/3RDPARTY.DAT", "A.EXE *\nA\n");
  // Check() sets KESTO_DRIVE_C as well; the expected "(from --drive)" shows that the option goes
  // before the variable.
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

// A finding that one command mends carries it, and the exit code an install
// or uninstall would end with for it.
TEST_F(CheckTest, JsonCarriesTheCommandThatMendsAndTheExitCode) {
  // A complete entry, but for a folder other than the one the program runs from.
  WriteFileBytes(
      root.path + "/LORD/3RDPARTY.DAT",
      std::string(kSandboxRegistry) + "C:\\OLD\\KESTO.EXE *\r\nKestrovar\r\n");
  RunOutcome r =
      Check({"--check", "--json", "--drive", "C=" + root.path, "C:\\LORD"});
  // The finding is no error, so this run ends with 0; the 41 inside the JSON belongs to the
  // refused install.
  EXPECT_EQ(0, r.exit_code) << r.out;
  // Backslashes are doubled twice, by JSON and by the C++ literal: four here are two in the output
  // and one in the path. The single quotes keep the shell from touching the backslashes when the
  // command is pasted.
  EXPECT_NE(std::string::npos,
            r.out.find("\"message\":\"3RDPARTY.DAT lists Kestrovar for another "
                       "folder: C:\\\\OLD\\\\KESTO.EXE *; an install from "
                       "here is refused until it is taken out\",\"command\":"
                       "\"kestocfg --drive=C=" +
                       root.path +
                       " --uninstall --lord-dir 'C:\\\\LORD\\\\' "
                       "--command-line 'C:\\\\OLD\\\\KESTO.EXE *'\","
                       "\"exit\":41}"))
      << r.out;
}

TEST_F(CheckTest, ColoursOnlyOnATerminalWithColoursWithoutNoColor) {
  struct Case {
    const char* name;
    bool terminal;
    std::map<std::string, std::optional<std::string>> env;
    bool colours;
  };
  // An empty NO_COLOR counts as not set. The two terminals without colours show that being a
  // terminal is not enough.
  const Case cases[] = {
      {"a pipe", false, {{"TERM", "xterm-256color"}}, false},
      {"a colour terminal", true, {{"TERM", "xterm-256color"}}, true},
      {"a BBS terminal", true, {{"TERM", "syncterm"}}, true},
      {"NO_COLOR",
       true,
       {{"TERM", "xterm-256color"}, {"NO_COLOR", "1"}},
       false},
      {"an empty NO_COLOR",
       true,
       {{"TERM", "xterm-256color"}, {"NO_COLOR", ""}},
       true},
      {"a terminal without colours", true, {{"TERM", "dumb"}}, false},
      {"a terminal terminfo lacks", true, {{"TERM", "no-such-term"}}, false},
  };
  for (const Case& c : cases) {
    RunOutcome r = Check({"--check"}, c.terminal, c.env);
    EXPECT_EQ(0, r.exit_code) << c.name;
    // Holds with and without colours, since the escape sequences stand around the word and not
    // inside it; it proves that there was a report to colour.
    EXPECT_NE(std::string::npos, r.out.find("note")) << c.name;
    // Only the word is coloured: the reset comes before the colon.
    EXPECT_EQ(c.colours,
              r.out.find("\x1b[36mnote\x1b[0m: ") != std::string::npos)
        << c.name << "\n"
        << r.out;
    // Without colours no escape sequence of any kind may appear, not just the one looked for
    // above.
    if (!c.colours) {
      EXPECT_EQ(std::string::npos, r.out.find('\x1b')) << c.name;
    }
  }
}

TEST_F(CheckTest, NamesThisFolderAsReachedThroughALink) {
  // A long-named folder given an 8.3 name by a link, as a sysop would.
  std::filesystem::rename(root.path + "/DOORS/KESTO",
                          root.path + "/DOORS/KESTROVAR");
  // The link's target is relative and so is resolved within DOORS. The real name has nine letters,
  // one more than an 8.3 name holds.
  std::filesystem::create_directory_symlink("KESTROVAR",
                                            root.path + "/DOORS/KESTO");
  // The system reports the current directory with its links resolved, so only PWD can tell the
  // program the name it was reached by.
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
  // The complaint is the first line of the report on standard output, ahead of any note about
  // drives.
  EXPECT_TRUE(r.out.starts_with("error: ")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("missing.conf")) << r.out;
}

}  // namespace
