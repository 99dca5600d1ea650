// The real program run as root (and as another account) on a LORD game and a
// module folder that someone else can write to: planted links, FIFOs, a
// set-ID registry, shared and hard-linked registries, and a registry whose
// owner the running account cannot keep.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "install/install_record.h"
#include "tests/support/accounts.h"
#include "tests/support/lord_sandbox.h"
#include "tests/support/sandbox_session.h"
#include "tests/support/scripted_terminal.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux.h"

namespace {

namespace fs = std::filesystem;

const std::string kTemporary = "3RDPARTY.\u2500\u2500\u2500";
// Two lines, so that as a registry it reads as one entry.

// A static x86-64 program of 134 bytes that exits with its effective user
// id (its low byte): no CR and no Ctrl-Z, so it passes whole through the
// registry's rewrite as one line.
std::string EuidProgram() {
  std::string elf = {'\x7f', 'E', 'L', 'F', 2, 1, 1, 0};
  auto put = [&elf](std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) elf += static_cast<char>(value >> (8 * i));
  };
  put(0, 8);         // rest of e_ident
  put(2, 2);         // executable
  put(0x3e, 2);      // x86-64
  put(1, 4);         // version
  put(0x400078, 8);  // entry: the code behind the headers
  put(64, 8);        // program headers at 64
  put(0, 8);         // no section headers
  put(0, 4);         // flags
  put(64, 2);        // header size
  put(56, 2);        // program header size
  put(1, 2);         // one program header
  put(0, 6);         // no sections
  put(1, 4);         // PT_LOAD
  put(5, 4);         // read and execute
  put(0, 8);         // from the file's start
  put(0x400000, 8);  // virtual address
  put(0x400000, 8);  // physical address
  put(134, 8);       // file size
  put(134, 8);       // memory size
  put(0x1000, 8);    // alignment
  const char code[] = {
      '\xb8', 0x6b,   0, 0, 0,  // mov eax, 107 (geteuid)
      0x0f,   0x05,             // syscall
      '\x89', '\xc7',           // mov edi, eax
      '\xb8', 0x3c,   0, 0, 0,  // mov eax, 60 (exit)
      0x0f,   0x05,             // syscall
  };
  elf.append(code, sizeof code);
  return elf;
}

struct SafeAsRootE2eTest : ::testing::Test, SandboxSession {
  void SetUp() override {
    if (!IsRoot()) GTEST_SKIP() << "needs root: the program is tried as root";
  }

  // Installed, in a game folder another account may write, as a group member
  // could.
  void InstalledWritableByAll() const {
    Installed();
    for (const std::string& p :
         {root, Host("LORD"), Host("DOORS"), Host("DOORS/KESTO")})
      fs::permissions(p, fs::perms(0777));
    for (const std::string& p :
         {Host("LORD/3RDPARTY.DAT"), Host("LORD/KESTO.CFG"),
          Host("DOORS/KESTO/KESTO.CFG")})
      fs::permissions(p, fs::perms(0666));
  }
  // A file only root may read, outside both folders.
  std::string Victim() const {
    fs::create_directories(Host("root-only"));
    WriteFileBytes(Host("root-only/victim"), kVictimBytes);
    fs::permissions(Host("root-only/victim"), fs::perms(0600));
    return Host("root-only/victim");
  }
  // Starts the program from the module's folder, with `prefix` in front
  // (e.g. setpriv), and waits for the menu.
  void StartBehind(const std::string& prefix) {
    Start({.command = {"sh", "-c", prefix + ShellQuote(KESTOCFG_BINARY)}});
  }
  // Answers Y to the uninstall and waits for what follows the search line.
  testing::AssertionResult Uninstall(const std::string& after,
                                     PaneScreen* screen = nullptr) {
    SendText(session(), "u");
    if (auto shown = Shows(6, "Are you sure"); !shown) return shown;
    SendText(session(), "y");
    return Shows(8, "Searching 3RDPARTY.DAT for lines to remove..." + after,
                 screen);
  }
  // Installs up to the announce prompt, after which the record at
  // `relative` is a file of its own where the link stood.
  testing::AssertionResult RecordReplacesTheLink(const std::string& relative) {
    SendKeys(session(), {"Enter"});
    if (auto a = Shows(19, "  daily happenings? [Y] "); !a) return a;
    if (!fs::is_regular_file(fs::symlink_status(Host(relative))) ||
        Read(relative).size() != kRecordSize)
      return testing::AssertionFailure() << relative << " is not the record";
    return testing::AssertionSuccess();
  }
  std::size_t Entries(const std::string& relative) const {
    return static_cast<std::size_t>(std::distance(
        fs::directory_iterator(Host(relative)), fs::directory_iterator()));
  }
};

