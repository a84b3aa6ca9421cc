// pelconf without a terminal: loading ups.cfg into the mask records, the
// defaults of a new file, the value checks, the model list, the field
// setters, writing the keys, the save sequence of this build and the
// character set conversion. Compiled against both builds (UTF-8 and, with
// the prefix "euc.", EUC-JP).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "screen/maskelib.h"
#include "screen/xdscrio.h"
#include "setup/cfgmask.h"
#include "setup/eventjobs.h"
#include "setup/install.h"
#include "setup/mailmask.h"
#include "tests/upstools/upsdb_fixture.h"

namespace {

#if defined(PEL_EUC)
// Selects which file the save sequence edits and whether prepare_run converts ups.cfg first; the
// EUC-JP build sees the file's own bytes.
constexpr bool kEuc = true;
#else
constexpr bool kEuc = false;
#endif

// Reads the whole file as raw bytes, so EUC-JP and UTF-8 text can be compared exactly; a file that
// cannot be opened yields an empty string, since the stream iterators then meet at once.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncates and writes the bytes unchanged in binary mode; an empty argument still leaves an empty
// file behind.
void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Turns field n of a record into its display text through the record's field table, so tests
// compare what the mask would show rather than the raw member; the record and the table must
// belong together.
std::string field(const void* rec, const FieldDef* tab, int n) {
  char out[kFieldTextMax];
  get_field(rec, tab, n, out);
  return out;
}

// Lines of a file as "key=value" for the key, or "" when missing.
std::string line_of(const std::string& text, const std::string& key) {
  // Scans line by line and returns the first line that starts with the key, so a key written twice
  // reports only its first line.
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    // The "=" in the prefix stops a key from matching a longer key that begins with it, such as
    // "UpsDown" against "UpsDownDelay".
    if (line.rfind(key + "=", 0) == 0) return line;
    // On a last line without a line feed, end is the text size, so pos passes the size and the
    // loop ends.
    pos = end + 1;
  }
  return "";
}

// Each test runs in a directory of its own that holds the sample model database.
class Pelconf : public ::testing::Test {
 protected:
  // Order matters here: the test must move into its own directory before relative names such as
  // ups.cfg, upstyp.ups and setup.dbg are used, and the database must be written and upstypname
  // set before InitUpsTypeArray reads it.
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array and not a
    // string literal.
    char tmpl[] = "/tmp/pelconf-test-XXXXXX";
    // A fatal failure inside SetUp makes gtest skip the test body, so no test runs in the wrong
    // directory.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_NE(getcwd(old_cwd_, sizeof old_cwd_), nullptr);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    ASSERT_TRUE(upsdb_fixture::write_db("upstyp.ups", upsdb_fixture::sample_db()));
    std::strcpy(upstypname, "upstyp.ups");
    // language, debugLevel and the event language are globals that tests change, so each test
    // starts again from English with tracing off.
    language = 0;
    debugLevel = 0;
    set_event_language(0);
    init_tab();
    // The model list comes from upstyp.ups; the tests below expect 1 when the file is read and 0
    // when it is missing.
    ASSERT_EQ(InitUpsTypeArray(), 1);
  }
  void TearDown() override {
    // Leaves the directory before removing it, because the working directory is still inside it.
    ASSERT_EQ(chdir(old_cwd_), 0);
    // The path is quoted for the shell; mkdtemp names hold no quote character, so the quoting
    // holds.
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string dir_;
  char old_cwd_[PATH_MAX] = {};
};

// ---- Loading ----------------------------------------------------------------------

// A file that holds odd values: a cable number outside the table, a delay that
// is no whole number of minutes, an empty password, values longer than their
// fields, integers with trailing text.
constexpr char kOddValues[] =
    "# site file\n"
    "UpsCable=42\n"
    "UpsDownDelay=150\n"
    "PASSWORD= \n"
    "UpsRestEnabled=yesyesyes-and-more\n"
    "UpsLocation=a location much longer than seventeen\n"
    "DataLoggingRate=60 seconds\n"
    "LoggingData=0\n"
    "NetTyp=SLAVE\n"
    "FixedDownTime=2.5\n";

// Traces a file whose values fall outside their fields: cable 42 is not in the cable table and
// shows as "LAST", as get_cable_name gives for 42 below.
TEST_F(Pelconf, LoadingOddValuesKeepsEveryFieldWithinItsWidth) {
  write_file("ups.cfg", kOddValues);
  ASSERT_EQ(init_config_vals("ups.cfg"), 1);
  EXPECT_EQ(field(&StdRec, StdTabArr, 7), "LAST");
  // 150 seconds keeps only whole minutes: 150 / 60 = 2, which is written back later as 2 * 60 =
  // 120.
  EXPECT_EQ(CustomRec.down_delay, 2);
  // The single space after PASSWORD= stands for an empty password, the stored form that an empty
  // plain password gets when saved.
  EXPECT_EQ(field(&CustomRec, CustomTabArr, 0), "");
  EXPECT_EQ(field(&CustomRec, CustomTabArr, 6), "yesy");            // cut to the field's 4 bytes
  EXPECT_EQ(field(&StdRec, StdTabArr, 0), "a location much l");     // 17 bytes
  // The integer is read from the leading digits, so "60 seconds" gives 60.
  EXPECT_EQ(StdRec.log_rate, 60);
  EXPECT_EQ(field(&PathRec, PathTabArr, 2), "no");
  EXPECT_STREQ(NetTyp, "SLAVE");
  // "2.5" keeps only its whole part, 2.
  EXPECT_EQ(CustomRec.fixed_down, 2);
  // Missing keys take their defaults.
  EXPECT_EQ(field(&StdRec, StdTabArr, 1), "/dev/ttyS0:2400,n,8,1");
  EXPECT_EQ(field(&StdRec, StdTabArr, 4), "50.0");
  EXPECT_EQ(field(&StdRec, StdTabArr, 6), "Unknown");
  EXPECT_EQ(StdRec.log_max, 200);
  EXPECT_EQ(field(&PathRec, PathTabArr, 0), "/usr/ups/upslog.csv");
  EXPECT_EQ(PathRec.log_size, 1000);
  EXPECT_EQ(CustomRec.check_rate, 1);
}

