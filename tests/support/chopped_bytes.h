#ifndef KESTO_TESTS_SUPPORT_CHOPPED_BYTES_H_
#define KESTO_TESTS_SUPPORT_CHOPPED_BYTES_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "install/registry_check.h"

/// Registry bytes in memory handed out at most `most` at a time, so that
/// lines, CR LF pairs and the byte order mark fall across the ends of the
/// reads.
struct ChoppedBytes : MemoryBytes {
  ChoppedBytes(std::string_view bytes, std::size_t most)
      : MemoryBytes(bytes), most(most) {}
  int Read(std::uint64_t at, char* buf, std::size_t n,
           std::size_t* done) override {
    return MemoryBytes::Read(at, buf, std::min(n, most), done);
  }
  std::size_t most;
};

#endif  // KESTO_TESTS_SUPPORT_CHOPPED_BYTES_H_
