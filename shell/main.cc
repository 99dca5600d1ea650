// kestocfg: installs the Kestrovar module into a LORD game and takes it out
// again. Everything ends here: every way out of the program unwinds to main,
// which gives the terminal back.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos_names.h"
#include "dos/host_fs.h"
#include "install/check.h"
#include "install/module_folder.h"
#include "runtime/program_end.h"
#include "runtime/utf8.h"
#include "shell/check_report.h"
#include "shell/options.h"
#include "shell/scripted.h"
#include "shell/shell.h"
#include "shell/terminal_notes.h"
#include "term/console.h"
#include "term/terminal.h"

namespace {

constexpr int kOutOfMemory = 203;

// --drive X=DIR stands for the setting KESTO_DRIVE_X=DIR, which wins over
// the drives of a DOSBox configuration as the settings do.
// The commands the program advises carry the same drive options.
DriveOptions ApplyDriveOptions(const Options& options) {
  std::vector<std::string> given;
  for (const auto& [letter, folder] : options.drives) {
    std::string name = std::string("KESTO_DRIVE_") + letter;
    setenv(name.c_str(), folder.c_str(), 1);
    given.push_back("--drive=" + std::string(1, letter) + "=" + folder);
  }
  DriveOptions drives;
  if (options.dosbox_conf) {
    drives.dosbox_conf = *options.dosbox_conf;
    given.insert(given.begin(), "--dosbox-conf=" + *options.dosbox_conf);
  }
  SetCommandDriveOptions(std::move(given));
  return drives;
}

// Writes `text` to standard output; false when it could not be written.
bool WriteOut(const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
         std::fflush(stdout) == 0;
}

int RunCheck(const Options& options, const DriveOptions& drives) {
  CheckRequest request{options.lord_dir, drives, {}};
  for (const auto& [letter, folder] : options.drives)
    request.drives_on_command_line.insert(letter);
  std::vector<Finding> findings = CheckInstallation(request);
  for (Finding& note : TerminalNotes(DescribeTerminal()))
    findings.push_back(std::move(note));
  if (options.quiet)
    std::erase_if(findings, [](const Finding& f) {
      return f.severity != Severity::kError;
    });
  const bool colour = ColourOnStdout();
  bool written = WriteOut(options.json ? FindingsJson(findings)
                                       : FindingsText(findings, colour));
  return !written || AnyError(findings) ? kExitCheckFailed : kExitDone;
}

void WriteLine(std::FILE* to, std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), to);
  std::fputc('\n', to);
  std::fflush(to);
}

// A line for standard error. It may quote host names and file text, whose
// control characters would act on the terminal.
void Complain(std::string_view line) { WriteLine(stderr, Printable(line)); }

int RunInstallOrUninstall(const Options& options, const DriveOptions& drives) {
  std::string message;
  if (!StartDosNames(&message, drives)) {
    Complain("kestocfg: " + message);
    return kExitCannotStart;
  }
  ScriptedRun run;
  run.kind = ScriptedRun::Kind::kInstall;
  run.lord_dir = options.lord_dir;
  if (options.action == Action::kUninstall) {
    run.kind = ScriptedRun::Kind::kUninstall;
    if (options.forget) run.kind = ScriptedRun::Kind::kForget;
    if (!options.uninstall_from.empty()) {
      run.kind = ScriptedRun::Kind::kUninstallFrom;
      run.lord_dir = options.uninstall_from;
    }
  }
  run.command_line = options.command_line;
  run.announce = options.announce;
  run.remove_files = options.remove_files;
  run.quiet = options.quiet;
  run.verbose = options.verbose;
  for (const auto& [letter, folder] : options.drives)
    run.drives_on_command_line.insert(letter);
  ScriptedOutput output{
      [](std::string_view line) { WriteLine(stdout, Printable(line)); },
      [](std::string_view line) { Complain(line); },
      [](std::string_view line) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
      }};
  return RunScripted(run, output);
}

int RunMenu(const DriveOptions& drives) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    Complain(
        "kestocfg: needs a terminal: standard input and output must both be "
        "a terminal");
    return kExitCannotStart;
  }
  std::string message;
  if (!StartDosNames(&message, drives)) {
    Complain("kestocfg: " + message);
    return kExitCannotStart;
  }
  std::unique_ptr<TtyTerminal> terminal = OpenTerminal(&message);
  if (!terminal) {
    Complain("kestocfg: " + message);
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
    Complain("kestocfg: " + parsed.error);
    Complain(TryHelpLine());
    return kExitUsage;
  }
  const Options& options = parsed.options;
  if (options.action != Action::kHelp && options.action != Action::kVersion &&
      !ProcFdMounted()) {
    // Every file is reopened through /proc/self/fd once it is known to be a
    // regular file; without it nothing could be opened safely.
    std::fprintf(stderr,
                 "kestocfg: /proc is not mounted, and files are opened "
                 "through /proc/self/fd: please mount /proc and try again\n");
    return kExitCannotStart;
  }
  switch (options.action) {
    case Action::kHelp:
      std::fputs(HelpText().c_str(), stdout);
      return std::fflush(stdout) == 0 ? kExitDone : kExitCannotStart;
    case Action::kVersion:
      std::printf("%s\n", VersionLine().c_str());
      return std::fflush(stdout) == 0 ? kExitDone : kExitCannotStart;
    case Action::kCheck:
      return RunCheck(options, ApplyDriveOptions(options));
    case Action::kInstall:
    case Action::kUninstall:
      return RunInstallOrUninstall(options, ApplyDriveOptions(options));
    case Action::kMenu:
      break;
  }
  return RunMenu(ApplyDriveOptions(options));
}
