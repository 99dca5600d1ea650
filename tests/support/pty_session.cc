/*
 * Runs a program with input and output on a new pseudo-terminal and standard error on a pipe,
 * which keeps the error text out of the recorded bytes. Pump alone reads the master and appends to
 * `sent_`; Send, WaitFor and WaitForExit call it, so the program is drained while they wait. The
 * constructor closes its own copies of the slave and of the pipe's write end, and so the end of
 * output can be seen. Once WaitForExit has reaped the child, `ended_` keeps the destructor from
 * signalling its pid.
 */
#include "tests/support/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

extern char** environ;

namespace {

std::vector<std::string> Environment(
    const std::map<std::string, std::optional<std::string>>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string v(*e);
    // Each name in `changes` loses its inherited entry, and only those with a value are added
    // again below. So nullopt removes a variable, and a new value does not stand beside the old
    // one.
    if (changes.contains(v.substr(0, v.find('=')))) continue;
    env.push_back(v);
  }
  for (const auto& [name, value] : changes) {
    if (value) env.push_back(name + "=" + *value);
  }
  return env;
}

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

PtySession::PtySession(const PtyStart& start) {
  // O_NOCTTY keeps the terminal from becoming the test's own controlling terminal.
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
    throw std::runtime_error("no pseudo-terminal");
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(start.rows);
  ws.ws_col = static_cast<unsigned short>(start.cols);
  // Set before the start, so that the program finds the right size when it first asks.
  ioctl(master_, TIOCSWINSZ, &ws);
  int slave = open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
  int err[2];
  if (slave < 0 || pipe2(err, O_CLOEXEC) != 0)
    throw std::runtime_error("no pseudo-terminal");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies on 0 to 2 lose the close-on-exec flag; the originals carry it and vanish at exec,
  // the master among them.
  posix_spawn_file_actions_adddup2(&actions, slave, 0);
  posix_spawn_file_actions_adddup2(&actions, slave, 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  if (!start.cwd.empty())
    posix_spawn_file_actions_addchdir_np(&actions, start.cwd.c_str());
  std::vector<char*> argv;
  for (const std::string& a : start.argv)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env_strings = Environment(start.env);
  std::vector<char*> envp;
  for (std::string& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  int rc =
      posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(slave);
  close(err[1]);
  err_ = err[0];
  if (rc != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + start.argv[0]);
  }
  // Lets Send turn to reading when the terminal takes no more input, and lets errors() return at
  // an empty pipe instead of waiting for more.
  fcntl(master_, F_SETFL, O_NONBLOCK);
  fcntl(err_, F_SETFL, O_NONBLOCK);
}

PtySession::~PtySession() {
  if (pid_ > 0 && !ended_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
  if (err_ >= 0) close(err_);
}

void PtySession::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      // The program may itself be stuck on unread output; reading it lets the program get back to
      // its input.
      Pump(10);
      continue;
    }
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool PtySession::Pump(int ms) {
  pollfd fd = {master_, POLLIN, 0};
  // True means only that the end has not been seen, not that bytes came: a timeout gives true as
  // well.
  if (poll(&fd, 1, ms) <= 0) return true;
  char buf[4096];
  ssize_t n = read(master_, buf, sizeof buf);
  if (n > 0) {
    sent_.append(buf, static_cast<std::size_t>(n));
    return true;
  }
  // EIO: the program has closed its side.
  return n < 0 && (errno == EAGAIN || errno == EINTR);
}

bool PtySession::WaitFor(const std::function<bool(std::string_view)>& done,
                         std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    if (done(sent_)) return true;
    int left = MsLeft(deadline);
    if (left == 0) return false;
    if (!Pump(std::min(left, 20))) return done(sent_);
  }
}

bool PtySession::WaitForText(std::string_view text, std::size_t from,
                             std::chrono::milliseconds limit) {
  return WaitFor(
      [&](std::string_view s) {
        // The size test comes first because substr throws when `from` lies beyond the end. With
        // "ab>cd>" sent and `from` 3, only the second ">" is found.
        return s.size() > from && s.substr(from).find(text) != s.npos;
      },
      limit);
}

std::optional<int> PtySession::WaitForExit(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!ended_) {
    Pump(std::min(MsLeft(deadline), 20));
    pid_t got = waitpid(pid_, &status_, WNOHANG);
    if (got == pid_) {
      ended_ = true;
      break;
    }
    if (MsLeft(deadline) == 0) return std::nullopt;
  }
  // Fetches what the program wrote just before it ended. Pump returns true with nothing waiting
  // too, so the poll is what stops the loop then.
  while (Pump(0)) {
    pollfd fd = {master_, POLLIN, 0};
    if (poll(&fd, 1, 0) <= 0) break;
  }
  // `status_` is kept, so a later call gives the same answer without waiting.
  if (!WIFEXITED(status_)) return std::nullopt;
  return WEXITSTATUS(status_);
}

std::string PtySession::errors() {
  std::string out;
  char buf[1024];
  ssize_t n;
  // Takes the bytes out of the pipe: a second call gives only what has come since.
  while ((n = read(err_, buf, sizeof buf)) > 0)
    out.append(buf, static_cast<std::size_t>(n));
  return out;
}

std::string Escaped(std::string_view bytes) {
  std::string out;
  // Unsigned, so that bytes from 0x80 up are not sign-extended in the hex form. The backslash is
  // escaped too, as \x5c, which keeps it apart from the escapes themselves.
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}
