// The program as a new sysop meets it on a DOSBox set-up gone wrong in one
// way or another: each misconfiguration of the table is run through
// --check, --install, --uninstall and, where there is one, the way out, each
// on a fresh copy of the same sandbox. Every exit code must be the one the
// table of exit codes names, every refusal must leave the tree byte for byte
// as it was, and every command --check advises must work when run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "install/install_record.h"
#include "install/outcome.h"
#include "tests/support/accounts.h"
#include "tests/support/lord_sandbox.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// How the run names the drives.
enum class Map {
  kConf,     // the DOSBox configuration, "mount c ROOT/dos"
  kTooHigh,  // --drive C=ROOT: one folder above what DOSBox mounts
  kNone,     // no drive map at all: C: is /
};

// A DOSBox set-up below a folder of its own: the configuration ROOT/dosbox.conf
// mounts ROOT/dos as C:, which holds LORD and DOORS/KESTO.
struct Sandbox {
  // Mode 0755 lets other accounts pass through the temporary folder: the rows that run as
  // Stranger() need it to reach the tree below.
  Sandbox() {
    fs::permissions(tmp.path, fs::perms(0755));
    LayOutLordTree(dos());
    WriteFileBytes(conf(), "[sdl]\nfullscreen=false\n[autoexec]\nmount c " +
                               dos() + "\nc:\n");
  }
  std::string root() const { return tmp.path; }
  std::string dos() const { return tmp.path + "/dos"; }
  std::string conf() const { return tmp.path + "/dosbox.conf"; }

