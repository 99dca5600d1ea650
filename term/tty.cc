#include "term/tty.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <exception>
#include <iterator>

#include "runtime/program_end.h"

namespace {

constexpr int kEndingSignals[] = {SIGTERM, SIGHUP,  SIGINT, SIGQUIT,
                                  SIGUSR1, SIGUSR2, SIGALRM};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kWatched[] = {SIGWINCH, SIGTERM, SIGHUP,  SIGINT,  SIGQUIT,
                            SIGUSR1,  SIGUSR2, SIGALRM, SIGSEGV, SIGBUS,
                            SIGILL,   SIGFPE,  SIGABRT};
constexpr int kWatchedCount = static_cast<int>(std::size(kWatched));

// Everything below is touched by the signal handlers: plain data, lock-free
// atomics, and only async-signal-safe calls in the handlers.
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> g_wake_fd{-1};
std::atomic<int> g_end_signal{0};
std::atomic<int> g_resized{0};

struct Emergency {
  std::atomic<int> armed{0};
  termios input{};
  termios output{};
  bool have_input = false;
  bool have_output = false;
  char bytes[512] = {};
  std::atomic<std::size_t> length{0};
};
Emergency g_emergency;

int g_pipe[2] = {-1, -1};
struct sigaction g_previous[kWatchedCount];
std::terminate_handler g_previous_terminate = nullptr;
struct sigaction g_previous_pipe;
bool g_pipe_ignored = false;
bool g_started = false;
// A stack of its own for the crash handler, so that a stack overflow can
// still give the terminal back.
alignas(16) char g_alt_stack[64 * 1024];

void RestoreInEmergency() {
  if (g_emergency.armed.exchange(0) == 0) return;
  if (g_emergency.have_input)
    tcsetattr(STDIN_FILENO, TCSANOW, &g_emergency.input);
  if (g_emergency.have_output)
    tcsetattr(STDOUT_FILENO, TCSANOW, &g_emergency.output);
  const char* p = g_emergency.bytes;
  std::size_t left = g_emergency.length.load();
  while (left > 0) {
    ssize_t n = write(STDOUT_FILENO, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

void Wake(int signo) {
  int fd = g_wake_fd.load();
  if (fd < 0) return;
  unsigned char b = static_cast<unsigned char>(signo);
  ssize_t n = write(fd, &b, 1);
  (void)n;  // a full pipe has woken the reader already
}

void OnSignal(int signo) {
  const int saved = errno;
  if (signo == SIGWINCH) {
    g_resized.store(1);
  } else {
    int none = 0;
    g_end_signal.compare_exchange_strong(none, signo);
  }
  Wake(signo);
  errno = saved;
}

void OnCrash(int signo) {
  RestoreInEmergency();
  // The default action is back (SA_RESETHAND) and the signal is not blocked
  // (SA_NODEFER): raising it ends the program with it, whether the fault is
  // real or the signal was sent.
  signal(signo, SIG_DFL);
  raise(signo);
}

void OnTerminate() {
  RestoreInEmergency();
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}

void SetRawMode(termios t) {
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                 IXON | IXOFF | IXANY);
  t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~(CSIZE | PARENB);
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &t);
}

void DrainWakePipe() {
  if (g_pipe[0] < 0) return;
  unsigned char got[64];
  while (read(g_pipe[0], got, sizeof got) > 0) {
  }
}

}  // namespace

namespace {

bool StartWatching(std::string* error, bool raw) {
  if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    *error = std::string("cannot watch for signals: ") + std::strerror(errno);
    g_pipe[0] = g_pipe[1] = -1;
    return false;
  }
  // Without raw mode there are no modes to give back.
  g_emergency.have_input =
      raw && tcgetattr(STDIN_FILENO, &g_emergency.input) == 0;
  g_emergency.have_output =
      raw && tcgetattr(STDOUT_FILENO, &g_emergency.output) == 0;
  if (g_emergency.have_input) SetRawMode(g_emergency.input);

  g_end_signal.store(0);
  g_resized.store(0);
  g_wake_fd.store(g_pipe[1]);

