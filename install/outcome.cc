/*
 * Holds the result of the run in two file-wide variables, an exit code and a report, which other
 * code sets and reads through the functions here. DOS error codes are first reduced to an Outcome,
 * whose numeric value is the exit code itself. Each new outcome overwrites the one before, so the
 * last one set decides how the program exits.
 */
#include "install/outcome.h"

#include "dos/dos_names.h"
#include "dos/medium.h"
#include "runtime/io_error.h"

namespace {

int exit_code = 0;
RunReport report;

// The codes are text because the last row, "128+N", is no single number. Nothing ties the rows to
// the Outcome enum, so a new outcome needs its row added by hand.
constexpr ExitCause kExitCauses[] = {
    {"0", "done (--check: no finding is an error)"},
    {"1",
     "cannot start (no terminal for the menu, this folder on no drive, an "
     "unreadable --dosbox-conf file, one that is no regular file or is larger "
     "than 1 MiB, no /proc, a question the options don't answer); --check: a "
     "finding is an error"},
    {"2", "bad usage"},
    {"10", "the uninstall deleted the module's files"},
    {"40", "not a LORD folder (LORD.EXE, LORD.DAT or 3RDPARTY.DAT missing)"},
    {"41", "Kestrovar is already installed there"},
    {"42", "Kestrovar is not installed here (no KESTO.CFG in this folder)"},
    {"43", "Kestrovar's entry is not in 3RDPARTY.DAT"},
    {"44", "a path DOS can't use, or a 3RDPARTY.DAT that LORD would misread"},
    {"45", "another program is changing 3RDPARTY.DAT right now"},
    {"46", "a file or folder is not there, as DOS names it"},
    {"47", "access denied: this account may not write a file or its folder"},
    {"48", "KESTO.EXE is not in this folder"},
    {"49", "another LORD folder still holds this folder's entry"},
    {"50", "a file to be replaced or appended to has more than one hard link"},
    {"51", "a file's owner or group could not be kept"},
    {"52", "a file lies on a read-only medium"},
    {"53",
     "installed, but lognow.txt could not be written, so nothing was "
     "announced"},
    {"54", "a read or a write failed (disk full, a device error)"},
    {"55", "--forget: the LORD folder still holds the entry"},
    {"56", "any other file error"},
    {"57", "out of memory"},
    {"128+N", "ended by signal N"},
};

}  // namespace

std::span<const ExitCause> ExitCauses() { return kExitCauses; }

void SetOutcome(Outcome outcome) { exit_code = static_cast<int>(outcome); }

void SetOutcomeError(int code, std::string_view name) {
  SetOutcome(OutcomeOfDosError(code, name));
}

Outcome OutcomeOfDosError(int code, std::string_view name) {
  switch (code) {
    case 0:
      return Outcome::kDone;
    case kFileNotFound:
    case kPathNotFound:
      return Outcome::kNotFound;
    case kAccessDenied:
      // The medium can be looked up only through a name. Without one, a write refused by a
      // read-only medium is reported as plain access denied.
      if (!name.empty() && OnReadOnlyMedium(HostPath(name)))
        return Outcome::kReadOnlyMedium;
      return Outcome::kAccessDenied;
    case kNotEnoughMemory:
      return Outcome::kOutOfMemory;
    case kDiskReadError:
    case kDiskWriteError:
    case kDeviceReadFault:
    case kDeviceWriteFault:
    case kHardwareFailure:
      return Outcome::kReadWriteFailed;
    default:
      return Outcome::kFileError;
  }
}

int OutcomeExitCode() { return exit_code; }

// Tests for any code but 0, so kFilesRemoved with its 10 counts here too.
bool OutcomeIsRefusal() { return exit_code != 0; }

RunReport& TheRunReport() { return report; }

// Empties the report only; the exit code keeps its last value.
void ClearRunReport() { report = RunReport{}; }
