#ifndef KESTO_RUNTIME_PROGRAM_END_H_
#define KESTO_RUNTIME_PROGRAM_END_H_

#include <cstdint>
#include <source_location>
#include <string>

/// Where in the program something happened, shown in the run-time error
/// line as segment:offset. Each call site has its own place.
struct CodePlace {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
};

/// The place of a call site: a hash of its source file and its line.
CodePlace PlaceOf(const std::source_location& where);

/// "Runtime error 100 at 1A2B:0042." followed by CR LF.
std::string RuntimeErrorLine(int code, CodePlace place);

/// Thrown to end the program; only main catches it. Low-level code never
/// exits by itself, so that the terminal is restored on every way out.
struct ProgramEnd {
  int exit_code = 0;
  /// The run-time error line to show after the screen, or empty.
  std::string message;
  /// The end came from a signal (SIGTERM, SIGHUP): give the terminal back.
  bool from_signal = false;
};

/// Ends the program at once with exit code `code`.
[[noreturn]] void EndProgram(int code);

/// Ends the program with the run-time error line for `code` at `where`.
[[noreturn]] void RuntimeError(
    int code, std::source_location where = std::source_location::current());

#endif  // KESTO_RUNTIME_PROGRAM_END_H_
