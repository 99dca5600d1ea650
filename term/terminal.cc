#include "term/terminal.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>

#include "runtime/program_end.h"
#include "term/builtin_terms.h"
#include "term/frame_writer.h"
#include "term/key_decoder.h"
#include "term/terminfo.h"
#include "term/tty.h"

namespace {

// Sends `bytes` with one write() where the terminal takes them at once. With
// `may_end`, an ending signal that interrupts a stalled write ends the
// program; otherwise the rest is given up.
void WriteAll(std::string_view bytes, bool may_end) {
  while (!bytes.empty()) {
    ssize_t n = write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) {
      if (PendingEndSignal() == 0) continue;
      if (may_end) EndIfSignalled();
      return;
    }
    if (n < 0 && errno == EAGAIN) {
      pollfd fds[2] = {{STDOUT_FILENO, POLLOUT, 0},
                       {SignalWakeFd(), POLLIN, 0}};
      poll(fds, SignalWakeFd() >= 0 ? 2 : 1, -1);
      if (PendingEndSignal() != 0) {
        if (may_end) EndIfSignalled();
        return;
      }
      continue;
    }
    return;  // the terminal is gone: nothing more to say to it
  }
}

TtyTerminal* g_open = nullptr;

// xterm's private mode 1036 (metaSendsEscape), saved and restored with its
// XTSAVE and XTRESTORE so that the user's own setting comes back.
constexpr char kSaveMetaEscape[] = "\x1b[?1036s";
constexpr char kMetaEscapeOn[] = "\x1b[?1036h";
constexpr char kRestoreMetaEscape[] = "\x1b[?1036r";

// True when `rmcup` puts the cursor back itself (xterm's mode 1049 saves
// it on the way in, or the entry's own rc).
bool RestoresCursor(std::string_view rmcup) {
  const std::string rc = TerminfoBytes(TerminfoString("rc"));
  return rmcup.find("\x1b[?1049l") != std::string_view::npos ||
         (!rc.empty() && rmcup.find(rc) != std::string_view::npos);
}

}  // namespace

TtyTerminal::~TtyTerminal() { Close(nullptr, {}); }

bool TtyTerminal::Start(bool xterm_family, std::string* error) {
  const char* type = std::getenv("TERM");
  const bool bbs = type && IsBbsTerminal(type);
  const TerminalLook look = ChooseLook(bbs);
  controls_ = TerminfoControls(look);
  keys_ = KeyForms{};
  AddTerminfoKeys(keys_, TerminfoString);
  if (bbs) AddBbsKeys(keys_);
  SetKeyCharset(keys_, look.charset, look.codeset);
  // DECSCUSR 0 is the user's own cursor shape; terminfo's Se is often one
  // of the entry's choosing.
  if (const char* ss = TerminfoString("Ss"))
    cursor_reset_ = TerminfoBytes(ss, 0);
  if (!TtySize(&state_.rows, &state_.cols)) {
    state_.rows = std::max(TerminfoNumber("lines"), 0);
    state_.cols = std::max(TerminfoNumber("cols"), 0);
  }
  if (!StartTty(error)) return false;
  std::string start;
  if (TerminfoString("sc") && TerminfoString("rc")) {
    start += TerminfoBytes(TerminfoString("sc"));
    cursor_saved_ = true;
  }
  start += TerminfoBytes(TerminfoString("smcup"));
  // Keypad mode: the keys then send what the entry lists for them.
  start += TerminfoBytes(TerminfoString("smkx"));
  // Alt with a key as Esc and that key, not as the key with its eighth bit
  // set, which a UTF-8 terminal sends as a letter with an accent.
  meta_escape_ = xterm_family;
  if (meta_escape_) start += std::string(kSaveMetaEscape) + kMetaEscapeOn;
  // Some terminals need their line-drawing set made ready first.
  if (look.charset == Charset::kLocale)
    start += TerminfoBytes(TerminfoString("enacs"));
  SetEmergencyRestore(GiveBackBytes(true));
  WriteAll(start, false);
  g_open = this;
  closed_ = false;
  return true;
}

