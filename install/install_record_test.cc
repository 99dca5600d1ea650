/*
 * These tests pin down the install record from three sides: its byte layout and date text, what
 * SaveConfig leaves on disk, and which files LoadConfig accepts. The two plain tests call
 * EncodeConfig, DecodeConfig and DateText without touching a file. The fixture tests work in a
 * temporary current directory and go through the globals LordDir and HomeDir, which SaveConfig is
 * given and LoadConfig may change. Failures are provoked by injected host faults, by file
 * permissions and links, or by input of a wrong size, and then both the result and what is left
 * behind are checked.
 */
#include "install/install_record.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>

#include "dos/dos_names.h"
#include "dos/host_fs.h"
#include "install/globals.h"
#include "runtime/program_end.h"
#include "tests/support/drive_settings.h"
#include "tests/support/expect_end.h"
#include "tests/support/faulty_host_fs.h"
#include "tests/support/fresh_start_test.h"
#include "tests/support/scripted_terminal.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(InstallRecordTest, BytesOfARecord) {
  // Each field takes 256 bytes, so the length bytes stand at 0, 256 and 512 and the text starts
  // one byte later. The second name has 13 characters and fills bytes 257 to 269. The zero check
  // below takes the first and last padding byte of each field, such as 9 and 255.
  Record r = EncodeConfig({"C:\\LORD\\", "C:\\DOORS\\MOD\\", "3/07/2026"});
  EXPECT_EQ(r[0], 8);
  EXPECT_EQ(std::string(r.begin() + 1, r.begin() + 9), "C:\\LORD\\");
  EXPECT_EQ(r[256], 13);
  EXPECT_EQ(std::string(r.begin() + 257, r.begin() + 270), "C:\\DOORS\\MOD\\");
  EXPECT_EQ(r[512], 9);
  EXPECT_EQ(std::string(r.begin() + 513, r.begin() + 522), "3/07/2026");
  // Everything behind the characters is zero.
  for (std::size_t i : {9u, 255u, 270u, 511u, 522u, 767u}) EXPECT_EQ(r[i], 0);

  ConfigRecord back = DecodeConfig(r);
  EXPECT_EQ(back.LordDir, "C:\\LORD\\");
  EXPECT_EQ(back.ModuleDir, "C:\\DOORS\\MOD\\");
  EXPECT_EQ(back.InstallDate, "3/07/2026");

  // With 255 characters a field has no padding left: its last character is byte 255, and byte 256
  // is already the next field's length, here 0.
  Record full = EncodeConfig({std::string(255, 'x'), "", ""});
  EXPECT_EQ(full[0], 255);
  EXPECT_EQ(full[255], 'x');
  EXPECT_EQ(full[256], 0);
}

// Only the day is padded to two digits. The cases cross one- and two-digit months with one- and
// two-digit days, so padding the month or leaving the day bare would fail.
TEST(InstallRecordTest, DateText) {
  struct Case {
    int year, month, day;
    const char* text;
  } cases[] = {{2026, 3, 7, "3/07/2026"},    {2026, 12, 25, "12/25/2026"},
               {2026, 10, 1, "10/01/2026"},  {1980, 1, 31, "1/31/1980"},
               {2099, 1, 1, "1/01/2099"},    {2026, 9, 9, "9/09/2026"},
               {2026, 10, 10, "10/10/2026"}, {2026, 12, 31, "12/31/2026"},
               {2026, 9, 10, "9/10/2026"},   {2026, 12, 9, "12/09/2026"}};
  for (const Case& c : cases)
    EXPECT_EQ(DateText(c.year, c.month, c.day), c.text) << c.text;
}

// Starts each file test with DOS names working and both globals set. LordDir has no backslash at
// its end, a form LoadConfig refuses, so finding it unchanged afterwards proves that nothing was
// loaded.
struct RecordFileTest : FreshStartTest {
  void SetUp() override {
    std::string message;
    ASSERT_TRUE(StartDosNames(&message)) << message;
    LordDir = "C:\\LORD";
    HomeDir = "C:\\DOORS\\MOD\\";
  }
  // Must stay declared before cwd, which is built from its path. Members are destroyed in reverse
  // order, so the current directory guard goes before the folder does.
  TempDir tmp;
  // Files named without a directory lie in the current directory; C: is the
  // root, so host paths are names too.
  ScopedCurrentDir cwd{tmp.path};
};

