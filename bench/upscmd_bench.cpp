// Round trip of UPS_GET_VALUE through pelnet and pelmak-sim: a client on
// 127.0.0.1 asks for the battery voltage again and again; every request is a
// full handshake over the status word. Reference in the same run: the round
// trip of UPS_GET_STRING [11], which pelnet answers without pelmak, so the
// ratio shows what the handshake adds. A handshake that polled at a fixed
// 1,000 ms would need about a second per request.
//
// Starts its own pelmak-sim (private segment key) and pelnet (free port) in a
// temporary directory and ends both by pid.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "netd/upsshm.h"
#include "tools/pelclient.h"

namespace {

// kStartNumber is passed as "-n" to both pelmak-sim and pelnet and is also the number whose
// segment key main attaches to, so all three work on the same segment; kWarmUp requests run
// untimed before the kRequests timed ones of each kind.
constexpr int kRequests = 2000;
constexpr int kWarmUp = 50;
constexpr int kStartNumber = 1;

// A file that cannot be opened or is not written yet gives an empty string, so the readiness polls
// below simply try again.
std::string slurp(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The parent gets the child's pid back. The child runs argv[0] as a path (execv does no PATH
// search) from dir, with stdout and stderr both going to out. If out cannot be opened, the child
// keeps the inherited streams. It exits with 127 when chdir or execv fails.
pid_t spawn(const std::vector<std::string>& argv, const std::string& dir, const std::string& out) {
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (::chdir(dir.c_str()) != 0) ::_exit(127);
  int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd >= 0) {
    ::dup2(fd, 1);
    ::dup2(fd, 2);
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ::execv(args[0], args.data());
  ::_exit(127);
}

// Checks every 10 ms for ms / 10 rounds and once more at the end. For example, 5000 gives 500
// sleeps and up to 501 checks, and any ms below 10 still gets the single final check.
template <typename Pred>
bool wait_until(Pred pred, int ms) {
  for (int i = 0; i < ms / 10; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pred();
}

// Binding port 0 on loopback lets the kernel pick a port; its number is read back and the socket
// closed, so pelnet can bind it afterwards.
std::uint16_t free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

struct Figures {
  double median_us, p99_us, mean_us;
};

// An exchange counts only when the reply starts with '1'. Once *ok is false, the remaining warm-up
// calls short-circuit and timing stops. Because ok is shared with the following call, an earlier
// failure makes the next kind return zeros without sending. With n = 2000, the median is sample
// 1000 and p99 is sample 1980 of the sorted list.
Figures time_requests(pelcli::Connection& c, const std::string& request, int n, bool* ok) {
  std::string reply;
  for (int i = 0; i < kWarmUp; ++i) *ok = *ok && c.exchange(request, &reply) && reply[0] == '1';
  std::vector<double> us;
  us.reserve(n);
  for (int i = 0; i < n && *ok; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    *ok = c.exchange(request, &reply) && reply[0] == '1';
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  if (us.empty()) return {0, 0, 0};
  std::sort(us.begin(), us.end());
  double sum = 0;
  for (double v : us) sum += v;
  return {us[us.size() / 2], us[us.size() * 99 / 100], sum / us.size()};
}

}  // namespace

int main() {
  const std::string bin = PEL_BIN_DIR;
  char tmpl[] = "/tmp/upscmd-bench.XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  const std::string dir = tmpl;
  // The base depends on the pid, so runs side by side use different segment keys. For example, pid
  // 12345 gives 0x30000000 + 12345 * 16. It is set before the spawns so both children inherit it.
  const long key_base = 0x30000000L + (static_cast<long>(::getpid()) % 0x100000L) * 16;
  ::setenv(ups::kShmKeyBaseEnv, std::to_string(key_base).c_str(), 1);

  int rc = 1;
  pid_t sim = spawn({bin + "/pelmak-sim", "-n", std::to_string(kStartNumber)}, dir, dir + "/sim.out");
  pid_t daemon = 0;
  if (!wait_until([&] { return slurp(dir + "/sim.out").find("ready") != std::string::npos; }, 5000)) {
    std::fprintf(stderr, "upscmd_bench: pelmak-sim did not start: %s\n", slurp(dir + "/sim.out").c_str());
  } else {
    const std::uint16_t port = free_port();
    // This process is waited for until it exits, so its pid is not the daemon's; the running
    // daemon's pid is read from pelnet_pid in the segment instead.
    pid_t starter = spawn({bin + "/pelnet", "-n", std::to_string(kStartNumber), "-p", std::to_string(port)},
                          dir, dir + "/pelnet.out");
    int status = 0;
    ::waitpid(starter, &status, 0);
    // Size and flags ask only for an existing segment, attached read-only. If this fails, daemon
    // stays 0 and the run reports that pelnet did not start.
    int id = ::shmget(ups::ups_shm_key(kStartNumber), ups::kShmSize, 0);
    void* addr = id >= 0 ? ::shmat(id, nullptr, SHM_RDONLY) : reinterpret_cast<void*>(-1);
    if (addr != reinterpret_cast<void*>(-1)) {
      auto* shm = static_cast<const ups::UpsShm*>(addr);
      wait_until([&] { return ups::shm_load(shm->pelnet_pid) != 0; }, 5000);
      daemon = ups::shm_load(shm->pelnet_pid);
      ::shmdt(addr);
    }
    pelcli::Options opt;
    opt.port = port;
    pelcli::Connection conn(opt);
    bool ok = daemon > 0 && wait_until([&] { return conn.open(); }, 5000);
    if (!ok) {
      std::fprintf(stderr, "upscmd_bench: pelnet did not start: %s\n", slurp(dir + "/pelnet.out").c_str());
    } else {
      // The reference runs first on the same connection, so both kinds see the same socket.
      Figures ref = time_requests(conn, "UNIXCLIENT 1 UPS_GET_STRING [11]", kRequests, &ok);
      Figures val = time_requests(conn, "UNIXCLIENT 1 UPS_GET_VALUE [BATTVOLT_VALUE]", kRequests, &ok);
      if (!ok) {
        std::fprintf(stderr, "upscmd_bench: a request failed: %s\n", conn.error().c_str());
      } else {
        std::printf("UPS_GET_VALUE round trip (%d requests): median %.0f us, p99 %.0f us, mean %.0f us\n",
                    kRequests, val.median_us, val.p99_us, val.mean_us);
        std::printf("reference UPS_GET_STRING [11], no handshake: median %.0f us, p99 %.0f us\n",
                    ref.median_us, ref.p99_us);
        std::printf("UPS_GET_VALUE / reference: %.2f (median), %.2f (mean); a handshake polling at a "
                    "fixed 1,000 ms would take >= 1,000,000 us\n",
                    val.median_us / ref.median_us, val.mean_us / ref.mean_us);
        rc = 0;
      }
    }
  }
  // The daemon is not a child of this process, so it cannot be reaped; instead, kill(pid, 0) is
  // polled until the pid is gone. The simulator is a child and is reaped with waitpid.
  if (daemon > 0) {
    ::kill(daemon, SIGTERM);
    wait_until([&] { return ::kill(daemon, 0) != 0; }, 5000);
  }
  if (sim > 0) {
    ::kill(sim, SIGTERM);
    ::waitpid(sim, nullptr, 0);
  }
  // The error_code form makes a failed removal quiet instead of throwing.
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return rc;
}
