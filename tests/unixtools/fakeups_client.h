// Test helpers around the simulated UPS: a probe root (a temporary directory
// with dev/ and lock/, removed again) and a running fakeups process, started
// from PEL_BIN and ended by its pid.
#pragma once

#include "unixtools/portprobe.h"

#include <string>
#include <vector>

#include <sys/types.h>

namespace fakeups {

class ProbeRoot {
 public:
  ProbeRoot();   // mkdtemp under TMPDIR (or /tmp); ok() tells whether it worked
  ~ProbeRoot();  // removes the whole directory
  ProbeRoot(const ProbeRoot&) = delete;
  ProbeRoot& operator=(const ProbeRoot&) = delete;

  bool ok() const { return !root_.empty(); }
  const std::string& root() const { return root_; }
  std::string dev(const std::string& port) const { return root_ + "/dev/" + port; }
  std::string lock(const std::string& port) const { return root_ + "/lock/LCK.." + port; }
  // Settings that look up ports and locks here, with a read timeout in
  // tenths of a second.
  ProbeSettings settings(int read_timeout) const;

  // Fixtures: a lock file with the given content; a regular file or a
  // symbolic link in place of a port.
  bool write_lock(const std::string& port, const std::string& content) const;
  bool make_plain_file(const std::string& port) const;
  bool make_link(const std::string& port, const std::string& target) const;

 private:
  std::string root_;
};

// The process number that no process has (/proc/sys/kernel/pid_max).
long unused_pid();

class FakeUps {
 public:
  FakeUps() = default;
  ~FakeUps();  // SIGTERM to the pid, then waits for it
  FakeUps(const FakeUps&) = delete;
  FakeUps& operator=(const FakeUps&) = delete;

  // Starts fakeups with the arguments and waits (up to 5 s) for its
  // "slave=" line. False when it did not start.
  bool start(const std::vector<std::string>& args);
  void stop();
  const std::string& slave() const { return slave_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  std::string slave_;
};

// Full path of the fakeups program.
std::string program();

}  // namespace fakeups
