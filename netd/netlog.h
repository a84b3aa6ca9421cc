// Process-wide diagnostics of pelnet: the verbose level, the log stream and the
// own process id. Each connection child inherits a copy and resets the pid.
#pragma once

#include <cstdio>
#include <sys/types.h>

namespace netd {

extern int g_verbose;      // 0, or 10 with -d; trace lines only when > 0
extern FILE* g_logfp;      // log stream, or null when none is set
extern pid_t g_ownpid;     // process id printed in trace lines ("[%d]...")

// Trace line to standard output when the verbose level is above 0.
void trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Line to the log stream (flushed) when one is set.
void logline(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Console messages of the program, to standard output:
// "\t<program>:\t<text>\n".
constexpr const char* kProgramName = "pelnet";
void print_message(const char* text);
// The same with " : error(<errno>)" before the line end when errno is set.
void print_error(const char* text);
// perror(what) when the verbose level is above 0; errno is kept.
void trace_syserror(const char* what);

}  // namespace netd
