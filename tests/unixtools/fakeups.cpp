// A simulated UPS on a pseudo-terminal, for the probe's tests and the
// end-to-end runs of pelconf. It opens a pty, prints its slave path, and
// answers every model query "%M\r" that arrives on the line.
//
//   fakeups [--model=CODE | --reply=TEXT | --garbage | --silent]
//           [--delay=MS] [--link=PATH] [--log=FILE]
//
//   --model=CODE  answer "%M" CODE "\r" (the default model code is "TEST")
//   --reply=TEXT  answer TEXT as given; \r, \n, \\ and \xHH are decoded
//   --garbage     answer bytes that are no model reply
//   --silent      never answer
//   --delay=MS    answer MS milliseconds after the query
//   --link=PATH   create a symbolic link PATH to the slave (for example
//                 <dir>/dev/ttyS1); removed again at the end
//   --log=FILE    append one line "query" per query received
//
// Once ready it writes "slave=<path>" and a line feed to standard output.
// It keeps a descriptor of the slave open itself, as a real serial port
// keeps its line settings between users, and turns the slave's echo off so
// that its own answers never come back to it. SIGTERM or SIGINT end it.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr char kQuery[] = "%M\r";
constexpr char kDefaultModel[] = "TEST";
constexpr char kGarbage[] = "?? E01 unknown command\r";
constexpr int kPollMs = 100;
constexpr std::size_t kPendingMax = 4096;  // bytes kept while looking for a query

volatile sig_atomic_t g_stop = 0;

void on_stop(int) { g_stop = 1; }

struct Options {
  std::string reply = std::string("%M") + kDefaultModel + "\r";
  bool silent = false;
  long delay_ms = 0;
  std::string link;
  std::string log;
};

int usage() {
  std::fputs("usage: fakeups [--model=CODE | --reply=TEXT | --garbage | --silent] [--delay=MS] "
             "[--link=PATH] [--log=FILE]\n",
             stderr);
  return 2;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string decode_escapes(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out.push_back(text[i]);
      continue;
    }
    char e = text[++i];
    if (e == 'r') {
      out.push_back('\r');
    } else if (e == 'n') {
      out.push_back('\n');
    } else if (e == 'x' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(e);
    }
  }
  return out;
}

bool parse(int argc, char** argv, Options& opt) {
  for (int i = 1; i < argc; ++i) {
    std::string arg(argv[i]);
    auto value = [&arg](const char* prefix) -> const char* {
      std::size_t n = std::strlen(prefix);
      return arg.compare(0, n, prefix) == 0 ? arg.c_str() + n : nullptr;
    };
    if (const char* v = value("--model=")) {
      opt.reply = std::string("%M") + v + "\r";
    } else if (const char* r = value("--reply=")) {
      opt.reply = decode_escapes(r);
    } else if (arg == "--garbage") {
      opt.reply = kGarbage;
    } else if (arg == "--silent") {
      opt.silent = true;
    } else if (const char* d = value("--delay=")) {
      char* end = nullptr;
      opt.delay_ms = std::strtol(d, &end, 10);
      if (end == d || *end != '\0' || opt.delay_ms < 0) return false;
    } else if (const char* l = value("--link=")) {
      opt.link = l;
    } else if (const char* f = value("--log=")) {
      opt.log = f;
    } else {
      return false;
    }
  }
  return true;
}

void sleep_ms(long ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR && !g_stop) {
  }
}

bool write_all(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void log_query(const std::string& path) {
  if (path.empty()) return;
  FILE* f = std::fopen(path.c_str(), "a");
  if (f == nullptr) return;
  std::fputs("query\n", f);
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  if (!parse(argc, argv, opt)) return usage();

  struct sigaction sa {};
  sa.sa_handler = on_stop;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    std::perror("fakeups: posix_openpt");
    return 1;
  }
  const char* name = ptsname(master);
  if (name == nullptr) {
    std::perror("fakeups: ptsname");
    return 1;
  }
  std::string slave_name(name);
  int slave = ::open(slave_name.c_str(), O_RDWR | O_NOCTTY);
  if (slave < 0) {
    std::perror("fakeups: open slave");
    return 1;
  }
  termios tio {};
  if (tcgetattr(slave, &tio) == 0) {
    tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    tcsetattr(slave, TCSANOW, &tio);
  }
  if (!opt.link.empty()) {
    ::unlink(opt.link.c_str());
    if (::symlink(slave_name.c_str(), opt.link.c_str()) != 0) {
      std::perror("fakeups: symlink");
      return 1;
    }
  }
  std::printf("slave=%s\n", slave_name.c_str());
  std::fflush(stdout);

  std::string pending;
  while (!g_stop) {
    pollfd p{master, POLLIN, 0};
    int r = poll(&p, 1, kPollMs);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0 || (p.revents & POLLIN) == 0) continue;
    char buf[256];
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) continue;
    pending.append(buf, static_cast<std::size_t>(n));
    for (std::size_t at; (at = pending.find(kQuery)) != std::string::npos;) {
      pending.erase(0, at + std::strlen(kQuery));
      log_query(opt.log);
      if (opt.silent) continue;
      if (opt.delay_ms > 0) sleep_ms(opt.delay_ms);
      if (g_stop) break;
      write_all(master, opt.reply);
    }
    if (pending.size() > kPendingMax) pending.erase(0, pending.size() - std::strlen(kQuery));
  }
  if (!opt.link.empty()) ::unlink(opt.link.c_str());
  ::close(slave);
  ::close(master);
  return 0;
}
