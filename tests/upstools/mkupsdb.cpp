// mkupsdb: writes a coded model database for end-to-end tests.
//   mkupsdb DIR            DIR/upstyp.ups holds the small sample database
//   mkupsdb DIR N          DIR/upstyp.ups holds N generated models
//   mkupsdb DIR N FILE     the same, written to DIR/FILE
// Exit status 0 on success, 1 on a write error, 2 on a usage error.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/upstools/upsdb_fixture.h"

namespace {

constexpr const char* kDefaultName = "upstyp.ups";
constexpr long kMaxModels = 32767;

int usage() {
  std::fputs("usage: mkupsdb DIR [MODELS [FILE]]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) return usage();
  std::string path = std::string(argv[1]) + "/" + (argc == 4 ? argv[3] : kDefaultName);
  upsdb_fixture::DbText db;
  if (argc >= 3) {
    char* end = nullptr;
    long models = std::strtol(argv[2], &end, 10);
    if (end == argv[2] || *end != '\0' || models < 0 || models > kMaxModels) return usage();
    db = upsdb_fixture::large_db(static_cast<int>(models));
  } else {
    db = upsdb_fixture::sample_db();
  }
  if (!upsdb_fixture::write_db(path, db)) {
    std::fprintf(stderr, "mkupsdb: cannot write %s\n", path.c_str());
    return 1;
  }
  return 0;
}
