#include "netd/netlog.h"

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

}  // namespace netd
