/*
 * Checks how LockWaitMs turns KESTO_LOCK_WAIT into milliseconds: whole seconds from 0 to 3600
 * count, anything else gives the default.
 */
#include "dos/file_lock.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/drive_settings.h"

namespace {

// from_chars takes no leading plus or blank, and "2s" or "1.5" stops it before the end of the
// text.
TEST(LockWaitTest, TheSettingInWholeSecondsElseTenSeconds) {
  const struct {
    std::optional<std::string> setting;
    int ms;
  } cases[] = {
      {std::nullopt, 10000}, {"1", 1000},     {"0", 0},
      {"3600", 3600000},     {"3601", 10000}, {"-1", 10000},
      {"", 10000},           {"2s", 10000},   {" 2", 10000},
      {"1.5", 10000},        {"+2", 10000},   {"99999999999", 10000},
  };
  for (const auto& c : cases) {
    ScopedEnvVar setting("KESTO_LOCK_WAIT", c.setting);
    EXPECT_EQ(LockWaitMs(), c.ms) << c.setting.value_or("(unset)");
  }
}

}  // namespace
