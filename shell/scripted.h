#ifndef KESTO_SHELL_SCRIPTED_H_
#define KESTO_SHELL_SCRIPTED_H_

#include <functional>
#include <string>
#include <string_view>

// The install and the uninstall run for scripts: the same procedures as the
// menu's, on a console that no terminal shows. The questions are answered
// from the command line and each finished line of the screen becomes a line
// of plain text.

struct ScriptedRun {
  enum class Kind { kInstall, kUninstall };
  Kind kind = Kind::kInstall;
  std::string lord_dir;  ///< --install's LORD folder, as given (UTF-8)
  bool announce = true;
  bool remove_files = false;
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
/// removed, the refusal's code, the DOS code of a run-time error, or 1 with
/// a line on `err` when the run cannot go on without a person to ask.
int RunScripted(const ScriptedRun& run, const ScriptedOutput& output);

#endif  // KESTO_SHELL_SCRIPTED_H_
