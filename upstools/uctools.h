// uctools: the UCT utility set shared by pelnet and pelconf: token entry
// points, bounded copies and trims, date and time texts, file names, the time
// zone, delays and the message catalogue.
//
// A null input text reads as the empty text; a null output buffer writes
// nothing. Times are shown in local time.
#pragma once

#include <cstddef>
#include <ctime>

// ---- Tokens (see xstring.h for the two splits) ---------------------------

int UCTnumtoken(const char* text, const char* sep);                           // numtoken
char* UCTtoken(char* out, int size, const char* text, const char* sep, int n);   // ctoken
char* UCTctoken(char* out, int size, const char* text, const char* sep, int n);  // ctoken

// ---- Copies and trims -----------------------------------------------------

// Copies src into dst[size], cut at size - 1 characters; the rest of dst is
// filled with NUL (as strncpy). Nothing for size < 1. Returns dst.
char* UCTstrncpy(char* dst, const char* src, int size);
// Appends src to the text in dst[size], cut so that the whole text keeps at
// most size - 1 characters; always terminated. Nothing for size < 1.
char* UCTstrncat(char* dst, const char* src, int size);
// As Xalltrim: copies src without leading and trailing blanks into dst
// (strlen(src) + 1 bytes; may be src itself).
char* UCTXalltrim(char* dst, const char* src);
// Cuts all trailing c in place; returns s.
char* UCTstrip_trailing_char(char* s, char c);

// ---- Date and time texts --------------------------------------------------
//
// Output buffers must hold the size named beside each call. A time that
// can't be shown (localtime fails, or a year outside 0..9999) gives "".

inline constexpr std::size_t kUctTimeStrSize = 17;     // "31.12.2024 23:59"
inline constexpr std::size_t kUctDateSize = 11;        // "31.12.2024"
inline constexpr std::size_t kUctHourSize = 6;         // "23:59"
inline constexpr std::size_t kUctHourSecSize = 9;      // "23:59:59"
inline constexpr std::size_t kUctLogTimeSize = 20;     // "31/12/2024,23:59:59"

char* UCTtime_to_str(char* out, time_t t);       // "%02d.%02d.%04d %02d:%02d"
char* UCTtime_to_date(char* out, time_t t);      // "%02d.%02d.%04d"
char* UCTtime_to_hour(char* out, time_t t);      // "%02d:%02d"
char* UCTtime_to_hoursec(char* out, time_t t);   // "%02d:%02d:%02d"
char* UCTlogtime_to_str(char* out, time_t t);    // "%02d/%02d/%04d,%02d:%02d:%02d"
// Reverse of UCTtime_to_str / UCTlogtime_to_str (daylight saving decided by
// mktime); (time_t)-1 when the text has not all its fields.
time_t UCTstr_to_time(const char* text);
time_t UCTstr_to_logtime(const char* text);
// 1 when all six fields of "dd/mm/yyyy,hh:mm:ss" are read and month 1-12,
// day 1 to the month's length (February up to 29; the year is not checked),
// hour 0-23, minute 0-59, second 0-59; else 0.
int UCTvalidate_logtime(const char* text);
// Date "%02d.%02d.%d" (flags & 1: the two last year digits) into date_out
// (kUctDateSize bytes), time "%02d:%02d" (flags & 2: with seconds) into
// time_out (kUctHourSecSize bytes). Either output may be null.
void XBuildDateTimeStr(time_t t, char* date_out, char* time_out, int flags);

// ---- Files and paths ------------------------------------------------------

// The current working directory in out[size], cut at size - 1; 0 when it
// can't be read (out then holds "" when size >= 1).
int getLocalPath(char* out, int size);
// The part of path before its last "\\", ":" or "/" ("" when there is none or
// it is the first character). out must hold strlen(path) + 1 bytes.
char* UCTgetpath(char* out, const char* path);
// The part after it (the whole path when there is none). Same size rule.
char* UCTgetfilename(char* out, const char* path);
// 1 when a file (of any kind) of that name exists, else 0.
int UCTfileexists(const char* name);

// ---- Time zone ------------------------------------------------------------

// Sets TZ to name (its first 63 characters) and re-reads the zone; the value before the first call
// (or that TZ was unset) is remembered until UCTResetTimeZone. 0 for a null
// name or when the environment can't be changed.
int UCTSetTimeZone(const char* name);
// Puts the remembered TZ back (unsets it when it was unset) and forgets it;
// nothing when nothing is remembered.
void UCTResetTimeZone();

// ---- Delays ---------------------------------------------------------------

// One sleep of 999,999 microseconds for each whole second of ms, then the
// remaining milliseconds (no sleep for a remainder of 0 or ms < 1).
void UCTSleep(long ms);

namespace upstools {
// The function UCTSleep sleeps through (microseconds). Tests replace it so no
// time passes; null puts the real one back. Returns the one it replaces.
using SleepFunction = void (*)(unsigned long usec);
SleepFunction set_sleep_function(SleepFunction fn) noexcept;
}  // namespace upstools

// ---- Message catalogue ----------------------------------------------------

// Looks up message `id` in the catalogue "Messages.dat" of the working
// directory, or "messages.dat" when no file of the first name exists. The
// first line that starts (after blanks and tabs) with "m<id>=" gives the text
// after the key, without its line end, into out[size] cut at size - 1; 1.
// Otherwise out receives "can't read message <id>" and the result is 0.
int UCTGetMessageDatString(int id, char* out, int size);