  // No SA_RESTART for the ending signals: a system call waiting when one
  // comes returns with EINTR, so that the waiter can end the program. A
  // resize need not interrupt anything (poll returns at once anyway).
  struct sigaction noted {};
  noted.sa_handler = OnSignal;
  sigemptyset(&noted.sa_mask);
  for (int signo : kEndingSignals) sigaddset(&noted.sa_mask, signo);
  sigaddset(&noted.sa_mask, SIGWINCH);
  struct sigaction resized = noted;
  resized.sa_flags = SA_RESTART;

  stack_t stack{};
  stack.ss_sp = g_alt_stack;
  stack.ss_size = sizeof g_alt_stack;
  sigaltstack(&stack, nullptr);
  struct sigaction crash {};
  crash.sa_handler = OnCrash;
  sigemptyset(&crash.sa_mask);
  crash.sa_flags = SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
  for (int i = 0; i < kWatchedCount; ++i) {
    const bool crashes =
        std::find(std::begin(kCrashSignals), std::end(kCrashSignals),
                  kWatched[i]) != std::end(kCrashSignals);
    const int signo = kWatched[i];
    sigaction(signo,
              crashes             ? &crash
              : signo == SIGWINCH ? &resized
                                  : &noted,
              &g_previous[i]);
    // An ending signal the caller ignores (nohup, a service manager) stays
    // ignored.
    if (!crashes && signo != SIGWINCH && g_previous[i].sa_handler == SIG_IGN)
      sigaction(signo, &g_previous[i], nullptr);
  }
  g_previous_terminate = std::set_terminate(OnTerminate);
  // Without a terminal the output may be a pipe whose reader goes (`| head`):
  // the run still finishes its work, whole, rather than die half-way.
  g_pipe_ignored = !raw;
  if (g_pipe_ignored) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &g_previous_pipe);
  }
  g_started = true;
  return true;
}

}  // namespace

bool StartTty(std::string* error) { return StartWatching(error, true); }

bool StartSignalWatch(std::string* error) {
  return StartWatching(error, false);
}

void SetEmergencyRestore(std::string_view bytes) {
  g_emergency.armed.store(0);
  const std::size_t n = std::min(bytes.size(), sizeof g_emergency.bytes);
  std::memcpy(g_emergency.bytes, bytes.data(), n);
  g_emergency.length.store(n);
  g_emergency.armed.store(1);
}

void StopTty() {
  if (!g_started) return;
  g_started = false;
  g_emergency.armed.store(0);
  if (g_emergency.have_input)
    tcsetattr(STDIN_FILENO, TCSANOW, &g_emergency.input);
  std::set_terminate(g_previous_terminate);
  for (int i = 0; i < kWatchedCount; ++i)
    sigaction(kWatched[i], &g_previous[i], nullptr);
  if (g_pipe_ignored) sigaction(SIGPIPE, &g_previous_pipe, nullptr);
  g_pipe_ignored = false;
  stack_t off{};
  off.ss_flags = SS_DISABLE;
  sigaltstack(&off, nullptr);
  g_wake_fd.store(-1);
  close(g_pipe[0]);
  close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
}

bool TtySize(int* rows, int* cols) {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 ||
      ws.ws_col == 0)
    return false;
  *rows = ws.ws_row;
  *cols = ws.ws_col;
  return true;
}

int SignalWakeFd() { return g_pipe[0]; }

bool TakeResize() {
  DrainWakePipe();
  return g_resized.exchange(0) != 0;
}

int PendingEndSignal() { return g_end_signal.load(); }

void EndIfSignalled() {
  if (int signo = g_end_signal.load(); signo != 0)
    throw ProgramEnd{128 + signo, "", true};
}

bool WaitInterruptible(int ms) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (g_end_signal.load() != 0) return false;
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return true;
    pollfd fd = {g_pipe[0], POLLIN, 0};
    // A resize only wakes the wait; it is kept for the terminal.
    if (poll(&fd, g_pipe[0] >= 0 ? 1 : 0, static_cast<int>(left.count())) > 0)
      DrainWakePipe();
  }
}
