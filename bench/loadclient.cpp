// loadclient: load and latency measurements against a server of the pelnet
// protocol (zero-terminated requests and replies) on 127.0.0.1. Every
// measurement is bounded by a count and a time limit, whichever comes first,
// and prints one line of name=value figures for bench/run-bench to read.
//
//   loadclient kept  --port P --request TEXT [--conns N]
//       N kept connections, one request outstanding on each: requests per
//       second, p50/p99 latency.
//   loadclient churn --port P [--logon TEXT] [--logoff TEXT]
//       connect, logon, logoff, close, one after another: cycles per second.
//   loadclient pair  --port P --request TEXT --second TEXT
//       the two requests alternately on one connection: latency of each and
//       the ratio of the first to the second.
//   loadclient xfer  --port P --request HEADER [--second CHUNK]
//       a whole file transfer: the header request, then chunk requests until
//       the announced bytes have come: chunks per second, header included.
//
// Common options: --count N (measured requests, cycles or alternations;
// default 300000), --seconds S (time limit of the measured part; default 3),
// --warmup N (unmeasured requests first; default 200). A reply that is not a
// success reply (first character '1') counts as an error; any error makes
// the exit status 1.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReceiveMax = 64 * 1024;  // bytes per receive
constexpr std::size_t kReplyMax = 1024 * 1024;  // a longer reply is an error
constexpr int kReplyTimeoutMs = 30000;          // no reply within this: error
constexpr int kMaxConns = 64;

struct Options {
  std::string mode;
  int port = 0;
  int conns = 1;
  long count = 300000;
  double seconds = 3.0;
  long warmup = 200;
  std::string request;
  std::string second;
};

double us_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// One connection: requests go out with their zero byte; replies are read up
// to theirs, bytes after it kept for the next reply.
class Conn {
 public:
  Conn() = default;
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;
  ~Conn() { close(); }

  bool open(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return fail("socket");
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    for (;;) {
      if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
      if (errno != EINTR) return fail("connect");
    }
  }

  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    pending_.clear();
  }

  int fd() const { return fd_; }

  // The text and its zero byte.
  bool send_request(const std::string& text) {
    const char* p = text.c_str();
    std::size_t left = text.size() + 1;
    while (left > 0) {
      ssize_t n = ::send(fd_, p, left, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return fail("send");
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    return true;
  }

  // Takes what has arrived; true once a whole reply is in *reply.
  // Sets *failed on an error or a closed connection.
  bool take_reply(std::string* reply, bool* failed) {
    char buf[kReceiveMax];
    ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return false;
    if (n <= 0) {
      *failed = true;
      return n == 0 ? fail_text("connection closed by the server") : fail("recv");
    }
    pending_.append(buf, static_cast<std::size_t>(n));
    return split(reply, failed);
  }

  // Blocks until a whole reply is here.
  bool read_reply(std::string* reply) {
    bool failed = false;
    if (split(reply, &failed)) return true;
    for (;;) {
      pollfd pfd{fd_, POLLIN, 0};
      int r = ::poll(&pfd, 1, kReplyTimeoutMs);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return r == 0 ? fail_text("no reply in time") : fail("poll");
      if (take_reply(reply, &failed)) return true;
      if (failed) return false;
    }
  }

  bool exchange(const std::string& request, std::string* reply) {
    return send_request(request) && read_reply(reply);
  }

  const std::string& error() const { return error_; }

 private:
  bool split(std::string* reply, bool* failed) {
    std::size_t nul = pending_.find('\0');
    if (nul == std::string::npos) {
      if (pending_.size() > kReplyMax) {
        *failed = true;
        return fail_text("reply too long");
      }
      return false;
    }
    reply->assign(pending_, 0, nul);
    pending_.erase(0, nul + 1);
    return true;
  }
  bool fail(const char* what) {
    error_ = std::string(what) + ": " + std::strerror(errno);
    return false;
  }
  bool fail_text(const char* what) {
    error_ = what;
    return false;
  }

  int fd_ = -1;
  std::string pending_;
  std::string error_;
};

bool success(std::string_view reply) { return !reply.empty() && reply[0] == '1'; }

// Percentile p (0..100) of the samples; they are reordered.
double percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0.0;
  std::size_t k = static_cast<std::size_t>(p / 100.0 * static_cast<double>(v.size() - 1) + 0.5);
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
  return v[k];
}

