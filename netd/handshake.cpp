#include "netd/handshake.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "netd/netclock.h"
#include "netd/netlock.h"
#include "netd/netlog.h"
#include "netd/shmlink.h"
#include "tovalu/xbounded.h"

namespace netd {

namespace {

long g_wait_override_ms = 0;

void pause_ms(long ms) {
  if (ms <= 0) return;
  struct timespec ts = ms_timespec(ms);
  // An interrupting signal only shortens one pause; the wait recomputes.
  ::nanosleep(&ts, nullptr);
}

int pid_int() { return static_cast<int>(g_ownpid); }

// Text of a segment field that pelmak may have left without its zero byte.
std::string_view field_text(const char* field, std::size_t cap) {
  return std::string_view(field, ::strnlen(field, cap));
}

// The names a request prints in its wait lines: "[pid]<idle>: wait(...)" and
// "[pid]<end> wait(...)" (one family member puts its colon elsewhere).
struct WaitNames {
  const char* idle;  // "RemoteCommand"
  const char* end;   // "RemoteCommand:"
};

enum class WaitFor { kIdle, kReady };

// Under the lock every pelnet requester sets Status back to FUNC_STAT_OK
// before it lets go, so a holder that finds FUNC_STAT_COMMAND_READY or an
// undeliverable (negative) code sees the leftover of a requester that died
// mid-request: nobody else would ever reset it. Without the lock (a single
// process) nothing can be told apart, and nothing is reclaimed.
bool abandoned(std::int32_t st) {
  return netlock_ready() && (st == ups::FUNC_STAT_COMMAND_READY || st < 0);
}

// Polls Status until it is `want`, the wait limit has passed, or Status is
// FUNC_STAT_NOT_AVAILABLE. True when Status reached `want`.
bool wait_status(ups::UpsShm& shm, std::int32_t want, WaitFor what, const WaitNames& names) {
  const long start = monotonic_ms();
  const long limit = handshake_wait_ms();
  long pause = kHandshakePollFirstMs;
  long traced_seconds = 0;
  for (;;) {
    std::int32_t st = ups::shm_status(shm);
    if (what == WaitFor::kIdle && abandoned(st) &&
        ups::shm_exchange_if(shm.Status, st, ups::FUNC_STAT_OK)) {
      trace("[%d]%s: reset abandoned request(%d)\n", pid_int(), names.idle, static_cast<int>(st));
      st = ups::FUNC_STAT_OK;
    }
    if (st == want) return true;
    if (st == ups::FUNC_STAT_NOT_AVAILABLE) return false;
    long passed = monotonic_ms() - start;
    if (passed >= limit) return false;
    pause_ms(std::min(pause, limit - passed));
    pause = std::min(pause * 2, kHandshakePollMaxMs);
    long seconds = (monotonic_ms() - start) / kHandshakeTraceEveryMs;
    if (seconds > traced_seconds) {
      traced_seconds = seconds;
      st = ups::shm_status(shm);
      if (what == WaitFor::kIdle)
        trace("[%d]%s: wait(%ld) for FUNC_STAT_OK(%d)\n", pid_int(), names.idle, seconds,
              static_cast<int>(st));
      else
        trace("[%d]%s wait(%ld) for FUNC_STAT_COMMAND_READY(%d)\n", pid_int(), names.end, seconds,
              static_cast<int>(st));
    }
  }
}

// Status := FUNC_STAT_OK unless pelmak has declared itself not available.
void release_status(ups::UpsShm& shm) {
  for (;;) {
    std::int32_t st = ups::shm_status(shm);
    if (st == ups::FUNC_STAT_NOT_AVAILABLE || st == ups::FUNC_STAT_OK) return;
    if (ups::shm_exchange_if(shm.Status, st, ups::FUNC_STAT_OK)) return;
  }
}

// One request: the common pattern. `fill` writes the request fields (Status
// and the result flag are written here); `take` reads the results and runs
// only on success. Returns the success flag; *final_status gets Status after
// the reset.
template <typename Fill, typename Take>
int place_request(ups::UpsShm& shm, std::int32_t code, const WaitNames& names, Fill fill, Take take,
                  int* final_status) {
  NetLock lock;
  if (!wait_status(shm, ups::FUNC_STAT_OK, WaitFor::kIdle, names)) {
    *final_status = ups::shm_status(shm);
    return 0;
  }
  fill(shm);
  ups::shm_store(shm.result_flag, 0);
  ups::shm_set_status(shm, code);

  pid_t pelmak = shm.pelmak_pid;
  bool woken = pelmak > 0 && ::kill(pelmak, SIGUSR1) == 0;
  int success = 0;
  if (!woken) {
    // pelmak is gone: mark the request as undeliverable, then free the
    // status word at once instead of waiting for an answer that cannot come.
    ups::shm_exchange_if(shm.Status, code, -code);
  } else {
    wait_status(shm, ups::FUNC_STAT_COMMAND_READY, WaitFor::kReady, names);
    success = ups::shm_load(shm.result_flag) == 1;
    if (success) success = take(shm) ? 1 : 0;
  }
  release_status(shm);
  *final_status = ups::shm_status(shm);
  return success;
}

constexpr auto kNoTake = [](const ups::UpsShm&) { return true; };

// A copy of the reply text; false when there is no memory for it.
bool copy_reply_text(const ups::UpsShm& shm, std::string* text) {
  try {
    text->assign(field_text(shm.reply_text, sizeof shm.reply_text));
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// An argument in its 32-bit field, saturated rather than wrapped.
std::int32_t to_field(long v) {
  return static_cast<std::int32_t>(std::clamp<long>(v, INT32_MIN, INT32_MAX));
}

void print_final(const char* name, int success, int status) {
  trace("[%d]%s(%d): ud->Status = %d\n", pid_int(), name, success, status);
}

}  // namespace

long handshake_wait_ms() {
  if (g_wait_override_ms > 0) return g_wait_override_ms;
  static const long value = [] {
    long ms = kHandshakeWaitSeconds * 1000L;
    if (const char* env = std::getenv(kHandshakeWaitEnv); env && *env) {
      char* end = nullptr;
      long v = std::strtol(env, &end, 10);
      if (end && *end == '\0' && v > 0) ms = v;
    }
    return ms;
  }();
  return value;
}

void handshake_set_wait_ms(long ms) { g_wait_override_ms = ms > 0 ? ms : 0; }

std::string fallback_info_text(const char* info_a, std::size_t cap_a, const char* info_b,
                               std::size_t cap_b, const char* info_c, std::size_t cap_c,
                               const char* info_d, std::size_t cap_d) {
  // "1|0|0|41|???|B|0|1|1|1|A|C|1|1|1|1|80|120|0|50|D|": 21 fields.
  std::string t = "1|0|0|41|???|";
  t += field_text(info_b, cap_b);
  t += "|0|1|1|1|";
  t += field_text(info_a, cap_a);
  t += '|';
  t += field_text(info_c, cap_c);
  t += "|1|" + std::to_string(kFallbackInfoOne) + "|1|1|" + std::to_string(kFallbackInfoLow) + "|" +
       std::to_string(kFallbackInfoHigh) + "|0|50|";
  t += field_text(info_d, cap_d);
  t += '|';
  return t;
}

}  // namespace netd

using namespace netd;

int RemoteUpsIsTestDone(int test) {
  trace("[%d]RemoteUpsIsTestDone\n", pid_int());
  ups::UpsShm* shm = shm_address();
  if (!shm) return 0;
  constexpr WaitNames names{"RemoteUpsIsTestDone", "RemoteUpsIsTestDone:"};
  int status = 0;
  int ok = place_request(
      *shm, ups::FUNC_STAT_TEST_DONE, names, [&](ups::UpsShm& s) { s.command = test; }, kNoTake,
      &status);
  print_final("RemoteUpsIsTestDone", ok, status);
  return ok;
}

int RemoteUpsRequest(int value_id, std::uint16_t* result_code, double* value) {
  trace("[%d]RemoteUpsRequest\n", pid_int());
  ups::UpsShm* shm = shm_address();
  if (!shm) return 0;
  constexpr WaitNames names{"RemoteUpsRequest", "RemoteUpsRequest:"};
  std::uint16_t code = 0;
  double v = 0.0;
  int status = 0;
  int ok = place_request(
      *shm, ups::FUNC_STAT_GET_VALUE, names, [&](ups::UpsShm& s) { s.value_id = value_id; },
      [&](const ups::UpsShm& s) {
        code = s.result_code;
        const ups::RawDouble* phases = nullptr;
        switch (value_id) {
          case kValueInputVolt: phases = s.inputvolt; break;
          case kValueOutputPower: phases = s.outputpower; break;
          case kValueInputFreq: phases = s.inputfreq; break;
          case kValueOutputFreq: phases = s.outputfreq; break;
          default: break;
        }
        if (!phases)
          v = s.result_value;
        else
          v = s.phase_count > 0 ? phases[0].get() : 0.0;
        return true;
      },
      &status);
  trace("[%d]RemoteUpsRequest(%d): set FUNC_STAT_OK\n", pid_int(), ok);
  if (ok) {
    if (result_code) *result_code = code;
    if (value) *value = v;
  }
  return ok;
}

int RemoteCommand(int request_code, int command, long arg1, long arg2) {
  ups::UpsShm* shm = shm_address();
  if (!shm) return 0;
  constexpr WaitNames names{"RemoteCommand", "RemoteCommand:"};
  const bool outlet = command == kCmdSwitchOutlet;
  char line[ups::kRequestTextSize] = "";
  if (outlet)
    std::snprintf(line, sizeof line, "WINCLIENT %d UPS_EXE_COMMAND [%d] [%ld %ld]",
                  kSwitchOutletClientId, kCmdSwitchOutlet, arg1, arg2);
  int status = 0;
  int ok = place_request(
      *shm, outlet ? ups::FUNC_STAT_EXT_FUNCTION : request_code, names,
      [&](ups::UpsShm& s) {
        s.command = command;
        s.arg1 = to_field(arg1);
        s.arg2 = to_field(arg2);
        if (outlet) tovalu::copy_bounded(s.request_text, line);
      },
      kNoTake, &status);
  print_final("RemoteCommand", ok, status);
  return ok;
}

int RemoteExtCommand(int command, std::string* text, std::size_t* len) {
  trace("[%d]RemoteExtCommand\n", pid_int());
  ups::UpsShm* shm = shm_address();
  if (!shm) return 0;
  std::string out;
  try {
    if (command == kCmdVitalData) {
      out.assign(field_text(shm->vital_text, sizeof shm->vital_text));
    } else if (command == kCmdInfo && ups::shm_load(shm->ups_connected) == 0) {
      out = fallback_info_text(shm->info_a, sizeof shm->info_a, shm->info_b, sizeof shm->info_b,
                               shm->info_c, sizeof shm->info_c, shm->info_d, sizeof shm->info_d);
    } else if (command != kCmdInfo) {
      trace("[%d]RemoteExtCommand(%d): unknown cmdno %d!!!\n", pid_int(), 0, command);
      return 0;
    } else {
      constexpr WaitNames names{"RemoteExtCommand", "RemoteExtCommand:"};
      int status = 0;
      int ok = place_request(
          *shm, ups::FUNC_STAT_GET_INFO, names,
          [&](ups::UpsShm& s) {
            s.info_request = 0;
            s.command = kCmdInfo;
          },
          [&](const ups::UpsShm& s) { return copy_reply_text(s, &out); }, &status);
      if (ok) trace("UPS_GET_INFO=%s\n", out.c_str());
      print_final("RemoteExtCommand", ok, status);
      if (!ok) return 0;
    }
  } catch (const std::bad_alloc&) {
    return 0;
  }
  if (len) *len = out.size();
  if (text) *text = std::move(out);
  return 1;
}

int RemoteGetUpsTestResults(int test, std::int32_t* result, std::uint16_t* detail1,
                            std::uint16_t* detail2) {
  trace("[%d]RemoteGetUpsTestResults\n", pid_int());
  ups::UpsShm* shm = shm_address();
  if (!shm) return 0;
  constexpr WaitNames names{"RemoteGetUpsTestResults", ":RemoteGetUpsTestResults"};
  std::int32_t r = 0;
  std::uint16_t d1 = 0;
  std::uint16_t d2 = 0;
  int status = 0;
  int ok = place_request(
      *shm, ups::FUNC_STAT_GET_TESTRESULT, names, [&](ups::UpsShm& s) { s.command = test; },
      [&](const ups::UpsShm& s) {
        r = s.test_result;
        d1 = s.test_detail1;
        d2 = static_cast<std::uint16_t>(static_cast<std::uint32_t>(s.test_detail2) & 0xFFFFu);
        return true;
      },
      &status);
  print_final("RemoteGetUpsTestResults", ok, status);
  if (ok) {
    if (result) *result = r;
    if (detail1) *detail1 = d1;
    if (detail2) *detail2 = d2;
  }
  return ok;
}

namespace {

// RemoteExtFunc and RemoteGetExtValue: a request line in, pelmak's text out.
int line_request(const char* name, std::int32_t code, std::string_view line, std::string* text) {
  // The request line is cut to the capacity of its field; trace what is sent.
  char sent[ups::kRequestTextSize];
  tovalu::copy_bounded(sent, line);
  trace("[%d]%s\n\t%s\n", pid_int(), name, sent);
  ups::UpsShm* shm = shm_address();
  if (!shm) return 0;
  char end_name[64];
  tovalu::copy_bounded(end_name, name);
  tovalu::append_bounded(end_name, ":");
  const WaitNames names{name, end_name};
  std::string out;
  int status = 0;
  int ok = place_request(
      *shm, code, names, [&](ups::UpsShm& s) { tovalu::copy_bounded(s.request_text, sent); },
      [&](const ups::UpsShm& s) { return copy_reply_text(s, &out); }, &status);
  if (ok && code == ups::FUNC_STAT_EXT_FUNCTION)
    trace("[%d]RemoteExtFunc: retbuf = %s\n", pid_int(), out.c_str());
  print_final(name, ok, status);
  if (ok && text) *text = std::move(out);
  return ok;
}

}  // namespace

int RemoteExtFunc(std::string_view line, std::string* text) {
  return line_request("RemoteExtFunc", ups::FUNC_STAT_EXT_FUNCTION, line, text);
}

int RemoteGetExtValue(std::string_view line, std::string* text) {
  return line_request("RemoteGetExtValue", ups::FUNC_STAT_GET_EXTVALUE, line, text);
}
