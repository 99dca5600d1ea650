#include "install/install_module.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dos/dos_names.h"
#include "dos/dos_path_check.h"
#include "dos/file_lock.h"
#include "dos/host_fs.h"
#include "install/check.h"
#include "install/globals.h"
#include "install/install_record.h"
#include "install/outcome.h"
#include "output/text_layout.h"
#include "runtime/program_end.h"
#include "term/console.h"
#include "tests/support/faulty_host_fs.h"
#include "tests/support/fresh_start_test.h"
#include "tests/support/lord_sandbox.h"
#include "tests/support/scripted_terminal.h"
#include "tests/support/temp_dir.h"

namespace {

const std::string kTitle = std::string(30, ' ') + "Kestrovar Installation";
const std::string kRule =
    std::string(14, ' ') +
    "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-";

const std::string kNews =
    "`.                `0C`2ome train and improve your skills at the\r\n"
    "`.                   new `0K`2estrovar!\r\n"
    "`.                                `2-`0=`2-`0=`2-`0=`2-\r\n";

struct InstallTest : FreshStartTest {
  void SetUp() override {
    LordDir = "C:\\LORD";
    HomeDir = CurrentDirectory() + "\\";
  }
  // Checks rows 1-25 of `s` against `rows`; missing rows must be blank.
  void ExpectRows(const Screen& s, const std::vector<std::string>& rows) {
    for (int row = 1; row <= 25; ++row) {
      std::string want =
          row <= static_cast<int>(rows.size()) ? Pad(rows[row - 1]) : Pad("");
      EXPECT_EQ(RowText(s, row), want) << "row " << row;
    }
  }
  LordSandbox sb;
};

TEST_F(InstallTest, FullInstall) {
  ASSERT_EQ(HomeDir, "C:\\DOORS\\KESTO\\");
  term.Type("\r\r").Type("x");
  InstallModule();
  EXPECT_TRUE(term.keys.empty());
  EXPECT_EQ(LordDir, "C:\\LORD\\");

  // The last screen shown, while "<MORE>" waits: the line end before it has
  // scrolled the screen up by one row.
  ExpectRows(term.last_shown,
             {kTitle,
              kRule,
              "",
              "",
              "Please enter the path to your main LORD directory:",
              "Directory: C:\\LORD",
              "",
              "         Current List of IGM's",
              "       -=-=-=-=-=-=-=-=-=-=-=-=-",
              "           Barak's House",
              "           The Dark Cavern",
              "",
              " Adding lines to the 3RDPARTY.DAT file..........Done.",
              "",
              " Saving KESTO.CFG file..........Done.",
              "",
              "  Would you like to announce The Kestrovar in the",
              "  daily happenings? [Y] Y",
              "",
              " Announcing the Kestrovar in the daily happenings.........Done.",
              "Installation Complete!  The Kestrovar has been installed",
              "into your lord game.  Enjoy!",
              "",
              "",
              "<MORE>"});
  const Screen& s = term.last_shown;
  // The field: white on blue on columns 12-71 of its row, black behind.
  for (int col = 12; col <= 71; ++col)
    ASSERT_EQ(CellAt(s, col, 6).attr, 0x1F) << "column " << col;
  EXPECT_EQ(CellAt(s, 72, 6).attr, 0x00);
  EXPECT_EQ(CellAt(s, 11, 6).attr, 0x0A);
  EXPECT_EQ(CellAt(s, 12, 10).attr, 0x02);  // Barak's, in its backtick colour
  EXPECT_EQ(CellAt(s, 20, 10).attr, 0x0A);  // House
  EXPECT_EQ(CellAt(s, 1, 21).attr, 0x0F);   // Installation Complete!

  EXPECT_EQ(sb.Read("LORD/3RDPARTY.DAT"), kSandboxRegistry + kSandboxEntry);
  EXPECT_EQ(sb.Read("LORD/lognow.txt"), kSandboxNews + kNews);
  Record want =
      EncodeConfig({"C:\\LORD\\", "C:\\DOORS\\KESTO\\", TodayString()});
  for (const char* copy : {"LORD/KESTO.CFG", "DOORS/KESTO/KESTO.CFG"}) {
    EXPECT_EQ(sb.Read(copy), std::string(want.begin(), want.end())) << copy;
  }

  // A second install in the same run offers the directory just entered and
  // is refused.
  StartTestConsole(term);
  term.Type("\r").Type("x");
  InstallModule();
  EXPECT_EQ(RowText(term.last_shown, 7).substr(0, 20),
            "Directory: C:\\LORD\\ ");
  EXPECT_EQ(RowText(term.last_shown, 15),
            Pad("                 STOP!!!!!!!!!!!"));
  EXPECT_EQ(sb.Read("LORD/3RDPARTY.DAT"), kSandboxRegistry + kSandboxEntry);
}

TEST_F(InstallTest, AlreadyRegisteredChangesNothing) {
  const std::string registry = std::string(kSandboxRegistry) +
                               "C:\\ELSE\\KESTO.EXE *\r\nKestrovar\r\n"
                               "C:\\LAST.EXE\r\nNever listed\r\n";
  sb.Write("LORD/3RDPARTY.DAT", registry);
  term.Type("\r").Type("x");
  InstallModule();
  ExpectRows(term.last_shown,
             {"",
              kTitle,
              kRule,
              "",
              "",
              "Please enter the path to your main LORD directory:",
              "Directory: C:\\LORD",
              "",
              "         Current List of IGM's",
              "       -=-=-=-=-=-=-=-=-=-=-=-=-",
              "           Barak's House",
              "           The Dark Cavern",
              "           Kestrovar",
              "",
              "                 STOP!!!!!!!!!!!",
              "               -=-=-=-=-=-=-=-=-=-",
              "",
              "        The  Kestrovar  is  already",
              "     installed on your system.  Please uninstall",
              "     it before you use this option again.",
              "",
              "",
              "<MORE>"});
  EXPECT_EQ(sb.Read("LORD/3RDPARTY.DAT"), registry);
  EXPECT_EQ(sb.Read("LORD/lognow.txt"), kSandboxNews);
  EXPECT_FALSE(sb.Exists("LORD/KESTO.CFG"));
  EXPECT_FALSE(sb.Exists("DOORS/KESTO/KESTO.CFG"));
}

TEST_F(InstallTest, WrongDirectoryShowsAllThreeLinesWithAPauseAfterEach) {
  struct Case {
    const char* missing;
    std::string typed;  // keys for the field
  } cases[] = {
      {"LORD/3RDPARTY.DAT", "\r"},
      {"LORD/LORD.EXE",
       "\x19"
       "c:\\lord\x1b"},  // Ctrl-Y, typed, Esc
  };
  for (const Case& c : cases) {
    LordSandbox fresh;
    std::filesystem::remove(fresh.Host(c.missing));
    ScriptedTerminal term;
    StartTestConsole(term);
    LordDir = "C:\\LORD";
    // A key typed during the waits does not end the pause.
    term.Type(c.typed).TypeAhead("z").Type("x");
    InstallModule();
    EXPECT_TRUE(term.keys.empty()) << c.missing;
    EXPECT_EQ(term.slept_ms, 1500) << c.missing;
    EXPECT_EQ(LordDir, "C:\\LORD\\") << c.missing;
    const std::string lines[] = {"File NOT found.....LORD.EXE",
                                 "File NOT found.....LORD.DAT",
                                 "File NOT found.....3RDPARTY.DAT"};
    // Each wait came with the screen brought up to date: one more line each.
    // Shown: before each key of the field, at each wait, and at the two key
    // reads of the pause (the discarded key and the one that ends it).
    ASSERT_EQ(term.shown.size(), c.typed.size() + 5) << c.missing;
    for (int wait = 0; wait < 3; ++wait) {
      const Screen& s = term.shown[c.typed.size() + wait];
      EXPECT_EQ(RowText(s, 8 + wait), Pad(lines[wait])) << c.missing;
      EXPECT_EQ(RowText(s, 9 + wait), Pad("")) << c.missing;
    }
    const Screen& s = term.last_shown;
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(RowText(s, 8 + i), Pad(lines[i])) << c.missing;
    EXPECT_EQ(CellAt(s, 1, 8).attr, 0x02);
    EXPECT_EQ(CellAt(s, 20, 8).attr, 0x0F);
    EXPECT_EQ(RowText(s, 11), Pad("")) << c.missing;
    EXPECT_EQ(RowText(s, 12),
              Pad("It appears that C:\\LORD\\ is not the right directory!"))
        << c.missing;
    EXPECT_EQ(RowText(s, 13), Pad("Please try again.")) << c.missing;
    EXPECT_EQ(RowText(s, 15), Pad("<MORE>")) << c.missing;
    EXPECT_EQ(fresh.Read("LORD/lognow.txt"), kSandboxNews);
    EXPECT_FALSE(fresh.Exists("DOORS/KESTO/KESTO.CFG"));
  }
}

TEST_F(InstallTest, AnnouncementAnswers) {
  struct Case {
    const char* keys;  // at the prompt: ignored ones, then the answer
    bool news_file;    // lognow.txt is there
    char echoed;
    bool announced;
    int prompt_row;    // where the prompt ends up (the pause may scroll)
    int complete_row;  // "Installation Complete!"
    std::string news = kSandboxNews;   // what lognow.txt holds before
    std::string ended = kSandboxNews;  // and in front of the announcement
  } cases[] = {
      {"q \x1by", true, 'Y', true, 18, 21},
      {"\r", true, 'Y', true, 18, 21},
      {"n", true, 'N', false, 19, 21},
      {"Y", false, 'Y', false, 19, 20},
      {"y", true, 'Y', true, 18, 21, "`2Unended last line",
       "`2Unended last line\r\n"},
  };
  for (const Case& c : cases) {
    LordSandbox fresh;
    if (c.news_file) {
      fresh.Write("LORD/lognow.txt", c.news);
    } else {
      std::filesystem::remove(fresh.Host("LORD/lognow.txt"));
    }
    ScriptedTerminal term;
    StartTestConsole(term);
    LordDir = "C:\\LORD";
    term.Type("\r").Type(c.keys).Type("x");
    InstallModule();
    EXPECT_TRUE(term.keys.empty()) << c.keys;
    const Screen& s = TheConsole().screen;
    EXPECT_EQ(RowText(s, c.prompt_row),
              Pad(std::string("  daily happenings? [Y] ") + c.echoed))
        << c.keys;
    EXPECT_EQ(CellAt(s, 25, c.prompt_row).attr, 0x0F) << c.keys;
    EXPECT_EQ(RowText(s, c.complete_row),
              Pad("Installation Complete!  The Kestrovar has been installed"))
        << c.keys;
    if (c.news_file) {
      EXPECT_EQ(fresh.Read("LORD/lognow.txt"),
                c.announced ? c.ended + kNews : c.news)
          << c.keys;
    } else {
      EXPECT_FALSE(fresh.Exists("LORD/lognow.txt")) << c.keys;
    }
  }
}

TEST_F(InstallTest, TooDeepAModuleFolderWritesNothing) {
  HomeDir = "C:\\" + std::string(kLongestHomeDir - 3, 'D') + "\\";
  ASSERT_EQ(HomeDir.size(), kLongestHomeDir + 1);
  term.Type("\r").Type("x");
  InstallModule();
  const Screen& s = term.last_shown;
  EXPECT_EQ(RowText(s, 14),
            Pad("Problem: the path of this directory is too long."));
  EXPECT_NE(RowText(s, 16).find("at most 244 characters; it has 245."),
            std::string::npos);
  EXPECT_EQ(sb.Read("LORD/3RDPARTY.DAT"), kSandboxRegistry);
  EXPECT_EQ(sb.Read("LORD/lognow.txt"), kSandboxNews);
  EXPECT_FALSE(sb.Exists("LORD/KESTO.CFG"));
  EXPECT_FALSE(sb.Exists("DOORS/KESTO/KESTO.CFG"));
}

TEST_F(InstallTest, EmptyFieldLooksInTheRoot) {
  // Ctrl-Y then Enter: "\", the root of the current drive.
  term.Type("\x19\r").Type("x");
  InstallModule();
  EXPECT_EQ(LordDir, "\\");
  EXPECT_EQ(RowText(TheConsole().screen, 12),
            Pad("It appears that \\ is not the right directory!"));
}

TEST(CanOpenTextTest, FilesOnlyAndNoCodeLeft) {
  LordSandbox sb;
  EXPECT_TRUE(CanOpenText("C:\\LORD\\lord.exe"));
  EXPECT_FALSE(CanOpenText("C:\\LORD\\NONE.EXE"));
  EXPECT_FALSE(CanOpenText("C:\\LORD"));  // a directory does not open
  EXPECT_FALSE(CanOpenText("C:\\NOWHERE\\LORD.EXE"));
}

// Starts the DOS names afresh in the sandbox's folder `relative`, which
// becomes the module's folder.
void StartIn(LordSandbox& sb, const std::string& relative,
             std::optional<ScopedCurrentDir>& cwd) {
  std::filesystem::create_directories(sb.Host(relative));
  // A module folder holds the module.
  WriteFileBytes(sb.Host(relative) + "/KESTO.EXE", kSandboxModuleProgram);
  cwd.emplace(sb.Host(relative));
  std::string message;
  ASSERT_TRUE(StartDosNames(&message)) << message;
  HomeDir = CurrentDirectory() + "\\";
}

// Starts in `module` and installs with `typed` in the cleared field and a
// key for the pause; `*shown` is the screen it leaves.
void InstallFrom(LordSandbox& sb, const std::string& module,
                 const std::string& typed, Screen* shown) {
  std::optional<ScopedCurrentDir> cwd;
  ASSERT_NO_FATAL_FAILURE(StartIn(sb, module, cwd));
  ScriptedTerminal term;
  StartTestConsole(term);
  LordDir = "C:\\LORD";
  term.Type("\x19" + typed + "\r").Type("x");
  InstallModule();
  EXPECT_TRUE(term.keys.empty()) << module;
  *shown = term.last_shown;
}

TEST_F(InstallTest, FoldersDosCannotUseWriteNothing) {
  TempDir outside;
  LayOutLordTree(outside.path);
  std::filesystem::create_directories(sb.Host("lord_game"));
  std::filesystem::copy(sb.Host("LORD"), sb.Host("lord_game"));
  const std::string tmp = sb.tmp.path;
  struct Case {
    std::string module;  // the module's folder on the drive
    std::string typed;   // the LORD folder typed into the cleared field
    std::vector<std::string> rows;  // from row 14 on
  } cases[] = {
      {"DOORS/KESTROVAR",
       "C:\\LORD",
       {"Problem: the module's folder C:\\DOORS\\KESTROVAR can't be used by "
        "DOS:",
        "(" + tmp + "/DOORS/KESTROVAR on this host)",
        "its name has 9 characters, DOS takes at most 8.",
        "Please rename it to an 8.3 name such as KESTO, or make an 8.3-named "
        "link",
        "to it and start the program from the link.",
        "Nothing has been written.", "", "<MORE>"}},
      {"DOORS/kesto mod",
       "C:\\LORD",
       {"Problem: the module's folder C:\\DOORS\\KESTO MOD can't be used by "
        "DOS:",
        "(" + tmp + "/DOORS/kesto mod on this host)",
        "its name holds a space, which splits the command line."}},
      {"DOORS/a\x1a|04b",
       "C:\\LORD",
       {"Problem: the module's folder C:\\DOORS\\A?|04B can't be used by DOS:",
        "(" + tmp + "/DOORS/a?|04b on this host)",
        "its name holds a control character."}},
      {"DOORS/KESTO",
       "\\lord_game",
       {"Problem: the LORD folder C:\\LORD_GAME can't be used by DOS:",
        "(" + tmp + "/lord_game on this host)",
        "its name has 9 characters, DOS takes at most 8.",
        "Please rename it to an 8.3 name such as LORD, or make an 8.3-named "
        "link",
        "to it and enter the link's path.", "Nothing has been written."}},
      {"DOORS/KESTO",
       outside.path + "/lord",
       {"Problem: the LORD folder " + outside.path + "/LORD lies on no drive.",
        "The drives DOS has here:", "  C: " + tmp + " (KESTO_DRIVE_C)",
        "Set KESTO_DRIVE_C ... KESTO_DRIVE_Z, or name the emulator's DOSBox",
        "configuration with --dosbox-conf, so that the drives are the ones it "
        "mounts.",
        "Nothing has been written."}},
  };
  for (const Case& c : cases) {
    Screen shown;
    ASSERT_NO_FATAL_FAILURE(InstallFrom(sb, c.module, c.typed, &shown));
    for (std::size_t i = 0; i < c.rows.size(); ++i)
      EXPECT_EQ(RowText(shown, 14 + i), Pad(c.rows[i]))
          << c.module << " " << c.typed << ", row " << 14 + i;
    EXPECT_EQ(CellAt(shown, 1, 14).attr, 0x04);
    for (const std::string& game : {sb.Host(""), outside.path + "/"}) {
      EXPECT_EQ(ReadFileBytes(game + "LORD/3RDPARTY.DAT"), kSandboxRegistry);
      EXPECT_EQ(ReadFileBytes(game + "LORD/lognow.txt"), kSandboxNews);
      EXPECT_FALSE(std::filesystem::exists(game + "LORD/KESTO.CFG"));
    }
    EXPECT_EQ(sb.Read("lord_game/3RDPARTY.DAT"), kSandboxRegistry);
    EXPECT_FALSE(sb.Exists(c.module + "/KESTO.CFG")) << c.module;
  }
}

// Where DOS could not tell the folder meant from another, or could not run
// the command line or open LORD's files by their length, the install
// refuses after the listing and names what is wrong.
TEST_F(InstallTest, FoldersDosWouldMistakeOrNotReachWriteNothing) {
  const std::string tmp = sb.tmp.path;
  std::filesystem::copy(sb.Host("LORD"), sb.Host("GAME"));
  const std::string long_lord = FolderOfDosLength(70, 'L');
  std::filesystem::create_directories(sb.Host(long_lord));
  std::filesystem::copy(sb.Host("LORD"), sb.Host(long_lord));
  const std::string long_module = FolderOfDosLength(71);
  struct Case {
    std::string module;  // the module's folder on the drive
    std::string typed;   // the LORD folder typed into the cleared field
    std::string twin;    // a folder made for the case and removed after it
    std::string says;    // the problem, its rows joined by blanks
  } cases[] = {
      {"DOORS/kesto", "C:\\GAME", "DOORS/kesto",
       "Problem: the module's folder C:\\DOORS\\KESTO can't be used by DOS: (" +
           tmp + "/DOORS/kesto on this host) beside it is " + tmp +
           "/DOORS/KESTO, whose name differs only in case, and DOS can't tell "
           "which of the two is meant. Please rename one of the two. Nothing "
           "has been written."},
      {"DOORS/KESTO", "C:\\LORD", "lord",
       "Problem: the LORD folder C:\\LORD can't be used by DOS: (" + tmp +
           "/LORD on this host) beside it is " + tmp +
           "/lord, whose name differs only in case, and DOS can't tell which "
           "of the two is meant. Please rename one of the two. Nothing has "
           "been written."},
      {long_module, "C:\\GAME", "",
       "Problem: The module's command line can't be run: " +
           OnDriveC(long_module) +
           "\\KESTO.EXE has 80 characters, and DOS runs a program by a name "
           "of at most 79. Please move the module's files to a shorter path. "
           "Nothing has been written."},
      {"DOORS/KESTO", OnDriveC(long_lord), "",
       "Problem: LORD's files can't be opened: " + OnDriveC(long_lord) +
           "\\3RDPARTY.DAT has 82 characters, and DOS opens a file by a name "
           "of at most 81. Please move LORD to a shorter path. Nothing has "
           "been written."},
  };
  for (const Case& c : cases) {
    if (!c.twin.empty()) std::filesystem::create_directories(sb.Host(c.twin));
    Screen shown;
    ASSERT_NO_FATAL_FAILURE(InstallFrom(sb, c.module, c.typed, &shown));
    // The rows joined by blanks; a row that runs on to the next at column
    // 80 without one.
    std::string text;
    bool full = false;
    for (int row = 1; row <= 25; ++row) {
      std::string line = RowText(shown, row);
      line.erase(line.find_last_not_of(' ') + 1);
      if (line.starts_with("Problem:")) text.clear();
      if (!line.empty()) text += (text.empty() || full ? "" : " ") + line;
      full = line.size() == 80;
    }
    EXPECT_TRUE(text.starts_with(c.says)) << text;
    for (const std::string& game :
         {std::string("LORD"), std::string("GAME"), long_lord}) {
      EXPECT_EQ(sb.Read(game + "/3RDPARTY.DAT"), kSandboxRegistry) << game;
      EXPECT_FALSE(sb.Exists(game + "/KESTO.CFG")) << game;
    }
    EXPECT_FALSE(sb.Exists(c.module + "/KESTO.CFG")) << c.module;
    if (!c.twin.empty()) std::filesystem::remove_all(sb.Host(c.twin));
  }
}

// At the limit DOS still reaches: a LORD folder whose 3RDPARTY.DAT has 81
// characters.
TEST_F(InstallTest, ALordFolderAtTheLengthDosTakesInstalls) {
  const std::string lord = FolderOfDosLength(69);
  std::filesystem::create_directories(sb.Host(lord));
  std::filesystem::copy(sb.Host("LORD"), sb.Host(lord));
  const std::string lord_dos = OnDriveC(lord) + "\\";
  ASSERT_EQ((lord_dos + "3RDPARTY.DAT").size(), 81u);
  ScriptedTerminal term;
  StartTestConsole(term);
  term.Type("\x19" + lord_dos + "\r").Type("n").Type("x");
  InstallModule();
  EXPECT_EQ(
      sb.Read(lord + "/3RDPARTY.DAT"),
      kSandboxRegistry + std::string(HomeDir) + "KESTO.EXE *\r\nKestrovar\r\n");
}

TEST_F(InstallTest, TheRecordsHoldTheLordFolderInAbsoluteDosForm) {
  std::filesystem::create_directory_symlink(sb.Host("LORD"), sb.Host("GAME"));
  struct Case {
    std::string typed;   // into the cleared field
    std::string shown;   // row 7 from column 12
    std::string stored;  // LordDir in both records
  } cases[] = {
      {"..\\..\\lord", "..\\..\\lord", "C:\\LORD\\"},
      {sb.tmp.path + "/lord/", sb.tmp.path + "/lord/", "C:\\LORD\\"},
      {sb.tmp.path + "/GAME", sb.tmp.path + "/GAME", "C:\\GAME\\"},
      {"c:\\doors\\..\\lord\\.", "c:\\doors\\..\\lord\\.", "C:\\LORD\\"},
  };
  for (const Case& c : cases) {
    LordSandbox fresh;
    std::filesystem::create_directory_symlink(fresh.Host("LORD"),
                                              fresh.Host("GAME"));
    std::string typed = c.typed;
    if (typed.starts_with(sb.tmp.path))
      typed = fresh.tmp.path + typed.substr(sb.tmp.path.size());
    std::string shown = c.shown;
    if (shown.starts_with(sb.tmp.path))
      shown = fresh.tmp.path + shown.substr(sb.tmp.path.size());
    ScriptedTerminal term;
    StartTestConsole(term);
    LordDir = "C:\\LORD";
    HomeDir = CurrentDirectory() + "\\";
    term.Type("\x19" + typed + "\r").Type("n").Type("x");
    InstallModule();
    EXPECT_TRUE(term.keys.empty()) << typed;
    EXPECT_EQ(RowText(term.last_shown, 7).substr(0, 11 + shown.size()),
              "Directory: " + shown)
        << typed;
    // What the field offers next: the text as typed, in upper case.
    std::string offered = UpString(typed);
    if (offered.back() != '\\') offered += '\\';
    EXPECT_EQ(LordDir, offered);
    Record want = EncodeConfig({c.stored, "C:\\DOORS\\KESTO\\", TodayString()});
    for (const char* copy : {"LORD/KESTO.CFG", "DOORS/KESTO/KESTO.CFG"})
      EXPECT_EQ(fresh.Read(copy), std::string(want.begin(), want.end()))
          << typed << " " << copy;
    EXPECT_EQ(fresh.Read("LORD/3RDPARTY.DAT"),
              kSandboxRegistry + kSandboxEntry);
  }
}

}  // namespace

