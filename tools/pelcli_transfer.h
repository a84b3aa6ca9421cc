// pelcli subcommands of the file transfers (pelcli_transfer.cpp).
//   get [--mime] ITEM [NAME|INDEX] [--tail N] [-o FILE]
//   put [--mime] ITEM FILE [NAME]
// ITEM is a short name (datalog, textlog, schedule, custom, upstyp, upscfg,
// upsextcfg) or the protocol word (COPY_DATALOG, ...). A whole transfer (header
// and every chunk) runs on one connection. get writes the file atomically
// (FILE, or the name the daemon reports in the current directory, "-" for
// standard output); with --mime the Base64 body is decoded first. put sends
// FILE as it is, or as a MIME attachment with --mime.
#pragma once

#include <span>
#include <string>

#include "tools/pelclient.h"

namespace pelcli {

int cmd_get(const Options& opt, std::span<const std::string> args);
int cmd_put(const Options& opt, std::span<const std::string> args);

}  // namespace pelcli
