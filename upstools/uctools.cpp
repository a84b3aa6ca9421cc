/*
 * Implements the UCT helpers. Time texts break a time_t down with localtime_r and format it
 * through put_time_text; the parsers read the fields back with read_fields and rebuild the time
 * with mktime. Two pieces of global state are shared between calls. g_zone keeps the TZ from
 * before the first UCTSetTimeZone until UCTResetTimeZone. g_sleep is the function UCTSleep calls,
 * and set_sleep_function can replace it. The message catalogue is opened and scanned line by line
 * on every lookup.
 */
#include "upstools/uctools.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

#include "tovalu/xbounded.h"
#include "tovalu/xstring.h"

namespace {

const char* or_empty(const char* s) { return s ? s : ""; }

// ---- Time texts ----

constexpr int kYearMax = 9999;  // widest year the four-digit texts can show
constexpr std::size_t kFormatMax = 64;

// Local time of t, or false when it can't be shown in the texts.
bool local_time(time_t t, std::tm& out) {
  if (!localtime_r(&t, &out)) return false;
  int year = out.tm_year + 1900;
  // Years outside 0..9999 are refused so the year field never needs more than four digits and the
  // texts fit the kUct*Size buffers; for example, year 10000 would need one byte more.
  return year >= 0 && year <= kYearMax;
}

// Formats the broken-down time into out (capacity `cap`), or "" when invalid.
template <typename... Args>
char* put_time_text(char* out, std::size_t cap, bool valid, const char* fmt, Args... args) {
  if (!out) return out;
  // Starts empty, so when valid is false the copy below writes "" and never a text built from an
  // unset tm.
  char text[kFormatMax] = "";
  if (valid) std::snprintf(text, sizeof text, fmt, args...);
  tovalu::copy_bounded(out, cap, text);
  return out;
}

// Reads numbers as sscanf's "%d" would (blanks skipped, optional sign, at
// least one digit) separated by the literal characters in `seps`; a blank in
// `seps` matches any run of white space. False unless every field is read.
bool read_fields(const char* text, std::string_view seps, int* values, std::size_t count) {
  // Nine digits reach at most 999,999,999, below INT_MAX, so value * 10 cannot overflow. Leading
  // zeros are not counted, so "0000012" reads as 12.
  constexpr int kDigitsMax = 9;  // keeps every field inside int
  const char* p = or_empty(text);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) {
      // seps holds one separator per gap between fields, so it must be count - 1 characters long,
      // e.g. ".. :" for five fields.
      char sep = seps[i - 1];
      // A blank separator may also match no white space at all; white space before each number is
      // skipped below in any case, as %d does.
      if (sep == ' ') {
        while (*p == ' ' || *p == '\t' || *p == '\n') ++p;
      } else if (*p++ != sep) {
        return false;
      }
    }
    while (*p == ' ' || *p == '\t' || *p == '\n') ++p;
    bool minus = false;
    if (*p == '+' || *p == '-') minus = *p++ == '-';
    int digits = 0, value = 0;
    bool any = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
      any = true;
      if (value == 0 && *p == '0') continue;  // leading zeros
      if (++digits > kDigitsMax) return false;
      value = value * 10 + (*p - '0');
    }
    if (!any) return false;
    values[i] = minus ? -value : value;
  }
  return true;
}

// mktime normalises out-of-range fields (day 32 of January becomes 1 February) and returns
// (time_t)-1 when the time cannot be represented.
time_t make_local(int day, int month, int year, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_mday = day;
  tm.tm_mon = month - 1;
  tm.tm_year = year - 1900;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;  // let mktime decide daylight saving
  return mktime(&tm);
}

// Days of each month; February with its leap day, as the year is not checked.
constexpr int kMonthDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// ---- Paths ----

constexpr const char* kPathSeparators = "\\:/";

// Position of the last separator in path, or npos.
std::size_t last_separator(std::string_view path) { return path.find_last_of(kPathSeparators); }

// ---- Time zone ----
constexpr std::size_t kZoneNameMax = 63;  // characters of a zone name put into TZ

struct RememberedZone {
  bool active = false;  // something is remembered
  bool was_set = false;  // TZ existed before
  std::string value;
};
// Filled only by a UCTSetTimeZone made while nothing is remembered and cleared by
// UCTResetTimeZone, so repeated sets keep the TZ from before the first one.
RememberedZone g_zone;

// ---- Delays ----

constexpr unsigned long kSecondSleepUs = 999999;  // one sleep per whole second
constexpr long kMsPerSecond = 1000;
constexpr unsigned long kUsPerMs = 1000;

void real_sleep(unsigned long usec) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(usec / 1000000UL);
  ts.tv_nsec = static_cast<long>(usec % 1000000UL) * 1000L;
  nanosleep(&ts, nullptr);
}

upstools::SleepFunction g_sleep = real_sleep;

// ---- Message catalogue ----

constexpr const char* kCatalogue = "Messages.dat";
constexpr const char* kCatalogueFallback = "messages.dat";

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};

