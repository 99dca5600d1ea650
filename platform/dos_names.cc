#include "platform/dos_names.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/cp437.h"
#include "platform/host_fs.h"

namespace {

constexpr char kFirstDrive = 'C';
constexpr char kLastDrive = 'Z';

struct DriveMap {
  bool started = false;
  /// The host folder of each drive A to Z; empty for a drive without one.
  std::array<std::string, 26> folder;
  /// The drive of the current directory, 0 when it lies under none.
  char current_drive = 0;
  /// The current directory's host names below its drive's folder.
  std::vector<std::string> current_dir;
};

DriveMap drives;

std::string& FolderOf(char drive) { return drives.folder[drive - 'A']; }

std::vector<std::string> SplitHost(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// "." and ".." taken out by their text alone, for a drive folder that does
// not exist and so has no real path.
std::string LexicallyNormal(std::string_view absolute) {
  std::vector<std::string> kept;
  for (std::string& part : SplitHost(absolute)) {
    if (part == ".") continue;
    if (part == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(std::move(part));
  }
  std::string path = "/";
  for (const std::string& part : kept) path = Join(path, part);
  return path;
}

// A drive setting as an absolute folder without a trailing slash, its
// symbolic links resolved so that it compares with the current directory.
std::string NormalFolder(const std::string& setting, const std::string& cwd) {
  std::string absolute = setting[0] == '/' ? setting : cwd + "/" + setting;
  std::string resolved;
  if (TheHostFs().Realpath(absolute, &resolved) == 0) return resolved;
  return LexicallyNormal(absolute);
}

bool Holds(const std::string& folder, const std::string& path) {
  if (folder == "/") return true;
  return path.size() >= folder.size() &&
         path.compare(0, folder.size(), folder) == 0 &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

// A DOS name component as the host spells it: CP437 bytes 128-255 become
// their UTF-8 characters, the ASCII bytes stay.
std::string HostSpelling(std::string_view component) {
  std::string out;
  for (unsigned char b : component) {
    if (b < 128) {
      out += static_cast<char>(b);
    } else {
      AppendUtf8(out, Cp437ToUnicode(b));
    }
  }
  return out;
}

// A host name in DOS form: upper case, each UTF-8 character as its CP437
// byte, '?' for a character CP437 lacks or a byte that is no UTF-8.
std::string DosSpelling(std::string_view host) {
  std::string out;
  for (std::size_t i = 0; i < host.size();) {
    unsigned char b = host[i];
    if (b < 0x80) {
      out += Upper(static_cast<char>(b));
      ++i;
      continue;
    }
    int length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
    char32_t c = b & (0x7F >> length);
    bool valid = length > 0 && b < 0xF8 && i + length <= host.size();
    for (int k = 1; valid && k < length; ++k) {
      unsigned char next = host[i + k];
      valid = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    if (!valid) {
      out += '?';
      ++i;
      continue;
    }
    std::optional<std::uint8_t> dos = UnicodeToCp437(c);
    out += dos ? static_cast<char>(*dos) : '?';
    i += length;
  }
  return out;
}

void EnsureStarted() {
  if (!drives.started) StartDosNames(nullptr);
}

// The host name in `folder` that `name` stands for: `name` itself when it
// exists, else the first in sorted order that differs only in case. Empty
// when none does or `folder` cannot be listed.
std::string MatchInFolder(const std::string& folder, const std::string& name) {
  struct stat st;
  int err = TheHostFs().Stat(Join(folder, name), &st);
  if (err == 0) return name;
  std::vector<std::string> names;
  if (err == ENOTDIR || TheHostFs().ListDir(folder, &names) != 0) return {};
  std::sort(names.begin(), names.end());
  for (const std::string& candidate : names) {
    if (SameIgnoringCase(candidate, name)) return candidate;
  }
  return {};
}

// The host path of `parts` below `folder`, each matched as MatchInFolder
// does; `*missing` is the index of the first part not there (parts.size()
// when all are).
std::string Resolve(const std::string& folder,
                    const std::vector<std::string>& parts,
                    std::size_t* missing) {
  std::string path = folder;
  *missing = parts.size();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (*missing == parts.size()) {
      std::string match = MatchInFolder(path, parts[i]);
      if (!match.empty()) {
        path = Join(path, match);
        continue;
      }
      // Below a name that is not there, nothing is.
      *missing = i;
    }
    path = Join(path, parts[i]);
  }
  return path;
}

}  // namespace

bool StartDosNames(std::string* message) {
  drives = DriveMap{};
  drives.started = true;
  std::string cwd;
  if (int err = TheHostFs().Getcwd(&cwd); err != 0) {
    if (message)
      *message = std::string("cannot read the current directory: ") +
                 std::strerror(err);
    return false;
  }
  std::string resolved;
  if (TheHostFs().Realpath(cwd, &resolved) == 0) cwd = resolved;

  bool any_setting = false;
  for (char d = kFirstDrive; d <= kLastDrive; ++d) {
    std::string variable = std::string("KESTO_DRIVE_") + d;
    const char* value = std::getenv(variable.c_str());
    if (!value || !*value) continue;
    any_setting = true;
    FolderOf(d) = NormalFolder(value, cwd);
  }
  if (!any_setting) FolderOf('C') = "/";

  std::size_t longest = 0;
  for (char d = kFirstDrive; d <= kLastDrive; ++d) {
    const std::string& folder = FolderOf(d);
    if (folder.empty() || !Holds(folder, cwd)) continue;
    if (drives.current_drive == 0 || folder.size() > longest) {
      drives.current_drive = d;
      longest = folder.size();
    }
  }
  if (drives.current_drive == 0) {
    if (message)
      *message = "the current directory " + cwd +
                 " lies on no drive: set KESTO_DRIVE_C (or another of "
                 "KESTO_DRIVE_C ... KESTO_DRIVE_Z) to a folder that holds it";
    return false;
  }
  const std::string& folder = FolderOf(drives.current_drive);
  drives.current_dir = SplitHost(
      std::string_view(cwd).substr(folder == "/" ? 0 : folder.size()));
  return true;
}

ShortString CurrentDirectory() {
  EnsureStarted();
  if (drives.current_drive == 0) return {};
  std::string dos = std::string(1, drives.current_drive) + ":";
  if (drives.current_dir.empty()) return dos + "\\";
  for (const std::string& part : drives.current_dir)
    dos += "\\" + DosSpelling(part);
  return Short(dos);
}

std::string HostPath(std::string_view name) {
  EnsureStarted();
  char drive = drives.current_drive;
  const bool drive_given = name.size() >= 2 && name[1] == ':' &&
                           ((name[0] >= 'a' && name[0] <= 'z') ||
                            (name[0] >= 'A' && name[0] <= 'Z'));
  if (drive_given) {
    drive = Upper(name[0]);
    name.remove_prefix(2);
  }
  if (drive == 0 || FolderOf(drive).empty()) return {};

  // The components below the drive's folder, "." and ".." taken out; ".."
  // stops at the drive's root as DOS has it.
  std::vector<std::string> parts;
  bool rooted = !name.empty() && (name[0] == '\\' || name[0] == '/');
  if (!rooted && drive == drives.current_drive) parts = drives.current_dir;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(HostSpelling(part));
  }

  std::size_t missing;
  std::string path = Resolve(FolderOf(drive), parts, &missing);
  // A host path typed where a DOS name is asked for ("/srv/bbs/lord") names
  // the host's folder when the drive holds no such folder.
  const bool host_form = !drive_given && !name.empty() && name[0] == '/';
  if (host_form && missing + 1 < parts.size() && FolderOf(drive) != "/") {
    std::size_t host_missing;
    std::string host = Resolve("/", parts, &host_missing);
    if (host_missing + 1 >= parts.size()) return host;
  }
  return path;
}
