// pelcli subcommands of the UPS data and control commands.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tools/pelcli_json.h"
#include "tools/pelclient.h"
#include "tools/subcommands.h"

namespace pelcli {

namespace {

// Data fields start at this index. print_text_reply lists index i as number i + 1, so the first
// data field is shown as 4.
constexpr std::size_t kHeaderFields = 3;  // success flag, error code, detail

// Maps a command-line alias to the protocol word sent in the request. find_word accepts either
// form.
struct WordAlias {
  std::string_view alias;
  const char* word;
};

// Test types of the command line and their protocol words.
constexpr WordAlias kTestWords[] = {
    {"self", "SELF_TEST"},     {"battery", "BATTERY_TEST"}, {"full", "FULL_TEST"},
    {"custom", "CUSTOM_TEST"}, {"cancel", "CANCEL_TEST"},
};

// Values that have a parameter word.
constexpr WordAlias kValueWords[] = {
    {"battvolt", "BATTVOLT_VALUE"},
    {"temperature", "TEMPERATURE_VALUE"},
};

// Linear, case-sensitive scan. "self" and "SELF_TEST" both give "SELF_TEST", but "Self" gives
// nullptr, which callers report through bad_argument.
const char* find_word(std::span<const WordAlias> table, std::string_view text) {
  for (const WordAlias& w : table)
    if (text == w.alias || text == w.word) return w.word;
  return nullptr;
}

// Accepts what strtol reads in full: leading spaces and a sign pass (" -5", "+7"), while trailing
// text ("5x") and values outside long (ERANGE) fail. Empty text is refused first because strtol
// would leave end on its '\0' and pass it.
bool is_integer(const std::string& text) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  std::strtol(text.c_str(), &end, 10);
  return end && *end == '\0' && errno == 0;
}

// Returns kExitUsage so a caller can return the call directly.
int bad_argument(const char* command, const std::string& arg) {
  std::fprintf(stderr, "pelcli: %s: bad argument '%s'\ntry 'pelcli --help'\n", command, arg.c_str());
  return kExitUsage;
}

// Sends COMMAND with PARAMS; on a success reply *fields gets its fields.
int ask(const Options& opt, const char* command, std::vector<std::string> params,
        std::vector<std::string>* fields) {
  std::string reply;
  // Connection failures return kExitConnection here, before any reply is looked at.
  if (int rc = run_request(opt, build_request(command, params), &reply); rc != kExitOk) return rc;
  // Runs before check_reply, so an error reply still prints its JSON object on stdout as well as
  // the error line on stderr.
  if (opt.json) print_json(json_reply(command, reply, opt));  // the readable lines are left out
  if (int rc = check_reply(command, reply); rc != kExitOk) return rc;
  // Fields are filled only for a success reply. A null pointer skips the split.
  if (fields) *fields = split_reply(reply);
  return kExitOk;
}

// When conversion fails, sjis_to_utf8 gives the field back unchanged, so the raw bytes are
// printed.
std::string shown(const Options& opt, const std::string& field) {
  return opt.convert ? sjis_to_utf8(field) : field;
}

// Data fields of a text reply, numbered by their place in the reply.
int print_text_reply(const Options& opt, const char* command) {
  std::vector<std::string> f;
  if (int rc = ask(opt, command, {}, &f); rc != kExitOk) return rc;
  // The !opt.json condition prints nothing in JSON mode. For the reply "1|0|x|A|B", this prints "4
  // A" and "5  B".
  for (std::size_t i = kHeaderFields; !opt.json && i < f.size(); ++i)
    std::printf("%2zu  %s\n", i + 1, shown(opt, f[i]).c_str());
  return kExitOk;
}

// A command whose success reply carries nothing: prints `what`.
int simple(const Options& opt, const char* command, std::vector<std::string> params,
           const std::string& what) {
  if (int rc = ask(opt, command, std::move(params), nullptr); rc != kExitOk) return rc;
  if (!opt.json) std::printf("%s\n", what.c_str());
  return kExitOk;
}

// A short reply yields a reference to a static empty string, which lives for the whole program, so
// missing fields print blank rather than failing.
const std::string& field_or_empty(const std::vector<std::string>& f, std::size_t i) {
  static const std::string empty;
  return i < f.size() ? f[i] : empty;
}

}  // namespace

int cmd_info(const Options& opt, std::span<const std::string>) {
  return print_text_reply(opt, "UPS_GET_INFO");
}

int cmd_vital(const Options& opt, std::span<const std::string>) {
  return print_text_reply(opt, "UPS_GET_VITALDATA");
}

