#ifndef KESTO_INSTALL_INSTALL_MODULE_H_
#define KESTO_INSTALL_INSTALL_MODULE_H_

#include "runtime/short_string.h"

/// Menu choice I: asks for the LORD directory and installs Kestrovar there.
void InstallModule();

/// The longest HomeDir whose command line HomeDir + "KESTO.EXE *" still fits
/// the host's 255-character lines and the install record's field.
inline constexpr std::size_t kLongestHomeDir = 255 - 11;

#endif  // KESTO_INSTALL_INSTALL_MODULE_H_
