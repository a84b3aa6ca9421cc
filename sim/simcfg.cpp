/*
 * Writes one standard-output line describing the working directory's ups.cfg as read through
 * upscfg::Reader. The line holds the caller's reason, whether the file was opened or defaults were
 * used, the main keys, and a count of Event keys. A fresh Reader is built on each call, so every
 * call shows the file as it is at that moment.
 */
#include "sim/simcfg.h"

#include <cstdio>
#include <string>

#include "upstools/upscfg.h"

void simcfg_log_reload(const char* why) {
  upscfg::Reader cfg;  // ups.cfg of the working directory
  int events = 0;
  // Only Event0 to Event24 are checked, so a key such as Event30 never adds to the count.
  for (int i = 0; i < 25; ++i) {
    std::string key = "Event" + std::to_string(i);
    if (cfg.present(key.c_str())) ++events;
  }
  std::printf(
      "pelmak-sim: %s: ups.cfg %s: UpsModel=\"%s\" UpsDevice=\"%s\" CheckRate=%d "
      "DataLoggingRate=%ld TimeZone=\"%s\" SysDownAllowed=%s UpsDownDelay=%d UpsLocation=\"%s\" "
      "events=%d\n",
      why, cfg.is_open() ? "read" : "missing, defaults",
      cfg.text(upscfg::UpsModel).c_str(), cfg.text(upscfg::UpsDevice).c_str(),
      cfg.get_int(upscfg::CheckRate), cfg.get_long(upscfg::DataLoggingRate),
      cfg.text(upscfg::TimeZone).c_str(), cfg.yes(upscfg::SysDownAllowed) ? "yes" : "no",
      cfg.get_int(upscfg::UpsDownDelay), cfg.text(upscfg::UpsLocation).c_str(), events);
  // Flushing makes the line appear at once even when stdout is a pipe or file and would otherwise
  // be fully buffered.
  std::fflush(stdout);
}
