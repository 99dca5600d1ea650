#ifndef KESTO_INSTALL_UNINSTALL_MODULE_H_
#define KESTO_INSTALL_UNINSTALL_MODULE_H_

#include "platform/short_string.h"

/// Menu choice U: takes Kestrovar out of the LORD directory again and, on
/// request, deletes the module's files and ends the program with code 10.
void UninstallModule();

/// Deletes `file_name` from the current directory, if it is there, with a
/// progress line ending in "Done." or "Error!".
void RemoveModuleFile(const ShortString& file_name);

/// True when `file_name`, relative to the current directory, names an
/// existing file (not a directory).
bool FileInHomeDir(const ShortString& file_name);

#endif  // KESTO_INSTALL_UNINSTALL_MODULE_H_
