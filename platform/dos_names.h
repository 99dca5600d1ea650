#ifndef KESTO_PLATFORM_DOS_NAMES_H_
#define KESTO_PLATFORM_DOS_NAMES_H_

#include <string>
#include <string_view>

#include "platform/short_string.h"

// DOS names on the host. A drive letter stands for a host folder: with no
// setting C: is the host's root; the settings KESTO_DRIVE_C ... KESTO_DRIVE_Z
// (one host folder each) replace that default when any is set. Both "\" and
// "/" separate components; a name without a drive is on the current drive,
// one without a leading separator is relative to the current directory.
// Components match the host's names case-insensitively (an exact match
// first); CP437 bytes 128-255 stand for the host name's UTF-8 characters.

/// Reads the drive settings and the host's current directory, which stand
/// until the next call (the first use of a name starts them unless done).
/// False, with `message` (if given) set to one line, when the current
/// directory lies under no drive.
bool StartDosNames(std::string* message);

/// The current directory in DOS form: "C:\SRV\BBS\KESTO"; a trailing
/// backslash only at a root ("C:\").
ShortString CurrentDirectory();

/// The host path that DOS name `name` stands for. Components that do not
/// exist are kept as given (CP437 turned into UTF-8), so that the path can
/// be created or the open can fail with the right code. Empty when the
/// name's drive stands for no folder.
std::string HostPath(std::string_view name);

#endif  // KESTO_PLATFORM_DOS_NAMES_H_
