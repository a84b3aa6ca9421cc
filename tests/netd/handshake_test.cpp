// Request handshake and UPS command handlers against a segment in shared
// memory, with a forked stand-in for pelmak that answers SIGUSR1 the way the
// monitoring daemon does: it records what it was asked, writes its results,
// sets the result flag and FUNC_STAT_COMMAND_READY.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "netd/dispatch.h"
#include "netd/handshake.h"
#include "netd/netlock.h"
#include "netd/networds.h"
#include "netd/shmlink.h"
#include "netd/upscmds.h"
#include "tovalu/xbounded.h"

namespace {

using ups::UpsShm;

// What the stand-in saw when it was woken.
struct Seen {
  // Counts the SIGUSR1 deliveries the child has handled. The tests compare it with the number of
  // requests that should have reached pelmak, and a count of 0 shows that no request woke it.
  int wakeups;
  std::int32_t status;
  std::int32_t value_id, command, arg1, arg2;
  std::int16_t info_request;
  // The extra byte is zeroed in SetUp, so a copy of a completely full request field can still be
  // read as a C string by EXPECT_STREQ and std::string.
  char request_text[ups::kRequestTextSize + 1];
};

// Both parts sit in one MAP_SHARED mapping, so writes made by the forked child after fork() are
// visible to the test process, and the reverse.
struct Shared {
  UpsShm shm;
  Seen seen;
};

// kAnswers writes the results with result_flag 1. kRefuses writes the same results with
// result_flag 0. kNeverAnswers only records the request and leaves the status word as the
// requester set it, so the requester times out.
enum class Pelmak { kAnswers, kRefuses, kNeverAnswers };

// Set as the handshake wait limit in SetUp. The timing tests check the elapsed time against this
// value.
constexpr long kShortWaitMs = 300;

long now_ms() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  // CLOCK_MONOTONIC does not jump when the wall clock is changed. Seconds times 1000 plus
  // nanoseconds divided by 1e6 gives milliseconds.
  return static_cast<long>(ts.tv_sec) * 1000L + ts.tv_nsec / 1000000L;
}

class Handshake : public ::testing::Test {
 protected:
  void SetUp() override {
    // The mapping is anonymous and shared, so it needs no file or key and is inherited by every
    // fork().
    void* mem = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
                       -1, 0);
    ASSERT_NE(mem, MAP_FAILED);
    sh_ = static_cast<Shared*>(mem);
    // Zeroing makes wakeups start at 0 and leaves every text field of the segment empty and
    // terminated.
    std::memset(sh_, 0, sizeof *sh_);
    shm().Status = ups::FUNC_STAT_OK;
    shm().ups_connected = 1;
    // Points the netd code at this mapping instead of a real segment, so the request functions
    // read and write sh_->shm.
    netd::shm_set_address_for_test(&shm());
    netd::handshake_set_wait_ms(kShortWaitMs);
  }
  void TearDown() override {
    // Ends the child before the netd hooks are reset and the mapping is removed.
    stop_pelmak();
    netd::handshake_set_wait_ms(0);
    netd::shm_set_address_for_test(nullptr);
    ::munmap(sh_, sizeof(Shared));
  }

  UpsShm& shm() { return sh_->shm; }
  Seen& seen() { return sh_->seen; }

  // Forks the stand-in; its pid goes into the segment.
  void start_pelmak(Pelmak mode) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR1);
    sigaddset(&set, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &set, nullptr);  // no signal is lost before sigwait
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // Only the child runs this loop. _exit leaves without running the test process's atexit
    // handlers or flushing its streams a second time.
    if (pid == 0) {
      for (;;) {
        int sig = 0;
        ::sigwait(&set, &sig);
        if (sig == SIGTERM) ::_exit(0);
        answer(mode);
      }
    }
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    pelmak_ = pid;
    // The request functions send SIGUSR1 to the pid stored in the segment.
    shm().pelmak_pid = pid;
  }

  void stop_pelmak() {
    // A test that never called start_pelmak has nothing to stop.
    if (pelmak_ <= 0) return;
    ::kill(pelmak_, SIGTERM);
    ::waitpid(pelmak_, nullptr, 0);
    pelmak_ = 0;
  }

  // The stand-in's answer to one wake-up.
  void answer(Pelmak mode) {
    Seen& s = seen();
    UpsShm& m = shm();
    ++s.wakeups;
    // Captured before the status is set to FUNC_STAT_COMMAND_READY below, so this field shows the
    // request code the requester wrote.
    s.status = ups::shm_status(m);
    s.value_id = m.value_id;
    s.command = m.command;
    s.arg1 = m.arg1;
    s.arg2 = m.arg2;
    s.info_request = m.info_request;
    std::memcpy(s.request_text, m.request_text, sizeof m.request_text);
    // Returning here leaves the status word unchanged, so the requester sees no answer until its
    // wait runs out.
    if (mode == Pelmak::kNeverAnswers) return;
    m.result_code = 7;
    m.result_value = 27.25;
    m.test_result = -3;
    m.test_detail1 = 0xBEEF;
    m.test_detail2 = 0x12345678;
    // The reply has no terminator inside the field, which tests that readers stop at the field's
    // capacity.
    std::memset(m.reply_text, 'r', sizeof m.reply_text);  // no zero byte at all
    m.reply_text[0] = 'R';
    ups::shm_store(m.result_flag, mode == Pelmak::kAnswers ? 1 : 0);
    // The status is set last. The requester treats FUNC_STAT_COMMAND_READY as the signal that all
    // the result fields are in place, so setting it earlier could expose half-written results.
    ups::shm_set_status(m, ups::FUNC_STAT_COMMAND_READY);
  }

  Shared* sh_ = nullptr;
  pid_t pelmak_ = 0;
};

