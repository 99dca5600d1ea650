/*
 * Checks that folders and files are reached by handle, and that links are followed only as the
 * rules allow. The tests lay out real files in a temporary folder and compare errno values, device
 * and inode, and file contents. Two of them run their cases both with the kernel's one-step open
 * and with that call made to fail, so both ways through OpenHostFolder must give the same answer.
 * Two map drive C to the temporary folder and use the DOS file services while a FolderHold is
 * alive. Cases that need another account's links run only as root.
 */
#include "dos/held_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>

#include "dos/dos_files.h"
#include "dos/dos_names.h"
#include "dos/host_fs.h"
#include "runtime/io_error.h"
#include "tests/support/accounts.h"
#include "tests/support/dos_test_files.h"
#include "tests/support/drive_settings.h"
#include "tests/support/faulty_host_fs.h"
#include "tests/support/fresh_start_test.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct HeldFolderTest : FreshStartTest {
  std::string Host(const std::string& name) const {
    return tmp.path + "/" + name;
  }
  // Whether `held` is the folder at `path` (its device and inode).
  static bool Is(const FolderHandle& held, const std::string& path) {
    struct stat a, b;
    return held && ::fstat(held->fd, &a) == 0 &&
           ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
  }
  TempDir tmp;
};

// Both roads: the kernel's walk without links (openat2), and the walk name
// by name where the kernel has none.
enum class Road { kKernel, kByName };

TEST_F(HeldFolderTest, AFolderIsOpenedByEitherRoadAndLinksOnlyWhereSafe) {
  const bool root = IsRoot();
  struct Case {
    const char* what;
    std::function<void(HeldFolderTest&)> lay_out;
    std::string path;  // below the test's folder
    int err;
    std::string is;  // the folder it must be, when err is 0
    bool needs_root = false;
  } cases[] = {
      {"a plain folder", [](HeldFolderTest&) {}, "a/b", 0, "a/b"},
      {"\"..\" on the way", [](HeldFolderTest&) {}, "a/b/../b", 0, "a/b"},
      {"our own link",
       [](HeldFolderTest& t) {
         // The target "b" is relative to the link's folder "a", so it leads to a/b and not to a
         // folder beside a.
         fs::create_directory_symlink("b", t.Host("a/l"));
       },
       "a/l", 0, "a/b"},
      {"a link of another account to a folder of ours",
       [](HeldFolderTest& t) {
         PlantLink(t.Host("a/b"), t.Host("a/l"), kStrangerUid);
       },
       "a/l", EACCES, "", true},
      {"a link of another account to its own folder",
       [](HeldFolderTest& t) {
         // Once a/b belongs to the stranger too, the link's owner is the owner of what it leads
         // to, the one ground left on which SafeLink accepts it.
         ASSERT_EQ(::chown(t.Host("a/b").c_str(), kStrangerUid, -1), 0);
         PlantLink(t.Host("a/b"), t.Host("a/l"), kStrangerUid);
       },
       "a/l", 0, "a/b", true},
      {"a file on the way",
       [](HeldFolderTest& t) { WriteFileBytes(t.Host("a/f"), "x"); }, "a/f/b",
       ENOTDIR, ""},
      {"nothing there", [](HeldFolderTest&) {}, "a/none", ENOENT, ""},
      {"links without end",
       [](HeldFolderTest& t) {
         fs::create_directory_symlink("m", t.Host("a/l"));
         fs::create_directory_symlink("l", t.Host("a/m"));
       },
       "a/l", ELOOP, ""},
  };
  for (Road road : {Road::kKernel, Road::kByName}) {
    for (const Case& c : cases) {
      if (c.needs_root && !root) continue;
      SCOPED_TRACE(std::string(c.what) +
                   (road == Road::kKernel ? ", openat2" : ", name by name"));
      // Links and owners left by the case before would change the next one, so the tree is made
      // anew.
      fs::remove_all(Host("a"));
      fs::create_directories(Host("a/b"));
      c.lay_out(*this);
      // Made anew for each case, so the calls counted below are this case's own; with ENOSYS from
      // OpenBeneath, OpenHostFolder goes on to the walk by name.
      FaultyHostFs faulty;
      if (road == Road::kByName)
        faulty.FailAlways(HostOp::kOpenBeneath, ENOSYS);
      FolderHandle held;
      EXPECT_EQ(OpenHostFolder(Host(c.path), &held), c.err);
      if (c.err == 0) {
        EXPECT_TRUE(Is(held, Host(c.is)));
      }
      EXPECT_GT(faulty.Calls(HostOp::kOpenBeneath), 0) << "the kernel asked";
    }
  }
  // Comes after the loops so that the other cases have run by the time the test is marked as
  // skipped.
  if (!root) GTEST_SKIP() << "the cases of other accounts' links need root";
}

