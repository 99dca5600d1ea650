/*
 * Runs the DOS-style file calls on real host files and compares both the bytes left on disk and
 * the pending I/O code with what each case expects. A failed call leaves its code pending, and
 * text reads and writes then do nothing, so cases take the code with TakeIoError before the next
 * one starts. Host calls go through TheHostFs; while a FaultyHostFs is in scope it stands in for
 * the host, so a test can make a chosen call fail or act just before it. Tests that plant links of
 * other accounts or mount a disk skip themselves where they lack the rights.
 */
#include "dos/dos_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "dos/dos_names.h"
#include "dos/host_fs.h"
#include "dos/whole_writes.h"
#include "runtime/io_error.h"
#include "runtime/program_end.h"
#include "tests/support/accounts.h"
#include "tests/support/dos_test_files.h"
#include "tests/support/drive_settings.h"
#include "tests/support/expect_end.h"
#include "tests/support/faulty_host_fs.h"
#include "tests/support/fresh_start_test.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// As a ReadLine limit this cuts nothing, because no string can be longer than the largest size_t.
constexpr std::size_t kWhole = std::numeric_limits<std::size_t>::max();

struct DosFilesTest : DosTreeTest {};

// Every line of text file `name` as ReadLine gives them until AtEnd, read
// into one string used again for each.
std::vector<std::string> Lines(const std::string& name, std::size_t limit) {
  std::vector<std::string> lines;
  DosFile f;
  OpenRead(f, name);
  ShortString line;
  // The cap stops a reader that fails to reach its end from looping forever. The longest table
  // below has three lines, so correct reading stays far under it.
  while (!AtEnd(f) && lines.size() < 100) {
    ReadLine(f, line, limit);
    lines.push_back(line);
  }
  // Reading on at the end gives an empty line and no error: the caller checks that the code is
  // still 0 after this read and the close.
  EXPECT_EQ(ReadLine(f, limit), "") << "a read at the end";
  CloseFile(f);
  return lines;
}

TEST_F(DosFilesTest, ReadingTextLines) {
  using V = std::vector<std::string>;
  // A limit shortens what is returned, not what is consumed: 100 characters read with limit 80
  // give 80, and the next read starts at "next", not at the 20 left over. The long cases are sized
  // around 65536 bytes: 65535 'q' and the CR fill that many, so the LF comes first in the next
  // stretch, while 65537 'q' push the Ctrl-Z into it.
  struct Case {
    const char* what;
    std::string bytes;
    std::size_t limit;
    V lines;
  } cases[] = {
      {"CR LF", "a\r\nb\r\n", kWhole, V{"a", "b"}},
      {"CR alone ends a line", "a\rb\r", kWhole, V{"a", "b"}},
      {"a lone LF is a character", "a\nb\r\n\nc", kWhole, V{"a\nb", "\nc"}},
      {"CR CR LF", "a\r\r\nb", kWhole, V{"a", "", "b"}},
      {"last line without its end", "a\r\nb", kWhole, V{"a", "b"}},
      {"Ctrl-Z ends the file", "a\r\nb\x1a\r\nc\r\n", kWhole, V{"a", "b"}},
      {"Ctrl-Z at once",
       "\x1a"
       "a\r\n",
       kWhole, V{}},
      {"empty file", "", kWhole, V{}},
      {"limit 80 on a 100-character line",
       std::string(100, 'x') + "\r\nnext\r\n", 80,
       V{std::string(80, 'x'), "next"}},
      {"a line longer than a read-ahead", std::string(70000, 'y') + "\r\nz",
       kWhole, V{std::string(70000, 'y'), "z"}},
      {"a cut line longer than a read-ahead", std::string(70000, 'y') + "\r\nz",
       80, V{std::string(80, 'y'), "z"}},
      {"CR LF split between read-aheads", std::string(65535, 'q') + "\r\nw",
       kWhole, V{std::string(65535, 'q'), "w"}},
      {"Ctrl-Z in the read-ahead after", std::string(65537, 'q') + "\x1a\r\nw",
       kWhole, V{std::string(65537, 'q')}},
      {"Ctrl-Z behind a cut line", std::string(90, 'c') + "\x1a", 80,
       V{std::string(80, 'c')}},
  };
  for (const Case& c : cases) {
    Write("T.TXT", c.bytes);
    EXPECT_EQ(Lines("T.TXT", c.limit), c.lines) << c.what;
    // Taken for each case, so that a code left by one does not silence the text reads of the next.
    EXPECT_EQ(TakeIoError(), 0) << c.what;
  }
}

TEST_F(DosFilesTest, ACopyHasTheLinesKeptAsWriteLineWouldWriteThem) {
  // Lines of the copy are dropped where they start with '-'. A line as it
  // stands is the same as WriteLine makes of it; the others are mended.
  const std::string chunk(65536 - 3, 'k');
  // The chunk of 65533 bytes places the breaks. With CR LF it makes 65535, so of "xyz" only the
  // 'x' falls before byte 65536. With '-' in front and "yz" behind it makes 65536, so the CR
  // starts the next stretch. With 'a' and 'b' around it makes 65535, so the CR is the last byte
  // before the border and the LF the first after it.
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"CR LF lines, one dropped", "a\r\n-b\r\nc\r\n"},
      {"every line dropped", "-a\r\n-b\r\n"},
      {"a lone CR, a lone LF, no end", "a\r-b\r\nc\nd\r\ne"},
      {"Ctrl-Z ends it", "a\r\n-b\r\nc\x1a\r\nd\r\n"},
      {"empty", ""},
      {"a kept line across two read-aheads", chunk + "\r\nxyz\r\n-q\r\n"},
      {"a dropped line across two read-aheads", "-" + chunk + "yz\r\nw\r\n"},
      {"CR and LF in two read-aheads", "a" + chunk + "b\r\n-c\r\nd\r\n"},
      {"a long line in three read-aheads",
       std::string(140000, 'l') + "\r\n-x\r\n" + std::string(70000, 'm')},
  };
  for (const Case& c : cases) {
    Write("IN.TXT", c.bytes);
    DosFile in, out;
    OpenRead(in, "IN.TXT");
    CreateText(out, "OUT.TXT");
    // From here on each line read from `in` also goes to `out`, without a WriteLine, unless it is
    // dropped. Both files are open before the copy starts and stay open until EndCopy.
    StartCopy(in, out);
    std::string want;
    ShortString line;
    while (!AtEnd(in)) {
      ReadLine(in, line, kWhole);
      if (line.starts_with("-")) {
        // Drops the line read last, so it has to be called before the next ReadLine.
        DropLine(in);
      } else {
        // The expected copy is built from the lines as read, so odd line ends come out mended:
        // "a\r-b\r\nc\nd\r\ne" has to become "a\r\nc\nd\r\ne\r\n". The lone CR turns into CR LF,
        // the lone LF stays as a character, and the last line gains its end.
        want += line + "\r\n";
      }
    }
    EndCopy(in);
    CloseFile(in);
    CloseFile(out);
    EXPECT_EQ(TakeIoError(), 0) << c.what;
    EXPECT_EQ(Read("OUT.TXT"), want) << c.what;
  }
}

