// Throughput of the file conversions on an EUC-JP text file (log-like lines of
// ASCII and kanji): textConvertFile and charsetConvertFile in both directions,
// FileBase64Codec in both directions and a whole convertFileEx chain of three
// steps, next to the system's `iconv` and `base64` on the same files in the
// same run. Figures are MB/s of source data (1 MB = 10^6 bytes), wall time.
// Our conversions flush their destination to disk before renaming it, the
// system tools do not; dirty pages of earlier steps are written out (sync)
// before each step so no step pays for another's. The same steps on a file a
// tenth the size show whether time grows linearly, and the peak resident size
// of this process shows that memory stays bounded whatever the file size.
//
//   conv_bench [MB]      (default 100)
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "netd/fileconv.h"
#include "upstools/base64mime.h"

namespace {

using Clock = std::chrono::steady_clock;

// Lines like "2024/05/17 12:34:56 UPS 0042 <kanji>\n" of 40 to 120 bytes, with
// kanji of rows 16 to 46 of JIS X 0208 (all assigned, so iconv takes them).
bool write_euc_text(const std::string& path, std::size_t bytes) {
  FILE* fp = std::fopen(path.c_str(), "wb");
  if (!fp) return false;
  std::string line;
  unsigned row = 16, cell = 1;
  std::size_t written = 0;
  for (unsigned k = 0; written < bytes; ++k) {
    char head[64];
    std::snprintf(head, sizeof head, "2024/05/%02u %02u:%02u:%02u UPS %04u ", k % 28 + 1, k % 24, k % 60,
                  (k * 7) % 60, k % 10000);
    line = head;
    std::size_t kanji = 5 + k % 40;
    for (std::size_t j = 0; j < kanji; ++j) {
      line += static_cast<char>(0xA0 + row);
      line += static_cast<char>(0xA0 + cell);
      if (++cell > 94) {
        cell = 1;
        if (++row > 46) row = 16;
      }
      if (j % 7 == 6) line += " OK";
    }
    line += '\n';
    if (written + line.size() > bytes) line = std::string(bytes - written - 1, 'x') + '\n';
    if (std::fwrite(line.data(), 1, line.size(), fp) != line.size()) {
      std::fclose(fp);
      return false;
    }
    written += line.size();
  }
  return std::fclose(fp) == 0;
}

// Wall time of `step`, or a negative value when it reports failure.
double timed(const std::function<bool()>& step) {
  ::sync();
  auto start = Clock::now();
  bool ok = step();
  double s = std::chrono::duration<double>(Clock::now() - start).count();
  return ok ? s : -1.0;
}

bool shell(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

bool same_files(const std::string& a, const std::string& b) { return shell("cmp -s '" + a + "' '" + b + "'"); }

void report(const char* what, std::size_t bytes, double s) {
  if (s < 0) {
    std::printf("%-40s failed\n", what);
  } else {
    std::printf("%-40s %8.3f s  %8.1f MB/s\n", what, s, static_cast<double>(bytes) / 1e6 / s);
  }
}

long peak_rss_kb() {
  struct rusage ru {};
  ::getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t mb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
  if (mb == 0) {
    std::fprintf(stderr, "usage: conv_bench [MB]\n");
    return 2;
  }
  const std::size_t bytes = mb * 1000 * 1000;
  const std::size_t small_bytes = bytes / 10;

  char tmpl[] = "/tmp/conv_bench.XXXXXX";
  if (!::mkdtemp(tmpl)) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string dir = tmpl;
  auto at = [&](const char* name) { return dir + "/" + name; };
  const std::string euc = at("data.euc"), small = at("small.euc");
  int status = 0;

  if (!write_euc_text(euc, bytes) || !write_euc_text(small, small_bytes)) {
    std::fprintf(stderr, "cannot write the test files in %s\n", dir.c_str());
    std::filesystem::remove_all(dir);
    return 1;
  }
  std::printf("EUC-JP text of %zu MB in %s\n", mb, dir.c_str());
  const long rss_before = peak_rss_kb();

  // Ours.
  double text_enc = timed([&] { return textConvertFile(true, euc.c_str(), at("data.dos").c_str(), -1) > 0; });
  double text_dec = timed([&] { return textConvertFile(false, at("data.dos").c_str(), at("data.unix").c_str(), -1) > 0; });
  double cs_enc = timed([&] { return charsetConvertFile(true, euc.c_str(), at("data.sjis").c_str()) > 0; });
  double cs_dec = timed([&] { return charsetConvertFile(false, at("data.sjis").c_str(), at("data.back").c_str()) > 0; });
  double b64_enc = timed([&] { return FileBase64Codec(true, euc.c_str(), at("data.mime").c_str()) > 0; });
  double b64_dec = timed([&] { return FileBase64Codec(false, at("data.mime").c_str(), at("data.b64back").c_str()) > 0; });
  const int all = CNVFILE_CHARSET | CNVFILE_TEXT | CNVFILE_BASE64;
  double chain_enc = timed([&] { return convertFileEx(true, all, euc.c_str(), at("chain.mime").c_str(), -1) > 0; });
  double chain_dec =
      timed([&] { return convertFileEx(false, all, at("chain.mime").c_str(), at("chain.back").c_str(), -1) > 0; });
  // The tenth-size file, best of three (a short run is the more easily disturbed).
  double small_text = -1.0, small_cs = -1.0;
  for (int k = 0; k < 3; ++k) {
    double t = timed([&] { return textConvertFile(true, small.c_str(), at("small.dos").c_str(), -1) > 0; });
    double c = timed([&] { return charsetConvertFile(true, small.c_str(), at("small.sjis").c_str()) > 0; });
    if (t > 0 && (small_text < 0 || t < small_text)) small_text = t;
    if (c > 0 && (small_cs < 0 || c < small_cs)) small_cs = c;
  }
  const long rss_after = peak_rss_kb();

  // The system's tools on the same files.
  double sys_cs_enc = timed([&] { return shell("iconv -f EUC-JP -t SHIFT_JIS '" + euc + "' > '" + at("sys.sjis") + "'"); });
  double sys_cs_dec =
      timed([&] { return shell("iconv -f SHIFT_JIS -t EUC-JP '" + at("sys.sjis") + "' > '" + at("sys.back") + "'"); });
  double sys_b64_enc = timed([&] { return shell("base64 '" + euc + "' > '" + at("sys.b64") + "'"); });
  double sys_b64_dec = timed([&] { return shell("base64 -d '" + at("sys.b64") + "' > '" + at("sys.b64back") + "'"); });

  report("textConvertFile encode (LF -> CR LF)", bytes, text_enc);
  report("textConvertFile decode (CR LF -> LF)", bytes, text_dec);
  report("charsetConvertFile encode", bytes, cs_enc);
  report("system iconv -f EUC-JP -t SHIFT_JIS", bytes, sys_cs_enc);
  report("charsetConvertFile decode", bytes, cs_dec);
  report("system iconv -f SHIFT_JIS -t EUC-JP", bytes, sys_cs_dec);
  report("FileBase64Codec encode", bytes, b64_enc);
  report("system base64", bytes, sys_b64_enc);
  report("FileBase64Codec decode", bytes, b64_dec);
  report("system base64 -d", bytes, sys_b64_dec);
  report("convertFileEx encode, mode 7", bytes, chain_enc);
  report("convertFileEx decode, mode 7", bytes, chain_dec);
  std::printf("linear time: at %zu MB textConvertFile encode %.1f MB/s, charsetConvertFile encode %.1f MB/s (best of 3)\n",
              mb / 10, small_text > 0 ? static_cast<double>(small_bytes) / 1e6 / small_text : 0.0,
              small_cs > 0 ? static_cast<double>(small_bytes) / 1e6 / small_cs : 0.0);
  std::printf("bounded memory: peak resident size %.1f MB before the conversions, %.1f MB after\n",
              static_cast<double>(rss_before) / 1024, static_cast<double>(rss_after) / 1024);

  struct Check {
    const char* what;
    std::string a, b;
  };
  const Check checks[] = {
      {"charsetConvertFile encode equals iconv", at("data.sjis"), at("sys.sjis")},
      {"charsetConvertFile round trip", euc, at("data.back")},
      {"textConvertFile round trip", euc, at("data.unix")},
      {"FileBase64Codec round trip", euc, at("data.b64back")},
      {"convertFileEx mode 7 round trip", euc, at("chain.back")},
  };
  for (const Check& c : checks) {
    bool ok = same_files(c.a, c.b);
    std::printf("%-40s %s\n", c.what, ok ? "ok" : "FAILED");
    if (!ok) status = 1;
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return status;
}
