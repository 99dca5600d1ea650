/*
 * Runs a program to its end under one deadline, feeds it a fixed input and collects its output and
 * its errors apart. RunProgram keeps a set order: OpenStreams makes both sides of the streams,
 * Spawn starts the program and closes the program's side here, then the input is written, the
 * outputs are read to their end and the child is reaped. Were the program's side left open here,
 * the pipes would never come to an end. After a timeout the program is killed, and what was read
 * until then is still returned.
 */
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace {

std::vector<std::string> Environment(
    const std::map<std::string, std::optional<std::string>>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string v(*e);
    std::string name = v.substr(0, v.find('='));
    // Dropping the inherited entry here is what makes nullopt remove a variable, as the loop below
    // adds only names with a value.
    if (changes.contains(name)) continue;
    env.push_back(v);
  }
  for (const auto& [name, value] : changes) {
    if (value) env.push_back(name + "=" + *value);
  }
  return env;
}

// The descriptors of a run: the program's end of each standard stream and
// the test's end of its input and output (-1 where there is none).
struct Streams {
  int child_in = -1, child_out = -1, child_err = -1;
  int in = -1, out = -1, err = -1;
  void CloseChildEnds() {
    // Resetting each descriptor to -1 allows repeated calls: when a start fails, CloseAll follows
    // CloseChildEnds, and a number closed twice could by then belong to another file.
    for (int* fd : {&child_in, &child_out, &child_err}) {
      if (*fd >= 0) close(*fd);
      *fd = -1;
    }
  }
  void CloseAll() {
    CloseChildEnds();
    for (int* fd : {&in, &out, &err}) {
      if (*fd >= 0) close(*fd);
      *fd = -1;
    }
  }
};

// Gives each field of Streams a descriptor of its own, so that input and output on one terminal
// can be closed separately. Plain dup would lose the close-on-exec flag.
int Dup(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, 0); }

// Makes the pipes and the pseudo-terminal `request` asks for.
Streams OpenStreams(const RunRequest& request) {
  Streams s;
  int master = -1, slave = -1;
  // Input and output share one terminal if both ask for it; standard error gets a pipe in every
  // case.
  if (request.in == Stdio::kTerminal || request.out == Stdio::kTerminal) {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
      throw std::runtime_error("no pseudo-terminal");
    slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) throw std::runtime_error("no pseudo-terminal");
  }
  int p[2];
  switch (request.in) {
    case Stdio::kPipe:
      if (pipe2(p, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
      s.child_in = p[0];
      s.in = p[1];
      break;
    case Stdio::kTerminal:
      s.child_in = Dup(slave);
      s.in = Dup(master);
      break;
    case Stdio::kNull:
      // `in` stays -1, which makes RunProgram skip writing the input.
      s.child_in = open("/dev/null", O_RDONLY | O_CLOEXEC);
      break;
  }
  switch (request.out) {
    case Stdio::kPipe:
      if (pipe2(p, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
      s.out = p[0];
      s.child_out = p[1];
      break;
    case Stdio::kTerminal:
      // The master end reads what the program writes.
      s.out = Dup(master);
      s.child_out = Dup(slave);
      break;
    case Stdio::kNull:
      s.child_out = open("/dev/null", O_WRONLY | O_CLOEXEC);
      break;
  }
  if (pipe2(p, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  s.err = p[0];
  s.child_err = p[1];
  // The streams hold duplicates, so the two originals can go.
  if (master >= 0) close(master);
  if (slave >= 0) close(slave);
  return s;
}

// Starts the program of `request` on `streams`, whose ends of the program's
// it closes; its pid.
pid_t Spawn(const RunRequest& request, Streams& streams) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, streams.child_in, 0);
  posix_spawn_file_actions_adddup2(&actions, streams.child_out, 1);
  posix_spawn_file_actions_adddup2(&actions, streams.child_err, 2);
  if (!request.cwd.empty())
    posix_spawn_file_actions_addchdir_np(&actions, request.cwd.c_str());
  // A copy, because ExecArgs needs words it can point into as writable.
  std::vector<std::string> args = request.argv;
  std::vector<char*> argv = ExecArgs(args);
  std::vector<std::string> env_strings = Environment(request.env);
  std::vector<char*> envp = ExecArgs(env_strings);
  pid_t pid = -1;
  // Looks a name without a slash up in PATH. The error number is the return value, not errno,
  // hence strerror(rc) below.
  int rc =
      posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  streams.CloseChildEnds();
  if (rc != 0) {
    streams.CloseAll();
    throw std::runtime_error("cannot start " + request.argv[0] + ": " +
                             std::strerror(rc));
  }
  return pid;
}

}  // namespace

std::vector<char*> ExecArgs(std::vector<std::string>& words) {
  std::vector<char*> args;
  // The pointers lead into `words`, which must stay alive and unchanged as long as the result is
  // used. The last one is null, as exec expects: two words give three pointers.
  args.reserve(words.size() + 1);
  for (std::string& w : words) args.push_back(w.data());
  args.push_back(nullptr);
  return args;
}

RunOutcome RunProgram(const RunRequest& request) {
  Streams streams = OpenStreams(request);
  const pid_t pid = Spawn(request, streams);
  // The input is small: written whole, then a pipe is closed, so that the
  // program sees its end. A terminal stays open until the program has ended,
  // so that it is not hung up.
  signal(SIGPIPE, SIG_IGN);
  // As SIGPIPE is ignored, a program that ends without reading its input makes write fail, which
  // leaves this loop, instead of ending the test.
  std::size_t written = 0;
  while (streams.in >= 0 && written < request.stdin_bytes.size()) {
    ssize_t n = write(streams.in, request.stdin_bytes.data() + written,
                      request.stdin_bytes.size() - written);
    if (n <= 0 && errno != EINTR) break;
    if (n > 0) written += static_cast<std::size_t>(n);
  }
  if (request.in == Stdio::kPipe) {
    close(streams.in);
    streams.in = -1;
  }

  RunOutcome result;
  const auto deadline = std::chrono::steady_clock::now() + request.deadline;
  // poll skips negative descriptors, so an output sent to /dev/null and a stream closed below can
  // keep their places in the array.
  pollfd fds[2] = {{streams.out, POLLIN, 0}, {streams.err, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = streams.out >= 0 ? 2 : 1;
  // From here `fds` owns the two, and CloseAll must not close them again.
  streams.out = streams.err = -1;  // closed by the loop below
  while (open_count > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The one place where this loop notices the timeout: a poll that runs out leaves `revents` at
    // 0 and comes back here.
    if (left.count() <= 0) {
      result.timed_out = true;
      break;
    }
    if (poll(fds, 2, static_cast<int>(left.count())) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // Hang-ups and errors count as well as data; the read then tells which it is.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  for (pollfd& f : fds)
    if (f.fd >= 0) close(f.fd);
  streams.CloseAll();
  int status = 0;
  // The end of the outputs need not be the end of the program, which may close them and run on, so
  // this wait keeps to the same deadline.
  while (!result.timed_out) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      result.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (result.timed_out) {
    // The child has not been reaped on this path, so the pid is still its own.
    kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return result;
  }
  // A program ended by a signal gives -1; one that exits with 3 gives 3.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}
