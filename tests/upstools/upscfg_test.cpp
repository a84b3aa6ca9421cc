/*
 * Tests upscfg::Reader against the key table kKeys. It covers the defaults when no file exists,
 * how each Form turns a value into a setting, caller defaults and raw access to keys outside the
 * table, the consistency of the table itself, and misuse that stops the process. The UpsCfg
 * fixture gives each test its own directory and writes ups.cfg with kFileHeader in front of the
 * body. setting() sends each key to the Reader accessor for its form, so one expected string can
 * describe any key.
 */
#include "upstools/upscfg.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

namespace {

class UpsCfg : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/upscfg_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    file_ = dir_ + "/ups.cfg";
  }
  void TearDown() override {
    // The directory name is quoted for the shell, and the command must end with status 0 for the
    // test to pass.
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  void write(const std::string& body) {
    // Truncating replaces the previous case's file, and the header is always written before the
    // body.
    std::ofstream(file_, std::ios::binary | std::ios::trunc) << upscfg::kFileHeader << body;
  }
  std::string dir_;
  std::string file_;
};

// The setting a reader gives for a key, as text, whatever its form.
std::string setting(const upscfg::Reader& r, const char* name) {
  using upscfg::Form;
  // The key's form picks the accessor, so a key is always read the way its form requires.
  switch (upscfg::key(name).form) {
    case Form::Text:
    case Form::Password: return r.text(name);
    case Form::Int: return std::to_string(r.get_int(name));
    case Form::Long: return std::to_string(r.get_long(name));
    case Form::RealInt:
    case Form::Temperature: return std::to_string(r.real_int(name));
    case Form::YesNo: return r.yes(name) ? "true" : "false";
    case Form::NetRole: return std::to_string(r.net_role());
    case Form::Tenths: return std::to_string(r.fixed_down_time());
    case Form::Counter: {
      auto c = r.counter(name);
      return c ? std::to_string(*c) : "absent";
    }
  }
  // Reached only for a form outside the listed enumerators.
  return "?";
}

TEST_F(UpsCfg, MissingFileYieldsAllDefaults) {
  upscfg::Reader r(file_.c_str());
  EXPECT_FALSE(r.is_open());
  for (const auto& k : upscfg::kKeys) {
    SCOPED_TRACE(k.name);
    EXPECT_FALSE(r.present(k.name));
    // With no file, every key reports its table default as text and counts as absent.
    EXPECT_EQ(r.value_text(k.name), k.def);
  }
  struct {
    const char* key;
    const char* setting;
  } expected[] = {
      {upscfg::UpsModel, "Unknown"}, {upscfg::CheckRate, "1"},       {upscfg::UpsPower, "1000"},
      {upscfg::SysDownAllowed, "true"}, {upscfg::SysDownClient, "false"}, {upscfg::NetTyp, "0"},
      {upscfg::FixedDownTime, "10"},  {upscfg::TempCaution, "50"},     {upscfg::TempWarning, "70"},
      {upscfg::CNT_PF, "absent"},     {upscfg::PASSWORD, "ZEMO"},      {upscfg::MailFromAddr, ""},
      {upscfg::ExtraJob3, "/usr/ups/ups_exe3"}, {upscfg::DataLoggingRate, "300"},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.key);
    EXPECT_EQ(setting(r, e.key), e.setting);
  }
}

