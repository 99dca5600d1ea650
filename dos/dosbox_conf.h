#ifndef KESTO_DOS_DOSBOX_CONF_H_
#define KESTO_DOS_DOSBOX_CONF_H_

#include <string>
#include <string_view>
#include <vector>

// The drives of a DOSBox configuration file: the folder mounts that the
// [autoexec] section makes when DOSBox starts ("mount c /srv/dos"), read as
// DOSBox 0.74's MOUNT reads them. Mounts of CD-ROMs and disk images
// (imgmount) are no folders DOS writes to and are passed over.

/// One drive a configuration mounts.
struct DosboxMount {
  char drive = 0;      ///< 'A' to 'Z'
  std::string folder;  ///< the host folder as written, "~" expanded
  int line = 0;        ///< the mount's line in the file, from 1
};

/// A mount line that DOSBox runs without mounting anything.
struct DosboxIgnoredMount {
  int line = 0;
  std::string command;  ///< the line as written, without its blanks around
  std::string answer;   ///< what DOSBox says to it, one line
};

/// What a configuration mounts.
struct DosboxMounts {
  std::vector<DosboxMount> drives;  ///< in drive order
  std::vector<DosboxIgnoredMount> ignored;
};

/// The drives that configuration text `text` mounts, as DOSBox mounts them:
/// the first mount of a letter holds until a "mount -u" of it; a line that
/// DOSBox answers with an error mounts nothing and is listed in `ignored`.
/// A folder's leading "~" is $HOME, "~user" that account's home; with no
/// such home the line mounts nothing, as in DOSBox. False,
/// with `*error` set to one line, when a mount names a folder that is not
/// absolute (DOSBox takes it from wherever it is started) or when no line
/// mounts a folder.
bool ParseDosboxMounts(std::string_view text, DosboxMounts* mounts,
                       std::string* error);

/// The largest DOSBox configuration read: 1 MiB.
inline constexpr long kLargestDosboxConf = 1 << 20;

/// ParseDosboxMounts of the file `path`; a file that cannot be read, one
/// that is no regular file (never opened then) and one larger than
/// kLargestDosboxConf are errors too. Every error names the file.
bool ReadDosboxConf(const std::string& path, DosboxMounts* mounts,
                    std::string* error);

/// The home folder of `user` from the password file, or of the account the
/// program runs as when `user` is empty; empty when there is none.
std::string HomeFolder(const std::string& user);

#endif  // KESTO_DOS_DOSBOX_CONF_H_
