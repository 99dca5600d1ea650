#include "install/registry_check.h"

#include <algorithm>

namespace {

constexpr char kCtrlZ = '\x1A';
constexpr std::size_t kAppendWindow = 128;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// A quoted line is cut to this many characters in a message.
constexpr std::size_t kQuoted = 40;

bool IsComment(std::string_view line) {
  return !line.empty() && line[0] == ';';
}

// The text the readers see: up to the first Ctrl-Z.
std::string_view ReadPart(std::string_view bytes) {
  return bytes.substr(0, bytes.find(kCtrlZ));
}

// Reads lines as the DOS text reader does: a line ends at CR, and an LF
// right behind the CR belongs to it.
struct LineReader {
  std::string_view text;
  std::size_t pos = 0;
  int number = 0;  ///< of the line read last

  bool AtEnd() const { return pos >= text.size(); }
  std::string Next() {
    ++number;
    std::size_t cr = text.find('\r', pos);
    std::size_t end = cr == std::string_view::npos ? text.size() : cr;
    std::string line(text.substr(pos, end - pos));
    pos = end;
    if (pos < text.size()) ++pos;
    if (cr != std::string_view::npos && pos < text.size() && text[pos] == '\n')
      ++pos;
    return line;
  }
  // The next line that is not a comment line; at the end of the text a
  // comment line is what is read.
  std::string NextEntryLine() {
    std::string line = Next();
    while (IsComment(line) && !AtEnd()) line = Next();
    return line;
  }
};

std::string WithoutUnixLineEnds(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) out += '\r';
    out += bytes[i];
  }
  return out;
}

bool ReadableWith(std::string_view bytes, std::string_view command_line) {
  return HoldsEntry(WithEntryAppended(bytes, command_line), command_line);
}

std::string Quoted(std::string_view line) {
  if (line.size() <= kQuoted) return "\"" + std::string(line) + "\"";
  return "\"" + std::string(line.substr(0, kQuoted)) + "...\"";
}

}  // namespace

std::vector<ReadEntry> PairEntries(std::string_view bytes) {
  LineReader r{ReadPart(bytes)};
  std::vector<ReadEntry> entries;
  do {
    std::string command = r.NextEntryLine();
    if (IsComment(command)) break;  // the file ends in comment lines
    std::string name = r.NextEntryLine();
    if (IsComment(name)) name.clear();
    entries.push_back({std::move(command), std::move(name)});
  } while (!r.AtEnd());
  return entries;
}

bool HoldsEntry(std::string_view bytes, std::string_view command_line) {
  for (const ReadEntry& e : PairEntries(bytes))
    if (e.command == command_line && e.name == "Kestrovar") return true;
  return false;
}

std::string WithEntryAppended(std::string_view bytes,
                              std::string_view command_line) {
  const std::size_t window =
      bytes.size() - std::min(bytes.size(), kAppendWindow);
  std::string out(bytes.substr(0, bytes.find(kCtrlZ, window)));
  std::string_view kept = out;
  if (kept.ends_with("\r\n")) kept.remove_suffix(1);
  if (!kept.empty() && kept.back() != '\r') out += "\r\n";
  out.append(command_line);
  out += "\r\nKestrovar\r\n";
  return out;
}

RegistryReading ReadRegistryAsLord(std::string_view bytes,
                                   std::string_view command_line) {
  using Cause = RegistryFinding::Cause;
  RegistryReading reading;
  const std::string_view read = ReadPart(bytes);

  if (read.size() + 1 < bytes.size())
    reading.findings.push_back({.cause = Cause::kTextBehindCtrlZ,
                                .count = bytes.size() - read.size() - 1});

  std::size_t lone_lf = 0;
  for (std::size_t i = 0; i < read.size(); ++i)
    if (read[i] == '\n' && (i == 0 || read[i - 1] != '\r')) ++lone_lf;
  if (lone_lf > 0)
    reading.findings.push_back(
        {.cause = Cause::kUnixLineEnds,
         .count = lone_lf,
         .whole_file = read.find('\r') == std::string_view::npos});

  if (read.starts_with(kByteOrderMark))
    reading.findings.push_back({.cause = Cause::kByteOrderMark});

  LineReader r{read};
  int entry_lines = 0;
  RegistryFinding odd{.cause = Cause::kOddLineCount};
  while (!r.AtEnd()) {
    std::string line = r.Next();
    if (IsComment(line)) continue;
    ++entry_lines;
    odd.line = r.number;
    odd.text = line;
  }
  if (entry_lines % 2 == 1) reading.findings.push_back(odd);

  reading.entry_readable = ReadableWith(bytes, command_line);
  if (reading.entry_readable) return reading;

  // The cause to name is the first one that alone keeps the entry from
  // being read.
  const std::size_t window =
      bytes.size() - std::min(bytes.size(), kAppendWindow);
  for (const RegistryFinding& f : reading.findings) {
    bool keeps_out = false;
    switch (f.cause) {
      case Cause::kTextBehindCtrlZ:
        // The append cuts a mark within the last 128 bytes off itself.
        keeps_out = read.size() < window;
        break;
      case Cause::kUnixLineEnds:
        // A file of LF line ends alone is one line, whatever else is wrong.
        keeps_out = f.whole_file ||
                    ReadableWith(WithoutUnixLineEnds(bytes), command_line);
        break;
      case Cause::kByteOrderMark:
        keeps_out =
            ReadableWith(bytes.substr(kByteOrderMark.size()), command_line);
        break;
      case Cause::kOddLineCount:
        keeps_out = true;
        break;
    }
    if (keeps_out) {
      reading.blocking = f;
      return reading;
    }
  }
  if (!reading.findings.empty()) reading.blocking = reading.findings.front();
  return reading;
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