// Reads args[0] unchecked, so it needs at least one argument. The table lookup runs first, so
// "battvolt" goes out as UPS_GET_VALUE, and only other numeric text goes out raw through
// UPS_RAW_REQUEST.
int cmd_value(const Options& opt, std::span<const std::string> args) {
  const std::string& which = args[0];
  std::vector<std::string> f;
  std::string label;
  if (const char* word = find_word(kValueWords, which)) {
    if (int rc = ask(opt, "UPS_GET_VALUE", {word}, &f); rc != kExitOk) return rc;
    label = word;
  } else if (is_integer(which)) {
    if (int rc = ask(opt, "UPS_RAW_REQUEST", {which}, &f); rc != kExitOk) return rc;
    label = "value " + which;
  } else {
    return bad_argument("value", which);
  }
  // Field 4 is printed as the value and field 3 as the result code.
  if (!opt.json) std::printf("%s = %s (result code %s)\n", label.c_str(), field_or_empty(f, 4).c_str(),
              field_or_empty(f, 3).c_str());
  return kExitOk;
}

int cmd_string(const Options& opt, std::span<const std::string> args) {
  if (!is_integer(args[0])) return bad_argument("string", args[0]);
  std::vector<std::string> f;
  if (int rc = ask(opt, "UPS_GET_STRING", {args[0]}, &f); rc != kExitOk) return rc;
  if (!opt.json) std::printf("%s\n", shown(opt, field_or_empty(f, 3)).c_str());
  return kExitOk;
}

// Needs two arguments. "done" takes an integer instead of a test type and is handled before the
// table lookup. For the other actions the type is checked before the action, so "test stop foo"
// reports "foo", not "stop".
int cmd_test(const Options& opt, std::span<const std::string> args) {
  const std::string& action = args[0];
  const std::string& type = args[1];
  if (action == "done") {
    if (!is_integer(type)) return bad_argument("test done", type);
    return simple(opt, "UPS_RAW_TESTCHECK", {type}, "test " + type + " finished");
  }
  const char* word = find_word(kTestWords, type);
  if (!word) return bad_argument("test", type);
  if (action == "start") return simple(opt, "UPS_TEST", {word}, std::string(word) + " started");
  if (action != "result") return bad_argument("test", action);
  std::vector<std::string> f;
  if (int rc = ask(opt, "UPS_GET_TESTRESULT", {word}, &f); rc != kExitOk) return rc;
  if (!opt.json) std::printf("%s: result %s, detail 1 %s, detail 2 %s\n", word, field_or_empty(f, 3).c_str(),
              field_or_empty(f, 4).c_str(), field_or_empty(f, 5).c_str());
  return kExitOk;
}

int cmd_buzzer(const Options& opt, std::span<const std::string> args) {
  // Only "off" in either case is accepted, and "OFF" is always sent.
  if (args[0] != "off" && args[0] != "OFF") return bad_argument("buzzer", args[0]);
  return simple(opt, "UPS_BUZZER", {"OFF"}, "buzzer silenced");
}

int cmd_inverter(const Options& opt, std::span<const std::string> args) {
  if (args[0] == "on" || args[0] == "ON") return simple(opt, "UPS_INVERTER", {"ON"}, "inverter on (bypass cancelled)");
  if (args[0] == "off" || args[0] == "OFF")
    return simple(opt, "UPS_INVERTER", {"OFF"}, "inverter off (bypass mode)");
  return bad_argument("inverter", args[0]);
}

int cmd_shutdown(const Options& opt, std::span<const std::string> args) {
  // The delay is sent as typed. "+5" passes is_integer and goes out as "[+5]".
  if (!is_integer(args[0])) return bad_argument("shutdown", args[0]);
  return simple(opt, "UPS_SHUTDOWN", {args[0]}, "shutdown requested, delay " + args[0]);
}

int cmd_restore(const Options& opt, std::span<const std::string> args) {
  if (!is_integer(args[0])) return bad_argument("restore", args[0]);
  return simple(opt, "UPS_RESTORE", {args[0]}, "restore requested, delay " + args[0]);
}

int cmd_shutdown_restore(const Options& opt, std::span<const std::string> args) {
  // Every argument is checked. The first two are sent as the shutdown delay and the restore delay.
  for (const std::string& a : args)
    if (!is_integer(a)) return bad_argument("shutdown-restore", a);
  return simple(opt, "UPS_SHUTDOWNRESTORE", {args[0], args[1]},
                "shutdown requested, delay " + args[0] + ", restore delay " + args[1]);
}

int cmd_raw(const Options& opt, std::span<const std::string> args) {
  std::string reply;
  // args[0] is sent as the whole request text. No client word or brackets are added, unlike
  // build_request.
  if (int rc = run_request(opt, args[0], &reply); rc != kExitOk) return rc;
  if (opt.json) {
    print_json(json_reply(request_command(args[0]), reply, opt));
  } else {
    std::fwrite(reply.data(), 1, reply.size(), stdout);
    std::fputc('\n', stdout);
  }
  // Texts passed on from pelmak need not follow the reply layout; only a
  // reply that reads as a failure package counts as an error.
  if (!reply.empty() && reply[0] == '0' && reply.size() > 1 && reply[1] == '|')
    return check_reply("raw", reply);
  // An empty reply, one starting with '1', or any other text ends here with success. Only a reply
  // beginning "0|" reaches check_reply, which reads the code from the second field.
  return kExitOk;
}

}  // namespace pelcli
