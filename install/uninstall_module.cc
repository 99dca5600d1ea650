#include "install/uninstall_module.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "dos/dos_files.h"
#include "dos/dos_names.h"
#include "dos/dos_path_check.h"
#include "dos/file_lock.h"
#include "dos/medium.h"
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
#include "runtime/program_end.h"
#include "term/console.h"

namespace {

constexpr const char* kModuleFiles[] = {
    "FILE_ID.DIZ", "HISTORY.DOC",  "DESC.SDI",  "KESTO.DOC",   "KESTO.USR",
    "KESTO.EXE",   "KESTOCFG.EXE", "KESTO.ERR", "UPGRADE.DOC",
};

// The answer to a question, echoed; Enter echoes as the carriage return it
// is, which only takes the cursor to column 1.
char AnswerKey() {
  char key = YesNoKey();
  ConsoleWrite(std::string(1, key));
  return key;
}

// Erases the record `name` if it opens, the very file that opened; nothing
// is shown either way.
bool EraseRecord(const ShortString& name) {
  const std::string host = HostPath(name);  // by its name before it goes
  if (!EraseWhenReadable(name)) return false;
  TheRunReport().done.push_back("erased " + host);
  return true;
}

void ReportRemoved(const std::vector<std::string>& removed,
                   const ShortString& registry) {
  for (const std::string& line : removed)
    TheRunReport().done.push_back("removed the entry " + Cp437ToUtf8(line) +
                                  " from " + HostPath(registry));
}

// The install record `name`, when it is one whole.
std::optional<ConfigRecord> RecordIn(const ShortString& name) {
  std::string bytes;
  IoCheckingOff unchecked;
  if (ReadWholeFile(name, &bytes) != 0 || bytes.size() < kRecordSize)
    return std::nullopt;
  Record r{};
  std::copy(bytes.begin(), bytes.begin() + kRecordSize, r.begin());
  return DecodeConfig(r);
}

// True when the registry of `dir` holds the entry of record `record`, or one
// of this folder's; `code` gets the DOS code of a registry that can't be
// read.
bool EntryStands(const std::string& dir, const ConfigRecord& record,
                 int* code) {
  IoCheckingOff unchecked;
  std::vector<std::string> lines = ThisFolderCommandLines();
  lines.push_back(WithBackslash(record.ModuleDir) + "KESTO.EXE *");
  bool holds = false;
  *code = HoldsKestrovarEntry(dir, lines, &holds);
  return holds;
}

// What to do after the registry the record here names could not be changed.
void SayWhatNext(int code) {
  const std::string registry = HostPath(LordDir + "3RDPARTY.DAT");
  RunReport& report = TheRunReport();
  report.next.push_back(registry + " can't be changed: " + DosErrorText(code));
  if (code == kFileNotFound || code == kPathNotFound) {
    if (std::optional<ConfigRecord> here = RecordIn("KESTO.CFG"))
      if (std::optional<EntryUnderThisMap> moved =
              FindEntryUnderThisMap(*here, HomeDir))
        report.next.push_back(
            "installed under another drive map, its entry stands in " +
            Cp437ToUtf8(moved->lord_dir) + " under this one: " +
            KestocfgCommand({"--uninstall", "--lord-dir",
                             Cp437ToUtf8(moved->lord_dir), "--command-line",
                             Cp437ToUtf8(moved->command_line)}) +
            " takes it out");
    report.next.push_back(
        "if the drive map is wrong, set it as the DOS emulator mounts (" +
        KestocfgCommand({"--check"}) + " shows the one in use)");
    report.next.push_back(
        "if the LORD folder has moved: " +
        KestocfgCommand({"--uninstall", "--lord-dir", "NEW-LORD-DIR"}));
    report.next.push_back("if it is gone: " +
                          KestocfgCommand({"--uninstall", "--forget"}));
  }
}

// The registry is looked for where the record here says only when the
// record opens; when it doesn't, that is the likelier cause to name.
void SayIfRecordUnread() {
  DosFile f;
  IoCheckingOff unchecked;
  OpenRecords(f, "kesto.cfg");
  const int code = TakeIoError();
  if (code == 0) {
    CloseFile(f);
    TakeIoError();
    return;
  }
  PipeWriteLn("|15KESTO.CFG |02here can't be opened for reading and writing: " +
              DosErrorWithCode(code) + ",");
  PipeWriteLn("so the LORD folder it names was not used.");
}

constexpr char kNoLordFolderAsWritten[] =
    "names no LORD folder as the install writes it (a drive letter and DOS "
    "names)";

// The record here is not one to uninstall by: `why` says so after its name.
// Nothing has been read from it that is used or shown, nor changed.
void RefuseRecordHere(const std::string& why) {
  SetOutcome(Outcome::kFileError);
  const std::string head = "Problem: KESTO.CFG ";
  const std::vector<std::string> lines =
      WrapWords(head + "here " + why + ".", 79);
  PipeWriteLn("|04Problem: |15KESTO.CFG |02" +
              lines.front().substr(head.size()));
  for (std::size_t i = 1; i < lines.size(); ++i) PipeWriteLn("|02" + lines[i]);
  PipeWriteLn("|02Please remove it by hand. Nothing has been changed.");
  TheRunReport().next.push_back(HostPath("KESTO.CFG") + " " + why +
                                ": remove it by hand");
}

}  // namespace

