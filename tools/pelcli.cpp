// pelcli: command-line client of pelnet for administrators and scripts.
//   pelcli [options] <subcommand> [arguments]
// Each subcommand sends one request on its own connection and prints the
// reply in readable form; an error reply prints the error's name on stderr
// and gives exit status 1.
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tools/pelcli_transfer.h"
#include "tools/pelclient.h"
#include "tools/subcommands.h"

namespace pelcli {
namespace {

// One row per subcommand.
constexpr Subcommand kSubcommands[] = {
    {"info", "", "UPS info (UPS_GET_INFO), one numbered field a line", 0, 0, cmd_info},
    {"vital", "", "vital data (UPS_GET_VITALDATA), one numbered field a line", 0, 0, cmd_vital},
    {"value", "battvolt|temperature|ID", "a value: battery voltage, temperature, or a value id", 1, 1,
     cmd_value},
    {"string", "9|10|11", "pelmak version, catalogue version, installation text", 1, 1, cmd_string},
    {"test", "start|result|done TYPE", "TYPE self|battery|full|custom|cancel; done takes a test number", 2, 2, cmd_test},
    {"buzzer", "off", "silence the buzzer", 1, 1, cmd_buzzer},
    {"inverter", "on|off", "inverter on (cancel bypass) or off (bypass mode)", 1, 1, cmd_inverter},
    {"shutdown", "DELAY", "shut the UPS down after DELAY", 1, 1, cmd_shutdown},
    {"restore", "DELAY", "restore the UPS output after DELAY", 1, 1, cmd_restore},
    {"shutdown-restore", "SDELAY RDELAY", "shut down after SDELAY, then restore after RDELAY", 2, 2,
     cmd_shutdown_restore},
    {"raw", "REQUEST", "send a request text as it is; print the reply as it came", 1, 1, cmd_raw},
    {"get", "[--mime] ITEM [NAME|N] [--tail N] [-o FILE]", "fetch a file (datalog textlog schedule custom upstyp upscfg upsextcfg)", 1, 6, cmd_get},
    {"put", "[--mime] ITEM FILE [NAME]", "send a file (schedule custom upscfg upsextcfg)", 2, 4, cmd_put},
};

// Writes the option summary with the built-in defaults filled in, then one line per kSubcommands
// row with the name and synopsis padded to 34 columns, then the examples and exit statuses.
void print_help(FILE* out) {
  std::fprintf(out,
               "usage: pelcli [options] <subcommand> [arguments]\n"
               "\n"
               "Sends one request to pelnet and prints the reply.\n"
               "\n"
               "options:\n"
               "  -H, --host HOST      host of pelnet (default %s)\n"
               "  -p, --port PORT      port of pelnet (default %u)\n"
               "  -t, --timeout SEC    wait at most SEC seconds for a reply (default %d)\n"
               "  -v, --verbose        show each request and reply on stderr\n"
               "      --no-convert     show reply texts as sent (Shift-JIS), not as UTF-8\n"
               "      --json           print every reply as a JSON object on one line\n"
               "  -h, --help           this text\n"
               "\n"
               "subcommands:\n",
               kDefaultHost, static_cast<unsigned>(kDefaultPort), kDefaultTimeoutSeconds);
  for (const Subcommand& s : kSubcommands) {
    // The space goes in only when the row has a synopsis, so "info" gets no trailing blank while
    // "value" becomes "value battvolt|temperature|ID".
    std::string head = std::string(s.name) + (*s.synopsis ? " " : "") + s.synopsis;
    std::fprintf(out, "  %-34s %s\n", head.c_str(), s.help);
  }
  std::fprintf(out,
               "\n"
               "examples:\n"
               "  pelcli vital\n"
               "  pelcli -H 127.0.0.1 -p 5769 value battvolt\n"
               "  pelcli test start self && pelcli test result self\n"
               "  pelcli raw 'UNIXCLIENT 1 UPS_GET_STRING [9]'\n"
               "\n"
               "exit status: 0 success; 1 the daemon answered with an error reply (its name\n"
               "is printed, e.g. COMMAND_FAILED_ERR); 2 bad command line; 3 no connection or\n"
               "no complete reply.\n");
}

// fmt must hold exactly one %s, which arg fills; callers with fixed text pass "%s" as fmt. The
// return is kExitUsage, so a caller can hand it straight back as main's exit status.
int usage_error(const char* fmt, const char* arg) {
  std::fprintf(stderr, "pelcli: ");
  std::fprintf(stderr, fmt, arg);
  std::fprintf(stderr, "\ntry 'pelcli --help'\n");
  return kExitUsage;
}

// Accepts only a whole decimal number within [lo, hi]. For example, "8080x" fails because end
// stops at 'x', "" fails because end == text, and "0" fails as a port because lo is 1. On failure
// *out is left untouched.
bool parse_number(const char* text, long lo, long hi, long* out) {
  char* end = nullptr;
  // strtol sets errno only when it fails, so it is cleared first; otherwise a stale ERANGE would
  // reject a good number.
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (!end || end == text || *end != '\0' || errno != 0 || v < lo || v > hi) return false;
  *out = v;
  return true;
}

}  // namespace
}  // namespace pelcli

