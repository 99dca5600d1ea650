#ifndef KESTO_TESTS_SUPPORT_DOSBOX_MOUNT_CASES_H_
#define KESTO_TESTS_SUPPORT_DOSBOX_MOUNT_CASES_H_

#include <string>
#include <vector>

/// A DOSBox configuration and what DOSBox 0.74 mounts from it.
struct DosboxMountCase {
  std::string what;  ///< the behaviour the case pins
  std::string text;  ///< the configuration file
  /// The drives as "C=/folder@line D=...", in drive order; empty when the
  /// program refuses the configuration.
  std::string mounts;
  /// The lines that mount nothing, as "3: DOSBox's answer | 5: ...".
  std::string ignored = "";
};

/// Makes the folders the cases mount below `root` and returns the cases.
/// They take `root`/home for $HOME.
std::vector<DosboxMountCase> DosboxMountCases(const std::string& root);

/// How many cases there are.
inline constexpr int kDosboxMountCaseCount = 24;

#endif  // KESTO_TESTS_SUPPORT_DOSBOX_MOUNT_CASES_H_
