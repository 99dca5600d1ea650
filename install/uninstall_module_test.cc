/*
 * Runs the interactive uninstall on a sandbox C: drive and checks the screen rows, the registry
 * bytes and the install records it leaves behind. The fixture lays out an installed module before
 * each test; a test then adjusts that layout, queues its keys up front and makes the call. An
 * empty key queue afterwards shows that the run really read the keys queued for it. Disk errors
 * come from a FaultyHostFs object created just before the call, and the last test walks such
 * errors one by one through the steps of the uninstall.
 */
#include "install/uninstall_module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "dos/dos_names.h"
#include "dos/file_lock.h"
#include "dos/host_fs.h"
#include "install/globals.h"
#include "install/install_record.h"
#include "install/outcome.h"
#include "output/text_layout.h"
#include "runtime/io_error.h"
#include "runtime/program_end.h"
#include "term/console.h"
#include "tests/support/drive_settings.h"
#include "tests/support/expect_end.h"
#include "tests/support/faulty_host_fs.h"
#include "tests/support/fresh_start_test.h"
#include "tests/support/lord_sandbox.h"
#include "tests/support/scripted_terminal.h"

namespace {

namespace fs = std::filesystem;

// Only the LORD folder varies; the module folder and the date are fixed, so two calls with the
// same folder give equal bytes and the result can also serve as the expected content of an
// untouched record.
std::string RecordBytes(const std::string& lord_dir) {
  Record r = EncodeConfig({lord_dir, "C:\\DOORS\\KESTO\\", "12/22/2026"});
  return std::string(r.begin(), r.end());
}

// An installed module: the registry holds our entry, both records exist.
struct UninstallTest : FreshStartTest {
  // Some tests call this again in mid-test to get the installed state back. It rewrites the
  // registry and both records but removes nothing, so extra files of an earlier round stay.
  void SetUp() override {
    // Written without the closing backslash that the records carry, so a test can tell whether
    // LordDir was taken over from the record ("C:\\LORD\\") or left alone ("C:\\LORD").
    LordDir = "C:\\LORD";
    HomeDir = CurrentDirectory() + "\\";
    sb.Write("LORD/3RDPARTY.DAT", kSandboxRegistry + kSandboxEntry);
    sb.Write("LORD/KESTO.CFG", RecordBytes("C:\\LORD\\"));
    sb.Write("DOORS/KESTO/KESTO.CFG", RecordBytes("C:\\LORD\\"));
  }
  LordSandbox sb;
};

// The registry entry and the record in the LORD folder are still there: the missing record in the
// module's own folder is enough for the answer "not installed".
TEST_F(UninstallTest, NotInstalledHere) {
  fs::remove(sb.Host("DOORS/KESTO/KESTO.CFG"));
  term.Type("x");
  UninstallModule();
  const Screen& s = term.last_shown;
  EXPECT_EQ(RowText(s, 5), CenterText("You haven't installed the Kestrovar"));
  EXPECT_EQ(RowText(s, 6),
            CenterText("yet, so it's impossible to uninstall it!"));
  // The text has 35 characters, and CenterText puts 23 blanks before it, so column 23 is the last
  // blank: the padding is written in the green of the text.
  EXPECT_EQ(CellAt(s, 23, 5).attr, 0x02);
  EXPECT_EQ(RowText(s, 7), Pad(""));
  EXPECT_EQ(RowText(s, 8), Pad(""));
  EXPECT_EQ(RowText(s, 9), Pad("<MORE>"));
  EXPECT_EQ(sb.Read("LORD/3RDPARTY.DAT"), kSandboxRegistry + kSandboxEntry);
}

// A failed lookup must not pass for a missing record, or the user would be told that nothing is
// installed while the entry still stands in the registry.
TEST_F(UninstallTest, AFolderThatCannotBeListedIsNotANotInstalled) {
  // "kesto.cfg" is looked for as KESTO.CFG through the folder's listing.
  FaultyHostFs faulty;
  faulty.FailAlways(HostOp::kListDir, EMFILE);
  // Starts from success, so the file error checked below can only have been set by the call.
  SetOutcome(Outcome::kDone);
  term.Type("x");
  UninstallModule();
  // The "x" went to a pause after the message; the question whether to uninstall was not reached.
  EXPECT_TRUE(term.keys.empty());
  EXPECT_EQ(RowText(5), Pad("Problem: this folder can't be read: too many open "
                            "files (code 4)."));
  EXPECT_EQ(RowText(6), Pad("Nothing has been changed."));
  EXPECT_EQ(OutcomeExitCode(), static_cast<int>(Outcome::kFileError));
  EXPECT_EQ(sb.Read("LORD/3RDPARTY.DAT"), kSandboxRegistry + kSandboxEntry);
  EXPECT_TRUE(sb.Exists("DOORS/KESTO/KESTO.CFG"));
}

TEST_F(UninstallTest, AModuleFileInAFolderThatCannotBeListedIsAnError) {
  // Found only through the listing: no file of the exact name.
  std::filesystem::remove(sb.Host("DOORS/KESTO/KESTO.EXE"));
  sb.Write("DOORS/KESTO/kesto.exe", "exe");
  FaultyHostFs faulty;
  faulty.FailAlways(HostOp::kListDir, EIO);
  // The lower-case file can be matched to the DOS name only through the listing. With the listing
  // failing, "not there" (which shows no line) and "there" can't be told apart, so the result has
  // to be an error line.
  RemoveModuleFile("KESTO.EXE");
  EXPECT_EQ(RowText(TheConsole().screen, 1),
            Pad("Removing KESTO.EXE......Error!"));
  EXPECT_TRUE(sb.Exists("DOORS/KESTO/kesto.exe"));
}

TEST_F(UninstallTest, EnterOrNAtTheFirstQuestionChangesNothing) {
  // Enter takes the default N. In "qn" the q is no valid answer and is skipped, and the n then
  // answers.
  for (const char* keys : {"\r", "qn"}) {
    // A fresh screen for each round puts the prompt on row 6 again.
    StartTestConsole(term);
    term.Type(keys);
    UninstallModule();
    EXPECT_TRUE(term.keys.empty()) << keys;
    // No time was spent waiting, as would happen for a locked registry: the refusal comes before
    // the registry is touched.
    EXPECT_EQ(term.slept_ms, 0);
    const std::string prompt =
        "Are you sure you want to uninstall The Kestrovar [N]? ";
    // Enter leaves no echo, while n is echoed as a capital N. The skipped q must not show up
    // either.
    EXPECT_EQ(RowText(6), Pad(keys[0] == '\r' ? prompt : prompt + "N")) << keys;
    EXPECT_EQ(sb.Read("LORD/3RDPARTY.DAT"), kSandboxRegistry + kSandboxEntry);
    EXPECT_TRUE(sb.Exists("DOORS/KESTO/KESTO.CFG"));
    EXPECT_TRUE(sb.Exists("LORD/KESTO.CFG"));
  }
}

TEST_F(UninstallTest, UninstallKeepingTheModulesFiles) {
  LordDir = "C:\\OTHER\\";  // the record decides where LORD is
  sb.Write("DOORS/KESTO/KESTO.EXE", "exe");
  // The y confirms, the x ends the <MORE> pause, and Enter takes the default N at the second
  // question, which keeps the module's files.
  term.Type("y").Type("x").Type("\r");
  UninstallModule();
  EXPECT_TRUE(term.keys.empty());
  const Screen& s = TheConsole().screen;
  EXPECT_EQ(RowText(s, 6),
            Pad("Are you sure you want to uninstall The Kestrovar [N]? Y"));
  EXPECT_EQ(RowText(s, 7), Pad(""));
  EXPECT_EQ(RowText(s, 8),
            Pad("Searching 3RDPARTY.DAT for lines to remove.....Done."));
  // Column 11 is the first letter of the file name, after the 10 characters of "Searching ", in
  // white; column 48 is the D of "Done." in light green.
  EXPECT_EQ(CellAt(s, 11, 8).attr, 0x0F);
  EXPECT_EQ(CellAt(s, 48, 8).attr, 0x0A);
  EXPECT_EQ(RowText(s, 9), Pad("Removing KESTO.CFG...............Done."));
  // The screen as it stood at the second key read, the pause. The prompt is blanked once the key
  // comes, so the final screen checked next has an empty row 11.
  EXPECT_EQ(RowText(term.shown[1], 11), Pad("<MORE>"));
  EXPECT_EQ(RowText(s, 11), Pad(""));
  EXPECT_EQ(RowText(s, 12),
            Pad("Do you want to remove all other files related to"));
  EXPECT_EQ(RowText(s, 13), Pad("the Kestrovar now?  This icludes EXE's,"));
  EXPECT_EQ(RowText(s, 14), Pad("DOC's, DAT's, etc."));
  EXPECT_EQ(RowText(s, 15), Pad("Please Choose [N]? "));
  EXPECT_EQ(CursorRow(), 16);

  // The closing backslash shows that the folder came from the record and replaced the wrong one
  // set above.
  EXPECT_EQ(LordDir, "C:\\LORD\\");
  EXPECT_EQ(sb.Read("LORD/3RDPARTY.DAT"), kSandboxRegistry);
  EXPECT_FALSE(sb.Exists("DOORS/KESTO/KESTO.CFG"));
  EXPECT_FALSE(sb.Exists("LORD/KESTO.CFG"));
  EXPECT_TRUE(sb.Exists("DOORS/KESTO/KESTO.EXE"));
  EXPECT_EQ(std::distance(fs::directory_iterator(sb.Host("LORD")),
                          fs::directory_iterator()),
            4);  // LORD.EXE, LORD.DAT, 3RDPARTY.DAT, lognow.txt: no copy left
}

// The lines around the entry at the end of the registry stay as they were:
// a comment where its name line would be, an odd line after it.
TEST_F(UninstallTest, TheLastLinesOfTheRegistryStayAsTheyWere) {
  const std::string ours = "C:\\DOORS\\KESTO\\KESTO.EXE *\r\n";
  struct Case {
    const char* what;
    std::string before, after;
  } cases[] = {
      {"our command line, then a comment",
       kSandboxRegistry + ours + "; the end\r\n",
       kSandboxRegistry + std::string("; the end\r\n")},
      {"a lonely last line", kSandboxRegistry + kSandboxEntry + "lonely\r\n",
       kSandboxRegistry + std::string("lonely\r\n")},
  };
  // In the first case the line after the command line is a comment and not the entry's name, so
  // just one line may go. In the second the entry's two lines go and the stray line behind them
  // stays.
  for (const Case& c : cases) {
    sb.Write("LORD/3RDPARTY.DAT", c.before);
    // The uninstall of the round before erased this record, and without it the next round would
    // stop at "not installed".
    sb.Write("DOORS/KESTO/KESTO.CFG", RecordBytes("C:\\LORD\\"));
    StartTestConsole(term);
    term.Type("y").Type("x").Type("\r");
    UninstallModule();
    EXPECT_TRUE(term.keys.empty()) << c.what;
    EXPECT_EQ(RowText(TheConsole().screen, 8),
              Pad("Searching 3RDPARTY.DAT for lines to remove.....Done."))
        << c.what;
    EXPECT_EQ(sb.Read("LORD/3RDPARTY.DAT"), c.after) << c.what;
    EXPECT_FALSE(sb.Exists("DOORS/KESTO/KESTO.CFG")) << c.what;
  }
}

TEST_F(UninstallTest, RemovingTheModulesFilesEndsWithCode10) {
  sb.Write("DOORS/KESTO/KESTO.EXE", "exe");
  sb.Write("DOORS/KESTO/KESTO.DOC", "doc");
  sb.Write("DOORS/KESTO/README.TXT", "stays");
  // A directory that bears the name must be neither deleted nor reported; the empty row 18 below
  // shows that it got no progress line.
  fs::create_directory(sb.Host("DOORS/KESTO/KESTO.USR"));  // not a file
  fs::remove(sb.Host("LORD/KESTO.CFG"));  // a missing copy changes nothing
  term.Type("y").Type("x").Type("y");
  // With the files gone the program can't go on, so UninstallModule doesn't return here but ends
  // the program; EndsProgram catches that end and compares its code.
  EXPECT_TRUE(EndsProgram(10, [] { UninstallModule(); }));
  const Screen& s = TheConsole().screen;
  EXPECT_EQ(RowText(s, 15), Pad("Please Choose [N]? Y"));
  EXPECT_EQ(RowText(s, 16), Pad("Removing KESTO.DOC......Done."));
  EXPECT_EQ(RowText(s, 17), Pad("Removing KESTO.EXE......Done."));
  EXPECT_EQ(RowText(s, 18), Pad(""));
  // "Removing " takes 9 columns, so column 10 begins the file name. Name and dots fill columns 10
  // to 24, and "Done." begins at 25.
  EXPECT_EQ(CellAt(s, 10, 16).attr, 0x0F);
  EXPECT_EQ(CellAt(s, 25, 16).attr, 0x0A);
  EXPECT_FALSE(sb.Exists("DOORS/KESTO/KESTO.EXE"));
  EXPECT_FALSE(sb.Exists("DOORS/KESTO/KESTO.DOC"));
  EXPECT_TRUE(sb.Exists("DOORS/KESTO/README.TXT"));
  EXPECT_TRUE(sb.Exists("DOORS/KESTO/KESTO.USR"));
}

TEST_F(UninstallTest, AFileThatCannotGoShowsErrorAndTheNextIsTried) {
  sb.Write("DOORS/KESTO/FILE_ID.DIZ", "diz");
  sb.Write("DOORS/KESTO/HISTORY.DOC", "doc");
  // On a POSIX host the right to delete a file hangs on its folder, not on its own mode. The
  // "Error!" below therefore shows that the read-only mark is honoured as DOS would.
  fs::permissions(sb.Host("DOORS/KESTO/FILE_ID.DIZ"), fs::perms(0444));
  term.Type("y").Type("x").Type("Y");
  EXPECT_TRUE(EndsProgram(10, [] { UninstallModule(); }));
  const Screen& s = TheConsole().screen;
  EXPECT_EQ(RowText(s, 16), Pad("Removing FILE_ID.DIZ......Error!"));
  EXPECT_EQ(CellAt(s, 27, 16).attr, 0x04);
  EXPECT_EQ(RowText(s, 17), Pad("Removing HISTORY.DOC......Done."));
  EXPECT_TRUE(sb.Exists("DOORS/KESTO/FILE_ID.DIZ"));
  EXPECT_FALSE(sb.Exists("DOORS/KESTO/HISTORY.DOC"));
}

// The records must outlive a failed search: they are what a later uninstall starts from, and the
// entry may still stand in a form that wasn't recognised. The second question isn't asked, so two
// keys are enough.
TEST_F(UninstallTest, EntryNotFound) {
  sb.Write("LORD/3RDPARTY.DAT", kSandboxRegistry);
  term.Type("y").Type("x");
  UninstallModule();
  EXPECT_TRUE(term.keys.empty());
  const Screen& s = term.last_shown;
  EXPECT_EQ(RowText(s, 8),
            Pad("Searching 3RDPARTY.DAT for lines to remove...Problem:"));
  EXPECT_EQ(CellAt(s, 46, 8).attr, 0x04);
  EXPECT_EQ(RowText(s, 9), Pad(""));
  EXPECT_EQ(RowText(s, 10),
            Pad("  The correct lines in the 3RDPARTY.DAT file weren't found."));
  EXPECT_EQ(RowText(s, 11), Pad("You will need to remove them manually."));
  EXPECT_EQ(RowText(s, 13), Pad("<MORE>"));
  EXPECT_EQ(sb.Read("LORD/3RDPARTY.DAT"), kSandboxRegistry);
  EXPECT_TRUE(sb.Exists("DOORS/KESTO/KESTO.CFG"));
  EXPECT_TRUE(sb.Exists("LORD/KESTO.CFG"));
}

TEST_F(UninstallTest, EntryFoundInTheLogicalOrThePhysicalForm) {
  // Started through the link KESTO2 to the module's folder: the registry
  // entry of an install made through the link, or from the folder itself,
  // is this module's.
  fs::create_directory_symlink(sb.Host("DOORS/KESTO"), sb.Host("DOORS/KESTO2"));
  // Has to be set before StartDosNames runs, which works out the DOS name of the current folder;
  // the assertion on HomeDir below makes sure that the link's name was taken.
  ScopedEnvVar pwd("PWD", sb.Host("DOORS/KESTO2"));
  std::string message;
  ASSERT_TRUE(StartDosNames(&message)) << message;
  HomeDir = CurrentDirectory() + "\\";
  ASSERT_EQ(HomeDir, "C:\\DOORS\\KESTO2\\");
  // An entry with the same program file and the same name line but another folder. It stands
  // before ours, so a search that went by the name alone would take out the wrong one.
  const std::string other = "C:\\ELSE\\KESTO.EXE *\r\nKestrovar\r\n";
  for (const std::string& entry :
       {kSandboxEntry,
        std::string("C:\\DOORS\\KESTO2\\KESTO.EXE *\r\nKestrovar\r\n")}) {
    StartTestConsole(term);
    sb.Write("LORD/3RDPARTY.DAT", kSandboxRegistry + other + entry);
    sb.Write("DOORS/KESTO/KESTO.CFG", RecordBytes("C:\\LORD\\"));
    term.Type("y").Type("x").Type("n");
    UninstallModule();
    EXPECT_TRUE(term.keys.empty()) << entry;
    EXPECT_EQ(sb.Read("LORD/3RDPARTY.DAT"), kSandboxRegistry + other) << entry;
  }
}

// Whatever the reason, a registry that can't be changed must leave both records in place, since
// the entry they belong to is still there.
TEST_F(UninstallTest, ARegistryThatCannotBeChangedSaysWhyAndPauses) {
  struct Case {
    const char* what;
    std::function<void(FaultyHostFs&)> arrange;
    std::string why;
  } cases[] = {
      {"the record names a missing folder",
       [&](FaultyHostFs&) {
         sb.Write("DOORS/KESTO/KESTO.CFG", RecordBytes("C:\\NOWHERE\\"));
       },
       "path not found (code 3)"},
      {"a read-only registry",
       [&](FaultyHostFs&) {
         fs::permissions(sb.Host("LORD/3RDPARTY.DAT"), fs::perms(0444));
       },
       "access denied (code 5)"},
      {"a read-only mount",
       [](FaultyHostFs& f) { f.FailAlways(HostOp::kOpen, EROFS, "/LORD/3RD"); },
       "access denied (code 5)"},
  };
  // Each round first undoes the one before: the record names the real folder again and the
  // registry is writable. Only then is the case arranged, as it may overwrite either of the two.
  for (const Case& c : cases) {
    StartTestConsole(term);
    sb.Write("DOORS/KESTO/KESTO.CFG", RecordBytes("C:\\LORD\\"));
    fs::permissions(sb.Host("LORD/3RDPARTY.DAT"), fs::perms(0644));
    FaultyHostFs faulty;
    c.arrange(faulty);
    term.Type("y").Type("x");
    UninstallModule();
    // Ends the injected fault before the files are looked at, so the checks see the disk as it is.
    faulty.Heal();
    EXPECT_TRUE(term.keys.empty()) << c.what;
    const Screen& s = term.last_shown;
    EXPECT_EQ(RowText(s, 8),
              Pad("Searching 3RDPARTY.DAT for lines to remove..."))
        << c.what;
    EXPECT_EQ(RowText(s, 9),
              Pad("3RDPARTY.DAT can't be changed here: " + c.why + "."))
        << c.what;
    EXPECT_EQ(RowText(s, 11), Pad("<MORE>")) << c.what;
    fs::permissions(sb.Host("LORD/3RDPARTY.DAT"), fs::perms(0644));
    EXPECT_EQ(sb.Read("LORD/3RDPARTY.DAT"), kSandboxRegistry + kSandboxEntry)
        << c.what;
    EXPECT_TRUE(sb.Exists("DOORS/KESTO/KESTO.CFG")) << c.what;
    EXPECT_TRUE(sb.Exists("LORD/KESTO.CFG")) << c.what;
    // Five are the four files the LORD folder holds without an install and the KESTO.CFG copy,
    // which stays because the uninstall was refused.
    EXPECT_EQ(std::distance(fs::directory_iterator(sb.Host("LORD")),
                            fs::directory_iterator()),
              5)
        << c.what;  // no temporary file left
  }
}

TEST_F(UninstallTest, ARecordHereThatDoesNotOpenIsNamedAsTheCause) {
  // Read-only, as DOS holds it for everyone: the registry is looked for
  // under C:\LORD, and not found there.
  sb.Write("DOORS/KESTO/KESTO.CFG", RecordBytes("C:\\LORD\\"));
  // The owner could still read the file, but the record is opened for reading and writing, and
  // that fails on a read-only file.
  fs::permissions(sb.Host("DOORS/KESTO/KESTO.CFG"), fs::perms(0444));
  term.Type("y").Type("x");
  UninstallModule();
  EXPECT_TRUE(term.keys.empty());
  const Screen& s = term.last_shown;
  EXPECT_EQ(
      RowText(s, 9),
      Pad("3RDPARTY.DAT can't be changed here: file not found (code 2)."));
  // The failed search alone would mislead the user: these two rows tell that the record was passed
  // over, which is why its folder wasn't searched.
  EXPECT_EQ(RowText(s, 10),
            Pad("KESTO.CFG here can't be opened for reading and "
                "writing: access denied (code 5),"));
  EXPECT_EQ(RowText(s, 11), Pad("so the LORD folder it names was not used."));
  EXPECT_EQ(RowText(s, 13), Pad("<MORE>"));
  EXPECT_EQ(sb.Read("LORD/3RDPARTY.DAT"), kSandboxRegistry + kSandboxEntry);
  EXPECT_TRUE(sb.Exists("DOORS/KESTO/KESTO.CFG"));
}

TEST_F(UninstallTest, ARecordHereNoInstallWroteIsRefusedBeforeTheSearch) {
  // The module's folder is the BBS account's to write: the record may name
  // a host folder off every drive, or be another's file by a hard link.
  struct Case {
    const char* what;
    std::function<void()> lay_out;
    std::vector<std::string> rows;  // from row 8 on
  } cases[] = {
      {"a host folder",
       [&] {
         sb.Write("DOORS/KESTO/KESTO.CFG", RecordBytes(sb.Host("LORD") + "/"));
       },
       {"Problem: KESTO.CFG here names no LORD folder as the install writes "
        "it (a drive",
        "letter and DOS names).",
        "Please remove it by hand. Nothing has been changed."}},
      {"a hard link",
       [&] {
         // The old record has to go first, because creating a hard link fails when the new name
         // exists.
         fs::remove(sb.Host("DOORS/KESTO/KESTO.CFG"));
         fs::create_hard_link(sb.Host("LORD/KESTO.CFG"),
                              sb.Host("DOORS/KESTO/KESTO.CFG"));
       },
       {"Problem: KESTO.CFG here has 2 hard links: it may be another's file, "
        "so it was",
        "not read.", "Please remove it by hand. Nothing has been changed."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Lays out the good state again for each case; lay_out then spoils only the record.
    SetUp();
    SetOutcome(Outcome::kDone);
    c.lay_out();
    // Read after lay_out, so the check below proves that the refused record itself was left byte
    // for byte as it was.
    const std::string record = sb.Read("DOORS/KESTO/KESTO.CFG");
    term.Type("y").Type("x");
    UninstallModule();
    EXPECT_TRUE(term.keys.empty());
    const Screen& s = term.last_shown;
    for (std::size_t i = 0; i < c.rows.size(); ++i)
      EXPECT_EQ(RowText(s, 8 + static_cast<int>(i)), Pad(c.rows[i]));
    EXPECT_EQ(CellAt(s, 10, 8).attr, 0x0F);
    EXPECT_EQ(RowText(s, 13), Pad("<MORE>"));
    EXPECT_EQ(OutcomeExitCode(), static_cast<int>(Outcome::kFileError));
    // Still without the closing backslash: the folder named by the refused record was not taken
    // over.
    EXPECT_EQ(LordDir, "C:\\LORD");
    EXPECT_EQ(sb.Read("LORD/3RDPARTY.DAT"), kSandboxRegistry + kSandboxEntry);
    EXPECT_EQ(sb.Read("DOORS/KESTO/KESTO.CFG"), record);
    EXPECT_EQ(sb.Read("LORD/KESTO.CFG"), RecordBytes("C:\\LORD\\"));
    // Takes the name away and so breaks the hard link; otherwise a later write to the one record
    // would also change the other.
    fs::remove(sb.Host("DOORS/KESTO/KESTO.CFG"));
  }
}

TEST_F(UninstallTest, ALockedRegistryIsWaitedForThenLeftAlone) {
  FileLock other;
  // The lock is taken without waiting and held until the end of the test. Both sides run in one
  // process, so the test needs locks that exclude each other even there.
  ASSERT_EQ(LockFile(other, "C:\\LORD\\3RDPARTY.DAT", 0, PauseForLock), 0);
  term.Type("y").Type("x");
  UninstallModule();
  // The uninstall gives up after ten seconds and less than one more, counted by the scripted
  // terminal.
  EXPECT_GE(term.slept_ms, 10000);
  EXPECT_LT(term.slept_ms, 11000);
  const Screen& s = term.last_shown;
  EXPECT_EQ(RowText(s, 9),
            Pad("Another program is changing 3RDPARTY.DAT right now, so "
                "nothing"));
  EXPECT_EQ(RowText(s, 10),
            Pad("has been changed. Please try again in a moment."));
  EXPECT_EQ(RowText(s, 12), Pad("<MORE>"));
  EXPECT_EQ(sb.Read("LORD/3RDPARTY.DAT"), kSandboxRegistry + kSandboxEntry);
  EXPECT_TRUE(sb.Exists("DOORS/KESTO/KESTO.CFG"));
}

// When the folder sync fails the rename has already put the new registry in place. The uninstall
// therefore warns and goes on to erase the records, instead of keeping records for an entry that
// is gone.
TEST_F(UninstallTest, AFailedFolderSyncAfterTheRenameSaysWhatIsDone) {
  FaultyHostFs faulty;
  faulty.FailNext(HostOp::kSyncDir, EIO);
  term.Type("y").Type("x").Type("n");
  UninstallModule();
  EXPECT_TRUE(term.keys.empty());
  EXPECT_EQ(RowText(8),
            Pad("Searching 3RDPARTY.DAT for lines to remove.....Done."));
  EXPECT_EQ(RowText(9), Pad("3RDPARTY.DAT was changed, but the folder could "
                            "not be synced: code 160."));
  // One row lower than in an undisturbed run, where this line stands on row 9: the warning took
  // that row.
  EXPECT_EQ(RowText(10), Pad("Removing KESTO.CFG...............Done."));
  EXPECT_EQ(sb.Read("LORD/3RDPARTY.DAT"), kSandboxRegistry);
  EXPECT_FALSE(sb.Exists("DOORS/KESTO/KESTO.CFG"));
  EXPECT_FALSE(sb.Exists("LORD/KESTO.CFG"));
}

TEST_F(UninstallTest, EmptyRecordIsRuntimeError100) {
  sb.Write("DOORS/KESTO/KESTO.CFG", "");
  // No key for a pause is queued: reading the empty record ends the program right after the
  // confirmation, before the registry is opened for change.
  term.Type("y");
  EXPECT_TRUE(EndsWithRuntimeError(100, [] { UninstallModule(); }));
  EXPECT_EQ(sb.Read("LORD/3RDPARTY.DAT"), kSandboxRegistry + kSandboxEntry);
}

}  // namespace

namespace {

// Sorted, because a directory iterator promises no order and the lists are compared as a whole.
std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// Every write, sync, close and rename the uninstall makes fails in turn, and
// every open: the registry is the old one or the new one, never in between,
// no copy is left beside it, and once the fault is gone the uninstall (or,
// where the registry was changed already, an install and then an uninstall)
// leaves the game as it was before the install.
TEST_F(UninstallTest, FaultTable) {
  struct Fault {
    HostOp op;
    int err;
  } faults[] = {
      {HostOp::kOpen, EROFS},    {HostOp::kOpen, EACCES},
      {HostOp::kWrite, ENOSPC},  {HostOp::kWrite, EIO},
      {HostOp::kFsync, ENOSPC},  {HostOp::kFsync, EIO},
      {HostOp::kClose, EIO},     {HostOp::kRename, EIO},
      {HostOp::kRename, ENOSPC}, {HostOp::kSyncDir, EIO},
      {HostOp::kUnlink, EIO},    {HostOp::kFchown, EIO},
  };
  const std::string installed = kSandboxRegistry + kSandboxEntry;
  const std::vector<std::string> lord_before = NamesIn(sb.Host("LORD"));
  // Each is part of a path and stops at the dot, so it also matches a file with the same stem and
  // another extension beside the real one.
  for (const char* file : {"LORD/3RDPARTY.", "LORD/KESTO.", "KESTO/KESTO."}) {
    for (const Fault& fault : faults) {
      // Lets `skip` matching calls pass and fails the next. If a run opens a file twice, skips 0
      // and 1 hit and skip 2 doesn't, which ends the loop, so no call count has to be kept here.
      for (int skip = 0;; ++skip) {
        const std::string row = std::string(file) + " " + HostOpName(fault.op) +
                                " " + std::strerror(fault.err) + " #" +
                                std::to_string(skip);
        SetUp();
        StartTestConsole(term);
        // A run that was cut short by the fault leaves keys unread, and they would answer the
        // questions of the next run.
        term.keys.clear();
        term.Type("y").Type("x").Type("n");
        int code = 0;
        bool hit = false;
        {
          FaultyHostFs faulty;
          faulty.FailNext(fault.op, fault.err, skip, file);
          try {
            UninstallModule();
          } catch (const ProgramEnd& end) {
            code = end.exit_code;
            EXPECT_FALSE(end.message.empty()) << row;
          }
          // The fault is dropped from the list when it strikes, so an empty list means a hit. It
          // must be read before `faulty` goes out of scope.
          hit = faulty.faults.empty();
        }
        if (!hit) break;
        const std::string registry = sb.Read("LORD/3RDPARTY.DAT");
        EXPECT_TRUE(registry == installed || registry == kSandboxRegistry)
            << row << ": " << registry;
        if (code != 0) {
          // The same errno can map to different DOS codes for a write and for other calls, and the
          // row doesn't say which kind ended the program, so either is accepted.
          EXPECT_TRUE(code == DosErrorOf(fault.err, IoKind::kWrite) ||
                      code == DosErrorOf(fault.err, IoKind::kOther))
              << row << ": " << code;
        }
        // No copy left behind, whatever happened.
        std::vector<std::string> lord = NamesIn(sb.Host("LORD"));
        // The copy may be gone or still there, depending on where the fault struck, so it is left
        // out on both sides; any other extra name is a leftover.
        lord.erase(std::remove(lord.begin(), lord.end(), "KESTO.CFG"),
                   lord.end());
        std::vector<std::string> want = lord_before;
        want.erase(std::remove(want.begin(), want.end(), "KESTO.CFG"),
                   want.end());
        EXPECT_EQ(lord, want) << row;

        // Once the fault is gone.
        if (registry == kSandboxRegistry &&
            sb.Exists("DOORS/KESTO/KESTO.CFG")) {
          // The records outlived the entry: install again first.
          sb.Write("LORD/3RDPARTY.DAT", installed);
        }
        StartTestConsole(term);
        term.keys.clear();
        term.Type("y").Type("x").Type("n");
        UninstallModule();
        if (registry == installed || sb.Exists("DOORS/KESTO/KESTO.CFG")) {
          EXPECT_EQ(sb.Read("LORD/3RDPARTY.DAT"), kSandboxRegistry) << row;
        }
        EXPECT_FALSE(sb.Exists("DOORS/KESTO/KESTO.CFG")) << row;
        // The LORD folder's copy is passed over when it does not open, and
        // an install writes over one left behind.
        if (std::string(file) != "LORD/KESTO.") {
          EXPECT_FALSE(sb.Exists("LORD/KESTO.CFG")) << row;
        }
      }
    }
  }
}
