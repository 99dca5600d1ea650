#ifndef KESTO_INSTALL_REGISTRY_H_
#define KESTO_INSTALL_REGISTRY_H_

#include "platform/short_string.h"

// The host's module registry 3RDPARTY.DAT: a DOS text file of entries, each
// a command line and a name line, with comment lines (first character ";")
// anywhere between them.

/// Lists every registered module's name line, indented by 11 spaces, under
/// a heading; true (and the listing stops) at a name line "Kestrovar".
bool ScanRegistry(const ShortString& file_name);

/// Appends Kestrovar's entry: HomeDir + "KESTO.EXE *", then "Kestrovar".
void AppendRegistryEntry(const ShortString& file_name);

/// What RemoveRegistryEntry did.
enum class RemoveResult {
  kNotOpened,  ///< the registry or its temporary copy did not open
  kNotFound,   ///< no entry matched; the registry is unchanged
  kRefused,    ///< it cannot be replaced as it is; shown why, nothing changed
  kRemoved,
};

/// Rewrites the registry in `dir` without every entry whose command line is
/// HomeDir + "KESTO.EXE *", or the same of the physical current directory
/// (PhysicalCurrentDirectory + "\KESTO.EXE *"). Every other line up to the end
/// of the file (or a Ctrl-Z), comment lines included, stays as it was and where
/// it was. The new registry replaces the old one in one atomic step, so there
/// is never a moment without one.
RemoveResult RemoveRegistryEntry(const ShortString& dir);

#endif  // KESTO_INSTALL_REGISTRY_H_
