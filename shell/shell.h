#ifndef KESTO_SHELL_SHELL_H_
#define KESTO_SHELL_SHELL_H_

#include "platform/short_string.h"

/// The LORD directory: "C:\LORD" at start, then what the user entered at
/// install or what the install record holds.
extern ShortString LordDir;
/// The directory the program was started in, with a backslash appended.
extern ShortString HomeDir;
/// The key last chosen at the main menu.
extern char MenuChoice;
/// The key that ended the directory input at install; nothing reads it.
extern char EditExitKey;

/// Starts a screen: black, the centred title on row 2 in green, the centred
/// rule on row 3 in light green; the cursor at column 1 of row 5.
void DrawHeader(const ShortString& title);

/// A line end, then "<MORE>" in green until a key is pressed; keys typed
/// before it shows are discarded. "<MORE>" is blanked again afterwards.
void MorePrompt();

/// Waits for an ordinary key and returns its code. Extended keys (cursor and
/// function keys) are passed over whole, also the second half of one that
/// an earlier read left waiting: their scan codes are no letters.
int GetOrdinaryKey();

/// Waits for Enter, N or Y (either case), ignoring every other key
/// silently, and returns 13, 'N' or 'Y'.
char YesNoKey();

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

/// The whole program: start-up, the menu loop and shutdown. Ends by
/// throwing ProgramEnd, with exit code 0 after E.
[[noreturn]] void RunProgram();

#endif  // KESTO_SHELL_SHELL_H_
