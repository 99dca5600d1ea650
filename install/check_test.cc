/*
 * Builds small DOS trees on disk, runs CheckInstallation on them and compares the findings: their
 * codes, severities, messages, mending commands and exit codes. A typical case starts from a new
 * LordSandbox, arranges some files, runs the check, then compares the list as text through Codes
 * or picks out one finding with Find. The check also depends on state outside its request, the
 * drive settings and the current folder, so tests that change these hold a scoped guard while the
 * check runs. The last tests cover drive roots, case twins and the longest names DOS takes.
 */
#include "install/check.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "install/install_record.h"
#include "install/module_folder.h"
#include "install/outcome.h"
#include "tests/support/drive_settings.h"
#include "tests/support/faulty_host_fs.h"
#include "tests/support/lord_sandbox.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Goes through EncodeConfig, so a test's record has the layout of a real one. The shared default
// date lets a case change one field and leave the rest equal.
std::string RecordBytes(const std::string& lord, const std::string& module,
                        const std::string& date = "12/22/2026") {
  Record r = EncodeConfig({lord, module, date});
  return std::string(r.begin(), r.end());
}

const std::string kRecord = RecordBytes("C:\\LORD\\", "C:\\DOORS\\KESTO\\");

// Leaves what a finished install leaves: the entry behind the other modules' lines and the same
// record in both folders. Cases call it first and then damage one part; called later it would
// write that part whole again.
void Installed(LordSandbox& s) {
  s.Write("LORD/3RDPARTY.DAT", kSandboxRegistry + kSandboxEntry);
  s.Write("LORD/KESTO.CFG", kRecord);
  s.Write("DOORS/KESTO/KESTO.CFG", kRecord);
}

// One "severity code" line per finding, in order, so a single string comparison catches a missing,
// extra, misplaced or wrongly graded finding. Messages are left out because many hold host paths.
std::string Codes(const std::vector<Finding>& findings) {
  std::string s;
  for (const Finding& f : findings)
    s += std::string(SeverityName(f.severity)) + " " + f.code + "\n";
  return s;
}

// The first finding with this code, or null. The pointer reaches into the caller's vector, so
// callers keep the result of the check in a local variable instead of passing the call itself.
const Finding* Find(const std::vector<Finding>& findings,
                    const std::string& code) {
  for (const Finding& f : findings)
    if (f.code == code) return &f;
  return nullptr;
}

// One row of the table below. A row with an empty code ends after the list of codes; one with a
// code but an empty message asks no more than that the finding is there.
struct Case {
  const char* name;
  std::function<void(LordSandbox&)> arrange;
  // Empty sends the check to the record in this folder for the LORD folder, so such rows depend on
  // what arrange left in DOORS/KESTO/KESTO.CFG.
  std::string lord_dir;
  std::string expected;      // severity and code of each finding, in order
  std::string code = "";     // a finding whose message is checked
  std::string message = "";  // its message
  // For messages that go on with a host path, which differs from one sandbox to the next.
  bool prefix = false;       // or how it begins
};

constexpr const char* kFresh =
    "note drive\nnote home-dir\nnote lord-dir\nnote lord-files\n"
    "note not-installed\n";
// The notes for sound drives and folders, which come before anything about the registry and the
// records. Rows where the LORD folder has a fault of its own, or was not found at all, spell out
// their list instead.
constexpr const char* kHead =
    "note drive\nnote home-dir\nnote lord-dir\nnote lord-files\n";

