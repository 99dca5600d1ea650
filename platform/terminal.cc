#include "platform/terminal.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <optional>

#include "platform/cp437.h"
#include "platform/key_decoder.h"
#include "platform/program_end.h"

// ---------------------------------------------------------------------------
// Pure building blocks.

ColorMode ChooseColorMode(int colors, int pairs) {
  if (colors >= 16 && pairs >= PairCount(ColorMode::kSixteen))
    return ColorMode::kSixteen;
  if (colors >= 8 && pairs >= PairCount(ColorMode::kEight))
    return ColorMode::kEight;
  return ColorMode::kNone;
}

int AnsiColor(int pc) {
  // The PC counts blue, green, red; ANSI counts red, green, blue.
  static constexpr int kBase[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return (pc & 8) + kBase[pc & 7];
}

// Pair numbers are foreground * 8 + background, so black on black is pair 0,
// which the terminal is told to show as real black (not its own default).
CellStyle StyleOf(std::uint8_t attr, ColorMode mode) {
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x07;
  switch (mode) {
    case ColorMode::kSixteen:
      return CellStyle{fg * 8 + bg, false, false};
    case ColorMode::kEight:
      return CellStyle{(fg & 7) * 8 + bg, fg >= 8, false};
    case ColorMode::kNone:
      break;
  }
  return CellStyle{0, fg >= 8, bg != 0};
}

PairColors ColorsOfPair(int pair, ColorMode mode) {
  if (mode == ColorMode::kNone) return PairColors{};
  return PairColors{AnsiColor(pair / 8), AnsiColor(pair % 8)};
}

int PairCount(ColorMode mode) {
  switch (mode) {
    case ColorMode::kSixteen:
      return 16 * 8;
    case ColorMode::kEight:
      return 8 * 8;
    case ColorMode::kNone:
      break;
  }
  return 1;
}

std::string TooSmallNotice(int rows, int cols) {
  return "Please make the terminal at least 80x25 (it is " +
         std::to_string(cols) + "x" + std::to_string(rows) + ").";
}

CursorLook CursorLookOf(int start, int end) {
  // As the display adapter does: bit 5 of the start line, or a start below
  // the end, hides the cursor.
  if ((start & 0x20) != 0 || start > end) return CursorLook::kHidden;
  return start >= 5 ? CursorLook::kUnderline : CursorLook::kBlock;
}

std::string KeptScreenText(const Screen& screen, int rows, int cols,
                           const TerminalControls& controls,
                           std::string_view trailer) {
  const int shown_rows = std::clamp(rows, 0, kScreenRows);
  const int shown_cols = std::clamp(cols, 0, kScreenColumns);
  const bool wrap_switch =
      !controls.wrap_off.empty() && !controls.wrap_on.empty();
  const bool corner_ok = controls.corner_safe || wrap_switch;

  std::string out = controls.reset;
  if (wrap_switch) out += controls.wrap_off;
  out += controls.clear;
  std::optional<std::uint8_t> current;
  for (int r = 0; r < shown_rows; ++r) {
    out += controls.move(r, 0);
    for (int c = 0; c < shown_cols; ++c) {
      if (r == rows - 1 && c == cols - 1 && !corner_ok) break;
      const Cell& cell = CellAt(screen, c + 1, r + 1);
      if (current != cell.attr) {
        out += controls.attribute(cell.attr);
        current = cell.attr;
      }
      AppendUtf8(out, Cp437Glyph(cell.ch));
    }
  }
  if (wrap_switch) out += controls.wrap_on;
  out += controls.reset;
  if (shown_rows > 0 && shown_cols > 0) {
    out += controls.move(std::min(screen.row, shown_rows) - 1,
                         std::min(screen.column, shown_cols) - 1);
  }
  if (!trailer.empty()) {
    if (screen.column != 1) out += "\r\n";
    out += trailer;
  }
  return out;
}

// ---------------------------------------------------------------------------
// The ncurses terminal.

namespace {

// Besides a resize, each of these ends the program with the terminal given
// back, rather than leaving it in raw mode and the alternate screen.
constexpr int kNotedSignals[] = {SIGWINCH, SIGTERM, SIGHUP,  SIGINT,
                                 SIGQUIT,  SIGUSR1, SIGUSR2, SIGALRM};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Every disposition the terminal changes, itself or through ncurses, and
// puts back when it closes.
constexpr int kTouchedSignals[] = {SIGWINCH, SIGTERM, SIGHUP,  SIGINT,  SIGQUIT,
                                   SIGUSR1,  SIGUSR2, SIGALRM, SIGTSTP, SIGSEGV,
                                   SIGBUS,   SIGFPE,  SIGILL,  SIGABRT};
constexpr int kTouchedCount = std::size(kTouchedSignals);

// The write end of the open terminal's self-pipe, for the signal handlers.
volatile int g_signal_fd = -1;

void NoteSignal(int signo) {
  int saved = errno;
  unsigned char b = static_cast<unsigned char>(signo);
  if (g_signal_fd >= 0) {
    ssize_t written = write(g_signal_fd, &b, 1);
    (void)written;
  }
  errno = saved;
}

// What a crash needs to give the terminal back, prepared while the terminal
// is open so that the handler only calls tcsetattr and write.
struct EmergencyRestore {
  volatile sig_atomic_t armed = 0;
  termios input_modes{};
  termios output_modes{};
  char bytes[256] = {};
  std::size_t length = 0;
};
EmergencyRestore g_emergency;
std::terminate_handler g_previous_terminate = nullptr;

void RestoreInEmergency() {
  if (!g_emergency.armed) return;
  g_emergency.armed = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &g_emergency.input_modes);
  tcsetattr(STDOUT_FILENO, TCSANOW, &g_emergency.output_modes);
  ssize_t written = write(STDOUT_FILENO, g_emergency.bytes, g_emergency.length);
  (void)written;
}

void OnCrash(int) {
  // SA_RESETHAND has put the default action back: returning repeats the
  // fault (or abort raises again), which then ends the program.
  int saved = errno;
  RestoreInEmergency();
  errno = saved;
}

void OnTerminate() {
  RestoreInEmergency();
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}

bool Present(const char* cap) {
  return cap != nullptr && cap != reinterpret_cast<const char*>(-1);
}

const char* Cap(const char* name) {
  const char* s = tigetstr(name);
  return Present(s) ? s : nullptr;
}

// tputs writes through a callback; this collects its bytes.
std::string* g_tputs_target = nullptr;
int CollectByte(int c) {
  g_tputs_target->push_back(static_cast<char>(c));
  return c;
}

// A terminfo string as the bytes to send (padding resolved by tputs).
std::string Tput(const char* s) {
  std::string out;
  if (!Present(s)) return out;
  g_tputs_target = &out;
  tputs(s, 1, CollectByte);
  g_tputs_target = nullptr;
  return out;
}

void WriteOut(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the terminal is gone: nothing more to say to it
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool IsUtf8Codeset() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 ||
                                std::strcmp(codeset, "utf8") == 0);
}

