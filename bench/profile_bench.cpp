// profile_bench: open a large profile and look up keys.
//
// Builds profiles of 10,000 and 100,000 lines (topics of eight keys and a blank
// line) in a temporary directory, then measures, best of three runs, open +
// 1,000 lookups of existing keys, 1,000 lookups of absent topics (these walk the
// line list), and a set + close (write-back).
// References in the same run: reading the same file line by line with fgets,
// and inih parsing it into a map (section and key, without regard to case, as
// our lookups are) followed by the same 1,000 lookups. Ours keeps every line
// for write-back, inih keeps only the values.
// Growth from 10,000 to 100,000 lines should stay near 10x (linear); a ratio
// far above that means something became quadratic.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tovalu/xconfig.h"

#ifdef PEL_BENCH_INIH
#include <ini.h>

#include <cctype>
#include <string_view>
#include <unordered_map>
#endif

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

constexpr int kKeysPerTopic = 8;
constexpr int kLookups = 1000;
constexpr int kRuns = 3;

// Lines per topic: the topic line, its keys and a blank line.
constexpr int kLinesPerTopic = kKeysPerTopic + 2;

int write_profile(const std::string& path, int lines) {
  std::FILE* fp = std::fopen(path.c_str(), "w");
  if (!fp) return 0;
  std::fputs("; benchmark profile\n", fp);
  int topics = lines / kLinesPerTopic;
  for (int t = 0; t < topics; ++t) {
    std::fprintf(fp, "[Topic %d]\n", t);
    for (int k = 0; k < kKeysPerTopic; ++k) std::fprintf(fp, "Key%d=value %d of topic %d\n", k, k, t);
    std::fputs("\n", fp);
  }
  std::fclose(fp);
  return topics;
}

struct Figures {
  double read_ms, open_ms, lookup_ms, absent_ms, write_ms, inih_ms;
};

// The topic and key of lookup i of a run (the same sequence for every reader).
void lookup_names(unsigned* seed, int topics, char (&topic)[64], char (&key)[32]) {
  *seed = *seed * 1103515245u + 12345u;
  std::snprintf(topic, sizeof topic, "topic %u", (*seed >> 8) % static_cast<unsigned>(topics));
  std::snprintf(key, sizeof key, "key%u", (*seed >> 4) % kKeysPerTopic);
}

#ifdef PEL_BENCH_INIH
using IniMap = std::unordered_map<std::string, std::string>;

std::string ini_key(std::string_view section, std::string_view name) {
  std::string k;
  k.reserve(section.size() + name.size() + 1);
  for (char c : section) k += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  k += '\x1f';
  for (char c : name) k += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return k;
}

int ini_store(void* user, const char* section, const char* name, const char* value) {
  (*static_cast<IniMap*>(user))[ini_key(section, name)] = value;
  return 1;
}

// inih: parse the whole file into a map, then the same lookups; milliseconds.
double inih_open_and_lookups(const std::string& path, int topics) {
  auto t0 = Clock::now();
  IniMap map;
  if (ini_parse(path.c_str(), ini_store, &map) != 0) {
    std::puts("inih parse failed");
    std::exit(1);
  }
  unsigned seed = 42;
  char topic[64], key[32];
  int found = 0;
  for (int i = 0; i < kLookups; ++i) {
    lookup_names(&seed, topics, topic, key);
    found += map.find(ini_key(topic, key)) != map.end();
  }
  double ms = ms_since(t0);
  if (found != kLookups) std::printf("inih: only %d of %d lookups found their key\n", found, kLookups);
  return ms;
}
#endif

