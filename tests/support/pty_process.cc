/*
 * Runs a program as leader of its own session on a new pseudo-terminal and gathers what arrives at
 * the master end. The constructor prepares terminal, arguments and environment, then forks.
 * Nothing reads in the background: ReadUntil, ReadUntilQuiet and WaitExit pull bytes through
 * ReadSome into `output_`, and between such calls a program that sends much can stall on a full
 * terminal. WaitExit reaps the child and sets `status_`, which tells the destructor that there is
 * nothing left to kill.
 */
#include "tests/support/pty_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "tests/support/run_program.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline) {
  // A deadline that has passed gives 0, because a negative timeout would make poll wait without
  // end.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - Clock::now());
  return static_cast<int>(std::max<long long>(0, left.count()));
}

}  // namespace

PtyProcess::PtyProcess(const PtyStart& start) {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(start.rows);
  ws.ws_col = static_cast<unsigned short>(start.cols);
  if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0)
    throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
  // openpty sets no close-on-exec flag. With it the program keeps only the copies dup2 makes on 0
  // to 2, which do not carry the flag.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  // Taken before the fork, while the program cannot have changed the modes yet.
  tcgetattr(slave_, &before_);

  // Everything the child needs is made before fork: after it, only
  // async-signal-safe calls.
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    auto eq = entry.find('=');
    if (eq != std::string::npos)
      env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  // Later assignments win: the inherited value, then these two, then what the caller gave.
  env["TERM"] = "xterm-256color";
  env["LC_ALL"] = "C.UTF-8";
  for (const auto& [name, value] : start.env) env[name] = value;
  std::vector<std::string> env_strings;
  for (const auto& [name, value] : env)
    env_strings.push_back(name + "=" + value);
  // The pointers lead into `env_strings`, and those of `argv` into `args`, so neither vector may
  // change from here to the fork.
  std::vector<char*> envp = ExecArgs(env_strings);
  std::vector<std::string> args = start.argv;
  std::vector<char*> argv = ExecArgs(args);
  const std::string cwd = start.cwd;

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Must come first: only a session leader without a terminal can take one as its controlling
    // terminal.
    setsid();
    ioctl(slave_, TIOCSCTTY, 0);
    dup2(slave_, 0);
    dup2(slave_, 1);
    dup2(slave_, 2);
    // Crashes the tests cause leave no core files behind.
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    // The signal mask outlives fork and exec, so signals blocked in the test would stay blocked in
    // the program.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // A failure from here on reaches the parent only as an exit code, 126 for the folder and 127
    // for the program. _exit leaves the stdio buffers copied from the parent unflushed.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
}

PtyProcess::~PtyProcess() {
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);
    int status;
    waitpid(pid_, &status, 0);
  }
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
}

termios PtyProcess::Modes() const {
  termios t{};
  tcgetattr(slave_, &t);
  return t;
}

void PtyProcess::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("cannot type on the terminal");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void PtyProcess::Resize(int rows, int cols) {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  ioctl(master_, TIOCSWINSZ, &ws);
}

std::size_t PtyProcess::ReadSome(int ms) {
  pollfd fd{master_, POLLIN, 0};
  // A timeout, an error and an end all give 0. As this process holds the slave open too, the
  // program's end is not reported here; reads then simply time out.
  if (poll(&fd, 1, ms) <= 0) return 0;
  char buf[65536];
  ssize_t n = read(master_, buf, sizeof buf);
  if (n <= 0) return 0;
  output_.append(buf, static_cast<std::size_t>(n));
  return static_cast<std::size_t>(n);
}

bool PtyProcess::ReadUntil(
    const std::function<bool(const std::string& all)>& done,
    std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    // Tested before the clock, so that output already read counts even with a limit of 0.
    if (done(output_)) return true;
    if (Clock::now() >= deadline) return false;
    ReadSome(std::min(MsLeft(deadline), 50));
  }
}

std::string PtyProcess::ReadUntilQuiet(std::chrono::milliseconds quiet,
                                       std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  const std::size_t from = output_.size();
  while (Clock::now() < deadline) {
    const int wait =
        std::min(static_cast<int>(quiet.count()), MsLeft(deadline));
    // Each chunk that comes starts the quiet time anew; only the limit bounds the whole.
    if (ReadSome(wait) == 0) break;
  }
  return output_.substr(from);
}

std::optional<int> PtyProcess::WaitExit(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!status_) {
    int status = 0;
    rusage usage{};
    // wait4 gives the usage of this one child. The status is kept raw: exit code 3 is stored as
    // 768, to be taken apart with WIFEXITED and WEXITSTATUS.
    if (wait4(pid_, &status, WNOHANG, &usage) == pid_) {
      status_ = status;
      auto us = [](const timeval& t) {
        return std::chrono::microseconds(t.tv_sec * 1000000LL + t.tv_usec);
      };
      cpu_time_ = us(usage.ru_utime) + us(usage.ru_stime);
      max_rss_kb_ = usage.ru_maxrss;
      break;
    }
    if (Clock::now() >= deadline) break;
    ReadSome(10);  // keeps the terminal drained so the program can finish
  }
  // What it sent last, up to its end.
  while (ReadSome(0) > 0) {
  }
  return status_;
}

bool SameModes(const termios& a, const termios& b) {
  // Compared by field, since the padding in the struct could differ between equal modes.
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag &&
         a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) &&
         cfgetospeed(&a) == cfgetospeed(&b);
}