// Every request function writes its own fields and request code, and takes
// its own results.
TEST_F(Handshake, EachRequestWritesItsFieldsAndTakesItsResults) {
  start_pelmak(Pelmak::kAnswers);
  // Matches reply_text as answer() fills it, read up to the whole field.
  const std::string full_reply = "R" + std::string(ups::kReplyTextSize - 1, 'r');

  // Each call below overwrites seen(), so every block checks its own request just after making it.
  ASSERT_EQ(RemoteUpsIsTestDone(3), 1);
  EXPECT_EQ(seen().status, ups::FUNC_STAT_TEST_DONE);
  EXPECT_EQ(seen().command, 3);

  std::uint16_t code = 0;
  double value = 0;
  ASSERT_EQ(RemoteUpsRequest(2053, &code, &value), 1);
  EXPECT_EQ(seen().status, ups::FUNC_STAT_GET_VALUE);
  EXPECT_EQ(seen().value_id, 2053);
  EXPECT_EQ(code, 7);
  EXPECT_DOUBLE_EQ(value, 27.25);

  ASSERT_EQ(RemoteCommand(ups::FUNC_STAT_TIMED_COMMAND, 517, 5, -9), 1);
  EXPECT_EQ(seen().status, ups::FUNC_STAT_TIMED_COMMAND);
  EXPECT_EQ(seen().command, 517);
  EXPECT_EQ(seen().arg1, 5);
  EXPECT_EQ(seen().arg2, -9);

  // Arguments beyond 32 bits saturate instead of wrapping.
  ASSERT_EQ(RemoteCommand(ups::FUNC_STAT_TIMED_COMMAND, 517, 0x100000005L, -0x100000005L), 1);
  EXPECT_EQ(seen().arg1, INT32_MAX);
  EXPECT_EQ(seen().arg2, INT32_MIN);

  // A UPS command is not sent under its own code. It becomes an extended-function text request,
  // and the command number 2000 is also stored in the command field.
  ASSERT_EQ(RemoteCommand(ups::FUNC_STAT_UPS_COMMAND, netd::kCmdSwitchOutlet, 3, 1), 1);
  EXPECT_EQ(seen().status, ups::FUNC_STAT_EXT_FUNCTION);
  EXPECT_STREQ(seen().request_text, "WINCLIENT 12274 UPS_EXE_COMMAND [2000] [3 1]");
  EXPECT_EQ(seen().command, 2000);

  // Preset to a nonzero value to show that request 203 clears info_request before waking pelmak.
  shm().info_request = 99;
  std::string text;
  std::size_t len = 0;
  ASSERT_EQ(RemoteExtCommand(203, &text, &len), 1);
  EXPECT_EQ(seen().status, ups::FUNC_STAT_GET_INFO);
  EXPECT_EQ(seen().command, 203);
  EXPECT_EQ(seen().info_request, 0);
  EXPECT_EQ(text, full_reply);  // read up to the field's capacity
  EXPECT_EQ(len, full_reply.size());

  std::int32_t result = 0;
  std::uint16_t d1 = 0, d2 = 0;
  ASSERT_EQ(RemoteGetUpsTestResults(2, &result, &d1, &d2), 1);
  EXPECT_EQ(seen().status, ups::FUNC_STAT_GET_TESTRESULT);
  EXPECT_EQ(seen().command, 2);
  EXPECT_EQ(result, -3);
  EXPECT_EQ(d1, 0xBEEF);
  EXPECT_EQ(d2, 0x5678);  // low 16 bits

  // The request is cut to one byte less than the field, which keeps room for the terminator.
  const std::string line(600, 'x');  // longer than the request text field
  ASSERT_EQ(RemoteExtFunc(line, &text), 1);
  EXPECT_EQ(seen().status, ups::FUNC_STAT_EXT_FUNCTION);
  EXPECT_EQ(std::string(seen().request_text), line.substr(0, ups::kRequestTextSize - 1));
  EXPECT_EQ(text, full_reply);

  ASSERT_EQ(RemoteGetExtValue("WINCLIENT 1 UPS_GET_EXTVALUE [battvolt]", &text), 1);
  EXPECT_EQ(seen().status, ups::FUNC_STAT_GET_EXTVALUE);
  EXPECT_STREQ(seen().request_text, "WINCLIENT 1 UPS_GET_EXTVALUE [battvolt]");

  // One wake-up for each of the nine request calls above.
  EXPECT_EQ(seen().wakeups, 9);
  // After each completed request the requester returns the status word to FUNC_STAT_OK.
  EXPECT_EQ(ups::shm_status(shm()), ups::FUNC_STAT_OK);
}

