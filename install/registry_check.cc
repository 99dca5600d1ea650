#include "install/registry_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <span>

#include "dos/host_fs.h"
#include "install/char_masks.h"

namespace {

constexpr char kCtrlZ = '\x1A';
constexpr std::uint64_t kAppendWindow = 128;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kName = "Kestrovar";
// A quoted line is cut to this many characters in a message.
constexpr std::size_t kQuoted = kQuotedLine - 1;
// The file is read in blocks this large: as fast as 1 MB blocks, which would
// take a third more memory than the whole program does otherwise.
constexpr std::size_t kBlock = std::size_t{64} * 1024;
// Of a line that runs over a block's end, this much of its start is kept:
// more than any line is compared with.
constexpr std::size_t kHead = 1024;

bool IsComment(std::string_view line) {
  return !line.empty() && line[0] == ';';
}

// One line as read: at least its first kHead characters (all of them when it
// lies within one block), valid only while it is handed on.
struct Line {
  std::string_view head;
  std::uint64_t length = 0;
  std::uint64_t offset = 0;  ///< of its first character in the stream

  bool Is(std::string_view text) const {
    return length == text.size() && head.starts_with(text);
  }
  bool comment() const { return IsComment(head); }
};

// Cuts a stream fed a block at a time into lines as the DOS text reader
// does: a line ends at CR, and an LF right behind the CR belongs to it.
// Each line goes to `sink.Take(line)` once its CR is seen; the unended last
// one is handed on by EndTail.
template <typename Sink>
class LineCutter {
 public:
  explicit LineCutter(Sink& sink) : sink_(sink) {}

  void Feed(const char* p, std::size_t n, std::uint64_t at) {
    std::size_t i = 0;          // where the line being read starts in `p`
    bool carried = tail_ != 0;  // that line began in an earlier block
    for (std::size_t base = 0; base < n; base += 64) {
      const std::size_t m = std::min<std::size_t>(64, n - base);
      std::uint64_t crs = MaskOf(p + base, m, '\r');
      const std::uint64_t lfs = MaskOf(p + base, m, '\n');
      // An LF right behind a CR, this run's or the one before's, is none
      // of its own (mostly there is none: only then are they counted).
      if (const std::uint64_t lone = lfs & ~(crs << 1 | (cr_before_ ? 1 : 0));
          lone != 0)
        lone_lf_ += std::popcount(lone);
      cr_before_ = (crs >> (m - 1)) & 1;
      any_cr_ = any_cr_ || crs != 0;
      if (after_cr_ && base == 0) {
        after_cr_ = false;
        if (p[0] == '\n') i = 1;
      }
      for (; crs != 0; crs &= crs - 1) {
        const std::size_t e = base + std::countr_zero(crs);
        if (carried) [[unlikely]] {
          Keep(p + i, e - i);
          sink_.Take(Line{head_, tail_, start_});
          head_.clear();
          tail_ = 0;
          carried = false;
        } else {
          sink_.Take(Line{std::string_view(p + i, e - i), e - i, at + i});
        }
        i = e + 1;
        if (i == n) {
          after_cr_ = true;
        } else if (p[i] == '\n') {
          ++i;
        }
      }
    }
    if (!carried) start_ = at + i;
    if (i < n) Keep(p + i, n - i);
  }

  /// LFs fed so far without a CR right before them, and whether any CR was.
  std::uint64_t lone_lf() const { return lone_lf_; }
  bool any_cr() const { return any_cr_; }

  // The characters after the last line end, if any, as a line.
  bool Tail(Line* line) const {
    if (tail_ == 0) return false;
    *line = Line{head_, tail_, start_};
    return true;
  }

  // Hands on the unended last line, if any.
  void EndTail() {
    Line line;
    if (Tail(&line)) sink_.Take(line);
    head_.clear();
    tail_ = 0;
  }

 private:
  void Keep(const char* p, std::size_t n) {
    if (head_.size() < kHead)
      head_.append(p, std::min(n, kHead - head_.size()));
    tail_ += n;
  }

  Sink& sink_;
  std::string head_;        // the start of a line begun in an earlier block
  std::uint64_t tail_ = 0;  // its length so far
  std::uint64_t start_ = 0;
  bool after_cr_ = false;
  std::uint64_t lone_lf_ = 0;
  bool cr_before_ = false;
  bool any_cr_ = false;
};

// What the pairing keeps of a line.
struct Kept {
  std::uint64_t offset = 0, length = 0;
  bool matches = false;  ///< it is the command line looked for
  bool named = false;    ///< it is "Kestrovar"
};

// Pairs lines into entries as the readers do: the next line that is not a
// comment is a command line, the next after it the name line. Each entry
// goes to `on_entry(command, name)`. At the end of the file a command line
// without a name line pairs with an empty name, and a file without any
// line reads as one entry of two empty lines: no check looks for an entry
// with an empty name, so those are left out.
template <typename OnEntry>
class Pairing {
 public:
  // `matches` tells a command line looked for.
  Pairing(std::span<const std::string> commands, OnEntry on_entry)
      : commands_(commands), on_entry_(on_entry) {}

