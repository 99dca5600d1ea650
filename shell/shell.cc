#include "shell/shell.h"

#include <memory>

#include "dos/dos_names.h"
#include "install/globals.h"
#include "install/install_module.h"
#include "install/uninstall_module.h"
#include "output/pipe_write.h"
#include "output/screens.h"
#include "output/text_layout.h"
#include "runtime/program_end.h"
#include "term/console.h"

namespace {

struct Snapshot {
  Screen screen;
};

std::unique_ptr<Snapshot> snapshot;
bool restored = false;

}  // namespace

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
    // The key is folded to upper case before the test, so either case passes; other keys are
    // dropped without an echo.
    choice = UpKey(GetOrdinaryKey());
  } while (choice != 'E' && choice != 'I' && choice != 'U');
  ConsoleWrite(std::string(1, choice));
  // The echo moved the cursor from column 34 to 35; this puts it back on the letter.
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
  SetCells(screen, CellsOf(snapshot->screen));
  // The cursor is read from the snapshot too, so the reset must come last.
  MoveCursor(snapshot->screen.column, snapshot->screen.row);
  snapshot.reset();
  restored = true;
}

bool SnapshotRestored() { return restored; }

void SetUpGlobals() {
  LordDir = "C:\\LORD";
  // Kept whole, however deep the folder: the install refuses a HomeDir too
  // long for the host's lines rather than cutting it.
  HomeDir = CurrentDirectory() + "\\";
}

void RunProgram() {
  SaveScreen();
  SetUpGlobals();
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
