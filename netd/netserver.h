// The TCP side of pelnet: the accept loop with one child process per
// connection, the per-connection loop and the framing of messages. A message
// is text ended by one zero byte, which travels on the wire.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace netd {

constexpr std::size_t kRequestMax = 1024;  // bytes of one request, zero byte included
constexpr int kListenBacklog = 10;
constexpr int kLingerSeconds = 10;         // linger of a refused connection
constexpr int kAcceptRetryMs = 1000;       // pause after running out of descriptors
constexpr int kRequestDeadlineSeconds = 60;  // a begun request completes within this
// Testing aid: PEL_TEST_REQUEST_TIMEOUT_MS replaces the request deadline
// (milliseconds), so tests need not wait a minute.
constexpr const char* kRequestDeadlineEnv = "PEL_TEST_REQUEST_TIMEOUT_MS";
// The request deadline in force, in milliseconds.
long request_deadline_ms();

// Results of net_read_message.
enum ReadResult : int {
  kReadFailed = 0,   // error, peer closed, or deadline passed
  kReadOk = 1,       // one request in the buffer, zero-terminated
  kReadTooLong = 2,  // the buffer filled without a zero byte
};

// Bytes that arrived after a request's zero byte: the start of the next one.
struct NetCarry {
  char bytes[kRequestMax];
  std::size_t len = 0;
};

// Cache of the last good vital data reply of a connection (5 seconds).
constexpr int kVitalCacheSeconds = 5;
constexpr std::size_t kVitalCacheMax = 1024;  // bytes, zero byte included
class VitalCache {
 public:
  // True when a reply is cached and at most 5 seconds old at `now` (seconds).
  bool fresh(long now) const { return held_ && now - stored_ <= kVitalCacheSeconds; }
  const std::string& text() const { return text_; }
  // Keeps a success reply (first character '1') that fits the cache; a
  // longer one is sent in full by the caller and not kept. True when kept.
  bool offer(std::string_view reply, long now);

 private:
  bool held_ = false;
  long stored_ = 0;
  std::string text_;
};

// Seconds of a clock that only moves forward.
long monotonic_seconds();

// The local address the listening socket binds to (network byte order);
// any address (0.0.0.0) unless set before run_server (pelnet -b).
void server_set_bind_address(std::uint32_t addr_be);

}  // namespace netd

// Accept loop on the bind address and port; returns only on a fatal socket
// error (after printing its message). Ending signals are acted on inside the
// loop. The allow-list (netd/allowlist.h) is read at start and on SIGHUP; a
// peer it does not allow is closed at once, without a reply.
void run_server(std::uint16_t port);

// Serves one accepted connection until LOGOFF or a failed read, then frees
// the connection's slot and ends the process with status 0.
[[noreturn]] void do_communication(int sock);

// Reads one request into buf[cap] (2 <= cap <= kRequestMax; null buf or len
// and other caps are stopped by an assertion). Waits idle as long as
// it takes for the first byte; once a request has begun it must end within
// the request deadline. A receive of zero bytes (peer closed) fails at once.
// Bytes after the zero byte are kept in `carry` for the next call. On kReadOk
// *len is the request's length without its zero byte; on kReadTooLong buf
// holds cap - 1 bytes, terminated.
int net_read_message(int sock, char* buf, std::size_t cap, std::size_t* len, netd::NetCarry* carry);

// Sends len bytes (a reply and its zero byte) in one send call, continuing
// partial sends until all has gone or the request deadline passes. *sent
// gets the bytes sent. 1 on success, 0 on an error.
int net_send_buffer(int sock, const char* bytes, std::size_t len, std::size_t* sent);
