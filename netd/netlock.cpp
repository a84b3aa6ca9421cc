#include "netd/netlock.h"

#include <cerrno>
#include <pthread.h>
#include <sys/mman.h>

namespace netd {

namespace {

pthread_mutex_t* g_lock = nullptr;

}  // namespace

int netlock_init() {
  if (g_lock) return 1;
  void* mem = ::mmap(nullptr, sizeof(pthread_mutex_t), PROT_READ | PROT_WRITE,
                     MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) return 0;
  auto* m = static_cast<pthread_mutex_t*>(mem);
  pthread_mutexattr_t attr;
  int rc = ::pthread_mutexattr_init(&attr);
  if (rc == 0) rc = ::pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  if (rc == 0) rc = ::pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  if (rc == 0) rc = ::pthread_mutex_init(m, &attr);
  ::pthread_mutexattr_destroy(&attr);
  if (rc != 0) {
    ::munmap(mem, sizeof(pthread_mutex_t));
    errno = rc;
    return 0;
  }
  g_lock = m;
  return 1;
}

bool netlock_ready() { return g_lock != nullptr; }

NetLock::NetLock() noexcept {
  if (!g_lock) return;
  int rc = ::pthread_mutex_lock(g_lock);
  if (rc == EOWNERDEAD) {
    // The previous holder died inside; the data it guarded is the slot table
    // or the handshake, which every user rechecks, so the lock is made usable.
    ::pthread_mutex_consistent(g_lock);
    rc = 0;
  }
  held_ = (rc == 0);
}

NetLock::~NetLock() {
  if (held_) ::pthread_mutex_unlock(g_lock);
}

}  // namespace netd