// The lower-case name is tried only when the first open failed because no such file exists; any
// other failure returns the null handle.
File open_catalogue() {
  File f(std::fopen(kCatalogue, "r"));
  if (!f && errno == ENOENT) f.reset(std::fopen(kCatalogueFallback, "r"));
  return f;
}

// Text of message `key` in the catalogue, if a line starts with it.
bool find_message(std::FILE* f, std::string_view key, std::string& text) {
  char* raw = nullptr;
  std::size_t cap = 0;
  ssize_t len;
  bool found = false;
  // getline grows raw as needed and reuses it from line to line; it is freed once after the loop,
  // also when an early line matches.
  while (!found && (len = ::getline(&raw, &cap, f)) >= 0) {
    std::string_view line(raw, static_cast<std::size_t>(len));
    std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos || line.substr(start, key.size()) != key) continue;
    line.remove_prefix(start + key.size());
    // Dropping "\n" and then "\r" handles both LF and CRLF line ends, e.g. "  m12=Hello\r\n" with
    // key "m12=" gives "Hello".
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    text.assign(line);
    found = true;
  }
  std::free(raw);
  return found;
}

}  // namespace

// ---- Tokens ----

int UCTnumtoken(const char* text, const char* sep) { return numtoken(text, sep); }

char* UCTtoken(char* out, int size, const char* text, const char* sep, int n) {
  return ctoken(out, size, text, sep, n);
}

char* UCTctoken(char* out, int size, const char* text, const char* sep, int n) {
  return ctoken(out, size, text, sep, n);
}

// ---- Copies and trims ----

char* UCTstrncpy(char* dst, const char* src, int size) {
  if (!dst || size < 1) return dst;
  auto cap = static_cast<std::size_t>(size);
  std::size_t n = tovalu::copy_bounded(dst, cap, or_empty(src));
  // Pads from the end of the copied text to the end of dst with NUL; size 8 and "abc" leave five
  // NUL bytes after the text.
  std::memset(dst + n, '\0', cap - n);
  return dst;
}

char* UCTstrncat(char* dst, const char* src, int size) {
  if (dst && size >= 1) tovalu::append_bounded(dst, static_cast<std::size_t>(size), or_empty(src));
  return dst;
}

char* UCTXalltrim(char* dst, const char* src) { return Xalltrim(dst, src); }

char* UCTstrip_trailing_char(char* s, char c) {
  if (!s) return s;
  std::size_t len = std::strlen(s);
  while (len > 0 && s[len - 1] == c) --len;
  // Writing the terminator at len cuts every trailing c, e.g. "abc//" with '/' gives "abc"; a text
  // made only of c becomes "".
  s[len] = '\0';
  return s;
}

// ---- Date and time texts ----

char* UCTtime_to_str(char* out, time_t t) {
  std::tm tm{};
  bool ok = local_time(t, tm);
  return put_time_text(out, kUctTimeStrSize, ok, "%02d.%02d.%04d %02d:%02d", tm.tm_mday, tm.tm_mon + 1,
                       tm.tm_year + 1900, tm.tm_hour, tm.tm_min);
}

