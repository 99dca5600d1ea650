/*
 * Writes small and large registries into a temporary folder, runs the removal, the append and the
 * listing on them, and compares result, bytes and screen with what is expected. RegistryTest
 * supplies the folder and the home directory that decide which entry counts as ours, and
 * RewriteTest builds on it to hold the quick removal to the one that reads line by line. Failures,
 * full disks and other programs stepping in are played through FaultyHostFs, whose hook runs
 * before host calls. The removal works on a copy renamed over the registry, so many tests also
 * check that no copy is left behind. A removal can leave the replaced file's descriptor open until
 * CloseKeptLocks, so the tests that look at descriptors call that first.
 */
#include "install/registry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dos/dos_names.h"
#include "dos/file_lock.h"
#include "dos/host_fs.h"
#include "install/globals.h"
#include "runtime/program_end.h"
#include "term/console.h"
#include "tests/support/drive_settings.h"
#include "tests/support/expect_end.h"
#include "tests/support/faulty_host_fs.h"
#include "tests/support/fresh_start_test.h"
#include "tests/support/scripted_terminal.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The name the rewrite gives its copy, with three U+2500 characters as the extension. The checks
// that no copy is left are worth something only while this equals the name really used; the test
// that puts a directory under this name would notice a difference.
const std::string kTemporaryHostName = "3RDPARTY.\u2500\u2500\u2500";