  // The arguments come before those of the case. The map decides every DOS name: ROOT/dos/LORD is
  // C:\LORD under kConf but C:\DOS\LORD under kTooHigh, where C: is ROOT itself. kNone adds
  // nothing, so the program has to cope without a map.
  std::vector<std::string> MapArgs(Map map) const {
    switch (map) {
      case Map::kConf:
        return {"--dosbox-conf", conf()};
      case Map::kTooHigh:
        return {"--drive", "C=" + root()};
      case Map::kNone:
        return {};
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can warn when a new Map is left out of it.
    return {};
  }

  // kestocfg with `args` from the folder `cwd` below C:, as `as` (empty:
  // the test's own account).
  RunOutcome Run(
      Map map, const std::vector<std::string>& args,
      const std::string& cwd = "DOORS/KESTO", const std::string& as = "",
      std::map<std::string, std::optional<std::string>> env = {}) const {
    std::vector<std::string> argv;
    // setpriv changes the user and group and then runs the program in its place. --clear-groups
    // drops the supplementary groups too, so that no access left over from the test's account
    // hides a missing permission.
    if (!as.empty())
      argv = {"setpriv", "--reuid=" + as, "--regid=" + as, "--clear-groups"};
    argv.push_back(KESTOCFG_BINARY);
    for (const std::string& a : MapArgs(map)) argv.push_back(a);
    argv.insert(argv.end(), args.begin(), args.end());
    // emplace leaves a name alone that env already holds, so a caller that passes one of these
    // variables keeps its own value.
    for (const char* v :
         {"KESTO_DRIVE_C", "KESTO_DRIVE_D", "KESTO_DOSBOX_CONF", "NO_COLOR"})
      env.emplace(v, std::nullopt);
    return RunProgram({.argv = argv, .cwd = dos() + "/" + cwd, .env = env});
  }

  // A command line --check advised, run by the shell in the module folder
  // with this build's kestocfg first on the PATH.
  RunOutcome RunAdvice(const std::string& command, const std::string& cwd,
                       const std::string& as) const {
    // The advice calls kestocfg by its bare name, so the folder of the tested binary has to stand
    // first on the PATH. MapArgs is not added here: an advised command must carry whatever drive
    // options it needs, as a sysop would paste it.
    const std::string bin = fs::path(KESTOCFG_BINARY).parent_path().string();
    std::vector<std::string> argv = {"sh", "-c", command};
    // setpriv goes in front of sh, so that the shell and all it starts run as that account, not
    // only kestocfg.
    if (!as.empty())
      argv.insert(argv.begin(), {"setpriv", "--reuid=" + as, "--regid=" + as,
                                 "--clear-groups"});
    return RunProgram({.argv = argv,
                       .cwd = dos() + "/" + cwd,
                       .env = {{"PATH", bin + ":/usr/bin:/bin"},
                               {"KESTO_DRIVE_C", std::nullopt},
                               {"KESTO_DRIVE_D", std::nullopt},
                               {"KESTO_DOSBOX_CONF", std::nullopt}}});
  }

  TempDir tmp;
};

// An ASSERT ends only the function it stands in. A failed install marks the test as failed, but
// the arrange step that called this one still goes on.
void InstallQuietly(const Sandbox& s) {
  RunOutcome r = s.Run(Map::kConf, {"--install", "C:\\LORD", "-q"});
  ASSERT_EQ(0, r.exit_code) << r.err;
}

// Gives the folders below C: to the account `uid` (the files stay root's).
void GiveFolders(const Sandbox& s, uid_t uid) {
  // The empty name is C: itself. Owning a folder is what lets an account make, rename and remove
  // entries in it, even where the files belong to somebody else. Changing the owner takes root, so
  // only a row with `as` set, which is skipped without root, may use this.
  for (const char* dir : {"", "/LORD", "/DOORS", "/DOORS/KESTO"})
    ASSERT_EQ(0, chown((s.dos() + dir).c_str(), uid, uid));
}

// The number as text, the form that `as` and the setpriv options take.
std::string Stranger() { return std::to_string(kStrangerUid); }

struct Want {
  int exit_code;
  // It must match from the start of a line, on either output. "{conf}" in it stands for the path
  // of the sandbox's configuration, which is not known until the run has its sandbox.
  std::string has;  // a line, or the start of one, it must print
};

// The rows fill this by position. Those that need only the first six fields stop there; one that
// changes a later field has to spell out the defaults before it, hence the repeated {} and
// Map::kConf in the table.
struct Misconfig {
  const char* name;
  // Called once for every sandbox of the row, not once for the row, so it must build the same
  // state each time and keep nothing between calls.
  std::function<void(const Sandbox&)> arrange;
  Want check;
  Want install;
  Want uninstall;
  // Left empty, no such run is made. Otherwise it must exit with 0 and change the tree.
  std::vector<std::string> way_out = {};  // after --uninstall
  Map map = Map::kConf;
  std::string cwd = "DOORS/KESTO";
  // When empty, --check has to find the LORD folder by itself, while --install, which needs an
  // operand, gets C:\LORD.
  std::string check_lord = "C:\\LORD";  // --check's operand; "" for none
  std::string as = "";                  // the account that runs it
};

// The entry as the kConf map names it. An install under kTooHigh registers
// C:\DOS\DOORS\KESTO\KESTO.EXE * for the same file, and several rows turn on that difference.
const std::string kEntry = "C:\\DOORS\\KESTO\\KESTO.EXE *";

// The first row is the control: nothing is wrong, yet --uninstall still ends with 42, because
// nothing has been installed. In each row the three results stand in the order check, install,
// uninstall, and each comes from a sandbox of its own: the uninstall never sees what the install
// did.
std::vector<Misconfig> Table() {
  return {
      {"a set-up as it should be",
       [](const Sandbox&) {},
       {0, "note: Kestrovar is not installed in C:\\LORD\\ from this folder"},
       {0, "registered " + kEntry + " as Kestrovar in "},
       {42, "kestocfg: there is no KESTO.CFG in "}},
      {"started from the folder above the module's",
       [](const Sandbox&) {},
       {1, "error: KESTO.EXE is not in this folder ("},
       {48, "KESTO.EXE is not in this folder ("},
       {42, "You haven't installed the Kestrovar"},
       {},
       Map::kConf,
       "DOORS"},
      {"no drive map at all: C: is /",
       [](const Sandbox&) {},
       {1, "warning: no drive is set, so C: is the host's root /"},
       {40, "kestocfg: warning: no drive map: C: is /;"},
       {42, "You haven't installed the Kestrovar"},
       {},
       Map::kNone,
       "DOORS/KESTO",
       ""},
      {"a drive map one folder too high",
       [](const Sandbox&) {},
       {0, "note: drive C: is "},
       {0, "registered C:\\DOS\\DOORS\\KESTO\\KESTO.EXE * as Kestrovar in "},
       {42, "You haven't installed the Kestrovar"},
       {},
       Map::kTooHigh,
       "DOORS/KESTO",
       "C:\\DOS\\LORD"},
      {"installed under a map too high, now the right one",
       [](const Sandbox& s) {
         // The install records C:\DOS\LORD, which under the right map would be ROOT/dos/DOS/LORD,
         // a folder that does not exist. The record is therefore no help to a plain --uninstall,
         // and the way out has to give both the LORD folder and the registered command line.
         RunOutcome r =
             s.Run(Map::kTooHigh, {"--install", "C:\\DOS\\LORD", "-q"});
         ASSERT_EQ(0, r.exit_code) << r.err;
       },
       {1, "error: KESTO.CFG here names the LORD folder C:\\DOS\\LORD\\ ("},
       {41, "kestocfg: "},
       {46, "kestocfg: if it is gone: kestocfg"},
       {"--uninstall", "--lord-dir", "C:\\LORD", "--command-line",
        "C:\\DOS\\DOORS\\KESTO\\KESTO.EXE *"},
       Map::kConf,
       "DOORS/KESTO",
       ""},
      {"the entry of another map seen from the right one",
       [](const Sandbox& s) {
         RunOutcome r =
             s.Run(Map::kTooHigh, {"--install", "C:\\DOS\\LORD", "-q"});
         ASSERT_EQ(0, r.exit_code) << r.err;
         // With the module's own record gone, only the registry still tells of the install, under
         // the other map's name. So --uninstall answers 42 as if nothing were installed, while
         // --install still meets the old entry and stops with 41.
         fs::remove(s.dos() + "/DOORS/KESTO/KESTO.CFG");
       },
       {0,
        "warning: 3RDPARTY.DAT lists Kestrovar for another folder: "
        "C:\\DOS\\DOORS\\KESTO\\KESTO.EXE *"},
       {41, "STOP!!!!!!!!!!!"},
       {42, "You haven't installed the Kestrovar"}},
      {"a second LORD folder from the same module folder",
       [](const Sandbox& s) {
         // The order matters: LORD2 is copied from an installed LORD, then loses its KESTO.CFG and
         // gets a registry without the entry. It looks untouched, and only the KESTO.CFG in the
         // module folder still points to C:\LORD.
         InstallQuietly(s);
         fs::copy(s.dos() + "/LORD", s.dos() + "/LORD2");
         fs::remove(s.dos() + "/LORD2/KESTO.CFG");
         WriteFileBytes(s.dos() + "/LORD2/3RDPARTY.DAT", kSandboxRegistry);
       },
       {1,
        "error: KESTO.CFG here says Kestrovar is installed from this "
        "folder in C:\\LORD\\ ("},
       {49, "Kestrovar is installed from this folder in C:\\LORD\\"},
       {0, "removed the entry " + kEntry + " from "},
       {},
       Map::kConf,
       "DOORS/KESTO",
       "C:\\LORD2"},
      {"the LORD folder deleted since the install",
       [](const Sandbox& s) {
         InstallQuietly(s);
         // The module's KESTO.CFG outlives the folder it names. There is no registry left to edit,
         // which is why the way out is --forget and not a plain --uninstall.
         fs::remove_all(s.dos() + "/LORD");
       },
       {1, "error: KESTO.CFG here names the LORD folder C:\\LORD\\ ("},
       {40, "It appears that C:\\LORD\\ is not the right directory!"},
       {46, "kestocfg: if the LORD folder has moved: kestocfg"},
       {"--uninstall", "--forget"},
       Map::kConf,
       "DOORS/KESTO",
       ""},
      {"the entry removed by hand",
       [](const Sandbox& s) {
         InstallQuietly(s);
         // Only the registry goes back to its state without the entry; the KESTO.CFG files stay.
         // Installing again is allowed and puts the entry back, but an uninstall finds nothing to
         // remove and ends with 43.
         WriteFileBytes(s.dos() + "/LORD/3RDPARTY.DAT", kSandboxRegistry);
       },
       {1, "error: 3RDPARTY.DAT holds no entry " + kEntry},
       {0, "registered " + kEntry},
       {43, "You will need to remove them manually."},
       {"--uninstall", "--forget"},
       Map::kConf,
       "DOORS/KESTO",
       ""},
      {"a registry with Unix line ends",
       [](const Sandbox& s) {
         WriteFileBytes(s.dos() + "/LORD/3RDPARTY.DAT",
                        "C:\\B\\B.EXE *\nBarak\n");
       },
       {1, "error: 3RDPARTY.DAT has Unix line ends (LF)"},
       {44, "Nothing has been written."},
       {42, "You haven't installed the Kestrovar"}},
      {"21 bytes behind a Ctrl-Z at the registry's end",
       [](const Sandbox& s) {
         // The mark itself is not counted: 22 bytes are added, 21 of them behind it. This little
         // is a warning and the install goes through.
         WriteFileBytes(
             s.dos() + "/LORD/3RDPARTY.DAT",
             kSandboxRegistry + std::string("\x1A") + std::string(21, 'x'));
       },
       {0,
        "warning: 3RDPARTY.DAT has 21 bytes behind an end-of-file mark "
        "(Ctrl-Z), which LORD never reads; the install cuts the file at "
        "the mark"},
       {0, "registered " + kEntry},
       {42, "You haven't installed the Kestrovar"}},
      {"text behind a Ctrl-Z far from the registry's end",
       [](const Sandbox& s) {
         // The same shape with 300 bytes is an error, and the install refuses with 44 rather than
         // cut them off. The two rows show only that the limit lies somewhere from 21 up to 300,
         // not where.
         WriteFileBytes(
             s.dos() + "/LORD/3RDPARTY.DAT",
             kSandboxRegistry + std::string("\x1A") + std::string(300, 'x'));
       },
       {1, "error: 3RDPARTY.DAT has 300 bytes behind an end-of-file mark"},
       {44, "Nothing has been written."},
       {42, "You haven't installed the Kestrovar"}},
      {"LORD.DAT missing",
       [](const Sandbox& s) { fs::remove(s.dos() + "/LORD/LORD.DAT"); },
       {1, "error: C:\\LORD\\LORD.DAT is missing: this is not a LORD folder"},
       {40, "It appears that C:\\LORD\\ is not the right directory!"},
       {42, "You haven't installed the Kestrovar"}},
      {"a module folder DOS can't name",
       [](const Sandbox& s) {
         // KESTROVAR has nine letters and a DOS name holds eight before the dot. KESTO.EXE is
         // copied along so that the run fails on the folder's name and not on a missing program.
         fs::create_directories(s.dos() + "/DOORS/KESTROVAR");
         fs::copy(s.dos() + "/DOORS/KESTO/KESTO.EXE",
                  s.dos() + "/DOORS/KESTROVAR/KESTO.EXE");
       },
       {1, "error: DOS can't use this folder: C:\\DOORS\\KESTROVAR ("},
       {44, "Nothing has been written."},
       {42, "You haven't installed the Kestrovar"},
       {},
       Map::kConf,
       "DOORS/KESTROVAR"},
      {"a read-only registry",
       [](const Sandbox& s) {
         // This row also runs when the test's account is root, whom the mode bits do not stop from
         // writing. The refusal is expected there too, so it can't depend on a write that fails.
         fs::permissions(s.dos() + "/LORD/3RDPARTY.DAT", fs::perms(0444));
       },
       {1, "error: the install changes C:\\LORD\\3RDPARTY.DAT ("},
       {47, "C:\\LORD\\3RDPARTY.DAT can't be written: access denied (code 5)."},
       {42, "You haven't installed the Kestrovar"}},
      {"a read-only lognow.txt",
       [](const Sandbox& s) {
         // Unlike a read-only registry, this does not stop the install: it ends with 53, a
         // finished install with a warning, and ExpectRun does not then ask for an unchanged tree.
         fs::permissions(s.dos() + "/LORD/lognow.txt", fs::perms(0444));
       },
       {0, "warning: C:\\LORD\\lognow.txt ("},
       {53, "kestocfg: warning: the install is done, but"},
       {42, "You haven't installed the Kestrovar"}},
      {"an installed registry with a second hard link",
       [](const Sandbox& s) {
         InstallQuietly(s);
         // The link has to come after the install, which would itself refuse a registry of two
         // links with 50.
         fs::create_hard_link(s.dos() + "/LORD/3RDPARTY.DAT",
                              s.dos() + "/LORD/COPY.DAT");
       },
       {1,
        "error: the uninstall rewrites 3RDPARTY.DAT, but it has 2 hard "
        "links"},
       // Refused before a line of it is read or shown, Kestrovar's too.
       {50, "C:\\LORD\\3RDPARTY.DAT has 2 hard links; appending to it"},
       {50, "3RDPARTY.DAT has 2 hard links; rewriting it would split them."},
       {},
       Map::kConf,
       "DOORS/KESTO",
       ""},
      {"a DOSBox mount of a folder that is not there",
       [](const Sandbox& s) {
         WriteFileBytes(s.conf(), "[autoexec]\nmount c " + s.dos() +
                                      "\nmount d " + s.root() + "/games\n");
       },
       {0, "warning: " + std::string("{conf}") + " line 3: \"mount d "},
       {0, "registered " + kEntry},
       {42, "You haven't installed the Kestrovar"}},
      {"a DOSBox mount of ~ where $HOME names no folder",
       [](const Sandbox& s) {
         // The test body sets HOME to /nonexistent-home for the runs it checks, and that is the
         // folder ~ stands for in the expected message.
         WriteFileBytes(s.conf(),
                        "[autoexec]\nmount c " + s.dos() + "\nmount d ~\n");
       },
       {0,
        "warning: {conf} line 3: \"mount d ~\" mounts nothing; DOSBox "
        "answers \"Directory /nonexistent-home doesn't exist.\""},
       {0, "registered " + kEntry},
       {42, "You haven't installed the Kestrovar"}},
      {"an account without write permission",
       [](const Sandbox&) {},
       {1, "error: the install makes and removes files in C:\\LORD\\ ("},
       {47, "C:\\LORD\\3RDPARTY.DAT can't be written: access denied (code 5)."},
       {42, "You haven't installed the Kestrovar"},
       {},
       Map::kConf,
       "DOORS/KESTO",
       "C:\\LORD",
       Stranger()},
      {"a registry of another owner, uninstalled as an account that can't "
       "keep it",
       [](const Sandbox& s) {
         // Installed first by the test's account, root here, so that the files are root's. Then
         // the folders go to the stranger and the files become writable for all: nothing is left
         // in the way but the owner, which a rewritten copy made by the stranger could not keep.
         InstallQuietly(s);
         GiveFolders(s, kStrangerUid);
         for (const char* f : {"/LORD/3RDPARTY.DAT", "/LORD/KESTO.CFG",
                               "/DOORS/KESTO/KESTO.CFG"})
           fs::permissions(s.dos() + f, fs::perms(0666));
       },
       {1,
        "error: the uninstall rewrites 3RDPARTY.DAT, but a rewritten copy "
        "could not keep its owner root"},
       {41, "STOP!!!!!!!!!!!"},
       {51,
        "3RDPARTY.DAT belongs to root (group root); a rewritten copy could"},
       {},
       Map::kConf,
       "DOORS/KESTO",
       "",
       Stranger()},
  };
}

// The lines of `text` that start with `prefix`.
std::vector<std::string> LinesStarting(const std::string& text,
                                       const std::string& prefix) {
  std::vector<std::string> lines;
  // A last line without a newline counts as well: its end is then the end of the text, and the
  // step past it ends the loop. The prefix is cut off, so "  run: kestocfg -q" gives "kestocfg
  // -q".
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    if (line.starts_with(prefix)) lines.push_back(line.substr(prefix.size()));
    at = end + 1;
  }
  return lines;
}

