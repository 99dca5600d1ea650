// The install and the uninstall killed at their file system calls (strace
// injects SIGKILL at the n-th call of one kind), run two at once, and run on
// a full disk: after each, no file is torn, and the next runs put Kestrovar
// wholly in place or wholly away.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dos/dos_names.h"
#include "dos/file_lock.h"
#include "install/install_record.h"
#include "term/console.h"
#include "tests/support/lord_sandbox.h"
#include "tests/support/run_program.h"
#include "tests/support/sandbox_session.h"
#include "tests/support/sanitizers.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux.h"

namespace {

namespace fs = std::filesystem;

const std::string kNews =
    "`.                `0C`2ome train and improve your skills at the\r\n"
    "`.                   new `0K`2estrovar!\r\n"
    "`.                                `2-`0=`2-`0=`2-`0=`2-\r\n";

// The record the driver's install writes today.
std::string RecordBytes() { return SandboxRecord(TodayString()); }

bool Shows(const RunOutcome& run, const std::string& text) {
  return run.out.find(text) != std::string::npos;
}

// LeakSanitizer cannot work under ptrace: a build with the sanitizers runs
// traced without it.
std::string TracedAsanOptions() {
  const char* options = std::getenv("ASAN_OPTIONS");
  return std::string(options ? options : "") + ":detect_leaks=0";
}

// A LORD game on a drive of its own, and the driver run in it.
struct Game : SandboxSession {
  using SandboxSession::SandboxSession;

  // The driver run for `mode`, behind the command `before` (strace).
  RunRequest Driver(const std::string& mode,
                    std::vector<std::string> before = {}) const {
    RunRequest request;
    request.cwd = Host("DOORS/KESTO");
    request.env = {{"KESTO_DRIVE_C", root}};
    request.deadline = std::chrono::milliseconds(20000);
    if (!before.empty()) request.env["ASAN_OPTIONS"] = TracedAsanOptions();
    request.argv = std::move(before);
    request.argv.push_back(INSTALL_DRIVER);
    request.argv.push_back(mode);
    return request;
  }
  RunOutcome Run(const std::string& mode) const {
    return RunProgram(Driver(mode));
  }
  std::set<std::string> Names(const std::string& folder) const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(Host(folder)))
      names.insert(e.path().filename().string());
    return names;
  }
};

// The bytes of `relative` in the game, "(none)" where there is no such file.
std::string BytesOrNone(const Game& g, const std::string& relative) {
  return g.Exists(relative) ? g.Read(relative) : "(none)";
}

// What a half-done run may leave: each file as it was or as it is to be,
// never in between.
void ExpectNothingTorn(const Game& g, const std::string& row) {
  const std::string registry = BytesOrNone(g, "LORD/3RDPARTY.DAT");
  EXPECT_TRUE(registry == kSandboxRegistry ||
              registry == kSandboxRegistry + kSandboxEntry)
      << row << ": registry " << registry;
  for (const char* record : {"LORD/KESTO.CFG", "DOORS/KESTO/KESTO.CFG"}) {
    const std::string bytes = BytesOrNone(g, record);
    EXPECT_TRUE(bytes == "(none)" || bytes == RecordBytes())
        << row << ": " << record << " of " << bytes.size() << " bytes";
  }
  const std::string news = BytesOrNone(g, "LORD/lognow.txt");
  EXPECT_TRUE(news == kSandboxNews || news == kSandboxNews + kNews)
      << row << ": news " << news;
}

