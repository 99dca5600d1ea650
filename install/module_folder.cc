/*
 * Works out how this module's folder is named in DOS terms and finds the registry entries that
 * belong to it. Command lines are built from a folder and a fixed program tail, and the same tail
 * is cut off to get the folder back. Folder names are split into components when a record made
 * under another drive map has to be carried over to the present one. The rest builds a shell
 * command to show to the user, with drive options that SetCommandDriveOptions must have stored
 * beforehand.
 */
#include "install/module_folder.h"

#include <algorithm>
#include <cstddef>

#include "dos/dos_names.h"
#include "dos/whole_writes.h"
#include "install/globals.h"
#include "install/registry_check.h"

namespace {

// Entries are matched as exact text, so the space and the asterisk count as much as the name.
constexpr std::string_view kProgramTail = "KESTO.EXE *";

std::vector<std::string> drive_options;

// The components of DOS folder `dir`, its drive ("C:") first.
std::vector<std::string> Components(std::string_view dir) {
  // Empty pieces are skipped, so a doubled or closing backslash adds no component: "C:\DOORS\MOD\"
  // gives "C:", "DOORS" and "MOD".
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at < dir.size()) {
    std::size_t end = dir.find('\\', at);
    if (end == std::string_view::npos) end = dir.size();
    if (end > at) parts.emplace_back(dir.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

// Puts a backslash after each component, the last one too, so a file name can be appended
// directly. No components give an empty string.
std::string Joined(const std::vector<std::string>& parts) {
  std::string dir;
  for (const std::string& p : parts) dir += p + "\\";
  return dir;
}

}  // namespace

std::string WithBackslash(std::string dir) {
  // An empty name becomes "\", and a name that already ends in a backslash is left as it is.
  if (dir.empty() || dir.back() != '\\') dir += '\\';
  return dir;
}

std::vector<std::string> ThisFolderCommandLines() {
  const std::string home = WithBackslash(HomeDir);
  std::vector<std::string> lines = {home + std::string(kProgramTail)};
  const std::string physical = PhysicalCurrentDirectory();
  // Added only when it differs, so a folder not reached through a link yields a single line.
  if (!physical.empty() && WithBackslash(physical) != home)
    lines.push_back(WithBackslash(physical) + std::string(kProgramTail));
  return lines;
}

bool SameDosFolder(std::string_view a, std::string_view b) {
  const AbsoluteDosName x = ToAbsoluteDosName(a), y = ToAbsoluteDosName(b);
  // Two names with drives are compared as DOS text. If either has none, both are turned into host
  // folders and compared there.
  if (x.drive != 0 && y.drive != 0) return x.Text() == y.Text();
  return HostFolder(a) == HostFolder(b);
}

std::string HostFolder(std::string_view dir) {
  std::string host = HostPath(dir);
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  return host;
}

std::string FolderOfCommandLine(std::string_view line) {
  if (!line.ends_with(kProgramTail)) return {};
  return std::string(line.substr(0, line.size() - kProgramTail.size()));
}

std::string ShellWord(std::string_view word) {
  // An empty word counts as not plain and comes out as '', since otherwise the shell would see no
  // argument at all.
  bool plain = !word.empty();
  for (char c : word) {
    const bool safe =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
        (c >= '0' && c <= '9') ||
        std::string_view("-_./=:,+@%").find(c) != std::string_view::npos;
    plain = plain && safe;
  }
  if (plain) return std::string(word);
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added
      // and the quoting opened again: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string KestocfgCommand(const std::vector<std::string>& args) {
  std::string command = "kestocfg";
  for (const std::string& o : drive_options) (command += ' ') += ShellWord(o);
  for (const std::string& a : args) (command += ' ') += ShellWord(a);
  return command;
}

void SetCommandDriveOptions(std::vector<std::string> options) {
  drive_options = std::move(options);
}

int HoldsKestrovarEntry(const std::string& dir,
                        const std::vector<std::string>& lines, bool* holds) {
  *holds = false;
  ReadOnlyFile registry(dir + "3RDPARTY.DAT");
  if (registry.code != 0) return registry.code;
  DescriptorBytes bytes(registry.fd);
  KestrovarEntries entries;
  // A failed search returns its code and leaves *holds false, so callers must look at the code
  // before taking false for "no entry".
  const int code = FindKestrovarEntries(bytes, lines, &entries);
  *holds = code == 0 && entries.ours;
  return code;
}

bool AnyListed(const std::vector<std::string>& lines,
               const std::vector<std::string>& commands) {
  for (const std::string& line : lines)
    if (std::find(commands.begin(), commands.end(), line) != commands.end())
      return true;
  return false;
}

std::optional<EntryUnderThisMap> FindEntryUnderThisMap(
    const ConfigRecord& record, const std::string& home_dir) {
  const std::vector<std::string> then = Components(record.ModuleDir);
  const std::vector<std::string> now = Components(home_dir);
  // The path both share at their ends is the module's below the two roots.
  std::size_t shared = 0;
  while (shared < then.size() && shared < now.size() &&
         then[then.size() - 1 - shared] == now[now.size() - 1 - shared])
    ++shared;
  if (shared == 0) return std::nullopt;
  const std::vector<std::string> old_root(
      then.begin(), then.end() - static_cast<std::ptrdiff_t>(shared));
  const std::vector<std::string> new_root(
      now.begin(), now.end() - static_cast<std::ptrdiff_t>(shared));
  // The components just before the shared part differ, so equal roots are both empty: the record
  // names this very folder and nothing has moved. With one root empty there is nothing to map from
  // or to.
  if (old_root == new_root || old_root.empty() || new_root.empty())
    return std::nullopt;
  const std::vector<std::string> lord = Components(record.LordDir);
  // The LORD folder can be moved only if it lies below the old root. The size test comes first
  // because std::equal would otherwise read past the end of `lord`.
  if (lord.size() < old_root.size() ||
      !std::equal(old_root.begin(), old_root.end(), lord.begin()))
    return std::nullopt;
  std::vector<std::string> moved = new_root;
  moved.insert(moved.end(),
               lord.begin() + static_cast<std::ptrdiff_t>(old_root.size()),
               lord.end());
  // The command line keeps the record's old module folder, because that is the text the earlier
  // install put in the registry.
  EntryUnderThisMap found{Joined(moved),
                          WithBackslash(record.ModuleDir) + "KESTO.EXE *"};
  bool holds = false;
  // The moved name is only a guess until the registry there confirms it, so an unreadable registry
  // counts as no match.
  if (HoldsKestrovarEntry(found.lord_dir, {found.command_line}, &holds) != 0 ||
      !holds)
    return std::nullopt;
  return found;
}
