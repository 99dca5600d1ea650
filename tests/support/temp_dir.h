#ifndef KESTO_TESTS_SUPPORT_TEMP_DIR_H_
#define KESTO_TESTS_SUPPORT_TEMP_DIR_H_

#include <map>
#include <string>
#include <string_view>

/// A fresh folder for one test, removed with all it holds when the test
/// ends. `path` is absolute with its symbolic links resolved.
struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string path;
};

/// Makes `path` the current directory until destroyed, then goes back.
struct ScopedCurrentDir {
  explicit ScopedCurrentDir(const std::string& path);
  ~ScopedCurrentDir();
  ScopedCurrentDir(const ScopedCurrentDir&) = delete;
  ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;
  std::string before;
};

/// Writes `bytes` as the whole content of host file `path`.
void WriteFileBytes(const std::string& path, std::string_view bytes);

/// The whole content of host file `path`; a test failure when it does not
/// read.
std::string ReadFileBytes(const std::string& path);

/// Every file and folder below `root` by its path below it: a file's bytes
/// ("-> TARGET" for a symbolic link), "<folder>" for a folder.
std::map<std::string, std::string> TreeBytes(const std::string& root);

#endif  // KESTO_TESTS_SUPPORT_TEMP_DIR_H_