char* UCTtime_to_date(char* out, time_t t) {
  std::tm tm{};
  bool ok = local_time(t, tm);
  return put_time_text(out, kUctDateSize, ok, "%02d.%02d.%04d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900);
}

char* UCTtime_to_hour(char* out, time_t t) {
  std::tm tm{};
  bool ok = local_time(t, tm);
  return put_time_text(out, kUctHourSize, ok, "%02d:%02d", tm.tm_hour, tm.tm_min);
}

char* UCTtime_to_hoursec(char* out, time_t t) {
  std::tm tm{};
  bool ok = local_time(t, tm);
  return put_time_text(out, kUctHourSecSize, ok, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
}

char* UCTlogtime_to_str(char* out, time_t t) {
  std::tm tm{};
  bool ok = local_time(t, tm);
  return put_time_text(out, kUctLogTimeSize, ok, "%02d/%02d/%04d,%02d:%02d:%02d", tm.tm_mday, tm.tm_mon + 1,
                       tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

time_t UCTstr_to_time(const char* text) {
  int v[5];
  // With ".. :" the text "31.12.2024 23:59" reads as day, month, year, hour and minute; the
  // seconds are 0.
  if (!read_fields(text, ".. :", v, 5)) return static_cast<time_t>(-1);
  return make_local(v[0], v[1], v[2], v[3], v[4], 0);
}

time_t UCTstr_to_logtime(const char* text) {
  int v[6];
  if (!read_fields(text, "//,::", v, 6)) return static_cast<time_t>(-1);
  return make_local(v[0], v[1], v[2], v[3], v[4], v[5]);
}

int UCTvalidate_logtime(const char* text) {
  int v[6];
  if (!read_fields(text, "//,::", v, 6)) return 0;
  int day = v[0], month = v[1], hour = v[3], minute = v[4], second = v[5];
  // The month is checked first because it indexes kMonthDays; the year is read but never checked,
  // so 29/02 passes in any year.
  if (month < 1 || month > 12) return 0;
  if (day < 1 || day > kMonthDays[month - 1]) return 0;
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return 0;
  return 1;
}

void XBuildDateTimeStr(time_t t, char* date_out, char* time_out, int flags) {
  std::tm tm{};
  bool ok = local_time(t, tm);
  int year = tm.tm_year + 1900;
  if (flags & 1) {
    // The last two year digits are written as characters, e.g. 2024 gives '2' and '4', so the date
    // reads "05.03.24".
    put_time_text(date_out, kUctDateSize, ok, "%02d.%02d.%c%c", tm.tm_mday, tm.tm_mon + 1, '0' + year / 10 % 10,
                  '0' + year % 10);
  } else {
    put_time_text(date_out, kUctDateSize, ok, "%02d.%02d.%d", tm.tm_mday, tm.tm_mon + 1, year);
  }
  if (flags & 2) {
    put_time_text(time_out, kUctHourSecSize, ok, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  } else {
    put_time_text(time_out, kUctHourSecSize, ok, "%02d:%02d", tm.tm_hour, tm.tm_min);
  }
}

// ---- Files and paths ----

int getLocalPath(char* out, int size) {
  if (!out || size < 1) return 0;
  // getcwd with a null buffer and size 0 allocates one of the needed length, which FreeDeleter
  // releases; a null result leaves out holding "".
  std::unique_ptr<char, FreeDeleter> cwd(::getcwd(nullptr, 0));
  tovalu::copy_bounded(out, static_cast<std::size_t>(size), cwd ? cwd.get() : "");
  return cwd ? 1 : 0;
}

char* UCTgetpath(char* out, const char* path) {
  if (!out) return out;
  std::string_view p(or_empty(path));
  std::size_t pos = last_separator(p);
  // No separator and a separator at position 0 both give length 0: "/usr/ups/x.dat" gives
  // "/usr/ups", but "/x" gives "". memmove lets out overlap path.
  std::size_t len = (pos == std::string_view::npos) ? 0 : pos;
  std::memmove(out, p.data(), len);
  out[len] = '\0';
  return out;
}

char* UCTgetfilename(char* out, const char* path) {
  if (!out) return out;
  std::string_view p(or_empty(path));
  std::size_t pos = last_separator(p);
  if (pos != std::string_view::npos) p.remove_prefix(pos + 1);
  std::memmove(out, p.data(), p.size());
  out[p.size()] = '\0';
  return out;
}

int UCTfileexists(const char* name) {
  struct stat st {};
  return name && *name && ::stat(name, &st) == 0 ? 1 : 0;
}

// ---- Time zone ----

int UCTSetTimeZone(const char* name) {
  if (!name) return 0;
  // TZ is read before setenv changes it, but it is stored only while nothing is remembered, so
  // nested calls keep the oldest value.
  RememberedZone before;
  if (const char* tz = std::getenv("TZ")) {
    before.was_set = true;
    before.value = tz;
  }
  const std::string zone(name, ::strnlen(name, kZoneNameMax));
  if (::setenv("TZ", zone.c_str(), 1) != 0) return 0;
  if (!g_zone.active) {
    g_zone = before;
    g_zone.active = true;
  }
  // tzset makes later localtime_r and mktime calls use the new TZ; localtime_r is not required to
  // re-read it by itself.
  tzset();
  return 1;
}

void UCTResetTimeZone() {
  if (!g_zone.active) return;
  if (g_zone.was_set)
    ::setenv("TZ", g_zone.value.c_str(), 1);
  else
    ::unsetenv("TZ");
  g_zone = RememberedZone{};
  tzset();
}

// ---- Delays ----

void UCTSleep(long ms) {
  if (ms < 1) return;
  // 2500 ms gives two sleeps of 999,999 µs and then one of 500,000 µs.
  for (long s = ms / kMsPerSecond; s > 0; --s) g_sleep(kSecondSleepUs);
  if (long rest = ms % kMsPerSecond; rest > 0) g_sleep(static_cast<unsigned long>(rest) * kUsPerMs);
}

namespace upstools {

SleepFunction set_sleep_function(SleepFunction fn) noexcept {
  SleepFunction old = g_sleep;
  g_sleep = fn ? fn : real_sleep;
  return old;
}

}  // namespace upstools

// ---- Message catalogue ----

int UCTGetMessageDatString(int id, char* out, int size) {
  char key[32];
  // id 7 gives the key "m7="; the "=" keeps it from matching a line of m70.
  std::snprintf(key, sizeof key, "m%d=", id);
  std::string text;
  File f = open_catalogue();
  bool found = f && find_message(f.get(), key, text);
  if (!found) {
    char failure[64];
    std::snprintf(failure, sizeof failure, "can't read message %d", id);
    text = failure;
  }
  // out receives the failure text as well, so callers can show it whatever the result.
  if (out && size >= 1) tovalu::copy_bounded(out, static_cast<std::size_t>(size), text);
  return found ? 1 : 0;
}
