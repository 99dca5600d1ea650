#ifndef KESTO_DOS_DOS_PATH_CHECK_H_
#define KESTO_DOS_DOS_PATH_CHECK_H_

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
  kCaseTwin,           ///< beside it a name that differs only in case
};

/// The longest full name ("C:\LORD\3RDPARTY.DAT") by which DOSBox opens a
/// file; with 82 characters the open fails with code 3.
inline constexpr std::size_t kLongestDosFileName = 81;
/// The longest program name ("C:\DOORS\KESTO\KESTO.EXE") that DOSBox's
/// COMMAND.COM runs; EXEC itself takes 81.
inline constexpr std::size_t kLongestDosProgramName = 79;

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
  /// For kCaseTwin: the host folder beside it that DOS can't tell from it.
  std::string twin;

  bool ok() const { return fault == DosPathFault::kNone; }
};

/// Checks folder `name`, a DOS name or a host path typed in place of one
/// (taken as HostPath takes it): "." and ".." are steps, not names; case
/// is no fault, as DOS upper-cases names, but a host folder with a case
/// twin beside it is: DOS can't tell which of the two is meant.
DosFolderCheck CheckDosFolder(std::string_view name);

/// True when `dir` names a folder as the install writes it down for DOS
/// programs to find from anywhere: a drive letter, ":\\", and a "\\" after
/// each name, every name one DOS takes ("C:\\LORD\\", "E:\\"). A host path, a
/// name without its drive, "." and ".." are none. Only the text is looked
/// at.
bool IsAbsoluteDosFolder(std::string_view dir);

/// Why DOS can't open the full name `name` ("C:\\LORD\\3RDPARTY.DAT"), or
/// run it as a program when `program`, as a clause ("C:\\...\\KESTO.EXE has 80
/// characters, and DOS runs a program by a name of at most 79"); empty when
/// it fits.
std::string DosNameTooLong(std::string_view name, bool program);

/// The longest name LORD opens in its folder.
inline constexpr char kLongestLordFile[] = "3RDPARTY.DAT";

/// Host text (UTF-8) as the screen can show it in CP437: characters CP437
/// lacks, control characters and bytes that are no UTF-8 become "?".
std::string ShownOnScreen(std::string_view host);

#endif  // KESTO_DOS_DOS_PATH_CHECK_H_