// Lines joined with CR LF after each.
std::string Lines(std::initializer_list<std::string> lines) {
  std::string text;
  // The last line gets its CR LF too, so a test that wants an unfinished last line appends it
  // after the call.
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Each test gets its own temporary folder with an empty LORD directory in it. The removal is
// handed only that directory, so what counts as our entry has to come from HomeDir, which SetUp
// therefore sets before anything runs.
struct RegistryTest : FreshStartTest {
  void SetUp() override {
    HomeDir = "C:\\DOORS\\KESTO\\";
    lord = tmp.path + "/LORD";
    fs::create_directory(lord);
    dir = lord + "/";  // C: is the root: a host path is a DOS name
  }
  void WriteRegistry(const std::string& bytes) {
    WriteFileBytes(lord + "/3RDPARTY.DAT", bytes);
  }
  std::string Registry() { return ReadFileBytes(lord + "/3RDPARTY.DAT"); }
  bool TemporaryExists() { return fs::exists(lord + "/" + kTemporaryHostName); }

  TempDir tmp;
  std::string lord;
  std::string dir;
};

// Must stay HomeDir from SetUp followed by the program name and its argument. If the two drift
// apart, the removals find nothing and return kNotFound.
const std::string kOurs = "C:\\DOORS\\KESTO\\KESTO.EXE *";

// Lines pair up as command and name after comments are set aside, and only a command line can
// match. In the empty-line case the pairs are (A.EXE, A), ("", ours) and (Kestrovar, B.EXE): ours
// stands as a name, so nothing is removed. With only "" and "x" in front, ours is a command again
// and goes, whatever name follows it.
TEST_F(RegistryTest, RemoveKeepsEveryOtherLineInItsPlace) {
  struct Case {
    const char* what;
    std::string before;
    RemoveResult result;
    std::string after;
  } cases[] = {
      {"comment header, ours in the middle",
       Lines({"; IGMs", "; of this game", "C:\\A\\A.EXE *", "`2Alpha", kOurs,
              "Kestrovar", "C:\\B\\B.EXE *", "Beta"}),
       RemoveResult::kRemoved,
       Lines({"; IGMs", "; of this game", "C:\\A\\A.EXE *", "`2Alpha",
              "C:\\B\\B.EXE *", "Beta"})},
      {"comments inside our entry stay",
       Lines({";1", kOurs, ";2", "Kestrovar", ";3"}), RemoveResult::kRemoved,
       Lines({";1", ";2", ";3"})},
      {"only our entry", Lines({kOurs, "Kestrovar"}), RemoveResult::kRemoved,
       ""},
      {"every one of ours goes",
       Lines({kOurs, "Kestrovar", "C:\\A\\A.EXE *", "A", kOurs, "Other name"}),
       RemoveResult::kRemoved, Lines({"C:\\A\\A.EXE *", "A"})},
      {"an odd last line stays as it was, no line added",
       Lines({kOurs, "Kestrovar", "C:\\Z\\Z.EXE *"}), RemoveResult::kRemoved,
       Lines({"C:\\Z\\Z.EXE *"})},
      {"our command line, then a comment where its name line would be",
       Lines({"C:\\A\\A.EXE *", "A", kOurs, "; the end"}),
       RemoveResult::kRemoved, Lines({"C:\\A\\A.EXE *", "A", "; the end"})},
      {"an empty line pairs as an ordinary line",
       Lines({"C:\\A\\A.EXE *", "A", "", kOurs, "Kestrovar", "C:\\B.EXE *"}),
       RemoveResult::kNotFound,
       Lines({"C:\\A\\A.EXE *", "A", "", kOurs, "Kestrovar", "C:\\B.EXE *"})},
      {"empty line shifts ours onto a command line",
       Lines({"", "x", kOurs, "Kestrovar"}), RemoveResult::kRemoved,
       Lines({"", "x"})},
      {"a comment at the very end is copied once",
       Lines({kOurs, "Kestrovar", "C:\\A\\A.EXE *", "A", "; end"}),
       RemoveResult::kRemoved, Lines({"C:\\A\\A.EXE *", "A", "; end"})},
      {"a comment as the last name line",
       Lines({"C:\\A\\A.EXE *", "A", kOurs, "Kestrovar", "C:\\B.EXE", ";c"}),
       RemoveResult::kRemoved,
       Lines({"C:\\A\\A.EXE *", "A", "C:\\B.EXE", ";c"})},
      {"Ctrl-Z ends the file",
       Lines({"C:\\A\\A.EXE *", "A", kOurs, "Kestrovar"}) + "\x1a" +
           Lines({"C:\\GONE.EXE", "Gone"}),
       RemoveResult::kRemoved, Lines({"C:\\A\\A.EXE *", "A"})},
      {"lines longer than 255 are copied whole",
       Lines({std::string(300, 'L'), "Long", kOurs, "Kestrovar"}),
       RemoveResult::kRemoved, Lines({std::string(300, 'L'), "Long"})},
      {"a last line without its line end",
       Lines({kOurs, "Kestrovar", "C:\\A\\A.EXE *"}) + "A",
       RemoveResult::kRemoved, Lines({"C:\\A\\A.EXE *", "A"})},
      {"lone LF is part of a line",
       "C:\\A.EXE\nx\r\nA\r\n" + Lines({kOurs, "Kestrovar"}),
       RemoveResult::kRemoved, "C:\\A.EXE\nx\r\nA\r\n"},
      {"another HomeDir's entry is not ours",
       Lines({"C:\\ELSEWHERE\\KESTO.EXE *", "Kestrovar"}),
       RemoveResult::kNotFound,
       Lines({"C:\\ELSEWHERE\\KESTO.EXE *", "Kestrovar"})},
      {"comparison is exact",
       Lines({"c:\\doors\\kesto\\KESTO.EXE *", "Kestrovar", kOurs + " ", "K"}),
       RemoveResult::kNotFound,
       Lines({"c:\\doors\\kesto\\KESTO.EXE *", "Kestrovar", kOurs + " ", "K"})},
      {"empty registry", "", RemoveResult::kNotFound, ""},
  };
  // The result alone would not show a damaged file, so the bytes are compared as well, including
  // in the kNotFound cases, where they must be exactly what was written.
  for (const Case& c : cases) {
    WriteRegistry(c.before);
    EXPECT_EQ(RemoveRegistryEntry(dir), c.result) << c.what;
    EXPECT_EQ(Registry(), c.after) << c.what;
    EXPECT_FALSE(TemporaryExists()) << c.what;
  }
}

// The way out for an entry written under another drive map: only the entries
// of that command line named Kestrovar go, told by their name line even
// where comment lines stand between, and every other line stays in place.
TEST_F(RegistryTest, RemoveByCommandLineTakesOnlyTheEntriesNamedKestrovar) {
  const std::string old = "C:\\OLD\\KESTO.EXE *";
  // Here the name line decides too. In the first case the same command line occurs twice, and only
  // the pair whose name is Kestrovar goes, so the list of removed commands holds it once.
  struct Case {
    const char* what;
    std::string before;
    RemoveResult result;
    std::string after;
    std::vector<std::string> removed;
  } cases[] = {
      {"the same line under another name stays",
       Lines({old, "Old Module", old, "Kestrovar", "C:\\A\\A.EXE *", "A"}),
       RemoveResult::kRemoved,
       Lines({old, "Old Module", "C:\\A\\A.EXE *", "A"}),
       {old}},
      {"comment lines between the command and its name",
       Lines({";1", old, ";2", ";3", "Kestrovar", ";4", kOurs, "Kestrovar"}),
       RemoveResult::kRemoved,
       Lines({";1", ";2", ";3", ";4", kOurs, "Kestrovar"}),
       {old}},
      {"this folder's entry is not the one named",
       Lines({kOurs, "Kestrovar"}),
       RemoveResult::kNotFound,
       Lines({kOurs, "Kestrovar"}),
       {}},
      {"a command line without its name line at the end",
       Lines({"C:\\A\\A.EXE *", "A", old}),
       RemoveResult::kNotFound,
       Lines({"C:\\A\\A.EXE *", "A", old}),
       {}},
  };
  for (const Case& c : cases) {
    WriteRegistry(c.before);
    int code = 0;
    // A fresh list for each case, since it is compared whole: after kNotFound it must still be
    // empty.
    std::vector<std::string> removed;
    EXPECT_EQ(RemoveRegistryEntries(dir, {{old}, true}, &code, &removed),
              c.result)
        << c.what;
    EXPECT_EQ(Registry(), c.after) << c.what;
    EXPECT_EQ(removed, c.removed) << c.what;
    EXPECT_FALSE(TemporaryExists()) << c.what;
  }
}

TEST_F(RegistryTest, AFailingRewriteLeavesTheRegistryWhole) {
  const std::string before =
      Lines({"; header", "C:\\A.EXE *", "A", kOurs, "Kestrovar"});
  // The run-time error depends on the step as well as on the host's error: EIO gives 160 from a
  // write or a sync but 162 from a rename, while a full disk gives 101 and a refused rename 5.
  struct Case {
    HostOp op;
    int err;
    int code;  // the run-time error
  } cases[] = {
      {HostOp::kWrite, ENOSPC, 101}, {HostOp::kWrite, EIO, 160},
      {HostOp::kFsync, EIO, 160},    {HostOp::kRename, EIO, 162},
      {HostOp::kRename, EACCES, 5},
  };
  for (const Case& c : cases) {
    WriteRegistry(before);
    FaultyHostFs faulty;
    // The fault stays in force until Heal, so a second try inside the rewrite could not hide it.
    // Whichever step fails, the old registry must still be there whole and the copy gone.
    faulty.FailAlways(c.op, c.err);
    EXPECT_TRUE(EndsWithRuntimeError(c.code, [&] { RemoveRegistryEntry(dir); }))
        << HostOpName(c.op);
    faulty.Heal();
    EXPECT_EQ(Registry(), before) << HostOpName(c.op);
    EXPECT_FALSE(TemporaryExists()) << HostOpName(c.op);
  }
}

TEST_F(RegistryTest, RemoveKeepsThePermissionBits) {
  WriteRegistry(Lines({kOurs, "Kestrovar"}));
  // The rewrite puts a new file in the registry's place, and a new file has a mode of its own, so
  // the old bits have to be carried over. 0640 differs from the 0644 that the common umask 022
  // would leave on a file created with 0666.
  fs::permissions(lord + "/3RDPARTY.DAT", fs::perms(0640));
  ASSERT_EQ(RemoveRegistryEntry(dir), RemoveResult::kRemoved);
  EXPECT_EQ(fs::status(lord + "/3RDPARTY.DAT").permissions(), fs::perms(0640));
}

TEST_F(RegistryTest, RemoveWithoutRegistryIsNotOpenedAndMakesNoFile) {
  EXPECT_EQ(RemoveRegistryEntry(dir), RemoveResult::kNotOpened);
  EXPECT_TRUE(fs::is_empty(lord));
  // The start-up LordDir has no backslash: nothing turns up beside it.
  EXPECT_EQ(RemoveRegistryEntry(tmp.path + "/LORD"), RemoveResult::kNotOpened);
  EXPECT_TRUE(fs::is_empty(lord));
  // The LORD directory must be the only thing in the temporary folder. A file name glued to a path
  // without a separator would have made a neighbour of LORD, which the look inside LORD cannot
  // see.
  EXPECT_EQ(
      std::distance(fs::directory_iterator(tmp.path), fs::directory_iterator()),
      1);
}

TEST_F(RegistryTest, RemoveIsNotOpenedWhenTheCopyCannotBeMade) {
  WriteRegistry(Lines({kOurs, "Kestrovar"}));
  // A directory under the copy's name cannot be opened as a file to write, so the rewrite fails
  // before it has changed anything. The caller gets the same result as for a missing registry.
  fs::create_directory(lord + "/" + kTemporaryHostName);
  EXPECT_EQ(RemoveRegistryEntry(dir), RemoveResult::kNotOpened);
  EXPECT_EQ(Registry(), Lines({kOurs, "Kestrovar"}));
}

// The append must leave the earlier lines intact and start after a line end. A last line "A"
// without one is given CR LF first, a Ctrl-Z at the end is dropped because lines behind it would
// not be read, and "x" ended by a lone CR counts as ended, so nothing is put between.
TEST_F(RegistryTest, AppendStartsOnALineOfItsOwn) {
  struct Case {
    std::string before;
    std::string after;
  } cases[] = {
      {"", Lines({kOurs, "Kestrovar"})},
      {Lines({"C:\\A.EXE *", "A"}),
       Lines({"C:\\A.EXE *", "A", kOurs, "Kestrovar"})},
      {"C:\\A.EXE *\r\nA", Lines({"C:\\A.EXE *", "A", kOurs, "Kestrovar"})},
      {Lines({"x", "y"}) + "\x1a", Lines({"x", "y", kOurs, "Kestrovar"})},
      {"x\r", "x\r" + Lines({kOurs, "Kestrovar"})},
  };
  for (const Case& c : cases) {
    WriteRegistry(c.before);
    AppendRegistryEntry(dir + "3RDPARTY.DAT");
    EXPECT_EQ(Registry(), c.after) << "before: " << c.before;
  }
}

TEST_F(RegistryTest, ScanListsEveryNameUntilKestrovar) {
  struct Case {
    const char* what;
    std::string registry;
    bool found;
    std::vector<std::string> listed;  // rows 4 on, without the indent
  } cases[] = {
      {"comments before each line",
       Lines({";h", "C:\\A.EXE", ";x", "Alpha", ";y", "C:\\B.EXE", "Beta"}),
       false,
       {"Alpha ", "Beta "}},
      {"empty registry", "", false, {""}},
      {"lower case and blanks do not count",
       Lines({"a", "kestrovar", "b", " Kestrovar", "c", "Kestrovar "}),
       false,
       {"kestrovar ", " Kestrovar ", "Kestrovar  "}},
      {"colour code in front does not count",
       Lines({"a", "`2Kestrovar"}),
       false,
       {"Kestrovar"}},
      {"stops at Kestrovar",
       Lines({"a", "A", kOurs, "Kestrovar", "b", "B"}),
       true,
       {"A ", "Kestrovar "}},
      {"Ctrl-Z ends the list",
       Lines({"a", "A"}) + "\x1a" + Lines({"b", "B"}),
       false,
       {"A "}},
  };
  for (const Case& c : cases) {
    StartTestConsole(term);
    WriteRegistry(c.registry);
    EXPECT_EQ(ScanRegistry(dir + "3RDPARTY.DAT"), c.found) << c.what;
    EXPECT_EQ(RowText(1), std::string(80, ' ')) << c.what;
    EXPECT_EQ(RowText(2).substr(0, 30), "         Current List of IGM's")
        << c.what;
    EXPECT_EQ(RowText(3).substr(0, 32), "       -=-=-=-=-=-=-=-=-=-=-=-=-")
        << c.what;
    // Names start on row 4, and the cursor must end on the row after the last one. The empty
    // registry is given as one empty name, not as no names: row 4 stays blank and the cursor still
    // stands on row 5.
    int row = 4;
    for (const std::string& name : c.listed) {
      // Eleven blanks of indent, then the name, then blanks up to column 80: "Alpha " makes 17
      // characters and leaves 63 to fill. Because of that filling, a blank at the end of an
      // expected name makes no difference to the comparison.
      std::string want = std::string(11, ' ') + name;
      EXPECT_EQ(RowText(row), want + std::string(80 - want.size(), ' '))
          << c.what << ", row " << row;
      ++row;
    }
    EXPECT_EQ(CursorRow(), row) << c.what;
    EXPECT_EQ(RowText(row), std::string(80, ' ')) << c.what;
  }
}

TEST_F(RegistryTest, ScanShowsNameColours) {
  WriteRegistry(Lines({"C:\\A.EXE", "`2Barak's `0House"}));
  ScanRegistry(dir + "3RDPARTY.DAT");
  const Screen& s = TheConsole().screen;
  EXPECT_EQ(RowText(4).substr(11, 13), "Barak's House");
  // Columns count from 1 here but from 0 in the string above, so the name's first letter, at
  // offset 11, is column 12. "Barak's " takes columns 12 to 19 and the H of "House" is at 20, the
  // first cell with the second colour.
  EXPECT_EQ(CellAt(s, 12, 4).attr, 0x02);
  EXPECT_EQ(CellAt(s, 19, 4).attr, 0x02);  // the blank before "House"
  EXPECT_EQ(CellAt(s, 20, 4).attr, 0x0A);
  // The heading: green title, light green rule.
  EXPECT_EQ(CellAt(s, 10, 2).attr, 0x02);
  EXPECT_EQ(CellAt(s, 8, 3).attr, 0x0A);
}

TEST_F(RegistryTest, ScanOfAMissingRegistryIsARuntimeError) {
  // The listing ends the program with error 2 when there is no registry, unlike the removal, which
  // reports kNotOpened and lets the caller go on.
  EXPECT_TRUE(
      EndsWithRuntimeError(2, [&] { ScanRegistry(dir + "3RDPARTY.DAT"); }));
}

}  // namespace