namespace {

// The files an install touches, as they are before it and after it.
struct InstallFiles {
  std::string registry, news, lord_record, home_record;
  std::vector<std::string> lord_names, home_names;  // folder listings
  bool operator==(const InstallFiles&) const = default;
};

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

InstallFiles FilesOf(const LordSandbox& sb) {
  auto read = [&](const char* f) {
    return sb.Exists(f) ? sb.Read(f) : std::string("(none)");
  };
  return {read("LORD/3RDPARTY.DAT"), read("LORD/lognow.txt"),
          read("LORD/KESTO.CFG"),    read("DOORS/KESTO/KESTO.CFG"),
          Names(sb.Host("LORD")),    Names(sb.Host("DOORS/KESTO"))};
}

std::string ScreenText(const Screen& s) {
  std::string text;
  for (int row = 1; row <= 25; ++row) text += RowText(s, row) + "\n";
  return text;
}

// The whole install, Enter at every question; the run-time error's code, or
// 0 when it returned.
int RunInstall(ScriptedTerminal& term) {
  StartTestConsole(term);
  LordDir = "C:\\LORD";
  term.Type("\r\r").Type("x");
  try {
    InstallModule();
  } catch (const ProgramEnd& end) {
    EXPECT_FALSE(end.message.empty());
    return end.exit_code;
  }
  return 0;
}

}  // namespace