  void Take(const Line& line) {
    if (!named_) whole_pairs_at_ = line.offset;
    if (line.comment()) return;
    if (named_) {
      on_entry_(command_,
                Kept{line.offset, line.length, false, line.Is(kName)});
    } else {
      bool matches = false;
      for (const std::string& c : commands_) matches = matches || line.Is(c);
      command_ = Kept{line.offset, line.length, matches, false};
    }
    named_ = !named_;
  }

  /// The start of the last line taken that follows whole entries only.
  std::uint64_t whole_pairs_at() const { return whole_pairs_at_; }

 private:
  std::span<const std::string> commands_;
  OnEntry on_entry_;
  Kept command_;
  bool named_ = false;
  std::uint64_t whole_pairs_at_ = 0;
};

// The file's lines as the findings count them: up to the first Ctrl-Z.
struct Tally {
  void Take(const Line& line) {
    ++lines;
    if (line.comment()) return;
    ++entry_lines;
    last_entry_line = lines;
    last_offset = line.offset;
    last_length = line.length;
  }
  std::uint64_t lines = 0;
  std::uint64_t entry_lines = 0;
  std::uint64_t last_entry_line = 0;
  std::uint64_t last_offset = 0, last_length = 0;
};

// Hands each line to the tally (while `tally` is set) and to the pairing.
template <typename P>
struct Both {
  void Take(const Line& line) {
    if (tally) tally->Take(line);
    pairing.Take(line);
  }
  Tally* tally;
  P& pairing;
};

// A block buffer that takes no more memory than a small file needs.
struct Block {
  std::unique_ptr<char[]> data = std::make_unique_for_overwrite<char[]>(kBlock);
};

// What one reading of the stream found, besides the lines.
struct Scanned {
  std::uint64_t size = 0;
  std::uint64_t read_size = 0;  ///< up to the first Ctrl-Z
  bool ctrl_z = false;
  std::uint64_t lone_lf = 0;  ///< LFs without a CR before them, read part
  bool any_cr = false;
  bool byte_order_mark = false;
  char last[2] = {0, 0};  ///< the read part's last two characters
  std::size_t kept = 0;   ///< how many of them there are
};

// Reads `bytes` up to the first Ctrl-Z into `sink`'s lines and *scanned.
template <typename Sink>
int ReadLines(RegistryBytes& bytes, LineCutter<Sink>& cutter,
              Scanned* scanned) {
  if (int code = bytes.Size(&scanned->size); code != 0) return code;
  Block block;
  std::uint64_t at = 0;
  char first[3];
  std::size_t firsts = 0;
  for (;;) {
    std::size_t n = 0;
    if (int code = bytes.Read(at, block.data.get(), kBlock, &n); code != 0)
      return code;
    if (n == 0) break;
    const char* p = block.data.get();
    if (const void* z = std::memchr(p, kCtrlZ, n); z != nullptr) {
      n = static_cast<std::size_t>(static_cast<const char*>(z) - p);
      scanned->ctrl_z = true;
    }
    for (std::size_t i = 0; firsts < 3 && i < n; ++i) first[firsts++] = p[i];
    if (n > 0) {
      if (n >= 2) {
        scanned->last[0] = p[n - 2];
        scanned->kept = 2;
      } else {
        scanned->last[0] = scanned->last[1];
        scanned->kept = std::min<std::size_t>(scanned->kept + 1, 2);
      }
      scanned->last[1] = p[n - 1];
    }
    cutter.Feed(p, n, at);
    at += n;
    if (scanned->ctrl_z) break;
  }
  scanned->read_size = at;
  scanned->lone_lf = cutter.lone_lf();
  scanned->any_cr = cutter.any_cr();
  scanned->byte_order_mark =
      firsts == 3 && std::string_view(first, 3) == kByteOrderMark;
  return 0;
}

// What the append adds after the read part of a file whose last two
// characters are those of `scanned`: a line end when its last line has none,
// then the entry.
std::string Appended(const Scanned& scanned, std::string_view command_line) {
  std::string_view kept(scanned.last + 2 - scanned.kept, scanned.kept);
  if (kept == "\r\n") kept.remove_suffix(1);
  std::string text;
  if (!kept.empty() && kept.back() != '\r') text = "\r\n";
  text.append(command_line);
  text += "\r\nKestrovar\r\n";
  // Only a command line with a Ctrl-Z in it could end the file early.
  return text.substr(0, text.find(kCtrlZ));
}

// Whether the append reaches the text the readers read: there is no Ctrl-Z
// before the part of the file the append's opening cuts at one.
bool AppendIsRead(const Scanned& scanned) {
  const std::uint64_t window =
      scanned.size - std::min(scanned.size, kAppendWindow);
  return !scanned.ctrl_z || scanned.read_size >= window;
}

// One reading of `bytes` with the entry of `command_line` appended: whether
// it reads as that entry into *readable, and the lines of the file itself
// into `tally` when given.
int ReadWithEntry(RegistryBytes& bytes, std::string_view command_line,
                  bool* readable, Tally* tally, Scanned* scanned,
                  std::uint64_t* whole_pairs_at = nullptr) {
  *readable = false;
  auto on_entry = [readable](const Kept& command, const Kept& name) {
    if (command.matches && name.named) *readable = true;
  };
  const std::string commands[] = {std::string(command_line)};
  Pairing<decltype(on_entry)> pairing(commands, on_entry);
  Both<decltype(pairing)> both{tally, pairing};
  LineCutter<decltype(both)> cutter(both);
  if (int code = ReadLines(bytes, cutter, scanned); code != 0) return code;
  // Only the file's own ended lines: the last one, unended, may run on
  // into what the append writes.
  if (whole_pairs_at) *whole_pairs_at = pairing.whole_pairs_at();
  Line tail;
  if (tally && cutter.Tail(&tail)) tally->Take(tail);
  both.tally = nullptr;
  if (AppendIsRead(*scanned)) {
    const std::string appended = Appended(*scanned, command_line);
    cutter.Feed(appended.data(), appended.size(), scanned->read_size);
  }
  cutter.EndTail();
  return 0;
}

int ReadableWith(RegistryBytes& bytes, std::string_view command_line,
                 bool* readable) {
  Scanned scanned;
  return ReadWithEntry(bytes, command_line, readable, nullptr, &scanned);
}

// The bytes of `base` from `skip` on.
struct BytesFrom : RegistryBytes {
  BytesFrom(RegistryBytes& base, std::uint64_t skip) : base(base), skip(skip) {}
  int Size(std::uint64_t* size) override {
    int code = base.Size(size);
    *size -= std::min(*size, skip);
    return code;
  }
  int Read(std::uint64_t at, char* buf, std::size_t n,
           std::size_t* done) override {
    return base.Read(at + skip, buf, n, done);
  }
  RegistryBytes& base;
  std::uint64_t skip;
};

// The bytes of `base` with a CR put before every LF that has none, read in
// order from the start.
struct WithoutUnixLineEnds : RegistryBytes {
  explicit WithoutUnixLineEnds(RegistryBytes& base) : base(base) {}
  int Size(std::uint64_t* size) override {
    if (int code = base.Size(size); code != 0) return code;
    // Every LF of the whole file counts, behind a Ctrl-Z too.
    Block block;
    char before = 0;
    for (std::uint64_t at = 0;;) {
      std::size_t n = 0;
      if (int code = base.Read(at, block.data.get(), kBlock, &n); code != 0)
        return code;
      if (n == 0) break;
      for (std::size_t i = 0; i < n; ++i) {
        const char c = block.data[i];
        if (c == '\n' && (at + i == 0 || before != '\r')) ++*size;
        before = c;
      }
      at += n;
    }
    return 0;
  }
  int Read(std::uint64_t, char* buf, std::size_t n,
           std::size_t* done) override {
    // Half a buffer of the file's bytes at most doubles.
    std::size_t got = 0;
    if (int code = base.Read(from_, buf + n / 2, n / 2, &got); code != 0)
      return code;
    std::size_t out = 0;
    for (std::size_t i = 0; i < got; ++i) {
      const char c = buf[n / 2 + i];
      if (c == '\n' && (from_ + i == 0 || before_ != '\r')) buf[out++] = '\r';
      buf[out++] = c;
      before_ = c;
    }
    from_ += got;
    *done = out;
    return 0;
  }
  RegistryBytes& base;
  std::uint64_t from_ = 0;
  char before_ = 0;
};

std::string Quoted(std::string_view line) {
  std::string quoted = "\"";
  quoted.append(line.substr(0, kQuoted));
  quoted.append(line.size() <= kQuoted ? "\"" : "...\"");
  return quoted;
}

// The first `n` characters at `offset` of `bytes`, into *text.
int ReadText(RegistryBytes& bytes, std::uint64_t offset, std::size_t n,
             std::string* text) {
  text->assign(n, '\0');
  std::size_t got = 0;
  while (got < n) {
    std::size_t done = 0;
    if (int code = bytes.Read(offset + got, text->data() + got, n - got, &done);
        code != 0)
      return code;
    if (done == 0) break;
    got += done;
  }
  text->resize(got);
  return 0;
}

// Calls `on_entry(command, name)` for every entry of `bytes`.
template <typename OnEntry>
int ForEachEntry(RegistryBytes& bytes, std::span<const std::string> commands,
                 OnEntry on_entry) {
  Pairing<OnEntry> pairing(commands, on_entry);
  LineCutter<decltype(pairing)> cutter(pairing);
  Scanned scanned;
  if (int code = ReadLines(bytes, cutter, &scanned); code != 0) return code;
  cutter.EndTail();
  return 0;
}

}  // namespace

