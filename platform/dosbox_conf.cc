#include "platform/dosbox_conf.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/host_fs.h"

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view Trim(std::string_view s) {
  const char* space = " \t\r\n\v\f";
  std::size_t first = s.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(space) - first + 1);
}

// The words of a command's arguments as DOSBox splits them: at spaces, a
// word that begins with a double quote running to the next one.
std::vector<std::string> Words(std::string_view s) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] == ' ' || s[i] == '\t') {
      ++i;
      continue;
    }
    std::size_t end;
    if (s[i] == '"') {
      end = s.find('"', i + 1);
      if (end == std::string_view::npos) end = s.size();
      words.emplace_back(s.substr(i + 1, end - i - 1));
      i = end + 1;
      continue;
    }
    end = s.find_first_of(" \t", i);
    if (end == std::string_view::npos) end = s.size();
    words.emplace_back(s.substr(i, end - i));
    i = end;
  }
  return words;
}

// True when `command` is the MOUNT program, however the line spells it.
bool IsMount(std::string_view command) {
  std::string c = Lower(command);
  if (c.starts_with("z:\\")) c.erase(0, 3);
  return c == "mount" || c == "mount.com";
}

// `folder` with a leading "~" or "~user" replaced by that home folder.
std::string ExpandHome(const std::string& folder) {
  if (folder.empty() || folder[0] != '~') return folder;
  std::size_t slash = folder.find('/');
  std::string user = folder.substr(
      1, slash == std::string::npos ? std::string::npos : slash - 1);
  std::string home = HomeFolder(user);
  if (home.empty()) return folder;
  return slash == std::string::npos ? home : home + folder.substr(slash);
}

struct MountLine {
  enum class Kind { kOther, kMount, kUnmount } kind = Kind::kOther;
  char drive = 0;
  std::string folder;
};

// One line of [autoexec]. Lines that DOSBox would not run as a folder mount
// (a mount of another type, a line it answers with its usage text) are
// kOther, as they make no drive of a host folder.
MountLine ReadMountLine(std::string_view line) {
  MountLine result;
  if (!line.empty() && line[0] == '@') line.remove_prefix(1);
  std::vector<std::string> words = Words(line);
  if (words.empty() || !IsMount(words[0])) return result;
  std::string type = "dir";
  bool unmount = false;
  std::vector<std::string> rest;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string option = Lower(words[i]);
    if (option == "-t" || option == "-size" || option == "-freesize" ||
        option == "-label" || option == "-usecd") {
      if (i + 1 < words.size() && option == "-t") type = words[i + 1];
      ++i;
    } else if (option == "-u") {
      unmount = true;
    } else if (!option.empty() && option[0] == '-') {
      // A flag without a value (-ioctl, -aspi, ...).
    } else {
      rest.push_back(words[i]);
    }
  }
  if (rest.empty()) return result;
  const std::string& letter = rest[0];
  if (letter.size() > 2 || (letter.size() == 2 && letter[1] != ':'))
    return result;
  char drive = letter[0];
  if (drive >= 'a' && drive <= 'z') drive = static_cast<char>(drive - 32);
  if (drive < 'A' || drive > 'Z') return result;
  result.drive = drive;
  if (unmount) {
    result.kind = MountLine::Kind::kUnmount;
    return result;
  }
  // DOSBox tells its types apart exactly as written.
  if (type != "dir" || rest.size() < 2 || rest[1].empty()) return result;
  result.kind = MountLine::Kind::kMount;
  result.folder = ExpandHome(rest[1]);
  return result;
}

}  // namespace

std::string HomeFolder(const std::string& user) {
  struct passwd* pw =
      user.empty() ? ::getpwuid(::geteuid()) : ::getpwnam(user.c_str());
  if (pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
  return {};
}

bool ParseDosboxMounts(std::string_view text, std::vector<DosboxMount>* mounts,
                       std::string* error) {
  std::map<char, DosboxMount> drives;
  bool in_autoexec = false;
  int number = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = Trim(text.substr(start, end - start));
    start = end + 1;
    ++number;
    // DOSBox skips these lines in every section, [autoexec] too.
    if (line.empty() || line[0] == '#' || line[0] == '%') continue;
    if (line[0] == '[') {
      std::size_t close = line.find(']');
      in_autoexec = Lower(line.substr(1, close == std::string_view::npos
                                             ? std::string_view::npos
                                             : close - 1)) == "autoexec";
      continue;
    }
    if (!in_autoexec) continue;
    MountLine mount = ReadMountLine(line);
    if (mount.kind == MountLine::Kind::kUnmount) drives.erase(mount.drive);
    if (mount.kind != MountLine::Kind::kMount) continue;
    if (mount.folder[0] != '/') {
      *error = "line " + std::to_string(number) + ": the folder \"" +
               mount.folder + "\" of drive " + mount.drive +
               ": is not an absolute path, and DOSBox takes it from the "
               "folder it is started in; write it in full";
      return false;
    }
    drives[mount.drive] = DosboxMount{mount.drive, mount.folder, number};
  }
  if (drives.empty()) {
    *error =
        "no line of its [autoexec] section mounts a folder as a drive "
        "(\"mount c /srv/dos\")";
    return false;
  }
  mounts->clear();
  for (const auto& [drive, mount] : drives) mounts->push_back(mount);
  return true;
}

bool ReadDosboxConf(const std::string& path, std::vector<DosboxMount>* mounts,
                    std::string* error) {
  HostFs& fs = TheHostFs();
  // Looked at as a handle first, which opens nothing: a FIFO or a device
  // named here is never opened.
  int handle = -1;
  int err = fs.OpenAt(AT_FDCWD, path, O_PATH, 0, &handle);
  struct stat st;
  if (err == 0) err = fs.Fstat(handle, &st);
  std::string text;
  std::string why;
  if (err == 0 && S_ISDIR(st.st_mode)) {
    why = "it is a folder";
  } else if (err == 0 && !S_ISREG(st.st_mode)) {
    why = "it is no regular file";
  } else if (err == 0 && st.st_size > kLargestDosboxConf) {
    why = "it has " + std::to_string(st.st_size) +
          " bytes, more than the 1 MiB a DOSBox configuration may have";
  } else if (err == 0) {
    int fd = -1;
    err = fs.Reopen(handle, O_RDONLY, &fd);
    if (err == 0) {
      char buffer[4096];
      std::size_t done = 0;
      while ((err = fs.Read(fd, buffer, sizeof buffer, &done)) == 0 &&
             done > 0 && text.size() <= kLargestDosboxConf)
        text.append(buffer, done);
      fs.Close(fd);
      // One that grew since it was looked at.
      if (err == 0 && text.size() > kLargestDosboxConf)
        why = "it has more than the 1 MiB a DOSBox configuration may have";
    }
  }
  if (handle >= 0) fs.Close(handle);
  if (err != 0) why = std::strerror(err);
  if (!why.empty()) {
    *error = "cannot read the DOSBox configuration " + path + ": " + why;
    return false;
  }
  if (!ParseDosboxMounts(text, mounts, &why)) {
    *error = "the DOSBox configuration " + path + ": " + why;
    return false;
  }
  return true;
}
