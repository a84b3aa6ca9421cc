/*
 * Finds, claims and frees the connection slots of the segment. Registration holds the pelnet lock
 * and first returns a slot the pid already holds. Claims and releases change a slot only when it
 * still holds the value they expect. The signal-path release skips the lock; conn_release takes it
 * and then uses the same loop.
 */
#include "netd/connslots.h"

#include <cerrno>
#include <csignal>

#include "netd/netlock.h"

namespace netd {

namespace {

// A slot value that frees the slot: 0, or the pid of a process that no longer
// exists. A process of another user (EPERM) still exists.
bool slot_is_free(pid_t pid) {
  if (pid == 0) return true;
  if (pid < 0) return false;
  // Signal 0 only probes whether the process exists; ESRCH means it is gone.
  return ::kill(pid, 0) < 0 && errno == ESRCH;
}

}  // namespace

int conn_find_free(const ups::UpsShm& shm) {
  int saved = errno;
  int found = -1;
  for (int i = 0; i < ups::kConnectionSlots && found < 0; ++i)
    if (slot_is_free(ups::shm_load(shm.slots[i]))) found = i;
  errno = saved;
  return found;
}

int conn_find(const ups::UpsShm& shm, pid_t pid) {
  for (int i = 0; i < ups::kConnectionSlots; ++i)
    if (ups::shm_load(shm.slots[i]) == pid) return i;
  return -1;
}

int conn_register(ups::UpsShm& shm, pid_t pid) {
  if (pid == 0) return -1;
  NetLock lock;
  if (int held = conn_find(shm, pid); held >= 0) return held;
  int saved = errno;
  int taken = -1;
  for (int i = 0; i < ups::kConnectionSlots && taken < 0; ++i) {
    pid_t old = ups::shm_load(shm.slots[i]);
    // The exchange fails when the slot changed since its load, and the loop then tries the next
    // slot.
    if (slot_is_free(old) && ups::shm_exchange_if(shm.slots[i], old, pid)) taken = i;
  }
  errno = saved;
  return taken;
}

void conn_release(ups::UpsShm& shm, pid_t pid) {
  if (pid == 0) return;
  NetLock lock;
  conn_release_from_signal(shm, pid);
}

void conn_release_from_signal(ups::UpsShm& shm, pid_t pid) noexcept {
  if (pid == 0) return;
  for (int i = 0; i < ups::kConnectionSlots; ++i)
    if (ups::shm_exchange_if(shm.slots[i], pid, 0)) return;
}

}  // namespace netd
