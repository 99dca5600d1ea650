#ifndef KESTO_TESTS_SUPPORT_RUN_PROGRAM_H_
#define KESTO_TESTS_SUPPORT_RUN_PROGRAM_H_

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

/// How to run a program without a terminal.
struct RunSpec {
  std::vector<std::string> argv;  ///< argv[0] is the program's path
  std::string cwd{};              ///< empty: the test's own folder
  /// Variables to set (a value) or to take out (nullopt) of the test's
  /// environment.
  std::map<std::string, std::optional<std::string>> env{};
  std::string stdin_bytes{};  ///< what standard input holds (a pipe)
  /// Standard input and output on a pseudo-terminal instead of pipes;
  /// `out` is then what reached the terminal.
  bool terminal = false;
  std::chrono::milliseconds deadline{10000};
};

struct RunOutcome {
  std::string out;
  std::string err;
  int exit_code = -1;  ///< -1 when it did not exit by itself
  bool timed_out = false;
};

/// Runs `spec` with stdin, stdout and stderr as pipes (or a terminal), and
/// waits for it up to its deadline; a program that overruns is killed by its
/// pid.
RunOutcome RunProgram(const RunSpec& spec);

#endif  // KESTO_TESTS_SUPPORT_RUN_PROGRAM_H_
