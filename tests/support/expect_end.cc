#include "tests/support/expect_end.h"

#include <cstdio>
#include <optional>
#include <regex>
#include <string>

namespace {

std::optional<ProgramEnd> EndOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const ProgramEnd& end) {
    return end;
  }
  return std::nullopt;
}

}  // namespace

testing::AssertionResult EndsProgram(int code,
                                     const std::function<void()>& body,
                                     ProgramEnd* end) {
  std::optional<ProgramEnd> e = EndOf(body);
  if (!e) return testing::AssertionFailure() << "the program did not end";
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
  char number[8];
  std::snprintf(number, sizeof number, "%03d", code);
  const std::regex line(std::string("Runtime error ") + number +
                        " at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n");
  if (!std::regex_match(e->message, line))
    return testing::AssertionFailure() << "the line \"" << e->message
                                       << "\" is not run-time error " << code;
  return testing::AssertionSuccess();
}
