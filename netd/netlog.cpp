/*
 * Writes pelnet's diagnostics: trace lines to standard output only above verbose level 0, log
 * lines only when a log stream is set, and console messages. The printf-style writers flush right
 * away, so lines from the daemon and its children come out whole.
 */
#include "netd/netlog.h"

#include <cerrno>
#include <cstdarg>

namespace netd {

int g_verbose = 0;
FILE* g_logfp = nullptr;
pid_t g_ownpid = 0;

void trace(const char* fmt, ...) {
  if (g_verbose <= 0) return;
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stdout, fmt, ap);
  va_end(ap);
  std::fflush(stdout);
}

void logline(const char* fmt, ...) {
  if (!g_logfp) return;
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(g_logfp, fmt, ap);
  va_end(ap);
  std::fflush(g_logfp);
}

void print_message(const char* text) {
  std::printf("\t%s:\t%s\n", kProgramName, text);
  std::fflush(stdout);
}

void print_error(const char* text) {
  // Read errno first, because printf may change it.
  int err = errno;
  if (err != 0)
    std::printf("\t%s:\t%s : error(%d)\n", kProgramName, text, err);
  else
    std::printf("\t%s:\t%s\n", kProgramName, text);
  std::fflush(stdout);
}

void trace_syserror(const char* what) {
  if (g_verbose <= 0) return;
  int err = errno;
  std::perror(what);
  errno = err;
}

}  // namespace netd
