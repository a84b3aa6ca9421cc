// upsdb_bench: the model database with 499 models and all their sections.
// Reference: the profile library alone opening and closing the same file (the
// floor under every reader call). Figures: opening the database and building
// the full model list the way the configuration tool does (count, then every
// model line), finding every model by name, and reading every list of every
// model. Each figure is the best of several runs, in milliseconds.
//   upsdb_bench [MODELS] [RUNS]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/upstools/upsdb_fixture.h"
#include "tovalu/xconfig.h"
#include "upstools/upsdb.h"

namespace {

// This also caps the listing loop below, so at most this many models are read even when MODELS is
// larger.
constexpr int kDefaultModels = 499;  // the most models the tool's list takes
constexpr int kDefaultRuns = 5;
constexpr int kReadCodedMode = 3;

// Returns the fastest of runs timings of body. The 1e300 start lets the first run always replace
// it. A body that fails early is still timed.
double best_ms(int runs, const std::function<void()>& body) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    body();
    auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for a non-numeric argument, which then falls into the usage check.
  int models = argc > 1 ? std::atoi(argv[1]) : kDefaultModels;
  int runs = argc > 2 ? std::atoi(argv[2]) : kDefaultRuns;
  if (models < 1 || runs < 1) {
    std::fputs("usage: upsdb_bench [MODELS] [RUNS]\n", stderr);
    return 2;
  }
  char tmpl[] = "/tmp/upsdb_bench_XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  std::filesystem::path dir = tmpl;
  std::string path = (dir / "upstyp.ups").string();
  upsdb_fixture::DbText db = upsdb_fixture::large_db(models);
  if (!upsdb_fixture::write_db(path, db)) {
    std::fprintf(stderr, "upsdb_bench: cannot write %s\n", path.c_str());
    std::filesystem::remove_all(dir);
    return 1;
  }
  std::error_code ec;
  // On failure the error_code overload of file_size returns the largest uintmax_t value, and that
  // is what gets printed.
  auto bytes = std::filesystem::file_size(path, ec);

  int failures = 0;
  // XCloseProfileEx is given &p even when the open failed and p is null.
  double reference = best_ms(runs, [&] {
    XProfile* p = XOpenProfileEx(path.c_str(), kReadCodedMode);
    if (p == nullptr) ++failures;
    XCloseProfileEx(&p);
  });

  int listed = 0;
  double list = best_ms(runs, [&] {
    if (!UpsOpenDb(path.c_str())) {
      ++failures;
      return;
    }
    UpsDbModel m;
    listed = 0;
    // UpsGetCountDb is called again on every round, and the kDefaultModels bound keeps listed at
    // 499 or below.
    for (int i = 0; i < UpsGetCountDb() && i < kDefaultModels; ++i) listed += UpsGetAtDb(&m, i);
    UpsCloseDb();
  });

  // Names are collected outside any timing, in database order. If this open fails, names stays
  // empty and the two figures below time only the open and close.
  std::vector<std::string> names;
  if (UpsOpenDb(path.c_str())) {
    UpsDbModel m;
    for (int i = 0; i < UpsGetCountDb(); ++i)
      if (UpsGetAtDb(&m, i)) names.push_back(m.name);
    UpsCloseDb();
  }
  int found = 0;
  double find = best_ms(runs, [&] {
    if (!UpsOpenDb(path.c_str())) {
      ++failures;
      return;
    }
    UpsDbModel m;
    found = 0;
    // Models are looked up from the last name to the first.
    for (auto it = names.rbegin(); it != names.rend(); ++it) found += UpsFindDb(&m, it->c_str());
    UpsCloseDb();
  });

  long records = 0;
  double lists = best_ms(runs, [&] {
    if (!UpsOpenDb(path.c_str())) {
      ++failures;
      return;
    }
    records = 0;
    UpsDbPollEntry p;
    UpsDbVarInfo v;
    UpsDbEvent e;
    UpsDbCstmValue c;
    UpsDbGetInfo g;
    for (const std::string& n : names) {
      const char* name = n.c_str();
      // Each list count is taken once per model, and records sums what every At call returns,
      // including the single custom-value read per model.
      for (int i = 0, k = UpsGetCountDbPollEntry(name); i < k; ++i) records += UpsGetAtDbPollEntry(&p, i, name);
      for (int i = 0, k = UpsGetCountDbVitalData(name); i < k; ++i) records += UpsGetAtDbVDVarInfo(&v, i, name);
      for (int i = 0, k = UpsGetCountDbGetInfo(name); i < k; ++i) records += UpsGetAtDbGetInfo(&g, i, name);
      for (int i = 0, k = UpsGetCountDbEvents(name); i < k; ++i) records += UpsGetAtDbEvents(&e, i, name);
      records += UpsGetAtDbCstmValue(&c, name);
    }
    UpsCloseDb();
  });
  std::filesystem::remove_all(dir);

  std::printf("upsdb_bench: %d models, %zu lines, %ju bytes coded, best of %d runs\n", models, db.lines.size(),
              static_cast<std::uintmax_t>(bytes), runs);
  std::printf("  reference: profile open + close alone      %9.2f ms\n", reference);
  std::printf("  open + full model list (%d models read)   %9.2f ms  (%.2fx reference)\n", listed, list,
              list / reference);
  std::printf("  open + find every model by name (%d found) %9.2f ms  (%.2fx reference)\n", found, find,
              find / reference);
  std::printf("  open + every list of every model (%ld recs) %9.2f ms  (%.2fx reference)\n", records, lists,
              lists / reference);
  // Failures add up over every run of every figure, so one bad open repeated over 5 runs counts 5.
  if (failures) std::printf("upsdb_bench: %d opens failed\n", failures);
  return failures ? 1 : 0;
}
