// Opens arbitrary bytes as a profile in every mode, reads, sets and writes back.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tovalu/xconfig.h"

namespace {

// On tmpfs when there is one: the write-back flushes to disk on every close.
char g_path[64];

void remove_work_file() { unlink(g_path); }

const char* work_file() {
  if (!g_path[0]) {
    std::snprintf(g_path, sizeof g_path, "%s/profile_fuzz.XXXXXX",
                  access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    int fd = mkstemp(g_path);
    if (fd < 0) std::abort();
    close(fd);
    std::atexit(remove_work_file);
  }
  return g_path;
}

void put(const std::uint8_t* data, std::size_t size) {
  std::FILE* fp = std::fopen(work_file(), "wb");
  if (!fp) std::abort();
  if (size) std::fwrite(data, 1, size, fp);
  std::fclose(fp);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Topic and key names taken from the input's first bytes, so lookups can hit.
  std::string topic(reinterpret_cast<const char*>(data), size < 6 ? size : 6);
  std::string key(reinterpret_cast<const char*>(data), size < 3 ? size : 3);
  topic = topic.c_str();
  key = key.c_str();
  for (int mode = 1; mode <= 14; ++mode) {
    put(data, size);
    XProfile* p = XOpenProfileEx(work_file(), mode);
    if (!p) std::abort();  // an existing file always opens
    char buf[kXMaxCfgBuf];
    XGetPrivateProfileStringEx(p, topic.c_str(), key.c_str(), buf, sizeof buf);
    XGetPrivateProfileStringNoTrimEx(p, kXTmpTopic, key.c_str(), buf, sizeof buf);
    XGetPrivateProfileStringEx(p, kXTmpTopic, "@$tmp_key$@00000", buf, sizeof buf);
    XSetPrivateProfileStringNoTrimEx(p, topic.c_str(), key.c_str(), "v", 0);
    XSetPrivateProfileStringNoTrimEx(p, kXTmpTopic, "k", "", 0);
    XSetPrivateProfileStringNoTrimEx(p, topic.c_str(), "", "", 0);
    XSetPrivateProfileStringNoTrimEx(p, "New", "k", "[x]", 0);
    if (!XCloseProfileEx(&p)) std::abort();
    if (!XIsReadProfileMode(mode)) {  // what was written opens again
      p = XOpenProfileEx(work_file(), mode);
      if (!p) std::abort();
      XCloseProfileEx(&p);
    }
  }
  return 0;
}