Figures measure(const std::string& path, int topics) {
  Figures f{};
  auto t0 = Clock::now();
  if (std::FILE* fp = std::fopen(path.c_str(), "r")) {
    char buf[1024];
    std::size_t n = 0;
    while (std::fgets(buf, sizeof buf, fp)) ++n;
    std::fclose(fp);
    if (n == 0) std::puts("empty reference read");
  }
  f.read_ms = ms_since(t0);

  t0 = Clock::now();
  XProfile* p = XOpenProfileEx(path.c_str(), 2);
  f.open_ms = ms_since(t0);
  if (!p) {
    std::puts("open failed");
    std::exit(1);
  }

  unsigned seed = 42;
  char topic[64], key[32], value[kXMaxCfgBuf];
  int found = 0;
  t0 = Clock::now();
  for (int i = 0; i < kLookups; ++i) {
    lookup_names(&seed, topics, topic, key);
    found += XGetPrivateProfileStringEx(p, topic, key, value, sizeof value);
  }
  f.lookup_ms = ms_since(t0);
  if (found != kLookups) std::printf("only %d of %d lookups found their key\n", found, kLookups);

  t0 = Clock::now();
  for (int i = 0; i < kLookups; ++i) {
    std::snprintf(topic, sizeof topic, "Absent %d", i);
    found += XGetPrivateProfileStringEx(p, topic, "Key0", value, sizeof value);
  }
  f.absent_ms = ms_since(t0);

  t0 = Clock::now();
  XSetPrivateProfileStringNoTrimEx(p, "Topic 0", "Key0", "changed", 0);
  if (!XCloseProfileEx(&p)) std::puts("write-back failed");
  f.write_ms = ms_since(t0);
#ifdef PEL_BENCH_INIH
  f.inih_ms = inih_open_and_lookups(path, topics);
#endif
  return f;
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/profile_bench.XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string dir = tmpl;
  const int sizes[] = {10000, 100000};
  Figures figs[2];
  std::printf("%8s %10s %10s %16s %16s %12s\n", "lines", "fgets ms", "open ms", "1000 lookups ms",
              "1000 absent ms", "write ms");
  for (int i = 0; i < 2; ++i) {
    const std::string path = dir + "/bench" + std::to_string(i) + ".cfg";
    int topics = write_profile(path, sizes[i]);
    figs[i] = measure(path, topics);
    for (int run = 1; run < kRuns; ++run) {  // best of kRuns: the machine is shared
      Figures f = measure(path, topics);
      figs[i].read_ms = std::min(figs[i].read_ms, f.read_ms);
      figs[i].open_ms = std::min(figs[i].open_ms, f.open_ms);
      figs[i].lookup_ms = std::min(figs[i].lookup_ms, f.lookup_ms);
      figs[i].absent_ms = std::min(figs[i].absent_ms, f.absent_ms);
      figs[i].write_ms = std::min(figs[i].write_ms, f.write_ms);
      figs[i].inih_ms = std::min(figs[i].inih_ms, f.inih_ms);
    }
    std::printf("%8d %10.2f %10.2f %16.2f %16.2f %12.2f\n", topics * kLinesPerTopic + 1, figs[i].read_ms,
                figs[i].open_ms, figs[i].lookup_ms, figs[i].absent_ms, figs[i].write_ms);
    std::remove(path.c_str());
  }
  rmdir(dir.c_str());
  const double open_lookup_small = figs[0].open_ms + figs[0].lookup_ms;
  const double open_lookup_large = figs[1].open_ms + figs[1].lookup_ms;
  std::printf("open + 1000 lookups, 100,000 lines: %.2f ms (%.1fx the plain fgets read)\n", open_lookup_large,
              open_lookup_large / (figs[1].read_ms > 0 ? figs[1].read_ms : 1));
  std::printf("growth 10,000 -> 100,000 lines: %.1fx (linear is about 10x)\n",
              open_lookup_large / (open_lookup_small > 0 ? open_lookup_small : 1));
#ifdef PEL_BENCH_INIH
  std::printf("inih open + 1000 lookups, 100,000 lines: %.2f ms (inih / ours: %.2f)\n", figs[1].inih_ms,
              figs[1].inih_ms / (open_lookup_large > 0 ? open_lookup_large : 1));
#endif
  return 0;
}