TEST_F(UpsCfg, ValueForms) {
  struct Case {
    const char* key;
    const char* line;  // the key's line in the file, or null for none
    std::string setting;
  };
  // A yes/no key is true only for "yes" in any case with blanks around it. An integer takes its
  // leading number, is 0 for an empty or sign-only value, falls back to its default for a
  // non-number, and is clamped to the type's range. Real values are truncated toward zero, and
  // Tenths keeps one decimal: 2.5 gives 25 and -0.35 gives -3. Text is trimmed and cut to the
  // key's size - 1.
  const Case cases[] = {
      {upscfg::SysDownAllowed, "SysDownAllowed=Yes", "true"},
      {upscfg::SysDownAllowed, "SysDownAllowed=y", "false"},
      {upscfg::SysDownAllowed, "sysdownallowed =  YES ", "true"},
      {upscfg::SysDownAllowed, "SysDownAllowed=", "false"},
      {upscfg::CheckRate, "CheckRate=", "0"},
      {upscfg::CheckRate, "CheckRate=abc", "1"},
      {upscfg::CheckRate, "CheckRate=12x", "12"},
      {upscfg::CheckRate, "CheckRate=-5", "-5"},
      {upscfg::CheckRate, "CheckRate=+", "0"},
      {upscfg::CheckRate, "CheckRate=99999999999", std::to_string(INT_MAX)},
      {upscfg::CheckRate, "CheckRate=-99999999999", std::to_string(INT_MIN)},
      {upscfg::DataLoggingRate, "DataLoggingRate=86400", "86400"},
      {upscfg::NetBroadcastRate, "NetBroadcastRate=99999999999999999999", std::to_string(LONG_MAX)},
      {upscfg::FixedDownTime, "FixedDownTime=2.5", "25"},
      {upscfg::FixedDownTime, "FixedDownTime=abc", "700"},
      {upscfg::FixedDownTime, "FixedDownTime=", "0"},
      {upscfg::FixedDownTime, "FixedDownTime=-0.35", "-3"},
      {upscfg::TempCaution, "TempCaution=55.9", "55"},
      {upscfg::TempCaution, "TempCaution=warm", "50"},
      {upscfg::TempWarning, "TempWarning=-3.7", "-3"},
      {upscfg::UpsPower, "UpsPower=1500.7", "1500"},
      {upscfg::UpsPower, "UpsPower=1e12", std::to_string(INT_MAX)},
      {upscfg::UpsLoad, "UpsLoad=1e-500", "0"},
      {upscfg::NetTyp, "NetTyp=slave", "2"},
      {upscfg::NetTyp, "NetTyp=Master", "1"},
      {upscfg::NetTyp, "NetTyp=MASTERS", "0"},
      {upscfg::PASSWORD, "PASSWORD= ", ""},
      {upscfg::PASSWORD, "PASSWORD=&-3/", "&-3/"},
      {upscfg::UpsModel, "UpsModel=  KORU 1000  ", "KORU 1000"},
      {upscfg::UpsModel, "UpsModel=ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234"},
      {upscfg::BatteryInstallationDate, "BatteryInstallationDate=01.01.20011", "01.01.2001"},
      {upscfg::CNT_PF, "CNT_PF=3", "3"},
      {upscfg::CNT_BL, "CNT_BL=x", "0"},
      {upscfg::CNT_SD, nullptr, "absent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line ? c.line : c.key);
    // Every file holds UpsID=7, so it opens even when the key under test has no line and must be
    // reported absent.
    write(std::string("UpsID=7\n") + (c.line ? std::string(c.line) + "\n" : ""));
    upscfg::Reader r(file_.c_str());
    ASSERT_TRUE(r.is_open());
    EXPECT_EQ(setting(r, c.key), c.setting);
    EXPECT_EQ(r.present(c.key), c.line != nullptr);
  }
}

TEST_F(UpsCfg, CallerDefaultsAndKeysOutsideTheTable) {
  write("Event0=SHUTDOWN(\"ups\",\"now\",10)O;\nGarUpTime=4\n");
  upscfg::Reader r(file_.c_str());
  // When NetTyp is absent, the caller's default "MASTER" gives the master role.
  EXPECT_EQ(r.net_role("MASTER"), upscfg::kRoleMaster);
  EXPECT_EQ(r.text(upscfg::DataLoggingName, "/usr/ups/upsdata.csv"), "/usr/ups/upsdata.csv");
  // raw gives the text after '=' for any line, including keys not in the table, and nothing for a
  // key the file lacks.
  EXPECT_EQ(r.raw("Event0").value_or(""), "SHUTDOWN(\"ups\",\"now\",10)O;");
  EXPECT_EQ(r.raw(upscfg::GarUpTime).value_or(""), "4");
  EXPECT_FALSE(r.raw("Event1").has_value());
}

TEST(UpsCfgTable, EveryTextDefaultFitsAndNamesAreUnique) {
  std::set<std::string> names;
  for (const auto& k : upscfg::kKeys) {
    SCOPED_TRACE(k.name);
    bool text = k.form == upscfg::Form::Text || k.form == upscfg::Form::Password;
    // Only Text and Password keys carry a size, and each of their defaults must be shorter than
    // it, leaving room for the terminator.
    EXPECT_EQ(text, k.size > 0);
    if (text) {
      EXPECT_LT(std::string(k.def).size(), k.size);
    }
    bool fresh = names.insert(k.name).second;
    // DataLoggingRate is the one name allowed to appear twice in the table.
    EXPECT_TRUE(fresh || std::string(k.name) == upscfg::DataLoggingRate);
  }
}

TEST(UpsCfgDeath, WrongFormOrUnknownKeyIsMisuse) {
  upscfg::Reader r("/nonexistent/ups.cfg");
  // Asking a Text key for yes/no, or asking for a key not in the table, stops the process with a
  // message that names upstools/upscfg.
  EXPECT_DEATH(r.yes(upscfg::UpsModel), "upstools/upscfg");
  EXPECT_DEATH(r.text("NoSuchKey"), "upstools/upscfg");
}

}  // namespace
