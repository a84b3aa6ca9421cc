#include "netd/cfgtrans.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "netd/fileconv.h"
#include "netd/netlog.h"
#include "tovalu/xatomic.h"
#include "tovalu/xconfig.h"
#include "upstools/upscfg.h"

namespace {

using netd::trace;

constexpr int kModeRead = 1;
constexpr int kModeWrite = 2;
constexpr const char* kToWindowsText = "nach Windows";
constexpr const char* kToUnixText = "Win2Unix";
constexpr const char* kUpsCfgName = "ups.cfg";
constexpr const char* kExtCfgName = "upsext.cfg";
constexpr const char* kWorkTemplate = "nettmp_XXXXXX.cfg";
constexpr int kWorkSuffixLen = 4;  // ".cfg" after the XXXXXX
constexpr const char* kTopicSendox = "sendox";
constexpr const char* kTopicLinux = "Linux";
constexpr const char* kKeyHermod = "hermod";
constexpr const char* kYes = "yes";
constexpr const char* kNo = "no";
constexpr char kPelmakVersionValue[] = "5.4.00\r";  // the CR keeps the CR LF of the Windows form
constexpr int kEventKeyFirst = 0;
constexpr int kEventKeyLast = 98;
constexpr int kShiftedEventFirst = 21;  // events 21..24 move by one unless the model holds "AD"
constexpr int kShiftedEventLast = 24;
constexpr const char* kNoShiftModelMark = "AD";
constexpr std::size_t kPortDigitsMax = 6;  // digits of a port number we rewrite
constexpr const char* kUnixDevicePrefix = "/dev/ttyS";
constexpr const char* kWindowsDevicePrefix = "COM";

// Mail keys of ups.cfg and their counterparts in topic "sendox" of upsext.cfg.
struct MailKey {
  const char* ups;
  const char* ext;
  const char* step;
  bool login;  // user name or password: they decide SMTP authentication
};
constexpr MailKey kMailKeys[] = {
    {upscfg::MailFromAddr, "Sender", "transSmtpFrom...\n", false},
    {upscfg::SmtpHost, "SMTP-server", "transSmtpHost...\n", false},
    {upscfg::SmtpUser, "AuthLogin", "transSmtpUser...\n", true},
    {upscfg::SmtpPassword, "AuthPassword", "transSmtpPass...\n", true},
};
constexpr std::size_t kMailUserIndex = 2;
constexpr std::size_t kMailPasswordIndex = 3;

// Japanese EVENTLOG levels, as EUC-JP (ups.cfg) and as Shift-JIS (a file from
// a client, or ups.cfg after its conversion for Windows), and the level word
// that replaces them.
struct LevelWord {
  const char* bytes;
  const char* level;
};
constexpr LevelWord kLevelWords[] = {
    {"\xB7\xD9\xB9\xF0", "warning"},              // EUC-JP "warning"
    {"\x8C\x78\x8D\x90", "warning"},              // Shift-JIS
    {"\xBE\xF0\xCA\xF3", "information"},          // EUC-JP "information"
    {"\x8F\xEE\x95\xF1", "information"},          // Shift-JIS
    {"\xA5\xA8\xA5\xE9\xA1\xBC", "error"},        // EUC-JP "error"
    {"\x83\x47\x83\x89\x81\x5B", "error"},        // Shift-JIS
};
constexpr std::string_view kEventLogOpen = "EVENTLOG(\"";
constexpr std::string_view kEventLogClose = "\",";
constexpr std::string_view kAlarmUnix = "EXECUTE(\"alarm.bat\",";
constexpr std::string_view kAlarmWindows = "EXECUTEH(\"alarm.bat\",";

// ---- Small helpers ---------------------------------------------------------------

bool begins_with_yes(std::string_view v) {
  if (v.size() < 3) return false;
  for (std::size_t i = 0; i < 3; ++i) {
    char c = v[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kYes[i]) return false;
  }
  return true;
}

void strip_trailing_cr(std::string& v) {
  if (!v.empty() && v.back() == '\r') v.pop_back();
}

bool is_sjis_lead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
bool is_path_separator(char c) { return c == '\\' || c == ':' || c == '/'; }

// Position of the last '\', ':' or '/' of a text, or npos. With sjis, the
// second byte of a Shift-JIS character (which may be 0x5C) is no separator.
std::size_t last_separator(std::string_view s, bool sjis) {
  std::size_t found = std::string_view::npos;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (sjis && is_sjis_lead(static_cast<unsigned char>(s[i])) && i + 1 < s.size()) {
      ++i;
      continue;
    }
    if (is_path_separator(s[i])) found = i;
  }
  return found;
}

