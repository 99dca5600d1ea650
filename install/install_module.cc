#include "install/install_module.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dos/dos_files.h"
#include "dos/dos_names.h"
#include "dos/dos_path_check.h"
#include "dos/file_lock.h"
#include "dos/host_fs.h"
#include "dos/whole_writes.h"
#include "editor/edit_line.h"
#include "install/globals.h"
#include "install/install_record.h"
#include "install/module_folder.h"
#include "install/outcome.h"
#include "install/registry.h"
#include "install/registry_check.h"
#include "output/pipe_write.h"
#include "output/screens.h"
#include "output/text_layout.h"
#include "runtime/cp437.h"
#include "runtime/error_text.h"
#include "runtime/io_error.h"
#include "term/console.h"
#include "term/tty.h"

namespace {

constexpr const char* kAnnouncement[] = {
    "`.                `0C`2ome train and improve your skills at the",
    "`.                   new `0K`2estrovar!",
    "`.                                `2-`0=`2-`0=`2-`0=`2-",
};

// A directory deeper than the host's lines can name would be cut and a wrong
// path written into the registry; say so and write nothing instead.
bool HomeDirFits() {
  if (HomeDir.size() <= kLongestHomeDir) return true;
  SetOutcome(Outcome::kUnusable);
  PipeWriteLn("|04Problem: |02the path of this directory is too long.");
  PipeWriteLn(
      "|02LORD's |153RDPARTY.DAT |02takes lines of at most 255 "
      "characters, so the");
  PipeWriteLn("|02directory of the module may have at most " +
              std::to_string(kLongestHomeDir) + " characters; it has " +
              std::to_string(HomeDir.size()) + ".");
  PipeWriteLn(
      "|02Nothing has been written. Please move the module's files to "
      "a shorter path.");
  return false;
}

// A name as the screen can show it: a control character would act on the
// screen, and a "|" must not start a colour code.
void WriteName(std::string_view cp437) {
  std::string shown(cp437);
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  SetForeground(15);
  ConsoleWrite(shown);
  SetForeground(2);
}

// LORD runs the module, and the module reads its record, under DOS: a folder
// DOS can't use would make an install that reports success and never runs.
bool DosCanUse(const DosFolderCheck& check, bool module_folder) {
  if (check.ok()) return true;
  SetOutcome(Outcome::kUnusable);
  PipeWrite(module_folder ? "|04Problem: |02the module's folder "
                          : "|04Problem: |02the LORD folder ");
  if (check.fault == DosPathFault::kOnNoDrive ||
      check.fault == DosPathFault::kUnknownDrive) {
    if (check.fault == DosPathFault::kOnNoDrive) {
      WriteName(ShownOnScreen(check.host_folder));
      PipeWriteLn(" lies on no drive.");
    } else {
      WriteName(check.folder);
      PipeWriteLn(" is on a drive that no setting names.");
    }
    PipeWriteLn("|02The drives DOS has here:");
    for (const DriveSetting& d : Drives()) {
      PipeWrite(std::string("|02  ") + d.drive + ": ");
      WriteName(ShownOnScreen(d.folder));
      PipeWriteLn(d.source.empty() ? " (no drive setting: the host's root)"
                                   : " (" + d.source + ")");
    }
    PipeWriteLn(
        "|02Set KESTO_DRIVE_C ... KESTO_DRIVE_Z, or name the emulator's "
        "DOSBox");
    PipeWriteLn(
        "|02configuration with --dosbox-conf, so that the drives are the "
        "ones it mounts.");
  } else {
    PipeWrite("|02");
    WriteName(check.folder);
    PipeWriteLn(" can't be used by DOS:");
    PipeWrite("|02(");
    WriteName(ShownOnScreen(check.host_folder));
    PipeWriteLn(" on this host)");
    PipeWrite("|02");
    for (const std::string& line :
         WrapWords(ShownOnScreen(check.reason) + ".", 79))
      ConsoleWriteLn(line);
    if (check.fault == DosPathFault::kCaseTwin) {
      PipeWriteLn("|02Please rename one of the two.");
    } else if (module_folder) {
      PipeWriteLn(
          "|02Please rename it to an 8.3 name such as KESTO, or make an "
          "8.3-named link");
      PipeWriteLn("|02to it and start the program from the link.");
    } else {
      PipeWriteLn(
          "|02Please rename it to an 8.3 name such as LORD, or make an "
          "8.3-named link");
      PipeWriteLn("|02to it and enter the link's path.");
    }
  }
  PipeWriteLn("|02Nothing has been written.");
  return false;
}

// A problem that stops the install before anything is written. The text is
// shown as it is: it may quote lines of the host's files.
void SayNothingWritten(const std::string& text) {
  PipeWriteLn("|04Problem:");
  PipeWrite("|02");
  for (const std::string& line : WrapWords(text, 79)) ConsoleWriteLn(line);
  PipeWriteLn("|02Nothing has been written.");
}

// DOS opens and runs files only by names up to a length: a longer command
// line or LORD folder would install and never run.
bool DosNamesFit(const std::string& lord_dir) {
  std::string text;
  if (std::string why = DosNameTooLong(HomeDir + "KESTO.EXE", true);
      !why.empty()) {
    text = "The module's command line can't be run: " + why +
           ". Please move the module's files to a shorter path.";
  } else if (std::string why =
                 DosNameTooLong(lord_dir + kLongestLordFile, false);
             !why.empty()) {
    text = "LORD's files can't be opened: " + why +
           ". Please move LORD to a shorter path.";
  } else {
    return true;
  }
  SetOutcome(Outcome::kUnusable);
  SayNothingWritten(text);
  return false;
}

void SayCannotWrite(const std::string& name, int code) {
  SayNothingWritten(name + " can't be written: " + DosErrorWithCode(code) +
                    ".");
}

// A file of more than one hard link is one file under several names: a
// change to it would change them all, or split them.
bool RefuseHardLinks(const std::string& name, unsigned long links,
                     const char* change) {
  SetOutcome(Outcome::kHardLinked);
  SayNothingWritten(name + " has " + std::to_string(links) + " hard links; " +
                    change + ".");
  return false;
}

// The hard links of the file `name` as it opens for reading; 0 when it
// doesn't.
unsigned long HardLinksOf(const ShortString& name) {
  DosFile f;
  IoCheckingOff unchecked;
  OpenRead(f, name);
  const unsigned long links =
      TakeIoError() == 0 ? ReplaceObstacleOf(f).links : 0;
  return links;
}

// The registry can't be changed safely now; false, for the caller to return.
bool RefuseRegistryNow(const ShortString& registry, int code) {
  SetOutcomeError(code, registry);
  SayCannotWrite(registry, code);
  TheRunReport().next.push_back(HostPath(registry) +
                                " can't be written: " + DosErrorText(code));
  return false;
}

// LORD runs KESTO.EXE from this folder: an entry for a folder without it
// would install a module that never starts.
bool ModuleProgramHere() {
  if (!FindFile("KESTO.EXE").empty() && CanOpenText("KESTO.EXE")) return true;
  SetOutcome(Outcome::kNoModuleProgram);
  const std::string host = HostFolder(CurrentDirectory());
  SayNothingWritten("KESTO.EXE is not in this folder (" + ShownOnScreen(host) +
                    "). Start this program from the module's folder.");
  TheRunReport().next.push_back(
      "cd to the folder that holds KESTO.EXE and run kestocfg there; " + host +
      " has none");
  return false;
}

// One module folder, one LORD: the record here is the only way back to an
// install, so it must not be written over while the LORD folder it names
// still holds this folder's entry.
bool NoOtherLordHoldsTheEntry() {
  std::string bytes;
  if (ReadWholeFile("KESTO.CFG", &bytes) != 0 || bytes.size() < kRecordSize)
    return true;
  Record r{};
  std::copy(bytes.begin(), bytes.begin() + kRecordSize, r.begin());
  const std::string other = WithBackslash(DecodeConfig(r).LordDir);
  if (SameDosFolder(other, LordDir)) return true;
  bool holds = false;
  if (HoldsKestrovarEntry(other, ThisFolderCommandLines(), &holds) != 0 ||
      !holds)
    return true;
  SetOutcome(Outcome::kOtherLordHolds);
  const std::string host = HostFolder(other);
  SayNothingWritten("Kestrovar is installed from this folder in " + other +
                    " (" + ShownOnScreen(host) +
                    "), whose 3RDPARTY.DAT still holds its entry. Please "
                    "uninstall it there first (kestocfg --uninstall).");
  TheRunReport().next.push_back(
      "KESTO.CFG here names " + Cp437ToUtf8(other) + " (" + host + "): run " +
      KestocfgCommand({"--uninstall"}) + " first, then install again");
  return false;
}

// A record the install writes, as it was before: a file, a link, or none.
struct SavedRecord {
  ShortString name;
  bool existed = false;
  std::string bytes;
  std::optional<SymbolicLink> link;
};

// A record's name as the messages give it: in full.
std::string ShownRecord(const ShortString& name) {
  return name.front() == '\\' || name.find(':') != std::string::npos
             ? std::string(name)
             : std::string(HomeDir + name);
}

// Notes what the record `name` is now, so that it can be put back: the
// bytes of a file (read from the one open, never through a link), or the
// link that stands there, which is replaced as a name. 0 or the DOS code.
int NoteRecord(const ShortString& name, SavedRecord* saved,
               unsigned long* links, ReplaceObstacle::Kind* obstacle) {
  *links = 1;
  if (IsSymbolicLink(name)) {
    saved->existed = true;
    saved->link.emplace();
    return ReadSymbolicLink(name, &*saved->link);
  }
  // Read-only or not a file: the rename would be refused after the work
  // had begun.
  int code = CheckWritable(name);
  saved->existed = code != kFileNotFound;
  if (!saved->existed) return 0;
  if (code != 0) return code;
  DosFile f;
  IoCheckingOff unchecked;
  OpenReadUnlinked(f, name);
  code = TakeIoError();
  if (code == 0) code = ReadToEnd(f.fd(), 0, &saved->bytes);
  if (code == 0) {
    // The rewrite would be refused for a record it cannot copy whole.
    const ReplaceObstacle found = ReplaceObstacleOf(f);
    *links = found.links;
    *obstacle = found.kind;
    if (found.kind != ReplaceObstacle::Kind::kNone) code = kAccessDenied;
  }
  return code;
}

// Checks that the record `name` can be written, and notes what it holds
// now; false, with the problem shown, when it can't.
bool CheckRecord(const ShortString& name, SavedRecord* saved) {
  saved->name = name;
  unsigned long links = 1;
  ReplaceObstacle::Kind obstacle = ReplaceObstacle::Kind::kNone;
  int code = NoteRecord(name, saved, &links, &obstacle);
  if (links > 1)
    return RefuseHardLinks(ShownRecord(name), links,
                           "replacing it would split them");
  if (code == 0) {
    // The folder must take a new file beside the record.
    const std::string temporary = NameBeside(name, kRecordTemporary);
    DosFile f;
    TemporaryGuard erased(f);
    IoCheckingOff unchecked;
    CreateLoneTemporary(f, temporary, name);
    code = TakeIoError();
  }
  if (code == 0) return true;
  SetOutcomeError(code, name);
  if (obstacle == ReplaceObstacle::Kind::kOwner)
    SetOutcome(Outcome::kOwnerNotKept);
  SayCannotWrite(ShownRecord(name), code);
  TheRunReport().next.push_back(
      HostPath(name) + " can't be written: " + DosErrorText(code) + "; " +
      KestocfgCommand({"--check", Cp437ToUtf8(LordDir)}) +
      " names what stands in the way");
  return false;
}

// What the install changes, put back unless it went through: the registry
// cut back to its old length, the records it made removed, those it
// replaced put back. So after any failure the install can simply be run
// again.
struct InstallUndo {
  std::vector<SavedRecord> records;
  std::unique_ptr<AppendUndo> registry;
  bool committed = false;

