/*
 * Decides whether an entry appended to a module registry would be read, and which defect stands in
 * the way if not. ReadRegistryAsLord makes one pass and hands it to JudgeRegistry, which lists the
 * findings and, only when the entry is unreadable, tries them in turn through KeepsOut. Some
 * trials repeat the pass over a wrapper that shows the bytes as if mended; nothing here writes to
 * the registry. HoldsEntry and FindKestrovarEntries walk the pairs of command and name lines
 * instead. Functions that read return 0 or a DOS code, and their results count only with 0.
 */
#include "install/registry_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <span>

#include "dos/host_fs.h"
#include "install/registry_lines.h"

namespace {

using namespace registry_lines;

// A quoted line is cut to this many characters in a message.
constexpr std::size_t kQuoted = kQuotedLine - 1;

// Repeats the whole pass over a mended view, so that KeepsOut learns whether the entry would be
// read with one finding gone. *readable is set even when a DOS code comes back, so the code has to
// be looked at first.
int ReadableWith(RegistryBytes& bytes, std::string_view command_line,
                 bool* readable) {
  RegistryPass pass;
  NoWatcher none;
  const int code = ReadRegistryPass(bytes, command_line, &pass, none);
  *readable = pass.entry_readable;
  return code;
}

// The bytes of `base` from `skip` on.
struct BytesFrom : RegistryBytes {
  BytesFrom(RegistryBytes& base, std::uint64_t skip) : base(base), skip(skip) {}
  // A skip beyond the end gives size 0 instead of wrapping around: 2 bytes with a skip of 3 leave
  // 2 - min(2, 3) = 0.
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
  // Read ignores the offset it is given and goes on from from_ and before_, so one object serves
  // one pass from the start. Size keeps its own position and leaves these two alone, so it may
  // come before the reads.
  explicit WithoutUnixLineEnds(RegistryBytes& base) : base(base) {}
  int Size(std::uint64_t* size) override {
    if (int code = base.Size(size); code != 0) return code;
    // Every LF of the whole file counts, behind a Ctrl-Z too.
    Block block;
    // Kept across blocks, so a CR that ends one block still pairs with an LF that begins the next.
    char before = 0;
    for (std::uint64_t at = 0;;) {
      std::size_t n = 0;
      if (int code = base.Read(at, block.data.get(), kBlock, &n); code != 0)
        return code;
      if (n == 0) break;
      for (std::size_t i = 0; i < n; ++i) {
        const char c = block.data[i];
        // Each lone LF makes the mended file one byte longer: "a\nb\r\n" has 5 bytes, only its
        // first LF lacks a CR, and the size becomes 6. This test has to agree with the one in
        // Read, or size and bytes would differ.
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
    // The file's bytes go into the upper half and are spread out from the front, so no second
    // buffer is needed. With n = 8 they land at 4 to 7; even if all are lone LFs, the last one, at
    // 7, is copied to c before 6 and 7 are written. n must be at least 2, or nothing is read and
    // it looks like the end.
    if (int code = base.Read(from_, buf + n / 2, n / 2, &got); code != 0)
      return code;
    std::size_t out = 0;
    for (std::size_t i = 0; i < got; ++i) {
      const char c = buf[n / 2 + i];
      if (c == '\n' && (from_ + i == 0 || before_ != '\r')) buf[out++] = '\r';
      buf[out++] = c;
      before_ = c;
    }
    // Counts bytes of the base, not those handed out; counting the added CRs too would skip part
    // of the file at the next read.
    from_ += got;
    *done = out;
    return 0;
  }
  RegistryBytes& base;
  std::uint64_t from_ = 0;
  char before_ = 0;
};

// A line of exactly kQuoted characters is shown whole; a longer one ends in "..." before the
// closing quote. The caller must therefore pass at least one character more than fits for a cut to
// show.
std::string Quoted(std::string_view line) {
  std::string quoted = "\"";
  quoted.append(line.substr(0, kQuoted));
  quoted.append(line.size() <= kQuoted ? "\"" : "...\"");
  return quoted;
}

// The first `n` characters at `offset` of `bytes`, into *text.
int ReadText(RegistryBytes& bytes, std::uint64_t offset, std::size_t n,
             std::string* text) {
  // A read may bring fewer bytes than asked for, so the loop goes on until n are there or the file
  // ends, and the text then shrinks to what came. After a DOS code it still has n characters, the
  // unread ones NUL.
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
  RegistryPass::Scanned scanned;
  // A failed reading returns before EndTail, and on_entry may already have run for some entries by
  // then, so callers must not rely on what they gathered.
  if (int code = ReadLines(bytes, cutter, &scanned, [] { return true; });
      code != 0)
    return code;
  cutter.EndTail();
  return 0;
}

}  // namespace

// Device and inode tell which file this is, size and times whether it has changed since an earlier
// look. On a failure *seen stays as it was.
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

// Each call also renews `seen`, so the size returned and the state kept there come from the same
// look at the file.
int DescriptorBytes::Size(std::uint64_t* size) {
  if (int code = SeeFile(fd, &seen); code != 0) return code;
  *size = seen.size;
  return 0;
}

// Seeks to an absolute offset each time, so reads may come in any order. The descriptor's own
// position is moved and not put back, which matters to other users of fd.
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
  // The offset is clamped because substr throws when it lies beyond the end; at the end the part
  // is empty and *done = 0. Of 10 bytes, a read of 4 at offset 8 gives 2.
  const std::string_view part =
      bytes.substr(std::min<std::uint64_t>(at, bytes.size()), n);
  std::memcpy(buf, part.data(), part.size());
  *done = part.size();
  return 0;
}

// Pairing starts anew at `from`, so it must not fall between a command line and its name line, or
// names would be taken for commands.
int HoldsEntry(RegistryBytes& bytes, std::string_view command_line, bool* holds,
               std::uint64_t from) {
  *holds = false;
  const std::string commands[] = {std::string(command_line)};
  BytesFrom rest(bytes, from);
  return ForEachEntry(rest, commands,
                      [holds](const Kept& command, const Kept& name) {
                        // Both must hold for the same pair: the command line alone under another
                        // name is not enough.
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
        // An entry under another name is passed over even when its command line matches.
        if (!name.named) return;
        if (command.matches) {
          entries->ours = true;
        } else if (++entries->other_count <= kMostOthers) {
          others.push_back(command);
        }
      });
  // other_count counts them all, but only the first kMostOthers were kept, so it can exceed the
  // number of texts. A text whose reading failed is still added before the loop ends.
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

namespace {

// The findings of `pass` into *reading, in the order of Cause.
int AddFindings(RegistryBytes& bytes, const RegistryPass& pass,
                RegistryReading* reading) {
  using Cause = RegistryFinding::Cause;
  const RegistryPass::Scanned& scanned = pass.scanned;
  // The 1 stands for the mark itself. With size 100, a read_size of 99 means the mark is the last
  // byte and gives no finding; 90 leaves 100 - 90 - 1 = 9 bytes behind it. Adding on the left
  // avoids an unsigned subtraction below zero.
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
  const RegistryPass::Tally& tally = pass.tally;
  // Seven lines make three pairs and leave one over. The finding names the last entry line, even
  // if the missing partner belongs further up.
  if (tally.entry_lines % 2 == 1) {
    RegistryFinding odd{.cause = Cause::kOddLineCount,
                        .line = static_cast<int>(tally.last_entry_line)};
    // Reads up to kQuotedLine characters, one more than Quoted shows, so that Quoted can tell a
    // cut line from one that just fits.
    if (int code = ReadText(bytes, tally.last_offset,
                            static_cast<std::size_t>(std::min<std::uint64_t>(
                                tally.last_length, kQuotedLine)),
                            &odd.text);
        code != 0)
      return code;
    reading->findings.push_back(odd);
  }
  return 0;
}

// Whether finding `f` alone keeps the entry of `command_line` from being
// read, into *keeps_out; 0 or the DOS code.
int KeepsOut(RegistryBytes& bytes, std::string_view command_line,
             const RegistryPass& pass, const RegistryFinding& f,
             bool* keeps_out) {
  using Cause = RegistryFinding::Cause;
  *keeps_out = false;
  switch (f.cause) {
    case Cause::kTextBehindCtrlZ:
      // The append cuts a mark within the last 128 bytes off itself.
      *keeps_out = !AppendIsRead(pass.scanned);
      return 0;
    case Cause::kUnixLineEnds: {
      // A file of LF line ends alone is one line, whatever else is wrong.
      *keeps_out = f.whole_file;
      if (*keeps_out) return 0;
      WithoutUnixLineEnds mended(bytes);
      // JudgeRegistry asks only when the entry is unreadable as things stand, so being readable
      // once mended means that this finding alone keeps it out.
      return ReadableWith(mended, command_line, keeps_out);
    }
    case Cause::kByteOrderMark: {
      BytesFrom mended(bytes, kByteOrderMark.size());
      return ReadableWith(mended, command_line, keeps_out);
    }
    // After 7 entry lines the new command line would be the 8th and be taken as the name of the
    // 7th, leaving the new name line without a partner.
    case Cause::kOddLineCount:
      *keeps_out = true;
      return 0;
  }
  return 0;
}

}  // namespace

int JudgeRegistry(RegistryBytes& bytes, std::string_view command_line,
                  const RegistryPass& pass, RegistryReading* reading) {
  *reading = RegistryReading{};
  reading->entry_readable = pass.entry_readable;
  reading->whole_pairs_at = pass.whole_pairs_at;
  // Findings are listed even when the entry is readable, so a caller can still report them;
  // `blocking` is set only when it is not.
  if (int code = AddFindings(bytes, pass, reading); code != 0) return code;
  if (reading->entry_readable) return 0;
  // The cause to name is the first one that alone keeps the entry from
  // being read.
  for (const RegistryFinding& f : reading->findings) {
    bool keeps_out = false;
    if (int code = KeepsOut(bytes, command_line, pass, f, &keeps_out);
        code != 0)
      return code;
    if (keeps_out) {
      reading->blocking = f;
      return 0;
    }
  }
  // No finding was enough alone, as can happen when two defects each spoil the reading and mending
  // one leaves the other. The first is named then; with no findings `blocking` stays as the reset
  // left it.
  if (!reading->findings.empty()) reading->blocking = reading->findings.front();
  return 0;
}

// The judging may read `bytes` again, for the odd line's text or a mended pass, so they must still
// be readable from the start after the first pass.
int ReadRegistryAsLord(RegistryBytes& bytes, std::string_view command_line,
                       RegistryReading* reading) {
  *reading = RegistryReading{};
  RegistryPass pass;
  NoWatcher none;
  if (int code = ReadRegistryPass(bytes, command_line, &pass, none); code != 0)
    return code;
  return JudgeRegistry(bytes, command_line, pass, reading);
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
    // The count leaves out the mark, so "less than" means that mark and text together fit the
    // window: in a window of 128, up to 127 bytes behind the mark.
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
