/*
 * Holds the one definition of each variable that globals.h declares.
 */
#include "install/globals.h"

ShortString LordDir;
ShortString HomeDir;
char MenuChoice = 0;
