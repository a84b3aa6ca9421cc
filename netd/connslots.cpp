#include "netd/connslots.h"

#include "netd/netlock.h"

namespace netd {

int conn_find_free(const ups::UpsShm& shm) { return conn_find(shm, 0); }

int conn_find(const ups::UpsShm& shm, pid_t pid) {
  for (int i = 0; i < ups::kConnectionSlots; ++i)
    if (ups::shm_load(shm.slots[i]) == pid) return i;
  return -1;
}

int conn_register(ups::UpsShm& shm, pid_t pid) {
  if (pid == 0) return -1;
  NetLock lock;
  if (int held = conn_find(shm, pid); held >= 0) return held;
  for (int i = 0; i < ups::kConnectionSlots; ++i)
    if (ups::shm_exchange_if(shm.slots[i], 0, pid)) return i;
  return -1;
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
