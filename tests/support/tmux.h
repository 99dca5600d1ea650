#ifndef KESTO_TESTS_SUPPORT_TMUX_H_
#define KESTO_TESTS_SUPPORT_TMUX_H_

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

/// One character cell of a captured pane, colours as PC colours.
struct PaneCell {
  std::string text = " ";  ///< the glyph in UTF-8
  int fg = 7;              ///< 0-15; -1 for a colour with no PC equivalent
  int bg = 0;              ///< 0-15 (the PC shows 0-7); -1 as above
  bool operator==(const PaneCell&) const = default;
};

/// A captured pane: 25 rows of 80 cells and the cursor, both 1-based.
struct PaneScreen {
  std::array<std::array<PaneCell, 80>, 25> cells;
  int cursor_column = 1;
  int cursor_row = 1;
  bool operator==(const PaneScreen&) const = default;

  /// Cell at 1-based `column`, `row`.
  const PaneCell& At(int column, int row) const;
  /// The 80 glyphs of 1-based `row`, joined.
  std::string RowText(int row) const;
};

/// True of a pane whose 1-based `row` starts with `text`.
std::function<bool(const PaneScreen&)> RowStarts(int row, std::string text);
/// True of a pane one of whose rows starts with `text`.
std::function<bool(const PaneScreen&)> AnyRow(std::string text);
/// The first 1-based row of `screen` that starts with `text`; 0 for none.
int RowStartingWith(const PaneScreen& screen, std::string_view text);

/// The screen as readable text: each row with its glyphs, then its
/// foreground and background colours as hex digits, then the cursor.
std::string DumpScreen(const PaneScreen& screen);

/// Every cell and the cursor where `actual` differs from `expected`, one
/// line each; empty when they are equal.
std::string ScreenDifferences(const PaneScreen& expected,
                              const PaneScreen& actual);

/// Turns `capture-pane -p -e` output into cells, undoing the ANSI colour
/// order: SGR 30-37/40-47 and 38;5;0-7 map to PC 0-7, 90-97/100-107 and
/// 38;5;8-15 to 8-15, the 256-colour entries nearest the PC's colours and
/// their RGB values (38;2) to those colours, bold on SGR 30-37 (and on the
/// default colour) makes 8-15, reverse swaps, default colours are PC 7 on 0.
PaneScreen ParseCapture(std::string_view capture);

/// How to start the program in a session.
struct TmuxStart {
  /// The program and its arguments; run through `sh -c`, each word quoted.
  std::vector<std::string> command{};
  /// TERM inside the pane, through the option `default-terminal`.
  std::string term = "tmux-256color";
  /// Folder to cd into before the program; empty keeps the harness's.
  std::string cwd{};
  /// Extra environment variables; LC_ALL=C.UTF-8 comes first by default.
  std::vector<std::pair<std::string, std::string>> env{};
  /// Shell text run before the program (after the cd), e.g. to paint the
  /// terminal first.
  std::string prelude{};
  /// Waits after the prelude until ReleaseProgram, so that the screen
  /// before the program can be captured.
  bool hold = false;
};

/// One tmux server on its own socket with one 80x25 pane. The pane's shell
/// outlives the program (the last screen stays) while this process lives.
/// The server, its socket and the harness folder go when this dies.
struct TmuxSession {
  std::string socket_name;  ///< for `tmux -L`
  std::string socket_path;  ///< removed after the server is killed
  std::string folder;       ///< private: exit-code file and hold gate
  bool running = false;

  TmuxSession() = default;
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;
  ~TmuxSession();
};

/// Starts a server and a pane running `start`; throws std::runtime_error
/// when tmux fails.
void StartSession(TmuxSession& session, const TmuxStart& start);
/// Lets a held program start (see TmuxStart::hold).
void ReleaseProgram(TmuxSession& session);

/// Types `text` as literal characters (`send-keys -l`).
void SendText(TmuxSession& session, std::string_view text);
/// Presses keys by tmux name: "Enter", "Escape", "Up", "F1", "BSpace",
/// "C-c".
void SendKeys(TmuxSession& session, const std::vector<std::string>& names);
/// Sends raw bytes to the pane (`send-keys -H`).
void SendBytes(TmuxSession& session, std::string_view bytes);

/// Makes the session's window `columns` x `rows`.
void ResizeWindow(TmuxSession& session, int columns, int rows);

/// Sends signal `signo` to the program running in the pane (the pane
/// shell's child); false when there is none.
bool SignalProgram(TmuxSession& session, int signo);

/// The pane now: cells and cursor.
PaneScreen Capture(TmuxSession& session);

/// The program's exit code once it has ended, else nothing.
std::optional<int> ExitCode(TmuxSession& session);

/// Generous, since it only runs out when something is wrong, and a busy
/// machine (a sanitizer build, tests side by side) can be slow.
constexpr std::chrono::milliseconds kWaitLimit{20000};

/// Polls the pane every 20 ms until `holds` is true of it, for at most
/// `limit`; `*last` gets the last capture. On timeout the failure names
/// `what` and dumps the screen.
testing::AssertionResult WaitForScreen(
    TmuxSession& session, const std::function<bool(const PaneScreen&)>& holds,
    std::string_view what, PaneScreen* last = nullptr,
    std::chrono::milliseconds limit = kWaitLimit);

/// Like WaitForScreen, and then until the pane has stayed the same for
/// `quiet`, so that a screen caught halfway through drawing is not taken.
testing::AssertionResult WaitForSteadyScreen(
    TmuxSession& session, const std::function<bool(const PaneScreen&)>& holds,
    std::string_view what, PaneScreen* last = nullptr,
    std::chrono::milliseconds quiet = std::chrono::milliseconds(100),
    std::chrono::milliseconds limit = kWaitLimit);

/// Waits until the program has ended; `*code` gets its exit code. On
/// timeout the failure dumps the screen.
testing::AssertionResult WaitForExit(
    TmuxSession& session, int* code,
    std::chrono::milliseconds limit = kWaitLimit);

/// `word` quoted for sh.
std::string ShellQuote(std::string_view word);

#endif  // KESTO_TESTS_SUPPORT_TMUX_H_