// SetUp wrote no ups.cfg, so the load has nothing to open.
TEST_F(Pelconf, LoadingAMissingFileFails) { EXPECT_EQ(init_config_vals("ups.cfg"), 0); }

// Load, then save, shows how each odd value is written back: the unknown cable becomes -1, the
// number get_cable_type gives for "LAST", and the delay becomes its kept whole minutes in seconds.
TEST_F(Pelconf, OddValuesAreWrittenBackInTheirWrittenForm) {
  write_file("ups.cfg", kOddValues);
  ASSERT_EQ(init_config_vals("ups.cfg"), 1);
  ASSERT_EQ(save_std_cfg("ups.cfg"), 1);
  ASSERT_EQ(save_custom_cfg("ups.cfg"), 1);
  std::string out = read_file("ups.cfg");
  EXPECT_EQ(line_of(out, "UpsCable"), "UpsCable=-1");
  EXPECT_EQ(line_of(out, "UpsDownDelay"), "UpsDownDelay=120");
  EXPECT_EQ(line_of(out, "PASSWORD"), "PASSWORD= ");
  EXPECT_EQ(line_of(out, "UpsRestEnabled"), "UpsRestEnabled=yesy");
  EXPECT_EQ(line_of(out, "FixedDownTime"), "FixedDownTime=2");
  // GarUpTime is not in the source file yet comes out as 2, the value FixedDownTime was cut to.
  EXPECT_EQ(line_of(out, "GarUpTime"), "GarUpTime=2");
  EXPECT_EQ(line_of(out, "NetTyp"), "NetTyp=SLAVE");
  // A prefix check at position 0: the comment stays first and the edited keys keep their original
  // lines and order instead of being appended.
  EXPECT_EQ(out.rfind("# site file\nUpsCable=-1\nUpsDownDelay=120\nPASSWORD= \n", 0), 0u) << out;
}

// Each stored byte is 160 minus the plain byte: 'a' is 97 and 160 - 97 = 63, '?'; '0' is 48 and
// 160 - 48 = 112, 'p'. An empty password is stored as one space.
TEST_F(Pelconf, PasswordIsStoredScrambled) {
  struct Case {
    const char* plain;
    const char* stored;
  } cases[] = {
      {"abc", "?>="},
      {"ZEMO", "F[SQ"},
      {"", " "},
      {"0123456789ABCDEF", "ponmlkjihg_^]\\[Z"},
      // Every letter, and stored forms that begin with a comment or topic
      // sign or end with a backslash.
      {"abcdefghijklmnop", "?>=<;:9876543210"},
      {"qrstuvwxyzGHIJKL", "/.-,+*)('&YXWVUT"},
      {"MNOPQRSTUVWXYZ", "SRQPONMLKJIHGF"},
      {"eaD", ";?\\"},
      {"EaE", "[?["},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plain);
    // Every case starts from an empty file and fresh defaults, so a PASSWORD line left by the case
    // before cannot leak into this one.
    write_file("ups.cfg", "");
    init_new_config_vals();
    put_field(&CustomRec, CustomTabArr, 0, c.plain);
    ASSERT_EQ(save_custom_cfg("ups.cfg"), 1);
    std::string out = read_file("ups.cfg");
    EXPECT_EQ(line_of(out, "PASSWORD"), std::string("PASSWORD=") + c.stored);
    // Reloading the saved file must unscramble back to the plain text, so each row checks both
    // directions.
    ASSERT_EQ(init_config_vals("ups.cfg"), 1);
    EXPECT_EQ(field(&CustomRec, CustomTabArr, 0), c.plain);
  }
}

// With no PASSWORD key the load gives the default password in its plain form.
TEST_F(Pelconf, MissingPasswordKeyGivesThePlainDefault) {
  write_file("ups.cfg", "UpsModel=ABC\n");
  ASSERT_EQ(init_config_vals("ups.cfg"), 1);
  EXPECT_EQ(field(&CustomRec, CustomTabArr, 0), "ZEMO");
}

// The same rule descrambles, since 160 - 63 = 97 takes "?>=" back to "abc". A byte of 0xA0 would
// map to 0 and end the string, so output stops before it.
TEST(PasswordRule, StopsAtAByteThatWouldBecomeZero) {
  char out[16];
  scramble_password("ab\xa0" "cd", out, sizeof out);  // 160 - 0xA0 = 0
  EXPECT_STREQ(out, "?>");
  scramble_password("?>=", out, sizeof out);
  EXPECT_STREQ(out, "abc");
  // A buffer of 4 holds 3 characters and the terminator, so "abcdef" is cut to the first three.
  scramble_password("abcdef", out, 4);  // cut to the buffer
  EXPECT_STREQ(out, "?>=");
}

// ---- Defaults of a new file ----------------------------------------------------------

TEST_F(Pelconf, NewFileDefaults) {
  // A new file's defaults differ from a loaded file's missing-key defaults: log_rate here is 300.
  ASSERT_EQ(init_new_config_vals(), 1);
  EXPECT_EQ(field(&StdRec, StdTabArr, 0), "Unknown");
  EXPECT_EQ(field(&StdRec, StdTabArr, 1), "/dev/ttyS0:2400,n,8,1");
  EXPECT_EQ(StdRec.log_rate, 300);
  EXPECT_EQ(StdRec.log_max, 200);
  EXPECT_EQ(field(&StdRec, StdTabArr, 4), "50.0");
  EXPECT_EQ(field(&StdRec, StdTabArr, 5), "70.0");
  EXPECT_EQ(field(&StdRec, StdTabArr, 6), "Unknown");
  // Cable "serial" is cable number 0 in the cable table.
  EXPECT_EQ(field(&StdRec, StdTabArr, 7), "serial");
  EXPECT_EQ(StdRec.ups_power, 1000);
  EXPECT_EQ(StdRec.ups_load, 1000);
  EXPECT_EQ(StdRec.holdtime, 10);
  EXPECT_EQ(StdRec.recharge, 10);
  EXPECT_EQ(StdRec.logging, 1);
  EXPECT_STREQ(NetTyp, "MASTER");
  EXPECT_EQ(field(&CustomRec, CustomTabArr, 0), "ZEMO");
  EXPECT_EQ(CustomRec.check_rate, 1);
  EXPECT_EQ(field(&CustomRec, CustomTabArr, 2), "yes");
  EXPECT_EQ(CustomRec.sys_down_mins, 7);
  EXPECT_EQ(CustomRec.down_delay, 3);
  EXPECT_EQ(CustomRec.fixed_down, 1);
  EXPECT_EQ(field(&PathRec, PathTabArr, 2), "yes");
  EXPECT_EQ(PathRec.log_size, 1000);
  // With no model chosen, the event strings carry this placeholder in place of a model name.
  EXPECT_STREQ(event_strings_model(), "No UPS model defined");
  EXPECT_EQ(EventStrings.nCount, kEventCount);
}

