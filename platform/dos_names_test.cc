/*
 * Builds real folder trees in a temporary folder and checks the mapping both ways: the host's
 * current directory read as a DOS name, and DOS names turned into host paths. Start puts the drive
 * folders and the current directory in place and has StartDosNames read them; a test then compares
 * CurrentDirectory or HostPath with the expected text. The names are state shared by the whole
 * program, so TearDown drops the settings and starts them afresh.
 */
#include "platform/dos_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "tests/support/drive_settings.h"
#include "tests/support/temp_dir.h"

namespace {

// A to Z for a to z, as DOS upper-cases a typed name.
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

namespace fs = std::filesystem;

// A host path in the DOS form of the no-setting drive C: (the root).
std::string OnRootDrive(const std::string& host) {
  // The host path's leading slash becomes the root's backslash, so "/tmp/a" gives "C:\TMP\A".
  std::string dos = "C:";
  for (char c : host) {
    if (c == '/') c = '\\';
    if (c >= 'a' && c <= 'z') c = c - 'a' + 'A';
    dos += c;
  }
  return dos;
}

struct DosNamesTest : ::testing::Test {
  // Starts the DOS names with the drive settings `folders` (each relative
  // to the temporary folder unless it begins with '/') in folder `cwd`.
  bool Start(const std::map<char, std::string>& folders, const std::string& cwd,
             std::string* message = nullptr) {
    std::map<char, std::string> absolute;
    // An empty folder stays empty instead of becoming the temporary folder, and one that begins
    // with '.' is passed on as written, to be taken from the current directory.
    for (const auto& [drive, folder] : folders)
      absolute[drive] = folder.empty() || folder[0] == '/' || folder[0] == '.'
                            ? folder
                            : tmp.path + "/" + folder;
    settings.reset();
    settings.emplace(absolute);
    current.reset();
    current.emplace(tmp.path + "/" + cwd);
    std::string ignored;
    // Must follow both emplace calls: what is read here stands until the next call, so a later
    // change would go unnoticed.
    return StartDosNames(message ? message : &ignored);
  }
  void MakeFolders(std::initializer_list<std::string> folders) {
    for (const std::string& f : folders)
      fs::create_directories(tmp.path + "/" + f);
  }
  void TearDown() override {
    current.reset();
    settings.reset();
    std::string ignored;
    // Until this call the names still describe the folders of the test that has just ended.
    StartDosNames(&ignored);
  }