int SeeFile(int fd, FileSeen* seen) {
  struct stat st;
  if (int err = TheHostFs().Fstat(fd, &st); err != 0)
    return DosErrorOf(err, IoKind::kOther);
  *seen = FileSeen{.device = static_cast<std::uint64_t>(st.st_dev),
                   .inode = static_cast<std::uint64_t>(st.st_ino),
                   .size = static_cast<std::uint64_t>(st.st_size),
                   .changed_s = st.st_ctim.tv_sec,
                   .changed_ns = st.st_ctim.tv_nsec,
                   .modified_s = st.st_mtim.tv_sec,
                   .modified_ns = st.st_mtim.tv_nsec};
  return 0;
}

int DescriptorBytes::Size(std::uint64_t* size) {
  if (int code = SeeFile(fd, &seen); code != 0) return code;
  *size = seen.size;
  return 0;
}

int DescriptorBytes::Read(std::uint64_t at, char* buf, std::size_t n,
                          std::size_t* done) {
  off_t pos = 0;
  if (int err = TheHostFs().Lseek(fd, static_cast<off_t>(at), SEEK_SET, &pos);
      err != 0)
    return DosErrorOf(err, IoKind::kOther);
  if (int err = TheHostFs().Read(fd, buf, n, done); err != 0)
    return DosErrorOf(err, IoKind::kRead);
  return 0;
}