TEST_F(DosFilesTest, WritingText) {
  Write("old.txt", "old content that goes\r\n");
  DosFile f;
  CreateText(f, "OLD.TXT");  // the file there in another case is reused
  EXPECT_TRUE(AtLineStart(f));
  WriteLine(f, "first");
  WriteLine(f, "");
  const std::string long_line(10000, 'L');
  WriteLine(f, long_line);
  CloseFile(f);
  EXPECT_EQ(TakeIoError(), 0);
  // The text is looked for under the lower-case name: the old content is gone, the empty line is a
  // bare CR LF, and the line of 10000 characters is neither cut nor split.
  EXPECT_EQ(Read("old.txt"), "first\r\n\r\n" + long_line + "\r\n");
  EXPECT_FALSE(fs::exists(Host("OLD.TXT")));

  // A new file gets the usual bits of a new file.
  CreateText(f, "NEW.TXT");
  CloseFile(f);
  EXPECT_EQ(TakeIoError(), 0);
  // umask can only be read by setting it, so it is set to 0 for a moment and put back at once.
  mode_t mask = ::umask(0);
  ::umask(mask);
  // With a mask of 022, for example, the new file has to have mode 0644.
  EXPECT_EQ(Perms("NEW.TXT"), fs::perms(0666 & ~mask));
}

TEST_F(DosFilesTest, AppendingCutsAtCtrlZOfTheLastBytes) {
  // These 102 bytes put the next byte exactly at the edge of the window. With the Ctrl-Z and 127
  // 'z' the file has 230 bytes, and its last 128 start at offset 102, on the Ctrl-Z itself. The
  // byte that decides whether the append begins a line then lies just outside the window, so it
  // has to be looked at separately.
  const std::string before_window = std::string(100, 'a') + "\r\n";
  // `line_start` is what AtLineStart says once the cut is made. An empty file and one ending in CR
  // count as being at a line start; a lone LF does not, since it is an ordinary character in this
  // text format.
  struct Case {
    const char* what;
    std::string before;
    bool line_start;
    std::string after;  // once "new" is appended
  } cases[] = {
      {"empty", "", true, "new\r\n"},
      {"ends in CR LF", "x\r\n", true, "x\r\nnew\r\n"},
      {"new lines replace the Ctrl-Z", "x\r\n\x1a", true, "x\r\nnew\r\n"},
      {"all from the Ctrl-Z goes", "x\r\n\x1agone\x1a", true, "x\r\nnew\r\n"},
      {"ends in CR", "x\r", true, "x\rnew\r\n"},
      {"ends in a lone LF", "x\n", false, "x\nnew\r\n"},
      {"ends inside a line", "x", false, "xnew\r\n"},
      {"a Ctrl-Z before the last 128 bytes stays",
       "a\x1a" + std::string(200, 'b'), false,
       "a\x1a" + std::string(200, 'b') + "new\r\n"},
      {"Ctrl-Z first of the last 128 bytes",
       before_window + "\x1a" + std::string(127, 'z'), true,
       before_window + "new\r\n"},
      {"Ctrl-Z first of the last 128 bytes, inside a line",
       std::string(102, 'a') + "\x1a" + std::string(127, 'z'), false,
       std::string(102, 'a') + "new\r\n"},
  };
  for (const Case& c : cases) {
    Write("lognow.txt", c.before);
    // Asked for in upper case while the file on disk is lower case, so both the append and the
    // undo have to settle on the existing file.
    AppendUndo undo("LOGNOW.TXT");
    undo.OpenAppend();
    EXPECT_EQ(TakeIoError(), 0) << c.what;
    EXPECT_EQ(AtLineStart(undo.append), c.line_start) << c.what;
    WriteLine(undo.append, "new");
    // Closed before the file is read back, so that text still held in the buffer is on disk by
    // then.
    undo.CloseAppend();
    EXPECT_EQ(Read("lognow.txt"), c.after) << c.what;
    // Taken back, the file is as it was, with the Ctrl-Z the opening cut off.
    EXPECT_TRUE(undo.Undo()) << c.what;
    EXPECT_EQ(Read("lognow.txt"), c.before) << c.what;
  }
}

TEST_F(DosFilesTest, Records) {
  Record one, two;
  one.fill(1);
  two.fill(2);
  // Byte 767 differs from the rest, so a record stored short of it or changed on the way would not
  // compare equal when read back.
  one[767] = 0xFF;
  DosFile f;
  CreateRecords(f, "R.DAT");
  WriteRecord(f, one);
  WriteRecord(f, two);
  CloseFile(f);
  ASSERT_EQ(TakeIoError(), 0);
  ASSERT_EQ(Read("R.DAT").size(), 2 * kRecordSize);

  Record got{};
  OpenRecords(f, "r.dat");
  ReadRecord(f, got);
  EXPECT_EQ(got, one);
  ReadRecord(f, got);
  EXPECT_EQ(got, two);
  EXPECT_EQ(TakeIoError(), 0);
  ReadRecord(f, got);  // nothing left
  EXPECT_EQ(TakeIoError(), kDiskReadError);
  CloseFile(f);

  // An empty file and one of 767 bytes both lack a whole record. Reading past the end and reading
  // part of a record give the same code.
  for (std::size_t size : {0u, 767u}) {
    Write("SHORT.DAT", std::string(size, 's'));
    OpenRecords(f, "SHORT.DAT");
    ReadRecord(f, got);
    EXPECT_EQ(TakeIoError(), kDiskReadError) << size;
    CloseFile(f);
  }

  // Creating empties a longer file.
  Write("LONG.DAT", std::string(5000, 'l'));
  CreateRecords(f, "LONG.DAT");
  WriteRecord(f, one);
  CloseFile(f);
  EXPECT_EQ(TakeIoError(), 0);
  EXPECT_EQ(Read("LONG.DAT").size(), kRecordSize);
}