// Directory part of a path: the text before its last separator joined with
// "/" to a base name; a path without one adds nothing.
std::string beside_path(std::string_view path, const std::string& base) {
  std::size_t sep = last_separator(path, false);
  if (sep == std::string_view::npos) return base;
  return std::string(path.substr(0, sep)) + "/" + base;
}

// A file named `name` in the directory of `path`.
std::string file_beside(const char* path, const char* name) {
  const char* slash = std::strrchr(path, '/');
  if (!slash) return name;
  return std::string(path, static_cast<std::size_t>(slash - path + 1)) + name;
}

std::string field_text(const char* field, std::size_t cap) {
  return std::string(field, ::strnlen(field, cap));
}

std::string event_key(int n) {
  char key[32];
  std::snprintf(key, sizeof key, upscfg::kEventKeyFormat, n);
  return key;
}

// ---- Work file -----------------------------------------------------------------------

// A work file of our own beside a destination (named after kWorkTemplate), which
// the conversion and the profile calls write by name; removed when dropped
// unless it was committed onto the destination.
bool create_work_file(tovalu::AtomicFile& work, const char* destination) {
  if (!work.create_beside(destination, kWorkTemplate, kWorkSuffixLen)) return false;
  work.close();
  return true;
}

// ---- Traced profile access ---------------------------------------------------------

// The value of a key, "" when it is absent; true when it is present.
bool get_key(XProfile* p, const char* topic, const char* key, std::string& out) {
  char buf[kXMaxCfgBuf];
  buf[0] = '\0';
  int r = XGetPrivateProfileStringEx(p, topic, key, buf, sizeof buf);
  if (!r) buf[0] = '\0';
  trace("%d GetString(%s,%s)\n", r, key, buf);
  out = buf;
  return r == 1;
}

int set_key(XProfile* p, const char* topic, const char* key, const std::string& value) {
  int r = XSetPrivateProfileStringEx(p, topic, key, value.c_str(), kXMaxCfgBuf);
  trace("%d SetString(%s,%s)\n", r, key, value.c_str());
  return r;
}

// Copies a key into another when the source key is present.
void copy_key(XProfile* p, const char* from, const char* to) {
  std::string v;
  if (get_key(p, kXTmpTopic, from, v)) set_key(p, kXTmpTopic, to, v);
}

// A value read from a line longer than the profile library reads at once is
// only the line's first piece: rewriting it would split the line.
bool whole_line_value(const std::string& key, const std::string& value) {
  return key.size() + 1 + value.size() < static_cast<std::size_t>(kXMaxLineRead);
}

// ---- Steps of transUpsCfg ------------------------------------------------------------

// The mail keys of upsext.cfg, read for the trace only: the segment has no
// place for them.
void trace_mail_settings(const std::string& extfile) {
  XProfile* ext = XOpenProfileEx(extfile.c_str(), kModeRead);
  trace("%d OpenProfile(%s)\n", ext != nullptr, extfile.c_str());
  if (!ext) return;
  std::string v;
  for (const char* key : {upscfg::MailEnableFlag, upscfg::MailFromAddr, upscfg::SmtpHost,
                          upscfg::SmtpUser, upscfg::SmtpPassword}) {
    get_key(ext, kXTmpTopic, key, v);
  }
  int r = XCloseProfileEx(&ext);
  trace("%d CloseProfile()\n", r);
}