// The LORD folder held, then swapped for another game's folder (renamed
// away, and a link or a folder put in its place): every step goes on in the
// folder that was held.
TEST_F(HeldFolderTest, EveryStepGoesOnInTheHeldFolderWhateverItsPathNames) {
  ScopedDriveSettings drive({{'C', tmp.path}});
  ScopedCurrentDir here(tmp.path);
  ASSERT_TRUE(StartDosNames(nullptr));
  struct Step {
    const char* what;
    std::function<int()> run;
    std::function<void(HeldFolderTest&)> expect;  // in the held folder
  } steps[] = {
      {"a read of another case",
       [] {
         // The file on disk is LOGNOW.TXT, so the name has to be matched without regard to case.
         // Text other than "held" means the wrong folder was read and gives -1, which the check
         // for 0 below reports.
         DosFile f;
         OpenRead(f, "C:\\LORD\\lognow.txt");
         ShortString line = ReadLine(f, 80);
         CloseFile(f);
         return line == "held" ? TakeIoError() : -1;
       },
       [](HeldFolderTest&) {}},
      {"an append",
       [] {
         DosFile f;
         OpenAppend(f, "C:\\LORD\\LOGNOW.TXT");
         WriteLine(f, "news");
         CloseFile(f);
         return TakeIoError();
       },
       [](HeldFolderTest& t) {
         // OLD is the name the held folder has by now, so the news must stand behind its "held"
         // line.
         EXPECT_EQ(ReadFileBytes(t.Host("OLD/LOGNOW.TXT")), "held\r\nnews\r\n");
       }},
      {"an erase",
       [] {
         EraseFile("C:\\LORD\\KESTO.CFG");
         return TakeIoError();
       },
       [](HeldFolderTest& t) {
         EXPECT_FALSE(fs::exists(t.Host("OLD/KESTO.CFG")));
       }},
      {"a new file",
       [] {
         DosFile f;
         CreateText(f, "C:\\LORD\\NEW.TXT");
         CloseFile(f);
         return TakeIoError();
       },
       [](HeldFolderTest& t) {
         EXPECT_TRUE(fs::exists(t.Host("OLD/NEW.TXT")));
       }},
      {"a look-up of another case",
       [] { return FindFile("C:\\LORD\\only.hld").empty() ? -1 : 0; },
       [](HeldFolderTest&) {}},
  };
  for (Road road : {Road::kKernel, Road::kByName}) {
    for (bool as_link : {true, false}) {
      for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.what) +
                     (as_link ? ", a link put in its place"
                              : ", a folder put in its place") +
                     (road == Road::kKernel ? ", openat2" : ", name by name"));
        fs::remove_all(Host("LORD"));
        fs::remove_all(Host("OLD"));
        fs::remove_all(Host("OTHER"));
        // Both folders carry the same two names with different contents, so the contents tell
        // which folder a step worked in.
        for (const char* game : {"LORD", "OTHER"}) {
          fs::create_directory(Host(game));
          const std::string news =
              game == std::string("LORD") ? "held" : "other";
          WriteFileBytes(Host(game) + "/LOGNOW.TXT", news + "\r\n");
          WriteFileBytes(Host(game) + "/KESTO.CFG", news);
        }
        // Only the held folder has this file: found, it proves the look-up did not go by the path.
        WriteFileBytes(Host("LORD/ONLY.HLD"), "");
        {
          FaultyHostFs faulty;
          if (road == Road::kByName)
            faulty.FailAlways(HostOp::kOpenBeneath, ENOSYS);
          FolderHold held("C:\\LORD\\");
          ASSERT_EQ(held.err, 0);
          // A rename leaves the open handle on the same folder, so from here on the hold means OLD
          // while C:\LORD comes to name something else.
          fs::rename(Host("LORD"), Host("OLD"));
          if (as_link) {
            fs::create_directory_symlink(Host("OTHER"), Host("LORD"));
          } else {
            fs::rename(Host("OTHER"), Host("LORD"));
          }
          EXPECT_EQ(s.run(), 0);
          s.expect(*this);
        }
        // The other game is untouched.
        const std::string other = Host(as_link ? "OTHER" : "LORD");
        EXPECT_EQ(ReadFileBytes(other + "/LOGNOW.TXT"), "other\r\n");
        EXPECT_EQ(ReadFileBytes(other + "/KESTO.CFG"), "other");
        // A count of two catches a NEW.TXT made in the wrong folder, which the contents checked
        // above would not show.
        EXPECT_EQ(std::distance(fs::directory_iterator(other),
                                fs::directory_iterator()),
                  2);
      }
    }
  }
  // Once the hold is gone, the name is looked up afresh.
  EXPECT_TRUE(FindFile("C:\\LORD\\ONLY.HLD").empty());
}

