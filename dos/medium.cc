/*
 * Answers questions about host paths by asking the system directly, so a host installed through
 * SetHostFs has no say here.
 */
#include "dos/medium.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "dos/host_fs.h"

bool OnReadOnlyMedium(const std::string& path) {
  std::string at = path;
  for (int depth = 0; depth < 64 && !at.empty(); ++depth) {
    struct statvfs fs;
    if (statvfs(at.c_str(), &fs) == 0) return (fs.f_flag & ST_RDONLY) != 0;
    const std::string up = FolderOfPath(at);
    // The root is its own folder, so the climb ends there.
    if (up == at) break;
    at = up;
  }
  return false;
}

bool IsHostFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MayWriteInFolder(const std::string& path) {
  return ::access(path.c_str(), W_OK | X_OK) == 0;
}
