/*
 * Draws the shared header and pause and reads the keys, with YesNoKey built on GetOrdinaryKey.
 */
#include "output/screens.h"

#include "output/pipe_write.h"
#include "output/text_layout.h"
#include "term/console.h"

void DrawHeader(const ShortString& title) {
  SetBackground(0);
  SetForeground(0);
  ClearScreen();
  ConsoleWriteLn();
  SetForeground(2);
  // Exactly 80 characters fill row 2 and carry the cursor to row 3, so no line end is needed
  // before the rule; the rule wraps to row 4 likewise.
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
