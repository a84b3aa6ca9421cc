// Reply text conversion EUC-JP -> Shift-JIS, checked against the system's iconv.
#include "netd/sjisconv.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "netd/netlog.h"

namespace {

// Converts with iconv(3); false when iconv rejects any of the input.
bool iconv_text(const char* to, const char* from, const std::string& in, std::string& out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  out.assign(in.size() * 4 + 16, '\0');
  char* ip = const_cast<char*>(in.data());
  std::size_t il = in.size();
  char* op = out.data();
  std::size_t ol = out.size();
  bool ok = iconv(cd, &ip, &il, &op, &ol) != static_cast<std::size_t>(-1) &&
            iconv(cd, nullptr, nullptr, &op, &ol) != static_cast<std::size_t>(-1);
  out.resize(out.size() - ol);
  iconv_close(cd);
  return ok;
}

std::string convert(const std::string& in, int* rc = nullptr) {
  char out[256];
  int r = euc_to_sjis(in.data(), in.size(), out, sizeof out);
  if (rc) *rc = r;
  return r == kSjisOk ? std::string(out) : std::string("<failed>");
}

std::string hex(const std::string& s) {
  std::string h;
  char b[4];
  for (unsigned char c : s) {
    std::snprintf(b, sizeof b, "%02X", c);
    h += b;
  }
  return h;
}

// Every two-byte EUC-JP code iconv converts must convert to exactly what iconv gives.
TEST(SjisConv, EveryTwoByteCodeMatchesIconv) {
  int compared = 0;
  for (int b1 = 0xA1; b1 <= 0xFE; ++b1) {
    for (int b2 = 0xA1; b2 <= 0xFE; ++b2) {
      std::string euc{static_cast<char>(b1), static_cast<char>(b2)};
      std::string want;
      if (!iconv_text("SHIFT_JIS", "EUC-JP", euc, want)) continue;
      ++compared;
      ASSERT_EQ(hex(convert(euc)), hex(want)) << "EUC-JP " << hex(euc);
    }
  }
  // JIS X 0208 has 6879 characters; iconv knowing far fewer would make this test hollow.
  EXPECT_GE(compared, 6800);
}

// Codes iconv has no character for (unassigned and user-defined rows) still map
// to distinct, well-formed Shift-JIS pairs: nothing collides with a real character.
TEST(SjisConv, EveryCodeGivesDistinctWellFormedPair) {
  std::set<std::string> seen;
  for (int b1 = 0xA1; b1 <= 0xFE; ++b1) {
    for (int b2 = 0xA1; b2 <= 0xFE; ++b2) {
      std::string euc{static_cast<char>(b1), static_cast<char>(b2)};
      std::string s = convert(euc);
      ASSERT_EQ(s.size(), 2u) << hex(euc);
      auto s1 = static_cast<unsigned char>(s[0]);
      auto s2 = static_cast<unsigned char>(s[1]);
      EXPECT_TRUE((s1 >= 0x81 && s1 <= 0x9F) || (s1 >= 0xE0 && s1 <= 0xEF)) << hex(euc);
      EXPECT_TRUE(s2 >= 0x40 && s2 <= 0xFC && s2 != 0x7F) << hex(euc);
      EXPECT_TRUE(seen.insert(s).second) << hex(euc);
    }
  }
}

TEST(SjisConv, HalfWidthKatakanaMatchIconv) {
  for (int k = 0xA1; k <= 0xDF; ++k) {
    std::string euc{static_cast<char>(0x8E), static_cast<char>(k)};
    std::string want;
    ASSERT_TRUE(iconv_text("SHIFT_JIS", "EUC-JP", euc, want)) << hex(euc);
    EXPECT_EQ(hex(convert(euc)), hex(want)) << hex(euc);
  }
}

struct Case {
  const char* name;
  std::string in;
  int rc;
  std::string out;
};

TEST(SjisConv, Cases) {
  const Case cases[] = {
      {"hiragana a", "\xA4\xA2", kSjisOk, "\x82\xA0"},
      {"ascii kept", "UPS 100V|", kSjisOk, "UPS 100V|"},
      {"mixed", "OK\xB4\xC1\xBB\xFA!", kSjisOk, "OK\x8A\xBF\x8E\x9A!"},
      {"half-width kana", "\x8E\xB1\x8E\xDE", kSjisOk, "\xB1\xDE"},
      {"empty", "", kSjisEmpty, "<failed>"},
      {"shift-jis pair", "\x82\xA0", kSjisFailed, "<failed>"},
      {"shift-jis kana byte", "a\xB1", kSjisFailed, "<failed>"},
      {"esc $ B", "\x1B$B$\"\x1B(B", kSjisFailed, "<failed>"},
      {"esc ( J", "x\x1B(Jy", kSjisFailed, "<failed>"},
      {"other escape copied", "\x1B[0m", kSjisOk, "\x1B[0m"},
      {"lone 0x80 copied", "a\x80", kSjisOk, "a\x80"},
      {"0x8E before ascii is a shift-jis pair", "\x8E" "A", kSjisFailed, "<failed>"},
      {"0xFF after an EUC-JP byte is no character", "\xA1\xFF", kSjisFailed, "<failed>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int rc = -1;
    std::string out = convert(c.in, &rc);
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(hex(out), hex(c.out));
  }
}

// The output is bounded by its capacity, zero byte included, and nothing past
// it is touched: at one below, at and one above the size the text needs.
TEST(SjisConv, OutputNeverOverrunsCapacity) {
  const std::string in = "ab\xA4\xA2\xA4\xA4";  // 6 bytes out, 7 with the zero
  struct {
    std::size_t cap;
    int rc;
  } rows[] = {{6, kSjisFailed}, {7, kSjisOk}, {8, kSjisOk}, {0, kSjisFailed}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.cap);
    char buf[16];
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(euc_to_sjis(in.data(), in.size(), buf, r.cap), r.rc);
    for (std::size_t k = r.cap; k < sizeof buf; ++k) ASSERT_EQ(buf[k], '#') << "byte " << k;
    if (r.rc == kSjisOk) {
      EXPECT_EQ(hex(buf), hex("ab\x82\xA0\x82\xA2"));
    } else if (r.cap > 0) {
      EXPECT_EQ(buf[0], '\0');
    }
  }
}

struct ReplyCase {
  const char* name;
  std::string in;
  std::string out;
};

TEST(SjisConv, RetpackageConvertsFieldByField) {
  auto times = [](const char* s, int n) {
    std::string r;
    while (n-- > 0) r += s;
    return r;
  };
  // A field converts in a scratch of kReplyFieldScratch bytes: 1022 bytes of
  // text and its zero fit, 1024 do not and the field stays as it was.
  const std::string fits = times("\xA4\xA4", 511);
  const std::string too_big = times("\xA4\xA4", 512);
  const ReplyCase cases[] = {
      {"two fields", "1|\xA4\xA2|", "1|\x82\xA0|"},
      {"shift-jis field kept, others converted", "\xA4\xA2|\x82\xA0|\xA4\xA4|",
       "\x82\xA0|\x82\xA0|\x82\xA2|"},
      {"text after last separator converted", "1|0|\xA4\xA2", "1|0|\x82\xA0"},
      {"text after last separator kept", "1|0|\x1B$B", "1|0|\x1B$B"},
      {"empty", "", ""},
      {"empty fields", "||", "||"},
      {"field at scratch size", fits.substr(0, 1020) + "x|", times("\x82\xA2", 510) + "x|"},
      {"field one beyond scratch", fits + "|", fits + "|"},
      {"field within scratch", fits, times("\x82\xA2", 511)},
      {"field two beyond scratch", too_big + "|", too_big + "|"},
  };
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = retpackage(c.in);
    EXPECT_EQ(hex(out), hex(c.out));
    EXPECT_LE(out.size(), c.in.size());
  }
}

TEST(SjisConv, RetpackageLogsInputAndOutput) {
  FILE* log = std::tmpfile();
  ASSERT_NE(log, nullptr);
  netd::g_logfp = log;
  std::string out = retpackage("1|\xA4\xA2|");
  std::string empty = retpackage("");
  netd::g_logfp = nullptr;
  std::rewind(log);
  char buf[256] = {};
  std::size_t n = std::fread(buf, 1, sizeof buf - 1, log);
  std::fclose(log);
  EXPECT_EQ(std::string(buf, n),
            "retpackage=1|\xA4\xA2|\n+++++ finish +++++\nconvretpackage=1|\x82\xA0|\n");
  EXPECT_EQ(out, "1|\x82\xA0|");
  EXPECT_EQ(empty, "");
}

}  // namespace
