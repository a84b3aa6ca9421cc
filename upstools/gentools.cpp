/*
 * Upper-cases ASCII letters and three Latin-1 umlauts byte by byte, and implements sleep10Sec as a
 * busy loop over a replaceable clock function that starts out as clock().
 */
#include "upstools/gentools.h"

#include <cstddef>

namespace {

constexpr clock_t kTicksPerTenth = 100000;  // processor-clock ticks per step of sleep10Sec

// Latin-1 lower-case umlauts and their capitals, one pair per line.
struct CasePair {
  unsigned char lower;
  unsigned char upper;
};
constexpr CasePair kUmlauts[] = {
    {0xE4, 0xC4},  // ä Ä
    {0xF6, 0xD6},  // ö Ö
    {0xFC, 0xDC},  // ü Ü
};

clock_t real_clock() { return clock(); }

upstools::ClockFunction g_clock = real_clock;

}  // namespace

char XToUpper(char c) {
  auto uc = static_cast<unsigned char>(c);
  // The byte is read as unsigned char so Latin-1 values above 0x7F can match the table's entries.
  if (uc >= 'a' && uc <= 'z') return static_cast<char>(uc - ('a' - 'A'));
  for (const CasePair& p : kUmlauts)
    if (uc == p.lower) return static_cast<char>(p.upper);
  return c;
}

char* Xstrupr(char* s) {
  for (char* p = s; p && *p; ++p) *p = XToUpper(*p);
  return s;
}

char* strbufupr(char* dst, const char* src) {
  if (!dst) return dst;
  std::size_t i = 0;
  for (; src && src[i]; ++i) dst[i] = XToUpper(src[i]);
  dst[i] = '\0';
  return dst;
}

void sleep10Sec(int n) {
  if (n < 1) return;
  const clock_t failed = static_cast<clock_t>(-1);
  clock_t start = g_clock();
  if (start == failed) return;
  // Example: n 3 waits until the clock reads 300,000 ticks past start; a reading of (clock_t)-1
  // ends the loop early.
  clock_t until = start + static_cast<clock_t>(n) * kTicksPerTenth;
  for (clock_t now = start; now != failed && now < until; now = g_clock()) {
  }
}

namespace upstools {

ClockFunction set_clock_function(ClockFunction fn) noexcept {
  ClockFunction old = g_clock;
  // A null argument restores real_clock, so g_clock is never null.
  g_clock = fn ? fn : real_clock;
  return old;
}

}  // namespace upstools
