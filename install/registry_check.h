#ifndef KESTO_INSTALL_REGISTRY_CHECK_H_
#define KESTO_INSTALL_REGISTRY_CHECK_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The registry read the way LORD and this program read it (lines end at CR,
// the file at a Ctrl-Z, entries are pairs of lines that are not comments),
// to find what would keep a new entry from being read. Functions over the
// file's bytes, without a screen.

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
  /// kOddLineCount: the line (from 1) that has no partner, and its first
  /// kQuotedLine characters (as much as a message quotes of it).
  int line = 0;
  std::string text{};
  /// kUnixLineEnds: the file has no CR at all, so it reads as one line.
  bool whole_file = false;
  /// Stable, for scripts: "registry-unix-line-ends", ...
  const char* Code() const;
  bool operator==(const RegistryFinding&) const = default;
};

/// How many characters of a line a finding keeps: as many as its message
/// quotes, and one to tell that more follow.
inline constexpr std::size_t kQuotedLine = 41;

/// The registry as read, and whether an entry appended now would be read.
struct RegistryReading {
  /// Every finding, in the order of Cause.
  std::vector<RegistryFinding> findings;
  /// The new entry would be read as an entry named "Kestrovar" with the
  /// module's command line.
  bool entry_readable = true;
  /// When not: the finding that keeps it from being read, if one does.
  std::optional<RegistryFinding> blocking;
  /// The start of the last ended line that follows whole entries only:
  /// while the bytes before it stay as read, a reading from there pairs the
  /// lines on as one from the start does.
  std::uint64_t whole_pairs_at = 0;
};

/// Where the streaming checks read a registry's bytes from: an open file, or
/// bytes in memory. Each call is 0 or the DOS code of its failure.
struct RegistryBytes {
  virtual ~RegistryBytes() = default;
  virtual int Size(std::uint64_t* size) = 0;
  /// Up to `n` bytes from offset `at` on into `buf`, their count in *done
  /// (0 at the end). Reads come in order from 0, but for one look back.
  virtual int Read(std::uint64_t at, char* buf, std::size_t n,
                   std::size_t* done) = 0;
};

/// Which file a descriptor reads and what the host says of its last change:
/// while these stay the same, so do the bytes it was read with.
struct FileSeen {
  std::uint64_t device = 0, inode = 0, size = 0;
  std::int64_t changed_s = 0, changed_ns = 0, modified_s = 0, modified_ns = 0;
  bool operator==(const FileSeen&) const = default;
};

/// What the host says now of the file open as `fd` into *seen; 0 or the DOS
/// code.
int SeeFile(int fd, FileSeen* seen);

/// The bytes of an open file descriptor, read through the host; the
/// descriptor stays its owner's.
struct DescriptorBytes : RegistryBytes {
  explicit DescriptorBytes(int fd) : fd(fd) {}
  int Size(std::uint64_t* size) override;
  int Read(std::uint64_t at, char* buf, std::size_t n,
           std::size_t* done) override;
  int fd;
  /// The file as the last Size call saw it.
  FileSeen seen;
};

/// Bytes held in memory.
struct MemoryBytes : RegistryBytes {
  explicit MemoryBytes(std::string_view bytes) : bytes(bytes) {}
  int Size(std::uint64_t* size) override;
  int Read(std::uint64_t at, char* buf, std::size_t n,
           std::size_t* done) override;
  std::string_view bytes;
};

// The checks below read the registry a block at a time and keep only what
// their answer needs, so that they take the same memory for any size of file.

/// True in *holds when registry `bytes`, read from `from` on (a line start
/// behind whole entries only), hold an entry of `command_line` named
/// "Kestrovar"; 0 or the DOS code of a failed read.
int HoldsEntry(RegistryBytes& bytes, std::string_view command_line, bool* holds,
               std::uint64_t from = 0);

/// The entries named "Kestrovar" of a registry.
struct KestrovarEntries {
  /// One of them has one of the command lines looked for.
  bool ours = false;
  /// The command lines of the others, in file order: the first kMostOthers,
  /// each cut to its first kQuotedCommand characters.
  std::vector<std::string> others;
  /// How many others there are in all.
  std::uint64_t other_count = 0;
};
inline constexpr std::size_t kMostOthers = 100;
inline constexpr std::size_t kQuotedCommand = 1 << 16;

/// The entries of registry `bytes` named "Kestrovar" into *entries, `ours`
/// those with a command line of `commands`; 0 or the DOS code.
int FindKestrovarEntries(RegistryBytes& bytes,
                         const std::vector<std::string>& commands,
                         KestrovarEntries* entries);

/// What one reading of a registry with the new entry appended tells the
/// check before writing (JudgeRegistry): about the file, not its lines.
struct RegistryPass {
  struct Scanned {
    std::uint64_t size = 0;
    std::uint64_t read_size = 0;  ///< up to the first Ctrl-Z
    bool ctrl_z = false;
    std::uint64_t lone_lf = 0;  ///< LFs without a CR before them, read part
    bool any_cr = false;
    bool byte_order_mark = false;
    char last[2] = {0, 0};  ///< the read part's last two characters
    std::size_t kept = 0;   ///< how many of them there are
    bool stopped = false;   ///< the reading was ended before the end
  };
  /// The file's lines as the findings count them: up to the first Ctrl-Z.
  struct Tally {
    std::uint64_t lines = 0;
    std::uint64_t entry_lines = 0;
    std::uint64_t last_entry_line = 0;
    std::uint64_t last_offset = 0, last_length = 0;
  };
  /// The entry appended would be read as Kestrovar's.
  bool entry_readable = false;
  Scanned scanned;
  Tally tally;
  /// As RegistryReading::whole_pairs_at.
  std::uint64_t whole_pairs_at = 0;
  /// After a failed read: a line had begun before it.
  bool partial = false;
};

/// The findings and the verdict of the check before writing from a whole
/// `pass` over registry `bytes` (which it reads again only for what a
/// finding quotes or a mended reading); 0 or the DOS code.
int JudgeRegistry(RegistryBytes& bytes, std::string_view command_line,
                  const RegistryPass& pass, RegistryReading* reading);

/// Reads registry `bytes` and tells in *reading whether the entry of
/// `command_line` appended to them (cut at the first Ctrl-Z of their last
/// 128 bytes, a line end first when the last line has none) would be read;
/// 0 or the DOS code.
int ReadRegistryAsLord(RegistryBytes& bytes, std::string_view command_line,
                       RegistryReading* reading);

/// What the finding means and how to mend it, in the sysop's words, as one
/// paragraph to be wrapped.
std::string FindingText(const RegistryFinding& finding);

#endif  // KESTO_INSTALL_REGISTRY_CHECK_H_
