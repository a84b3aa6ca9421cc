// Command dispatch of a connection: `process_client_command` maps a command
// number to its handler through the dispatch table, runs it and turns a
// handler's error code into the error reply. Handlers of the session
// commands (LOGON, LOGOFF, GET_NETCFG_INFO) live here; UPS and file commands
// plug into the table by their rows. A row without a handler answers
// UNKNOWN_FUNCTION_ERR.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "netd/clientsession.h"
#include "netd/upsshm.h"

namespace netd {

// Error codes of replies (second value of an error reply).
enum ErrorCode : int {
  UNKNOWN_FUNCTION_ERR = 1,
  UNKNOWN_CLIENT_ERR = 2,
  INVALID_PARAM_ERR = 3,
  COMMAND_FAILED_ERR = 4,
  NO_CONNECTION_ERR = 5,
  NO_FILE_AVAIL_ERR = 7,
};

// Installation text reported by GET_NETCFG_INFO (text 3) and UPS_GET_STRING.
constexpr const char* kInstallationText = "pelnet 1.0.0 for Linux";
// The message catalogue whose CUSTOM/Version GET_NETCFG_INFO reports.
constexpr const char* kMessageCatalogue = "messages.dat";

// What a handler gets besides its reply.
struct CommandContext {
  int command;               // command number of the request
  std::string_view request;  // the whole request text
  bool& logoff;              // set to end the connection after the reply
  ClientSession& pInfo;      // file transfer state of the connection
  ups::UpsShm* shm;          // the segment, or null
};

// A handler builds the reply (or leaves it empty) and returns 0, or returns
// an error code; the dispatcher then replies with the error reply.
using CommandHandler = int (*)(CommandContext& ctx, std::optional<std::string>& reply);

struct DispatchEntry {
  int command;
  const char* trace_word;   // printed on entry; null when the handler prints its own
  CommandHandler handler;   // null: UNKNOWN_FUNCTION_ERR
};

std::span<const DispatchEntry> dispatch_table();
// Row of a command number, or null.
const DispatchEntry* find_dispatch_entry(int command);

// Prints "[pid]process_client_command: <NAME>\n" for an error code (verbose
// level above 0) and returns the code.
int command_error(int code);

// The pelmak version "a.b.c.d" from the segment into buf[cap]; 0 without a
// segment (buf untouched).
std::size_t pelmak_version_text(const ups::UpsShm* shm, char* buf, std::size_t cap);
// Version of the message catalogue (key Version of topic CUSTOM in
// messages.dat) into buf[cap]; 0 when the file or the key cannot be read.
int catalogue_version_text(char* buf, std::size_t cap);

int handle_logon(CommandContext& ctx, std::optional<std::string>& reply);
int handle_logoff(CommandContext& ctx, std::optional<std::string>& reply);
int handle_get_netcfg_info(CommandContext& ctx, std::optional<std::string>& reply);

}  // namespace netd

// Runs the handler of `command` for the request; returns the reply text, or
// none when the handler built none (the connection loop then sends nothing).
std::optional<std::string> process_client_command(int command, std::string_view request,
                                                  bool& logoff, netd::ClientSession& pInfo);
