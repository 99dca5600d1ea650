/*
 * Runs a program in a tmux pane on a server of its own and reads the pane back as cells with PC
 * colour numbers. StartSession wraps the program in a shell script, and the two sides talk through
 * files in the session's folder: one releases a held program, the other reports its exit status.
 * Input goes in through send-keys; Capture fetches the text with its SGR sequences, and
 * ParseCapture turns them into colours. The wait functions poll these until a condition holds or
 * time runs out, and the destructor takes down server, socket and folder.
 */
#include "tests/support/tmux.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/run_program.h"

namespace {

struct RunResult {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string out;
  std::string err;
};

// Runs argv directly (no shell, so no quoting) and collects both streams.
// The tmux client must not think it runs inside another tmux.
RunResult Run(const std::vector<std::string>& args) {
  RunOutcome o =
      RunProgram({.argv = args,
                  .env = {{"TMUX", std::nullopt}, {"TMUX_PANE", std::nullopt}},
                  .in = Stdio::kNull});
  // A timeout throws here, so a status of -1 that reaches the caller means tmux ended abnormally
  // by other means.
  if (o.timed_out) throw std::runtime_error(args[0] + " did not end");
  return {o.exit_code, o.out, o.err};
}

// tmux splits a command list at any argument that ends in ";"; "\;" at the
// end keeps the semicolon as text.
std::string Protect(std::string_view arg) {
  std::string s(arg);
  if (s.ends_with(';')) {
    s.pop_back();
    s += "\\;";
  }
  return s;
}

// -L picks a server by socket name, apart from the user's own; -f /dev/null keeps personal
// settings out; -u makes tmux use UTF-8 whatever the locale says.
std::vector<std::string> TmuxArgs(const TmuxSession& session) {
  return {"tmux", "-L", session.socket_name, "-f", "/dev/null", "-u"};
}

// Runs tmux commands on the session's server; `commands` is a list of
// commands, each a list of words.
std::string Tmux(const TmuxSession& session,
                 const std::vector<std::vector<std::string>>& commands) {
  std::vector<std::string> args = TmuxArgs(session);
  bool first = true;
  for (const auto& command : commands) {
    // This bare ";" is what separates commands, so it must not pass through Protect, while the
    // words of a command must. {{"a", "b;"}, {"c"}} becomes a, b\;, ;, c.
    if (!first) args.push_back(";");
    first = false;
    for (const std::string& word : command) args.push_back(Protect(word));
  }
  RunResult r = Run(args);
  if (r.status != 0) {
    std::string line;
    for (const std::string& a : args) line += a + " ";
    throw std::runtime_error("tmux failed (" + std::to_string(r.status) +
                             "): " + line + "\n" + r.err);
  }
  return r.out;
}

// Sessions can share this name because each has its own server.
constexpr char kTarget[] = "kesto";

std::string ExitFile(const TmuxSession& s) { return s.folder + "/exit-code"; }
std::string GateFile(const TmuxSession& s) { return s.folder + "/go"; }

// mkdtemp fills in the X's inside `pattern`, so the returned string is the folder that was made.
std::string MakeFolder(const char* stem) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / stem).string() + "XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("mkdtemp failed for " + pattern);
  return pattern;
}

// --- SGR state while parsing a capture ---

constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// How a colour was asked for decides how it resolves: bold brightens kDefault and kBase
// foregrounds but leaves kBright and kPalette as they are. kOther has no PC colour.
enum class ColourKind { kDefault, kBase, kBright, kPalette, kOther };

// `n` is 0-7 for kBase and kBright, in ANSI order. For kPalette it is a 256-colour index, or 256
// plus a PC colour.
struct Colour {
  ColourKind kind = ColourKind::kDefault;
  int n = 0;
};

struct Pen {
  Colour fg, bg;
  bool bold = false;
  bool reverse = false;
};

// The program shows the PC's colours as these 256-colour entries, or as
// their RGB values (kept as 256 + the PC colour).
constexpr int kNearest256[16] = {16,  19, 34, 37, 124, 127, 130, 248,
                                 240, 63, 83, 87, 203, 207, 227, 231};