int MemoryBytes::Size(std::uint64_t* size) {
  *size = bytes.size();
  return 0;
}

int MemoryBytes::Read(std::uint64_t at, char* buf, std::size_t n,
                      std::size_t* done) {
  const std::string_view part =
      bytes.substr(std::min<std::uint64_t>(at, bytes.size()), n);
  std::memcpy(buf, part.data(), part.size());
  *done = part.size();
  return 0;
}

int HoldsEntry(RegistryBytes& bytes, std::string_view command_line, bool* holds,
               std::uint64_t from) {
  *holds = false;
  const std::string commands[] = {std::string(command_line)};
  BytesFrom rest(bytes, from);
  return ForEachEntry(rest, commands,
                      [holds](const Kept& command, const Kept& name) {
                        if (command.matches && name.named) *holds = true;
                      });
}

int FindKestrovarEntries(RegistryBytes& bytes,
                         const std::vector<std::string>& commands,
                         KestrovarEntries* entries) {
  *entries = KestrovarEntries{};
  // Where the others stand first, then their text: the lines are gone by
  // the time their name is read.
  std::vector<Kept> others;
  int code =
      ForEachEntry(bytes, commands, [&](const Kept& command, const Kept& name) {
        if (!name.named) return;
        if (command.matches) {
          entries->ours = true;
        } else if (++entries->other_count <= kMostOthers) {
          others.push_back(command);
        }
      });
  for (const Kept& k : others) {
    if (code != 0) break;
    std::string text;
    code = ReadText(bytes, k.offset,
                    static_cast<std::size_t>(
                        std::min<std::uint64_t>(k.length, kQuotedCommand)),
                    &text);
    entries->others.push_back(std::move(text));
  }
  return code;
}

