/*
 * Writes a small fixed game tree on the host's disk and reaches its files by paths relative to its
 * root. LordSandbox also changes state of the whole process: it enters the module's folder, makes
 * the root drive C and only then starts the DOS names. The two path helpers at the end work on
 * strings alone and touch no disk.
 */
#include "tests/support/lord_sandbox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>

#include "dos/dos_names.h"

namespace fs = std::filesystem;

const char kSandboxRegistry[] =
    "; The add-on modules of this game\r\n"
    "C:\\DOORS\\BARAK\\BARAK.EXE *\r\n"
    "`2Barak's `0House\r\n"
    ";\r\n"
    "C:\\DOORS\\CAVE\\CAVE.EXE *\r\n"
    "`%The `@Dark `!Cavern\r\n";

const char kSandboxModuleProgram[] = "MZ stand-in for the module\r\n";

const char kSandboxNews[] = "`2A fine day in the realm.\r\n";

void LayOutLordTree(const std::string& root) {
  fs::create_directories(root + "/LORD");
  fs::create_directories(root + "/DOORS/KESTO");
  WriteFileBytes(root + "/LORD/LORD.EXE", "");
  WriteFileBytes(root + "/LORD/LORD.DAT", "");
  WriteFileBytes(root + "/LORD/3RDPARTY.DAT", kSandboxRegistry);
  WriteFileBytes(root + "/LORD/lognow.txt", kSandboxNews);
  WriteFileBytes(root + "/DOORS/KESTO/KESTO.EXE", kSandboxModuleProgram);
}

// `own` is declared before `root`, so the folder is there when its path is taken.
LordTree::LordTree() : own(std::make_unique<TempDir>()), root(own->path) {
  LayOutLordTree(root);
}

LordTree::LordTree(std::string at) : root(std::move(at)) {
  LayOutLordTree(root);
}

std::string LordTree::Host(const std::string& relative) const {
  return root + "/" + relative;
}

std::string LordTree::Read(const std::string& relative) const {
  return ReadFileBytes(Host(relative));
}

void LordTree::Write(const std::string& relative,
                     const std::string& bytes) const {
  WriteFileBytes(Host(relative), bytes);
}

bool LordTree::Exists(const std::string& relative) const {
  return fs::exists(Host(relative));
}

void LordTree::Renew() const {
  fs::remove_all(root);
  fs::create_directories(root);
  LayOutLordTree(root);
}

LordSandbox::LordSandbox() {
  cwd = std::make_unique<ScopedCurrentDir>(Host("DOORS/KESTO"));
  drives = std::make_unique<ScopedDriveSettings>(
      std::map<char, std::string>{{'C', root}});
  std::string message;
  EXPECT_TRUE(StartDosNames(&message)) << message;
}

LordSandbox::~LordSandbox() {
  // Both go back before the names restart, and before the base class lets go of the folder that
  // was current.
  cwd.reset();
  drives.reset();
  std::string message;
  StartDosNames(&message);
}

std::string FolderOfDosLength(std::size_t length, char letter) {
  std::string folder;
  for (std::size_t dos = 3; dos < length;) {
    const std::size_t left = length - dos - 1;
    // The 3 counts "C:\", and each component costs its letters and a backslash. With 9 left, 8
    // letters would leave room for a backslash alone, so 7 are taken: length 22 gives components
    // of 8, 7 and 1 (3 + 9 + 8 + 2).
    const std::size_t n = left <= 8 ? left : left == 9 ? 7 : 8;
    folder += (folder.empty() ? "" : "/") + std::string(n, letter);
    dos += n + 1;
  }
  return folder;
}

std::string OnDriveC(const std::string& relative) {
  std::string name = "C:\\" + relative;
  for (char& c : name)
    if (c == '/') c = '\\';
  return name;
}
