#ifndef KESTO_INSTALL_REGISTRY_CHECK_H_
#define KESTO_INSTALL_REGISTRY_CHECK_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The registry read the way LORD and this program read it (lines end at CR,
// the file at a Ctrl-Z, entries are pairs of lines that are not comments),
// to find what would keep a new entry from being read. Pure functions over
// the file's bytes, without a screen.

/// Something in the registry that LORD reads otherwise than its author may
/// have meant.
struct RegistryFinding {
  enum class Cause {
    kTextBehindCtrlZ,  ///< text after an end-of-file mark
    kUnixLineEnds,     ///< line ends of LF alone
    kByteOrderMark,    ///< a UTF-8 byte order mark in front of line 1
    kOddLineCount,     ///< an odd number of lines outside comments
  };
  Cause cause = Cause::kTextBehindCtrlZ;
  /// kTextBehindCtrlZ: the bytes behind the mark, which are never read;
  /// kUnixLineEnds: how many LF-only line ends.
  std::size_t count = 0;
  /// kOddLineCount: the line (from 1) that has no partner, and its text.
  int line = 0;
  std::string text{};
  /// kUnixLineEnds: the file has no CR at all, so it reads as one line.
  bool whole_file = false;
  bool operator==(const RegistryFinding&) const = default;
};

/// The registry as read, and whether an entry appended now would be read.
struct RegistryReading {
  /// Every finding, in the order of Cause.
  std::vector<RegistryFinding> findings;
  /// The new entry would be read as an entry named "Kestrovar" with the
  /// module's command line.
  bool entry_readable = true;
  /// When not: the finding that keeps it from being read, if one does.
  std::optional<RegistryFinding> blocking;
};

/// One entry as read: its command line and its name line, whole.
struct ReadEntry {
  std::string command;
  std::string name;
  bool operator==(const ReadEntry&) const = default;
};

/// The entries of registry `bytes`, paired as the readers pair them.
std::vector<ReadEntry> PairEntries(std::string_view bytes);

/// True when `bytes` hold an entry of `command_line` named "Kestrovar".
bool HoldsEntry(std::string_view bytes, std::string_view command_line);

/// `bytes` as they will be after appending the entry of `command_line`: cut
/// at the first Ctrl-Z of the last 128 bytes, a line end first when the last
/// line has none.
std::string WithEntryAppended(std::string_view bytes,
                              std::string_view command_line);

/// Reads registry `bytes` and tells whether the entry of `command_line`
/// appended to them would be read.
RegistryReading ReadRegistryAsLord(std::string_view bytes,
                                   std::string_view command_line);

/// What the finding means and how to mend it, in the sysop's words, as one
/// paragraph to be wrapped.
std::string FindingText(const RegistryFinding& finding);

#endif  // KESTO_INSTALL_REGISTRY_CHECK_H_
