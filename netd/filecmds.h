// File transfer commands of a connection: READ_NETFILE and READ_MIME_NETFILE
// (daemon to client), SEND_NETFILE and SEND_MIME_NETFILE (client to daemon).
// A transfer is a header request followed by chunk requests; its state lives
// in the connection's ClientSession (`pInfo`), one transfer per connection, a
// new header replacing the old one.
//
// Reads convert the file (line ends, Shift-JIS, Base64/MIME) into a temporary
// file between FUNC_STAT_FILECOPY_BEGIN and FUNC_STAT_FILECOPY_END requests to
// pelmak, reply with the header {1,0,0,name,size,500} and then hand out up to
// kChunkRead bytes per chunk request. Sends take the announced size, collect
// the chunks in a temporary file and, once exactly that many bytes arrived,
// decode it onto the target (atomically, permissions kept) and translate a
// received "upsnet.cfg" or "upsext.cfg" into ups.cfg. A new "upsnet.cfg" makes
// pelmak reread its configuration (SIGHUP) and ends the connection.
//
// Temporary files come from mkstemp (kTempTemplate) and are unlinked as soon
// as they are open, so nothing is left behind however the connection ends;
// the steps that briefly hold a named file run with the ending signals held.
// Every refused request gets an error reply (codes in netd/dispatch.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "netd/dispatch.h"

namespace netd {

constexpr std::size_t kChunkRead = 200;        // bytes of one read chunk
constexpr std::uint32_t kChunkAnnounced = 500;  // last value of every header package
constexpr std::size_t kHeaderNameMax = 31;     // characters of the name in a header
// Temporary files of transfers; the name fits ClientSession::temp_name.
constexpr const char* kTempTemplate = "/tmp/pelnetXXXXXX";
static_assert(sizeof("/tmp/pelnetXXXXXX") <= sizeof(ClientSession{}.temp_name));

// Fixed names in the working directory.
constexpr const char* kUpsCfgName = "ups.cfg";
constexpr const char* kNetCfgName = "upsnet.cfg";
constexpr const char* kExtCfgName = "upsext.cfg";
constexpr const char* kUpsTypName = "upstyp.ups";
constexpr const char* kNetCfgHeaderName = "pelmak.cfg";  // name a COPY_UPSCFGFILE read shows
constexpr const char* kTailPrefix = "SIZE=";

// The handlers of the dispatch table (READ_NETFILE and READ_MIME_NETFILE,
// SEND_NETFILE and SEND_MIME_NETFILE). 0 with a reply, or an error code.
int handle_read_netfile(CommandContext& ctx, std::optional<std::string>& reply);
int handle_send_netfile(CommandContext& ctx, std::optional<std::string>& reply);

// Data of a send chunk: the text after the second '[' up to the request's
// last ']' (or its end), so a chunk may carry ']' itself.
std::string_view send_chunk_data(std::string_view request);

// Name shown in a header package: the part after the last '/', cut to
// kHeaderNameMax characters.
std::string_view header_file_name(std::string_view path);

// Closes and forgets the open transfer of a session.
void end_transfer(ClientSession& pInfo);

}  // namespace netd