TEST_F(SafeAsRootE2eTest, PlantedLinksInEitherFolderGainNothing) {
  struct Case {
    const char* what;
    std::string link;  // where the other account plants it
    bool install;      // else uninstall
    std::function<testing::AssertionResult(SafeAsRootE2eTest&)> run;
  } cases[] = {
      {"the LORD folder's record", "LORD/KESTO.CFG", true,
       [](SafeAsRootE2eTest& t) {
         // Replaced as the name it is, never written through.
         return t.RecordReplacesTheLink("LORD/KESTO.CFG");
       }},
      {"the module folder's record", "DOORS/KESTO/KESTO.CFG", true,
       [](SafeAsRootE2eTest& t) {
         return t.RecordReplacesTheLink("DOORS/KESTO/KESTO.CFG");
       }},
      {"the news file", "LORD/lognow.txt", true,
       [](SafeAsRootE2eTest& t) {
         // Refused as a news file that does not open: left out quietly.
         SendKeys(t.session(), {"Enter"});
         if (auto a = t.Shows(19, "  daily happenings? [Y] "); !a) return a;
         SendKeys(t.session(), {"Enter"});
         return t.Shows(20, "Installation Complete!");
       }},
      {"the registry at install", "LORD/3RDPARTY.DAT", true,
       [](SafeAsRootE2eTest& t) {
         // Not followed even to be read: it leads to a file of another name.
         SendKeys(t.session(), {"Enter"});
         return t.ShowsSomewhere("File NOT found.....3RDPARTY.DAT");
       }},
      {"the registry at uninstall", "LORD/3RDPARTY.DAT", false,
       [](SafeAsRootE2eTest& t) {
         // Refused for the rewrite, as access denied.
         if (auto a = t.Uninstall(""); !a) return a;
         return t.ShowsSomewhere("access denied (code 5)");
       }},
      {"the temporary file", "LORD/" + kTemporary, false,
       [](SafeAsRootE2eTest& t) {
         // Taken away unread; the uninstall goes on.
         if (auto a = t.Uninstall(".."); !a) return a;
         return t.Shows(9, "Removing KESTO.CFG...............Done.");
       }},
      {"the module folder's record at uninstall", "DOORS/KESTO/KESTO.CFG",
       false,
       [](SafeAsRootE2eTest& t) {
         // Not read: the registry is looked for under C:\LORD, which has
         // no backslash, and is not found.
         if (auto a = t.Uninstall(""); !a) return a;
         return t.ShowsSomewhere("file not found (code 2)");
       }},
      {"the LORD folder's record at uninstall", "LORD/KESTO.CFG", false,
       [](SafeAsRootE2eTest& t) {
         // Not followed, as it leads to a file of another name: no record
         // opens there, so nothing is erased; the link stays as it was.
         if (auto a = t.Uninstall(".."); !a) return a;
         if (auto a = t.Shows(11, "<MORE>"); !a) return a;
         SendText(t.session(), "x");
         if (auto a = t.Shows(15, "Please Choose [N]? "); !a) return a;
         if (!fs::is_symlink(t.Host("LORD/KESTO.CFG")))
           return testing::AssertionFailure() << "the link is gone";
         return testing::AssertionSuccess();
       }},
      {"a module file", "DOORS/KESTO/KESTO.EXE", false,
       [](SafeAsRootE2eTest& t) {
         if (auto a = t.Uninstall(".."); !a) return a;
         if (auto a = t.Shows(11, "<MORE>"); !a) return a;
         SendText(t.session(), "x");
         if (auto a = t.Shows(15, "Please Choose [N]? "); !a) return a;
         SendText(t.session(), "y");
         if (t.Exit() != 10) return testing::AssertionFailure() << "exit";
         return t.Shows(16, "Removing KESTO.EXE......Done.");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Renew();
    if (!c.install) Installed();
    const std::string victim = Victim();
    // Not even touched: a file opened for writing and cut to its own length
    // changes its time, and loses what was added to it meanwhile.
    const auto long_ago = fs::last_write_time(victim) - std::chrono::hours(24);
    fs::last_write_time(victim, long_ago);
    fs::remove(Host(c.link));
    PlantLink(victim, Host(c.link), kStrangerUid);
    ASSERT_NO_FATAL_FAILURE(Start());
    if (c.install) {
      SendText(session(), "i");
      ASSERT_TRUE(Shows(7, "Directory: C:\\LORD "));
    }
    EXPECT_TRUE(c.run(*this));
    EXPECT_EQ(ReadFileBytes(victim), kVictimBytes);
    EXPECT_TRUE(fs::last_write_time(victim) == long_ago) << "the victim's time";
    EXPECT_EQ(fs::status(victim).permissions(), fs::perms(0600));
    EXPECT_EQ(OwnerOf(victim), 0u);
    EXPECT_FALSE(fs::exists(fs::symlink_status(Host("LORD/" + kTemporary))) &&
                 !fs::is_symlink(Host("LORD/" + kTemporary)))
        << "a temporary file left";
    NewSession();
  }
}

TEST_F(SafeAsRootE2eTest, FifosAndDevicesAtEveryNameAreRefusedAtOnce) {
  struct Case {
    const char* what;
    std::string name;
    bool install;
    std::string row_text;  // what shows once it is refused
    int row;
  } cases[] = {
      {"LORD.EXE", "LORD/LORD.EXE", true, "File NOT found.....LORD.EXE", 8},
      {"LORD.DAT", "LORD/LORD.DAT", true, "File NOT found.....LORD.EXE", 8},
      {"the registry", "LORD/3RDPARTY.DAT", true,
       "File NOT found.....3RDPARTY.DAT", 10},
      {"the news file", "LORD/lognow.txt", true, "Installation Complete!", 20},
      {"the record", "DOORS/KESTO/KESTO.CFG", false,
       "3RDPARTY.DAT can't be changed here: file not found (code 2).", 9},
      {"a module file", "DOORS/KESTO/KESTO.DOC", false,
       "Removing KESTO.DOC......Done.", 16},
  };
  const bool devices =
      ::mknod(Host("probe").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  if (!devices) std::fprintf(stderr, "no device nodes here: FIFOs only\n");
  for (const bool device : {false, true}) {
    if (device && !devices) continue;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) +
                   (device ? " as a device" : " as a FIFO"));
      Renew();
      if (!c.install) Installed();
      fs::remove(Host(c.name));
      ASSERT_EQ(
          device ? ::mknod(Host(c.name).c_str(), S_IFCHR | 0666, makedev(1, 3))
                 : ::mkfifo(Host(c.name).c_str(), 0666),
          0);
      ASSERT_NO_FATAL_FAILURE(Start());
      if (c.install) {
        SendText(session(), "i");
        ASSERT_TRUE(Shows(7, "Directory: C:\\LORD "));
        SendKeys(session(), {"Enter"});
        if (c.row == 20) {
          ASSERT_TRUE(Shows(19, "  daily happenings? [Y] "));
          SendKeys(session(), {"Enter"});
        }
      } else if (c.row == 16) {
        ASSERT_TRUE(Uninstall(".."));
        ASSERT_TRUE(Shows(11, "<MORE>"));
        SendText(session(), "x");
        ASSERT_TRUE(Shows(15, "Please Choose [N]? "));
        SendText(session(), "y");
        EXPECT_EQ(Exit(), 10);
      } else {
        SendText(session(), "u");
        ASSERT_TRUE(Shows(6, "Are you sure"));
        SendText(session(), "y");
      }
      EXPECT_TRUE(Shows(c.row, c.row_text));
      if (c.row == 16) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(Host(c.name))));
      }
      NewSession();
    }
  }
}