// Every write, sync, close and rename of each file the install changes fails
// in turn, and every open: the install is then wholly done or wholly absent,
// with no temporary file left, and the next install succeeds.
TEST_F(InstallTest, FaultTable) {
  struct Fault {
    HostOp op;
    int err;
  } faults[] = {
      {HostOp::kOpen, EROFS},          {HostOp::kOpen, EACCES},
      {HostOp::kWrite, ENOSPC},        {HostOp::kWrite, EIO},
      {HostOp::kFsync, ENOSPC},        {HostOp::kFsync, EIO},
      {HostOp::kClose, EIO},           {HostOp::kClose, ENOSPC},
      {HostOp::kRename, EIO},          {HostOp::kRename, ENOSPC},
      {HostOp::kRenameNoReplace, EIO}, {HostOp::kSyncDir, EIO},
      {HostOp::kFtruncate, EIO},
  };
  const char* files[] = {"LORD/3RDPARTY.DAT", "LORD/KESTO.", "KESTO/KESTO.",
                         "LORD/lognow.txt"};
  // Once with no record anywhere, once with an old one in the LORD folder
  // that must come back as it was, permissions and all.
  for (bool old_record : {false, true}) {
    for (const char* file : files) {
      for (const Fault& fault : faults) {
        for (int skip = 0;; ++skip) {
          const std::string row =
              std::string(file) + " " + HostOpName(fault.op) + " " +
              std::strerror(fault.err) + " #" + std::to_string(skip) +
              (old_record ? " (old record)" : "");
          LordSandbox fresh;
          if (old_record) {
            fresh.Write("LORD/KESTO.CFG", "an old record");
            std::filesystem::permissions(fresh.Host("LORD/KESTO.CFG"),
                                         std::filesystem::perms(0640));
          }
          const InstallFiles before = FilesOf(fresh);
          ScriptedTerminal term;
          int code = 0;
          bool hit = false;
          {
            FaultyHostFs faulty;
            faulty.FailNext(fault.op, fault.err, skip, file);
            code = RunInstall(term);
            hit = faulty.faults.empty();
          }
          if (!hit) break;  // no such call: the next file or fault
          const std::string screen = ScreenText(TheConsole().screen);
          const InstallFiles after = FilesOf(fresh);
          const bool complete =
              screen.find("Installation Complete!") != std::string::npos;
          const bool news_fault = std::string(file) == "LORD/lognow.txt";
          if (complete || (news_fault && code != 0)) {
            // Installed; a fault that did no harm (the close of a file only
            // read) or one in the news, which is cut back.
            EXPECT_EQ(after.registry, before.registry + kSandboxEntry) << row;
            EXPECT_EQ(after.home_record.size(), 768u) << row;
            EXPECT_EQ(after.lord_record, after.home_record) << row;
            const bool announced =
                screen.find("Announcing the Kestrovar") != std::string::npos;
            EXPECT_EQ(after.news, announced ? before.news + kNews : before.news)
                << row;
            EXPECT_TRUE(news_fault || announced) << row << "\n" << screen;
          } else {
            EXPECT_EQ(after, before) << row << "\n" << screen;
            if (code == 0) {  // refused before anything was written
              EXPECT_TRUE(screen.find("Problem:") != std::string::npos ||
                          screen.find("It appears that") != std::string::npos)
                  << row << "\n"
                  << screen;
            }
          }
          if (old_record && after.lord_record == before.lord_record) {
            EXPECT_EQ(std::filesystem::status(fresh.Host("LORD/KESTO.CFG"))
                          .permissions(),
                      std::filesystem::perms(0640))
                << row;
          }
          if (code != 0) {
            // The close of a file only read counts as no write.
            const bool writes = fault.op == HostOp::kWrite ||
                                fault.op == HostOp::kFsync ||
                                fault.op == HostOp::kSyncDir;
            const int as_write = DosErrorOf(fault.err, IoKind::kWrite);
            const int as_other = DosErrorOf(fault.err, IoKind::kOther);
            if (fault.op == HostOp::kClose) {
              EXPECT_TRUE(code == as_write || code == as_other) << row;
            } else {
              EXPECT_EQ(code, writes ? as_write : as_other) << row;
            }
          }
          // With the fault gone, the install goes through, or (when it
          // stood already) is refused as a second one.
          ScriptedTerminal again;
          EXPECT_EQ(RunInstall(again), 0) << row;
          const std::string second = ScreenText(TheConsole().screen);
          EXPECT_TRUE(second.find("Installation Complete!") !=
                          std::string::npos ||
                      second.find("STOP!!!") != std::string::npos)
              << row << "\n"
              << second;
          EXPECT_EQ(fresh.Read("LORD/3RDPARTY.DAT"),
                    std::string(kSandboxRegistry) + kSandboxEntry)
              << row;
          EXPECT_EQ(fresh.Read("LORD/KESTO.CFG").size(), 768u) << row;
          EXPECT_EQ(FilesOf(fresh).lord_names.size(), 5u)
              << row;  // nothing left over
        }
      }
    }
  }
}

