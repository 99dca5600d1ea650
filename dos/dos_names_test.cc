/*
 * Checks how DOS names map to host paths and back, using folders, files and symbolic links created
 * under a temporary folder. The tests lay out a tree, put drive settings and a current directory
 * in force through scoped guards, start the DOS names anew and compare the results, mostly from
 * tables of cases. The start has to come after any change to the environment or the current
 * directory, because the drives are global state read once and kept until the next start. Expected
 * paths spell the host's case exactly, so the tests rely on a case-sensitive file system.
 */
#include "dos/dos_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "tests/support/drive_settings.h"
#include "tests/support/fresh_start_test.h"
#include "tests/support/temp_dir.h"

namespace {

// A to Z for a to z, as DOS upper-cases a typed name.
std::string Upper(std::string s) {
  // Only ASCII letters change, so the bytes of a UTF-8 character in a path stay intact.
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

namespace fs = std::filesystem;

// A host path in the DOS form of the no-setting drive C: (the root).
std::string OnRootDrive(const std::string& host) {
  std::string dos = "C:";
  // The leading slash of the host path becomes the root's backslash, so "/tmp/x1" gives
  // "C:\TMP\X1" with nothing added after the colon.
  for (char c : host) {
    if (c == '/') c = '\\';
    if (c >= 'a' && c <= 'z') c = c - 'a' + 'A';
    dos += c;
  }
  return dos;
}

// FreshStartTest restarts the DOS names once the drives and folder set here
// are put back.
struct DosNamesTest : FreshStartTest {
  // Starts the DOS names with the drive settings `folders` (each relative
  // to the temporary folder unless it begins with '/') in folder `cwd`.
  bool Start(const std::map<char, std::string>& folders, const std::string& cwd,
             std::string* message = nullptr) {
    std::map<char, std::string> absolute;
    // An empty folder stays empty to test an empty setting, and one that begins with '.' stays
    // relative so that StartDosNames itself resolves it against the current directory. Prefixing
    // either with the temporary folder would lose that case.
    for (const auto& [drive, folder] : folders)
      absolute[drive] = folder.empty() || folder[0] == '/' || folder[0] == '.'
                            ? folder
                            : tmp.path + "/" + folder;
    // Both guards must be in place before StartDosNames runs, since it reads the variables and the
    // current directory at that moment only.
    settings.reset();
    settings.emplace(absolute);
    current.reset();
    current.emplace(tmp.path + "/" + cwd);
    std::string ignored;
    return StartDosNames(message ? message : &ignored);
  }
  void MakeFolders(std::initializer_list<std::string> folders) {
    for (const std::string& f : folders)
      fs::create_directories(tmp.path + "/" + f);
  }

  // Declared first and so destroyed last: the current directory and the settings are given up
  // while the temporary folder still exists.
  TempDir tmp;
  std::optional<ScopedDriveSettings> settings;
  std::optional<ScopedCurrentDir> current;
};

TEST_F(DosNamesTest, CurrentDirectoryInDosForm) {
  // The literals are split before "b" and "d" because a \x escape takes in every hex digit that
  // follows, and these letters would become part of the byte.
  MakeFolders({"srv/bbs/kesto", "srv/dos/doors/kesto", "srv/dos/Doors/Mixed",
               "srv/dos/Caf\u00e9\u20ac",
               "srv/dos/a\xc1\x9c"
               "b",
               "srv/dos/c\xe0\x81\x9c"
               "d",
               "srv/dos/e\xed\xa0\x80", "elsewhere"});
  // The current directory is read with its links resolved, so a drive set to this link matches
  // only because the setting is resolved as well.
  fs::create_directory_symlink(tmp.path + "/srv/dos", tmp.path + "/link");
  struct Case {
    const char* what;
    std::map<char, std::string> folders;
    std::string cwd;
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
      // An overlong backslash is no backslash: the name stays one name.
      {"an overlong form is no character",
       {{'C', "srv/dos"}},
       "srv/dos/a\xc1\x9c"
       "b",
       "C:\\A??B"},
      {"an overlong form in three bytes",
       {{'C', "srv/dos"}},
       "srv/dos/c\xe0\x81\x9c"
       "d",
       "C:\\C???D"},
      {"a surrogate is no character",
       {{'C', "srv/dos"}},
       "srv/dos/e\xed\xa0\x80",
       "C:\\E???"},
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
  // The message quotes the current directory after its links are resolved, so this search needs
  // tmp.path to have no symbolic link in it.
  EXPECT_NE(message.find(tmp.path + "/elsewhere"), std::string::npos)
      << message;
  EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  // Only the drives set exist: with D: alone there is no C:.
  ASSERT_TRUE(Start({{'D', "srv/dos"}}, "srv/dos"));
  EXPECT_EQ(CurrentDirectory(), "D:\\");
  // A drive without a folder gives an empty path at once, whereas the name without a drive below
  // falls to the current drive D: and keeps its nonexistent X as typed.
  EXPECT_EQ(HostPath("C:\\X"), "");
  EXPECT_EQ(HostPath("\\X"), tmp.path + "/srv/dos/X");
}

TEST_F(DosNamesTest, NamesFindTheHostsFiles) {
  MakeFolders({"c/LORD", "c/Doors/Kesto", "c/dup", "c/d"});
  for (const char* file :
       {"c/LORD/3RDPARTY.DAT", "c/LORD/lognow.txt", "c/Doors/Kesto/kesto.cfg",
        "c/dup/ABC", "c/dup/abc", "c/dup/Abc", "c/3RDPARTY.\u2500\u2500\u2500",
        "c/d/\u00c4rger"})
    WriteFileBytes(tmp.path + "/" + file, "");
  // D: lies inside C:, but the current directory is outside c/d, so names without a drive start
  // from C: with Doors and Kesto as the current components.
  ASSERT_TRUE(Start({{'C', "c"}, {'D', "c/d"}}, "c/Doors/Kesto"));
  const std::string c = tmp.path + "/c";
  // With two current components, four ".." empty the list and the surplus ones do nothing, which
  // leaves C:'s own LORD. "\DUP\aBc" has no exact match, so it takes the first of ABC, Abc, abc in
  // byte order. Once New isn't found under LORD, the components after it are appended unmatched.
  struct Case {
    std::string dos;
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
  // A leading '/' alone doesn't make a host path: "/LORD/3RDPARTY.DAT" is found on C: and stays
  // there. The full temporary path is tried from the host's root because C: lacks its first
  // folders. The same path typed with backslashes is never tried there, so it lands below C:'s
  // folder, giving c twice.
  for (const Case& k : cases) EXPECT_EQ(HostPath(k.dos), k.host) << k.dos;
}

TEST_F(DosNamesTest, LogicalCurrentDirectoryFromPwd) {
  MakeFolders({"srv/dos/doors/kestrovar_module", "srv/dos/other"});
  const std::string dos = tmp.path + "/srv/dos";
  // The folder's own name is too long for DOS's eight characters; the link gives it a short one,
  // which shows up only when $PWD is believed.
  fs::create_directory_symlink(dos + "/doors/kestrovar_module",
                               dos + "/doors/kesto");
  fs::create_directory_symlink(dos + "/doors/kestrovar_module",
                               tmp.path + "/outside");
  fs::create_directory_symlink(dos, tmp.path + "/dos_link");
  // $PWD is dropped when relative, when it has a ".." part, when it names a different folder, or
  // when no drive holds it, as with the outside link. With C: set through dos_link, $PWD matches
  // the folder as it was given, since the resolved srv/dos doesn't hold that path.
  struct Case {
    const char* what;
    std::string drive_c;
    std::optional<std::string> pwd;
    std::string dos;
  } cases[] = {
      {"through an 8.3-named link", "srv/dos", dos + "/doors/kesto",
       "C:\\DOORS\\KESTO"},
      {"doubled and trailing slashes", "srv/dos", dos + "//doors/kesto/",
       "C:\\DOORS\\KESTO"},
      {"drive set through a link too", "dos_link",
       tmp.path + "/dos_link/doors/kesto", "C:\\DOORS\\KESTO"},
      {"another folder", "srv/dos", dos + "/other",
       "C:\\DOORS\\KESTROVAR_MODULE"},
      {"relative", "srv/dos", "doors/kesto", "C:\\DOORS\\KESTROVAR_MODULE"},
      {"with ..", "srv/dos", dos + "/other/../doors/kesto",
       "C:\\DOORS\\KESTROVAR_MODULE"},
      {"on no drive", "srv/dos", tmp.path + "/outside",
       "C:\\DOORS\\KESTROVAR_MODULE"},
      {"unset", "srv/dos", std::nullopt, "C:\\DOORS\\KESTROVAR_MODULE"},
  };
  for (const Case& c : cases) {
    // Set ahead of Start, which reads PWD while working out the current directory.
    ScopedEnvVar pwd("PWD", c.pwd);
    std::string message;
    ASSERT_TRUE(
        Start({{'C', c.drive_c}}, "srv/dos/doors/kestrovar_module", &message))
        << c.what << ": " << message;
    EXPECT_EQ(CurrentDirectory(), c.dos) << c.what;
    EXPECT_EQ(PhysicalCurrentDirectory(), "C:\\DOORS\\KESTROVAR_MODULE")
        << c.what;
    // The path starts from the drive's resolved folder and goes on with the current directory's
    // host names, so a link in $PWD remains in it. KESTO.CFG doesn't exist and keeps its typed
    // case.
    EXPECT_EQ(HostPath("KESTO.CFG"),
              (c.dos == "C:\\DOORS\\KESTO" ? dos + "/doors/kesto"
                                           : dos + "/doors/kestrovar_module") +
                  "/KESTO.CFG")
        << c.what;
  }
  // A physical directory on no drive, reached through a link on one.
  ScopedEnvVar pwd("PWD", dos + "/doors/kesto");
  std::string message;
  ASSERT_TRUE(Start({{'C', "srv/dos/doors/kesto"}},
                    "srv/dos/doors/kestrovar_module", &message))
      << message;
  // The setting resolves to kestrovar_module while its given form keeps the name kesto, so both
  // the physical directory and $PWD match the drive's folder itself and leave no names below it.
  EXPECT_EQ(CurrentDirectory(), "C:\\");
}

TEST_F(DosNamesTest, DrivesFromADosboxConfiguration) {
  MakeFolders({"srv/dos/doors/kesto", "srv/games", "srv/other"});
  const std::string conf = tmp.path + "/dosbox.conf";
  WriteFileBytes(conf, "[sdl]\noutput=surface\n[autoexec]\nmount c " +
                           tmp.path + "/srv/dos\nmount d \"" + tmp.path +
                           "/srv/games\"\nc:\n");
  // Keeps a configuration named in the tester's own environment out of the starts below that pass
  // no options.
  ScopedEnvVar unset("KESTO_DOSBOX_CONF", std::nullopt);
  settings.emplace(std::map<char, std::string>{});
  current.emplace(tmp.path + "/srv/dos/doors/kesto");
  std::string message;
  ASSERT_TRUE(StartDosNames(&message, {.dosbox_conf = conf})) << message;
  EXPECT_EQ(CurrentDirectory(), "C:\\DOORS\\KESTO");
  std::vector<DriveSetting> list = Drives();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].drive, 'C');
  EXPECT_EQ(list[0].folder, tmp.path + "/srv/dos");
  EXPECT_EQ(list[0].source, conf + " line 4");
  EXPECT_EQ(list[1].drive, 'D');
  EXPECT_EQ(HostPath("D:\\X"), tmp.path + "/srv/games/X");

  // A drive setting replaces that drive alone; the file may come from
  // KESTO_DOSBOX_CONF.
  settings.reset();
  settings.emplace(std::map<char, std::string>{{'D', tmp.path + "/srv/other"}});
  {
    // Limited to this block because the later start with nothing set needs the variable unset
    // again. The drives read here outlast it, so Drives() can be asked afterwards.
    ScopedEnvVar from_env("KESTO_DOSBOX_CONF", conf);
    ASSERT_TRUE(StartDosNames(&message)) << message;
  }
  list = Drives();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].source, conf + " line 4");
  EXPECT_EQ(list[1].folder, tmp.path + "/srv/other");
  EXPECT_EQ(list[1].source, "KESTO_DRIVE_D");

