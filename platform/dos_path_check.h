#ifndef KESTO_PLATFORM_DOS_PATH_CHECK_H_
#define KESTO_PLATFORM_DOS_PATH_CHECK_H_

#include <string>
#include <string_view>

// Whether a DOS program, run in the emulator that mounts the drives, can use
// a folder the program writes down: each component a DOS 8.3 name of the
// characters DOS allows, in ASCII, on a drive the settings know.

/// Why DOS cannot use a folder.
enum class DosPathFault {
  kNone,
  kOnNoDrive,          ///< a host path that lies on no drive
  kUnknownDrive,       ///< a drive letter that no setting names
  kControlCharacter,   ///< a name holds a control character
  kNotAscii,           ///< a name holds a character beyond ASCII
  kSpace,              ///< a name holds a space
  kBadCharacter,       ///< a name holds a character DOS does not allow
  kTwoFullStops,       ///< a name holds more than one full stop
  kNothingBeforeStop,  ///< a name starts with its full stop
  kNothingAfterStop,   ///< a name ends in its full stop
  kNameTooLong,        ///< more than 8 characters before the full stop
  kExtensionTooLong,   ///< more than 3 characters after it
};

/// What CheckDosFolder found.
struct DosFolderCheck {
  DosPathFault fault = DosPathFault::kNone;
  /// The folder's absolute DOS form with a backslash at its end
  /// ("C:\DOORS\KESTO\"); empty when it lies on no drive the settings
  /// know.
  std::string dos_path;
  /// The first folder DOS cannot use, in DOS form ("C:\DOORS\KESTROVAR"),
  /// and the host folder it is; for kOnNoDrive both are the host path.
  std::string folder;
  std::string host_folder;
  /// Why, as a clause: "its name has 9 characters, DOS takes at most 8".
  std::string reason;

  bool ok() const { return fault == DosPathFault::kNone; }
};

/// Checks folder `name`, a DOS name or a host path typed in place of one
/// (taken as HostPath takes it): "." and ".." are steps, not names; case
/// is no fault, as DOS upper-cases names.
DosFolderCheck CheckDosFolder(std::string_view name);

/// Host text (UTF-8) as the screen can show it in CP437: characters CP437
/// lacks, control characters and bytes that are no UTF-8 become "?".
std::string ShownOnScreen(std::string_view host);

#endif  // KESTO_PLATFORM_DOS_PATH_CHECK_H_
