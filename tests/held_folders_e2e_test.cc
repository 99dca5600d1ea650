// The real program against another account that moves things while it runs:
// folders swapped at the prompts, names swapped in a loop by a racing
// program, hard links to root's files, and every name a link to a device or
// a FIFO. It works in the folders it first found and opens nothing but the
// regular files it checked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "install/install_record.h"
#include "tests/support/accounts.h"
#include "tests/support/lord_sandbox.h"
#include "tests/support/run_program.h"
#include "tests/support/sandbox_session.h"
#include "tests/support/sanitizers.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Swaps the two names in one step.
void Exchange(const std::string& a, const std::string& b) {
  ASSERT_EQ(::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(),
                      2 /* RENAME_EXCHANGE */),
            0)
      << a << " <-> " << b;
}

// Every file below `root` but those below the folders `skip`, with its
// bytes, mode and owner: what must not change.
std::map<std::string, std::string> Tree(const std::string& root,
                                        const std::vector<std::string>& skip) {
  std::map<std::string, std::string> files;
  for (auto it = fs::recursive_directory_iterator(root);
       it != fs::recursive_directory_iterator(); ++it) {
    const std::string path = it->path().string();
    bool skipped = false;
    for (const std::string& s : skip) skipped = skipped || path == s;
    if (skipped) {
      it.disable_recursion_pending();
      continue;
    }
    struct stat st;
    ::lstat(path.c_str(), &st);
    std::string what =
        std::to_string(st.st_mode) + " " + std::to_string(st.st_uid);
    // A folder's time changes with a check that makes and takes away a
    // file in it; a file's does not.
    if (!S_ISDIR(st.st_mode))
      what += " " + std::to_string(st.st_mtim.tv_sec) + "." +
              std::to_string(st.st_mtim.tv_nsec);
    if (S_ISREG(st.st_mode)) what += " " + ReadFileBytes(path);
    files[fs::relative(it->path(), root).string()] = what;
  }
  return files;
}

struct HeldFoldersE2eTest : ::testing::Test, SandboxSession {
  // Installed, with the module's own files beside the record.
  void InstalledWithFiles() const {
    Installed();
    for (const char* f : {"KESTO.EXE", "KESTO.DOC"})
      Write(std::string("DOORS/KESTO/") + f, "module file\r\n");
  }
  // The folders another account may write, as a group member could.
  void WritableByAll() const {
    for (const std::string& p :
         {root, Host("LORD"), Host("DOORS"), Host("DOORS/KESTO")})
      fs::permissions(p, fs::perms(0777));
  }
  // A file only root may read, in a folder only root may enter, named
  // `name`.
  std::string Victim(const std::string& name) const {
    fs::create_directories(Host("root-only"));
    fs::permissions(Host("root-only"), fs::perms(0700));
    WriteFileBytes(Host("root-only/" + name), kVictimBytes);
    fs::permissions(Host("root-only/" + name), fs::perms(0600));
    return Host("root-only/" + name);
  }
  RunOutcome Kestocfg(std::vector<std::string> args) const {
    args.insert(args.begin(), KESTOCFG_BINARY);
    return RunProgram({.argv = args,
                       .cwd = Host("DOORS/KESTO"),
                       .env = {{"KESTO_DRIVE_C", root}},
                       .deadline = std::chrono::milliseconds(10000)});
  }
};

// The menu's program in tmux, for the prompts.
using HeldFoldersAtThePromptTest = HeldFoldersE2eTest;

// Answers Y to the uninstall and goes on past the pause to the question
// about the module's files.
void UninstallToTheQuestion(HeldFoldersAtThePromptTest& t,
                            const std::function<void()>& at_the_pause) {
  SendText(t.session(), "u");
  ASSERT_TRUE(t.Shows(6, "Are you sure"));
  SendText(t.session(), "y");
  ASSERT_TRUE(t.Shows(11, "<MORE>"));
  at_the_pause();
  SendText(t.session(), "x");
  ASSERT_TRUE(t.Shows(15, "Please Choose [N]? "));
}

// Another game beside LORD, with files of its own under the same names.
void LayOutOtherGame(const std::string& folder) {
  fs::create_directories(folder);
  for (const char* name :
       {"LORD.EXE", "LORD.DAT", "3RDPARTY.DAT", "lognow.txt", "KESTO.CFG"})
    WriteFileBytes(folder + "/" + name, std::string("other game's ") + name);
}

