#include "platform/dos_names.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/cp437.h"
#include "platform/dosbox_conf.h"
#include "platform/host_fs.h"
#include "platform/utf8.h"

namespace {

constexpr char kFirstDrive = 'C';
constexpr char kLastDrive = 'Z';

struct DriveMap {
  bool started = false;
  /// The host folder of each drive A to Z, its symbolic links resolved;
  /// empty for a drive without one.
  std::array<std::string, 26> folder;
  /// The same folders as set (absolute, "." and ".." taken out), which a
  /// logical path through a symbolic link shares.
  std::array<std::string, 26> given;
  /// Where each drive's setting comes from.
  std::array<std::string, 26> source;
  /// The drive of the current directory, 0 when it lies under none.
  char current_drive = 0;
  /// The current directory's host names below its drive's folder.
  std::vector<std::string> current_dir;
  /// The same of the physical current directory.
  char physical_drive = 0;
  std::vector<std::string> physical_dir;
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
    const Utf8Char u = DecodeUtf8(host.substr(i));
    if (u.length == 0) {
      out += '?';
      ++i;
      continue;
    }
    i += u.length;
    if (u.c < 0x80) {
      out += Upper(static_cast<char>(u.c));
      continue;
    }
    std::optional<std::uint8_t> dos = UnicodeToCp437(u.c);
    out += dos ? static_cast<char>(*dos) : '?';
  }
  return out;
}

// The host name in `folder` that `name` stands for: `name` itself when it
// exists, else the first in sorted order that differs only in case. Empty
// when none does or `folder` cannot be listed; a folder that is there but
// cannot be listed (too many open files, an I/O error, no right to list it)
// leaves its errno in *list_error.
std::string MatchInFolder(const std::string& folder, const std::string& name,
                          int* list_error) {
  struct stat st;
  int err = TheHostFs().Stat(Join(folder, name), &st);
  if (err == 0) return name;
  std::vector<std::string> names;
  if (err == ENOTDIR) return {};
  if (int failed = TheHostFs().ListDir(folder, &names); failed != 0) {
    if (failed != ENOENT && failed != ENOTDIR) *list_error = failed;
    return {};
  }
  std::sort(names.begin(), names.end());
  for (const std::string& candidate : names) {
    if (SameIgnoringCase(candidate, name)) return candidate;
  }
  return {};
}