// The default log paths are built from the current directory and kept only if they fit: dir +
// "/upslog.csv" (11 characters) needs dir length 18 or less, dir + "/upsdata.csv" (12 characters)
// needs 17 or less. Both cap the path at 29 characters, so an 18-character directory gets the
// local upslog path but /usr/ups/upsdata.csv.
TEST_F(Pelconf, NewFileLogPathsFollowTheDirectoryLength) {
  // Directory names of 7, 17, 18 and 19 characters.
  const char* patterns[] = {"/tmp/pcXXXXXX", "/tmp/pelc17XXXXXX", "/tmp/pelc-18XXXXXX", "/tmp/pelc-019XXXXXX"};
  for (const char* pattern : patterns) {
    std::string dir = pattern;
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    SCOPED_TRACE(dir);
    // The paths come from the working directory, so each case moves into its own directory before
    // the defaults are built.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    init_new_config_vals();
    EXPECT_EQ(field(&PathRec, PathTabArr, 0), dir.size() <= 18 ? dir + "/upslog.csv" : "/usr/ups/upslog.csv");
    EXPECT_EQ(field(&PathRec, PathTabArr, 1), dir.size() <= 17 ? dir + "/upsdata.csv" : "/usr/ups/upsdata.csv");
    // Go back to the fixture directory before removing the case directory, so the next pattern
    // starts from the same place.
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    ::rmdir(dir.c_str());
  }
}

// ---- Value checks -------------------------------------------------------------------

TEST_F(Pelconf, IntegerRangesAreInclusive) {
  // Each row gives a field's bounds and one value just past each end; value_check must accept both
  // bounds and reject the neighbours, and the min and max getters must report the same bounds.
  init_new_config_vals();
  struct Case {
    int mask, field;
    long below, min, max, above;
  } cases[] = {
      {kStdMask, 2, 29, 30, 9999, 10000},       {kStdMask, 3, -1, 0, 204800, 204801},
      {kStdMask, 8, 0, 1, 100000000, 100000001}, {kStdMask, 9, 0, 1, 100000000, 100000001},
      {kStdMask, 10, 0, 1, 100000, 100001},     {kStdMask, 11, 0, 1, 100000, 100001},
      {kCustomMask, 1, 0, 1, 600, 601},         {kCustomMask, 3, -1, 0, 1000, 1001},
      {kCustomMask, 5, -1, 0, 99, 100},         {kCustomMask, 8, -1, 0, 1000, 1001},
      {kPathMask, 3, -1, 0, 204800, 204801},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mask " << c.mask << " field " << c.field);
    // The record and its field table are picked from the same mask, since put_field needs a table
    // that matches the record.
    void* rec = c.mask == kStdMask ? static_cast<void*>(&StdRec)
                : c.mask == kCustomMask ? static_cast<void*>(&CustomRec)
                                        : static_cast<void*>(&PathRec);
    const FieldDef* tab = c.mask == kStdMask ? StdTabArr : c.mask == kCustomMask ? CustomTabArr : PathTabArr;
    EXPECT_EQ(get_value_check_min(c.field, c.mask), c.min);
    EXPECT_EQ(get_value_check_max(c.field, c.mask), c.max);
    long values[] = {c.below, c.min, c.max, c.above};
    int expected[] = {0, 1, 1, 0};
    for (int i = 0; i < 4; ++i) {
      // The value goes in as text through put_field, so the check sees what the record holds after
      // the text is parsed, as it would be after typing in the mask.
      put_field(rec, tab, c.field, std::to_string(values[i]).c_str());
      EXPECT_EQ(value_check(c.field, c.mask), expected[i]) << values[i];
    }
  }
}

