#ifndef KESTO_TESTS_SUPPORT_ACCOUNTS_H_
#define KESTO_TESTS_SUPPORT_ACCOUNTS_H_

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

// Other accounts for the tests that need real permission checks. They need
// root; each such test skips with a message otherwise.

/// The bytes of another account's file that no road of the program may
/// touch.
inline const std::string kVictimBytes =
    "C:\\ROOT\\OWN.EXE *\r\nnot to be touched\r\n";

/// True when the tests run as root.
bool IsRoot();

/// An account with no name: ids the host gives to no one.
inline constexpr uid_t kStrangerUid = 4242;
inline constexpr gid_t kStrangerGid = 4242;

/// The account `name` and its user and group ids; nothing when the host has
/// no such account. tests/make_accounts.sh makes them (CTest runs it before
/// the tests that need them), never the tests themselves.
struct Account {
  std::string name;
  uid_t uid;
  gid_t gid;
};
std::optional<Account> TestAccount(const std::string& name);

/// Runs `body` in a child process as `uid`:`gid` with no other groups and
/// gives its result (0-255); -1 when the child could not switch or died.
/// The child is killed after 10 seconds.
int RunAs(uid_t uid, gid_t gid, const std::function<int()>& body);

/// A symbolic link `path` to `target`, owned by `uid`.
void PlantLink(const std::string& target, const std::string& path, uid_t uid);

/// Owner and group of `path` (links not followed).
uid_t OwnerOf(const std::string& path);
gid_t GroupOf(const std::string& path);

/// The output of shell command `command`, and its exit status in `*status`.
std::string Shell(const std::string& command, int* status = nullptr);

#endif  // KESTO_TESTS_SUPPORT_ACCOUNTS_H_