// For these ids the value is read from element 0 of a per-phase array in the segment, and no
// result value from pelmak is used. element 0 is read while phase_count is greater than zero.
TEST_F(Handshake, PerPhaseValuesComeFromTheirArrays) {
  start_pelmak(Pelmak::kAnswers);
  struct Case {
    int id;
    ups::RawDouble* array;
  } cases[] = {
      {2049, shm().inputvolt},
      {2065, shm().outputpower},
      {2066, shm().inputfreq},
      {2067, shm().outputfreq},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    c.array[0].set(c.id + 0.5);
    c.array[1].set(-1.0);
    shm().phase_count = 2;
    double v = 0;
    ASSERT_EQ(RemoteUpsRequest(c.id, nullptr, &v), 1);
    EXPECT_DOUBLE_EQ(v, c.id + 0.5);
    shm().phase_count = 0;  // no valid element: 0, not a stale one
    ASSERT_EQ(RemoteUpsRequest(c.id, nullptr, &v), 1);
    EXPECT_DOUBLE_EQ(v, 0.0);
  }
}

// A refusal is shown only by result_flag 0. The call returns 0, leaves its outputs unchanged and
// still returns the status word to OK.
TEST_F(Handshake, RefusedRequestFailsAndFreesTheStatusWord) {
  start_pelmak(Pelmak::kRefuses);
  std::uint16_t code = 99;
  EXPECT_EQ(RemoteUpsRequest(2053, &code, nullptr), 0);
  EXPECT_EQ(code, 99);  // outputs untouched on failure
  EXPECT_EQ(ups::shm_status(shm()), ups::FUNC_STAT_OK);
}

// A status other than FUNC_STAT_OK means another request is in progress. The caller waits for the
// whole limit, then fails without overwriting that request's fields or signalling pelmak.
TEST_F(Handshake, BusyPelmakGivesUpWithoutWritingAnything) {
  start_pelmak(Pelmak::kAnswers);
  shm().Status = ups::FUNC_STAT_GET_VALUE;  // somebody else's request, never done
  shm().value_id = 1234;
  long t0 = now_ms();
  EXPECT_EQ(RemoteUpsRequest(2053, nullptr, nullptr), 0);
  EXPECT_GE(now_ms() - t0, kShortWaitMs);
  EXPECT_EQ(shm().value_id, 1234);
  EXPECT_EQ(ups::shm_status(shm()), ups::FUNC_STAT_GET_VALUE);
  EXPECT_EQ(seen().wakeups, 0);
}

