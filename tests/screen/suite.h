// Test suite names carry the build they run against (W: UTF-8/ncursesw,
// N: EUC-JP/ncurses), so both test programs register distinct CTest names.
#pragma once

#define SCREEN_CAT_(a, b) a##b
#define SCREEN_CAT(a, b) SCREEN_CAT_(a, b)
#define SUITE(name) SCREEN_CAT(name, SCREEN_SUITE_SUFFIX)
