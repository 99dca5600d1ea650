#ifndef KESTO_INSTALL_CHECK_H_
#define KESTO_INSTALL_CHECK_H_

#include <set>
#include <string>
#include <vector>

#include "dos/dos_names.h"
#include "install/outcome.h"

// The installation as DOS and LORD will find it, for the sysop: the drives,
// this folder, the LORD folder and its files, the registry as LORD reads it,
// and the install records. Looking changes nothing: files are only read.

enum class Severity { kError, kWarning, kNote };

/// "error", "warning", "note".
const char* SeverityName(Severity severity);

struct Finding {
  /// Stable, for scripts: "registry-unix-line-ends", "record-short", ...
  std::string code;
  Severity severity = Severity::kNote;
  /// One line of UTF-8 text, with no line end.
  std::string message;
  /// A command line that mends it, run from this folder as it stands now;
  /// empty when it takes more than a command.
  std::string command = {};
  /// The exit code an install or uninstall run now ends with for it.
  Outcome exit = Outcome::kDone;
  bool operator==(const Finding&) const = default;
};

struct CheckRequest {
  /// The LORD folder as given (DOS or host form); empty: the one the
  /// install record in this folder names.
  std::string lord_dir;
  DriveOptions drive_options;
  /// Drives set on the command line, which their findings name as such.
  std::set<char> drives_on_command_line;
};

/// Starts the DOS names with the request's drives, then reports each thing
/// found, in the order a sysop would look: drives, this folder, the LORD
/// folder, the registry, the records.
std::vector<Finding> CheckInstallation(const CheckRequest& request);

/// True when any finding is an error.
bool AnyError(const std::vector<Finding>& findings);

#endif  // KESTO_INSTALL_CHECK_H_