std::string TtyTerminal::GiveBackBytes(bool restore_user_screen) const {
  std::string out = controls_.reset;
  out += TerminfoBytes(TerminfoString("rmkx"));
  if (meta_escape_) out += kRestoreMetaEscape;
  // Without an alternate screen the user's screen cannot come back; a clean
  // one, the cursor on its top row, is the next best thing. The clear goes
  // before rmcup, as some terminals (GNU screen with altscreen off) ignore
  // smcup and rmcup although their entry has them; where the alternate
  // screen is there, the clear is on it and gone with it.
  if (restore_user_screen) out += controls_.clear;
  if (const char* rmcup = TerminfoString("rmcup")) {
    const std::string leave = TerminfoBytes(rmcup);
    out += leave;
    if (restore_user_screen && cursor_saved_ && !RestoresCursor(leave))
      out += TerminfoBytes(TerminfoString("rc"));
  }
  // The cursor's shape goes back only where the program changed it. It goes
  // first: xterm takes DECSCUSR 0 for a blinking block, and only cnorm after
  // it gives the cursor the user's own blinking back.
  if (state_.cursor_look) out += cursor_reset_;
  out += controls_.cursor_show;
  return out;
}

void TtyTerminal::Close(const Screen* keep, std::string_view trailer) {
  if (closed_) return;
  closed_ = true;
  std::string out = GiveBackBytes(keep == nullptr);
  StopTty();
  if (keep) {
    int rows = state_.rows, cols = state_.cols;
    TtySize(&rows, &cols);
    out += KeptScreenText(*keep, rows, cols, controls_, trailer);
  }
  WriteAll(out, false);
  UnloadTerminfo();
  if (g_open == this) g_open = nullptr;
}

void TtyTerminal::Show(const Screen& screen) {
  last_ = screen;
  shown_ = true;
  TakeSignals(false);
  Draw();
}

bool TtyTerminal::TooSmall() const {
  return state_.rows < kScreenRows || state_.cols < kScreenColumns;
}

void TtyTerminal::Draw() {
  std::string bytes =
      TooSmall() ? NoticeBytes(TooSmallNotice(state_.rows, state_.cols), state_,
                               controls_)
                 : FrameBytes(last_, state_, controls_);
  const bool shaped = state_.cursor_look.has_value();
  WriteAll(bytes, true);
  if (shaped != state_.cursor_look.has_value())
    SetEmergencyRestore(GiveBackBytes(true));
}

void TtyTerminal::TakeSignals(bool may_end) {
  if (TakeResize()) Resize();
  if (may_end) EndIfSignalled();
}

void TtyTerminal::Resize() {
  TtySize(&state_.rows, &state_.cols);
  // What the terminal did to its contents while resizing is unknown: paint
  // everything anew.
  state_.painted = false;
  state_.row = state_.col = -1;
  if (shown_) Draw();
}

int TtyTerminal::Next(int timeout_ms) {
  if (input_at_ < input_end_) return input_[input_at_++];
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int wait = -1;
    if (timeout_ms >= 0) {
      auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      wait = static_cast<int>(std::max<long long>(0, left.count()));
    }
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {SignalWakeFd(), POLLIN, 0}};
    int n = poll(fds, 2, wait);
    if (n < 0) {
      if (errno != EINTR) throw ProgramEnd{128 + SIGHUP, "", true};
      TakeSignals(true);
      continue;
    }
    if (fds[1].revents != 0) TakeSignals(true);
    if (fds[0].revents != 0) {
      ssize_t got = read(STDIN_FILENO, input_, sizeof input_);
      if (got > 0) {
        input_end_ = static_cast<std::size_t>(got);
        input_at_ = 1;
        return input_[0];
      }
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
        TakeSignals(true);
        continue;
      }
      // End of input or a hang-up: the user is gone.
      throw ProgramEnd{128 + SIGHUP, "", true};
    }
    if (n == 0 || (timeout_ms >= 0 && Clock::now() >= deadline)) return -1;
  }
}

Key TtyTerminal::ReadKey() {
  TakeSignals(true);
  if (!decoded_.empty()) {
    Key k = decoded_.front();
    decoded_.pop_front();
    return k;
  }
  for (;;) {
    // Keys typed while the screen cannot be shown would act unseen; a key
    // that came with an ending signal does not act at all.
    if (auto k = DecodeKey(*this, keys_); k && !TooSmall()) {
      EndIfSignalled();
      return *k;
    }
  }
}