// The listing and the check before writing read the locked registry once:
// a read that fails part way ends the program with that read's run-time
// error once the screen shows the names read so far, before anything is
// written, and the install then goes through.
TEST_F(InstallTest, ARegistryReadFailingPartWayEndsBeforeAnythingIsWritten) {
  for (int skip : {0, 1, 4}) {
    LordSandbox fresh;
    // Over 64 kB, so that it is read in several blocks.
    std::string registry = kSandboxRegistry;
    for (int i = 0; i < 3000; ++i)
      registry += "C:\\M" + std::to_string(i) + ".EXE\r\nModule " +
                  std::to_string(i) + "\r\n";
    fresh.Write("LORD/3RDPARTY.DAT", registry);
    const InstallFiles before = FilesOf(fresh);
    ScriptedTerminal term;
    int code = 0;
    {
      FaultyHostFs faulty;
      faulty.FailNext(HostOp::kRead, EIO, skip, "3RDPARTY");
      code = RunInstall(term);
      EXPECT_TRUE(faulty.faults.empty()) << skip;
    }
    EXPECT_EQ(code, DosErrorOf(EIO, IoKind::kRead)) << skip;
    // The reads come in blocks of 4 kB, doubling up to 64 kB: the names
    // listed are those whose line end (and the character after it) came
    // before the read that failed.
    const std::size_t read = 4096 * ((std::size_t{1} << skip) - 1);
    std::string last = "Current List of IGM's", next = "Module 0";
    for (int i = 0; i < 3000; ++i) {
      const std::string name = "Module " + std::to_string(i);
      if (registry.find("\n" + name + "\r\n") + name.size() + 2 >= read) {
        next = name + " ";
        break;
      }
      last = name + " ";
    }
    const std::string screen = ScreenText(TheConsole().screen);
    EXPECT_NE(screen.find(last), std::string::npos) << skip << "\n" << screen;
    EXPECT_EQ(screen.find(next), std::string::npos) << skip << "\n" << screen;
    EXPECT_EQ(screen.find("Installation Complete!"), std::string::npos);
    EXPECT_EQ(FilesOf(fresh), before) << skip;
    ScriptedTerminal again;
    EXPECT_EQ(RunInstall(again), 0) << skip;
    EXPECT_EQ(fresh.Read("LORD/3RDPARTY.DAT"), registry + kSandboxEntry)
        << skip;
  }
}

