#include "tests/support/platform_test.h"

#include <string>

#include "dos/dos_names.h"
#include "dos/host_fs.h"
#include "runtime/io_error.h"
#include "term/console.h"

namespace {

void StartPlatform(Terminal* terminal) {
  SetHostFs(nullptr);
  ResetIoState();
  StartConsole(terminal);
}

}  // namespace

PlatformTest::PlatformTest() {
  StartPlatform(&term);
  std::string message;
  EXPECT_TRUE(StartDosNames(&message)) << message;
}

PlatformTest::~PlatformTest() {
  // The terminal goes with this fixture: nothing may show on it afterwards.
  StartPlatform(nullptr);
}

PlatformTest::RestartDosNames::~RestartDosNames() {
  std::string ignored;
  StartDosNames(&ignored);
}
