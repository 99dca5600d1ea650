#ifndef KESTO_DOS_DOS_NAMES_H_
#define KESTO_DOS_DOS_NAMES_H_

#include <string>
#include <string_view>
#include <vector>

#include "dos/held_folder.h"
#include "runtime/short_string.h"

// DOS names on the host. A drive letter stands for a host folder, as a DOS
// emulator mounts it: the drives of a DOSBox configuration (DriveOptions,
// else the file KESTO_DOSBOX_CONF names) and the settings KESTO_DRIVE_C ...
// KESTO_DRIVE_Z (one host folder each, each replacing that drive of the
// configuration). With none of them C: is the host's root. Both "\" and "/"
// separate components; a name without a drive is on the current drive, one
// without a leading separator is relative to the current directory.
// Components match the host's names case-insensitively (an exact match
// first); CP437 bytes 128-255 stand for the host name's UTF-8 characters.

/// Where the drives come from besides the KESTO_DRIVE_x settings.
struct DriveOptions {
  /// A DOSBox configuration file whose mounts are the drives; empty: the
  /// one KESTO_DOSBOX_CONF names, if set.
  std::string dosbox_conf;
};

/// Reads the drive settings and the host's current directory, which stand
/// until the next call (the first use of a name starts them with no
/// options unless done). The current directory is the logical one of $PWD
/// when that names the same folder as the physical one and lies on a drive,
/// as `pwd -L` has it; otherwise the physical one. False, with `message`
/// (if given) set to one line, when the DOSBox configuration cannot be read
/// or holds no mount, or when the current directory lies on no drive.
bool StartDosNames(std::string* message, const DriveOptions& options = {});

/// One drive and where its folder comes from.
struct DriveSetting {
  char drive = 0;
  std::string folder;  ///< the host folder, its symbolic links resolved
  /// "KESTO_DRIVE_C", "FILE line N" of a DOSBox configuration, or "" for
  /// the C: that stands for the root when nothing is set.
  std::string source;
};

/// The drives in letter order.
std::vector<DriveSetting> Drives();

/// The mount lines of the DOSBox configuration that DOSBox answers without
/// mounting anything, one line each: "FILE line N: \"mount ...\" mounts
/// nothing; DOSBox answers \"...\"".
std::vector<std::string> IgnoredMounts();

/// The current directory in DOS form: "C:\SRV\BBS\KESTO"; a trailing
/// backslash only at a root ("C:\").
ShortString CurrentDirectory();

/// The physical current directory (symbolic links resolved) in the form of
/// CurrentDirectory; empty when it lies on no drive.
ShortString PhysicalCurrentDirectory();

/// The host path that DOS name `name` stands for. Components that do not
/// exist are kept as given (CP437 turned into UTF-8), so that the path can
/// be created or the open can fail with the right code. Empty when the
/// name's drive stands for no folder. A host path typed in place of a DOS
/// name ("/srv/bbs/lord") names the host's folder when the current drive
/// holds no such folder.
std::string HostPath(std::string_view name);

/// Where a DOS name leads on the host: the folder that holds it, opened by
/// handle (a held one, the current directory's, or one opened for this
/// look-up name by name), and the file's name in it.
struct DosPlace {
  FolderHandle folder;  ///< null when the folder could not be opened (`err`)
  /// The errno of the look-up: why the folder could not be opened, or why it
  /// could not be listed for a name of another case.
  int err = 0;
  /// The host name in `folder`: an existing name of any case, else as given.
  std::string name;
  std::string host;  ///< the host path, for messages
};

/// The place of DOS name `name`; its folder is found as HostPath finds it.
DosPlace PlaceOf(std::string_view name);

/// Holds the folder that DOS name `folder` stands for (with a trailing
/// backslash or without) for the life of the guard: from now on every name
/// in it is looked up, opened, made, renamed and erased through the handle
/// opened here, whatever happens to its path meanwhile. The current
/// directory is always the program's own. `err` is the errno when the
/// folder could not be opened; every look-up in it fails so then, also when
/// its path would lead somewhere later.
struct FolderHold {
  explicit FolderHold(std::string_view folder);
  ~FolderHold();
  FolderHold(const FolderHold&) = delete;
  FolderHold& operator=(const FolderHold&) = delete;
  int err = 0;

 private:
  std::string key_;
};

/// The host paths beside host path `path` whose last names differ from its
/// own only in case, which DOS can't tell from it; sorted.
std::vector<std::string> CaseTwins(const std::string& path);

/// A name as DOS sees it from anywhere: its drive and the names from the
/// drive's root, "." and ".." taken out.
struct AbsoluteDosName {
  /// The drive letter; 0 for a host path that lies on no drive.
  char drive = 0;
  /// Whether a drive setting names `drive`.
  bool drive_set = false;
  /// The components below the root, upper case, CP437; a host name's
  /// character that CP437 lacks is "?".
  std::vector<std::string> names;

  /// "C:\LORD\GAME", "C:\" for the root; empty without a drive.
  std::string Text() const;
};

/// The absolute DOS form of `name`, which is taken as HostPath takes it: a
/// host path typed in place of a DOS name gives the DOS name of its folder
/// on the drive that holds it.
AbsoluteDosName ToAbsoluteDosName(std::string_view name);

#endif  // KESTO_DOS_DOS_NAMES_H_