// "/dev/ttyS<n>:<settings>" and "COM<n+1>:<settings>". The port is the run of
// digits before the first ':' after the first character; a value without one,
// or whose Unix port would be negative, stays as it is.
void trans_device(XProfile* p, bool toWindows) {
  trace("transDevice...\n");
  std::string v;
  if (!get_key(p, kXTmpTopic, upscfg::UpsDevice, v)) return;
  std::size_t colon = v.size() > 1 ? v.find(':', 1) : std::string::npos;
  if (colon == std::string::npos) return;
  trace("...Found ':'\n");
  std::size_t start = colon;
  while (start > 0 && v[start - 1] >= '0' && v[start - 1] <= '9') --start;
  if (start == colon || colon - start > kPortDigitsMax) return;
  long port = std::strtol(v.substr(start, colon - start).c_str(), nullptr, 10);
  port += toWindows ? 1 : -1;
  if (port < 0) return;
  std::string out = toWindows ? kWindowsDevicePrefix : kUnixDevicePrefix;
  out += std::to_string(port);
  out += v.substr(colon);
  if (out != v) set_key(p, kXTmpTopic, upscfg::UpsDevice, out);
}

// Log files: the base name on Windows; on Unix the base name beside pelmak's
// own file of the kind.
void trans_log_file(XProfile* p, bool toWindows, const char* step, const char* key,
                    const std::string& pelmak_path) {
  trace("%s", step);
  std::string v;
  if (!get_key(p, kXTmpTopic, key, v)) return;
  std::size_t sep = last_separator(v, true);
  std::string base = sep == std::string::npos ? v : v.substr(sep + 1);
  if (base.empty() || base == "\r") return;  // no file name to keep
  std::string out = toWindows ? base : beside_path(pelmak_path, base);
  if (out != v) set_key(p, kXTmpTopic, key, out);
}

// Windows numbers the events 22..24 one lower (its event 21 is our 22) for
// models other than the "AD" ones. Each key takes its neighbour's value as it
// was before the shift.
void shift_event_keys(XProfile* p, bool toWindows) {
  std::string model;
  get_key(p, kXTmpTopic, upscfg::UpsModel, model);
  if (model.find(kNoShiftModelMark) != std::string::npos) return;
  if (toWindows) {
    for (int n = kShiftedEventFirst; n < kShiftedEventLast; ++n)
      copy_key(p, event_key(n + 1).c_str(), event_key(n).c_str());
  } else {
    for (int n = kShiftedEventLast; n > kShiftedEventFirst; --n)
      copy_key(p, event_key(n - 1).c_str(), event_key(n).c_str());
  }
}

void trans_event_jobs(XProfile* p, bool toWindows) {
  trace("transEVENT_JOB\n");
  for (int n = kEventKeyFirst; n <= kEventKeyLast; ++n) {
    const std::string key = event_key(n);
    std::string v;
    if (!get_key(p, kXTmpTopic, key.c_str(), v)) continue;
    if (!whole_line_value(key, v)) continue;
    std::string out = netd::trans_event_joblist(toWindows, v);
    if (out != v) set_key(p, kXTmpTopic, key.c_str(), out);
  }
}

// ---- Job rewrites ----------------------------------------------------------------------

// Replaces the first `from` of a job by `to`.
bool replace_first(std::string& job, std::string_view from, std::string_view to) {
  std::size_t at = job.find(from);
  if (at == std::string::npos) return false;
  job.replace(at, from.size(), to);
  return true;
}

void rewrite_eventlog_level(std::string& job) {
  for (const LevelWord& w : kLevelWords) {
    std::string from(kEventLogOpen);
    from += w.bytes;
    from += kEventLogClose;
    std::string to(kEventLogOpen);
    to += w.level;
    to += kEventLogClose;
    if (replace_first(job, from, to)) return;
  }
}

