// micro_bench: Google Benchmark suite of the pure functions on pelnet's hot
// path, for spotting regressions between commits (absolute times; compare
// runs of the same machine): request parsing, reply formatting, the reply
// text conversion retpackage, Base64 coding, and the profile library's hash.
//
//   micro_bench [--benchmark_filter=REGEX] [--benchmark_min_time=SECONDS]
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "netd/networds.h"
#include "netd/sjisconv.h"
#include "netd/umlpack.h"
#include "tovalu/xhash.h"
#include "upstools/base64mime.h"

namespace {

// Requests a client sends most: a vital data poll, a value, a transfer chunk.
const char* const kRequests[] = {
    "WINCLIENT 1 UPS_GET_VITALDATA",
    "UNIXCLIENT 1 UPS_GET_VALUE [BATTVOLT_VALUE]",
    "WINCLIENT 12274 READ_NETFILE [READ_NETFILE_CHUNK]",
    "WINCLIENT 1 SEND_NETFILE [SEND_NETFILE_CHUNK] [Sun,22:00,06:00 and more data of the chunk]",
};

// Each iteration runs the three parsers on the request chosen by the benchmark argument, and
// summing their results into DoNotOptimize keeps any call from being dropped. The label is
// computed once, after timing, and names the command word so the output rows can be told apart.
void BM_ParseRequest(benchmark::State& state) {
  std::string_view req = kRequests[state.range(0)];
  for (auto _ : state) {
    int client = netd::get_client_type(req);
    int command = netd::get_command(req);
    int word = netd::get_param_word(req, 1);
    benchmark::DoNotOptimize(client + command + word);
  }
  state.SetLabel(std::string(netd::parse_request_head(req).command_word));
}
// DenseRange(0, 3) gives one run per entry of kRequests, arguments 0 to 3; adding a request means
// raising this bound.
BENCHMARK(BM_ParseRequest)->DenseRange(0, 3);

// Takes parameter 2 of the longest request into a stack buffer of netd::kParamTextMax bytes, so
// copying the text is timed along with finding it.
void BM_RequestParam(benchmark::State& state) {
  std::string_view req = kRequests[3];
  char buf[netd::kParamTextMax];
  for (auto _ : state) benchmark::DoNotOptimize(netd::get_param(req, 2, buf, sizeof buf));
}
BENCHMARK(BM_RequestParam);

void BM_PlainSuccessReply(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(netd::plain_success_reply());
}
BENCHMARK(BM_PlainSuccessReply);

// The package is filled once, outside the loop, so only the formatting of the status reply is
// timed.
void BM_ValueReply(benchmark::State& state) {
  netd::UmlPackage2 pkg;
  pkg.result_code = 0;
  pkg.value = 27.3;
  for (auto _ : state) benchmark::DoNotOptimize(UMLFormatPackage(&pkg, netd::UML_KIND_STATUS));
}
BENCHMARK(BM_ValueReply);

// Writing 200 'x' bytes and a terminator at index 200 makes the data a 200-character string, so
// the field must hold at least 201 bytes.
void BM_ChunkReply(benchmark::State& state) {
  netd::UmlPackage7 pkg;
  std::memset(pkg.data, 'x', 200);
  pkg.data[200] = '\0';
  for (auto _ : state) benchmark::DoNotOptimize(UMLFormatPackage(&pkg, netd::UML_KIND_FILECHUNK));
}
BENCHMARK(BM_ChunkReply);

// A vital data reply as pelmak writes it: numbers, an EUC-JP status text
// ("normal operation" in kanji) and a time.
std::string vital_reply() {
  std::string r = "1|0|0|101.0|100.0|50.00|35|100|27.3|25.0|0|1|";
  const unsigned char kanji[] = {0xC0, 0xB5, 0xBE, 0xEF, 0xB1, 0xBF, 0xC5, 0xBE, 0xC3, 0xE6};
  r.append(reinterpret_cast<const char*>(kanji), sizeof kanji);
  r += "|2026/12/12 14:06:45|";
  return r;
}

// SetBytesProcessed makes the output show throughput in bytes of reply text per second next to the
// time per call.
void BM_Retpackage(benchmark::State& state) {
  const std::string reply = vital_reply();
  for (auto _ : state) benchmark::DoNotOptimize(retpackage(reply));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(reply.size()));
}
BENCHMARK(BM_Retpackage);

// xorshift32 from a fixed seed yields the same bytes on every run, which keeps results comparable
// between commits; each step keeps the low byte of the state.
std::vector<unsigned char> bytes_of(std::size_t n) {
  std::vector<unsigned char> v(n);
  std::uint32_t x = 2463534242u;
  for (auto& b : v) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<unsigned char>(x);
  }
  return v;
}

// Each iteration frees the returned text with std::free, so allocation is part of the timing.
// Throughput counts source bytes, not text bytes.
void BM_EncodeBase64(benchmark::State& state) {
  const auto data = bytes_of(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::size_t n = 0;
    char* text = EncodeBase64(data.data(), data.size(), &n);
    benchmark::DoNotOptimize(text);
    std::free(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_EncodeBase64)->Arg(200)->Arg(64 << 10);

// The text is encoded once, before the loop, and freed after it, so only decoding and freeing the
// output are timed. n, the text length from EncodeBase64, is what DecodeBase64 reads.
void BM_DecodeBase64(benchmark::State& state) {
  const auto data = bytes_of(static_cast<std::size_t>(state.range(0)));
  std::size_t n = 0;
  char* text = EncodeBase64(data.data(), data.size(), &n);
  for (auto _ : state) {
    std::size_t m = 0;
    unsigned char* out = DecodeBase64(text, n, &m);
    benchmark::DoNotOptimize(out);
    std::free(out);
  }
  std::free(text);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_DecodeBase64)->Arg(200)->Arg(64 << 10);

// One run per key, with the table size held fixed, so only the key changes between runs.
void BM_CalcHashIndex(benchmark::State& state) {
  const char* const keys[] = {"UpsDevice", "DataLoggingRate", "Event24", "Topic 12345=Key7"};
  const char* key = keys[state.range(0)];
  for (auto _ : state) benchmark::DoNotOptimize(calcHashIndex(key, 1021));
  state.SetLabel(key);
}
BENCHMARK(BM_CalcHashIndex)->DenseRange(0, 3);

}  // namespace

// Supplies main, which reads the --benchmark_ flags and runs every registered benchmark that
// matches the filter.
BENCHMARK_MAIN();
