/*
 * Tests the folder check against real folders in a temporary directory, which stands in for drives
 * C and D. The fixture creates the folders, sets the drives and the current directory, and only
 * then starts the DOS names, which the checks resolve against. A table runs through the faults,
 * and shorter tests look at the wording of reasons, at case twins and at a current directory DOS
 * cannot spell. The tests of name lengths and of screen text need no fixture.
 */
#include "dos/dos_path_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dos/dos_names.h"
#include "tests/support/drive_settings.h"
#include "tests/support/fresh_start_test.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// FreshStartTest restarts the DOS names once the drives and folder set here
// are put back.
struct DosPathCheckTest : FreshStartTest {
  void SetUp() override {
    // Parents are created along the way, so "c/DOORS" needs no entry of its own. TWIN and twin are
    // two folders only on a file system that tells case apart, which the twin tests rely on. The
    // last entry lies outside both drives.
    for (const char* folder : {"c/LORD",
                               "c/DOORS/KESTO",
                               "c/DOORS/KESTROVAR",
                               "c/DOORS/KESTO MOD",
                               "c/DOORS/kestovar_module",
                               "c/DOORS/KESTO.IGM1",
                               "c/lord_game",
                               "c/DOORS/Mixed.Cs",
                               "c/DOORS/a+b",
                               "c/DOORS/a\rb",
                               "c/DOORS/.hidden",
                               "c/DOORS/kesto.",
                               "c/DOORS/a.b.c",
                               "c/DOORS/Caf\u00e9",
                               "c/DOORS/x\u20ac",
                               "c/DOORS/eightchr.ext",
                               "c/DOORS/!#$%&'()",
                               "c/DOORS/-@^_`{}~",
                               "c/DOORS/TWIN",
                               "c/DOORS/twin/SUB",
                               "d/GAMES/lord",
                               "elsewhere/LORD"})
      fs::create_directories(tmp.path + "/" + folder);
    // The link's own name fits 8.3 while its target has 9 characters. The table expects no fault,
    // so it is the link's name that counts.
    fs::create_directory_symlink(tmp.path + "/c/DOORS/KESTROVAR",
                                 tmp.path + "/c/DOORS/KESTO2");
    drives.emplace(std::map<char, std::string>{{'C', tmp.path + "/c"},
                                               {'D', tmp.path + "/d"}});
    // The current directory lies two levels below the root of C, which is what "..\..\LORD\" in
    // the table starts from.
    cwd.emplace(tmp.path + "/c/DOORS/KESTO");
    std::string message;
    // This comes last because the drives and the current directory must be in place first. When it
    // fails, the test body is not run.
    ASSERT_TRUE(StartDosNames(&message)) << message;
  }

  // Members are destroyed in reverse order, so the current directory goes first, then the drives,
  // and the temporary directory they point into goes last. The destructor of the base class runs
  // after all three. Keep this order.
  TempDir tmp;
  // Both are optional so that SetUp can build them after the folders exist, and so that a test can
  // replace the current directory.
  std::optional<ScopedDriveSettings> drives;
  std::optional<ScopedCurrentDir> cwd;
};