// FUNC_STAT_NOT_AVAILABLE is not waited on. The call fails at once and leaves the status, the
// command field and pelmak untouched.
TEST_F(Handshake, NotAvailableFailsAtOnceAndStays) {
  start_pelmak(Pelmak::kAnswers);
  shm().Status = ups::FUNC_STAT_NOT_AVAILABLE;
  long t0 = now_ms();
  EXPECT_EQ(RemoteCommand(ups::FUNC_STAT_UPS_COMMAND, 264, 0, 0), 0);
  EXPECT_LT(now_ms() - t0, kShortWaitMs);
  EXPECT_EQ(ups::shm_status(shm()), ups::FUNC_STAT_NOT_AVAILABLE);
  EXPECT_EQ(shm().command, 0);
  EXPECT_EQ(seen().wakeups, 0);
}

// pelmak is woken once, never answers, and the call returns 0 after the full wait with the status
// word freed.
TEST_F(Handshake, UnansweredRequestTimesOutAndFreesTheStatusWord) {
  start_pelmak(Pelmak::kNeverAnswers);
  long t0 = now_ms();
  EXPECT_EQ(RemoteUpsIsTestDone(1), 0);
  EXPECT_GE(now_ms() - t0, kShortWaitMs);
  EXPECT_EQ(seen().wakeups, 1);
  EXPECT_EQ(ups::shm_status(shm()), ups::FUNC_STAT_OK);
}

