#include "install/globals.h"

ShortString LordDir;
ShortString HomeDir;
char MenuChoice = 0;
char EditExitKey = 0;
