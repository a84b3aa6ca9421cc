// Mail settings mask without a terminal: the record layout, defaults,
// reading the mail keys, the scrambled SMTP password and the write chain
// with its traces, on files in a temporary directory of each test.
// Built against both library builds (the EUC-JP one with the prefix "euc.").
#include "setup/mailmask.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "screen/maskelib.h"
#include "screen/textcell.h"
#include "tovalu/xconfig.h"
#include "upstools/upscfg.h"

namespace {

// The twelve key bytes scrambled() uses. EncryptKnownForms and the file tests expect encrypt and
// the stored passwords to agree with them byte for byte.
constexpr char kKey[] = {0x15, 0x2A, 0x07, 0x33, 0x0E, 0x21, 0x19, 0x04, 0x2C, 0x11, 0x3B, 0x08};
// Byte limit of one help line, matching a menu item.
constexpr std::size_t kHelpItemMax = 83;  // bytes of a menu item
constexpr int kHelpItemCols = 73;         // columns inside the help box

// XORs byte i with kKey[i % 12], so byte 12 of a 13-byte text uses kKey[0] again. A byte equal to
// its key byte becomes NUL and stays inside the std::string, whereas encrypt's C-string result
// ends at that byte.
std::string scrambled(const std::string& plain) {
  std::string s(plain);
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(s[i] ^ kKey[i % 12]);
  return s;
}

// Reads field n of the global MailRec through MailTabArr, the same record the mask and
// save_mail_cfg use.
std::string field(int n) {
  char text[kFieldTextMax];
  get_field(&MailRec, MailTabArr, n, text);
  return text;
}

void put(int n, const char* text) { put_field(&MailRec, MailTabArr, n, text); }

// Receives each trace text save_mail_cfg passes to collect; cleared in SetUp and before each
// traced save.
std::vector<std::string> g_traces;
void collect(const char* text) { g_traces.emplace_back(text); }

// Each test gets its own directory from mkdtemp, with cfg_ naming ups.cfg inside it; the file
// itself is not created. init_mail_tab and init_mail_cfg reset the global table and record that
// every test shares, and TearDown deletes the directory.
class MailMask : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/mailmask-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    cfg_ = dir_ + "/ups.cfg";
    init_mail_tab();
    init_mail_cfg();
    g_traces.clear();
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  // Truncates and writes in binary mode, so the file holds exactly the given bytes.
  void write(const std::string& text) {
    std::ofstream f(cfg_, std::ios::binary | std::ios::trunc);
    f << text;
  }
  std::string read() const {
    std::ifstream f(cfg_, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  // A record with SMTP on and every field filled.
  void fill_all() {
    put(0, "Power event");
    put(1, "yes");
    put(2, "sign.txt");
    put(3, "ups@example.org");
    put(4, "mail.example.org");
    put(5, "yes");
    put(6, "operator");
    put(7, "s3cret");
  }
  std::string dir_;
  std::string cfg_;
};

// A file holding every mail key, in chain order, between two other keys.
std::string full_file(const std::string& stored_password) {
  // The mail keys sit between UpsModel and CheckRate, so a save can be seen to keep the
  // surrounding keys and their order.
  return std::string(upscfg::kFileHeader) +
         "UpsModel=KORU 1000\n"
         "MailSubject=Power event\n"
         "UseMailSign=yes\n"
         "MailSignFile=sign.txt\n"
         "MailEnableFlag=yes\n"
         "MailFromAddr=ups@example.org\n"
         "SmtpHost=mail.example.org\n"
         "SmtpUser=operator\n"
         "SmtpPassword=" + stored_password + "\n"
         "CheckRate=1\n";
}

// ---- Table and defaults -------------------------------------------------------------

TEST_F(MailMask, TableDescribesTheRecord) {
  // Each table row must match its MailRecord member in offset and size, have the expected screen
  // row, and share one column, kMailFieldCol.
  struct Row {
    std::size_t offset;
    std::size_t size;
    int row;
  };
  const Row rows[kMailFields] = {
      {offsetof(MailRecord, subject), sizeof MailRec.subject, 2},
      {offsetof(MailRecord, use_sign), sizeof MailRec.use_sign, 3},
      {offsetof(MailRecord, sign_file), sizeof MailRec.sign_file, 4},
      {offsetof(MailRecord, from_addr), sizeof MailRec.from_addr, 6},
      {offsetof(MailRecord, smtp_host), sizeof MailRec.smtp_host, 7},
      {offsetof(MailRecord, enable), sizeof MailRec.enable, 9},
      {offsetof(MailRecord, smtp_user), sizeof MailRec.smtp_user, 12},
      {offsetof(MailRecord, smtp_pass), sizeof MailRec.smtp_pass, 13},
  };
  ASSERT_EQ(formlogic::field_count(MailTabArr), kMailFields);
  for (int n = 0; n < kMailFields; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(formlogic::field_offset(MailTabArr, n), static_cast<long>(rows[n].offset));
    EXPECT_EQ(MailTabArr[n].len, rows[n].size);
    EXPECT_EQ(MailTabArr[n].row, rows[n].row);
    EXPECT_EQ(MailTabArr[n].col, kMailFieldCol);
  }
  // Only subject, sender and server take typing; the rest are set otherwise.
  const int types[kMailFields] = {0, 13, 13, 0, 0, 13, 13, 13};
  for (int n = 0; n < kMailFields; ++n) EXPECT_EQ(MailTabArr[n].type, types[n]) << n;
}

TEST_F(MailMask, DefaultsOfANewFile) {
  // The left-over sender must be cleared, so init_mail_cfg resets the whole record and not only
  // empty fields.
  put(3, "left over");
  init_mail_cfg();
  const char* want[kMailFields] = {"UPS event", "no", "mailsign.txt", "", "", "no", "", ""};
  for (int n = 0; n < kMailFields; ++n) EXPECT_EQ(field(n), want[n]) << n;
  EXPECT_FALSE(smtp_enabled());
}

// ---- Reading ------------------------------------------------------------------------

TEST_F(MailMask, ReadsEveryKeyAndUnscramblesThePassword) {
  // The file holds the scrambled form, and load_mail_cfg must give back the plain text.
  write(full_file(scrambled("s3cret")));
  ASSERT_EQ(load_mail_cfg(cfg_.c_str()), 1);
  const char* want[kMailFields] = {"Power event",      "yes", "sign.txt", "ups@example.org",
                                   "mail.example.org", "yes", "operator", "s3cret"};
  for (int n = 0; n < kMailFields; ++n) EXPECT_EQ(field(n), want[n]) << n;
}

// A missing file gives 0; a file without mail keys, even one holding only a line feed, gives 1. In
// every case the stale values put into fields 0 and 7 revert to defaults, so loading resets the
// record before reading.
TEST_F(MailMask, MissingKeysAndFileGiveDefaults) {
  struct Case {
    const char* name;
    std::string file;  // "" for no file at all
    int loaded;
  };
  const Case cases[] = {
      {"no file", "", 0},
      {"other keys only", std::string(upscfg::kFileHeader) + "UpsModel=X\n", 1},
      {"empty file", "\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(cfg_.c_str());
    if (!c.file.empty()) write(c.file);
    put(0, "stale");
    put(7, "stale");
    EXPECT_EQ(load_mail_cfg(cfg_.c_str()), c.loaded);
    const char* want[kMailFields] = {"UPS event", "no", "mailsign.txt", "", "", "no", "", ""};
    for (int n = 0; n < kMailFields; ++n) EXPECT_EQ(field(n), want[n]) << n;
  }
}

// read_mail_cfg reads either through a handle from XOpenProfileEx or, with nullptr, through the
// profile opened by XOpenProfile. init_mail_cfg in between shows the second read fills the record
// itself.
TEST_F(MailMask, ReadsThroughAHandleOrTheStaticProfile) {
  write(full_file(scrambled("pw")));
  XProfile* p = XOpenProfileEx(cfg_.c_str(), 1);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(read_mail_cfg(p), 1);
  XCloseProfileEx(&p);
  EXPECT_EQ(field(7), "pw");

  init_mail_cfg();
  ASSERT_EQ(XOpenProfile(cfg_.c_str(), 1), 1);
  EXPECT_EQ(read_mail_cfg(nullptr), 1);
  XCloseProfile();
  EXPECT_EQ(field(4), "mail.example.org");
  EXPECT_EQ(field(7), "pw");
}

// The 70-byte subject is cut to kMailTextLen bytes and "maybe" to "mayb". The blanks around the
// host are dropped.
TEST_F(MailMask, LongValuesAreCutToTheirFields) {
  const std::string long_text(70, 'x');
  write("MailSubject=" + long_text + "\nUseMailSign=maybe\nSmtpHost=  padded  \n");
  load_mail_cfg(cfg_.c_str());
  EXPECT_EQ(field(0), std::string(kMailTextLen, 'x'));
  EXPECT_EQ(field(1), "mayb");
  EXPECT_EQ(field(4), "padded");
  // The record's neighbour of a full field is untouched.
  EXPECT_EQ(field(2), "mailsign.txt");
}

// ---- Scrambling ----------------------------------------------------------------------------

TEST_F(MailMask, EncryptKnownForms) {
  // encrypt returns a C string, so its output stops at the first byte whose XOR with the key gives
  // zero.
  struct Case {
    const char* name;
    std::string plain;
    std::string stored;
  };
  const Case cases[] = {
      {"empty", "", ""},
      {"abc", "abc", "tHd"},
      {"key wraps after 12 bytes", "aaaaaaaaaaaaa", scrambled("aaaaaaaaaaaaa")},
      // '*' equals the key byte of position 1: the text ends there.
      {"ends at a key byte", "a*bc", "t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(std::string(encrypt(c.plain.c_str())), c.stored);
  }
}

TEST_F(MailMask, EncryptRoundTripOfEveryPrintableCharacterAtEveryKeyPosition) {
  for (int c = 0x20; c <= 0x7E; ++c) {
    for (std::size_t pos = 0; pos < 12; ++pos) {
      SCOPED_TRACE(testing::Message() << "char " << c << " at " << pos);
      // pos letters 'a' put the tested character at key position pos; "bc" follows, to show
      // whether the result was cut there.
      std::string plain(pos, 'a');
      plain += static_cast<char>(c);
      plain += "bc";
      // Scrambling the scrambled text again undoes the XOR, so a second encrypt should return the
      // plain text.
      std::string stored = encrypt(plain.c_str());
      std::string back = encrypt(stored.c_str());
      if (c == kKey[pos]) {
        EXPECT_EQ(back, plain.substr(0, pos));  // cut where the byte met its key byte
      } else {
        EXPECT_EQ(back, plain);
      }
    }
  }
}

// Input is cut to kEncryptBufSize - 1 bytes, so 600 bytes give 511. Each call returns the same
// buffer, and the shorter second result must leave no bytes of the first behind.
TEST_F(MailMask, EncryptTakesAtMost511BytesAndReusesItsBuffer) {
  std::string plain(600, 'a');
  const char* first = encrypt(plain.c_str());
  EXPECT_EQ(std::strlen(first), kEncryptBufSize - 1);
  EXPECT_EQ(std::string(first), scrambled(plain.substr(0, kEncryptBufSize - 1)));
  const char* second = encrypt("abc");
  EXPECT_EQ(first, second);
  EXPECT_STREQ(second, "tHd");  // nothing of the longer text is left behind
}

// Positions count from 1. "a b": the blank at index 1 scrambles to a line feed, so position 2 is
// reported. kPosition covers bytes that would scramble to NUL, a line feed, a tab or a carriage
// return, and a blank at the start or end. kNotAscii reports the first control or non-ASCII byte,
// for example position 2 in "a\xc3\xa9z". With no fault, position is set to 0.
TEST_F(MailMask, PasswordFaults) {
  struct Case {
    const char* name;
    const char* password;
    PasswordFault fault;
    int position;
  };
  const Case cases[] = {
      {"empty", "", PasswordFault::kNone, 0},
      {"plain ASCII", "s3cret!", PasswordFault::kNone, 0},
      {"blank inside", "ab'c", PasswordFault::kNone, 0},  // "'" at 2 gives a blank
      {"NUL: key byte", "a*", PasswordFault::kPosition, 2},
      {"line feed", "a b", PasswordFault::kPosition, 2},  // blank at 1 gives LF
      {"tab", "abc:", PasswordFault::kPosition, 4},       // ':' at 3 gives a tab
      {"carriage return", "abcde,", PasswordFault::kPosition, 6},
      {"leading blank", "5abc", PasswordFault::kPosition, 1},
      {"trailing blank", "ab'", PasswordFault::kPosition, 3},
      {"control character", "ab\x01", PasswordFault::kNotAscii, 3},
      {"not ASCII", "a\xc3\xa9z", PasswordFault::kNotAscii, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int pos = -1;
    EXPECT_EQ(smtp_password_fault(c.password, &pos), c.fault);
    EXPECT_EQ(pos, c.position);
  }
}

// Every printable character at every key position, at the start, inside and
// at the end of a password: written and read back through the file, the
// password comes back exactly when it is said to be storable, and one that
// is not is never written.
TEST_F(MailMask, StorablePasswordsAndOnlyThoseSurviveTheFile) {
  const std::string filler = "mmmmmmmmmmmm";
  const std::string old = scrambled("old");
  for (int c = 0x20; c <= 0x7E; ++c) {
    for (std::size_t pos = 0; pos < 12; ++pos) {
      for (bool at_end : {false, true}) {
        std::string pw = filler.substr(0, pos) + static_cast<char>(c);
        // With at_end the character is the last byte. At position 0 the filler is always appended,
        // so the password is never the character alone.
        if (!at_end || pos == 0) pw += filler.substr(pos + 1);
        SCOPED_TRACE(testing::Message() << "password [" << pw << "]");
        // The file starts with "old" stored, so a refused password leaves "old" readable after the
        // reload.
        write("SmtpPassword=" + old + "\n");
        init_mail_cfg();
        put(5, "yes");
        put(7, pw.c_str());
        bool storable = smtp_password_fault(pw.c_str()) == PasswordFault::kNone;
        // An unstorable password makes save_mail_cfg return 0 and leaves the stored form in place.
        EXPECT_EQ(save_mail_cfg(cfg_.c_str()), storable ? 1 : 0);
        load_mail_cfg(cfg_.c_str());
        EXPECT_EQ(field(7), storable ? pw : std::string("old"));
      }
    }
  }
}

// ---- Writing ---------------------------------------------------------------------------

TEST_F(MailMask, UnchangedValuesWriteBackTheSameFile) {
  // Loading and saving unchanged values must reproduce the file byte for byte, stored password and
  // foreign keys included.
  const std::string original = full_file(scrambled("s3cret"));
  write(original);
  load_mail_cfg(cfg_.c_str());
  EXPECT_EQ(save_mail_cfg(cfg_.c_str()), 1);
  EXPECT_EQ(read(), original);
}

// Keys missing from the file are added after the header in chain order, the password stored
// scrambled.
TEST_F(MailMask, NewKeysFollowTheHeaderInChainOrder) {
  write(upscfg::kFileHeader);
  fill_all();
  ASSERT_EQ(save_mail_cfg(cfg_.c_str()), 1);
  // (The profile library puts one more blank line behind a header that
  // holds no key yet.)
  EXPECT_EQ(read(), std::string(upscfg::kFileHeader) + "\n" +
                        "MailSubject=Power event\n"
                        "UseMailSign=yes\n"
                        "MailSignFile=sign.txt\n"
                        "MailEnableFlag=yes\n"
                        "MailFromAddr=ups@example.org\n"
                        "SmtpHost=mail.example.org\n"
                        "SmtpUser=operator\n"
                        "SmtpPassword=" + scrambled("s3cret") + "\n");
}

// With SMTP off, the SmtpUser and SmtpPassword keys are removed from the file while every other
// key stays in place.
TEST_F(MailMask, SmtpOffSavesUserAndPasswordEmpty) {
  write(full_file(scrambled("s3cret")));
  load_mail_cfg(cfg_.c_str());
  put(5, "no");
  EXPECT_EQ(save_mail_cfg(cfg_.c_str()), 1);
  EXPECT_EQ(read(), std::string(upscfg::kFileHeader) +
                        "UpsModel=KORU 1000\n"
                        "MailSubject=Power event\n"
                        "UseMailSign=yes\n"
                        "MailSignFile=sign.txt\n"
                        "MailEnableFlag=no\n"
                        "MailFromAddr=ups@example.org\n"
                        "SmtpHost=mail.example.org\n"
                        "CheckRate=1\n");
  // The values stay in the record for the next time SMTP is switched on.
  EXPECT_EQ(field(6), "operator");
  EXPECT_EQ(field(7), "s3cret");
  // Saving again, with no keys left to remove, still succeeds.
  EXPECT_EQ(save_mail_cfg(cfg_.c_str()), 1);
}

// smtp_enabled accepts "yes" in any letter case but nothing longer or shorter. on_enable_smtp and
// on_disable_smtp switch the types of fields 6 and 7 between 0 and 13.
TEST_F(MailMask, SmtpSwitchFollowsTheKeysReadingRule) {
  struct Case {
    const char* value;
    bool on;
  };
  const Case cases[] = {{"yes", true}, {"YES", true}, {"Yes", true}, {"no", false},
                        {"", false},   {"ye", false}, {"yes!", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    put(5, c.value);
    EXPECT_EQ(smtp_enabled(), c.on);
    if (c.on) on_enable_smtp(); else on_disable_smtp();
    EXPECT_EQ(MailTabArr[6].type, c.on ? 0 : 13);
    EXPECT_EQ(MailTabArr[7].type, c.on ? 0 : 13);
  }
}

// Empty subject, sender, user and password remove their keys, while an empty server is written as
// one blank. The save still returns 1.
TEST_F(MailMask, EmptyValuesDoNotStopTheChain) {
  write(full_file(scrambled("s3cret")));
  load_mail_cfg(cfg_.c_str());
  put(0, "");  // subject
  put(3, "");  // sender
  put(4, "");  // server: one blank
  put(6, "");  // user
  put(7, "");  // password
  EXPECT_EQ(save_mail_cfg(cfg_.c_str()), 1);
  EXPECT_EQ(read(), std::string(upscfg::kFileHeader) +
                        "UpsModel=KORU 1000\n"
                        "UseMailSign=yes\n"
                        "MailSignFile=sign.txt\n"
                        "MailEnableFlag=yes\n"
                        "SmtpHost= \n"
                        "CheckRate=1\n");
  // Read back: the blank server is empty again; the subject has its default.
  load_mail_cfg(cfg_.c_str());
  EXPECT_EQ(field(4), "");
  EXPECT_EQ(field(0), "UPS event");
}

// The save returns 0 when one key fails. An unwritable subject leaves the file as it was. With an
// empty sign flag and its key already gone, the file is left exactly as the test rewrote it. An
// unstorable password follows earlier keys that were already written, and the old stored password
// stays. Each case collects eight trace lines, the last reporting the password as failed.
TEST_F(MailMask, FailingKeyEndsTheChain) {
  struct Case {
    const char* name;
    int field;
    const char* value;  // a value the profile refuses or the file can't keep
    std::string kept;   // the file after the save
  };
  const std::string original = full_file(scrambled("s3cret"));
  const Case cases[] = {
      {"subject with a line feed", 0, "two\nlines", original},
      {"sign flag empty, key already gone", 1, "", ""},
      {"password the file can't keep", 7, "a b", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(original);
    load_mail_cfg(cfg_.c_str());
    put(3, "changed@example.org");
    if (c.field == 1) {
      // Remove the key first, so an empty value has nothing to remove.
      write(std::string(upscfg::kFileHeader) + "MailSubject=Power event\n");
    }
    put(c.field, c.value);
    g_traces.clear();
    // Debug level 10 with collect as the trace function, so every step of the chain is recorded.
    EXPECT_EQ(save_mail_cfg(cfg_.c_str(), {0, 10, collect}), 0);
    std::string now = read();
    if (c.field == 0) {
      EXPECT_EQ(now, original);  // nothing written after the first key failed
    } else if (c.field == 1) {
      EXPECT_EQ(now, std::string(upscfg::kFileHeader) + "MailSubject=Power event\n");
    } else {
      // Every key before the password written; the old stored form kept.
      EXPECT_NE(now.find("MailFromAddr=changed@example.org\n"), std::string::npos);
      EXPECT_NE(now.find("SmtpPassword=" + scrambled("s3cret") + "\n"), std::string::npos);
    }
    ASSERT_EQ(g_traces.size(), 8u);
    EXPECT_EQ(g_traces.back(), "save SMTPPASSWD failed\n");
  }
}

// Both a path in a directory that does not exist and a null path make save_mail_cfg return 0.
TEST_F(MailMask, FileThatCannotBeOpenedFails) {
  fill_all();
  const std::string missing = dir_ + "/no/such/dir/ups.cfg";
  EXPECT_EQ(save_mail_cfg(missing.c_str()), 0);
  EXPECT_EQ(save_mail_cfg(nullptr), 0);
}

// A successful chain traces eight lines, one per key, each ending in "ok". The sixth carries the
// server text, empty in the first run and "mail.example.org" in the second.
TEST_F(MailMask, TracesOfTheChain) {
  write(upscfg::kFileHeader);
  fill_all();
  put(4, "");
  EXPECT_EQ(save_mail_cfg(cfg_.c_str(), {0, 10, collect}), 1);
  const std::vector<std::string> want = {
      "save MSUBJECT ok\n",   "save MUSESGIN ok\n",    "save MSIGNFILE ok\n", "save MENABLEFLAG ok\n",
      "save MFROMADDR ok\n",  "save SMTPHOST   ok\n",  "save SMTPHOST ok\n",  "save SMTPPASSWD ok\n",
  };
  EXPECT_EQ(g_traces, want);

  g_traces.clear();
  put(4, "mail.example.org");
  EXPECT_EQ(save_mail_cfg(cfg_.c_str(), {0, 10, collect}), 1);
  ASSERT_EQ(g_traces.size(), 8u);
  EXPECT_EQ(g_traces[5], "save SMTPHOST mail.example.org ok\n");

  g_traces.clear();
  // At debug level 5 the same save traces nothing.
  EXPECT_EQ(save_mail_cfg(cfg_.c_str(), {0, 5, collect}), 1);  // level 5: nothing traced
  EXPECT_TRUE(g_traces.empty());
}

// ---- Yes/no fields and texts --------------------------------------------------------

TEST_F(MailMask, FillMailRecSetsOnlyForYesOrNo) {
  // fill_mail_rec writes "yes" for answer 1 and "no" for answer 2 and returns 1. Any other answer,
  // such as 0, -1 or 3, returns 0 and leaves the field as it was.
  struct Case {
    int answer;
    int result;
    const char* value;
  };
  const Case cases[] = {{1, 1, "yes"}, {2, 1, "no"}, {0, 0, "kept"}, {-1, 0, "kept"}, {3, 0, "kept"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    put(1, "kept");
    EXPECT_EQ(fill_mail_rec(nullptr, c.answer, 1), c.result);
    EXPECT_EQ(field(1), c.value);
  }
}

TEST_F(MailMask, HelpTextsFitTheHelpBox) {
  for (int lang : {0, 1}) {
    // Fields -1 to kMailFields in both languages: every line must fit kHelpItemMax bytes and
    // kHelpItemCols columns, and each text needs at least two non-empty lines.
    for (int f = -1; f <= kMailFields; ++f) {
      SCOPED_TRACE(testing::Message() << "language " << lang << " field " << f);
      std::string text = mail_hlp_txt(f, lang);
      std::size_t lines = 0;
      std::size_t start = 0;
      for (;;) {
        std::size_t bar = text.find('|', start);
        std::string line = text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        if (!line.empty()) ++lines;
        EXPECT_LE(line.size(), kHelpItemMax) << line;
        EXPECT_LE(textcell::text_width(line), kHelpItemCols) << line;
        if (bar == std::string::npos) break;
        start = bar + 1;
      }
      EXPECT_GE(lines, 2u);  // a menu of one line would not show
    }
  }
  // Field 8, past the last field, gets the generic two-line text.
  EXPECT_STREQ(mail_hlp_txt(8, 0), "No help available|on this item");
  EXPECT_STREQ(mail_hlp_title(0), "Mail settings help");
  EXPECT_STREQ(mail_hlp_title(1), "<< Mail settings help >>");
}

}  // namespace