TEST_F(DosFilesTest, ErrorCodesOnARealTree) {
  Write("FILE.TXT", "text\r\n");
  Write("A.TXT", "a");
  Write("B.TXT", "b");
  fs::create_directory(Host("FOLDER"));
  const std::string too_long(300, 'n');
  // Each `run` gets a fresh closed file and has to leave it closed. When only the last part of a
  // name is missing the code is kFileNotFound; a missing folder, a file standing in a folder's
  // place, a name of 300 characters or a drive without a folder gives kPathNotFound.
  struct Case {
    const char* what;
    std::function<void(DosFile&)> run;
    int code;
  } cases[] = {
      {"open a missing file", [](DosFile& f) { OpenRead(f, "MISSING.TXT"); },
       kFileNotFound},
      {"open in a missing folder",
       [](DosFile& f) { OpenRead(f, "NOWHERE\\X.TXT"); }, kPathNotFound},
      {"a file on the way", [](DosFile& f) { OpenRead(f, "FILE.TXT\\X"); },
       kPathNotFound},
      {"a name too long", [&](DosFile& f) { OpenRead(f, too_long); },
       kPathNotFound},
      {"a drive without a folder", [](DosFile& f) { OpenRead(f, "Q:\\X"); },
       kPathNotFound},
      {"open a folder", [](DosFile& f) { OpenRead(f, "folder"); },
       kAccessDenied},
      {"create over a folder", [](DosFile& f) { CreateText(f, "FOLDER"); },
       kAccessDenied},
      {"records on a folder", [](DosFile& f) { OpenRecords(f, "FOLDER"); },
       kAccessDenied},
      {"create records in a missing folder",
       [](DosFile& f) { CreateRecords(f, "NOWHERE\\R.DAT"); }, kPathNotFound},
      {"append to a missing file",
       [](DosFile& f) { OpenAppend(f, "MISSING.TXT"); }, kFileNotFound},
      {"records of a missing file",
       [](DosFile& f) { OpenRecords(f, "MISSING.DAT"); }, kFileNotFound},
      {"close a closed file", [](DosFile& f) { CloseFile(f); }, kFileNotOpen},
      {"read a closed file", [](DosFile& f) { ReadLine(f, 80); }, kFileNotOpen},
      {"end of a closed file", [](DosFile& f) { AtEnd(f); }, kFileNotOpen},
      {"write a closed file", [](DosFile& f) { WriteLine(f, "x"); },
       kFileNotOpen},
      {"sync a closed file", [](DosFile& f) { SyncFile(f); }, kFileNotOpen},
      {"read a record of a closed file",
       [](DosFile& f) {
         Record r;
         ReadRecord(f, r);
       },
       kFileNotOpen},
      {"erase a missing file", [](DosFile&) { EraseFile("MISSING.TXT"); },
       kFileNotFound},
      {"erase in a missing folder",
       [](DosFile&) { EraseFile("NOWHERE\\X.TXT"); }, kPathNotFound},
      {"erase a folder", [](DosFile&) { EraseFile("FOLDER"); }, kAccessDenied},
      {"a temporary file for a closed file",
       [](DosFile& f) {
         DosFile closed;
         // The last argument is the file the temporary one is meant to replace, and it has to be
         // open. `closed` never was, hence kFileNotOpen although T.TMP itself could be made.
         CreateTemporary(f, "T.TMP", closed);
       },
       kFileNotOpen},
      {"a temporary file where a folder is",
       [](DosFile& f) {
         DosFile a;
         OpenRead(a, "A.TXT");
         CreateTemporary(f, "FOLDER", a);
       },
       kAccessDenied},
      {"replace with a file not made as a temporary file",
       [](DosFile& f) {
         DosFile a;
         OpenRead(a, "A.TXT");
         CreateText(f, "C.TXT");
         // `f` came from CreateText, not from CreateTemporary, so it may not take the place of
         // A.TXT. The tidying below does not hide the refusal, because a call that succeeds leaves
         // a pending code alone.
         ReplaceFile(f, a);
         CloseFile(f);
         EraseFile("C.TXT");
       },
       kFileNotOpen},
  };
  for (const Case& c : cases) {
    DosFile f;
    c.run(f);
    EXPECT_EQ(TakeIoError(), c.code) << c.what;
    EXPECT_EQ(f.mode(), DosFile::Mode::kClosed) << c.what;
    // A failed call may not leave a descriptor behind, so the number is checked as well as the
    // mode.
    EXPECT_EQ(f.fd(), -1) << c.what;
  }
  // Nothing was changed on the way.
  EXPECT_EQ(Read("A.TXT"), "a");
  EXPECT_EQ(Read("B.TXT"), "b");
  EXPECT_TRUE(fs::is_directory(Host("FOLDER")));
}

