// kestocfg --install and --uninstall against the menu's own roads: each case
// runs once as a person at the menu would (the same procedure, keys typed on
// a scripted terminal) on one sandbox, and once as the real program from a
// script on a twin sandbox; both must leave every file byte for byte alike.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "dos/dos_names.h"
#include "install/globals.h"
#include "install/install_module.h"
#include "install/install_record.h"
#include "install/outcome.h"
#include "install/uninstall_module.h"
#include "runtime/program_end.h"
#include "term/console.h"
#include "tests/support/drive_settings.h"
#include "tests/support/lord_sandbox.h"
#include "tests/support/run_program.h"
#include "tests/support/sandbox_session.h"
#include "tests/support/sanitizers.h"
#include "tests/support/scripted_terminal.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using Arrange = std::function<void(const std::string& root)>;

// Standard error with each message's wrapped lines joined again.
std::string UnwrappedMessages(const std::string& err) {
  // A line that starts with two spaces counts as the rest of the line before it. For example,
  // "kestocfg: one\n  two\n" comes back as "kestocfg: one two\n". Lines without that indent pass
  // through unchanged.
  std::string out;
  for (std::size_t at = 0, end; at < err.size(); at = end + 1) {
    end = err.find('\n', at);
    // Text after the last newline still counts as a line. `at` then becomes size + 1, which ends
    // the loop, and the result gains a closing newline.
    if (end == std::string::npos) end = err.size();
    std::string line = err.substr(at, end - at);
    // An indented first line has nothing to join, so it is kept with its indent. The test for
    // empty also keeps back() off an empty string.
    if (line.starts_with("  ") && !out.empty()) {
      // The last character of `out` is the newline added at the end of the previous round, so
      // overwriting it with a space joins the two lines.
      out.back() = ' ';
      out += line.substr(2);
    } else {
      out += line;
    }
    out += '\n';
  }
  return out;
}

// Installed, with the module's own files beside the record.
void Installed(const std::string& root) {
  // The callers lay out the LORD tree first; this adds the installed state on top. A case that
  // wants another registry or record has to write it after this call.
  LayOutInstalled(root);
  // These give --remove-files something to erase, and let the tree comparison show whether both
  // roads treat the module's files alike.
  for (const char* f : {"KESTO.EXE", "KESTO.DOC", "FILE_ID.DIZ"})
    WriteFileBytes(root + "/DOORS/KESTO/" + f, "module file\r\n");
}

// One row drives both roads: `keys` has to give the same answers on the terminal that `args` give
// to the script. In `out_has` an "@" stands for the script sandbox's root, known only at run time.
// An `err_has` of "?" asks for some text on stderr without saying which.
struct Case {
  const char* name;
  Arrange arrange;
  std::string module_dir;         // below the drive's root
  std::vector<std::string> args;  // after the program's name
  std::string keys;               // typed at the menu's road
  // Expected of both roads. From 40 up the test takes it as a refusal, which must also leave the
  // registry as it was; 0 and 10 are runs that did their work.
  int exit_code;
  std::string out_has;  // a line the script's stdout must hold
  std::string err_has;  // a line its stderr must hold; "" for none at all
};

// Runs the menu's road of `c` on the sandbox at `root`, the procedure's own
// code on a scripted terminal, as the shell would start it.
int RunAtTheMenu(const Case& c, const std::string& root) {
  // The drive map and the current directory are set first because the steps below work from them:
  // HomeDir is built from the current directory, which is the case's own module folder.
  ScopedDriveSettings drives({{'C', root}});
  ScopedCurrentDir cwd(root + "/" + c.module_dir);
  std::string message;
  EXPECT_TRUE(StartDosNames(&message)) << message;
  ScriptedTerminal term;
  // The whole dialogue is queued before the procedure starts, so `keys` must hold an answer for
  // each prompt the case reaches.
  term.Type(c.keys);
  StartTestConsole(term);
  // These globals and the outcome outlive a call, and the cases run one after another in one
  // process. Without a reset, the refusal recorded by one case could become the exit code of the
  // next.
  LordDir = "C:\\LORD";
  HomeDir = CurrentDirectory() + "\\";
  SetOutcome(Outcome::kDone);
  int code = 0;
  // The procedure may end the program by throwing ProgramEnd. Catching it here turns that into an
  // exit code, where it would otherwise leave the function and fail the test.
  try {
    // Only the first argument picks the procedure. Further flags have no effect on this road:
    // --no-announce, for instance, is matched by the typed N.
    if (c.args[0] == "--install") {
      InstallModule();
    } else {
      UninstallModule();
    }
  } catch (const ProgramEnd& end) {
    code = end.exit_code;
  }
  // A key left over means the dialogue ended earlier than the case says, even if the files and the
  // exit code happen to agree.
  EXPECT_TRUE(term.keys.empty()) << "keys left over";
  // A nonzero code from ProgramEnd wins. Otherwise, also after a ProgramEnd with code 0, the
  // recorded outcome decides.
  return code != 0 ? code : OutcomeExitCode();
}

