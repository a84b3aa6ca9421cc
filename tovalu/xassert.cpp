/*
 * Prints the failed check after flushing standard output, so earlier output appears first, then
 * aborts.
 */
#include "tovalu/xassert.h"

#include <cstdio>
#include <cstdlib>

namespace tovalu {

void assert_fail(const char* cond, const char* file, int line, const char* op) noexcept {
  std::fflush(stdout);
  std::fprintf(stderr, "Assertion failed: %s, file %s, line %d, in %s\n", cond, file, line, op);
  std::fflush(stderr);
  std::abort();
}

}  // namespace tovalu