bool FileInHomeDir(const ShortString& file_name) {
  return !FindFile(file_name).empty();
}

void RemoveModuleFile(const ShortString& file_name) {
  // A file in a folder that could not be read may be there all the same.
  if (!FileInHomeDir(file_name) && FolderListingCode(file_name) == 0) return;
  PipeWrite("|02Removing |15" + file_name + "|02......");
  const std::string host = HostPath(file_name);  // by its name before it goes
  DosFile f;
  {
    IoCheckingOff unchecked;
    // A link or a device goes as a name, never opened or followed.
    if (IsRegularFile(file_name)) {
      OpenRead(f, file_name);
      CloseFile(f);
    }
    EraseFile(file_name);
  }
  if (const int code = TakeIoError(); code == 0) {
    PipeWriteLn("|10Done.");
    TheRunReport().done.push_back("erased " + host);
  } else {
    PipeWriteLn("|04Error!|02");
    TheRunReport().warnings.push_back(
        host + " can't be erased: " + DosErrorText(code));
  }
}

namespace {

// True when this folder holds a record to uninstall by; otherwise says why
// not, after the header.
bool FoundRecordHere() {
  if (FileInHomeDir("kesto.cfg")) return true;
  // A folder that could not be read is no sign of a module not installed.
  if (int unlisted = FolderListingCode("kesto.cfg"); unlisted != 0) {
    SetOutcomeError(unlisted);
    PipeWriteLn("|04Problem: |02this folder can't be read: " +
                DosErrorWithCode(unlisted) + ".");
    PipeWriteLn("|02Nothing has been changed.");
    ConsoleWriteLn();
    MorePrompt();
    return false;
  }
  SetOutcome(Outcome::kNotInstalledHere);
  TheRunReport().next.push_back(
      "there is no KESTO.CFG in " + HostFolder(CurrentDirectory()) +
      ": start kestocfg in the module's folder, or take its entry out of a "
      "LORD folder with " +
      KestocfgCommand({"--uninstall", "--lord-dir", "LORD-DIR"}));
  PipeWrite("|02");
  PipeWrite(CenterText("You haven't installed the Kestrovar"));
  PipeWrite(CenterText("yet, so it's impossible to uninstall it!"));
  ConsoleWriteLn();
  MorePrompt();
  return false;
}

// Loads the record here; false, after saying why, when it is not one to
// uninstall by.
bool LoadedRecordHere() {
  unsigned long links = 1;
  switch (LoadConfig(&links)) {
    case RecordLoad::kLoaded:
    case RecordLoad::kNotOpened:
      return true;
    case RecordLoad::kHardLinked:
    case RecordLoad::kNoDosFolder:
      RefuseRecordHere(links > 1 ? "has " + std::to_string(links) +
                                       " hard links: it may be another's "
                                       "file, so it was not read"
                                 : kNoLordFolderAsWritten);
      ConsoleWriteLn();
      MorePrompt();
      return false;
  }
  return true;
}

// Takes this folder's entry out of the LORD folder's registry; false, after
// saying why, when the uninstall goes no further.
bool TookEntryOut() {
  PipeWrite("|02Searching |153RDPARTY.DAT |02for lines to remove...");
  int code = 0;
  std::vector<std::string> removed;
  switch (RemoveRegistryEntries(LordDir, {ThisFolderCommandLines(), false},
                                &code, &removed)) {
    case RemoveResult::kNotOpened:
      ConsoleWriteLn();
      SetOutcomeError(code, LordDir + "3RDPARTY.DAT");
      PipeWriteLn("|153RDPARTY.DAT |02can't be changed here: " +
                  DosErrorWithCode(code) + ".");
      SayIfRecordUnread();
      SayWhatNext(code);
      MorePrompt();
      return false;
    case RemoveResult::kBusy:
      ConsoleWriteLn();
      SetOutcome(Outcome::kNotNow);
      SayRegistryBusy();
      MorePrompt();
      return false;
    case RemoveResult::kRefused:
      MorePrompt();
      return false;
    case RemoveResult::kNotFound:
      SetOutcome(Outcome::kEntryNotFound);
      TheRunReport().next.push_back(
          HostPath(LordDir + "3RDPARTY.DAT") +
          " holds no entry of this folder; the records stay: " +
          KestocfgCommand({"--uninstall", "--forget"}) + " erases them");
      PipeWriteLn("|04Problem:");
      ConsoleWriteLn();
      PipeWriteLn(
          "  |02The correct lines in the 3RDPARTY.DAT file weren't found.");
      PipeWriteLn("You will need to remove them manually.");
      MorePrompt();
      return false;
    case RemoveResult::kRemoved:
      PipeWriteLn("..|10Done.");
      ReportRemoved(removed, LordDir + "3RDPARTY.DAT");
      return true;
    case RemoveResult::kRemovedUnsynced:
      PipeWriteLn("..|10Done.");
      ReportRemoved(removed, LordDir + "3RDPARTY.DAT");
      PipeWriteLn(
          "|043RDPARTY.DAT was changed, but the folder could not be synced: "
          "code " +
          std::to_string(code) + ".");
      return true;
  }
  return true;
}

}  // namespace

