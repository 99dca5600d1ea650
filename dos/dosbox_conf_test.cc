/*
 * Runs configuration texts and files through the DOSBox mount reader and compares the outcome as
 * text. Listed and Ignored turn a result into one string each, so a failing case shows drive,
 * folder and line together. The parser is fed strings directly, first from a shared case table and
 * then with HOME unset, while the file reader gets real paths: missing, of the wrong kind, without
 * a usable mount, and at or over the size limit.
 */
#include "dos/dosbox_conf.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/dosbox_mount_cases.h"
#include "tests/support/drive_settings.h"
#include "tests/support/temp_dir.h"

namespace {

// The mounts as "C=/srv/dos@3 D=/x@4" (drive, folder, line).
std::string Listed(const DosboxMounts& mounts) {
  std::string out;
  for (const DosboxMount& m : mounts.drives) {
    if (!out.empty()) out += ' ';
    out +=
        std::string(1, m.drive) + "=" + m.folder + "@" + std::to_string(m.line);
  }
  return out;
}

// The lines that mount nothing as "3: answer | 5: answer".
std::string Ignored(const DosboxMounts& mounts) {
  std::string out;
  for (const DosboxIgnoredMount& m : mounts.ignored) {
    if (!out.empty()) out += " | ";
    out += std::to_string(m.line) + ": " + m.answer;
  }
  return out;
}

TEST(DosboxConfTest, MountLinesAsDosboxReadsThem) {
  TempDir tmp;
  // Puts "~" below the temporary folder, so the cases do not depend on the home of the account
  // that runs them.
  ScopedEnvVar home("HOME", tmp.path + "/home");
  std::vector<DosboxMountCase> cases = DosboxMountCases(tmp.path);
  ASSERT_EQ(cases.size(), static_cast<std::size_t>(kDosboxMountCaseCount));
  for (const DosboxMountCase& c : cases) {
    DosboxMounts mounts;
    std::string error;
    bool ok = ParseDosboxMounts(c.text, &mounts, &error);
    // An empty expected list stands for a parse that must fail, and then the error has to be a
    // single line; `ignored` is not compared for such a case.
    if (c.mounts.empty()) {
      EXPECT_FALSE(ok) << c.what << ": " << Listed(mounts);
      EXPECT_FALSE(error.empty()) << c.what;
      EXPECT_EQ(error.find('\n'), std::string::npos) << c.what;
    } else {
      ASSERT_TRUE(ok) << c.what << ": " << error;
      EXPECT_EQ(Listed(mounts), c.mounts) << c.what;
      EXPECT_EQ(Ignored(mounts), c.ignored) << c.what;
    }
  }
}

// With HOME unset DOSBox leaves "~" as it is, and finds no such folder.
TEST(DosboxConfTest, TildeWithoutHome) {
  TempDir tmp;
  ScopedEnvVar home("HOME", std::nullopt);
  DosboxMounts mounts;
  std::string error;
  ASSERT_TRUE(ParseDosboxMounts(
      "[autoexec]\nmount c ~/dos\nmount d " + tmp.path + "\n", &mounts, &error))
      << error;
  EXPECT_EQ(Listed(mounts), "D=" + tmp.path + "@3");
  EXPECT_EQ(Ignored(mounts), "2: Directory ~/dos doesn't exist.");
}

TEST(DosboxConfTest, FileErrorsNameTheFile) {
  TempDir tmp;
  DosboxMounts mounts;
  std::string error;
  const std::string missing = tmp.path + "/missing.conf";
  EXPECT_FALSE(ReadDosboxConf(missing, &mounts, &error));
  EXPECT_NE(error.find(missing), std::string::npos) << error;
  EXPECT_FALSE(ReadDosboxConf(tmp.path, &mounts, &error));  // a folder
  EXPECT_NE(error.find(tmp.path), std::string::npos) << error;

  const std::string empty = tmp.path + "/empty.conf";
  // The only mount names a folder that was never made, so reading fails although the file itself
  // is readable, and the error must carry both the file and DOSBox's answer.
  WriteFileBytes(empty, "[autoexec]\nmount c " + tmp.path + "/none\n");
  EXPECT_FALSE(ReadDosboxConf(empty, &mounts, &error));
  EXPECT_NE(error.find(empty), std::string::npos) << error;
  EXPECT_NE(error.find("line 2 mounts nothing, DOSBox answers \"Directory " +
                       tmp.path + "/none doesn't exist.\""),
            std::string::npos)
      << error;

  const std::string good = tmp.path + "/dosbox.conf";
  WriteFileBytes(good, "[autoexec]\nmount c " + tmp.path + "\n");
  ASSERT_TRUE(ReadDosboxConf(good, &mounts, &error)) << error;
  EXPECT_EQ(Listed(mounts), "C=" + tmp.path + "@2");
}

// A FIFO or a device is never opened (nothing could hold the program), and a
// configuration is a small text file: more than 1 MiB is refused unread.
TEST(DosboxConfTest, OnlyARegularFileOfAtMostOneMebibyteIsRead) {
  TempDir tmp;
  const std::string mount = "[autoexec]\nmount c " + tmp.path + "\n";
  const std::string fifo = tmp.path + "/fifo.conf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The link's own type is not what counts: it leads to the FIFO and must be refused with the same
  // words.
  ASSERT_EQ(::symlink(fifo.c_str(), (tmp.path + "/link.conf").c_str()), 0);
  const std::string full = tmp.path + "/full.conf";
  WriteFileBytes(full,
                 mount + std::string(kLargestDosboxConf - mount.size(), '#'));
  const std::string over = tmp.path + "/over.conf";
  WriteFileBytes(
      over, mount + std::string(kLargestDosboxConf - mount.size() + 1, '#'));
  struct Case {
    std::string path;
    std::string why;  // empty: read
  } cases[] = {
      {fifo, "it is no regular file"},
      {tmp.path + "/link.conf", "it is no regular file"},
      {"/dev/zero", "it is no regular file"},
      {full, ""},
      {over,
       "it has 1048577 bytes, more than the 1 MiB a DOSBox "
       "configuration may have"},
  };
  for (const Case& c : cases) {
    DosboxMounts mounts;
    std::string error;
    EXPECT_EQ(ReadDosboxConf(c.path, &mounts, &error), c.why.empty()) << c.path;
    if (!c.why.empty()) {
      EXPECT_EQ(error,
                "cannot read the DOSBox configuration " + c.path + ": " + c.why)
          << c.path;
    }
  }
}

}  // namespace
