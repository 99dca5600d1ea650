#ifndef KESTO_TERM_TTY_H_
#define KESTO_TERM_TTY_H_

// The host terminal device and the signals that concern it: raw mode, the
// window size, the signal self-pipe and the restore of last resort. The
// signal handlers live here and only here.

#include <string>
#include <string_view>

/// Puts standard input into raw mode (every byte as typed, no echo, no
/// signals from keys) and starts watching the signals; the modes found are
/// kept for StopTty. SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2 and
/// SIGALRM then end the program at its next wait (the first one counts;
/// one the caller ignores stays ignored);
/// SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT give the terminal back and
/// end it by the same signal. False, with `*error` set, when the self-pipe
/// cannot be made; nothing is changed then.
bool StartTty(std::string* error);

/// Watches the signals as StartTty does, for a run without a terminal: the
/// terminal's modes, if there is one, are left alone, and SIGPIPE is ignored
/// (a write to a pipe nobody reads fails instead).
bool StartSignalWatch(std::string* error);

/// Sets the bytes that give the terminal back should the program crash or
/// be ended by a signal it cannot wait for (at most 511 bytes are kept).
void SetEmergencyRestore(std::string_view bytes);

/// Puts back the terminal modes and the signal actions StartTty found.
void StopTty();

/// The terminal's size in rows and columns; false when it cannot be told.
bool TtySize(int* rows, int* cols);

/// The descriptor that becomes readable when a watched signal arrives
/// (-1 while none is watched).
int SignalWakeFd();

/// True, once, after the window was resized.
bool TakeResize();

/// The ending signal that has arrived, or 0.
int PendingEndSignal();

/// Ends the program (throws ProgramEnd with exit code 128 + the signal) when
/// an ending signal has arrived. Code that waits in a system call of its own
/// calls this when the call is interrupted (EINTR).
void EndIfSignalled();

/// Waits `ms` milliseconds, or less when an ending signal arrives: true when
/// the whole time passed, false when a signal cut it short.
bool WaitInterruptible(int ms);

#endif  // KESTO_TERM_TTY_H_
