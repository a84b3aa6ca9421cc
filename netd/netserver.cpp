#include "netd/netserver.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "netd/allowlist.h"
#include "netd/clientsession.h"
#include "netd/connslots.h"
#include "netd/daemon.h"
#include "netd/dispatch.h"
#include "netd/netclock.h"
#include "netd/netlog.h"
#include "netd/networds.h"
#include "netd/shmlink.h"
#include "netd/umlpack.h"
#include "tovalu/xassert.h"
#include "tovalu/xbounded.h"

namespace netd {

namespace {

// Milliseconds left until `deadline` as a poll timeout (0 when passed).
int poll_timeout(long deadline) {
  long left = deadline - monotonic_ms();
  if (left <= 0) return 0;
  return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

// Moves the first request of the carried bytes into buf when one is complete.
// Returns kReadOk, or -1 when the carried bytes hold no zero byte (they are
// then moved into buf as the start of the request).
int take_carried(char* buf, std::size_t cap, std::size_t* got, NetCarry* carry) {
  *got = 0;
  if (!carry || carry->len == 0) return -1;
  const void* nul = std::memchr(carry->bytes, '\0', carry->len);
  std::size_t n = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - carry->bytes) + 1
                      : carry->len;
  if (n > cap) n = cap;  // cap < kRequestMax: keep the rest carried
  std::memcpy(buf, carry->bytes, n);
  std::memmove(carry->bytes, carry->bytes + n, carry->len - n);
  carry->len -= n;
  *got = n;
  return (n > 0 && buf[n - 1] == '\0') ? kReadOk : -1;
}

void linger_and_close(int sock) {
  struct linger lg {1, kLingerSeconds};
  ::setsockopt(sock, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
  ::close(sock);
}

// Pause that an ending signal cuts short.
void pause_ms(int ms) {
  struct timespec ts = ms_timespec(ms);
  ::ppoll(nullptr, 0, &ts, daemon_wait_mask());
}

// The accept errors after which the loop goes on: a connection that went
// away before it was taken, or a signal.
bool accept_retry_now(int err) {
  switch (err) {
    case EINTR: case EAGAIN: case ECONNABORTED: case EPROTO: case ENETDOWN: case ENOPROTOOPT:
    case EHOSTDOWN: case ENONET: case EHOSTUNREACH: case EOPNOTSUPP: case ENETUNREACH:
      return true;
    default:
      return false;
  }
}

// Out of descriptors or memory: wait a moment, then go on.
bool accept_retry_later(int err) {
  return err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM;
}

std::uint32_t g_bind_addr = htonl(INADDR_ANY);
constexpr long kFollowCheckMs = 1000;  // how often an idle daemon checks for a new segment

// pelmak was restarted with a new segment: serve that one from now on.
void follow_segment(std::uint16_t port, ups::UpsShm** shm) {
  if (!shm_follow()) return;
  *shm = shm_address();
  ups::shm_store((*shm)->pelnet_pid, g_ownpid);
  (*shm)->pelnet_port = port;
  trace("[%d]run_server: pelmak's segment is new, attached to it\n", static_cast<int>(g_ownpid));
}

// Reads the allow-list file and says what it means for the next connections.
void load_allow_list(AllowList* list) {
  *list = allow_load(kAllowFileName);
  switch (list->state) {
    case AllowState::kOpen:
      trace("[%d]run_server: no %s, every client may connect\n", static_cast<int>(g_ownpid), kAllowFileName);
      break;
    case AllowState::kRules:
      trace("[%d]run_server: %s read, %zu addresses and networks may connect\n", static_cast<int>(g_ownpid),
            kAllowFileName, list->rules.size());
      break;
    case AllowState::kClosed: {
      // Always said: a broken file refuses every client.
      char msg[160];
      if (list->bad_line > 0)
        std::snprintf(msg, sizeof msg, "%s line %d: %s; every connection is refused", kAllowFileName,
                      list->bad_line, list->reason.c_str());
      else
        std::snprintf(msg, sizeof msg, "%s %s; every connection is refused", kAllowFileName,
                      list->reason.c_str());
      print_message(msg);
      std::fflush(stdout);
      break;
    }
  }
}

// Error reply of a request, sent as every reply is.
void send_reply(int sock, const std::string& reply) {
  std::size_t sent = 0;
  net_send_buffer(sock, reply.c_str(), reply.size() + 1, &sent);
}

// Runs once in the daemon the library calls and static set-up that every
// connection child needs, so that a child finds them bound and built instead
// of paying page faults for them after each fork.
void warm_child_paths() {
  (void)request_deadline_ms();
  (void)monotonic_seconds();
  std::string reply = plain_success_reply();
  (void)get_command(reply);
}

}  // namespace

long request_deadline_ms() {
  static const long value = [] {
    long ms = kRequestDeadlineSeconds * 1000L;
    if (const char* env = std::getenv(kRequestDeadlineEnv); env && *env) {
      char* end = nullptr;
      long v = std::strtol(env, &end, 10);
      if (end && *end == '\0' && v > 0) ms = v;
    }
    return ms;
  }();
  return value;
}

long monotonic_seconds() { return monotonic_ms() / 1000L; }

void server_set_bind_address(std::uint32_t addr_be) { g_bind_addr = addr_be; }

bool VitalCache::offer(std::string_view reply, long now) {
  if (reply.empty() || reply[0] != '1' || reply.size() >= kVitalCacheMax) return false;
  text_.assign(reply);
  stored_ = now;
  held_ = true;
  return true;
}

}  // namespace netd

int net_read_message(int sock, char* buf, std::size_t cap, std::size_t* len, netd::NetCarry* carry) {
  using namespace netd;
  XASSERT(buf && len && cap >= 2 && cap <= kRequestMax, "netd/netserver", "net_read_message");
  *len = 0;
  std::size_t got = 0;
  if (take_carried(buf, cap, &got, carry) == kReadOk) {
    *len = got - 1;
    return kReadOk;
  }
  // A request has begun once its first byte is here; from then on the
  // deadline runs.
  long deadline = got > 0 ? monotonic_ms() + request_deadline_ms() : 0;
  for (;;) {
    if (got >= cap) {
      buf[cap - 1] = '\0';
      *len = cap - 1;
      return kReadTooLong;
    }
    // Before the first byte the receive itself waits, as long as it takes
    // (one system call per request instead of two); after it, the wait is
    // bounded by the deadline.
    if (got > 0) {
      struct pollfd pfd {sock, POLLIN, 0};
      int r = ::poll(&pfd, 1, poll_timeout(deadline));
      if (r < 0) {
        if (errno == EINTR) continue;
        trace_syserror("net_read_message: poll()");
        return kReadFailed;
      }
      if (r == 0) {
        if (g_verbose > 0) {
          std::printf("net_read_message: recv() timeout!");
          std::fflush(stdout);
        }
        return kReadFailed;
      }
    }
    // Never ask for more than the room left; the zero byte may take the last.
    ssize_t n = ::recv(sock, buf + got, cap - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      trace_syserror("net_read_message: recv()");
      return kReadFailed;
    }
    if (n == 0) return kReadFailed;  // the peer closed the connection
    if (got == 0) deadline = monotonic_ms() + request_deadline_ms();
    const void* nul = std::memchr(buf + got, '\0', static_cast<std::size_t>(n));
    got += static_cast<std::size_t>(n);
    if (nul) {
      std::size_t end = static_cast<std::size_t>(static_cast<const char*>(nul) - buf) + 1;
      if (carry && got > end) {
        std::size_t extra = got - end;
        std::size_t room = sizeof carry->bytes - carry->len;
        if (extra > room) extra = room;
        std::memcpy(carry->bytes + carry->len, buf + end, extra);
        carry->len += extra;
      }
      *len = end - 1;
      return kReadOk;
    }
  }
}

int net_send_buffer(int sock, const char* bytes, std::size_t len, std::size_t* sent) {
  using namespace netd;
  XASSERT(bytes && sent, "netd/netserver", "net_send_buffer");
  *sent = 0;
  if (g_logfp) logline("net_send_buffer: buffer = %s\n", bytes);
  long deadline = monotonic_ms() + request_deadline_ms();
  while (*sent < len) {
    ssize_t n = ::send(sock, bytes + *sent, len - *sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      *sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The peer does not read: wait for room, but not past the deadline.
      struct pollfd pfd {sock, POLLOUT, 0};
      int r = ::poll(&pfd, 1, poll_timeout(deadline));
      if (r > 0 || (r < 0 && errno == EINTR)) continue;
      if (r == 0) errno = ETIMEDOUT;
    }
    trace_syserror("net_send_buffer: send()");
    return 0;
  }
  return 1;
}

void run_server(std::uint16_t port) {
  using namespace netd;
  int lsock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (lsock < 0) {
    print_error("cannot create socket");
    return;
  }
  int one = 1;
  if (::setsockopt(lsock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) < 0) trace_syserror("setsockopt");
  struct sockaddr_in addr {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = g_bind_addr;
  addr.sin_port = htons(port);
  if (::bind(lsock, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) < 0) {
    print_error("cannot bind socket");
    ::close(lsock);
    return;
  }
  ups::UpsShm* shm = shm_address();
  if (shm) shm->pelnet_port = port;
  if (::listen(lsock, kListenBacklog) < 0) {
    print_error("socket listen failure");
    ::close(lsock);
    return;
  }
  AllowList allow;
  load_allow_list(&allow);
  warm_child_paths();
  for (;;) {
    daemon_service_signals();
    if (daemon_reload_requested()) load_allow_list(&allow);
    trace("[%d]run_server: waiting for connection on Port %d...\n", static_cast<int>(g_ownpid),
          static_cast<int>(port));
    // Wait with the ending signals and SIGCHLD let through, so none of them
    // slips in between the check above and the wait.
    struct pollfd pfd {lsock, POLLIN, 0};
    errno = 0;
    // Every second without a connection, look whether pelmak was restarted.
    int ready;
    do {
      struct timespec follow_every = ms_timespec(kFollowCheckMs);
      ready = ::ppoll(&pfd, 1, &follow_every, daemon_wait_mask());
      if (ready >= 0) follow_segment(port, &shm);
    } while (ready == 0);
    int csock = -1;
    struct sockaddr_in peer {};
    socklen_t peerlen = sizeof peer;
    if (ready > 0) {
      errno = 0;
      csock = ::accept4(lsock, reinterpret_cast<struct sockaddr*>(&peer), &peerlen, SOCK_CLOEXEC);
    }
    if (csock < 0) {
      int err = ready < 0 ? errno : (ready == 0 ? EAGAIN : errno);
      errno = err;
      trace_syserror("accept");
      if (accept_retry_now(err)) continue;
      if (accept_retry_later(err)) {
        pause_ms(kAcceptRetryMs);
        continue;
      }
      print_error("socket accept failure");
      ::close(lsock);
      return;
    }
    char peer_text[INET_ADDRSTRLEN] = "?";
    ::inet_ntop(AF_INET, &peer.sin_addr, peer_text, sizeof peer_text);
    if (!allow_permits(allow, peer.sin_addr.s_addr)) {
      trace("[%d]run_server: connection from %s refused by %s\n", static_cast<int>(g_ownpid), peer_text,
            kAllowFileName);
      ::close(csock);
      continue;
    }
    if ((shm && conn_find_free(*shm) < 0) || live_children() >= kMaxChildren) {
      trace("[%d]run_server: no free connection for communication with %s\n",
            static_cast<int>(g_ownpid), peer_text);
      linger_and_close(csock);
      continue;
    }
    ::setsockopt(csock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::fflush(nullptr);
    pid_t pid = ::fork();
    switch (pid) {
      case -1:
        trace_syserror("fork");
        ::close(csock);
        break;
      case 0:
        ::close(lsock);
        g_ownpid = ::getpid();
        install_child_signals();
        trace("[%d]run_server: do_communication with %s\n", static_cast<int>(g_ownpid), peer_text);
        do_communication(csock);
      default:
        child_started(pid);
        ::close(csock);
        break;
    }
  }
}

void do_communication(int sock) {
  using namespace netd;
  ClientSession pInfo;
  VitalCache cache;
  NetCarry carry;
  char request[kRequestMax];
  bool logoff = false;
  for (;;) {
    std::size_t len = 0;
    int rr = net_read_message(sock, request, sizeof request, &len, &carry);
    if (rr == kReadTooLong) {
      // No zero byte within the buffer: refuse it and end the connection,
      // since the rest of that request would be read as the next one.
      trace("[%d]do_communication: request longer than %zu bytes\n", static_cast<int>(g_ownpid),
            kRequestMax - 1);
      send_reply(sock, error_reply(INVALID_PARAM_ERR));
      break;
    }
    if (rr != kReadOk) break;
    trace("[%d]do_communication: read %s\n", static_cast<int>(g_ownpid), request);
    if (ups::UpsShm* old = shm_address(); old) {
      // pelmak restarted with a new segment: move there, slot and all.
      bool held = conn_find(*old, g_ownpid) >= 0;
      if (shm_follow() && held) conn_register(*shm_address(), g_ownpid);
    }
    std::string_view text(request, len);
    std::optional<std::string> reply;
    int client = get_client_type(text);
    if (client != WINCLIENT && client != UNIXCLIENT) {
      reply = error_reply(UNKNOWN_CLIENT_ERR);
    } else {
      int command = get_command(text);
      if (command != UPS_GET_VITALDATA) {
        reply = process_client_command(command, text, logoff, pInfo);
      } else if (long now = monotonic_seconds(); cache.fresh(now)) {
        reply = cache.text();
      } else {
        reply = process_client_command(command, text, logoff, pInfo);
        if (reply)
          cache.offer(*reply, now);
        else
          trace("[%d]do_communication: sendbuf is NULL !!!!\n", static_cast<int>(g_ownpid));
      }
    }
    if (reply) send_reply(sock, *reply);
    if (logoff) {
      trace("[%d]do_communication: LOGOFF !!!!\n", static_cast<int>(g_ownpid));
      break;
    }
  }
  if (ups::UpsShm* shm = shm_address()) conn_release(*shm, g_ownpid);
  pInfo.transfer_file.reset();
  ::close(sock);
  std::fflush(nullptr);
  // _exit: the library's exit handlers and destructors would only touch
  // (and fault in) pages of the daemon's image for nothing.
#if defined(__SANITIZE_ADDRESS__)
  __lsan_do_leak_check();
#endif
  ::_exit(0);
}