// The 10-second wait set below would make any call that waited on an undelivered signal fail the
// 5000 ms bound.
TEST_F(Handshake, UndeliverableWakeUpFailsAtOnce) {
  // A pid that existed and is gone, and no pid at all (kill(0) would hit
  // our own process group).
  pid_t gone = ::fork();
  ASSERT_GE(gone, 0);
  // The child exits at once, and waitpid reaps it, so no process has that pid any more.
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  netd::handshake_set_wait_ms(10'000);
  for (pid_t pid : {gone, 0}) {
    SCOPED_TRACE(pid);
    shm().pelmak_pid = pid;
    long t0 = now_ms();
    EXPECT_EQ(RemoteCommand(ups::FUNC_STAT_UPS_COMMAND, 264, 0, 0), 0);
    EXPECT_LT(now_ms() - t0, 5'000);
    EXPECT_EQ(ups::shm_status(shm()), ups::FUNC_STAT_OK);
  }
}

// Under the net lock, a status of FUNC_STAT_COMMAND_READY or a negated request code counts as left
// over by a requester that no longer exists. It is reclaimed, and the new request goes ahead.
TEST_F(Handshake, LeftoverOfADeadRequesterIsReclaimedUnderTheLock) {
  ASSERT_EQ(netd::netlock_init(), 1);
  start_pelmak(Pelmak::kAnswers);
  for (std::int32_t leftover : {static_cast<std::int32_t>(ups::FUNC_STAT_COMMAND_READY),
                                -static_cast<std::int32_t>(ups::FUNC_STAT_GET_VALUE)}) {
    SCOPED_TRACE(leftover);
    shm().Status = leftover;
    EXPECT_EQ(RemoteUpsIsTestDone(1), 1);
    EXPECT_EQ(ups::shm_status(shm()), ups::FUNC_STAT_OK);
  }
}

// Requests 202 and 203 are built from the segment without waking pelmak, and 204 is rejected. The
// wakeups count of 0 at the end shows this.
TEST_F(Handshake, ExtCommandWithoutRequest) {
  start_pelmak(Pelmak::kAnswers);
  tovalu::copy_bounded(shm().vital_text, "1|0|0|230|");
  std::string text;
  std::size_t len = 0;
  ASSERT_EQ(RemoteExtCommand(202, &text, &len), 1);
  EXPECT_EQ(text, "1|0|0|230|");
  EXPECT_EQ(len, 10u);

  shm().ups_connected = 0;
  tovalu::copy_bounded(shm().info_a, "A-text");
  tovalu::copy_bounded(shm().info_b, "B");
  tovalu::copy_bounded(shm().info_c, "C c");
  std::memset(shm().info_d, 'd', sizeof shm().info_d);  // no zero byte: cut at its capacity
  ASSERT_EQ(RemoteExtCommand(203, &text, &len), 1);
  // With ups_connected at 0, request 203 builds its reply from fixed fields and the info_a to
  // info_d texts. info_d, which has no terminator, is copied up to its full size.
  EXPECT_EQ(text, "1|0|0|41|???|B|0|1|1|1|A-text|C c|1|1|1|1|80|120|0|50|" +
                      std::string(sizeof shm().info_d, 'd') + "|");
  // 21 separators, one after each field.
  EXPECT_EQ(std::count(text.begin(), text.end(), '|'), 21);

  EXPECT_EQ(RemoteExtCommand(204, &text, &len), 0);
  EXPECT_EQ(seen().wakeups, 0);
}

// ---- Handlers -----------------------------------------------------------------

std::string run(int command, const std::string& request) {
  // The logoff flag and the session exist only for this one call, and both are discarded.
  bool logoff = false;
  netd::ClientSession session;
  auto reply = process_client_command(command, request, logoff, session);
  return reply ? *reply : "<none>";
}

TEST_F(Handshake, VitalDataAndInfoAreConvertedFieldByField) {
  // EUC-JP "あ" (A4 A2) becomes Shift-JIS 82 A0; a field holding a Shift-JIS
  // character or an escape sequence is kept as it was; the text after the
  // last separator is converted too.
  const std::string vital = "1|0|0|\xA4\xA2|\x82\xA0|\x1B$B|ok|\xA4\xA2";
  const std::string want = "1|0|0|\x82\xA0|\x82\xA0|\x1B$B|ok|\x82\xA0";
  tovalu::copy_bounded(shm().vital_text, vital);
  EXPECT_EQ(run(netd::UPS_GET_VITALDATA, "WINCLIENT 1 UPS_GET_VITALDATA"), want);

  shm().ups_connected = 0;
  // When the UPS is not connected, the vital data request gets an error package with code 5
  // instead of vital_text.
  EXPECT_EQ(run(netd::UPS_GET_VITALDATA, "WINCLIENT 1 UPS_GET_VITALDATA"), "0|5|0|0|0.000000|");
  tovalu::copy_bounded(shm().info_c, "\xA4\xA2");
  std::string info = run(netd::UPS_GET_INFO, "WINCLIENT 1 UPS_GET_INFO");
  EXPECT_NE(info.find("|\x82\xA0|"), std::string::npos) << info;
}

// With the status word at FUNC_STAT_NOT_AVAILABLE, each request fails at once. Every one of these
// handlers then answers with the code-4 package, which the core tests show is
// error_reply(COMMAND_FAILED_ERR).
TEST_F(Handshake, HandlersAnswerCommandFailedWhenTheRequestFails) {
  shm().Status = ups::FUNC_STAT_NOT_AVAILABLE;
  const struct {
    int command;
    const char* request;
  } cases[] = {
      {netd::UPS_GET_VALUE, "WINCLIENT 1 UPS_GET_VALUE [BATTVOLT_VALUE]"},
      {netd::UPS_RAW_REQUEST, "WINCLIENT 1 UPS_RAW_REQUEST [2053]"},
      {netd::UPS_TEST, "WINCLIENT 1 UPS_TEST [SELF_TEST]"},
      {netd::UPS_SHUTDOWNRESTORE, "WINCLIENT 1 UPS_SHUTDOWNRESTORE [1] [2]"},
      {netd::UPS_EXE_COMMAND, "WINCLIENT 1 UPS_EXE_COMMAND [x]"},
      {netd::UPS_GET_INFO, "WINCLIENT 1 UPS_GET_INFO"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(run(c.command, c.request), "0|4|0|0|0.000000|");
  }
}

// "default" and a delay of zero or less both give 123458, and a positive delay is taken as minutes
// times 60. For the restore time, "schedule" gives 123456, any negative number gives 123457 and
// zero stays 0. The words must match exactly, and a delay too large for int32 saturates at
// INT32_MAX.
TEST(ShutdownWithUps, TimesAndMarkers) {
  const struct {
    const char* name;
    const char* delay_param;
    long delay_number;
    std::int32_t delay;
    const char* restore_param;
    long restore_number;
    std::int32_t restore;
  } cases[] = {
      {"words", "default", 0, 123458, "schedule", 0, 123456},
      {"minutes", "5", 5, 300, "10", 10, 600},
      {"zero and negative", "0", 0, 123458, "-1", -1, 123457},
      {"restore zero stays", "-4", -4, 123458, "0", 0, 0},
      {"words are exact", "Default", 0, 123458, "schedule ", 0, 0},
      {"huge saturates", "x", 1L << 40, INT32_MAX, "y", -(1L << 40), 123457},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(netd::shutdown_with_ups_delay(c.delay_param, c.delay_number), c.delay);
    EXPECT_EQ(netd::shutdown_with_ups_restore(c.restore_param, c.restore_number), c.restore);
  }
}

}  // namespace