// A folder that can't be listed to find a name in (LORD.EXE spelt lord.exe
// on the host) is that error, with its code, and not the wrong directory.
TEST_F(InstallTest, AFolderThatCannotBeListedIsNamedWithItsError) {
  struct Case {
    int err;
    std::string said;
  } cases[] = {
      {EMFILE, "too many open files (code 4)"},
      {ENFILE, "too many open files (code 4)"},
      {ENOMEM, "not enough memory (code 8)"},
      {EIO, "hardware failure (code 162)"},
      {EACCES, "access denied (code 5)"},
  };
  for (const Case& c : cases) {
    LordSandbox fresh;
    std::filesystem::rename(fresh.Host("LORD/LORD.EXE"),
                            fresh.Host("LORD/lord.exe"));
    const InstallFiles before = FilesOf(fresh);
    ScriptedTerminal term;
    SetOutcome(Outcome::kDone);
    {
      FaultyHostFs faulty;
      faulty.FailAlways(HostOp::kListDir, c.err);
      EXPECT_EQ(RunInstall(term), 0) << c.said;
    }
    const std::string screen = ScreenText(TheConsole().screen);
    EXPECT_NE(screen.find(
                  Pad("Problem:") + "\n" +
                  Pad("The folder C:\\LORD\\ can't be read: " + c.said + ".") +
                  "\n" + Pad("Nothing has been written.")),
              std::string::npos)
        << c.said << "\n"
        << screen;
    EXPECT_EQ(screen.find("File NOT found"), std::string::npos) << c.said;
    EXPECT_EQ(
        OutcomeExitCode(),
        static_cast<int>(OutcomeOfDosError(DosErrorOf(c.err, IoKind::kOther))))
        << c.said;
    EXPECT_EQ(FilesOf(fresh), before) << c.said;
  }
}

