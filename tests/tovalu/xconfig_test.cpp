/*
 * Tests the profile library by writing a config file into a fresh temporary directory, opening it
 * with `XOpenProfileEx` or the static-handle `XOpenProfile`, and reading or setting values. After
 * closing, each test compares the bytes on disk with the expected text. Several tests are table
 * driven, so one case list covers many parse and edit rules. The `Profile` fixture gives each test
 * its own directory and file path, closes any static handle and deletes the directory afterwards.
 * Other tests cover the coded line form, write-back after a failed write, symbolic links, and
 * malformed input in every mode from 1 to 14.
 */
#include "tovalu/xconfig.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Builds a path under the fixtures directory, which the build passes in as `PEL_TOVALU_FIXTURES`.
std::string fixture(const char* name) { return std::string(PEL_TOVALU_FIXTURES) + "/" + name; }

// Reads the whole file in binary mode, so CR bytes and NUL bytes come back exactly as stored; a
// missing file gives an empty string.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces the file with exactly these bytes; binary mode keeps '\n' from being translated.
void spit(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Walks the profile's singly linked line list from `first` through `next`, so tests can see the
// lines as stored, including any temporary topic and key text added on load.
std::vector<std::string> lines_of(const XProfile* p) {
  std::vector<std::string> v;
  for (const XProfileLine* l = p->first; l; l = l->next) v.emplace_back(l->txt);
  return v;
}

// Bytes of the coded line form, built independently of the library.
std::string coded(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) {
    std::string s = l + "\r\n";
    // The key index restarts at 0 for each line because `i` counts within `s`; for example,
    // "k=1\n" becomes the five bytes "k=1\r\n", XORed with `codeKey[0]` to `codeKey[4]`.
    for (std::size_t i = 0; i < s.size(); ++i) out.push_back(static_cast<char>(s[i] ^ codeKey[i % 8]));
  }
  return out;
}

class Profile : public ::testing::Test {
 protected:
  // `mkdtemp` replaces the XXXXXX in place, so `tmpl` must be a writable array; each test gets its
  // own directory, and write-back leftovers can be counted there.
  void SetUp() override {
    char tmpl[] = "/tmp/xconfig_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    file_ = dir_ + "/test.cfg";
  }
  void TearDown() override {
    // Closes the static handle in case a test failed while it was still open; otherwise the next
    // test's `XOpenProfile` would keep the old file.
    XCloseProfile();
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  // Lists the directory without "." and "..", so a test can check that no temporary file is left
  // next to the config.
  std::vector<std::string> dir_entries() const {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir_.c_str())) {
      while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
      }
      closedir(d);
    }
    return names;
  }
  std::string dir_;
  std::string file_;
};

// ---- Reading and lookups ---------------------------------------------------------

struct GetCase {
  const char* name;
  const char* content;
  int mode;
  const char* topic;
  const char* key;
  bool trim;
  int found;
  const char* value;
};