TEST_F(RecordFileTest, SaveThenLoad) {
  LordDir = "C:\\LORD\\";
  SaveConfig("KESTO.CFG", {LordDir, HomeDir, "12/25/2026"});
  std::string bytes = ReadFileBytes(tmp.path + "/KESTO.CFG");
  ASSERT_EQ(bytes.size(), 768u);
  Record r;
  std::copy(bytes.begin(), bytes.end(), r.begin());
  EXPECT_EQ(r, EncodeConfig({"C:\\LORD\\", "C:\\DOORS\\MOD\\", "12/25/2026"}));

  // A value the record does not hold, so that the check below can pass only if LoadConfig really
  // set LordDir.
  LordDir = "elsewhere";
  LoadConfig();
  EXPECT_EQ(LordDir, "C:\\LORD\\");
}

TEST_F(RecordFileTest, SaveReplacesALongerFile) {
  // Longer than a record on purpose: writing 768 bytes over it without replacing it would leave
  // 1232 old bytes behind.
  WriteFileBytes(tmp.path + "/KESTO.CFG", std::string(2000, 'z'));
  SaveConfig("kesto.cfg", {LordDir, HomeDir, "1/01/2026"});
  EXPECT_EQ(ReadFileBytes(tmp.path + "/KESTO.CFG").size(), 768u);
  EXPECT_FALSE(fs::exists(tmp.path + "/kesto.cfg"));  // the same file
}

TEST_F(RecordFileTest, AFailedSaveLeavesTheOldRecordOrNone) {
  const std::string old(768, 'o');
  for (bool existed : {false, true}) {
    // A new record is renamed into a free name, an old one replaced.
    const HostOp rename = existed ? HostOp::kRename : HostOp::kRenameNoReplace;
    // The steps of a save that can fail, each tried alone. With both values of `existed` that
    // makes eight rounds.
    for (HostOp op : {HostOp::kWrite, HostOp::kFsync, HostOp::kClose, rename}) {
      // Each round starts from a known state, whatever the round before it left.
      fs::remove(tmp.path + "/KESTO.CFG");
      if (existed) {
        WriteFileBytes(tmp.path + "/KESTO.CFG", old);
        fs::permissions(tmp.path + "/KESTO.CFG", fs::perms(0640));
      }
      {
        // The fault lives only in this block, so the checks after it and the next round's setup
        // work on the host undisturbed.
        FaultyHostFs faulty;
        faulty.FailAlways(op, ENOSPC);
        EXPECT_THROW(SaveConfig("KESTO.CFG", {LordDir, HomeDir, "1/01/2026"}),
                     ProgramEnd)
            << HostOpName(op);
      }
      // A failed save must neither remove an old record nor leave a new one under the final name.
      EXPECT_EQ(fs::exists(tmp.path + "/KESTO.CFG"), existed) << HostOpName(op);
      if (existed) {
        EXPECT_EQ(ReadFileBytes(tmp.path + "/KESTO.CFG"), old);
      }
      // The temporary file is gone too: the record is all there is.
      EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path),
                              fs::directory_iterator()),
                existed ? 1 : 0)
          << HostOpName(op);
    }
  }
  // Written at last: the old one's permission bits stay.
  SaveConfig("KESTO.CFG", {LordDir, HomeDir, "1/01/2026"});
  // The last round had an old record with mode 0640, and its failed save left it there. This save
  // therefore replaces a file, which is why 0640 is expected below.
  EXPECT_EQ(ReadFileBytes(tmp.path + "/KESTO.CFG").size(), 768u);
  EXPECT_EQ(fs::status(tmp.path + "/KESTO.CFG").permissions(), fs::perms(0640));
}

TEST_F(RecordFileTest, LoadLeavesLordDirWhenTheRecordDoesNotOpen) {
  EXPECT_EQ(LoadConfig(), RecordLoad::kNotOpened);  // missing
  EXPECT_EQ(LordDir, "C:\\LORD");
  // 768 zero bytes are a whole record whose LORD folder is empty, which LoadConfig would accept.
  // If the file were read in spite of its mode, LordDir would become empty and the check below
  // would fail.
  WriteFileBytes(tmp.path + "/KESTO.CFG", std::string(768, '\0'));
  fs::permissions(tmp.path + "/KESTO.CFG", fs::perms(0444));
  // Read-only: it opens for reading and writing.
  EXPECT_EQ(LoadConfig(), RecordLoad::kNotOpened);
  EXPECT_EQ(LordDir, "C:\\LORD");
}