TEST_F(DosFilesTest, ReadOnlyFilesAreKeptEvenForRoot) {
  Write("RO.DAT", "kept\r\n");
  Write("OTHER.DAT", "other");
  // The kernel lets root write to a file of mode 0444, so under root the refusals below have to
  // come from the file calls' own look at the mode.
  fs::permissions(Host("RO.DAT"), fs::perms(0444));
  DosFile f;
  OpenRead(f, "ro.dat");
  EXPECT_EQ(ReadLine(f, 80), "kept");
  CloseFile(f);
  EXPECT_EQ(TakeIoError(), 0);
  EXPECT_EQ(FindFile("ro.dat"), "ro.dat");

  struct Case {
    const char* what;
    std::function<void(DosFile&)> run;
  } cases[] = {
      {"records", [](DosFile& f) { OpenRecords(f, "RO.DAT"); }},
      {"create records", [](DosFile& f) { CreateRecords(f, "RO.DAT"); }},
      {"create text", [](DosFile& f) { CreateText(f, "RO.DAT"); }},
      {"append", [](DosFile& f) { OpenAppend(f, "RO.DAT"); }},
      {"erase", [](DosFile&) { EraseFile("RO.DAT"); }},
      {"replace it",
       [](DosFile& f) {
         // Checking is off, so the calls after a refusal still run, and WriteLine does nothing
         // while the code is pending. Whichever step refuses, by the end `f` has to be closed and
         // NEW.DAT gone.
         DosFile ro;
         TemporaryGuard guard(f);
         OpenRead(ro, "RO.DAT");
         CreateTemporary(f, "NEW.DAT", ro);
         WriteLine(f, "new");
         ReplaceFile(f, ro);
       }},
  };
  // `f` is shared by the cases, so each one has to leave it closed for the next.
  for (const Case& c : cases) {
    c.run(f);
    EXPECT_EQ(TakeIoError(), kAccessDenied) << c.what;
    EXPECT_EQ(f.mode(), DosFile::Mode::kClosed) << c.what;
    EXPECT_EQ(Read("RO.DAT"), "kept\r\n") << c.what;
    EXPECT_EQ(Read("OTHER.DAT"), "other") << c.what;
    EXPECT_FALSE(fs::exists(Host("NEW.DAT"))) << c.what;
  }
}

TEST_F(DosFilesTest, FindFileTellsFilesOnlyAndSetsNoCode) {
  Write("KESTO.EXE", "");
  fs::create_directory(Host("KESTO.DOC"));
  struct Case {
    std::string name;
    bool found;
  } cases[] = {{"KESTO.EXE", true},   {"kesto.exe", true},
               {"KESTO.DOC", false},  {"KESTO.USR", false},
               {"NOWHERE\\X", false}, {"Q:\\KESTO.EXE", false}};
  // Under checking, a code left pending ends the program at a later file call. A FindFile that set
  // one for a missing name would therefore do more than give a wrong answer.
  SetIoChecking(true);
  for (const Case& c : cases) {
    // The name comes back in the spelling it was asked for: "kesto.exe" finds KESTO.EXE and
    // returns "kesto.exe". A folder counts as not found.
    EXPECT_EQ(FindFile(c.name), c.found ? c.name : "") << c.name;
    EXPECT_EQ(IoError(), 0) << c.name;
  }
}

TEST_F(DosFilesTest, CheckingOffLeavesTheCodeAndSkipsTextWhilePending) {
  Write("IN.TXT", "line\r\n");
  DosFile in, out, missing;
  OpenRead(missing, "MISSING.TXT");
  // IoError only looks, so the code stays pending for the steps that follow; TakeIoError would
  // clear it.
  ASSERT_EQ(IoError(), kFileNotFound);

  // Opening still runs, and its success leaves the code.
  OpenRead(in, "IN.TXT");
  CreateText(out, "OUT.TXT");
  EXPECT_EQ(in.mode(), DosFile::Mode::kInput);
  EXPECT_EQ(out.mode(), DosFile::Mode::kOutput);
  EXPECT_EQ(IoError(), kFileNotFound);

  // Text reads and writes do nothing.
  EXPECT_TRUE(AtEnd(in));
  // With AtEnd answering true, a loop that reads until the end stops on an error instead of
  // spinning on empty lines. The skipped read takes nothing from the file: the same line is still
  // there once the code has been taken.
  EXPECT_EQ(ReadLine(in, 80), "");
  WriteLine(out, "not written");
  CloseFile(out);
  EXPECT_EQ(Read("OUT.TXT"), "");
  EXPECT_EQ(IoError(), kFileNotFound);

  // A new failure replaces the code.
  EraseFile("MISSING\\X.TXT");
  EXPECT_EQ(TakeIoError(), kPathNotFound);
  // The second take gives 0 because the first one cleared the code.
  EXPECT_EQ(TakeIoError(), 0);
  EXPECT_EQ(ReadLine(in, 80), "line");
  CloseFile(in);
  EXPECT_EQ(TakeIoError(), 0);
}

TEST_F(DosFilesTest, CheckingOnEndsTheProgramWithTheRuntimeError) {
  Write("SHORT.DAT", std::string(100, 's'));
  Write("IN.TXT", "line\r\n");
  // `code` is the runtime error the program is expected to end with, raised by one of the calls in
  // `run`.
  struct Case {
    const char* what;
    std::function<void()> run;
    int code;
  } cases[] = {
      {"a failed open",
       [] {
         DosFile f;
         OpenRead(f, "MISSING.TXT");
       },
       kFileNotFound},
      {"a short record",
       [] {
         DosFile f;
         OpenRecords(f, "SHORT.DAT");
         Record r;
         ReadRecord(f, r);
       },
       kDiskReadError},
      {"a code left pending before checking came on",
       [] {
         DosFile f;
         // With checking off, closing a closed file only leaves kFileNotOpen pending. Once
         // checking is on again, the next call ends the program with that older code, although
         // IN.TXT exists and could be opened.
         SetIoChecking(false);
         CloseFile(f);
         SetIoChecking(true);
         OpenRead(f, "IN.TXT");
       },
       kFileNotOpen},
  };
  for (const Case& c : cases) {
    SetIoChecking(true);
    // No fault is asked for here. It is used for fd_paths, its list of the descriptors still open.
    FaultyHostFs faulty;
    EXPECT_TRUE(EndsWithRuntimeError(c.code, c.run)) << c.what;
    EXPECT_EQ(IoError(), 0) << c.what;
    // The unwinding closed every file and handle it left open.
    EXPECT_TRUE(faulty.fd_paths.empty()) << c.what;
  }
}

