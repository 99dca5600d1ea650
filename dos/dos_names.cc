#include "dos/dos_names.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dos/dosbox_conf.h"
#include "dos/held_folder.h"
#include "dos/host_fs.h"
#include "runtime/cp437.h"
#include "runtime/utf8.h"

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
  /// The DOSBox configuration's mount lines that mount nothing.
  std::vector<std::string> ignored_mounts;
};

DriveMap drives;

std::string& FolderOf(char drive) { return drives.folder[drive - 'A']; }

// "." and ".." taken out by their text alone, for a drive folder that does
// not exist and so has no real path.
std::string LexicallyNormal(std::string_view absolute) {
  std::vector<std::string> kept;
  for (std::string& part : SplitHostPath(absolute)) {
    if (part == ".") continue;
    if (part == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(std::move(part));
  }
  std::string path = "/";
  for (const std::string& part : kept) path = JoinHostPath(path, part);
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
      out += AsciiUpper(static_cast<char>(u.c));
      continue;
    }
    std::optional<std::uint8_t> dos = UnicodeToCp437(u.c);
    out += dos ? static_cast<char>(*dos) : '?';
  }
  return out;
}

// Of `names`, the first in sorted order that is `name` but for case; empty
// when none is.
std::string FirstIgnoringCase(std::vector<std::string> names,
                              const std::string& name) {
  std::sort(names.begin(), names.end());
  for (std::string& candidate : names) {
    if (SameNameIgnoringCase(candidate, name)) return std::move(candidate);
  }
  return {};
}

// The host name in `folder` that `name` stands for: `name` itself when it
// exists, else the first in sorted order that differs only in case. Empty
// when none does or `folder` cannot be listed.
std::string MatchInFolder(const std::string& folder, const std::string& name) {
  struct stat st;
  int err = TheHostFs().Stat(JoinHostPath(folder, name), &st);
  if (err == 0) return name;
  std::vector<std::string> names;
  if (err == ENOTDIR || TheHostFs().ListDir(folder, &names) != 0) return {};
  return FirstIgnoringCase(std::move(names), name);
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
        path = JoinHostPath(path, match);
        continue;
      }
      // Below a name that is not there, nothing is.
      *missing = i;
    }
    path = JoinHostPath(path, parts[i]);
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
        *rest = SplitHostPath(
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
  for (const std::string& part : SplitHostPath(pwd))
    if (part == "." || part == "..") return {};
  struct stat logical_st, physical_st;
  if (TheHostFs().Stat(pwd, &logical_st) != 0 ||
      TheHostFs().Stat(physical, &physical_st) != 0 ||
      logical_st.st_dev != physical_st.st_dev ||
      logical_st.st_ino != physical_st.st_ino)
    return {};
  return LexicallyNormal(pwd);
}

// A tab, which DOSBox does not take for a blank, where the sysop sees it.
std::string TabsShown(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\t') {
      out += "<tab>";
    } else {
      out += c;
    }
  }
  return out;
}

std::string DosText(char drive, const std::vector<std::string>& host_names) {
  if (drive == 0) return {};
  std::string dos = std::string(1, drive) + ":";
  if (host_names.empty()) return dos + "\\";
  for (const std::string& part : host_names) (dos += '\\') += DosSpelling(part);
  return dos;
}

// A name taken apart: its drive, its components below the drive's root as
// the host spells them, and where on the host they are looked for.
struct Located {
  char drive = 0;
  bool drive_given = false;
  std::vector<std::string> parts;
  /// The host folder the names start from (a drive's folder, or "/" for a
  /// host path); empty when the drive stands for no folder.
  std::string base;
  /// The host names below `base`: the parts, the current directory's own
  /// DOS names replaced by its host names.
  std::vector<std::string> names;
  bool host_form = false;  ///< the name taken as a host path
};