TEST_F(SafeAsRootE2eTest, ASetIdRegistryIsRewrittenWithoutItsPrivilege) {
  auto bbs = TestAccount("kestobbs");
  if (!bbs)
    GTEST_SKIP()
        << "no account kestobbs (tests/make_accounts.sh makes it, as root)";
  const std::string program = EuidProgram();
  Installed();
  Write("LORD/3RDPARTY.DAT", program + "\r\nx\r\n" + kSandboxEntry);
  const std::string reg = Host("LORD/3RDPARTY.DAT");
  ASSERT_EQ(::chown(reg.c_str(), bbs->uid, bbs->gid), 0);
  ASSERT_EQ(::chmod(reg.c_str(), 06755), 0);
  fs::permissions(root, fs::perms(0755));
  // The payload works: run by another account it tells the set-user-ID
  // (where the file system honours it).
  if (RunAs(kStrangerUid, kStrangerGid, [&] {
        return ::execl(reg.c_str(), reg.c_str(), nullptr);
      }) != static_cast<int>(bbs->uid & 0xFF))
    std::fprintf(stderr, "set-user-ID does not take effect here\n");

  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(Uninstall("..Done."));
  EXPECT_EQ(Read("LORD/3RDPARTY.DAT"), program + "\r\nx\r\n");
  EXPECT_EQ(OwnerOf(reg), bbs->uid);
  EXPECT_EQ(GroupOf(reg), bbs->gid);
  EXPECT_EQ(fs::status(reg).permissions(), fs::perms(0755));
  EXPECT_EQ(RunAs(kStrangerUid, kStrangerGid,
                  [&] { return ::execl(reg.c_str(), reg.c_str(), nullptr); }),
            static_cast<int>(kStrangerUid & 0xFF))
      << "the rewritten registry runs as whoever runs it";
}