// The install reads its entry back as LORD will before it counts as done:
// when that read fails or no longer finds the entry, everything is taken
// back and the sysop is told.
TEST_F(InstallTest, AnEntryThatDoesNotReadBackIsTakenBack) {
  struct Case {
    const char* what;
    std::function<void(FaultyHostFs&, const std::string& registry)> at_read;
  } cases[] = {
      {"the read fails",
       [](FaultyHostFs& f, const std::string&) {
         f.FailNext(HostOp::kRead, EIO, 0, "3RDPARTY");
       }},
      {"the entry is gone",
       [](FaultyHostFs&, const std::string& registry) {
         std::filesystem::resize_file(registry,
                                      std::string(kSandboxRegistry).size());
       }},
  };
  for (const Case& c : cases) {
    LordSandbox fresh;
    const InstallFiles before = FilesOf(fresh);
    ScriptedTerminal term;
    SetOutcome(Outcome::kDone);
    {
      FaultyHostFs faulty;
      bool hit = false;
      // The read-back comes right after the append is synced.
      faulty.before_call = [&](HostOp op, const std::string& path) {
        if (!path.ends_with("/3RDPARTY.DAT")) return;
        if (op == HostOp::kFsync && !hit) {
          hit = true;
          c.at_read(faulty, path);
        }
      };
      EXPECT_EQ(RunInstall(term), 0) << c.what;
      EXPECT_TRUE(hit) << c.what;
    }
    const std::string screen = ScreenText(TheConsole().screen);
    EXPECT_NE(screen.find(
                  Pad("The new entry could not be read back from "
                      "3RDPARTY.DAT, so the install") +
                  "\n" + Pad("has been taken back. Nothing has been changed.")),
              std::string::npos)
        << c.what << "\n"
        << screen;
    EXPECT_EQ(OutcomeExitCode(), static_cast<int>(Outcome::kUnusable))
        << c.what;
    EXPECT_EQ(FilesOf(fresh), before) << c.what;
  }
}

