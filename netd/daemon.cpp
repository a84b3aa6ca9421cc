#include "netd/daemon.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "netd/connslots.h"
#include "netd/netclock.h"
#include "netd/netlog.h"
#include "netd/shmlink.h"

namespace netd {

namespace {

volatile sig_atomic_t g_exit_signal = 0;
volatile sig_atomic_t g_child_ended = 0;
volatile sig_atomic_t g_reload = 0;

sigset_t g_blocked;     // the daemon's signals, blocked outside waits
sigset_t g_wait_mask;   // mask during waits
sigset_t g_original;    // mask before install_daemon_signals
bool g_debug = false;
bool g_is_daemon = false;  // false in connection children

std::array<pid_t, kMaxChildren> g_children{};
int g_child_count = 0;

void on_exit_signal(int signo) {
  if (g_exit_signal == 0) g_exit_signal = signo;
}
void on_child_signal(int) { g_child_ended = 1; }
void on_reload_signal(int) { g_reload = 1; }

// Decimal digits of v appended at p; async-signal-safe.
char* put_int(char* p, long v) {
  char digits[24];
  int n = 0;
  bool neg = v < 0;
  unsigned long u = neg ? 0UL - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
  do {
    digits[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  if (neg) *p++ = '-';
  while (n > 0) *p++ = digits[--n];
  return p;
}

char* put_text(char* p, const char* s) {
  while (*s) *p++ = *s++;
  return p;
}

// A connection child ends on SIGQUIT/SIGTERM (and SIGINT in debug mode):
// the trace line by write(), its slot freed without the lock, _exit.
void on_child_exit_signal(int signo) {
  if (g_verbose > 0) {
    char line[64];
    char* p = line;
    *p++ = '[';
    p = put_int(p, g_ownpid);
    p = put_text(p, "]exit on signal ");
    p = put_int(p, signo);
    *p++ = '\n';
    ssize_t ignored = ::write(STDOUT_FILENO, line, static_cast<std::size_t>(p - line));
    (void)ignored;
  }
  if (ups::UpsShm* shm = shm_address()) conn_release_from_signal(*shm, g_ownpid);
  ::_exit(0);
}

void set_handler(int signo, void (*fn)(int), bool restart) {
  struct sigaction sa {};
  sa.sa_handler = fn;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = restart ? SA_RESTART : 0;
  ::sigaction(signo, &sa, nullptr);
}

void child_gone(pid_t pid) {
  for (int i = 0; i < g_child_count; ++i) {
    if (g_children[static_cast<std::size_t>(i)] == pid) {
      g_children[static_cast<std::size_t>(i)] = g_children[static_cast<std::size_t>(g_child_count - 1)];
      --g_child_count;
      return;
    }
  }
}

// Collects every ended child without blocking; a child that could not free
// its slot (killed outright) gets it freed here.
void reap_children() {
  int status = 0;
  pid_t pid;
  while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) {
    child_gone(pid);
    if (ups::UpsShm* shm = shm_address()) conn_release(*shm, pid);
  }
}

// True when pid runs the same program file as this process. A slot may hold
// the pid of a child killed with an earlier daemon, since reused by an
// unrelated process, which must not get our SIGQUIT.
bool runs_pelnet(pid_t pid) {
  char path[40];
  std::snprintf(path, sizeof path, "/proc/%d/exe", static_cast<int>(pid));
  struct stat other {}, self {};
  if (::stat(path, &other) != 0 || ::stat("/proc/self/exe", &self) != 0) return false;
  return other.st_dev == self.st_dev && other.st_ino == self.st_ino;
}

void sleep_ms(long ms) {
  struct timespec ts = ms_timespec(ms);
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

}  // namespace

void install_daemon_signals(bool debug) {
  g_debug = debug;
  g_is_daemon = true;
  sigemptyset(&g_blocked);
  sigaddset(&g_blocked, SIGTERM);
  sigaddset(&g_blocked, SIGQUIT);
  sigaddset(&g_blocked, SIGCHLD);
  sigaddset(&g_blocked, SIGHUP);
  if (debug) sigaddset(&g_blocked, SIGINT);
  ::sigprocmask(SIG_BLOCK, &g_blocked, &g_original);
  g_wait_mask = g_original;
  sigdelset(&g_wait_mask, SIGTERM);
  sigdelset(&g_wait_mask, SIGQUIT);
  sigdelset(&g_wait_mask, SIGCHLD);
  sigdelset(&g_wait_mask, SIGHUP);
  if (debug) sigdelset(&g_wait_mask, SIGINT);

  set_handler(SIGINT, debug ? on_exit_signal : SIG_IGN, true);
  set_handler(SIGQUIT, on_exit_signal, true);
  set_handler(SIGTERM, on_exit_signal, true);
  set_handler(SIGPIPE, SIG_IGN, true);
  // A write beyond the file size limit fails with EFBIG like one on a full
  // disk, instead of ending the process in the middle of a transfer.
  set_handler(SIGXFSZ, SIG_IGN, true);
  set_handler(SIGCHLD, on_child_signal, false);
  set_handler(SIGHUP, on_reload_signal, true);
}

void install_child_signals() {
  set_handler(SIGQUIT, on_child_exit_signal, true);
  set_handler(SIGTERM, on_child_exit_signal, true);
  if (g_debug) set_handler(SIGINT, on_child_exit_signal, true);
  set_handler(SIGCHLD, SIG_DFL, true);
  set_handler(SIGHUP, SIG_IGN, true);
  g_child_count = 0;
  g_is_daemon = false;
  ::sigprocmask(SIG_SETMASK, &g_original, nullptr);
}

const sigset_t* daemon_wait_mask() { return &g_wait_mask; }

void daemon_service_signals() {
  if (g_child_ended) {
    g_child_ended = 0;
    if (g_logfp) {
      std::printf("pelnet: %d OnEndCommunication\n", static_cast<int>(::getpid()));
      std::fflush(stdout);
      logline("pelnet: %d OnEndCommunication\n", static_cast<int>(::getpid()));
    }
    reap_children();
  }
  if (g_exit_signal != 0) exit_handler(g_exit_signal);
}

bool daemon_reload_requested() {
  if (g_reload == 0) return false;
  g_reload = 0;
  return true;
}

void exit_handler(int signo) {
  trace("[%d]exit on signal %d\n", static_cast<int>(g_ownpid), signo);
  ups::UpsShm* shm = shm_address();
  if (g_is_daemon) {
    if (shm && ups::shm_load(shm->pelnet_pid) == g_ownpid) {
      for (int i = 0; i < ups::kConnectionSlots; ++i) {
        pid_t pid = ups::shm_load(shm->slots[i]);
        if (pid > 0 && runs_pelnet(pid)) ::kill(pid, SIGQUIT);
      }
      ups::shm_store(shm->pelnet_pid, 0);
    }
    // Children that never logged on hold no slot; they end with the daemon too.
    for (int i = 0; i < g_child_count; ++i) ::kill(g_children[static_cast<std::size_t>(i)], SIGQUIT);
    for (long waited = 0; g_child_count > 0 && waited < kChildQuitWaitMs; waited += 10) {
      reap_children();
      if (g_child_count > 0) sleep_ms(10);
    }
  } else if (shm) {
    conn_release(*shm, g_ownpid);
  }
  std::fflush(nullptr);
  std::exit(signo == -1 ? 1 : 0);
}

void child_started(pid_t pid) {
  if (g_child_count < kMaxChildren) g_children[static_cast<std::size_t>(g_child_count++)] = pid;
}

int live_children() { return g_child_count; }

}  // namespace netd