// Indexed by PC colour, each value laid out as 0xRRGGBB to match what ExtendedColour puts
// together.
constexpr int kPcRgb[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA,
                            0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
                            0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                            0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// ANSI and PC order swap red and blue, so 0-15 go through kAnsiToPc: 12 gives 8 + kAnsiToPc[4] =
// 9. An index of 256 or more already carries the PC colour, 262 being 6. Others must be in
// kNearest256, as 124 is for 4; the rest give -1.
int PaletteToPc(int n) {
  if (n >= 0 && n < 8) return kAnsiToPc[n];
  if (n >= 8 && n < 16) return 8 + kAnsiToPc[n - 8];
  if (n >= 256) return n - 256;
  for (int pc = 0; pc < 16; ++pc) {
    if (kNearest256[pc] == n) return pc;
  }
  return -1;
}

int ResolveFg(const Pen& p) {
  switch (p.fg.kind) {
    case ColourKind::kDefault:
      return p.bold ? 15 : 7;
    case ColourKind::kBase:
      // Bold adds 8: SGR 1;33 gives kAnsiToPc[3] + 8 = 14.
      return kAnsiToPc[p.fg.n] + (p.bold ? 8 : 0);
    case ColourKind::kBright:
      return 8 + kAnsiToPc[p.fg.n];
    case ColourKind::kPalette:
      return PaletteToPc(p.fg.n);
    case ColourKind::kOther:
      return -1;
  }
  return -1;
}

// Unlike the foreground, the background ignores bold.
int ResolveBg(const Pen& p) {
  switch (p.bg.kind) {
    case ColourKind::kDefault:
      return 0;
    case ColourKind::kBase:
      return kAnsiToPc[p.bg.n];
    case ColourKind::kBright:
      return 8 + kAnsiToPc[p.bg.n];
    case ColourKind::kPalette:
      return PaletteToPc(p.bg.n);
    case ColourKind::kOther:
      return -1;
  }
  return -1;
}

// Reads an extended colour (after 38 or 48) starting at params[i]; returns
// the index of the last parameter used.
size_t ExtendedColour(const std::vector<int>& params, size_t i, Colour* c) {
  // For 38;5;124 with i at the 38, this stores palette index 124 and returns the index of the 124.
  if (i + 1 < params.size() && params[i + 1] == 5 && i + 2 < params.size()) {
    *c = {ColourKind::kPalette, params[i + 2]};
    return i + 2;
  }
  if (i + 1 < params.size() && params[i + 1] == 2) {
    *c = {ColourKind::kOther, 0};
    if (i + 4 < params.size()) {
      // 38;2;170;85;0 makes 0xAA5500, which is entry 6 of kPcRgb and is stored as 262. A value
      // outside the table stays kOther, so it shows up as -1 in a test's comparison.
      int rgb = params[i + 2] << 16 | params[i + 3] << 8 | params[i + 4];
      for (int pc = 0; pc < 16; ++pc) {
        if (kPcRgb[pc] == rgb) *c = {ColourKind::kPalette, 256 + pc};
      }
    }
    // The min keeps the result inside the list when a sequence is cut short.
    return std::min(i + 4, params.size() - 1);
  }
  *c = {ColourKind::kOther, 0};
  return i;
}

// Splits the text between "ESC[" and "m" into numbers, then applies them from left to right, so
// later ones win. An omitted number counts as 0.
void ApplySgr(std::string_view body, Pen* pen) {
  std::vector<int> params;
  int value = 0;
  bool any = false;
  for (char ch : body) {
    if (ch >= '0' && ch <= '9') {
      value = value * 10 + (ch - '0');
      any = true;
    } else if (ch == ';' || ch == ':') {
      params.push_back(any ? value : 0);
      value = 0;
      any = false;
    }
  }
  // The last number has no separator after it. For an empty body this pushes a 0, which makes
  // ESC[m a full reset.
  params.push_back(any ? value : 0);
  for (size_t i = 0; i < params.size(); ++i) {
    int p = params[i];
    if (p == 0) {
      *pen = Pen{};
    } else if (p == 1) {
      pen->bold = true;
    } else if (p == 22) {
      pen->bold = false;
    } else if (p == 7) {
      pen->reverse = true;
    } else if (p == 27) {
      pen->reverse = false;
    } else if (p >= 30 && p <= 37) {
      pen->fg = {ColourKind::kBase, p - 30};
    } else if (p == 38) {
      // Moves `i` to the last number used, or the loop would read the colour's own numbers as
      // attributes: the final 1 of 38;5;1 would turn on bold.
      i = ExtendedColour(params, i, &pen->fg);
    } else if (p == 39) {
      pen->fg = {};
    } else if (p >= 40 && p <= 47) {
      pen->bg = {ColourKind::kBase, p - 40};
    } else if (p == 48) {
      i = ExtendedColour(params, i, &pen->bg);
    } else if (p == 49) {
      pen->bg = {};
    } else if (p >= 90 && p <= 97) {
      pen->fg = {ColourKind::kBright, p - 90};
    } else if (p >= 100 && p <= 107) {
      pen->bg = {ColourKind::kBright, p - 100};
    }
    // Other attributes (underline, blink, ...) have no PC colour meaning.
  }
}

// The length follows from the lead byte: 0xE2 gives 3. A stray continuation byte counts as 1, so
// the parser still moves forward.
size_t Utf8Length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

char Hex(int colour) {
  if (colour < 0 || colour > 15) return '?';
  return "0123456789ABCDEF"[colour];
}

}  // namespace

