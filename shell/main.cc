// kestocfg: installs the Kestrovar module into a LORD game and takes it out
// again. Everything ends here: every way out of the program unwinds to main,
// which gives the terminal back.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "platform/console.h"
#include "platform/dos_names.h"
#include "platform/program_end.h"
#include "platform/terminal.h"
#include "shell/shell.h"

namespace {

constexpr int kCannotStart = 1;
constexpr int kOutOfMemory = 203;

}  // namespace

int main() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fprintf(stderr,
                 "kestocfg: needs a terminal: standard input and output must "
                 "both be a terminal\n");
    return kCannotStart;
  }
  std::string message;
  if (!StartDosNames(&message)) {
    std::fprintf(stderr, "kestocfg: %s\n", message.c_str());
    return kCannotStart;
  }
  std::unique_ptr<Terminal> terminal = OpenTerminal(&message);
  if (!terminal) {
    std::fprintf(stderr, "kestocfg: %s\n", message.c_str());
    return kCannotStart;
  }
  StartConsole(terminal.get());

  ProgramEnd end;
  try {
    RunProgram();
  } catch (const ProgramEnd& e) {
    end = e;
  } catch (const std::bad_alloc&) {
    end = ProgramEnd{kOutOfMemory, RuntimeErrorLine(kOutOfMemory, {}), false};
  }
  // Unless the user's own screen was put back, the program's last screen
  // stays on display after it has ended.
  const Screen* keep = nullptr;
  if (!end.from_signal && !SnapshotRestored()) keep = &TheConsole().screen;
  CloseTerminal(std::move(terminal), keep, end.message);
  return end.exit_code;
}
