// ncurses with its wide-character functions, and without the function-like macros
// (move, clear, erase, ...) that would otherwise rewrite C++ code included after it.
#pragma once

#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <curses.h>
