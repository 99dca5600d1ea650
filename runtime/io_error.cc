/*
 * Keeps one pending error code and a checking switch for the whole program; FailIo stores a code,
 * then CheckIo decides whether it ends the program.
 */
#include "runtime/io_error.h"

#include "runtime/program_end.h"

namespace {
int pending = 0;
bool checking = true;
}  // namespace

int IoError() { return pending; }

int TakeIoError() {
  int code = pending;
  pending = 0;
  return code;
}

void SetIoChecking(bool on) { checking = on; }
bool IoChecking() { return checking; }

void FailIo(int code, std::source_location where) {
  pending = code;
  CheckIo(where);
}

void CheckIo(std::source_location where) {
  if (checking && pending != 0) {
    // Cleared before the throw, so no code is still pending while ProgramEnd unwinds.
    int code = TakeIoError();
    RuntimeError(code, where);
  }
}

void ResetIoState() {
  pending = 0;
  checking = true;
}
