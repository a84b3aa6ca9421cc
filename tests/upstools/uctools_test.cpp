/*
 * Tests the uctools and gentools helpers: bounded copies and trims, token splitting, date and time
 * texts, time-zone switching, paths and file checks, delays, upper-casing and the message
 * catalogue. UctTempDir moves each test into a fresh directory, because getLocalPath and the
 * catalogue lookup work relative to the current directory. UctInUtc fixes the zone so formatted
 * times do not depend on the machine. The delay tests swap in recording sleep and clock functions
 * and restore the previous ones afterwards.
 */
#include "upstools/uctools.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "upstools/gentools.h"

namespace {

namespace fs = std::filesystem;

// Runs the test inside a fresh temporary directory and removes it afterwards.
class UctTempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/uctools_test.XXXXXX";
    // mkdtemp replaces the XXXXXX in tmpl in place, so tmpl holds the created directory's name
    // afterwards.
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // The previous directory is kept so TearDown can return to it before deleting the temporary
    // one.
    old_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    // Leaving the directory first means the removed directory is never the current one, and later
    // tests start where they began.
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  static void write(const char* name, const std::string& bytes) {
    // Binary mode writes the bytes unchanged, so the "\r\n" line in the catalogue test reaches the
    // file as written.
    std::ofstream(name, std::ios::binary) << bytes;
  }
  fs::path dir_, old_;
};

// Shows every time in a fixed zone, whatever the machine's.
class UctInUtc : public ::testing::Test {
 protected:
  // UCTSetTimeZone returns 1 on success. UCTResetTimeZone restores the TZ that was in effect
  // before the set.
  void SetUp() override { ASSERT_EQ(UCTSetTimeZone("UTC0"), 1); }
  void TearDown() override { UCTResetTimeZone(); }
};

constexpr time_t kAug31 = 1725098707;  // 31.08.2024 10:05:07 UTC
constexpr time_t kFeb29 = 1709251199;  // 29.02.2024 23:59:59 UTC
constexpr time_t kYear10000 = 253402300800;  // 01.01.10000 00:00:00 UTC

// ---- Copies and trims ----

