// Arbitrary files as the registry in a scratch folder: the scan lists it
// without fault, the check before writing made on the listing's reading
// finds what its own reading finds, the rewrite leaves no temporary file,
// changes nothing when it finds no entry, and what it leaves is a registry
// without one: a second rewrite finds nothing and changes nothing. The append
// puts the entry at the end on a line of its own.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "dos/dos_names.h"
#include "dos/file_lock.h"
#include "install/globals.h"
#include "install/registry.h"
#include "install/registry_check.h"
#include "runtime/io_error.h"
#include "runtime/program_end.h"
#include "term/console.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/chopped_bytes.h"

namespace {

namespace fs = std::filesystem;

std::string Folder() { return ScratchFolder(); }
std::string RegistryPath() { return Folder() + "/3RDPARTY.DAT"; }

void WriteWhole(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  Require(out.good(), "the scratch registry could not be written");
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool TemporaryLeft() {
  return fs::exists(
      fs::symlink_status(Folder() + "/3RDPARTY.\u2500\u2500\u2500"));
}

FuzzTerminal& terminal() {
  static FuzzTerminal the_terminal;
  return the_terminal;
}

void Start() {
  static bool started = [] {
    Require(::chdir(Folder().c_str()) == 0, "chdir to the scratch");
    std::string message;
    Require(StartDosNames(&message), "the DOS names did not start");
    return true;
  }();
  (void)started;
  StartConsole(&terminal());
  ResetIoState();
}

// The check before writing that the listing makes on its reading, read in
// small and in large reads, against the check's own reading of `bytes`.
void ExpectCheckOnTheListing(const std::string& bytes, bool found) {
  const std::string command = "C:\\DOORS\\KESTO\\KESTO.EXE *";
  MemoryBytes whole(bytes);
  RegistryReading own;
  Require(ReadRegistryAsLord(whole, command, &own) == 0, "the check failed");
  for (std::size_t most : {std::size_t{3}, std::size_t{1} << 30}) {
    StartConsole(&terminal());
    ChoppedBytes source(bytes, most);
    RegistryPass pass;
    const bool listed = ListRegistry(source, command, &pass);
    Require(listed == found, "the listings found different things");
    if (listed) continue;
    RegistryReading fused;
    Require(JudgeRegistry(source, command, pass, &fused) == 0,
            "the check on the listing's reading failed");
    Require(fused.entry_readable == own.entry_readable &&
                fused.findings == own.findings &&
                fused.blocking == own.blocking &&
                fused.whole_pairs_at == own.whole_pairs_at,
            "the check on the listing's reading differs from its own");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  Start();
  // The module's folder is the host's name for the scratch folder as DOS
  // sees it: an entry there is found by the rewrite.
  HomeDir = "C:\\DOORS\\KESTO\\";
  const std::string dir = Folder() + "/";
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  WriteWhole(RegistryPath(), bytes);
  // The listing writes only what stays on the screen: it must leave the
  // screen as the listing line by line does.
  bool found[2] = {};
  Screen screens[2];
  for (int by_lines = 0; by_lines < 2; ++by_lines) {
    StartConsole(&terminal());
    try {
      found[by_lines] = by_lines ? ScanRegistryByLines(dir + "3RDPARTY.DAT")
                                 : ScanRegistry(dir + "3RDPARTY.DAT");
    } catch (const ProgramEnd&) {
      Require(false, "the scan of a readable registry ended the program");
    }
    screens[by_lines] = TheConsole().screen;
  }
  Require(found[0] == found[1], "the listings found different things");
  Require(CellsOf(screens[0]) == CellsOf(screens[1]) &&
              screens[0].column == screens[1].column &&
              screens[0].row == screens[1].row &&
              screens[0].attr == screens[1].attr &&
              screens[0].bells == screens[1].bells,
          "the listing's screen differs from the listing line by line");
  Require(ReadWhole(RegistryPath()) == bytes, "the scan changed the registry");
  ExpectCheckOnTheListing(bytes, found[1]);

  // The rewrite passes over entries it cannot match: it must leave what
  // the rewrite line by line leaves.
  const RemoveResult by_lines = RemoveRegistryEntryByLines(dir);
  const std::string by_lines_bytes = ReadWhole(RegistryPath());
  WriteWhole(RegistryPath(), bytes);
  RemoveResult result = RemoveRegistryEntry(dir);
  Require(result == by_lines && ReadWhole(RegistryPath()) == by_lines_bytes,
          "the rewrite differs from the rewrite line by line");
  Require(!TemporaryLeft(), "a temporary file left behind");
  Require(result != RemoveResult::kNotOpened, "the registry did not open");
  if (result == RemoveResult::kNotFound) {
    Require(ReadWhole(RegistryPath()) == bytes, "not found, yet changed");
  } else {
    Require(result == RemoveResult::kRemoved, "neither found nor not");
    const std::string once = ReadWhole(RegistryPath());
    Require(RemoveRegistryEntry(dir) == RemoveResult::kNotFound,
            "an entry is left after the rewrite");
    Require(ReadWhole(RegistryPath()) == once, "a second rewrite changed it");
    Require(!TemporaryLeft(), "a temporary file left behind");
  }
  CloseKeptLocks();

  WriteWhole(RegistryPath(), bytes);
  AppendRegistryEntry(dir + "3RDPARTY.DAT");
  const std::string appended = ReadWhole(RegistryPath());
  const std::string entry = "C:\\DOORS\\KESTO\\KESTO.EXE *\r\nKestrovar\r\n";
  Require(appended.ends_with(entry), "the entry is not at the end");
  const std::string before = appended.substr(0, appended.size() - entry.size());
  Require(before.empty() || before.back() == '\r' || before.ends_with("\r\n"),
          "the entry does not start a line of its own");
  Require(IoError() == 0, "a code left pending");
  return 0;
}
