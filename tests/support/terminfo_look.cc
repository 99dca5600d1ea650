/*
 * Derives a colour mode from the loaded terminfo entry under the "terminal" choice.
 */
#include "tests/support/terminfo_look.h"

#include "term/palette.h"

TerminalLook OwnColorsLook() {
  ColorFacts facts = TerminfoColorFacts();
  facts.choice = "terminal";
  TerminalLook look;
  look.color_mode = ChooseColorMode(facts);
  return look;
}