void UninstallModule() {
  DrawHeader("Kestrovar Uninstall");
  if (!FoundRecordHere()) return;
  ConsoleWriteLn();
  PipeWrite(
      "|02Are you sure you want to uninstall The Kestrovar|10 "
      "[|15N|10]|02?|15 ");
  char answer = AnswerKey();
  ConsoleWriteLn();
  ConsoleWriteLn();
  if (answer != 'Y') return;
  if (!LoadedRecordHere()) return;
  // From here on the uninstall works in the LORD folder found now, whatever
  // its path names later; the module's folder is the program's own.
  const FolderHold lord_folder(LordDir);
  if (!TookEntryOut()) return;
  if (EraseRecord("kesto.cfg")) {
    PipeWriteLn("|02Removing |15KESTO.CFG|02...............|10Done.");
    MorePrompt();
    // The old registry's pages are freed while nobody waits for it.
    CloseKeptLocks();
  }
  EraseRecord(LordDir + "kesto.cfg");

  ConsoleWriteLn();
  PipeWriteLn("|02Do you want to remove all other files related to");
  PipeWriteLn("the Kestrovar now?  This icludes EXE's,");
  PipeWriteLn("DOC's, DAT's, etc.");
  PipeWrite("Please Choose |10[|15N|10]|02?|15 ");
  answer = AnswerKey();
  CloseKeptLocks();
  ConsoleWriteLn();
  if (answer != 'Y') return;
  for (const char* name : kModuleFiles) RemoveModuleFile(name);
  EndProgram(10);
}

