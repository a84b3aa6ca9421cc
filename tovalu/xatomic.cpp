#include "tovalu/xatomic.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tovalu {

namespace {

constexpr mode_t kFallbackUmask = 022;
constexpr mode_t kNewFileMode = 0666;  // before the umask
constexpr const char* kDefaultSuffix = ".XXXXXX";

std::string directory_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string resolve_link(const char* file) {
  struct stat st {};
  if (::lstat(file, &st) == 0 && S_ISLNK(st.st_mode)) {
    char real[PATH_MAX];
    if (::realpath(file, real)) return real;
  }
  return file;
}

}  // namespace

mode_t current_umask() {
  std::FILE* f = std::fopen("/proc/self/status", "re");
  if (!f) return kFallbackUmask;
  char line[256];
  mode_t mask = kFallbackUmask;
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, "Umask:", 6) == 0) {
      mask = static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8)) & 0777;
      break;
    }
  }
  std::fclose(f);
  return mask;
}

bool AtomicFile::create_beside(const char* target, const char* name, int suffix_len, unsigned flags) {
  discard();
  target_ = (flags & kFollowLink) ? resolve_link(target) : std::string(target);
  std::string templ_text;
  if (name == nullptr) {
    templ_text = target_ + kDefaultSuffix;
    suffix_len = 0;
  } else {
    std::string dir = directory_of(target_);
    templ_text = (dir == "/" ? dir : dir + "/") + name;
  }
  std::vector<char> templ(templ_text.begin(), templ_text.end());
  templ.push_back('\0');
  int fd = ::mkostemps(templ.data(), suffix_len, O_CLOEXEC);
  if (fd < 0) return false;
  fd_ = fd;
  path_ = templ.data();
  return true;
}

std::FILE* AtomicFile::stream(const char* mode) {
  if (!stream_ && fd_ >= 0) stream_ = ::fdopen(fd_, mode);
  return stream_;
}

bool AtomicFile::close_quietly() {
  bool ok = true;
  if (stream_) {
    ok = std::fclose(stream_) == 0;
  } else if (fd_ >= 0) {
    ok = ::close(fd_) == 0;
  }
  stream_ = nullptr;
  fd_ = -1;
  return ok;
}

bool AtomicFile::close() { return close_quietly(); }

bool AtomicFile::reopen() {
  if (path_.empty()) {
    errno = ENOENT;
    return false;
  }
  close_quietly();
  int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  fd_ = fd;
  return true;
}

bool AtomicFile::commit() {
  if (path_.empty()) return false;
  bool ok = true;
  // A write that failed earlier leaves the stream's error flag set even when
  // the final flush goes through: such a file is short and never committed.
  if (stream_ && (std::fflush(stream_) != 0 || std::ferror(stream_))) ok = false;
  // Written by others through path() after close(): take it up again by name.
  if (ok && fd_ < 0) {
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    ok = fd_ >= 0;
  }
  if (ok) {
    struct stat st {};
    if (::stat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      // The owner first: a change of owner may clear set-id bits of the mode.
      if (::fchown(fd_, st.st_uid, st.st_gid) != 0) {
        // Not permitted for an ordinary user: the new file keeps ours.
      }
      ok = ::fchmod(fd_, st.st_mode & 07777) == 0;
    } else {
      ok = ::fchmod(fd_, kNewFileMode & ~current_umask()) == 0;
    }
  }
  ok = ok && ::fsync(fd_) == 0;
  ok = close_quietly() && ok;
  if (!ok || ::rename(path_.c_str(), target_.c_str()) != 0) {
    int saved = errno;
    discard();
    errno = saved;
    return false;
  }
  path_.clear();
  return true;
}

void AtomicFile::discard() {
  close_quietly();
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
}

}  // namespace tovalu
