#ifndef KESTO_RUNTIME_IO_ERROR_H_
#define KESTO_RUNTIME_IO_ERROR_H_

#include <source_location>

/// DOS error codes the program meets.
enum DosError : int {
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kNotEnoughMemory = 8,
  kLockViolation = 33,    ///< another program holds the file locked
  kDiskReadError = 100,   ///< a read came short
  kDiskWriteError = 101,  ///< a write came short, or the disk is full
  kFileNotOpen = 103,
  kDeviceReadFault = 161,
  kDeviceWriteFault = 160,
  kHardwareFailure = 162,
};

/// The pending error code, 0 when none.
int IoError();

/// Returns the pending code and clears it.
int TakeIoError();

/// Turns I/O checking on (the default) or off.
void SetIoChecking(bool on);
bool IoChecking();

/// I/O checking off for the life of a block, and as it was again after it.
struct IoCheckingOff {
  IoCheckingOff() : was_on_(IoChecking()) { SetIoChecking(false); }
  ~IoCheckingOff() { SetIoChecking(was_on_); }
  IoCheckingOff(const IoCheckingOff&) = delete;
  IoCheckingOff& operator=(const IoCheckingOff&) = delete;

 private:
  bool was_on_;
};

/// Records the failure of an operation: the code replaces any pending one.
/// With I/O checking on the program then ends with the run-time error.
void FailIo(int code, std::source_location where);

/// With I/O checking on, a pending code ends the program with the run-time
/// error at `where`. Every checked operation calls this first.
void CheckIo(std::source_location where);

/// Back to the start-up state: no code pending, checking on (for tests).
void ResetIoState();

#endif  // KESTO_RUNTIME_IO_ERROR_H_