TEST(CheckInstallation, ReportsEachFindingOnItsOwnSandbox) {
  const Case cases[] = {
      {"a fresh LORD game", [](LordSandbox&) {}, "C:\\LORD", kFresh,
       "not-installed",
       "Kestrovar is not installed in C:\\LORD\\ from this folder"},
      {"a LORD folder typed as a host path, in lower case", [](LordSandbox&) {},
       "", kFresh, "lord-dir", "LORD folder C:\\LORD\\ (", true},
      {"nothing named, nothing installed", [](LordSandbox&) {}, "",
       "note drive\nnote home-dir\nnote not-installed\n", "not-installed",
       "no KESTO.CFG here, so Kestrovar is not installed from this folder; "
       "name a LORD folder (kestocfg --check 'C:\\LORD') to check it"},
      {"an install that is whole", Installed, "",
       std::string(kHead) + "note registry-entry\nnote records\n", "records",
       "both KESTO.CFG agree with 3RDPARTY.DAT: LORD folder C:\\LORD\\, module "
       "folder C:\\DOORS\\KESTO\\, installed 12/22/2026"},
      {"a missing LORD.DAT",
       [](LordSandbox& s) { fs::remove(s.Host("LORD/LORD.DAT")); }, "C:\\LORD",
       "note drive\nnote home-dir\nnote lord-dir\nerror lord-file-missing\n"
       "note not-installed\n",
       "lord-file-missing",
       "C:\\LORD\\LORD.DAT is missing: this is not a LORD folder"},
      {"a LORD folder DOS can't use",
       [](LordSandbox& s) { fs::rename(s.Host("LORD"), s.Host("LORD GAME")); },
       "C:\\LORD GAME",
       "note drive\nnote home-dir\nnote lord-dir\nerror lord-dir-unusable\n"
       "note lord-files\nnote not-installed\n",
       "lord-dir-unusable", ""},
      {"a registry with Unix line ends",
       [](LordSandbox& s) {
         // With no CR in it the file counts as one line, and one is odd, so the line count is
         // reported too. It is a warning beside the error that explains it, but an error where it
         // stands alone, as in the row with an odd number of lines.
         s.Write("LORD/3RDPARTY.DAT", "C:\\DOORS\\B\\B.EXE *\nBarak\n");
       },
       "C:\\LORD",
       std::string(kHead) +
           "error registry-unix-line-ends\nwarning registry-odd-line-count\n"
           "note not-installed\n",
       "registry-unix-line-ends",
       "3RDPARTY.DAT has Unix line ends (LF): LORD reads the whole file as one "
       "line. Convert it to DOS line ends (CR LF), for example with unix2dos, "
       "and install again."},
      {"a registry behind a byte order mark",
       [](LordSandbox& s) {
         // The mark is three bytes put in front of a registry that is otherwise good, so both
         // findings come from the mark alone.
         s.Write("LORD/3RDPARTY.DAT",
                 std::string("\xEF\xBB\xBF") + kSandboxRegistry);
       },
       "C:\\LORD",
       std::string(kHead) +
           "error registry-byte-order-mark\nwarning registry-odd-line-count\n"
           "note not-installed\n",
       "registry-byte-order-mark", ""},
      {"a registry with text behind a Ctrl-Z",
       [](LordSandbox& s) {
         // The x's form one more line, which would make the count odd if it were counted. The
         // expected list has no odd-line-count finding, as the text ends at the Ctrl-Z.
         s.Write("LORD/3RDPARTY.DAT", kSandboxRegistry + std::string("\x1A") +
                                          std::string(200, 'x') + "\r\n");
       },
       "C:\\LORD",
       std::string(kHead) + "error registry-text-behind-ctrl-z\n"
                            "note not-installed\n",
       "registry-text-behind-ctrl-z", ""},
      {"a registry with an odd number of lines",
       [](LordSandbox& s) {
         // An entry is a pair of lines, the command line and then the name. This adds a command
         // line without its name to an even number of lines.
         s.Write("LORD/3RDPARTY.DAT",
                 kSandboxRegistry + std::string("C:\\LONE\\LONE.EXE *\r\n"));
       },
       "C:\\LORD",
       std::string(kHead) + "error registry-odd-line-count\n"
                            "note not-installed\n",
       "", ""},
      {"Kestrovar registered from another folder",
       [](LordSandbox& s) {
         // A complete entry, but its command line is not that of C:\DOORS\KESTO, so this folder
         // still counts as not installed.
         s.Write("LORD/3RDPARTY.DAT",
                 kSandboxRegistry +
                     std::string("C:\\OLD\\KESTO.EXE *\r\nKestrovar\r\n"));
       },
       "C:\\LORD",
       std::string(kHead) + "warning registry-other-entry\n"
                            "note not-installed\n",
       "registry-other-entry",
       "3RDPARTY.DAT lists Kestrovar for another folder: C:\\OLD\\KESTO.EXE *; "
       "an install from here is refused until it is taken out"},
      {"records without the entry",
       [](LordSandbox& s) {
         Installed(s);
         // Written after Installed, which would put the entry back. Both records stay, so the
         // missing entry is an error and not a plain "not-installed".
         s.Write("LORD/3RDPARTY.DAT", kSandboxRegistry);
       },
       "", std::string(kHead) + "error registry-entry-missing\n", "", ""},
      {"the LORD folder's record missing",
       [](LordSandbox& s) {
         Installed(s);
         // The record here is still whole and names C:\LORD, so the row can leave the LORD folder
         // out. Losing this copy is a warning.
         fs::remove(s.Host("LORD/KESTO.CFG"));
       },
       "", std::string(kHead) + "note registry-entry\nwarning record-missing\n",
       "record-missing",
       "C:\\LORD\\KESTO.CFG is missing: the uninstall goes on without it"},
      {"this folder's record missing, the entry there",
       [](LordSandbox& s) {
         Installed(s);
         // With this copy gone nothing here names the LORD folder, so the row must give it. The
         // loss is an error, unlike that of the other copy: an uninstall from this folder starts
         // from this record.
         fs::remove(s.Host("DOORS/KESTO/KESTO.CFG"));
       },
       "C:\\LORD",
       std::string(kHead) + "note registry-entry\nerror record-missing\n", "",
       ""},
      {"a short record here, nothing named",
       [](LordSandbox& s) {
         Installed(s);
         // 12 bytes are too few for the 768 of a record, so no LORD folder can be taken from it.
         // The list therefore ends here, without any finding on the LORD folder or the registry.
         s.Write("DOORS/KESTO/KESTO.CFG", std::string(12, '\0'));
       },
       "", "note drive\nnote home-dir\nerror record-short\n", "record-short",
       "KESTO.CFG here has 12 bytes, a record has 768: the uninstall would end "
       "with run-time error 100; it is no install record: remove it by hand, "
       "then check again"},
      {"a short record in the LORD folder",
       [](LordSandbox& s) {
         Installed(s);
         // An empty file counts as a short record, not as a missing one.
         s.Write("LORD/KESTO.CFG", "");
       },
       "", std::string(kHead) + "note registry-entry\nerror record-short\n", "",
       ""},
      {"records that disagree",
       [](LordSandbox& s) {
         Installed(s);
         // The folders are those of the other copy and the date alone differs: one unequal field
         // is enough for the records to disagree.
         s.Write("LORD/KESTO.CFG",
                 RecordBytes("C:\\LORD\\", "C:\\DOORS\\KESTO\\", "1/02/2026"));
       },
       "", std::string(kHead) + "note registry-entry\nerror records-disagree\n",
       "records-disagree",
       "the two KESTO.CFG disagree: here LORD folder C:\\LORD\\, module folder "
       "C:\\DOORS\\KESTO\\, installed 12/22/2026; in C:\\LORD\\ LORD folder "
       "C:\\LORD\\, module folder C:\\DOORS\\KESTO\\, installed 1/02/2026"},
      {"records of another module folder",
       [](LordSandbox& s) {
         Installed(s);
         // Both copies get the same bytes, or the finding would be that they disagree. The
         // registry still holds the entry of this folder, so the entry is found while the records
         // point elsewhere.
         std::string other = RecordBytes("C:\\LORD\\", "C:\\OLD\\");
         s.Write("LORD/KESTO.CFG", other);
         s.Write("DOORS/KESTO/KESTO.CFG", other);
       },
       "",
       std::string(kHead) + "note registry-entry\nerror record-module-dir\n",
       "record-module-dir",
       "KESTO.CFG names the module folder C:\\OLD\\, but this folder is "
       "C:\\DOORS\\KESTO\\: the module has moved, or the drive map is not "
       "the one of the install"},
      {"records of another LORD folder",
       [](LordSandbox& s) {
         Installed(s);
         std::string other = RecordBytes("C:\\GAME\\", "C:\\DOORS\\KESTO\\");
         s.Write("LORD/KESTO.CFG", other);
         s.Write("DOORS/KESTO/KESTO.CFG", other);
       },
       "C:\\LORD",
       std::string(kHead) + "note registry-entry\nerror record-lord-dir\n",
       "record-lord-dir",
       "KESTO.CFG names the LORD folder C:\\GAME\\, not C:\\LORD\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new sandbox for each row, so no row sees the files another one changed.
    LordSandbox sandbox;
    c.arrange(sandbox);
    CheckRequest request;
    request.lord_dir = c.lord_dir;
    // The host path isn't known until the sandbox exists, so this row is picked out by its name
    // and a rename of the row must keep "host path" in it. The folder on disk is LORD; asking for
    // "lord" also tests that case is ignored.
    if (std::string(c.name).find("host path") != std::string::npos)
      request.lord_dir = sandbox.Host("lord");
    std::vector<Finding> findings = CheckInstallation(request);
    if (!c.expected.empty()) {
      EXPECT_EQ(c.expected, Codes(findings));
    }
    if (c.code.empty()) continue;
    const Finding* f = Find(findings, c.code);
    // ASSERT leaves the whole test, so the rows after a failed one don't run; without it the lines
    // below would follow a null pointer.
    ASSERT_NE(nullptr, f) << Codes(findings);
    if (c.prefix) {
      EXPECT_TRUE(f->message.starts_with(c.message)) << f->message;
    } else if (!c.message.empty()) {
      EXPECT_EQ(c.message, f->message);
    }
  }
}

// A finding that one command mends carries it, with the drive options of
// the run in front, and each carries the exit code an install or uninstall
// would end with for it.
TEST(CheckInstallation, GivesTheCommandThatMendsAndTheExitCodeOfEach) {
  // The expected command and exit code are compared in all rows, so an empty command here means
  // that the finding must offer none.
  struct Mend {
    const char* name;
    std::function<void(LordSandbox&)> arrange;
    std::string lord_dir;
    std::string code;
    Severity severity;
    std::string command;
    Outcome exit;
  };
  const Mend cases[] = {
      {"no KESTO.EXE here",
       [](LordSandbox& s) { fs::remove(s.Host("DOORS/KESTO/KESTO.EXE")); },
       "C:\\LORD", "module-program-missing", Severity::kError, "",
       Outcome::kNoModuleProgram},
      {"the LORD folder the record names is gone",
       [](LordSandbox& s) {
         Installed(s);
         // Takes the registry and the LORD folder's record along. What is left is the record here,
         // so the command has the uninstall forget it and names no folder.
         fs::remove_all(s.Host("LORD"));
       },
       "", "record-lord-gone", Severity::kError,
       "kestocfg --drive=C=/srv/dos --uninstall --forget", Outcome::kNotFound},
      {"the entry removed by hand",
       [](LordSandbox& s) {
         Installed(s);
         s.Write("LORD/3RDPARTY.DAT", kSandboxRegistry);
       },
       "", "registry-entry-missing", Severity::kError,
       "kestocfg --drive=C=/srv/dos --uninstall --forget",
       Outcome::kEntryNotFound},
      {"another folder's entry",
       [](LordSandbox& s) {
         // The record of this folder can't tell the uninstall about a foreign entry, so the
         // command must carry both the LORD folder and the command line. The quotes keep a shell
         // from acting on the backslashes, the space and the *.
         s.Write("LORD/3RDPARTY.DAT",
                 kSandboxRegistry +
                     std::string("C:\\OLD\\KESTO.EXE *\r\nKestrovar\r\n"));
       },
       "C:\\LORD", "registry-other-entry", Severity::kWarning,
       "kestocfg --drive=C=/srv/dos --uninstall --lord-dir 'C:\\LORD\\' "
       "--command-line 'C:\\OLD\\KESTO.EXE *'",
       Outcome::kAlreadyInstalled},
      {"the record here names another LORD that holds the entry",
       [](LordSandbox& s) {
         // This folder is installed in C:\LORD while the check is asked about C:\LORD2. An install
         // there would write over the one record that leads back to C:\LORD, so it is refused
         // until the uninstall has run; that needs no folder, as the record names it.
         Installed(s);
         fs::create_directories(s.Host("LORD2"));
         for (const char* f : {"LORD.EXE", "LORD.DAT"})
           s.Write(std::string("LORD2/") + f, "");
         // The second LORD has a good registry and its program files, which may be empty, so that
         // nothing but the record stands in the way.
         s.Write("LORD2/3RDPARTY.DAT", kSandboxRegistry);
       },
       "C:\\LORD2", "record-other-lord", Severity::kError,
       "kestocfg --drive=C=/srv/dos --uninstall", Outcome::kOtherLordHolds},
      {"an installed registry with two links",
       [](LordSandbox& s) {
         // The same two links are an error here, where an install exists whose uninstall has to
         // change the registry, and a warning in the next row, where nothing is installed yet.
         Installed(s);
         fs::create_hard_link(s.Host("LORD/3RDPARTY.DAT"),
                              s.Host("LORD/OLD.DAT"));
       },
       "", "registry-not-replaceable", Severity::kError, "",
       Outcome::kHardLinked},
      {"a registry with two links, not installed",
       [](LordSandbox& s) {
         fs::create_hard_link(s.Host("LORD/3RDPARTY.DAT"),
                              s.Host("LORD/OLD.DAT"));
       },
       "C:\\LORD", "registry-not-replaceable", Severity::kWarning, "",
       Outcome::kHardLinked},
      {"a read-only registry",
       [](LordSandbox& s) {
         fs::permissions(s.Host("LORD/3RDPARTY.DAT"), fs::perms(0444));
       },
       "C:\\LORD", "registry-not-writable", Severity::kError, "",
       Outcome::kAccessDenied},
      {"a read-only news file",
       [](LordSandbox& s) {
         // The news is written after the install counts as done, so a failure there loses the
         // announcement and not the install: a warning with an exit code of its own.
         fs::permissions(s.Host("LORD/lognow.txt"), fs::perms(0444));
       },
       "C:\\LORD", "news-not-writable", Severity::kWarning, "",
       Outcome::kNotAnnounced},
      {"a read-only record here",
       [](LordSandbox& s) {
         Installed(s);
         fs::permissions(s.Host("DOORS/KESTO/KESTO.CFG"), fs::perms(0444));
       },
       "", "record-not-writable", Severity::kError, "", Outcome::kAccessDenied},
      {"no news file",
       [](LordSandbox& s) { fs::remove(s.Host("LORD/lognow.txt")); },
       "C:\\LORD", "news-missing", Severity::kNote, "", Outcome::kDone},
  };
  // These options turn up in the expected commands; the LORD folders of the rows are still found
  // in the sandbox and not under /srv/dos.
  SetCommandDriveOptions({"--drive=C=/srv/dos"});
  for (const Mend& c : cases) {
    SCOPED_TRACE(c.name);
    LordSandbox sandbox;
    c.arrange(sandbox);
    std::vector<Finding> findings = CheckInstallation({c.lord_dir, {}, {}});
    const Finding* f = Find(findings, c.code);
    ASSERT_NE(nullptr, f) << Codes(findings);
    EXPECT_EQ(c.severity, f->severity);
    EXPECT_EQ(c.command, f->command);
    EXPECT_EQ(c.exit, f->exit);
  }
  // The options outlive this test, so they are emptied for the tests that run after it in the same
  // process.
  SetCommandDriveOptions({});
}

// However many entries of other folders, their report stays short.
TEST(CheckInstallation, NamesAtMostAHundredOtherFolders) {
  LordSandbox sandbox;
  std::string registry = kSandboxRegistry;
  // Entries 0 to 99 are named one by one, and 100 and 101 share a last finding of the same code:
  // 100 + 1 = 101 findings, with OLD99 at index 99 and "2 more" at index 100.
  for (int i = 0; i < 102; ++i)
    registry +=
        "C:\\OLD" + std::to_string(i) + "\\KESTO.EXE *\r\nKestrovar\r\n";
  sandbox.Write("LORD/3RDPARTY.DAT", registry);
  CheckRequest request;
  request.lord_dir = "C:\\LORD";
  std::vector<std::string> others;
  for (const Finding& f : CheckInstallation(request))
    if (f.code == "registry-other-entry") others.push_back(f.message);
  ASSERT_EQ(others.size(), 101u);
  EXPECT_EQ(others[99],
            "3RDPARTY.DAT lists Kestrovar for another folder: "
            "C:\\OLD99\\KESTO.EXE *; an install from here is refused until "
            "it is taken out");
  EXPECT_EQ(others[100],
            "3RDPARTY.DAT lists Kestrovar for 2 more other folders");
}

TEST(CheckInstallation, ReportsTheDrivesAndWhereTheyComeFrom) {
  // Shared by all the blocks below. A block that needs other drives sets them for its own length,
  // and the next block starts from the sandbox's again.
  LordSandbox sandbox;
  {
    // No drive set at all: C: is the root, which is worth a warning.
    ScopedDriveSettings none({});
    std::vector<Finding> findings = CheckInstallation({});
    ASSERT_FALSE(findings.empty());
    EXPECT_EQ("no-drive-set", findings[0].code);
    EXPECT_EQ(Severity::kWarning, findings[0].severity);
  }
  {
    CheckRequest request;
    // Changes the source that the message names, not the drive: C: is still the sandbox's folder.
    request.drives_on_command_line = {'C'};
    std::vector<Finding> findings = CheckInstallation(request);
    ASSERT_FALSE(findings.empty());
    EXPECT_EQ("drive C: is " + sandbox.tmp.path + " (from --drive)",
              findings[0].message);
  }
  {
    TempDir conf_dir;
    WriteFileBytes(conf_dir.path + "/dosbox.conf",
                   "[autoexec]\nmount c " + sandbox.tmp.path +
                       "\nmount -label BBS d " + sandbox.tmp.path +
                       "\nmount c /\nmount\te /\nc:\n");
    // Without drive settings of its own, the run can have C: from nowhere but the configuration
    // file.
    ScopedDriveSettings none({});
    CheckRequest request;
    request.drive_options.dosbox_conf = conf_dir.path + "/dosbox.conf";
    std::vector<Finding> findings = CheckInstallation(request);
    EXPECT_EQ("drive C: is " + sandbox.tmp.path + " (from " + conf_dir.path +
                  "/dosbox.conf line 2)",
              findings[0].message);
    // The lines DOSBox turns down, with its answer.
    ASSERT_GE(findings.size(), 4u);
    EXPECT_EQ(
        "warning dosbox-mount-ignored\nwarning dosbox-mount-ignored\n"
        "warning dosbox-mount-ignored\n",
        Codes({findings[1], findings[2], findings[3]}));
    EXPECT_EQ(conf_dir.path + "/dosbox.conf line 3: \"mount -label BBS d " +
                  sandbox.tmp.path +
                  "\" mounts nothing; DOSBox answers \"Usage MOUNT "
                  "Drive-Letter Local-Directory\"",
              findings[1].message);
    EXPECT_EQ(conf_dir.path +
                  "/dosbox.conf line 4: \"mount c /\" mounts nothing; DOSBox "
                  "answers \"Drive C already mounted with local directory " +
                  sandbox.tmp.path + "/\"",
              findings[2].message);
    // A tab, which DOSBox takes for no blank, where it can be seen.
    EXPECT_EQ(conf_dir.path +
                  "/dosbox.conf line 5: \"mount<tab>e /\" mounts nothing; "
                  "DOSBox answers \"Usage MOUNT Drive-Letter Local-Directory\"",
              findings[3].message);
    // Mounts that DOSBox ignores are warnings: the drives it does mount are still good for the
    // rest of the check.
    EXPECT_FALSE(AnyError(findings)) << Codes(findings);
  }
  {
    CheckRequest request;
    request.drive_options.dosbox_conf = sandbox.Host("no-such.conf");
    std::vector<Finding> findings = CheckInstallation(request);
    // The whole list is one finding: with the drives unknown, the check doesn't go on to the
    // folders.
    EXPECT_EQ("error drives-unreadable\n", Codes(findings));
    EXPECT_NE(std::string::npos, findings[0].message.find("no-such.conf"))
        << findings[0].message;
  }
  {
    // This folder lies on none of the drives.
    ScopedDriveSettings lord_only({{'C', sandbox.Host("LORD")}});
    std::vector<Finding> findings = CheckInstallation({});
    EXPECT_EQ("note drive\nerror home-dir-on-no-drive\n", Codes(findings));
  }
}

TEST(CheckInstallation, SaysWhenThisFolderIsOneDosCannotUse) {
  LordSandbox sandbox;
  fs::create_directories(sandbox.Host("DOORS/KESTROVAR"));
  // Declared after the sandbox, so it ends before the sandbox does, and the current folder isn't
  // inside a tree being removed.
  ScopedCurrentDir cwd(sandbox.Host("DOORS/KESTROVAR"));
  std::vector<Finding> findings = CheckInstallation({"C:\\LORD", {}, {}});
  const Finding* f = Find(findings, "home-dir-unusable");
  ASSERT_NE(nullptr, f) << Codes(findings);
  EXPECT_EQ(Severity::kError, f->severity);
  EXPECT_EQ("DOS can't use this folder: C:\\DOORS\\KESTROVAR (" +
                sandbox.Host("DOORS/KESTROVAR") +
                "): its name has 9 characters, DOS takes at most 8; rename it "
                "to an 8.3 name such as KESTO, or make an 8.3-named link to it "
                "and start the program from the link",
            f->message);
  EXPECT_TRUE(AnyError(findings));
}

TEST(CheckInstallation, AFolderThatCannotBeListedIsNotAMissingFile) {
  LordSandbox sandbox;
  // Under the lower-case name the file can be matched to LORD.EXE by listing the folder, which is
  // the call made to fail next. The message must then give the reason, EMFILE as DOS code 4, and
  // not say that the file is missing.
  fs::rename(sandbox.Host("LORD/LORD.EXE"), sandbox.Host("LORD/lord.exe"));
  FaultyHostFs faulty;
  faulty.FailAlways(HostOp::kListDir, EMFILE, sandbox.Host("LORD"));
  std::vector<Finding> findings = CheckInstallation({"C:\\LORD", {}, {}});
  const Finding* f = Find(findings, "lord-file-missing");
  ASSERT_NE(nullptr, f) << Codes(findings);
  EXPECT_EQ(
      "C:\\LORD\\LORD.EXE can't be read: too many open files (code 4): "
      "this is not a LORD folder",
      f->message);
}

TEST(CheckInstallation, ChangesNothing) {
  LordSandbox sandbox;
  Installed(sandbox);
  // The closing Ctrl-Z is a byte that a rewrite of the registry could drop, which the comparison
  // would show.
  sandbox.Write("LORD/3RDPARTY.DAT", kSandboxRegistry + kSandboxEntry + "\x1A");
  // Paths and file contents, in the order the walk gives them; times and permissions are not
  // compared. A file created, removed, renamed or rewritten with other bytes changes the string.
  auto snapshot = [&] {
    std::string all;
    for (const auto& e : fs::recursive_directory_iterator(sandbox.tmp.path)) {
      all += e.path().string() + "\n";
      if (e.is_regular_file()) all += ReadFileBytes(e.path().string());
    }
    return all;
  };
  const std::string before = snapshot();
  // Once by way of the record here and once with the LORD folder named, as the two start
  // differently.
  CheckInstallation({});
  CheckInstallation({"C:\\LORD", {}, {}});
  EXPECT_EQ(before, snapshot());
}

}  // namespace