// LORD and the module may run under other accounts: a new record gets the
// mode of every new file, 0666 less the umask, not the 0600 of the
// temporary file it was written as.
TEST_F(InstallTest, NewRecordsTakeTheModeOfEveryNewFile) {
  for (mode_t mask : {022, 002}) {
    LordSandbox fresh;
    ScriptedTerminal term;
    const mode_t was = ::umask(mask);
    const int code = RunInstall(term);
    ::umask(was);
    ASSERT_EQ(code, 0);
    for (const char* copy : {"LORD/KESTO.CFG", "DOORS/KESTO/KESTO.CFG"}) {
      struct stat st;
      ASSERT_EQ(::stat(fresh.Host(copy).c_str(), &st), 0) << copy;
      EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask)
          << copy << ", umask 0" << std::oct << mask;
    }
  }
}

// HomeDir + "KESTO.EXE *" fills a line of 255 characters at a module folder
// of 244: the install takes it and refuses one more, and --check draws the
// line at the same place.
TEST_F(InstallTest, TheLongestModuleFolderIsTheSameForTheInstallAndTheCheck) {
  struct Case {
    std::size_t length;  // of HomeDir
    bool fits;
  } cases[] = {{kLongestDosProgramName - 9, true},
               {kLongestDosProgramName - 8, false},
               {kLongestHomeDir, false},
               {kLongestHomeDir + 1, false}};
  for (const Case& c : cases) {
    LordSandbox fresh;
    // "C:\DOORS", then a backslash and 8.3 names, a backslash at the end.
    std::string module = "DOORS";
    for (std::size_t rest = c.length - 9; rest > 0;) {
      std::size_t name = std::min<std::size_t>(8, rest - 1);
      if (rest - 1 - name == 1) --name;  // no room left for a name after it
      module += "/" + std::string(name, 'D');
      rest -= 1 + name;
    }
    std::optional<ScopedCurrentDir> cwd;
    ASSERT_NO_FATAL_FAILURE(StartIn(fresh, module, cwd));
    ASSERT_EQ(HomeDir.size(), c.length);

    ScriptedTerminal term;
    EXPECT_EQ(RunInstall(term), 0) << c.length;
    const std::string screen = ScreenText(TheConsole().screen);
    EXPECT_EQ(screen.find("Installation Complete!") != std::string::npos,
              c.fits)
        << c.length << "\n"
        << screen;
    EXPECT_EQ(fresh.Read("LORD/3RDPARTY.DAT"),
              kSandboxRegistry +
                  (c.fits ? HomeDir + "KESTO.EXE *\r\nKestrovar\r\n" : ""))
        << c.length;

    // Too long for DOS to run, or for a line of 3RDPARTY.DAT.
    bool too_long = false;
    for (const Finding& f : CheckInstallation({"C:\\LORD", {}, {}}))
      too_long = too_long || f.code == "command-too-long-for-dos" ||
                 f.code == "home-dir-too-long";
    EXPECT_EQ(too_long, !c.fits) << c.length;
  }
}

