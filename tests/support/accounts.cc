/*
 * Lets tests act as another user and check who owns what on disk. RunAs forks a child that gives
 * up root before it runs the body, and the exit code carries the result back. The link and
 * ownership helpers stay in the test's process and report failures through GoogleTest.
 */
#include "tests/support/accounts.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool IsRoot() { return ::geteuid() == 0; }

std::optional<Account> TestAccount(const std::string& name) {
  if (passwd* pw = ::getpwnam(name.c_str()))
    return Account{name, pw->pw_uid, pw->pw_gid};
  return std::nullopt;
}

int RunAs(uid_t uid, gid_t gid, const std::function<int()>& body) {
  // Output still buffered at the fork would be copied into the child and printed twice.
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ::alarm(10);
    // The groups go first: once setresuid has dropped root, the process may no longer change them.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 ||
        ::setresuid(uid, uid, uid) != 0)
      ::_exit(255);
    int result = body();
    std::fflush(nullptr);
    ::_exit(result & 0xFF);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Code 255 marks a failed switch, and a child killed by a signal, such as the alarm's, has no
  // exit code; both give -1.
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 255) return -1;
  return WEXITSTATUS(status);
}

void PlantLink(const std::string& target, const std::string& path, uid_t uid) {
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0)
      << path << ": " << std::strerror(errno);
  // Changes the link itself, not its target; a group of -1 leaves the group as it is.
  ASSERT_EQ(::lchown(path.c_str(), uid, static_cast<gid_t>(-1)), 0)
      << path << ": " << std::strerror(errno);
}

uid_t OwnerOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_uid;
}

gid_t GroupOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_gid;
}

std::string Shell(const std::string& command, int* status) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) {
    if (status) *status = -1;
    return out;
  }
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = ::pclose(p);
  if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}