void UseUtf8Locale() {
  std::setlocale(LC_ALL, "");
  if (!IsUtf8Codeset()) std::setlocale(LC_CTYPE, "C.UTF-8");
}

// Empty when the terminfo entry of `type` can show the screen; then
// `*cursor_saver` is how to save the cursor for a later "rc", if it can.
std::string TerminalTypeProblem(const std::string& type,
                                std::string* cursor_saver) {
  int status = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &status) != OK) {
    if (status == 0)
      return "the terminal type \"" + type +
             "\" (TERM) is not known: no terminfo entry";
    if (status == 1)
      return "the terminal type \"" + type + "\" (TERM) is a hardcopy terminal";
    return "no terminfo database found for the terminal type \"" + type +
           "\" (TERM)";
  }
  bool can_place =
      Cap("cup") != nullptr && tigetflag("gn") <= 0 && tigetflag("hc") <= 0;
  if (Cap("sc") && Cap("rc")) *cursor_saver = Tput(Cap("sc"));
  del_curterm(cur_term);
  if (!can_place)
    return "the terminal type \"" + type +
           "\" (TERM) cannot place the cursor, so the screen cannot be shown";
  return {};
}

struct RealTerminal;
RealTerminal* g_open = nullptr;

struct RealTerminal final : Terminal, ByteSource {
  SCREEN* curses = nullptr;
  ColorMode colors = ColorMode::kNone;
  KeyForms keys;
  const char* cursor_shape = nullptr;  // terminfo Ss, or nullptr
  const char* cursor_reset = nullptr;  // terminfo Se
  bool cursor_saved = false;  // the user's cursor, saved before the start
  int signal_pipe[2] = {-1, -1};
  termios input_modes{};  // standard input's modes as found
  bool have_input_modes = false;
  struct sigaction previous[kTouchedCount] = {};