// Rows and columns count from 1 here and from 0 in `cells`.
const PaneCell& PaneScreen::At(int column, int row) const {
  return cells.at(row - 1).at(column - 1);
}

// The result is UTF-8, so behind a non-ASCII cell a byte offset is no longer a column.
std::string PaneScreen::RowText(int row) const {
  std::string s;
  for (const PaneCell& c : cells.at(row - 1)) s += c.text;
  return s;
}

std::function<bool(const PaneScreen&)> RowStarts(int row, std::string text) {
  // `text` is moved into the lambda, so the condition can outlive the caller's string.
  return [row, text = std::move(text)](const PaneScreen& s) {
    return s.RowText(row).starts_with(text);
  };
}

std::function<bool(const PaneScreen&)> AnyRow(std::string text) {
  return [text = std::move(text)](const PaneScreen& s) {
    return RowStartingWith(s, text) != 0;
  };
}

// Returns the topmost match. 0 can mean "none" because rows count from 1.
int RowStartingWith(const PaneScreen& screen, std::string_view text) {
  for (int row = 1; row <= 25; ++row)
    if (screen.RowText(row).starts_with(text)) return row;
  return 0;
}

// Prints three lines per row, so that a cell's colour digits stand below its text. A colour that
// did not resolve prints as "?".
std::string DumpScreen(const PaneScreen& screen) {
  std::ostringstream out;
  out << "screen (text | fg | bg per cell):\n";
  for (int row = 1; row <= 25; ++row) {
    std::string fg, bg;
    for (const PaneCell& c : screen.cells[row - 1]) {
      fg += Hex(c.fg);
      bg += Hex(c.bg);
    }
    out << (row < 10 ? " " : "") << row << " |" << screen.RowText(row)
        << "|\n   |" << fg << "|\n   |" << bg << "|\n";
  }
  out << "cursor at column " << screen.cursor_column << ", row "
      << screen.cursor_row << "\n";
  return out.str();
}