// Runs installs and uninstalls as a sysop would after a crash, until a whole
// install and a whole uninstall have gone through; then the game is as it was
// but for the news.
void ExpectRecovery(const Game& g, const std::string& row) {
  RunOutcome install = g.Run("install");
  if (Shows(install, "STOP!!!")) {
    // Installed already: take it away, then install again.
    RunOutcome un = g.Run("uninstall");
    EXPECT_TRUE(Shows(un, "lines to remove.....Done.")) << row << "\n"
                                                        << un.out;
    install = g.Run("install");
  }
  ASSERT_TRUE(Shows(install, "Installation Complete!")) << row << "\n"
                                                        << install.out;
  EXPECT_EQ(install.exit_code, 0) << row;
  EXPECT_EQ(g.Read("LORD/3RDPARTY.DAT"), kSandboxRegistry + kSandboxEntry)
      << row;
  EXPECT_EQ(g.Read("LORD/KESTO.CFG"), RecordBytes()) << row;
  EXPECT_EQ(g.Read("DOORS/KESTO/KESTO.CFG"), RecordBytes()) << row;

  RunOutcome un = g.Run("uninstall");
  EXPECT_TRUE(Shows(un, "lines to remove.....Done.")) << row << "\n" << un.out;
  EXPECT_EQ(g.Read("LORD/3RDPARTY.DAT"), kSandboxRegistry) << row;
  EXPECT_EQ(g.Names("LORD"), (std::set<std::string>{"3RDPARTY.DAT", "LORD.DAT",
                                                    "LORD.EXE", "lognow.txt"}))
      << row;
  EXPECT_EQ(g.Names("DOORS/KESTO"), std::set<std::string>{"KESTO.EXE"}) << row;
  // Each announcement whole.
  std::string news = g.Read("LORD/lognow.txt");
  ASSERT_TRUE(news.starts_with(kSandboxNews)) << row;
  news.erase(0, std::string(kSandboxNews).size());
  while (news.starts_with(kNews)) news.erase(0, kNews.size());
  EXPECT_EQ(news, "") << row;
}

// strace's path, or empty when it is not installed.
std::string Strace() {
  for (const char* path : {"/usr/bin/strace", "/bin/strace"})
    if (access(path, X_OK) == 0) return path;
  return "";
}

bool StraceWorks() {
  if (Strace().empty()) return false;
  RunOutcome r =
      RunProgram({.argv = {Strace(), "-qq", "-o", "/dev/null", "/bin/true"}});
  return r.exit_code == 0;
}

// Calls that change files are all killed at; of those that only look, every
// few, to keep the sweep short: killing before a call that changes nothing
// leaves the same files as killing before the next one that does.
// (A sanitizer build, several times slower, looks still more seldom.)
#if defined(KESTO_ADDRESS_SANITIZER)
constexpr int kLookStretch = 4;
#else
constexpr int kLookStretch = 1;
#endif
const std::map<std::string, int> kCallsAndSteps = {
    {"openat", 1},
    {"write", 1},
    {"fsync", 1},
    {"fdatasync", 1},
    {"ftruncate", 1},
    {"unlink", 1},
    {"unlinkat", 1},
    {"rename", 1},
    {"renameat2", 1},
    {"link", 1},
    {"linkat", 1},
    {"chmod", 1},
    {"fchmod", 1},
    {"fchmodat", 1},
    {"fchown", 1},
    {"fchownat", 1},
    {"fsetxattr", 1},
    {"flock", 1},
    {"close", kLookStretch},
    {"lseek", kLookStretch},
    {"pread64", kLookStretch},
    {"flistxattr", kLookStretch},
    {"fgetxattr", kLookStretch},
    {"read", 3 * kLookStretch},
    {"readlink", 3 * kLookStretch},
    {"fstat", 5 * kLookStretch},
    {"getdents64", 6 * kLookStretch},
    {"newfstatat", 10 * kLookStretch},
    {"statx", 10 * kLookStretch},
};

// How many calls of each kind a whole run of `mode` makes.
std::map<std::string, int> CountCalls(const std::string& mode, bool installed) {
  Game g;
  if (installed) g.Installed(TodayString());
  const std::string log = g.root + "/trace";
  std::string set;
  for (const auto& [call, step] : kCallsAndSteps)
    set += (set.empty() ? "" : ",") + call;
  RunProgram(
      g.Driver(mode, {Strace(), "-qq", "-o", log, "-e", "trace=" + set}));
  std::map<std::string, int> counts;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    std::string call = line.substr(0, line.find('('));
    if (kCallsAndSteps.count(call)) ++counts[call];
  }
  return counts;
}