TEST(UctCopies, StrncpyAndStrncatStayInsideTheBuffer) {
  struct Case {
    const char* name;
    const char* start;  // text already in the 8-byte buffer (for strncat)
    bool cat;
    const char* src;
    int size;
    std::string bytes;  // all 10 bytes afterwards
  };
  const Case cases[] = {
      {"copy fits, rest zero", "", false, "abc", 8, std::string("abc\0\0\0\0\0##", 10)},
      {"copy cut", "", false, "abcdefghij", 8, std::string("abcdefg\0##", 10)},
      {"copy size 0", "", false, "abc", 0, std::string("\0#########", 10)},
      {"cat fits", "ab", true, "cd", 8, std::string("abcd\0#####", 10)},
      // Appending to a text that already fills most of the buffer is cut so
      // the whole text keeps size - 1 characters.
      {"cat cut", "abcde", true, "fghij", 8, std::string("abcdefg\0##", 10)},
      {"cat full", "abcdefg", true, "xyz", 8, std::string("abcdefg\0##", 10)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    char buf[10];
    // The '#' filler shows every byte the call touches. With a size of 8, bytes 8 and 9 must stay
    // '#'.
    std::memset(buf, '#', sizeof buf);
    // The start text is copied with its terminator, so the copy cases start from an empty string.
    std::memcpy(buf, c.start, std::strlen(c.start) + 1);
    if (c.cat)
      UCTstrncat(buf, c.src, c.size);
    else
      UCTstrncpy(buf, c.src, c.size);
    // A copy fills the rest of the size with zeros, and both calls always end the text inside the
    // size: at most 7 characters plus a terminator for a size of 8.
    EXPECT_EQ(std::string(buf, sizeof buf), c.bytes);
  }
}

TEST(UctCopies, TrimsAndTrailingCharacters) {
  char buf[32] = "  value  ";
  // The source and destination may be the same buffer. Blanks on both sides are removed.
  EXPECT_STREQ(UCTXalltrim(buf, buf), "value");
  char path[] = "/usr/ups///";
  // Every trailing repeat of the character is removed, and a text made only of that character
  // becomes empty.
  EXPECT_STREQ(UCTstrip_trailing_char(path, '/'), "/usr/ups");
  char all[] = "xxx";
  EXPECT_STREQ(UCTstrip_trailing_char(all, 'x'), "");
}

TEST(UctTokens, EntryPointsFollowTheirSplits) {
  char out[16];
  // UCTnumtoken counts only the non-empty fields a and b. UCTtoken and UCTctoken number fields
  // from 1 and count the empty field between the two separators, so field 3 is "b" and field 2 is
  // empty.
  EXPECT_EQ(UCTnumtoken("a;;b;", ";"), 2);
  EXPECT_STREQ(UCTtoken(out, sizeof out, "a;;b", ";", 3), "b");
  EXPECT_STREQ(UCTctoken(out, sizeof out, "a;;b", ";", 2), "");
}

// ---- Date and time texts ----

TEST_F(UctInUtc, TimeTexts) {
  struct Case {
    const char* name;
    char* (*format)(char*, time_t);
    time_t t;
    const char* want;
  };
  const Case cases[] = {
      {"time_to_str", UCTtime_to_str, kAug31, "31.08.2024 10:05"},
      {"time_to_date", UCTtime_to_date, kAug31, "31.08.2024"},
      {"time_to_hour", UCTtime_to_hour, kAug31, "10:05"},
      {"time_to_hoursec", UCTtime_to_hoursec, kAug31, "10:05:07"},
      {"logtime_to_str", UCTlogtime_to_str, kFeb29, "29/02/2024,23:59:59"},
      {"epoch", UCTlogtime_to_str, 0, "01/01/1970,00:00:00"},
      {"five-digit year", UCTtime_to_str, kYear10000, ""},
      {"five-digit year, log", UCTlogtime_to_str, kYear10000, ""},
      {"last four-digit second", UCTlogtime_to_str, kYear10000 - 1, "31/12/9999,23:59:59"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    char out[32];
    // The '#' filler makes a missing terminator show up in the comparison.
    std::memset(out, '#', sizeof out);
    // A year with five digits does not fit the fixed layouts, so both formats give an empty text
    // instead.
    EXPECT_STREQ(c.format(out, c.t), c.want);
  }
}

TEST_F(UctInUtc, TextsReadBack) {
  struct Case {
    const char* name;
    time_t (*parse)(const char*);
    const char* text;
    time_t want;
  };
  // UCTstr_to_time reads no seconds, so its results are 7 seconds before kAug31. A parse failure
  // gives -1.
  const Case cases[] = {
      {"str", UCTstr_to_time, "31.08.2024 10:05", kAug31 - 7},
      {"str, blanks as sscanf allows", UCTstr_to_time, " 31. 8.2024  10:05", kAug31 - 7},
      {"logtime", UCTstr_to_logtime, "29/02/2024,23:59:59", kFeb29},
      {"logtime with trailing text", UCTstr_to_logtime, "29/02/2024,23:59:59 tail", kFeb29},
      {"missing minute", UCTstr_to_time, "31.08.2024 10", -1},
      {"wrong separator", UCTstr_to_logtime, "29.02.2024,23:59:59", -1},
      {"empty", UCTstr_to_logtime, "", -1},
      {"null", UCTstr_to_time, nullptr, -1},
      {"leading zeros", UCTstr_to_time, "31.08.2024 10:0000000005", kAug31 - 7},
      {"number too large", UCTstr_to_time, "31.08.2024 10:99999999999", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.parse(c.text), c.want);
  }
  char out[kUctLogTimeSize];
  // The log form keeps seconds, so formatting and parsing it returns the same time.
  EXPECT_EQ(UCTstr_to_logtime(UCTlogtime_to_str(out, kAug31)), kAug31);
}

TEST(UctTime, ValidateLogTime) {
  struct Case {
    const char* text;
    int valid;
  };
  // Hours must be 0 to 23, minutes and seconds 0 to 59, the month 1 to 12, and the day 1 up to the
  // month's length. A missing seconds field or an empty text gives 0.
  const Case cases[] = {
      {"31/08/2024,10:00:00", 1}, {"31/09/2024,10:00:00", 0}, {"29/02/2023,00:00:00", 1},
      {"30/02/2024,00:00:00", 0}, {"31/12/2024,23:59:59", 1}, {"01/01/2024,24:00:00", 0},
      {"01/01/2024,00:60:00", 0}, {"01/01/2024,00:00:60", 0}, {"00/01/2024,00:00:00", 0},
      {"01/13/2024,00:00:00", 0}, {"01/00/2024,00:00:00", 0}, {"30/04/2024,00:00:00", 1},
      {"31/04/2024,00:00:00", 0}, {"01/01/2024,-1:00:00", 0}, {"01/01/2024,00:00", 0},
      {"", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(UCTvalidate_logtime(c.text), c.valid);
  }
}

TEST_F(UctInUtc, BuildDateTimeWithFlags) {
  struct Case {
    int flags;
    const char* date;
    const char* time;
  };
  // Flag 1 selects a two-digit year and flag 2 adds seconds, so 3 gives both.
  const Case cases[] = {
      {0, "31.08.2024", "10:05"},
      {1, "31.08.24", "10:05"},
      {2, "31.08.2024", "10:05:07"},
      {3, "31.08.24", "10:05:07"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    char date[kUctDateSize], time[kUctHourSecSize];
    XBuildDateTimeStr(kAug31, date, time, c.flags);
    EXPECT_STREQ(date, c.date);
    EXPECT_STREQ(time, c.time);
  }
  char time[kUctHourSecSize];
  // A null date or time buffer is skipped, and the other part is still written.
  XBuildDateTimeStr(kAug31, nullptr, time, 2);
  EXPECT_STREQ(time, "10:05:07");
  char date[kUctDateSize] = "x";
  XBuildDateTimeStr(kYear10000, date, nullptr, 0);
  // The date buffer is cleared when the year does not fit.
  EXPECT_STREQ(date, "");
}

// ---- Time zone ----

TEST(UctTimeZone, SetAndResetRestoreTheEnvironment) {
  struct Case {
    const char* name;
    const char* before;  // null: TZ unset
  };
  const Case cases[] = {{"TZ was set", "JST-9"}, {"TZ was unset", nullptr}};
  // The caller's TZ is saved first and put back at the end of the test, because both cases change
  // it.
  const char* saved = std::getenv("TZ");
  std::string keep = saved ? saved : "";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with TZ either set to a known zone or removed, to check that reset restores
    // both kinds of state.
    if (c.before) ::setenv("TZ", c.before, 1); else ::unsetenv("TZ");
    ASSERT_EQ(UCTSetTimeZone("UTC0"), 1);
    char hour[kUctHourSize];
    EXPECT_STREQ(UCTtime_to_hour(hour, kAug31), "10:05");
    ASSERT_EQ(UCTSetTimeZone("JST-9"), 1);  // a second set keeps the first value
    EXPECT_STREQ(UCTtime_to_hour(hour, kAug31), "19:05");
    UCTResetTimeZone();
    const char* now = std::getenv("TZ");
    if (c.before) {
      ASSERT_NE(now, nullptr);
      EXPECT_STREQ(now, c.before);
    } else {
      EXPECT_EQ(now, nullptr);
    }
    // The first reset forgets the remembered zone, so a second reset leaves TZ as it is.
    UCTResetTimeZone();  // nothing remembered: nothing changes
    EXPECT_EQ(std::getenv("TZ") != nullptr, c.before != nullptr);
  }
  // A zone name is taken up to its 63rd character.
  for (std::size_t len : {62u, 63u, 64u}) {
    SCOPED_TRACE(len);
    const std::string zone = "UTC0" + std::string(len - 4, 'x');
    ASSERT_EQ(UCTSetTimeZone(zone.c_str()), 1);
    ASSERT_NE(std::getenv("TZ"), nullptr);
    // Lengths 62 and 63 are kept whole, and 64 loses its last character.
    EXPECT_EQ(std::string(std::getenv("TZ")), zone.substr(0, 63));
    UCTResetTimeZone();
  }
  // A null zone is refused with 0.
  EXPECT_EQ(UCTSetTimeZone(nullptr), 0);
  if (saved) ::setenv("TZ", keep.c_str(), 1); else ::unsetenv("TZ");
  // tzset makes the C library read the restored TZ, so later tests see the caller's zone.
  tzset();
}

// ---- Files and paths ----

TEST(UctPaths, PathAndFileName) {
  struct Case {
    const char* path;
    const char* dir;
    const char* file;
  };
  // '/', '\\' and ':' all end the directory part, and the separator itself is dropped. A single
  // leading '/' therefore leaves an empty directory, and a trailing separator leaves an empty file
  // name.
  const Case cases[] = {
      {"/usr/ups/ups.cfg", "/usr/ups", "ups.cfg"},
      {"ups.cfg", "", "ups.cfg"},
      {"/ups.cfg", "", "ups.cfg"},
      {"C:\\ups\\upsnet.cfg", "C:\\ups", "upsnet.cfg"},
      {"C:ups.cfg", "C", "ups.cfg"},
      {"/usr/ups/", "/usr/ups", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    char out[64];
    EXPECT_STREQ(UCTgetpath(out, c.path), c.dir);
    EXPECT_STREQ(UCTgetfilename(out, c.path), c.file);
  }
}

TEST_F(UctTempDir, LocalPathAndFileExists) {
  std::string cwd = fs::current_path().string();
  char out[512];
  // Success returns 1 and gives the current directory.
  ASSERT_EQ(getLocalPath(out, sizeof out), 1);
  EXPECT_EQ(std::string(out), cwd);
  char small[6];
  ASSERT_EQ(getLocalPath(small, sizeof small), 1);
  // A buffer that is too small still succeeds and holds the first size - 1 characters, 5 here.
  EXPECT_EQ(std::string(small), cwd.substr(0, 5));

  write("ups.cfg", "[UPS]\n");
  EXPECT_EQ(UCTfileexists("ups.cfg"), 1);
  EXPECT_EQ(UCTfileexists("missing.cfg"), 0);
  // A null name counts as not existing.
  EXPECT_EQ(UCTfileexists(nullptr), 0);
}

// ---- Delays ----

std::vector<unsigned long> g_sleeps;
// Records the requested microseconds instead of sleeping, so UCTSleep's split can be checked
// without waiting.
void record_sleep(unsigned long usec) { g_sleeps.push_back(usec); }

TEST(UctDelay, SleepIsSplitIntoSecondsAndRest) {
  struct Case {
    long ms;
    std::vector<unsigned long> sleeps;
  };
  // Each whole second becomes one call of 999999 microseconds, and the remaining milliseconds
  // become one call of ms * 1000. Zero or negative times make no call.
  const Case cases[] = {
      {2500, {999999, 999999, 500000}},
      {1000, {999999}},
      {999, {999000}},
      {1, {1000}},
      {0, {}},
      {-5, {}},
  };
  // The setter returns the function in use, which is restored after the cases.
  upstools::SleepFunction old = upstools::set_sleep_function(record_sleep);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ms);
    g_sleeps.clear();
    UCTSleep(c.ms);
    EXPECT_EQ(g_sleeps, c.sleeps);
  }
  upstools::set_sleep_function(old);
}

clock_t g_ticks;
int g_clock_reads;
clock_t stepping_clock() {
  ++g_clock_reads;
  // Every read moves the clock on by 30000 ticks, so reads return 30000, 60000, and so on.
  return g_ticks += 30000;
}
clock_t broken_clock() {
  ++g_clock_reads;
  // (clock_t)-1 is the value the standard clock() returns when processor time is not available.
  return static_cast<clock_t>(-1);
}

TEST(GenDelay, BusyWaitCountsProcessorTicks) {
  struct Case {
    const char* name;
    upstools::ClockFunction clock;
    int tenths;
    int reads;
  };
  const Case cases[] = {
      // Start at 30000; 2 x 100,000 ticks later is 230000, reached at read 8.
      {"two tenths", stepping_clock, 2, 8},
      {"zero", stepping_clock, 0, 0},
      {"negative", stepping_clock, -3, 0},
      {"clock fails", broken_clock, 5, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    upstools::ClockFunction old = upstools::set_clock_function(c.clock);
    g_ticks = 0;
    g_clock_reads = 0;
    sleep10Sec(c.tenths);
    upstools::set_clock_function(old);
    EXPECT_EQ(g_clock_reads, c.reads);
  }
}

// ---- Case ----

TEST(GenCase, UpperCaseForEveryByte) {
  for (int b = 0; b < 256; ++b) {
    int want = b;
    // Only a to z and the three single bytes listed below change. Every other byte, including the
    // rest above 127, stays as it is.
    if (b >= 'a' && b <= 'z') want = b - 32;
    if (b == 0xE4) want = 0xC4;
    if (b == 0xF6) want = 0xD6;
    if (b == 0xFC) want = 0xDC;
    EXPECT_EQ(static_cast<unsigned char>(XToUpper(static_cast<char>(b))), want) << "byte " << b;
  }
  char s[] = "M\xE4rz \xE9t\xE9";
  // Xstrupr converts in place and returns its argument. Bytes not covered by XToUpper, such as
  // 0xE9, are kept.
  EXPECT_STREQ(Xstrupr(s), "M\xC4RZ \xE9T\xE9");
  char dst[16];
  // strbufupr writes the upper-case copy into dst and returns it. The byte 0xDF has no counterpart
  // and stays.
  EXPECT_STREQ(strbufupr(dst, "gr\xFC\xDF"), "GR\xDC\xDF");
}

// ---- Message catalogue ----

TEST_F(UctTempDir, MessageCatalogue) {
  // Each entry is "m<id>=" at the start of a line, after any blanks. This checks that "m1" does
  // not match "m11" or the "m2" inside "see m2=". It also checks that a trailing '\r' is dropped,
  // that the first of two equal keys is used, and that the file may end without a line feed.
  const std::string catalogue =
      "[CUSTOM]\n"
      "Version=3.1\n"
      "m11=eleven\n"
      "m1=one\n"
      "see m2=not a key\n"
      "m2=two\r\n"
      "\tm3=indented\n"
      "m4=\n"
      "m5=first\n"
      "m5=second\n"
      "m6=" + std::string(2000, 'x') + "m7=inside a long line\n"
      "m8=last line without line feed";
  write("Messages.dat", catalogue);
  struct Case {
    int id;
    int found;
    std::string text;
  };
  const Case cases[] = {
      {1, 1, "one"},
      {11, 1, "eleven"},
      {2, 1, "two"},
      {3, 1, "indented"},
      {4, 1, ""},
      {5, 1, "first"},
      {6, 1, std::string(2000, 'x') + "m7=inside a long line"},
      {7, 0, "can't read message 7"},
      {8, 1, "last line without line feed"},
      {99, 0, "can't read message 99"},
      {-1, 0, "can't read message -1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    char out[4096];
    EXPECT_EQ(UCTGetMessageDatString(c.id, out, sizeof out), c.found);
    EXPECT_EQ(std::string(out), c.text);
  }
  char small[5];
  EXPECT_EQ(UCTGetMessageDatString(11, small, sizeof small), 1);
  // The text is cut to size - 1 characters, whether it was found or is the missing-message text.
  EXPECT_STREQ(small, "elev");
  EXPECT_EQ(UCTGetMessageDatString(99, small, sizeof small), 0);
  EXPECT_STREQ(small, "can'");
  // A null buffer is accepted and the lookup still reports 1 for a key that exists.
  EXPECT_EQ(UCTGetMessageDatString(1, nullptr, 10), 1);
}

TEST_F(UctTempDir, MessageCatalogueFileNames) {
  struct Case {
    const char* name;
    const char* upper;  // content of "Messages.dat", null: no such file
    const char* lower;  // content of "messages.dat", null: no such file
    const char* want;
  };
  const Case cases[] = {
      {"capitalised name first", "m1=upper\n", "m1=lower\n", "upper"},
      {"lower-case name when the other is missing", nullptr, "m1=lower\n", "lower"},
      {"neither", nullptr, nullptr, "can't read message 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both names are removed first, so no file from an earlier case decides the result.
    fs::remove("Messages.dat");
    fs::remove("messages.dat");
    if (c.upper) write("Messages.dat", c.upper);
    if (c.lower) write("messages.dat", c.lower);
    char out[64];
    // "Messages.dat" is tried before "messages.dat", and the lower-case name is used only when the
    // capitalised one is missing.
    UCTGetMessageDatString(1, out, sizeof out);
    EXPECT_STREQ(out, c.want);
  }
}

}  // namespace