  InstallUndo() = default;
  InstallUndo(const InstallUndo&) = delete;
  InstallUndo& operator=(const InstallUndo&) = delete;
  ~InstallUndo() {
    if (!committed) Undo();
  }
  void Commit() {
    committed = true;
    if (registry) registry->Commit();
  }
  void Undo() {
    committed = true;
    IoCheckingOff unchecked;
    // The entry first: the records alone install nothing.
    if (registry) {
      registry->Undo();
      registry->Commit();
    }
    for (auto r = records.rbegin(); r != records.rend(); ++r) {
      if (r->link) {
        PutSymbolicLink(r->name, *r->link);
      } else if (r->existed) {
        WriteWholeFile(r->name, NameBeside(r->name, kRecordTemporary),
                       r->bytes);
      } else {
        EraseQuietly(r->name);
      }
    }
    TakeIoError();
  }
};

// Kestrovar is listed already: the STOP screen.
void SayAlreadyInstalled(const ShortString& registry) {
  SetOutcome(Outcome::kAlreadyInstalled);
  TheRunReport().next.push_back(
      HostPath(registry) + " lists Kestrovar already: " +
      KestocfgCommand({"--check", Cp437ToUtf8(LordDir)}) +
      " tells whose entry it is and how to take it out");
  ConsoleWriteLn();
  PipeWriteLn("                 |15STOP!!!!!!!!!!!");
  PipeWriteLn("               |10-=-=-=-=-=-=-=-=-=-");
  ConsoleWriteLn();
  PipeWriteLn("     |02   The  Kestrovar  is  already");
  PipeWriteLn("     installed on your system.  Please uninstall");
  PipeWriteLn("     it before you use this option again.");
  ConsoleWriteLn();
}

// Locks the registry for the install; false, with the problem shown, when
// it can't be or must not be changed now.
bool LockRegistry(const ShortString& registry, FileLock& lock) {
  if (int code = LockFile(lock, registry, LockWaitMs(), PauseForLock);
      code != 0) {
    if (code != kLockViolation) return RefuseRegistryNow(registry, code);
    SetOutcome(Outcome::kNotNow);
    SayRegistryBusy();
    return false;
  }
  // Nothing of a file of more than one hard link is read or shown: under
  // this name may stand another's file that the running account can read.
  if (lock.locked.st_nlink > 1)
    return RefuseHardLinks(registry, lock.locked.st_nlink,
                           "appending to it would change it under every "
                           "other name too");
  return true;
}

// The checks between the listing and the writes: the folders, the module's
// program, another LORD's entry, and whether LORD would read the new entry
// (from what the listing's reading `pass` of `locked` found). False, with
// the problem shown, when the install must not go on; *lord_dir gets the
// LORD folder's check.
bool FitForTheEntry(const ShortString& registry, RegistryBytes& locked,
                    const RegistryPass& pass, RegistryReading* reading,
                    DosFolderCheck* lord_dir) {
  ConsoleWriteLn();
  if (!HomeDirFits()) return false;
  *lord_dir = CheckDosFolder(LordDir);
  if (!DosCanUse(CheckDosFolder(HomeDir), true) ||
      !DosCanUse(*lord_dir, false) || !DosNamesFit(lord_dir->dos_path))
    return false;
  if (!ModuleProgramHere() || !NoOtherLordHoldsTheEntry()) return false;

  // LORD must read the new lines as Kestrovar's entry, or the install would
  // report success for an entry nobody sees.
  if (int code = JudgeRegistry(locked, KestrovarCommandLine(), pass, reading);
      code != 0)
    return RefuseRegistryNow(registry, code);
  if (reading->entry_readable) return true;
  SetOutcome(Outcome::kUnusable);
  SayNothingWritten(reading->blocking
                        ? FindingText(*reading->blocking)
                        : "LORD would not read the new lines of 3RDPARTY.DAT "
                          "as the entry of the Kestrovar.");
  return false;
}

// Notes both install records as they are now into `undo`; false, with the
// problem shown, when one can't be written.
bool NoteRecords(InstallUndo& undo) {
  for (const ShortString& name :
       {LordDir + "KESTO.CFG", ShortString("KESTO.CFG")}) {
    SavedRecord saved;
    if (!CheckRecord(name, &saved)) {
      undo.Commit();  // nothing written yet: nothing to take back
      return false;
    }
    undo.records.push_back(std::move(saved));
  }
  return true;
}

// Reads the entry just appended back as LORD will, from the file written to,
// from `from` on; false, with everything taken back and the sysop told, when
// it isn't there.
bool ReadsBack(InstallUndo& undo, std::uint64_t from) {
  bool holds = false;
  DescriptorBytes back(undo.registry->file.fd());
  int code = HoldsEntry(back, KestrovarCommandLine(), &holds, from);
  if (code == 0 && holds) return true;
  undo.Undo();
  SetOutcome(Outcome::kUnusable);
  PipeWriteLn("|04Problem:");
  PipeWriteLn(
      "|02The new entry could not be read back from |153RDPARTY.DAT|02, so "
      "the install");
  PipeWriteLn("|02has been taken back. Nothing has been changed.");
  return false;
}

// The part of the install that holds the registry's lock: the list of
// modules, the checks, and the writes with the registry entry last, as the
// point where the install counts as done. It shows its problems but never
// waits for a key, so that the lock is not held while the sysop reads. True
// when Kestrovar is installed.
bool Register(const ShortString& install_date) {
  const ShortString registry = LordDir + "3RDPARTY.DAT";
  FileLock lock;
  if (!LockRegistry(registry, lock)) return false;
  // The listing and the check before writing read the locked file once.
  DescriptorBytes locked(lock.fd);
  RegistryPass pass;
  if (ListRegistry(locked, KestrovarCommandLine(), &pass)) {
    SayAlreadyInstalled(registry);
    return false;
  }
  RegistryReading reading;
  DosFolderCheck lord_dir;
  if (!FitForTheEntry(registry, locked, pass, &reading, &lord_dir))
    return false;

  // The entry goes to the very file locked, checked and read.
  auto registry_undo = std::make_unique<AppendUndo>(lock.fd);
  if (registry_undo->code != 0)
    return RefuseRegistryNow(registry, registry_undo->code);
  const ShortString news = LordDir + "lognow.txt";
  if (unsigned long links = HardLinksOf(news); links > 1)
    return RefuseHardLinks(news, links,
                           "the announcement would go to every other name "
                           "of it too");
  InstallUndo undo;
  if (!NoteRecords(undo)) return false;
  {
    // The records are read by programs that don't run in this folder, so
    // they hold the LORD folder as DOS names it from anywhere; the field
    // offers it again as it was typed. The record goes where the folder was
    // held and checked, under the name typed: another spelling of it would
    // be looked up by its path again.
    const ConfigRecord record{Short(lord_dir.dos_path), HomeDir, install_date};
    SaveConfig(LordDir + "KESTO.CFG", record);
    SaveConfig("KESTO.CFG", record);
  }
  // A signal that ends the program counts until the entry is written.
  EndIfSignalled();
  undo.registry = std::move(registry_undo);
  // While the file to be written is as the check read it, its lines up to
  // where the check last stood between two entries are as the check saw
  // them, so the read-back need only read on from there.
  std::uint64_t read_back_from = 0;
  if (FileSeen now;
      SeeFile(undo.registry->file.fd(), &now) == 0 && now == locked.seen)
    read_back_from = reading.whole_pairs_at;
  AppendRegistryEntry(*undo.registry);
  if (!ReadsBack(undo, read_back_from)) return false;
  undo.Commit();
  RunReport& report = TheRunReport();
  report.done.push_back("registered " + Cp437ToUtf8(KestrovarCommandLine()) +
                        " as Kestrovar in " + HostPath(registry));
  for (const SavedRecord& r : undo.records)
    report.done.push_back("wrote the install record " + HostPath(r.name));
  return true;
}

void Announce() {
  const ShortString news = LordDir + "lognow.txt";
  // A news file that cannot be noted (missing, say) is left out, as one
  // that does not open.
  AppendUndo undo(news);
  int code = undo.code;
  if (code == 0) {
    IoCheckingOff unchecked;
    undo.OpenAppend();
    code = TakeIoError();
  }
  if (code != 0) {
    // The menu leaves the news out without a word; a script is told.
    RunReport& report = TheRunReport();
    if (code == kFileNotFound) {
      report.done.push_back("no announcement: there is no " + HostPath(news));
    } else {
      report.warnings.push_back("the install is done, but " + HostPath(news) +
                                " can't be written (" + DosErrorText(code) +
                                "), so nothing was announced");
      if (report.warning_outcome == Outcome::kDone)
        report.warning_outcome = Outcome::kNotAnnounced;
    }
    return;
  }
  DosFile& f = undo.append;
  // The news must not run on from a last line that has no line end.
  if (!AtLineStart(f)) WriteLine(f, "");
  for (const char* line : kAnnouncement) WriteLine(f, line);
  undo.CloseAppend();
  undo.Commit();
  TheRunReport().done.push_back("announced Kestrovar in " + HostPath(news));
  ConsoleWriteLn();
  PipeWriteLn(
      "|02 Announcing the |15Kestrovar |02in the daily "
      "happenings.........|10Done.");
}

}  // namespace