  Screen last;  // the screen as last shown, for redraws
  bool shown = false;
  unsigned bells_rung = 0;
  std::optional<CursorLook> look_sent;
  int visibility = -1;  // as last given to curs_set

  unsigned char input[256] = {};
  std::size_t input_at = 0, input_end = 0;
  std::deque<Key> decoded;  // keys KeyReady has read ahead
  int ending_signal = 0;
  bool closed = true;  // until Start has taken the terminal over

  ~RealTerminal() override { Close(nullptr, {}); }

  bool Start(const std::string& type, const std::string& cursor_saver,
             std::string* error);
  void Close(const Screen* keep, std::string_view trailer);

  void Show(const Screen& screen) override;
  Key ReadKey() override;
  bool KeyReady() override;
  void Sleep(int ms) override;
  int Next(int timeout_ms) override;
  void Unread() override { --input_at; }

  void Draw();
  /// True while the terminal is smaller than the screen and shows a notice.
  bool TooSmall() const;
  void DrawCells();
  void DrawNotice();
  void SetVisibility(int visible);
  void UpdateCursorLook(bool notice);
  void TakeSignals(bool may_end);
  void Resize();
  [[noreturn]] void TerminalGone();
  void SetRawInput();
  void SetUpColors();
  void InstallHandlers();
  void ArmEmergency();
  TerminalControls Controls();
  std::string AttributeText(std::uint8_t attr);
};

bool RealTerminal::Start(const std::string& type,
                         const std::string& cursor_saver, std::string* error) {
  if (pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    *error = std::string("cannot watch for signals: ") + std::strerror(errno);
    return false;
  }
  have_input_modes = tcgetattr(STDIN_FILENO, &input_modes) == 0;
  g_emergency.input_modes = input_modes;
  tcgetattr(STDOUT_FILENO, &g_emergency.output_modes);
  for (int i = 0; i < kTouchedCount; ++i)
    sigaction(kTouchedSignals[i], nullptr, &previous[i]);

  // The window size comes from the terminal itself, not from stale
  // LINES/COLUMNS variables.
  use_tioctl(TRUE);
  if (!cursor_saver.empty()) {
    WriteOut(cursor_saver);
    cursor_saved = true;
  }
  curses = newterm(nullptr, stdout, stdin);
  if (curses == nullptr) {
    close(signal_pipe[0]);
    close(signal_pipe[1]);
    signal_pipe[0] = signal_pipe[1] = -1;
    *error = "the terminal type \"" + type + "\" (TERM) cannot be used";
    return false;
  }
  set_term(curses);
  raw();
  noecho();
  nonl();
  // Input is read here, not by ncurses: it must neither look at it while
  // drawing nor wait a second after each Esc.
  typeahead(-1);
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  SetRawInput();
  def_prog_mode();
  SetUpColors();
  cursor_shape = Cap("Ss");
  cursor_reset = Cap("Se");

  keys = KeyForms{};
  AddTerminfoKeys(keys, [](const char* name) { return Cap(name); });

  g_signal_fd = signal_pipe[1];
  InstallHandlers();
  ArmEmergency();
  g_open = this;
  closed = false;
  return true;
}

