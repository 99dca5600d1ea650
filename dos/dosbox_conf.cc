#include "dos/dosbox_conf.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "dos/host_fs.h"

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view Trim(std::string_view s) {
  const char* blank = " \t\r\n\v\f";
  std::size_t first = s.find_first_not_of(blank);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(blank) - first + 1);
}

// The sections DOSBox 0.74 knows. A header naming another one leaves the
// lines where they were: in [autoexec], they stay commands.
constexpr const char* kSections[] = {
    "sdl", "dosbox",  "render",   "cpu",    "mixer", "midi", "sblaster",
    "gus", "speaker", "joystick", "serial", "dos",   "ipx",  "autoexec"};

// The section a header line names, lower case; nullopt when the line is no
// header of a section DOSBox knows. The name is what stands between "[" and
// the first "]", blanks and all.
std::optional<std::string> SectionOf(std::string_view line) {
  if (line.empty() || line[0] != '[') return std::nullopt;
  std::size_t close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  std::string name = Lower(line.substr(1, close - 1));
  for (const char* known : kSections)
    if (name == known) return name;
  return std::nullopt;
}

// The command as DOSBox's shell hands it on: redirections ("> file",
// ">>file", "<file") taken out and the line cut at a pipe, outside double
// quotes; blanks at its end dropped.
std::string WithoutRedirections(std::string_view line) {
  std::string out;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') quoted = !quoted;
    if (!quoted && c == '|') break;
    if (!quoted && (c == '>' || c == '<')) {
      ++i;
      if (c == '>' && i < line.size() && line[i] == '>') ++i;
      while (i < line.size() && line[i] == ' ') ++i;
      while (i < line.size() && line[i] != ' ' && line[i] != '>' &&
             line[i] != '<' && line[i] != '|')
        ++i;
      --i;
      continue;
    }
    out += c;
  }
  return std::string(Trim(out));
}

// The arguments' words as MOUNT takes them: split at spaces only (a tab is
// part of a word), a word that begins with a double quote running to the
// next one.
std::vector<std::string> Words(std::string_view s) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] == ' ') {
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
    end = s.find(' ', i);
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

// `folder` with a leading "~" replaced as DOSBox does: "~" and "~/..." by
// $HOME (left alone when HOME is not set), "~user" by that account's home.
std::string ExpandHome(const std::string& folder) {
  if (folder.empty() || folder[0] != '~') return folder;
  std::size_t slash = folder.find('/');
  std::string user = folder.substr(
      1, slash == std::string::npos ? std::string::npos : slash - 1);
  std::string home;
  if (user.empty()) {
    const char* value = std::getenv("HOME");
    if (!value) return folder;
    home = value;
  } else {
    home = HomeFolder(user);
    if (home.empty()) return folder;
  }
  return slash == std::string::npos ? home : home + folder.substr(slash);
}

bool IsDirectory(const std::string& path, bool* exists) {
  struct stat st;
  *exists = TheHostFs().Stat(path, &st) == 0;
  return *exists && S_ISDIR(st.st_mode);
}

constexpr const char* kUsage = "Usage MOUNT Drive-Letter Local-Directory";

// MOUNT's arguments without -t, -size and -freesize, which are taken out
// with their values wherever they stand; every other option counts where it
// stands. -t's value goes to `type`.
std::vector<std::string> WithoutValuedOptions(
    const std::vector<std::string>& all, std::string* type) {
  std::vector<std::string> words;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const std::string option = Lower(all[i]);
    if (option == "-t" || option == "-size" || option == "-freesize") {
      if (i + 1 < all.size()) {
        if (option == "-t") *type = all[i + 1];
        ++i;
      }
      continue;
    }
    words.push_back(all[i]);
  }
  return words;
}

// What holds a drive letter, as DOSBox names it in "already mounted with".
struct Taken {
  std::string what;   // empty: free
  DosboxMount mount;  // a folder mount's drive, when it is one
};

// MOUNT run on the lines of [autoexec] one by one, as DOSBox runs them:
// which letters are taken, and by what.
struct Reader {
  std::array<Taken, 26> drives;
  DosboxMounts* out;
  int number = 0;
  std::string written;  // the line as written, for the list of ignored ones

  Reader() { drives['Z' - 'A'].what = "Internal Virtual Drive"; }

  void Ignore(std::string answer) {
    out->ignored.push_back({number, written, std::move(answer)});
  }