bool TtyTerminal::KeyReady() {
  // Bytes that make no key (a character the code page lacks) do not count:
  // decode what is waiting and keep the keys for ReadKey.
  while (decoded_.empty()) {
    if (input_at_ == input_end_) {
      pollfd fd = {STDIN_FILENO, POLLIN, 0};
      if (poll(&fd, 1, 0) <= 0 || fd.revents == 0) return false;
    }
    if (auto k = DecodeKey(*this, keys_); k && !TooSmall())
      decoded_.push_back(*k);
  }
  return true;
}

void TtyTerminal::Sleep(int ms) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  TakeSignals(true);
  for (;;) {
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return;
    pollfd fd = {SignalWakeFd(), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(left.count()));
    TakeSignals(true);
  }
}

namespace {

// Loads the description of TERM `type` (nullptr when unset): this host's
// terminfo entry or a built-in one, as `*source` tells. False, with `*error`
// set and nothing loaded, where no screen can be shown on it.
bool LoadTerminalType(const char* type, TermSource* source,
                      std::string* error) {
  if (type == nullptr || *type == '\0') {
    *error = "TERM is not set, so the terminal type is unknown";
    return false;
  }
  bool not_found = false;
  std::string problem =
      IsBbsTerminal(type) ? std::string() : LoadTerminfo(type, &not_found);
  *source = ChooseTermSource(type, problem.empty() || !not_found);
  switch (*source) {
    case TermSource::kTerminfo:
      if (!problem.empty()) {
        *error = problem;
        return false;
      }
      break;
    case TermSource::kAnsiBbs:
    case TermSource::kXtermLike:
      UseBuiltinTerm(BuiltinTermOf(*source));
      break;
    case TermSource::kRefused:
      *error = problem.empty() ? std::string("the terminal type \"") + type +
                                     "\" (TERM) cannot show a screen"
                               : problem;
      return false;
  }
  if (!TerminfoString("cup") || TerminfoFlag("gn") || TerminfoFlag("hc")) {
    UnloadTerminfo();
    *error = std::string("the terminal type \"") + type +
             "\" (TERM) cannot place the cursor, so the screen cannot be shown";
    return false;
  }
  return true;
}

}  // namespace

TerminalDescription DescribeTerminal() {
  TerminalDescription d;
  const char* type = std::getenv("TERM");
  d.term = type ? type : "";
  if (g_open != nullptr) {
    d.refused = "the terminal is already in use";
    return d;
  }
  // The character set is the locale's, as the menu would take it; the rest
  // of the locale stays as the caller has it.
  const char* was = std::setlocale(LC_CTYPE, nullptr);
  const std::string ctype = was ? was : "C";
  std::setlocale(LC_CTYPE, "");
  if (LoadTerminalType(type, &d.source, &d.refused)) {
    const TerminalLook look = ChooseLook(d.source == TermSource::kAnsiBbs);
    d.colours = TerminfoNumber("colors");
    d.color_mode = look.color_mode;
    d.charset = look.charset;
    d.codeset = look.codeset;
    d.alternate_screen = TerminfoString("smcup") != nullptr &&
                         TerminfoString("rmcup") != nullptr;
    UnloadTerminfo();
  }
  std::setlocale(LC_CTYPE, ctype.c_str());
  return d;
}

std::unique_ptr<TtyTerminal> OpenTerminal(std::string* error) {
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
  // The locale is the user's: it tells the character set the terminal
  // shows.
  std::setlocale(LC_ALL, "");
  const char* type = std::getenv("TERM");
  TermSource source;
  if (!LoadTerminalType(type, &source, error)) return nullptr;
  std::unique_ptr<TtyTerminal> terminal(new TtyTerminal());
  if (!terminal->Start(IsXtermFamily(type, source), error)) {
    UnloadTerminfo();
    return nullptr;
  }
  return terminal;
}

void CloseTerminal(std::unique_ptr<TtyTerminal> terminal, const Screen* keep,
                   std::string_view trailer) {
  if (terminal) terminal->Close(keep, trailer);
}