  // With nothing set, C: is the root.
  settings.reset();
  settings.emplace(std::map<char, std::string>{});
  ASSERT_TRUE(StartDosNames(&message)) << message;
  list = Drives();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].folder, "/");
  // The fallback C: doesn't come from any setting, so its source stays empty.
  EXPECT_EQ(list[0].source, "");

  // A configuration that cannot be read stops the start.
  EXPECT_FALSE(StartDosNames(&message, {.dosbox_conf = conf + ".missing"}));
  EXPECT_NE(message.find(conf + ".missing"), std::string::npos) << message;
  // One that mounts elsewhere leaves the current directory on no drive.
  WriteFileBytes(conf, "[autoexec]\nmount c " + tmp.path + "/srv/games\n");
  EXPECT_FALSE(StartDosNames(&message, {.dosbox_conf = conf}));
  EXPECT_NE(message.find("lies on no drive"), std::string::npos) << message;
}

TEST_F(DosNamesTest, HostPathsTypedForDosNamesInDosForm) {
  MakeFolders({"srv/dos/lord", "srv/dos/doors/kesto", "srv/other/lord"});
  // This link lies on the drive and the next one outside it, which separates a name found on C:
  // directly from one found only after its links are resolved.
  fs::create_directory_symlink(tmp.path + "/srv/dos/lord",
                               tmp.path + "/srv/dos/game");
  fs::create_directory_symlink(tmp.path + "/srv/dos", tmp.path + "/dos_link");
  ASSERT_TRUE(Start({{'C', "srv/dos"}}, "srv/dos/doors/kesto"));
  const std::string up = Upper(tmp.path);
  // A host path is first compared with the drives unresolved, so GAME keeps the link's name.
  // DOS_LINK/LORD is on no drive until it is resolved to srv/dos/lord, which gives C:\LORD.
  // SRV/OTHER/LORD is on none either way, so its text is empty. Q: has no folder, so its
  // components are never read and only "Q:\" is left.
  struct Case {
    std::string name;
    std::string dos;  // ToAbsoluteDosName(name).Text()
  } cases[] = {
      {"C:\\LORD", "C:\\LORD"},
      {"lord", "C:\\DOORS\\KESTO\\LORD"},
      {"..\\..\\LORD\\", "C:\\LORD"},
      {"\\..\\..", "C:\\"},
      {"C:..\\X", "C:\\DOORS\\X"},
      {up + "/SRV/DOS/LORD\\", "C:\\LORD"},
      {up + "/SRV/DOS/GAME", "C:\\GAME"},  // the link's own name
      {up + "/DOS_LINK/LORD", "C:\\LORD"},
      {up + "/SRV/DOS/DOORS/KESTO/../../LORD", "C:\\LORD"},
      {up + "/SRV/OTHER/LORD", ""},
      {"Q:\\LORD", "Q:\\"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ToAbsoluteDosName(c.name).Text(), c.dos) << c.name;
  // The text "Q:\" looks like the root of a real drive; drive_set is what tells the two apart.
  EXPECT_FALSE(ToAbsoluteDosName("Q:\\LORD").drive_set);
  EXPECT_TRUE(ToAbsoluteDosName("C:\\LORD").drive_set);
}

}  // namespace
