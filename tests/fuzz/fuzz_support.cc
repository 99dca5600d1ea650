/*
 * Creates one scratch folder on the first call, in /dev/shm if writable, else /tmp, and returns
 * that path from then on.
 */
#include "tests/fuzz/fuzz_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

std::string ScratchFolder() {
  // Never freed: the handler that removes it runs after static destructors.
  static const std::string* folder = [] {
    std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = base + "/kesto-fuzz-XXXXXX";
    // mkdtemp replaces the X's in place, so `pattern` then holds the real path.
    if (!::mkdtemp(pattern.data())) {
      std::fprintf(stderr, "mkdtemp %s: %s\n", pattern.c_str(),
                   std::strerror(errno));
      std::abort();
    }
    // Runs on a normal exit, not after std::abort, so a failed Require leaves the folder behind.
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(ScratchFolder(), ignored);
    });
    return new std::string(pattern);
  }();
  return *folder;
}
