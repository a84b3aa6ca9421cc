/*
 * Tests the upsdb library at four levels: the positional field readers (P…FromPosition), the
 * record parsers in upsdb::, the version text helpers, and the Ups…Db calls that read one open
 * database. The file-level tests write upsdb_fixture::sample_db() into a private temporary
 * directory and open it themselves. The library keeps a single open database between calls, so
 * UpsDbFile closes it after every test, and tests that switch files close before opening the next
 * one. Several expectations depend on the exact contents of sample_db, such as the duplicate
 * variable id 10 and the section-less "KORU G 3000".
 */
#include "upstools/upsdb.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "tests/upstools/upsdb_fixture.h"

namespace {

namespace fs = std::filesystem;
using upsdb_fixture::DbText;

// ---- Positional field parsers ---------------------------------------------------------

TEST(UpsDbFields, CountPositions) {
  struct Case {
    const char* name;
    const char* line;
    const char* sep;
    int want;
  };
  // Positions are separators found plus one, matched without overlap. "aaaaa" with "aa" matches at
  // 0 and 2, leaves "a", and gives 3. A null line or separator gives 0, an empty line gives 0, and
  // an empty separator treats the whole line as one position.
  const Case cases[] = {
      {"empty line", "", "|", 0},
      {"null line", nullptr, "|", 0},
      {"null separator", "a|b", nullptr, 0},
      {"one field", "a", "|", 1},
      {"empty separator", "a|b|c", "", 1},
      {"three fields", "a|b|c", "|", 3},
      {"empty middle field", "a||b", "|", 3},
      {"trailing separator", "a|", "|", 2},
      {"separator only", "|", "|", 2},
      {"long separator, non-overlapping", "aaaaa", "aa", 3},
      {"long separator", "x::y::z", "::", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PCountPositions(c.line, c.sep), c.want);
  }
}

TEST(UpsDbFields, StringTrimmingAndMissingFields) {
  struct Case {
    const char* name;
    std::string line;
    int pos;
    bool found;
    std::string want;
  };
  // Spaces are trimmed and then at most one quote at each end. A field empty after trimming, or
  // holding only a lone quote, counts as missing; two quotes are a present empty value.
  const Case cases[] = {
      {"plain", "a|bc|d", 1, true, "bc"},
      {"first", "a|bc|d", 0, true, "a"},
      {"last", "a|bc|d", 2, true, "d"},
      {"quoted with blanks inside", "x|  \"x y\"  |z", 1, true, "x y"},
      {"blanks kept inside quotes", "\"  a  \"", 0, true, "  a  "},
      {"two quotes: present and empty", "a|\"\"|b", 1, true, ""},
      {"blanks only: missing", "a|   |b", 1, false, ""},
      {"empty: missing", "a||b", 1, false, ""},
      {"lone quote: missing", "a|\"|b", 1, false, ""},
      {"lone quote in blanks: missing", "a|  \"  |b", 1, false, ""},
      {"opening quote only", "\"abc", 0, true, "abc"},
      {"closing quote only", "abc\"", 0, true, "abc"},
      {"inner quotes stay", "a\"b\"c", 0, true, "a\"b\"c"},
      {"only one quote dropped at each end", "\"\"a\"\"", 0, true, "\"a\""},
      {"tab is no blank", "\tx\t", 0, true, "\tx\t"},
      {"past the last field", "a|b", 2, false, ""},
      {"negative position", "a|b", -1, false, ""},
      {"trailing empty field", "a|", 1, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char dst[16];
    // Filling with 'Z' lets the test tell whether the reader wrote anything at all.
    std::memset(dst, 'Z', sizeof dst);
    int got = PGetStringFromPosition(c.pos, c.line.c_str(), dst, sizeof dst, "|");
    EXPECT_EQ(got, c.found ? 1 : 0);
    if (c.found) {
      EXPECT_EQ(std::string(dst), c.want);
      // A found value must be followed by zeros to the end of the buffer, so the destination is
      // cleared to its full size, not just terminated.
      for (std::size_t i = c.want.size(); i < sizeof dst; ++i) EXPECT_EQ(dst[i], '\0') << "byte " << i;
    } else {
      for (char ch : dst) EXPECT_EQ(ch, 'Z');  // a missing field leaves the destination untouched
    }
  }
}

TEST(UpsDbFields, StringWidthLimits) {
  // The raw field is cut to 511 characters before trimming, the value to the
  // destination's size minus one; nothing is written past the size.
  struct Case {
    const char* name;
    std::size_t field_len;
    std::size_t size;
    std::size_t want_len;
  };
  const Case cases[] = {
      {"fits", 3, 4, 3},
      {"one over the width", 4, 4, 3},
      {"field at 511", 511, 1024, 511},
      {"field at 512 is cut", 512, 1024, 511},
      {"field far beyond", 900, 1024, 511},
      {"size 1 keeps the terminator", 5, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The test field sits between two others, so the cut applies to a middle field and not only to
    // the end of the line.
    std::string line = "x|" + std::string(c.field_len, 'a') + "|y";
    // Eight spare bytes filled with '#' past the given size detect any write beyond it.
    std::vector<char> buf(c.size + 8, '#');
    EXPECT_EQ(PGetStringFromPosition(1, line.c_str(), buf.data(), c.size, "|"), 1);
    EXPECT_EQ(std::strlen(buf.data()), c.want_len);
    for (std::size_t i = c.size; i < buf.size(); ++i) EXPECT_EQ(buf[i], '#') << "overrun at " << i;
  }
  char dst[4] = "ab";
  // Size 0 leaves no room even for the terminator, so the call fails and the buffer keeps "ab".
  EXPECT_EQ(PGetStringFromPosition(0, "abc", dst, 0, "|"), 0);
  EXPECT_STREQ(dst, "ab");
  // A quoted field longer than the raw limit loses its closing quote to the
  // cut; the opening quote still goes.
  std::string quoted = "\"" + std::string(600, 'q') + "\"";
  char big[1024];
  ASSERT_EQ(PGetStringFromPosition(0, quoted.c_str(), big, sizeof big, "|"), 1);
  // The 602-character field is cut to 511 (quote plus 510 'q'). The closing quote is gone, and
  // dropping the opening one leaves 510 'q'.
  EXPECT_EQ(std::string(big), std::string(510, 'q'));
}

TEST(UpsDbFields, DecimalNumbers) {
  struct Case {
    const char* name;
    const char* line;
    bool found;
    std::int32_t want_long;
    std::int16_t want_short;
  };
  // All three integer readers parse the same field. A field that is present but has no digits
  // still counts as found and reads 0. The short keeps the low 16 bits, so 70000 gives 70000-65536
  // = 4464, and 2147483647 gives 0xFFFF, which is -1. The 32-bit results keep the low 32 bits, so
  // 2^32+1 reads as 1. A tab is not trimmed, yet the number conversion skips it.
  const Case cases[] = {
      {"plain", "2400", true, 2400, 2400},
      {"negative", "-12", true, -12, -12},
      {"plus sign", "+7", true, 7, 7},
      {"stops at a non-digit", "12abc", true, 12, 12},
      {"no digits reads 0", "abc", true, 0, 0},
      {"sign only reads 0", "-", true, 0, 0},
      {"blanks and quotes trimmed", "  \" 42\" ", true, 42, 42},
      {"tab before the digits", "\t-8", true, -8, -8},
      {"two quotes read 0", "\"\"", true, 0, 0},
      {"short keeps the low 16 bits", "70000", true, 70000, 4464},
      {"65535 as short", "65535", true, 65535, -1},
      {"32-bit wrap", "4294967297", true, 1, 1},
      {"largest long", "2147483647", true, 2147483647, -1},
      {"missing", "", false, 0, 0},
      {"blanks: missing", "   ", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // -99 sentinels show that a missing field leaves every output untouched.
    std::int32_t l = -99;
    std::int16_t s = -99;
    int i = -99;
    EXPECT_EQ(PGetLongFromPosition(0, c.line, &l), c.found ? 1 : 0);
    EXPECT_EQ(PGetShortFromPosition(0, c.line, &s), c.found ? 1 : 0);
    EXPECT_EQ(PGetIntFromPosition(0, c.line, &i), c.found ? 1 : 0);
    EXPECT_EQ(l, c.found ? c.want_long : -99);
    EXPECT_EQ(s, c.found ? c.want_short : -99);
    EXPECT_EQ(i, c.found ? c.want_long : -99);
  }
}

TEST(UpsDbFields, HexNumbers) {
  struct Case {
    const char* name;
    const char* line;
    bool found;
    std::uint32_t want;
  };
  // The 0x or 0X prefix is required; without it the field counts as missing. Each digit shifts the
  // value left four bits, a non-hex character counts as 0, and only the last eight digits survive,
  // so 0x123456789 gives 0x23456789.
  const Case cases[] = {
      {"one digit", "0x1", true, 1},
      {"upper-case X and digits", "0X1F", true, 0x1F},
      {"G series code", "0x805C", true, 0x805C},
      {"eight digits", "0xFFFFFFFF", true, 0xFFFFFFFFu},
      {"more than 8 digits keep the last 8", "0x123456789", true, 0x23456789},
      {"non-hex counts as 0", "0xZ1", true, 0x01},
      {"prefix only reads 0", "0x", true, 0},
      {"quoted", "\"0x10\"", true, 0x10},
      {"no prefix: missing", "1", false, 0},
      {"decimal text: missing", "32860", false, 0},
      {"missing field", "", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::int32_t v = -99;
    EXPECT_EQ(PGetHexToLongFromPosition(0, c.line, &v), c.found ? 1 : 0);
    // 0xFFFFFFFF comes back through the signed output as -1, hence the cast.
    EXPECT_EQ(v, c.found ? static_cast<std::int32_t>(c.want) : -99);
  }
}

TEST(UpsDbFields, ByteFields) {
  struct Case {
    const char* name;
    const char* line;
    std::size_t size;
    int want;
    std::vector<unsigned char> bytes;
  };
  // Hex digit pairs after 0x become bytes and an odd last digit is dropped. More bytes than the
  // size allows gives 0 and writes nothing, while exactly filling it is accepted.
  const Case cases[] = {
      {"three bytes", "0x0102ff", 8, 3, {0x01, 0x02, 0xff}},
      {"upper-case X", "0XAB", 8, 1, {0xab}},
      {"odd length: last digit left out", "0x123", 8, 1, {0x12}},
      {"non-hex digit counts as 0", "0xg1", 8, 1, {0x01}},
      {"single digit: no pair", "0x1", 8, 0, {}},
      {"prefix only", "0x", 8, 0, {}},
      {"not in 0x form", "0102", 8, 0, {}},
      {"exactly fits", "0x0102", 2, 2, {0x01, 0x02}},
      {"one too many: nothing written", "0x010203", 2, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unsigned char out[12];
    // 0xEE marks bytes that must stay unwritten.
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(PGetBinFromPosition(0, c.line, out, c.size), c.want);
    for (std::size_t i = 0; i < c.bytes.size(); ++i) EXPECT_EQ(out[i], c.bytes[i]) << "byte " << i;
    for (std::size_t i = c.bytes.size(); i < sizeof out; ++i) EXPECT_EQ(out[i], 0xEE) << "byte " << i;
  }
  // The 3-argument form: the longest field (511 characters) gives 254 bytes,
  // within kUpsDbBinMax.
  std::string longest = "0x" + std::string(509, 'f');
  std::vector<unsigned char> out(kUpsDbBinMax + 1, 0);
  // "0x", 509 'f' and "ff" make 513 characters, cut to 511: "0x" plus 509 digits. That gives 254
  // pairs, and the odd digit is dropped.
  EXPECT_EQ(PGetBinFromPosition(0, (longest + "ff|x").c_str(), out.data()), 254);
  EXPECT_EQ(out[253], 0xff);
  // out[254] staying 0 shows nothing is written past the 254th byte.
  EXPECT_EQ(out[254], 0);
}

TEST(UpsDbFields, FloatingPointAndCharacter) {
  struct Case {
    const char* name;
    const char* line;
    bool found;
    double want;
  };
  // Only '.' is a decimal point, so "1,5" stops at the comma and reads 1.0. Like the integers, a
  // present field with no number reads 0 and counts as found.
  const Case cases[] = {
      {"integer", "1000", true, 1000.0},
      {"fraction", "12.25", true, 12.25},
      {"exponent", "1e3", true, 1000.0},
      {"negative", "-0.5", true, -0.5},
      {"comma is no decimal point", "1,5", true, 1.0},
      {"no number reads 0", "abc", true, 0.0},
      {"missing", "", false, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double d = -99.0;
    EXPECT_EQ(PGetDoubleFromPosition(0, c.line, &d), c.found ? 1 : 0);
    EXPECT_DOUBLE_EQ(d, c.found ? c.want : -99.0);
  }
  char ch = 'Z';
  // The character reader trims like the string reader. Two quotes give a found '\0', and blanks
  // only count as missing with the output kept.
  EXPECT_EQ(PGetCharFromPosition(0, " N |x", &ch), 1);
  EXPECT_EQ(ch, 'N');
  EXPECT_EQ(PGetCharFromPosition(0, "\"\"|x", &ch), 1);
  EXPECT_EQ(ch, '\0');
  ch = 'Z';
  EXPECT_EQ(PGetCharFromPosition(0, "  |x", &ch), 0);
  EXPECT_EQ(ch, 'Z');
}

// Builds a locale whose decimal point is a comma into a private directory;
// false when the machine cannot make one.
bool make_comma_locale(const fs::path& dir, std::string& name) {
  // localedef compiles the locale into the private directory. Setting LOCPATH makes setlocale look
  // there instead of the system locale path.
  name = "de_DE.UTF-8";
  std::string cmd = "localedef -i de_DE -f UTF-8 '" + (dir / name).string() + "' >/dev/null 2>&1";
  // A missing localedef or missing locale sources both give a nonzero status; the output is
  // discarded.
  if (std::system(cmd.c_str()) != 0) return false;
  ::setenv("LOCPATH", dir.c_str(), 1);
  return true;
}

TEST(UpsDbFields, FloatingPointIgnoresTheProcessLocale) {
  char tmpl[] = "/tmp/upsdb_locale_XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  fs::path dir = tmpl;
  std::string name;
  bool made = make_comma_locale(dir, name);
  // Only tries the locale when it was built; a null result from either path leads to the skip
  // below.
  const char* set = made ? std::setlocale(LC_NUMERIC, name.c_str()) : nullptr;
  // Cleans up before GTEST_SKIP, which returns from the test at once.
  if (set == nullptr) {
    ::unsetenv("LOCPATH");
    fs::remove_all(dir);
    GTEST_SKIP() << "no locale with a decimal comma can be made here (localedef, locales)";
  }
  // Confirms that strtod in this process now takes a comma, so the results below show that the
  // library's readers do not follow LC_NUMERIC.
  ASSERT_EQ(std::strtod("1,5", nullptr), 1.5);  // the locale is in force
  double d = 0.0;
  EXPECT_EQ(PGetDoubleFromPosition(0, "12.25|x", &d), 1);
  EXPECT_DOUBLE_EQ(d, 12.25);
  EXPECT_EQ(PGetDoubleFromPosition(0, "1,5|x", &d), 1);
  EXPECT_DOUBLE_EQ(d, 1.0);
  UpsDbModel m;
  // parse_model's load and time fields must also read with '.' under the comma locale.
  EXPECT_EQ(upsdb::parse_model("KORU G 3000|19200|E|7|2|0x805C|0|3000.5|12.25|4|1.5|2.5|3.5|4.5", &m), 1);
  EXPECT_DOUBLE_EQ(m.max_load_va, 3000.5);
  EXPECT_DOUBLE_EQ(m.hold_time_min, 12.25);
  // Restores the "C" numeric locale before later tests run in the same process.
  std::setlocale(LC_NUMERIC, "C");
  ::unsetenv("LOCPATH");
  fs::remove_all(dir);
}

// Every reader returns 0 for a null line, destination or separator. The s and i variables exist
// only to keep the signatures, since those calls pass null outputs.
TEST(UpsDbFields, NullArgumentsFail) {
  char buf[8];
  char ch;
  std::int32_t l;
  std::int16_t s;
  int i;
  double d;
  unsigned char b[8];
  EXPECT_EQ(PGetStringFromPosition(0, nullptr, buf, sizeof buf, "|"), 0);
  EXPECT_EQ(PGetStringFromPosition(0, "a", nullptr, 8, "|"), 0);
  EXPECT_EQ(PGetStringFromPosition(0, "a", buf, sizeof buf, nullptr), 0);
  EXPECT_EQ(PGetCharFromPosition(0, nullptr, &ch), 0);
  EXPECT_EQ(PGetCharFromPosition(0, "a", nullptr), 0);
  EXPECT_EQ(PGetLongFromPosition(0, nullptr, &l), 0);
  EXPECT_EQ(PGetIntFromPosition(0, "1", nullptr), 0);
  EXPECT_EQ(PGetShortFromPosition(0, "1", nullptr), 0);
  EXPECT_EQ(PGetDoubleFromPosition(0, nullptr, &d), 0);
  EXPECT_EQ(PGetHexToLongFromPosition(0, "0x1", nullptr), 0);
  EXPECT_EQ(PGetBinFromPosition(0, "0x01", nullptr), 0);
  EXPECT_EQ(PGetBinFromPosition(0, nullptr, b), 0);
  (void)s;
  (void)i;
}

// ---- Record lines ------------------------------------------------------------------------------

constexpr const char* kAbcLine = "ABC|2400|N|8|1|0x1|3|1000|10|8|0|0|0|0";

TEST(UpsDbRecords, ModelLine) {
  UpsDbModel m;
  ASSERT_EQ(upsdb::parse_model(kAbcLine, &m), 1);
  EXPECT_STREQ(m.name, "ABC");
  EXPECT_EQ(m.baud_rate, 2400);
  EXPECT_EQ(m.parity, 'N');
  EXPECT_EQ(m.data_bits, 8);
  EXPECT_EQ(m.stop_bits, 1);
  EXPECT_EQ(m.type_code, 1);
  EXPECT_EQ(m.cable_type, 3);
  EXPECT_DOUBLE_EQ(m.max_load_va, 1000);
  // The line has no separate field for the actual load, and the test expects it to equal the
  // maximum load at position 7.
  EXPECT_DOUBLE_EQ(m.act_load_va, 1000);
  EXPECT_DOUBLE_EQ(m.hold_time_min, 10);
  EXPECT_DOUBLE_EQ(m.recharge_time_h, 8);

  ASSERT_EQ(upsdb::parse_model("G|19200|E|7|2|0x805C|0|3000.5|12.25|4|1.5|2.5|3.5|4.5", &m), 1);
  EXPECT_EQ(static_cast<std::uint16_t>(m.type_code), 0x805C);  // kept as its low 16 bits
  // 0x805C is 32860, and as a 16-bit signed value that is 32860-65536 = -32676.
  EXPECT_EQ(m.type_code, static_cast<std::int16_t>(-32676));
  EXPECT_DOUBLE_EQ(m.rating[0], 1.5);
  EXPECT_DOUBLE_EQ(m.rating[3], 4.5);
}

TEST(UpsDbRecords, ModelLineFailures) {
  // A failed read keeps every field it could read; only what failed stays 0.
  struct Case {
    const char* name;
    const char* line;
    int want;
    std::int16_t type_code;
    std::int32_t baud;
    const char* model_name;
  };
  const Case cases[] = {
      {"type code not in 0x form", "ABC|2400|N|8|1|1|3|1000|10|8|0|0|0|0", 0, 0, 2400, "ABC"},
      {"13 positions: nothing read", "ABC|2400|N|8|1|0x1|3|1000|10|8|0|0|0", 0, 0, 0, ""},
      {"baud rate missing", "ABC||N|8|1|0x1|3|1000|10|8|0|0|0|0", 0, 1, 0, "ABC"},
      {"last rating missing", "ABC|2400|N|8|1|0x1|3|1000|10|8|0|0|0|", 0, 1, 2400, "ABC"},
      {"name missing is no failure", "|2400|N|8|1|0x1|3|1000|10|8|0|0|0|0", 1, 1, 2400, ""},
      {"empty parity is 0", "ABC|2400|\"\"|8|1|0x1|3|1000|10|8|0|0|0|0", 1, 1, 2400, "ABC"},
      {"positions 14-25 ignored", "ABC|2400|N|8|1|0x1|3|1000|10|8|0|0|0|0|P|V||", 1, 1, 2400, "ABC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpsDbModel m;
    // 0x5A bytes let the test see which fields parse_model zeroes and which it reads.
    std::memset(&m, 0x5A, sizeof m);
    EXPECT_EQ(upsdb::parse_model(c.line, &m), c.want);
    EXPECT_EQ(m.type_code, c.type_code);
    EXPECT_EQ(m.baud_rate, c.baud);
    EXPECT_STREQ(m.name, c.model_name);
  }
  UpsDbModel m;
  ASSERT_EQ(upsdb::parse_model("ABC|2400|\"\"|8|1|0x1|3|1000|10|8|0|0|0|0", &m), 1);
  EXPECT_EQ(m.parity, 0);
  std::string long_name = std::string(40, 'n') + "|2400|N|8|1|0x1|3|1000|10|8|0|0|0|0";
  ASSERT_EQ(upsdb::parse_model(long_name.c_str(), &m), 1);
  // A long name is cut to kUpsDbNameMax-1 characters, and the following fields are still read from
  // their own positions.
  EXPECT_EQ(std::string(m.name), std::string(kUpsDbNameMax - 1, 'n'));
  EXPECT_EQ(m.type_code, 1);  // the field after the name is intact
}

TEST(UpsDbRecords, ShortLinesAreRejectedUnread) {
  // One position fewer than each record kind needs: 0, and the record all zero.
  const std::vector<std::pair<const char*, std::function<int(const char*)>>> kinds = {
      {"poll entry", [](const char* l) { UpsDbPollEntry r; int ok = upsdb::parse_poll_entry(l, &r); return ok + r.command; }},
      {"vital data", [](const char* l) { UpsDbVitalData r; int ok = upsdb::parse_vital_data(l, &r); return ok + r.var_id; }},
      {"variable", [](const char* l) { UpsDbVarInfo r; int ok = upsdb::parse_var_info(l, &r); return ok + r.var_id; }},
      {"event", [](const char* l) { UpsDbEvent r; int ok = upsdb::parse_event(l, &r); return ok + r.number; }},
      {"custom value", [](const char* l) { UpsDbCstmValue r; int ok = upsdb::parse_cstm_value(l, &r); return ok + (r.name[0] != 0); }},
      {"function", [](const char* l) { UpsDbFunction r; int ok = upsdb::parse_function(l, &r); return ok + (r.text[0] != 0); }},
      {"parameter", [](const char* l) { UpsDbFunctionParam r; int ok = upsdb::parse_function_param(l, &r); return ok + (r.text0[0] != 0); }},
  };
  // Each line is one position short for its kind, in the order of the kinds: poll needs 2, vital
  // data 1, variable 4, event 4, custom value 2, function 5 and parameter 4.
  const char* short_lines[] = {"5", "", "5|a|b", "5|a|b", "5", "5|a|b|c", "5|a|b"};
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    SCOPED_TRACE(kinds[i].first);
    EXPECT_EQ(kinds[i].second(short_lines[i]), 0);
  }
}

TEST(UpsDbRecords, EventLines) {
  struct Case {
    const char* name;
    const char* line;
    int want;
    int always;
    int exec_kind;
    std::int32_t value;
  };
  // Position 6 sets always only for the exact text "ALWAYS". Position 8 gives exec_kind 2 for
  // exact "QEXEC" or when absent, and 1 for any other text. Position 7 must hold the value, or the
  // line is incomplete.
  const Case cases[] = {
      {"complete, QEXEC", "1|a|b|c|d|e|ALWAYS|5|QEXEC", 1, 1, 2, 5},
      {"qexec in lower case", "1|a|b|c|d|e|ALWAYS|5|qexec", 1, 1, 1, 5},
      {"without position 8", "1|a|b|c|d|e|ALWAYS|5", 1, 1, 2, 5},
      {"other execution kind", "1|a|b|c|d|e|NEVER|5|EXEC", 1, 0, 1, 5},
      {"always in lower case", "1|a|b|c|d|e|always|5", 1, 0, 2, 5},
      {"ALWAYS with more text", "1|a|b|c|d|e|ALWAYSX|5", 1, 0, 2, 5},
      {"four positions: incomplete", "1|a|b|c", 0, 0, 2, 0},
      {"position 7 missing", "1|a|b|c|d|e|ALWAYS||QEXEC", 0, 1, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpsDbEvent e;
    EXPECT_EQ(upsdb::parse_event(c.line, &e), c.want);
    // The number and text3 are read in every case, even those that return 0, since all have at
    // least four positions.
    EXPECT_EQ(e.number, 1);
    EXPECT_STREQ(e.text3, "c");
    EXPECT_EQ(e.always, c.always);
    EXPECT_EQ(e.exec_kind, c.exec_kind);
    EXPECT_EQ(e.value, c.value);
  }
}

TEST(UpsDbRecords, FunctionLines) {
  struct Case {
    const char* name;
    const char* line;
    int want;
    const char* fname;
    const char* text;
    const char* params;
    std::int32_t count;
  };
  // The name is the text before '(' and the parameters run to the first ')' or the end. When the
  // count at position 3 is 0, a comma is appended to the parameter list, so "Off()" gives ",".
  // Without a count the name is not cut from the text.
  const Case cases[] = {
      {"parameters", "Name(a,b)|x|y|2|z", 1, "Name", "Name(a,b)", "a,b", 2},
      {"count 0 leaves a comma", "Name(a,b)|x|y|0|z", 1, "Name", "Name(a,b)", "a,b,", 0},
      {"empty list, count 0", "Off()|x|y|0|z", 1, "Off", "Off()", ",", 0},
      {"no parenthesis", "Plain|x|y|1|z", 1, "Plain", "Plain", "", 1},
      {"no closing parenthesis", "Open(a|x|y|1|z", 1, "Open", "Open(a", "a", 1},
      {"first ) ends the list", "F(a)b)|x|y|1|z", 1, "F", "F(a)b)", "a", 1},
      {"position 4 must exist", "Name(a)|x|y|1", 0, "", "", "", 0},
      {"position 3 missing: not cut", "Name(a)|x|y||z", 0, "Name(a)", "Name(a)", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpsDbFunction f;
    EXPECT_EQ(upsdb::parse_function(c.line, &f), c.want);
    EXPECT_STREQ(f.name, c.fname);
    EXPECT_STREQ(f.text, c.text);
    EXPECT_STREQ(f.params, c.params);
    EXPECT_EQ(f.param_count, c.count);
  }
  // A parameter list that fills the whole field still gets its comma inside the width.
  std::string line = "F(" + std::string(kUpsDbTextMax - 4, 'p') + ")|x|y|0|z";
  UpsDbFunction f;
  ASSERT_EQ(upsdb::parse_function(line.c_str(), &f), 1);
  EXPECT_EQ(std::string(f.params), std::string(kUpsDbTextMax - 4, 'p') + ",");
}

TEST(UpsDbRecords, VariableGetInfoAndOtherLines) {
  UpsDbVarInfo v;
  EXPECT_EQ(upsdb::parse_var_info("10|InputVoltage|Input voltage|DOUBLE|2", &v), 1);
  EXPECT_EQ(v.var_id, 10);
  EXPECT_STREQ(v.name, "InputVoltage");
  EXPECT_STREQ(v.text, "Input voltage");
  EXPECT_STREQ(v.type_name, "DOUBLE");
  EXPECT_EQ(v.count, 2);
  // Exactly four positions: the first four fields are filled, the count is missing.
  EXPECT_EQ(upsdb::parse_var_info("10|InputVoltage|Input voltage|DOUBLE", &v), 0);
  EXPECT_STREQ(v.type_name, "DOUBLE");
  EXPECT_EQ(v.count, 0);
  std::string long_type = "1|n|t|" + std::string(100, 'T') + "|3";
  EXPECT_EQ(upsdb::parse_var_info(long_type.c_str(), &v), 1);
  // The type name is cut to kUpsDbNameMax-1 characters, and the count after it is still read.
  EXPECT_EQ(std::strlen(v.type_name), kUpsDbNameMax - 1);
  EXPECT_EQ(v.count, 3);

  UpsDbGetInfo g;
  EXPECT_EQ(upsdb::parse_get_info("10|Input voltage", &g), 1);
  EXPECT_STREQ(g.text, "Input voltage");
  EXPECT_EQ(upsdb::parse_get_info("12|Load|extra", &g), 1);  // text read only from two positions
  EXPECT_EQ(g.var_id, 12);
  EXPECT_STREQ(g.text, "");
  // The id alone is enough for get-info: an empty text still returns 1, while a missing id returns
  // 0.
  EXPECT_EQ(upsdb::parse_get_info("11|", &g), 1);
  EXPECT_EQ(upsdb::parse_get_info("|x", &g), 0);

  UpsDbPollEntry p;
  EXPECT_EQ(upsdb::parse_poll_entry("9|3", &p), 1);
  EXPECT_EQ(p.command, 9);
  EXPECT_EQ(p.count, 3);
  // A missing count returns 0, but the command already read is kept.
  EXPECT_EQ(upsdb::parse_poll_entry("9|", &p), 0);
  EXPECT_EQ(p.command, 9);

  UpsDbCstmValue cv;
  std::string long_value = "Name|" + std::string(300, 'v');
  EXPECT_EQ(upsdb::parse_cstm_value(long_value.c_str(), &cv), 1);
  EXPECT_EQ(std::strlen(cv.value), kUpsDbShortTextMax - 1);

  UpsDbFunctionParam fp;
  EXPECT_EQ(upsdb::parse_function_param("n|SHORT|Number of beeps|1", &fp), 1);
  EXPECT_STREQ(fp.type_name, "SHORT");
  EXPECT_STREQ(fp.text3, "1");
  // The OEM id is read from position 25. The 14-position line has none and gives 0.
  EXPECT_EQ(UpsGetSectionDbOemId(("ABC|1|N|8|1|0x1|3|1|1|1|0|0|0|0|a|b|c|d|e|f|g|h|i|j|k|" + std::string("12")).c_str()),
            12);
  EXPECT_EQ(UpsGetSectionDbOemId(kAbcLine), 0);
}

// ---- Version texts ------------------------------------------------------------------------------

TEST(UpsDbVersion, BuildParseAndCompatibility) {
  const std::int32_t numbers[4] = {2, 1, -3, 40};
  char text[32] = "junk";
  // The four numbers are joined with dots and cut to size-1, so size 4 gives "2.1". A null array
  // fails and empties the text, and a null or zero-size buffer fails.
  EXPECT_EQ(UpsBuildVersionInfoStr(text, sizeof text, numbers), 1);
  EXPECT_STREQ(text, "2.1.-3.40");
  EXPECT_EQ(UpsBuildVersionInfoStr(text, 4, numbers), 1);
  EXPECT_STREQ(text, "2.1");
  EXPECT_EQ(UpsBuildVersionInfoStr(text, sizeof text, nullptr), 0);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(UpsBuildVersionInfoStr(nullptr, 8, numbers), 0);
  EXPECT_EQ(UpsBuildVersionInfoStr(text, 0, numbers), 0);

  struct Case {
    const char* name;
    const char* text;
    std::int32_t want[4];
  };
  // Up to four dot-separated numbers are read, and the rest are set to 0. An empty piece stops the
  // reading, so "1..3.4" keeps only 1. Even empty text returns 1.
  const Case cases[] = {
      {"four numbers", "1.6.1.1", {1, 6, 1, 1}},
      {"two numbers", "3.7", {3, 7, 0, 0}},
      {"stops at a gap", "1..3.4", {1, 0, 0, 0}},
      {"empty", "", {0, 0, 0, 0}},
      {"signs and blanks", " -1. +2.3.4x", {-1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::int32_t got[4] = {9, 9, 9, 9};
    EXPECT_EQ(UpsParseVersionInfoStr(got, c.text), 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(got[i], c.want[i]) << "number " << i;
  }
  std::int32_t got[4] = {9, 9, 9, 9};
  // Null text fails, yet the output is still zeroed.
  EXPECT_EQ(UpsParseVersionInfoStr(got, nullptr), 0);
  EXPECT_EQ(got[0], 0);
  EXPECT_EQ(UpsParseVersionInfoStr(nullptr, "1.2.3.4"), 0);

  UpsDbVersionInfo have{7, {1, 0, 0, 0}};
  // An OEM id of 0 in the second record accepts any database. An equal OEM id is compatible
  // whatever the version numbers, and a different one is not.
  UpsDbVersionInfo any{0, {}};
  UpsDbVersionInfo same{7, {9, 9, 9, 9}};
  UpsDbVersionInfo other{8, {1, 0, 0, 0}};
  EXPECT_EQ(UpsIsCompatibleVersionInfo(&have, &any), 1);
  EXPECT_EQ(UpsIsCompatibleVersionInfo(&have, &same), 1);
  EXPECT_EQ(UpsIsCompatibleVersionInfo(&have, &other), 0);
  EXPECT_EQ(UpsIsCompatibleVersionInfo(nullptr, &any), 0);
  EXPECT_EQ(UpsIsCompatibleVersionInfo(&have, nullptr), 0);
  EXPECT_EQ(UpsDbGetVersion(), 12);
}

// ---- The database ----------------------------------------------------------------------------------

// A private directory with the sample database written into it; the
// database is closed and the directory removed after each test.
class UpsDbFile : public ::testing::Test {
 protected:
  // Each test gets its own directory and a fresh sample database, so files written by one test
  // never reach another.
  void SetUp() override {
    char tmpl[] = "/tmp/upsdb_test_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = (dir_ / "upstyp.ups").string();
    ASSERT_TRUE(upsdb_fixture::write_db(path_, upsdb_fixture::sample_db()));
  }
  // Closing first matters because only one database can be open. A test that ends with it open
  // would make the next test's open fail.
  void TearDown() override {
    UpsCloseDb();
    fs::remove_all(dir_);
  }
  // Writes an extra database into the same directory, which TearDown removes.
  std::string write(const std::string& name, const DbText& db) {
    std::string p = (dir_ / name).string();
    EXPECT_TRUE(upsdb_fixture::write_db(p, db));
    return p;
  }

  fs::path dir_;
  std::string path_;
};

TEST_F(UpsDbFile, OpenAndClose) {
  EXPECT_EQ(UpsIsOpenDb(), 0);
  EXPECT_EQ(UpsOpenDb((dir_ / "missing.ups").c_str()), 0);
  EXPECT_EQ(UpsOpenDb(nullptr), 0);
  ASSERT_EQ(UpsOpenDb(path_.c_str()), 1);
  EXPECT_EQ(UpsIsOpenDb(), 1);
  // A second open while one is open fails and leaves the first database in use.
  EXPECT_EQ(UpsOpenDb(path_.c_str()), 0);  // one database at a time
  EXPECT_EQ(UpsIsOpenDb(), 1);
  EXPECT_EQ(UpsCloseDb(), 1);
  EXPECT_EQ(UpsIsOpenDb(), 0);
  EXPECT_EQ(UpsCloseDb(), 0);  // harmless when none is open
  ASSERT_EQ(UpsOpenDb(path_.c_str()), 1);
  // The count is of model lines, including "Short Line", which cannot be read as a model.
  EXPECT_EQ(UpsGetCountDb(), 4);
}

TEST_F(UpsDbFile, EveryCallFailsWithoutAnOpenDatabase) {
  char buf[64];
  UpsDbModel m;
  UpsDbPollEntry p;
  UpsDbVarInfo v;
  UpsDbFunction f;
  UpsDbVersionInfo vi;
  std::int16_t id = -5;
  const std::vector<std::pair<const char*, std::function<int()>>> calls = {
      {"UpsGetCountDb", [&] { return UpsGetCountDb(); }},
      {"UpsGetAtDb", [&] { return UpsGetAtDb(&m, 0); }},
      {"UpsFindDb", [&] { return UpsFindDb(&m, "ABC"); }},
      {"UpsVersionNrDb", [&] { return UpsVersionNrDb(buf, sizeof buf); }},
      {"UpsVersionInfoDb", [&] { return UpsVersionInfoDb(&vi); }},
      {"UpsOEMIdDb", [&] { return UpsOEMIdDb(&id); }},
      {"UpsGetCountDbPollEntry", [&] { return UpsGetCountDbPollEntry("ABC"); }},
      {"UpsGetAtDbPollEntry", [&] { return UpsGetAtDbPollEntry(&p, 0, "ABC"); }},
      {"UpsDbGetPollEntryBySection", [&] { return UpsDbGetPollEntryBySection(&p, 0, "ABC_POLL"); }},
      {"UpsGetSectionDbSNMP", [&] { return UpsGetSectionDbSNMP("ABC", buf, sizeof buf); }},
      {"UpsGetCountDbFromSection", [&] { return UpsGetCountDbFromSection("UPS"); }},
      {"UpsGetCountDbVarInfo", [&] { return UpsGetCountDbVarInfo(); }},
      {"UpsGetAtDbVarInfoFromVarID", [&] { return UpsGetAtDbVarInfoFromVarID(&v, 10); }},
      {"UpsGetCountDbFunction", [&] { return UpsGetCountDbFunction("ABC_FUNC"); }},
      {"UpsDbGetFunction", [&] { return UpsDbGetFunction(&f, 0, nullptr); }},
      {"UpsDbGetSharedMainQCode", [&] { return UpsDbGetSharedMainQCode(buf, sizeof buf); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call(), 0);
  }
  // UpsOEMIdDb leaves its output alone when no database is open.
  EXPECT_EQ(id, -5);
  // Refilled with 0x5A so the following calls can show that they still zero their records before
  // failing.
  std::memset(&m, 0x5A, sizeof m);
  std::memset(&v, 0x5A, sizeof v);
  EXPECT_EQ(UpsFindDb(&m, "ABC"), 0);
  EXPECT_EQ(UpsGetAtDbVarInfoFromVarName(&v, "Load"), 0);
  EXPECT_EQ(m.baud_rate, 0);  // records are cleared even then
  EXPECT_EQ(v.var_id, 0);
  // UpsGetMonLayoutDb reports failure with a null pointer instead of 0.
  EXPECT_EQ(UpsGetMonLayoutDb("ABC", buf, sizeof buf), nullptr);
}

TEST_F(UpsDbFile, Identity) {
  ASSERT_EQ(UpsOpenDb(path_.c_str()), 1);
  char text[32];
  EXPECT_EQ(UpsVersionNrDb(text, sizeof text), 1);
  EXPECT_STREQ(text, "2.1.3.4");
  EXPECT_EQ(UpsVersionNrDb(text, 4), 1);  // cut to the buffer
  EXPECT_STREQ(text, "2.1");
  EXPECT_EQ(UpsFileDateDb(text, sizeof text), 1);
  EXPECT_STREQ(text, "2024-05-01");
  UpsDbVersionInfo info;
  EXPECT_EQ(UpsVersionInfoDb(&info), 1);
  EXPECT_EQ(info.oem_id, 7);
  EXPECT_EQ(info.version[0], 2);
  EXPECT_EQ(info.version[3], 4);
  std::int16_t id = 0;
  // The database names the key "OemId", and UpsOEMIdDb still finds it.
  EXPECT_EQ(UpsOEMIdDb(&id), 1);  // OEMID reaches the OemId line
  EXPECT_EQ(id, 7);
}

TEST_F(UpsDbFile, IdentityKeysMissingOrZero) {
  DbText zero;
  zero.topic("VENDOR");
  zero.key("OEMID", "0");
  DbText bare;
  bare.topic("UPS");
  bare.line(kAbcLine);
  struct Case {
    const char* name;
    DbText db;
    int oem_result;
    std::int16_t oem;
  };
  // A stored OEMID of 0 is reported as 1. Without any keys the call fails and leaves the id
  // untouched.
  const Case cases[] = {{"OEMID 0 counts as 1", zero, 1, 1}, {"no keys", bare, 0, -5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases reuse one file name; write_db replaces it, and the close at the end of each pass
    // lets the next open succeed.
    std::string p = write("ident.ups", c.db);
    ASSERT_EQ(UpsOpenDb(p.c_str()), 1);
    std::int16_t id = -5;
    EXPECT_EQ(UpsOEMIdDb(&id), c.oem_result);
    EXPECT_EQ(id, c.oem);
    UpsDbVersionInfo info{9, {9, 9, 9, 9}};
    // Version info succeeds on any open database; missing keys only leave the version numbers 0.
    EXPECT_EQ(UpsVersionInfoDb(&info), 1);  // 1 whenever open
    EXPECT_EQ(info.version[0], 0);
    char text[8] = "x";
    EXPECT_EQ(UpsVersionNrDb(text, sizeof text), 0);
    UpsCloseDb();
  }
}

TEST_F(UpsDbFile, Models) {
  ASSERT_EQ(UpsOpenDb(path_.c_str()), 1);
  EXPECT_EQ(UpsGetCountDb(), 4);
  UpsDbModel m;
  ASSERT_EQ(UpsGetAtDb(&m, 0), 1);
  EXPECT_STREQ(m.name, "ABC");
  EXPECT_EQ(m.baud_rate, 2400);
  ASSERT_EQ(UpsGetAtDb(&m, 2), 1);
  EXPECT_STREQ(m.name, "KORU G 3000");
  EXPECT_EQ(m.parity, 'E');
  EXPECT_EQ(static_cast<std::uint16_t>(m.type_code), 0x805C);
  EXPECT_DOUBLE_EQ(m.max_load_va, 3000.5);
  // Index 3 fails and clears the record, name included. Indexes 4 and -1 are out of range.
  EXPECT_EQ(UpsGetAtDb(&m, 3), 0);  // too few positions
  EXPECT_STREQ(m.name, "");
  EXPECT_EQ(UpsGetAtDb(&m, 4), 0);
  EXPECT_EQ(UpsGetAtDb(&m, -1), 0);
  EXPECT_EQ(UpsGetAtDb(nullptr, 0), 0);

  // Names match without regard to case but must match whole, so "KORU" finds neither KORU model.
  ASSERT_EQ(UpsFindDb(&m, "abc"), 1);
  EXPECT_STREQ(m.name, "ABC");
  ASSERT_EQ(UpsFindDb(&m, "ABC"), 1);  // from the name cache
  EXPECT_STREQ(m.name, "ABC");
  ASSERT_EQ(UpsFindDb(&m, "koru 1000"), 1);
  EXPECT_EQ(m.baud_rate, 9600);
  EXPECT_EQ(UpsFindDb(&m, "KORU"), 0);
  EXPECT_EQ(UpsFindDb(&m, ""), 0);
  EXPECT_EQ(UpsFindDb(&m, nullptr), 0);
}

TEST_F(UpsDbFile, NameCacheNeverAnswersForAnotherDatabase) {
  // The cache outlives close and open; a remembered index that now holds
  // another model is not used.
  DbText moved;
  moved.topic("UPS");
  moved.line("Other|1200|N|8|1|0x1|0|1|1|1|0|0|0|0");
  moved.line("Filler|1200|N|8|1|0x1|0|1|1|1|0|0|0|0");
  // In this file the matching name sits at index 2, while the sample has "ABC" at index 0. After
  // the switch, the cached index 0 holds "Other", and the lookup must find the model again at
  // index 2.
  moved.line("abc|4800|O|7|2|0x1|0|1|1|1|0|0|0|0");
  std::string second = write("moved.ups", moved);
  UpsDbModel m;
  ASSERT_EQ(UpsOpenDb(path_.c_str()), 1);
  ASSERT_EQ(UpsFindDb(&m, "ABC"), 1);
  EXPECT_EQ(m.baud_rate, 2400);
  UpsCloseDb();
  ASSERT_EQ(UpsOpenDb(second.c_str()), 1);
  ASSERT_EQ(UpsFindDb(&m, "ABC"), 1);
  EXPECT_EQ(m.baud_rate, 4800);
  // The found model is the new file's, which names no sections, so lookups by name go to the
  // current database.
  EXPECT_EQ(UpsGetCountDbPollEntry("ABC"), 0);  // that model names no sections
  UpsCloseDb();
  ASSERT_EQ(UpsOpenDb(path_.c_str()), 1);
  ASSERT_EQ(UpsFindDb(&m, "ABC"), 1);
  EXPECT_EQ(m.baud_rate, 2400);
}

TEST_F(UpsDbFile, ModelLists) {
  ASSERT_EQ(UpsOpenDb(path_.c_str()), 1);
  char section[kUpsDbSectionMax];
  struct Kind {
    const char* name;
    std::function<int(const char*)> count;
    std::function<int(const char*, char*, std::size_t)> section;
    const char* want_section;
    int want_count;
  };
  // For each list kind, the count by model name, the section name, and the count by that section
  // name must agree. KORU G 3000 and an unknown name give 0.
  const Kind kinds[] = {
      {"poll", UpsGetCountDbPollEntry, UpsGetSectionDbPollEntry, "ABC_POLL", 3},
      {"vital data", UpsGetCountDbVitalData, UpsGetSectionDbVitalData, "ABC_VD", 3},
      {"get-info", UpsGetCountDbGetInfo, UpsGetSectionDbGetInfo, "ABC_GI", 3},
      {"events", UpsGetCountDbEvents, UpsGetSectionDbEvents, "ABC_EVENTS", 3},
      {"custom values", UpsGetCountDbCstmValue, UpsGetSectionDbCstmValue, "ABC_CUSTOM", 2},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(k.count("abc"), k.want_count);
    EXPECT_EQ(k.section("abc", section, sizeof section), 1);
    EXPECT_STREQ(section, k.want_section);
    EXPECT_EQ(UpsGetCountDbFromSection(section), k.want_count);
    EXPECT_EQ(k.count("KORU G 3000"), 0);  // names no sections
    EXPECT_EQ(k.section("KORU G 3000", section, sizeof section), 0);
    EXPECT_EQ(k.count("nobody"), 0);
  }

  UpsDbPollEntry p;
  ASSERT_EQ(UpsGetAtDbPollEntry(&p, 2, "ABC"), 1);
  EXPECT_EQ(p.command, 9);
  EXPECT_EQ(p.count, 3);
  // Index 3 is past the three ABC_POLL lines.
  EXPECT_EQ(UpsGetAtDbPollEntry(&p, 3, "ABC"), 0);
  EXPECT_EQ(UpsGetAtDbPollEntry(&p, 0, "nobody"), 0);
  ASSERT_EQ(UpsDbGetPollEntryBySection(&p, 1, "KORU_POLL"), 1);
  EXPECT_EQ(p.command, 5);

  UpsDbVitalData vd;
  ASSERT_EQ(UpsGetAtDbVitalData(&vd, 1, "ABC"), 1);
  EXPECT_EQ(vd.var_id, 11);
  ASSERT_EQ(UpsDbGetVitalDataBySection(&vd, 2, "ABC_VD"), 1);
  EXPECT_EQ(vd.var_id, 12);

  UpsDbGetInfo gi;
  ASSERT_EQ(UpsGetAtDbGetInfo(&gi, 0, "ABC"), 1);
  EXPECT_STREQ(gi.text, "Input voltage");
  ASSERT_EQ(UpsDbGetInfoBySection(&gi, 1, "ABC_GI"), 1);
  EXPECT_EQ(gi.var_id, 11);

  UpsDbEvent e;
  ASSERT_EQ(UpsGetAtDbEvents(&e, 0, "ABC"), 1);
  EXPECT_STREQ(e.text3, "OnBattery");
  EXPECT_EQ(e.always, 1);
  EXPECT_EQ(e.exec_kind, 2);
  ASSERT_EQ(UpsDbGetEventsBySection(&e, 1, "ABC_EVENTS"), 1);
  EXPECT_EQ(e.exec_kind, 1);

  UpsDbCstmValue cv;
  // Takes no index and always returns the first custom value line. The BySection form reaches the
  // others.
  ASSERT_EQ(UpsGetAtDbCstmValue(&cv, "ABC"), 1);  // always the first line
  EXPECT_STREQ(cv.name, "Location");
  EXPECT_STREQ(cv.value, "Server room");
  ASSERT_EQ(UpsDbGetCstmValueBySection(&cv, 1, "ABC_CUSTOM"), 1);
  EXPECT_STREQ(cv.value, "Administrator");
  EXPECT_EQ(UpsDbGetCstmValueBySection(&cv, 0, "NO_SUCH_SECTION"), 0);
}

TEST_F(UpsDbFile, SectionNamesOnly) {
  ASSERT_EQ(UpsOpenDb(path_.c_str()), 1);
  struct Case {
    const char* name;
    std::function<int(const char*, char*, std::size_t)> call;
    const char* want;
  };
  // These calls only return a section name: the monitor layout call returns the buffer pointer on
  // success, and the others return 1.
  const Case cases[] = {
      {"monitor layout",
       [](const char* n, char* b, std::size_t s) { return UpsGetMonLayoutDb(n, b, s) == b ? 1 : 0; }, "KORU_MON"},
      {"functions", UpsGetSectionDbFunctionEntry, "KORU_FUNC"},
      {"saved events", UpsGetSectionDbSavedEvents, "KORU_SAVED"},
      {"poll count", UpsGetSectionDbPollcnt, "KORU_PCNT"},
      {"SNMP", UpsGetSectionDbSNMP, "KORU_SNMP"},
      {"configuration", UpsGetSectionDbConfigConfig, "KORU_CONFIG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char buf[kUpsDbSectionMax] = "junk";
    EXPECT_EQ(c.call("KORU 1000", buf, sizeof buf), 1);
    EXPECT_STREQ(buf, c.want);
    char small[5];
    // A 5-byte buffer keeps "KORU", cut to size-1, and the call still succeeds.
    EXPECT_EQ(c.call("KORU 1000", small, sizeof small), 1);
    EXPECT_STREQ(small, "KORU");
    EXPECT_EQ(c.call("KORU G 3000", buf, sizeof buf), 0);
    // A model without section names fails and leaves an empty buffer, not the "junk" it held.
    EXPECT_STREQ(buf, "");
  }
}

TEST_F(UpsDbFile, Variables) {
  ASSERT_EQ(UpsOpenDb(path_.c_str()), 1);
  // The count includes both lines with id 10.
  EXPECT_EQ(UpsGetCountDbVarInfo(), 4);
  UpsDbVarInfo v;
  ASSERT_EQ(UpsGetAtDbVarInfoFromIndex(&v, 3), 1);
  EXPECT_STREQ(v.name, "Duplicate");
  EXPECT_EQ(UpsGetAtDbVarInfoFromIndex(&v, 4), 0);
  ASSERT_EQ(UpsGetAtDbVarInfoFromVarID(&v, 10), 1);  // the first line with the id
  EXPECT_STREQ(v.name, "InputVoltage");
  ASSERT_EQ(UpsGetAtDbVarInfoFromVarID(&v, 12), 1);
  EXPECT_STREQ(v.type_name, "SHORT");
  EXPECT_EQ(UpsGetAtDbVarInfoFromVarID(&v, 99), 0);
  ASSERT_EQ(UpsGetAtDbVarInfoFromVarName(&v, "outputvoltage"), 1);
  EXPECT_EQ(v.var_id, 11);
  EXPECT_EQ(UpsGetAtDbVarInfoFromVarName(&v, "Output"), 0);
  // ABC_VD index 2 holds id 12, which the variable table maps to "Load". GI index 1 holds id 11,
  // which maps to "OutputVoltage".
  ASSERT_EQ(UpsGetAtDbVDVarInfo(&v, 2, "ABC"), 1);
  EXPECT_STREQ(v.name, "Load");
  ASSERT_EQ(UpsGetAtDbGIVarInfo(&v, 1, "ABC"), 1);
  EXPECT_STREQ(v.name, "OutputVoltage");
  EXPECT_EQ(UpsGetAtDbVDVarInfo(&v, 3, "ABC"), 0);
  EXPECT_EQ(UpsGetAtDbVDVarInfo(&v, 0, "KORU G 3000"), 0);

  // The variable table belongs to one open database.
  UpsCloseDb();
  DbText other;
  other.topic("VARIABLEN");
  other.line("10|Renamed|x|LONG|1");
  std::string p = write("vars.ups", other);
  // The variable table is reloaded on open, so the new file's single line replaces the sample's
  // four.
  ASSERT_EQ(UpsOpenDb(p.c_str()), 1);
  EXPECT_EQ(UpsGetCountDbVarInfo(), 1);
  ASSERT_EQ(UpsGetAtDbVarInfoFromVarID(&v, 10), 1);
  EXPECT_STREQ(v.name, "Renamed");
}

TEST_F(UpsDbFile, Functions) {
  ASSERT_EQ(UpsOpenDb(path_.c_str()), 1);
  char section[kUpsDbSectionMax];
  ASSERT_EQ(UpsGetSectionDbFunctionEntry("ABC", section, sizeof section), 1);
  // A null or empty section counts only the 2 shared FUNCTIONS lines. With the model's section,
  // its 1 line is added, for 3.
  EXPECT_EQ(UpsGetCountDbFunction(nullptr), 2);
  EXPECT_EQ(UpsGetCountDbFunction(""), 2);
  EXPECT_EQ(UpsGetCountDbFunction(section), 3);
  UpsDbFunction f;
  ASSERT_EQ(UpsDbGetFunction(&f, 0, section), 1);
  EXPECT_STREQ(f.name, "Beep");
  EXPECT_STREQ(f.params, "n");
  ASSERT_EQ(UpsDbGetFunction(&f, 1, nullptr), 1);
  EXPECT_STREQ(f.name, "Shutdown");
  EXPECT_STREQ(f.params, ",");
  ASSERT_EQ(UpsDbGetFunction(&f, 2, section), 1);  // the model's own list follows
  EXPECT_STREQ(f.name, "SelfTest");
  EXPECT_STREQ(f.params, "kind,time");
  // Without the model's section, index 2 is past the shared list.
  EXPECT_EQ(UpsDbGetFunction(&f, 2, nullptr), 0);
  EXPECT_EQ(UpsDbGetFunction(&f, 3, section), 0);
  EXPECT_EQ(UpsDbGetFunction(&f, -1, section), 0);

  EXPECT_EQ(UpsGetCountDbParam("Beep_PARAMS"), 1);
  UpsDbFunctionParam fp;
  ASSERT_EQ(UpsDbGetFunctionParam(&fp, "Beep_PARAMS", 0), 1);
  EXPECT_STREQ(fp.text0, "n");
  EXPECT_STREQ(fp.text2, "Number of beeps");
  EXPECT_EQ(UpsDbGetFunctionParam(&fp, "Beep_PARAMS", 1), 0);
  EXPECT_EQ(UpsGetCountDbParam(nullptr), 0);
}

TEST_F(UpsDbFile, CodeSections) {
  ASSERT_EQ(UpsOpenDb(path_.c_str()), 1);
  char buf[64] = "left over";
  ASSERT_EQ(UpsDbGetSharedMainQCode(buf, sizeof buf), 1);
  // Each line of the section is copied as written and ended with '\n'.
  EXPECT_STREQ(buf, "\tmain line 1\nmain line 2\n");  // lines as written, tab included
  ASSERT_EQ(UpsDbGetSharedLibQCode(buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "lib line\n");
  ASSERT_EQ(UpsDbGetEventMainQCode(buf, sizeof buf, "OnBattery"), 1);
  EXPECT_STREQ(buf, "on battery code\n");
  // The sample has an OnBattery_MAIN section but no OnBattery_LIB. The failing call still empties
  // the buffer.
  EXPECT_EQ(UpsDbGetEventLibQCode(buf, sizeof buf, "OnBattery"), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(UpsDbGetEventMainQCode(buf, sizeof buf, nullptr), 0);
  char small[10];
  ASSERT_EQ(UpsDbGetSharedMainQCode(small, sizeof small), 1);
  // Ten bytes keep nine characters: the tab and "main lin".
  EXPECT_STREQ(small, "\tmain lin");
  char one[1] = {'x'};
  EXPECT_EQ(UpsDbGetQCodeBySection(one, sizeof one, "SHARED_LIB"), 1);
  // A one-byte buffer gets just the terminator, and the call still counts as success.
  EXPECT_EQ(one[0], '\0');
  EXPECT_EQ(UpsDbGetQCodeBySection(nullptr, 8, "SHARED_LIB"), 0);
}

// Runs every reading call against whatever the open database holds.
void exercise_open_database() {
  UpsDbModel m;
  UpsDbPollEntry p;
  UpsDbVarInfo v;
  UpsDbFunction f;
  UpsDbEvent e;
  UpsDbVersionInfo vi;
  char buf[256];
  std::int16_t id;
  UpsVersionNrDb(buf, sizeof buf);
  UpsVersionInfoDb(&vi);
  UpsOEMIdDb(&id);
  int models = UpsGetCountDb();
  // At most eight models, which keeps the random-file rounds quick. Return values are ignored,
  // since only the absence of a crash matters.
  for (int i = 0; i < models && i < 8; ++i) {
    // Also follows up records that failed to read but kept a name.
    if (UpsGetAtDb(&m, i) || m.name[0]) {
      UpsFindDb(&m, m.name);
      UpsGetAtDbPollEntry(&p, 0, m.name);
      UpsGetAtDbEvents(&e, 0, m.name);
      UpsGetAtDbVDVarInfo(&v, 0, m.name);
      UpsGetSectionDbConfigConfig(m.name, buf, sizeof buf);
    }
  }
  UpsGetCountDbVarInfo();
  UpsGetAtDbVarInfoFromVarID(&v, 10);
  UpsGetAtDbVarInfoFromVarName(&v, "Load");
  UpsDbGetFunction(&f, 0, nullptr);
  UpsDbGetSharedMainQCode(buf, sizeof buf);
}

TEST_F(UpsDbFile, DamagedFilesNeverCrash) {
  // Every cut of a real database, then files of random bytes: the open may
  // succeed or fail, and every call afterwards returns without harm.
  const std::string whole = upsdb_fixture::read_bytes(path_);
  ASSERT_GT(whole.size(), 100u);
  std::string damaged = (dir_ / "damaged.ups").string();
  int opened = 0;
  // Cuts the coded sample every 7 bytes, so the library sees files ending mid-line and
  // mid-section.
  for (std::size_t cut = 0; cut < whole.size(); cut += 7) {
    ASSERT_TRUE(upsdb_fixture::write_bytes(damaged, whole.substr(0, cut)));
    if (UpsOpenDb(damaged.c_str())) {
      ++opened;
      exercise_open_database();
      UpsCloseDb();
    }
  }
  // At least one cut must open, or the loop would exercise nothing after opening.
  EXPECT_GT(opened, 0);
  // A fixed seed makes every run produce the same random files.
  std::mt19937 rng(12345);
  for (int round = 0; round < 50; ++round) {
    std::string bytes(static_cast<std::size_t>(rng() % 3000), '\0');
    for (char& b : bytes) b = static_cast<char>(rng() & 0xFF);
    if (round % 2) {  // random bytes inside plain records
      DbText db;
      db.topic("UPS");
      // find returns npos when there is no newline, and substr then takes the whole string.
      db.line(bytes.substr(0, bytes.find('\n')));
      db.topic("VARIABLEN");
      db.line(bytes.substr(0, 200));
      ASSERT_TRUE(upsdb_fixture::write_db(damaged, db));
    } else {
      // Even rounds write the raw bytes without line coding.
      ASSERT_TRUE(upsdb_fixture::write_bytes(damaged, bytes));
    }
    if (UpsOpenDb(damaged.c_str())) {
      exercise_open_database();
      UpsCloseDb();
    }
  }
}

}  // namespace
