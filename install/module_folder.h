#ifndef KESTO_INSTALL_MODULE_FOLDER_H_
#define KESTO_INSTALL_MODULE_FOLDER_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "install/install_record.h"

// This folder as the registry and the install records name it.

/// `dir` with a backslash at its end.
std::string WithBackslash(std::string dir);

/// The command lines of this folder's entry: HomeDir + "KESTO.EXE *", and
/// the same of the physical folder when it is reached through a link.
std::vector<std::string> ThisFolderCommandLines();

/// True when the DOS names `a` and `b` (either may be a host path typed in
/// place of one) name the same folder.
bool SameDosFolder(std::string_view a, std::string_view b);

/// The host folder DOS name `dir` stands for, without a slash at its end
/// (but for the root).
std::string HostFolder(std::string_view dir);

/// The folder of command line `line` ("C:\DOORS\KESTO\" of
/// "C:\DOORS\KESTO\KESTO.EXE *"); empty when it is no "KESTO.EXE *" line.
std::string FolderOfCommandLine(std::string_view line);

/// True in *holds when the registry of the folder `dir` (a DOS name ending
/// in "\") holds an entry named "Kestrovar" with one of the command lines
/// `lines`; 0 or the DOS code of why it can't be read.
int HoldsKestrovarEntry(const std::string& dir,
                        const std::vector<std::string>& lines, bool* holds);

/// True when one of `lines` is among `commands`.
bool AnyListed(const std::vector<std::string>& lines,
               const std::vector<std::string>& commands);

/// An install made under another drive map, as this map names it.
struct EntryUnderThisMap {
  std::string lord_dir;      ///< the LORD folder, as this map names it
  std::string command_line;  ///< the entry as that install wrote it
};

/// When record `record` was written under a drive map that put the module
/// folder `home_dir` elsewhere (its module folder is that path below another
/// root), the LORD folder it names moved the same way, when that folder's
/// registry still holds the record's entry.
std::optional<EntryUnderThisMap> FindEntryUnderThisMap(
    const ConfigRecord& record, const std::string& home_dir);

/// `word` as a POSIX shell reads it back as one word: as it is when it holds
/// only safe characters, else in single quotes.
std::string ShellWord(std::string_view word);

/// "kestocfg" and `args`, each a shell word, with the drive options of this
/// run in front of `args`: a command line to show that works when run from
/// this folder.
std::string KestocfgCommand(const std::vector<std::string>& args);

/// The drive options of this run as KestocfgCommand puts them in.
void SetCommandDriveOptions(std::vector<std::string> options);

#endif  // KESTO_INSTALL_MODULE_FOLDER_H_
