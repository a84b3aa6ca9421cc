// Throughput of the file codec: encodes a file of random bytes into a MIME
// attachment and decodes it again with FileBase64Codec, then runs the system's
// `base64` and `base64 -d` on the same file in the same run for reference.
// Figures are MB/s of source data (1 MB = 10^6 bytes), wall time. The codec
// flushes its target to disk (fsync) before renaming it, the system tool does
// not; dirty pages of earlier steps are written out (sync) before each step so
// no step pays for another's.
//
//   base64_bench [MB]      (default 100)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "upstools/base64mime.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool write_random_file(const std::string& path, std::size_t bytes) {
  FILE* fp = std::fopen(path.c_str(), "wb");
  if (!fp) return false;
  std::vector<std::uint64_t> block(1 << 16);
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  bool ok = true;
  for (std::size_t left = bytes; left > 0 && ok;) {
    for (auto& w : block) {  // xorshift64
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      w = x;
    }
    std::size_t n = std::min(left, block.size() * sizeof(std::uint64_t));
    ok = std::fwrite(block.data(), 1, n, fp) == n;
    left -= n;
  }
  return std::fclose(fp) == 0 && ok;
}

bool same_files(const std::string& a, const std::string& b) {
  std::string cmd = "cmp -s '" + a + "' '" + b + "'";
  return std::system(cmd.c_str()) == 0;
}

// Runs a shell command and returns its wall time, or a negative value when it fails.
double timed_command(const std::string& cmd) {
  ::sync();
  auto start = Clock::now();
  int rc = std::system(cmd.c_str());
  double s = seconds_since(start);
  return rc == 0 ? s : -1.0;
}

void report(const char* what, std::size_t bytes, double s) {
  if (s < 0) std::printf("%-34s failed\n", what);
  else std::printf("%-34s %8.3f s  %8.1f MB/s\n", what, s, static_cast<double>(bytes) / 1e6 / s);
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t mb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
  if (mb == 0) {
    std::fprintf(stderr, "usage: base64_bench [MB]\n");
    return 2;
  }
  std::size_t bytes = mb * 1000 * 1000;

  char tmpl[] = "/tmp/base64_bench.XXXXXX";
  if (!::mkdtemp(tmpl)) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string dir = tmpl;
  const std::string src = dir + "/data.bin", enc = dir + "/data.b64", dec = dir + "/data.out";
  const std::string sys_enc = dir + "/sys.b64", sys_dec = dir + "/sys.out";
  int status = 0;

  if (!write_random_file(src, bytes)) {
    std::fprintf(stderr, "cannot write %s\n", src.c_str());
    status = 1;
  } else {
    std::printf("file of %zu MB of random bytes in %s\n", mb, dir.c_str());

    ::sync();
    auto start = Clock::now();
    std::size_t encoded = FileBase64Codec(true, src.c_str(), enc.c_str());
    double enc_s = encoded ? seconds_since(start) : -1.0;
    ::sync();
    start = Clock::now();
    std::size_t decoded = FileBase64Codec(false, enc.c_str(), dec.c_str());
    double dec_s = decoded == bytes ? seconds_since(start) : -1.0;

    double sys_enc_s = timed_command("base64 '" + src + "' > '" + sys_enc + "'");
    double sys_dec_s = timed_command("base64 -d '" + sys_enc + "' > '" + sys_dec + "'");

    report("FileBase64Codec encode", bytes, enc_s);
    report("system base64", bytes, sys_enc_s);
    report("FileBase64Codec decode", bytes, dec_s);
    report("system base64 -d", bytes, sys_dec_s);

    if (dec_s < 0 || !same_files(src, dec)) {
      std::printf("round trip through FileBase64Codec FAILED\n");
      status = 1;
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return status;
}