namespace {

// The module folder and the LORD folder each a drive's root: the entry and
// the records name them as the install writes them ("E:\\KESTO.EXE *").
TEST(CheckInstallation, DriveRootsAsTheInstallWritesThem) {
  LordSandbox sandbox;
  ScopedDriveSettings drives({{'C', sandbox.tmp.path},
                              {'E', sandbox.Host("DOORS/KESTO")},
                              {'L', sandbox.Host("LORD")}});
  const std::string record = RecordBytes("L:\\", "E:\\\\");
  sandbox.Write(
      "LORD/3RDPARTY.DAT",
      kSandboxRegistry + std::string("E:\\\\KESTO.EXE *\r\nKestrovar\r\n"));
  sandbox.Write("LORD/KESTO.CFG", record);
  sandbox.Write("DOORS/KESTO/KESTO.CFG", record);
  std::vector<Finding> findings = CheckInstallation({});
  EXPECT_FALSE(AnyError(findings)) << Codes(findings);
  EXPECT_NE(nullptr, Find(findings, "registry-entry")) << Codes(findings);
  EXPECT_NE(nullptr, Find(findings, "records")) << Codes(findings);
  const Finding* home = Find(findings, "home-dir");
  ASSERT_NE(nullptr, home);
  // The same folder is also C:\DOORS\KESTO by way of C:, but it must be shown by the drive whose
  // root it is.
  EXPECT_TRUE(home->message.starts_with("this folder is E:\\ ("))
      << home->message;
}

}  // namespace