// Every value of DosPathFault has at least one row, so a new fault should get one too. The path
// expected ends in a backslash, while the folder at fault has none unless it is a drive's root.
TEST_F(DosPathCheckTest, EachFolderADosName) {
  using F = DosPathFault;
  // Host folders are expected in the case they have on disk, though the DOS names beside them are
  // upper case: "C:\LORD_GAME" is "lord_game" on the host.
  const std::string c = tmp.path + "/c";
  struct Case {
    std::string name;
    DosPathFault fault;
    std::string dos_path;     // the absolute DOS form
    std::string folder;       // the folder at fault
    std::string host_folder;  // and its host folder
  } cases[] = {
      {"C:\\LORD\\", F::kNone, "C:\\LORD\\", "", ""},
      {"c:\\lord", F::kNone, "C:\\LORD\\", "", ""},
      {"C:\\", F::kNone, "C:\\", "", ""},
      {"D:\\GAMES\\LORD\\", F::kNone, "D:\\GAMES\\LORD\\", "", ""},
      {"\\DOORS\\KESTO\\", F::kNone, "C:\\DOORS\\KESTO\\", "", ""},
      {"C:\\DOORS\\KESTO2\\", F::kNone, "C:\\DOORS\\KESTO2\\", "", ""},
      {"C:\\DOORS\\MIXED.CS\\", F::kNone, "C:\\DOORS\\MIXED.CS\\", "", ""},
      {"C:\\DOORS\\EIGHTCHR.EXT", F::kNone, "C:\\DOORS\\EIGHTCHR.EXT\\", "",
       ""},
      {"C:\\DOORS\\!#$%&'()", F::kNone, "C:\\DOORS\\!#$%&'()\\", "", ""},
      {"C:\\DOORS\\-@^_`{}~", F::kNone, "C:\\DOORS\\-@^_`{}~\\", "", ""},
      // "." and ".." are steps; a relative name is made absolute.
      {"..\\..\\LORD\\", F::kNone, "C:\\LORD\\", "", ""},
      {"C:\\DOORS\\.\\..\\LORD\\", F::kNone, "C:\\LORD\\", "", ""},
      {".", F::kNone, "C:\\DOORS\\KESTO\\", "", ""},
      // A host path typed in place of a DOS name, in upper case as typed.
      {"/" + tmp.path.substr(1) + "/c/lord/", F::kNone, "C:\\LORD\\", "", ""},
      {tmp.path + "/d/GAMES/lord", F::kNone, "D:\\GAMES\\LORD\\", "", ""},
      {tmp.path + "/elsewhere/LORD", F::kOnNoDrive, "",
       tmp.path + "/elsewhere/LORD", tmp.path + "/elsewhere/LORD"},
      {"Q:\\LORD\\", F::kUnknownDrive, "", "Q:\\", ""},
      {"C:\\DOORS\\KESTROVAR\\", F::kNameTooLong, "C:\\DOORS\\KESTROVAR\\",
       "C:\\DOORS\\KESTROVAR", c + "/DOORS/KESTROVAR"},
      {"C:\\DOORS\\KESTOVAR_MODULE\\LORD", F::kNameTooLong,
       "C:\\DOORS\\KESTOVAR_MODULE\\LORD\\", "C:\\DOORS\\KESTOVAR_MODULE",
       c + "/DOORS/kestovar_module"},
      {"C:\\LORD_GAME\\", F::kNameTooLong, "C:\\LORD_GAME\\", "C:\\LORD_GAME",
       c + "/lord_game"},
      {"C:\\DOORS\\KESTO.IGM1\\", F::kExtensionTooLong,
       "C:\\DOORS\\KESTO.IGM1\\", "C:\\DOORS\\KESTO.IGM1",
       c + "/DOORS/KESTO.IGM1"},
      {"C:\\DOORS\\KESTO MOD\\", F::kSpace, "C:\\DOORS\\KESTO MOD\\",
       "C:\\DOORS\\KESTO MOD", c + "/DOORS/KESTO MOD"},
      {"C:\\DOORS\\A+B", F::kBadCharacter, "C:\\DOORS\\A+B\\", "C:\\DOORS\\A+B",
       c + "/DOORS/a+b"},
      {"C:\\DOORS\\A\rB", F::kControlCharacter, "C:\\DOORS\\A\rB\\",
       "C:\\DOORS\\A\rB", c + "/DOORS/a\rb"},
      {"C:\\DOORS\\.HIDDEN", F::kNothingBeforeStop, "C:\\DOORS\\.HIDDEN\\",
       "C:\\DOORS\\.HIDDEN", c + "/DOORS/.hidden"},
      {"C:\\DOORS\\KESTO.", F::kNothingAfterStop, "C:\\DOORS\\KESTO.\\",
       "C:\\DOORS\\KESTO.", c + "/DOORS/kesto."},
      {"C:\\DOORS\\A.B.C", F::kTwoFullStops, "C:\\DOORS\\A.B.C\\",
       "C:\\DOORS\\A.B.C", c + "/DOORS/a.b.c"},
      {"C:\\DOORS\\CAF\x82", F::kNotAscii, "C:\\DOORS\\CAF\x82\\",
       "C:\\DOORS\\CAF\x82", c + "/DOORS/Caf\u00e9"},
      {tmp.path + "/C/DOORS/CAF\x82", F::kNotAscii, "C:\\DOORS\\CAF\x82\\",
       "C:\\DOORS\\CAF\x82", c + "/DOORS/Caf\u00e9"},
      // Two host folders DOS can't tell apart, whichever is meant.
      {"C:\\DOORS\\TWIN", F::kCaseTwin, "C:\\DOORS\\TWIN\\", "C:\\DOORS\\TWIN",
       c + "/DOORS/TWIN"},
      {tmp.path + "/c/DOORS/twin/SUB", F::kCaseTwin, "C:\\DOORS\\TWIN\\SUB\\",
       "C:\\DOORS\\TWIN", c + "/DOORS/TWIN"},
      // The first folder at fault is named.
      {"C:\\LORD_GAME\\KESTROVAR", F::kNameTooLong,
       "C:\\LORD_GAME\\KESTROVAR\\", "C:\\LORD_GAME", c + "/lord_game"},
  };
  for (const Case& k : cases) {
    DosFolderCheck check = CheckDosFolder(k.name);
    // The reason is printed with a mismatch, as it tells which rule was hit.
    EXPECT_EQ(check.fault, k.fault) << k.name << ": " << check.reason;
    EXPECT_EQ(check.ok(), k.fault == F::kNone) << k.name;
    EXPECT_EQ(check.dos_path, k.dos_path) << k.name;
    EXPECT_EQ(check.folder, k.folder) << k.name;
    EXPECT_EQ(check.host_folder, k.host_folder) << k.name;
    // A reason must be there exactly when there is a fault; NameFault and CheckDosFolder must
    // therefore leave it empty for a good folder.
    EXPECT_EQ(check.reason.empty(), k.fault == F::kNone) << k.name;
  }
}

