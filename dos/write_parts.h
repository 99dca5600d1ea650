#ifndef KESTO_DOS_WRITE_PARTS_H_
#define KESTO_DOS_WRITE_PARTS_H_

#include <sys/types.h>

#include <cstddef>

// What dos_files.cc and whole_writes.cc share to write files; for those two
// only.

/// The part of a file the opening of an append may cut (at a Ctrl-Z).
inline constexpr off_t kAppendWindow = 128;
/// The mode of every new file, less the umask.
inline constexpr mode_t kNewFileMode = 0666;

/// Writes all `size` bytes of `data` to `fd`; 0 or the DOS code of the
/// failure.
int WriteAll(int fd, const char* data, std::size_t size);

#endif  // KESTO_DOS_WRITE_PARTS_H_
