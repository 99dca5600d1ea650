#ifndef KESTO_TESTS_SUPPORT_RUN_PROGRAM_H_
#define KESTO_TESTS_SUPPORT_RUN_PROGRAM_H_

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

/// What a standard stream of the program is.
enum class Stdio {
  kPipe,      ///< a pipe to or from the test
  kTerminal,  ///< a pseudo-terminal, one for both streams that are one
  kNull,      ///< /dev/null
};

/// How to run a program without a terminal.
struct RunRequest {
  /// argv[0] is the program: a path, or a name looked up in PATH.
  std::vector<std::string> argv;
  std::string cwd{};  ///< empty: the test's own folder
  /// Variables to set (a value) or to take out (nullopt) of the test's
  /// environment.
  std::map<std::string, std::optional<std::string>> env{};
  /// What standard input holds (a pipe), or what is typed (a terminal).
  std::string stdin_bytes{};
  /// Standard input and output; the outcome's `out` is what reached
  /// standard output (the terminal).
  Stdio in = Stdio::kPipe;
  Stdio out = Stdio::kPipe;
  std::chrono::milliseconds deadline{30000};
};

struct RunOutcome {
  std::string out;
  std::string err;
  int exit_code = -1;  ///< -1 when it did not exit by itself
  bool timed_out = false;
};

/// `words` as exec takes them: a pointer to each, then a null pointer. The
/// words must outlive what this returns.
std::vector<char*> ExecArgs(std::vector<std::string>& words);

/// Runs `request` with stdin and stdout as it says and stderr as a pipe, and
/// waits for it up to its deadline; a program that overruns is killed by its
/// pid.
RunOutcome RunProgram(const RunRequest& request);

#endif  // KESTO_TESTS_SUPPORT_RUN_PROGRAM_H_
