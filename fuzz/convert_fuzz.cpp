// The file converter over arbitrary files, as clients send them and as
// pelnet sends files out: every mode decoded and encoded (with and without a
// tail) from a file in a scratch directory onto a destination that exists.
// A call that gives 0 must leave the destination exactly as it was, no work
// file may stay behind, and a Base64 attachment made from the input must
// decode to the input again.
#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "netd/fileconv.h"

namespace {

std::string g_dir;

void remove_dir() {
  if (DIR* d = ::opendir(g_dir.c_str())) {
    while (struct dirent* e = ::readdir(d))
      if (e->d_name[0] != '.' || (e->d_name[1] != '\0' && e->d_name[1] != '.'))
        ::unlink((g_dir + "/" + e->d_name).c_str());
    ::closedir(d);
  }
  ::rmdir(g_dir.c_str());
}

const std::string& work_dir() {
  if (g_dir.empty()) {
    char tmpl[64];
    std::snprintf(tmpl, sizeof tmpl, "%s/convert_fuzz.XXXXXX", ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    if (!::mkdtemp(tmpl)) std::abort();
    g_dir = tmpl;
    std::atexit(remove_dir);
  }
  return g_dir;
}

std::string path(const char* name) { return work_dir() + "/" + name; }

void put(const char* name, const std::string& bytes) {
  std::FILE* f = std::fopen(path(name).c_str(), "wb");
  if (!f) std::abort();
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

std::string get(const char* name) {
  std::string out;
  if (std::FILE* f = std::fopen(path(name).c_str(), "rb")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

void check_only(std::initializer_list<const char*> names) {
  DIR* d = ::opendir(work_dir().c_str());
  if (!d) std::abort();
  while (struct dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    bool known = false;
    for (const char* n : names) known = known || name == n;
    if (!known) {
      std::fprintf(stderr, "work file left: %s\n", name.c_str());
      std::abort();
    }
  }
  ::closedir(d);
}

constexpr char kOld[] = "the destination as it was\n";

long convert(bool encode, int mode, long tail) {
  put("dst", kOld);
  long n = convertFileEx(encode, mode, path("src").c_str(), path("dst").c_str(), tail);
  if (n <= 0 && mode != CNVFILE_NONE && get("dst") != kOld) std::abort();
  check_only({"src", "dst"});
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  put("src", input);
  const int mode = data[0] & 7;
  const long tail = (data[0] & 8) ? static_cast<long>(data[0] >> 4) * 7 + 1 : -1;
  convert(false, mode, -1);
  convert(true, mode, tail);

  // A Base64 attachment of the input decodes to the input.
  put("src", input);
  if (convert(true, CNVFILE_BASE64, -1) > 0) {
    ::rename(path("dst").c_str(), path("src").c_str());
    if (convert(false, CNVFILE_BASE64, -1) > 0 && get("dst") != input) std::abort();
  }
  return 0;
}