// Each case writes `content`, opens it in `mode`, looks up `topic` and `key`, and expects `found`
// and, on a hit, `value`. The cases show that mode 5 matches exactly and ends a value at '#', mode
// 7 keys every entry line, and mode 11 keeps spaces and tabs inside keys. Keyless lines get
// numbered keys that restart in each topic.
constexpr GetCase kGetCases[] = {
    {"trimmed value drops tabs and outer blanks", "[T]\nKey =  a\tb  \n", 1, "T", "Key", true, 1, "ab"},
    {"untrimmed value is the text after '='", "[T]\nKey =  a\tb  \n", 1, "T", "Key", false, 1, "  a\tb  "},
    {"empty value", "[T]\nKey=\n", 1, "T", "Key", true, 1, ""},
    {"topic through the hash ignores blanks", "[My Topic]\nk=v\n", 1, "MYTOPIC", "k", true, 1, "v"},
    {"topic and key ignore case", "[Main]\nUpsModel=X\n", 1, "mAIN", "upsmodel", true, 1, "X"},
    {"case-sensitive mode matches exactly", "[Main]\nUpsModel=X\n", 5, "Main", "UpsModel", true, 1, "X"},
    {"case-sensitive mode bypasses the hash", "[Main]\nUpsModel=X\n", 5, "MAIN", "UpsModel", true, 0, ""},
    {"case-sensitive key", "[Main]\nUpsModel=X\n", 5, "Main", "upsmodel", true, 0, ""},
    {"merge value ends at '#'", "[T]\nk = v1 # note\n", 5, "T", "k", true, 1, "v1"},
    {"keys before the first topic", "; c\nUpsModel=X\n[T]\nk=v\n", 1, kXTmpTopic, "UpsModel", true, 1, "X"},
    {"temporary topic in any case", "UpsModel=X\n", 1, "@$TMP_TOPIC$@", "UpsModel", true, 1, "X"},
    {"no temporary topic in topic modes", "UpsModel=X\n", 11, kXTmpTopic, "UpsModel", true, 0, ""},
    {"keyless line gets a temporary key", "[T]\nalarm.bat\n", 1, "T", "@$tmp_key$@00000", true, 1, "alarm.bat"},
    {"temporary keys count per topic", "[A]\nx\ny\n[B]\nz\n", 1, "B", "@$tmp_key$@00000", true, 1, "z"},
    {"second keyless line", "[A]\nx\nk=1\ny\n", 1, "A", "@$tmp_key$@00001", true, 1, "y"},
    {"keyless mode keys every entry line", "[T]\nUpsModel=X\n", 7, "T", "@$tmp_key$@00000", true, 1,
     "UpsModel=X"},
    {"keyless mode hides the real key", "[T]\nUpsModel=X\n", 7, "T", "UpsModel", true, 0, ""},
    {"key with a space is keyless without the keys bit", "[T]\nMy Key=v\n", 1, "T", "@$tmp_key$@00000", true,
     1, "My Key=v"},
    {"keys mode keeps keys with spaces", "[T]\nMy Key=v\n", 11, "T", "My Key", true, 1, "v"},
    {"white space ends a key without the keys bit", "[T]\nKey\tx=v\n", 1, "T", "Key", true, 1, "v"},
    {"keys mode keeps white space inside a key", "[T]\nKey\tx=v\n", 11, "T", "Key\tx", true, 1, "v"},
    {"key search stops at the next topic", "[A]\n[B]\nk=v\n", 1, "A", "k", true, 0, ""},
    {"first of two equal topics", "[A]\nk=1\n[a]\nk=2\n", 1, "A", "k", true, 1, "1"},
    {"text[Main] is a topic line", "text[Main]\nk=v\n", 11, "Main", "k", true, 1, "v"},
    {"an unclosed bracket line is found by name", "[Main\nk=v\n", 11, "Main", "k", true, 1, "v"},
    {"a comment names no key", "[T]\n;k=1\nk=2\n", 1, "T", "k", true, 1, "2"},
    {"a bracketed value does not end the topic", "[T]\na=[x]\nb=2\n", 1, "T", "b", true, 1, "2"},
    {"a comment with brackets does not end the topic", "[T]\n# see [U]\nb=2\n", 1, "T", "b", true, 1, "2"},
    {"missing key", "[T]\nk=v\n", 1, "T", "x", true, 0, ""},
    {"missing topic", "[T]\nk=v\n", 1, "U", "k", true, 0, ""},
    {"the empty key names no line", "[T]\n\nk=v\n", 1, "T", "", true, 0, ""},
};

TEST_F(Profile, GetCases) {
  for (const auto& c : kGetCases) {
    SCOPED_TRACE(c.name);
    spit(file_, c.content);
    XProfile* p = XOpenProfileEx(file_.c_str(), c.mode);
    ASSERT_NE(p, nullptr);
    // Prefilled with "unchanged" so that a miss can be shown to leave the caller's buffer
    // untouched.
    char buf[kXMaxCfgBuf] = "unchanged";
    int r = c.trim ? XGetPrivateProfileStringEx(p, c.topic, c.key, buf, sizeof buf)
                   : XGetPrivateProfileStringNoTrimEx(p, c.topic, c.key, buf, sizeof buf);
    EXPECT_EQ(r, c.found);
    EXPECT_STREQ(buf, c.found ? c.value : "unchanged");
    // The Ex close takes the handle's address and sets it to null, which the next check confirms.
    EXPECT_EQ(XCloseProfileEx(&p), 1);
    EXPECT_EQ(p, nullptr);
  }
}

