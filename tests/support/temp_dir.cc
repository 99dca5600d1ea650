/*
 * Gives tests temporary folders and whole-file access on the host. The two guard types undo their
 * work in their destructors, so a ScopedCurrentDir inside a TempDir should be declared after it
 * and thus leave the folder before it is removed.
 */
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  std::string pattern =
      std::string(base && *base ? base : "/tmp") + "/kesto-test-XXXXXX";
  // mkdtemp replaces the six X's in place, so `pattern` then holds the real name.
  if (!::mkdtemp(pattern.data()))
    throw std::runtime_error("mkdtemp " + pattern + ": " +
                             std::strerror(errno));
  path = fs::canonical(pattern).string();
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

ScopedCurrentDir::ScopedCurrentDir(const std::string& path)
    : before(fs::current_path().string()) {
  fs::current_path(path);
}

ScopedCurrentDir::~ScopedCurrentDir() {
  std::error_code ignored;
  fs::current_path(before, ignored);
}

void WriteFileBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

std::map<std::string, std::string> TreeBytes(const std::string& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(e.path(), root).string();
    // Links are tested first because is_regular_file follows them and would record the target's
    // bytes instead.
    if (e.is_symlink()) {
      files[relative] = "-> " + fs::read_symlink(e.path()).string();
    } else if (e.is_regular_file()) {
      files[relative] = ReadFileBytes(e.path().string());
    } else {
      files[relative] = "<folder>";
    }
  }
  return files;
}
