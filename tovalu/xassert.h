// Assertion of the whole suite: misuse of a library call is a programming error.
// A failed check prints the condition text, the source file, its line and the
// operation on standard error, then stops the program (abort, so a core or a
// debugger catches it).
#pragma once

namespace tovalu {

// Prints "Assertion failed: <cond>, file <file>, line <line>, in <op>" and aborts.
[[noreturn]] void assert_fail(const char* cond, const char* file, int line, const char* op) noexcept;

}  // namespace tovalu

// XASSERT(cond, file, op): `file` is the source file name the report shows
// (for example "upstools/cfg_obj"), `op` the operation that was misused.
#define XASSERT(cond, file, op) \
  ((cond) ? (void)0 : ::tovalu::assert_fail(#cond, (file), __LINE__, (op)))