// A single backslash goes, a doubled one stays as it is; the second byte of a
// Shift-JIS character is never taken for a backslash.
std::string drop_single_backslashes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (is_sjis_lead(static_cast<unsigned char>(c)) && i + 1 < s.size()) {
      out += c;
      out += s[++i];
    } else if (c == '\\') {
      if (i + 1 < s.size() && s[i + 1] == '\\') {
        out += "\\\\";
        ++i;
      }
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

// ---- Public calls ----------------------------------------------------------------------

namespace netd {

std::string trans_event_joblist(bool toWindows, const std::string& joblist) {
  std::string out;
  out.reserve(joblist.size() + 16);
  std::size_t pos = 0;
  while (pos < joblist.size()) {
    std::size_t semi = joblist.find(';', pos);
    std::size_t end = semi == std::string::npos ? joblist.size() : semi + 1;
    std::string job = joblist.substr(pos, end - pos);
    if (toWindows)
      replace_first(job, kAlarmUnix, kAlarmWindows);
    else
      replace_first(job, kAlarmWindows, kAlarmUnix);
    rewrite_eventlog_level(job);
    out += job;
    pos = end;
  }
  if (!toWindows) out = drop_single_backslashes(out);
  return out;
}

int copy_ext_to_ups_cfg(const char* extfile, const char* upsfile) {
  trace("copyExt2UpsCfg !!!!\n");
  if (!extfile || !upsfile) return 0;
  XProfile* src = XOpenProfileEx(extfile, kModeRead);
  trace("%d OpenProfileSrc(%s)\n", src != nullptr, extfile);
  if (!src) return 0;
  XProfile* dst = XOpenProfileEx(upsfile, kModeWrite);
  trace("%d OpenProfileDst(%s)\n", dst != nullptr, upsfile);
  if (!dst) {
    int r = XCloseProfileEx(&src);
    trace("%d CloseProfileSrc()\n", r);
    return 0;
  }
  std::string v;
  get_key(src, kTopicSendox, upscfg::MailEnableFlag, v);
  bool auth = begins_with_yes(v);
  trace("smtpAuth(%d)\n", auth);
  for (const MailKey& k : kMailKeys) {
    trace("%s", k.step);
    get_key(src, kTopicSendox, k.ext, v);  // a missing key removes its counterpart
    strip_trailing_cr(v);
    set_key(dst, kXTmpTopic, k.ups, v);
    if (k.login) auth = !v.empty();  // the password, copied last, decides
  }
  trace("smtpAuth(%d)\n", auth);
  set_key(dst, kXTmpTopic, upscfg::MailEnableFlag, auth ? kYes : kNo);
  int rs = XCloseProfileEx(&src);
  trace("%d CloseProfileSrc()\n", rs);
  int rd = XCloseProfileEx(&dst);
  trace("%d CloseProfileDst()\n", rd);
  return rd ? 1 : 0;
}

}  // namespace netd

CfgLogPaths cfg_log_paths(const ups::UpsShm* shm) {
  CfgLogPaths paths;
  if (!shm) return paths;
  paths.textlog = field_text(shm->textlog_name, sizeof shm->textlog_name);
  paths.datalog = field_text(shm->datalog_name, sizeof shm->datalog_name);
  paths.curdatalog = paths.datalog;
  return paths;
}

int transUpsCfg(bool toWindows, const char* source, const char* destination, const ups::UpsShm* shm) {
  return transUpsCfg(toWindows, source, destination, cfg_log_paths(shm));
}

int transUpsCfg(bool toWindows, const char* source, const char* destination, const CfgLogPaths& paths) {
  if (!source || !destination) return 0;
  trace("========> transUpsCfg(%s -> %s) %s\n", source, destination,
        toWindows ? kToWindowsText : kToUnixText);
  const std::string extfile = file_beside(destination, kExtCfgName);
  if (!toWindows) trace_mail_settings(extfile);

  // 1. The converted copy, in a work file until it is complete.
  tovalu::AtomicFile work;
  if (!create_work_file(work, destination)) {
    netd::trace_syserror("transUpsCfg: work file");
    return 0;
  }
  trace("transKeyCode...into %s\n", destination);
  const long copied = toWindows
                          ? convertFileEx(true, CNVFILE_CHARSET | CNVFILE_TEXT, source, work.path().c_str(), -1)
                          : convertFileEx(false, CNVFILE_TEXT, source, work.path().c_str(), -1);
  trace(toWindows ? "bToWin: %d copy(%s,%s)\n" : "!bToWin: %d copy(%s,%s)\n", static_cast<int>(copied),
        source, destination);
  if (copied <= 0) return 0;

  // 2. The key rewrites.
  XProfile* p = XOpenProfileEx(work.path().c_str(), kModeWrite);
  trace("%d OpenProfile(%s)\n", p != nullptr, destination);
  if (!p) return 0;
  if (toWindows) {
    trace("transPelmakVersion...\n");
    set_key(p, kXTmpTopic, upscfg::PelmakVersion, kPelmakVersionValue);
  }
  trans_device(p, toWindows);
  trans_log_file(p, toWindows, "transLogFileText...\n", upscfg::LogFileTxt, paths.textlog);
  trans_log_file(p, toWindows, "transLogFileData...\n", upscfg::LogFileBin, paths.datalog);
  trans_log_file(p, toWindows, "transLogFileCVS...\n", upscfg::DataLoggingName, paths.curdatalog);
  shift_event_keys(p, toWindows);
  if (toWindows)
    copy_key(p, upscfg::LogMaxHours, upscfg::LogMinHours);
  else
    copy_key(p, upscfg::LogMinHours, upscfg::LogMaxHours);
  trans_event_jobs(p, toWindows);
  if (!toWindows) copy_key(p, upscfg::GarUpTime, upscfg::FixedDownTime);
  const int closed = XCloseProfileEx(&p);
  trace("%d CloseProfile()\n", closed);
  if (!closed) return 0;

  // 3. The finished file replaces the destination.
  if (!work.commit()) {
    netd::trace_syserror("transUpsCfg: rename");
    return 0;
  }
  if (!toWindows) netd::copy_ext_to_ups_cfg(extfile.c_str(), destination);
  return 1;
}

int transExtCfg(bool toWindows, const char* source, const char* destination) {
  if (!source || !destination) return 0;
  trace("========> transExtCfg(%s -> %s) %s\n", source, destination,
        toWindows ? kToWindowsText : kToUnixText);
  tovalu::AtomicFile work;
  if (!create_work_file(work, destination)) {
    netd::trace_syserror("transExtCfg: work file");
    return 0;
  }
  const long copied = convertFileEx(toWindows, CNVFILE_CHARSET | CNVFILE_TEXT, source, work.path().c_str(), -1);
  trace("%d copy(%s,%s)\n", static_cast<int>(copied), source, work.path().c_str());
  if (copied <= 0) return 0;

  XProfile* src = XOpenProfileEx(work.path().c_str(), kModeRead);
  trace("%d OpenProfileSrc(%s)\n", src != nullptr, work.path().c_str());
  if (!src) return 0;
  XProfile* dst = XOpenProfileEx(destination, kModeWrite);
  trace("%d OpenProfileDst(%s)\n", dst != nullptr, destination);
  if (!dst) {
    // The destination stays as it is: it may be the only copy of ups.cfg.
    int r = XCloseProfileEx(&src);
    trace("%d CloseProfileSrc()\n", r);
    return 0;
  }

  const char* from_topic = toWindows ? kXTmpTopic : kTopicSendox;
  const char* to_topic = toWindows ? kTopicSendox : kXTmpTopic;
  bool auth = false;
  std::string v;
  if (toWindows) {
    trace("notifyHermod...\n");
    set_key(dst, kTopicLinux, kKeyHermod, kYes);
    get_key(src, kXTmpTopic, upscfg::MailEnableFlag, v);
    auth = begins_with_yes(v);
    trace("smtpAuth(%d)\n", auth);
  }
  for (const MailKey& k : kMailKeys) {
    trace("%s", k.step);
    if (!get_key(src, from_topic, toWindows ? k.ups : k.ext, v)) continue;
    strip_trailing_cr(v);
    set_key(dst, to_topic, toWindows ? k.ext : k.ups, v);
    if (!toWindows && k.login) auth = !v.empty();  // the password, copied last, decides
  }
  if (toWindows && !auth) {
    set_key(dst, kTopicSendox, kMailKeys[kMailUserIndex].ext, "");
    set_key(dst, kTopicSendox, kMailKeys[kMailPasswordIndex].ext, "");
  }
  if (!toWindows) {
    trace("smtpAuth(%d)\n", auth);
    set_key(dst, kXTmpTopic, upscfg::MailEnableFlag, auth ? kYes : kNo);
  }
  int rs = XCloseProfileEx(&src);
  trace("%d CloseProfileSrc()\n", rs);
  int rd = XCloseProfileEx(&dst);
  trace("%d CloseProfileDst()\n", rd);
  return rd ? 1 : 0;
}

int copyExt2UpsCfg() { return netd::copy_ext_to_ups_cfg(kExtCfgName, kUpsCfgName); }
