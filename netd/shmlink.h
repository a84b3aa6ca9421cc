// pelnet's link to the segment of pelmak: attach (never create), the
// process-wide segment address, and the check that pelmak really runs.
// The mapping stays for the life of the process; connection children use the
// inherited one. pelnet never removes the segment.
#pragma once

#include <sys/types.h>

#include "netd/upsshm.h"

namespace netd {

// Attaches to the existing segment of a start number (1..10), read and write,
// and writes the segment id into its first field. 0 on failure with errno of
// the failing call kept (shmget, shmat); the address then stays none.
// attach_only must be true; pelnet never creates the segment.
int shm_attach(int startno, bool attach_only);

// The attached segment, or null.
ups::UpsShm* shm_address();

// Follows a restarted pelmak: when the key of the attached segment now names
// another segment (pelmak made a new one), attaches to that one, writes its
// id into it and detaches the old one. 1 when it moved, else 0 (also when
// the key names no segment or the new one cannot be attached: the old
// mapping stays). The address changes only by one pointer store, so signal
// handlers see either segment, both mapped.
int shm_follow();

// pelmak's process id from the segment, or 0 without a segment.
pid_t shm_pelmak_pid();

// True when the recorded pelmak pid is not 0 and a line of "ps ax" that
// mentions "pelmak" shows exactly that pid (never our own).
bool shm_pelmak_running();

// Asks pelmak to reread its configuration (SIGHUP); nothing when its pid is 0.
// Returns the kill result, or -1 without a pid.
int shm_reload_pelmak();

// Testing aid for unit tests: use a segment the caller mapped itself.
void shm_set_address_for_test(ups::UpsShm* shm);

}  // namespace netd
