// UPS model probing: reply codes, the display type table, matching against
// a model list, one probe pass over simulated UPSs on real pseudo-terminals,
// and the probe's dialogs on a curses screen fed with keys.
#include "setup/upsprobe.h"

#include "screen/xdscrio.h"
#include "tests/unixtools/fakeups_client.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kQuickTimeout = 1;  // tenths of a second per read: silent ports stay quick

// The models of the test databases, in database order, as the tool's list
// holds them: records with their name in `ups_name`, an unreadable line
// (empty name) among them, ended by "LAST".
struct Entry {
  char ups_name[kModelNameMax];
  int cable_type;
};
const Entry kModels[] = {
    {"ABC", 3}, {"KORU 1000", 1}, {"", 0}, {"KORU G 3000", 0}, {"Short Line", 0},
    {"Model 0000", 3}, {"Model 0001", 3}, {"LAST", 0},
};

// ---- reply codes ----

TEST(PrepareString, CodeOfAReply) {
  struct Case {
    const char* reply;
    int status;
    const char* code;
  };
  const Case cases[] = {
      {"%MK-PWR1000\r", 1, "K-PWR1000"},
      {"%MK-PWR1000 \r", 1, "K-PWR1000"},  // a code padded with blanks
      {"%MABC", 1, "ABC"},                 // no carriage return: to the end
      {"%MK-PWR G3000\r", 1, "K-PWR"},     // the first blank ends the code
      {"%MAB\r\ntrailer", 1, "AB"},
      {"%M\r", 1, ""},
      {"%M", 1, ""},
      {"xx%MABC\r", kProbeNotModelReply, ""},
      {"%mABC\r", kProbeNotModelReply, ""},
      {"M%ABC\r", kProbeNotModelReply, ""},
      {"%", kProbeNotModelReply, ""},
      {"", kProbeNotModelReply, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    char code[32] = "stale";
    EXPECT_EQ(prepare_string(code, sizeof code, c.reply), c.status);
    EXPECT_STREQ(code, c.code);
  }
  char small[4];
  EXPECT_EQ(prepare_string(small, sizeof small, "%MK-PWR1000\r"), 1);
  EXPECT_STREQ(small, "K-P");
}

// ---- display type table ----

TEST(DispTypeTable, EveryRowIsReachableByItsOwnCode) {
  ASSERT_STREQ(DispTypeArr[kDispTypeRows].code, "LAST");
  ASSERT_STREQ(DispTypeArr[kDispTypeRows].name, "LAST");
  std::set<std::string> codes;
  for (std::size_t i = 0; i < kDispTypeRows; ++i) {
    std::string code = DispTypeArr[i].code;
    SCOPED_TRACE(code);
    ASSERT_NE(code, "LAST");
    EXPECT_EQ(code.rfind(kOemCodePrefix, 0), 0u);
    // What the UPS sends is the code up to its first blank.
    std::string reported = code.substr(0, code.find(' '));
    EXPECT_TRUE(codes.insert(reported).second) << "duplicate code";
    // An earlier row whose code contains this one would shadow it.
    char name[kModelNameMax];
    EXPECT_STREQ(get_model_string(name, sizeof name, reported.c_str()), DispTypeArr[i].name);
  }
}

TEST(DispTypeTable, ModelStringOfACode) {
  struct Case {
    const char* code;
    std::size_t size;
    const char* name;
  };
  const Case cases[] = {
      {"K-PWR1000", 32, "KORU 1000"},
      {"K-PWRM0035", 32, "Model 0035"},
      {"K-PWR", 32, "KORU 1000"},       // contained in every row: the first wins
      {"M0002", 32, "Model 0002"},      // any code, not only K-PWR ones
      {"XYZ", 32, "XYZ"},               // no row: the code itself
      {"", 32, ""},                     // names no row
      {"K-PWR1000", 10, "KORU 1000"},   // the name fits exactly
      {"K-PWR1000", 9, "K-PWR100"},     // it does not: the code, cut
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " size " + std::to_string(c.size));
    char dst[32];
    EXPECT_EQ(get_model_string(dst, c.size, c.code), dst);
    EXPECT_STREQ(dst, c.name);
  }
}

