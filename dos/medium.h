#ifndef KESTO_DOS_MEDIUM_H_
#define KESTO_DOS_MEDIUM_H_

#include <string>

/// True when the host file `path`, or the nearest folder above it that
/// exists, lies on a file system mounted read-only.
bool OnReadOnlyMedium(const std::string& path);

/// True when `path` is a folder (its links followed).
bool IsHostFolder(const std::string& path);

/// True when the running account may create and remove files in the host
/// folder `path`: it is writable for it, and not on a read-only medium.
bool MayWriteInFolder(const std::string& path);

#endif  // KESTO_DOS_MEDIUM_H_