// The host path of `parts` below `folder`, each matched as MatchInFolder
// does; `*missing` is the index of the first part not there (parts.size()
// when all are), `*list_error` the errno of a folder that could not be
// listed on the way (0 when none).
std::string Resolve(const std::string& folder,
                    const std::vector<std::string>& parts, std::size_t* missing,
                    int* list_error) {
  std::string path = folder;
  *missing = parts.size();
  *list_error = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (*missing == parts.size()) {
      std::string match = MatchInFolder(path, parts[i], list_error);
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

void EnsureStarted() {
  if (!drives.started) StartDosNames(nullptr);
}

// The drive whose folder holds host path `path` (absolute, without "." or
// ".."), the deepest if several do, and the host names below that folder;
// either form of a drive's folder counts.
bool OnDrive(const std::string& path, char* drive,
             std::vector<std::string>* rest) {
  std::size_t longest = 0;
  *drive = 0;
  for (char d = 'A'; d <= 'Z'; ++d) {
    for (const std::string& folder : {FolderOf(d), drives.given[d - 'A']}) {
      if (folder.empty() || !Holds(folder, path)) continue;
      if (*drive == 0 || folder.size() > longest) {
        *drive = d;
        longest = folder.size();
        *rest = SplitHost(
            std::string_view(path).substr(folder == "/" ? 0 : folder.size()));
      }
    }
  }
  return *drive != 0;
}

void SetDrive(char drive, const std::string& setting, const std::string& cwd,
              std::string source) {
  std::string absolute = setting[0] == '/' ? setting : cwd + "/" + setting;
  FolderOf(drive) = NormalFolder(setting, cwd);
  drives.given[drive - 'A'] = LexicallyNormal(absolute);
  drives.source[drive - 'A'] = std::move(source);
}

// $PWD when it is an absolute path without "." or ".." that names the
// physical current directory `physical` (same device and inode).
std::string LogicalCurrentDir(const std::string& physical) {
  const char* pwd = std::getenv("PWD");
  if (!pwd || pwd[0] != '/') return {};
  for (const std::string& part : SplitHost(pwd))
    if (part == "." || part == "..") return {};
  struct stat logical_st, physical_st;
  if (TheHostFs().Stat(pwd, &logical_st) != 0 ||
      TheHostFs().Stat(physical, &physical_st) != 0 ||
      logical_st.st_dev != physical_st.st_dev ||
      logical_st.st_ino != physical_st.st_ino)
    return {};
  return LexicallyNormal(pwd);
}

std::string DosText(char drive, const std::vector<std::string>& host_names) {
  if (drive == 0) return {};
  std::string dos = std::string(1, drive) + ":";
  if (host_names.empty()) return dos + "\\";
  for (const std::string& part : host_names) dos += "\\" + DosSpelling(part);
  return dos;
}

// A name taken apart: its drive, its components below the drive's root as
// the host spells them, and the host path it stands for.
struct Located {
  char drive = 0;
  bool drive_given = false;
  std::vector<std::string> parts;
  std::string host;        ///< empty when the drive stands for no folder
  bool host_form = false;  ///< `host` is the name taken as a host path
  int list_error = 0;      ///< errno of a folder on the way not listed
};

Located Locate(std::string_view name) {
  EnsureStarted();
  Located at;
  at.drive = drives.current_drive;
  at.drive_given = name.size() >= 2 && name[1] == ':' &&
                   ((name[0] >= 'a' && name[0] <= 'z') ||
                    (name[0] >= 'A' && name[0] <= 'Z'));
  if (at.drive_given) {
    at.drive = Upper(name[0]);
    name.remove_prefix(2);
  }
  if (at.drive == 0 || FolderOf(at.drive).empty()) return at;

  // The components below the drive folder, "." and ".." taken out; ".."
  // stops at the drive's root as DOS has it.
  std::vector<std::string>& parts = at.parts;
  bool rooted = !name.empty() && (name[0] == '\\' || name[0] == '/');
  if (!rooted && at.drive == drives.current_drive) parts = drives.current_dir;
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

  // The current directory's own DOS names (HomeDir) lead to its host
  // folder, also where a host name has a character DOS spells as "?".
  std::vector<std::string> on_drive = parts;
  if (at.drive == drives.current_drive) {
    for (std::size_t i = 0;
         i < on_drive.size() && i < drives.current_dir.size() &&
         DosSpelling(on_drive[i]) == DosSpelling(drives.current_dir[i]);
         ++i)
      on_drive[i] = drives.current_dir[i];
  }
  std::size_t missing;
  at.host = Resolve(FolderOf(at.drive), on_drive, &missing, &at.list_error);
  // A host path typed where a DOS name is asked for ("/srv/bbs/lord") names
  // the host's folder when the drive holds no such folder.
  const bool host_form = !at.drive_given && rooted && name[0] == '/';
  if (host_form && missing + 1 < parts.size() && FolderOf(at.drive) != "/") {
    std::size_t host_missing;
    int host_error;
    std::string host = Resolve("/", parts, &host_missing, &host_error);
    if (host_missing + 1 >= parts.size()) {
      at.host = host;
      at.host_form = true;
      at.list_error = host_error;
    }
  }
  return at;
}

}  // namespace

bool StartDosNames(std::string* message, const DriveOptions& options) {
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
  std::string conf = options.dosbox_conf;
  if (conf.empty()) {
    const char* value = std::getenv("KESTO_DOSBOX_CONF");
    if (value) conf = value;
  }
  if (!conf.empty()) {
    std::vector<DosboxMount> mounts;
    std::string error;
    if (!ReadDosboxConf(conf, &mounts, &error)) {
      if (message) *message = error;
      drives = DriveMap{};
      drives.started = true;
      return false;
    }
    for (const DosboxMount& m : mounts)
      SetDrive(m.drive, m.folder, cwd,
               conf + " line " + std::to_string(m.line));
    any_setting = true;
  }
  for (char d = kFirstDrive; d <= kLastDrive; ++d) {
    std::string variable = std::string("KESTO_DRIVE_") + d;
    const char* value = std::getenv(variable.c_str());
    if (!value || !*value) continue;
    any_setting = true;
    SetDrive(d, value, cwd, variable);
  }
  if (!any_setting) {
    FolderOf('C') = "/";
    drives.given['C' - 'A'] = "/";
  }

  OnDrive(cwd, &drives.physical_drive, &drives.physical_dir);
  std::string logical = LogicalCurrentDir(cwd);
  if (logical.empty() ||
      !OnDrive(logical, &drives.current_drive, &drives.current_dir)) {
    drives.current_drive = drives.physical_drive;
    drives.current_dir = drives.physical_dir;
  }
  if (drives.current_drive == 0) {
    if (message)
      *message = "the current directory " + cwd +
                 " lies on no drive: set KESTO_DRIVE_C (or another of "
                 "KESTO_DRIVE_C ... KESTO_DRIVE_Z) to a folder that holds it, "
                 "or name the DOSBox configuration that mounts it";
    return false;
  }
  return true;
}

std::vector<DriveSetting> Drives() {
  EnsureStarted();
  std::vector<DriveSetting> list;
  for (char d = 'A'; d <= 'Z'; ++d) {
    if (FolderOf(d).empty()) continue;
    list.push_back({d, FolderOf(d), drives.source[d - 'A']});
  }
  return list;
}

ShortString CurrentDirectory() {
  EnsureStarted();
  return Short(DosText(drives.current_drive, drives.current_dir));
}

ShortString PhysicalCurrentDirectory() {
  EnsureStarted();
  return Short(DosText(drives.physical_drive, drives.physical_dir));
}

std::string HostPath(std::string_view name) { return Locate(name).host; }

int HostPathOf(std::string_view name, std::string* path) {
  Located at = Locate(name);
  *path = at.host;
  return at.list_error == 0 ? 0 : DosErrorOf(at.list_error, IoKind::kOther);
}

std::string AbsoluteDosName::Text() const {
  if (drive == 0) return {};
  std::string text = std::string(1, drive) + ":";
  if (names.empty()) return text + "\\";
  for (const std::string& n : names) text += "\\" + n;
  return text;
}

AbsoluteDosName ToAbsoluteDosName(std::string_view name) {
  Located at = Locate(name);
  AbsoluteDosName dos;
  if (!at.host_form) {
    dos.drive = at.drive;
    dos.drive_set = at.drive != 0 && !FolderOf(at.drive).empty();
    for (const std::string& part : at.parts)
      dos.names.push_back(DosSpelling(part));
    return dos;
  }
  std::vector<std::string> rest;
  std::string resolved;
  if (OnDrive(at.host, &dos.drive, &rest) ||
      (TheHostFs().Realpath(at.host, &resolved) == 0 &&
       OnDrive(resolved, &dos.drive, &rest))) {
    dos.drive_set = true;
    for (const std::string& part : rest) dos.names.push_back(DosSpelling(part));
  }
  return dos;
}
