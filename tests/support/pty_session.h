#ifndef KESTO_TESTS_SUPPORT_PTY_SESSION_H_
#define KESTO_TESTS_SUPPORT_PTY_SESSION_H_

// A program on a pseudo-terminal of its own, with every byte it sends to
// the terminal recorded: for checking the exact bytes a terminal gets.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// How to start the program.
struct PtyStart {
  std::vector<std::string> argv;  ///< argv[0] is the program's path
  std::string cwd{};              ///< empty: the test's own folder
  /// Variables to set (a value) or to take out (nullopt) of the test's
  /// environment.
  std::map<std::string, std::optional<std::string>> env{};
  int rows = 25;
  int cols = 80;
};

/// The running program and what it has sent. The program is killed (by
/// its pid) when this goes while it still runs.
class PtySession {
 public:
  /// Starts `start`; throws std::runtime_error when it cannot.
  explicit PtySession(const PtyStart& start);
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  /// Types `bytes` (what the terminal sends for keys).
  void Send(std::string_view bytes);
  /// Reads what the program sends until `done` holds of all it has sent,
  /// for at most `limit`; false on timeout.
  bool WaitFor(const std::function<bool(std::string_view sent)>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(5));
  /// WaitFor until `text` has been sent after offset `from`.
  bool WaitForText(std::string_view text, std::size_t from = 0,
                   std::chrono::milliseconds limit = std::chrono::seconds(5));
  /// Waits for the program to end, reading what it sends meanwhile; its
  /// exit code, or nothing on timeout (or when a signal ended it).
  std::optional<int> WaitForExit(
      std::chrono::milliseconds limit = std::chrono::seconds(5));

  /// Every byte sent so far.
  const std::string& sent() const { return sent_; }
  /// What the program wrote to its standard error.
  std::string errors();

 private:
  // Reads what is waiting, for at most `ms`; false at end of output.
  bool Pump(int ms);

  int master_ = -1;
  int err_ = -1;
  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = 0;
  std::string sent_;
};

/// `bytes` readably: printable ASCII as is, the rest as \xNN.
std::string Escaped(std::string_view bytes);

#endif  // KESTO_TESTS_SUPPORT_PTY_SESSION_H_
