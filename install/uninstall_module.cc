#include "install/uninstall_module.h"

#include <string>

#include "install/globals.h"
#include "install/install_record.h"
#include "install/outcome.h"
#include "install/registry.h"
#include "output/pipe_write.h"
#include "output/screens.h"
#include "output/text_layout.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "platform/error_text.h"
#include "platform/file_lock.h"
#include "platform/io_error.h"
#include "platform/program_end.h"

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

// Erases the record `name` if it opens; nothing is shown either way.
bool EraseRecord(const ShortString& name) {
  if (!CanOpenText(name)) return false;
  EraseFile(name);
  return true;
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

}  // namespace

bool FileInHomeDir(const ShortString& file_name) {
  return !FindFile(file_name).empty();
}

void RemoveModuleFile(const ShortString& file_name) {
  // A file in a folder that could not be read may be there all the same.
  if (!FileInHomeDir(file_name) && FolderListingCode(file_name) == 0) return;
  PipeWrite("|02Removing |15" + file_name + "|02......");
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
  if (TakeIoError() == 0) {
    PipeWriteLn("|10Done.");
  } else {
    PipeWriteLn("|04Error!|02");
  }
}

void UninstallModule() {
  DrawHeader("Kestrovar Uninstall");
  if (!FileInHomeDir("kesto.cfg")) {
    // A folder that could not be read is no sign of a module not installed.
    if (int unlisted = FolderListingCode("kesto.cfg"); unlisted != 0) {
      SetOutcomeError(unlisted);
      PipeWriteLn("|04Problem: |02this folder can't be read: " +
                  DosErrorWithCode(unlisted) + ".");
      PipeWriteLn("|02Nothing has been changed.");
      ConsoleWriteLn();
      MorePrompt();
      return;
    }
    SetOutcome(Outcome::kNotInstalledHere);
    PipeWrite("|02");
    PipeWrite(CenterText("You haven't installed the Kestrovar"));
    PipeWrite(CenterText("yet, so it's impossible to uninstall it!"));
    ConsoleWriteLn();
    MorePrompt();
    return;
  }
  ConsoleWriteLn();
  PipeWrite(
      "|02Are you sure you want to uninstall The Kestrovar|10 "
      "[|15N|10]|02?|15 ");
  char answer = AnswerKey();
  ConsoleWriteLn();
  ConsoleWriteLn();
  if (answer != 'Y') return;

  LoadConfig();
  // From here on the uninstall works in the LORD folder found now, whatever
  // its path names later; the module's folder is the program's own.
  const FolderHold lord_folder(LordDir);
  PipeWrite("|02Searching |153RDPARTY.DAT |02for lines to remove...");
  int code = 0;
  switch (RemoveRegistryEntry(LordDir, &code)) {
    case RemoveResult::kNotOpened:
      ConsoleWriteLn();
      SetOutcome(Outcome::kNotNow);
      PipeWriteLn("|153RDPARTY.DAT |02can't be changed here: " +
                  DosErrorWithCode(code) + ".");
      SayIfRecordUnread();
      MorePrompt();
      return;
    case RemoveResult::kBusy:
      ConsoleWriteLn();
      SetOutcome(Outcome::kNotNow);
      SayRegistryBusy();
      MorePrompt();
      return;
    case RemoveResult::kRefused:
      SetOutcome(Outcome::kNotNow);
      MorePrompt();
      return;
    case RemoveResult::kNotFound:
      SetOutcome(Outcome::kEntryNotFound);
      PipeWriteLn("|04Problem:");
      ConsoleWriteLn();
      PipeWriteLn(
          "  |02The correct lines in the 3RDPARTY.DAT file weren't found.");
      PipeWriteLn("You will need to remove them manually.");
      MorePrompt();
      return;
    case RemoveResult::kRemoved:
      PipeWriteLn("..|10Done.");
      break;
    case RemoveResult::kRemovedUnsynced:
      PipeWriteLn("..|10Done.");
      PipeWriteLn(
          "|043RDPARTY.DAT was changed, but the folder could not be synced: "
          "code " +
          std::to_string(code) + ".");
      break;
  }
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
