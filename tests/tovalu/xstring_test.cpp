/*
 * Tests the string helpers declared in tovalu/xstring.h: token splitting, bounded copies,
 * comparisons, case changes, trimming, search, padding and number-to-text conversion. Most tests
 * are tables of cases run in a loop, with SCOPED_TRACE naming each failing case. Guarded catches
 * writes past a buffer's stated size, and sign reduces comparison results to -1, 0 or 1.
 */
#include "tovalu/xstring.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A buffer of `size` bytes with guard bytes behind it, to see that a call
// writes no further than its size.
struct Guarded {
  // The guard bytes start at index size and stay '#' unless a call writes beyond its size.
  static constexpr std::size_t kGuard = 8;
  explicit Guarded(std::size_t size) : bytes(size + kGuard, '#'), size(size) {}
  char* data() { return bytes.data(); }
  // Reads up to the first NUL, so the call under test must have written a terminator within the
  // buffer.
  std::string text() const { return std::string(bytes.data()); }
  bool guard_intact() const {
    for (std::size_t i = size; i < bytes.size(); ++i)
      if (bytes[i] != '#') return false;
    return true;
  }
  std::vector<char> bytes;
  std::size_t size;
};

// Maps any comparison result to its sign, for example 5 to 1 - 0 = 1 and -3 to 0 - 1 = -1, because
// most compares promise only a sign.
int sign(int v) { return (v > 0) - (v < 0); }

// ---- Tokens ----

struct TokenCase {
  const char* name;
  const char* text;
  const char* sep;
  // For "a;;b;" a run of separators counts once and a trailing one adds nothing, so count is 2
  // while positional holds four fields.
  int count;                            // numtoken
  std::vector<std::string> collapsing;  // token 1..count
  std::vector<std::string> positional;  // ctoken 1..k; every later number gives ""
};

// Null text and an empty or null separator are included to pin down edge behaviour: null text
// reads as empty, and a missing separator leaves the whole text as one token.
const TokenCase kTokenCases[] = {
    {"three items", "A|B|C", "|", 3, {"A", "B", "C"}, {"A", "B", "C"}},
    {"run and trailing separator", "a;;b;", ";", 2, {"a", "b"}, {"a", "", "b", ""}},
    {"leading separator", ";a", ";", 1, {"a"}, {"", "a"}},
    {"only separators", ";;;", ";", 0, {}, {"", "", "", ""}},
    {"empty text", "", "|", 0, {}, {""}},
    {"null text", nullptr, "|", 0, {}, {""}},
    {"empty separator", "A", "", 1, {"A"}, {"A"}},
    {"null separator", "A|B", nullptr, 1, {"A|B"}, {"A|B"}},
    {"two-character separator", "a<>b<<>c", "<>", 3, {"a", "b<", "c"}, {"a", "b<", "c"}},
    {"half a separator is text", "a<b<>", "<>", 1, {"a<b"}, {"a<b", ""}},
    {"blank menu item", "One| |Exit", "|", 3, {"One", " ", "Exit"}, {"One", " ", "Exit"}},
};

TEST(XstringTokens, CollapsingAndPositionalSplits) {
  char out[64];
  for (const auto& c : kTokenCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(numtoken(c.text, c.sep), c.count);
    // Going two past the last token also checks that numbers 0 and count+1.. yield an empty
    // string, not stale output.
    for (int n = 0; n <= c.count + 2; ++n) {
      SCOPED_TRACE(n);
      // For "a;;b;", token 2 is "b" because empty fields are skipped, while ctoken 2 is "" and
      // ctoken 3 is "b".
      std::string want = n >= 1 && n <= c.count ? c.collapsing[static_cast<std::size_t>(n - 1)] : "";
      // Both functions return their output buffer itself.
      EXPECT_EQ(token(out, sizeof out, c.text, c.sep, n), out);
      EXPECT_EQ(std::string(out), want);
    }
    const int k = static_cast<int>(c.positional.size());
    for (int n = 0; n <= k + 2; ++n) {
      SCOPED_TRACE(n);
      std::string want = n >= 1 && n <= k ? c.positional[static_cast<std::size_t>(n - 1)] : "";
      EXPECT_EQ(ctoken(out, sizeof out, c.text, c.sep, n), out);
      EXPECT_EQ(std::string(out), want);
    }
  }
}

