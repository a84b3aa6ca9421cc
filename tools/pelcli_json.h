// JSON output of pelcli (--json), for scripts and monitoring systems: every
// reply becomes one JSON object on one line,
//   {"command":"UPS_GET_VALUE","success":true,"error_code":0,"error":null,
//    "detail":0,"result_code":0,"value":27.3}
// with the reply's header (success flag, error code and its name, detail)
// and its values under names chosen by the command (kJsonLayouts in
// pelcli_json.cpp); a failure reply carries the header only. A request that
// got no reply gives success false, error "NO_REPLY" and the reason.
// Texts are JSON strings; a byte sequence that is not UTF-8 (a Shift-JIS
// text kept with --no-convert) is written byte by byte as \u0080..\u00ff.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "tools/pelclient.h"

namespace pelcli {

// text as a quoted JSON string (quotes, backslashes and control characters
// escaped; see above for bytes that are not UTF-8).
std::string json_string(std::string_view text);

// The command word of a request text (its third word), "" when it has none.
std::string request_command(std::string_view request);

// The reply to `command` as a JSON object. Texts are shown as UTF-8 when
// opt.convert is set (as the plain output shows them).
std::string json_reply(std::string_view command, std::string_view reply, const Options& opt);

// The object of a request that got no (complete) reply.
std::string json_no_reply(std::string_view command, std::string_view reason);

// The object of a whole file transfer (pelcli get and put) that succeeded:
// the header of a success, the file's name as the daemon knows it, the bytes
// received or sent, and the local file ("-" for standard output).
std::string json_transfer(std::string_view command, std::string_view name, std::size_t bytes,
                          std::string_view file);

// Writes the object and a line end to standard output and flushes it.
void print_json(const std::string& object);

}  // namespace pelcli
