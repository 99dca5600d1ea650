#ifndef KESTO_DOS_HELD_FOLDER_H_
#define KESTO_DOS_HELD_FOLDER_H_

#include <sys/stat.h>

#include <memory>
#include <string>

// Folders opened once, as O_PATH handles, and worked in by handle: a folder
// swapped for another, or for a link, after it was opened changes nothing,
// and the work goes on in the folder that was opened. A symbolic link met on
// the way is followed by opening what it leads to through handles and
// comparing what was opened with what the rule allows, in that one step:
// it is safe when it belongs to the running account, to root, or to the
// owner of what it leads to.

/// A folder handle (O_PATH|O_DIRECTORY), closed when the last holder lets go.
struct HeldFolder {
  HeldFolder(int fd, std::string host_path)
      : fd(fd), host_path(std::move(host_path)) {}
  ~HeldFolder();
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;

  int fd;
  std::string host_path;  ///< the path it was reached by, for messages
};
using FolderHandle = std::shared_ptr<const HeldFolder>;

/// Opens the host folder at the absolute path `path`: in one step where the
/// kernel can walk it without links (openat2), else name by name, each
/// relative to the one before, a link followed only when safe. 0 or the
/// errno (EACCES for a link that is not safe to follow).
int OpenHostFolder(const std::string& path, FolderHandle* out);

/// Opens the folder `name` (one name, or "..") in `in`, as OpenHostFolder.
int OpenSubfolder(const FolderHandle& in, const std::string& name,
                  FolderHandle* out);

/// How a symbolic link at a file's name is followed. A link is followed
/// only to a file of its own name, without regard to case (3RDPARTY.DAT to a
/// shared 3RDPARTY.DAT), so that a link moved into another role (the
/// registry's link renamed to the install record) is refused.
enum class LinkRule {
  /// A link of any owner, for reading.
  kOwnName,
  /// Only a safe link, for writing; a link with more than one hard link is
  /// not followed.
  kSafe,
  /// Never: the link itself is reached.
  kNever,
};

/// A file's entry reached by handle.
struct ReachedEntry {
  ReachedEntry() = default;
  ~ReachedEntry();
  ReachedEntry(const ReachedEntry&) = delete;
  ReachedEntry& operator=(const ReachedEntry&) = delete;

  FolderHandle folder;  ///< the folder it is in (a link's target's)
  std::string name;     ///< its name there
  int fd = -1;          ///< an O_PATH handle of it
  struct stat st {};
  bool through_link = false;
};

/// Reaches `name` in `folder`: opened as a handle without following it, and
/// when it is a symbolic link, what it leads to through handles from the
/// link's folder (a relative link) or the root, followed under `rule`. 0 or
/// the errno: ENOENT when nothing is there or a link leads nowhere, EACCES
/// for a link the rule refuses, ELOOP for links without end.
int ReachEntry(const FolderHandle& folder, const std::string& name,
               LinkRule rule, ReachedEntry* out);

/// True when `a` and `b` are the status of one file (device and inode).
inline bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

/// `c` in upper case: a to z become A to Z, every other byte stays.
inline char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

/// True when `a` and `b` name the same name without regard to ASCII case.
bool SameNameIgnoringCase(const std::string& a, const std::string& b);

#endif  // KESTO_DOS_HELD_FOLDER_H_
