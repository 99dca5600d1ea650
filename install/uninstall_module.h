#ifndef KESTO_INSTALL_UNINSTALL_MODULE_H_
#define KESTO_INSTALL_UNINSTALL_MODULE_H_

#include <optional>
#include <string>

#include "runtime/short_string.h"

/// Menu choice U: takes Kestrovar out of the LORD directory again and, on
/// request, deletes the module's files and ends the program with code 10.
void UninstallModule();

/// For scripts: takes this folder's entry (or, given `command_line`, the
/// entry of that command line named Kestrovar) out of the registry of
/// `lord_dir`, with or without an install record here, and erases the
/// records of the entries taken out: the one here when it names `lord_dir`,
/// the one there when its module folder is a removed entry's. Sets the
/// outcome; asks nothing.
void UninstallFrom(const ShortString& lord_dir,
                   const std::optional<std::string>& command_line);

/// For scripts: erases the install record here (and its twin in the LORD
/// folder) when the LORD folder it names is gone or no longer holds the
/// entry; refuses while the entry stands.
void ForgetInstall();

/// Deletes `file_name` from the current directory, if it is there, with a
/// progress line ending in "Done." or "Error!".
void RemoveModuleFile(const ShortString& file_name);

/// True when `file_name`, relative to the current directory, names an
/// existing file (not a directory).
bool FileInHomeDir(const ShortString& file_name);

#endif  // KESTO_INSTALL_UNINSTALL_MODULE_H_