// A sweep's kill points are dealt out to this many tests, which run side by
// side: shard k takes every point whose place in the sweep is k modulo this.
constexpr int kSweepShards = 4;

void Sweep(const std::string& mode, bool installed, int shard) {
  if (!StraceWorks())
    GTEST_SKIP() << "strace is missing or cannot trace here (ptrace)";
  const std::map<std::string, int> counts = CountCalls(mode, installed);
  ASSERT_GT(counts.at("openat"), 5);
  int kills = 0;
  int place = 0;
  for (const auto& [call, count] : counts) {
    const int step = kCallsAndSteps.at(call);
    for (int n = 1; n <= count; n += step) {
      if (place++ % kSweepShards != shard) continue;
      const std::string row =
          mode + " killed at " + call + " #" + std::to_string(n);
      Game g;
      if (installed) g.Installed(TodayString());
      RunOutcome killed = RunProgram(g.Driver(
          mode,
          {Strace(), "-qq", "-o", "/dev/null", "-e", "trace=" + call, "-e",
           "inject=" + call + ":signal=KILL:when=" + std::to_string(n)}));
      ASSERT_FALSE(killed.timed_out) << row;
      if (killed.exit_code != 0) ++kills;
      ExpectNothingTorn(g, row);
      ExpectRecovery(g, row);
      if (testing::Test::HasFatalFailure()) return;
    }
  }
  // The sweep really killed the program, and often.
  EXPECT_GT(kills, 40 / kSweepShards);
}

class CrashTest : public testing::TestWithParam<int> {};

TEST_P(CrashTest, AnInstallKilledAtAnyFileCallLeavesNothingTorn) {
  Sweep("install", false, GetParam());
}

TEST_P(CrashTest, AnUninstallKilledAtAnyFileCallLeavesNothingTorn) {
  Sweep("uninstall", true, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Shard, CrashTest, testing::Range(0, kSweepShards));

// Watches the registry from a thread of its own while runs go on: was it
// ever missing or empty?
struct RegistryWatch {
  explicit RegistryWatch(std::string path)
      : path(std::move(path)), thread([this] {
          while (!stop) {
            std::error_code ec;
            auto size = fs::file_size(this->path, ec);
            if (ec || size == 0) ++gaps;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
          }
        }) {}
  ~RegistryWatch() {
    stop = true;
    thread.join();
  }
  std::string path;
  std::atomic<bool> stop{false};
  std::atomic<int> gaps{0};
  std::thread thread;
};

// Holds the registry's lock from the test, as another Linux program would.
struct HeldLock {
  explicit HeldLock(const std::string& host_path)
      : fd(open(host_path.c_str(), O_RDONLY | O_CLOEXEC)) {
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  }
  ~HeldLock() { Release(); }
  void Release() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  int fd;
};

// Runs each of `requests` at once, each from a thread of its own.
std::vector<RunOutcome> RunTogether(const std::vector<RunRequest>& requests) {
  std::vector<RunOutcome> outcomes(requests.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < requests.size(); ++i)
    threads.emplace_back([&, i] { outcomes[i] = RunProgram(requests[i]); });
  for (std::thread& t : threads) t.join();
  return outcomes;
}

// Runs `requests` together, all started while another program holds the
// registry's lock; they go on when it lets go, 300 ms later.
std::vector<RunOutcome> RunTogetherPastALock(
    const Game& g, const std::vector<RunRequest>& requests) {
  HeldLock other(g.Host("LORD/3RDPARTY.DAT"));
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    other.Release();
  });
  std::vector<RunOutcome> runs = RunTogether(requests);
  release.join();
  return runs;
}