void RealTerminal::SetRawInput() {
  // Every byte as typed: no signals from Ctrl-C or Ctrl-Z, no flow control,
  // CR stays CR, all eight bits.
  termios t;
  if (tcgetattr(STDIN_FILENO, &t) != 0) return;
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                 IXON | IXOFF | IXANY);
  t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~(CSIZE | PARENB);
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &t);
}

void RealTerminal::SetUpColors() {
  if (!has_colors() || start_color() != OK) return;
  colors = ChooseColorMode(COLORS, COLOR_PAIRS);
  if (colors == ColorMode::kNone) return;
  // Pair 0 is black on black too: the terminal's own default colours are
  // never used for the screen.
  assume_default_colors(COLOR_BLACK, COLOR_BLACK);
  for (int p = 1; p < PairCount(colors); ++p) {
    PairColors pc = ColorsOfPair(p, colors);
    init_pair(static_cast<short>(p), static_cast<short>(pc.fg),
              static_cast<short>(pc.bg));
  }
}

void RealTerminal::InstallHandlers() {
  struct sigaction noted {};
  noted.sa_handler = NoteSignal;
  sigemptyset(&noted.sa_mask);
  noted.sa_flags = SA_RESTART;
  for (int signo : kNotedSignals) sigaction(signo, &noted, nullptr);

  struct sigaction crash {};
  crash.sa_handler = OnCrash;
  sigemptyset(&crash.sa_mask);
  crash.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (int signo : kCrashSignals) sigaction(signo, &crash, nullptr);
  g_previous_terminate = std::set_terminate(OnTerminate);
}

void RealTerminal::ArmEmergency() {
  std::string bytes = Tput(Cap("sgr0")) + Tput(Cap("op")) + Tput(Cap("rmcup")) +
                      Tput(Cap("cnorm"));
  if (cursor_saved) bytes += Tput(Cap("rc"));
  if (cursor_reset) bytes += Tput(cursor_reset);
  bytes.resize(std::min(bytes.size(), sizeof g_emergency.bytes));
  std::memcpy(g_emergency.bytes, bytes.data(), bytes.size());
  g_emergency.length = bytes.size();
  g_emergency.armed = 1;
}

std::string RealTerminal::AttributeText(std::uint8_t attr) {
  CellStyle style = StyleOf(attr, colors);
  std::string out = Tput(Cap("sgr0"));
  if (style.bold) out += Tput(Cap("bold"));
  if (style.reverse) out += Tput(Cap("rev"));
  if (colors != ColorMode::kNone) {
    PairColors pc = ColorsOfPair(style.pair, colors);
    if (const char* setaf = Cap("setaf")) out += Tput(tiparm(setaf, pc.fg));
    if (const char* setab = Cap("setab")) out += Tput(tiparm(setab, pc.bg));
  }
  return out;
}

TerminalControls RealTerminal::Controls() {
  TerminalControls c;
  c.clear = Tput(Cap("clear"));
  const char* cup = Cap("cup");
  c.move = [cup](int r, int col) {
    return cup ? Tput(tiparm(cup, r, col)) : std::string();
  };
  c.attribute = [this](std::uint8_t attr) { return AttributeText(attr); };
  c.reset = Tput(Cap("sgr0")) + Tput(Cap("op"));
  if (Cap("rmam") && Cap("smam")) {
    c.wrap_off = Tput(Cap("rmam"));
    c.wrap_on = Tput(Cap("smam"));
  }
  c.corner_safe = tigetflag("am") <= 0 || tigetflag("xenl") > 0;
  return c;
}

