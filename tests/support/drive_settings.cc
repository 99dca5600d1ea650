/*
 * Changes environment variables for the length of a scope by saving the old state in the
 * constructor and writing it back in the destructor, so scopes over the same variable must end in
 * reverse order.
 */
#include "tests/support/drive_settings.h"

#include <stdlib.h>

#include <utility>

namespace {

std::string Variable(char drive) { return std::string("KESTO_DRIVE_") + drive; }

}  // namespace

ScopedDriveSettings::ScopedDriveSettings(
    const std::map<char, std::string>& folders) {
  // Every letter is cleared, not just those in `folders`, so settings from outside the test cannot
  // show through. Keys of `folders` must lie in C to Z, the only letters saved here.
  for (char d = 'C'; d <= 'Z'; ++d) {
    const std::string name = Variable(d);
    const char* value = ::getenv(name.c_str());
    // An unset variable is kept apart from one set to empty text, so that the destructor can unset
    // it again.
    before[d] = value ? std::optional<std::string>(value) : std::nullopt;
    ::unsetenv(name.c_str());
  }
  for (const auto& [drive, folder] : folders)
    ::setenv(Variable(drive).c_str(), folder.c_str(), 1);
}

ScopedDriveSettings::~ScopedDriveSettings() {
  for (const auto& [drive, value] : before) {
    if (value) {
      ::setenv(Variable(drive).c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(Variable(drive).c_str());
    }
  }
}

ScopedEnvVar::ScopedEnvVar(std::string name_,
                           const std::optional<std::string>& value)
    : name(std::move(name_)) {
  const char* old = ::getenv(name.c_str());
  if (old) before = old;
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

ScopedEnvVar::~ScopedEnvVar() {
  if (before) {
    ::setenv(name.c_str(), before->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}
