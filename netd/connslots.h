// The ten connection slots of the segment: process ids of the logged-on
// connection children, 0 meaning free. Registration and release run under
// the pelnet lock (netd/netlock.h), so two children never take one slot.
// A slot whose process no longer exists (left by connection children that
// were killed together with their daemon) counts as free: otherwise it stayed
// taken until pelmak made a new segment, and ten of them refused every client.
#pragma once

#include <sys/types.h>

#include "netd/upsshm.h"

namespace netd {

// Index of the first free slot (0, or a process that is gone), or -1.
int conn_find_free(const ups::UpsShm& shm);
// Index of the first slot holding pid, or -1.
int conn_find(const ups::UpsShm& shm, pid_t pid);
// Stores pid in the first free slot (0, or a process that is gone); a pid
// that holds a slot already keeps it. Returns the slot index, or -1 when
// every slot is taken.
int conn_register(ups::UpsShm& shm, pid_t pid);
// Frees the slot holding pid; nothing when none does.
void conn_release(ups::UpsShm& shm, pid_t pid);
// The same for a signal handler: lock-free, async-signal-safe.
void conn_release_from_signal(ups::UpsShm& shm, pid_t pid) noexcept;

}  // namespace netd
