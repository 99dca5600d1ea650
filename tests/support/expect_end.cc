/*
 * Runs a piece of code that is expected to end the program and judges how it ended. The end
 * arrives as a thrown ProgramEnd, which EndOf turns into an optional value, so the test process
 * itself goes on. The two checks then compare the exit code and look at the message: one wants it
 * empty, the other wants an exact run-time error line.
 */
#include "tests/support/expect_end.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace {

// Only ProgramEnd is caught; any other exception passes through to the test. nullopt means that
// `body` simply returned.
std::optional<ProgramEnd> EndOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const ProgramEnd& end) {
    return end;
  }
  return std::nullopt;
}

// Lower-case digits are refused. Empty text would pass, so the caller fixes the length.
bool HexDigits(std::string_view s) {
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

// "Runtime error NNN at SSSS:OOOO." and CR LF, NNN the code in three digits.
bool IsRuntimeErrorLine(std::string_view line, int code) {
  char number[8];
  std::snprintf(number, sizeof number, "%03d", code);
  const std::string head = std::string("Runtime error ") + number + " at ";
  // The 12 characters behind the head are four digits, a colon, four digits, a full stop, CR and
  // LF. For code 2 the head "Runtime error 002 at " has 21 characters, so the line must have 33.
  // Checking the length first keeps the substr and index accesses below within range.
  if (line.size() != head.size() + 12 || !line.starts_with(head) ||
      !line.ends_with(".\r\n"))
    return false;
  std::string_view address = line.substr(head.size(), 9);
  return address[4] == ':' && HexDigits(address.substr(0, 4)) &&
         HexDigits(address.substr(5, 4));
}

}  // namespace

testing::AssertionResult EndsProgram(int code,
                                     const std::function<void()>& body,
                                     ProgramEnd* end) {
  std::optional<ProgramEnd> e = EndOf(body);
  if (!e) return testing::AssertionFailure() << "the program did not end";
  // Handed over before the checks, so the caller can inspect the end even when they fail. It stays
  // untouched when `body` returned.
  if (end) *end = *e;
  if (e->exit_code != code)
    return testing::AssertionFailure()
           << "exit code " << e->exit_code << ", not " << code;
  if (!e->message.empty())
    return testing::AssertionFailure() << "a run-time error: " << e->message;
  return testing::AssertionSuccess();
}

testing::AssertionResult EndsWithRuntimeError(int code,
                                              const std::function<void()>& body,
                                              ProgramEnd* end) {
  std::optional<ProgramEnd> e = EndOf(body);
  if (!e) return testing::AssertionFailure() << "no run-time error";
  if (end) *end = *e;
  if (e->exit_code != code)
    return testing::AssertionFailure()
           << "exit code " << e->exit_code << ", not " << code << " ("
           << e->message << ")";
  if (!IsRuntimeErrorLine(e->message, code))
    return testing::AssertionFailure() << "the line \"" << e->message
                                       << "\" is not run-time error " << code;
  return testing::AssertionSuccess();
}
