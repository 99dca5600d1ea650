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
#include "platform/dos_names.h"
#include "platform/dos_path_check.h"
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
    PipeWriteLn("|02" + check.reason + ".");
    if (module_folder) {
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
  const DosFolderCheck lord_dir = CheckDosFolder(LordDir);
  if (!DosCanUse(CheckDosFolder(HomeDir), true) || !DosCanUse(lord_dir, false))
    return;

  AppendRegistryEntry(LordDir + "3RDPARTY.DAT");
  {
    // The records are read by programs that don't run in this folder, so
    // they hold the LORD folder as DOS names it from anywhere; the field
    // offers it again as it was typed.
    const ShortString typed = LordDir;
    LordDir = Short(lord_dir.dos_path);
    SaveConfig(LordDir + "KESTO.CFG", install_date);
    SaveConfig("KESTO.CFG", install_date);
    LordDir = typed;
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
