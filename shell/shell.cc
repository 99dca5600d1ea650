#include "shell/shell.h"

#include <memory>

#include "install/install_module.h"
#include "install/uninstall_module.h"
#include "output/pipe_write.h"
#include "output/text_layout.h"
#include "platform/console.h"
#include "platform/dos_names.h"
#include "platform/program_end.h"

ShortString LordDir;
ShortString HomeDir;
char MenuChoice = 0;
char EditExitKey = 0;

namespace {

struct Snapshot {
  Screen screen;
};

std::unique_ptr<Snapshot> snapshot;
bool restored = false;

}  // namespace

void DrawHeader(const ShortString& title) {
  SetBackground(0);
  SetForeground(0);
  ClearScreen();
  ConsoleWriteLn();
  SetForeground(2);
  ConsoleWrite(CenterText(title));
  SetForeground(10);
  ConsoleWrite(
      CenterText("-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-"));
  ConsoleWriteLn();
}

void MorePrompt() {
  ConsoleWriteLn();
  int column = CursorColumn(), row = CursorRow();
  while (KeyWaiting()) GetKey();
  PipeWrite("|02<MORE>");
  GetKey();
  MoveCursor(column, row);
  ConsoleWrite("      ");
  MoveCursor(column, row);
}

int GetOrdinaryKey() {
  for (;;) {
    if (ScanCodeWaiting()) GetKey();
    int key = GetKey();
    if (key != 0) return key;
  }
}

char YesNoKey() {
  char key;
  do {
    key = UpKey(GetOrdinaryKey());
  } while (key != 13 && key != 'N' && key != 'Y');
  return key;
}

void DrawMainMenu() {
  DrawHeader("Kestrovar Configuration Editor");
  PipeWriteLn("                    |10(|15I|10)|02nstall The Kestrovar");
  PipeWriteLn("                    |10(|15U|10)|02ninstall The Kestrovar");
  PipeWriteLn("                    |10(|15E|10)|02xit to DOS");
  ConsoleWriteLn();
  PipeWrite("                    |02Your Choice|10:|15 ");
}

char GetMenuChoice() {
  char choice;
  do {
    choice = UpKey(GetOrdinaryKey());
  } while (choice != 'E' && choice != 'I' && choice != 'U');
  ConsoleWrite(std::string(1, choice));
  MoveCursor(CursorColumn() - 1, CursorRow());
  return choice;
}

void SaveScreen() {
  snapshot = std::make_unique<Snapshot>();
  snapshot->screen = TheConsole().screen;
  restored = false;
}

void RestoreScreen() {
  Screen& screen = TheConsole().screen;
  screen.cells = snapshot->screen.cells;
  MoveCursor(snapshot->screen.column, snapshot->screen.row);
  snapshot.reset();
  restored = true;
}

bool SnapshotRestored() { return restored; }

void RunProgram() {
  SaveScreen();
  LordDir = "C:\\LORD";
  // Kept whole, however deep the folder: the install refuses a HomeDir too
  // long for the host's lines rather than cutting it.
  HomeDir = CurrentDirectory() + "\\";
  do {
    DrawMainMenu();
    MenuChoice = GetMenuChoice();
    if (MenuChoice == 'I') InstallModule();
    if (MenuChoice == 'U') UninstallModule();
  } while (MenuChoice != 'E');
  DrawHeader("Kestrovar Configuration Editor");
  RestoreScreen();
  EndProgram(0);
}