namespace {

const std::string kNewEntry = "C:\\NEW\\NEW.EXE *\r\nNew\r\n";

// Appends bytes to a host file as a program that takes no lock would.
void AppendBytes(const std::string& path, const std::string& bytes) {
  // The stream is a temporary, closed at the end of the statement, so the bytes are in the file
  // before a hook that calls this returns to the rewrite. It goes straight to the host, past
  // FaultyHostFs and its hook.
  std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

// A hook for FaultyHostFs that runs `act` each time the rewrite has read
// the registry and looks at it again before putting its copy in place.
std::function<void(HostOp, const std::string&)> AfterTheCopy(
    std::function<void()> act) {
  // Shared, because a std::function may be copied and the copies must agree on whether a read was
  // seen; it also lets the lambda, whose own captures are const, change the flag.
  auto read = std::make_shared<bool>(false);
  return [read, act](HostOp op, const std::string& path) {
    // Calls on the copy or on other files must not count, or the action could run at the wrong
    // moment.
    if (!path.ends_with("/3RDPARTY.DAT")) return;
    if (op == HostOp::kRead) *read = true;
    // The open that comes before the first read is passed over, and the flag is cleared before
    // acting, so the action runs once for each round of copying, however many reads a round takes.
    if (op == HostOp::kOpenPath && *read) {
      *read = false;
      act();
    }
  };
}

}  // namespace

TEST_F(RegistryTest, AnAppendThatFailsIsCutBackWhole) {
  // The second text has a Ctrl-Z with more bytes behind it. An append starts at the Ctrl-Z and
  // writes over that tail, so undoing it means bringing back the tail as well as the old length.
  for (const std::string& before :
       {Lines({"C:\\A.EXE *", "A"}), Lines({"x", "y"}) + "\x1a" + "junk"}) {
    for (HostOp op : {HostOp::kWrite, HostOp::kFsync, HostOp::kClose}) {
      WriteRegistry(before);
      FaultyHostFs faulty;
      if (op == HostOp::kWrite) {
        // The entry is 39 bytes, 28 for the command line and 11 for the name line, so a limit of
        // 10 cannot hold it.
        faulty.LimitSpace(10);  // the entry goes down in part, then no room
      } else {
        faulty.FailNext(op, EIO, 0, "3RDPARTY");
      }
      EXPECT_TRUE(EndsWithRuntimeError(op == HostOp::kWrite ? 101 : 160, [&] {
        AppendRegistryEntry(dir + "3RDPARTY.DAT");
      })) << HostOpName(op);
      faulty.Heal();
      EXPECT_EQ(Registry(), before) << HostOpName(op);
    }
  }
}

TEST_F(RegistryTest, RemoveCopiesAgainWhatAnotherProgramAddedMeanwhile) {
  WriteRegistry(Lines({"C:\\A.EXE *", "A", kOurs, "Kestrovar"}));
  FaultyHostFs faulty;
  int changes = 0;
  // Between the copy and the rename, once: another program's new entry.
  faulty.before_call = AfterTheCopy([&] {
    if (changes++ == 0) AppendBytes(lord + "/3RDPARTY.DAT", kNewEntry);
  });
  EXPECT_EQ(RemoveRegistryEntry(dir), RemoveResult::kRemoved);
  EXPECT_EQ(Registry(), Lines({"C:\\A.EXE *", "A"}) + kNewEntry);
  // The first round's copy is out of date because of the added entry and is made again. The hook
  // then runs a second time but adds nothing, so the second copy is the one put in place.
  EXPECT_EQ(changes, 2);
  EXPECT_FALSE(TemporaryExists());
}

TEST_F(RegistryTest, RemoveGivesUpOnARegistryThatKeepsChanging) {
  const std::string before = Lines({kOurs, "Kestrovar"});
  WriteRegistry(before);
  FaultyHostFs faulty;
  int changes = 0;
  faulty.before_call = AfterTheCopy([&] {
    ++changes;
    AppendBytes(lord + "/3RDPARTY.DAT", kNewEntry);
  });
  EXPECT_EQ(RemoveRegistryEntry(dir), RemoveResult::kBusy);
  // Three copies are made, each overtaken by a new entry, and then the rewrite gives up. Our own
  // entry stays as well, since no copy ever replaced the registry.
  EXPECT_EQ(changes, 3);
  std::string now = before;
  for (int i = 0; i < 3; ++i) now += kNewEntry;
  EXPECT_EQ(Registry(), now);  // every line the other program wrote is kept
  EXPECT_FALSE(TemporaryExists());
}

TEST_F(RegistryTest, RemoveWaitsForTheLockUpToTenSeconds) {
  const std::string before = Lines({kOurs, "Kestrovar"});
  WriteRegistry(before);
  FileLock other;
  // flock ties a lock to the open file, not to the process, so a lock held through this other
  // descriptor keeps the rewrite out just as another program's would.
  ASSERT_EQ(LockFile(other, dir + "3RDPARTY.DAT", 0, PauseForLock), 0);
  EXPECT_EQ(RemoveRegistryEntry(dir), RemoveResult::kBusy);
  EXPECT_EQ(term.slept_ms, 10000);
  EXPECT_EQ(Registry(), before);
  EXPECT_FALSE(TemporaryExists());

  // Released after a second: the rewrite goes on.
  term.slept_ms = 0;
  FaultyHostFs faulty;
  faulty.before_call = [&](HostOp op, const std::string&) {
    // Looked at before each try for the lock. Setting the descriptor to -1 after closing makes
    // this happen once; otherwise a later call could close an unrelated file that had been given
    // the same number.
    if (op == HostOp::kFlock && term.slept_ms >= 1000 && other.fd >= 0) {
      ::close(other.fd);  // the other program lets go of its descriptor
      other.fd = -1;
    }
  };
  EXPECT_EQ(RemoveRegistryEntry(dir), RemoveResult::kRemoved);
  // Exactly one second: the try made at that mark gets the lock, and no further pause follows.
  EXPECT_EQ(term.slept_ms, 1000);
  EXPECT_EQ(Registry(), "");
}

// Whether an open of `path` of its own finds the file locked.
bool LockedElsewhere(const std::string& path) {
  // A descriptor of its own is needed, as asking again through the one that holds the lock would
  // succeed. If the lock is free it is taken here for a moment and let go by the close.
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  // errno is read before the close, which may change it. Failures other than a lock held elsewhere
  // do not count as locked.
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

// The descriptors of this process open on a registry that was replaced.
std::vector<std::string> OpenOnTheOldRegistry() {
  std::vector<std::string> open;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    // With an error code, a link that cannot be read gives an empty path, which matches nothing,
    // instead of throwing.
    const std::string target = fs::read_symlink(e.path(), error).string();
    // Linux adds " (deleted)" to the target of a descriptor whose file no longer has its name,
    // which tells the replaced registry from the one now in its place. The /proc path returned can
    // still be opened, so LockedElsewhere works on it.
    if (target.ends_with("/3RDPARTY.DAT (deleted)"))
      open.push_back(e.path().string());
  }
  return open;
}

// The old registry's last close frees its cached pages: it comes only when
// asked, after the screen has shown the result, but its lock goes at once.
TEST_F(RegistryTest, TheOldRegistryIsUnlockedAtOnceAndClosedLater) {
  CloseKeptLocks();  // those of the tests before
  WriteRegistry(Lines({kOurs, "Kestrovar"}));
  ASSERT_EQ(RemoveRegistryEntry(dir), RemoveResult::kRemoved);
  const std::vector<std::string> kept = OpenOnTheOldRegistry();
  ASSERT_EQ(kept.size(), 1u);
  // Still open but no longer locked: a program waiting on the old file gets its lock without
  // waiting for the late close.
  EXPECT_FALSE(LockedElsewhere(kept[0]));
  CloseKeptLocks();
  EXPECT_TRUE(OpenOnTheOldRegistry().empty());
}

TEST_F(RegistryTest, ARegistryRenamedInWhileLockingIsTheOneLocked) {
  WriteRegistry(Lines({kOurs, "Kestrovar"}));
  FaultyHostFs faulty;
  bool renamed = false;
  int writes = 0, unlocked = 0;
  faulty.before_call = [&](HostOp op, const std::string&) {
    // Between the open and the lock, another program puts a new registry
    // in place: the lock must end up on that one.
    if (op == HostOp::kFlock && !renamed) {
      renamed = true;
      WriteFileBytes(lord + "/new", Lines({kOurs, "Kestrovar"}) + kNewEntry);
      fs::rename(lord + "/new", lord + "/3RDPARTY.DAT");
    }
    // Everything written meanwhile is written under the lock of the file
    // the name names.
    if (op == HostOp::kWrite || op == HostOp::kRename) {
      ++writes;
      // LockedElsewhere uses the system calls directly, so its own open and flock do not come back
      // into this hook.
      if (!LockedElsewhere(lord + "/3RDPARTY.DAT")) ++unlocked;
    }
  };
  EXPECT_EQ(RemoveRegistryEntry(dir), RemoveResult::kRemoved);
  // Only the renamed-in registry had this second entry, so finding it shows that the rewrite read
  // the new file and not the one it had opened first.
  EXPECT_EQ(Registry(), kNewEntry);
  // Without this the next check would also pass if the hook had seen no write at all.
  EXPECT_GT(writes, 0);
  EXPECT_EQ(unlocked, 0);
}

namespace {

// The rewrite passes over the entries read ahead that cannot match without
// reading them line by line; here it is held to the rewrite that reads every
// line, on registries larger than the blocks the copy reads: the same
// result, the same new registry byte for byte, no copy left behind.
struct RewriteTest : RegistryTest {
  void ExpectAsByLines(const std::string& before, const std::string& what) {
    SCOPED_TRACE(what);
    WriteRegistry(before);
    // The slow rewrite goes first and supplies the expected bytes. It changes the file, so the
    // same registry is written again before the other one runs.
    const RemoveResult by_lines = RemoveRegistryEntryByLines(dir);
    const std::string expected = Registry();
    WriteRegistry(before);
    EXPECT_EQ(RemoveRegistryEntry(dir), by_lines);
    const std::string after = Registry();
    // Without gtest's diff of two megabytes.
    EXPECT_TRUE(after == expected)
        << "sizes " << after.size() << " and " << expected.size()
        << ", first difference at "
        << std::mismatch(after.begin(), after.end(), expected.begin(),
                         expected.end())
                   .first -
               after.begin();
    EXPECT_FALSE(TemporaryExists());
    // Each removal can leave a descriptor open on the file it replaced; closing them here keeps
    // them, and the disk space of those large files, from piling up over a series.
    CloseKeptLocks();
  }
};

// About `size` bytes of entries, a comment before every seventh, each entry
// made by `entry(i)`.
std::string Entries(std::size_t size,
                    const std::function<std::string(int)>& entry) {
  std::string text;
  // Stops only after a whole entry, so the text runs a little over the size and the lines stay in
  // pairs. The comments do not disturb the pairing.
  for (int i = 0; text.size() < size; ++i) {
    if (i % 7 == 0) text += ";modules from " + std::to_string(i) + "\r\n";
    text += entry(i);
  }
  return text;
}

std::string Plain(int i) {
  return "C:\\DOORS\\M" + std::to_string(i) + "\\M.EXE *\r\n`2Module " +
         std::to_string(i) + "\r\n";
}

constexpr std::size_t kLarge = 1300 * 1000;  // more than a copy's block

struct ShapedRegistry {
  const char* what;
  std::string bytes;
};

// Registries shaped to find every road of the rewrite, each larger than a
// copy's block.
std::vector<ShapedRegistry> ShapedRegistries() {
  const std::string ours = Lines({kOurs, "Kestrovar"});
  const std::string many = Entries(kLarge, Plain);
  // Ours every 37 kB or so, so that it falls on every kind of block end.
  const std::string ours_often =
      Entries(kLarge, [&](int i) { return i % 613 == 0 ? ours : Plain(i); });
  const std::string long_line(200000, 'x');
  // One extra line at the front moves every later line to the other half of its pair: in the shape
  // beginning with X.EXE our command lines all stand as names and must be kept. The empty line
  // does the same from the middle on. A search that went by the bytes of our line alone would
  // remove them.
  return {
      {"ours often", ours_often},
      {"ours first", ours + many},
      {"ours last", many + ours},
      {"lone CRs", Entries(kLarge,
                           [&](int i) {
                             return i % 50 == 0 ? "C:\\A.EXE *\rB\r" + ours
                                                : Plain(i);
                           })},
      {"lone LFs", Entries(kLarge,
                           [&](int i) {
                             // A lone LF does not end a line, so this text runs on into our
                             // command line and makes one long command that is no longer equal to
                             // ours. Finding our text after an LF is therefore not enough to
                             // remove the entry.
                             return i % 50 == 0 ? "C:\\A.EXE *\nB\n" + ours
                                                : Plain(i);
                           })},
      {"comments everywhere",
       Entries(kLarge,
               [&](int i) {
                 // Every third entry has our command under another name and goes all the same,
                 // while the four comments around and inside it stay.
                 return ";a\r\n" +
                        std::string(i % 3 == 0 ? kOurs : "C:\\B.EXE *") +
                        "\r\n;b\r\n;c\r\nName\r\n;d\r\n";
               })},
      {"a Ctrl-Z half-way", ours_often.substr(0, kLarge / 2) + "\x1a" +
                                ours_often.substr(kLarge / 2)},
      {"a Ctrl-Z at the end", ours_often + "\x1a"},
      {"a 200 kB command line", many + long_line + "\r\nLong\r\n" + ours_often},
      {"a 200 kB name line",
       many + "C:\\L.EXE *\r\n" + long_line + "\r\n" + ours_often},
      {"a 200 kB comment", many + ";" + long_line + "\r\n" + ours_often},
      {"the entry where a name line stands", "C:\\X.EXE *\r\n" + ours_often},
      {"an empty line shifts the pairing", many + "\r\n" + ours_often},
      {"the file ends in comments", ours_often + ";end\r\n;end"},
      {"the last line has no line end", ours_often + "C:\\A.EXE *\r\nA"},
      {"the last line ends in CR alone", ours_often + "C:\\A.EXE *\r\nA\r"},
      {"an odd last line", ours_often + "C:\\A.EXE *\r\n"},
      {"a comment between our lines",
       many + kOurs + "\r\n;c\r\nKestrovar\r\n" + many},
      {"no entry of ours", many},
  };
}

// In two halves, so that they run side by side.
TEST_F(RewriteTest, ShapedRegistriesAsLineByLine) {
  const std::vector<ShapedRegistry> shapes = ShapedRegistries();
  // Both halves compute the same bound, so an odd number of shapes loses none: of 19, this test
  // takes 0 to 8 and the next one 9 to 18.
  for (std::size_t i = 0; i < shapes.size() / 2; ++i)
    ExpectAsByLines(shapes[i].bytes, shapes[i].what);
}

TEST_F(RewriteTest, MoreShapedRegistriesAsLineByLine) {
  const std::vector<ShapedRegistry> shapes = ShapedRegistries();
  for (std::size_t i = shapes.size() / 2; i < shapes.size(); ++i)
    ExpectAsByLines(shapes[i].bytes, shapes[i].what);
}

// An install made from this folder's physical path, not through the link
// it is reached by now, is ours too: passed over nowhere.
TEST_F(RewriteTest, EntriesOfThePhysicalFolderAsLineByLine) {
  fs::create_directory(tmp.path + "/REAL");
  fs::create_directory_symlink(tmp.path + "/REAL", tmp.path + "/LINK");
  std::string message;
  {
    ScopedCurrentDir cwd(tmp.path + "/LINK");
    // PWD gives the path through the link, while the system itself would report only the physical
    // one; the two command lines differ because of it.
    ScopedEnvVar pwd("PWD", tmp.path + "/LINK");
    ASSERT_TRUE(StartDosNames(&message)) << message;
    const std::string physical = PhysicalCurrentDirectory() + "\\KESTO.EXE *";
    ASSERT_NE(physical, CurrentDirectory() + "\\KESTO.EXE *");
    const std::string entry = Lines({physical, "Kestrovar"});
    ExpectAsByLines(
        Entries(kLarge, [&](int i) { return i % 613 == 0 ? entry : Plain(i); }),
        "the physical folder's entries");
    // Agreeing with the slow rewrite is not enough, as both might have kept these entries, so
    // their absence is checked as well.
    EXPECT_EQ(Registry().find(physical), std::string::npos) << physical;
  }
  // Runs after the block has put the directory and PWD back, since the DOS names are state shared
  // with the tests that follow.
  StartDosNames(&message);  // the test's own folder again
}

TEST_F(RewriteTest, RandomRegistriesAsLineByLine) {
  const std::string lines[] = {"C:\\A.EXE *",         "`2Alpha", kOurs,
                               "Kestrovar",           ";c",      "",
                               std::string(3000, 'w')};
  // Repeating CR LF weights the choice: five ends in eight are ordinary and the others one in
  // eight each.
  const std::string ends[] = {"\r\n", "\r\n", "\r\n", "\r\n",
                              "\r\n", "\r",   "\n",   "\r\r\n"};
  std::mt19937 random(16);
  for (int round = 0; round < 6; ++round) {
    std::string bytes;
    while (bytes.size() < kLarge) {
      bytes += lines[random() % std::size(lines)];
      bytes += ends[random() % std::size(ends)];
      // Kept rare because nothing after a Ctrl-Z is read as lines. With lines of about 440 bytes
      // on average a registry has some 3000 of them, so most rounds are read to their end.
      if (random() % 200000 == 0) bytes += '\x1a';
    }
    ExpectAsByLines(bytes, "random registry " + std::to_string(round));
  }
}

}  // namespace