  // One line of [autoexec]; false, with `*error` set, for a folder that is
  // not absolute.
  bool Run(std::string_view line, std::string* error) {
    written = std::string(line);
    std::string command = WithoutRedirections(line);
    std::string_view rest = command;
    if (!rest.empty() && rest[0] == '@') rest.remove_prefix(1);
    std::size_t end = rest.find_first_of(" \t");
    if (!IsMount(rest.substr(0, end))) return true;
    // The arguments begin behind the space; a tab there is their first
    // character.
    rest =
        end == std::string_view::npos ? std::string_view() : rest.substr(end);
    std::vector<std::string> all = Words(rest);
    // Without arguments MOUNT lists the drives.
    if (all.empty()) return true;

    std::string type = "dir";
    const std::vector<std::string> words = WithoutValuedOptions(all, &type);
    if (!words.empty() && Lower(words[0]) == "-u") {
      char drive = 0;
      if (words.size() < 2 || !Letter(words[1], &drive)) {
        Ignore(kUsage);
        return true;
      }
      if (drive != 'Z') drives[drive - 'A'] = Taken{};
      return true;
    }
    char drive = 0;
    if (words.size() < 2 || !Letter(words[0], &drive)) {
      Ignore(kUsage);
      return true;
    }
    // DOSBox tells its types apart exactly as written.
    if (type != "dir" && type != "floppy" && type != "cdrom") {
      Ignore("Illegal type " + type);
      return true;
    }
    std::string folder = ExpandHome(words[1]);
    // An option where the folder should be is no folder anywhere, nor is a
    // "~" that names no home (HOME unset, no such account).
    if (folder.starts_with('-') || folder.starts_with('~')) {
      Ignore("Directory " + folder + " doesn't exist.");
      return true;
    }
    if (folder.empty() || folder[0] != '/') {
      *error = "line " + std::to_string(number) + ": the folder \"" + folder +
               "\" of drive " + drive +
               ": is not an absolute path, and DOSBox takes it from the "
               "folder it is started in; write it in full";
      return false;
    }
    bool exists = false;
    if (!IsDirectory(folder, &exists)) {
      Ignore(exists ? folder + " isn't a directory"
                    : "Directory " + folder + " doesn't exist.");
      return true;
    }
    Taken& taken = drives[drive - 'A'];
    if (!taken.what.empty()) {
      Ignore(std::string("Drive ") + drive + " already mounted with " +
             taken.what);
      return true;
    }
    const std::string shown = folder.ends_with('/') ? folder : folder + "/";
    if (type == "cdrom") {
      taken = Taken{"CDRom " + shown, {}};
    } else {
      taken = Taken{"local directory " + shown, {drive, folder, number}};
    }
    return true;
  }

  // A drive letter as MOUNT takes it: "c", "C" or "c:".
  static bool Letter(const std::string& word, char* drive) {
    if (word.empty() || word.size() > 2 || (word.size() == 2 && word[1] != ':'))
      return false;
    char d = word[0];
    if (d >= 'a' && d <= 'z') d = static_cast<char>(d - 'a' + 'A');
    if (d < 'A' || d > 'Z') return false;
    *drive = d;
    return true;
  }
};

}  // namespace

std::string HomeFolder(const std::string& user) {
  struct passwd* pw =
      user.empty() ? ::getpwuid(::geteuid()) : ::getpwnam(user.c_str());
  if (pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
  return {};
}

bool ParseDosboxMounts(std::string_view text, DosboxMounts* mounts,
                       std::string* error) {
  DosboxMounts found;
  Reader reader;
  reader.out = &found;
  bool in_autoexec = false;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = Trim(text.substr(start, end - start));
    start = end + 1;
    ++reader.number;
    // DOSBox skips these lines in every section, [autoexec] too.
    if (line.empty() || line[0] == '#' || line[0] == '%') continue;
    if (std::optional<std::string> section = SectionOf(line)) {
      in_autoexec = *section == "autoexec";
      continue;
    }
    if (in_autoexec && !reader.Run(line, error)) return false;
  }
  for (const Taken& taken : reader.drives)
    if (taken.mount.drive != 0) found.drives.push_back(taken.mount);
  if (found.drives.empty()) {
    *error =
        "no line of its [autoexec] section mounts a folder as a drive "
        "(\"mount c /srv/dos\")";
    if (!found.ignored.empty())
      *error += "; line " + std::to_string(found.ignored[0].line) +
                " mounts nothing, DOSBox answers \"" + found.ignored[0].answer +
                "\"";
    return false;
  }
  *mounts = std::move(found);
  return true;
}

bool ReadDosboxConf(const std::string& path, DosboxMounts* mounts,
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
