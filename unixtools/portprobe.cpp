// Serial port access for the UPS probe (see portprobe.h).
#include "unixtools/portprobe.h"

#include "tovalu/xassert.h"
#include "tovalu/xbounded.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

constexpr char kSource[] = "portprobe.cpp";
constexpr char kAssertFile[] = "unixtools/portprobe";
constexpr std::size_t kTraceMax = 1024;  // bytes of one trace text, zero byte included
constexpr char kNotCharDevice[] = "not a character device";
constexpr char kLockedTo[] = "locked to ";
constexpr cc_t kProbeVmin = 0;

ProbeTraceFn g_trace = nullptr;

void trace_enter(const char* function) { probe_trace(5, "%s: %s %s\n", kSource, function, "enter"); }

// "<call>(): <system error text>" of errno `err`.
std::size_t ret_errno(char* result, std::size_t size, std::string_view call, int err) {
  return build_ret_str(result, size, {call, "(): ", std::strerror(err)});
}

// A descriptor owned for one scope.
class FdOwner {
 public:
  explicit FdOwner(int fd) : fd_(fd) {}
  ~FdOwner() {
    if (fd_ >= 0) ::close(fd_);
  }
  FdOwner(const FdOwner&) = delete;
  FdOwner& operator=(const FdOwner&) = delete;
  int get() const { return fd_; }
 private:
  int fd_;
};

// Puts the saved line settings back when the owner leaves scope.
class LineRestorer {
 public:
  LineRestorer(int fd, const termios& saved) : fd_(fd), saved_(saved) {}
  ~LineRestorer() { ::tcsetattr(fd_, TCSANOW, &saved_); }
  LineRestorer(const LineRestorer&) = delete;
  LineRestorer& operator=(const LineRestorer&) = delete;
 private:
  int fd_;
  termios saved_;
};

// The part of a device text before its ":" (the whole text without one).
std::string_view device_of(const char* device_text) {
  std::string_view text(device_text != nullptr ? device_text : kDefaultDeviceText);
  return text.substr(0, text.find(':'));
}

// Copies a part into dst whole, or leaves dst empty: a cut path names
// another device.
int copy_whole(char* dst, std::size_t size, std::string_view part) {
  XASSERT(dst != nullptr || size == 0, kAssertFile, "device text split");
  if (size == 0) return 0;
  dst[0] = '\0';
  if (part.empty() || part.size() >= size) return 0;
  tovalu::copy_bounded(dst, size, part);
  return 1;
}

std::string lock_name(const ProbeSettings& settings, const char* port) {
  return settings.lock_dir + kLockPrefix + port;
}

// The process number a lock file names: the first run of decimal digits
// among `text` (at most kLockPidDigitsMax of them). 0 when there is none or
// the number is beyond any process number. `digits` gets the digits read.
pid_t lock_pid(std::string_view text, std::string& digits) {
  std::size_t start = text.find_first_of("0123456789");
  digits.clear();
  if (start == std::string_view::npos) return 0;
  std::size_t end = text.find_first_not_of("0123456789", start);
  if (end == std::string_view::npos) end = text.size();
  digits.assign(text.substr(start, std::min(end - start, kLockPidDigitsMax)));
  long long value = 0;
  for (char c : digits) {
    value = value * 10 + (c - '0');
    if (value > INT_MAX) return 0;
  }
  return static_cast<pid_t>(value);
}