void UninstallFrom(const ShortString& lord_dir,
                   const std::optional<std::string>& command_line) {
  LordDir = Short(WithBackslash(UpString(lord_dir)));
  // The LORD folder found now is the one worked in, whatever its path names
  // later.
  const FolderHold lord_folder(LordDir);
  const ShortString registry = LordDir + "3RDPARTY.DAT";
  EntryMatch match{ThisFolderCommandLines(), false};
  if (command_line) match = {{*command_line}, true};
  int code = 0;
  std::vector<std::string> removed;
  switch (RemoveRegistryEntries(LordDir, match, &code, &removed)) {
    case RemoveResult::kNotOpened:
      SetOutcomeError(code, registry);
      PipeWriteLn("|04Problem: |15" + HostPath(registry) +
                  " |02can't be changed: " + DosErrorWithCode(code) + ".");
      if (code == kFileNotFound || code == kPathNotFound)
        TheRunReport().next.push_back(
            "name the LORD folder that holds 3RDPARTY.DAT, as DOS names it "
            "under the drive map in use (" +
            KestocfgCommand({"--check"}) + " shows the map)");
      return;
    case RemoveResult::kBusy:
      SetOutcome(Outcome::kNotNow);
      SayRegistryBusy();
      return;
    case RemoveResult::kRefused:
      return;
    case RemoveResult::kNotFound:
      SetOutcome(Outcome::kEntryNotFound);
      PipeWriteLn(
          "|04Problem: |15" + HostPath(registry) + " |02holds no entry " +
          (command_line ? *command_line : ThisFolderCommandLines().front()) +
          " named Kestrovar. Nothing has been changed.");
      TheRunReport().next.push_back(
          KestocfgCommand({"--check", Cp437ToUtf8(LordDir)}) +
          " lists the entries named Kestrovar it holds");
      return;
    case RemoveResult::kRemoved:
    case RemoveResult::kRemovedUnsynced:
      ReportRemoved(removed, registry);
      break;
  }
  // The records of the entries taken out go with them; a record of an
  // install that still stands stays. The one here goes when it names this
  // LORD folder, or when it wrote an entry taken out (under another drive
  // map) and names a LORD folder that is not there.
  int unread = 0;
  if (std::optional<ConfigRecord> here = RecordIn("KESTO.CFG")) {
    const std::string line = WithBackslash(here->ModuleDir) + "KESTO.EXE *";
    const bool named = SameDosFolder(WithBackslash(here->LordDir), LordDir);
    const bool wrote_removed =
        AnyListed({line}, removed) &&
        !IsHostFolder(HostFolder(WithBackslash(here->LordDir)));
    if ((named || wrote_removed) && !EntryStands(LordDir, *here, &unread))
      EraseRecord("KESTO.CFG");
  }
  if (std::optional<ConfigRecord> there = RecordIn(LordDir + "KESTO.CFG")) {
    bool its_entry = false;
    for (const std::string& line : removed)
      its_entry = its_entry ||
                  FolderOfCommandLine(line) == WithBackslash(there->ModuleDir);
    if (its_entry && !EntryStands(LordDir, *there, &unread))
      EraseRecord(LordDir + "KESTO.CFG");
  }
}

void ForgetInstall() {
  std::optional<ConfigRecord> record = RecordIn("KESTO.CFG");
  if (!record) {
    const bool missing = !FileInHomeDir("kesto.cfg");
    SetOutcome(missing ? Outcome::kNotInstalledHere : Outcome::kFileError);
    PipeWriteLn("|04Problem: |15" + HostPath("KESTO.CFG") +
                (missing ? std::string(" |02is not there: there is nothing to "
                                       "forget.")
                         : std::string(" |02is no whole install record; remove "
                                       "it by hand.")));
    return;
  }
  // The record here is the BBS account's to write: a LORD folder named
  // otherwise than an install writes it is none it installed into.
  if (!IsAbsoluteDosFolder(WithBackslash(record->LordDir))) {
    RefuseRecordHere(kNoLordFolderAsWritten);
    return;
  }
  LordDir = Short(WithBackslash(record->LordDir));
  // The LORD folder found now is the one worked in, whatever its path names
  // later.
  const FolderHold lord_folder(LordDir);
  int code = 0;
  const bool stands = EntryStands(LordDir, *record, &code);
  const std::string lord = Cp437ToUtf8(LordDir);
  const std::string host = HostFolder(LordDir);
  if (stands) {
    SetOutcome(Outcome::kEntryStillThere);
    PipeWriteLn("|04Problem: |02the LORD folder " + lord + " (" + host +
                ") still holds this folder's entry, so KESTO.CFG stays.");
    TheRunReport().next.push_back("uninstall instead: " +
                                  KestocfgCommand({"--uninstall"}));
    return;
  }
  if (code != 0 && code != kFileNotFound && code != kPathNotFound) {
    SetOutcomeError(code, LordDir + "3RDPARTY.DAT");
    PipeWriteLn("|04Problem: |15" + HostPath(LordDir + "3RDPARTY.DAT") +
                " |02can't be read: " + DosErrorWithCode(code) +
                ", so KESTO.CFG stays.");
    return;
  }
  TheRunReport().done.push_back(
      code == kPathNotFound
          ? "the LORD folder " + lord + " (" + host + ") is gone"
          : "the LORD folder " + lord + " (" + host +
                ") no longer holds this folder's entry");
  EraseRecord("KESTO.CFG");
  if (std::optional<ConfigRecord> there = RecordIn(LordDir + "KESTO.CFG");
      there && there->ModuleDir == record->ModuleDir)
    EraseRecord(LordDir + "KESTO.CFG");
}