TEST_F(RecordFileTest, LoadTakesOnlyALordFolderAsTheInstallWritesIt) {
  // The record here is the BBS account's to write; what no install wrote
  // leaves LordDir as it was.
  struct Case {
    std::string lord_dir;
    bool taken;
  } cases[] = {
      {"C:\\LORD\\", true},
      {"E:\\", true},
      {"d:\\games\\lord\\", true},
      {"", true},  // a first byte of 0: the current folder, as always
      {"/tmp/outside/", false},
      {"C:\\LORD", false},
      {"\\LORD\\", false},
      {"C:\\LORD\\..\\GAME\\", false},
      {"C:\\TOPSECRET-hunter2\\", false},
      {"C:\\\\LORD\\", false},
      {"C:/LORD/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lord_dir);
    // Set again for each case, since a case that is taken changes it.
    LordDir = "C:\\LORD";
    Record r = EncodeConfig({c.lord_dir, "C:\\DOORS\\MOD\\", "1/02/2026"});
    // Written directly rather than through SaveConfig, so the test controls exactly what the file
    // holds.
    WriteFileBytes(tmp.path + "/kesto.cfg", std::string(r.begin(), r.end()));
    EXPECT_EQ(LoadConfig(),
              c.taken ? RecordLoad::kLoaded : RecordLoad::kNoDosFolder);
    EXPECT_EQ(LordDir, c.taken ? c.lord_dir : "C:\\LORD");
  }
}

TEST_F(RecordFileTest, AHardLinkedRecordIsNotRead) {
  // The record is valid and its folder has an acceptable form, so the second link is the only
  // reason left to refuse it.
  Record r = EncodeConfig({"C:\\SECRET\\", "C:\\DOORS\\MOD\\", "1/02/2026"});
  WriteFileBytes(tmp.path + "/other", std::string(r.begin(), r.end()));
  fs::create_hard_link(tmp.path + "/other", tmp.path + "/KESTO.CFG");
  unsigned long links = 0;
  EXPECT_EQ(LoadConfig(&links), RecordLoad::kHardLinked);
  // The count is reported even though the record is refused: "other" and "KESTO.CFG" are the two
  // names of one file.
  EXPECT_EQ(links, 2u);
  EXPECT_EQ(LordDir, "C:\\LORD");
}

TEST_F(RecordFileTest, LoadOfAShortFileIsRuntimeError100) {
  // An empty file and one a single byte short of a record: both ends of the range that counts as
  // too short.
  for (std::size_t size : {0u, 767u}) {
    WriteFileBytes(tmp.path + "/kesto.cfg", std::string(size, 'a'));
    EXPECT_TRUE(EndsWithRuntimeError(100, [] { LoadConfig(); })) << size;
    EXPECT_EQ(LordDir, "C:\\LORD");
  }
}

TEST_F(RecordFileTest, SaveNeverCutsAField) {
  // One character more than a length byte can count. HomeDir is a global, which is why the lambda
  // below needs no capture.
  HomeDir = std::string(256, 'h');
  constexpr int kRangeCheckError = 201;
  EXPECT_TRUE(EndsWithRuntimeError(kRangeCheckError, [] {
    SaveConfig("KESTO.CFG", {LordDir, HomeDir, "1/01/2026"});
  }));
  // The length is checked before the file is made, so not even an empty record may appear.
  EXPECT_FALSE(fs::exists(tmp.path + "/KESTO.CFG"));
}

TEST_F(RecordFileTest, SaveIntoAMissingFolderIsARuntimeError) {
  // 3 is the DOS code for a path not found. The host's failure to make the temporary file comes
  // out as that run-time error.
  EXPECT_TRUE(EndsWithRuntimeError(3, [&] {
    SaveConfig(tmp.path + "/NOWHERE/KESTO.CFG",
               {LordDir, HomeDir, "1/01/2026"});
  }));
}

}  // namespace
