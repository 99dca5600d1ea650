// Runs the install or the uninstall on a scripted terminal in a process of
// its own, for the tests that kill it part way (strace) or run two at once:
//   install_driver install|uninstall
// from the module's folder, with KESTO_DRIVE_C naming drive C:. The keys are
// those of a sysop taking every default (Y to uninstall). Waits really wait.
// Prints the last screen and the run-time error line, if any, and exits as
// the program would.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "dos/dos_names.h"
#include "install/globals.h"
#include "install/install_module.h"
#include "install/uninstall_module.h"
#include "runtime/program_end.h"
#include "term/console.h"
#include "tests/support/scripted_terminal.h"

namespace {

struct WaitingTerminal : ScriptedTerminal {
  void Sleep(int ms) override {
    ScriptedTerminal::Sleep(ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
};

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode != "install" && mode != "uninstall") {
    std::fprintf(stderr, "usage: install_driver install|uninstall\n");
    return 2;
  }
  std::string message;
  if (!StartDosNames(&message)) {
    std::fprintf(stderr, "install_driver: %s\n", message.c_str());
    return 2;
  }
  WaitingTerminal term;
  StartTestConsole(term);
  LordDir = "C:\\LORD";
  HomeDir = CurrentDirectory() + "\\";
  int code = 0;
  try {
    if (mode == "install") {
      term.Type("\r\r").Type("x");
      InstallModule();
    } else {
      term.Type("y").Type("x").Type("n");
      UninstallModule();
    }
  } catch (const ProgramEnd& end) {
    code = end.exit_code;
    message = end.message;
  } catch (const ScriptExhausted&) {
    message = "(the keys ran out)\n";
  }
  for (int row = 1; row <= 25; ++row)
    std::printf("%s\n", RowText(TheConsole().screen, row).c_str());
  std::printf("%s", message.c_str());
  return code;
}
