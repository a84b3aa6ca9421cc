// The allow-list parser over arbitrary file contents. A list that parses
// must agree with a plain reading of its lines: every listed address is
// allowed, and a peer is allowed only when some line's network holds it; a
// list that does not parse allows nobody.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "netd/allowlist.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  // The first four bytes are a peer to ask about; the rest is the file.
  std::uint32_t peer_be = 0;
  __builtin_memcpy(&peer_be, data, 4);
  std::string_view text(reinterpret_cast<const char*>(data + 4), size - 4);
  const netd::AllowList list = netd::allow_parse(text);
  const bool allowed = netd::allow_permits(list, peer_be);
  switch (list.state) {
    case netd::AllowState::kOpen:
      std::abort();  // only a missing file opens the list
    case netd::AllowState::kClosed:
      if (allowed || !list.rules.empty() || list.bad_line < 1) std::abort();
      return 0;
    case netd::AllowState::kRules:
      break;
  }
  bool held = false;
  for (const netd::AllowRule& r : list.rules) {
    if ((r.net & ~r.mask) != 0) std::abort();  // no host bits in a network
    // Every listed network allows its own first and last address.
    if (!netd::allow_permits(list, htonl(r.net)) || !netd::allow_permits(list, htonl(r.net | ~r.mask)))
      std::abort();
    if ((ntohl(peer_be) & r.mask) == r.net) held = true;
  }
  if (held != allowed) std::abort();
  return 0;
}