TEST(ConcurrencyTest, TwoInstallsAtOnceMakeOneEntry) {
  for (int round = 0; round < 3; ++round) {
    Game g;
    RegistryWatch watch(g.Host("LORD/3RDPARTY.DAT"));
    std::vector<RunOutcome> runs =
        RunTogetherPastALock(g, {g.Driver("install"), g.Driver("install")});
    int complete = 0, refused = 0;
    for (const RunOutcome& r : runs) {
      EXPECT_EQ(r.exit_code, 0) << r.out;
      complete += Shows(r, "Installation Complete!");
      refused += Shows(r, "STOP!!!");
    }
    EXPECT_EQ(complete, 1) << runs[0].out << runs[1].out;
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(g.Read("LORD/3RDPARTY.DAT"), kSandboxRegistry + kSandboxEntry);
    EXPECT_EQ(g.Read("LORD/KESTO.CFG"), RecordBytes());
    EXPECT_EQ(watch.gaps, 0);
  }
}

TEST(ConcurrencyTest, TwoUninstallsAtOnceNeverEmptyTheRegistry) {
  for (int round = 0; round < 3; ++round) {
    Game g;
    g.Installed(TodayString());
    RegistryWatch watch(g.Host("LORD/3RDPARTY.DAT"));
    std::vector<RunOutcome> runs =
        RunTogetherPastALock(g, {g.Driver("uninstall"), g.Driver("uninstall")});
    int removed = 0;
    for (const RunOutcome& r : runs) {
      EXPECT_EQ(r.exit_code, 0) << r.out;
      removed += Shows(r, "lines to remove.....Done.");
    }
    // The second finds the entry gone, or even the record.
    EXPECT_EQ(removed, 1) << runs[0].out << runs[1].out;
    EXPECT_EQ(g.Read("LORD/3RDPARTY.DAT"), kSandboxRegistry);
    EXPECT_EQ(watch.gaps, 0);
    EXPECT_FALSE(fs::exists(g.Host("LORD/3RDPARTY.\u2500\u2500\u2500")));
  }
}

// An uninstall held between its copy and its rename (strace delays the
// rename) while another program, taking the lock as Linux tools do, adds an
// entry: the entry waits for the lock and is kept.
TEST(ConcurrencyTest, ALockedWriterWaitsForTheRewriteAndLosesNoLine) {
  if (!StraceWorks())
    GTEST_SKIP() << "strace is missing or cannot trace here (ptrace)";
  Game g;
  g.Installed(TodayString());
  const std::string registry = g.Host("LORD/3RDPARTY.DAT");
  const std::string added = "C:\\NEW\\NEW.EXE *\r\nNew\r\n";
  RegistryWatch watch(registry);
  std::atomic<bool> was_held{false};
  std::thread writer([&] {
    // Waits (bounded) until the uninstall holds the lock, however slowly the
    // traced program starts on a busy machine.
    const auto give_up =
        std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!was_held && std::chrono::steady_clock::now() < give_up) {
      int fd = open(registry.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) {
        if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
          was_held = true;
        } else {
          flock(fd, LOCK_UN);
        }
        close(fd);
      }
      if (!was_held) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The name may come to name the rewritten file while we wait: LockFile
    // locks whatever it names once the lock is ours.
    FileLock lock;
    std::string message;
    ASSERT_TRUE(StartDosNames(&message)) << message;
    ASSERT_EQ(LockFile(lock, registry, 5000, PauseForLock), 0);
    std::ofstream(registry, std::ios::binary | std::ios::app) << added;
  });
  RunOutcome run = RunProgram(g.Driver(
      "uninstall", {Strace(), "-qq", "-o", "/dev/null", "-e",
                    "trace=rename,renameat,renameat2", "-e",
                    "inject=rename,renameat,renameat2:delay_enter=800000"}));
  writer.join();
  EXPECT_TRUE(was_held);
  EXPECT_TRUE(Shows(run, "lines to remove.....Done.")) << run.out << run.err;
  EXPECT_EQ(g.Read("LORD/3RDPARTY.DAT"), kSandboxRegistry + added);
  EXPECT_EQ(watch.gaps, 0);
}