// Token 2 of "x|abcdef" is "abcdef", 6 characters, so size 7 holds it with the terminator, size 6
// keeps 5 characters, and size 1 holds only the terminator.
TEST(XstringTokens, CutToTheOutputSize) {
  struct Case {
    const char* name;
    int size;
    const char* want;
  };
  const Case cases[] = {
      {"room for all", 7, "abcdef"},
      {"one short", 6, "abcde"},
      {"only the terminator", 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Guarded a(static_cast<std::size_t>(c.size)), b(static_cast<std::size_t>(c.size));
    token(a.data(), c.size, "x|abcdef", "|", 2);
    ctoken(b.data(), c.size, "x|abcdef", "|", 2);
    EXPECT_EQ(a.text(), c.want);
    EXPECT_EQ(b.text(), c.want);
    EXPECT_TRUE(a.guard_intact());
    EXPECT_TRUE(b.guard_intact());
  }
  // With size 0 the guard begins at index 0, so sizes 0 and -3 must write no byte at all.
  Guarded none(0);
  token(none.data(), 0, "abc", "|", 1);
  ctoken(none.data(), -3, "abc", "|", 1);
  EXPECT_TRUE(none.guard_intact());
}

TEST(XstringTokens, WordsSeparatedByWhiteSpace) {
  struct Case {
    const char* text;
    int words;
  };
  // The literal is split so that \x1A is not read as the longer escape \x1Ab; the 0x1A byte
  // separates words like a blank does.
  const Case cases[] = {{"", 0}, {" \t\r\n", 0}, {"one", 1}, {"  one two\tthree\r\n", 3}, {"a\x1A" "b", 2}, {nullptr, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    EXPECT_EQ(wp_numtoken(c.text), c.words);
  }
}

// ---- Copies ----

TEST(XstringCopies, BoundedCopiesWriteExactlyTheirBytes) {
  struct Case {
    const char* name;
    char* (*copy)(char*, const char*, int);
    const char* src;
    int n;
    std::string bytes;  // the first bytes of the 8-byte buffer afterwards (rest untouched '#')
  };
  // cpynstr and cpynchr write at most n-1 characters plus a NUL, and cpynchr stops at the first
  // blank. cpychr fills exactly n bytes, padding with blanks and writing no terminator. cpyvar
  // writes n bytes and then a NUL, n+1 in all, and writes nothing for negative n.
  const Case cases[] = {
      {"cpynstr fits", cpynstr, "abc", 8, std::string("abc\0", 4)},
      {"cpynstr cut", cpynstr, "abcdef", 4, std::string("abc\0", 4)},
      {"cpynstr n 1", cpynstr, "abc", 1, std::string("\0", 1)},
      {"cpynstr n 0", cpynstr, "abc", 0, ""},
      {"cpynchr stops at blank", cpynchr, "ab cd", 8, std::string("ab\0", 3)},
      {"cpynchr leading blank", cpynchr, " ab", 8, std::string("\0", 1)},
      {"cpynchr cut", cpynchr, "abcdef", 3, std::string("ab\0", 3)},
      {"cpychr pads with blanks", cpychr, "ab", 5, "ab   "},
      {"cpychr cut, no terminator", cpychr, "abcdef", 4, "abcd"},
      {"cpychr n 0", cpychr, "ab", 0, ""},
      {"cpyvar fills with NUL", cpyvar, "ab", 5, std::string("ab\0\0\0\0", 6)},
      {"cpyvar cut", cpyvar, "abcdef", 3, std::string("abc\0", 4)},
      {"cpyvar n 0", cpyvar, "ab", 0, std::string("\0", 1)},
      {"cpyvar negative", cpyvar, "ab", -1, ""},
      {"null source", cpynstr, nullptr, 8, std::string("\0", 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    char buf[16];
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(c.copy(buf, c.src, c.n), buf);
    // For cpychr "ab" with n 5 this expects "ab   " followed by eleven '#'.
    std::string want = c.bytes + std::string(sizeof buf - c.bytes.size(), '#');
    EXPECT_EQ(std::string(buf, sizeof buf), want);
  }
  // A null destination is returned as null.
  EXPECT_EQ(cpynstr(nullptr, "abc", 4), nullptr);
}

TEST(XstringCopies, LengthAndDuplicate) {
  EXPECT_EQ(lenstr("abc"), 3);
  EXPECT_EQ(lenstr(nullptr), 0);
  EXPECT_EQ(xstrdup(nullptr), nullptr);
  char* copy = xstrdup("joblist");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "joblist");
  std::free(copy);
}

// ---- Compares ----

TEST(XstringCompares, SignOfEachComparison) {
  struct Case {
    const char* name;
    int got;
    int want_sign;
  };
  // xstricmp lower-cases only ASCII letters before comparing, so "B" against "a" is 'b' - 'a' = 1
  // and '_' sorts below 'a'. stricmp compares lengths first, so a longer string is larger whatever
  // its letters. strnicmp is negative when the first string is shorter than n, including both
  // being short, and positive when only the second is.
  const Case cases[] = {
      {"cmpnstr equal prefix", cmpnstr("abcX", "abcY", 3), 0},
      {"cmpnstr differs", cmpnstr("abcX", "abcY", 4), -1},
      {"cmpnstr n 0", cmpnstr("a", "b", 0), 0},
      {"cmpstr equal", cmpstr("abc", "abc"), 0},
      {"cmpstr shorter first", cmpstr("ab", "abc"), -1},
      {"cmpstr high byte is negative", cmpstr("\xE4", "a"), -1},
      {"xstricmp ignores ASCII case", xstricmp("Hello", "hELLO"), 0},
      {"xstricmp only ASCII", xstricmp("\xC4", "\xE4"), -1},
      {"xstricmp after lower-casing", xstricmp("B", "a"), 1},
      {"xstricmp '_' below 'a'", xstricmp("_", "A"), -1},
      {"xstrnicmp prefix", xstrnicmp("ABCdef", "abcXYZ", 3), 0},
      {"xstrnicmp n 0", xstrnicmp("a", "b", 0), 0},
      {"xstrnicmp shorter", xstrnicmp("ab", "abc", 5), -1},
      {"stricmp equal ignoring case", stricmp("abc", "ABC"), 0},
      {"stricmp shorter is smaller", stricmp("abc", "ABCD"), -1},
      {"stricmp longer is larger", stricmp("zz", "a"), 1},
      {"stricmp same length", stricmp("abd", "ABC"), 1},
      {"strnicmp first too short", strnicmp("ab", "abc", 3), -1},
      {"strnicmp both too short", strnicmp("ab", "ab", 3), -1},
      {"strnicmp second too short", strnicmp("abc", "ab", 3), 1},
      {"strnicmp prefix ignoring case", strnicmp("YESno", "yes", 3), 0},
      {"strnicmp differs", strnicmp("yeq", "YES", 3), -1},
      {"null reads as empty", xstricmp(nullptr, ""), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sign(c.got), c.want_sign);
  }
  // 3 - 5: stricmp returns the length difference when the lengths differ.
  EXPECT_EQ(stricmp("abc", "ABCDE"), -2);  // the length difference itself
  EXPECT_EQ(xstricmp("b", "A"), 1);        // the difference of the lower-cased bytes
}

// Both functions change the buffer in place and return it, leaving digits and blanks as they are.
TEST(XstringCase, LocaleUpperAndLowerInPlace) {
  char s[] = "Mixed Case 12";
  EXPECT_STREQ(strupr(s), "MIXED CASE 12");
  EXPECT_STREQ(strlow(s), "mixed case 12");
  EXPECT_EQ(strupr(nullptr), nullptr);
}

// ---- Trims, search, pad ----

TEST(XstringTrims, WhiteSpaceIsExactlyItsSixBytes) {
  // Exactly six of the 256 byte values count: blank, LF, CR, tab, 0x1A and NUL.
  for (int c = 0; c < 256; ++c) {
    bool want = c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == 0x1A || c == 0;
    EXPECT_EQ(is_white_space(c), want ? 1 : 0) << "byte " << c;
  }
}

TEST(XstringTrims, AllTrimAndRightTrim) {
  struct Case {
    const char* src;
    const char* alltrim;
    const char* rtrim;
  };
  // Xalltrim removes only blanks from both ends, so tabs, CR, LF and 0x1A survive, while Xrtrim
  // removes every white-space byte from the end: "\tab\t" becomes "\tab".
  const Case cases[] = {
      {"  a b  ", "a b", "  a b"},
      {"\tab\t", "\tab\t", "\tab"},
      {"ab \r\n\x1A", "ab \r\n\x1A", "ab"},
      {"   ", "", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.src);
    char out[32];
    EXPECT_STREQ(Xalltrim(out, c.src), c.alltrim);
    char in_place[32];
    std::strcpy(in_place, c.src);
    // Source and destination may be the same buffer.
    EXPECT_STREQ(Xalltrim(in_place, in_place), c.alltrim);
    std::strcpy(in_place, c.src);
    EXPECT_STREQ(Xrtrim(in_place), c.rtrim);
  }
}

TEST(XstringTrims, ContainWithinTheFirstCharacters) {
  struct Case {
    const char* text;
    const char* sub;
    int len;
    int want;
  };
  // "world" starts at index 6, so it is found only when len reaches 11. A len beyond the text's
  // length searches the whole text, an empty sub matches even with len 0, and a negative len finds
  // nothing.
  const Case cases[] = {
      {"hello world", "world", 11, 1},
      {"hello world", "world", 10, 0},
      {"hello world", "hello", 5, 1},
      {"hello", "lo", 100, 1},
      {"hello", "", 0, 1},
      {"hello", "x", 5, 0},
      {"hello", "h", -1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.sub + " / " + std::to_string(c.len));
    EXPECT_EQ(str_contain(c.text, c.sub, c.len), c.want);
  }
}

TEST(XstringPad, AlignsWithinTheWidth) {
  struct Case {
    const char* name;
    const char* text;
    int width;
    int mode;
    const char* want;
  };
  // Mode 1 is left, 2 is right, 3 is centre, and any other value acts as left. Centring "ab" in
  // width 5 leaves 3 fill bytes, 1 before and 2 after. Text longer than the width keeps its first
  // width characters, even in mode 2.
  const Case cases[] = {
      {"left", "ab", 5, 1, "ab..."},
      {"left for unknown mode", "ab", 5, 7, "ab..."},
      {"right", "ab", 5, 2, "...ab"},
      {"centre, smaller half left", "ab", 5, 3, ".ab.."},
      {"centre, even", "ab", 6, 3, "..ab.."},
      {"cut to width", "abcdef", 3, 2, "abc"},
      {"width 0", "abc", 0, 1, ""},
      {"exact", "abc", 3, 3, "abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // width + 1 bytes hold the padded text and its terminator, with the guard right behind.
    Guarded buf(static_cast<std::size_t>(c.width) + 1);
    std::strcpy(buf.data(), c.text);
    EXPECT_STREQ(strpad(buf.data(), c.width, '.', c.mode), c.want);
    // strcpy may have written past width + 1 for the cut cases; only check
    // the guard where the text fitted.
    if (std::strlen(c.text) <= static_cast<std::size_t>(c.width)) {
      EXPECT_TRUE(buf.guard_intact());
    }
  }
}

TEST(XstringPad, KeepsAtMost255CharactersOfTheText) {
  std::string s(300, 'x');
  // The 301st byte terminates the 300 'x' characters.
  s.resize(301, '\0');
  strpad(s.data(), 300, '.', 1);
  // Only 255 characters of text are kept, so width 300 gets 300 - 255 = 45 fill bytes.
  EXPECT_EQ(std::string(s.c_str()), std::string(255, 'x') + std::string(45, '.'));
}

// ---- Numbers ----

TEST(XstringNumbers, DigitsInEveryBase) {
  struct Case {
    const char* name;
    std::string got;
    const char* want;
  };
  // All calls share b; each result is copied into got when its case is built, before the next call
  // overwrites b.
  char b[kXtoaMax];
  const Case cases[] = {
      {"zero", qitoa(0, b, 10), "0"},
      {"negative decimal", qitoa(-42, b, 10), "-42"},
      {"int minimum", qitoa(INT_MIN, b, 10), "-2147483648"},
      {"negative hex is two's complement", qitoa(-1, b, 16), "ffffffff"},
      {"long minimum", qltoa(LONG_MIN, b, 10), "-9223372036854775808"},
      {"negative long in base 8", qltoa(-8, b, 8), "1777777777777777777770"},
      {"binary", qultoa(255, b, 2), "11111111"},
      {"base 36", qultoa(35, b, 36), "z"},
      {"widest", qultoa(ULONG_MAX, b, 2), "1111111111111111111111111111111111111111111111111111111111111111"},
      {"xtoa negates a value flagged negative", xtoa(static_cast<unsigned long>(-255L), b, 16, 1), "-ff"},
      {"unsigned never signed", qultoa(ULONG_MAX, b, 10), "18446744073709551615"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
}

TEST(XstringNumbersDeathTest, BaseOutsideTheRangeIsAProgrammingError) {
  char b[kXtoaMax];
  // A base outside 2..36 fails an assertion inside xtoa; the qitoa case dying "in xtoa" shows that
  // qitoa passes the base on to it.
  EXPECT_DEATH(xtoa(10, b, 0, 0), "Assertion failed: base >= 2 && base <= 36, file tovalu/xstring, line [0-9]+, in xtoa");
  EXPECT_DEATH(qitoa(10, b, 37), "in xtoa");
}

}  // namespace