// Each row is arranged twice, played once in this process through RunAtTheMenu and once by the
// real program. Comparing the two trees means a row needs no list of the files it expects; its
// texts cover only what the script prints.
TEST(Scripted, WritesWhatTheMenuWritesAndExitsWithTheOutcome) {
  const std::string ctrl_y = "\x19";
  const Case cases[] = {
      {"an install",
       [](const std::string&) {},
       "DOORS/KESTO",
       {"--install", "C:\\LORD"},
       ctrl_y + "C:\\LORD\rY\r",
       0,
       "registered C:\\DOORS\\KESTO\\KESTO.EXE * as Kestrovar in "
       "@/LORD/3RDPARTY.DAT",
       ""},
      {"an install typed in lower case, without the news",
       [](const std::string&) {},
       "DOORS/KESTO",
       {"--install", "c:\\lord\\", "--no-announce"},
       ctrl_y + "c:\\lord\\\rN\r",
       0,
       "wrote the install record @/DOORS/KESTO/KESTO.CFG",
       ""},
      {"an install into a folder that is no LORD game",
       [](const std::string& root) { fs::remove(root + "/LORD/LORD.DAT"); },
       "DOORS/KESTO",
       {"--install", "C:\\LORD"},
       ctrl_y + "C:\\LORD\r\r",
       40,
       "drive C: is @ (from KESTO_DRIVE_C)",
       "It appears that C:\\LORD\\ is not the right directory!"},
      {"a second install",
       Installed,
       "DOORS/KESTO",
       {"--install", "C:\\LORD"},
       ctrl_y + "C:\\LORD\r\r",
       41,
       "",
       "STOP!!!!!!!!!!!"},
      {"an install from a folder DOS can't use",
       [](const std::string& root) {
         // KESTROVAR has nine letters, one more than the eight a DOS name allows before its dot.
         // The folder has to exist because both roads take it as their current directory.
         fs::create_directories(root + "/DOORS/KESTROVAR");
       },
       "DOORS/KESTROVAR",
       {"--install", "C:\\LORD"},
       ctrl_y + "C:\\LORD\r\r",
       44,
       "",
       "?"},
      {"an install into a registry LORD would misread",
       [](const std::string& root) {
         // The lines end in a bare LF here, not in the CR LF used by the entries this test file
         // writes elsewhere.
         WriteFileBytes(root + "/LORD/3RDPARTY.DAT", "C:\\B\\B.EXE *\nBarak\n");
       },
       "DOORS/KESTO",
       {"--install", "C:\\LORD"},
       ctrl_y + "C:\\LORD\r\r",
       44,
       "",
       "Nothing has been written."},
      {"an uninstall from a registry with another hard link",
       [](const std::string& root) {
         // The link comes after the install so that both names lead to the finished registry. That
         // makes the link count 2, the number the expected message quotes.
         Installed(root);
         fs::create_hard_link(root + "/LORD/3RDPARTY.DAT",
                              root + "/LORD/COPY.DAT");
       },
       "DOORS/KESTO",
       {"--uninstall"},
       "Y\r",
       50,
       "",
       "3RDPARTY.DAT has 2 hard links; rewriting it would split them."},
      {"an uninstall",
       Installed,
       "DOORS/KESTO",
       {"--uninstall"},
       "Y\rN",
       0,
       "removed the entry C:\\DOORS\\KESTO\\KESTO.EXE * from "
       "@/LORD/3RDPARTY.DAT",
       ""},
      {"an uninstall with the module's files",
       Installed,
       "DOORS/KESTO",
       {"--uninstall", "--remove-files"},
       "Y\rY",
       10,
       "erased @/DOORS/KESTO/KESTO.EXE",
       ""},
      {"an uninstall where nothing is installed",
       [](const std::string&) {},
       "DOORS/KESTO",
       {"--uninstall"},
       "\r",
       42,
       "",
       "You haven't installed the Kestrovar"},
      {"an uninstall whose entry is gone",
       [](const std::string& root) {
         Installed(root);
         // Overwriting the registry after the install leaves both records in place but no entry
         // for them to refer to.
         WriteFileBytes(root + "/LORD/3RDPARTY.DAT", kSandboxRegistry);
       },
       "DOORS/KESTO",
       {"--uninstall"},
       "Y\r",
       43,
       "",
       "You will need to remove them manually."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each road changes the files it runs on, so each gets a tree of its own. Both are arranged by
    // the same calls, so a difference at the end comes from the roads.
    TempDir menu_root, script_root;
    for (const TempDir* t : {&menu_root, &script_root}) {
      LayOutLordTree(t->path);
      c.arrange(t->path);
    }
    // Must be read before the menu's road runs, as that may rewrite this file. It serves as the
    // script sandbox's starting state too, because the twins begin alike.
    const std::string before =
        ReadFileBytes(menu_root.path + "/LORD/3RDPARTY.DAT");
    EXPECT_EQ(c.exit_code, RunAtTheMenu(c, menu_root.path));

    std::vector<std::string> argv = {KESTOCFG_BINARY};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    RunOutcome r = RunProgram({.argv = argv,
                               .cwd = script_root.path + "/" + c.module_dir,
                               .env = {{"KESTO_DRIVE_C", script_root.path},
                                       {"KESTO_DOSBOX_CONF", std::nullopt}}});
    // The exit code and files of a run cut off by its deadline would tell nothing, so this ends
    // the whole test, later cases included.
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(c.exit_code, r.exit_code) << r.out << r.err;
    // The two roots have different host paths, yet the trees can match byte for byte: both roads
    // are given the LORD folder as a DOS path on drive C, which is mapped to each root in turn.
    EXPECT_EQ(TreeBytes(menu_root.path), TreeBytes(script_root.path));
    std::string out_has = c.out_has;
    // Replaces the first "@" only, so a row can name the root once: "@/LORD/3RDPARTY.DAT" becomes
    // the sandbox's path followed by "/LORD/3RDPARTY.DAT".
    if (auto at = out_has.find('@'); at != std::string::npos)
      out_has.replace(at, 1, script_root.path);
    if (!out_has.empty()) {
      // The added newline ties the text to the end of a line, so a longer path that merely begins
      // the same way does not match. The start of the line is left open.
      EXPECT_NE(std::string::npos, r.out.find(out_has + "\n")) << r.out;
    }
    if (c.err_has.empty()) {
      EXPECT_EQ("", r.err);
    } else if (c.err_has != "?") {
      // A row with "?" skips this comparison, but its exit code of 44 still brings it to the check
      // below that stderr is not empty.
      EXPECT_NE(std::string::npos, r.err.find(c.err_has + "\n")) << r.err;
    }
    if (c.exit_code >= 40) {
      EXPECT_NE("", r.err) << "a refusal says why on standard error";
      EXPECT_EQ(before, ReadFileBytes(script_root.path + "/LORD/3RDPARTY.DAT"));
    }
  }
}

// Output to a pipe whose reader has gone (`| head -1`) does not stop the
// uninstall half-way: the work is done whole and the exit code says so.
TEST(Scripted, AClosedPipeOnStdoutDoesNotStopTheWorkHalfWay) {
  TempDir root;
  LayOutLordTree(root.path);
  Installed(root.path);
  // The sleep gives `true` time to exit, so the pipe has no reader by the time the program writes.
  // PIPESTATUS[0] is the program's own code, where $? would be that of `true`; it is a bash
  // feature, hence bash and not sh. The code goes to stderr because the test looks for it there.
  const std::string script =
      std::string("(sleep 0.3; exec '") + KESTOCFG_BINARY +
      "' --uninstall) | true; echo \"exit ${PIPESTATUS[0]}\" >&2";
  RunOutcome r = RunProgram({.argv = {"bash", "-c", script},
                             .cwd = root.path + "/DOORS/KESTO",
                             .env = {{"KESTO_DRIVE_C", root.path}}});
  // A program killed by SIGPIPE would show as "exit 141" (128 + 13), which does not contain "exit
  // 0".
  EXPECT_NE(r.err.find("exit 0"), std::string::npos) << r.err;
  // The exit code alone would not prove that the work was finished, so the registry and both
  // records are checked as well.
  EXPECT_EQ(ReadFileBytes(root.path + "/LORD/3RDPARTY.DAT"), kSandboxRegistry);
  EXPECT_FALSE(std::filesystem::exists(root.path + "/LORD/KESTO.CFG"));
  EXPECT_FALSE(std::filesystem::exists(root.path + "/DOORS/KESTO/KESTO.CFG"));
}

// By default a run says what it wrote; --verbose adds the menu's lines,
// the list of modules among them; -q leaves only the errors.
TEST(Scripted, SaysWhatItWroteTheMenusLinesOnlyWhenVerbose) {
  TempDir root;
  LayOutLordTree(root.path);
  const std::string lord = root.path + "/LORD";
  // The lines stand in the order the run prints them: the drive, the registry, the record in LORD,
  // the record in the module's folder, the news. The output is compared whole, so a changed order
  // or an extra line fails.
  const std::string done =
      "drive C: is " + root.path +
      " (from --drive)\n"
      "registered C:\\DOORS\\KESTO\\KESTO.EXE * as Kestrovar in " +
      lord + "/3RDPARTY.DAT\nwrote the install record " + lord +
      "/KESTO.CFG\nwrote the install record " + root.path +
      "/DOORS/KESTO/KESTO.CFG\nannounced Kestrovar in " + lord +
      "/lognow.txt\n";
  struct Case {
    std::vector<std::string> flags;
    std::string out;
  };
  // The verbose text starts with the drive line and then the menu's lines, so `done` is appended
  // without its first line; otherwise the drive would be expected twice.
  const Case cases[] = {
      {{}, done},
      {{"--quiet"}, ""},
      {{"--verbose"},
       "drive C: is " + root.path +
           " (from --drive)\n"
           "Please enter the path to your main LORD directory:\n"
           "Directory: C:\\LORD\n"
           "Current List of IGM's\n"
           "-=-=-=-=-=-=-=-=-=-=-=-=-\n"
           "Barak's House\n"
           "The Dark Cavern\n"
           "Adding lines to the 3RDPARTY.DAT file..........Done.\n"
           "Saving KESTO.CFG file..........Done.\n"
           "Would you like to announce The Kestrovar in the\n"
           "daily happenings? [Y] Y\n"
           "Announcing the Kestrovar in the daily happenings.........Done.\n"
           "Installation Complete!  The Kestrovar has been installed\n"
           "into your lord game.  Enjoy!\n" +
           done.substr(done.find('\n') + 1)},
  };
  for (const Case& c : cases) {
    // The three runs share one root. Unless the records are removed and the registry put back, the
    // second run would find the module installed and be refused with 41.
    LayOutLordTree(root.path);
    std::filesystem::remove(lord + "/KESTO.CFG");
    std::filesystem::remove(root.path + "/DOORS/KESTO/KESTO.CFG");
    WriteFileBytes(lord + "/3RDPARTY.DAT", kSandboxRegistry);
    // The drive is given by option here and not through KESTO_DRIVE_C, which is why the expected
    // text says "(from --drive)".
    std::vector<std::string> argv = {KESTOCFG_BINARY, "--install", "C:\\LORD",
                                     "--drive", "C=" + root.path};
    argv.insert(argv.end(), c.flags.begin(), c.flags.end());
    RunOutcome r = RunProgram({.argv = argv,
                               .cwd = root.path + "/DOORS/KESTO",
                               .env = {{"KESTO_DOSBOX_CONF", std::nullopt}}});
    EXPECT_EQ(0, r.exit_code) << r.err;
    EXPECT_EQ(c.out, r.out);
    EXPECT_EQ("", r.err);
  }
}

// A refusal's lines go to stderr whole, wrapped between words, then what to
// do next; -q keeps them.
TEST(Scripted, ARefusalSaysWhyAndWhatNextOnStderr) {
  TempDir root;
  LayOutLordTree(root.path);
  Installed(root.path);
  for (const char* quiet : {"", "-q"}) {
    std::vector<std::string> argv = {KESTOCFG_BINARY, "--install", "C:\\LORD"};
    // The empty string stands for a run without the flag. It must not be passed on, as the program
    // would receive it as an argument of its own.
    if (*quiet) argv.push_back(quiet);
    RunOutcome r = RunProgram({.argv = argv,
                               .cwd = root.path + "/DOORS/KESTO",
                               .env = {{"KESTO_DRIVE_C", root.path}}});
    EXPECT_EQ(41, r.exit_code);
    // Quiet drops the drive line from stdout, while the stderr text below is the same for both
    // runs.
    EXPECT_EQ(
        *quiet ? "" : "drive C: is " + root.path + " (from KESTO_DRIVE_C)\n",
        r.out);
    EXPECT_EQ(
        "STOP!!!!!!!!!!!\n"
        "-=-=-=-=-=-=-=-=-=-\n"
        "The  Kestrovar  is  already\n"
        "installed on your system.  Please uninstall\n"
        "it before you use this option again.\n"
        "kestocfg: " +
            root.path +
            "/LORD/3RDPARTY.DAT lists Kestrovar already: kestocfg --check "
            "'C:\\LORD\\' tells whose entry it is and how to take it out\n",
        UnwrappedMessages(r.err));
    // Measured on the raw output, since UnwrappedMessages would hide the wrapping. 79 keeps a line
    // one short of an 80-column screen.
    for (std::size_t at = 0, end; at < r.err.size(); at = end + 1) {
      end = r.err.find('\n', at);
      EXPECT_LE(end - at, 79u) << r.err.substr(at, end - at);
    }
  }
}

// A message's line longer than the screen is never cut inside a word: the
// screen breaks it at column 80, the script's line is whole again.
TEST(Scripted, LongMessagesBreakBetweenWords) {
  TempDir root;
  LayOutLordTree(root.path);
  // A folder DOS can't use, deep enough that its host path runs past
  // column 80 of the refusal's screen.
  std::string deep = "DOORS";
  // Six folders, AAAAAAAA to FFFFFFFF, each add nine characters with the slash and still fit a DOS
  // name. With DOORS (5) and /KESTROVAR (10) that makes 5 + 54 + 10 = 69 characters before the
  // sandbox's root is counted.
  for (char c = 'A'; c <= 'F'; ++c) deep += "/" + std::string(8, c);
  // Only this last part, at nine letters, is too long for DOS, so the refusal is about the folder
  // the program runs in.
  deep += "/KESTROVAR";
  std::filesystem::create_directories(root.path + "/" + deep);
  RunOutcome r = RunProgram({.argv = {KESTOCFG_BINARY, "--install", "C:\\LORD"},
                             .cwd = root.path + "/" + deep,
                             .env = {{"KESTO_DRIVE_C", root.path}}});
  EXPECT_EQ(44, r.exit_code) << r.err;
  // The path holds no space to break at, so it is expected whole on a line of its own, with the
  // words after it on the next.
  EXPECT_NE(std::string::npos,
            r.err.find("\n(" + root.path + "/" + deep + "\non this host)\n"))
      << r.err;
  for (std::size_t at = 0, end; at < r.err.size(); at = end + 1) {
    end = r.err.find('\n', at);
    const std::string line = r.err.substr(at, end - at);
    // A line may run past 79 characters only if it has no space, that is, no place where it could
    // have been broken.
    EXPECT_TRUE(line.size() <= 79 || line.find(' ') == std::string::npos)
        << line;
  }
}

// The rows mix plain controls, overlong or otherwise invalid UTF-8, and C1 controls. They check
// both that the folder is refused and that the message quoting it sends no control bytes to the
// terminal.
TEST(Scripted, ALordFolderTheFieldCannotTakeIsRefusedBeforeAnything) {
  TempDir root;
  LayOutLordTree(root.path);
  // In the rows, a space, a tab and an escape get this reason. Those with bytes from 80h up get
  // the other one, even where the byte is a C1 control.
  constexpr const char* kControl = "it holds a space or a control character";
  constexpr const char* kNoDosName =
      "it holds a character that DOS names don't have";
  // In `shown`, a malformed sequence is treated byte by byte: 80h to 9Fh become "?" and higher
  // bytes stay. So E0 81 9C shows as E0 and two "?", while C0 AF stays as it is. The valid pair C2
  // 9B is a single character and shows as a single "?".
  struct Case {
    const char* dir;
    const char* shown;  // as stderr quotes it
    const char* why;
  } cases[] = {
      {"C:\\LORD GAME", "C:\\LORD GAME", kControl},
      {"C:\\\tLORD", "C:\\?LORD", kControl},
      {"C:\\\x1b[2JLORD", "C:\\?[2JLORD", kControl},
      // An overlong backslash (C1h 9Ch) must not stand for C:\LORD.
      {"C:\\\xc1\x9cLORD", "C:\\\xc1?LORD", kNoDosName},
      {"C:\xc0\xafLORD", "C:\xc0\xafLORD", kNoDosName},
      {"C:\\\xe0\x81\x9cLORD", "C:\\\xe0??LORD", kNoDosName},
      {"C:\\\xed\xa0\x80LORD", "C:\\\xed\xa0?LORD", kNoDosName},  // a surrogate
      {"C:\\\xf4\x90\x80\x80", "C:\\\xf4???", kNoDosName},  // past U+10FFFF
      // C1 controls, as one byte and as UTF-8 (CSI), show as "?".
      {"C:\\\x9b"
       "2JLORD",
       "C:\\?2JLORD", kNoDosName},
      {"C:\\\xc2\x9b"
       "2JLORD",
       "C:\\?2JLORD", kNoDosName},
  };
  for (const Case& c : cases) {
    RunOutcome r = RunProgram({.argv = {KESTOCFG_BINARY, "--install", c.dir},
                               .cwd = root.path + "/DOORS/KESTO",
                               .env = {{"KESTO_DRIVE_C", root.path}}});
    EXPECT_EQ(44, r.exit_code) << c.shown;
    // Not even the line naming the drive is printed, so the refusal comes before that report.
    EXPECT_EQ("", r.out) << c.shown;
    // Compared raw, because this message is not wrapped: for C:\LORD GAME it is 93 characters on
    // one line.
    EXPECT_EQ(std::string("kestocfg: the LORD folder ") + c.shown +
                  " can't be used: " + c.why + "\n",
              r.err);
  }
  // Checked once after the loop. Nothing is reset between the runs, so a write by one of them
  // would still show here.
  EXPECT_EQ(kSandboxRegistry, ReadFileBytes(root.path + "/LORD/3RDPARTY.DAT"));
  EXPECT_FALSE(fs::exists(root.path + "/LORD/KESTO.CFG"));
}

TEST(Scripted, ARunTimeErrorEndsWithItsLineOnStdoutAndItsCause) {
  TempDir root;
  LayOutLordTree(root.path);
  Installed(root.path);
  // A record too short to read: the uninstall ends with run-time error 100.
  WriteFileBytes(root.path + "/DOORS/KESTO/KESTO.CFG", std::string(12, '\0'));
  RunOutcome r = RunProgram({.argv = {KESTOCFG_BINARY, "--uninstall"},
                             .cwd = root.path + "/DOORS/KESTO",
                             .env = {{"KESTO_DRIVE_C", root.path}}});
  // A script gets the cause (a read that failed), never the DOS code.
  EXPECT_EQ(54, r.exit_code) << r.out << r.err;
  // The text between "at " and the final period is not compared. That the output starts with these
  // words also means no drive line comes before them.
  EXPECT_TRUE(r.out.starts_with("Runtime error 100 at ")) << r.out;
  EXPECT_TRUE(r.out.ends_with(".\r\n")) << r.out;
  EXPECT_EQ("", r.err);
  EXPECT_EQ(kSandboxRegistry + kSandboxEntry,
            ReadFileBytes(root.path + "/LORD/3RDPARTY.DAT"));
}

// With few file descriptors left, a folder that can't be listed to find a
// name in is never taken for the wrong directory: each run ends in the
// error it met, or installs, and leaves the registry whole.
TEST(Scripted, FewFileDescriptorsAreNeverTheWrongDirectory) {
#if defined(KESTO_ADDRESS_SANITIZER)
  GTEST_SKIP() << "the sanitizers' runtime fails on its own with few file "
                  "descriptors";
#endif
  TempDir root;
  LayOutLordTree(root.path);
  // Found only through the folder's listing.
  fs::rename(root.path + "/LORD/LORD.EXE", root.path + "/LORD/lord.exe");
  // Set once some limit has produced the error itself. Without it the test could pass with the
  // listing never having failed.
  bool refused_with_the_error = false;
  // The limit counts the three standard streams, so 4 leaves a single descriptor free. Going up
  // one at a time lets the shortage strike at different steps of the install.
  for (int limit = 4; limit <= 16; ++limit) {
    // An earlier round may have stopped after writing some of these, so each limit starts again
    // from a game without the module.
    WriteFileBytes(root.path + "/LORD/3RDPARTY.DAT", kSandboxRegistry);
    fs::remove(root.path + "/LORD/KESTO.CFG");
    fs::remove(root.path + "/DOORS/KESTO/KESTO.CFG");
    // The program's path follows the command string, so sh sees it as $0 and it needs no quoting
    // inside the script. The limit set by ulimit carries over through exec.
    RunOutcome r = RunProgram(
        {.argv = {"sh", "-c",
                  "ulimit -n " + std::to_string(limit) +
                      " && exec \"$0\" --install 'C:\\LORD' --no-announce",
                  KESTOCFG_BINARY},
         .cwd = root.path + "/DOORS/KESTO",
         .env = {{"KESTO_DRIVE_C", root.path}}});
    const std::string at = "ulimit -n " + std::to_string(limit);
    ASSERT_FALSE(r.timed_out) << at;
    // 40 is the code for a folder that is no LORD game, which a lack of descriptors must not be
    // reported as.
    EXPECT_NE(r.exit_code, 40) << at << "\n" << r.out << r.err;
    EXPECT_EQ(r.err.find("is not the right directory"), std::string::npos)
        << at;
    const std::string registry =
        ReadFileBytes(root.path + "/LORD/3RDPARTY.DAT");
    // Two states are allowed, the registry untouched or with the entry complete. A cut or partly
    // written file matches neither.
    EXPECT_TRUE(registry == kSandboxRegistry ||
                registry == kSandboxRegistry + kSandboxEntry)
        << at;
    refused_with_the_error =
        refused_with_the_error ||
        r.err.find("can't be read: too many open files (code 4).") !=
            std::string::npos;
    if (r.exit_code == 0) break;  // enough descriptors from here on
  }
  EXPECT_TRUE(refused_with_the_error);
}

// A script waits for the lock of another writer, as the menu does, instead
// of giving up at once.
TEST(Scripted, WaitsForTheRegistryLockOfAnotherWriter) {
  TempDir root;
  LayOutLordTree(root.path);
  Installed(root.path);
  const std::string registry = root.path + "/LORD/3RDPARTY.DAT";
  // A descriptor opened for reading is enough for flock. O_CLOEXEC matters because the lock
  // belongs to the open file, not to one descriptor: a copy inherited by the started program would
  // keep the lock held after the close below.
  int fd = open(registry.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(0, flock(fd, LOCK_EX));
  // RunProgram blocks this thread until the program ends, so the lock has to be released from
  // another one. After 1.5 seconds the program should still be waiting.
  std::thread holder([fd] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    close(fd);  // the lock goes with it
  });
  RunOutcome r = RunProgram({.argv = {KESTOCFG_BINARY, "--uninstall"},
                             .cwd = root.path + "/DOORS/KESTO",
                             .env = {{"KESTO_DRIVE_C", root.path}},
                             .deadline = std::chrono::seconds(20)});
  // Has to happen before the function returns, since destroying a thread that was not joined ends
  // the whole test process.
  holder.join();
  EXPECT_EQ(0, r.exit_code) << r.out << r.err;
  EXPECT_EQ(kSandboxRegistry, ReadFileBytes(registry));
}

// A lock that stays taken: the install gives up after its wait (shortened
// to a second by its setting), says so on stderr, changes nothing and exits
// with the code for a registry that can't be changed safely now.
TEST(Scripted, ARegistryLockedThroughoutGivesUpWithItsCode) {
  TempDir root;
  LayOutLordTree(root.path);
  const std::string registry = root.path + "/LORD/3RDPARTY.DAT";
  int fd = open(registry.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(0, flock(fd, LOCK_EX));
  const auto start = std::chrono::steady_clock::now();
  // The lock is held until after this call returns, so the run can end only by giving up. The
  // deadline of 8 seconds leaves ample room for a wait of one second, and reaching it means the
  // setting was not used.
  RunOutcome r = RunProgram(
      {.argv = {KESTOCFG_BINARY, "--install", "C:\\LORD"},
       .cwd = root.path + "/DOORS/KESTO",
       .env = {{"KESTO_DRIVE_C", root.path}, {"KESTO_LOCK_WAIT", "1"}},
       .deadline = std::chrono::seconds(8)});
  const auto waited = std::chrono::steady_clock::now() - start;
  close(fd);
  EXPECT_FALSE(r.timed_out) << "the wait was not shortened";
  // The lower bound shows that the program really waited and did not refuse at the first failed
  // try.
  EXPECT_GE(waited, std::chrono::seconds(1));
  EXPECT_EQ(45, r.exit_code) << r.out << r.err;
  EXPECT_NE(r.err.find("Another program is changing 3RDPARTY.DAT"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(kSandboxRegistry, ReadFileBytes(registry));
  EXPECT_FALSE(std::filesystem::exists(root.path + "/LORD/KESTO.CFG"));
  EXPECT_FALSE(std::filesystem::exists(root.path + "/DOORS/KESTO/KESTO.CFG"));
}

// The ways out of an install gone wrong, each on a sandbox of its own:
// the exit code, the registry and the records after it.
TEST(Scripted, TheWaysOutTakeOutWhatTheyNameAndNothingElse) {
  const std::string other_named =
      "C:\\OLD\\KESTO.EXE *\r\nOld Module\r\n";  // same line, another name
  // Has the same command line as `other_named`, so only the name on the second line tells the two
  // entries apart.
  const std::string old_entry = "C:\\OLD\\KESTO.EXE *\r\nKestrovar\r\n";
  // The last three fields give the state after the run: the registry in LORD, then whether each
  // folder still has its record. A `false` covers both a record that was erased and one that was
  // not there at the start.
  struct Case {
    const char* name;
    Arrange arrange;
    std::vector<std::string> args;
    int exit_code;
    std::string registry;  // after
    bool record_here;      // KESTO.CFG here after
    bool record_there;     // KESTO.CFG in LORD after
  };
  const Case cases[] = {
      {"--lord-dir without a record here",
       [](const std::string& root) {
         Installed(root);
         std::filesystem::remove(root + "/DOORS/KESTO/KESTO.CFG");
       },
       {"--uninstall", "--lord-dir", "C:\\LORD"},
       0,
       kSandboxRegistry,
       false,
       false},
      {"--lord-dir with the record here naming it",
       Installed,
       {"--uninstall", "--lord-dir=/LORD"},
       0,
       kSandboxRegistry,
       false,
       false},
      {"--command-line takes the entry named Kestrovar only",
       [&](const std::string& root) {
         // No install is laid out here, so neither folder has a record and the run has only the
         // registry to go by.
         WriteFileBytes(root + "/LORD/3RDPARTY.DAT",
                        kSandboxRegistry + other_named + old_entry);
       },
       {"--uninstall", "--lord-dir", "C:\\LORD", "--command-line",
        "C:\\OLD\\KESTO.EXE *"},
       0,
       kSandboxRegistry + other_named,
       false,
       false},
      {"--command-line leaves this folder's install standing",
       [&](const std::string& root) {
         Installed(root);
         // Two Kestrovar entries stand side by side, this folder's and the old one. Only the entry
         // named on the command line may go, and both records stay because they belong to the
         // other.
         WriteFileBytes(root + "/LORD/3RDPARTY.DAT",
                        kSandboxRegistry + kSandboxEntry + old_entry);
       },
       {"--uninstall", "--lord-dir", "C:\\LORD", "--command-line",
        "C:\\OLD\\KESTO.EXE *"},
       0,
       kSandboxRegistry + kSandboxEntry,
       true,
       true},
      {"--command-line of an install under another drive map",
       [&](const std::string& root) {
         Record r = EncodeConfig({"C:\\OLD\\LORD\\", "C:\\OLD\\", "1/02/2026"});
         WriteFileBytes(root + "/DOORS/KESTO/KESTO.CFG",
                        std::string(r.begin(), r.end()));
         WriteFileBytes(root + "/LORD/3RDPARTY.DAT",
                        kSandboxRegistry + old_entry);
       },
       {"--uninstall", "--lord-dir", "C:\\LORD", "--command-line",
        "C:\\OLD\\KESTO.EXE *"},
       0,
       kSandboxRegistry,
       false,
       false},
      {"--lord-dir leaves the record of a second LORD folder standing",
       [](const std::string& root) {
         Installed(root);
         // Copied after the install, so LORD2 holds an entry and a record too. The module's own
         // record is then rewritten to name LORD2, and so must outlive an uninstall aimed at LORD.
         std::filesystem::copy(root + "/LORD", root + "/LORD2");
         Record r =
             EncodeConfig({"C:\\LORD2\\", "C:\\DOORS\\KESTO\\", "1/02/2026"});
         WriteFileBytes(root + "/DOORS/KESTO/KESTO.CFG",
                        std::string(r.begin(), r.end()));
       },
       {"--uninstall", "--lord-dir", "C:\\LORD"},
       0,
       kSandboxRegistry,
       true,
       false},
      {"--lord-dir where no entry is",
       [](const std::string& root) {
         // Only LORD has a record and the registry lacks the entry. The run is refused with 43,
         // and the record must still be there afterwards.
         WriteFileBytes(root + "/LORD/KESTO.CFG", SandboxRecord());
       },
       {"--uninstall", "--lord-dir", "C:\\LORD"},
       43,
       kSandboxRegistry,
       false,
       true},
      {"--lord-dir of a folder that is not there",
       Installed,
       {"--uninstall", "--lord-dir", "C:\\GONE"},
       46,
       kSandboxRegistry + kSandboxEntry,
       true,
       true},
      {"--forget while the entry stands",
       Installed,
       {"--uninstall", "--forget"},
       55,
       kSandboxRegistry + kSandboxEntry,
       true,
       true},
      {"--forget once the entry is gone",
       [](const std::string& root) {
         Installed(root);
         // The counterpart of the row before: with the entry gone, --forget may erase both
         // records, whereas with the entry standing it ends with 55 and touches nothing.
         WriteFileBytes(root + "/LORD/3RDPARTY.DAT", kSandboxRegistry);
       },
       {"--uninstall", "--forget"},
       0,
       kSandboxRegistry,
       false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    LayOutLordTree(root.path);
    c.arrange(root.path);
    // Taken after the row's own arrangement, so it is the exact state a refused run must leave
    // behind.
    const auto before = TreeBytes(root.path);
    std::vector<std::string> argv = {KESTOCFG_BINARY};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    RunOutcome r = RunProgram({.argv = argv,
                               .cwd = root.path + "/DOORS/KESTO",
                               .env = {{"KESTO_DRIVE_C", root.path}}});
    EXPECT_EQ(c.exit_code, r.exit_code) << r.out << r.err;
    EXPECT_EQ(c.registry, ReadFileBytes(root.path + "/LORD/3RDPARTY.DAT"));
    EXPECT_EQ(c.record_here,
              std::filesystem::exists(root.path + "/DOORS/KESTO/KESTO.CFG"));
    EXPECT_EQ(c.record_there,
              std::filesystem::exists(root.path + "/LORD/KESTO.CFG"));
    if (c.exit_code != 0) {
      // Stricter than the checks above: a failed run may not alter, add or remove a file anywhere
      // in the sandbox.
      EXPECT_EQ(before, TreeBytes(root.path));
      // The leading newline means the "kestocfg: " line has to follow at least one other line, so
      // a refusal gives its reason before this one.
      EXPECT_NE(std::string::npos, r.err.find("\nkestocfg: ")) << r.err;
    } else {
      // It names what it changed.
      EXPECT_TRUE(r.out.starts_with("removed the entry ") ||
                  r.out.find("\nerased ") != std::string::npos)
          << r.out;
    }
  }
}

}  // namespace
