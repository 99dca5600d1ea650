#ifndef KESTO_TESTS_SUPPORT_PTY_PROCESS_H_
#define KESTO_TESTS_SUPPORT_PTY_PROCESS_H_

// A program run on a pseudo-terminal of its own, as a user's terminal runs
// it (its own session, the terminal its controlling one), for tests and
// benchmarks that need every byte it sends and every way it ends.

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct PtyStart {
  std::vector<std::string> argv;  ///< argv[0] is the program's path
  std::string cwd{};              ///< empty: the caller's folder
  /// Set on top of the caller's environment; TERM is xterm-256color and
  /// LC_ALL C.UTF-8 unless given here.
  std::map<std::string, std::string> env{};
  int rows = 25, cols = 80;
};

class PtyProcess {
 public:
  /// Starts the program; throws std::runtime_error when it cannot.
  explicit PtyProcess(const PtyStart& start);
  /// Kills the program (by its pid) if it still runs.
  ~PtyProcess();
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  pid_t pid() const { return pid_; }
  /// The terminal's modes before the program started.
  const termios& modes_before() const { return before_; }
  /// The terminal's modes now.
  termios Modes() const;

  /// Types `bytes` on the terminal.
  void Write(std::string_view bytes);
  /// Makes the terminal `rows` x `cols` (the program gets SIGWINCH).
  void Resize(int rows, int cols);

  /// Reads what the program sends until `done` is true of everything read
  /// so far, for at most `limit`; true when it became true.
  bool ReadUntil(const std::function<bool(const std::string& all)>& done,
                 std::chrono::milliseconds limit);
  /// Reads until nothing has come for `quiet` (at most `limit` in all);
  /// returns what came.
  std::string ReadUntilQuiet(std::chrono::milliseconds quiet,
                             std::chrono::milliseconds limit);
  /// Everything the program has sent that was read so far.
  const std::string& output() const { return output_; }

  /// Waits at most `limit` for the program to end; its wait status.
  std::optional<int> WaitExit(std::chrono::milliseconds limit);
  /// The processor time (user and system) the program used, once it ended.
  std::chrono::microseconds cpu_time() const { return cpu_time_; }
  /// Its peak resident set in kB, once it ended.
  long max_rss_kb() const { return max_rss_kb_; }

 private:
  // Reads what is waiting, waiting at most `ms` for the first byte; how many
  // bytes came.
  std::size_t ReadSome(int ms);

  pid_t pid_ = -1;
  int master_ = -1;
  int slave_ = -1;  // kept open so the terminal's modes can still be read
  termios before_{};
  std::string output_;
  std::optional<int> status_;
  std::chrono::microseconds cpu_time_{0};
  long max_rss_kb_ = 0;
};

/// True when the two sets of modes are the same as `stty -g` shows them.
bool SameModes(const termios& a, const termios& b);

#endif  // KESTO_TESTS_SUPPORT_PTY_PROCESS_H_
