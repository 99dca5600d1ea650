#ifndef KESTO_INSTALL_OUTCOME_H_
#define KESTO_INSTALL_OUTCOME_H_

// How the last install or uninstall ended: each road sets it before it
// writes its first line, so that a run without a terminal can tell a
// refusal's lines from the progress before them, and exit with its code.
// The codes are the program's exit codes, clear of the DOS error codes.

enum class Outcome : int {
  kDone = 0,
  kNotLordFolder = 40,     ///< LORD.EXE, LORD.DAT or 3RDPARTY.DAT missing
  kAlreadyInstalled = 41,  ///< the registry lists Kestrovar already
  kNotInstalledHere = 42,  ///< no install record in this folder
  kEntryNotFound = 43,     ///< Kestrovar's entry is not in the registry
  kUnusable = 44,  ///< a path DOS can't use, or a registry LORD would misread
  kNotNow = 45,    ///< the registry can't be changed safely now
};

/// Sets the outcome of the procedure under way.
void SetOutcome(Outcome outcome);
/// A refusal for a file that could not be written, found before anything
/// was: it ends as a run-time error with DOS code `code` would.
void SetOutcomeError(int code);

/// The exit code of the outcome last set; 0 before any.
int OutcomeExitCode();
/// True once a refusal was set: anything but kDone.
bool OutcomeIsRefusal();

#endif  // KESTO_INSTALL_OUTCOME_H_