namespace {

// Folders DOS would mistake for their case twins, or reach by no name it
// takes: each an error of its own.
TEST(CheckInstallation, CaseTwinsAndNamesTooLongForDos) {
  // The rows come in pairs around each limit. A module folder of DOS length 70, its last backslash
  // counted, plus the 9 characters of KESTO.EXE makes 79, which DOS still runs; 71 makes 80 and is
  // refused. For the LORD folder 69 fits and 70 doesn't.
  struct Case {
    std::string module;        // this folder below the root
    std::string lord;          // the LORD folder below the root
    std::string twin;          // a folder made beside one of them, if any
    std::string code;          // the error expected, none if empty
    std::string message = "";  // its message, the sandbox's root as <root>
  } cases[] = {
      {"DOORS/KESTO", "LORD", "", ""},
      {"DOORS/KESTO", "LORD", "DOORS/Kesto", "home-dir-case-twin",
       "DOS can't tell this folder from its case twin: C:\\DOORS\\KESTO is "
       "<root>/DOORS/KESTO, and beside it is <root>/DOORS/Kesto; rename one of "
       "the two"},
      {"DOORS/KESTO", "LORD", "Lord", "lord-dir-case-twin"},
      {FolderOfDosLength(70, 'M'), "LORD", "", ""},
      {FolderOfDosLength(71, 'M'), "LORD", "", "command-too-long-for-dos",
       "DOS can't run the module's command line: " +
           OnDriveC(FolderOfDosLength(71, 'M')) +
           "\\KESTO.EXE has 80 characters, and DOS runs a program by a name of "
           "at most 79; move the module to a shorter path"},
      {"DOORS/KESTO", FolderOfDosLength(69, 'L'), "", ""},
      {"DOORS/KESTO", FolderOfDosLength(70, 'L'), "",
       "lord-dir-too-long-for-dos"},
  };
  for (const Case& c : cases) {
    LordSandbox sandbox;
    fs::create_directories(sandbox.Host(c.module));
    // Without the program the list would also hold module-program-missing, and the errors would
    // not be the row's one code.
    sandbox.Write(c.module + "/KESTO.EXE", kSandboxModuleProgram);
    if (c.lord != "LORD") {
      fs::create_directories(sandbox.Host(c.lord));
      // Gives the long folder the files of a LORD game, so that its length is the one thing wrong
      // with it.
      fs::copy(sandbox.Host("LORD"), sandbox.Host(c.lord));
    }
    // Needs a host file system that tells case apart; elsewhere the twin would be the folder that
    // is there already.
    if (!c.twin.empty()) fs::create_directories(sandbox.Host(c.twin));
    ScopedCurrentDir cwd(sandbox.Host(c.module));
    const std::string lord = OnDriveC(c.lord);
    std::vector<Finding> findings = CheckInstallation({lord, {}, {}});
    // The codes are joined with nothing between them, so a second error makes the string differ
    // from the one code expected, and an empty code demands no error at all.
    std::string errors;
    for (const Finding& f : findings)
      if (f.severity == Severity::kError) errors += f.code;
    EXPECT_EQ(errors, c.code) << c.module << " " << c.lord << "\n"
                              << Codes(findings);
    if (!c.message.empty()) {
      const Finding* f = Find(findings, c.code);
      ASSERT_NE(nullptr, f);
      std::string message = c.message;
      // Puts the sandbox's real path in for each <root>, 6 characters long, until none is left.
      // The table can't hold the path, as each row has its own sandbox.
      for (std::size_t at; (at = message.find("<root>")) != std::string::npos;)
        message.replace(at, 6, sandbox.tmp.path);
      EXPECT_EQ(f->message, message);
    }
  }
}

}  // namespace
