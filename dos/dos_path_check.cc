/*
 * Checks whether DOS can use a folder, giving the first fault found and a clause that explains it.
 * CheckDosFolder resolves the name to a drive and its components, then walks down from the root
 * and hands each component, with the host name behind it, to NameFault. IsAbsoluteDosFolder puts
 * the same name rules to text alone, without looking at the host's folders. The length check and
 * the conversion for the screen stand apart from that walk, and no state is kept between calls.
 */
#include "dos/dos_path_check.h"

#include <cstring>
#include <optional>

#include "dos/dos_names.h"
#include "runtime/cp437.h"
#include "runtime/utf8.h"

namespace {

bool AllowedInName(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
      (c >= '0' && c <= '9'))
    return true;
  // strchr also matches the zero that ends its list, so without the first test a zero byte would
  // count as allowed.
  return c != 0 && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

bool HasNonAscii(std::string_view s) {
  // The bytes are read as unsigned, since a signed char never reaches 0x80.
  for (unsigned char c : s)
    if (c >= 0x80) return true;
  return false;
}

// The last component of host path `path`.
std::string_view LastName(std::string_view path) {
  // A path without a slash is its own last component. The result is a view into the path, which
  // must outlive it.
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Why DOS cannot use the component `name` (DOS form) whose host name is
// `host_name`; kNone when it can.
DosPathFault NameFault(std::string_view name, std::string_view host_name,
                       std::string* reason) {
  // The order of the tests decides which fault is reported: "A B+C" is a space fault, though the
  // plus sign is bad too.
  for (unsigned char c : host_name) {
    if (c < 32 || c == 127) {
      *reason = "its name holds a control character";
      return DosPathFault::kControlCharacter;
    }
  }
  for (unsigned char c : name) {
    if (c < 32 || c == 127) {
      *reason = "its name holds a control character";
      return DosPathFault::kControlCharacter;
    }
  }
  // The host name is tested too because the DOS form can hide the character: a host folder with a
  // euro sign may read "X?" in DOS, and would otherwise be faulted for its question mark.
  if (HasNonAscii(name) || HasNonAscii(host_name)) {
    *reason =
        "its name holds a character that is not ASCII, which the DOS "
        "emulator does not find";
    return DosPathFault::kNotAscii;
  }
  if (name.find(' ') != std::string_view::npos) {
    *reason = "its name holds a space, which splits the command line";
    return DosPathFault::kSpace;
  }
  // Full stops pass here and are judged by number and place below.
  for (unsigned char c : name) {
    if (c != '.' && !AllowedInName(c)) {
      *reason = std::string("its name holds \"") + static_cast<char>(c) +
                "\", which DOS does not allow in names";
      return DosPathFault::kBadCharacter;
    }
  }
  // ".." fails here with two full stops and "." fails the next test, so neither passes as a name.
  std::size_t stop = name.find('.');
  if (stop != std::string_view::npos &&
      name.find('.', stop + 1) != std::string_view::npos) {
    *reason = "its name holds more than one full stop";
    return DosPathFault::kTwoFullStops;
  }
  if (stop == 0) {
    *reason = "its name has nothing before its full stop";
    return DosPathFault::kNothingBeforeStop;
  }
  if (stop != std::string_view::npos && stop + 1 == name.size()) {
    *reason = "its name has nothing after its full stop";
    return DosPathFault::kNothingAfterStop;
  }
  std::size_t base = stop == std::string_view::npos ? name.size() : stop;
  if (base > 8) {
    *reason = "its name has " + std::to_string(base) + " characters" +
              (stop == std::string_view::npos ? "" : " before the full stop") +
              ", DOS takes at most 8";
    return DosPathFault::kNameTooLong;
  }
  // "KESTO.IGM1" has 10 characters with the stop at index 5, which leaves 10 - 5 - 1 = 4 for the
  // extension.
  if (stop != std::string_view::npos && name.size() - stop - 1 > 3) {
    *reason = "its extension has " + std::to_string(name.size() - stop - 1) +
              " characters, DOS takes at most 3";
    return DosPathFault::kExtensionTooLong;
  }
  return DosPathFault::kNone;
}

}  // namespace

DosFolderCheck CheckDosFolder(std::string_view name) {
  DosFolderCheck check;
  AbsoluteDosName dos = ToAbsoluteDosName(name);
  if (dos.drive == 0) {
    check.fault = DosPathFault::kOnNoDrive;
    check.folder = check.host_folder = HostPath(name);
    check.reason = "it lies on no drive";
    return check;
  }
  // The path stays empty here, and so does the host folder; only the drive's root is reported.
  if (!dos.drive_set) {
    check.fault = DosPathFault::kUnknownDrive;
    check.folder = std::string(1, dos.drive) + ":\\";
    check.reason =
        "no drive setting names drive " + std::string(1, dos.drive) + ":";
    return check;
  }
  std::string text = dos.Text();
  // The root "C:\" already ends in a backslash. The path is set before the walk, so it is given in
  // full even when a component is at fault.
  check.dos_path = text.back() == '\\' ? text : text + "\\";
  std::string folder = std::string(1, dos.drive) + ":";
  // The folder grows from "C:" to "C:\DOORS" to "C:\DOORS\KESTO", so at a fault it ends with the
  // component to blame. A bare root has no components and passes.
  for (const std::string& component : dos.names) {
    folder += "\\" + component;
    std::string host = HostPath(folder);
    DosPathFault fault = NameFault(component, LastName(host), &check.reason);
    if (fault == DosPathFault::kNone) {
      // Twins are looked for only once the name itself passes, so a fault in the name is reported
      // first. Of several twins only the first is named.
      std::vector<std::string> twins = CaseTwins(host);
      if (twins.empty()) continue;
      fault = DosPathFault::kCaseTwin;
      check.twin = twins[0];
      check.reason = "beside it is " + check.twin +
                     ", whose name differs only in case, and DOS can't tell "
                     "which of the two is meant";
    }
    check.fault = fault;
    check.folder = folder;
    check.host_folder = host;
    return check;
  }
  return check;
}

bool IsAbsoluteDosFolder(std::string_view dir) {
  const char letter = dir.empty() ? '\0' : dir[0];
  // An empty text fails the letter test first, which keeps substr(1, 2) from throwing on it.
  const bool drive =
      ((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z')) &&
      dir.substr(1, 2) == ":\\";
  // The backslash required at the end means that each search below finds one, so the end index is
  // never npos.
  if (!drive || dir.back() != '\\') return false;
  dir.remove_prefix(3);
  std::string reason;
  while (!dir.empty()) {
    const std::size_t end = dir.find('\\');
    const std::string_view name = dir.substr(0, end);
    // NameFault finds nothing wrong with an empty name, so two backslashes in a row must be
    // refused here.
    if (name.empty() || NameFault(name, name, &reason) != DosPathFault::kNone)
      return false;
    dir.remove_prefix(end + 1);
  }
  return true;
}

std::string DosNameTooLong(std::string_view name, bool program) {
  const std::size_t limit =
      program ? kLongestDosProgramName : kLongestDosFileName;
  if (name.size() <= limit) return {};
  return std::string(name) + " has " + std::to_string(name.size()) +
         " characters, and DOS " +
         (program ? "runs a program" : "opens a file") +
         " by a name of at most " + std::to_string(limit);
}

std::string ShownOnScreen(std::string_view host) {
  std::string shown;
  for (std::size_t i = 0; i < host.size();) {
    const Utf8Char u = DecodeUtf8(host.substr(i));
    // A length of 0 marks bytes that do not decode; stepping over one byte keeps the loop moving
    // and gives one "?" for each.
    i += u.length == 0 ? 1 : u.length;
    if (u.length == 0 || IsControl(u.c)) {
      shown += '?';
    } else if (u.c < 0x80) {
      shown += static_cast<char>(u.c);
    } else {
      // CP437's glyphs for the control codes would act as controls.
      std::optional<std::uint8_t> cp437 = UnicodeToCp437(u.c);
      shown += cp437 && *cp437 >= 0x80 ? static_cast<char>(*cp437) : '?';
    }
  }
  return shown;
}