TEST_F(DosFilesTest, HostFaultsBecomeDosCodes) {
  Write("IN.TXT", std::string(10, 'i') + "\r\n");
  // The Ctrl-Z gives the append something to cut off, which the ftruncate case below depends on.
  Write("lognow.txt", "x\x1a");
  Record r{};
  // `op` and `err` name the one host call that fails and its errno; `code` is the DOS code the
  // caller has to see for it.
  struct Case {
    const char* what;
    HostOp op;
    int err;
    std::function<void(DosFile&)> run;
    int code;
  } cases[] = {
      {"no permission", HostOp::kOpen, EACCES,
       [](DosFile& f) { OpenRead(f, "IN.TXT"); }, kAccessDenied},
      {"read-only file system", HostOp::kOpen, EROFS,
       [](DosFile& f) { CreateText(f, "NEW.TXT"); }, kAccessDenied},
      {"too many open files", HostOp::kOpen, EMFILE,
       [](DosFile& f) { OpenRecords(f, "IN.TXT"); }, kTooManyOpenFiles},
      {"a read fails", HostOp::kRead, EIO,
       [](DosFile& f) {
         OpenRead(f, "IN.TXT");
         ReadLine(f, 80);
       },
       kDeviceReadFault},
      {"a record read fails", HostOp::kRead, EIO,
       [&](DosFile& f) {
         OpenRecords(f, "IN.TXT");
         ReadRecord(f, r);
       },
       kDeviceReadFault},
      {"disk full at the flush", HostOp::kWrite, ENOSPC,
       [](DosFile& f) {
         CreateText(f, "NEW.TXT");
         WriteLine(f, "x");
         // Whether the short line is written at once or held until the close, the failure has to
         // be pending by the time the close is done.
         CloseFile(f);
       },
       kDiskWriteError},
      {"a record write fails", HostOp::kWrite, EIO,
       [&](DosFile& f) {
         CreateRecords(f, "NEW.DAT");
         WriteRecord(f, r);
       },
       kDeviceWriteFault},
      {"the sync fails", HostOp::kFsync, EIO,
       [](DosFile& f) {
         OpenAppend(f, "IN.TXT");
         SyncFile(f);
       },
       kDeviceWriteFault},
      {"the close of a written file fails", HostOp::kClose, EIO,
       [](DosFile& f) {
         OpenAppend(f, "IN.TXT");
         CloseFile(f);
       },
       kDeviceWriteFault},
      {"the cut of an append fails", HostOp::kFtruncate, EIO,
       [](DosFile& f) { OpenAppend(f, "LOGNOW.TXT"); }, kDeviceWriteFault},
      {"erase not permitted", HostOp::kUnlink, EPERM,
       [](DosFile&) { EraseFile("IN.TXT"); }, kAccessDenied},
      {"a rename across devices", HostOp::kRename, EXDEV,
       [](DosFile&) { WriteWholeFile("IN.TXT", "MOVED.TXT", "x"); },
       kHardwareFailure},
  };
  for (const Case& c : cases) {
    FaultyHostFs faulty;
    faulty.FailNext(c.op, c.err);
    DosFile f;
    c.run(f);
    EXPECT_EQ(TakeIoError(), c.code) << c.what;
    // A fault that has struck leaves the list. One still there means the operation did not make
    // that host call, and the case would have proved nothing.
    EXPECT_EQ(faulty.faults.size(), 0u) << c.what << ": the fault never came";
    // A failed read or write leaves the file open, and a failed open leaves it closed. Closing it
    // here has to succeed, since the fault was for one call only.
    if (f.mode() != DosFile::Mode::kClosed) CloseFile(f);
    EXPECT_EQ(TakeIoError(), 0) << c.what;
  }
  // The refused unlink and the failed rename have to leave IN.TXT in place, and the failed cut has
  // to leave the Ctrl-Z where it was.
  EXPECT_TRUE(fs::exists(Host("IN.TXT")));
  EXPECT_EQ(Read("lognow.txt"), "x\x1a");
}

TEST_F(DosFilesTest, FaultyHostFailsAsAsked) {
  Record r{};
  DosFile f;
  {
    FaultyHostFs faulty;
    // The second write fails, once.
    faulty.FailNext(HostOp::kWrite, EIO, 1);
    CreateRecords(f, "R.DAT");
    WriteRecord(f, r);
    EXPECT_EQ(TakeIoError(), 0);
    WriteRecord(f, r);
    EXPECT_EQ(TakeIoError(), kDeviceWriteFault);
    WriteRecord(f, r);
    EXPECT_EQ(TakeIoError(), 0);
    CloseFile(f);
    // Three writes were tried but two records are there: the failed one added nothing, and the
    // third went where the second would have gone.
    EXPECT_EQ(Read("R.DAT").size(), 2 * kRecordSize);
    EXPECT_EQ(faulty.Calls(HostOp::kWrite), 3);

    // Only the open of the file named fails, and every time.
    faulty.FailAlways(HostOp::kOpen, EACCES, "B.DAT");
    for (int i = 0; i < 2; ++i) {
      CreateRecords(f, "A.DAT");
      CloseFile(f);
      EXPECT_EQ(TakeIoError(), 0);
      CreateRecords(f, "B.DAT");
      EXPECT_EQ(TakeIoError(), kAccessDenied);
    }

    // A disk with room for one record and a bit: the second comes short.
    faulty.Heal();
    faulty.LimitSpace(kRecordSize + 10);
    // B.DAT can be opened again because Heal lifted the standing fault on its name.
    CreateRecords(f, "B.DAT");
    WriteRecord(f, r);
    EXPECT_EQ(TakeIoError(), 0);
    WriteRecord(f, r);
    EXPECT_EQ(TakeIoError(), kDiskWriteError);
    CloseFile(f);
    // The 10 bytes that still fitted stay in the file. A short write is reported but not taken
    // back.
    EXPECT_EQ(Read("B.DAT").size(), kRecordSize + 10);
    EXPECT_EQ(&TheHostFs(), &faulty);
  }
  // Gone with its scope: the host's own calls again.
  EXPECT_EQ(&TheHostFs(), &PosixHostFs());
  CreateRecords(f, "B.DAT");
  WriteRecord(f, r);
  CloseFile(f);
  EXPECT_EQ(TakeIoError(), 0);
}

// Kills the test if it has not disarmed the alarm within `seconds`: a file
// that makes the program wait must fail it, not hang it.
struct HangGuard {
  // SIGALRM ends the process by default, so a blocked open cannot stall the whole run.
  explicit HangGuard(unsigned seconds) { ::alarm(seconds); }
  // An argument of 0 cancels the alarm, so the tests that follow are not killed by it.
  ~HangGuard() { ::alarm(0); }
};

