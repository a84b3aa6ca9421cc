// Access control of pelnet: the allow-list file "pelnet.allow" in the working
// directory names the client addresses (a.b.c.d) and IPv4 networks
// (a.b.c.d/n) that may connect, one per line; blank lines and text after '#'
// are ignored. Without the file every client may connect. A file that exists
// but cannot be read or holds a line that is not an address or network fails
// closed: every connection is refused until the file is fixed and reread.
// A network whose address has host bits set is taken as its network
// (192.168.1.7/24 allows 192.168.1.0/24).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace netd {

constexpr const char* kAllowFileName = "pelnet.allow";
constexpr std::size_t kAllowFileMax = 1024 * 1024;  // bytes; a larger file is refused whole

// One allowed network, host byte order; an address is a /32.
struct AllowRule {
  std::uint32_t net = 0;
  std::uint32_t mask = 0;
};

enum class AllowState {
  kOpen,    // no file: every client may connect
  kRules,   // the file was read: only its addresses and networks
  kClosed,  // the file exists but is unusable: nobody may connect
};

struct AllowList {
  AllowState state = AllowState::kOpen;
  std::vector<AllowRule> rules;
  int bad_line = 0;    // kClosed by a bad line: its number (from 1), else 0
  std::string reason;  // kClosed: what was wrong, for the trace line
};

// Parses the text of an allow-list file. On a bad line the result is kClosed
// with the line number and no rules; otherwise kRules (also with no rules: an
// empty file allows nobody).
AllowList allow_parse(std::string_view text);

// Reads the file at `path`: kOpen when it does not exist, kClosed when it
// cannot be read, is larger than kAllowFileMax, or does not parse.
AllowList allow_load(const char* path);

// True when a peer address (network byte order, as in sockaddr_in) may connect.
bool allow_permits(const AllowList& list, std::uint32_t peer_be);

// The address to bind the listening socket to, parsed from a dotted quad
// (network byte order in *addr_be). False for anything else.
bool allow_parse_bind_address(const char* text, std::uint32_t* addr_be);

}  // namespace netd
