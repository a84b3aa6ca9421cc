// refserver: the reference the network benchmarks measure pelnet against. A
// minimal fork-per-connection server: the parent only accepts; each
// connection gets a child that answers every zero-terminated request with one
// fixed reply (its zero byte included) until the peer closes. Accepted
// sockets get TCP_NODELAY, as pelnet's do. Ended children are reaped by the
// kernel (SIGCHLD ignored). Like pelnet, it runs in a session of its own.
//
//   refserver [--reply TEXT] [--lifetime SECONDS]
//
// Listens on 127.0.0.1 on a port the kernel picks and prints
// "refserver: port <port> pid <pid>" once it accepts. The parent and every
// child end by themselves after the lifetime (default 600 s); SIGTERM ends
// the parent at once.
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::size_t kReceiveMax = 1024;  // bytes per receive
constexpr unsigned kDefaultLifetime = 600;  // seconds
constexpr const char* kDefaultReply = "1|0|0|0|0.000000|";
constexpr int kListenBacklog = 10;  // as pelnet's

// Sends all len bytes; false on an error.
bool send_all(int sock, const char* p, std::size_t len) {
  while (len > 0) {
    ssize_t n = ::send(sock, p, len, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    len -= static_cast<std::size_t>(n);
  }
  return true;
}

// One connection: a reply for every zero byte received, until EOF or error.
[[noreturn]] void serve(int sock, const std::string& reply_with_nul) {
  char buf[kReceiveMax];
  for (;;) {
    ssize_t n = ::recv(sock, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ::_exit(0);
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] == '\0' && !send_all(sock, reply_with_nul.data(), reply_with_nul.size())) ::_exit(0);
    }
  }
}

int usage() {
  std::fprintf(stderr, "usage: refserver [--reply TEXT] [--lifetime SECONDS]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string reply = kDefaultReply;
  unsigned lifetime = kDefaultLifetime;
  for (int i = 1; i < argc; ++i) {
    std::string_view a(argv[i]);
    if (a == "--reply" && i + 1 < argc) {
      reply = argv[++i];
    } else if (a == "--lifetime" && i + 1 < argc) {
      char* end = nullptr;
      unsigned long v = std::strtoul(argv[++i], &end, 10);
      if (!end || *end != '\0' || v == 0 || v > 86400) return usage();
      lifetime = static_cast<unsigned>(v);
    } else {
      return usage();
    }
  }
  reply.push_back('\0');

  // A session of its own, as the daemon has: the scheduler groups processes
  // by session, so the reference competes for the CPU as pelnet does.
  ::setsid();
  std::signal(SIGCHLD, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  ::alarm(lifetime);

  int lsock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (lsock < 0) {
    std::perror("refserver: socket");
    return 1;
  }
  int one = 1;
  ::setsockopt(lsock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t alen = sizeof addr;
  if (::bind(lsock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0 ||
      ::listen(lsock, kListenBacklog) < 0 || ::getsockname(lsock, reinterpret_cast<sockaddr*>(&addr), &alen) < 0) {
    std::perror("refserver: bind/listen");
    return 1;
  }
  std::printf("refserver: port %u pid %d\n", static_cast<unsigned>(ntohs(addr.sin_port)),
              static_cast<int>(::getpid()));
  std::fflush(stdout);

  for (;;) {
    int csock = ::accept4(lsock, nullptr, nullptr, SOCK_CLOEXEC);
    if (csock < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE) {
        ::usleep(10000);
        continue;
      }
      std::perror("refserver: accept");
      return 1;
    }
    ::setsockopt(csock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    switch (::fork()) {
      case -1:
        ::close(csock);
        break;
      case 0:
        ::close(lsock);
        ::alarm(lifetime);
        serve(csock, reply);
      default:
        ::close(csock);
        break;
    }
  }
}