double mean(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) s += x;
  return v.empty() ? 0.0 : s / static_cast<double>(v.size());
}

// ---- kept: N connections, one request outstanding on each ----------------------

int run_kept(const Options& o) {
  std::vector<Conn> conns(static_cast<std::size_t>(o.conns));
  std::string reply;
  for (Conn& c : conns) {
    if (!c.open(o.port)) {
      std::fprintf(stderr, "loadclient: %s\n", c.error().c_str());
      return 1;
    }
  }
  // Warm-up, spread over the connections one exchange at a time.
  for (long i = 0; i < o.warmup; ++i) {
    Conn& c = conns[static_cast<std::size_t>(i) % conns.size()];
    if (!c.exchange(o.request, &reply)) {
      std::fprintf(stderr, "loadclient: %s\n", c.error().c_str());
      return 1;
    }
  }
  std::vector<Clock::time_point> sent(conns.size());
  std::vector<pollfd> pfds(conns.size());
  std::vector<double> lat;
  lat.reserve(static_cast<std::size_t>(std::min<long>(o.count, 10'000'000)));
  long issued = 0, errors = 0;
  int outstanding = 0;
  Clock::time_point start = Clock::now();
  auto issue = [&](std::size_t i) {
    sent[i] = Clock::now();
    if (!conns[i].send_request(o.request)) {
      std::fprintf(stderr, "loadclient: %s\n", conns[i].error().c_str());
      return false;
    }
    ++outstanding;
    ++issued;
    return true;
  };
  for (std::size_t i = 0; i < conns.size(); ++i) {
    pfds[i] = {conns[i].fd(), POLLIN, 0};
    if (!issue(i)) return 1;
  }
  // Once the count or the time is used up no new request goes out; every
  // connection then delivers its last reply.
  while (outstanding > 0) {
    int r = ::poll(pfds.data(), pfds.size(), kReplyTimeoutMs);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      std::fprintf(stderr, "loadclient: no reply within %d ms\n", kReplyTimeoutMs);
      return 1;
    }
    for (std::size_t i = 0; i < conns.size(); ++i) {
      if (!(pfds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      bool failed = false;
      if (!conns[i].take_reply(&reply, &failed)) {
        if (!failed) continue;
        std::fprintf(stderr, "loadclient: %s\n", conns[i].error().c_str());
        return 1;
      }
      --outstanding;
      lat.push_back(us_since(sent[i]));
      if (!success(reply)) ++errors;
      if (issued < o.count && seconds_since(start) < o.seconds && !issue(i)) return 1;
    }
  }
  double secs = seconds_since(start);
  long done = static_cast<long>(lat.size());
  std::printf("mode=kept conns=%d requests=%ld seconds=%.3f rps=%.1f p50_us=%.1f p99_us=%.1f mean_us=%.1f "
              "errors=%ld\n",
              o.conns, done, secs, secs > 0 ? static_cast<double>(done) / secs : 0.0, percentile(lat, 50),
              percentile(lat, 99), mean(lat), errors);
  return errors == 0 ? 0 : 1;
}

// ---- churn: connect, logon, logoff, close ----------------------------------------

int run_churn(const Options& o) {
  const std::string logon = o.request.empty() ? "UNIXCLIENT 1 LOGON" : o.request;
  const std::string logoff = o.second.empty() ? "UNIXCLIENT 1 LOGOFF" : o.second;
  std::vector<double> lat;
  long cycles = 0, errors = 0;
  std::string reply;
  auto cycle = [&](bool record) {
    Clock::time_point t0 = Clock::now();
    Conn c;
    bool ok = c.open(o.port) && c.exchange(logon, &reply) && success(reply) && c.exchange(logoff, &reply) &&
              success(reply);
    if (!ok && errors == 0) std::fprintf(stderr, "loadclient: churn: %s\n", c.error().c_str());
    c.close();
    if (!ok) ++errors;
    if (record) lat.push_back(us_since(t0));
    return ok;
  };
  for (long i = 0; i < o.warmup / 10 && errors == 0; ++i) cycle(false);
  Clock::time_point start = Clock::now();
  while (errors == 0 && cycles < o.count && seconds_since(start) < o.seconds) {
    cycle(true);
    ++cycles;
  }
  double secs = seconds_since(start);
  std::printf("mode=churn cycles=%ld seconds=%.3f cps=%.1f p50_us=%.1f p99_us=%.1f errors=%ld\n", cycles, secs,
              secs > 0 ? static_cast<double>(cycles) / secs : 0.0, percentile(lat, 50), percentile(lat, 99), errors);
  return errors == 0 ? 0 : 1;
}

// ---- pair: two requests alternately on one connection ------------------------------

int run_pair(const Options& o) {
  Conn c;
  if (!c.open(o.port)) {
    std::fprintf(stderr, "loadclient: %s\n", c.error().c_str());
    return 1;
  }
  std::vector<double> a, b;
  std::string reply;
  long errors = 0;
  auto one = [&](const std::string& req, std::vector<double>* out) {
    Clock::time_point t0 = Clock::now();
    if (!c.exchange(req, &reply)) {
      std::fprintf(stderr, "loadclient: %s\n", c.error().c_str());
      return false;
    }
    if (out) out->push_back(us_since(t0));
    if (!success(reply)) ++errors;
    return true;
  };
  for (long i = 0; i < o.warmup; ++i)
    if (!one(o.request, nullptr) || !one(o.second, nullptr)) return 1;
  Clock::time_point start = Clock::now();
  long n = 0;
  while (n < o.count && seconds_since(start) < o.seconds) {
    if (!one(o.request, &a) || !one(o.second, &b)) return 1;
    ++n;
  }
  double secs = seconds_since(start);
  double a50 = percentile(a, 50), b50 = percentile(b, 50);
  std::printf("mode=pair pairs=%ld seconds=%.3f first_p50_us=%.1f first_p99_us=%.1f first_mean_us=%.1f "
              "second_p50_us=%.1f second_p99_us=%.1f second_mean_us=%.1f ratio_p50=%.3f ratio_mean=%.3f errors=%ld\n",
              n, secs, a50, percentile(a, 99), mean(a), b50, percentile(b, 99), mean(b), b50 > 0 ? a50 / b50 : 0.0,
              mean(b) > 0 ? mean(a) / mean(b) : 0.0, errors);
  return errors == 0 ? 0 : 1;
}

// ---- xfer: one whole file transfer ------------------------------------------------

// "1|0|0|<name>|<bytes>|<chunk size>|": the announced bytes, or -1.
long header_bytes(std::string_view reply) {
  int bars = 0;
  std::size_t i = 0;
  for (; i < reply.size() && bars < 4; ++i)
    if (reply[i] == '|') ++bars;
  if (bars < 4) return -1;
  char* end = nullptr;
  std::string rest(reply.substr(i));
  long v = std::strtol(rest.c_str(), &end, 10);
  return end && *end == '|' ? v : -1;
}

int run_xfer(const Options& o) {
  const std::string chunk = o.second.empty() ? "UNIXCLIENT 1 READ_NETFILE [READ_NETFILE_CHUNK]" : o.second;
  constexpr std::string_view kChunkHead = "1|0|0|";
  Conn c;
  if (!c.open(o.port)) {
    std::fprintf(stderr, "loadclient: %s\n", c.error().c_str());
    return 1;
  }
  std::string reply;
  Clock::time_point start = Clock::now();
  if (!c.exchange(o.request, &reply) || !success(reply)) {
    std::fprintf(stderr, "loadclient: header: %s %s\n", reply.c_str(), c.error().c_str());
    return 1;
  }
  double header_s = seconds_since(start);
  long announced = header_bytes(reply);
  if (announced < 0) {
    std::fprintf(stderr, "loadclient: header reply without a size: %s\n", reply.c_str());
    return 1;
  }
  long got = 0, chunks = 0;
  std::vector<double> lat;
  while (got < announced && chunks < o.count && seconds_since(start) < o.seconds) {
    Clock::time_point t0 = Clock::now();
    if (!c.exchange(chunk, &reply)) {
      std::fprintf(stderr, "loadclient: chunk: %s\n", c.error().c_str());
      return 1;
    }
    lat.push_back(us_since(t0));
    if (!success(reply) || reply.compare(0, kChunkHead.size(), kChunkHead) != 0 || reply.back() != '|') {
      std::fprintf(stderr, "loadclient: chunk %ld failed: %s\n", chunks, reply.c_str());
      return 1;
    }
    got += static_cast<long>(reply.size() - kChunkHead.size() - 1);
    ++chunks;
  }
  double secs = seconds_since(start);
  bool complete = got == announced;
  std::printf("mode=xfer bytes=%ld announced=%ld complete=%d header_s=%.3f chunks=%ld seconds=%.3f "
              "chunks_per_s=%.1f chunk_p50_us=%.1f chunk_p99_us=%.1f\n",
              got, announced, complete ? 1 : 0, header_s, chunks, secs,
              secs > 0 ? static_cast<double>(chunks) / secs : 0.0, percentile(lat, 50), percentile(lat, 99));
  return complete ? 0 : 1;
}

int usage() {
  std::fprintf(stderr,
               "usage: loadclient kept|churn|pair|xfer --port P [--request TEXT] [--second TEXT] [--conns N]\n"
               "                  [--count N] [--seconds S] [--warmup N]\n");
  return 2;
}

bool parse(int argc, char** argv, Options& o) {
  if (argc < 2) return false;
  o.mode = argv[1];
  for (int i = 2; i < argc; ++i) {
    std::string_view a(argv[i]);
    if (i + 1 >= argc) return false;
    const char* v = argv[++i];
    char* end = nullptr;
    if (a == "--port") {
      o.port = static_cast<int>(std::strtol(v, &end, 10));
      if (*end || o.port <= 0 || o.port > 65535) return false;
    } else if (a == "--conns") {
      o.conns = static_cast<int>(std::strtol(v, &end, 10));
      if (*end || o.conns < 1 || o.conns > kMaxConns) return false;
    } else if (a == "--count") {
      o.count = std::strtol(v, &end, 10);
      if (*end || o.count < 1) return false;
    } else if (a == "--seconds") {
      o.seconds = std::strtod(v, &end);
      if (*end || !(o.seconds > 0) || o.seconds > 3600) return false;
    } else if (a == "--warmup") {
      o.warmup = std::strtol(v, &end, 10);
      if (*end || o.warmup < 0) return false;
    } else if (a == "--request") {
      o.request = v;
    } else if (a == "--second") {
      o.second = v;
    } else {
      return false;
    }
  }
  return o.port > 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) return usage();
  std::signal(SIGPIPE, SIG_IGN);
  if (o.mode == "kept" && !o.request.empty()) return run_kept(o);
  if (o.mode == "churn") return run_churn(o);
  if (o.mode == "pair" && !o.request.empty() && !o.second.empty()) return run_pair(o);
  if (o.mode == "xfer" && !o.request.empty()) return run_xfer(o);
  return usage();
}