// A writer that takes no lock (a DOS program) adds an entry while the copy
// is being put on the disk (strace delays the first sync): the change is
// seen before the rename, the copy made again, and the entry kept.
TEST(ConcurrencyTest, AnUnlockedWriterDuringTheCopysSyncLosesNoLine) {
  if (!StraceWorks())
    GTEST_SKIP() << "strace is missing or cannot trace here (ptrace)";
  Game g;
  g.Installed(TodayString());
  const std::string registry = g.Host("LORD/3RDPARTY.DAT");
  const std::string added = "C:\\NEW\\NEW.EXE *\r\nNew\r\n";
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    std::ofstream(registry, std::ios::binary | std::ios::app) << added;
  });
  RunOutcome run = RunProgram(g.Driver(
      "uninstall",
      {Strace(), "-qq", "-o", "/dev/null", "-e", "trace=fsync,fdatasync", "-e",
       "inject=fsync,fdatasync:delay_enter=1000000:when=1"}));
  writer.join();
  EXPECT_TRUE(Shows(run, "lines to remove.....Done.")) << run.out << run.err;
  EXPECT_EQ(g.Read("LORD/3RDPARTY.DAT"), kSandboxRegistry + added);
}

// A full disk: a small tmpfs, filled up but for the pages the records take,
// so that the registry append is what finds no room.
TEST(FullDiskTest, AnInstallOnAFullDiskChangesNothingAndWorksOnceThereIsRoom) {
  TempDir mount_point;
  if (mount("kesto-full", mount_point.path.c_str(), "tmpfs", 0, "size=256k") !=
      0)
    GTEST_SKIP() << "cannot mount a tmpfs here (needs root): "
                 << std::strerror(errno);
  struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{mount_point.path};
  Game g(mount_point.path);
  // A registry that fills its page to the last byte: the entry needs a new
  // one.
  std::string registry = kSandboxRegistry;
  while (registry.size() < 4096 - 40) registry += "; padding\r\n";
  registry += "; " + std::string(4096 - registry.size() - 4, '-') + "\r\n";
  ASSERT_EQ(registry.size(), 4096u);
  WriteFileBytes(g.Host("LORD/3RDPARTY.DAT"), registry);
  {
    std::ofstream filler(g.Host("filler"), std::ios::binary);
    const std::string page(4096, 'f');
    while (filler.write(page.data(), page.size()) && filler.flush()) {
    }
  }
  // Room for the two records, a page each.
  fs::resize_file(g.Host("filler"), fs::file_size(g.Host("filler")) - 8192);
  const std::string news = g.Read("LORD/lognow.txt");

  RunOutcome full = g.Run("install");
  EXPECT_EQ(full.exit_code, 101) << full.out;
  EXPECT_TRUE(Shows(full, "Runtime error 101 at ")) << full.out;
  EXPECT_EQ(g.Read("LORD/3RDPARTY.DAT"), registry);
  EXPECT_EQ(g.Read("LORD/lognow.txt"), news);
  EXPECT_EQ(g.Names("LORD"), (std::set<std::string>{"3RDPARTY.DAT", "LORD.DAT",
                                                    "LORD.EXE", "lognow.txt"}));
  EXPECT_EQ(g.Names("DOORS/KESTO"), std::set<std::string>{"KESTO.EXE"});

  fs::remove(g.Host("filler"));
  RunOutcome room = g.Run("install");
  EXPECT_TRUE(Shows(room, "Installation Complete!")) << room.out;
  EXPECT_EQ(g.Read("LORD/3RDPARTY.DAT"), registry + kSandboxEntry);
}

// From the program's main menu, starts the install and takes the directory it
// offers.
testing::AssertionResult InstallToTheOfferedDirectory(Game& g) {
  SendText(g.session(), "i");
  if (auto field = g.Shows(7, "Directory: C:\\LORD "); !field) return field;
  SendKeys(g.session(), {"Enter"});
  return testing::AssertionSuccess();
}

