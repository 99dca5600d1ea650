/*
 * Turns DOS error codes into short phrases, alone or with the number after them.
 */
#include "runtime/error_text.h"

#include "runtime/io_error.h"

std::string DosErrorText(int code) {
  switch (code) {
    case kFileNotFound:
      return "file not found";
    case kPathNotFound:
      return "path not found";
    case kTooManyOpenFiles:
      return "too many open files";
    case kAccessDenied:
      return "access denied";
    case kNotEnoughMemory:
      return "not enough memory";
    case kLockViolation:
      return "another program has it locked";
    case kDiskReadError:
      return "disk read error";
    // A short write shares code 101 with a full disk, so both read "disk full".
    case kDiskWriteError:
      return "disk full";
    case kFileNotOpen:
      return "file not open";
    case kDeviceWriteFault:
      return "device write fault";
    case kDeviceReadFault:
      return "device read fault";
    case kHardwareFailure:
      return "hardware failure";
  }
  // Reached by every code without a case, 0 included: 7 gives "error", and "error (code 7)" with
  // the number.
  return "error";
}

std::string DosErrorWithCode(int code) {
  return DosErrorText(code) + " (code " + std::to_string(code) + ")";
}
