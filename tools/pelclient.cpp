/*
 * Implements the pelnet client used by every subcommand. Connection::open resolves the host and
 * connects to the first address that accepts. exchange sends one zero-terminated request and then
 * reads up to the next zero byte under one deadline, keeping any bytes past it in carry_ for a
 * later exchange on the same object. run_request opens a fresh Connection per request and reports
 * failures on stderr, plus as JSON with --json. The reply helpers split '|' fields, test the
 * leading '1' and map the second field to an error name; check_reply combines them. sjis_to_utf8
 * converts reply text through iconv.
 */
#include "tools/pelclient.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iconv.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tools/pelcli_json.h"

namespace pelcli {

namespace {

// Codes missing from kErrorNames map to "UNKNOWN_ERROR" in error_name.
struct ErrorName {
  int code;
  const char* name;
};

// Error codes of pelnet replies.
constexpr ErrorName kErrorNames[] = {
    {1, "UNKNOWN_FUNCTION_ERR"},
    {2, "UNKNOWN_CLIENT_ERR"},
    {3, "INVALID_PARAM_ERR"},
    {4, "COMMAND_FAILED_ERR"},
    {5, "NO_CONNECTION_ERR"},
    {7, "NO_FILE_AVAIL_ERR"},
};

// Uses the monotonic clock, so a change of the wall clock cannot move the exchange deadline.
long now_ms() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long>(ts.tv_sec) * 1000L + ts.tv_nsec / 1000000L;
}

}  // namespace

// fail() sets fd_ to -1 after closing, so the descriptor is never closed twice.
Connection::~Connection() {
  if (fd_ >= 0) ::close(fd_);
}

// Appends strerror only when err is nonzero. Returns false so callers can write return fail(...).
bool Connection::fail(const char* what, int err) {
  error_ = what;
  if (err) {
    error_ += ": ";
    error_ += std::strerror(err);
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  return false;
}

// AF_UNSPEC lets getaddrinfo return both IPv4 and IPv6 addresses. Each is tried in order, and err
// keeps the errno of the last failure for the message.
bool Connection::open() {
  struct addrinfo hints {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  char port[16];
  // getaddrinfo takes the port as service text; 16 bytes hold any 16-bit value.
  std::snprintf(port, sizeof port, "%u", static_cast<unsigned>(opt_.port));
  struct addrinfo* res = nullptr;
  int rc = ::getaddrinfo(opt_.host.c_str(), port, &hints, &res);
  if (rc != 0) {
    error_ = "cannot resolve " + opt_.host + ": " + ::gai_strerror(rc);
    return false;
  }
  int err = 0;
  for (struct addrinfo* ai = res; ai; ai = ai->ai_next) {
    // SOCK_CLOEXEC keeps the socket out of any program this process executes.
    int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      err = errno;
      continue;
    }
    if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) {
      fd_ = fd;
      break;
    }
    err = errno;
    ::close(fd);
  }
  ::freeaddrinfo(res);
  if (fd_ < 0) {
    error_ = "cannot connect to " + opt_.host + ":" + port;
    return fail(error_.c_str(), err);
  }
  // Disables Nagle delay so the short request leaves at once. A failure here is ignored.
  int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return true;
}

bool Connection::exchange(std::string_view request, std::string* reply) {
  if (fd_ < 0) return fail("not connected", 0);
  // The deadline is taken once. Each poll waits only for what is left of it, so a reply trickling
  // in byte by byte cannot stretch the time-out.
  const long deadline = now_ms() + opt_.timeout_seconds * 1000L;
  std::string out(request);
  out.push_back('\0');
  std::size_t sent = 0;
  while (sent < out.size()) {
    // MSG_NOSIGNAL turns writing to a closed peer into an EPIPE error instead of a SIGPIPE.
    // Partial sends loop until every byte, the zero byte included, is out.
    ssize_t n = ::send(fd_, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("send", errno);
    }
    sent += static_cast<std::size_t>(n);
  }
  // A reply may already be complete in the leftover bytes of the previous exchange.
  std::string in = std::move(carry_);
  carry_.clear();
  for (;;) {
    // With in = "1|A\0xy", reply becomes "1|A" and carry_ keeps "xy".
    if (std::size_t z = in.find('\0'); z != std::string::npos) {
      carry_ = in.substr(z + 1);
      in.resize(z);
      *reply = std::move(in);
      return true;
    }
    // Checked only while no terminator has been seen, so the buffer can exceed kReplyMax by up to
    // one 4096-byte read before it is refused.
    if (in.size() > kReplyMax) return fail("reply too long", 0);
    long left = deadline - now_ms();
    if (left <= 0) return fail("no reply in time", 0);
    struct pollfd pfd {fd_, POLLIN, 0};
    int r = ::poll(&pfd, 1, static_cast<int>(left));
    if (r < 0) {
      if (errno == EINTR) continue;
      return fail("poll", errno);
    }
    // A poll time-out loops back, where the recomputed remaining time fails the exchange.
    if (r == 0) continue;
    char buf[4096];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("recv", errno);
    }
    if (n == 0) return fail(in.empty() ? "connection closed without a reply"
                                       : "connection closed within a reply", 0);
    in.append(buf, static_cast<std::size_t>(n));
  }
}