// Returns an empty string when the screens agree, so a test can compare the result with "".
std::string ScreenDifferences(const PaneScreen& expected,
                              const PaneScreen& actual) {
  std::ostringstream out;
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const PaneCell& e = expected.At(column, row);
      const PaneCell& a = actual.At(column, row);
      if (e == a) continue;
      out << "row " << row << " column " << column << ": expected \"" << e.text
          << "\" " << e.fg << " on " << e.bg << ", got \"" << a.text << "\" "
          << a.fg << " on " << a.bg << "\n";
    }
  }
  if (expected.cursor_column != actual.cursor_column ||
      expected.cursor_row != actual.cursor_row) {
    out << "cursor: expected column " << expected.cursor_column << " row "
        << expected.cursor_row << ", got column " << actual.cursor_column
        << " row " << actual.cursor_row << "\n";
  }
  return out.str();
}

// Walks the capture byte by byte with a pen that carries over from cell to cell and across line
// ends, as tmux need not repeat attributes that have not changed. `row` and `column` count from 0
// here.
PaneScreen ParseCapture(std::string_view capture) {
  PaneScreen screen;
  Pen pen;
  int row = 0, column = 0;
  size_t i = 0;
  while (i < capture.size()) {
    unsigned char ch = static_cast<unsigned char>(capture[i]);
    if (ch == '\x1b') {
      if (i + 1 < capture.size() && capture[i + 1] == '[') {
        size_t end = i + 2;
        // A control sequence runs up to its first byte in 0x40-0x7e. One ending in "m" changes the
        // pen and the others are skipped; without an end, the rest of the capture is skipped.
        while (end < capture.size() &&
               !(capture[end] >= 0x40 && capture[end] <= 0x7e))
          ++end;
        if (end < capture.size() && capture[end] == 'm')
          ApplySgr(capture.substr(i + 2, end - i - 2), &pen);
        i = end + 1;
      } else if (i + 1 < capture.size() && capture[i + 1] == ']') {
        // An OSC string (e.g. a hyperlink) ends at BEL or ESC backslash.
        size_t end = i + 2;
        while (end < capture.size() && capture[end] != '\a' &&
               !(capture[end] == '\x1b' && end + 1 < capture.size() &&
                 capture[end + 1] == '\\'))
          ++end;
        // Steps over the terminator: one byte for BEL, two for ESC backslash.
        i = end + (end < capture.size() && capture[end] == '\a' ? 1 : 2);
      } else {
        i += 2;
      }
      continue;
    }
    if (ch == '\n') {
      ++row;
      column = 0;
      ++i;
      continue;
    }
    if (ch < 0x20) {
      ++i;
      continue;
    }
    // Limits the length to the bytes left, for a character cut off at the end.
    size_t len = std::min(Utf8Length(ch), capture.size() - i);
    // What lies outside 25 rows of 80 is dropped, while `column` keeps counting.
    if (row < 25 && column < 80) {
      PaneCell& cell = screen.cells[row][column];
      cell.text = std::string(capture.substr(i, len));
      cell.fg = ResolveFg(pen);
      cell.bg = ResolveBg(pen);
      // Swapped after both colours are resolved, so reversed default text, 7 on 0, becomes 0 on 7,
      // and bold's brightness moves to the background with it.
      if (pen.reverse) std::swap(cell.fg, cell.bg);
    }
    ++column;
    i += len;
  }
  return screen;
}

TmuxSession::~TmuxSession() {
  if (running) {
    // Tmux throws when a command fails, and an exception leaving a destructor would end the test
    // process.
    try {
      Tmux(*this, {{"kill-server"}});
    } catch (const std::exception&) {
      // The server may already be gone; the socket is removed below anyway.
    }
  }
  std::error_code ignored;
  if (!socket_path.empty()) std::filesystem::remove(socket_path, ignored);
  if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
}

// Inside single quotes just the quote itself is special, so it closes the string, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'.
std::string ShellQuote(std::string_view word) {
  std::string q = "'";
  for (char c : word) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}

