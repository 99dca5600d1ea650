#include "install/registry.h"

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "install/globals.h"
#include "output/pipe_write.h"
#include "output/tick_write.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "platform/io_error.h"
#include "platform/program_end.h"

namespace {

// A name line is compared, and shown, within its first 80 characters.
constexpr std::size_t kListedLength = 80;
// The rewrite copies lines whole, however long.
constexpr std::size_t kWholeLine = std::numeric_limits<std::size_t>::max();

bool IsComment(const ShortString& line) {
  return !line.empty() && line[0] == ';';
}

// Reads the next line that is not a comment line; the comment lines passed
// over go to `skipped`. At the end of the file a comment line is what is
// read.
ShortString ReadEntryLine(DosFile& f, std::size_t limit,
                          std::vector<ShortString>* skipped) {
  ShortString line = ReadLine(f, limit);
  while (IsComment(line) && !AtEnd(f)) {
    if (skipped) skipped->push_back(line);
    line = ReadLine(f, limit);
  }
  return line;
}

ShortString KestrovarCommandLine() { return HomeDir + "KESTO.EXE *"; }

// Tells why the registry cannot be rewritten, completing the open line.
void ShowObstacle(const ReplaceObstacle& obstacle) {
  PipeWriteLn("|04Problem:");
  ConsoleWriteLn();
  if (obstacle.kind == ReplaceObstacle::Kind::kHardLinks) {
    PipeWriteLn("  |023RDPARTY.DAT has |15" + std::to_string(obstacle.links) +
                "|02 hard links; rewriting it would split them.");
  } else {
    PipeWriteLn("  |023RDPARTY.DAT belongs to |15" + obstacle.owner +
                "|02 (group |15" + obstacle.group +
                "|02); a rewritten copy could");
    PipeWriteLn("  |02not keep that owner. Please run this as |15" +
                obstacle.owner + "|02 or as root.");
  }
  PipeWriteLn("  |02Nothing has been changed.");
}

}  // namespace

bool ScanRegistry(const ShortString& file_name) {
  DosFile f;
  {
    IoCheckingOff unchecked;
    OpenRead(f, file_name);
  }
  ConsoleWriteLn();
  PipeWriteLn("         |02Current List of IGM's");
  PipeWriteLn("       |10-=-=-=-=-=-=-=-=-=-=-=-=-");
  do {
    ReadEntryLine(f, kListedLength, nullptr);
    ShortString name = ReadEntryLine(f, kListedLength, nullptr);
    TickWriteLn("           " + name);
    if (name == "Kestrovar") {
      CloseFile(f);
      return true;
    }
  } while (!AtEnd(f));
  CloseFile(f);
  return false;
}

void AppendRegistryEntry(const ShortString& file_name) {
  DosFile f;
  {
    IoCheckingOff unchecked;
    OpenAppend(f, file_name);
  }
  // The entry must start on a line of its own, also after a last line that
  // has no line end.
  if (!AtLineStart(f)) WriteLine(f, "");
  WriteLine(f, KestrovarCommandLine());
  WriteLine(f, "Kestrovar");
  CloseFile(f);
}

RemoveResult RemoveRegistryEntry(const ShortString& dir) {
  const ShortString registry = dir + "3RDPARTY.DAT";
  const ShortString temporary = dir + "3RDPARTY.\xC4\xC4\xC4";
  DosFile in, out;
  TemporaryGuard unless_replaced(out);
  {
    IoCheckingOff unchecked;
    OpenRead(in, registry);
    if (IoError() == 0) {
      if (ReplaceObstacle obstacle = ReplaceObstacleOf(in);
          obstacle.kind != ReplaceObstacle::Kind::kNone) {
        CloseFile(in);
        TakeIoError();
        ShowObstacle(obstacle);
        return RemoveResult::kRefused;
      }
      // Without a registry there is nothing to copy: no temporary file is
      // made, which under a wrong directory would be left lying about.
      CreateTemporary(out, temporary, in);
    }
    if (TakeIoError() != 0) {
      if (in.mode != DosFile::Mode::kClosed) CloseFile(in);
      TakeIoError();  // a failed close of the unread registry changes nothing
      return RemoveResult::kNotOpened;
    }
  }

  const ShortString command_line = KestrovarCommandLine();
  // An install made from this folder's physical path (not through the link
  // it was started from now) is this module's entry too.
  const ShortString physical = PhysicalCurrentDirectory();
  const ShortString physical_line =
      physical.empty() ? command_line : physical + "\\KESTO.EXE *";
  bool found = false;
  do {
    std::vector<ShortString> comments;
    ShortString command = ReadEntryLine(in, kWholeLine, &comments);
    if (IsComment(command)) {
      // The file ends in comment lines: they are copied, and no entry.
      for (const ShortString& c : comments) WriteLine(out, c);
      WriteLine(out, command);
      break;
    }
    std::vector<ShortString> between;
    ShortString name = ReadEntryLine(in, kWholeLine, &between);
    const bool name_is_comment = IsComment(name);
    if (name_is_comment) between.push_back(name);
    const bool matches = command == command_line || command == physical_line;
    found = found || matches;
    for (const ShortString& c : comments) WriteLine(out, c);
    if (!matches) WriteLine(out, command);
    for (const ShortString& c : between) WriteLine(out, c);
    if (!matches && !name_is_comment) WriteLine(out, name);
  } while (!AtEnd(in));
  if (!found) {
    CloseFile(in);
    CloseFile(out);
    return RemoveResult::kNotFound;  // the copy goes with the guard
  }
  // The old registry stays whole until the rename puts the copy in its place.
  ReplaceFile(out, in);
  return RemoveResult::kRemoved;
}
