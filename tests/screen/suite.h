// Test suite names start with "Screen" and end with the build they run
// against (W: UTF-8/ncursesw, N: EUC-JP/ncurses), so both test programs
// register distinct CTest names, e.g. ScreenFieldRulesW.
#pragma once

#define SCREEN_CAT_(a, b) a##b
#define SCREEN_CAT(a, b) SCREEN_CAT_(a, b)
#define SUITE(name) SCREEN_CAT(SCREEN_CAT(Screen, name), SCREEN_SUITE_SUFFIX)
