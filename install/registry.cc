#include "install/registry.h"

#include <cstddef>
#include <limits>
#include <string>

#include "install/globals.h"
#include "install/outcome.h"
#include "output/pipe_write.h"
#include "output/tick_write.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "platform/file_lock.h"
#include "platform/host_fs.h"
#include "platform/io_error.h"
#include "platform/program_end.h"
#include "platform/whole_writes.h"

namespace {

// A name line is compared, and shown, within its first 80 characters.
constexpr std::size_t kListedLength = 80;
// The rewrite copies lines whole, however long.
constexpr std::size_t kWholeLine = std::numeric_limits<std::size_t>::max();

bool IsComment(const ShortString& line) {
  return !line.empty() && line[0] == ';';
}

// Reads the next line that is not a comment line into `line`, passing over
// the comment lines before it. At the end of the file a comment line is what
// is read.
void ReadEntryLine(DosFile& f, std::size_t limit, ShortString& line) {
  ReadLine(f, line, limit);
  while (IsComment(line) && !AtEnd(f)) ReadLine(f, line, limit);
}

// How often the rewrite copies a registry that another program changes
// meanwhile before it gives up.
constexpr int kCopyTries = 3;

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
    // The owner who runs this can keep the owner, but not a group it is
    // not a member of.
    if (obstacle.owner == AccountName(RunningAccount())) {
      PipeWriteLn("  |02not keep that group. Please run this as root.");
    } else {
      PipeWriteLn("  |02not keep that owner. Please run this as |15" +
                  obstacle.owner + "|02 or as root.");
    }
  }
  PipeWriteLn("  |02Nothing has been changed.");
}

}  // namespace

ShortString KestrovarCommandLine() { return HomeDir + "KESTO.EXE *"; }

void SayRegistryBusy() {
  PipeWriteLn(
      "|02Another program is changing |153RDPARTY.DAT |02right now, so "
      "nothing");
  PipeWriteLn("|02has been changed. Please try again in a moment.");
}

bool ScanRegistry(const ShortString& file_name) {
  DosFile f;
  {
    IoCheckingOff unchecked;
    OpenRead(f, file_name);
  }
  ConsoleWriteLn();
  PipeWriteLn("         |02Current List of IGM's");
  PipeWriteLn("       |10-=-=-=-=-=-=-=-=-=-=-=-=-");
  // The lines are read into the same strings again and again: a registry
  // can hold a million entries.
  ShortString command, name, listed;
  do {
    ReadEntryLine(f, kListedLength, command);
    ReadEntryLine(f, kListedLength, name);
    listed.assign(11, ' ');
    listed += name;
    TickWriteLn(listed);
    if (name == "Kestrovar") {
      CloseFile(f);
      return true;
    }
  } while (!AtEnd(f));
  CloseFile(f);
  return false;
}

void AppendRegistryEntry(const ShortString& file_name) {
  AppendUndo undo(file_name);
  AppendRegistryEntry(file_name, undo);
  undo.Commit();
}

void AppendRegistryEntry(const ShortString& file_name, AppendUndo& undo) {
  if (undo.code != 0) FailIo(undo.code, Where::current());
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
  SyncFile(f);
  CloseFile(f);
}

namespace {

enum class RewriteResult {
  kNotOpened,
  kRefused,
  kNotFound,
  kChanged,  ///< another program changed the registry while it was copied
  kReplaced,
  kReplacedUnsynced,
};

// One rewrite of the locked registry through its temporary copy.
RewriteResult RewriteLocked(const FileLock& lock, const ShortString& registry,
                            const ShortString& temporary, int* code) {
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
        SetOutcome(Outcome::kNotNow);
        ShowObstacle(obstacle);
        return RewriteResult::kRefused;
      }
      // Replacing the registry is refused where writing it is (a read-only
      // file, a read-only mount): found before anything is made.
      if (int refused = CheckWritable(registry); refused != 0)
        FailIo(refused, Where::current());
      // Without a registry there is nothing to copy: no temporary file is
      // made, which under a wrong directory would be left lying about.
      if (IoError() == 0) CreateTemporary(out, temporary, in);
    }
    if (int failed = TakeIoError(); failed != 0) {
      if (in.mode != DosFile::Mode::kClosed) CloseFile(in);
      TakeIoError();  // a failed close of the unread registry changes nothing
      *code = failed;
      return RewriteResult::kNotOpened;
    }
  }

  const ShortString command_line = KestrovarCommandLine();
  // An install made from this folder's physical path (not through the link
  // it was started from now) is this module's entry too.
  const ShortString physical = PhysicalCurrentDirectory();
  const ShortString physical_line =
      physical.empty() ? command_line : physical + "\\KESTO.EXE *";
  bool found = false;
  ShortString command, name;
  // Every line read goes into the copy as it stands, comment lines
  // included; only the lines of a matching entry are left out.
  StartCopy(in, out);
  do {
    ReadEntryLine(in, kWholeLine, command);
    // The file ends in comment lines: they are copied, and no entry.
    if (IsComment(command)) break;
    const bool matches = command == command_line || command == physical_line;
    if (matches) DropLine(in);
    found = found || matches;
    ReadEntryLine(in, kWholeLine, name);
    if (matches && !IsComment(name)) DropLine(in);
  } while (!AtEnd(in));
  EndCopy(in);
  // The copy goes on the disk first, which may take long, so that the look
  // below comes as close to the rename as it can.
  if (found) SyncFile(out);
  // Programs that do not take the lock (DOS programs under an emulator) may
  // have changed the registry all the same.
  const bool changed = !LockedFileUnchanged(lock);
  if (changed || !found) {
    CloseFile(in);
    CloseFile(out);
    // The copy goes with the guard.
    return changed ? RewriteResult::kChanged : RewriteResult::kNotFound;
  }
  // The old registry stays whole until the rename puts the copy in its place.
  {
    IoCheckingOff unchecked;
    ReplaceFile(out, in);
  }
  int failed = TakeIoError();
  if (failed == 0) return RewriteResult::kReplaced;
  // Only the sync of the folder comes after the rename.
  if (out.temporary_path.empty()) {
    *code = failed;
    return RewriteResult::kReplacedUnsynced;
  }
  FailIo(failed, Where::current());  // the old registry stays
  return RewriteResult::kNotOpened;
}

}  // namespace

RemoveResult RemoveRegistryEntry(const ShortString& dir, int* code) {
  const ShortString registry = dir + "3RDPARTY.DAT";
  const ShortString temporary = dir + kRegistryTemporary;
  int ignored = 0;
  if (code == nullptr) code = &ignored;
  *code = 0;
  for (int attempt = 0; attempt < kCopyTries; ++attempt) {
    FileLock lock;
    if (int failed = LockFile(lock, registry); failed != 0) {
      if (failed == kLockViolation) return RemoveResult::kBusy;
      *code = failed;
      return RemoveResult::kNotOpened;
    }
    switch (RewriteLocked(lock, registry, temporary, code)) {
      case RewriteResult::kNotOpened:
        return RemoveResult::kNotOpened;
      case RewriteResult::kRefused:
        return RemoveResult::kRefused;
      case RewriteResult::kNotFound:
        return RemoveResult::kNotFound;
      case RewriteResult::kChanged:
        continue;
      case RewriteResult::kReplaced:
        return RemoveResult::kRemoved;
      case RewriteResult::kReplacedUnsynced:
        return RemoveResult::kRemovedUnsynced;
    }
  }
  return RemoveResult::kBusy;
}