Located Locate(std::string_view name) {
  EnsureStarted();
  Located at;
  at.drive = drives.current_drive;
  at.drive_given = name.size() >= 2 && name[1] == ':' &&
                   ((name[0] >= 'a' && name[0] <= 'z') ||
                    (name[0] >= 'A' && name[0] <= 'Z'));
  if (at.drive_given) {
    at.drive = AsciiUpper(name[0]);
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
  at.names = parts;
  if (at.drive == drives.current_drive) {
    for (std::size_t i = 0;
         i < at.names.size() && i < drives.current_dir.size() &&
         DosSpelling(at.names[i]) == DosSpelling(drives.current_dir[i]);
         ++i)
      at.names[i] = drives.current_dir[i];
  }
  at.base = FolderOf(at.drive);
  // A host path typed where a DOS name is asked for ("/srv/bbs/lord") names
  // the host's folder when the drive holds no such folder.
  const bool host_form = !at.drive_given && rooted && name[0] == '/';
  if (host_form && FolderOf(at.drive) != "/") {
    std::size_t missing, host_missing;
    Resolve(at.base, at.names, &missing);
    if (missing + 1 < parts.size()) {
      Resolve("/", parts, &host_missing);
      if (host_missing + 1 >= parts.size()) {
        at.base.assign(1, '/');
        at.names = parts;
        at.host_form = true;
      }
    }
  }
  return at;
}

std::string HostOf(const Located& at) {
  if (at.base.empty()) return {};
  std::size_t missing;
  return Resolve(at.base, at.names, &missing);
}

// The key a folder of `at` is held under: its drive (or "/" for a host
// path) and its first `count` names as DOS spells them.
std::string FolderKey(const Located& at, std::size_t count) {
  std::string key(1, at.host_form ? '/' : at.drive);
  for (std::size_t i = 0; i < count && i < at.names.size(); ++i)
    (key += '\\') += DosSpelling(at.names[i]);
  return key;
}

struct Hold {
  std::string key;
  FolderHandle folder;  ///< null when it could not be opened
  int err = 0;          ///< why not
};
std::vector<Hold> holds;

// The key of the current directory, which is always its own handle.
std::string CurrentKey() {
  Located here;
  here.drive = drives.current_drive;
  here.names = drives.current_dir;
  return FolderKey(here, here.names.size());
}

int OpenCurrentDirectory(FolderHandle* out) {
  int fd = -1;
  if (int err = TheHostFs().OpenAt(AT_FDCWD, ".", O_PATH | O_DIRECTORY, 0, &fd);
      err != 0)
    return err;
  std::string host = FolderOf(drives.current_drive);
  for (const std::string& part : drives.current_dir)
    host = JoinHostPath(host, part);
  *out = std::make_shared<HeldFolder>(fd, host);
  return 0;
}

// The host name in the folder `in` that `name` stands for: `name` itself
// when it exists, else the first in sorted order that differs only in case;
// empty when none does. A folder that cannot be listed is its errno.
int MatchAt(const HeldFolder& in, const std::string& name, std::string* match) {
  struct stat st;
  match->clear();
  if (TheHostFs().FstatAt(in.fd, name, &st) == 0) {
    *match = name;
    return 0;
  }
  std::vector<std::string> names;
  if (int err = TheHostFs().ListDirAt(in.fd, &names); err != 0) return err;
  *match = FirstIgnoringCase(std::move(names), name);
  return 0;
}

// The folder of the first `count` names of `at`: held, the current
// directory, or opened now name by name.
int FolderOfNames(const Located& at, std::size_t count, FolderHandle* out) {
  const std::string key = FolderKey(at, count);
  for (const Hold& h : holds) {
    if (h.key == key) {
      *out = h.folder;
      return h.err;
    }
  }
  if (!at.host_form && key == CurrentKey()) return OpenCurrentDirectory(out);
  FolderHandle folder;
  if (int err = OpenHostFolder(at.base, &folder); err != 0) return err;
  for (std::size_t i = 0; i < count; ++i) {
    std::string match;
    if (int err = MatchAt(*folder, at.names[i], &match); err != 0) return err;
    FolderHandle next;
    if (int err =
            OpenSubfolder(folder, match.empty() ? at.names[i] : match, &next);
        err != 0)
      return err;
    folder = std::move(next);
  }
  *out = std::move(folder);
  return 0;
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
    DosboxMounts mounts;
    std::string error;
    if (!ReadDosboxConf(conf, &mounts, &error)) {
      if (message) *message = error;
      drives = DriveMap{};
      drives.started = true;
      return false;
    }
    for (const DosboxMount& m : mounts.drives)
      SetDrive(m.drive, m.folder, cwd,
               conf + " line " + std::to_string(m.line));
    for (const DosboxIgnoredMount& m : mounts.ignored)
      drives.ignored_mounts.push_back(conf + " line " + std::to_string(m.line) +
                                      ": \"" + TabsShown(m.command) +
                                      "\" mounts nothing; DOSBox answers \"" +
                                      m.answer + "\"");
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

std::vector<std::string> IgnoredMounts() {
  EnsureStarted();
  return drives.ignored_mounts;
}

ShortString CurrentDirectory() {
  EnsureStarted();
  return Short(DosText(drives.current_drive, drives.current_dir));
}

ShortString PhysicalCurrentDirectory() {
  EnsureStarted();
  return Short(DosText(drives.physical_drive, drives.physical_dir));
}

std::string HostPath(std::string_view name) { return HostOf(Locate(name)); }

std::vector<std::string> CaseTwins(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash + 1 == path.size()) return {};
  const std::string folder = FolderOfPath(path);
  const std::string name = path.substr(slash + 1);
  std::vector<std::string> names, twins;
  if (TheHostFs().ListDir(folder, &names) != 0) return {};
  std::sort(names.begin(), names.end());
  for (const std::string& other : names)
    if (other != name && SameNameIgnoringCase(other, name))
      twins.push_back(JoinHostPath(folder, other));
  return twins;
}

DosPlace PlaceOf(std::string_view name) {
  DosPlace place;
  Located at = Locate(name);
  if (at.base.empty()) {
    place.err = ENODEV;
    return place;
  }
  if (at.names.empty()) {
    // The root of a drive names a folder, not a file in one.
    place.err = EISDIR;
    return place;
  }
  const std::size_t count = at.names.size() - 1;
  if (int err = FolderOfNames(at, count, &place.folder); err != 0) {
    place.err = err;
    place.folder.reset();
    return place;
  }
  place.err = MatchAt(*place.folder, at.names.back(), &place.name);
  if (place.name.empty()) place.name = at.names.back();
  place.host = JoinHostPath(place.folder->host_path, place.name);
  return place;
}

FolderHold::FolderHold(std::string_view folder) {
  Located at = Locate(folder);
  if (at.base.empty()) {
    err = ENODEV;
    return;
  }
  FolderHandle handle;
  err = FolderOfNames(at, at.names.size(), &handle);
  // A folder that could not be opened stays so for the life of the hold,
  // whatever its path names meanwhile.
  if (err != 0) handle.reset();
  key_ = FolderKey(at, at.names.size());
  holds.push_back({key_, std::move(handle), err});
}

FolderHold::~FolderHold() {
  if (key_.empty()) return;
  for (auto it = holds.end(); it != holds.begin();) {
    --it;
    if (it->key == key_) {
      holds.erase(it);
      return;
    }
  }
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
  const std::string host = HostOf(at);
  if (OnDrive(host, &dos.drive, &rest) ||
      (TheHostFs().Realpath(host, &resolved) == 0 &&
       OnDrive(resolved, &dos.drive, &rest))) {
    dos.drive_set = true;
    for (const std::string& part : rest) dos.names.push_back(DosSpelling(part));
  }
  return dos;
}
