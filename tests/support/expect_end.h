#ifndef KESTO_TESTS_SUPPORT_EXPECT_END_H_
#define KESTO_TESTS_SUPPORT_EXPECT_END_H_

#include <gtest/gtest.h>

#include <functional>

#include "runtime/program_end.h"

/// Success when `body` ends the program with exit code `code` and no
/// run-time error line; `*end` (if given) gets the end for further checks.
testing::AssertionResult EndsProgram(int code,
                                     const std::function<void()>& body,
                                     ProgramEnd* end = nullptr);

/// Success when `body` ends the program with run-time error `code`: that
/// exit code and the line "Runtime error NNN at SSSS:OOOO." and CR LF.
testing::AssertionResult EndsWithRuntimeError(int code,
                                              const std::function<void()>& body,
                                              ProgramEnd* end = nullptr);

#endif  // KESTO_TESTS_SUPPORT_EXPECT_END_H_
