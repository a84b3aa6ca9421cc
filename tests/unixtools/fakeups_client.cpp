/*
 * Supports the probe tests with a disposable probe root and a running fakeups process. ProbeRoot
 * creates a temporary directory holding dev/ and lock/, builds fixture files inside it, and
 * removes the directory when destroyed. FakeUps::start spawns the program found through PEL_BIN
 * with its standard output on a pipe, then reads until a "slave=" line gives the pseudo-terminal
 * path, waiting at most 5 seconds. stop sends SIGTERM and reaps the child; start calls it first,
 * so each object runs at most one process.
 */
#include "tests/unixtools/fakeups_client.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace fakeups {

namespace {

// The whole budget for the "slave=" line, in milliseconds, shared by every poll.
constexpr int kStartWaitMs = 5000;
constexpr char kSlavePrefix[] = "slave=";

bool write_file(const std::string& path, const std::string& content) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << content;
  // False when the file cannot be opened or written.
  return static_cast<bool>(f);
}

}  // namespace

std::string program() {
  const char* bin = std::getenv("PEL_BIN");
  return std::string(bin != nullptr ? bin : PEL_BIN_DIR) + "/fakeups";
}

ProbeRoot::ProbeRoot() {
  const char* tmp = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp.
  std::string templ = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/probe-XXXXXX";
  // On failure root_ stays empty, so ok() reports false.
  if (::mkdtemp(templ.data()) == nullptr) return;
  if (::mkdir((templ + "/dev").c_str(), 0700) != 0 || ::mkdir((templ + "/lock").c_str(), 0700) != 0) {
    std::error_code ec;
    std::filesystem::remove_all(templ, ec);
    return;
  }
  root_ = templ;
}

ProbeRoot::~ProbeRoot() {
  if (root_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

ProbeSettings ProbeRoot::settings(int read_timeout) const {
  ProbeSettings s;
  s.dev_dir = root_ + "/dev/";
  s.lock_dir = root_ + "/lock/";
  s.read_timeout = read_timeout;
  return s;
}

bool ProbeRoot::write_lock(const std::string& port, const std::string& content) const {
  return write_file(lock(port), content);
}

bool ProbeRoot::make_plain_file(const std::string& port) const { return write_file(dev(port), "not a tty\n"); }

// symlink fails when the name already exists, so any old entry is removed first.
bool ProbeRoot::make_link(const std::string& port, const std::string& target) const {
  ::unlink(dev(port).c_str());
  return ::symlink(target.c_str(), dev(port).c_str()) == 0;
}

long unused_pid() {
  long max = 0;
  std::ifstream f("/proc/sys/kernel/pid_max");
  f >> max;
  // Process numbers stay below pid_max, so its value is never a live pid; 4194304 stands in when
  // the file cannot be read.
  return max > 0 ? max : 4194304;  // process numbers stay below pid_max
}

FakeUps::~FakeUps() { stop(); }

bool FakeUps::start(const std::vector<std::string>& args) {
  stop();
  int pipefd[2];
  // O_CLOEXEC closes both pipe ends in the child at exec; only the stdout copy made by dup2 stays
  // open.
  if (::pipe2(pipefd, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipefd[1], STDOUT_FILENO);
  std::string prog = program();
  std::vector<char*> argv;
  argv.push_back(prog.data());
  // Builds a copy because argv needs non-const char pointers.
  std::vector<std::string> copy(args);
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, prog.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipefd[1]);
  if (rc != 0) {
    ::close(pipefd[0]);
    return false;
  }
  pid_ = pid;
  out_fd_ = pipefd[0];

  // Read the "slave=" line.
  std::string line;
  timespec start {};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    long elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (elapsed >= kStartWaitMs) break;
    pollfd p{out_fd_, POLLIN, 0};
    // Polls for the time still left; a timeout or error goes round again, and the elapsed check
    // then ends the loop.
    if (::poll(&p, 1, static_cast<int>(kStartWaitMs - elapsed)) <= 0) continue;
    char c;
    ssize_t n = ::read(out_fd_, &c, 1);
    // End of file means the child exited without printing the line.
    if (n <= 0) break;
    if (c != '\n') {
      line.push_back(c);
      continue;
    }
    // Lines without the prefix are discarded.
    if (line.compare(0, sizeof kSlavePrefix - 1, kSlavePrefix) == 0) {
      slave_ = line.substr(sizeof kSlavePrefix - 1);
      return true;
    }
    line.clear();
  }
  stop();
  return false;
}

void FakeUps::stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status;
    // Retries when a signal interrupts the wait, so the child is always reaped.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  pid_ = -1;
  if (out_fd_ >= 0) ::close(out_fd_);
  out_fd_ = -1;
  slave_.clear();
}

}  // namespace fakeups
