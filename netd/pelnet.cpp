#include "netd/pelnet.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "netd/allowlist.h"
#include "netd/daemon.h"
#include "netd/netlock.h"
#include "netd/netlog.h"
#include "netd/netserver.h"
#include "netd/shmlink.h"
#include "netd/upsshm.h"

namespace netd {

namespace {

// Decimal value of a text as atoi reads it, clamped to int.
int decimal_value(const char* text) {
  long v = std::strtol(text, nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

bool is_option(const char* arg) { return arg[0] == '-'; }

// The start number, read over the whole command line before anything else.
// 0 when the last -n given is not 1..10 (each bad value is reported).
int read_start_number(int argc, char** argv) {
  int startno = kDefaultStartNumber;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] != '-' || arg[1] != 'n') continue;
    const char* text = arg + 2;
    if (i + 1 < argc && !is_option(argv[i + 1])) text = argv[i + 1];
    int v = decimal_value(text);
    if (v < ups::kStartNumberMin || v > ups::kStartNumberMax) {
      char msg[64];
      std::snprintf(msg, sizeof msg, "not a valid start-number: %d", v);
      print_message(msg);
      v = 0;
    }
    startno = v;
  }
  return startno;
}

// True while `pid` names a process that has not ended (a zombie has ended:
// its parent may simply not have collected it yet).
bool process_alive(pid_t pid) {
  if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  std::FILE* f = std::fopen(path, "r");
  if (f == nullptr) return true;  // no /proc: trust the signal probe
  char state = 0;
  int matched = std::fscanf(f, "%*d (%*[^)]) %c", &state);
  std::fclose(f);
  return !(matched == 1 && state == 'Z');
}

// The status query; exits 1 when the segment or pelmak is missing.
void status_query(int startno) {
  errno = 0;
  if (!shm_attach(startno, true)) {
    print_error("shared memory error");
    std::exit(1);
  }
  if (!shm_pelmak_running()) {
    errno = 0;
    print_error("ups daemon not in progress");
    std::exit(1);
  }
  ups::UpsShm* shm = shm_address();
  pid_t pid = ups::shm_load(shm->pelnet_pid);
  // A daemon that was killed outright (SIGKILL) never cleared its field; a
  // pid that names no live process is no running daemon.
  if (pid > 0 && !process_alive(pid)) pid = 0;
  char msg[64];
  if (pid != 0) {
    std::snprintf(msg, sizeof msg, "network daemon is running on pid %d", static_cast<int>(pid));
    print_message(msg);
    std::snprintf(msg, sizeof msg, "Port Number: %d", static_cast<int>(shm->pelnet_port));
    print_message(msg);
  } else {
    print_message("network daemon not running");
  }
}

[[noreturn]] void start_daemon(int startno, std::uint16_t port, bool debug) {
  errno = 0;
  if (!shm_attach(startno, true)) {
    print_error("ups daemon not in progress");
    std::exit(1);
  }
  if (!shm_pelmak_running()) {
    errno = 0;
    print_error("ups daemon not in progress");
    std::exit(1);
  }
  if (!netlock_init()) {
    print_error("cannot create the connection lock");
    std::exit(1);
  }
  if (!debug) {
    std::fflush(nullptr);
    switch (::fork()) {
      case -1:
        print_error("cannot start the daemon");
        std::exit(1);
      case 0:
        break;
      default:
        std::_Exit(0);  // the foreground process is done
    }
  }
  g_ownpid = ::getpid();
  if (!debug) ::setsid();
  install_daemon_signals(debug);
  ups::shm_store(shm_address()->pelnet_pid, g_ownpid);
  run_server(port);
  exit_handler(-1);
}

}  // namespace

int pelnet_main(int argc, char** argv) {
  g_ownpid = ::getpid();
  int startno = read_start_number(argc, argv);
  if (startno == 0) return 1;

  std::uint16_t port = kDefaultPort;
  bool debug = false;
  bool run = true;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!is_option(arg)) {
      // Neither an option nor the value of -n or -p: refuse to start.
      print_message(kUsageText);
      run = false;
      continue;
    }
    switch (arg[1]) {
      case 'd':
        g_verbose = kDebugVerboseLevel;
        g_logfp = stdout;
        debug = true;
        break;
      case 'h':
        print_message(kUsageText);
        run = false;
        break;
      case 'n':
        if (i + 1 < argc && !is_option(argv[i + 1])) ++i;
        break;
      case 'b':
        // The one local address to listen on. A bind address that is missing
        // or not understood stops the start: listening on every address
        // instead would open the daemon wider than asked.
        if (std::uint32_t addr = 0; i + 1 < argc && allow_parse_bind_address(argv[i + 1], &addr)) {
          server_set_bind_address(addr);
        } else {
          char msg[96];
          std::snprintf(msg, sizeof msg, "not a valid bind address: %.40s", i + 1 < argc ? argv[i + 1] : "");
          print_message(msg);
          return 1;
        }
        ++i;
        break;
      case 'p':
        if (i + 1 < argc) {
          port = static_cast<std::uint16_t>(decimal_value(argv[i + 1]));
        } else {
          print_message(kUsageText);
        }
        ++i;
        break;
      case 'v':
        status_query(startno);
        run = false;
        break;
      default:
        print_message(kUsageText);
        run = false;
        break;
    }
  }
  if (!run) return 0;
  start_daemon(startno, port, debug);
}

}  // namespace netd
