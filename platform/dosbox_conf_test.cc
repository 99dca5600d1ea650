/*
 * Checks the mount parser on configuration texts held in memory, then the file reader on real
 * files in a temporary folder. Listed flattens a result into one string, so a single comparison
 * covers drives, folders, line numbers and order. Failures are checked through the error text,
 * which must stay on one line and, for files, name the path.
 */
#include "platform/dosbox_conf.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_dir.h"

namespace {

// The mounts as "C=/srv/dos@3 D=/x@4" (drive, folder, line).
std::string Listed(const std::vector<DosboxMount>& mounts) {
  std::string out;
  for (const DosboxMount& m : mounts) {
    if (!out.empty()) out += ' ';
    // The drive is made a string first, as adding a char to a literal would move a pointer instead
    // of joining text.
    out +=
        std::string(1, m.drive) + "=" + m.folder + "@" + std::to_string(m.line);
  }
  return out;
}

TEST(DosboxConfTest, MountsOfTheAutoexecSection) {
  const std::string home = HomeFolder("");
  // Without a home folder "~" would stay as written, and the parser would refuse it as not
  // absolute.
  ASSERT_FALSE(home.empty());
  const std::string root_home = HomeFolder("root");
  struct Case {
    const char* what;
    std::string text;
    std::string mounts;  // empty: an error
  } cases[] = {
      {"plain", "[autoexec]\nmount c /srv/dos\n", "C=/srv/dos@2"},
      {"CR LF, upper case, drive with colon, @",
       "[AUTOEXEC]\r\n@MOUNT C: /srv/dos\r\n", "C=/srv/dos@2"},
      {"mounts outside [autoexec] are no commands",
       "[dosbox]\nmount c /etc\n[autoexec]\nmount d /srv/d\n[sdl]\nmount e /x",
       "D=/srv/d@4"},
      {"quoted folder with a space", "[autoexec]\nmount c \"/srv/my dos\"\n",
       "C=/srv/my dos@2"},
      {"~ is the home", "[autoexec]\nmount c ~/dos\nmount d ~\n",
       "C=" + home + "/dos@2 D=" + home + "@3"},
      {"~user", "[autoexec]\nmount c ~root/dos\n",
       root_home.empty() ? "C=~root/dos@2" : "C=" + root_home + "/dos@2"},
      {"options before and after",
       "[autoexec]\nmount -t dir c /srv/dos -freesize 100\n"
       "mount d /srv/d -label GAMES -ioctl\n",
       "C=/srv/dos@2 D=/srv/d@3"},
      {"cdrom, floppy, overlay and imgmount pass",
       "[autoexec]\nmount c /srv/dos\nmount d /media/cd -t cdrom\n"
       "mount a /fl -t floppy\nmount c /ov -t overlay\n"
       "imgmount e /x.iso -t iso\n",
       "C=/srv/dos@2"},
      {"a later mount wins, -u takes one away",
       "[autoexec]\nmount c /old\nmount d /d\nmount c /new\nmount -u d\n",
       "C=/new@4"},
      {"comment lines and other commands",
       "[autoexec]\n# mount c /commented\nc:\ncd \\lord\nmount x /x\n",
       "X=/x@5"},
      {"Z:\\MOUNT.COM", "[autoexec]\nz:\\mount.com g /g\n", "G=/g@2"},
      {"usage answers are no mounts",
       "[autoexec]\nmount\nmount c\nmount cc /x\nmount 1 /x\nmount d /d\n",
       "D=/d@6"},
      {"no mount line", "[autoexec]\nimgmount c /x.img\nlord\n", ""},
      {"no [autoexec]", "[sdl]\nfullscreen=false\n", ""},
      {"a relative folder", "[autoexec]\nmount c dos\n", ""},
  };
  for (const Case& c : cases) {
    // Fresh for each row, because the parser leaves the mounts untouched when it fails and the
    // error untouched when it succeeds.
    std::vector<DosboxMount> mounts;
    std::string error;
    bool ok = ParseDosboxMounts(c.text, &mounts, &error);
    if (c.mounts.empty()) {
      EXPECT_FALSE(ok) << c.what << ": " << Listed(mounts);
      EXPECT_FALSE(error.empty()) << c.what;
      EXPECT_EQ(error.find('\n'), std::string::npos) << c.what;
    } else {
      ASSERT_TRUE(ok) << c.what << ": " << error;
      EXPECT_EQ(Listed(mounts), c.mounts) << c.what;
    }
  }
}

TEST(DosboxConfTest, FileErrorsNameTheFile) {
  TempDir tmp;
  std::vector<DosboxMount> mounts;
  std::string error;
  const std::string missing = tmp.path + "/missing.conf";
  EXPECT_FALSE(ReadDosboxConf(missing, &mounts, &error));
  EXPECT_NE(error.find(missing), std::string::npos) << error;
  EXPECT_FALSE(ReadDosboxConf(tmp.path, &mounts, &error));  // a folder
  EXPECT_NE(error.find(tmp.path), std::string::npos) << error;

  const std::string empty = tmp.path + "/empty.conf";
  WriteFileBytes(empty, "[autoexec]\n");
  // The file itself reads well; the parser finds no mount in it, and its message is passed on
  // behind the file's path.
  EXPECT_FALSE(ReadDosboxConf(empty, &mounts, &error));
  EXPECT_NE(error.find(empty), std::string::npos) << error;
  EXPECT_NE(error.find("mount"), std::string::npos) << error;

  const std::string good = tmp.path + "/dosbox.conf";
  WriteFileBytes(good, "[autoexec]\nmount c /srv/dos\n");
  ASSERT_TRUE(ReadDosboxConf(good, &mounts, &error)) << error;
  EXPECT_EQ(Listed(mounts), "C=/srv/dos@2");
}

}  // namespace
