// Configuration translation over arbitrary files, as clients send them: the
// input becomes "upsnet.cfg" or "upsext.cfg" and is translated into ups.cfg,
// or becomes ups.cfg and is translated into both Windows forms, or is one
// event joblist rewritten in both directions. A failed translation must leave
// its destination exactly as it was, and no work file may stay behind.
#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "netd/cfgtrans.h"

namespace {

std::string g_dir;

void remove_dir() {
  if (DIR* d = ::opendir(g_dir.c_str())) {
    while (struct dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') ::unlink((g_dir + "/" + e->d_name).c_str());
    ::closedir(d);
  }
  ::rmdir(g_dir.c_str());
}

// On tmpfs when there is one: the translations flush every file they write.
const std::string& work_dir() {
  if (g_dir.empty()) {
    char tmpl[64];
    std::snprintf(tmpl, sizeof tmpl, "%s/cfgtrans_fuzz.XXXXXX", ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    if (!::mkdtemp(tmpl)) std::abort();
    g_dir = tmpl;
    std::atexit(remove_dir);
  }
  return g_dir;
}

std::string path(const char* name) { return work_dir() + "/" + name; }

void put(const char* name, const char* bytes, std::size_t n) {
  std::FILE* f = std::fopen(path(name).c_str(), "wb");
  if (!f) std::abort();
  if (n) std::fwrite(bytes, 1, n, f);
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

// Only the three configuration files may be left in the directory.
void check_no_work_files() {
  DIR* d = ::opendir(work_dir().c_str());
  if (!d) std::abort();
  while (struct dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == ".." || name == "ups.cfg" || name == "upsnet.cfg" || name == "upsext.cfg") continue;
    std::fprintf(stderr, "work file left: %s\n", name.c_str());
    std::abort();
  }
  ::closedir(d);
}

constexpr char kUpsCfg[] =
    "UpsModel=PRO 1500 RT\nUpsDevice=/dev/ttyS0\nLogFileTxt=/var/log/upslog.txt\n"
    "MailFromAddr=ups@example.org\nEvent3=LOGMSG(\"power\")O;\n";
constexpr char kUpsExt[] = "[sendox]\r\nSender=a@example.org\r\n[Linux]\r\nhermod=yes\r\n";

void translate(bool to_windows, const char* source, const char* destination, bool ext) {
  const std::string before = get(destination);
  const CfgLogPaths paths{"/var/log", "/var/log", "/var/log"};
  int ok = ext ? transExtCfg(to_windows, path(source).c_str(), path(destination).c_str())
               : transUpsCfg(to_windows, path(source).c_str(), path(destination).c_str(), paths);
  if (!ok && get(destination) != before) std::abort();
  check_no_work_files();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  const std::size_t n = size - 1;
  put("ups.cfg", kUpsCfg, sizeof kUpsCfg - 1);
  put("upsext.cfg", kUpsExt, sizeof kUpsExt - 1);
  put("upsnet.cfg", "", 0);
  switch (data[0] % 4) {
    case 0:  // a client's upsnet.cfg into ups.cfg (with the mail settings of upsext.cfg)
      put("upsnet.cfg", bytes, n);
      translate(false, "upsnet.cfg", "ups.cfg", false);
      break;
    case 1:  // a client's upsext.cfg into ups.cfg
      put("upsext.cfg", bytes, n);
      translate(false, "upsext.cfg", "ups.cfg", true);
      break;
    case 2:  // ups.cfg into both Windows forms
      put("ups.cfg", bytes, n);
      translate(true, "ups.cfg", "upsnet.cfg", false);
      translate(true, "ups.cfg", "upsext.cfg", true);
      break;
    default: {  // one joblist, both ways
      std::string joblist(bytes, n);
      joblist.resize(std::strlen(joblist.c_str()));
      netd::trans_event_joblist(true, joblist);
      netd::trans_event_joblist(false, netd::trans_event_joblist(true, joblist));
      netd::trans_event_joblist(false, joblist);
      break;
    }
  }
  return 0;
}