TEST_F(SafeAsRootE2eTest, TheRegistryKeepsOwnerGroupAclAndAttributes) {
  auto bbs = TestAccount("kestobbs");
  if (!bbs)
    GTEST_SKIP()
        << "no account kestobbs (tests/make_accounts.sh makes it, as root)";
  Installed();
  const std::string reg = Host("LORD/3RDPARTY.DAT");
  ASSERT_EQ(::chown(reg.c_str(), bbs->uid, bbs->gid), 0);
  ASSERT_EQ(::chmod(reg.c_str(), 0640), 0);
  int status = 0;
  Shell("setfacl -m u:4242:rw- " + ShellQuote(reg), &status);
  if (status != 0) GTEST_SKIP() << "setfacl failed: no ACLs here";
  Shell("setfattr -n user.node -v 2 " + ShellQuote(reg), &status);
  const bool attr = status == 0;
  const std::string acl = Shell("getfacl -cp " + ShellQuote(reg));
  ASSERT_NE(acl.find("user:4242:rw-"), std::string::npos) << acl;

  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(Uninstall("..Done."));
  EXPECT_EQ(Read("LORD/3RDPARTY.DAT"), kSandboxRegistry);
  EXPECT_EQ(OwnerOf(reg), bbs->uid);
  EXPECT_EQ(GroupOf(reg), bbs->gid);
  EXPECT_EQ(Shell("getfacl -cp " + ShellQuote(reg)), acl);
  if (attr) {
    EXPECT_EQ(Shell("getfattr --only-values -n user.node " + ShellQuote(reg)),
              "2");
  }
}

TEST_F(SafeAsRootE2eTest, ASharedRegistryIsRewrittenWhereItIs) {
  Installed();
  fs::create_directories(Host("shared"));
  fs::rename(Host("LORD/3RDPARTY.DAT"), Host("shared/3RDPARTY.DAT"));
  fs::create_symlink(Host("shared/3RDPARTY.DAT"), Host("LORD/3RDPARTY.DAT"));
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(Uninstall("..Done."));
  EXPECT_TRUE(fs::is_symlink(Host("LORD/3RDPARTY.DAT")));
  EXPECT_EQ(Read("shared/3RDPARTY.DAT"), kSandboxRegistry);
  EXPECT_EQ(Entries("shared"), 1u) << "a temporary file left beside it";
  EXPECT_FALSE(fs::exists(fs::symlink_status(Host("LORD/" + kTemporary))));
}

