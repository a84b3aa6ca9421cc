// Configuration translation: whole files both ways against fixtures, the
// rewrites of single keys and joblists, what a failure leaves behind, the
// mail settings, and the trace lines.
#include "netd/cfgtrans.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "netd/netlog.h"
#include "tovalu/xbounded.h"

namespace {

// PEL_SOURCE_DIR comes from the build. The trailing slash lets fixture names be appended directly.
const std::string kFixtures = std::string(PEL_SOURCE_DIR) + "/tests/netd/fixtures/cfgtrans/";

// pelmak's log paths in the test segment.
constexpr char kSegTextLog[] = "/var/log/pelmak/upslog.csv";
// The directory of this data log is where LogFileBin and DataLoggingName land on the way to Unix,
// as LogFilePaths shows.
constexpr char kSegDataLog[] = "/var/log/pelmak/data/ups_log_0412.csv";

// A missing file gives an empty string, since nothing can be read from a stream that failed to
// open.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A temporary directory per test; the verbose level is reset afterwards.
class CfgTrans : public ::testing::Test {
 protected:
  // The segment is allocated on the heap and only its two log names are filled. These names are
  // the only segment data the translations read in these tests.
  void SetUp() override {
    char templ[] = "/tmp/cfgtrans_test.XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    shm_ = std::make_unique<ups::UpsShm>();
    tovalu::copy_bounded(shm_->textlog_name, kSegTextLog);
    tovalu::copy_bounded(shm_->datalog_name, kSegDataLog);
  }
  void TearDown() override {
    // g_verbose is global, so a trace test would otherwise leave tracing on and add output to
    // later tests.
    netd::g_verbose = 0;
    // The mkdtemp name contains no quote, so wrapping it in single quotes keeps the shell command
    // intact.
    std::string cmd = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  void put(const std::string& name, const std::string& data) const {
    std::ofstream(path(name), std::ios::binary) << data;
  }
  std::string get(const std::string& name) const { return read_file(path(name)); }
  void put_fixture(const std::string& fixture, const std::string& name) const {
    std::string data = read_file(kFixtures + fixture);
    ASSERT_FALSE(data.empty()) << fixture;
    put(name, data);
  }
  // Listing the directory lets tests prove that no work file is left after a success or a failure.
  std::set<std::string> entries() const {
    std::set<std::string> names;
    if (DIR* d = opendir(dir_.c_str())) {
      while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.insert(n);
      }
      closedir(d);
    }
    return names;
  }

  // true selects the to-Windows direction. The return is 1 on success and 0 on failure, as the
  // failure tests show.
  int to_windows(const std::string& cfg) {
    put("ups.cfg", cfg);
    return transUpsCfg(true, path("ups.cfg").c_str(), path("upsnet.cfg").c_str(), shm_.get());
  }
  int to_unix(const std::string& cfg) {
    put("upsnet.cfg", cfg);
    return transUpsCfg(false, path("upsnet.cfg").c_str(), path("ups.cfg").c_str(), shm_.get());
  }