// ---- matching ----

TEST(CheckModelList, FirstModelThatContainsTheCode) {
  ModelList list = model_list_of(kModels);
  struct Case {
    const char* name;
    const char* code;
    const char* found;  // null: no match
  };
  const Case cases[] = {
      {"exact", "ABC", "ABC"},
      {"several contain it: the first", "KORU", "KORU 1000"},
      {"part of a name", "G 3", "KORU G 3000"},
      {"after an unreadable line", "Short", "Short Line"},
      {"K-PWR code through the table", "K-PWRG3000", "KORU G 3000"},
      {"K-PWR code, table name", "K-PWRSL", "Short Line"},
      {"K-PWR code without a row", "K-PWRXYZ", nullptr},
      {"K-PWR code of a model not in the list", "K-PWRM0030", nullptr},
      {"unknown", "XYZ", nullptr},
      {"case matters", "koru", nullptr},
      {"empty code names no model", "", nullptr},
      {"nothing behind the terminator", "LAST", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char found[kModelNameMax] = "stale";
    char* r = check_model_list(found, sizeof found, c.code, list);
    if (c.found == nullptr) {
      EXPECT_EQ(r, nullptr) << found;
    } else {
      ASSERT_EQ(r, found);
      EXPECT_STREQ(found, c.found);
    }
  }
}

TEST(CheckModelList, NameMustFitAndListsOfPlainNames) {
  const char* names[] = {"KORU 1000", "ABC", "LAST", "Behind"};
  ModelList list = model_list_of(names);
  char found[16];
  EXPECT_EQ(check_model_list(found, 10, "1000", list), found);  // 9 characters fit into 10
  EXPECT_EQ(check_model_list(found, 9, "1000", list), nullptr);
  EXPECT_EQ(check_model_list(found, sizeof found, "Behind", list), nullptr);
  EXPECT_EQ(check_model_list(found, sizeof found, "ABC", ModelList{}), nullptr);
  // The form without a list uses the registered one.
  ProbeHooks hooks;
  hooks.models = list;
  set_probe_hooks(hooks);
  EXPECT_EQ(check_model_list(found, sizeof found, "AB"), found);
  EXPECT_STREQ(found, "ABC");
  set_probe_hooks(ProbeHooks{});
  EXPECT_EQ(check_model_list(found, sizeof found, "AB"), nullptr);
}

// ---- one probe pass over simulated UPSs ----

class ProbePass : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(root_.ok()); }

  // A fake UPS on `port`; its queries are logged to log(port).
  fakeups::FakeUps& fake(const std::string& port, std::vector<std::string> args) {
    args.push_back("--link=" + root_.dev(port));
    args.push_back("--log=" + log(port));
    fakes_.push_back(std::make_unique<fakeups::FakeUps>());
    EXPECT_TRUE(fakes_.back()->start(args)) << port;
    return *fakes_.back();
  }
  std::string log(const std::string& port) const { return root_.root() + "/" + port + ".log"; }
  int queries(const std::string& port) const {
    std::ifstream f(log(port));
    int n = 0;
    for (std::string line; std::getline(f, line);) ++n;
    return n;
  }
  int pass(ProbeFound& found) {
    devices_.clear();
    return probe_pass(found, root_.settings(kQuickTimeout), model_list_of(kModels), note_device, &devices_);
  }
  static void note_device(const char* device, void* context) {
    static_cast<std::vector<std::string>*>(context)->push_back(device);
  }

  fakeups::ProbeRoot root_;
  std::vector<std::unique_ptr<fakeups::FakeUps>> fakes_;
  std::vector<std::string> devices_;
};

TEST_F(ProbePass, FirstMatchingPortWins) {
  fake("ttyS0", {"--model=K-PWR1000"});
  fake("ttyS2", {"--model=ABC"});
  ProbeFound found;
  ASSERT_EQ(pass(found), 1);
  EXPECT_EQ(found.port, 0);
  EXPECT_EQ(std::string(found.device), root_.dev("ttyS0"));
  EXPECT_STREQ(found.code, "K-PWR1000");
  EXPECT_STREQ(found.model, "KORU 1000");
  EXPECT_EQ(devices_, std::vector<std::string>{root_.dev("ttyS0")});
  EXPECT_EQ(queries("ttyS2"), 0);  // later ports are not tried
}

