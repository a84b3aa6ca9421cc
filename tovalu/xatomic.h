// Atomic replacement of a file: the new contents go into a temporary file made
// with mkstemp beside the target, which commit() flushes, fsyncs, gives the
// target's permissions (0666 less the umask for a new file) and, where
// allowed, its owner, and renames over the target. Until then the target is
// untouched; a temporary that is not committed is removed.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

namespace tovalu {

// The process umask, read from /proc/self/status without changing it (a
// umask(0)/umask(mask) pair would change it for a moment in every thread);
// 022 when that cannot be read.
mode_t current_umask();

class AtomicFile {
 public:
  // create_beside flag: a target that is a symbolic link is resolved first, so
  // the link stays and the file it points to is replaced.
  static constexpr unsigned kFollowLink = 1;

  AtomicFile() = default;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile() { discard(); }

  // Makes the temporary file (open for writing, close-on-exec) in the target's
  // directory. `name` is its file name template: "XXXXXX" followed by
  // `suffix_len` bytes of suffix; nullptr makes "<target>.XXXXXX". Discards an
  // earlier temporary first. false (errno set, nothing left) on failure.
  bool create_beside(const char* target, const char* name = nullptr, int suffix_len = 0, unsigned flags = 0);

  int fd() const { return fd_; }  // -1 when closed
  // The open temporary as a stream (made on first call, owned here); nullptr
  // when closed or fdopen fails.
  std::FILE* stream(const char* mode = "wb");
  const std::string& path() const { return path_; }      // empty when none
  const std::string& target() const { return target_; }  // as resolved

  // Closes the descriptor (flushing the stream) but keeps the file, so others
  // may write or replace the file at path(). false when a flush fails.
  bool close();
  // Opens the file at path() for writing again; false (errno set) on failure.
  bool reopen();

  // Flushes and fsyncs the temporary (refused when a write through stream()
  // failed), gives it the permissions (and owner,
  // where allowed) of the existing target or the mode of a new file, and
  // renames it over the target. On any failure the temporary is removed, the
  // target untouched, and false returned.
  bool commit();

  // Removes the temporary (if any) without touching the target.
  void discard();

 private:
  bool close_quietly();

  std::string target_;
  std::string path_;
  int fd_ = -1;
  std::FILE* stream_ = nullptr;
};

}  // namespace tovalu
