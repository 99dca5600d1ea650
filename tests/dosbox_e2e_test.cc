// Installs and uninstalls driven in tmux, then DOS's own view of what they
// wrote: DOSBox, mounting the same folders as the drive settings, runs the
// registered command line, looks for the folders of the install record and
// reads the registry.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "install/check.h"
#include "install/install_record.h"
#include "tests/support/dosbox.h"
#include "tests/support/dosbox_mount_cases.h"
#include "tests/support/drive_settings.h"
#include "tests/support/lord_sandbox.h"
#include "tests/support/run_program.h"
#include "tests/support/sandbox_session.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux.h"

namespace {

namespace fs = std::filesystem;

// One game and module laid out on the host, and how the program is started.
struct Layout {
  std::string lord = "LORD";           // the LORD folder below the root
  std::string module = "DOORS/KESTO";  // where the program starts
  bool lower_case_files = false;
  std::map<char, std::string> drives{};  // KESTO_DRIVE_x, below the root
  // What DOSBox mounts (below the root); empty: the same as `drives`.
  std::map<char, std::string> mounts{};
  std::vector<std::string> args{};  // the program's arguments
  std::string typed{};  // typed into the cleared field; empty: Enter
  // A DOSBox configuration that both the program (--dosbox-conf) and DOSBox
  // run; empty: DOSBox mounts `mounts`.
  std::string conf{};
};

struct DosboxE2eTest : ::testing::Test {
  void SetUp() override {
    if (DosboxProgram().empty())
      GTEST_SKIP() << "dosbox is not installed (scripts/setup installs it): "
                      "DOS's view of the files is not checked";
    std::string why;
    if (!BuildDosPrograms(reader.path, &why))
      GTEST_SKIP() << "the DOS reader of 3RDPARTY.DAT can't be built: " << why;
  }

  // DOSBox on the layout's drives, the reader on Y:, running `lines`.
  testing::AssertionResult Dos(const Layout& layout,
                               const std::vector<std::string>& lines,
                               const std::string& results) {
    fs::copy_file(reader.path + "/READER.COM", results + "/READER.COM");
    return RunDosboxConf(
        layout.conf.empty() ? MountLines(Mounts(layout)) : layout.conf, lines,
        results);
  }

  std::string Host(const std::string& relative) const {
    return relative.empty() ? root.path : root.path + "/" + relative;
  }

  // Lays out the game and the module; the stand-in KESTO.EXE goes into the
  // module's folder.
  void LayOut(const Layout& layout) {
    fs::create_directories(Host(layout.lord));
    fs::create_directories(Host(layout.module));
    const bool lower = layout.lower_case_files;
    WriteFileBytes(Host(layout.lord) + (lower ? "/lord.exe" : "/LORD.EXE"), "");
    WriteFileBytes(Host(layout.lord) + (lower ? "/lord.dat" : "/LORD.DAT"), "");
    WriteFileBytes(
        Host(layout.lord) + (lower ? "/3rdparty.dat" : "/3RDPARTY.DAT"),
        kSandboxRegistry);
    WriteFileBytes(Host(layout.lord) + "/lognow.txt", kSandboxNews);
    WriteFileBytes(Host(layout.module) + (lower ? "/kesto.exe" : "/KESTO.EXE"),
                   std::string_view(kStandInKesto, kStandInKestoSize));
  }

  // The host file `name` in folder `relative`, whatever its case.
  std::string Find(const std::string& relative, const std::string& name) {
    for (const auto& entry : fs::directory_iterator(Host(relative))) {
      std::string file = entry.path().filename();
      if (file.size() != name.size()) continue;
      bool same = true;
      for (std::size_t i = 0; i < file.size(); ++i)
        same = same && std::toupper(static_cast<unsigned char>(file[i])) ==
                           std::toupper(static_cast<unsigned char>(name[i]));
      if (same) return entry.path();
    }
    return {};
  }

  // The drives as DOSBox mounts them.
  std::map<char, std::string> Mounts(const Layout& layout) {
    std::map<char, std::string> mounts{};
    for (const auto& [drive, folder] :
         layout.mounts.empty() ? layout.drives : layout.mounts)
      mounts[drive] = Host(folder);
    return mounts;
  }

