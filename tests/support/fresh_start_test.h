#ifndef KESTO_TESTS_SUPPORT_FRESH_START_TEST_H_
#define KESTO_TESTS_SUPPORT_FRESH_START_TEST_H_

#include <gtest/gtest.h>

#include "tests/support/drive_settings.h"
#include "tests/support/scripted_terminal.h"

/// A unit test's fixture that starts it on the state the program starts
/// with and puts back the shared state after it: the console started afresh on
/// `term`, no code pending and I/O checking on, the host's own file system,
/// and the DOS names without drive settings (C: is the host's root) in the
/// current folder. A fixture or test may then set its own drives or folder
/// (a LordSandbox member, ScopedDriveSettings and StartDosNames); what it
/// set is undone before this fixture's own undoing.
struct FreshStartTest : ::testing::Test {
  FreshStartTest();
  ~FreshStartTest() override;

  /// Restarts the DOS names once the drive settings are put back.
  struct RestartDosNames {
    ~RestartDosNames();
  } restart_dos_names;
  ScopedDriveSettings no_drives{{}};
  ScriptedTerminal term;
};

#endif  // KESTO_TESTS_SUPPORT_FRESH_START_TEST_H_