void RealTerminal::Close(const Screen* keep, std::string_view trailer) {
  if (closed) return;
  closed = true;
  endwin();
  // ncurses ends with a carriage return after leaving the alternate screen;
  // the cursor saved at the start goes back to its column.
  std::string after;
  // Without an alternate screen the user's screen cannot come back; a clean
  // one is the next best thing.
  if (!keep && !Cap("rmcup"))
    after += Tput(Cap("clear"));
  else if (!keep && cursor_saved)
    after += Tput(Cap("rc"));
  if (look_sent && cursor_reset) after += Tput(cursor_reset);
  if (have_input_modes) tcsetattr(STDIN_FILENO, TCSANOW, &input_modes);
  g_emergency.armed = 0;
  if (keep) {
    int rows = LINES, cols = COLS;
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 &&
        ws.ws_col > 0) {
      rows = ws.ws_row;
      cols = ws.ws_col;
    }
    after += KeptScreenText(*keep, rows, cols, Controls(), trailer);
  }
  WriteOut(after);
  delscreen(curses);
  curses = nullptr;

  std::set_terminate(g_previous_terminate);
  for (int i = 0; i < kTouchedCount; ++i)
    sigaction(kTouchedSignals[i], &previous[i], nullptr);
  g_signal_fd = -1;
  close(signal_pipe[0]);
  close(signal_pipe[1]);
  signal_pipe[0] = signal_pipe[1] = -1;
  if (g_open == this) g_open = nullptr;
}

void RealTerminal::Show(const Screen& screen) {
  last = screen;
  shown = true;
  TakeSignals(false);
  Draw();
  if (screen.bells != bells_rung) {
    bells_rung = screen.bells;
    beep();
  }
}

bool RealTerminal::TooSmall() const {
  return LINES < kScreenRows || COLS < kScreenColumns;
}

void RealTerminal::Draw() {
  bool notice = TooSmall();
  if (notice) {
    DrawNotice();
  } else {
    DrawCells();
  }
  wnoutrefresh(stdscr);
  doupdate();
  UpdateCursorLook(notice);
}

void RealTerminal::DrawCells() {
  cchar_t row[kScreenColumns];
  for (int r = 0; r < kScreenRows; ++r) {
    for (int c = 0; c < kScreenColumns; ++c) {
      const Cell& cell = CellAt(last, c + 1, r + 1);
      CellStyle style = StyleOf(cell.attr, colors);
      attr_t attrs = A_NORMAL;
      if (style.bold) attrs |= A_BOLD;
      if (style.reverse) attrs |= A_REVERSE;
      wchar_t glyph[2] = {static_cast<wchar_t>(Cp437Glyph(cell.ch)), L'\0'};
      setcchar(&row[c], glyph, attrs, static_cast<short>(style.pair), nullptr);
    }
    mvwadd_wchnstr(stdscr, r, 0, row, kScreenColumns);
    if (COLS > kScreenColumns) {
      wmove(stdscr, r, kScreenColumns);
      wclrtoeol(stdscr);
    }
  }
  if (LINES > kScreenRows) {
    wmove(stdscr, kScreenRows, 0);
    wclrtobot(stdscr);
  }
  wmove(stdscr, last.row - 1, last.column - 1);
}

void RealTerminal::DrawNotice() {
  werase(stdscr);
  CellStyle style = StyleOf(0x07, colors);
  wattr_set(stdscr, style.bold ? A_BOLD : A_NORMAL,
            static_cast<short>(style.pair), nullptr);
  mvwaddstr(stdscr, 0, 0, TooSmallNotice(LINES, COLS).c_str());
  wattr_set(stdscr, A_NORMAL, 0, nullptr);
}

void RealTerminal::SetVisibility(int visible) {
  if (visible == visibility) return;
  visibility = visible;
  curs_set(visible);
}

void RealTerminal::UpdateCursorLook(bool notice) {
  CursorLook look = notice ? CursorLook::kHidden
                           : CursorLookOf(last.cursor_start, last.cursor_end);
  SetVisibility(look == CursorLook::kHidden ? 0 : 1);
  if (look == CursorLook::kHidden || !cursor_shape || look_sent == look) return;
  // DECSCUSR styles: 1 blinking block, 3 blinking underline, as the PC's.
  WriteOut(Tput(tiparm(cursor_shape, look == CursorLook::kUnderline ? 3 : 1)));
  look_sent = look;
}

