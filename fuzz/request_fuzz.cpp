// Fuzzes request parsing and dispatch without a live UPS: the input's first
// byte chooses how the segment answers (pelmak not available, pelmak gone,
// with or without a UPS connection), the next bytes up to a zero byte become
// the segment's vital data and info texts, and the rest is the request text.
// Every request gets through the dispatcher to its handler; the handshake
// either stops at once (Status 13) or fails at once (no pelmak to signal), so
// nothing waits. Every reply must follow the reply layout where pelnet builds
// it, and the status word must be free (or left at 13) afterwards. File
// transfer commands are left out: they work on files in the working directory.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "netd/dispatch.h"
#include "netd/handshake.h"
#include "netd/networds.h"
#include "netd/netserver.h"
#include "netd/shmlink.h"
#include "tovalu/xbounded.h"

namespace {

ups::UpsShm g_shm;

bool is_file_command(int command) {
  return command == netd::READ_NETFILE || command == netd::SEND_NETFILE ||
         command == netd::READ_MIME_NETFILE || command == netd::SEND_MIME_NETFILE;
}

// Replies that pass on a text from pelmak unchanged.
bool passes_text_on(int command) {
  return command == netd::UPS_EXE_COMMAND || command == netd::UPS_GET_EXTVALUE ||
         command == netd::UPS_GET_INFO || command == netd::UPS_GET_VITALDATA;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t mode = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::size_t zero = rest.find('\0');
  std::string_view texts = zero == std::string_view::npos ? std::string_view() : rest.substr(0, zero);
  std::string_view request = zero == std::string_view::npos ? rest : rest.substr(zero + 1);
  if (request.size() >= netd::kRequestMax) request = request.substr(0, netd::kRequestMax - 1);
  std::string req(request);
  req.resize(::strnlen(req.c_str(), req.size()));  // a request ends at its zero byte

  std::memset(&g_shm, 0, sizeof g_shm);
  g_shm.Status = (mode & 1) ? ups::FUNC_STAT_NOT_AVAILABLE : ups::FUNC_STAT_OK;
  g_shm.pelmak_pid = 0;  // nobody to wake: a placed request fails at once
  g_shm.ups_connected = (mode & 2) ? 1 : 0;
  for (int i = 0; i < 4; ++i) g_shm.version[i] = static_cast<std::int32_t>(data[0]) - i;
  tovalu::copy_bounded(g_shm.vital_text, texts);
  tovalu::copy_bounded(g_shm.info_a, texts.substr(0, std::min<std::size_t>(texts.size(), 40)));
  tovalu::copy_bounded(g_shm.info_c, texts);
  if (mode & 4) std::memset(g_shm.info_d, 'd', sizeof g_shm.info_d);  // no terminator
  netd::shm_set_address_for_test(&g_shm);

  int client = netd::get_client_type(req);
  int command = netd::get_command(req);
  if (is_file_command(command)) return 0;
  (void)client;
  bool logoff = false;
  netd::ClientSession session;
  std::optional<std::string> reply = process_client_command(command, req, logoff, session);
  if (!reply) std::abort();  // every command here answers
  if (!passes_text_on(command)) {
    const std::string& r = *reply;
    if (r.empty() || (r[0] != '0' && r[0] != '1') || r.back() != '|') std::abort();
  }
  std::int32_t st = ups::shm_status(g_shm);
  if (st != ups::FUNC_STAT_OK && st != ups::FUNC_STAT_NOT_AVAILABLE) std::abort();
  netd::shm_set_address_for_test(nullptr);
  return 0;
}
