// Process control of the pelnet daemon: its signal handlers, the exit
// handler, the child reaper and the count of connection children.
// Handlers only record what happened; the server loop acts on it
// (daemon_service_signals) and waits with daemon_wait_mask() so that a
// signal never slips in between the check and the wait. Connection children
// get handlers of their own (install_child_signals): they free the child's
// slot and end the child at once.
#pragma once

#include <csignal>
#include <sys/types.h>

namespace netd {

constexpr int kMaxChildren = 64;       // connection children at once
constexpr int kChildQuitWaitMs = 2000;  // how long the ending daemon waits for them

// Installs the daemon's handlers: SIGTERM and SIGQUIT (and SIGINT when
// `debug`) end the daemon, SIGINT is ignored otherwise, SIGPIPE ignored,
// SIGCHLD reaps, SIGHUP asks for a reload (connection children ignore it). These signals stay blocked outside daemon_wait_mask().
void install_daemon_signals(bool debug);
// In a new connection child: its own exit handler for the ending signals,
// default SIGCHLD, and the original signal mask again.
void install_child_signals();

// The mask to wait with (ppoll): the daemon's signals unblocked.
const sigset_t* daemon_wait_mask();

// Acts on recorded signals: reaps ended children (their slots are freed),
// and runs the exit handler for an ending signal (does not return then).
void daemon_service_signals();

// True once after SIGHUP reached the daemon: the caller rereads its
// configuration (the allow-list). SIGHUP never ends the daemon.
bool daemon_reload_requested();

// The exit handler: trace line, then in the daemon SIGQUIT to every
// registered connection child (a slot pid that runs another program is left
// alone) and to every child it started, the pelnet pid field cleared; in a
// child its slot freed. Exits 1 for -1, else 0.
[[noreturn]] void exit_handler(int signo);

// Bookkeeping of connection children.
void child_started(pid_t pid);
int live_children();

}  // namespace netd