bool Documented(int code) {
  // The table holds its codes as text, so 42 is looked up as "42" and only an entry of exactly
  // that code counts.
  for (const ExitCause& c : ExitCauses())
    if (c.code == std::to_string(code)) return true;
  return false;
}

// Checks one run: its exit code, a line it prints, and, for a refusal, a
// tree left as it was.
void ExpectRun(const Want& want, const RunOutcome& r,
               const std::map<std::string, std::string>& before,
               const Sandbox& s, const std::string& what) {
  SCOPED_TRACE(what);
  ASSERT_FALSE(r.timed_out);
  std::string has = want.has;
  // Only the first "{conf}" is replaced; 6 is its length.
  if (auto at = has.find("{conf}"); at != std::string::npos)
    has.replace(at, 6, s.conf());
  EXPECT_EQ(want.exit_code, r.exit_code) << r.out << r.err;
  EXPECT_TRUE(Documented(r.exit_code)) << r.exit_code;
  // The newline in front lets the very first line match like the others: the search is for "\n"
  // and the wanted text, which finds it at the start of a line only.
  const std::string printed = "\n" + r.out + r.err;
  EXPECT_NE(std::string::npos, printed.find("\n" + has)) << has << "\n---\n"
                                                         << r.out << "---\n"
                                                         << r.err;
  // 53 is an install that was done, so the tree has changed. --check is left out because its
  // caller compares the tree itself, whatever the exit code.
  if (r.exit_code != 0 && r.exit_code != 10 && r.exit_code != 53 &&
      what != "--check") {
    // `before` must come from this same sandbox, after it was arranged: the configuration file
    // holds the sandbox's own path, so the bytes of two sandboxes differ.
    EXPECT_EQ(before, TreeBytes(s.root())) << "a refusal changed the tree";
  }
}

