// pelmak-sim's reading of ups.cfg (through the profile library): on start and
// on SIGHUP it reads the main keys from the working directory's ups.cfg and
// logs them on standard output, one line, "pelmak-sim: <why>: ups.cfg ...".
#pragma once

void simcfg_log_reload(const char* why);