void RealTerminal::TakeSignals(bool may_end) {
  unsigned char got[64];
  bool resized = false;
  for (;;) {
    ssize_t n = read(signal_pipe[0], got, sizeof got);
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (got[i] == SIGWINCH) {
        resized = true;
      } else if (ending_signal == 0) {
        ending_signal = got[i];
      }
    }
  }
  if (ending_signal != 0 && may_end)
    throw ProgramEnd{128 + ending_signal, "", true};
  if (resized) Resize();
}

void RealTerminal::Resize() {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 &&
      ws.ws_col > 0)
    resizeterm(ws.ws_row, ws.ws_col);
  // What the terminal did to its contents while resizing is unknown: paint
  // everything anew.
  clearok(curscr, TRUE);
  if (shown) Draw();
}

void RealTerminal::TerminalGone() { throw ProgramEnd{128 + SIGHUP, "", true}; }

int RealTerminal::Next(int timeout_ms) {
  if (input_at < input_end) return input[input_at++];
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int wait = -1;
    if (timeout_ms >= 0) {
      auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      wait = static_cast<int>(std::max<long long>(0, left.count()));
    }
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {signal_pipe[0], POLLIN, 0}};
    int n = poll(fds, 2, wait);
    if (n < 0) {
      if (errno == EINTR) continue;
      TerminalGone();
    }
    if (fds[1].revents != 0) TakeSignals(true);
    if (fds[0].revents != 0) {
      ssize_t got = read(STDIN_FILENO, input, sizeof input);
      if (got > 0) {
        input_end = static_cast<std::size_t>(got);
        input_at = 1;
        return input[0];
      }
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      TerminalGone();  // end of input or a hang-up
    }
    if (n == 0 || (timeout_ms >= 0 && Clock::now() >= deadline)) return -1;
  }
}

Key RealTerminal::ReadKey() {
  TakeSignals(true);
  if (!decoded.empty()) {
    Key k = decoded.front();
    decoded.pop_front();
    return k;
  }
  for (;;) {
    // Keys typed while the screen cannot be shown would act unseen.
    if (auto k = DecodeKey(*this, keys); k && !TooSmall()) return *k;
  }
}

bool RealTerminal::KeyReady() {
  // Bytes that make no key (a character the code page lacks) do not count:
  // decode what is waiting and keep the keys for ReadKey.
  while (decoded.empty()) {
    if (input_at == input_end) {
      pollfd fd = {STDIN_FILENO, POLLIN, 0};
      if (poll(&fd, 1, 0) <= 0 || fd.revents == 0) return false;
    }
    if (auto k = DecodeKey(*this, keys); k && !TooSmall())
      decoded.push_back(*k);
  }
  return true;
}

void RealTerminal::Sleep(int ms) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  TakeSignals(true);
  for (;;) {
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return;
    pollfd fd = {signal_pipe[0], POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(left.count())) > 0) TakeSignals(true);
  }
}

}  // namespace

std::unique_ptr<Terminal> OpenTerminal(std::string* error) {
  std::string ignored;
  if (error == nullptr) error = &ignored;
  if (g_open != nullptr) {
    *error = "the terminal is already in use";
    return nullptr;
  }
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    *error = "standard input and output must both be a terminal";
    return nullptr;
  }
  const char* type = std::getenv("TERM");
  if (type == nullptr || *type == '\0') {
    *error = "TERM is not set, so the terminal type is unknown";
    return nullptr;
  }
  UseUtf8Locale();
  std::string cursor_saver;
  if (std::string problem = TerminalTypeProblem(type, &cursor_saver);
      !problem.empty()) {
    *error = problem;
    return nullptr;
  }
  auto terminal = std::make_unique<RealTerminal>();
  if (!terminal->Start(type, cursor_saver, error)) return nullptr;
  return terminal;
}

void CloseTerminal(std::unique_ptr<Terminal> terminal, const Screen* keep,
                   std::string_view trailer) {
  if (auto* real = dynamic_cast<RealTerminal*>(terminal.get()))
    real->Close(keep, trailer);
}
