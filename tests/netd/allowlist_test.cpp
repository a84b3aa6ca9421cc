// The allow-list file of pelnet: parsing, failing closed, matching peers.
#include "netd/allowlist.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using netd::AllowList;
using netd::AllowState;
using namespace std::string_view_literals;

// The result is in network byte order, as in_addr holds it. A literal that inet_pton rejects fails
// the test with its text and yields 0, since the struct starts zeroed.
std::uint32_t addr(const char* dotted) {
  struct in_addr a {};
  EXPECT_EQ(inet_pton(AF_INET, dotted, &a), 1) << dotted;
  return a.s_addr;
}

TEST(AllowListParse, PeersAllowedByAFile) {
  // One input covers a comment line, a tab indent, a trailing comment, a CR LF ending, a blank
  // line, a prefix with host bits set and a last line with no line end.
  const AllowList list = netd::allow_parse(
      "# trusted hosts\n"
      "127.0.0.1\n"
      "\t10.1.2.0/24   # office\r\n"
      "\n"
      "192.168.7.9/16\n"   // host bits set: the /16 network
      "172.16.5.4/32\n"
      "203.0.113.128/25");  // last line without a line end
  // ASSERT stops the test here, so a closed list never reaches the rule checks below.
  ASSERT_EQ(list.state, AllowState::kRules);
  // Comment and blank lines add no rule, so five address lines give five rules.
  EXPECT_EQ(list.rules.size(), 5u);
  struct Case {
    const char* peer;
    bool allowed;
  };
  const Case cases[] = {
      {"127.0.0.1", true},      {"127.0.0.2", false},     {"10.1.2.0", true},
      {"10.1.2.255", true},     {"10.1.3.0", false},      {"192.168.0.1", true},
      {"192.169.0.1", false},   {"172.16.5.4", true},     {"172.16.5.5", false},
      {"203.0.113.128", true},  {"203.0.113.255", true},  {"203.0.113.127", false},
      {"0.0.0.0", false},       {"255.255.255.255", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.peer);
    EXPECT_EQ(netd::allow_permits(list, addr(c.peer)), c.allowed);
  }
}

TEST(AllowListParse, PrefixLimits) {
  // /0 allows everyone, /32 one address, /33 is no network.
  EXPECT_TRUE(netd::allow_permits(netd::allow_parse("1.2.3.4/0"), addr("9.9.9.9")));
  const AllowList one = netd::allow_parse("1.2.3.4/32");
  EXPECT_TRUE(netd::allow_permits(one, addr("1.2.3.4")));
  EXPECT_FALSE(netd::allow_permits(one, addr("1.2.3.5")));
  const AllowList bits31 = netd::allow_parse("1.2.3.4/31");
  EXPECT_TRUE(netd::allow_permits(bits31, addr("1.2.3.5")));
  EXPECT_FALSE(netd::allow_permits(bits31, addr("1.2.3.6")));
  // One out-of-range prefix closes the whole list, not just that line.
  EXPECT_EQ(netd::allow_parse("1.2.3.4/33").state, AllowState::kClosed);
}

