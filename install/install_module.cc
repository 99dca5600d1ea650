#include "install/install_module.h"

#include <string>

#include "editor/edit_line.h"
#include "install/globals.h"
#include "install/install_record.h"
#include "install/registry.h"
#include "output/pipe_write.h"
#include "output/screens.h"
#include "output/text_layout.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/io_error.h"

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
  MorePrompt();
  return false;
}

void Announce() {
  DosFile f;
  {
    IoCheckingOff unchecked;
    OpenAppend(f, LordDir + "lognow.txt");
  }
  if (TakeIoError() != 0) return;
  // The news must not run on from a last line that has no line end.
  if (!AtLineStart(f)) WriteLine(f, "");
  for (const char* line : kAnnouncement) WriteLine(f, line);
  CloseFile(f);
  ConsoleWriteLn();
  PipeWriteLn(
      "|02 Announcing the |15Kestrovar |02in the daily "
      "happenings.........|10Done.");
}

}  // namespace

void InstallModule() {
  const ShortString install_date = Short(TodayString(), 15);
  DrawHeader("Kestrovar Installation");
  ConsoleWriteLn();
  PipeWriteLn("|02Please enter the path to your main LORD directory:|10");
  PipeWrite("|10Directory: ");
  SetForeground(15);
  SetBackground(1);
  for (int i = 0; i < 60; ++i) ConsoleWrite("_");
  LordDir = UpString(EditLine(12, 7, LordDir, " ", "", 70, -1,
                              CharRange(33, 255), true, EditExitKey));
  PipeWrite("|16");
  if (LordDir.empty() || LordDir.back() != '\\')
    LordDir = Short(LordDir + "\\");
  ConsoleWriteLn();

  bool found = true;
  for (const char* name : {"LORD.EXE", "LORD.DAT", "3RDPARTY.DAT"}) {
    if (!CanOpenText(LordDir + name)) {
      found = false;
      break;
    }
  }
  if (!found) {
    for (const char* name : {"LORD.EXE", "LORD.DAT", "3RDPARTY.DAT"}) {
      PipeWriteLn(std::string("|02File NOT found.....|15") + name + "|02");
      Wait(500);
    }
    ConsoleWriteLn();
    PipeWriteLn("|02It appears that |15" + LordDir +
                "|02 is not the right directory!");
    PipeWriteLn("|02Please try again.");
    MorePrompt();
    return;
  }

  if (ScanRegistry(LordDir + "3RDPARTY.DAT")) {
    ConsoleWriteLn();
    PipeWriteLn("                 |15STOP!!!!!!!!!!!");
    PipeWriteLn("               |10-=-=-=-=-=-=-=-=-=-");
    ConsoleWriteLn();
    PipeWriteLn("     |02   The  Kestrovar  is  already");
    PipeWriteLn("     installed on your system.  Please uninstall");
    PipeWriteLn("     it before you use this option again.");
    ConsoleWriteLn();
    MorePrompt();
    return;
  }
  ConsoleWriteLn();
  if (!HomeDirFits()) return;

  AppendRegistryEntry(LordDir + "3RDPARTY.DAT");
  SaveConfig(LordDir + "KESTO.CFG", install_date);
  SaveConfig("KESTO.CFG", install_date);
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
