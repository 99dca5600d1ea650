#ifndef KESTO_INSTALL_OUTCOME_H_
#define KESTO_INSTALL_OUTCOME_H_

#include <span>
#include <string>
#include <string_view>
#include <vector>

// How the last install or uninstall ended: each road sets it before it
// writes its first line, so that a run without a terminal can tell a
// refusal's lines from the progress before them, and exit with its code.
// The codes are the program's exit codes, one per cause whichever file it
// is, clear of the DOS error codes.

enum class Outcome : int {
  kDone = 0,
  kCannotStart = 1,  ///< no terminal, no drive, a question not answered
  kUsage = 2,
  kFilesRemoved = 10,      ///< the uninstall deleted the module's files
  kNotLordFolder = 40,     ///< LORD.EXE, LORD.DAT or 3RDPARTY.DAT missing
  kAlreadyInstalled = 41,  ///< the registry lists Kestrovar already
  kNotInstalledHere = 42,  ///< no install record in this folder
  kEntryNotFound = 43,     ///< Kestrovar's entry is not in the registry
  kUnusable = 44,  ///< a path DOS can't use, or a registry LORD would misread
  kNotNow = 45,    ///< another program is changing the registry right now
  kNotFound = 46,  ///< a file or folder not found, as DOS names it
  kAccessDenied = 47,     ///< the account may not write a file or its folder
  kNoModuleProgram = 48,  ///< KESTO.EXE is not in this folder
  kOtherLordHolds = 49,   ///< another LORD folder holds this folder's entry
  kHardLinked = 50,       ///< a file to change has several hard links
  kOwnerNotKept = 51,     ///< a file's owner or group could not be kept
  kReadOnlyMedium = 52,   ///< the file lies on a read-only medium
  kNotAnnounced = 53,     ///< installed, but lognow.txt could not be written
  kReadWriteFailed = 54,  ///< a read or write failed: disk full, device
  kEntryStillThere = 55,  ///< --forget, where the LORD folder holds the entry
  kFileError = 56,        ///< any other file error
  kOutOfMemory = 57,
};

/// One line of the table of exit codes that --help, the manual page and the
/// README show.
struct ExitCause {
  std::string_view code;  ///< "0", "41", "128+N"
  std::string_view text;  ///< what it means, one sentence without a full stop
};

/// Every exit code of the program, in order.
std::span<const ExitCause> ExitCauses();

/// Sets the outcome of the procedure under way.
void SetOutcome(Outcome outcome);
/// A refusal for the file `name` (a DOS name) that could not be written,
/// found before anything was: the cause of DOS code `code`.
void SetOutcomeError(int code, std::string_view name = {});

/// The cause of DOS error `code` met on `name` (a DOS name; empty when not
/// known): not found, access denied (a read-only medium when the file's
/// medium is), a failed read or write, any other.
Outcome OutcomeOfDosError(int code, std::string_view name = {});

/// The exit code of the outcome last set; 0 before any.
int OutcomeExitCode();
/// True once a refusal was set: anything but kDone.
bool OutcomeIsRefusal();

/// What a run without a terminal tells besides the screen's lines: each
/// file written, changed or erased, warnings, and what to do next after a
/// refusal. The menu shows none of it.
struct RunReport {
  std::vector<std::string> done;      ///< "erased /srv/dos/LORD/KESTO.CFG"
  std::vector<std::string> warnings;  ///< each a line for standard error
  std::vector<std::string> next;      ///< after a refusal: what to do now
  /// The exit code of the first warning that has one, when the work is done.
  Outcome warning_outcome = Outcome::kDone;
};

/// The report of the run under way.
RunReport& TheRunReport();
/// An empty report, as a run starts with.
void ClearRunReport();

#endif  // KESTO_INSTALL_OUTCOME_H_