// An ending signal that arrives while the records are written (strace sends
// SIGTERM at the first fsync) ends the program before the entry is written,
// and takes the records away again.
TEST(SignalTest, SigtermBeforeTheEntryIsWrittenUndoesTheInstall) {
  if (!StraceWorks())
    GTEST_SKIP() << "strace is missing or cannot trace here (ptrace)";
  Game g;
  ASSERT_NO_FATAL_FAILURE(g.Start(
      {.command = {Strace(), "-qq", "-o", "/dev/null", "-e", "trace=fsync",
                   "-e", "inject=fsync:signal=TERM:when=1", KESTOCFG_BINARY},
       .env = {{"ASAN_OPTIONS", TracedAsanOptions()}}}));
  ASSERT_TRUE(InstallToTheOfferedDirectory(g));
  int code = -1;
  ASSERT_TRUE(WaitForExit(g.session(), &code));
  EXPECT_EQ(code, 128 + SIGTERM) << DumpScreen(Capture(g.session()));
  EXPECT_EQ(g.Read("LORD/3RDPARTY.DAT"), kSandboxRegistry);
  EXPECT_EQ(g.Names("LORD"), (std::set<std::string>{"3RDPARTY.DAT", "LORD.DAT",
                                                    "LORD.EXE", "lognow.txt"}));
  EXPECT_EQ(g.Names("DOORS/KESTO"), std::set<std::string>{"KESTO.EXE"});
}
// The same for the scripted install, which has no terminal to wait at: the
// signal is still acted on before the entry is written.
TEST(SignalTest, SigtermBeforeTheEntryUndoesTheScriptedInstallToo) {
  if (!StraceWorks())
    GTEST_SKIP() << "strace is missing or cannot trace here (ptrace)";
  Game g;
  RunOutcome r = RunProgram(
      {.argv = {Strace(), "-qq", "-o", "/dev/null", "-e", "trace=fsync", "-e",
                "inject=fsync:signal=TERM:when=1", KESTOCFG_BINARY, "--install",
                "C:\\LORD"},
       .cwd = g.Host("DOORS/KESTO"),
       .env = {{"KESTO_DRIVE_C", g.root},
               {"ASAN_OPTIONS", TracedAsanOptions()}}});
  EXPECT_EQ(r.exit_code, 128 + SIGTERM) << r.out << r.err;
  EXPECT_EQ(r.out.find("Installation Complete!"), std::string::npos) << r.out;
  EXPECT_EQ(g.Read("LORD/3RDPARTY.DAT"), kSandboxRegistry);
  EXPECT_EQ(g.Names("LORD"), (std::set<std::string>{"3RDPARTY.DAT", "LORD.DAT",
                                                    "LORD.EXE", "lognow.txt"}));
  EXPECT_EQ(g.Names("DOORS/KESTO"), std::set<std::string>{"KESTO.EXE"});
}

// A second program waiting for the registry's lock can still be ended: the
// wait gives way to SIGTERM at once, and nothing is written.
TEST(SignalTest, SigtermEndsTheWaitForTheLock) {
  Game g;
  HeldLock other(g.Host("LORD/3RDPARTY.DAT"));
  ASSERT_NO_FATAL_FAILURE(g.Start());
  ASSERT_TRUE(InstallToTheOfferedDirectory(g));
  // Waiting: the list of modules does not come while the lock is held.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(Capture(g.session())
                   .RowText(9)
                   .starts_with("         Current List of IGM's"));
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_TRUE(SignalProgram(g.session(), SIGTERM));
  int code = -1;
  ASSERT_TRUE(WaitForExit(g.session(), &code));
  EXPECT_EQ(code, 128 + SIGTERM);
  EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(2));
  EXPECT_EQ(g.Read("LORD/3RDPARTY.DAT"), kSandboxRegistry);
  EXPECT_EQ(g.Names("DOORS/KESTO"), std::set<std::string>{"KESTO.EXE"});
}

}  // namespace
