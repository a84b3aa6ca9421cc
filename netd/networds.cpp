/*
 * Maps the protocol's words to numbers and takes apart request texts of the form client type,
 * client id, command, then bracketed parameters. Every parse first cuts the text at its first zero
 * byte. The head is then read like "%s %d %s", and each get_ helper parses the head or finds a
 * parameter and looks the word up in one of the three tables. Parameters are found by counting '['
 * characters over the whole text.
 */
#include "netd/networds.h"

#include <array>
#include <cstdlib>

#include "tovalu/xbounded.h"

namespace netd {

namespace {

// Lookups scan the table in order and take the first entry whose word matches, so the order of
// entries does not affect the results.
constexpr std::array<WordEntry, 4> kClientTypeWords{{
    {"WINCLIENT", WINCLIENT},
    {"SLAVE", SLAVE},
    {"MASTER", MASTER},
    {"UNIXCLIENT", UNIXCLIENT},
}};

// The array size must equal the number of initializers. More initializers fail to compile. Fewer
// would leave entries with an empty word and number 0, which lookup_word never matches because it
// rejects an empty word first.
constexpr std::array<WordEntry, 34> kCommandWords{{
    {"LOGON", LOGON},
    {"LOGOFF", LOGOFF},
    {"GET_SERVERNAME", GET_SERVERNAME},
    {"GET_PROTOCOLVERSION", GET_PROTOCOLVERSION},
    {"GET_NETCFG_INFO", GET_NETCFG_INFO},
    {"UPS_GET_SAMPLE", UPS_GET_SAMPLE},
    {"UPS_RAW_COMMAND", UPS_RAW_COMMAND},
    {"UPS_RAW_REQUEST", UPS_RAW_REQUEST},
    {"UPS_RAW_TESTCHECK", UPS_RAW_TESTCHECK},
    {"UPS_GETFUNCTIONINFO", UPS_GETFUNCTIONINFO},
    {"UPS_GET_VALUE", UPS_GET_VALUE},
    {"UPS_GET_TESTRESULT", UPS_GET_TESTRESULT},
    {"UPS_GET_VITALDATA", UPS_GET_VITALDATA},
    {"UPS_GET_INFO", UPS_GET_INFO},
    {"UPS_GET_EXTVALUE", UPS_GET_EXTVALUE},
    {"UPS_GET_STRING", UPS_GET_STRING},
    {"UPS_SET_VALUE", UPS_SET_VALUE},
    {"UPS_BUZZER", UPS_BUZZER},
    {"UPS_INVERTER", UPS_INVERTER},
    {"UPS_TEST", UPS_TEST},
    {"UPS_SHUTDOWN", UPS_SHUTDOWN},
    {"UPS_RESTORE", UPS_RESTORE},
    {"UPS_SHUTDOWNRESTORE", UPS_SHUTDOWNRESTORE},
    {"UPS_EXE_COMMAND", UPS_EXE_COMMAND},
    {"UPS_GET_COMMANDRESULT", UPS_GET_COMMANDRESULT},
    {"READ_NETFILE", READ_NETFILE},
    {"SEND_NETFILE", SEND_NETFILE},
    {"READ_MIME_NETFILE", READ_MIME_NETFILE},
    {"SEND_MIME_NETFILE", SEND_MIME_NETFILE},
    {"UPDATE_TERMINS", UPDATE_TERMINS},
    {"SHUTDOWN_SYSTEM", SHUTDOWN_SYSTEM},
    {"SHUTDOWN_WITH_UPS", SHUTDOWN_WITH_UPS},
    {"RET_ERROR", RET_ERROR},
    {"RET_OKAY", RET_OKAY},
}};

constexpr std::array<WordEntry, 18> kParamWords{{
    {"SELF_TEST", SELF_TEST},
    {"BATTERY_TEST", BATTERY_TEST},
    {"FULL_TEST", FULL_TEST},
    {"CUSTOM_TEST", CUSTOM_TEST},
    {"CANCEL_TEST", CANCEL_TEST},
    {"BATTVOLT_VALUE", BATTVOLT_VALUE},
    {"TEMPERATURE_VALUE", TEMPERATURE_VALUE},
    {"COPY_DATALOG", COPY_DATALOG},
    {"COPY_TEXTLOG", COPY_TEXTLOG},
    {"COPY_TERMINS", COPY_TERMINS},
    {"COPY_CUSTOMFILE", COPY_CUSTOMFILE},
    {"COPY_UPSTYPFILE", COPY_UPSTYPFILE},
    {"COPY_UPSCFGFILE", COPY_UPSCFGFILE},
    {"COPY_UPSTOOLCFGFILE", COPY_UPSTOOLCFGFILE},
    {"READ_NETFILE_CHUNK", READ_NETFILE_CHUNK},
    {"SEND_NETFILE_CHUNK", SEND_NETFILE_CHUNK},
    {"ON", ON},
    {"OFF", OFF},
}};

// White space as the C locale's isspace sees it.
constexpr bool is_space(char c) {
  // The zero byte is not white space here; up_to_nul has already removed it before any scan.
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::size_t skip_space(std::string_view s, std::size_t i) {
  while (i < s.size() && is_space(s[i])) ++i;
  return i;
}

// A "%s" conversion: leading white space skipped, then the non-space run.
std::string_view take_word(std::string_view s, std::size_t& i) {
  // When only white space remains, start equals the end and the word is empty.
  i = skip_space(s, i);
  std::size_t start = i;
  while (i < s.size() && !is_space(s[i])) ++i;
  return s.substr(start, i - start);
}

// A "%d" conversion without its value: true when digits were consumed.
bool take_integer(std::string_view s, std::size_t& i) {
  // Scans with j so that on failure i stays where it was. A lone sign fails. For " -12LOGON" i
  // stops at 'L', so the next take_word reads "LOGON".
  std::size_t j = skip_space(s, i);
  if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
  if (j >= s.size() || !is_digit(s[j])) return false;
  while (j < s.size() && is_digit(s[j])) ++j;
  i = j;
  return true;
}

// The request text ends at its first zero byte.
std::string_view up_to_nul(std::string_view s) {
  std::size_t nul = s.find('\0');
  return nul == std::string_view::npos ? s : s.substr(0, nul);
}

}  // namespace

std::span<const WordEntry> client_type_words() { return kClientTypeWords; }
std::span<const WordEntry> command_words() { return kCommandWords; }
std::span<const WordEntry> param_words() { return kParamWords; }

int lookup_word(std::span<const WordEntry> table, std::string_view word) {
  if (word.empty()) return 0;
  for (const WordEntry& e : table)
    if (e.word == word) return e.number;
  return 0;
}

std::string_view word_of(std::span<const WordEntry> table, int number) {
  for (const WordEntry& e : table)
    if (e.number == number) return e.word;
  return {};
}

RequestHead parse_request_head(std::string_view request) {
  // Bytes after the zero byte, such as the start of the next request, are never parsed.
  request = up_to_nul(request);
  RequestHead head;
  std::size_t i = 0;
  head.client_word = take_word(request, i);
  // Without a client word, has_id stays false and the command stays empty, so get_command gives 0.
  if (head.client_word.empty()) return head;
  // "WINCLIENT 7 LOGON" yields the command "LOGON". "WINCLIENT x LOGON" has no id, so the command
  // is left empty.
  head.has_id = take_integer(request, i);
  if (head.has_id) head.command_word = take_word(request, i);
  return head;
}

int get_client_type(std::string_view request) {
  return lookup_word(client_type_words(), parse_request_head(request).client_word);
}

int get_command(std::string_view request) {
  return lookup_word(command_words(), parse_request_head(request).command_word);
}

std::string_view request_param(std::string_view request, int n) {
  request = up_to_nul(request);
  // A parameter number of 0 or below never matches.
  if (n < 1) return {};
  std::size_t pos = 0;
  for (int k = 0; k < n; ++k) {
    // A '[' inside an earlier parameter also counts. For "A 1 C [x[y] [z]" parameter 2 is "y".
    pos = request.find('[', pos);
    if (pos == std::string_view::npos) return {};
    ++pos;
  }
  std::size_t end = request.find(']', pos);
  // A parameter without a closing ']' runs to the end of the text.
  if (end == std::string_view::npos) end = request.size();
  return request.substr(pos, end - pos);
}

std::size_t get_param(std::string_view request, int n, char* buf, std::size_t cap) {
  return tovalu::copy_bounded(buf, cap, request_param(request, n));
}

int get_param_word(std::string_view request, int n) {
  char word[kParamWordMax];
  // lookup_word reads word as a zero-terminated text, so this relies on get_param terminating it.
  get_param(request, n, word, sizeof word);
  return lookup_word(param_words(), word);
}

long get_param_number(std::string_view request, int n) {
  char text[kParamTextMax];
  get_param(request, n, text, sizeof text);
  // A parameter such as " 42abc" gives 42.
  return std::strtol(text, nullptr, 10);
}

}  // namespace netd