  // The program's arguments: the layout's, and its DOSBox configuration.
  std::vector<std::string> ProgramArgs(const Layout& layout) {
    std::vector<std::string> args = layout.args;
    if (!layout.conf.empty()) {
      WriteFileBytes(Host("dosbox.conf"), layout.conf);
      args.insert(args.begin(), {"--dosbox-conf", Host("dosbox.conf")});
    }
    return args;
  }

  void Start(const Layout& layout, const std::string& cwd) {
    TmuxStart start{.command = {KESTOCFG_BINARY}, .cwd = cwd};
    for (const std::string& arg : ProgramArgs(layout))
      start.command.push_back(arg);
    for (const auto& [drive, folder] : layout.drives)
      start.env.push_back({std::string("KESTO_DRIVE_") + drive, Host(folder)});
    StartSession(session, start);
    ASSERT_TRUE(
        WaitForSteadyScreen(session, AnyRow(kMenuPrompt), "the main menu"));
  }

  // Menu choice I with the layout's LORD folder; returns the screen that
  // ends the install: the announce question, or a refusal's pause.
  PaneScreen Install(const Layout& layout) {
    SendText(session, "i");
    EXPECT_TRUE(WaitForSteadyScreen(session, AnyRow("Directory: "), "field"));
    if (!layout.typed.empty()) {
      SendKeys(session, {"C-y"});
      SendText(session, layout.typed);
    }
    SendKeys(session, {"Enter"});
    PaneScreen s;
    EXPECT_TRUE(WaitForSteadyScreen(
        session,
        [](const PaneScreen& p) {
          return RowStartingWith(p, "  daily happenings? [Y] ") != 0 ||
                 RowStartingWith(p, "<MORE>") != 0;
        },
        "the end of the install", &s));
    return s;
  }

  void BackToMenu() {
    SendText(session, "x");
    ASSERT_TRUE(
        WaitForSteadyScreen(session, AnyRow(kMenuPrompt), "the main menu"));
  }

  // DOS runs the command line of the registry's entry, finds the record's
  // folders and reads the registry as the host holds it.
  void ExpectDosRunsTheModule(const Layout& layout) {
    const std::string registry =
        ReadFileBytes(Find(layout.lord, "3RDPARTY.DAT"));
    const std::string entry_end = "\r\nKestrovar\r\n";
    ASSERT_TRUE(registry.ends_with(entry_end)) << registry;
    std::string body = registry.substr(0, registry.size() - entry_end.size());
    const std::string command = body.substr(body.rfind("\r\n") + 2);
    const std::string record = ReadFileBytes(Find(layout.module, "KESTO.CFG"));
    ASSERT_EQ(ReadFileBytes(Find(layout.lord, "KESTO.CFG")), record);
    Record bytes{};
    ASSERT_EQ(record.size(), bytes.size());
    std::copy(record.begin(), record.end(), bytes.begin());
    const ConfigRecord config = DecodeConfig(bytes);

    // LORD reads its registry in its own folder.
    std::string lord_folder = config.LordDir.substr(2);
    if (lord_folder.size() > 1) lord_folder.pop_back();
    TempDir results;
    ASSERT_TRUE(Dos(
        layout,
        {"@echo off", config.LordDir.substr(0, 2), "cd " + lord_folder,
         "y:\\reader.com 3RDPARTY.DAT",
         "if exist " + config.LordDir + "LORD.EXE echo LORD>> Y:\\FOUND.TXT",
         "if exist " + config.ModuleDir +
             "KESTO.EXE echo MODULE>> Y:\\FOUND.TXT",
         "type " + config.LordDir + "3RDPARTY.DAT> Y:\\TYPE.TXT"},
        results.path));
    EXPECT_EQ(ReadFileBytes(results.path + "/READER.TXT"),
              "OPEN 0\r\nENTRY " + command + "\r\nEXEC 0\r\nSHELL 0\r\n");
    // What the stand-in wrote when run by EXEC, and through COMMAND.COM.
    for (const char* ran : {"/RAN1.TXT", "/RAN.TXT"}) {
      EXPECT_TRUE(fs::exists(results.path + ran))
          << "DOS did not run " << command << " (" << ran << ")";
      if (fs::exists(results.path + ran)) {
        EXPECT_EQ(ReadFileBytes(results.path + ran), " *");
      }
    }
    EXPECT_EQ(ReadFileBytes(results.path + "/FOUND.TXT"), "LORD\r\nMODULE\r\n")
        << config.LordDir << " " << config.ModuleDir;
    EXPECT_EQ(ReadFileBytes(results.path + "/TYPE.TXT"), registry);
  }