void StartSession(TmuxSession& session, const TmuxStart& start) {
  static std::atomic<int> counter{0};
  if (session.running) throw std::logic_error("session already started");
  session.folder = MakeFolder("kesto-tmux-");
  // The pid keeps test processes apart and the counter keeps sessions within one process apart.
  session.socket_name =
      "kesto-e2e-" + std::to_string(getpid()) + "-" + std::to_string(counter++);

  // The pane keeps its shell (and so the program's last screen) while this
  // test process lives, and ends by itself should the process die without
  // cleaning up.
  std::string script;
  if (!start.cwd.empty())
    script += "cd " + ShellQuote(start.cwd) + " || exit 1\n";
  // Goes in unquoted, since it is shell code and not a word.
  if (!start.prelude.empty()) script += start.prelude + "\n";
  // Waits for the file that ReleaseProgram makes, which lets a test act before the program starts.
  if (start.hold)
    script += "while [ ! -e " + ShellQuote(GateFile(session)) +
              " ]; do sleep 0.02; done\n";
  std::string program;
  for (const std::string& word : start.command)
    program += ShellQuote(word) + " ";
  script += program + "\n";
  std::string exit_file = ShellQuote(ExitFile(session));
  std::string exit_temp = ShellQuote(ExitFile(session) + ".new");
  // Must follow the program directly, as $? is the status of the last command. The rename makes
  // the file appear complete, so ExitCode cannot read it between its creation and the write.
  script +=
      "echo $? > " + exit_temp + " && mv " + exit_temp + " " + exit_file + "\n";
  script += "while kill -0 " + std::to_string(getpid()) +
            " 2>/dev/null; do sleep 1; done\n";

  std::vector<std::string> new_session = {
      "new-session", "-d", "-x",    "80", "-y",
      "25",          "-s", kTarget, "-e", "LC_ALL=C.UTF-8"};
  for (const auto& [name, value] : start.env) {
    new_session.push_back("-e");
    new_session.push_back(name + "=" + value);
  }
  // The script is a single argument, so tmux hands it to sh unsplit.
  new_session.insert(new_session.end(), {"sh", "-c", script});

  session.running = true;  // from here on the destructor kills the server
  // One request for all three: by default a server without sessions exits, and default-terminal
  // has to be set before the pane is made for its TERM to take effect.
  Tmux(session, {{"start-server"},
                 {"set-option", "-g", "default-terminal", start.term},
                 new_session});
  // Asks the server where its socket is, so that the destructor can remove the file.
  std::string path = Tmux(
      session, {{"display-message", "-p", "-t", kTarget, "#{socket_path}"}});
  while (!path.empty() && path.back() == '\n') path.pop_back();
  session.socket_path = path;
}

// The file's existence is the signal; its content is not read.
void ReleaseProgram(TmuxSession& session) {
  std::ofstream(GateFile(session)).put('\n');
}

void SendText(TmuxSession& session, std::string_view text) {
  // -l sends the text as characters, so "Enter" types five letters, and -- lets it start with a
  // dash.
  Tmux(session, {{"send-keys", "-t", kTarget, "-l", "--", std::string(text)}});
}

// Without -l tmux looks words up as key names, so "Enter" presses the key.
void SendKeys(TmuxSession& session, const std::vector<std::string>& names) {
  std::vector<std::string> command = {"send-keys", "-t", kTarget};
  command.insert(command.end(), names.begin(), names.end());
  Tmux(session, {command});
}

// Sends each byte as two hex digits through -H, so bytes that are neither a key name nor valid
// UTF-8 get through: ESC [ goes as 1b 5b.
void SendBytes(TmuxSession& session, std::string_view bytes) {
  std::vector<std::string> command = {"send-keys", "-t", kTarget, "-H"};
  for (unsigned char b : bytes) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", b);
    command.emplace_back(hex);
  }
  Tmux(session, {command});
}

void ResizeWindow(TmuxSession& session, int columns, int rows) {
  Tmux(session, {{"resize-window", "-t", kTarget, "-x", std::to_string(columns),
                  "-y", std::to_string(rows)}});
}