TEST_F(Profile, LineListKeepsEveryLineWithTemporaryTopicAndKeys) {
  spit(file_, "; head\n\nUpsModel=X\nalarm.bat\n[T]\n  \nrun.sh\n");
  XProfile* p = XOpenProfileEx(file_.c_str(), 2);
  ASSERT_NE(p, nullptr);
  // The temporary topic line is inserted just before the first key line, not before the leading
  // comment or blank line. Each keyless line is stored with a "@$tmp_key$@00000=" prefix whose
  // counter restarts at each topic, so both keyless lines here get 00000.
  EXPECT_EQ(lines_of(p), (std::vector<std::string>{"; head\n", "\n", "[@$tmp_topic$@]\n", "UpsModel=X\n",
                                                    "@$tmp_key$@00000=alarm.bat\n", "[T]\n", "  \n",
                                                    "@$tmp_key$@00000=run.sh\n"}));
  XCloseProfileEx(&p);
}

TEST_F(Profile, ValueIsCutToTheBufferSize) {
  spit(file_, "[T]\nk=abcdef\n");
  ASSERT_EQ(XOpenProfile(file_.c_str(), 1), 1);
  char buf[4];
  // The buffer holds 4 bytes, so "abcdef" is cut to 3 characters plus NUL, and the call still
  // reports a hit.
  EXPECT_EQ(XGetPrivateProfileString("T", "k", buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(XCloseProfile(), 1);
}

// ---- Modes and the static handle --------------------------------------------------

TEST_F(Profile, InvalidModesFail) {
  spit(file_, "[T]\nk=v\n");
  // 0, 15, -1 and 64 lie outside 1 to 14, so both open forms refuse them.
  for (int mode : {0, 15, -1, 64}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(XOpenProfile(file_.c_str(), mode), 0);
    EXPECT_EQ(XOpenProfileEx(file_.c_str(), mode), nullptr);
  }
  // Odd modes are the read modes: mode 1 gives 1 and mode 2 gives 0, up to 14.
  for (int mode = 1; mode <= 14; ++mode) EXPECT_EQ(XIsReadProfileMode(mode), mode % 2) << mode;
  EXPECT_EQ(XIsReadProfileMode(0), 0);
  EXPECT_EQ(XIsReadProfileMode(15), 0);
  EXPECT_EQ(GetMaxCfgBuf(), 1024);
}

TEST_F(Profile, StaticHandleOpenTwiceKeepsTheFirstFile) {
  const std::string other = dir_ + "/other.cfg";
  spit(file_, "[T]\nk=first\n");
  spit(other, "[T]\nk=second\n");
  ASSERT_EQ(XOpenProfile(file_.c_str(), 1), 1);
  // A second open of the static handle reports success but keeps the first file, as the following
  // read of "first" shows.
  EXPECT_EQ(XOpenProfile(other.c_str(), 1), 1);
  char buf[kXMaxCfgBuf];
  ASSERT_EQ(XGetPrivateProfileString("T", "k", buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "first");
  EXPECT_EQ(XCloseProfile(), 1);
  // With nothing open, close returns 0.
  EXPECT_EQ(XCloseProfile(), 0);  // no longer open
}

TEST_F(Profile, MissingFileFailsInReadModesAndIsCreatedWithBannerInWriteModes) {
  // Modes 1 and 3 are read modes, so a missing file is not created.
  EXPECT_EQ(XOpenProfileEx(file_.c_str(), 1), nullptr);
  EXPECT_EQ(XOpenProfileEx(file_.c_str(), 3), nullptr);

  XProfile* p = XOpenProfileEx(file_.c_str(), 2);
  ASSERT_NE(p, nullptr);
  std::string banner = slurp(file_);
  ASSERT_EQ(banner.rfind("; ", 0), 0u);
  EXPECT_EQ(banner.find('\n'), std::string::npos);  // completed by the line that follows
  EXPECT_EQ(XSetPrivateProfileStringNoTrimEx(p, kXTmpTopic, "UpsModel", "X", 0), 1);
  EXPECT_EQ(XCloseProfileEx(&p), 1);
  EXPECT_EQ(slurp(file_), banner + "\nUpsModel=X\n");

  const std::string codedfile = dir_ + "/new.ups";
  p = XOpenProfileEx(codedfile.c_str(), 4);
  ASSERT_NE(p, nullptr);
  XCloseProfileEx(&p);
  // In coded mode 4 the banner alone is written as one coded line that ends in CR LF.
  EXPECT_EQ(slurp(codedfile), coded({banner}));
}

TEST_F(Profile, ReadModeIsNeverWrittenBack) {
  const std::string content = "[T]\nk=v\n";
  spit(file_, content);
  XProfile* p = XOpenProfileEx(file_.c_str(), 1);
  ASSERT_NE(p, nullptr);
  // In a read mode, setting fails for both an existing and a new topic, and close still succeeds
  // without touching the file.
  EXPECT_EQ(XSetPrivateProfileStringNoTrimEx(p, "T", "k", "w", 0), 0);
  EXPECT_EQ(XSetPrivateProfileStringNoTrimEx(p, "U", "k", "w", 0), 0);
  EXPECT_EQ(XCloseProfileEx(&p), 1);
  EXPECT_EQ(slurp(file_), content);
}

// ---- Setting and writing back ----------------------------------------------------

struct SetOp {
  const char* topic;
  const char* key;
  const char* value;
  int result;
};

struct SetCase {
  const char* name;
  const char* before;
  int mode;
  std::vector<SetOp> ops;
  const char* after;
};

// A function-local static is used because `SetCase` holds a `std::vector` and so cannot be
// `constexpr`. An `after` of nullptr means the file must stay byte for byte as `before`. These
// cases show that replaced lines take the caller's spelling and drop trailing comments outside
// merge mode, and that removing a topic also removes the blank line and comment lines just before
// the next topic.
const std::vector<SetCase>& set_cases() {
  static const std::vector<SetCase> cases = {
      {"key under the temporary topic", "UpsModel=X\n", 2, {{kXTmpTopic, "UpsModel", "Y", 1}}, "UpsModel=Y\n"},
      {"keyless line written back as its text", "[T]\nalarm.bat\nk=1\n", 2,
       {{"T", "@$tmp_key$@00000", "beep.sh", 1}, {"T", "k", "2", 1}}, "[T]\nbeep.sh\nk=2\n"},
      {"new key goes before the blank line", "[A]\nk=1\n\n[B]\nx=1\n", 2, {{"A", "n", "2", 1}},
       "[A]\nk=1\nn=2\n\n[B]\nx=1\n"},
      {"new key right after an empty topic", "[A]\n[B]\n", 2, {{"a", "n", "2", 1}}, "[A]\nn=2\n[B]\n"},
      {"new topic is appended", "[A]\nk=1\n", 2, {{"B", "n", "2", 1}}, "[A]\nk=1\n\n[B]\nn=2\n"},
      {"key replaced with the caller's spelling", "[A]\nUPSMODEL = X ; old\n", 2, {{"a", "UpsModel", "Y", 1}},
       "[A]\nUpsModel=Y\n"},
      {"empty value removes the key", "[A]\nk=1\nn=2\n", 2, {{"A", "k", "", 1}}, "[A]\nn=2\n"},
      {"empty key and value remove the topic", "; c\n[A]\nk=1\n\n; about B\n[B]\nx=1\n", 2, {{"A", "", "", 1}},
       "; c\n[B]\nx=1\n"},
      {"removing a missing key fails", "[A]\nk=1\n", 2, {{"A", "n", "", 0}, {"B", "n", "", 0}}, nullptr},
      {"empty key with a value fails", "[A]\nk=1\n", 2, {{"A", "", "v", 0}}, nullptr},
      {"merge mode keeps the comment", "[A]\nk = 1 # one\n", 6, {{"A", "k", "2", 1}, {"A", "n", "3", 1}},
       "[A]\nk = 2          # one\nn = 3\n"},
      {"keyless mode", "[T]\nUpsModel=X\nother\n", 8, {{"T", "@$tmp_key$@00001", "more", 1}},
       "[T]\nUpsModel=X\nmore\n"},
      {"a line feed in a value is refused", "[A]\nk=1\n", 2, {{"A", "k", "x\ny=2", 0}}, nullptr},
      {"a bracketed value stays readable", "[A]\nk=1\n", 2, {{"A", "k", "[x]", 1}, {"A", "n", "2", 1}},
       "[A]\nk=[x]\nn=2\n"},
      {"topic modes write the temporary topic back", "[@$tmp_topic$@]\nk=1\n", 12, {{kXTmpTopic, "k", "2", 1}},
       "[@$tmp_topic$@]\nk=2\n"},
  };
  return cases;
}

TEST_F(Profile, SetCases) {
  for (const auto& c : set_cases()) {
    SCOPED_TRACE(c.name);
    spit(file_, c.before);
    XProfile* p = XOpenProfileEx(file_.c_str(), c.mode);
    ASSERT_NE(p, nullptr);
    for (const auto& op : c.ops) {
      // Mode 0 is passed as the last argument; the key is streamed on failure so the log shows
      // which operation in the case went wrong.
      EXPECT_EQ(XSetPrivateProfileStringNoTrimEx(p, op.topic, op.key, op.value, 0), op.result) << op.key;
    }
    EXPECT_EQ(XCloseProfileEx(&p), 1);
    EXPECT_EQ(slurp(file_), c.after ? c.after : c.before);
  }
}

TEST_F(Profile, KeyAndValueLengthLimit) {
  spit(file_, "[A]\n");
  ASSERT_EQ(XOpenProfile(file_.c_str(), 2), 1);
  const std::string key = "k";
  struct {
    std::size_t value_len;
    int result;
  } cases[] = {{kXMaxKeyValue - 2, 1}, {kXMaxKeyValue - 1, 1}, {kXMaxKeyValue, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value_len);
    std::string value(c.value_len, 'v');
    EXPECT_EQ(XSetPrivateProfileString("A", key.c_str(), value.c_str(), 0), c.result);
  }
  char buf[kXMaxCfgBuf];
  ASSERT_EQ(XGetPrivateProfileString("A", "k", buf, sizeof buf), 1);
  EXPECT_EQ(std::strlen(buf), static_cast<std::size_t>(kXMaxKeyValue - 1));
  EXPECT_EQ(XCloseProfile(), 1);
}

TEST_F(Profile, HashFollowsRemovedAndAddedTopics) {
  spit(file_, "[A]\nk=1\n[B]\nk=2\n[A]\nk=3\n");
  XProfile* p = XOpenProfileEx(file_.c_str(), 2);
  ASSERT_NE(p, nullptr);
  char buf[kXMaxCfgBuf];
  // An empty key with an empty value removes the first [A] topic. Looking up "a" then reaches the
  // later [A], giving "3", so the hash entry moved to the remaining topic rather than going stale.
  ASSERT_EQ(XSetPrivateProfileStringNoTrimEx(p, "A", "", "", 0), 1);  // removes the first [A]
  ASSERT_EQ(XGetPrivateProfileStringEx(p, "a", "k", buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "3");
  ASSERT_EQ(XSetPrivateProfileStringNoTrimEx(p, "C", "k", "4", 0), 1);
  ASSERT_EQ(XGetPrivateProfileStringEx(p, "c", "k", buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "4");
  EXPECT_EQ(XCloseProfileEx(&p), 1);
  // The new topic [C] is appended after a blank line, and [B] and the second [A] keep their text.
  EXPECT_EQ(slurp(file_), "[B]\nk=2\n[A]\nk=3\n\n[C]\nk=4\n");
}

// Lines longer than a read piece become several lines and are written back unchanged.
TEST_F(Profile, LongLinesRoundTrip) {
  // The lengths sit around the 1024-byte read piece, so a "long=" line splits into two or more
  // pieces, with 100 KB giving many.
  for (std::size_t len : {std::size_t{1022}, std::size_t{1023}, std::size_t{1024}, std::size_t{100 * 1024}}) {
    SCOPED_TRACE(len);
    const std::string content = "[T]\nlong=" + std::string(len, 'x') + "\nk=1\n";
    spit(file_, content);
    XProfile* p = XOpenProfileEx(file_.c_str(), 2);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(XSetPrivateProfileStringNoTrimEx(p, "T", "k", "2", 0), 1);
    EXPECT_EQ(XCloseProfileEx(&p), 1);
    std::string expected = content;
    // `content` ends in "1\n", so position size-2 is the value of k; replacing it with "2" gives
    // the expected file.
    expected.replace(expected.size() - 2, 1, "2");
    EXPECT_EQ(slurp(file_), expected);
  }
}

TEST_F(Profile, RealLookingUpsCfgChangesOnlyTheKeysSet) {
  const std::string original = slurp(fixture("ups.cfg"));
  ASSERT_FALSE(original.empty());
  spit(file_, original);
  XProfile* p = XOpenProfileEx(file_.c_str(), 2);
  ASSERT_NE(p, nullptr);
  char buf[kXMaxCfgBuf];
  // The fixture has keys before any topic, so they are reached through `kXTmpTopic`.
  ASSERT_EQ(XGetPrivateProfileStringEx(p, kXTmpTopic, "TempCaution", buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "50.0");
  ASSERT_EQ(XGetPrivateProfileStringEx(p, kXTmpTopic, "MailSubject", buf, sizeof buf), 1);  // after Event1's brackets
  EXPECT_STREQ(buf, "UPS event");
  EXPECT_EQ(XSetPrivateProfileStringNoTrimEx(p, kXTmpTopic, "UpsLocation", "Basement", 0), 1);
  EXPECT_EQ(XSetPrivateProfileStringNoTrimEx(p, kXTmpTopic, "CheckRate", "5", 0), 1);
  EXPECT_EQ(XCloseProfileEx(&p), 1);

  std::string expected = original;
  // Each swap must find its text exactly once in the fixture, or the test stops before comparing
  // whole files.
  auto swap = [&](const std::string& from, const std::string& to) {
    auto at = expected.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    expected.replace(at, from.size(), to);
  };
  swap("UpsLocation=Server room 2\n", "UpsLocation=Basement\n");
  swap("CheckRate=1\n", "CheckRate=5\n");
  EXPECT_EQ(slurp(file_), expected);
}

// ---- Write-back safety -----------------------------------------------------------

TEST_F(Profile, FailedWriteBackLeavesTheFileIntact) {
  const std::string original = slurp(fixture("ups.cfg"));
  spit(file_, original);
  // The file size limit and the ignored `SIGXFSZ` are set in a child process, so they stay out of
  // the test process. Exit codes 2, 3 and 4 tell which step failed, and 0 means close returned 0
  // as expected.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // A file size limit below the new content makes the temporary file's write fail.
    signal(SIGXFSZ, SIG_IGN);
    rlimit lim{512, 512};
    setrlimit(RLIMIT_FSIZE, &lim);
    XProfile* h = XOpenProfileEx(file_.c_str(), 2);
    if (!h) _exit(2);
    if (!XSetPrivateProfileStringNoTrimEx(h, kXTmpTopic, "UpsLocation", "Basement", 0)) _exit(3);
    _exit(XCloseProfileEx(&h) == 0 ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "close must report the failed write";
  // After the failed write, the original file must be unchanged and must be the only entry in the
  // directory.
  EXPECT_EQ(slurp(file_), original);
  EXPECT_EQ(dir_entries(), std::vector<std::string>{"test.cfg"}) << "temporary file left behind";
}

TEST_F(Profile, WriteBackKeepsPermissionsAndSymbolicLinks) {
  spit(file_, "[T]\nk=1\n");
  ASSERT_EQ(chmod(file_.c_str(), 0640), 0);
  const std::string link = dir_ + "/link.cfg";
  ASSERT_EQ(symlink(file_.c_str(), link.c_str()), 0);
  // The write goes through the link, so the link must stay a link and the target must keep mode
  // 0640 while its content changes.
  ASSERT_EQ(XWritePrivateProfileString("T", "k", "2", link.c_str()), 1);
  struct stat st {};
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat(file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(slurp(file_), "[T]\nk=2\n");
}

// ---- One-shot calls ------------------------------------------------------------------

TEST_F(Profile, OneShotCalls) {
  EXPECT_EQ(XWritePrivateProfileString("T", "k", "v", file_.c_str()), 1);
  char buf[kXMaxCfgBuf] = "";
  // Topic and key are given in other cases than when written; the plain one-shot read matches them
  // without regard to case.
  EXPECT_EQ(XReadPrivateProfileString("t", "K", buf, file_.c_str()), 1);
  EXPECT_STREQ(buf, "v");
  // In merge form the "# c" part does not belong to the value, so reading gives back just "1".
  EXPECT_EQ(XWriteMergePrivateProfileString("T", "m", "1 # c", file_.c_str()), 1);
  EXPECT_EQ(XReadMergePrivateProfileString("T", "m", buf, file_.c_str()), 1);
  EXPECT_STREQ(buf, "1");
  EXPECT_EQ(XReadMergePrivateProfileString("t", "m", buf, file_.c_str()), 0);  // case-sensitive

  const std::string codedfile = dir_ + "/c.ups";
  EXPECT_EQ(XWriteInCodedPrivateProfileString("UPS", "Model", "KORU", codedfile.c_str()), 1);
  EXPECT_EQ(XReadInCodedPrivateProfileString("ups", "model", buf, codedfile.c_str()), 1);
  EXPECT_STREQ(buf, "KORU");
  EXPECT_EQ(XReadPrivateProfileString("T", "k", buf, (dir_ + "/missing").c_str()), 0);
  // Reading a missing file and writing into a missing directory both return 0.
  EXPECT_EQ(XWritePrivateProfileString("T", "k", "v", (dir_ + "/no/such/dir.cfg").c_str()), 0);
}

// ---- Coded line form -----------------------------------------------------------------

TEST_F(Profile, CodedFileHasTheSpecifiedBytesAndReadsBack) {
  spit(file_, coded({"[UPS]\n", "Model=KORU\n"}));
  XProfile* p = XOpenProfileEx(file_.c_str(), 4);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(lines_of(p), (std::vector<std::string>{"[UPS]\n", "Model=KORU\n"}));
  ASSERT_EQ(XSetPrivateProfileStringNoTrimEx(p, "UPS", "Baud", "2400", 0), 1);
  EXPECT_EQ(XCloseProfileEx(&p), 1);
  // The new key is appended inside [UPS], and the whole file is again coded line by line.
  EXPECT_EQ(slurp(file_), coded({"[UPS]\n", "Model=KORU\n", "Baud=2400\n"}));
}

TEST_F(Profile, CodedLinePieces) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  };
  const std::string l1500(1500, 'a');
  // "abc" coded is five bytes; cutting two leaves just the coded "abc" with no line end.
  std::string no_end = coded({"abc"});
  no_end.resize(no_end.size() - 2);  // no coded CR LF at the end
  std::string odd = coded({"x=1\n"});
  odd.push_back('\x01');
  const Case cases[] = {
      {"long line read as two lines", coded({l1500}), {std::string(1024, 'a'), std::string(476, 'a')}},
      {"last line without CR LF", no_end, {"abc"}},
      {"CR alone stays in the line", coded({"a\rb"}), {"a\rb"}},
      {"odd trailing byte", odd, {"x=1\n", std::string(1, static_cast<char>('\x01' ^ codeKey[0]))}},
      {"empty file", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    spit(file_, c.bytes);
    // Mode 13 is an odd mode, so the file is only read.
    XProfile* p = XOpenProfileEx(file_.c_str(), 13);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(lines_of(p), c.lines);
    XCloseProfileEx(&p);
  }
}

TEST_F(Profile, EveryByteSurvivesTheCodedLineForm) {
  std::string all;
  // NUL and '\n' are left out, so all 254 remaining byte values must survive one write and read as
  // the same C string.
  for (int b = 1; b < 256; ++b) {
    if (b != '\n') all.push_back(static_cast<char>(b));
  }
  std::FILE* fp = std::fopen(file_.c_str(), "wb");
  ASSERT_NE(fp, nullptr);
  ASSERT_EQ(XWriteCodedLine(fp, all.c_str()), 1);
  ASSERT_EQ(XWriteCodedLine(fp, "next"), 1);
  std::fclose(fp);
  fp = std::fopen(file_.c_str(), "rb");
  ASSERT_NE(fp, nullptr);
  char buf[kXMaxCodedLine + 1];
  // `XReadCodedLine` returns the decoded length, and -1 once the file has no more lines.
  ASSERT_EQ(XReadCodedLine(fp, buf), static_cast<int>(all.size()));
  EXPECT_EQ(std::string(buf), all);
  ASSERT_EQ(XReadCodedLine(fp, buf), 4);
  EXPECT_STREQ(buf, "next");
  EXPECT_EQ(XReadCodedLine(fp, buf), -1);
  std::fclose(fp);
}

// ---- Bad input ---------------------------------------------------------------------

TEST_F(Profile, BadInputNeverBreaksAnyMode) {
  std::string garbage;
  unsigned x = 12345;
  for (int i = 0; i < 20000; ++i) {
    // A fixed-seed linear congruential step makes the garbage the same on every run; bits 16 to 23
    // of each state give one byte.
    x = x * 1103515245u + 12345u;
    garbage.push_back(static_cast<char>(x >> 16));
  }
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"binary garbage", garbage},
      {"100 KB line", "[T]\n" + std::string(100 * 1024, 'k') + "=v\n"},
      {"only brackets", slurp(fixture("only_brackets.cfg"))},
      {"odd length coded", coded({"[T]\n", "k=v\n"}) + "\x55"},
      {"NUL bytes", std::string("[T]\nk=\0v\n\0\0\n", 12)},
  };
  for (const auto& c : cases) {
    // Every input goes through all 14 modes, reads and sets in each, and requires that open
    // succeeds and close returns 1.
    for (int mode = 1; mode <= 14; ++mode) {
      SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(mode));
      spit(file_, c.bytes);
      XProfile* p = XOpenProfileEx(file_.c_str(), mode);
      ASSERT_NE(p, nullptr);
      char buf[kXMaxCfgBuf];
      XGetPrivateProfileStringEx(p, "T", "k", buf, sizeof buf);
      XGetPrivateProfileStringEx(p, "", "", buf, sizeof buf);
      XSetPrivateProfileStringNoTrimEx(p, "T", "k", "new", 0);
      // A topic of "[" with empty key and value asks to remove an odd-named topic, which must not
      // upset the line list.
      XSetPrivateProfileStringNoTrimEx(p, "[", "", "", 0);
      EXPECT_EQ(XCloseProfileEx(&p), 1);
      if (!XIsReadProfileMode(mode)) {
        // In write modes the file just written must open again.
        p = XOpenProfileEx(file_.c_str(), mode);  // what was written reads back
        ASSERT_NE(p, nullptr);
        XCloseProfileEx(&p);
      }
    }
  }
}

TEST(ProfileDeath, InternalMisuseNamesTheSourceFile) {
  // The death message must contain "xconfig", so the failure names the source file.
  EXPECT_DEATH(XWriteCodedLine(nullptr, "x"), "xconfig");
}

}  // namespace
