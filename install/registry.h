#ifndef KESTO_INSTALL_REGISTRY_H_
#define KESTO_INSTALL_REGISTRY_H_

#include <string>
#include <string_view>
#include <vector>

#include "dos/whole_writes.h"
#include "runtime/short_string.h"

// The host's module registry 3RDPARTY.DAT: a DOS text file of entries, each
// a command line and a name line, with comment lines (first character ";")
// anywhere between them.

/// Lists every registered module's name line, indented by 11 spaces, under
/// a heading; true (and the listing stops) at a name line "Kestrovar".
bool ScanRegistry(const ShortString& file_name);

struct RegistryBytes;
struct RegistryPass;
/// ScanRegistry of registry `bytes`, read once: the same reading makes the
/// check before writing of the entry of `command_line` into *pass (whole
/// unless Kestrovar was found). A failed read is a run-time error once the
/// screen shows what was listed.
bool ListRegistry(RegistryBytes& bytes, std::string_view command_line,
                  RegistryPass* pass);

/// ScanRegistry as it reads: line by line, each name written as it is read.
/// Its screen and result are what ScanRegistry's must be (for tests).
bool ScanRegistryByLines(const ShortString& file_name);

/// The two lines that say another program holds the registry locked and
/// nothing has been changed.
void SayRegistryBusy();

/// Appends Kestrovar's entry: HomeDir + "KESTO.EXE *", then "Kestrovar",
/// and syncs it to the disk. Whole or absent: when a write, the sync or the
/// close fails, the file is cut back to what it was before the run-time
/// error ends the program.
void AppendRegistryEntry(const ShortString& file_name);

/// AppendRegistryEntry to the registry the caller noted in `undo` (and
/// holds open there), who commits it or takes the entry back later. A file
/// that could not be noted is a run-time error before anything is written.
void AppendRegistryEntry(AppendUndo& undo);

/// Kestrovar's command line: HomeDir + "KESTO.EXE *".
ShortString KestrovarCommandLine();

/// What RemoveRegistryEntry did.
enum class RemoveResult {
  kNotOpened,  ///< the registry or its temporary copy did not open (*code)
  kBusy,       ///< another program kept changing it; it is unchanged
  kNotFound,   ///< no entry matched; the registry is unchanged
  kRefused,    ///< it cannot be replaced as it is; shown why, nothing changed
  kRemoved,
  kRemovedUnsynced,  ///< removed, but the folder sync after it failed (*code)
};

/// Rewrites the registry in `dir` without every entry whose command line is
/// HomeDir + "KESTO.EXE *", or the same of the physical current directory
/// (PhysicalCurrentDirectory + "\KESTO.EXE *"). Every other line up to the end
/// of the file (or a Ctrl-Z), comment lines included, stays as it was and where
/// it was. The new registry replaces the old one in one atomic step, so there
/// is never a moment without one. The registry is locked for the whole
/// rewrite (a second program waits up to 10 s); one changed by another
/// program while it was copied is copied again, up to 3 times. `*code` (if
/// given) gets the DOS code of kNotOpened and kRemovedUnsynced. The old
/// registry's last descriptor stays open until CloseKeptLocks.
RemoveResult RemoveRegistryEntry(const ShortString& dir, int* code = nullptr);

/// Which entries RemoveRegistryEntries takes out.
struct EntryMatch {
  /// Their command lines, compared whole.
  std::vector<std::string> commands;
  /// Only those whose name line is "Kestrovar".
  bool named_kestrovar = false;
};

/// RemoveRegistryEntry of the entries `match` names; `removed` (if given)
/// gets the command line of each entry taken out.
RemoveResult RemoveRegistryEntries(const ShortString& dir,
                                   const EntryMatch& match, int* code,
                                   std::vector<std::string>* removed);

/// RemoveRegistryEntry as it reads: line by line. Its registry, result and
/// end are what RemoveRegistryEntry's must be (for tests).
RemoveResult RemoveRegistryEntryByLines(const ShortString& dir,
                                        int* code = nullptr);

/// The temporary copy the rewrite makes beside the registry.
inline constexpr char kRegistryTemporary[] = "3RDPARTY.\xC4\xC4\xC4";

#endif  // KESTO_INSTALL_REGISTRY_H_