// Reads the reply one byte at a time until a read brings nothing or the
// reply is full. Returns the bytes read; `err` gets errno of a failed read.
std::string read_reply(int fd, int& err) {
  std::string reply;
  err = 0;
  while (reply.size() < kReplyMax) {
    char c;
    ssize_t n = ::read(fd, &c, 1);
    if (n == 1) {
      reply.push_back(c);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    break;
  }
  return reply;
}

bool write_whole(int fd, std::string_view data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

void set_probe_trace(ProbeTraceFn fn) { g_trace = fn; }

void probe_trace(int level, const char* format, ...) {
  if (g_trace == nullptr) return;
  char text[kTraceMax];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  g_trace(level, text);
}

std::size_t build_ret_str(char* result, std::size_t size, std::initializer_list<std::string_view> texts) {
  XASSERT(result != nullptr || size == 0, kAssertFile, "build_ret_str");
  if (size == 0) return 0;
  result[0] = '\0';
  std::size_t used = 0;
  for (std::string_view t : texts) {
    if (used + t.size() >= size) break;
    used += tovalu::append_bounded(result, size, t);
  }
  return used;
}

ProbeSettings probe_settings_from_environment() {
  ProbeSettings settings;
  const char* root = std::getenv(kProbeRootEnv);
  if (root == nullptr || root[0] == '\0') return settings;
  std::string base(root);
  if (base.back() != '/') base += '/';
  settings.dev_dir = base + "dev/";
  settings.lock_dir = base + "lock/";
  return settings;
}

int get_default_device(char* dst, std::size_t size) {
  trace_enter("get_default_device");
  return copy_whole(dst, size, device_of(nullptr));
}

int get_device_path(char* dst, std::size_t size, const char* device_text) {
  trace_enter("get_device_path");
  std::string_view device = device_of(device_text);
  std::size_t slash = device.rfind('/');
  if (slash == std::string_view::npos) return copy_whole(dst, size, {});
  return copy_whole(dst, size, device.substr(0, slash + 1));
}

int get_device(char* dst, std::size_t size, const char* device_text) {
  trace_enter("get_device");
  std::string_view device = device_of(device_text);
  std::size_t slash = device.rfind('/');
  return copy_whole(dst, size, slash == std::string_view::npos ? device : device.substr(slash + 1));
}

int set_comm_mode(struct termios* settings) {
  trace_enter("set_comm_mode");
  XASSERT(settings != nullptr, kAssertFile, "set_comm_mode");
  settings->c_iflag &= ~static_cast<tcflag_t>(ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  settings->c_oflag &= ~static_cast<tcflag_t>(OPOST);
  settings->c_lflag &= ~static_cast<tcflag_t>(ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHONL | TOSTOP | IEXTEN);
  settings->c_cflag = CS8 | CREAD | CLOCAL;
  settings->c_cc[VMIN] = kProbeVmin;
  settings->c_cc[VTIME] = kProbeReadTimeout;
  if (::cfsetispeed(settings, kProbeSpeed) != 0) return 0;
  if (::cfsetospeed(settings, kProbeSpeed) != 0) return 0;
  return 1;
}

int is_device_valid(char* result, std::size_t size, const char* device) {
  trace_enter("is_device_valid");
  XASSERT(device != nullptr, kAssertFile, "is_device_valid");
  build_ret_str(result, size, {});
  struct stat st {};
  if (::stat(device, &st) != 0) {
    ret_errno(result, size, "stat", errno);
    return kProbeStatFailed;
  }
  if (!S_ISCHR(st.st_mode)) {
    build_ret_str(result, size, {kNotCharDevice});
    return kProbeNotCharDevice;
  }
  return kProbeOk;
}

int check_lockfile(char* result, std::size_t size, const char* lockfile) {
  trace_enter("check_lockfile");
  XASSERT(lockfile != nullptr, kAssertFile, "check_lockfile");
  build_ret_str(result, size, {});
  FdOwner fd(::open(lockfile, O_RDONLY | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return kProbeOk;
    ret_errno(result, size, "open", errno);
    return kProbeLockOpenFailed;
  }
  char buf[kLockReadMax];
  ssize_t n;
  do {
    n = ::read(fd.get(), buf, sizeof buf);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    ret_errno(result, size, "read", errno);
    return kProbeLockReadFailed;
  }
  std::string digits;
  pid_t pid = lock_pid(std::string_view(buf, static_cast<std::size_t>(n)), digits);
  // No number, or one no process can have: the file locks nothing (kill()
  // would read 0 as "our own process group").
  if (pid <= 0) return kProbeOk;
  if (::kill(pid, 0) != 0 && errno == ESRCH) return kProbeOk;
  build_ret_str(result, size, {kLockedTo, digits});
  return kProbeLocked;
}

int is_device_free(char* result, std::size_t size, const char* port, const ProbeSettings& settings) {
  trace_enter("is_device_free");
  XASSERT(port != nullptr, kAssertFile, "is_device_free");
  return check_lockfile(result, size, lock_name(settings, port).c_str());
}

int is_device_free(char* result, std::size_t size, const char* port) {
  return is_device_free(result, size, port, probe_settings_from_environment());
}

int probe_port(char* result, std::size_t size, const char* port, const char* command,
               const ProbeSettings& settings) {
  trace_enter("probe_port");
  XASSERT(port != nullptr && command != nullptr, kAssertFile, "probe_port");
  XASSERT(settings.read_timeout >= 1 && settings.read_timeout <= 255, kAssertFile, "probe_port");
  build_ret_str(result, size, {});

  std::string device = settings.dev_dir + port;
  if (device.size() >= kDeviceNameMax) return kProbeNoMemory;

  int status = is_device_valid(result, size, device.c_str());
  if (status != kProbeOk) return status;
  status = is_device_free(result, size, port, settings);
  if (status != kProbeOk) return status;

  // Non-blocking so that the open does not wait for the modem lines; the
  // reads then block up to the line's read timeout.
  FdOwner fd(::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    ret_errno(result, size, "open", errno);
    return kProbeOpenFailed;
  }
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) < 0) {
    ret_errno(result, size, "open", errno);
    return kProbeOpenFailed;
  }

  termios saved {};
  if (::tcgetattr(fd.get(), &saved) != 0) {
    ret_errno(result, size, "tcgetattr", errno);
    return kProbeGetAttrFailed;
  }
  LineRestorer restore(fd.get(), saved);  // declared after fd: runs before the close
  termios raw = saved;
  set_comm_mode(&raw);
  raw.c_cc[VTIME] = static_cast<cc_t>(settings.read_timeout);
  if (::tcsetattr(fd.get(), TCSANOW, &raw) != 0) {
    ret_errno(result, size, "tcsetattr", errno);
    return kProbeSetAttrFailed;
  }
  // A late answer to an earlier probe must not pass for the reply.
  ::tcflush(fd.get(), TCIFLUSH);

  std::string_view cmd(command);
  errno = 0;
  if (!write_whole(fd.get(), cmd)) {
    ret_errno(result, size, "write", errno != 0 ? errno : EIO);
    return kProbeWriteFailed;
  }

  int err = 0;
  std::string reply = read_reply(fd.get(), err);
  if (reply.empty()) {
    // A read that waited in vain sets no error; name the time-out then.
    ret_errno(result, size, "read", err != 0 ? err : ETIME);
    return kProbeNoReply;
  }
  if (size > 0) tovalu::copy_bounded(result, size, reply);
  return kProbeOk;
}

int probe_port(char* result, std::size_t size, const char* port, const char* command) {
  return probe_port(result, size, port, command, probe_settings_from_environment());
}
