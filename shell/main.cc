// kestocfg: installs the Kestrovar module into a LORD game and takes it out
// again. Everything ends here: every way out of the program unwinds to main,
// which gives the terminal back.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/dos_names.h"
#include "platform/program_end.h"
#include "platform/terminal.h"
#include "shell/options.h"
#include "shell/shell.h"

namespace {

constexpr int kOutOfMemory = 203;

// The drive options stand for the settings of the same name in the
// environment, so that every reader of the drive settings sees them.
void ApplyDriveOptions(const Options& options) {
  for (const auto& [letter, folder] : options.drives) {
    std::string name = std::string("KESTO_DRIVE_") + letter;
    setenv(name.c_str(), folder.c_str(), 1);
  }
  if (options.dosbox_conf)
    setenv("KESTO_DOSBOX_CONF", options.dosbox_conf->c_str(), 1);
}

int RunMenu() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fprintf(stderr,
                 "kestocfg: needs a terminal: standard input and output must "
                 "both be a terminal\n");
    return kExitCannotStart;
  }
  std::string message;
  if (!StartDosNames(&message)) {
    std::fprintf(stderr, "kestocfg: %s\n", message.c_str());
    return kExitCannotStart;
  }
  std::unique_ptr<TtyTerminal> terminal = OpenTerminal(&message);
  if (!terminal) {
    std::fprintf(stderr, "kestocfg: %s\n", message.c_str());
    return kExitCannotStart;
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

}  // namespace

int main(int argc, char** argv) {
  ParsedOptions parsed = ParseOptions(std::vector<std::string>(
      argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0)));
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "kestocfg: %s\n%s\n", parsed.error.c_str(),
                 UsageLine().c_str());
    return kExitUsage;
  }
  const Options& options = parsed.options;
  switch (options.action) {
    case Action::kHelp:
      std::fputs(HelpText().c_str(), stdout);
      return std::fflush(stdout) == 0 ? kExitDone : kExitCannotStart;
    case Action::kVersion:
      std::printf("%s\n", VersionLine().c_str());
      return std::fflush(stdout) == 0 ? kExitDone : kExitCannotStart;
    case Action::kCheck:
    case Action::kInstall:
    case Action::kUninstall:
      std::fprintf(stderr, "kestocfg: this action is not available yet\n");
      return kExitCannotStart;
    case Action::kMenu:
      break;
  }
  ApplyDriveOptions(options);
  return RunMenu();
}