  // Declared first and so destroyed last, after the two members below that are built from its
  // path.
  TempDir tmp;
  std::optional<ScopedDriveSettings> settings;
  std::optional<ScopedCurrentDir> current;
};

TEST_F(DosNamesTest, CurrentDirectoryInDosForm) {
  MakeFolders({"srv/bbs/kesto", "srv/dos/doors/kesto", "srv/dos/Doors/Mixed",
               "srv/dos/Caf\u00e9\u20ac", "elsewhere"});
  fs::create_directory_symlink(tmp.path + "/srv/dos", tmp.path + "/link");
  struct Case {
    const char* what;
    std::map<char, std::string> folders;
    std::string cwd;
    // With C: on srv and D: on srv/dos, the folder srv/dos/doors lies under both; the deeper one
    // wins, giving D:\DOORS and not C:\DOS\DOORS. "../.." taken from srv/dos/doors/kesto is
    // srv/dos. The e with an acute accent becomes CP437 byte 0x82 and keeps its case, while the
    // euro sign has no CP437 byte and becomes "?".
    std::string dos;
  } cases[] = {
      {"no setting: C: is the root",
       {},
       "srv/bbs/kesto",
       OnRootDrive(tmp.path) + "\\SRV\\BBS\\KESTO"},
      {"C: set", {{'C', "srv/dos"}}, "srv/dos/doors/kesto", "C:\\DOORS\\KESTO"},
      {"at the drive's root", {{'C', "srv/dos"}}, "srv/dos", "C:\\"},
      {"upper-cased",
       {{'C', "srv/dos"}},
       "srv/dos/Doors/Mixed",
       "C:\\DOORS\\MIXED"},
      {"longest match wins",
       {{'C', "srv"}, {'D', "srv/dos"}},
       "srv/dos/doors",
       "D:\\DOORS"},
      {"trailing slash",
       {{'C', "srv/dos/"}},
       "srv/dos/doors/kesto",
       "C:\\DOORS\\KESTO"},
      {"relative setting",
       {{'C', "../.."}},
       "srv/dos/doors/kesto",
       "C:\\DOORS\\KESTO"},
      {"setting through a symbolic link",
       {{'C', "link"}},
       "srv/dos/doors/kesto",
       "C:\\DOORS\\KESTO"},
      {"non-ASCII as CP437, '?' where it has none",
       {{'C', "srv/dos"}},
       "srv/dos/Caf\u00e9\u20ac",
       "C:\\CAF\x82?"},
      {"empty setting counts as none",
       {{'E', ""}},
       "srv/bbs/kesto",
       OnRootDrive(tmp.path) + "\\SRV\\BBS\\KESTO"},
  };
  for (const Case& c : cases) {
    std::string message;
    ASSERT_TRUE(Start(c.folders, c.cwd, &message)) << c.what << ": " << message;
    EXPECT_EQ(CurrentDirectory(), c.dos) << c.what;
  }
}

TEST_F(DosNamesTest, CurrentDirectoryUnderNoDrive) {
  MakeFolders({"srv/dos", "elsewhere"});
  std::string message;
  EXPECT_FALSE(Start({{'C', "srv/dos"}}, "elsewhere", &message));
  EXPECT_NE(message.find(tmp.path + "/elsewhere"), std::string::npos)
      << message;
  EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  // Only the drives set exist: with D: alone there is no C:.
  ASSERT_TRUE(Start({{'D', "srv/dos"}}, "srv/dos"));
  EXPECT_EQ(CurrentDirectory(), "D:\\");
  EXPECT_EQ(HostPath("C:\\X"), "");
  // Without a drive letter the name falls on the current drive, here D:, and X need not exist to
  // get a path.
  EXPECT_EQ(HostPath("\\X"), tmp.path + "/srv/dos/X");
}

TEST_F(DosNamesTest, NamesFindTheHostsFiles) {
  MakeFolders({"c/LORD", "c/Doors/Kesto", "c/dup", "c/d"});
  // The three files in c/dup differ in case alone: "abc" has an exact match, while "aBc" has none
  // and is expected to find ABC, the first in byte order.
  for (const char* file :
       {"c/LORD/3RDPARTY.DAT", "c/LORD/lognow.txt", "c/Doors/Kesto/kesto.cfg",
        "c/dup/ABC", "c/dup/abc", "c/dup/Abc", "c/3RDPARTY.\u2500\u2500\u2500",
        "c/d/\u00c4rger"})
    WriteFileBytes(tmp.path + "/" + file, "");
  ASSERT_TRUE(Start({{'C', "c"}, {'D', "c/d"}}, "c/Doors/Kesto"));
  const std::string c = tmp.path + "/c";
  struct Case {
    std::string dos;
    // The current directory is C:\DOORS\KESTO, so four ".." steps stop at the root, and D:\..\LORD
    // stays inside c/d although c/LORD exists beside it. A name that starts with "/" is tried on
    // the drive first and then as a host path; one that starts with a backslash stays on the
    // drive, which is why the last row expects c twice.
    std::string host;
  } cases[] = {
      {"C:\\LORD\\3RDPARTY.DAT", c + "/LORD/3RDPARTY.DAT"},
      {"c:\\lord\\3rdparty.dat", c + "/LORD/3RDPARTY.DAT"},
      {"c:/lord/LOGNOW.TXT", c + "/LORD/lognow.txt"},
      {"KESTO.CFG", c + "/Doors/Kesto/kesto.cfg"},
      {"C:kesto.cfg", c + "/Doors/Kesto/kesto.cfg"},
      {"\\DOORS\\KESTO\\KESTO.CFG", c + "/Doors/Kesto/kesto.cfg"},
      {"..\\..\\LORD\\.\\3RDPARTY.DAT", c + "/LORD/3RDPARTY.DAT"},
      {"..\\..\\..\\..\\LORD", c + "/LORD"},
      {"\\LORD\\NEW.DAT", c + "/LORD/NEW.DAT"},
      {"\\lord\\New\\File.txt", c + "/LORD/New/File.txt"},
      {"\\dup\\abc", c + "/dup/abc"},
      {"\\DUP\\aBc", c + "/dup/ABC"},
      {"\\3RDPARTY.\xC4\xC4\xC4", c + "/3RDPARTY.\u2500\u2500\u2500"},
      {"\\3rdparty.\xC4\xC4\xC4", c + "/3RDPARTY.\u2500\u2500\u2500"},
      {"\\New\\x\x84", c + "/New/x\u00e4"},
      {"D:\x8ERGER", c + "/d/\u00c4rger"},
      {"D:\\..\\LORD", c + "/d/LORD"},
      {"\\", c},
      {"Q:\\LORD", ""},
      // A host path names the host's folder where the drive has none such.
      {Upper(c + "/lord/") + "3RDPARTY.DAT", c + "/LORD/3RDPARTY.DAT"},
      {c + "/LORD/NEW.DAT", c + "/LORD/NEW.DAT"},
      {"/LORD/3RDPARTY.DAT", c + "/LORD/3RDPARTY.DAT"},
      {"\\" + c.substr(1) + "\\LORD", c + c + "/LORD"},
  };
  for (const Case& k : cases) EXPECT_EQ(HostPath(k.dos), k.host) << k.dos;
}

}  // namespace
