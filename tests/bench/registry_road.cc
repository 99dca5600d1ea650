// The registry's two whole-file roads as a program of their own, for timing
// against the shell's tools: `registry_road scan` lists C:\LORD\3RDPARTY.DAT
// into the screen model as the install does, `registry_road remove` rewrites
// it without Kestrovar's entry as the uninstall does. Run it from the
// module's folder C:\DOORS\KESTO with KESTO_DRIVE_C set.
#include <cstdio>
#include <cstring>
#include <string>

#include "dos/dos_names.h"
#include "install/globals.h"
#include "install/registry.h"
#include "runtime/program_end.h"
#include "term/console.h"

namespace {

// The screen model only: nothing is shown and no key is ever read.
struct NoTerminal : Terminal {
  void Show(const Screen&) override {}
  Key ReadKey() override { return Key{13, 0}; }
  bool KeyReady() override { return false; }
  void Sleep(int) override {}
};

int Usage() {
  std::fprintf(stderr, "usage: registry_road scan|remove\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return Usage();
  const bool scan = std::strcmp(argv[1], "scan") == 0;
  if (!scan && std::strcmp(argv[1], "remove") != 0) return Usage();
  std::string message;
  if (!StartDosNames(&message)) {
    std::fprintf(stderr, "registry_road: %s\n", message.c_str());
    return 1;
  }
  NoTerminal terminal;
  StartConsole(&terminal);
  HomeDir = CurrentDirectory() + "\\";
  LordDir = "C:\\LORD\\";
  try {
    if (scan) {
      // The registry ends with Kestrovar's entry, so the whole of it is
      // listed.
      return ScanRegistry(LordDir + "3RDPARTY.DAT") ? 0 : 1;
    }
    return RemoveRegistryEntry(LordDir) == RemoveResult::kRemoved ? 0 : 1;
  } catch (const ProgramEnd& e) {
    std::fprintf(stderr, "registry_road: %s", e.message.c_str());
    return e.exit_code;
  }
}
