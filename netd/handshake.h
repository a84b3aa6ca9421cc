// Requests to pelmak over the status word of the shared segment. Every
// request follows one pattern:
//   1. wait until Status is FUNC_STAT_OK,
//   2. write the request fields, clear the result flag, set the request code,
//   3. wake pelmak with SIGUSR1,
//   4. wait until Status is FUNC_STAT_COMMAND_READY,
//   5. success is the result flag being 1; on success take the results,
//   6. set Status back to FUNC_STAT_OK (never over FUNC_STAT_NOT_AVAILABLE).
// Each wait gives up after the handshake wait limit (21 s) and at once while
// Status is FUNC_STAT_NOT_AVAILABLE. The waits poll at a growing interval
// (1 ms doubling to 1 s), so a request takes as long as pelmak needs.
// pelnet processes place their requests one at a time: steps 1 to 6 run under
// the process-shared NetLock. When the wake-up signal cannot be delivered,
// Status gets the negated request code and the request fails at once. A
// requester that finds, under the lock, the leftover of one that died
// mid-request (FUNC_STAT_COMMAND_READY or a negative code) resets it first.
// All functions return 1 on success and 0 on failure; out values are written
// only on success. Trace lines go to standard output at verbose level > 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace netd {

constexpr int kHandshakeWaitSeconds = 21;  // limit of each of the two waits
// Testing aid: PEL_TEST_HANDSHAKE_WAIT_MS replaces the wait limit
// (milliseconds), so tests need not sit out 21 seconds.
constexpr const char* kHandshakeWaitEnv = "PEL_TEST_HANDSHAKE_WAIT_MS";
constexpr long kHandshakePollFirstMs = 1;    // first pause of a wait
constexpr long kHandshakePollMaxMs = 1000;   // the pause doubles up to this
constexpr long kHandshakeTraceEveryMs = 1000;  // at most one wait line per second

// The wait limit in force, in milliseconds (env aid or 21 s).
long handshake_wait_ms();
// Testing aid for unit tests: replaces the wait limit; 0 or less restores it.
void handshake_set_wait_ms(long ms);

// Command numbers with a meaning of their own.
constexpr int kCmdSwitchOutlet = 2000;  // sent as a request line with code 15
constexpr int kCmdVitalData = 202;      // RemoteExtCommand: vital data text
constexpr int kCmdInfo = 203;           // RemoteExtCommand: info text
// Client id of the request line built for command 2000.
constexpr int kSwitchOutletClientId = 12274;

// Value ids answered from the per-phase arrays (first element).
constexpr int kValueInputVolt = 2049;
constexpr int kValueOutputPower = 2065;
constexpr int kValueInputFreq = 2066;
constexpr int kValueOutputFreq = 2067;

// Numbers of the fallback info text (sent while pelmak has no UPS).
constexpr int kFallbackInfoOne = 1;
constexpr int kFallbackInfoLow = 80;
constexpr int kFallbackInfoHigh = 120;

// The 21-field info text built from the segment's info texts A to D while
// pelmak has no connection to the UPS.
std::string fallback_info_text(const char* info_a, std::size_t cap_a, const char* info_b,
                               std::size_t cap_b, const char* info_c, std::size_t cap_c,
                               const char* info_d, std::size_t cap_d);

}  // namespace netd

// Has test `test` finished? (request code FUNC_STAT_TEST_DONE)
int RemoteUpsIsTestDone(int test);

// Reads value `value_id` (FUNC_STAT_GET_VALUE). *result_code gets the 16-bit
// result code; *value the result value, or for the per-phase ids 2049, 2065,
// 2066 and 2067 the first element of their array (0.0 with a phase count 0).
int RemoteUpsRequest(int value_id, std::uint16_t* result_code, double* value);

// A command with two arguments under the given request code; command 2000
// is sent as the request line "WINCLIENT 12274 UPS_EXE_COMMAND [2000] [a1 a2]"
// with request code FUNC_STAT_EXT_FUNCTION. Arguments are stored as 32-bit.
int RemoteCommand(int request_code, int command, long arg1, long arg2);

// Command 202: a copy of the segment's vital data text, no request placed.
// Command 203: the info text through FUNC_STAT_GET_INFO, or the fallback
// info text while the UPS connection flag is 0 (no request placed).
// Other numbers fail. *len gets text->size().
int RemoteExtCommand(int command, std::string* text, std::size_t* len);

// Result of test `test` (FUNC_STAT_GET_TESTRESULT): 32-bit result, 16-bit
// detail 1 and the low 16 bits of detail 2.
int RemoteGetUpsTestResults(int test, std::int32_t* result, std::uint16_t* detail1,
                            std::uint16_t* detail2);

// Hands a request line (cut to 511 bytes) to pelmak (FUNC_STAT_EXT_FUNCTION)
// and takes a copy of its reply text (read up to the field's capacity).
int RemoteExtFunc(std::string_view line, std::string* text);

// The same with FUNC_STAT_GET_EXTVALUE.
int RemoteGetExtValue(std::string_view line, std::string* text);