TEST_F(InstallTest, ARegistryThatWouldNotReadTheEntryIsRefusedUnchanged) {
  struct Case {
    const char* what;
    std::string registry;
    std::vector<std::string> message;  // from row 13, after the list
  } cases[] = {
      {"Unix line ends",
       "C:\\A\\A.EXE *\nA\n",
       {"Problem:",
        "3RDPARTY.DAT has Unix line ends (LF): LORD reads the whole file as "
        "one line.",
        "Convert it to DOS line ends (CR LF), for example with unix2dos, and "
        "install",
        "again.", "Nothing has been written."}},
      {"an odd line count",
       std::string(kSandboxRegistry) + "\r\n",
       {"Problem:",
        "3RDPARTY.DAT has an odd number of lines outside comments: line 7 \"\" "
        "has no",
        "partner, so LORD would pair the new entry's lines wrongly. Give that "
        "line its",
        "missing partner or remove it, and install again.",
        "Nothing has been written."}},
      {"a byte order mark",
       "\xEF\xBB\xBF" + std::string(kSandboxRegistry),
       {"Problem:",
        "3RDPARTY.DAT begins with a byte order mark (EF BB BF): LORD reads it "
        "as part of",
        "the first line. Save the file as plain DOS text without it and "
        "install again.",
        "Nothing has been written."}},
      {"text behind a Ctrl-Z",
       std::string(kSandboxRegistry) + "\x1a" + std::string(130, '-'),
       {"Problem:",
        "3RDPARTY.DAT has 130 bytes behind an end-of-file mark (Ctrl-Z), which "
        "LORD",
        "never reads, and the new entry would land behind the mark. Remove the "
        "Ctrl-Z",
        "(or the text behind it) and install again.",
        "Nothing has been written."}},
  };
  for (const Case& c : cases) {
    LordSandbox fresh;
    fresh.Write("LORD/3RDPARTY.DAT", c.registry);
    ScriptedTerminal term;
    RunInstall(term);
    const Screen& s = term.last_shown;
    // The list has as many rows as LORD reads entries.
    int row = 11;
    while (row < 25 && !RowText(s, row).starts_with("Problem:")) ++row;
    for (const std::string& line : c.message)
      EXPECT_EQ(RowText(s, row++), Pad(line)) << c.what << "\n"
                                              << ScreenText(s);
    EXPECT_EQ(RowText(s, row + 1), Pad("<MORE>")) << c.what;
    EXPECT_EQ(fresh.Read("LORD/3RDPARTY.DAT"), c.registry) << c.what;
    EXPECT_FALSE(fresh.Exists("LORD/KESTO.CFG")) << c.what;
    EXPECT_FALSE(fresh.Exists("DOORS/KESTO/KESTO.CFG")) << c.what;
    EXPECT_EQ(fresh.Read("LORD/lognow.txt"), kSandboxNews) << c.what;
  }
}

TEST_F(InstallTest, ALockedRegistryIsWaitedForThenLeftAlone) {
  FileLock other;
  ASSERT_EQ(LockFile(other, "C:\\LORD\\3RDPARTY.DAT", 0, PauseForLock), 0);
  RunInstall(term);
  EXPECT_EQ(term.slept_ms, 10000);
  const Screen& s = term.last_shown;
  EXPECT_EQ(RowText(s, 8), Pad("Another program is changing 3RDPARTY.DAT right "
                               "now, so nothing"));
  EXPECT_EQ(RowText(s, 11), Pad("<MORE>"));
  EXPECT_EQ(sb.Read("LORD/3RDPARTY.DAT"), kSandboxRegistry);
  EXPECT_FALSE(sb.Exists("LORD/KESTO.CFG"));
}

TEST_F(InstallTest, AFolderThatTakesNoRecordIsNamedBeforeAnythingIsWritten) {
  std::filesystem::create_directory(sb.Host("DOORS/KESTO/KESTO.CFG"));
  RunInstall(term);
  const std::string screen = ScreenText(term.last_shown);
  EXPECT_NE(screen.find("Problem:"), std::string::npos) << screen;
  EXPECT_NE(screen.find("C:\\DOORS\\KESTO\\KESTO.CFG can't be written: access "
                        "denied (code 5)."),
            std::string::npos)
      << screen;
  EXPECT_EQ(sb.Read("LORD/3RDPARTY.DAT"), kSandboxRegistry);
  EXPECT_FALSE(sb.Exists("LORD/KESTO.CFG"));
}

namespace {

// A record that is a link is replaced as the name it is, never written
// through; an install that fails after that puts the link back as it was.
TEST_F(InstallTest, ARecordThatIsALinkIsReplacedAndPutBackOnAFailure) {
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "the install fails" : "the install goes through");
    LordSandbox sb;
    HomeDir = CurrentDirectory() + "\\";
    std::filesystem::create_directories(sb.Host("shared"));
    sb.Write("shared/KESTO.CFG", "shared record");
    std::filesystem::create_symlink(sb.Host("shared/KESTO.CFG"),
                                    sb.Host("LORD/KESTO.CFG"));
    ScriptedTerminal term;
    int code = 0;
    {
      FaultyHostFs faulty;
      // The registry's entry comes after the records: its sync fails.
      if (fails) faulty.FailNext(HostOp::kFsync, EIO, 0, "3RDPARTY");
      code = RunInstall(term);
    }
    EXPECT_EQ(code, fails ? DosErrorOf(EIO, IoKind::kWrite) : 0);
    EXPECT_EQ(sb.Read("shared/KESTO.CFG"), "shared record");
    const std::filesystem::path record = sb.Host("LORD/KESTO.CFG");
    EXPECT_EQ(std::filesystem::is_symlink(record), fails);
    if (fails) {
      EXPECT_EQ(std::filesystem::read_symlink(record),
                sb.Host("shared/KESTO.CFG"));
    } else {
      EXPECT_EQ(sb.Read("LORD/KESTO.CFG").size(), 768u);
    }
    EXPECT_EQ(sb.Read("LORD/3RDPARTY.DAT"),
              fails ? std::string(kSandboxRegistry)
                    : std::string(kSandboxRegistry) + kSandboxEntry);
  }
}

}  // namespace