TEST_F(SafeAsRootE2eTest, AHardLinkedRegistryIsLeftWithAMessageAndThePause) {
  Installed();
  ASSERT_EQ(
      ::link(Host("LORD/3RDPARTY.DAT").c_str(), Host("LORD/NODE2.DAT").c_str()),
      0);
  ASSERT_NO_FATAL_FAILURE(Start());
  PaneScreen s;
  ASSERT_TRUE(Uninstall("Problem:"));
  ASSERT_TRUE(Shows(13, "<MORE>", &s));
  EXPECT_EQ(s.RowText(10),
            Pad("  3RDPARTY.DAT has 2 hard links; rewriting it would split "
                "them."));
  EXPECT_EQ(s.RowText(11), Pad("  Nothing has been changed."));
  EXPECT_EQ(Read("LORD/3RDPARTY.DAT"), kSandboxRegistry + kSandboxEntry);
  EXPECT_EQ(fs::hard_link_count(Host("LORD/NODE2.DAT")), 2u);
  EXPECT_EQ(Read("LORD/KESTO.CFG"), SandboxRecord());
  EXPECT_EQ(Read("DOORS/KESTO/KESTO.CFG"), SandboxRecord());
  SendText(session(), "x");
  ASSERT_TRUE(Shows(9, kMenuPrompt));
}

TEST_F(SafeAsRootE2eTest, AnOwnerThatCannotBeKeptIsNamedAndNothingChanges) {
  auto bbs = TestAccount("kestobbs");
  if (!bbs)
    GTEST_SKIP()
        << "no account kestobbs (tests/make_accounts.sh makes it, as root)";
  InstalledWritableByAll();
  ASSERT_EQ(::chown(Host("LORD/3RDPARTY.DAT").c_str(), bbs->uid, bbs->gid), 0);
  ASSERT_NO_FATAL_FAILURE(
      StartBehind("setpriv --reuid=4242 --regid=4242 "
                  "--clear-groups "));
  PaneScreen s;
  ASSERT_TRUE(Uninstall("Problem:"));
  ASSERT_TRUE(Shows(14, "<MORE>", &s));
  EXPECT_EQ(s.RowText(10),
            Pad("  3RDPARTY.DAT belongs to kestobbs (group kestobbs); a "
                "rewritten copy could"));
  EXPECT_EQ(s.RowText(11),
            Pad("  not keep that owner. Please run this as kestobbs or as "
                "root."));
  EXPECT_EQ(s.RowText(12), Pad("  Nothing has been changed."));
  EXPECT_EQ(Read("LORD/3RDPARTY.DAT"), kSandboxRegistry + kSandboxEntry);
  EXPECT_EQ(OwnerOf(Host("LORD/3RDPARTY.DAT")), bbs->uid);
  EXPECT_EQ(Read("LORD/KESTO.CFG"), SandboxRecord());
  EXPECT_EQ(Read("DOORS/KESTO/KESTO.CFG"), SandboxRecord());
  EXPECT_EQ(Entries("LORD"), 5u) << "a temporary file left";
  SendText(session(), "x");
  ASSERT_TRUE(Shows(9, kMenuPrompt));
}

TEST_F(SafeAsRootE2eTest, AGroupTheOwnerCannotKeepIsNamedAndNothingChanges) {
  auto bbs = TestAccount("kestobbs");
  if (!bbs)
    GTEST_SKIP()
        << "no account kestobbs (tests/make_accounts.sh makes it, as root)";
  InstalledWritableByAll();
  // Its own file, but in a group it is not a member of.
  ASSERT_EQ(::chown(Host("LORD/3RDPARTY.DAT").c_str(), bbs->uid, 0), 0);
  ASSERT_NO_FATAL_FAILURE(
      StartBehind("setpriv --reuid=" + std::to_string(bbs->uid) +
                  " --regid=" + std::to_string(bbs->gid) + " --clear-groups "));
  PaneScreen s;
  ASSERT_TRUE(Uninstall("Problem:"));
  ASSERT_TRUE(Shows(14, "<MORE>", &s));
  EXPECT_EQ(s.RowText(10),
            Pad("  3RDPARTY.DAT belongs to kestobbs (group root); a rewritten "
                "copy could"));
  EXPECT_EQ(s.RowText(11),
            Pad("  not keep that group. Please run this as root."));
  EXPECT_EQ(Read("LORD/3RDPARTY.DAT"), kSandboxRegistry + kSandboxEntry);
  EXPECT_EQ(GroupOf(Host("LORD/3RDPARTY.DAT")), 0u);
  EXPECT_EQ(Entries("LORD"), 5u) << "a temporary file left";
}

}  // namespace
