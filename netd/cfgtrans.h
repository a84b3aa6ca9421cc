// Translation of the configuration between its Unix form, ups.cfg (LF line
// ends, EUC-JP, no topics), and the two files Windows clients edit:
// "upsnet.cfg" (the main settings, CR LF and Shift-JIS) and "upsext.cfg" (the
// settings of the client's mail sender, topic "sendox").
//
// Every call returns 1 when its destination was written (or needed no change)
// and 0 otherwise. A failed call leaves its destination exactly as it was: the
// converted copy is made in a work file ("nettmp_XXXXXX.cfg", unique per call,
// beside the destination) and only a complete result replaces the destination
// by rename, keeping its permissions; profiles are written back atomically by
// the profile library. Work files are removed before a call returns. Relative
// names are taken from the working directory.
//
// With netd::g_verbose above 0 every step prints its trace line to standard
// output: "========> transUpsCfg(%s -> %s) %s\n" (direction "nach Windows" or
// "Win2Unix"), "%d GetString(%s,%s)\n" and "%d SetString(%s,%s)\n" (result, key,
// value), "%d OpenProfile(%s)\n", "%d CloseProfile()\n", the Src/Dst forms of
// those for calls that hold two profiles, "bToWin: %d copy(%s,%s)\n" /
// "!bToWin: %d copy(%s,%s)\n" / "%d copy(%s,%s)\n" (bytes converted, source,
// destination) and the step names ("transDevice...\n", "transEVENT_JOB\n", ...).
#pragma once

#include <string>

#include "netd/upsshm.h"

// Paths of pelmak's own log files; the Unix form places the log file keys of a
// client's configuration in their directories.
struct CfgLogPaths {
  std::string textlog;     // directory for "LogFileTxt"
  std::string datalog;     // directory for "LogFileBin"
  std::string curdatalog;  // directory for "DataLoggingName"
};

// The log paths kept in the segment: the text log name for "LogFileTxt" and
// the current data log name for both data log keys (the segment holds no other
// data log path). A null segment gives empty paths.
CfgLogPaths cfg_log_paths(const ups::UpsShm* shm);

// Main settings. toWindows: ups.cfg (source) into "upsnet.cfg" (destination);
// otherwise "upsnet.cfg" into ups.cfg, followed by the mail settings of the
// "upsext.cfg" beside the destination (copyExt2UpsCfg). Rewrites the serial
// device prefix ("/dev/ttyS<n>" and "COM<n+1>"), the log file paths (base names
// on Windows, beside pelmak's logs on Unix; empty paths leave the base name
// alone), event keys 21 to 24 (shifted unless "UpsModel" holds "AD"), the log
// span, the alarm and EVENTLOG jobs of Event0..Event98, single backslashes of
// event jobs (to Unix) and "FixedDownTime" from "GarUpTime" (to Unix). The
// segment only supplies the log paths (nothing is written into it); null
// means no paths.
int transUpsCfg(bool toWindows, const char* source, const char* destination, const ups::UpsShm* shm);
int transUpsCfg(bool toWindows, const char* source, const char* destination, const CfgLogPaths& paths);

// Mail settings. toWindows: the keys "MailFromAddr", "SmtpHost", "SmtpUser",
// "SmtpPassword" of ups.cfg (source) into "Sender", "SMTP-server", "AuthLogin",
// "AuthPassword" of topic "sendox" of "upsext.cfg" (destination), with "hermod"
// = "yes" in topic "Linux", and the login keys removed unless "MailEnableFlag"
// begins with "yes"; otherwise the reverse, with "MailEnableFlag" set to "yes"
// when the last login key copied (the password, or the user name when the
// password key is missing) is not empty. Keys missing in the source are left
// alone.
int transExtCfg(bool toWindows, const char* source, const char* destination);

// Copies the four mail keys of topic "sendox" of "upsext.cfg" into ups.cfg (a
// missing key removes its counterpart) and sets "MailEnableFlag" by the
// password. 0 when either file cannot be opened or ups.cfg cannot be written.
int copyExt2UpsCfg();

namespace netd {

// copyExt2UpsCfg on named files.
int copy_ext_to_ups_cfg(const char* extfile, const char* upsfile);

// Rewrites of one event joblist (jobs cut at ';'; a last job without ';' is
// kept): the alarm job (EXECUTE("alarm.bat", on Unix, EXECUTEH("alarm.bat", on
// Windows), the Japanese EVENTLOG levels in EUC-JP or Shift-JIS, and to Unix the
// single backslashes (a doubled one, and the second byte of a Shift-JIS
// character, stay).
std::string trans_event_joblist(bool toWindows, const std::string& joblist);

}  // namespace netd
