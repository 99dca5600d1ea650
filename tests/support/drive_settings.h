#ifndef KESTO_TESTS_SUPPORT_DRIVE_SETTINGS_H_
#define KESTO_TESTS_SUPPORT_DRIVE_SETTINGS_H_

#include <map>
#include <optional>
#include <string>

/// Sets the drive settings KESTO_DRIVE_C ... KESTO_DRIVE_Z to exactly
/// `folders` (drive letter to host folder; none set when empty) until
/// destroyed, then puts the settings of before back. The DOS names are not
/// restarted: call StartDosNames after either change.
struct ScopedDriveSettings {
  explicit ScopedDriveSettings(const std::map<char, std::string>& folders);
  ~ScopedDriveSettings();
  ScopedDriveSettings(const ScopedDriveSettings&) = delete;
  ScopedDriveSettings& operator=(const ScopedDriveSettings&) = delete;
  std::map<char, std::optional<std::string>> before;
};

/// Sets environment variable `name` to `value` (unsets it for nullopt)
/// until destroyed, then puts the value of before back.
struct ScopedEnvVar {
  ScopedEnvVar(std::string name, const std::optional<std::string>& value);
  ~ScopedEnvVar();
  ScopedEnvVar(const ScopedEnvVar&) = delete;
  ScopedEnvVar& operator=(const ScopedEnvVar&) = delete;
  std::string name;
  std::optional<std::string> before;
};

#endif  // KESTO_TESTS_SUPPORT_DRIVE_SETTINGS_H_