bool SignalProgram(TmuxSession& session, int signo) {
  // The pane's pid is that of the shell running the script, so the signal goes to the first child
  // the kernel lists for it.
  std::string shell =
      Tmux(session, {{"display-message", "-p", "-t", kTarget, "#{pane_pid}"}});
  // stoi stops at the line end tmux prints, which leaves bare digits for the path.
  const std::string pid = std::to_string(std::stoi(shell));
  std::ifstream children("/proc/" + pid + "/task/" + pid + "/children");
  int child = 0;
  if (!(children >> child) || child <= 0) return false;
  return kill(child, signo) == 0;
}

PaneScreen Capture(TmuxSession& session) {
  // Cells and cursor in one request, so that both show the same moment.
  std::string out = Tmux(
      session,
      {{"capture-pane", "-p", "-e", "-N", "-t", kTarget},
       {"display-message", "-p", "-t", kTarget, "#{cursor_x} #{cursor_y}"}});
  while (!out.empty() && out.back() == '\n') out.pop_back();
  // The last line is the cursor position and all before it is the screen. Blank rows at the bottom
  // survive the trimming above because the cursor line follows them.
  size_t split = out.rfind('\n');
  std::string cursor = split == std::string::npos ? out : out.substr(split + 1);
  PaneScreen screen =
      ParseCapture(split == std::string::npos ? "" : out.substr(0, split + 1));
  std::istringstream in(cursor);
  int x = -1, y = -1;
  if (!(in >> x >> y))
    throw std::runtime_error("unreadable cursor position: " + cursor);
  // tmux counts from 0, so "0 8" becomes column 1, row 9.
  screen.cursor_column = x + 1;
  screen.cursor_row = y + 1;
  return screen;
}

std::optional<int> ExitCode(TmuxSession& session) {
  std::ifstream in(ExitFile(session));
  int code = 0;
  // A missing file fails this read too, so "still running" comes back as nullopt.
  if (in >> code) return code;
  return std::nullopt;
}

testing::AssertionResult WaitForScreen(
    TmuxSession& session, const std::function<bool(const PaneScreen&)>& holds,
    std::string_view what, PaneScreen* last, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    PaneScreen screen = Capture(session);
    // Stored before the check, so the caller has the latest screen after a timeout as well.
    if (last != nullptr) *last = screen;
    if (holds(screen)) return testing::AssertionSuccess();
    // Checked after the condition, so even a limit of 0 gets one look at the screen.
    if (std::chrono::steady_clock::now() > deadline) {
      return testing::AssertionFailure() << "timed out after " << limit.count()
                                         << " ms waiting for " << what << "\n"
                                         << DumpScreen(screen);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

testing::AssertionResult WaitForSteadyScreen(
    TmuxSession& session, const std::function<bool(const PaneScreen&)>& holds,
    std::string_view what, PaneScreen* last, std::chrono::milliseconds quiet,
    std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + limit;
  PaneScreen screen;
  std::optional<PaneScreen> previous;
  auto same_since = Clock::now();
  for (;;) {
    screen = Capture(session);
    if (last != nullptr) *last = screen;
    // Any change of a cell or the cursor restarts the quiet time. With `quiet` at 200 ms and the
    // last change seen at 500 ms, success comes at 700 ms at the earliest.
    if (!previous || !(*previous == screen)) same_since = Clock::now();
    previous = screen;
    if (holds(screen) && Clock::now() - same_since >= quiet)
      return testing::AssertionSuccess();
    if (Clock::now() > deadline) {
      return testing::AssertionFailure()
             << "timed out after " << limit.count() << " ms waiting for "
             << what << " to show and stay\n"
             << DumpScreen(screen);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Polls the exit file and leaves `*code` untouched on a timeout.
testing::AssertionResult WaitForExit(TmuxSession& session, int* code,
                                     std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (std::optional<int> c = ExitCode(session)) {
      *code = *c;
      return testing::AssertionSuccess();
    }
    if (std::chrono::steady_clock::now() > deadline) {
      return testing::AssertionFailure()
             << "the program did not end within " << limit.count() << " ms\n"
             << DumpScreen(Capture(session));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}
