// pelmak-sim: a stand-in for the UPS monitoring daemon pelmak, so that pelnet
// runs and is tested without a UPS. It creates pelmak's shared segment for a
// start number, keeps it filled with changing UPS data, keeps a data log and a
// text log in its working directory, and answers every request of the status
// word handshake within milliseconds of SIGUSR1.
//
//   pelmak-sim [-n start-number] [--no-ups] [--not-available] [--never-answer]
//              [--fail] [--slow MS] [--test-seconds N]
//
// Every answered request is logged on standard output (code, fields, request
// line). SIGHUP rereads ups.cfg and logs what it read; SIGTERM and SIGINT
// remove the segment and end the program. The segment key honours the
// testing aid PEL_TEST_SHM_KEY_BASE (netd/upsshm.h).
//
// Exit status: 0 after SIGTERM/SIGINT, 1 for a bad command line or a failed
// system call, 3 when the key is taken by a live pelmak or a foreign segment.

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iconv.h>
#include <string>
#include <string_view>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include "netd/netclock.h"
#include "netd/upsshm.h"
#include "sim/simcfg.h"
#include "tovalu/xbounded.h"

namespace {

using ups::UpsShm;

// Exit status for a bad command line, returned through usage(). kExitKeyTaken is returned when
// create_segment reports -3.
constexpr int kExitUsage = 1;
constexpr int kExitKeyTaken = 3;
// Each tick steps the simulated UPS and rewrites the vital text in the segment. Unless a file copy
// is under way, it also appends one line to the data log.
constexpr long kTickMs = 1000;        // UPS data and data log update
// The loop wakes at least this often, so a request written into the status word is found within
// about 100 ms even without SIGUSR1. A SIGUSR1 only ends the wait early.
constexpr long kStatusCheckMs = 100;  // status word check besides the signal
constexpr int kVersion[4] = {5, 4, 0, 12};

// Files the segment names, all in the working directory.
constexpr const char* kDataLog = "upsdata.csv";
// One name per earlier data log, ups::kEarlierDataLogs of them. fill_segment writes each into the
// segment through ups::kEarlierDataLogName, and make_files creates any that is missing.
constexpr const char* kEarlierDataLogs[ups::kEarlierDataLogs] = {"upsdata.1.csv", "upsdata.2.csv",
                                                                 "upsdata.3.csv"};
constexpr const char* kTextLog = "upslog.txt";
constexpr const char* kScheduleFile = "upstrm.dat";
constexpr const char* kCustomFile = "upscustom.dat";

// parse_options fills these and rejects a start number outside
// ups::kStartNumberMin..kStartNumberMax. slow_ms delays every answer, and test_seconds is how many
// ticks a started test runs.
struct Options {
  int startno = 1;
  bool no_ups = false;
  bool not_available = false;
  bool never_answer = false;
  bool fail = false;
  long slow_ms = 0;
  long test_seconds = 0;
};

struct RequestName {
  int code;
  const char* name;
};

// request_name looks codes up here both for the log and to tell a request from any other status
// word. The loop treats only these codes as requests.
constexpr RequestName kRequestNames[] = {
    {ups::FUNC_STAT_GET_VALUE, "FUNC_STAT_GET_VALUE"},
    {ups::FUNC_STAT_UPS_COMMAND, "FUNC_STAT_UPS_COMMAND"},
    {ups::FUNC_STAT_TIMED_COMMAND, "FUNC_STAT_TIMED_COMMAND"},
    {ups::FUNC_STAT_RAW_COMMAND, "FUNC_STAT_RAW_COMMAND"},
    {ups::FUNC_STAT_START_TEST, "FUNC_STAT_START_TEST"},
    {ups::FUNC_STAT_GET_TESTRESULT, "FUNC_STAT_GET_TESTRESULT"},
    {ups::FUNC_STAT_GET_FUNCTIONINFO, "FUNC_STAT_GET_FUNCTIONINFO"},
    {ups::FUNC_STAT_TEST_DONE, "FUNC_STAT_TEST_DONE"},
    {ups::FUNC_STAT_FILECOPY_BEGIN, "FUNC_STAT_FILECOPY_BEGIN"},
    {ups::FUNC_STAT_FILECOPY_END, "FUNC_STAT_FILECOPY_END"},
    {ups::FUNC_STAT_GET_INFO, "FUNC_STAT_GET_INFO"},
    {ups::FUNC_STAT_EXT_FUNCTION, "FUNC_STAT_EXT_FUNCTION"},
    {ups::FUNC_STAT_GET_EXTVALUE, "FUNC_STAT_GET_EXTVALUE"},
};

const char* request_name(int code) {
  for (const RequestName& r : kRequestNames)
    if (r.code == code) return r.name;
  return nullptr;
}

// Values pelmak reports by value id: result code (unit) and a base value.
struct ValueEntry {
  int id;
  const char* name;
  std::uint16_t code;
  double base;
};

constexpr ValueEntry kValues[] = {
    {2049, "inputvolt", 1, 101.0},
    {2050, "outputvolt", 1, 100.0},
    {2053, "battvolt", 1, 27.3},
    {2054, "temperature", 2, 31.5},
    {2065, "outputpower", 3, 412.0},
    {2066, "inputfrequenz", 4, 50.0},
    {2067, "outputfrequenz", 4, 50.0},
};

// GET_VALUE finds its entry by the value id in the segment; GET_EXTVALUE uses the name overload
// below with its first request parameter.
const ValueEntry* find_value(int id) {
  for (const ValueEntry& v : kValues)
    if (v.id == id) return &v;
  return nullptr;
}

const ValueEntry* find_value(std::string_view name) {
  for (const ValueEntry& v : kValues)
    if (name == v.name) return &v;
  return nullptr;
}

// ---- Texts -------------------------------------------------------------------

// EUC-JP form of a UTF-8 text (pelmak's texts and files are EUC-JP).
std::string to_euc(std::string_view utf8) {
  // A converter is opened for each call. When it can't be opened or the conversion fails, the
  // UTF-8 text is returned unchanged.
  iconv_t cd = ::iconv_open("EUC-JP", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(utf8);
  // The output buffer holds twice the input plus 8 bytes and is cut to what iconv wrote.
  std::string out(utf8.size() * 2 + 8, '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t inleft = utf8.size();
  char* o = out.data();
  std::size_t oleft = out.size();
  std::size_t r = ::iconv(cd, &in, &inleft, &o, &oleft);
  ::iconv_close(cd);
  if (r == static_cast<std::size_t>(-1)) return std::string(utf8);
  out.resize(out.size() - oleft);
  return out;
}

// Converts to local time with localtime_r and formats it into a 64-byte buffer.
std::string time_text(std::time_t t, const char* fmt) {
  char buf[64];
  struct tm tmv {};
  ::localtime_r(&t, &tmv);
  std::strftime(buf, sizeof buf, fmt, &tmv);
  return buf;
}

std::string fmt(const char* f, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, f, v);
  return buf;
}

// ---- The simulated UPS ---------------------------------------------------------

struct Ups {
  long tick = 0;
  double inputvolt = 101.0, outputvolt = 100.0, frequency = 50.0, load = 41.0;
  double battcap = 100.0, battvolt = 27.3, temperature = 31.5, runtime = 38.0;
  long test_started = -1;  // tick of the last test start, -1 for none
  int last_test = 0;
  bool copying = false;    // between FILECOPY_BEGIN and FILECOPY_END

  // Each reading follows a sine of the tick, with its own period, around its starting value. At
  // tick 7, inputvolt is 101 + 1.5 × sin(1) ≈ 102.26. battcap and runtime never change.
  void step() {
    ++tick;
    double t = static_cast<double>(tick);
    inputvolt = 101.0 + 1.5 * std::sin(t / 7.0);
    outputvolt = 100.0 + 0.3 * std::sin(t / 5.0);
    frequency = 50.0 + 0.05 * std::sin(t / 3.0);
    load = 41.0 + 4.0 * std::sin(t / 11.0);
    temperature = 31.5 + 0.5 * std::sin(t / 13.0);
    battvolt = 27.3 + 0.1 * std::sin(t / 17.0);
  }
};

// The vital text is "|"-separated: "1|0|0|", then the readings, the EUC-JP status text and the
// local time. Voltages and temperature get one decimal, frequency two, and load, capacity and
// runtime none.
void write_vital(UpsShm& shm, const Ups& u, std::time_t now) {
  std::string status = to_euc("正常運転中");  // "normal operation"
  std::string text = "1|0|0|" + fmt("%.1f", u.inputvolt) + "|" + fmt("%.1f", u.outputvolt) + "|" +
                     fmt("%.2f", u.frequency) + "|" + fmt("%.0f", u.load) + "|" +
                     fmt("%.0f", u.battcap) + "|" + fmt("%.1f", u.battvolt) + "|" +
                     fmt("%.1f", u.temperature) + "|" + fmt("%.0f", u.runtime) + "|" + status +
                     "|" + time_text(now, "%Y/%m/%d %H:%M:%S") + "|";
  tovalu::copy_bounded(shm.vital_text, text);
  shm.phase_count = 1;
  shm.inputvolt[0].set(u.inputvolt);
  // Output power is load × 10, e.g. 410 for a load of 41; only phase 0 is set, matching
  // phase_count 1.
  shm.outputpower[0].set(u.load * 10.0);
  shm.inputfreq[0].set(u.frequency);
  shm.outputfreq[0].set(u.frequency);
}

// Built from info_a to info_d of the segment, so it answers with whatever fill_segment wrote
// there.
std::string info_text(const UpsShm& shm) {
  return std::string("1|0|0|41|PRO-1000|") + shm.info_b + "|0|1|1|1|" + shm.info_a + "|" +
         shm.info_c + "|1|1|1|1|80|120|0|50|" + shm.info_d + "|";
}

void fill_segment(UpsShm& shm, const Options& opt, const Ups& u) {
  // The recorded pid lets a later start decide, through pelmak_alive, whether this segment is
  // still served.
  shm.pelmak_pid = ::getpid();
  for (int i = 0; i < 4; ++i) shm.version[i] = kVersion[i];
  tovalu::copy_bounded(shm.info_a, "PRO-1000 1000VA");
  tovalu::copy_bounded(shm.info_b, "FW 2.31");
  tovalu::copy_bounded(shm.info_c, to_euc("サーバ室 2F"));  // "server room, 2nd floor"
  tovalu::copy_bounded(shm.info_d, "2024.04.01");
  tovalu::copy_bounded(shm.textlog_name, kTextLog);
  tovalu::copy_bounded(shm.schedule_name, kScheduleFile);
  tovalu::copy_bounded(shm.datalog_name, kDataLog);
  tovalu::copy_bounded(shm.custom_name, kCustomFile);
  for (int i = 0; i < ups::kEarlierDataLogs; ++i)
    tovalu::copy_bounded(shm.old_datalogs[i], ups::kEarlierDataLogName, kEarlierDataLogs[i]);
  shm.test_result = 1;
  shm.ups_connected = opt.no_ups ? 0 : 1;
  write_vital(shm, u, std::time(nullptr));
  // The status word is set last: NOT_AVAILABLE with --not-available, OK otherwise.
  ups::shm_set_status(shm, opt.not_available ? ups::FUNC_STAT_NOT_AVAILABLE : ups::FUNC_STAT_OK);
}

// ---- Files ---------------------------------------------------------------------

bool exists(const char* name) { return ::access(name, F_OK) == 0; }

// The same readings as the vital text, comma-separated and without status, in the order of
// kDataLogHeader's columns.
std::string datalog_line(const Ups& u, std::time_t now) {
  return time_text(now, "%Y/%m/%d,%H:%M:%S") + "," + fmt("%.1f", u.inputvolt) + "," +
         fmt("%.1f", u.outputvolt) + "," + fmt("%.2f", u.frequency) + "," + fmt("%.0f", u.load) +
         "," + fmt("%.0f", u.battcap) + "," + fmt("%.1f", u.battvolt) + "," +
         fmt("%.1f", u.temperature) + "\n";
}

constexpr const char* kDataLogHeader =
    "Date,Time,InputVolt,OutputVolt,Frequency,Load,BattCap,BattVolt,Temp\n";

// Opens, appends and closes on each call; a file that can't be opened is skipped without notice.
void append(const char* name, const std::string& text) {
  std::ofstream f(name, std::ios::binary | std::ios::app);
  f << text;
}

// Only missing files are created, except the text log, which gets a start line on every run.
void make_files() {
  std::time_t now = std::time(nullptr);
  if (!exists(kDataLog)) append(kDataLog, kDataLogHeader);
  // Each missing earlier log gets 24 hourly lines from a fresh Ups, dated i + 1 days back. Log 0
  // spans now − 86400 s to now − 3600 s.
  for (int i = 0; i < ups::kEarlierDataLogs; ++i) {
    if (exists(kEarlierDataLogs[i])) continue;
    Ups u;
    std::string text = kDataLogHeader;
    for (int k = 0; k < 24; ++k) {
      u.step();
      text += datalog_line(u, now - 86400L * (i + 1) + 3600L * k);
    }
    append(kEarlierDataLogs[i], text);
  }
  if (!exists(kTextLog)) {
    std::string text;
    text += time_text(now - 7200, "%Y/%m/%d %H:%M:%S ") + to_euc("停電が発生しました") + "\n";
    text += time_text(now - 7140, "%Y/%m/%d %H:%M:%S ") + to_euc("商用電源が復旧しました") + "\n";
    text += time_text(now - 3600, "%Y/%m/%d %H:%M:%S ") + to_euc("バッテリーテスト正常終了") + "\n";
    append(kTextLog, text);
  }
  append(kTextLog, time_text(now, "%Y/%m/%d %H:%M:%S ") + to_euc("監視を開始しました") + "\n");
  if (!exists(kScheduleFile))
    append(kScheduleFile, "# weekly schedule: day,down,up\nSun,22:00,06:00\n");
  if (!exists(kCustomFile)) append(kCustomFile, "[Custom]\nName=pelmak-sim\n");
}

// ---- Segment -----------------------------------------------------------------

// True when pid is a live process whose command line mentions pelmak.
bool pelmak_alive(pid_t pid) {
  if (pid <= 0) return false;
  // kill failing with ESRCH means no such process. Any other result, such as EPERM, goes on to
  // /proc/<pid>/cmdline, and a cmdline that can't be read counts as not pelmak.
  if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/cmdline", static_cast<int>(pid));
  std::ifstream f(path, std::ios::binary);
  std::string cmd((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  return cmd.find("pelmak") != std::string::npos;
}

// Creates the segment exclusively; a stale one (its pelmak gone) is removed
// first. Returns the id, -1 on error, -3 when the key is taken.
int create_segment(key_t key) {
  // Two attempts: the first may find a stale segment and remove it, so the second can create
  // afresh. A segment of another size, one that can't be inspected, or one whose recorded pid is a
  // live pelmak gives -3.
  for (int attempt = 0; attempt < 2; ++attempt) {
    int id = ::shmget(key, ups::kShmSize, IPC_CREAT | IPC_EXCL | ups::kShmPermissions);
    if (id >= 0) return id;
    if (errno != EEXIST) return -1;
    int old = ::shmget(key, 0, 0);
    if (old < 0) return -3;
    struct shmid_ds ds {};
    if (::shmctl(old, IPC_STAT, &ds) != 0 || ds.shm_segsz != ups::kShmSize) return -3;
    void* addr = ::shmat(old, nullptr, SHM_RDONLY);
    if (addr == reinterpret_cast<void*>(-1)) return -3;
    pid_t recorded = static_cast<const UpsShm*>(addr)->pelmak_pid;
    ::shmdt(addr);
    if (pelmak_alive(recorded)) return -3;
    std::printf("pelmak-sim: removing stale segment %d (pelmak pid %d is gone)\n", old,
                static_cast<int>(recorded));
    if (::shmctl(old, IPC_RMID, nullptr) != 0) return -3;
  }
  return -3;
}

// ---- Requests ------------------------------------------------------------------

// Parameter n (from 1) of a request line: the text after the nth '['.
std::string param_of(const char* line, int n) {
  // Example: for "X[on][5]", n = 1 gives "on", n = 2 gives "5" and n = 3 gives "". Without a
  // closing ']' the rest of the line is taken.
  std::string_view s(line);
  std::size_t pos = 0;
  for (int k = 0; k < n; ++k) {
    pos = s.find('[', pos);
    if (pos == std::string_view::npos) return {};
    ++pos;
  }
  std::size_t end = s.find(']', pos);
  return std::string(s.substr(pos, end == std::string_view::npos ? s.npos : end - pos));
}

// Carries out the request in the status word; returns the result flag.
int carry_out(UpsShm& shm, Ups& u, const Options& opt, int code) {
  switch (code) {
    case ups::FUNC_STAT_GET_VALUE: {
      const ValueEntry* v = find_value(shm.value_id);
      // An unknown value id is answered with result_code 0 and value 0, yet with flag 1.
      shm.result_code = v ? v->code : 0;
      double value = 0.0;
      if (v) {
        switch (v->id) {
          case 2049: value = u.inputvolt; break;
          case 2050: value = u.outputvolt; break;
          case 2053: value = u.battvolt; break;
          case 2054: value = u.temperature; break;
          // Reported as load × 10, the same as outputpower in the vital data; the default branch
          // serves the two frequency entries of kValues.
          case 2065: value = u.load * 10.0; break;
          default: value = u.frequency; break;
        }
      }
      shm.result_value = value;
      return 1;
    }
    case ups::FUNC_STAT_UPS_COMMAND:
    case ups::FUNC_STAT_TIMED_COMMAND:
    case ups::FUNC_STAT_RAW_COMMAND:
      // These commands change nothing; only --no-ups makes them answer with flag 0.
      return opt.no_ups ? 0 : 1;
    case ups::FUNC_STAT_START_TEST:
      // Only commands 1 to 4 start a test; the start tick is recorded for TEST_DONE.
      if (shm.command < 1 || shm.command > 4 || opt.no_ups) return 0;
      u.test_started = u.tick;
      u.last_test = shm.command;
      return 1;
    case ups::FUNC_STAT_GET_TESTRESULT:
      shm.test_result = 1;  // passed
      shm.test_detail1 = static_cast<std::uint16_t>(shm.command);
      shm.test_detail2 = 0x10000 + 42;  // only the low 16 bits are reported
      return 1;
    case ups::FUNC_STAT_GET_FUNCTIONINFO:
      return shm.command > 0 ? 1 : 0;
    case ups::FUNC_STAT_TEST_DONE:
      // Done when no test was started, or when test_seconds ticks have passed since the start.
      // With --test-seconds 5 and a start at tick 10, it is done from tick 15; with the default 0,
      // at once.
      return (u.test_started < 0 || u.tick - u.test_started >= opt.test_seconds) ? 1 : 0;
    case ups::FUNC_STAT_FILECOPY_BEGIN:
      // While copying is set, the tick appends nothing to the data log.
      u.copying = true;
      return 1;
    case ups::FUNC_STAT_FILECOPY_END:
      u.copying = false;
      return 1;
    case ups::FUNC_STAT_GET_INFO:
      tovalu::copy_bounded(shm.reply_text, info_text(shm));
      return 1;
    case ups::FUNC_STAT_EXT_FUNCTION: {
      // Echo the command and its arguments, as a UPS that did them would.
      std::string reply = "1|0|0|";
      // The first parameter is always echoed, even empty; later ones stop at the first empty one.
      // "[on][5]" gives "1|0|0|on|5|".
      for (int n = 1; n <= 8; ++n) {
        std::string p = param_of(shm.request_text, n);
        if (p.empty() && n > 1) break;
        reply += p + "|";
      }
      tovalu::copy_bounded(shm.reply_text, reply);
      return 1;
    }
    case ups::FUNC_STAT_GET_EXTVALUE: {
      std::string name = param_of(shm.request_text, 1);
      const ValueEntry* v = find_value(name);
      // Example: "temperature" gives "1|0|0|temperature|31.5|"; an unknown name gives
      // "0|3|0|name|" with flag 0.
      std::string reply = v ? "1|0|0|" + name + "|" + fmt("%.1f", v->base) + "|"
                            : "0|3|0|" + name + "|";
      tovalu::copy_bounded(shm.reply_text, reply);
      return v ? 1 : 0;
    }
    default:
      return 0;
  }
}

// Called only with codes that passed request_name, so the name is never null. The request text is
// shown only for the two requests that take parameters from it.
void log_request(const UpsShm& shm, int code, const char* what, int flag) {
  std::printf("pelmak-sim: request %d %s value_id=%d command=%d arg1=%d arg2=%d line=\"%s\" %s %d\n",
              code, request_name(code), shm.value_id, shm.command, shm.arg1, shm.arg2,
              code == ups::FUNC_STAT_EXT_FUNCTION || code == ups::FUNC_STAT_GET_EXTVALUE
                  ? shm.request_text
                  : "",
              what, flag);
  std::fflush(stdout);
}

int usage() {
  std::fprintf(stderr,
               "usage: pelmak-sim [-n start-number] [--no-ups] [--not-available] "
               "[--never-answer] [--fail] [--slow MS] [--test-seconds N]\n");
  return kExitUsage;
}

bool parse_options(int argc, char** argv, Options& opt) {
  for (int i = 1; i < argc; ++i) {
    std::string_view a(argv[i]);
    // Consumes the following argument and accepts only a whole, non-negative decimal number. A
    // missing value or any unknown argument makes parse_options fail, and main then prints the
    // usage.
    auto number = [&](long& out) {
      if (i + 1 >= argc) return false;
      char* end = nullptr;
      out = std::strtol(argv[++i], &end, 10);
      return end && *end == '\0' && out >= 0;
    };
    long v = 0;
    if (a == "-n") {
      if (!number(v)) return false;
      opt.startno = static_cast<int>(v);
    } else if (a == "--no-ups") {
      opt.no_ups = true;
    } else if (a == "--not-available") {
      opt.not_available = true;
    } else if (a == "--never-answer") {
      opt.never_answer = true;
    } else if (a == "--fail") {
      opt.fail = true;
    } else if (a == "--slow") {
      if (!number(opt.slow_ms)) return false;
    } else if (a == "--test-seconds") {
      if (!number(opt.test_seconds)) return false;
    } else {
      return false;
    }
  }
  return opt.startno >= ups::kStartNumberMin && opt.startno <= ups::kStartNumberMax;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  if (!parse_options(argc, argv, opt)) return usage();
  // Line buffering makes each log line reach a pipe at once.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  // Every signal is taken synchronously in the loop below.
  sigset_t set;
  sigemptyset(&set);
  // Blocked signals stay pending for sigtimedwait instead of running their default actions.
  for (int s : {SIGUSR1, SIGHUP, SIGTERM, SIGINT, SIGQUIT}) sigaddset(&set, s);
  ::sigprocmask(SIG_BLOCK, &set, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  key_t key = ups::ups_shm_key(opt.startno);
  int id = create_segment(key);
  if (id < 0) {
    if (id == -3) {
      std::fprintf(stderr, "pelmak-sim: key 0x%x of start number %d is taken\n",
                   static_cast<unsigned>(key), opt.startno);
      return kExitKeyTaken;
    }
    std::perror("pelmak-sim: shmget");
    return 1;
  }
  void* addr = ::shmat(id, nullptr, 0);
  if (addr == reinterpret_cast<void*>(-1)) {
    std::perror("pelmak-sim: shmat");
    ::shmctl(id, IPC_RMID, nullptr);
    return 1;
  }
  auto& shm = *static_cast<UpsShm*>(addr);
  // Zeroing first leaves every field that fill_segment does not set at 0.
  std::memset(&shm, 0, sizeof shm);
  shm.shm_id = id;

  Ups u;
  make_files();
  fill_segment(shm, opt, u);
  std::printf("pelmak-sim: ready start-number=%d key=0x%x shmid=%d pid=%d\n", opt.startno,
              static_cast<unsigned>(key), id, static_cast<int>(::getpid()));
  simcfg_log_reload("start");

  long next_tick = netd::monotonic_ms() + kTickMs;
  long answer_due = -1;  // --slow: when the pending request is answered
  int pending = 0;
  for (;;) {
    long now = netd::monotonic_ms();
    // Sleeps until the next tick, the next status check or a due answer, whichever comes first,
    // and never less than 0.
    long wait = std::min(next_tick, now + kStatusCheckMs) - now;
    if (answer_due >= 0) wait = std::min(wait, answer_due - now);
    if (wait < 0) wait = 0;
    struct timespec ts = netd::ms_timespec(wait);
    int sig = ::sigtimedwait(&set, nullptr, &ts);
    if (sig == SIGTERM || sig == SIGINT || sig == SIGQUIT) {
      // The pid is cleared before detaching and removing, so nothing still attached sees a
      // recorded pelmak.
      shm.pelmak_pid = 0;
      ::shmdt(addr);
      ::shmctl(id, IPC_RMID, nullptr);
      std::printf("pelmak-sim: stopping on signal %d, segment %d removed\n", sig, id);
      return 0;
    }
    if (sig == SIGHUP) simcfg_log_reload("SIGHUP");

    now = netd::monotonic_ms();
    if (now >= next_tick) {
      next_tick += kTickMs;
      // After a stall longer than a tick, the schedule restarts from now instead of running the
      // missed ticks one by one.
      if (next_tick < now) next_tick = now + kTickMs;
      u.step();
      std::time_t t = std::time(nullptr);
      write_vital(shm, u, t);
      if (!u.copying) append(kDataLog, datalog_line(u, t));
    }

    std::int32_t status = ups::shm_status(shm);
    // pending is 0 when idle, -1 for a request ignored under --never-answer, and otherwise the
    // code of the request answered at answer_due. With --slow 0 that answer comes in the same
    // pass.
    if (pending == 0 && request_name(status) != nullptr) {
      if (opt.never_answer) {
        log_request(shm, status, "ignored, flag", 0);
        pending = -1;  // logged once; the request stays in place
        continue;
      }
      pending = status;
      answer_due = now + opt.slow_ms;
    }
    // Once the status word holds no request, pending returns to 0. A new request written over the
    // ignored one keeps pending at -1 and is not logged.
    if (pending == -1 && request_name(status) == nullptr) pending = 0;
    if (pending > 0 && now >= answer_due) {
      int flag = carry_out(shm, u, opt, pending);
      if (opt.fail) flag = 0;
      shm.result_flag = flag;
      log_request(shm, pending, "answered, flag", flag);
      // COMMAND_READY replaces the status word only while it still holds the request that was
      // answered; otherwise the requester's value stays.
      if (ups::shm_status(shm) == pending) ups::shm_set_status(shm, ups::FUNC_STAT_COMMAND_READY);
      pending = 0;
      answer_due = -1;
    }
  }
}
