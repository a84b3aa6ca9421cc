// Handlers of the UPS data and control commands. Each takes its parameters
// from the request text, places one or two requests with pelmak (see
// netd/handshake.h) and builds its reply: a reply package, or a text made by
// pelmak. They return 0 with a reply, or an error code (after printing its
// trace line) that the dispatcher turns into the error reply:
//   INVALID_PARAM_ERR   a parameter word the command does not accept,
//   COMMAND_FAILED_ERR  a failed request (busy, time-out, not available,
//                       result flag not 1, no memory for the reply text),
//   NO_CONNECTION_ERR   pelmak has no UPS (SHUTDOWN_WITH_UPS, UPS_GET_VITALDATA).
// Numeric parameters are not checked: a missing or non-numeric one is 0.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "netd/dispatch.h"

namespace netd {

// UPS command numbers and value ids sent by the handlers.
constexpr int kUpsCmdCancelTest = 260;   // "canceltestbatt"
constexpr int kUpsCmdAlarmReset = 264;   // "alarmreset"
constexpr int kUpsCmdBypassMode = 267;   // "bypassmode"
constexpr int kUpsCmdShutdown = 517;     // "shutdown"
constexpr int kUpsCmdRestore = 518;      // "restore"
constexpr int kUpsCmdCancelBypass = 521; // "cancelbypass"
constexpr int kUpsCmdShutdownWithUps = 901;
constexpr int kValueBattVolt = 2053;     // "battvolt"
constexpr int kValueTemperature = 2054;  // "temperature"

// Values SHUTDOWN_WITH_UPS hands to pelmak in place of a time.
constexpr std::int32_t kShutdownDefaultDelay = 123458;  // "default", or a delay of 0 or less
constexpr std::int32_t kRestoreBySchedule = 123456;     // "schedule"
constexpr std::int32_t kRestoreNegative = 123457;       // a negative restore time
constexpr const char* kShutdownDefaultWord = "default";
constexpr const char* kRestoreScheduleWord = "schedule";
constexpr long kSecondsPerMinute = 60;

// Items of UPS_GET_STRING. Parameter 1 is looked up in the parameter words;
// when it names none it is read as a decimal number, so "[9]" asks for item 9.
constexpr int kStringPelmakVersion = 9;
constexpr int kStringCatalogueVersion = 10;
constexpr int kStringInstallation = 11;

// SHUTDOWN_WITH_UPS times: minutes from the client as seconds, or a marker.
// `param` is the parameter text, `number` its decimal value.
std::int32_t shutdown_with_ups_delay(std::string_view param, long number);
std::int32_t shutdown_with_ups_restore(std::string_view param, long number);

int handle_ups_get_value(CommandContext& ctx, std::optional<std::string>& reply);
int handle_ups_raw_request(CommandContext& ctx, std::optional<std::string>& reply);
int handle_ups_raw_command(CommandContext& ctx, std::optional<std::string>& reply);
int handle_ups_raw_testcheck(CommandContext& ctx, std::optional<std::string>& reply);
int handle_ups_get_functioninfo(CommandContext& ctx, std::optional<std::string>& reply);
int handle_ups_get_testresult(CommandContext& ctx, std::optional<std::string>& reply);
int handle_ups_test(CommandContext& ctx, std::optional<std::string>& reply);
int handle_ups_buzzer(CommandContext& ctx, std::optional<std::string>& reply);
int handle_ups_inverter(CommandContext& ctx, std::optional<std::string>& reply);
int handle_ups_shutdown(CommandContext& ctx, std::optional<std::string>& reply);
int handle_ups_restore(CommandContext& ctx, std::optional<std::string>& reply);
int handle_ups_shutdownrestore(CommandContext& ctx, std::optional<std::string>& reply);
int handle_shutdown_with_ups(CommandContext& ctx, std::optional<std::string>& reply);
int handle_ups_exe_command(CommandContext& ctx, std::optional<std::string>& reply);
int handle_ups_get_extvalue(CommandContext& ctx, std::optional<std::string>& reply);
// Info and vital data: pelmak's EUC-JP text converted field by field to
// Shift-JIS (fields that do not convert are kept as they were).
int handle_ups_get_info(CommandContext& ctx, std::optional<std::string>& reply);
int handle_ups_get_vitaldata(CommandContext& ctx, std::optional<std::string>& reply);
int handle_ups_get_string(CommandContext& ctx, std::optional<std::string>& reply);

}  // namespace netd