  // After the uninstall, DOS's copy of the registry is the one from before
  // the install.
  void ExpectDosReadsTheOldRegistry(const Layout& layout,
                                    const std::string& lord_dir) {
    TempDir results;
    ASSERT_TRUE(
        Dos(layout,  // COPY in DOSBox 0.74 overruns a buffer of its own on a
                     // source name of 81 characters, and DOSBox ends.
            {"@echo off", "type " + lord_dir + "3RDPARTY.DAT> Y:\\REG.DAT"},
            results.path));
    EXPECT_EQ(ReadFileBytes(results.path + "/REG.DAT"), kSandboxRegistry);
  }

  // The whole road: install, DOS runs the module, uninstall, DOS reads the
  // registry of before. `lord_dir` is the LORD folder in DOS form.
  void InstallRunUninstall(const Layout& layout, const std::string& lord_dir,
                           const std::string& cwd = "",
                           const std::function<void()>& installed = {}) {
    LayOut(layout);
    ASSERT_NO_FATAL_FAILURE(
        Start(layout, cwd.empty() ? Host(layout.module) : cwd));
    PaneScreen s = Install(layout);
    ASSERT_NE(RowStartingWith(s, "  daily happenings? [Y] "), 0)
        << DumpScreen(s);
    SendText(session, "n");
    ASSERT_TRUE(WaitForSteadyScreen(session, AnyRow("Installation Complete!"),
                                    "the install's end"));
    ASSERT_NO_FATAL_FAILURE(BackToMenu());
    ASSERT_NO_FATAL_FAILURE(ExpectDosRunsTheModule(layout));
    if (installed) {
      ASSERT_NO_FATAL_FAILURE(installed());
    }

    SendText(session, "u");
    ASSERT_TRUE(
        WaitForSteadyScreen(session, AnyRow("Are you sure"), "question"));
    SendText(session, "y");
    ASSERT_TRUE(WaitForSteadyScreen(
        session, AnyRow("Searching 3RDPARTY.DAT for lines to remove.....Done."),
        "the registry rewritten"));
    SendText(session, "x");
    ASSERT_TRUE(WaitForSteadyScreen(session, AnyRow("Please Choose [N]? "),
                                    "the question about the files"));
    SendText(session, "n");
    ASSERT_TRUE(
        WaitForSteadyScreen(session, AnyRow(kMenuPrompt), "the main menu"));
    SendText(session, "e");
    int code = -1;
    ASSERT_TRUE(WaitForExit(session, &code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Find(layout.module, "KESTO.CFG"), "");
    ASSERT_NO_FATAL_FAILURE(ExpectDosReadsTheOldRegistry(layout, lord_dir));
  }

  // An install refused with a row starting `problem`, which writes
  // nothing; DOS indeed can't use what it would have written: `dos` are
  // batch lines that run its command line or look for its folder, and must
  // neither start the stand-in nor write Y:\FOUND.TXT.
  void ExpectRefused(const Layout& layout, const std::string& problem,
                     const std::vector<std::string>& dos) {
    LayOut(layout);
    ASSERT_NO_FATAL_FAILURE(Start(layout, Host(layout.module)));
    PaneScreen s = Install(layout);
    ASSERT_NE(RowStartingWith(s, problem), 0) << DumpScreen(s);
    // The screen of a folder without LORD's files says so in its own words.
    if (!problem.starts_with("It appears that")) {
      EXPECT_NE(RowStartingWith(s, "Nothing has been written."), 0)
          << DumpScreen(s);
    }
    ASSERT_NO_FATAL_FAILURE(BackToMenu());
    SendText(session, "e");
    int code = -1;
    ASSERT_TRUE(WaitForExit(session, &code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadFileBytes(Find(layout.lord, "3RDPARTY.DAT")),
              kSandboxRegistry);
    EXPECT_EQ(ReadFileBytes(Find(layout.lord, "lognow.txt")), kSandboxNews);
    EXPECT_EQ(Find(layout.lord, "KESTO.CFG"), "");
    EXPECT_EQ(Find(layout.module, "KESTO.CFG"), "");

    if (dos.empty()) return;
    TempDir results;
    std::vector<std::string> lines = {"@echo off"};
    lines.insert(lines.end(), dos.begin(), dos.end());
    ASSERT_TRUE(Dos(layout, lines, results.path));
    EXPECT_FALSE(fs::exists(results.path + "/RAN.TXT"));
    EXPECT_FALSE(fs::exists(results.path + "/RAN1.TXT"));
    if (fs::exists(results.path + "/FOUND.TXT")) {
      EXPECT_EQ(ReadFileBytes(results.path + "/FOUND.TXT"), "");
    }
  }

  TempDir root;
  TempDir reader;
  TmuxSession session;
};

TEST_F(DosboxE2eTest, PlainInstall) {
  InstallRunUninstall({.drives = {{'C', ""}}}, "C:\\LORD\\");
}

TEST_F(DosboxE2eTest, MixedCaseHostNames) {
  InstallRunUninstall(
      {.lord = "Lord", .module = "Doors/Kesto", .drives = {{'C', ""}}},
      "C:\\LORD\\");
}

TEST_F(DosboxE2eTest, LowerCaseFiles) {
  InstallRunUninstall({.lower_case_files = true, .drives = {{'C', ""}}},
                      "C:\\LORD\\");
}

TEST_F(DosboxE2eTest, TwoDrives) {
  InstallRunUninstall({.lord = "d/GAMES/LORD",
                       .module = "c/DOORS/KESTO",
                       .drives = {{'C', "c"}, {'D', "d"}},
                       .typed = "D:\\GAMES\\LORD"},
                      "D:\\GAMES\\LORD\\");
}

TEST_F(DosboxE2eTest, ModuleFolderThroughAnEightThreeNamedLink) {
  Layout layout{.module = "DOORS/kestrovar_module", .drives = {{'C', ""}}};
  fs::create_directories(Host("DOORS"));
  fs::create_directory_symlink(Host("DOORS/kestrovar_module"),
                               Host("DOORS/KESTO"));
  InstallRunUninstall(layout, "C:\\LORD\\", Host("DOORS/KESTO"));
}

TEST_F(DosboxE2eTest, HostPathTypedAtThePrompt) {
  InstallRunUninstall({.drives = {{'C', ""}}, .typed = root.path + "/lord"},
                      "C:\\LORD\\");
}

TEST_F(DosboxE2eTest, DrivesFromTheDosboxConfiguration) {
  WriteFileBytes(Host("dosbox.conf"),
                 "[sdl]\nfullscreen=false\n[autoexec]\nmount c \"" + Host("c") +
                     "\" -freesize 100\nmount d ~/nowhere\nc:\n");
  InstallRunUninstall({.lord = "c/LORD",
                       .module = "c/DOORS/KESTO",
                       .mounts = {{'C', "c"}},
                       .args = {"--dosbox-conf", Host("dosbox.conf")}},
                      "C:\\LORD\\");
}

TEST_F(DosboxE2eTest, RefusedAModuleFolderNameTooLong) {
  ExpectRefused(
      {.module = "DOORS/KESTROVAR", .drives = {{'C', ""}}},
      "Problem: the module's folder C:\\DOORS\\KESTROVAR can't be used by DOS",
      {"C:\\DOORS\\KESTROVAR\\KESTO.EXE *",
       "if exist C:\\DOORS\\KESTROVAR\\KESTO.EXE echo MODULE>> Y:\\FOUND.TXT"});
}

TEST_F(DosboxE2eTest, RefusedASpaceInTheModuleFolder) {
  ExpectRefused(
      {.module = "DOORS/KESTO MOD", .drives = {{'C', ""}}},
      "Problem: the module's folder C:\\DOORS\\KESTO MOD can't be used by DOS",
      {"C:\\DOORS\\KESTO MOD\\KESTO.EXE *"});
}

TEST_F(DosboxE2eTest, RefusedANonAsciiModuleFolder) {
  ExpectRefused({.module = "DOORS/Caf\u00e9", .drives = {{'C', ""}}},
                "Problem: the module's folder C:\\DOORS\\CAF\u00e9 can't be "
                "used by DOS",
                {"C:\\DOORS\\CAF\x82\\KESTO.EXE *",
                 "if exist C:\\DOORS\\CAF\x82\\KESTO.EXE echo MODULE>> "
                 "Y:\\FOUND.TXT"});
}

TEST_F(DosboxE2eTest, RefusedALordFolderNameTooLong) {
  ExpectRefused(
      {.lord = "lord_game", .drives = {{'C', ""}}, .typed = "C:\\LORD_GAME"},
      "Problem: the LORD folder C:\\LORD_GAME can't be used by DOS",
      {"if exist C:\\LORD_GAME\\LORD.EXE echo LORD>> Y:\\FOUND.TXT"});
}

TEST_F(DosboxE2eTest, RefusedALordFolderOnNoDrive) {
  Layout layout{.lord = "outside/LORD",
                .module = "c/DOORS/KESTO",
                .drives = {{'C', "c"}}};
  layout.typed = Host("outside/LORD");
  ExpectRefused(layout, "Problem: the LORD folder " + Host("outside/LORD"), {});
}

// The DOS reader reads 3RDPARTY.DAT as LORD does: a line ends at CR and
// an LF right after it, a lone LF is part of the line, comment lines pass,
// and a Ctrl-Z ends the file.
TEST_F(DosboxE2eTest, TheDosReaderReadsTheRegistryAsLordDoes) {
  const Layout layout{.drives = {{'C', ""}}};
  LayOut(layout);
  WriteFileBytes(Host("LORD/3RDPARTY.DAT"),
                 "C:\\A\\A.EXE\nKestrovar\r\nA\r\n;\r\n"
                 "C:\\DOORS\\KESTO\\KESTO.EXE *\r\nKestrovar\r\n");
  WriteFileBytes(Host("LORD/ENDED.DAT"),
                 "C:\\A\\A.EXE *\r\nA\r\n\x1a"
                 "C:\\DOORS\\KESTO\\KESTO.EXE *\r\nKestrovar\r\n");
  TempDir results;
  ASSERT_TRUE(Dos(
      layout,
      {"@echo off", "c:", "cd \\lord", "y:\\reader.com ENDED.DAT",
       "copy y:\\reader.txt y:\\ENDED.TXT >nul", "y:\\reader.com 3RDPARTY.DAT"},
      results.path));
  EXPECT_EQ(ReadFileBytes(results.path + "/READER.TXT"),
            "OPEN 0\r\nENTRY C:\\DOORS\\KESTO\\KESTO.EXE *\r\nEXEC 0\r\n"
            "SHELL 0\r\n");
  EXPECT_EQ(ReadFileBytes(results.path + "/ENDED.TXT"), "OPEN 0\r\n");
}

// Mount lines as DOSBox takes them, C: the folder "a" each time: the first
// mount of a letter holds until a "mount -u" of it, and a redirection is no
// part of the folder, with a space or without.
struct DosboxTakenMount : DosboxE2eTest,
                          ::testing::WithParamInterface<std::string> {};

TEST_P(DosboxTakenMount, MakesTheDrive) {
  std::string lines = GetParam();
  for (const char* name : {"A", "B"}) {
    const std::string folder = Host(name[0] == 'A' ? "a" : "b");
    for (std::size_t at;
         (at = lines.find(std::string(" ") + name)) != std::string::npos;)
      lines.replace(at + 1, 1, folder);
  }
  fs::create_directories(Host("b"));
  InstallRunUninstall({.lord = "a/LORD",
                       .module = "a/DOORS/KESTO",
                       .conf = "[autoexec]\n" + lines + "\n"},
                      "C:\\LORD\\");
}

INSTANTIATE_TEST_SUITE_P(Lines, DosboxTakenMount,
                         ::testing::Values("mount c A\nmount c B",
                                           "mount c B\nmount -u c\nmount c A",
                                           "mount c A>nul"));

// The module folder and the LORD folder each a drive's root: the entry as
// the DOS original writes it, E:\\\\KESTO.EXE *, which DOS runs, and LORD's
// files in L:\\; --check finds nothing wrong.
TEST_F(DosboxE2eTest, FoldersThatAreDriveRoots) {
  const Layout layout{
      .drives = {{'C', ""}, {'E', "DOORS/KESTO"}, {'L', "LORD"}},
      .typed = "L:\\"};
  InstallRunUninstall(layout, "L:\\", "", [&] {
    EXPECT_EQ(
        ReadFileBytes(Host("LORD/3RDPARTY.DAT")),
        kSandboxRegistry + std::string("E:\\\\KESTO.EXE *\r\nKestrovar\r\n"));
    ScopedDriveSettings drives(
        {{'C', Host("")}, {'E', Host("DOORS/KESTO")}, {'L', Host("LORD")}});
    ScopedCurrentDir cwd(Host("DOORS/KESTO"));
    std::vector<Finding> findings = CheckInstallation({});
    for (const Finding& f : findings)
      EXPECT_NE(f.severity, Severity::kError) << f.code << ": " << f.message;
    EXPECT_FALSE(findings.empty());
  });
}

// Two folders whose names differ only in case: DOS names both C:\\DOORS\\KESTO
// and finds the other one's files, so the install refuses.
TEST_F(DosboxE2eTest, RefusedAModuleFolderWithACaseTwin) {
  fs::create_directories(Host("DOORS/KESTO"));
  ExpectRefused(
      {.module = "DOORS/kesto", .drives = {{'C', ""}}},
      "Problem: the module's folder C:\\DOORS\\KESTO can't be used by DOS",
      {"C:\\DOORS\\KESTO\\KESTO.EXE *",
       "if exist C:\\DOORS\\KESTO\\KESTO.EXE echo MODULE>> Y:\\FOUND.TXT"});
}

// The longest names DOS takes, measured in DOSBox: a program of 79
// characters runs by EXEC and through COMMAND.COM, and LORD's 3RDPARTY.DAT
// of 81 opens.
TEST_F(DosboxE2eTest, TheLongestNamesDosTakes) {
  const std::string lord = FolderOfDosLength(69, 'L');
  InstallRunUninstall({.lord = lord,
                       .module = FolderOfDosLength(70),
                       .drives = {{'C', ""}},
                       .typed = OnDriveC(lord)},
                      OnDriveC(lord) + "\\");
}

TEST_F(DosboxE2eTest, RefusedACommandLineTooLongForDos) {
  const std::string module = FolderOfDosLength(71);
  ExpectRefused({.module = module, .drives = {{'C', ""}}},
                "The module's command line can't be run: ",
                {OnDriveC(module) + "\\KESTO.EXE *"});
}

TEST_F(DosboxE2eTest, RefusedALordFolderTooLongForDos) {
  const std::string lord = FolderOfDosLength(70, 'L');
  ExpectRefused({.lord = lord, .drives = {{'C', ""}}, .typed = OnDriveC(lord)},
                "LORD's files can't be opened: ",
                {"if exist " + OnDriveC(lord) +
                 "\\3RDPARTY.DAT echo LORD>> Y:\\FOUND.TXT"});
}

// A module unpacked while DOSBox runs, its host names in lower case: DOS
// finds its program only once RESCAN has run on the module's drive; a
// RESCAN on LORD's drive does not do.
TEST_F(DosboxE2eTest, RescanOnTheDriveTheModuleIsOn) {
  // LORD is laid out with a module folder on C:, which stays unused.
  const Layout layout{.lord = "c/LORD",
                      .module = "c/DOORS/KESTO",
                      .drives = {{'C', "c"}, {'D', "d"}}};
  LayOut(layout);
  fs::create_directories(Host("d"));
  TempDir results;
  WriteFileBytes(results.path + "/FLAG.TXT", "0");
  fs::copy_file(reader.path + "/WAIT.COM", results.path + "/WAIT.COM");
  // The reader's findings after each step, in R1.TXT, R2.TXT, R3.TXT.
  auto read = [](const char* copy) {
    return std::vector<std::string>{
        "y:\\reader.com 3RDPARTY.DAT",
        std::string("copy y:\\reader.txt y:\\") + copy + " >nul"};
  };
  std::vector<std::string> lines = {
      "@echo off", "dir d:\\ >nul", "echo ready> y:\\ready.txt", "y:\\wait.com",
      "c:",        "cd \\lord"};
  for (const std::vector<std::string>& step : {read("R1.TXT"),
                                               {"rescan"},
                                               read("R2.TXT"),
                                               {"d:", "rescan", "c:"},
                                               read("R3.TXT")})
    lines.insert(lines.end(), step.begin(), step.end());
  std::optional<testing::AssertionResult> ran;
  std::thread dosbox([&] { ran = Dos(layout, lines, results.path); });

  // Once DOSBox has listed D:, the module arrives and is installed.
  for (int i = 0; i < 1000 && !fs::exists(results.path + "/READY.TXT"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const bool ready = fs::exists(results.path + "/READY.TXT");
  if (ready) {
    fs::create_directories(Host("d/kesto"));
    WriteFileBytes(Host("d/kesto/kesto.exe"),
                   std::string_view(kStandInKesto, kStandInKestoSize));
    RunOutcome install = RunProgram(
        {.argv = {KESTOCFG_BINARY, "--install", "C:\\LORD", "--no-announce"},
         .cwd = Host("d/kesto"),
         .env = {{"KESTO_DRIVE_C", Host("c")}, {"KESTO_DRIVE_D", Host("d")}}});
    EXPECT_EQ(install.exit_code, 0) << install.out << install.err;
  }
  WriteFileBytes(results.path + "/FLAG.TXT", "1");
  dosbox.join();
  ASSERT_TRUE(ready) << "DOSBox did not start the batch";
  ASSERT_TRUE(*ran);
  const std::string entry = "OPEN 0\r\nENTRY D:\\KESTO\\KESTO.EXE *\r\n";
  EXPECT_EQ(ReadFileBytes(results.path + "/R1.TXT"),
            entry + "EXEC 2\r\nSHELL 0\r\n");
  EXPECT_EQ(ReadFileBytes(results.path + "/R2.TXT"),
            entry + "EXEC 2\r\nSHELL 0\r\n");
  EXPECT_EQ(ReadFileBytes(results.path + "/R3.TXT"),
            entry + "EXEC 0\r\nSHELL 0\r\n");
  EXPECT_EQ(ReadFileBytes(results.path + "/RAN1.TXT"), " *");
}

// Mount lines DOSBox turns down make no drive: the program finds no LORD
// on it, and DOS indeed finds nothing there.
struct DosboxRejectedMount : DosboxE2eTest,
                             ::testing::WithParamInterface<std::string> {};

TEST_P(DosboxRejectedMount, MakesNoDrive) {
  std::string line = GetParam();
  line.replace(line.find("DIR"), 3, Host("d"));
  ExpectRefused(
      {.lord = "d/LORD",
       .module = "c/DOORS/KESTO",
       .typed = "D:\\LORD",
       .conf = "[autoexec]\nmount c " + Host("c") + "\n" + line + "\n"},
      "It appears that D:\\LORD\\ is not the right directory!",
      {"if exist D:\\LORD\\LORD.EXE echo LORD>> Y:\\FOUND.TXT"});
  // --check names the line and what DOSBox answers to it.
  RunOutcome check = RunProgram({.argv = {KESTOCFG_BINARY, "--check",
                                          "--dosbox-conf", Host("dosbox.conf")},
                                 .cwd = Host("c/DOORS/KESTO")});
  std::string shown = line;
  if (std::size_t tab = shown.find('\t'); tab != std::string::npos)
    shown.replace(tab, 1, "<tab>");
  EXPECT_NE(check.out.find(Host("dosbox.conf") + " line 3: \"" + shown +
                           "\" mounts nothing; DOSBox answers \""),
            std::string::npos)
      << check.out << check.err;
}

INSTANTIATE_TEST_SUITE_P(Lines, DosboxRejectedMount,
                         ::testing::Values("mount -label BBS d DIR",
                                           "mount d -label BBS DIR",
                                           "mount d\tDIR"));

// The folder drives of DOSBox's own list of them ("mount" without
// arguments) as "C=/srv/a D=/srv/b", Y: (the results) left out.
std::string ListedByDosbox(const std::string& list) {
  std::string drives;
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end = list.find("\r\n", start);
    if (end == std::string::npos) end = list.size();
    std::string line = list.substr(start, end - start);
    start = end + 2;
    // The rule above the first drive has no line end of its own.
    line.erase(0, line.find_first_not_of('-'));
    const std::string kind = "      local directory ";
    if (line.size() < 1 + kind.size() || line.compare(1, kind.size(), kind))
      continue;
    if (line[0] == 'Y') continue;
    std::string folder = line.substr(1 + kind.size());
    folder.erase(folder.rfind('/'));
    if (!drives.empty()) drives += ' ';
    drives += std::string(1, line[0]) + "=" + (folder.empty() ? "/" : folder);
  }
  return drives;
}

// The mount reader's cases run in DOSBox itself: the drives DOSBox lists
// after each configuration are the ones the program reads from it.
struct DosboxMountTable : ::testing::TestWithParam<int> {};

TEST_P(DosboxMountTable, DosboxMountsWhatTheProgramReads) {
  if (DosboxProgram().empty())
    GTEST_SKIP() << "dosbox is not installed (scripts/setup installs it)";
  TempDir tmp;
  const DosboxMountCase c = DosboxMountCases(tmp.path)[GetParam()];
  // Where the program refuses the configuration, DOSBox mounts nothing.
  std::string expected;
  for (std::size_t at = 0; at < c.mounts.size();) {
    std::size_t line = c.mounts.find('@', at);
    expected += c.mounts.substr(at, line - at);
    at = c.mounts.find(' ', line);
    if (at == std::string::npos) break;
    expected += ' ';
    ++at;
  }
  TempDir results;
  ASSERT_TRUE(RunDosboxConf(c.text, {"@echo off", "mount> y:\\list.txt"},
                            results.path, tmp.path + "/home"));
  EXPECT_EQ(ListedByDosbox(ReadFileBytes(results.path + "/LIST.TXT")), expected)
      << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, DosboxMountTable,
                         ::testing::Range(0, kDosboxMountCaseCount));

// A configuration that gives no drives stops the program before it takes
// the terminal: one line on standard error, exit code 1.
TEST(DosboxConfStart, AConfigurationWithoutDrivesStopsTheStart) {
  TempDir tmp;
  fs::create_directory(tmp.path + "/cdrom");
  WriteFileBytes(tmp.path + "/cdrom.conf",
                 "[autoexec]\nmount d " + tmp.path + "/cdrom -t cdrom\n");
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> env;  // KESTO_DOSBOX_CONF
    std::string err;
  } cases[] = {
      {{"--dosbox-conf", tmp.path + "/missing.conf"},
       std::nullopt,
       "kestocfg: cannot read the DOSBox configuration " + tmp.path +
           "/missing.conf: No such file or directory\n"},
      {{"--dosbox-conf=" + tmp.path + "/cdrom.conf"},
       std::nullopt,
       "kestocfg: the DOSBox configuration " + tmp.path +
           "/cdrom.conf: no line of its [autoexec] section mounts a folder "
           "as a drive (\"mount c /srv/dos\")\n"},
      {{}, tmp.path + "/cdrom.conf", ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {KESTOCFG_BINARY};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    RunOutcome run = RunProgram({.argv = argv,
                                 .cwd = tmp.path,
                                 .env = {{"KESTO_DOSBOX_CONF", c.env}},
                                 .in = Stdio::kTerminal,
                                 .out = Stdio::kTerminal});
    EXPECT_EQ(run.exit_code, 1) << c.err;
    if (!c.err.empty()) {
      EXPECT_EQ(run.err, c.err);
    } else {
      EXPECT_NE(run.err.find(tmp.path + "/cdrom.conf"), std::string::npos)
          << run.err;
    }
    // The terminal was not taken: nothing reached it.
    EXPECT_EQ(run.out, "") << c.err;
  }
}

}  // namespace
