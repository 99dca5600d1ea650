#include "install/outcome.h"

namespace {

int exit_code = 0;

}  // namespace

void SetOutcome(Outcome outcome) { exit_code = static_cast<int>(outcome); }

void SetOutcomeError(int code) { exit_code = code; }

int OutcomeExitCode() { return exit_code; }

bool OutcomeIsRefusal() { return exit_code != 0; }