  std::string dir_;
  std::unique_ptr<ups::UpsShm> shm_;
};

// ---- Whole files ------------------------------------------------------------------

// A real-looking ups.cfg (comments, blank lines, keys no table knows, EUC-JP
// texts and joblists) becomes the Windows form byte for byte: Shift-JIS, CR LF,
// COM1, base names, the log span, events 21..23 moved down, EXECUTEH alarm
// jobs, EVENTLOG levels in English and PelmakVersion.
TEST_F(CfgTrans, UpsCfgToWindowsMatchesFixture) {
  put_fixture("ups.cfg", "ups.cfg");
  const std::string before = get("ups.cfg");
  // The source must stay byte for byte as it was, and only the two named files may remain.
  ASSERT_EQ(transUpsCfg(true, path("ups.cfg").c_str(), path("upsnet.cfg").c_str(), shm_.get()), 1);
  EXPECT_EQ(get("upsnet.cfg"), read_file(kFixtures + "upsnet_expected.cfg"));
  EXPECT_EQ(get("ups.cfg"), before);
  EXPECT_EQ(entries(), (std::set<std::string>{"ups.cfg", "upsnet.cfg"}));
}

// A client's upsnet.cfg (Shift-JIS, CR LF, COM2, a Windows path, EXECUTEH,
// Japanese EVENTLOG levels, backslashes, a Shift-JIS character whose second
// byte is a backslash, a last job without ';') replaces ups.cfg byte for byte,
// with the log files beside pelmak's, and the mail keys of upsext.cfg. The old
// file's permissions stay.
TEST_F(CfgTrans, ClientUpsnetToUnixMatchesFixture) {
  put_fixture("upsnet_client.cfg", "upsnet.cfg");
  put_fixture("upsext_client.cfg", "upsext.cfg");
  put("ups.cfg", "UpsModel=old\n");
  // Mode 0640 is set before the run so the check below can show that the replacement keeps the old
  // file's permissions.
  ASSERT_EQ(chmod(path("ups.cfg").c_str(), 0640), 0);
  ASSERT_EQ(transUpsCfg(false, path("upsnet.cfg").c_str(), path("ups.cfg").c_str(), shm_.get()), 1);
  EXPECT_EQ(get("ups.cfg"), read_file(kFixtures + "ups_from_client_expected.cfg"));
  struct stat st;
  ASSERT_EQ(stat(path("ups.cfg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(entries(), (std::set<std::string>{"ups.cfg", "upsext.cfg", "upsnet.cfg"}));
}

// ---- Single keys -------------------------------------------------------------------

TEST_F(CfgTrans, SerialDevicePort) {
  struct Case {
    const char* name;
    bool to_win;
    const char* in;
    const char* out;
  };
  // Going to Windows, a ttyS port number n becomes COM n+1, and any other device takes its last
  // digit plus one, so ttyUSB1 becomes COM2. COM0 and values with no digit or no usable colon are
  // left as they are.
  const Case cases[] = {
      {"first port", true, "/dev/ttyS0:2400,n,8,1", "COM1:2400,n,8,1"},
      {"back", false, "COM1:2400,n,8,1", "/dev/ttyS0:2400,n,8,1"},
      {"ninth unix port", true, "/dev/ttyS9:9600,n,8,1", "COM10:9600,n,8,1"},
      {"two-digit COM", false, "COM10:9600,n,8,1", "/dev/ttyS9:9600,n,8,1"},
      {"other unix device", true, "/dev/ttyUSB1:2400,n,8,1", "COM2:2400,n,8,1"},
      {"COM0 has no unix port", false, "COM0:2400,n,8,1", "COM0:2400,n,8,1"},
      {"no port digit", true, "/dev/ttyS:2400", "/dev/ttyS:2400"},
      {"colon first", true, ":2400,n,8,1", ":2400,n,8,1"},
      {"no colon", true, "/dev/ttyS0", "/dev/ttyS0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = std::string("UpsModel=X\nUpsDevice=") + c.in + "\n";
    if (c.to_win) {
      ASSERT_EQ(to_windows(in), 1);
      // The Windows form has CR LF endings and gains a PelmakVersion line at the end; the Unix
      // form has neither.
      EXPECT_EQ(get("upsnet.cfg"), std::string("UpsModel=X\r\nUpsDevice=") + c.out +
                                       "\r\nPelmakVersion=5.4.00\r\n");
    } else {
      ASSERT_EQ(to_unix(in), 1);
      EXPECT_EQ(get("ups.cfg"), std::string("UpsModel=X\nUpsDevice=") + c.out + "\n");
    }
  }
}

// To Unix the log files land beside pelmak's logs; with no directory in the
// segment the base name stays alone (never "/name").
TEST_F(CfgTrans, LogFilePaths) {
  // Both a drive with a backslash path and a drive with no backslash are reduced to the base name.
  // The text log goes beside the segment's text log, and the other two go beside its data log.
  const std::string in =
      "LogFileTxt=C:\\logs\\text.csv\nLogFileBin=D:bin.dat\nDataLoggingName=data/now.csv\n";
  ASSERT_EQ(to_unix(in), 1);
  EXPECT_EQ(get("ups.cfg"),
            "LogFileTxt=/var/log/pelmak/text.csv\nLogFileBin=/var/log/pelmak/data/bin.dat\n"
            "DataLoggingName=/var/log/pelmak/data/now.csv\n");

  // With only a bare text-log name and no data log set, every file keeps just its base name.
  CfgLogPaths bare;
  bare.textlog = "upslog.csv";
  put("upsnet.cfg", in);
  ASSERT_EQ(transUpsCfg(false, path("upsnet.cfg").c_str(), path("ups.cfg").c_str(), bare), 1);
  EXPECT_EQ(get("ups.cfg"), "LogFileTxt=text.csv\nLogFileBin=bin.dat\nDataLoggingName=now.csv\n");

  // A text log at the root yields "/text.csv", with one slash and not two.
  CfgLogPaths root;
  root.textlog = "/upslog.csv";
  put("upsnet.cfg", "LogFileTxt=text.csv\n");
  ASSERT_EQ(transUpsCfg(false, path("upsnet.cfg").c_str(), path("ups.cfg").c_str(), root), 1);
  EXPECT_EQ(get("ups.cfg"), "LogFileTxt=/text.csv\n");
}

// Events 21..24 move by one unless the model is an "AD" one; to Unix each
// key takes its neighbour's value as it was before the move.
TEST_F(CfgTrans, EventKeyShift) {
  const std::string events = "Event21=a;\nEvent22=b;\nEvent23=c;\nEvent24=d;\n";
  // Going to Unix each key takes the old value of the key below it: Event22 gets a, Event23 gets b
  // and Event24 gets c, while Event21 keeps a.
  ASSERT_EQ(to_unix("UpsModel=PRO\n" + events), 1);
  EXPECT_EQ(get("ups.cfg"), "UpsModel=PRO\nEvent21=a;\nEvent22=a;\nEvent23=b;\nEvent24=c;\n");

  // Going to Windows each key takes the old value of the key above it, and Event24 keeps d.
  ASSERT_EQ(to_windows("UpsModel=PRO\n" + events), 1);
  EXPECT_EQ(get("upsnet.cfg"),
            "UpsModel=PRO\r\nEvent21=b;\r\nEvent22=c;\r\nEvent23=d;\r\nEvent24=d;\r\n"
            "PelmakVersion=5.4.00\r\n");

  // A model containing "AD" turns the shift off, so all four keys stay as they were.
  ASSERT_EQ(to_unix("UpsModel=PRO AD 3000\n" + events), 1);
  EXPECT_EQ(get("ups.cfg"), "UpsModel=PRO AD 3000\n" + events);

  // A missing neighbour moves nothing into its place.
  ASSERT_EQ(to_unix("UpsModel=PRO\nEvent22=b;\n"), 1);
  // Event22 takes nothing because Event21 is absent. Event23 gets b, and Event24 is not created
  // because Event23 did not exist before the move.
  EXPECT_EQ(get("ups.cfg"), "UpsModel=PRO\nEvent22=b;\nEvent23=b;\n");
}

// FixedDownTime follows GarUpTime to Unix, and only when GarUpTime is there;
// the log span follows its partner key the same way.
TEST_F(CfgTrans, CopiedKeysNeedTheirSource) {
  // With no GarUpTime or LogMinHours in the file, FixedDownTime and LogMaxHours keep their own
  // values.
  ASSERT_EQ(to_unix("FixedDownTime=2.5\nLogMaxHours=200\n"), 1);
  EXPECT_EQ(get("ups.cfg"), "FixedDownTime=2.5\nLogMaxHours=200\n");
  ASSERT_EQ(to_unix("FixedDownTime=2.5\nGarUpTime=3.5\nLogMinHours=48\nLogMaxHours=200\n"), 1);
  EXPECT_EQ(get("ups.cfg"), "FixedDownTime=3.5\nGarUpTime=3.5\nLogMinHours=48\nLogMaxHours=48\n");
}

// ---- Joblists ----------------------------------------------------------------------

TEST(CfgTransJobs, JoblistRewrites) {
  struct Case {
    const char* name;
    bool to_win;
    std::string in;
    std::string out;
  };
  // Each pair is one level word in EUC-JP and in Shift-JIS. The expected outputs map both forms to
  // the same English level.
  const std::string warn_euc = "\xB7\xD9\xB9\xF0", warn_sjis = "\x8C\x78\x8D\x90";
  const std::string info_euc = "\xBE\xF0\xCA\xF3", info_sjis = "\x8F\xEE\x95\xF1";
  const std::string err_euc = "\xA5\xA8\xA5\xE9\xA1\xBC", err_sjis = "\x83\x47\x83\x89\x81\x5B";
  const std::string hyo_sjis = "\x95\x5C";  // a Shift-JIS character ending in 0x5C
  // Only EXECUTE jobs for alarm.bat switch form, and EVENTLOG levels become English in both
  // directions. Backslash rules apply only going to Unix: a single backslash is removed, a pair
  // stays, three become two, and a final lone backslash is dropped.
  const Case cases[] = {
      {"alarm to windows", true, "EXECUTE(\"alarm.bat\",1)O;", "EXECUTEH(\"alarm.bat\",1)O;"},
      {"alarm to unix", false, "EXECUTEH(\"alarm.bat\",\"x\")A;", "EXECUTE(\"alarm.bat\",\"x\")A;"},
      {"other programs stay", true, "EXECUTE(\"send\",\"h\",\"6003\")O;EXECUTEH(\"alarm.bat\",1)O;",
       "EXECUTE(\"send\",\"h\",\"6003\")O;EXECUTEH(\"alarm.bat\",1)O;"},
      {"every job of the list", true, "EXECUTE(\"alarm.bat\",1)O;EXECUTE(\"alarm.bat\",2)P60;",
       "EXECUTEH(\"alarm.bat\",1)O;EXECUTEH(\"alarm.bat\",2)P60;"},
      {"warning euc", true, "EVENTLOG(\"" + warn_euc + "\",100,\"t\")O;",
       "EVENTLOG(\"warning\",100,\"t\")O;"},
      {"warning sjis", true, "EVENTLOG(\"" + warn_sjis + "\",100,\"t\")O;",
       "EVENTLOG(\"warning\",100,\"t\")O;"},
      {"information both", false,
       "EVENTLOG(\"" + info_euc + "\",1,\"a\")O;EVENTLOG(\"" + info_sjis + "\",2,\"b\")O;",
       "EVENTLOG(\"information\",1,\"a\")O;EVENTLOG(\"information\",2,\"b\")O;"},
      {"error both", false, "EVENTLOG(\"" + err_euc + "\",1,\"\")O;EVENTLOG(\"" + err_sjis + "\",2,\"\")O;",
       "EVENTLOG(\"error\",1,\"\")O;EVENTLOG(\"error\",2,\"\")O;"},
      {"word in the text only", true, "LOGMSG(\"" + warn_euc + "\")O;", "LOGMSG(\"" + warn_euc + "\")O;"},
      {"last job without ';' kept", true, "LOGMSG(\"a\")O;EXECUTE(\"alarm.bat\",1)O",
       "LOGMSG(\"a\")O;EXECUTEH(\"alarm.bat\",1)O"},
      {"windows line end kept", true, "LOGMSG(\"a\")O;\r", "LOGMSG(\"a\")O;\r"},
      {"single backslash goes", false, "EXECUTE(\"C:\\ups\\a.bat\",\"\")O;",
       "EXECUTE(\"C:upsa.bat\",\"\")O;"},
      {"double backslash stays", false, "EXECUTE(\"a\\\\b\",\"\\\\\\\\\")O;",
       "EXECUTE(\"a\\\\b\",\"\\\\\\\\\")O;"},
      {"three make two", false, "LOGMSG(\"a\\\\\\b\")O;", "LOGMSG(\"a\\\\b\")O;"},
      {"backslash at the end", false, "LOGMSG(\"a\")O;\\", "LOGMSG(\"a\")O;"},
      {"sjis second byte stays", false, "LOGMSG(\"" + hyo_sjis + "\\x\")O;",
       "LOGMSG(\"" + hyo_sjis + "x\")O;"},
      {"backslashes stay to windows", true, "LOGMSG(\"a\\b\")O;", "LOGMSG(\"a\\b\")O;"},
      {"empty", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // trans_event_joblist works on a single value with no files, so these cases need no fixture.
    EXPECT_EQ(netd::trans_event_joblist(c.to_win, c.in), c.out);
  }
}

// Only Event0..Event98 are rewritten; a line longer than the profile library
// reads at once is left whole rather than split.
TEST_F(CfgTrans, EventKeyRangeAndLongLines) {
  // The long list is at least 1100 characters, and Event7 comes back unchanged, still in its
  // EXECUTEH form. Event99 is outside the rewritten range and also stays EXECUTEH.
  const std::string job = "EXECUTEH(\"alarm.bat\",1)O;";
  std::string longlist;
  while (longlist.size() < 1100) longlist += job;
  ASSERT_EQ(to_unix("Event0=" + job + "\nEvent98=" + job + "\nEvent99=" + job + "\nEvent7=" +
                    longlist + "\n"),
            1);
  const std::string unix_job = "EXECUTE(\"alarm.bat\",1)O;";
  EXPECT_EQ(get("ups.cfg"), "Event0=" + unix_job + "\nEvent98=" + unix_job + "\nEvent99=" + job +
                                "\nEvent7=" + longlist + "\n");
}

// ---- Failures ----------------------------------------------------------------------

// A failed translation leaves the destination as it was and no work file.
TEST_F(CfgTrans, FailureLeavesDestination) {
  put("ups.cfg", "UpsModel=keep\n");
  // A missing source and an empty source both return 0 and leave the destination's content
  // unchanged.
  EXPECT_EQ(transUpsCfg(false, path("missing.cfg").c_str(), path("ups.cfg").c_str(), shm_.get()), 0);
  EXPECT_EQ(get("ups.cfg"), "UpsModel=keep\n");
  put("upsnet.cfg", "");
  EXPECT_EQ(transUpsCfg(false, path("upsnet.cfg").c_str(), path("ups.cfg").c_str(), shm_.get()), 0);
  EXPECT_EQ(get("ups.cfg"), "UpsModel=keep\n");
  // No work file may remain after either failure.
  EXPECT_EQ(entries(), (std::set<std::string>{"ups.cfg", "upsnet.cfg"}));
}

// The copy succeeds but the work file cannot be opened as a profile (its name
// is longer than profiles take): the destination is still the old file.
TEST_F(CfgTrans, FailureAfterTheCopyLeavesDestination) {
  std::string deep = dir_;
  // From the 25-character temporary name, thirteen 17-character levels give 246 characters. The
  // destination path is then 254 characters, within the limit, while adding the 18-character
  // work-file name gives 264.
  while (deep.size() < 236) {
    deep += "/dddddddddddddddd";
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
  }
  const std::string dst = deep + "/ups.cfg";
  ASSERT_LE(dst.size(), 255u);
  // These two checks ensure that the copy can be made but the profile open afterwards must fail,
  // whatever the temporary name's length.
  ASSERT_GT(deep.size() + std::string("/nettmp_XXXXXX.cfg").size(), 255u);
  std::ofstream(dst, std::ios::binary) << "UpsModel=keep\n";
  put("upsnet.cfg", "UpsModel=new\n");
  EXPECT_EQ(transUpsCfg(false, path("upsnet.cfg").c_str(), dst.c_str(), shm_.get()), 0);
  EXPECT_EQ(read_file(dst), "UpsModel=keep\n");
  DIR* d = opendir(deep.c_str());
  ASSERT_NE(d, nullptr);
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) names.emplace_back(e->d_name);
  closedir(d);
  // Three entries prove that the work file was removed after the failure.
  EXPECT_EQ(names.size(), 3u);  // ".", ".." and ups.cfg
}

// ---- Mail settings -----------------------------------------------------------------

TEST_F(CfgTrans, ExtCfgToWindows) {
  // %s takes the MailEnableFlag value of each case, filled in by snprintf into a 512-byte buffer.
  const std::string cfg =
      "UpsModel=X\nMailEnableFlag=%s\nMailFromAddr=ups@example.com\nSmtpHost=mail.example.com\n"
      "SmtpUser=admin\nSmtpPassword=pw\n";
  struct Case {
    const char* flag;
    std::string upsext;
  };
  // With the flag set, the login keys are written from SmtpUser and SmtpPassword. With "no" they
  // are left out, which also removes the old values. The rest of upsext.cfg is rewritten in full,
  // including the second section.
  const Case cases[] = {
      {"YES", "; sendox settings\n[sendox]\nAuthLogin=admin\nAuthPassword=pw\nSender=ups@example.com\n"
              "SMTP-server=mail.example.com\n\n[Linux]\nhermod=yes\n"},
      {"no", "; sendox settings\n[sendox]\nSender=ups@example.com\nSMTP-server=mail.example.com\n\n"
             "[Linux]\nhermod=yes\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag);
    char text[512];
    std::snprintf(text, sizeof text, cfg.c_str(), c.flag);
    put("ups.cfg", text);
    put("upsext.cfg", "; sendox settings\n[sendox]\nAuthLogin=old\nAuthPassword=old\n");
    ASSERT_EQ(transExtCfg(true, path("ups.cfg").c_str(), path("upsext.cfg").c_str()), 1);
    EXPECT_EQ(get("upsext.cfg"), c.upsext);
    EXPECT_EQ(entries(), (std::set<std::string>{"ups.cfg", "upsext.cfg"}));
  }
}

// To Unix the password decides MailEnableFlag; keys the client left out stay.
TEST_F(CfgTrans, ExtCfgToUnix) {
  put("ups.cfg", "UpsModel=X\nMailFromAddr=old@example.com\nMailSubject=UPS\n");
  put_fixture("upsext_client.cfg", "upsext.cfg");
  ASSERT_EQ(transExtCfg(false, path("upsext.cfg").c_str(), path("ups.cfg").c_str()), 1);
  // Keys the fixture supplies are overwritten, MailSubject is kept, and the new keys are appended
  // in this order.
  EXPECT_EQ(get("ups.cfg"),
            "UpsModel=X\nMailFromAddr=alerts@example.co.jp\nMailSubject=UPS\n"
            "SmtpHost=smtp.example.co.jp\nSmtpUser=alerts\nSmtpPassword=pa55word\nMailEnableFlag=yes\n");

  put("ups.cfg", "UpsModel=X\nSmtpHost=keep.example.com\n");
  put("upsext.cfg", "[sendox]\r\nAuthLogin=alerts\r\n");
  ASSERT_EQ(transExtCfg(false, path("upsext.cfg").c_str(), path("ups.cfg").c_str()), 1);
  // With no AuthPassword key at all, SmtpPassword is not written, SmtpHost keeps its value, and
  // MailEnableFlag ends up yes.
  EXPECT_EQ(get("ups.cfg"), "UpsModel=X\nSmtpHost=keep.example.com\nSmtpUser=alerts\nMailEnableFlag=yes\n");

  put("upsext.cfg", "[sendox]\r\nAuthLogin=alerts\r\nAuthPassword=\r\n");
  ASSERT_EQ(transExtCfg(false, path("upsext.cfg").c_str(), path("ups.cfg").c_str()), 1);
  // An empty AuthPassword turns MailEnableFlag to no.
  EXPECT_EQ(get("ups.cfg"), "UpsModel=X\nSmtpHost=keep.example.com\nSmtpUser=alerts\nMailEnableFlag=no\n");
  EXPECT_EQ(entries(), (std::set<std::string>{"ups.cfg", "upsext.cfg"}));
}

// A destination that cannot be opened (here a directory) is left in place: it
// may be the only copy of ups.cfg.
TEST_F(CfgTrans, ExtCfgUnopenableDestinationKept) {
  // A directory at the destination cannot be opened as a file, so the call returns 0 and the
  // directory must still be there.
  ASSERT_EQ(mkdir(path("ups.cfg").c_str(), 0700), 0);
  put("upsext.cfg", "[sendox]\nSender=a@b\n");
  EXPECT_EQ(transExtCfg(false, path("upsext.cfg").c_str(), path("ups.cfg").c_str()), 0);
  struct stat st;
  ASSERT_EQ(stat(path("ups.cfg").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(entries(), (std::set<std::string>{"ups.cfg", "upsext.cfg"}));
}

// copyExt2UpsCfg works on the files of the working directory; a key missing in
// upsext.cfg removes its counterpart.
TEST_F(CfgTrans, CopyExtToUpsCfgInWorkingDirectory) {
  put("ups.cfg", "UpsModel=X\nSmtpUser=old\nSmtpPassword=old\nMailEnableFlag=yes\n");
  put("upsext.cfg", "[sendox]\r\nSender=a@example.com\r\nMailEnableFlag=yes\r\n");
  char* cwd = getcwd(nullptr, 0);
  ASSERT_NE(cwd, nullptr);
  // copyExt2UpsCfg takes no paths, so the test moves into the temporary directory. It changes back
  // before checking the result so later tests keep their original working directory.
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  const int r = copyExt2UpsCfg();
  EXPECT_EQ(chdir(cwd), 0);
  std::free(cwd);
  EXPECT_EQ(r, 1);
  // SmtpUser and SmtpPassword are removed because upsext.cfg has no login keys. The flag ends at
  // no even though upsext.cfg says yes, and MailFromAddr comes from Sender.
  EXPECT_EQ(get("ups.cfg"), "UpsModel=X\nMailEnableFlag=no\nMailFromAddr=a@example.com\n");

  ASSERT_EQ(remove(path("upsext.cfg").c_str()), 0);
  // A missing upsext.cfg returns 0 and leaves ups.cfg as the first call wrote it.
  EXPECT_EQ(netd::copy_ext_to_ups_cfg(path("upsext.cfg").c_str(), path("ups.cfg").c_str()), 0);
  EXPECT_EQ(get("ups.cfg"), "UpsModel=X\nMailEnableFlag=no\nMailFromAddr=a@example.com\n");
}

// ---- Trace lines -------------------------------------------------------------------

// Lines of the conversion library (###...) are its own; the rest is ours.
std::string without_conversion_lines(const std::string& out) {
  std::istringstream in(out);
  std::string line, kept;
  while (std::getline(in, line)) {
    // rfind with position 0 matches only at the start of the line, so it tests whether the line
    // begins with "###".
    if (line.rfind("###", 0) != 0) kept += line + "\n";
  }
  return kept;
}

std::string event_gets(int from, int to) {
  std::string s;
  // An absent key is traced as result 0 with an empty value.
  for (int n = from; n <= to; ++n) s += "0 GetString(Event" + std::to_string(n) + ",)\n";
  return s;
}

TEST_F(CfgTrans, TraceLinesToWindows) {
  // The "AD" model turns off the Event21 to Event24 shift, so the trace shows only reads for those
  // keys.
  put("ups.cfg", "UpsModel=PRO AD\nUpsDevice=/dev/ttyS1:2400\nLogFileTxt=/a/t.csv\nLogMaxHours=9\n"
                 "Event1=EVENTLOG(\"\xB7\xD9\xB9\xF0\",1,\"x\")O;\n");
  // Any level up to 10 is enough here, because TearDown resets it to 0.
  netd::g_verbose = 10;
  testing::internal::CaptureStdout();
  const int r = transUpsCfg(true, path("ups.cfg").c_str(), path("upsnet.cfg").c_str(), shm_.get());
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(r, 1);
  const std::string src = path("ups.cfg"), dst = path("upsnet.cfg");
  // After the key-code copy into the destination, values read back end in \r and the Event1 level
  // appears in Shift-JIS. All later edits therefore work on the already converted file, and
  // LogMaxHours is copied into LogMinHours.
  EXPECT_EQ(without_conversion_lines(out),
            "========> transUpsCfg(" + src + " -> " + dst + ") nach Windows\n"
            "transKeyCode...into " + dst + "\n"
            "bToWin: 113 copy(" + src + "," + dst + ")\n"
            "1 OpenProfile(" + dst + ")\n"
            "transPelmakVersion...\n"
            "1 SetString(PelmakVersion,5.4.00\r)\n"
            "transDevice...\n"
            "1 GetString(UpsDevice,/dev/ttyS1:2400\r)\n"
            "...Found ':'\n"
            "1 SetString(UpsDevice,COM2:2400\r)\n"
            "transLogFileText...\n"
            "1 GetString(LogFileTxt,/a/t.csv\r)\n"
            "1 SetString(LogFileTxt,t.csv\r)\n"
            "transLogFileData...\n"
            "0 GetString(LogFileBin,)\n"
            "transLogFileCVS...\n"
            "0 GetString(DataLoggingName,)\n"
            "1 GetString(UpsModel,PRO AD\r)\n"
            "1 GetString(LogMaxHours,9\r)\n"
            "1 SetString(LogMinHours,9\r)\n"
            "transEVENT_JOB\n" +
                event_gets(0, 0) +
                "1 GetString(Event1,EVENTLOG(\"\x8C\x78\x8D\x90\",1,\"x\")O;\r)\n"
                "1 SetString(Event1,EVENTLOG(\"warning\",1,\"x\")O;\r)\n" +
                event_gets(2, 98) + "1 CloseProfile()\n");
}

TEST_F(CfgTrans, TraceLinesOfTheMailSettings) {
  put("ups.cfg", "UpsModel=X\n");
  put("upsext.cfg", "[sendox]\nAuthLogin=u\nAuthPassword=p\n");
  netd::g_verbose = 10;
  testing::internal::CaptureStdout();
  const int r = netd::copy_ext_to_ups_cfg(path("upsext.cfg").c_str(), path("ups.cfg").c_str());
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(r, 1);
  // The trace follows the order of the work: open both profiles, read the old flag, then copy
  // sender, host, user and password, and finally set MailEnableFlag.
  EXPECT_EQ(out,
            "copyExt2UpsCfg !!!!\n"
            "1 OpenProfileSrc(" + path("upsext.cfg") + ")\n"
            "1 OpenProfileDst(" + path("ups.cfg") + ")\n"
            "0 GetString(MailEnableFlag,)\n"
            "smtpAuth(0)\n"
            "transSmtpFrom...\n"
            "0 GetString(Sender,)\n"
            "0 SetString(MailFromAddr,)\n"
            "transSmtpHost...\n"
            "0 GetString(SMTP-server,)\n"
            "0 SetString(SmtpHost,)\n"
            "transSmtpUser...\n"
            "1 GetString(AuthLogin,u)\n"
            "1 SetString(SmtpUser,u)\n"
            "transSmtpPass...\n"
            "1 GetString(AuthPassword,p)\n"
            "1 SetString(SmtpPassword,p)\n"
            "smtpAuth(1)\n"
            "1 SetString(MailEnableFlag,yes)\n"
            "1 CloseProfileSrc()\n"
            "1 CloseProfileDst()\n");
}

TEST_F(CfgTrans, NoTraceAtLevelZero) {
  put("ups.cfg", "UpsModel=X\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(transUpsCfg(true, path("ups.cfg").c_str(), path("upsnet.cfg").c_str(), shm_.get()), 1);
  // At the default level 0 a successful translation prints nothing, not even the conversion
  // library's lines.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
