// The shared memory segment of the UPS monitoring daemon `pelmak`: its key,
// size and the record `UpsShm` at fixed byte offsets. pelnet attaches to it;
// pelmak (or its stand-in pelmak-sim) creates it. Only the fields the network
// daemon reads or writes are named; the bytes between them belong to pelmak.
// The layout is an interface with another program: every offset is checked.
//
// Words that several processes change while others read them (the status
// word, the connection slots, the pelnet process id, the result flag) go
// through the accessors below, which use atomic loads and stores.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/types.h>

namespace ups {

// Segment key: kShmKeyBase plus the start number 1..10.
constexpr key_t kShmKeyBase = 3453442;
constexpr int kStartNumberMin = 1;
constexpr int kStartNumberMax = 10;
constexpr std::size_t kShmSize = 8880;       // bytes
constexpr int kShmPermissions = 0600;
constexpr int kConnectionSlots = 10;
constexpr int kEarlierDataLogs = 3;          // names kept from offset 4392
constexpr std::size_t kEarlierDataLogName = 512;  // bytes per name
constexpr std::size_t kRequestTextSize = 512;     // request line, zero byte included
constexpr std::size_t kReplyTextSize = 1024;      // reply text, zero byte included

// Testing aid: PEL_TEST_SHM_KEY_BASE (decimal or 0x hex) replaces the key
// base, so that test runs in parallel never meet another run's segment.
constexpr const char* kShmKeyBaseEnv = "PEL_TEST_SHM_KEY_BASE";

// Key of the segment of a start number (1..10); -1 outside that range.
inline key_t ups_shm_key(int startno) {
  if (startno < kStartNumberMin || startno > kStartNumberMax) return -1;
  key_t base = kShmKeyBase;
  if (const char* env = std::getenv(kShmKeyBaseEnv); env && *env) {
    char* end = nullptr;
    long v = std::strtol(env, &end, 0);
    if (end && *end == '\0' && v > 0 && v < 0x7fff0000L) base = static_cast<key_t>(v);
  }
  return base + startno;
}

// Values of the status word `Status`.
enum FuncStat : std::int32_t {
  FUNC_STAT_OK = 1,
  FUNC_STAT_COMMAND_READY = 2,
  FUNC_STAT_GET_VALUE = 3,
  FUNC_STAT_UPS_COMMAND = 4,
  FUNC_STAT_TIMED_COMMAND = 5,
  FUNC_STAT_RAW_COMMAND = 6,
  FUNC_STAT_START_TEST = 7,
  FUNC_STAT_GET_TESTRESULT = 8,
  FUNC_STAT_GET_FUNCTIONINFO = 9,
  FUNC_STAT_TEST_DONE = 10,
  FUNC_STAT_FILECOPY_BEGIN = 11,
  FUNC_STAT_FILECOPY_END = 12,
  FUNC_STAT_NOT_AVAILABLE = 13,
  FUNC_STAT_GET_INFO = 14,
  FUNC_STAT_EXT_FUNCTION = 15,
  FUNC_STAT_GET_EXTVALUE = 16,
};

// A 64-bit floating-point value at an offset that is only 4-byte aligned.
struct RawDouble {
  unsigned char bytes[8];
  double get() const noexcept {
    double d;
    std::memcpy(&d, bytes, sizeof d);
    return d;
  }
  void set(double d) noexcept { std::memcpy(bytes, &d, sizeof d); }
};
static_assert(sizeof(RawDouble) == 8 && alignof(RawDouble) == 1);

struct UpsShm {
  std::int32_t shm_id;                 // 0: the segment's own id
  std::int32_t pelmak_pid;             // 4: 0 when none
  unsigned char pad_8[4];
  std::int32_t pelnet_pid;             // 12: 0 while no network daemon runs
  std::int32_t slots[kConnectionSlots];  // 16: pids of logged-on clients, 0 = free
  unsigned char pad_56[8];
  std::uint16_t pelnet_port;           // 64: listening port of pelnet
  unsigned char pad_66[34];
  char info_a[144];                    // 100: info text A
  RawDouble inputvolt[15];             // 244: per-phase values of value id 2049
  RawDouble outputpower[3];            // 364: value id 2065
  RawDouble inputfreq[3];              // 388: value id 2066
  RawDouble outputfreq[3];             // 412: value id 2067
  unsigned char pad_436[18];
  std::uint16_t phase_count;           // 454: valid elements in the four arrays
  unsigned char pad_456[216];
  std::int32_t Status;                 // 672: handshake status word (FuncStat)
  std::int32_t value_id;               // 676
  std::int32_t command;                // 680: command, test or function number
  std::int32_t arg1;                   // 684
  std::int32_t arg2;                   // 688
  std::uint16_t result_code;           // 692
  unsigned char pad_694[2];
  double result_value;                 // 696
  unsigned char pad_704[420];
  char info_b[64];                     // 1124: info text B
  char info_c[276];                    // 1188: info text C
  char textlog_name[256];              // 1464: text log file name
  char schedule_name[1623];            // 1720: schedule file name
  char info_d[145];                    // 3343: info text D
  char datalog_name[476];              // 3488: current data log file name
  char custom_name[276];               // 3964: the custom file name
  std::int32_t test_result;            // 4240
  std::uint16_t test_detail1;          // 4244
  unsigned char pad_4246[2];
  std::int32_t test_detail2;           // 4248: low 16 bits are reported
  std::int32_t result_flag;            // 4252: 1 when pelmak carried out the request
  unsigned char pad_4256[136];
  char old_datalogs[kEarlierDataLogs][kEarlierDataLogName];  // 4392: entry i at [i - 1]
  unsigned char pad_5928[20];
  std::int16_t info_request;           // 5948
  unsigned char pad_5950[98];
  std::int32_t ups_connected;          // 6048: 0 while pelmak has no UPS connection
  unsigned char pad_6052[72];
  char request_text[kRequestTextSize]; // 6124: request line for pelmak
  char reply_text[kReplyTextSize];     // 6636: pelmak's answer text
  char vital_text[1036];               // 7660: ready-made vital data reply
  std::int32_t version[4];             // 8696: pelmak version a.b.c.d
  unsigned char pad_8712[168];
};

static_assert(sizeof(UpsShm) == kShmSize);
static_assert(offsetof(UpsShm, shm_id) == 0);
static_assert(offsetof(UpsShm, pelmak_pid) == 4);
static_assert(offsetof(UpsShm, pelnet_pid) == 12);
static_assert(offsetof(UpsShm, slots) == 16);
static_assert(offsetof(UpsShm, pelnet_port) == 64);
static_assert(offsetof(UpsShm, info_a) == 100);
static_assert(offsetof(UpsShm, inputvolt) == 244);
static_assert(offsetof(UpsShm, outputpower) == 364);
static_assert(offsetof(UpsShm, inputfreq) == 388);
static_assert(offsetof(UpsShm, outputfreq) == 412);
static_assert(offsetof(UpsShm, phase_count) == 454);
static_assert(offsetof(UpsShm, Status) == 672);
static_assert(offsetof(UpsShm, value_id) == 676);
static_assert(offsetof(UpsShm, command) == 680);
static_assert(offsetof(UpsShm, arg1) == 684);
static_assert(offsetof(UpsShm, arg2) == 688);
static_assert(offsetof(UpsShm, result_code) == 692);
static_assert(offsetof(UpsShm, result_value) == 696);
static_assert(offsetof(UpsShm, info_b) == 1124);
static_assert(offsetof(UpsShm, info_c) == 1188);
static_assert(offsetof(UpsShm, textlog_name) == 1464);
static_assert(offsetof(UpsShm, schedule_name) == 1720);
static_assert(offsetof(UpsShm, info_d) == 3343);
static_assert(offsetof(UpsShm, datalog_name) == 3488);
static_assert(offsetof(UpsShm, custom_name) == 3964);
static_assert(offsetof(UpsShm, test_result) == 4240);
static_assert(offsetof(UpsShm, test_detail1) == 4244);
static_assert(offsetof(UpsShm, test_detail2) == 4248);
static_assert(offsetof(UpsShm, result_flag) == 4252);
static_assert(offsetof(UpsShm, old_datalogs) == 4392);
static_assert(offsetof(UpsShm, info_request) == 5948);
static_assert(offsetof(UpsShm, ups_connected) == 6048);
static_assert(offsetof(UpsShm, request_text) == 6124);
static_assert(offsetof(UpsShm, reply_text) == 6636);
static_assert(offsetof(UpsShm, vital_text) == 7660);
static_assert(offsetof(UpsShm, version) == 8696);

// Atomic access to the words that several processes share.
inline std::int32_t shm_load(const std::int32_t& w) noexcept {
  return __atomic_load_n(&w, __ATOMIC_SEQ_CST);
}
inline void shm_store(std::int32_t& w, std::int32_t v) noexcept {
  __atomic_store_n(&w, v, __ATOMIC_SEQ_CST);
}
// Replaces `expected` by `desired`; false (nothing written) when w differs.
inline bool shm_exchange_if(std::int32_t& w, std::int32_t expected, std::int32_t desired) noexcept {
  return __atomic_compare_exchange_n(&w, &expected, desired, false, __ATOMIC_SEQ_CST,
                                     __ATOMIC_SEQ_CST);
}

// The status word: the one place it is read and written.
inline std::int32_t shm_status(const UpsShm& shm) noexcept { return shm_load(shm.Status); }
inline void shm_set_status(UpsShm& shm, std::int32_t v) noexcept { shm_store(shm.Status, v); }

}  // namespace ups