int ReadRegistryAsLord(RegistryBytes& bytes, std::string_view command_line,
                       RegistryReading* reading) {
  using Cause = RegistryFinding::Cause;
  *reading = RegistryReading{};
  Tally tally;
  Scanned scanned;
  if (int code = ReadWithEntry(bytes, command_line, &reading->entry_readable,
                               &tally, &scanned, &reading->whole_pairs_at);
      code != 0)
    return code;

  if (scanned.read_size + 1 < scanned.size)
    reading->findings.push_back({.cause = Cause::kTextBehindCtrlZ,
                                 .count = static_cast<std::size_t>(
                                     scanned.size - scanned.read_size - 1)});
  if (scanned.lone_lf > 0)
    reading->findings.push_back({.cause = Cause::kUnixLineEnds,
                                 .count = scanned.lone_lf,
                                 .whole_file = !scanned.any_cr});
  if (scanned.byte_order_mark)
    reading->findings.push_back({.cause = Cause::kByteOrderMark});
  if (tally.entry_lines % 2 == 1) {
    RegistryFinding odd{.cause = Cause::kOddLineCount,
                        .line = static_cast<int>(tally.last_entry_line)};
    if (int code = ReadText(bytes, tally.last_offset,
                            static_cast<std::size_t>(std::min<std::uint64_t>(
                                tally.last_length, kQuotedLine)),
                            &odd.text);
        code != 0)
      return code;
    reading->findings.push_back(odd);
  }
  if (reading->entry_readable) return 0;

  // The cause to name is the first one that alone keeps the entry from
  // being read.
  for (const RegistryFinding& f : reading->findings) {
    bool keeps_out = false;
    switch (f.cause) {
      case Cause::kTextBehindCtrlZ:
        // The append cuts a mark within the last 128 bytes off itself.
        keeps_out = !AppendIsRead(scanned);
        break;
      case Cause::kUnixLineEnds:
        // A file of LF line ends alone is one line, whatever else is wrong.
        keeps_out = f.whole_file;
        if (!keeps_out) {
          WithoutUnixLineEnds mended(bytes);
          if (int code = ReadableWith(mended, command_line, &keeps_out);
              code != 0)
            return code;
        }
        break;
      case Cause::kByteOrderMark: {
        BytesFrom mended(bytes, kByteOrderMark.size());
        if (int code = ReadableWith(mended, command_line, &keeps_out);
            code != 0)
          return code;
        break;
      }
      case Cause::kOddLineCount:
        keeps_out = true;
        break;
    }
    if (keeps_out) {
      reading->blocking = f;
      return 0;
    }
  }
  if (!reading->findings.empty()) reading->blocking = reading->findings.front();
  return 0;
}

const char* RegistryFinding::Code() const {
  switch (cause) {
    case Cause::kTextBehindCtrlZ:
      return "registry-text-behind-ctrl-z";
    case Cause::kUnixLineEnds:
      return "registry-unix-line-ends";
    case Cause::kByteOrderMark:
      return "registry-byte-order-mark";
    case Cause::kOddLineCount:
      return "registry-odd-line-count";
  }
  return "registry-text-behind-ctrl-z";
}

std::string FindingText(const RegistryFinding& f) {
  using Cause = RegistryFinding::Cause;
  switch (f.cause) {
    case Cause::kTextBehindCtrlZ:
      // The append cuts the file at a mark among its last bytes, and writes
      // behind any other.
      if (f.count < kAppendWindow)
        return "3RDPARTY.DAT has " + std::to_string(f.count) +
               " bytes behind an end-of-file mark (Ctrl-Z), which LORD never "
               "reads; the install cuts the file at the mark, so those " +
               std::to_string(f.count) +
               " bytes are lost, and writes its entry in their place. Copy "
               "them elsewhere first to keep them.";
      return "3RDPARTY.DAT has " + std::to_string(f.count) +
             " bytes behind an end-of-file mark (Ctrl-Z), which LORD never "
             "reads, and the new entry would land behind the mark. Remove "
             "the Ctrl-Z (or the text behind it) and install again.";
    case Cause::kUnixLineEnds:
      if (f.whole_file)
        return "3RDPARTY.DAT has Unix line ends (LF): LORD reads the whole "
               "file as one line. Convert it to DOS line ends (CR LF), for "
               "example with unix2dos, and install again.";
      return "3RDPARTY.DAT has " + std::to_string(f.count) +
             " Unix line ends (LF): LORD reads each such line as one with the "
             "line after it. Convert it to DOS line ends (CR LF), for example "
             "with unix2dos, and install again.";
    case Cause::kByteOrderMark:
      return "3RDPARTY.DAT begins with a byte order mark (EF BB BF): LORD "
             "reads it as part of the first line. Save the file as plain DOS "
             "text without it and install again.";
    case Cause::kOddLineCount:
      return "3RDPARTY.DAT has an odd number of lines outside comments: line " +
             std::to_string(f.line) + " " + Quoted(f.text) +
             " has no partner, so LORD would pair the new entry's lines "
             "wrongly. Give that line its missing partner or remove it, and "
             "install again.";
  }
  return {};
}