TEST_F(DosPathCheckTest, ACurrentDirectoryDosCannotSpell) {
  // The old guard is destroyed before the new one is built, so the two never overlap.
  cwd.emplace(tmp.path + "/c/DOORS/x\u20ac");
  std::string message;
  // The names were started in SetUp with the former directory, so they are started again for this
  // one.
  ASSERT_TRUE(StartDosNames(&message)) << message;
  // CP437 has no euro sign, so the DOS form shows "?" in its place.
  ASSERT_EQ(CurrentDirectory(), "C:\\DOORS\\X?");
  DosFolderCheck check = CheckDosFolder(CurrentDirectory() + "\\");
  // The DOS form is plain ASCII and "?" alone would be a bad character. This fault can only come
  // from the host name, which NameFault tests as well.
  EXPECT_EQ(check.fault, DosPathFault::kNotAscii) << check.reason;
  EXPECT_EQ(check.folder, "C:\\DOORS\\X?");
  // The "?" still leads back to the real folder on the host, euro sign included.
  EXPECT_EQ(check.host_folder, tmp.path + "/c/DOORS/x\u20ac");
}

TEST_F(DosPathCheckTest, ReasonsSayWhy) {
  // These clauses are matched word for word, so a change of wording in NameFault or CheckDosFolder
  // must be made here too.
  EXPECT_EQ(CheckDosFolder("C:\\DOORS\\KESTROVAR").reason,
            "its name has 9 characters, DOS takes at most 8");
  EXPECT_EQ(CheckDosFolder("C:\\DOORS\\KESTO.IGM1").reason,
            "its extension has 4 characters, DOS takes at most 3");
  EXPECT_EQ(CheckDosFolder("C:\\DOORS\\KESTO MOD").reason,
            "its name holds a space, which splits the command line");
  // Only C and D are set by the fixture, so Q has a letter but no setting.
  EXPECT_EQ(CheckDosFolder("Q:\\LORD").reason,
            "no drive setting names drive Q:");
}

TEST_F(DosPathCheckTest, ACaseTwinIsNamed) {
  DosFolderCheck check = CheckDosFolder("C:\\DOORS\\TWIN");
  // The DOS name resolves to the upper-case folder, so the twin reported is the lower-case one.
  // The table shows the same choice when the lower-case path is typed.
  EXPECT_EQ(check.twin, tmp.path + "/c/DOORS/twin");
  EXPECT_EQ(check.reason, "beside it is " + tmp.path +
                              "/c/DOORS/twin, whose name differs only in "
                              "case, and DOS can't tell which of the two is "
                              "meant");
}

// The lengths measured in DOSBox 0.74: a file opens by a name of 81
// characters and not of 82; COMMAND.COM runs a program by one of 79 and
// not of 80.
TEST(DosNameTooLongTest, TheLengthsDosboxTakes) {
  // Each limit is tested on both sides, at the last length that fits and the first that does not.
  // The reason leaves out the name, which is put in front when comparing.
  struct Case {
    std::size_t length;
    bool program;
    std::string reason;
  } cases[] = {
      {81, false, ""},
      {82, false,
       "has 82 characters, and DOS opens a file by a name of at most 81"},
      {79, true, ""},
      {80, true,
       "has 80 characters, and DOS runs a program by a name of at most 79"},
  };
  for (const Case& c : cases) {
    // "C:\" takes 3 characters, so a length of 81 needs 78 letters. The name is far from 8.3, but
    // DosNameTooLong looks at the length alone.
    const std::string name = "C:\\" + std::string(c.length - 3, 'A');
    EXPECT_EQ(DosNameTooLong(name, c.program),
              c.reason.empty() ? "" : name + " " + c.reason)
        << c.length;
  }
}

TEST(ShownOnScreenTest, HostNamesAsTheScreenShowsThem) {
  EXPECT_EQ(ShownOnScreen("/srv/dos/kesto"), "/srv/dos/kesto");
  // The accented letter is two bytes in UTF-8 and the single byte 0x82 in CP437.
  EXPECT_EQ(ShownOnScreen("/srv/Caf\u00e9"), "/srv/Caf\x82");
  // The three bytes of the euro sign give one "?", and each of the three control characters gives
  // its own.
  EXPECT_EQ(ShownOnScreen("/srv/x\u20ac/a\rb\x1a\x07"), "/srv/x?/a?b??");
  // CP437 has the smiling face, but at a control code, so it becomes "?". The byte 0xFF is never
  // valid in UTF-8 and gives the second one.
  EXPECT_EQ(ShownOnScreen("/srv/\u263a\xff"), "/srv/??");
}

}  // namespace
