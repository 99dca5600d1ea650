/*
 * Exercises undoable appends, temporary files and whole rewrites on a real directory tree, then
 * checks the bytes, permissions and names left on the host. A test sets up files by host name,
 * works on them by DOS name, takes the pending I/O code and reads the result back from the host
 * side. A FaultyHostFs in scope watches host calls through before_call or makes chosen ones fail,
 * which shows both the order of calls and what stands after a failure. Hooks and guards hold
 * references, so the order of declarations matters: what they refer to must outlive them.
 */
#include "dos/whole_writes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "dos/dos_files.h"
#include "dos/host_fs.h"
#include "runtime/io_error.h"
#include "tests/support/accounts.h"
#include "tests/support/dos_test_files.h"
#include "tests/support/faulty_host_fs.h"

namespace {

namespace fs = std::filesystem;

struct WholeWritesTest : DosTreeTest {};

TEST_F(WholeWritesTest, AnAppendTakenBackIsOnTheDiskWhenTheUndoReturns) {
  Write("lognow.txt", "x\r\n\x1a");
  // Declared before faulty and undo so that it is destroyed after them: the hook stays set to the
  // end, and any host call made while undo goes still has a live vector to add to.
  std::vector<std::pair<HostOp, std::string>> calls;
  // In place from the start, so that it knows the files the undo keeps open.
  FaultyHostFs faulty;
  AppendUndo undo("LOGNOW.TXT");
  undo.OpenAppend();
  WriteLine(undo.append, "new");
  undo.CloseAppend();
  ASSERT_EQ(TakeIoError(), 0);
  // Set only now, after the append is closed, so that the list holds the calls of the undo and not
  // the append's own sync.
  faulty.before_call = [&](HostOp op, const std::string& path) {
    calls.emplace_back(op, path);
  };
  ASSERT_TRUE(undo.Undo());
  EXPECT_EQ(Read("lognow.txt"), "x\r\n\x1a");
  // The cut and the Ctrl-Z written again, then the sync of that file; after
  // it nothing but a close.
  auto at = [&](HostOp op) {
    // An operation that never happened gives calls.end(), which is not below the sync, so the
    // order checks further down also fail when the cut or the write is missing.
    return std::find_if(calls.begin(), calls.end(),
                        [&](const auto& c) { return c.first == op; });
  };
  const auto last_sync =
      std::find_if(calls.rbegin(), calls.rend(),
                   [](const auto& c) { return c.first == HostOp::kFsync; });
  ASSERT_NE(last_sync, calls.rend());
  // base() of a reverse iterator points one past the element it stands for, so one step back gives
  // the forward iterator of the same fsync, comparable with those from at().
  const auto sync = std::prev(last_sync.base());
  EXPECT_TRUE(sync->second.ends_with("/lognow.txt")) << sync->second;
  EXPECT_LT(at(HostOp::kFtruncate), sync);
  EXPECT_LT(at(HostOp::kWrite), sync);
  // A write or cut after the last sync would not be covered by it and could be lost although Undo
  // had returned true.
  for (auto after = std::next(sync); after != calls.end(); ++after)
    EXPECT_EQ(after->first, HostOp::kClose);
}

TEST_F(WholeWritesTest, AnUndoTakesBackOnlyItsOwnAppendToAFileOfOneName) {
  // What happens between the noting and the undo; the undo must then leave
  // the file as `after` has it, without a cut or a sync where it has
  // nothing of its own to take back.
  struct Case {
    const char* what;
    std::function<void(AppendUndo&)> between;
    std::string after;
    bool touched;  // cut or synced by the undo (an opening cuts the Ctrl-Z)
  } cases[] = {
      {"never opened", [](AppendUndo&) {}, "x\r\n\x1a", false},
      {"opened, nothing written",
       [](AppendUndo& u) {
         // Opening alone shortens the file from 4 bytes to 3 by cutting the Ctrl-Z, so the undo
         // has a byte to put back although no line was written.
         u.OpenAppend();
         u.CloseAppend();
       },
       "x\r\n\x1a", true},
      {"written, then another program appended",
       [this](AppendUndo& u) {
         u.OpenAppend();
         WriteLine(u.append, "new");
         u.CloseAppend();
         // The closed append left the end at 3 + 5 = 8 bytes; these 8 more make it 16. The size no
         // longer matches the one noted at closing, and a cut back to the old length would destroy
         // the other program's line.
         std::ofstream(Host("lognow.txt"), std::ios::app) << "theirs\r\n";
       },
       "x\r\nnew\r\ntheirs\r\n", false},
      {"written, then given a second name",
       [this](AppendUndo& u) {
         u.OpenAppend();
         WriteLine(u.append, "new");
         u.CloseAppend();
         // The size is still the 8 bytes the append left, so here the link count alone must stop
         // the undo.
         fs::create_hard_link(Host("lognow.txt"), Host("other.txt"));
       },
       "x\r\nnew\r\n", false},
      {"written, still open when taken back",
       [](AppendUndo& u) {
         u.OpenAppend();
         WriteLine(u.append, "new");
         // Puts the first line on the disk while the append stays open. The undo must then cut
         // that line off and also keep the second one from reaching the file later.
         SyncFile(u.append);
         WriteLine(u.append, "never written");
       },
       "x\r\n\x1a", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A second name left by an earlier case would make the noting fail with kAccessDenied, as a
    // file of two names is refused.
    fs::remove(Host("other.txt"));
    Write("lognow.txt", "x\r\n\x1a");
    FaultyHostFs faulty;
    AppendUndo undo("LOGNOW.TXT");
    ASSERT_EQ(undo.code, 0);
    c.between(undo);
    ASSERT_EQ(TakeIoError(), 0);
    bool touched = false;
    faulty.before_call = [&](HostOp op, const std::string&) {
      touched = touched || op == HostOp::kFtruncate || op == HostOp::kFsync;
    };
    undo.Undo();
    // The hook refers to touched, which is destroyed before undo is. Left in place, it would write
    // to a dead variable if undo's destructor made a host call.
    faulty.before_call = nullptr;
    EXPECT_EQ(Read("lognow.txt"), c.after);
    EXPECT_EQ(touched, c.touched);
  }
}

TEST_F(WholeWritesTest, AFileOfTwoNamesIsNotNotedForAnAppend) {
  Write("lognow.txt", "x\r\n");
  fs::create_hard_link(Host("lognow.txt"), Host("other.txt"));
  std::vector<HostOp> opened;
  FaultyHostFs faulty;
  faulty.before_call = [&](HostOp op, const std::string&) {
    if (op == HostOp::kOpen) opened.push_back(op);
  };
  AppendUndo by_name("LOGNOW.TXT");
  EXPECT_EQ(by_name.code, kAccessDenied);
  // Checked before the OpenRead below, whose own opening could otherwise be mistaken for one made
  // by the refused AppendUndo.
  EXPECT_TRUE(opened.empty()) << "opened for writing";
  DosFile read;
  OpenRead(read, "LOGNOW.TXT");
  ASSERT_EQ(TakeIoError(), 0);
  // No name is given here, so the refusal has to come from the link count of the open file itself.
  AppendUndo by_descriptor(read.fd());
  EXPECT_EQ(by_descriptor.code, kAccessDenied);
  faulty.before_call = nullptr;
  // A file that could not be noted was never appended to, so the undo reports success and leaves
  // it alone.
  EXPECT_TRUE(by_name.Undo());
  EXPECT_EQ(Read("lognow.txt"), "x\r\n");
}

TEST_F(WholeWritesTest,
       AnAppendNotedByDescriptorGoesToThatFileWhateverItsName) {
  // The registry is locked, checked and read by one descriptor; the name is
  // then given to another file. The append and its undo stay with the file
  // that was locked.
  Write("reg.dat", "locked\r\n");
  DosFile locked;
  OpenRead(locked, "REG.DAT");
  ASSERT_EQ(TakeIoError(), 0);
  Write("other.dat", "other\r\n");
  // Takes the locked file's last name away, which leaves it with a link count of 0. Noting it must
  // still work: more than one link is the obstacle, not a count other than 1.
  fs::rename(Host("other.dat"), Host("reg.dat"));
  AppendUndo undo(locked.fd());
  ASSERT_EQ(undo.code, 0);
  undo.OpenAppend();
  WriteLine(undo.append, "new");
  undo.CloseAppend();
  ASSERT_EQ(TakeIoError(), 0);
  std::string bytes;
  // The descriptor is the one way left to see the locked file, as its old name now leads to
  // other.dat's content.
  ASSERT_EQ(ReadToEnd(locked.fd(), 0, &bytes), 0);
  EXPECT_EQ(bytes, "locked\r\nnew\r\n");
  EXPECT_EQ(Read("reg.dat"), "other\r\n");
  EXPECT_TRUE(undo.Undo());
  ASSERT_EQ(ReadToEnd(locked.fd(), 0, &bytes), 0);
  EXPECT_EQ(bytes, "locked\r\n");
  EXPECT_EQ(Read("reg.dat"), "other\r\n");
}

TEST_F(WholeWritesTest, ReplaceTakesTheTargetsPlaceAndBits) {
  Write("3RDPARTY.DAT", "old");
  fs::permissions(Host("3RDPARTY.DAT"), fs::perms(0640));
  const std::string temporary_host = "3RDPARTY.\u2500\u2500\u2500";

  // A failure before the rename leaves the registry as it was, and the
  // guard takes the temporary file away.
  for (HostOp op : {HostOp::kFchown, HostOp::kFchmod, HostOp::kListXattrs,
                    HostOp::kFsync, HostOp::kRename}) {
    FaultyHostFs faulty;
    // The path filter aims the fault at the files of this rewrite, whose names both begin with
    // 3RDPARTY.
    faulty.FailNext(op, EIO, 0, "3RDPARTY");
    EXPECT_NE(Rewrite("3rdparty.dat", "new"), 0) << HostOpName(op);
    // An empty list shows that the fault was used up. Without this check, a rewrite that failed
    // earlier for another reason would pass as a test of this operation.
    EXPECT_EQ(faulty.faults.size(), 0u) << HostOpName(op);
    EXPECT_EQ(Read("3RDPARTY.DAT"), "old") << HostOpName(op);
    EXPECT_EQ(Perms("3RDPARTY.DAT"), fs::perms(0640)) << HostOpName(op);
    EXPECT_FALSE(fs::exists(Host(temporary_host))) << HostOpName(op);
  }

  FaultyHostFs faulty;
  EXPECT_EQ(Rewrite("3rdparty.dat", "new"), 0);
  EXPECT_EQ(Read("3RDPARTY.DAT"), "new\r\n");
  EXPECT_EQ(Perms("3RDPARTY.DAT"), fs::perms(0640));
  EXPECT_FALSE(fs::exists(Host(temporary_host)));
  // The lower-case DOS name found the upper-case host file, and the rename must go onto that host
  // name rather than make a second file beside it.
  EXPECT_FALSE(fs::exists(Host("3rdparty.dat")));
  EXPECT_EQ(faulty.Calls(HostOp::kSyncDir), 1);

  // The folder's sync failing is reported: the new name may not last.
  faulty.FailNext(HostOp::kSyncDir, EIO);
  // The one failure here after which the new content stands: the rename is done before the folder
  // is synced, so a nonzero code does not by itself mean that the old file is still there.
  EXPECT_EQ(Rewrite("3RDPARTY.DAT", "newer"), kDeviceWriteFault);
  EXPECT_EQ(Read("3RDPARTY.DAT"), "newer\r\n");
}

TEST_F(WholeWritesTest, ATemporaryFileGoesBesideItsTargetUnderItsLastName) {
  // A rewrite's target is the file it read, a new file's its name; what
  // follows from that is all that sets them apart.
  Write("REG.DAT", "old\r\n");
  fs::create_directory(Host("SUB"));
  struct Case {
    const char* what;
    std::function<void(DosFile&)> make;
    bool sub_unopenable;  // the folder SUB can't be opened (too many files)
    int code;
    // Relative to the tree's root. A rewrite given SUB\T.TMP for REG.DAT makes T.TMP in the root,
    // because the folder comes from the original; a new file given T.TMP for SUB\NEW.DAT makes
    // SUB/T.TMP, because the folder comes from the target's name.
    const char* made;  // where the temporary file stands, when made
  } cases[] = {
      {"a rewrite's",
       [](DosFile& t) {
         DosFile in;
         OpenRead(in, "REG.DAT");
         CreateTemporary(t, "SUB\\T.TMP", in);
       },
       false, 0, "T.TMP"},
      {"a rewrite's, the folder of its name not to be opened",
       [](DosFile& t) {
         // The temporary file would not go into SUB, yet the folder in its name must still open.
         // The code tells the real cause here, while a new file's failure gives kPathNotFound for
         // the same EMFILE.
         DosFile in;
         OpenRead(in, "REG.DAT");
         CreateTemporary(t, "SUB\\T.TMP", in);
       },
       true, kTooManyOpenFiles, nullptr},
      {"a new file's",
       [](DosFile& t) { CreateLoneTemporary(t, "T.TMP", "SUB\\NEW.DAT"); },
       false, 0, "SUB/T.TMP"},
      {"a new file's, the folder of its name not to be opened",
       [](DosFile& t) { CreateLoneTemporary(t, "SUB\\T.TMP", "NEW.DAT"); },
       true, kPathNotFound, nullptr},
      {"a new file's, its target's folder not to be opened",
       [](DosFile& t) { CreateLoneTemporary(t, "T.TMP", "SUB\\NEW.DAT"); },
       true, kPathNotFound, nullptr},
      {"a new file's, its target's folder missing",
       [](DosFile& t) { CreateLoneTemporary(t, "T.TMP", "NOWHERE\\NEW.DAT"); },
       false, kPathNotFound, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FaultyHostFs faulty;
    if (c.sub_unopenable) {
      // Both ways of opening a folder are made to fail, so the case does not depend on which one
      // the lookup uses.
      faulty.FailAlways(HostOp::kOpenPath, EMFILE, "SUB");
      faulty.FailAlways(HostOp::kOpenBeneath, EMFILE, "SUB");
    }
    DosFile t;
    {
      // In a block of its own, so that the guard has erased the file before the checks after it; t
      // stands outside because the guard refers to it.
      TemporaryGuard erased(t);
      c.make(t);
      EXPECT_EQ(TakeIoError(), c.code);
      EXPECT_EQ(t.mode(),
                c.made ? DosFile::Mode::kOutput : DosFile::Mode::kClosed);
      if (c.made) {
        EXPECT_TRUE(fs::exists(Host(c.made)));
      }
    }
    EXPECT_FALSE(fs::exists(Host("T.TMP")));
    EXPECT_FALSE(fs::exists(Host("SUB/T.TMP")));
    EXPECT_FALSE(fs::exists(Host("NEW.DAT")));
  }
  EXPECT_EQ(Read("REG.DAT"), "old\r\n");
}

// The xattr `name` of `path`, or "none".
std::string Xattr(const std::string& path, const std::string& name) {
  char buf[256];
  // Reads the attribute of the name itself, not of a link's target. The value has no terminator,
  // so its length comes from the result. Any failure reads as "none", including a value longer
  // than the buffer.
  ssize_t n = ::lgetxattr(path.c_str(), name.c_str(), buf, sizeof buf);
  return n < 0 ? "none" : std::string(buf, n);
}

TEST_F(WholeWritesTest, ARewriteKeepsOwnerGroupAclAndAttributesButNoPrivilege) {
  if (!IsRoot()) GTEST_SKIP() << "needs root to give files to other accounts";
  const std::string reg = Host("REG.DAT");
  Write("REG.DAT", "old\r\n");
  // The owner is changed before the mode is set, since on Linux a change of owner can clear the
  // set-ID bits.
  ASSERT_EQ(::chown(reg.c_str(), kStrangerUid, kStrangerGid + 1), 0);
  ASSERT_EQ(::chmod(reg.c_str(), 06775), 0);
  int status = 0;
  Shell("setfacl -m u:4343:rw-,g:4344:r-- " + reg, &status);
  // ACLs, attributes and capabilities depend on the file system and the tools installed, so each
  // is checked at the end only if it could be set here.
  const bool acl = status == 0;
  const bool user_attr = ::lsetxattr(reg.c_str(), "user.node", "2", 1, 0) == 0;
  const bool trusted_attr =
      ::lsetxattr(reg.c_str(), "trusted.kept", "t", 1, 0) == 0;
  Shell("setcap cap_setuid+ep " + reg + " 2>/dev/null", &status);
  const bool caps = status == 0;
  // Still valid after the chmod below: with an ACL, chmod sets the mask from the group bits, and 7
  // gives rwx, the mask setfacl had already worked out from the owning group's rwx.
  const std::string acl_before = Shell("getfacl -cp " + reg + " 2>&1");
  // The ACL came with the set-ID bits cleared? Set them again.
  ASSERT_EQ(::chmod(reg.c_str(), 06775), 0);

  ASSERT_EQ(Rewrite("REG.DAT", "new"), 0);
  EXPECT_EQ(Read("REG.DAT"), "new\r\n");
  EXPECT_EQ(OwnerOf(reg), kStrangerUid);
  EXPECT_EQ(GroupOf(reg), kStrangerGid + 1);
  // The set-ID bits 06000 are dropped from 06775 and the rest is kept, so a rewritten file never
  // runs with its owner's rights.
  EXPECT_EQ(Perms("REG.DAT"), fs::perms(0775)) << "no set-ID or sticky bits";
  if (acl) {
    EXPECT_EQ(Shell("getfacl -cp " + reg + " 2>&1"), acl_before);
  } else {
    std::fprintf(stderr, "no ACLs here: the ACL is not checked\n");
  }
  if (user_attr) {
    EXPECT_EQ(Xattr(reg, "user.node"), "2");
  }
  if (trusted_attr) {
    EXPECT_EQ(Xattr(reg, "trusted.kept"), "t");
  }
  if (caps) {
    EXPECT_EQ(Xattr(reg, "security.capability"), "none");
  }
  if (!user_attr || !caps)
    std::fprintf(stderr, "no user attributes or capabilities here\n");
}

TEST_F(WholeWritesTest, AHardLinkedFileIsNotReplaced) {
  Write("REG.DAT", "old\r\n");
  ASSERT_EQ(::link(Host("REG.DAT").c_str(), Host("NODE2.DAT").c_str()), 0);
  DosFile in;
  OpenRead(in, "REG.DAT");
  ReplaceObstacle obstacle = ReplaceObstacleOf(in);
  EXPECT_EQ(obstacle.kind, ReplaceObstacle::Kind::kHardLinks);
  EXPECT_EQ(obstacle.links, 2u);
  CloseFile(in);
  EXPECT_EQ(Rewrite("REG.DAT", "new"), kAccessDenied);
  EXPECT_EQ(Read("REG.DAT"), "old\r\n");
  // A rename over REG.DAT would have left NODE2.DAT alone with the old content and a count of 1.
  EXPECT_EQ(fs::hard_link_count(Host("NODE2.DAT")), 2u);
  EXPECT_FALSE(fs::exists(Host("3RDPARTY.\u2500\u2500\u2500")));
}

TEST_F(WholeWritesTest, AnOwnerThatCannotBeKeptIsNamed) {
  if (!IsRoot()) GTEST_SKIP() << "needs root to run as another account";
  // Lets the other account create and rename files in the folder, so that a refusal comes from the
  // owner that cannot be kept and not from the folder's permissions.
  fs::permissions(tmp.path, fs::perms(0777));
  Write("THEIRS.DAT", "old\r\n");
  Write("OURS.DAT", "old\r\n");
  fs::permissions(Host("THEIRS.DAT"), fs::perms(0666));
  ASSERT_EQ(
      ::chown(Host("THEIRS.DAT").c_str(), kStrangerUid + 1, kStrangerGid + 1),
      0);
  ASSERT_EQ(::chown(Host("OURS.DAT").c_str(), kStrangerUid, kStrangerGid), 0);
  // 1: the obstacle named; 2: the rewrite refused too; 4: ours rewritten.
  int result = RunAs(kStrangerUid, kStrangerGid, [] {
    int r = 0;
    DosFile in;
    OpenRead(in, "THEIRS.DAT");
    ReplaceObstacle o = ReplaceObstacleOf(in);
    // The ids are expected as digits where an account or group has no name; 4243 is kStrangerUid +
    // 1.
    if (o.kind == ReplaceObstacle::Kind::kOwner && o.owner == "4243" &&
        o.group == "4243")
      r |= 1;
    CloseFile(in);
    if (Rewrite("THEIRS.DAT", "new") == kAccessDenied) r |= 2;
    if (Rewrite("OURS.DAT", "new") == 0) r |= 4;
    return r;
  });
  // 7 is 1 + 2 + 4, all three steps as expected; a 5 would mean that the rewrite of THEIRS.DAT was
  // not refused with kAccessDenied.
  EXPECT_EQ(result, 7);
  EXPECT_EQ(Read("THEIRS.DAT"), "old\r\n");
  EXPECT_EQ(OwnerOf(Host("THEIRS.DAT")), kStrangerUid + 1);
  EXPECT_EQ(Read("OURS.DAT"), "new\r\n");
  EXPECT_FALSE(fs::exists(Host("3RDPARTY.\u2500\u2500\u2500")));
}

TEST_F(WholeWritesTest, RecordsAreNewWithoutSetIdOrKeepWhatTheyWere) {
  // With no mask the file shows the very bits it was created with; the usual mask 022 would turn
  // 0666 into 0644.
  mode_t mask = ::umask(0);
  DosFile f;
  CreateRecords(f, "NEW.CFG");
  CloseFile(f);
  ::umask(mask);
  EXPECT_EQ(TakeIoError(), 0);
  EXPECT_EQ(Perms("NEW.CFG"), fs::perms(0666));

  Write("OLD.CFG", std::string(2000, 'o'));
  ASSERT_EQ(::chmod(Host("OLD.CFG").c_str(), 0640), 0);
  if (IsRoot()) {
    ASSERT_EQ(::chown(Host("OLD.CFG").c_str(), kStrangerUid, kStrangerGid), 0);
  }
  const Victim before = Look(Host("OLD.CFG"));
  CreateRecords(f, "OLD.CFG");
  Record r{};
  WriteRecord(f, r);
  CloseFile(f);
  EXPECT_EQ(TakeIoError(), 0);
  const Victim after = Look(Host("OLD.CFG"));
  EXPECT_EQ(after.mode, before.mode);
  EXPECT_EQ(after.uid, before.uid);
  // An empty Record is written as zero bytes, so any of the 2000 old letters left behind would
  // show, as would a wrong length.
  EXPECT_EQ(after.bytes, std::string(kRecordSize, '\0'));
}

TEST_F(WholeWritesTest, TheTemporaryFileIsNewAndPrivateUntilPutInPlace) {
  Write("REG.DAT", "old\r\n");
  fs::permissions(Host("REG.DAT"), fs::perms(0644));
  // A copy left by a crash, open to all.
  Write("3RDPARTY.\u2500\u2500\u2500", "left by a crash\r\n");
  fs::permissions(Host("3RDPARTY.\u2500\u2500\u2500"), fs::perms(0666));
  // With the mask at 0, the 0600 checked below must come from the creation itself. Reusing the
  // leftover file would show its 0666 instead.
  const mode_t mask = ::umask(0);
  DosFile in, out;
  {
    TemporaryGuard guard(out);
    OpenRead(in, "REG.DAT");
    // The DOS byte C4 stands in the host name as U+2500, so this is the same file as the leftover
    // one above.
    CreateTemporary(out, "3RDPARTY.\xC4\xC4\xC4", in);
    ::umask(mask);
    ASSERT_EQ(TakeIoError(), 0);
    EXPECT_EQ(Perms("3RDPARTY.\u2500\u2500\u2500"), fs::perms(0600));
    EXPECT_EQ(Read("3RDPARTY.\u2500\u2500\u2500"), "");
    CloseFile(in);
  }
  EXPECT_EQ(TakeIoError(), 0);
  EXPECT_FALSE(fs::exists(Host("3RDPARTY.\u2500\u2500\u2500")))
      << "the guard erases a temporary file not put in place";
  EXPECT_EQ(Read("REG.DAT"), "old\r\n");
}

TEST_F(WholeWritesTest, ASymlinkedFileIsRewrittenAtItsTarget) {
  fs::create_directory(Host("shared"));
  Write("shared/REG.DAT", "old\r\n");
  fs::create_symlink(Host("shared/REG.DAT"), Host("REG.DAT"));
  ASSERT_EQ(Rewrite("REG.DAT", "new"), 0);
  EXPECT_TRUE(fs::is_symlink(Host("REG.DAT")));
  EXPECT_EQ(Read("shared/REG.DAT"), "new\r\n");
  // One entry means that REG.DAT is alone in the link's target folder, with no temporary file left
  // beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(Host("shared")),
                          fs::directory_iterator()),
            1);
}

}  // namespace
