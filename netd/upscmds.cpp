/*
 * Every handler reads its parameters with get_param_word or get_param_number and places its
 * request through one of the Remote* calls. It then builds the reply in one of three ways: the
 * fixed plain-success text, a UmlPackage record formatted by UMLFormatPackage, or pelmak's own
 * text. The helpers in the unnamed namespace hold these shared steps. `reply` is set only on a
 * success path, except where UMLFormatPackage itself gives no text. An error return is always the
 * value from command_error, or the bare COMMAND_FAILED_ERR of UPS_GET_STRING.
 */
#include "netd/upscmds.h"

#include <algorithm>
#include <climits>
#include <new>

#include "netd/handshake.h"
#include "netd/netlog.h"
#include "netd/networds.h"
#include "netd/sjisconv.h"
#include "netd/umlpack.h"
#include "tovalu/xbounded.h"

namespace netd {

namespace {

// Request codes of the commands.
constexpr int kCodeUpsCommand = ups::FUNC_STAT_UPS_COMMAND;
// The request codes are status-word values (FuncStat), so pelmak reads them as the kind of request
// placed.
constexpr int kCodeTimedCommand = ups::FUNC_STAT_TIMED_COMMAND;
constexpr int kCodeRawCommand = ups::FUNC_STAT_RAW_COMMAND;
constexpr int kCodeStartTest = ups::FUNC_STAT_START_TEST;
constexpr int kCodeFunctionInfo = ups::FUNC_STAT_GET_FUNCTIONINFO;

// Saturates instead of wrapping: for example 3000000000 becomes INT_MAX, 2147483647.
int clamp_int(long v) {
  return static_cast<int>(std::clamp<long>(v, INT_MIN, INT_MAX));
}

// For the Remote* calls that take an int: get_param_number's long is clamped first.
int param_number(const CommandContext& ctx, int n) {
  return clamp_int(get_param_number(ctx.request, n));
}

// Handlers return these values unchanged, so the dispatcher always sees the code that
// command_error returned.
int failed() { return command_error(COMMAND_FAILED_ERR); }
int invalid() { return command_error(INVALID_PARAM_ERR); }

// Always returns 0, so every handler can end with `return plain_success(reply)`.
int plain_success(std::optional<std::string>& reply) {
  reply = plain_success_reply();
  return 0;
}

// A command request that answers with plain success.
int command_reply(int code, int command, long arg1, long arg2, std::optional<std::string>& reply) {
  // A false result covers every failure RemoteCommand reports; `reply` is left as it was.
  if (!RemoteCommand(code, command, arg1, arg2)) return failed();
  return plain_success(reply);
}

// The header keeps its defaults (success 1, error 0, detail 0); only the result code and value
// come from pelmak.
int value_reply(std::uint16_t code, double value, std::optional<std::string>& reply) {
  UmlPackage2 pkg;
  pkg.result_code = code;
  pkg.value = value;
  reply = UMLFormatPackage(&pkg, UML_KIND_STATUS);
  // UMLFormatPackage gives no text only when memory runs out, and that is sent as a failed
  // command.
  return reply ? 0 : failed();
}

// pelmak's text converted field by field; unconverted when the conversion
// runs out of memory.
std::string converted(std::string text) {
  // `text` is taken by value so that the catch can still return the unconverted copy after
  // retpackage throws.
  try {
    return retpackage(text);
  } catch (const std::bad_alloc&) {
    return text;
  }
}

// The reply is pelmak's text itself after conversion, not a package, so no header values are added
// here.
int ext_command_reply(int command, std::optional<std::string>& reply) {
  std::string text;
  std::size_t len = 0;
  if (!RemoteExtCommand(command, &text, &len)) return failed();
  reply = converted(std::move(text));
  return 0;
}

// Minutes from the client as 32-bit seconds (saturating).
std::int64_t minutes_to_seconds(long minutes) {
  // Clamping to the int range first keeps the multiplication by 60 inside int64. For example,
  // 40000000 minutes gives 2400000000 s, which is cut to 2147483647.
  std::int64_t m = std::clamp<long>(minutes, INT_MIN, INT_MAX);
  return std::clamp<std::int64_t>(m * kSecondsPerMinute, INT32_MIN, INT32_MAX);
}

}  // namespace

// For example "5" gives 300 s, while "0", "-3" or a non-numeric word (read as 0) gives
// kShutdownDefaultDelay.
std::int32_t shutdown_with_ups_delay(std::string_view param, long number) {
  if (param == kShutdownDefaultWord) return kShutdownDefaultDelay;
  std::int64_t s = minutes_to_seconds(number);
  return s <= 0 ? kShutdownDefaultDelay : static_cast<std::int32_t>(s);
}

// Unlike the delay, 0 passes as 0 s; only a negative time becomes a marker, for example "-1" gives
// -60 and then kRestoreNegative.
std::int32_t shutdown_with_ups_restore(std::string_view param, long number) {
  if (param == kRestoreScheduleWord) return kRestoreBySchedule;
  std::int64_t s = minutes_to_seconds(number);
  return s < 0 ? kRestoreNegative : static_cast<std::int32_t>(s);
}

int handle_ups_get_value(CommandContext& ctx, std::optional<std::string>& reply) {
  int word = get_param_word(ctx.request, 1);
  if (word == 0) return invalid();
  // An accepted word other than the two named values is sent as value id 0.
  int id = word == BATTVOLT_VALUE ? kValueBattVolt : word == TEMPERATURE_VALUE ? kValueTemperature : 0;
  std::uint16_t code = 0;
  double value = 0.0;
  if (!RemoteUpsRequest(id, &code, &value)) return failed();
  // The result code of a named value is always sent as 0.
  return value_reply(0, value, reply);
}

// The value id is the plain number of parameter 1, and pelmak's result code is sent on, unlike in
// UPS_GET_VALUE.
int handle_ups_raw_request(CommandContext& ctx, std::optional<std::string>& reply) {
  std::uint16_t code = 0;
  double value = 0.0;
  if (!RemoteUpsRequest(param_number(ctx, 1), &code, &value)) return failed();
  return value_reply(code, value, reply);
}

// Parameter 2 goes to RemoteCommand as a long without clamping.
int handle_ups_raw_command(CommandContext& ctx, std::optional<std::string>& reply) {
  return command_reply(kCodeRawCommand, param_number(ctx, 1), get_param_number(ctx.request, 2), 0,
                       reply);
}

int handle_ups_raw_testcheck(CommandContext& ctx, std::optional<std::string>& reply) {
  if (!RemoteUpsIsTestDone(param_number(ctx, 1))) return failed();
  return plain_success(reply);
}

// Only the plain success reply is sent; no function data goes back to the client.
int handle_ups_get_functioninfo(CommandContext& ctx, std::optional<std::string>& reply) {
  return command_reply(kCodeFunctionInfo, param_number(ctx, 1), 0, 0, reply);
}

int handle_ups_get_testresult(CommandContext& ctx, std::optional<std::string>& reply) {
  int test = get_param_word(ctx.request, 1);
  if (test == 0) return invalid();
  UmlPackage5 pkg;
  if (!RemoteGetUpsTestResults(test, &pkg.result, &pkg.detail1, &pkg.detail2)) return failed();
  // The three results fill the package fields after the default header.
  reply = UMLFormatPackage(&pkg, UML_KIND_TESTRESULT);
  return reply ? 0 : failed();
}

int handle_ups_test(CommandContext& ctx, std::optional<std::string>& reply) {
  int test = get_param_word(ctx.request, 1);
  if (test == 0) return invalid();
  // Cancelling is a UPS command, not a test number; every other accepted word starts that test.
  if (test == CANCEL_TEST) return command_reply(kCodeUpsCommand, kUpsCmdCancelTest, 0, 0, reply);
  return command_reply(kCodeStartTest, test, 0, 0, reply);
}

int handle_ups_buzzer(CommandContext& ctx, std::optional<std::string>& reply) {
  if (get_param_word(ctx.request, 1) != OFF) return invalid();
  return command_reply(kCodeUpsCommand, kUpsCmdAlarmReset, 0, 0, reply);
}

// OFF enters bypass with an untimed UPS command; ON cancels it through the timed-command code with
// argument 0.
int handle_ups_inverter(CommandContext& ctx, std::optional<std::string>& reply) {
  switch (get_param_word(ctx.request, 1)) {
    case OFF: return command_reply(kCodeUpsCommand, kUpsCmdBypassMode, 0, 0, reply);
    case ON: return command_reply(kCodeTimedCommand, kUpsCmdCancelBypass, 0, 0, reply);
    default: return invalid();
  }
}

int handle_ups_shutdown(CommandContext& ctx, std::optional<std::string>& reply) {
  // The time goes to pelmak as given; it is not turned from minutes into seconds as in
  // SHUTDOWN_WITH_UPS.
  return command_reply(kCodeTimedCommand, kUpsCmdShutdown, get_param_number(ctx.request, 1), 0,
                       reply);
}

int handle_ups_restore(CommandContext& ctx, std::optional<std::string>& reply) {
  return command_reply(kCodeTimedCommand, kUpsCmdRestore, get_param_number(ctx.request, 1), 0,
                       reply);
}

int handle_ups_shutdownrestore(CommandContext& ctx, std::optional<std::string>& reply) {
  // The restore is only asked for once the shutdown has been accepted.
  if (!RemoteCommand(kCodeTimedCommand, kUpsCmdShutdown, get_param_number(ctx.request, 1), 0) ||
      !RemoteCommand(kCodeTimedCommand, kUpsCmdRestore, get_param_number(ctx.request, 2), 0))
    return failed();
  // Nothing here withdraws an accepted shutdown when the restore request fails.
  return plain_success(reply);
}

int handle_shutdown_with_ups(CommandContext& ctx, std::optional<std::string>& reply) {
  // This check comes before any parameter is read; ups_connected goes through the atomic load.
  if (!ctx.shm || ups::shm_load(ctx.shm->ups_connected) == 0)
    return command_error(NO_CONNECTION_ERR);
  // Both the text and its number are passed, so the marker words are recognised before the number
  // counts.
  std::int32_t delay =
      shutdown_with_ups_delay(request_param(ctx.request, 1), get_param_number(ctx.request, 1));
  std::int32_t restore =
      shutdown_with_ups_restore(request_param(ctx.request, 2), get_param_number(ctx.request, 2));
  return command_reply(kCodeTimedCommand, kUpsCmdShutdownWithUps, delay, restore, reply);
}

int handle_ups_exe_command(CommandContext& ctx, std::optional<std::string>& reply) {
  std::string text;
  // The whole request text goes to pelmak, and its answer is sent without the conversion that info
  // and vital data get.
  if (!RemoteExtFunc(ctx.request, &text)) return failed();
  reply = std::move(text);
  return 0;
}

int handle_ups_get_extvalue(CommandContext& ctx, std::optional<std::string>& reply) {
  std::string text;
  if (!RemoteGetExtValue(ctx.request, &text)) return failed();
  reply = std::move(text);
  return 0;
}

int handle_ups_get_info(CommandContext& /*ctx*/, std::optional<std::string>& reply) {
  trace("[%d]process_client_command: UPS_GET_VITALDATA\n", static_cast<int>(g_ownpid));
  return ext_command_reply(kCmdInfo, reply);
}

int handle_ups_get_vitaldata(CommandContext& ctx, std::optional<std::string>& reply) {
  // Only vital data needs a UPS connection; UPS_GET_INFO asks pelmak without this check.
  if (!ctx.shm || ups::shm_load(ctx.shm->ups_connected) == 0)
    return command_error(NO_CONNECTION_ERR);
  return ext_command_reply(kCmdVitalData, reply);
}

int handle_ups_get_string(CommandContext& ctx, std::optional<std::string>& reply) {
  int item = get_param_word(ctx.request, 1);
  if (item == 0) item = param_number(ctx, 1);
  UmlPackage10 pkg;
  int obtained = 0;
  switch (item) {
    case kStringPelmakVersion:
      // A non-zero result becomes 1, the flag tested below.
      obtained = pelmak_version_text(ctx.shm, pkg.text, sizeof pkg.text) != 0;
      break;
    case kStringCatalogueVersion:
      obtained = catalogue_version_text(pkg.text, sizeof pkg.text);
      break;
    case kStringInstallation:
      // The copy is bounded by the 128-byte text field.
      tovalu::copy_bounded(pkg.text, kInstallationText);
      obtained = 1;
      break;
    default:
      return invalid();
  }
  // No text is no failed request: code 4 without the COMMAND_FAILED_ERR line.
  if (!obtained) return COMMAND_FAILED_ERR;
  reply = UMLFormatPackage(&pkg, UML_KIND_TEXT);
  return reply ? 0 : failed();
}

}  // namespace netd