// After an open: the code of the open, and when it succeeded a mark
// written into the file.
int Mark(DosFile& f) {
  // Returns before writing, so a refused open is reported with its own code and the closed file is
  // not touched.
  if (int code = TakeIoError()) return code;
  if (f.mode() == DosFile::Mode::kRecords) {
    Record r;
    r.fill('!');
    WriteRecord(f, r);
  } else {
    WriteLine(f, "!");
  }
  // The code is taken after the close, so a failure to write out buffered text counts too.
  CloseFile(f);
  return TakeIoError();
}

// The operations that write a file, each on `name`, giving the code of the
// open.
struct NamedOp {
  // `what` labels the operation in failure messages; `run` gives 0 when the name was opened and
  // written.
  const char* what;
  std::function<int(const std::string& name)> run;
};

// Between them these cover opening for records, appending, and replacing by way of a temporary
// file. Rewrite opens and closes by itself and returns its code, so it needs no Mark.
const NamedOp kWritingOps[] = {
    {"open records",
     [](const std::string& name) {
       DosFile f;
       OpenRecords(f, name);
       return Mark(f);
     }},
    {"append",
     [](const std::string& name) {
       DosFile f;
       OpenAppend(f, name);
       return Mark(f);
     }},
    {"rewrite", [](const std::string& name) { return Rewrite(name, "!"); }},
};

