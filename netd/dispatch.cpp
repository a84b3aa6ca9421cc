/*
 * Answers one client request by finding its command number in a fixed dispatch table, running the
 * row's handler and turning any nonzero code it returns into an error reply. Handlers share a
 * CommandContext that carries the request, the connection's logoff flag, its file-transfer session
 * and the shared segment address, which may be null. The session handlers here register the
 * connection, end it, or report three version texts.
 */
#include "netd/dispatch.h"

#include <array>
#include <cstdio>
#include <new>

#include "netd/connslots.h"
#include "netd/filecmds.h"
#include "netd/networds.h"
#include "netd/netlog.h"
#include "netd/shmlink.h"
#include "netd/umlpack.h"
#include "netd/upscmds.h"
#include "tovalu/xbounded.h"
#include "tovalu/xconfig.h"

namespace netd {

namespace {

struct ErrorName {
  int code;
  const char* name;
};

// Only these six codes have a trace name. command_error returns any other code without printing a
// line.
constexpr std::array<ErrorName, 6> kErrorNames{{
    {UNKNOWN_FUNCTION_ERR, "UNKNOWN_FUNCTION_ERR"},
    {UNKNOWN_CLIENT_ERR, "UNKNOWN_CLIENT_ERR"},
    {INVALID_PARAM_ERR, "INVALID_PARAM_ERR"},
    {COMMAND_FAILED_ERR, "COMMAND_FAILED_ERR"},
    {NO_CONNECTION_ERR, "NO_CONNECTION_ERR"},
    {NO_FILE_AVAIL_ERR, "NO_FILE_AVAIL_ERR"},
}};

// One row per command that has (or will have) a handler. Commands not listed
// (GET_SERVERNAME, UPS_SET_VALUE, UPDATE_TERMINS, ...) and rows without a
// handler answer UNKNOWN_FUNCTION_ERR.
constexpr std::array<DispatchEntry, 27> kDispatchTable{{
    {LOGON, "LOGON", handle_logon},
    {LOGOFF, "LOGOFF", handle_logoff},
    {GET_NETCFG_INFO, "GET_NETCFG_INFO", handle_get_netcfg_info},
    {UPS_RAW_COMMAND, "UPS_RAW_COMMAND", handle_ups_raw_command},
    {UPS_RAW_REQUEST, "UPS_RAW_REQUEST", handle_ups_raw_request},
    {UPS_RAW_TESTCHECK, "UPS_RAW_TESTCHECK", handle_ups_raw_testcheck},
    {UPS_GETFUNCTIONINFO, "UPS_GET_FUNCTIONINFO", handle_ups_get_functioninfo},
    {UPS_GET_VALUE, "UPS_GET_VALUE", handle_ups_get_value},
    {UPS_GET_TESTRESULT, "UPS_GET_TESTRESULT", handle_ups_get_testresult},
    {UPS_GET_VITALDATA, "UPS_GET_VITALDATA", handle_ups_get_vitaldata},
    {UPS_GET_INFO, "UPS_GET_INFO", handle_ups_get_info},
    {UPS_GET_EXTVALUE, "UPS_GET_EXTVALUE", handle_ups_get_extvalue},
    {UPS_GET_STRING, "UPS_GET_STRING", handle_ups_get_string},
    {UPS_BUZZER, "UPS_BUZZER", handle_ups_buzzer},
    {UPS_INVERTER, "UPS_INVERTER", handle_ups_inverter},
    {UPS_TEST, "", handle_ups_test},
    {UPS_SHUTDOWN, "UPS_SHUTDOWN", handle_ups_shutdown},
    {UPS_RESTORE, "UPS_RESTORE", handle_ups_restore},
    {UPS_SHUTDOWNRESTORE, "UPS_SHUTDOWNRESTORE", handle_ups_shutdownrestore},
    {UPS_EXE_COMMAND, "UPS_EXECOMMAND", handle_ups_exe_command},
    {READ_NETFILE, nullptr, handle_read_netfile},
    {READ_MIME_NETFILE, nullptr, handle_read_netfile},
    {SEND_NETFILE, nullptr, handle_send_netfile},
    {SEND_MIME_NETFILE, nullptr, handle_send_netfile},
    {SHUTDOWN_WITH_UPS, "SHUTDOWN_WITH_UPS", handle_shutdown_with_ups},
    {GET_SERVERNAME, nullptr, nullptr},
    {GET_PROTOCOLVERSION, nullptr, nullptr},
}};

constexpr const char* kCatalogueTopic = "CUSTOM";
constexpr const char* kCatalogueVersionKey = "Version";

}  // namespace

std::span<const DispatchEntry> dispatch_table() { return kDispatchTable; }

// Linear scan that returns the first row with a matching number. The pointer points into the
// static table, so it stays valid for the whole run.
const DispatchEntry* find_dispatch_entry(int command) {
  for (const DispatchEntry& e : kDispatchTable)
    if (e.command == command) return &e;
  return nullptr;
}

// The trace line is printed at most once, for the first matching name. The code passes through
// unchanged either way, so callers can write `return command_error(X)`.
int command_error(int code) {
  for (const ErrorName& e : kErrorNames) {
    if (e.code == code) {
      trace("[%d]process_client_command: %s\n", static_cast<int>(g_ownpid), e.name);
      break;
    }
  }
  return code;
}

int handle_logon(CommandContext& ctx, std::optional<std::string>& reply) {
  // No reply is built on failure. The dispatcher turns NO_CONNECTION_ERR into the error reply.
  if (!ctx.shm || conn_register(*ctx.shm, g_ownpid) < 0) return command_error(NO_CONNECTION_ERR);
  reply = plain_success_reply();
  return 0;
}

int handle_logoff(CommandContext& ctx, std::optional<std::string>& reply) {
  reply = plain_success_reply();
  // The success reply is still sent. The flag only tells the connection loop to end after sending
  // it.
  ctx.logoff = true;
  return 0;
}

std::size_t pelmak_version_text(const ups::UpsShm* shm, char* buf, std::size_t cap) {
  if (!shm || cap == 0) return 0;
  char text[64];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", static_cast<int>(shm->version[0]),
                static_cast<int>(shm->version[1]), static_cast<int>(shm->version[2]),
                static_cast<int>(shm->version[3]));
  tovalu::copy_bounded(buf, cap, text);
  return 1;
}

