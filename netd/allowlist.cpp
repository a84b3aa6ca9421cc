/*
 * Builds access rules from allow-list text and checks client addresses against them. allow_load
 * reads the file into memory under a size limit and passes the text to allow_parse. allow_parse
 * turns each line that is not blank and not a comment into a network and mask pair in host byte
 * order through parse_rule, and stops with a closed list at the first bad line. allow_permits
 * decides by the list's state, then tests the peer against each rule. allow_parse_bind_address
 * reuses the same dotted-quad parser for the listening address.
 */
#include "netd/allowlist.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace netd {

namespace {

constexpr std::uint32_t kPrefixMax = 32;

struct FileCloser {
  void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// A dotted quad of four decimal parts 0..255, nothing else.
bool parse_address(std::string_view text, std::uint32_t* host_order) {
  char buf[INET_ADDRSTRLEN];
  // inet_pton needs a NUL-terminated text, so the view is copied into a buffer sized
  // INET_ADDRSTRLEN; any text too long to fit cannot be a dotted quad.
  if (text.empty() || text.size() >= sizeof buf) return false;
  std::memcpy(buf, text.data(), text.size());
  buf[text.size()] = '\0';
  struct in_addr a {};
  if (::inet_pton(AF_INET, buf, &a) != 1) return false;
  *host_order = ntohl(a.s_addr);
  return true;
}

// A prefix length 0..32, one or two decimal digits.
bool parse_prefix(std::string_view text, std::uint32_t* bits) {
  // At most two digits are accepted, so "0" and "32" pass while "032" and "33" are refused.
  if (text.empty() || text.size() > 2) return false;
  std::uint32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (v > kPrefixMax) return false;
  *bits = v;
  return true;
}

std::uint32_t mask_of(std::uint32_t bits) {
  // Bits 0 is handled separately because shifting a 32-bit value by 32 is undefined; for example,
  // bits 24 shifts by 8, giving 0xFFFFFF00.
  return bits == 0 ? 0U : ~std::uint32_t{0} << (kPrefixMax - bits);
}

bool parse_rule(std::string_view entry, AllowRule* rule) {
  std::uint32_t addr = 0;
  // Without a slash the rule keeps this value 32, which gives a full mask matching one address
  // only.
  std::uint32_t bits = kPrefixMax;
  std::size_t slash = entry.find('/');
  if (slash == std::string_view::npos) {
    if (!parse_address(entry, &addr)) return false;
  } else if (!parse_address(entry.substr(0, slash), &addr) || !parse_prefix(entry.substr(slash + 1), &bits)) {
    return false;
  }
  rule->mask = mask_of(bits);
  rule->net = addr & rule->mask;
  return true;
}

AllowList closed(int line, std::string reason) {
  AllowList list;
  list.state = AllowState::kClosed;
  list.bad_line = line;
  list.reason = std::move(reason);
  return list;
}

}  // namespace

AllowList allow_parse(std::string_view text) {
  AllowList list;
  list.state = AllowState::kRules;
  int number = 0;
  // The test on number forces one pass even for empty text, which therefore gives kRules with no
  // rules.
  while (!text.empty() || number == 0) {
    ++number;
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // A last line without a newline is still read, and taking it empties the text, which ends the
    // loop.
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    line = trim(line);
    if (line.empty()) continue;
    AllowRule rule;
    // An embedded NUL would cut the copied text short at the NUL, so a line containing one is
    // refused outright.
    if (line.find('\0') != std::string_view::npos || !parse_rule(line, &rule))
      return closed(number, "not an IPv4 address or network");
    list.rules.push_back(rule);
  }
  return list;
}

AllowList allow_load(const char* path) {
  std::unique_ptr<std::FILE, FileCloser> fp(std::fopen(path, "rb"));
  if (!fp) {
    // Only a missing file leaves the list open; every other open error closes it.
    if (errno == ENOENT) return AllowList{};
    return closed(0, std::string("cannot be read: ") + std::strerror(errno));
  }
  std::string text;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, fp.get())) > 0) {
    text.append(buf, n);
    // The size is checked after each chunk, so reading stops as soon as the limit is passed.
    if (text.size() > kAllowFileMax) return closed(0, "larger than 1 MiB");
  }
  // If fread stopped because of an error rather than end of file, the text is incomplete and the
  // list is closed.
  if (std::ferror(fp.get())) return closed(0, std::string("cannot be read: ") + std::strerror(errno));
  return allow_parse(text);
}

bool allow_permits(const AllowList& list, std::uint32_t peer_be) {
  switch (list.state) {
    case AllowState::kOpen:
      return true;
    case AllowState::kClosed:
      return false;
    case AllowState::kRules:
      break;
  }
  std::uint32_t peer = ntohl(peer_be);
  for (const AllowRule& r : list.rules)
    if ((peer & r.mask) == r.net) return true;
  return false;
}

bool allow_parse_bind_address(const char* text, std::uint32_t* addr_be) {
  if (!text) return false;
  std::uint32_t host = 0;
  if (!parse_address(text, &host)) return false;
  *addr_be = htonl(host);
  return true;
}

}  // namespace netd