TEST_F(DosFilesTest, PlantedLinksAreNotFollowed) {
  if (!IsRoot()) GTEST_SKIP() << "needs root to plant links of another account";
  fs::create_directory(Host("secret"));
  Write("secret/FILE", "root's own\r\n");
  fs::permissions(Host("secret/FILE"), fs::perms(0600));
  fs::create_directory(Host("secret/DIR"));
  std::vector<std::string> victims = {"secret/FILE", "secret/DIR"};
  // Making a device node can be refused even to root, for example inside a container, so this
  // victim is optional and the others are tested regardless.
  if (::mknod(Host("secret/NULL").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)
    victims.push_back("secret/NULL");
  else
    std::fprintf(stderr, "no device nodes here: that victim is left out\n");
  HangGuard guard(20);
  for (const std::string& victim : victims) {
    // The state before any attempt. It is compared after every operation, so a change that comes
    // with the right error code still fails the test.
    const Victim before = Look(Host(victim));
    for (const NamedOp& op : kWritingOps) {
      const std::string what = std::string(op.what) + " to " + before.kind;
      PlantLink(Host(victim), Host("LINK"), kStrangerUid);
      EXPECT_EQ(op.run("LINK"), kAccessDenied) << what;
      EXPECT_EQ(Look(Host(victim)), before) << what;
      EXPECT_TRUE(fs::is_symlink(Host("LINK"))) << what;
      // A refused operation may not leave its temporary file behind either.
      EXPECT_FALSE(fs::exists(Host("3RDPARTY.\u2500\u2500\u2500"))) << what;
      fs::remove(Host("LINK"));
    }

    // Under the temporary file's name a link is taken away unread.
    Write("REG.DAT", "old\r\n");
    PlantLink(Host(victim), Host("3RDPARTY.\u2500\u2500\u2500"), kStrangerUid);
    // The temporary file is needed under a name the link already holds. Opening that name as it
    // stands would write through to the victim, so the link has to be removed first and a new file
    // made.
    EXPECT_EQ(Rewrite("REG.DAT", "new"), 0) << before.kind;
    EXPECT_EQ(Read("REG.DAT"), "new\r\n");
    EXPECT_EQ(Look(Host(victim)), before)
        << "temporary name to " << before.kind;

    // Erasing takes the link, not what it leads to.
    PlantLink(Host(victim), Host("LINK"), kStrangerUid);
    EraseFile("LINK");
    EXPECT_EQ(TakeIoError(), 0) << "erase a link to " << before.kind;
    EXPECT_FALSE(fs::is_symlink(Host("LINK"))) << before.kind;
    EXPECT_EQ(Look(Host(victim)), before) << "erase a link to " << before.kind;
  }
}

TEST_F(DosFilesTest, LinksAreFollowedWhereSafe) {
  if (!IsRoot()) GTEST_SKIP() << "needs root to make files of other accounts";
  // A link is followed when root, the running account or the owner of the target made it. In a
  // chain each link has to pass: root's link to a stranger's link is refused because of the second
  // one.
  struct Case {
    const char* what;
    uid_t target_owner;
    std::vector<uid_t> link_owners;  // the first is at the name
    bool followed;
  } cases[] = {
      {"a link of root", kStrangerUid, {0}, true},
      {"a link of the running account", kStrangerUid, {::geteuid()}, true},
      {"a link of the target's owner", kStrangerUid, {kStrangerUid}, true},
      {"a link of another account", 0, {kStrangerUid}, false},
      {"root's link to another's link", 0, {0, kStrangerUid}, false},
      {"two links of the target's owner",
       kStrangerUid,
       {kStrangerUid, kStrangerUid},
       true},
  };
  // Each link stands in a folder of its own under the name it leads to, as
  // a shared registry's link does.
  for (const Case& c : cases) {
    fs::remove_all(Host("t"));
    const std::size_t n = c.link_owners.size();
    // For two links there are three folders: t/d0/NAME leads to t/d1/NAME, which leads to the file
    // t/d2/NAME. Only the last is a regular file, and the open always starts at d0.
    for (std::size_t i = 0; i <= n; ++i)
      fs::create_directories(Host("t/d" + std::to_string(i)));
    const std::string target = "t/d" + std::to_string(n) + "/NAME";
    Write(target, "x\r\n");
    // A group of -1 leaves the group as it is; only the owner matters here.
    ASSERT_EQ(::chown(Host(target).c_str(), c.target_owner, -1), 0);
    for (std::size_t i = 0; i < n; ++i)
      PlantLink(Host("t/d" + std::to_string(i + 1) + "/NAME"),
                Host("t/d" + std::to_string(i) + "/NAME"), c.link_owners[i]);
    DosFile f;
    OpenAppend(f, "t/d0/NAME");
    EXPECT_EQ(Mark(f), c.followed ? 0 : kAccessDenied) << c.what;
    EXPECT_EQ(Read(target), c.followed ? "x\r\n!\r\n" : "x\r\n") << c.what;
  }

  // A safe link is followed only to a file of its own name, without regard
  // to case: one moved into another role is refused.
  for (const char* name : {"name", "OTHER"}) {
    fs::remove_all(Host("t"));
    fs::create_directories(Host("t/shared"));
    Write(std::string("t/shared/") + name, "x\r\n");
    // The link is made by the running account, which is allowed to have its links followed, so the
    // name alone decides the result.
    fs::create_symlink(Host(std::string("t/shared/") + name), Host("t/NAME"));
    DosFile f;
    OpenAppend(f, "t/NAME");
    // "name" differs from the link's NAME only in case and is accepted; "OTHER" is refused and its
    // file keeps its bytes.
    const bool same = std::string(name) == "name";
    EXPECT_EQ(Mark(f), same ? 0 : kAccessDenied) << name;
    EXPECT_EQ(Read(std::string("t/shared/") + name),
              same ? "x\r\n!\r\n" : "x\r\n")
        << name;
  }

  // A dangling link is never made through, whoever owns it: a whole write
  // replaces the link itself.
  for (uid_t owner : {uid_t{0}, kStrangerUid}) {
    fs::remove_all(Host("t"));
    fs::create_directory(Host("t"));
    PlantLink(Host("t/NEW.DAT"), Host("t/K.CFG"), owner);
    // The text goes to K.TMP, which is then renamed over K.CFG. A rename replaces the name itself,
    // so the link goes and nothing appears where it pointed.
    WriteWholeFile("t/K.CFG", "t/K.TMP", "!");
    EXPECT_EQ(TakeIoError(), 0) << owner;
    EXPECT_FALSE(fs::exists(Host("t/NEW.DAT"))) << owner;
    // symlink_status does not follow a link, so this fails if K.CFG is still a link, even one to a
    // regular file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Host("t/K.CFG"))))
        << owner;
    EXPECT_EQ(Read("t/K.CFG"), "!") << owner;
  }
}

TEST_F(DosFilesTest, AnythingButARegularFileIsRefusedAtOnce) {
  ASSERT_EQ(::mkfifo(Host("FIFO").c_str(), 0666), 0);
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock_path = Host("SOCK");
  // sun_path is a short fixed array. The strict comparison leaves room for the ending zero, so the
  // strcpy below fits; a deep temporary folder fails here instead of overrunning it.
  ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
  std::strcpy(addr.sun_path, sock_path.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  std::vector<std::string> names = {"FIFO", "SOCK"};
  if (::mknod(Host("NULL").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)
    names.push_back("NULL");

  // Opening a FIFO normally waits for a partner at the other end, and none comes here. An open
  // that waits is killed after 20 seconds.
  HangGuard guard(20);
  for (const std::string& name : names) {
    const Victim before = Look(Host(name));
    EXPECT_FALSE(IsRegularFile(name)) << name;
    DosFile f;
    OpenRead(f, name);
    EXPECT_EQ(TakeIoError(), kAccessDenied) << "read " << name;
    for (const NamedOp& op : kWritingOps) {
      EXPECT_EQ(op.run(name), kAccessDenied) << op.what << " " << name;
      EXPECT_EQ(Look(Host(name)), before) << op.what << " " << name;
    }
    // As the temporary file's name it is taken away; erased it goes.
    Write("REG.DAT", "old\r\n");
    fs::rename(Host(name), Host("3RDPARTY.\u2500\u2500\u2500"));
    EXPECT_EQ(Rewrite("REG.DAT", "new"), 0) << name;
    EXPECT_EQ(Read("REG.DAT"), "new\r\n") << name;
    // Frees the name REG.DAT and leaves a regular file under the temporary name, which the next
    // round's rename replaces.
    fs::rename(Host("REG.DAT"), Host("3RDPARTY.\u2500\u2500\u2500"));
    // Empty because the node was moved away above, and the Rewrite then removed it.
    EXPECT_EQ(FindFile(name), "") << name;
  }
  for (const std::string& name : names) {
    ASSERT_EQ(::mkfifo(Host("F2").c_str(), 0666), 0);
    // FindFile does find a FIFO, although IsRegularFile says no to one and opening it is refused.
    // Only erasing it works.
    EXPECT_EQ(FindFile("F2"), "F2");
    EraseFile("F2");
    EXPECT_EQ(TakeIoError(), 0) << name;
    EXPECT_FALSE(fs::exists(fs::symlink_status(Host("F2"))));
  }
  ::close(sock);
}

TEST_F(DosFilesTest, ANameSwappedForALinkAtAnyStepGainsNothing) {
  if (!IsRoot()) GTEST_SKIP() << "needs root to plant links of another account";
  fs::create_directory(Host("secret"));
  Write("secret/FILE", "root's own\r\n");
  const Victim before = Look(Host("secret/FILE"));
  for (const NamedOp& op : kWritingOps) {
    // Another program swaps the file with its own link to root's file in one
    // step (RENAME_EXCHANGE), just before the k-th host call on the name: at
    // every step of the operation in turn.
    int steps = 0;
    // The loop has no bound of its own. It ends with the first `k` beyond the number of host calls
    // on the name, when no swap takes place.
    for (int k = 0;; ++k) {
      fs::remove(Host("NAME.DAT"));
      fs::remove(Host("NAME.LNK"));
      fs::remove(Host("3RDPARTY.\u2500\u2500\u2500"));
      Write("NAME.DAT", "x\r\n");
      PlantLink(Host("secret/FILE"), Host("NAME.LNK"), kStrangerUid);
      // Made after the names are set up again, and new in each round, so no hook or count carries
      // over.
      FaultyHostFs faulty;
      int calls = 0;
      bool swapped = false;
      faulty.before_call = [&](HostOp, const std::string& path) {
        // Only calls on the name are counted, and counting stops at the swap. With k = 2 the first
        // two matching calls pass and the swap comes just before the third.
        if (swapped || !path.ends_with("NAME.DAT") || calls++ != k) return;
        swapped = true;
        ASSERT_EQ(::syscall(SYS_renameat2, AT_FDCWD, Host("NAME.DAT").c_str(),
                            AT_FDCWD, Host("NAME.LNK").c_str(),
                            2 /* RENAME_EXCHANGE */),
                  0);
      };
      op.run("NAME.DAT");
      // Taken off before the checks, because the hook refers to variables of this round.
      faulty.before_call = nullptr;
      // The code is dropped on purpose: depending on the step, the operation may succeed or be
      // refused. What counts is that root's file is unchanged, and that no code is pending in the
      // next round.
      TakeIoError();
      EXPECT_EQ(Look(Host("secret/FILE")), before)
          << op.what << ", swapped at call " << k;
      if (!swapped) break;
      ++steps;
    }
    // Guards against a test that checks nothing: if the hook matched no calls, the loop would end
    // at once and every comparison would pass.
    EXPECT_GT(steps, 2) << op.what;
  }
}

TEST_F(DosFilesTest, AnEraseOfWhatOpensTakesOnlyTheFileThatOpened) {
  // Another program swaps the file for another's before the k-th host call
  // on the name, up to the unlink itself, which no call ties to an inode.
  // Swapped before the open looks the name up, the other file is the one
  // that opens and goes; from then on it stays.
  int steps = 0;
  for (int k = 0;; ++k) {
    Write("NAME.DAT", "mine");
    Write("OTHER.DAT", "another's");
    FaultyHostFs faulty;
    int calls = 0;
    bool swapped = false, opening = false;
    faulty.before_call = [&](HostOp op, const std::string& path) {
      if (swapped || op == HostOp::kUnlink || !path.ends_with("NAME.DAT"))
        return;
      // Becomes true at the first kOpenPath call on the name, that call included, since the hook
      // runs before the call is made.
      opening = opening || op == HostOp::kOpenPath;
      if (calls++ != k) return;
      swapped = true;
      ASSERT_EQ(
          ::syscall(SYS_renameat2, AT_FDCWD, Host("NAME.DAT").c_str(), AT_FDCWD,
                    Host("OTHER.DAT").c_str(), 2 /* RENAME_EXCHANGE */),
          0);
    };
    const bool erased = EraseWhenReadable("NAME.DAT");
    faulty.before_call = nullptr;
    const int code = TakeIoError();
    // No swap means `k` has passed the last call that counts. This round is the plain case, in
    // which the file is erased and its neighbour stays, and it ends the loop.
    if (!swapped) {
      EXPECT_TRUE(erased);
      EXPECT_EQ(code, 0);
      EXPECT_FALSE(fs::exists(Host("NAME.DAT")));
      EXPECT_EQ(Read("OTHER.DAT"), "another's");
      break;
    }
    // From here on the exchange has to be noticed: the erase is denied and both files survive
    // under their swapped names. For a swap before that point nothing is asserted, since either
    // file may be the one that opened.
    if (opening) {
      EXPECT_EQ(code, kAccessDenied) << "swapped at call " << k;
      EXPECT_EQ(Read("NAME.DAT"), "another's") << "swapped at call " << k;
      EXPECT_EQ(Read("OTHER.DAT"), "mine") << "swapped at call " << k;
    }
    ++steps;
    // Either name may be left over after a swap, so both are cleared before the next round writes
    // them.
    fs::remove(Host("NAME.DAT"));
    fs::remove(Host("OTHER.DAT"));
  }
  EXPECT_GT(steps, 3);
}

TEST_F(DosFilesTest, AFileWithoutPermissionIsDenied) {
  if (::geteuid() == 0) {
    GTEST_SKIP() << "root opens a file without permission: not checked";
  }
  Write("LOCKED.TXT", "x");
  fs::permissions(Host("LOCKED.TXT"), fs::perms::none);
  DosFile f;
  OpenRead(f, "LOCKED.TXT");
  EXPECT_EQ(TakeIoError(), kAccessDenied);
}

TEST_F(DosFilesTest, AFullOrReadOnlyDiskGivesItsDosCode) {
  // A small disk of its own: written full, then made read-only.
  const std::string small = Host("SMALL");
  fs::create_directory(small);
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=16k") != 0) {
    GTEST_SKIP() << "no tmpfs of its own here (needs root): not checked";
  }
  // A destructor does the unmounting, so it also happens when an ASSERT returns early. MNT_DETACH
  // takes the disk off the tree even if something on it is still in use.
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{small};

  DosFile f;
  CreateText(f, "SMALL\\BIG.TXT");
  ASSERT_EQ(TakeIoError(), 0);
  int code = 0;
  // A hundred lines of 1002 bytes are 100200 bytes, far more than the 16 KB disk holds, so the
  // error comes within the loop even if text is buffered first.
  for (int i = 0; i < 100 && code == 0; ++i) {
    WriteLine(f, std::string(1000, 'x'));
    code = TakeIoError();
  }
  EXPECT_EQ(code, kDiskWriteError);
  CloseFile(f);
  // Closing may fail again on text that still finds no room. That code is thrown away, so the last
  // check sees only the one from the read-only disk.
  TakeIoError();

  // Linux refuses to remount a file system read-only while a file on it is open for writing, so
  // BIG.TXT has to be closed by now.
  ASSERT_EQ(
      ::mount(nullptr, small.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr),
      0);
  CreateText(f, "SMALL\\NEW.TXT");
  EXPECT_EQ(TakeIoError(), kAccessDenied);
}

TEST(TodayTest, IsTheLocalDate) {
  // The host's own date command as the independent witness.
  FILE* date = ::popen("date +'%Y %m %d'", "r");
  ASSERT_NE(date, nullptr);
  int want_year = 0, want_month = 0, want_day = 0;
  // %d reads "08" and "09" as decimal numbers; %i would take the leading zero for octal.
  int read = std::fscanf(date, "%d %d %d", &want_year, &want_month, &want_day);
  ::pclose(date);
  // Without three numbers there is no date to compare with, and the zeros above would be taken for
  // one.
  ASSERT_EQ(read, 3);
  int year = 0, month = 0, day = 0;
  Today(year, month, day);
  EXPECT_EQ(year, want_year);
  EXPECT_EQ(month, want_month);
  EXPECT_EQ(day, want_day);
}

}  // namespace
