// The lock that serialises pelnet processes among themselves: slot
// registration (and the request handshake with pelmak) run under it, so two
// connection children never take one slot or mix their requests. It is a
// robust, process-shared mutex in anonymous shared memory that the daemon
// maps before it forks; the segment of pelmak is not touched. A holder that
// dies (signal, crash) leaves the lock usable: the next locker recovers it.
#pragma once

namespace netd {

// Maps and initialises the lock; call once in the daemon before forking.
// Returns 1, or 0 when the memory or the mutex cannot be set up (errno set).
// A second call keeps the existing lock and returns 1.
int netlock_init();

// True once netlock_init succeeded in this process or an ancestor.
bool netlock_ready();

// Holds the lock for its lifetime. Without netlock_init (a single process,
// as in unit tests) it does nothing.
class NetLock {
 public:
  NetLock() noexcept;
  ~NetLock();
  NetLock(const NetLock&) = delete;
  NetLock& operator=(const NetLock&) = delete;

 private:
  bool held_ = false;
};

}  // namespace netd