int main(int argc, char** argv) {
  using namespace pelcli;
  Options opt;
  int i = 1;
  // Options are read only before the subcommand. The loop stops at the first word that is empty,
  // does not start with '-', or is a lone "-", and leaves i on the subcommand's index.
  for (; i < argc; ++i) {
    std::string_view a(argv[i]);
    if (a.empty() || a[0] != '-' || a == "-") break;
    // Takes the option's value by advancing i past it, so the loop continues after the value; it
    // gives nullptr when argv is exhausted and then leaves i unchanged.
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) return nullptr;
      (void)name;
      return argv[++i];
    };
    long n = 0;
    if (a == "-h" || a == "--help") {
      print_help(stdout);
      return kExitOk;
    } else if (a == "-H" || a == "--host") {
      const char* v = value("host");
      // Once a value was taken, i points at that value and the option word is at i - 1; when none
      // was taken, i still points at the option. An empty host is rejected as well.
      if (!v || !*v) return usage_error("%s needs a host", argv[i - (v ? 1 : 0)]);
      opt.host = v;
    } else if (a == "-p" || a == "--port") {
      const char* v = value("port");
      // The 1..65535 range checked here is what makes the uint16_t cast below lossless.
      if (!v || !parse_number(v, 1, 65535, &n)) return usage_error("bad port: %s", v ? v : "(none)");
      opt.port = static_cast<std::uint16_t>(n);
    } else if (a == "-t" || a == "--timeout") {
      const char* v = value("timeout");
      // The timeout is held to 1..86400 seconds, at most one day, so it fits the int it is cast
      // to.
      if (!v || !parse_number(v, 1, 86400, &n))
        return usage_error("bad timeout: %s", v ? v : "(none)");
      opt.timeout_seconds = static_cast<int>(n);
    } else if (a == "-v" || a == "--verbose") {
      opt.verbose = true;
    } else if (a == "--no-convert") {
      opt.convert = false;
    } else if (a == "--json") {
      opt.json = true;
    } else if (a == "--") {
      ++i;
      break;
    } else {
      return usage_error("unknown option %s", argv[i]);
    }
  }
  // Reached when argv ran out during option parsing, or after a trailing "--".
  if (i >= argc) return usage_error("%s", "no subcommand given");
  std::string_view name(argv[i]);
  // The subcommand is found by exact name, and every word after it is passed on as an argument.
  // For example, "test start" gives count 1 against min_args 2, which is a usage error.
  for (const Subcommand& s : kSubcommands) {
    if (name != s.name) continue;
    std::vector<std::string> args(argv + i + 1, argv + argc);
    int count = static_cast<int>(args.size());
    if (count < s.min_args || count > s.max_args)
      return usage_error("wrong number of arguments for %s", s.name);
    // The subcommand's own return value becomes the process exit status.
    return s.run(opt, args);
  }
  // No row matched the name.
  return usage_error("unknown subcommand %s", argv[i]);
}
