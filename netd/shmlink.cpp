/*
 * Keeps pelnet's process-wide link to pelmak's shared memory segment. shm_attach records the
 * segment's address, key and id. shm_follow later uses the key and id to move to a segment that a
 * restarted pelmak created. shm_pelmak_running compares the pid recorded in the segment with the
 * output of "ps ax", and shm_reload_pelmak signals that pid.
 */
#include "netd/shmlink.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include "netd/netlog.h"

namespace netd {

namespace {

ups::UpsShm* g_shm = nullptr;
// g_key and g_shm_id let shm_follow tell whether the same key now names a new segment.
key_t g_key = -1;  // key of the attached segment
int g_shm_id = -1;

constexpr const char* kProcessListCommand = "ps ax";
constexpr const char* kPelmakName = "pelmak";
constexpr std::size_t kProcessLineMax = 8192;  // bytes, zero byte included

struct PipeCloser {
  void operator()(FILE* f) const noexcept { ::pclose(f); }
};

}  // namespace

int shm_attach(int startno, bool attach_only) {
  key_t key = ups::ups_shm_key(startno);
  // When attach_only is false, nothing is attempted and the call fails.
  if (key < 0 || !attach_only) return 0;
  int id = ::shmget(key, ups::kShmSize, ups::kShmPermissions);
  if (id < 0) {
    trace_syserror("shmget");
    return 0;
  }
  void* addr = ::shmat(id, nullptr, 0);
  if (addr == reinterpret_cast<void*>(-1)) {
    trace_syserror("shmat");
    g_shm = nullptr;
    return 0;
  }
  g_shm = static_cast<ups::UpsShm*>(addr);
  g_shm->shm_id = id;
  g_key = key;
  g_shm_id = id;
  return 1;
}

int shm_follow() {
  if (!g_shm || g_key < 0) return 0;
  int id = ::shmget(g_key, ups::kShmSize, ups::kShmPermissions);
  // The same id means pelmak still uses the attached segment, so there is nothing to move to.
  if (id < 0 || id == g_shm_id) return 0;
  void* addr = ::shmat(id, nullptr, 0);
  if (addr == reinterpret_cast<void*>(-1)) return 0;
  ups::UpsShm* old = g_shm;
  g_shm = static_cast<ups::UpsShm*>(addr);
  g_shm_id = id;
  g_shm->shm_id = id;
  ::shmdt(old);
  return 1;
}

ups::UpsShm* shm_address() { return g_shm; }

pid_t shm_pelmak_pid() { return g_shm ? ups::shm_load(g_shm->pelmak_pid) : 0; }

bool shm_pelmak_running() {
  pid_t recorded = shm_pelmak_pid();
  if (recorded == 0) return false;
  std::fflush(nullptr);  // the shell of popen must not repeat our buffered output
  std::unique_ptr<FILE, PipeCloser> ps(::popen(kProcessListCommand, "r"));
  if (!ps) return false;
  pid_t candidate = 0;
  char line[kProcessLineMax];
  // The loop ends at the first line that mentions "pelmak" and whose leading number equals the
  // recorded pid and is not our own. Any other line resets candidate to 0 and the scan goes on.
  while (candidate == 0 && std::fgets(line, sizeof line, ps.get())) {
    if (!std::strstr(line, kPelmakName)) continue;
    pid_t pid = static_cast<pid_t>(std::strtol(line, nullptr, 10));
    trace("AlternatePid[%d]", static_cast<int>(pid));
    trace("ActualPid[%d]", static_cast<int>(g_ownpid));
    if (pid != g_ownpid) candidate = pid;
    if (recorded != candidate) candidate = 0;
  }
  return candidate != 0;
}

int shm_reload_pelmak() {
  pid_t pid = shm_pelmak_pid();
  if (pid == 0) return -1;
  return ::kill(pid, SIGHUP);
}

void shm_set_address_for_test(ups::UpsShm* shm) { g_shm = shm; }

}  // namespace netd