TEST_F(HeldFolderTest, AFolderThatCouldNotBeHeldStaysUnreachable) {
  ScopedDriveSettings drive({{'C', tmp.path}});
  ScopedCurrentDir here(tmp.path);
  ASSERT_TRUE(StartDosNames(nullptr));
  {
    FolderHold held("C:\\LORD\\");
    // The failed look-up is kept for the life of the hold, so the checks below must not find the
    // folder made next.
    EXPECT_EQ(held.err, ENOENT);
    // The folder turns up once the hold was tried: not for this procedure.
    fs::create_directory(Host("LORD"));
    WriteFileBytes(Host("LORD/LORD.EXE"), "");
    EXPECT_TRUE(FindFile("C:\\LORD\\LORD.EXE").empty());
    DosFile f;
    IoCheckingOff unchecked;
    CreateText(f, "C:\\LORD\\NEW.TXT");
    EXPECT_EQ(TakeIoError(), kPathNotFound);
  }
  EXPECT_FALSE(fs::exists(Host("LORD/NEW.TXT")));
  // The same name is found as soon as the hold is gone, so the refusal above came from the hold
  // and not from the layout.
  EXPECT_FALSE(FindFile("C:\\LORD\\LORD.EXE").empty());
}

TEST_F(HeldFolderTest, AFileIsReachedThroughALinkOnlyUnderItsRule) {
  const bool root = IsRoot();
  struct Case {
    const char* what;
    std::string target;  // below the test's folder
    uid_t link_owner;
    LinkRule rule;
    int err;
    bool needs_root = false;
  } cases[] = {
      {"our link, same name", "shared/NAME.DAT", ::geteuid(), LinkRule::kSafe,
       0},
      {"our link, same name in another case", "shared/name.dat", ::geteuid(),
       LinkRule::kSafe, 0},
      {"our link, another name", "shared/OTHER.DAT", ::geteuid(),
       LinkRule::kSafe, EACCES},
      {"another's link to our file", "shared/NAME.DAT", kStrangerUid,
       LinkRule::kSafe, EACCES, true},
      {"another's link to our file, read", "shared/NAME.DAT", kStrangerUid,
       LinkRule::kOwnName, 0, true},
      {"our link, another name, read", "shared/OTHER.DAT", ::geteuid(),
       LinkRule::kOwnName, EACCES},
      {"a link never followed", "shared/NAME.DAT", ::geteuid(),
       LinkRule::kNever, 0},
      {"a link to nothing", "none/NAME.DAT", ::geteuid(), LinkRule::kSafe,
       ENOENT},
  };
  for (const Case& c : cases) {
    if (c.needs_root && !root) continue;
    SCOPED_TRACE(c.what);
    fs::remove_all(Host("d"));
    fs::remove_all(Host("shared"));
    fs::create_directories(Host("d"));
    fs::create_directories(Host("shared"));
    // Makes only the file the case points to. "none/NAME.DAT" matches no name here, which leaves
    // that link leading nowhere.
    for (const char* name : {"NAME.DAT", "name.dat", "OTHER.DAT"})
      if (c.target == std::string("shared/") + name)
        WriteFileBytes(Host(c.target), "shared");
    PlantLink(Host(c.target), Host("d/NAME.DAT"), c.link_owner);
    FolderHandle folder;
    ASSERT_EQ(OpenHostFolder(Host("d"), &folder), 0);
    ReachedEntry e;
    // Only kSafe compares owners, so the stranger's link is refused for writing and followed for
    // reading; the wrong name OTHER.DAT is refused under both.
    EXPECT_EQ(ReachEntry(folder, "NAME.DAT", c.rule, &e), c.err);
    if (c.err != 0) continue;
    if (c.rule == LinkRule::kNever) {
      EXPECT_TRUE(S_ISLNK(e.st.st_mode));
      EXPECT_FALSE(e.through_link);
    } else {
      EXPECT_TRUE(S_ISREG(e.st.st_mode));
      EXPECT_TRUE(e.through_link);
      // The entry's folder is the one the target lies in, not "d" that holds the link: later work
      // by handle has to go there.
      EXPECT_TRUE(Is(e.folder, Host("shared")));
    }
  }
}

}  // namespace
