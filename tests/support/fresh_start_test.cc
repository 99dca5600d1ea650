#include "tests/support/fresh_start_test.h"

#include <string>

#include "dos/dos_names.h"
#include "dos/host_fs.h"
#include "runtime/io_error.h"
#include "term/console.h"

namespace {

void StartFresh(Terminal* terminal) {
  SetHostFs(nullptr);
  ResetIoState();
  StartConsole(terminal);
}

}  // namespace

FreshStartTest::FreshStartTest() {
  StartFresh(&term);
  std::string message;
  EXPECT_TRUE(StartDosNames(&message)) << message;
}

FreshStartTest::~FreshStartTest() {
  // The terminal goes with this fixture: nothing may show on it afterwards.
  StartFresh(nullptr);
}

FreshStartTest::RestartDosNames::~RestartDosNames() {
  std::string ignored;
  StartDosNames(&ignored);
}
