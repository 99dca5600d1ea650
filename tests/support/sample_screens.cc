/*
 * Builds a menu-shaped screen through the screen model's own calls, in the order a program would
 * draw it, so the cursor ends up behind the prompt.
 */
#include "tests/support/sample_screens.h"

#include <string>

Screen MenuLikeScreen() {
  Screen s;
  s.attr = 0x00;
  ScreenClear(s);
  ScreenNewLine(s);
  ScreenSetForeground(s, 2);
  // 26 blanks, 30 characters and 24 blanks make 80 columns, a whole row.
  ScreenWrite(s, std::string(26, ' ') + "Kestrovar Configuration Editor" +
                     std::string(24, ' '));
  ScreenSetForeground(s, 10);
  ScreenWrite(s, std::string(14, ' ') + "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-" +
                     std::string(37, ' '));
  ScreenNewLine(s);
  for (const char* line : {"(I)nstall", "(U)ninstall", "(E)xit"}) {
    ScreenWrite(s, std::string(20, ' '));
    ScreenSetForeground(s, 10);
    ScreenWrite(s, line);
    ScreenNewLine(s);
  }
  ScreenNewLine(s);
  ScreenSetForeground(s, 2);
  ScreenWrite(s, std::string(20, ' ') + "Your Choice");
  ScreenSetForeground(s, 15);
  ScreenWrite(s, ": ");
  return s;
}