TEST_F(ProbePass, UnusablePortsAreSkipped) {
  fake("ttyS0", {"--garbage"});
  fakeups::FakeUps& locked = fake("ttyS1", {"--model=ABC"});
  ASSERT_TRUE(root_.write_lock("ttyS1", "    " + std::to_string(locked.pid()) + "\n"));
  fake("ttyS2", {"--silent"});
  fake("ttyS3", {"--model=K-PWRG3000"});
  ProbeFound found;
  ASSERT_EQ(pass(found), 1);
  EXPECT_EQ(found.port, 3);
  EXPECT_STREQ(found.model, "KORU G 3000");
  EXPECT_EQ(devices_.size(), 4u);
  EXPECT_EQ(queries("ttyS0"), 1);
  EXPECT_EQ(queries("ttyS1"), 0);  // the lock's owner runs
  EXPECT_EQ(queries("ttyS2"), 1);
}

TEST_F(ProbePass, NoPortMatches) {
  fake("ttyS0", {"--reply=%M\\r"});     // empty code: names no model
  fake("ttyS1", {"--model=XYZ"});       // a model the list does not have
  ASSERT_TRUE(root_.make_plain_file("ttyS2"));
  ProbeFound found;
  EXPECT_EQ(pass(found), 0);
  EXPECT_EQ(found.port, -1);
  EXPECT_EQ(devices_, (std::vector<std::string>{root_.dev("ttyS0"), root_.dev("ttyS1"), root_.dev("ttyS2"),
                                                 root_.dev("ttyS3")}));
  EXPECT_EQ(queries("ttyS0"), 1);
  EXPECT_EQ(queries("ttyS1"), 1);
}

TEST_F(ProbePass, StaleLockDoesNotKeepThePort) {
  fake("ttyS1", {"--model=Short"});
  ASSERT_TRUE(root_.write_lock("ttyS1", std::to_string(fakeups::unused_pid()) + "\n"));
  ProbeFound found;
  ASSERT_EQ(pass(found), 1);
  EXPECT_EQ(found.port, 1);
  EXPECT_STREQ(found.model, "Short Line");
}

// ---- the dialogs on a curses screen ----

// What the hooks were given.
struct Applied {
  std::vector<std::string> calls;
};
Applied g_applied;
void hook_fill_port(const char* model, const char* device) {
  g_applied.calls.push_back(std::string("fill_port ") + model + " " + device);
}
void hook_fill_ups_rec(const char* model) { g_applied.calls.push_back(std::string("fill_ups_rec ") + model); }
void hook_events(const char* model) { g_applied.calls.push_back(std::string("events ") + model); }

// A 24 x 80 curses screen on terminal type xterm: output to a file, keys
// from a pipe written before the dialog runs.
class ProbeScreen : public ProbePass {
 protected:
  void SetUp() override {
    ProbePass::SetUp();
    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
    out_ = std::tmpfile();
    ASSERT_NE(out_, nullptr);
    ASSERT_EQ(::pipe(keys_), 0);
    in_ = ::fdopen(keys_[0], "r");
    ASSERT_NE(in_, nullptr);
    use_env(FALSE);
    screen_ = newterm("xterm", out_, in_);
    ASSERT_NE(screen_, nullptr);
    set_term(screen_);
    set_escdelay(10);
    win_ = newwin(24, 80, 0, 0);
    ASSERT_NE(win_, nullptr);
    winitscrio(win_);
    ProbeHooks hooks;
    hooks.models = model_list_of(kModels);
    hooks.fill_port = hook_fill_port;
    hooks.fill_ups_rec = hook_fill_ups_rec;
    hooks.set_event_defaults = hook_events;
    set_probe_hooks(hooks);
    g_applied = {};
  }
  void TearDown() override {
    set_probe_hooks(ProbeHooks{});
    language = 0;
    if (win_ != nullptr) delwin(win_);
    if (screen_ != nullptr) {
      endwin();
      delscreen(screen_);
    }
    if (keys_[1] >= 0) ::close(keys_[1]);
    if (in_ != nullptr) std::fclose(in_);
    if (out_ != nullptr) std::fclose(out_);
    std::setlocale(LC_ALL, "C");
  }
  // Keys the dialogs will read; the pipe is then closed, so a dialog that
  // wants more reads the end of input (which curses' reader gives as Escape).
  void type(const std::string& keys) {
    ASSERT_EQ(::write(keys_[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    ::close(keys_[1]);
    keys_[1] = -1;
  }
  int run() { return show_probe_win(win_, "ups.cfg", attr_dkl, "messages.dat", root_.settings(kQuickTimeout), 0); }
  std::string written() {
    std::fflush(out_);
    std::string s;
    std::rewind(out_);
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, out_)) > 0;) s.append(buf, n);
    return s;
  }
  bool shown(const std::string& text) { return written().find(text) != std::string::npos; }

