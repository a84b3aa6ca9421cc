// The serial port probe: device texts, result texts, the raw line mode, the
// device and lock checks, and probe_port against the simulated UPS on a
// real pseudo-terminal.
#include "unixtools/portprobe.h"

#include "tests/unixtools/fakeups_client.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int kQuickTimeout = 1;  // tenths of a second: keeps silent ports quick

std::string own_pid() { return std::to_string(::getpid()); }

// ---- device texts and result texts ----

TEST(DeviceText, SplitsDeviceDirectoryAndName) {
  struct Case {
    const char* name;
    const char* text;
    int path_ok;
    const char* path;
    int device_ok;
    const char* device;
  };
  const Case cases[] = {
      {"null is the default text", nullptr, 1, "/dev/", 1, "ttyS0"},
      {"other port and mode", "/dev/ttyS1:9600,N,8,1", 1, "/dev/", 1, "ttyS1"},
      {"no mode part", "/usr/dev/tty00", 1, "/usr/dev/", 1, "tty00"},
      {"slash in the mode part is ignored", "/dev/ttyS2:a/b", 1, "/dev/", 1, "ttyS2"},
      {"no directory", "ttyS3:2400,n,8,1", 0, "", 1, "ttyS3"},
      {"directory only", "/dev/:2400", 1, "/dev/", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char dst[64] = "x";
    EXPECT_EQ(get_device_path(dst, sizeof dst, c.text), c.path_ok);
    EXPECT_STREQ(dst, c.path);
    std::strcpy(dst, "x");
    EXPECT_EQ(get_device(dst, sizeof dst, c.text), c.device_ok);
    EXPECT_STREQ(dst, c.device);
  }
}

TEST(DeviceText, DefaultDeviceAndCapacity) {
  char dst[11];  // "/dev/ttyS0" needs exactly 11 bytes
  EXPECT_EQ(get_default_device(dst, sizeof dst), 1);
  EXPECT_STREQ(dst, "/dev/ttyS0");
  // One byte short: nothing rather than a cut path that names another device.
  EXPECT_EQ(get_default_device(dst, sizeof dst - 1), 0);
  EXPECT_STREQ(dst, "");
  char small[5];
  EXPECT_EQ(get_device_path(small, sizeof small, nullptr), 0);
  EXPECT_STREQ(small, "");
  char fits[6];
  EXPECT_EQ(get_device_path(fits, sizeof fits, nullptr), 1);
  EXPECT_STREQ(fits, "/dev/");
}

TEST(ResultText, AppendsWholeTextsWhileTheyFit) {
  char buf[16];
  EXPECT_EQ(build_ret_str(buf, sizeof buf, {"stat", "(): ", "gone"}), 12u);
  EXPECT_STREQ(buf, "stat(): gone");
  // 15 characters fit; a text that would need the 16th byte is left out,
  // and so is everything after it.
  EXPECT_EQ(build_ret_str(buf, sizeof buf, {"locked to ", "12345", "6", "7"}), 15u);
  EXPECT_STREQ(buf, "locked to 12345");
  EXPECT_EQ(build_ret_str(buf, sizeof buf, {"read(): ", "No such file or directory", "x"}), 8u);
  EXPECT_STREQ(buf, "read(): ");
  EXPECT_EQ(build_ret_str(nullptr, 0, {"anything"}), 0u);
}

// ---- raw mode ----

TEST(CommMode, SetsExactlyTheProbeMode) {
  for (int fill : {0x00, 0xff}) {
    SCOPED_TRACE(fill);
    termios t;
    std::memset(&t, fill, sizeof t);
    ASSERT_EQ(set_comm_mode(&t), 1);
    EXPECT_EQ(t.c_iflag & (ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_lflag & (ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHONL | TOSTOP | IEXTEN), 0u);
    EXPECT_EQ(t.c_cflag & ~static_cast<tcflag_t>(CBAUD | CBAUDEX | CIBAUD), static_cast<tcflag_t>(CS8 | CREAD | CLOCAL));
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 10);
    EXPECT_EQ(cfgetispeed(&t), B2400);
    EXPECT_EQ(cfgetospeed(&t), B2400);
    if (fill == 0xff) {
      // Flags outside the mode are left alone.
      EXPECT_NE(t.c_iflag & IGNBRK, 0u);
      EXPECT_NE(t.c_lflag & ECHOCTL, 0u);
    }
  }
}

// ---- device and lock checks ----

class PortChecks : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(root_.ok()); }
  fakeups::ProbeRoot root_;
  char result_[128] = "";
};

