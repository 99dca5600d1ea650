#ifndef KESTO_PLATFORM_DOSBOX_CONF_H_
#define KESTO_PLATFORM_DOSBOX_CONF_H_

#include <string>
#include <string_view>
#include <vector>

// The drives of a DOSBox configuration file: the folder mounts that the
// [autoexec] section makes when DOSBox starts ("mount c /srv/dos"). Mounts
// of CD-ROMs, floppies and overlays, and disk images (imgmount), are no
// folders of this host's and are passed over.

/// One drive a configuration mounts.
struct DosboxMount {
  char drive = 0;      ///< 'A' to 'Z'
  std::string folder;  ///< the host folder as written, "~" expanded
  int line = 0;        ///< the mount's line in the file, from 1
};

/// The drives that configuration text `text` mounts, in drive order, a later
/// mount of a drive replacing an earlier one and "mount -u" taking one away.
/// False, with `*error` set to one line, when a mount names a folder that is
/// not absolute (DOSBox takes it from wherever it is started) or when no
/// line mounts a folder.
bool ParseDosboxMounts(std::string_view text, std::vector<DosboxMount>* mounts,
                       std::string* error);

/// The largest DOSBox configuration read: 1 MiB.
inline constexpr long kLargestDosboxConf = 1 << 20;

/// ParseDosboxMounts of the file `path`; a file that cannot be read, one
/// that is no regular file (never opened then) and one larger than
/// kLargestDosboxConf are errors too. Every error names the file.
bool ReadDosboxConf(const std::string& path, std::vector<DosboxMount>* mounts,
                    std::string* error);

/// The home folder of `user`, or of the account the program runs as when
/// `user` is empty; empty when there is none.
std::string HomeFolder(const std::string& user);

#endif  // KESTO_PLATFORM_DOSBOX_CONF_H_