namespace {

// The install screen's question for the LORD folder: LordDir becomes the
// folder typed, upper case and with a backslash at its end.
void AskLordDir() {
  DrawHeader("Kestrovar Installation");
  ConsoleWriteLn();
  PipeWriteLn("|02Please enter the path to your main LORD directory:|10");
  PipeWrite("|10Directory: ");
  SetForeground(15);
  SetBackground(1);
  for (int i = 0; i < 60; ++i) ConsoleWrite("_");
  char exit_key = 0;  // every key that ends the field goes on alike
  LordDir = UpString(EditLine(12, 7, LordDir, " ", "", 70, -1,
                              CharRange(33, 255), true, exit_key));
  PipeWrite("|16");
  if (LordDir.empty() || LordDir.back() != '\\')
    LordDir = Short(LordDir + "\\");
  ConsoleWriteLn();
}

// True when LORD.EXE, LORD.DAT and 3RDPARTY.DAT open in LordDir; else the
// screen that says which folder is wrong, or why it can't be read.
bool LordFilesHere() {
  bool found = true;
  int unlisted = 0;
  for (const char* name : {"LORD.EXE", "LORD.DAT", "3RDPARTY.DAT"}) {
    const int code = TextOpenCode(LordDir + name);
    if (code != 0) {
      found = false;
      // Out of descriptors or memory: the file may well be there.
      unlisted = code == kTooManyOpenFiles || code == kNotEnoughMemory
                     ? code
                     : FolderListingCode(LordDir + name);
      break;
    }
  }
  if (found) return true;
  // A folder that could not be read is no sign of the wrong directory.
  if (unlisted != 0) {
    SetOutcomeError(unlisted);
    SayNothingWritten("The folder " + LordDir +
                      " can't be read: " + DosErrorWithCode(unlisted) + ".");
    return false;
  }
  SetOutcome(Outcome::kNotLordFolder);
  TheRunReport().next.push_back(
      HostFolder(LordDir) +
      " holds no LORD game: name the folder that holds LORD.EXE, LORD.DAT "
      "and 3RDPARTY.DAT (" +
      KestocfgCommand({"--check", Cp437ToUtf8(LordDir)}) +
      " tells which is missing)");
  for (const char* name : {"LORD.EXE", "LORD.DAT", "3RDPARTY.DAT"}) {
    PipeWriteLn(std::string("|02File NOT found.....|15") + name + "|02");
    Wait(500);
  }
  ConsoleWriteLn();
  PipeWriteLn("|02It appears that |15" + LordDir +
              "|02 is not the right directory!");
  PipeWriteLn("|02Please try again.");
  return false;
}

}  // namespace

void InstallModule() {
  const ShortString install_date = Short(TodayString(), 15);
  AskLordDir();
  // From here on the install works in the folder found now, whatever its
  // path names later.
  const FolderHold lord_folder(LordDir);
  if (!LordFilesHere() || !Register(install_date)) {
    MorePrompt();
    return;
  }
  PipeWriteLn(
      "|02 Adding lines to the |153RDPARTY.DAT |02file..........|10Done.");
  ConsoleWriteLn();
  PipeWriteLn("|02 Saving |15KESTO.CFG |02file..........|10Done.");
  ConsoleWriteLn();

  PipeWriteLn("  |02Would you like to announce The Kestrovar in the");
  PipeWrite("  daily happenings? |10[|15Y|10] |15");
  char answer = YesNoKey();
  if (answer == 13) answer = 'Y';
  ConsoleWrite(std::string(1, answer));
  ConsoleWriteLn();
  if (answer == 'Y') {
    Announce();
  } else {
    ConsoleWriteLn();
  }
  PipeWriteLn("|15Installation Complete!  |02The Kestrovar has been installed");
  PipeWriteLn("into your lord game.  Enjoy!");
  ConsoleWriteLn();
  MorePrompt();
}