TEST_F(HeldFoldersAtThePromptTest, AFolderSwappedAtAPromptChangesNothingElse) {
  struct Case {
    const char* what;
    bool install;
    // Answers up to the prompt, swaps there, answers it; then checks.
    std::function<void(HeldFoldersAtThePromptTest&)> run;
  } cases[] = {
      {"the LORD folder at the announce prompt", true,
       [](HeldFoldersAtThePromptTest& t) {
         SendText(t.session(), "i");
         ASSERT_TRUE(t.Shows(7, "Directory: C:\\LORD "));
         SendKeys(t.session(), {"Enter"});
         ASSERT_TRUE(t.Shows(19, "  daily happenings? [Y] "));
         Exchange(t.Host("LORD"), t.Host("OTHER"));
         SendKeys(t.session(), {"Enter"});
         ASSERT_TRUE(t.Shows(21, "Installation Complete!"));
         // The game installed into, now under the other name, has the news.
         EXPECT_NE(ReadFileBytes(t.Host("OTHER/lognow.txt"))
                       .find("new `0K`2estrovar!"),
                   std::string::npos);
       }},
      {"the LORD folder at the pause after the record's removal", false,
       [](HeldFoldersAtThePromptTest& t) {
         UninstallToTheQuestion(
             t, [&] { Exchange(t.Host("LORD"), t.Host("OTHER")); });
         EXPECT_FALSE(fs::exists(t.Host("OTHER/KESTO.CFG")));
         SendText(t.session(), "n");
       }},
      {"the module's folder at the question about its files", false,
       [](HeldFoldersAtThePromptTest& t) {
         UninstallToTheQuestion(t, [] {});
         Exchange(t.Host("DOORS/KESTO"), t.Host("OTHER"));
         SendText(t.session(), "y");
         int code = -1;
         ASSERT_TRUE(WaitForExit(t.session(), &code));
         EXPECT_EQ(code, 10);
         // The module's own files went, from where they are now.
         EXPECT_FALSE(fs::exists(t.Host("OTHER/KESTO.EXE")));
         EXPECT_FALSE(fs::exists(t.Host("OTHER/KESTO.DOC")));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Renew();
    if (!c.install) InstalledWithFiles();
    // Where the swap puts the other game: LORD's place or the module's.
    const std::string other_at =
        c.install || std::string(c.what).find("module") == std::string::npos
            ? "LORD"
            : "DOORS/KESTO";
    LayOutOtherGame(Host("OTHER"));
    if (other_at != "LORD")
      for (const char* f : {"KESTO.EXE", "KESTO.DOC"})
        Write(std::string("OTHER/") + f, "another module's file\r\n");
    const auto before = Tree(Host("OTHER"), {});
    NewSession();
    ASSERT_NO_FATAL_FAILURE(Start());
    c.run(*this);
    // The other game, now under the swapped name, is as it was.
    EXPECT_EQ(Tree(Host(other_at), {}), before);
  }
}

TEST_F(HeldFoldersAtThePromptTest, ANewsFileHardLinkedAtThePromptIsNotTouched) {
  // At the announce prompt the news file is made another name of a file
  // outside the game: the announcement is left out, and that file is not
  // opened for writing, cut or synced.
  Renew();
  const std::string victim = Victim("secret.log");
  fs::remove(Host("LORD/lognow.txt"));
  ASSERT_NO_FATAL_FAILURE(Start());
  SendText(session(), "i");
  ASSERT_TRUE(Shows(7, "Directory: C:\\LORD "));
  SendKeys(session(), {"Enter"});
  ASSERT_TRUE(Shows(19, "  daily happenings? [Y] "));
  fs::create_hard_link(victim, Host("LORD/lognow.txt"));
  const auto before = Tree(Host("root-only"), {});
  SendKeys(session(), {"Enter"});
  ASSERT_TRUE(Shows(24, "<MORE>"));
  EXPECT_EQ(ReadFileBytes(victim), kVictimBytes);
  EXPECT_EQ(Tree(Host("root-only"), {}), before)
      << "the other name's file was written to";
}

// Runs `racer` as another account, swapping `a` and `b`, until stopped.
struct Racer {
  Racer(const std::string& a, const std::string& b) {
    std::vector<std::string> args = {"setpriv",
                                     "--reuid=4242",
                                     "--regid=4242",
                                     "--clear-groups",
                                     RACER,
                                     a,
                                     b,
                                     "30"};
    std::vector<char*> argv = ExecArgs(args);
    if (::posix_spawnp(&pid, "setpriv", nullptr, nullptr, argv.data(),
                       environ) != 0)
      pid = -1;
  }
  ~Racer() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    int status;
    ::waitpid(pid, &status, 0);
  }
  pid_t pid = -1;
};

// Runs the program with `args` in the folder `cwd`, without waiting: once
// this returns it stands in its folder and runs. Its output goes nowhere.
pid_t StartKestocfg(const std::string& cwd, const std::string& drive_c,
                    std::vector<std::string> args) {
  args.insert(args.begin(), KESTOCFG_BINARY);
  std::vector<char*> argv = ExecArgs(args);
  std::vector<std::string> env = {"KESTO_DRIVE_C=" + drive_c, "PWD=" + cwd,
                                  "PATH=/usr/bin:/bin"};
  std::vector<char*> envp = ExecArgs(env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  for (int fd : {0, 1, 2})
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
  pid_t pid = -1;
  if (::posix_spawn(&pid, KESTOCFG_BINARY, &actions, nullptr, argv.data(),
                    envp.data()) != 0)
    pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Waits up to 10 seconds for `pid`, then kills it; false when it overran.
bool WaitBounded(pid_t pid) {
  int status;
  for (int waited = 0; waited < 10000; waited += 5) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return true;
    ::usleep(5000);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return false;
}

// Runs of the program against a racer, for each name raced. A number of
// runs, not a time: the same attack however busy the machine, and no
// processor spent racing past it. As many as a second of racing gave in
// each build (the sanitizers' runs are three times slower). In each run the
// racer swaps the two names about a hundred times a millisecond while the
// program looks them up.
#if KESTO_ADDRESS_SANITIZER
constexpr int kRaceRuns = 30;
#else
constexpr int kRaceRuns = 100;
#endif

// Why a race as another account can't be run here; empty when it can.
std::string WhyNoRace() {
  if (!IsRoot()) return "needs root: the program is tried as root";
  int status = 0;
  Shell("setpriv --version >/dev/null 2>&1", &status);
  if (status != 0) return "no setpriv here to race as another account";
  return {};
}

// The racer's names are dealt out to this many tests, which run side by
// side; each races every shard-th name.
constexpr std::size_t kRaceShards = 5;

class RacedNamesTest : public HeldFoldersE2eTest,
                       public testing::WithParamInterface<std::size_t> {};

TEST_P(RacedNamesTest, ARacerSwappingNamesAndFoldersGainsNothing) {
  if (const std::string why = WhyNoRace(); !why.empty()) GTEST_SKIP() << why;
  struct Case {
    const char* what;
    std::string name;  // what is raced: swapped with `link`
    std::string link;  // the other account's link beside it
    std::string victim_name;
    bool install;
  } cases[] = {
      {"the news file", "LORD/lognow.txt", "LORD/lognow.lnk", "lognow.txt",
       true},
      {"the registry at install", "LORD/3RDPARTY.DAT", "LORD/3RDPARTY.LNK",
       "3RDPARTY.DAT", true},
      {"the LORD folder's record at install", "LORD/KESTO.CFG",
       "LORD/KESTO.LNK", "KESTO.CFG", true},
      {"the module's record at install", "DOORS/KESTO/KESTO.CFG",
       "DOORS/KESTO/KESTO.LNK", "KESTO.CFG", true},
      {"the registry at uninstall", "LORD/3RDPARTY.DAT", "LORD/3RDPARTY.LNK",
       "3RDPARTY.DAT", false},
      {"the LORD folder's record at uninstall", "LORD/KESTO.CFG",
       "LORD/KESTO.LNK", "KESTO.CFG", false},
      {"the LORD folder at install", "LORD", "LORD.LNK", "GAME", true},
      {"the LORD folder at uninstall", "LORD", "LORD.LNK", "GAME", false},
      // Raced once the program stands in it.
      {"the module's folder at install", "DOORS/KESTO", "DOORS/KESTO.LNK",
       "MODULE", true},
      {"the module's folder at uninstall", "DOORS/KESTO", "DOORS/KESTO.LNK",
       "MODULE", false},
  };
  for (std::size_t k = GetParam(); k < std::size(cases); k += kRaceShards) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.what);
    for (int runs = 1; runs <= kRaceRuns; ++runs) {
      Renew();
      if (!c.install) InstalledWithFiles();
      std::string victim;
      if (c.victim_name == "GAME" || c.victim_name == "MODULE") {
        // Another game, or another module's folder with a record of its
        // own, only root may enter.
        fs::create_directories(Host("root-only"));
        fs::permissions(Host("root-only"), fs::perms(0700));
        victim = Host("root-only/" + c.victim_name);
        LayOutOtherGame(victim);
        if (c.victim_name == "MODULE")
          for (const char* f : {"KESTO.EXE", "KESTO.DOC"})
            WriteFileBytes(victim + "/" + f, "another module's file\r\n");
      } else {
        victim = Victim(c.victim_name);
      }
      WritableByAll();
      PlantLink(victim, Host(c.link), kStrangerUid);
      const std::vector<std::string> worked_in = {
          Host("LORD"), Host("DOORS/KESTO"), Host(c.name), Host(c.link)};
      const auto before = Tree(root, worked_in);
      const std::vector<std::string> args =
          c.install
              ? std::vector<std::string>{"--install", "C:\\LORD", "--announce"}
              : std::vector<std::string>{"--uninstall", "--remove-files"};
      if (c.victim_name == "MODULE") {
        const pid_t program = StartKestocfg(Host("DOORS/KESTO"), root, args);
        ASSERT_GT(program, 0);
        Racer racer(Host(c.name), Host(c.link));
        ASSERT_GT(racer.pid, 0);
        ASSERT_TRUE(WaitBounded(program));
      } else {
        Racer racer(Host(c.name), Host(c.link));
        ASSERT_GT(racer.pid, 0);
        RunOutcome run = Kestocfg(args);
        ASSERT_FALSE(run.timed_out);
      }
      // Whichever way the names stand now, nothing outside the two folders
      // changed: the victim least of all.
      ASSERT_EQ(Tree(root, worked_in), before) << "after " << runs << " runs";
      if (fs::is_regular_file(victim)) {
        EXPECT_EQ(ReadFileBytes(victim), kVictimBytes);
        EXPECT_EQ(OwnerOf(victim), 0u);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shard, RacedNamesTest,
                         testing::Range(std::size_t{0}, kRaceShards));

// fs.protected_hardlinks set to 0 (the kernel's own default, under which
// anyone may hard-link a file of another) while it lives, then put back.
struct NoHardlinkProtection {
  static constexpr const char* kPath = "/proc/sys/fs/protected_hardlinks";
  NoHardlinkProtection() {
    std::ifstream in(kPath);
    if (!(in >> before)) return;
    Put("0");
    set = true;  // whatever it did, the value of before is put back
    if (Now() != "0") {
      Put(before);
      set = false;
    }
  }
  ~NoHardlinkProtection() {
    if (set) Put(before);
  }
  static void Put(const std::string& value) {
    std::ofstream out(kPath);
    out << value << "\n";
  }
  static std::string Now() {
    std::ifstream in(kPath);
    std::string value;
    in >> value;
    return value;
  }
  std::string before;
  bool set = false;
};

TEST_F(HeldFoldersE2eTest, AHardLinkedFileIsNeitherAppendedToNorReplaced) {
  if (!IsRoot()) GTEST_SKIP() << "needs root: the program is tried as root";
  NoHardlinkProtection unprotected;
  if (!unprotected.set)
    GTEST_SKIP() << "fs.protected_hardlinks can't be set to 0 here";
  struct Case {
    std::string name;  // another account's hard link to root's file
    bool install;
    std::string message;
  } cases[] = {
      {"LORD/lognow.txt", true,
       "C:\\LORD\\lognow.txt has 2 hard links; the announcement would go to "
       "every"},
      {"LORD/3RDPARTY.DAT", true,
       "C:\\LORD\\3RDPARTY.DAT has 2 hard links; appending to it would "
       "change it"},
      {"LORD/KESTO.CFG", true,
       "C:\\LORD\\KESTO.CFG has 2 hard links; replacing it would split them."},
      {"DOORS/KESTO/KESTO.CFG", true,
       "C:\\DOORS\\KESTO\\KESTO.CFG has 2 hard links; replacing it would "
       "split"},
      {"LORD/3RDPARTY.DAT", false,
       "3RDPARTY.DAT has 2 hard links; rewriting it would split them."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + (c.install ? " at install" : " at uninstall"));
    Renew();
    if (!c.install) InstalledWithFiles();
    WritableByAll();
    // Root's own file where the other account can reach it, but not write.
    fs::create_directories(Host("root-owned"));
    const std::string victim = Host("root-owned/victim");
    WriteFileBytes(victim,
                   c.install ? kVictimBytes : kSandboxRegistry + kSandboxEntry);
    fs::permissions(victim, fs::perms(0600));
    fs::remove(Host(c.name));
    const std::string name = Host(c.name);
    ASSERT_EQ(RunAs(kStrangerUid, kStrangerGid,
                    [&] { return ::link(victim.c_str(), name.c_str()); }),
              0);
    const std::string victim_bytes = ReadFileBytes(victim);
    const auto before = Tree(root, {});
    RunOutcome run = c.install
                         ? Kestocfg({"--install", "C:\\LORD", "--announce"})
                         : Kestocfg({"--uninstall"});
    EXPECT_EQ(run.exit_code, 50) << run.out << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(Tree(root, {}), before) << "something was changed";
    EXPECT_EQ(ReadFileBytes(victim), victim_bytes);
  }
}

TEST_F(HeldFoldersE2eTest, NothingOfAFileRefusedForItsLinksIsShown) {
  if (!IsRoot()) GTEST_SKIP() << "needs root: the program is tried as root";
  // Root's own files, which the other account can't read, stand under the
  // names the program reads and shows; nothing of them may reach the
  // screen or the report, and the refusal names the file.
  Record r = EncodeConfig({"C:\\SECRET\\", "C:\\HIDDEN\\", "9/09/2099"});
  const std::string secret_record(r.begin(), r.end());
  struct Case {
    const char* what;
    std::string name;    // where root's file stands
    std::string victim;  // its name in root's folder
    bool hard;           // a hard link, else the other account's link
    bool installed;
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {"a registry link not safe to follow, at install",
       "LORD/3RDPARTY.DAT",
       "3RDPARTY.DAT",
       false,
       false,
       {"--install", "C:\\LORD", "--no-announce"},
       "C:\\LORD\\3RDPARTY.DAT can't be written: access denied (code 5)."},
      {"a hard-linked registry, at install",
       "LORD/3RDPARTY.DAT",
       "3RDPARTY.DAT",
       true,
       false,
       {"--install", "C:\\LORD", "--no-announce"},
       "C:\\LORD\\3RDPARTY.DAT has 2 hard links; appending to it would "
       "change it"},
      {"a registry link not safe to follow, in --check",
       "LORD/3RDPARTY.DAT",
       "3RDPARTY.DAT",
       false,
       true,
       {"--check"},
       "C:\\LORD\\3RDPARTY.DAT can't be read: it is a symbolic link that "
       "is not safe to follow"},
      {"a hard-linked registry, in --check",
       "LORD/3RDPARTY.DAT",
       "3RDPARTY.DAT",
       true,
       true,
       {"--check", "C:\\LORD"},
       "C:\\LORD\\3RDPARTY.DAT can't be read: it has 2 hard links, so it "
       "is not read"},
      {"the module's record a link not safe to follow, in --check",
       "DOORS/KESTO/KESTO.CFG",
       "KESTO.CFG",
       false,
       true,
       {"--check"},
       "KESTO.CFG here can't be read: it is a symbolic link that is not safe "
       "to follow"},
      {"the LORD folder's record hard-linked, in --check",
       "LORD/KESTO.CFG",
       "KESTO.CFG",
       true,
       true,
       {"--check"},
       "C:\\LORD\\KESTO.CFG can't be read: it has 2 hard links"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Renew();
    if (c.installed) InstalledWithFiles();
    WritableByAll();
    const std::string victim = Victim(c.victim);
    if (c.victim == "KESTO.CFG") {
      WriteFileBytes(victim, secret_record);
      fs::permissions(victim, fs::perms(0600));
    }
    const std::string victim_bytes = ReadFileBytes(victim);
    fs::remove(Host(c.name));
    if (c.hard) {
      fs::create_hard_link(victim, Host(c.name));
    } else {
      PlantLink(victim, Host(c.name), kStrangerUid);
    }
    RunOutcome run = Kestocfg(c.args);
    ASSERT_FALSE(run.timed_out);
    const std::string shown = run.out + run.err;
    EXPECT_NE(shown.find(c.message), std::string::npos) << shown;
    for (const char* secret :
         {"OWN.EXE", "not to be touched", "SECRET", "HIDDEN", "2099"})
      EXPECT_EQ(shown.find(secret), std::string::npos) << secret << " shown:\n"
                                                       << shown;
    EXPECT_EQ(shown.find("Installation Complete!"), std::string::npos);
    EXPECT_EQ(ReadFileBytes(victim), victim_bytes);
  }
}

// The lines of an strace -yy log of opens that opened a device or the FIFO
// `fifo` for I/O (not as an O_PATH handle, which opens nothing).
std::vector<std::string> DevicesOpened(const std::string& log,
                                       const std::string& fifo) {
  std::vector<std::string> opened;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.find("open") == std::string::npos ||
        line.find("O_PATH") != std::string::npos)
      continue;
    const std::size_t result = line.rfind(") = ");
    if (result == std::string::npos) continue;
    const std::string fd = line.substr(result);
    if (fd.find("<char ") != std::string::npos ||
        fd.find("<block ") != std::string::npos ||
        fd.find("<" + fifo + ">") != std::string::npos)
      opened.push_back(line);
  }
  return opened;
}

TEST_F(HeldFoldersE2eTest, NoDeviceOrFifoIsEverOpenedByAnyRoad) {
  int status = 0;
  Shell("strace -V >/dev/null 2>&1", &status);
  if (status != 0) GTEST_SKIP() << "no strace here";
  const std::string fifo = Host("fifo");
  struct Run {
    std::vector<std::string> args;
    bool installed;
  } runs[] = {
      {{"--install", "C:\\LORD", "--announce"}, false},
      {{"--uninstall", "--remove-files"}, true},
      {{"--check"}, true},
      {{"--check", "C:\\LORD"}, false},
  };
  const char* names[] = {"LORD/LORD.EXE",        "LORD/LORD.DAT",
                         "LORD/3RDPARTY.DAT",    "LORD/lognow.txt",
                         "LORD/KESTO.CFG",       "DOORS/KESTO/KESTO.CFG",
                         "DOORS/KESTO/KESTO.DOC"};
  for (const std::string& target :
       {std::string("/dev/null"), std::string("/dev/zero"), fifo}) {
    for (const char* name : names) {
      for (const Run& r : runs) {
        SCOPED_TRACE(std::string(name) + " -> " + target + ", " + r.args[0]);
        Renew();
        if (r.installed) InstalledWithFiles();
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
        fs::remove(Host(name));
        fs::create_symlink(target, Host(name));
        const std::string log = Host("strace.log");
        // The kernel's filter (seccomp) stops the program for strace at
        // the opens alone, not at every call.
        std::vector<std::string> args = {"strace",
                                         "-f",
                                         "--seccomp-bpf",
                                         "-qq",
                                         "-yy",
                                         "-e",
                                         "trace=open,openat,openat2",
                                         "-o",
                                         log,
                                         KESTOCFG_BINARY};
        args.insert(args.end(), r.args.begin(), r.args.end());
        RunOutcome run = RunProgram({.argv = args,
                                     .cwd = Host("DOORS/KESTO"),
                                     .env = {{"KESTO_DRIVE_C", root}},
                                     .deadline = std::chrono::seconds(10)});
        EXPECT_FALSE(run.timed_out);
        const std::string traced = ReadFileBytes(log);
        ASSERT_NE(traced.find(Host("DOORS/KESTO")), std::string::npos)
            << "nothing traced";
        EXPECT_EQ(DevicesOpened(traced, fifo), std::vector<std::string>{});
      }
    }
  }
  // The DOSBox configuration: a FIFO or a device is refused unopened, at
  // once, and so is one larger than 1 MiB.
  Renew();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  WriteFileBytes(Host("big.conf"), std::string((1 << 20) + 1, '#'));
  struct Conf {
    std::string path;
    std::string why;
  } confs[] = {
      {fifo, "it is no regular file"},
      {"/dev/zero", "it is no regular file"},
      {Host("big.conf"), "it has 1048577 bytes, more than the 1 MiB"},
  };
  for (const Conf& c : confs) {
    SCOPED_TRACE(c.path);
    RunOutcome run =
        Kestocfg({"--install", "C:\\LORD", "--dosbox-conf", c.path});
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err,
              "kestocfg: cannot read the DOSBox configuration " + c.path +
                  ": " + c.why +
                  (c.why.ends_with("MiB") ? " a DOSBox configuration may have\n"
                                          : "\n"));
  }
}

TEST_F(HeldFoldersE2eTest, WithoutProcTheProgramStopsBeforeOpeningAnything) {
  if (!IsRoot()) GTEST_SKIP() << "needs root to mount over /proc";
  int status = 0;
  // A mount namespace of its own, /proc hidden under an empty file system.
  // A sanitizer's own lines (it needs /proc too) are left out.
  const std::string out = Shell(
      "cd " + ShellQuote(Host("DOORS/KESTO")) +
          " && KESTO_DRIVE_C=" + ShellQuote(root) +
          " ASAN_OPTIONS=detect_leaks=0 unshare --mount sh -c 'mount -t tmpfs "
          "none /proc && exec " +
          ShellQuote(KESTOCFG_BINARY) + " --check' >" +
          ShellQuote(Host("out")) + " 2>&1; code=$?; grep -v '^==' " +
          ShellQuote(Host("out")) + "; exit $code",
      &status);
  if (out.find("unshare:") != std::string::npos ||
      out.find("mount:") != std::string::npos)
    GTEST_SKIP() << "no mount namespace here: " << out;
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out,
            "kestocfg: /proc is not mounted, and files are opened through "
            "/proc/self/fd: please mount /proc and try again\n");
}

// The program started in the module's folder with `args`, output dropped;
// waited for by its pid.
struct Started {
  Started(const std::string& cwd, const std::string& drive_c,
          const std::vector<std::string>& args) {
    pid = ::fork();
    if (pid != 0) return;
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::setenv("KESTO_DRIVE_C", drive_c.c_str(), 1);
    std::vector<std::string> all = {KESTOCFG_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv = ExecArgs(all);
    if (::chdir(cwd.c_str()) == 0) ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  // True once the program holds a handle of `folder`.
  bool Holds(const std::string& folder) const {
    std::error_code ec;
    for (const auto& fd :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
      if (fs::read_symlink(fd.path(), ec) == folder) return true;
    }
    return false;
  }
  // Its exit code, -1 when it had to be killed after `limit`.
  int Wait(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        pid = -1;
        return -1;
      }
      ::usleep(10000);
    }
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ~Started() {
    if (pid > 0) Wait(std::chrono::milliseconds(0));
  }
  pid_t pid = -1;
};

TEST_F(HeldFoldersE2eTest, ALordFolderGivenAsAHostPathIsHeldForItsRecords) {
  // The install waits for the registry's lock; meanwhile the LORD folder is
  // swapped with another game's. Everything it writes must still go to the
  // game it found first, its record in the LORD folder too.
  struct Case {
    const char* what;
    bool capitals;
  } cases[] = {
      {"the host path as it is", false},
      {"the host path in capitals", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Renew();
    LayOutOtherGame(Host("OTHER"));
    const std::string lord = fs::canonical(Host("LORD")).string();
    std::string given = lord;
    if (c.capitals)
      for (char& ch : given) ch = static_cast<char>(std::toupper(ch));
    const auto other_before = Tree(Host("OTHER"), {});
    const int lock =
        ::open(Host("LORD/3RDPARTY.DAT").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    Started run(Host("DOORS/KESTO"), root,
                {"--install", given, "--no-announce"});
    ASSERT_GT(run.pid, 0);
    bool held = false;
    for (int i = 0; i < 500 && !(held = run.Holds(lord)); ++i) ::usleep(10000);
    ASSERT_TRUE(held) << "the program never held the LORD folder";
    Exchange(Host("LORD"), Host("OTHER"));
    ::close(lock);
    EXPECT_EQ(run.Wait(std::chrono::milliseconds(15000)), 0);
    // The other game, now under LORD's name, is as it was; the game
    // installed into, now under the other name, has its record.
    EXPECT_EQ(ReadFileBytes(Host("LORD/KESTO.CFG")), "other game's KESTO.CFG");
    EXPECT_TRUE(Tree(Host("LORD"), {}) == other_before)
        << "the other game changed";
    EXPECT_TRUE(fs::exists(Host("OTHER/KESTO.CFG")));
  }
}

TEST_F(HeldFoldersE2eTest,
       AnInstallRecordNamingAHostFolderTouchesNothingThere) {
  // The module's record is the BBS account's to write. One that names as
  // its LORD folder a host folder off every DOS drive names no folder DOS
  // could have installed into: the game there is not this install's, and
  // its registry and record stay as they are.
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool entry_there;
  } cases[] = {
      {"uninstall", {"--uninstall"}, true},
      {"uninstall and remove files", {"--uninstall", "--remove-files"}, true},
      {"forget", {"--uninstall", "--forget"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Renew();
    InstalledWithFiles();
    TempDir elsewhere;
    const std::string game = elsewhere.path + "/GAME";
    fs::create_directories(game);
    WriteFileBytes(
        game + "/3RDPARTY.DAT",
        std::string(kSandboxRegistry) + (c.entry_there ? kSandboxEntry : ""));
    WriteFileBytes(game + "/KESTO.CFG", SandboxRecord());
    Record r = EncodeConfig({game + "/", "C:\\DOORS\\KESTO\\", "1/02/2026"});
    Write("DOORS/KESTO/KESTO.CFG", std::string(r.begin(), r.end()));
    const auto before = Tree(elsewhere.path, {});
    const RunOutcome run = Kestocfg(c.args);
    EXPECT_TRUE(Tree(elsewhere.path, {}) == before)
        << "the game off the drive changed; exit " << run.exit_code << "\n"
        << run.err;
  }
}

TEST_F(HeldFoldersE2eTest, AnotherGameSwappedForTheLordFolderKeepsItsRecord) {
  if (const std::string why = WhyNoRace(); !why.empty()) GTEST_SKIP() << why;
  // Root's other game stands beside the LORD folder, in the folder the
  // other account may write, which swaps the two again and again.
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool entry_in_lord;
    bool record_there;  // the other game's KESTO.CFG is a record of this module
  } cases[] = {
      {"uninstall from a named LORD folder",
       {"--uninstall", "--lord-dir", "C:\\LORD"},
       true,
       true},
      {"forget", {"--uninstall", "--forget"}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int runs = 1; runs <= 2 * kRaceRuns; ++runs) {
      Renew();
      InstalledWithFiles();
      if (!c.entry_in_lord) Write("LORD/3RDPARTY.DAT", kSandboxRegistry);
      LayOutOtherGame(Host("GAME"));
      if (c.record_there)
        WriteFileBytes(Host("GAME/KESTO.CFG"), SandboxRecord());
      WriteFileBytes(Host("GAME/GAME.ID"), "root's other game");
      WritableByAll();
      const auto before = Tree(Host("GAME"), {});
      {
        Racer racer(Host("LORD"), Host("GAME"));
        ASSERT_GT(racer.pid, 0);
        ASSERT_FALSE(Kestocfg(c.args).timed_out);
      }
      const std::string game =
          fs::exists(Host("GAME/GAME.ID")) ? Host("GAME") : Host("LORD");
      const auto after = Tree(game, {});
      std::string changed;
      for (const auto& [name, what] : before)
        if (!after.contains(name) || after.at(name) != what)
          changed += " " + name;
      if (after != before) {
        ADD_FAILURE() << "root's other game changed after " << runs
                      << " runs:" << changed;
        break;
      }
    }
  }
}

TEST_F(HeldFoldersE2eTest, AHardLinkedModuleRecordIsNotReadByTheUninstall) {
  // Under the module's KESTO.CFG may stand another's file of more than one
  // hard link; what it holds is neither used nor shown.
  Renew();
  InstalledWithFiles();
  Record r = EncodeConfig({"C:\\SECRET-BYTES\\", "C:\\DOORS\\KESTO\\", "x"});
  const std::string victim = Victim("KESTO.CFG");
  WriteFileBytes(victim, std::string(r.begin(), r.end()));
  fs::remove(Host("DOORS/KESTO/KESTO.CFG"));
  fs::create_hard_link(victim, Host("DOORS/KESTO/KESTO.CFG"));
  const RunOutcome run = Kestocfg({"--uninstall"});
  EXPECT_EQ((run.out + run.err).find("SECRET"), std::string::npos)
      << run.out << run.err;
  EXPECT_NE(run.exit_code, 0);
  EXPECT_EQ(ReadFileBytes(Host("LORD/3RDPARTY.DAT")),
            kSandboxRegistry + kSandboxEntry);
}

}  // namespace
