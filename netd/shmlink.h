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