// Typed temperatures are reformatted to one decimal after put_field: "60.05" shows as "60.0" and
// passes, "60.1" fails though the reported maximum is 60, and an empty entry becomes "0.0" and
// fails.
TEST_F(Pelconf, TemperaturesAreReformattedAndChecked) {
  init_new_config_vals();
  struct Case {
    int field;
    const char* typed;
    const char* shown;
    int ok;
  } cases[] = {
      {4, "45", "45.0", 1}, {4, "39.9", "39.9", 0}, {4, "40", "40.0", 1}, {4, "60.05", "60.0", 1},
      {4, "60.1", "60.1", 0}, {4, "", "0.0", 0},    {5, "61", "61.0", 1}, {5, "85.0", "85.0", 1},
      {5, "85.1", "85.1", 0}, {5, "60.9", "60.9", 0}, {5, " 70", "70.0", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    put_field(&StdRec, StdTabArr, c.field, c.typed);
    EXPECT_EQ(value_check(c.field, kStdMask), c.ok);
    EXPECT_EQ(field(&StdRec, StdTabArr, c.field), c.shown);
  }
  EXPECT_EQ(get_value_check_min(4, kStdMask), 40);
  EXPECT_EQ(get_value_check_max(4, kStdMask), 60);
  EXPECT_EQ(get_value_check_min(5, kStdMask), 61);
  EXPECT_EQ(get_value_check_max(5, kStdMask), 85);
}

// Fields without a range row pass any value, and their min and max read as 0.
TEST_F(Pelconf, FieldsWithoutACheckRowPass) {
  init_new_config_vals();
  for (int f : {0, 1, 6, 7}) EXPECT_EQ(value_check(f, kStdMask), 1) << f;
  EXPECT_EQ(value_check(0, kCustomMask), 1);
  EXPECT_EQ(get_value_check_min(0, kCustomMask), 0);
  EXPECT_EQ(get_value_check_max(0, kCustomMask), 0);
}

// Not a fixture, so the test sets the global language itself and puts it back to 0 at the end for
// the tests after it.
TEST(Help, EveryFieldHasItsTextAndOthersTheFallback) {
  char text[1024];
  language = 0;
  get_hlp_txt(text, sizeof text, kStdMask, 6);
  EXPECT_STREQ(text, "Choose UPS model|from list");
  get_hlp_txt(text, sizeof text, kStdMask, 7);
  // Standard field 7 has an empty help text, not the fallback.
  EXPECT_STREQ(text, "");
  get_hlp_txt(text, sizeof text, kCustomMask, 2);
  EXPECT_STREQ(text, "Default is enabled.|If disabled, no server shutdown|will be initiated");
  // A field number past the mask's fields gets the shared fallback text, in both languages.
  get_hlp_txt(text, sizeof text, kPathMask, 9);
  EXPECT_STREQ(text, "No help available|on this item");
  EXPECT_STREQ(hlp_title(kStdMask), "Standard settings help");
  // A mask number without its own title gets the generic title.
  EXPECT_STREQ(hlp_title(3), "Help text");
  language = 1;
  get_hlp_txt(text, sizeof text, kPathMask, 9);
  EXPECT_STREQ(text, "No help available|on this item");
  EXPECT_STREQ(hlp_title(kMailMask), "<< Mail settings help >>");
  for (int mask : {kStdMask, kCustomMask, kPathMask, kMailMask}) {
    for (int f = 0; f < 12; ++f) {
      char en[1024], ja[1024];
      language = 0;
      get_hlp_txt(en, sizeof en, mask, f);
      language = 1;
      get_hlp_txt(ja, sizeof ja, mask, f);
      // Every English text has a Japanese twin of its own (the fallback is shared).
      if (std::strcmp(en, "No help available|on this item") != 0 && en[0] != '\0') {
        EXPECT_STRNE(en, ja) << mask << "/" << f;
      }
    }
  }
  // The mail mask's help is the mail mask's own, in both languages.
  for (int lang : {0, 1}) {
    language = lang;
    // The mail mask's title and texts must come straight from the mail mask's own functions for
    // both language values.
    EXPECT_STREQ(hlp_title(kMailMask), mail_hlp_title(lang));
    for (int f = 0; f <= kMailFields; ++f) {
      char text[1024];
      get_hlp_txt(text, sizeof text, kMailMask, f);
      EXPECT_STREQ(text, mail_hlp_txt(f, lang)) << lang << "/" << f;
    }
  }
  language = 0;
}

// ---- Model list and cables ---------------------------------------------------------------

TEST_F(Pelconf, ModelListKeepsDatabasePositions) {
  // The count leaves out the trailing "LAST" entry, which sits at index count; an unreadable
  // database line keeps its slot with an empty name, so indices still match database lines.
  EXPECT_EQ(get_max_ups_list(UpsTypeArr), 4);
  EXPECT_STREQ(UpsTypeArr[0].ups_name, "ABC");
  EXPECT_STREQ(UpsTypeArr[1].ups_name, "KORU 1000");
  EXPECT_STREQ(UpsTypeArr[2].ups_name, "KORU G 3000");
  EXPECT_STREQ(UpsTypeArr[3].ups_name, "");  // a line that can't be read stays empty
  EXPECT_STREQ(UpsTypeArr[4].ups_name, "LAST");
  const UpsTypeEntry& g = UpsTypeArr[2];
  // Only the low 16 bits of the type code are compared.
  EXPECT_EQ(g.type_code & 0xFFFF, 0x805C);
  EXPECT_EQ(g.max_load, 3000);
  EXPECT_EQ(g.act_load, 3000);
  EXPECT_EQ(g.holdtime, 12);
  EXPECT_EQ(g.recharge, 4);
  EXPECT_EQ(get_ups_list_id(UpsTypeArr, "KORU 1000"), 1);
  // A name that is not found gives the index of the "LAST" entry, here 4, the count.
  EXPECT_EQ(get_ups_list_id(UpsTypeArr, "koru 1000"), 4);  // exact, case-sensitive
  // Lookup by name returns the "LAST" entry rather than a null pointer when no model matches.
  EXPECT_STREQ(get_ups_by_name(UpsTypeArr, "nothing")->ups_name, "LAST");
}

// 501 models are written but only 499 are kept, with the "LAST" entry at index 499.
TEST_F(Pelconf, ModelListTakesAtMost499Models) {
  ASSERT_TRUE(upsdb_fixture::write_db("big.ups", upsdb_fixture::large_db(501)));
  std::strcpy(upstypname, "big.ups");
  ASSERT_EQ(InitUpsTypeArray(), 1);
  EXPECT_EQ(get_max_ups_list(UpsTypeArr), 499);
  EXPECT_STREQ(UpsTypeArr[498].ups_name, "Model 0498");
  EXPECT_STREQ(UpsTypeArr[499].ups_name, "LAST");
}

// Reloading from a missing file replaces the list SetUp built and leaves it empty.
TEST_F(Pelconf, MissingDatabaseLeavesAnEmptyList) {
  std::strcpy(upstypname, "none.ups");
  EXPECT_EQ(InitUpsTypeArray(), 0);
  EXPECT_EQ(get_max_ups_list(UpsTypeArr), 0);
}

// Cable numbers map to names through a table; numbers not in it give "LAST", and the reverse
// lookup is exact and case-sensitive, giving -1 for "LAST" and for an empty name.
TEST(Cables, NamesAndNumbers) {
  struct Case {
    int number;
    const char* name;
  } cases[] = {{0, "serial"}, {1, "Typ 1"}, {8, "Typ 8"}, {99, "Typ C"}, {111, "Typ O"}, {9, "LAST"}, {42, "LAST"},
               {-1, "LAST"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    char name[16];
    get_cable_name(name, sizeof name, c.number);
    EXPECT_STREQ(name, c.name);
  }
  EXPECT_EQ(get_cable_type("Typ C"), 99);
  EXPECT_EQ(get_cable_type("typ c"), -1);
  EXPECT_EQ(get_cable_type("LAST"), -1);
  EXPECT_EQ(get_cable_type(""), -1);
}

// ---- Field setters -------------------------------------------------------------------------

TEST_F(Pelconf, ChoosingAModelFillsTheUpsFields) {
  // Choosing a model fills the device settings, cable, power, load, hold time and recharge from
  // the database entry; the port part "/dev/ttyS0" stays from the defaults, and only "KORU G 3000"
  // counts as the G series.
  struct Case {
    const char* model;
    const char* device;
    const char* cable;
    int power, hold, recharge, gseries;
  } cases[] = {
      {"ABC", "/dev/ttyS0:2400,N,8,1", "Typ 3", 1000, 10, 8, 0},        // type 1: its own cable
      {"KORU 1000", "/dev/ttyS0:9600,N,8,1", "Typ 1", 1000, 10, 8, 0},
      {"KORU G 3000", "/dev/ttyS0:19200,E,7,2", "serial", 3000, 12, 4, 1},  // type 0x805C: serial
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    init_new_config_vals();
    // A null first argument is enough for the record updates these tests check.
    apply_chosen_model(nullptr, c.model);
    EXPECT_EQ(field(&StdRec, StdTabArr, 1), c.device);
    EXPECT_EQ(field(&StdRec, StdTabArr, 6), c.model);
    EXPECT_STREQ(get_act_ups(), c.model);
    EXPECT_EQ(field(&StdRec, StdTabArr, 7), c.cable);
    EXPECT_EQ(StdRec.ups_power, c.power);
    EXPECT_EQ(StdRec.ups_load, c.power);
    EXPECT_EQ(StdRec.holdtime, c.hold);
    EXPECT_EQ(StdRec.recharge, c.recharge);
    EXPECT_EQ(isKoruGSeries(), c.gseries);
    EXPECT_STREQ(event_strings_model(), c.model);
  }
}

TEST_F(Pelconf, DeviceWithoutSettingsKeepsItsText) {
  init_new_config_vals();
  put_field(&StdRec, StdTabArr, 1, "/dev/ttyUSB0");
  // A device without a ":" settings part is left as typed.
  fill_baudrate(nullptr, 1);
  EXPECT_EQ(field(&StdRec, StdTabArr, 1), "/dev/ttyUSB0");
  // With settings present, everything after the port is replaced by model 1's settings, including
  // the trailing ":x".
  put_field(&StdRec, StdTabArr, 1, "/dev/ttyS3:1200,e,7,1:x");
  fill_baudrate(nullptr, 1);
  EXPECT_EQ(field(&StdRec, StdTabArr, 1), "/dev/ttyS3:9600,N,8,1");
  fill_baudrate(nullptr, 3);  // a model line that can't be read changes nothing
  EXPECT_EQ(field(&StdRec, StdTabArr, 1), "/dev/ttyS3:9600,N,8,1");
}

// fill_port puts in the probed port and the named model's settings; an unknown model leaves the
// field as it was.
TEST_F(Pelconf, ProbedPortGetsTheModelsSettings) {
  init_new_config_vals();
  fill_port(nullptr, "KORU G 3000", "/dev/ttyS2");
  EXPECT_EQ(field(&StdRec, StdTabArr, 1), "/dev/ttyS2:19200,E,7,2");
  fill_port(nullptr, "no such model", "/dev/ttyS1");
  EXPECT_EQ(field(&StdRec, StdTabArr, 1), "/dev/ttyS2:19200,E,7,2");
}

// The default password is filled in for "KORU 1000" only because the field is empty; "ABC" leaves
// it empty, and a set password survives choosing another model.
TEST_F(Pelconf, KoruModelGetsTheDefaultPasswordOnlyWhenEmpty) {
  init_new_config_vals();
  put_field(&CustomRec, CustomTabArr, 0, "");
  apply_chosen_model(nullptr, "ABC");
  EXPECT_EQ(field(&CustomRec, CustomTabArr, 0), "");
  apply_chosen_model(nullptr, "KORU 1000");
  EXPECT_EQ(field(&CustomRec, CustomTabArr, 0), "ZEMO");
  put_field(&CustomRec, CustomTabArr, 0, "secret");
  apply_chosen_model(nullptr, "KORU G 3000");
  EXPECT_EQ(field(&CustomRec, CustomTabArr, 0), "secret");
}

TEST_F(Pelconf, YesNoAnswers) {
  init_new_config_vals();
  // The answer code picks the value: 1 gives "yes", 2 gives "no", and 0, Escape, leaves the field
  // as it is.
  fill_custom_rec(nullptr, 2, 4);
  EXPECT_EQ(field(&CustomRec, CustomTabArr, 4), "no");
  fill_custom_rec(nullptr, 0, 4);  // Escape changes nothing
  EXPECT_EQ(field(&CustomRec, CustomTabArr, 4), "no");
  fill_custom_rec(nullptr, 1, 4);
  EXPECT_EQ(field(&CustomRec, CustomTabArr, 4), "yes");
  fill_path_rec(nullptr, 2, 2);
  EXPECT_EQ(field(&PathRec, PathTabArr, 2), "no");
  EXPECT_EQ(is_shutdown_with_sched(20), 1);
  EXPECT_EQ(is_shutdown_with_sched(2), 0);
}

// ---- Writing ----------------------------------------------------------------------------

TEST_F(Pelconf, LogFileBinTakesTheDataLogNameWithDat) {
  // LogFileBin is DataLoggingName with its last four characters replaced by ".dat" when the name
  // is longer than four: "ab.cs" has 5, so "a" + ".dat"; the four-character "a.cs" and "data" are
  // copied unchanged.
  struct Case {
    const char* dat;
    const char* bin;
  } cases[] = {{"/tmp/a.csv", "/tmp/a.dat"}, {"a.cs", "a.cs"}, {"ab.cs", "a.dat"}, {"data", "data"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dat);
    write_file("ups.cfg", "");
    init_new_config_vals();
    put_field(&PathRec, PathTabArr, 1, c.dat);
    ASSERT_EQ(save_path_cfg("ups.cfg"), 1);
    std::string out = read_file("ups.cfg");
    EXPECT_EQ(line_of(out, "LogFileBin"), std::string("LogFileBin=") + c.bin);
    EXPECT_EQ(line_of(out, "DataLoggingName"), std::string("DataLoggingName=") + c.dat);
  }
}

// Each value set below is one step past a bound listed in IntegerRangesAreInclusive (29 below 30,
// 601 above 600, 100 above 99, 1001 above 1000, -1 below 0), and the file must keep its old value
// for such a key.
TEST_F(Pelconf, OutOfRangeValuesKeepTheirOldKey) {
  write_file("ups.cfg", "DataLoggingRate=77\nCheckRate=5\nUpsDownDelay=600\nFixedDownTime=3\nGarUpTime=3\n"
                        "DataLoggingSize=9\n");
  ASSERT_EQ(init_config_vals("ups.cfg"), 1);
  StdRec.log_rate = 29;
  CustomRec.check_rate = 601;
  CustomRec.down_delay = 100;
  CustomRec.fixed_down = 1001;
  PathRec.log_size = -1;
  put_field(&StdRec, StdTabArr, 0, "Lab");
  EXPECT_EQ(save_std_cfg("ups.cfg"), 1);
  EXPECT_EQ(save_custom_cfg("ups.cfg"), 1);
  EXPECT_EQ(save_path_cfg("ups.cfg"), 1);
  std::string out = read_file("ups.cfg");
  EXPECT_EQ(line_of(out, "DataLoggingRate"), "DataLoggingRate=77");
  EXPECT_EQ(line_of(out, "CheckRate"), "CheckRate=5");
  EXPECT_EQ(line_of(out, "UpsDownDelay"), "UpsDownDelay=600");
  EXPECT_EQ(line_of(out, "FixedDownTime"), "FixedDownTime=3");
  // GarUpTime keeps its old value along with FixedDownTime.
  EXPECT_EQ(line_of(out, "GarUpTime"), "GarUpTime=3");
  EXPECT_EQ(line_of(out, "DataLoggingSize"), "DataLoggingSize=9");
  // Later keys of the same chain are still written.
  EXPECT_EQ(line_of(out, "UpsLocation"), "UpsLocation=Lab");
  EXPECT_EQ(line_of(out, "UpTimeSupport"), "UpTimeSupport=yes");
}

// Clearing a field whose key the file does not hold removes nothing, and must
// not stop the keys after it in the same save.
TEST_F(Pelconf, EmptyFieldWithoutItsKeyDoesNotStopTheSave) {
  write_file("ups.cfg", "UpsModel=Old\n");
  ASSERT_EQ(init_config_vals("ups.cfg"), 1);
  put_field(&StdRec, StdTabArr, 0, "");
  put_field(&StdRec, StdTabArr, 6, "New");
  EXPECT_EQ(save_std_cfg("ups.cfg"), 1);
  std::string out = read_file("ups.cfg");
  // An empty result means no UpsLocation line was added for the cleared field.
  EXPECT_EQ(line_of(out, "UpsLocation"), "");
  EXPECT_EQ(line_of(out, "UpsModel"), "UpsModel=New");
}

TEST_F(Pelconf, WritingToAMissingFileFails) {
  init_new_config_vals();
  // The directory does not exist, so each save step reports 0.
  EXPECT_EQ(save_std_cfg("nothere/ups.cfg"), 0);
  EXPECT_EQ(save_custom_cfg("nothere/ups.cfg"), 0);
  EXPECT_EQ(save_path_cfg("nothere/ups.cfg"), 0);
}

// ---- Save sequence and conversion ------------------------------------------------------------

// Every key the save steps write, in their written form, around comments,
// unknown keys and Japanese EUC-JP text: saving it unchanged must give the
// same bytes.
std::string complete_file() {
  // The file mixes comments, a blank line, an unknown key and EUC-JP bytes with every key the save
  // steps write, so an unchanged load and save must reproduce it byte for byte.
  std::string f =
      "#\n#  PELMAK Pro Configuration\n#\n\n"
      "# \xc6\xfc\xcb\xdc\xb8\xec\xa4\xce\xa5\xb3\xa5\xe1\xa5\xf3\xa5\xc8\n"  // EUC-JP comment
      "UnknownKey=keep me\n"
      "UpsLocation=Lab 3\n"
      "UpsDevice=/dev/ttyS1:9600,N,8,1\n"
      "UpsID=0\n"
      "DataLoggingRate=300\n"
      "LogMaxHours=200\n"
      "TempCaution=50.0\n"
      "TempWarning=70.0\n"
      "UpsModel=KORU 1000\n"
      "UpsCable=1\n"
      "UpsPower=1000\n"
      "UpsLoad=1000\n"
      "UpsHoldMins=10\n"
      "UpsRechargeHours=8\n"
      "; another comment\n"
      "NetTyp=MASTER\n"
      "PASSWORD=F[SQ\n"
      "NetBroadcastRate=30\n"
      "CheckRate=1\n"
      "SysDownAllowed=yes\n"
      "SysDownMins=7\n"
      "UpsDownEnabled=yes\n"
      "UpsDownDelay=180\n"
      "UpsRestEnabled=yes\n"
      "UpTimeSupport=yes\n"
      "FixedDownTime=1\n"
      "GarUpTime=1\n"
      "LogFileTxt=/usr/ups/upslog.csv\n"
      "DataLoggingName=/usr/ups/upsdata.csv\n"
      "LogFileBin=/usr/ups/upsdata.dat\n"
      "LoggingData=1\n"
      "DataLoggingSize=1000\n"
      "MailSubject=UPS event\n"
      "UseMailSign=no\n"
      "MailSignFile=mailsign.txt\n"
      "MailEnableFlag=no\n"
      "SmtpHost= \n"
      "TimeZone=JST-9\n";
  // Keys Event0 to Event(kEventCount - 1), so the event save step finds every key in place.
  for (int i = 0; i < kEventCount; ++i) {
    f += "Event" + std::to_string(i) + "=";
    // Event 3 holds Japanese text in EUC-JP.
    f += i == 3 ? "LOGMSG(\"\xa5\xc6\xa5\xb9\xa5\xc8\")O;" : "LOGMSG(\"event " + std::to_string(i) + "\")O;";
    f += "\n";
  }
  return f;
}

// The UTF-8 build edits the working copy converted from ups.cfg; the EUC-JP
// build edits ups.cfg itself.
const char* run_file() { return kEuc ? "ups.cfg" : "ups.cfg.utf"; }

// In the UTF-8 build, converts ups.cfg into the working copy ups.cfg.utf; bad must come back 0
// when every line converts. An ASSERT failure here ends only this helper, not the calling test.
void prepare_run() {
  if (!kEuc) {
    long bad = -1;
    ASSERT_EQ(convert_file("ups.cfg", "ups.cfg.utf", "EUC-JP", "UTF-8", &bad), 1);
    EXPECT_EQ(bad, 0);
  }
}

// The save must write back into ups.cfg, converting back from the working copy in the UTF-8 build,
// keep its 0640 mode and remove the working copy afterwards.
TEST_F(Pelconf, UnchangedSaveKeepsTheFileByteForByte) {
  const std::string original = complete_file();
  write_file("ups.cfg", original);
  ASSERT_EQ(::chmod("ups.cfg", 0640), 0);
  prepare_run();
  ASSERT_EQ(init_config_vals(run_file()), 1);
  std::string error;
  ASSERT_EQ(save_configuration(run_file(), &error), 1) << error;
  EXPECT_EQ(read_file("ups.cfg"), original);
  struct stat st;
  ASSERT_EQ(::stat("ups.cfg", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_NE(::access("ups.cfg.utf", F_OK), 0);  // the working copy is gone
}

// No ups.cfg exists yet, so the save creates it with the header; each key is searched after a line
// feed so it must start a line.
TEST_F(Pelconf, NewFileGetsTheHeaderAndEveryKey) {
  init_new_config_vals();
  apply_chosen_model(nullptr, "ABC");
  std::string error;
  ASSERT_EQ(save_configuration("ups.cfg", &error), 1) << error;
  std::string out = read_file("ups.cfg");
  EXPECT_EQ(out.rfind("#\n#  PELMAK Pro Configuration\n#\n", 0), 0u);
  for (const char* key : {"UpsLocation=Unknown", "UpsDevice=/dev/ttyS0:2400,N,8,1", "UpsModel=ABC", "UpsCable=3",
                          "PASSWORD=F[SQ", "NetTyp=MASTER", "NetBroadcastRate=30", "UpsDownDelay=180",
                          "LogFileBin=", "MailSubject=UPS event", "SmtpHost= ", "Event24="}) {
    EXPECT_NE(out.find(std::string("\n") + key), std::string::npos) << key;
  }
  EXPECT_EQ(out.find("SmtpUser"), std::string::npos);
}

TEST_F(Pelconf, SmtpAccountIsWrittenOnlyWhileSmtpIsOn) {
  std::string f = complete_file();
  // 17 is the length of "MailEnableFlag=no" and 18, below, that of "MailEnableFlag=YES".
  f.replace(f.find("MailEnableFlag=no"), 17, "MailEnableFlag=YES");
  f += "SmtpUser=mailer\nSmtpPassword=fOdAkU\n";  // "secret" scrambled
  write_file("ups.cfg", f);
  prepare_run();
  ASSERT_EQ(init_config_vals(run_file()), 1);
  ASSERT_EQ(save_configuration(run_file()), 1);
  // With the flag on, the account keys round-trip unchanged.
  EXPECT_EQ(read_file("ups.cfg"), f);
  std::string off = f;
  off.replace(off.find("MailEnableFlag=YES"), 18, "MailEnableFlag=no");
  write_file("ups.cfg", off);
  prepare_run();
  ASSERT_EQ(init_config_vals(run_file()), 1);
  ASSERT_EQ(save_configuration(run_file()), 1);
  std::string out = read_file("ups.cfg");
  // With the flag off, the save drops both account keys from the file.
  EXPECT_EQ(out.find("SmtpUser"), std::string::npos);
  EXPECT_EQ(out.find("SmtpPassword"), std::string::npos);
}

#if !defined(PEL_EUC)
// UTF-8 build only: a working-copy line with no EUC-JP form makes the save fail before ups.cfg is
// touched.
TEST_F(Pelconf, WorkingCopyLineThatIsNoEucJpLeavesUpsCfgAsItWas) {
  const std::string original = complete_file();
  write_file("ups.cfg", original);
  prepare_run();
  ASSERT_EQ(init_config_vals("ups.cfg.utf"), 1);
  // A character without an EUC-JP form (U+1F600).
  std::string copy = read_file("ups.cfg.utf");
  copy.insert(copy.find("UnknownKey"), "Note=smile \xf0\x9f\x98\x80\n");
  write_file("ups.cfg.utf", copy);
  std::string error;
  EXPECT_EQ(save_configuration("ups.cfg.utf", &error), 0);
  EXPECT_NE(error.find("Line 6 of"), std::string::npos) << error;
  EXPECT_EQ(read_file("ups.cfg"), original);
  // The working copy stays so the line can be corrected and the save tried again.
  EXPECT_EQ(::access("ups.cfg.utf", F_OK), 0);  // kept for another try
}

TEST_F(Pelconf, ConversionStopsAtTheFirstBadLine) {
  write_file("in", "one\n\xa4\xa2\nthree \xff\xfe\nfour\n");
  long bad = 0;
  EXPECT_EQ(convert_file("in", "out", "EUC-JP", "UTF-8", &bad), 0);
  EXPECT_EQ(bad, 3);
  // Output is written only when the whole input converts, so a failure leaves no file or leaves an
  // existing one unchanged.
  EXPECT_NE(::access("out", F_OK), 0);  // nothing written
  write_file("out", "old");
  EXPECT_EQ(convert_file("in", "out", "EUC-JP", "UTF-8", &bad), 0);
  EXPECT_EQ(read_file("out"), "old");
  write_file("in", "one\n\xa4\xa2\nlast line without a line feed \xa4\xa4");
  EXPECT_EQ(convert_file("in", "out", "EUC-JP", "UTF-8", &bad), 1);
  // A last line without a line feed stays without one after conversion.
  EXPECT_EQ(read_file("out"), "one\n\xe3\x81\x82\nlast line without a line feed \xe3\x81\x84");
  EXPECT_EQ(convert_file("in", "out", "EUC-JP", "NO-SUCH-CHARSET", &bad), 0);
  // An unknown character set fails without blaming any line, so bad is 0.
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(convert_file("missing", "out", "EUC-JP", "UTF-8", &bad), 0);
}

TEST_F(Pelconf, ConversionTakesLinesOfAnyLength) {
  std::string line(10000, 'x');
  for (int i = 0; i < 3000; ++i) line += "\xa4\xa2";
  write_file("in", line + "\n");
  long bad = 0;
  ASSERT_EQ(convert_file("in", "out", "EUC-JP", "UTF-8", &bad), 1);
  std::string out = read_file("out");
  // Each two-byte EUC-JP character here becomes three UTF-8 bytes, as in the conversion test
  // above: 10000 + 3000 * 3 + 1 = 19001 bytes, with the line feed still last.
  EXPECT_EQ(out.size(), 10000u + 3000u * 3u + 1u);
  EXPECT_EQ(out.find('\n'), out.size() - 1);
}
#endif

// ---- Command line ------------------------------------------------------------------------

TEST(CommandLine, Options) {
  // Each row gives the arguments, the expected return (0 means the usage text was printed) and the
  // globals parse_command_line should leave behind.
  struct Case {
    std::vector<const char*> args;
    int go_on;
    const char* upstyp;
    int language, debug, test;
  } cases[] = {
      {{}, 1, "upstyp.ups", 0, 0, 0},
      {{"-ufoo.ups"}, 1, "foo.ups", 0, 0, 0},
      {{"-u", "foo.ups"}, 0, "", 0, 0, 0},   // empty name, then the usage text
      {{"-jx"}, 1, "upstyp.ups", 1, 0, 0},
      {{"-dummy"}, 1, "upstyp.ups", 0, 10, 0},
      {{"-vantro"}, 1, "upstyp.ups", 0, 0, 1},
      {{"-vantrox"}, 0, "upstyp.ups", 0, 0, 0},
      {{"-x", "-japanese"}, 0, "upstyp.ups", 0, 0, 0},  // stops at the first unknown option
  };
  for (const Case& c : cases) {
    std::vector<char*> argv = {const_cast<char*>("pelconf")};
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    std::strcpy(upstypname, "upstyp.ups");
    // parse_command_line writes these globals, so each case starts from the same values.
    language = debugLevel = testmode = 0;
    // stdout is captured so the usage text can be checked: it appears only when parsing stops.
    testing::internal::CaptureStdout();
    EXPECT_EQ(parse_command_line(static_cast<int>(argv.size()), argv.data()), c.go_on);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_STREQ(upstypname, c.upstyp);
    EXPECT_EQ(language, c.language);
    EXPECT_EQ(debugLevel, c.debug);
    EXPECT_EQ(testmode, c.test);
    EXPECT_EQ(out, c.go_on ? "" : "Usage:\n\npelconf [-u <dbfile>] [-japanese]\n\n   -u <dbfile>    default is upstyp.ups\n"
                                  "   -japanese      japanese version\n\n");
  }
  std::string long_name = "-u" + std::string(300, 'n');
  char* argv[] = {const_cast<char*>("pelconf"), long_name.data()};
  // A 300-character name after -u is cut to 255 characters in upstypname, and parsing still goes
  // on.
  EXPECT_EQ(parse_command_line(2, argv), 1);
  EXPECT_EQ(std::strlen(upstypname), 255u);
  // Not a fixture, so the globals are restored here for the tests that follow.
  std::strcpy(upstypname, "upstyp.ups");
  language = 0;
}

// myfprintf writes to setup.dbg in the working directory only while debugLevel is set; with it at
// 0 no file is created.
TEST_F(Pelconf, TraceGoesToSetupDbgOnlyWithDebug) {
  myfprintf("not written %d\n", 1);
  EXPECT_NE(::access("setup.dbg", F_OK), 0);
  debugLevel = 10;
  myfprintf("first %d\n", 1);
  write_file("ups.cfg", "");
  init_new_config_vals();
  // One full save with tracing on must log each save step in order with the defaults' trace lines,
  // after the line written before it.
  ASSERT_EQ(save_configuration("ups.cfg"), 1);
  // Tracing is switched off before the checks so a failing expectation cannot leave it on.
  debugLevel = 0;
  std::string dbg = read_file("setup.dbg");
  EXPECT_EQ(dbg.rfind("first 1\n", 0), 0u);
  for (const char* line : {"save_std_cfg() ok\n", "save_custom_cfg() ok\n", "save_path_cfg() ok\n",
                           "save_mail_cfg() ok\n", "save_new_event_cfg() ok\n",
                           "cfgmask: init_new_config_vals: ups_name = |Unknown|\n", "CustomRec.password=ZEMO!4\n"}) {
    EXPECT_NE(dbg.find(line), std::string::npos) << line;
  }
}

}  // namespace
