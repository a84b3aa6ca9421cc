// The curses header of the form library. The build sets NCURSES_WIDECHAR
// (1 for ncursesw, 0 for ncurses) so both builds see the declarations and
// the window layout of the library they link.
#pragma once

#include <curses.h>

#undef timeout  // curses macros that clash with ordinary C++ names
#undef erase
#undef clear
#undef move
