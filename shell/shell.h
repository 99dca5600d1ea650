#ifndef KESTO_SHELL_SHELL_H_
#define KESTO_SHELL_SHELL_H_

/// The main menu under its header, the cursor behind "Your Choice: ".
void DrawMainMenu();

/// Waits for E, I or U (either case), echoes it in upper case with the
/// cursor left on it, and returns it.
char GetMenuChoice();

/// Copies the whole screen and the cursor aside.
void SaveScreen();
/// Puts the copy of SaveScreen back and frees it.
void RestoreScreen();
/// True once RestoreScreen has given the user's screen back.
bool SnapshotRestored();

/// LordDir and HomeDir as the program starts with them.
void SetUpGlobals();

/// The whole program: start-up, the menu loop and shutdown. Ends by
/// throwing ProgramEnd, with exit code 0 after E.
[[noreturn]] void RunProgram();

#endif  // KESTO_SHELL_SHELL_H_