int catalogue_version_text(char* buf, std::size_t cap) {
  char value[kXMaxCfgBuf] = "";
  // When the read fails, 0 is returned and buf is left as it was.
  if (!XReadPrivateProfileString(kCatalogueTopic, kCatalogueVersionKey, value, kMessageCatalogue))
    return 0;
  tovalu::copy_bounded(buf, cap, value);
  return 1;
}

int handle_get_netcfg_info(CommandContext& ctx, std::optional<std::string>& reply) {
  UmlPackage11 pkg;
  // All three texts are filled before the check, but a missing version or catalogue text still
  // fails the whole command with COMMAND_FAILED_ERR.
  int have_version = pelmak_version_text(ctx.shm, pkg.text1, sizeof pkg.text1) != 0;
  int have_catalogue = catalogue_version_text(pkg.text2, sizeof pkg.text2);
  tovalu::copy_bounded(pkg.text3, kInstallationText);
  if (!have_version || !have_catalogue) return command_error(COMMAND_FAILED_ERR);
  trace("[%d]process_client_command: %s|%s|%s|\n", static_cast<int>(g_ownpid), pkg.text1, pkg.text2,
        pkg.text3);
  // UMLFormatPackage yields an optional. If it yields none, the reply stays empty while 0 is
  // returned, so nothing is sent.
  reply = UMLFormatPackage(&pkg, UML_KIND_TEXTS);
  return 0;
}

}  // namespace netd

std::optional<std::string> process_client_command(int command, std::string_view request,
                                                  bool& logoff, netd::ClientSession& pInfo) {
  using namespace netd;
  std::optional<std::string> reply;
  // The segment address is fetched again for every command and may be null. Each handler checks it
  // before use.
  CommandContext ctx{command, request, logoff, pInfo, shm_address()};
  int err = 0;
  const DispatchEntry* entry = find_dispatch_entry(command);
  // A number missing from the table and a row with a null handler get the same
  // UNKNOWN_FUNCTION_ERR, with its trace line.
  if (!entry || !entry->handler) {
    err = command_error(UNKNOWN_FUNCTION_ERR);
  } else {
    // Rows with a null word, such as the file commands, print their own trace lines inside the
    // handler.
    if (entry->trace_word)
      trace("[%d]process_client_command: %s\n", static_cast<int>(g_ownpid), entry->trace_word);
    try {
      err = entry->handler(ctx, reply);
    } catch (const std::bad_alloc&) {
      reply.reset();
      err = COMMAND_FAILED_ERR;
    }
  }
  // A nonzero code replaces whatever reply the handler built. If building the error reply itself
  // runs out of memory, none is returned and nothing is sent.
  if (err != 0) {
    try {
      reply = error_reply(err);
    } catch (const std::bad_alloc&) {
      reply.reset();
    }
  }
  return reply;
}
