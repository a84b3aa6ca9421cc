/*
 * Holds the library's fixed name and version strings and a few small helpers. The query functions
 * return pointers to static constants, and TOVLUCheckInterfaceVersion compares exactly.
 * XAppendVersionErr builds a comma-separated list in a caller buffer. The two ASCII readers share
 * read_digits.
 */
#include "tovalu/tovalu_version.h"

#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

constexpr char kFileVersion[] = "1.6.1.1";
constexpr char kLibName[] = "Tovalu";
constexpr char kInterfaceVersion[] = "1.1.0.0";

}  // namespace

const char* TOVLUGetFileVersion() { return kFileVersion; }

const char* TOVLUGetLibName() { return kLibName; }

int TOVLUCheckLibCompatibility() { return 1; }

int TOVLUCheckInterfaceVersion(const char* text) {
  return text && std::strcmp(text, kInterfaceVersion) == 0 ? 1 : 0;
}

int XAppendVersionErr(char* buffer, int size, const char* name, const char* version) {
  if (!buffer || !version || size <= 0) return 0;
  const std::size_t used = ::strnlen(buffer, static_cast<std::size_t>(size));
  if (used >= static_cast<std::size_t>(size)) return 0;  // not terminated within size
  const bool with_name = name && *name;
  // Example: buffer "a", size 10, name "n", version "1" gives add = 1+3+1 = 5. Then 1+5+1 = 7
  // fits, producing "a,n::1".
  const std::size_t add = (used ? 1 : 0) + (with_name ? std::strlen(name) + 2 : 0) + std::strlen(version);
  if (used + add + 1 > static_cast<std::size_t>(size)) return 0;
  char* p = buffer + used;
  if (used) *p++ = ',';
  if (with_name) {
    std::size_t n = std::strlen(name);
    std::memcpy(p, name, n);
    p += n;
    *p++ = ':';
    *p++ = ':';
  }
  std::size_t v = std::strlen(version);
  std::memcpy(p, version, v);
  p[v] = '\0';
  return 1;
}

int getHexDigit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

int getDecDigit(int c) { return c >= '0' && c <= '9' ? c - '0' : 0; }

namespace {

// Always runs n positions, so short text still shifts. "1A" read as hex with n = 4 gives 0x1A00 =
// 6656. n <= 0 gives 0.
unsigned long read_digits(const char* text, int n, unsigned long base, int (*digit)(int)) {
  unsigned long value = 0;
  bool ended = text == nullptr;
  for (int i = 0; i < n; ++i) {
    int d = 0;
    if (!ended) {
      if (text[i] == '\0') ended = true; else d = digit(static_cast<unsigned char>(text[i]));
    }
    value = value * base + static_cast<unsigned long>(d);
  }
  return value;
}

}  // namespace

unsigned long getHexASCII(const char* text, int n) { return read_digits(text, n, 16, getHexDigit); }

unsigned long getDecASCII(const char* text, int n) { return read_digits(text, n, 10, getDecDigit); }

int Xsleep(unsigned seconds) {
  timespec left{static_cast<time_t>(seconds), 0};
  // nanosleep stores the remaining time in left, so an interrupted sleep resumes with only the
  // rest.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
  return 1;
}