// For example, UPS_TEST with {"SELF_TEST"} gives "UNIXCLIENT 1 UPS_TEST [SELF_TEST]".
std::string build_request(std::string_view command, std::span<const std::string> params) {
  std::string r = kClientWord;
  r += ' ';
  r += std::to_string(kClientId);
  r += ' ';
  r += command;
  for (const std::string& p : params) {
    r += " [";
    r += p;
    r += ']';
  }
  return r;
}

// "1|0|" gives {"1","0"}, "a||b" gives {"a","","b"}, and an empty reply gives no fields.
std::vector<std::string> split_reply(std::string_view reply) {
  std::vector<std::string> fields;
  std::size_t pos = 0;
  while (pos < reply.size()) {
    std::size_t bar = reply.find('|', pos);
    if (bar == std::string_view::npos) {
      fields.emplace_back(reply.substr(pos));
      break;
    }
    fields.emplace_back(reply.substr(pos, bar - pos));
    pos = bar + 1;
  }
  return fields;
}

bool reply_ok(std::string_view reply) { return !reply.empty() && reply[0] == '1'; }

// Fewer than two fields, or a second field with non-digit text, gives 0.
int reply_error_code(std::string_view reply) {
  std::vector<std::string> f = split_reply(reply);
  if (f.size() < 2) return 0;
  char* end = nullptr;
  long v = std::strtol(f[1].c_str(), &end, 10);
  return end && *end == '\0' ? static_cast<int>(v) : 0;
}

const char* error_name(int code) {
  for (const ErrorName& e : kErrorNames)
    if (e.code == code) return e.name;
  return "UNKNOWN_ERROR";
}

// Pure ASCII returns without opening iconv. The output allows three bytes per input byte, enough
// since a one-byte half-width katakana becomes three UTF-8 bytes. Any conversion error returns the
// input unchanged.
std::string sjis_to_utf8(std::string_view text) {
  bool ascii = true;
  for (unsigned char c : text) ascii = ascii && c < 0x80;
  if (ascii) return std::string(text);
  iconv_t cd = ::iconv_open("UTF-8", "SHIFT_JIS");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(text);
  std::string out(text.size() * 3 + 4, '\0');
  char* in = const_cast<char*>(text.data());
  std::size_t inleft = text.size();
  char* o = out.data();
  std::size_t oleft = out.size();
  std::size_t r = ::iconv(cd, &in, &inleft, &o, &oleft);
  ::iconv_close(cd);
  if (r == static_cast<std::size_t>(-1)) return std::string(text);
  out.resize(out.size() - oleft);
  return out;
}

int run_request(const Options& opt, std::string_view request, std::string* reply) {
  Connection conn(opt);
  if (opt.verbose) std::fprintf(stderr, "> %.*s\n", static_cast<int>(request.size()), request.data());
  if (!conn.open() || !conn.exchange(request, reply)) {
    std::fprintf(stderr, "pelcli: %s\n", conn.error().c_str());
    // The no-reply JSON object is named by the command word taken from the request.
    if (opt.json) print_json(json_no_reply(request_command(request), conn.error()));
    return kExitConnection;
  }
  if (opt.verbose) std::fprintf(stderr, "< %s\n", reply->c_str());
  return kExitOk;
}

int check_reply(std::string_view command, std::string_view reply) {
  if (reply_ok(reply)) return kExitOk;
  int code = reply_error_code(reply);
  std::fprintf(stderr, "pelcli: %.*s: %s (code %d)\n", static_cast<int>(command.size()),
               command.data(), error_name(code), code);
  return kExitErrorReply;
}

}  // namespace pelcli
