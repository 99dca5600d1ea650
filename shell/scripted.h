#ifndef KESTO_SHELL_SCRIPTED_H_
#define KESTO_SHELL_SCRIPTED_H_

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

// The install and the uninstall run for scripts: the same procedures as the
// menu's, on a console that no terminal shows. The questions are answered
// from the command line. The run says what it did in plain lines: the drive
// map, each file written, changed or erased; a refusal's screen lines go to
// standard error as whole lines, wrapped between words, with what to do
// next.

struct ScriptedRun {
  enum class Kind {
    kInstall,
    kUninstall,
    kUninstallFrom,  ///< --uninstall --lord-dir [--command-line]
    kForget,         ///< --uninstall --forget
  };
  Kind kind = Kind::kInstall;
  /// --install's or --lord-dir's LORD folder, as given (UTF-8).
  std::string lord_dir;
  std::optional<std::string> command_line;  ///< UTF-8
  bool announce = true;
  bool remove_files = false;
  bool quiet = false;    ///< only errors
  bool verbose = false;  ///< the menu's lines too
  /// Drives set by --drive, which the drive map names as such.
  std::set<char> drives_on_command_line;
};

/// Where the lines go: progress to `out`, a refusal's lines to `err`; each
/// without its line end. `runtime_error` receives the run-time error line
/// whole, with its CR LF, as the program writes it after the screen.
struct ScriptedOutput {
  std::function<void(std::string_view)> out;
  std::function<void(std::string_view)> err;
  std::function<void(std::string_view)> runtime_error;
};

/// Runs `run` from the current directory, the DOS names already started,
/// and returns the exit code: 0 done, 10 after the module's files were
/// removed, the refusal's or the warning's code, the cause of a run-time
/// error (never its DOS code), or 1 with a line on `err` when the run cannot
/// go on without a person to ask.
int RunScripted(const ScriptedRun& run, const ScriptedOutput& output);

#endif  // KESTO_SHELL_SCRIPTED_H_