TEST(Misconfigurations, EachEndsWithItsCodeAndEveryAdviceWorks) {
  const bool root = IsRoot();
  for (const Misconfig& c : Table()) {
    SCOPED_TRACE(c.name);
    if (!c.as.empty() && !root) {
      // Printed by hand because GTEST_SKIP would leave the whole test and drop the rows that
      // follow.
      std::printf("[ SKIPPED  ] %s: needs root to run as another account\n",
                  c.name);
      continue;
    }
    // The runs of a case each start from the same arranged sandbox.
    auto fresh = [&c] {
      auto s = std::make_unique<Sandbox>();
      c.arrange(*s);
      return s;
    };
    std::vector<std::string> check_args = {"--check"};
    if (!c.check_lord.empty()) check_args.push_back(c.check_lord);
    // A home folder that does not exist keeps the result apart from the real one of the account
    // that runs the tests.
    const std::map<std::string, std::optional<std::string>> home = {
        {"HOME", "/nonexistent-home"}};

    std::vector<std::string> advice;
    std::string checked_root;  // where the advice was given
    {
      auto s = fresh();
      checked_root = s->root();
      const auto before = TreeBytes(s->root());
      RunOutcome r = s->Run(c.map, check_args, c.cwd, c.as, home);
      ExpectRun(c.check, r, before, *s, "--check");
      // Asked for every exit code: --check may report errors, but it must never write.
      EXPECT_EQ(before, TreeBytes(s->root())) << "--check changed the tree";
      EXPECT_EQ("", r.err);
      EXPECT_EQ(std::string::npos, r.out.find('\x1b')) << "colours on a pipe";
      // Each advice follows the finding it mends.
      advice = LinesStarting(r.out, "  run: ");
    }
    // A copy, since the path in it is rewritten below. Each advice is tried alone on a fresh
    // sandbox, so one can't lean on what another has already mended.
    for (std::string command : advice) {
      SCOPED_TRACE("advice: " + command);
      auto s = fresh();
      // The same state in another folder: its paths are this sandbox's.
      for (std::size_t at;
           (at = command.find(checked_root)) != std::string::npos;)
        command.replace(at, checked_root.size(), s->root());
      RunOutcome r = s->RunAdvice(command, c.cwd, c.as);
      EXPECT_EQ(0, r.exit_code) << r.out << r.err;
      // The finding it answered is gone.
      RunOutcome again = s->Run(c.map, check_args, c.cwd, c.as, home);
      // The newline at the end makes this a search for the whole line: a longer command that
      // begins the same way does not count. Other findings may remain, so the exit code of the
      // second check is not tested.
      EXPECT_EQ(std::string::npos, again.out.find("  run: " + command + "\n"))
          << again.out;
    }
    {
      auto s = fresh();
      const auto before = TreeBytes(s->root());
      std::vector<std::string> args = {
          "--install",
          c.check_lord.empty() ? std::string("C:\\LORD") : c.check_lord};
      // The run is an argument, so it is over before ExpectRun reads the tree to compare it with
      // `before`.
      ExpectRun(c.install, s->Run(c.map, args, c.cwd, c.as, home), before, *s,
                "--install");
    }
    {
      auto s = fresh();
      const auto before = TreeBytes(s->root());
      ExpectRun(c.uninstall, s->Run(c.map, {"--uninstall"}, c.cwd, c.as, home),
                before, *s, "--uninstall");
    }
    if (!c.way_out.empty()) {
      auto s = fresh();
      const auto before = TreeBytes(s->root());
      RunOutcome r = s->Run(c.map, c.way_out, c.cwd, c.as, home);
      EXPECT_EQ(0, r.exit_code) << r.out << r.err;
      // An exit code of 0 alone would not do: a command that reports success and leaves everything
      // in place fails here.
      EXPECT_NE(before, TreeBytes(s->root())) << "the way out changed nothing";
    }
  }
}

}  // namespace