TEST(AllowListParse, BadLineRefusesEveryone) {
  struct Case {
    const char* name;
    std::string_view text;
    int line;
  };
  // bad_line counts lines from 1 and includes blank lines: the "prefix 33" text has two empty
  // lines before it, giving 3. The embedded zero byte case uses an sv literal so the zero byte
  // stays inside the text.
  const Case cases[] = {
      {"host name", "127.0.0.1\nlocalhost\n", 2},
      {"octet above 255", "10.0.0.256\n", 1},
      {"three octets", "10.0.0\n", 1},
      {"five octets", "10.0.0.1.5\n", 1},
      {"leading zero", "010.0.0.1\n", 1},
      {"empty prefix", "10.0.0.0/\n", 1},
      {"prefix with sign", "10.0.0.0/+8\n", 1},
      {"prefix 33", "\n\n10.0.0.0/33\n", 3},
      {"prefix 100", "10.0.0.0/100\n", 1},
      {"two entries on one line", "10.0.0.1 10.0.0.2\n", 1},
      {"IPv6", "::1\n", 1},
      {"embedded zero byte", "10.0.0.1\n10.0.0.2\0x\n"sv, 2},
      {"trailing junk", "10.0.0.1;\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AllowList list = netd::allow_parse(c.text);
    EXPECT_EQ(list.state, AllowState::kClosed);
    EXPECT_EQ(list.bad_line, c.line);
    EXPECT_TRUE(list.rules.empty());
    // The good line before the bad one does not open the door either.
    EXPECT_FALSE(netd::allow_permits(list, addr("10.0.0.1")));
    EXPECT_FALSE(netd::allow_permits(list, addr("127.0.0.1")));
  }
}

// A file with no entries gives kRules with zero rules, which refuses everyone. A missing file
// gives kOpen instead.
TEST(AllowListParse, FileWithoutEntriesAllowsNobody) {
  for (const char* text : {"", "\n", "# nobody yet\n", "   \t\r\n"}) {
    SCOPED_TRACE(text);
    const AllowList list = netd::allow_parse(text);
    EXPECT_EQ(list.state, AllowState::kRules);
    EXPECT_FALSE(netd::allow_permits(list, addr("127.0.0.1")));
  }
}

// Each test gets a fresh directory, and path_ inside it does not exist until write() creates it.
class AllowFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/allowlist_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/pelnet.allow";
  }
  void TearDown() override {
    // Both a file and a directory may sit at path_, depending on the test, so both removals are
    // tried and their failures ignored.
    std::remove(path_.c_str());
    rmdir(path_.c_str());
    rmdir(dir_.c_str());
  }
  void write(const std::string& text) {
    // Binary mode writes the bytes unchanged, so the CR and size checks see exactly this text.
    std::FILE* f = std::fopen(path_.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  std::string dir_, path_;
};

// A missing file leaves the service open to every peer; only an existing file restricts it.
TEST_F(AllowFile, MissingFileAllowsEveryone) {
  const AllowList list = netd::allow_load(path_.c_str());
  EXPECT_EQ(list.state, AllowState::kOpen);
  EXPECT_TRUE(netd::allow_permits(list, addr("198.51.100.1")));
}

TEST_F(AllowFile, ReadFileIsTheList) {
  write("127.0.0.1\n");
  const AllowList list = netd::allow_load(path_.c_str());
  EXPECT_EQ(list.state, AllowState::kRules);
  EXPECT_TRUE(netd::allow_permits(list, addr("127.0.0.1")));
  EXPECT_FALSE(netd::allow_permits(list, addr("127.0.0.2")));
}

TEST_F(AllowFile, UnreadableFileRefusesEveryone) {
  // A directory of that name, and a file above the size limit.
  ASSERT_EQ(mkdir(path_.c_str(), 0700), 0);
  AllowList list = netd::allow_load(path_.c_str());
  EXPECT_EQ(list.state, AllowState::kClosed);
  EXPECT_FALSE(netd::allow_permits(list, addr("127.0.0.1")));
  // The directory must go before write() can create a file with the same name.
  ASSERT_EQ(rmdir(path_.c_str()), 0);

  std::string big;
  while (big.size() <= netd::kAllowFileMax) big += "127.0.0.1\n";
  write(big);
  list = netd::allow_load(path_.c_str());
  EXPECT_EQ(list.state, AllowState::kClosed);
  EXPECT_FALSE(netd::allow_permits(list, addr("127.0.0.1")));
  // Just below the limit it is read.
  big.resize(netd::kAllowFileMax - netd::kAllowFileMax % 10);
  write(big);
  EXPECT_EQ(netd::allow_load(path_.c_str()).state, AllowState::kRules);
}

// Only a full four-part dotted quad is accepted: short forms, prefixes, trailing spaces and IPv6
// are all refused.
TEST(BindAddress, DottedQuadOnly) {
  std::uint32_t a = 0;
  EXPECT_TRUE(netd::allow_parse_bind_address("127.0.0.1", &a));
  EXPECT_EQ(a, addr("127.0.0.1"));
  EXPECT_TRUE(netd::allow_parse_bind_address("0.0.0.0", &a));
  EXPECT_EQ(a, 0u);
  for (const char* bad : {"", "localhost", "127.1", "127.0.0.1/8", "::1", "1.2.3.4 ", "300.1.1.1"}) {
    SCOPED_TRACE(bad);
    // The sentinel proves that a rejected text leaves the output untouched.
    a = 12345;
    EXPECT_FALSE(netd::allow_parse_bind_address(bad, &a));
    EXPECT_EQ(a, 12345u);
  }
  EXPECT_FALSE(netd::allow_parse_bind_address(nullptr, &a));
}

}  // namespace