  FILE* out_ = nullptr;
  FILE* in_ = nullptr;
  int keys_[2] = {-1, -1};
  SCREEN* screen_ = nullptr;
  WINDOW* win_ = nullptr;
};

TEST_F(ProbeScreen, FoundAndConfirmed) {
  fake("ttyS1", {"--model=K-PWRG3000"});
  type("x\r");  // other keys are ignored
  EXPECT_EQ(run(), kProbeApplied);
  const std::string device = root_.dev("ttyS1");
  EXPECT_EQ(g_applied.calls, (std::vector<std::string>{"fill_port KORU G 3000 " + device,
                                                       "fill_ups_rec KORU G 3000", "events KORU G 3000"}));
  EXPECT_TRUE(shown(root_.dev("ttyS0") + ":The port is being checked...."));
  EXPECT_TRUE(shown("The following UPS models and the communication ports were detected."));
  EXPECT_TRUE(shown("Is this configuration OK ?"));
  EXPECT_TRUE(shown("UPS Type:"));
  EXPECT_TRUE(shown("KORU G 3000"));
  EXPECT_TRUE(shown(device));
  EXPECT_TRUE(shown("<ENTER>=OK"));
  EXPECT_TRUE(shown("<ESC>=CANCEL"));
  EXPECT_FALSE(shown(root_.dev("ttyS2")));  // the pass stopped at the match
}

TEST_F(ProbeScreen, FoundAndRefusedChangesNothing) {
  fake("ttyS0", {"--model=ABC"});
  type("\x1b\r");  // Escape decides; the Enter after it is never read
  EXPECT_EQ(run(), kProbeRefused);
  EXPECT_TRUE(g_applied.calls.empty());
}

TEST_F(ProbeScreen, NotFoundMenu) {
  struct Case {
    const char* name;
    const char* keys;
    int result;
  };
  const Case cases[] = {
      {"probe again", "\r", kProbeAgain},
      {"manual", nullptr, kProbeManual},  // Down, Enter
      {"escape", "\x1b", kProbeManual},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    // The terminal's own Down key sequence, as keypad mode decodes it.
    const char* down = tigetstr(const_cast<char*>("kcud1"));
    ASSERT_TRUE(down != nullptr && down != reinterpret_cast<char*>(-1));
    type(c.keys != nullptr ? c.keys : std::string(down) + "\r");
    EXPECT_EQ(run(), c.result);
    EXPECT_TRUE(g_applied.calls.empty());
    EXPECT_TRUE(shown("Voltrana was not able to be detected from the communication port."));
    EXPECT_TRUE(shown("The UPS model and the communication port are set manually"));
    EXPECT_TRUE(shown(root_.dev("ttyS3") + ":The port is being checked...."));
  }
}

TEST_F(ProbeScreen, JapaneseTexts) {
  language = 1;
  type("\x1b");
  EXPECT_EQ(run(), kProbeManual);
  EXPECT_TRUE(shown(root_.dev("ttyS0") + ":ポートをチェックしています...."));
  EXPECT_TRUE(shown("手動でUPS型式と通信ポートを設定する"));
}

}  // namespace
