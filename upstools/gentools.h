// gentools: Latin-1 aware upper-casing and the processor-time delay.
#pragma once

#include <ctime>

// "a" to "z" upper-cased, and the Latin-1 bytes 0xE4, 0xF6, 0xFC (ä, ö, ü)
// mapped to 0xC4, 0xD6, 0xDC (Ä, Ö, Ü); every other byte unchanged.
char XToUpper(char c);
// XToUpper over a text in place; returns s.
char* Xstrupr(char* s);
// XToUpper of src into dst (strlen(src) + 1 bytes); returns dst.
char* strbufupr(char* dst, const char* src);

// Busy-waits until the process has used n x 100,000 more processor-clock
// ticks (n tenths of a second of processor time). Nothing for n < 1 or when
// the processor time can't be read.
void sleep10Sec(int n);

namespace upstools {
// The processor clock sleep10Sec reads; tests replace it, null puts clock()
// back. Returns the one it replaces.
using ClockFunction = clock_t (*)();
ClockFunction set_clock_function(ClockFunction fn) noexcept;
}  // namespace upstools
