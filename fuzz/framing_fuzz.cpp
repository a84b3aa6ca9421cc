// Request framing over a real socket pair: the input is cut into sends at
// places chosen by its first bytes, and net_read_message must hand out
// exactly the zero-terminated requests the bytes hold, in order, keeping
// what follows a zero byte for the next request; a request longer than the
// buffer is reported as such and ends the reading, as the connection loop
// then does. A peer that closes ends the reading.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "netd/netserver.h"

namespace {

void send_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) std::abort();
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // First byte: the read buffer's capacity (small ones reach the limits
  // quickly; 0 picks the connection loop's own size); second byte: the step
  // between send boundaries.
  const std::size_t cap = data[0] % 64 == 0 ? netd::kRequestMax : 2 + data[0] % 64;
  const char* bytes = reinterpret_cast<const char*>(data + 2);
  const std::size_t n = size - 2;
  if (n > 16 * 1024) return 0;
  // At most 256 sends: everything stays within the socket buffer, so no send blocks.
  const std::size_t step = std::max<std::size_t>(1 + data[1] % 97, n / 256 + 1);

  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::abort();
  for (std::size_t at = 0; at < n; at += step) send_all(sv[0], bytes + at, std::min(step, n - at));
  ::shutdown(sv[0], SHUT_WR);

  // What the reader must find: every request ended by a zero byte.
  std::vector<std::string> expected;
  std::size_t start = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (bytes[i] == '\0') {
      expected.emplace_back(bytes + start, i - start);
      start = i + 1;
    }
  }

  netd::NetCarry carry;
  std::vector<char> buf(cap);
  for (std::size_t k = 0;; ++k) {
    std::size_t len = 0;
    int r = net_read_message(sv[1], buf.data(), cap, &len, &carry);
    if (r == netd::kReadFailed) {
      // Only the bytes after the last zero byte (or nothing) were left.
      if (k != expected.size()) std::abort();
      break;
    }
    if (k >= expected.size() && r == netd::kReadOk) std::abort();
    if (r == netd::kReadTooLong) {
      // The request at hand is at least cap - 1 bytes long, and what came is its start.
      if (len != cap - 1 || buf[cap - 1] != '\0') std::abort();
      if (k < expected.size() && (expected[k].size() < cap - 1 || expected[k].compare(0, len, buf.data(), len) != 0))
        std::abort();
      break;
    }
    if (len != expected[k].size() || std::memcmp(buf.data(), expected[k].data(), len) != 0 || buf[len] != '\0')
      std::abort();
  }
  ::close(sv[0]);
  ::close(sv[1]);
  return 0;
}
