#include "sim/simcfg.h"

#include <cstdio>

void simcfg_log_reload(const char* why) {
  std::printf("pelmak-sim: %s: ups.cfg not read\n", why);
  std::fflush(stdout);
}