TEST_F(PortChecks, DeviceValidity) {
  ASSERT_TRUE(root_.make_plain_file("ttyS1"));
  ASSERT_TRUE(root_.make_link("ttyS2", "/dev/null"));
  ASSERT_TRUE(root_.make_link("ttyS3", root_.dev("nowhere")));
  struct Case {
    const char* name;
    std::string device;
    int status;
    const char* text;
  };
  const Case cases[] = {
      {"missing", root_.dev("ttyS0"), kProbeStatFailed, "stat(): No such file or directory"},
      {"regular file", root_.dev("ttyS1"), kProbeNotCharDevice, "not a character device"},
      {"directory", root_.root() + "/dev", kProbeNotCharDevice, "not a character device"},
      {"link to a character device", root_.dev("ttyS2"), kProbeOk, ""},
      {"dangling link", root_.dev("ttyS3"), kProbeStatFailed, "stat(): No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::strcpy(result_, "stale");
    EXPECT_EQ(is_device_valid(result_, sizeof result_, c.device.c_str()), c.status);
    EXPECT_STREQ(result_, c.text);
  }
}

TEST_F(PortChecks, LockFiles) {
  const std::string live = own_pid();
  const std::string gone = std::to_string(fakeups::unused_pid());
  struct Case {
    const char* name;
    std::string content;
    int status;
    std::string text;
  };
  const Case cases[] = {
      {"running process, UUCP text form", "     " + live + "\n", kProbeLocked, "locked to " + live},
      {"running process after other text", "pid=" + live + " tty", kProbeLocked, "locked to " + live},
      {"finished process", "    " + gone + "\n", kProbeOk, ""},
      {"no digits at all", "locked by someone\n", kProbeOk, ""},
      {"empty file", "", kProbeOk, ""},
      {"process number 0", "0\n", kProbeOk, ""},
      {"beyond any process number", "99999999999999999999\n", kProbeOk, ""},
      {"digits past the 32 bytes read", std::string(32, ' ') + live, kProbeOk, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(root_.write_lock("ttyS0", c.content));
    std::strcpy(result_, "stale");
    EXPECT_EQ(check_lockfile(result_, sizeof result_, root_.lock("ttyS0").c_str()), c.status);
    EXPECT_EQ(result_, c.text);
  }
  // No lock file: free.
  EXPECT_EQ(check_lockfile(result_, sizeof result_, root_.lock("ttyS1").c_str()), kProbeOk);
}

TEST_F(PortChecks, LockFileThatCannotBeOpenedOrRead) {
  // A directory opens but cannot be read.
  ASSERT_EQ(::mkdir(root_.lock("ttyS0").c_str(), 0700), 0);
  EXPECT_EQ(check_lockfile(result_, sizeof result_, root_.lock("ttyS0").c_str()), kProbeLockReadFailed);
  EXPECT_STREQ(result_, "read(): Is a directory");
  // A path through a file: an open error other than "does not exist".
  std::string through = root_.dev("file") + "/LCK..ttyS0";
  ASSERT_TRUE(root_.make_plain_file("file"));
  EXPECT_EQ(check_lockfile(result_, sizeof result_, through.c_str()), kProbeLockOpenFailed);
  EXPECT_STREQ(result_, "open(): Not a directory");
}

TEST_F(PortChecks, DeviceFreeLooksInTheLockDirectory) {
  ProbeSettings s = root_.settings(kQuickTimeout);
  ASSERT_TRUE(root_.write_lock("ttyS2", own_pid() + "\n"));
  EXPECT_EQ(is_device_free(result_, sizeof result_, "ttyS2", s), kProbeLocked);
  EXPECT_EQ(is_device_free(result_, sizeof result_, "ttyS1", s), kProbeOk);
}

TEST(ProbeEnvironment, RootReplacesDevAndLock) {
  ::unsetenv(kProbeRootEnv);
  ProbeSettings plain = probe_settings_from_environment();
  EXPECT_EQ(plain.dev_dir, "/dev/");
  EXPECT_EQ(plain.lock_dir, "/var/lock/");
  EXPECT_EQ(plain.read_timeout, 10);
  ::setenv(kProbeRootEnv, "", 1);
  EXPECT_EQ(probe_settings_from_environment().dev_dir, "/dev/");
  for (const char* root : {"/tmp/r", "/tmp/r/"}) {
    SCOPED_TRACE(root);
    ::setenv(kProbeRootEnv, root, 1);
    ProbeSettings s = probe_settings_from_environment();
    EXPECT_EQ(s.dev_dir, "/tmp/r/dev/");
    EXPECT_EQ(s.lock_dir, "/tmp/r/lock/");
  }
  ::unsetenv(kProbeRootEnv);
}

// ---- probe_port against the simulated UPS ----

class ProbeFake : public PortChecks {
 protected:
  // Starts a fake UPS linked as `port` with extra arguments.
  void start(const std::string& port, std::vector<std::string> args) {
    args.push_back("--link=" + root_.dev(port));
    args.push_back("--log=" + log_path());
    ASSERT_TRUE(fake_.start(args)) << "fakeups did not start";
  }
  std::string log_path() const { return root_.root() + "/queries.log"; }
  int queries() const {
    std::ifstream f(log_path());
    int n = 0;
    for (std::string line; std::getline(f, line);) ++n;
    return n;
  }
  int probe(const std::string& port, int timeout = kQuickTimeout) {
    return probe_port(result_, sizeof result_, port.c_str(), kProbeCommand, root_.settings(timeout));
  }
  fakeups::FakeUps fake_;
};

// The line settings of the slave as another user of the port sees them.
termios line_settings(const std::string& device) {
  termios t {};
  int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  EXPECT_GE(fd, 0) << device;
  if (fd >= 0) {
    EXPECT_EQ(::tcgetattr(fd, &t), 0);
    ::close(fd);
  }
  return t;
}

void expect_same_settings(const termios& a, const termios& b) {
  EXPECT_EQ(a.c_iflag, b.c_iflag);
  EXPECT_EQ(a.c_oflag, b.c_oflag);
  EXPECT_EQ(a.c_cflag, b.c_cflag);
  EXPECT_EQ(a.c_lflag, b.c_lflag);
  EXPECT_EQ(0, std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc));
  EXPECT_EQ(cfgetispeed(&a), cfgetispeed(&b));
  EXPECT_EQ(cfgetospeed(&a), cfgetospeed(&b));
}

TEST_F(ProbeFake, FoundUpsAnswersAndTheLineIsRestored) {
  start("ttyS1", {"--model=K-PWR1000"});
  termios before = line_settings(root_.dev("ttyS1"));
  ASSERT_EQ(before.c_lflag & ICANON, static_cast<tcflag_t>(ICANON));  // not already raw
  EXPECT_EQ(probe("ttyS1"), kProbeOk);
  EXPECT_STREQ(result_, "%MK-PWR1000\r");
  EXPECT_EQ(queries(), 1);
  expect_same_settings(before, line_settings(root_.dev("ttyS1")));
}

TEST_F(ProbeFake, RawModeKeepsEveryByteOfTheReply) {
  // CR stays CR (no ICRNL), XON/XOFF bytes are data (no IXON), and the read
  // ends on silence, not on a line end (no ICANON).
  start("ttyS0", {"--reply=%MAB\\r\\n\\x13\\x11 x\\x7f"});
  EXPECT_EQ(probe("ttyS0"), kProbeOk);
  EXPECT_STREQ(result_, "%MAB\r\n\x13\x11 x\x7f");
}

TEST_F(ProbeFake, ReplyIsCutAfter127Bytes) {
  start("ttyS0", {"--reply=" + std::string(200, 'Z')});
  char big[512];
  EXPECT_EQ(probe_port(big, sizeof big, "ttyS0", kProbeCommand, root_.settings(kQuickTimeout)), kProbeOk);
  EXPECT_EQ(std::string(big), std::string(kReplyMax, 'Z'));
}

TEST_F(ProbeFake, SilentAndGarbage) {
  start("ttyS0", {"--silent"});
  termios before = line_settings(root_.dev("ttyS0"));
  EXPECT_EQ(probe("ttyS0"), kProbeNoReply);
  EXPECT_STREQ(result_, "read(): Timer expired");
  EXPECT_EQ(queries(), 1);  // the command went out once
  expect_same_settings(before, line_settings(root_.dev("ttyS0")));

  fake_.stop();
  start("ttyS0", {"--garbage"});
  // Any bytes are a reply to the port layer; judging them is the model
  // matcher's part.
  EXPECT_EQ(probe("ttyS0"), kProbeOk);
  EXPECT_STREQ(result_, "?? E01 unknown command\r");
}

TEST_F(ProbeFake, DelayedAnswerWithinTheReadTimeout) {
  start("ttyS2", {"--model=ABC", "--delay=300"});
  EXPECT_EQ(probe("ttyS2", kProbeReadTimeout), kProbeOk);
  EXPECT_STREQ(result_, "%MABC\r");
}

TEST_F(ProbeFake, LateAnswerOfAnEarlierProbeIsDiscarded) {
  start("ttyS2", {"--model=ABC", "--delay=300"});
  EXPECT_EQ(probe("ttyS2"), kProbeNoReply);  // gives up after 0.1 s
  ::usleep(500 * 1000);                     // the late answer is now waiting on the line
  EXPECT_EQ(probe("ttyS2", kProbeReadTimeout), kProbeOk);
  EXPECT_STREQ(result_, "%MABC\r");  // one answer, not the stale one in front of it
}

TEST_F(ProbeFake, LockedPortIsNotTouched) {
  start("ttyS1", {"--model=ABC"});
  termios before = line_settings(root_.dev("ttyS1"));
  ASSERT_TRUE(root_.write_lock("ttyS1", "      " + std::to_string(fake_.pid()) + "\n"));
  EXPECT_EQ(probe("ttyS1"), kProbeLocked);
  EXPECT_EQ(std::string(result_), "locked to " + std::to_string(fake_.pid()));
  EXPECT_EQ(queries(), 0);
  expect_same_settings(before, line_settings(root_.dev("ttyS1")));

  // The same lock of a finished process does not keep the port.
  ASSERT_TRUE(root_.write_lock("ttyS1", "      " + std::to_string(fakeups::unused_pid()) + "\n"));
  EXPECT_EQ(probe("ttyS1"), kProbeOk);
  EXPECT_EQ(queries(), 1);
  // A lock file without a process number is no lock.
  ASSERT_TRUE(root_.write_lock("ttyS1", "LCK\n"));
  EXPECT_EQ(probe("ttyS1"), kProbeOk);
}

TEST_F(ProbeFake, PortsThatAreNoUsableLine) {
  ASSERT_TRUE(root_.make_plain_file("ttyS1"));
  ASSERT_TRUE(root_.make_link("ttyS2", "/dev/null"));
  struct Case {
    const char* port;
    int status;
    const char* text;
  };
  const Case cases[] = {
      {"ttyS0", kProbeStatFailed, "stat(): No such file or directory"},
      {"ttyS1", kProbeNotCharDevice, "not a character device"},
      {"ttyS2", kProbeGetAttrFailed, "tcgetattr(): Inappropriate ioctl for device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    EXPECT_EQ(probe(c.port), c.status);
    EXPECT_STREQ(result_, c.text);
  }
}

TEST_F(ProbeFake, DeviceThatCannotBeOpened) {
  // A character device node without a driver behind it.
  if (::mknod(root_.dev("ttyS3").c_str(), S_IFCHR | 0600, makedev(239, 254)) != 0)
    GTEST_SKIP() << "mknod: " << std::strerror(errno);
  EXPECT_EQ(probe("ttyS3"), kProbeOpenFailed);
  EXPECT_EQ(std::string(result_).rfind("open(): ", 0), 0u) << result_;
}

TEST_F(ProbeFake, DeviceNameTooLong) {
  ProbeSettings s = root_.settings(kQuickTimeout);
  s.dev_dir = "/" + std::string(kDeviceNameMax - 7, 'd') + "/";  // with "ttyS0": 512 bytes
  std::strcpy(result_, "stale");
  EXPECT_EQ(probe_port(result_, sizeof result_, "ttyS0", kProbeCommand, s), kProbeNoMemory);
  EXPECT_STREQ(result_, "");
  s.dev_dir.erase(1, 1);  // 511 bytes: examined (and missing)
  EXPECT_EQ(probe_port(result_, sizeof result_, "ttyS0", kProbeCommand, s), kProbeStatFailed);
}

TEST_F(ProbeFake, NormalEntryPointFollowsTheProbeRoot) {
  start("ttyS3", {"--model=K-PWR G3000"});
  ::setenv(kProbeRootEnv, root_.root().c_str(), 1);
  // The full one-second read timeout of the real probe.
  EXPECT_EQ(probe_port(result_, sizeof result_, "ttyS3", kProbeCommand), kProbeOk);
  ::unsetenv(kProbeRootEnv);
  EXPECT_STREQ(result_, "%MK-PWR G3000\r");
}

}  // namespace
