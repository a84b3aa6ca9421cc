// Request words of the pelnet protocol: the client type, command and
// parameter word tables, and parsing of a request text
//   <client type> <client id> <command> [param 1] [param 2] ...
// Lookups compare the whole word exactly (case matters) and give 0 for a word
// that is not in the table; 0 is never a valid number.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace netd {

enum ClientType : int { WINCLIENT = 1, SLAVE = 2, MASTER = 3, UNIXCLIENT = 4 };

enum CommandNumber : int {
  LOGON = 1,
  LOGOFF = 2,
  GET_SERVERNAME = 3,
  GET_PROTOCOLVERSION = 4,
  GET_NETCFG_INFO = 5,
  UPS_GET_SAMPLE = 100,
  UPS_RAW_COMMAND = 101,
  UPS_RAW_REQUEST = 102,
  UPS_RAW_TESTCHECK = 103,
  UPS_GETFUNCTIONINFO = 104,
  UPS_GET_VALUE = 200,
  UPS_GET_TESTRESULT = 201,
  UPS_GET_VITALDATA = 202,
  UPS_GET_INFO = 203,
  UPS_GET_EXTVALUE = 204,
  UPS_GET_STRING = 205,
  UPS_SET_VALUE = 300,
  UPS_BUZZER = 400,
  UPS_INVERTER = 401,
  UPS_TEST = 402,
  UPS_SHUTDOWN = 403,
  UPS_RESTORE = 404,
  UPS_SHUTDOWNRESTORE = 405,
  UPS_EXE_COMMAND = 500,
  UPS_GET_COMMANDRESULT = 501,
  READ_NETFILE = 700,
  SEND_NETFILE = 701,
  READ_MIME_NETFILE = 702,
  SEND_MIME_NETFILE = 703,
  UPDATE_TERMINS = 761,
  SHUTDOWN_SYSTEM = 900,
  SHUTDOWN_WITH_UPS = 901,
  RET_ERROR = 1000,
  RET_OKAY = 1001,
};

enum ParamWord : int {
  SELF_TEST = 1,
  BATTERY_TEST = 2,
  FULL_TEST = 3,
  CUSTOM_TEST = 4,
  BATTVOLT_VALUE = 5,
  TEMPERATURE_VALUE = 6,
  ON = 7,
  OFF = 8,
  CANCEL_TEST = 50,
  COPY_DATALOG = 710,
  COPY_TEXTLOG = 720,
  COPY_TERMINS = 730,
  READ_NETFILE_CHUNK = 750,
  SEND_NETFILE_CHUNK = 760,
  COPY_CUSTOMFILE = 770,
  COPY_UPSTYPFILE = 780,
  COPY_UPSCFGFILE = 781,
  COPY_UPSTOOLCFGFILE = 782,
};

struct WordEntry {
  std::string_view word;
  int number;
};

std::span<const WordEntry> client_type_words();
std::span<const WordEntry> command_words();
std::span<const WordEntry> param_words();

// Number of a word in a table, 0 when absent.
int lookup_word(std::span<const WordEntry> table, std::string_view word);
// Word of a number in a table, empty when absent.
std::string_view word_of(std::span<const WordEntry> table, int number);

// Capacities of the copies single parameters are taken into (zero byte
// included); longer parameters are cut to them.
constexpr std::size_t kParamWordMax = 255;
constexpr std::size_t kParamTextMax = 512;

// The three leading items, read like "%s %d %s": the command is only read
// when a decimal client id stands before it.
struct RequestHead {
  std::string_view client_word;
  bool has_id = false;
  std::string_view command_word;
};
RequestHead parse_request_head(std::string_view request);

// Client type number of a request text (0 when unknown).
int get_client_type(std::string_view request);
// Command number of a request text (0 when unknown or missing).
int get_command(std::string_view request);

// Parameter n (from 1): the text after the nth '[' of the whole request up to
// the next ']' or the end; empty when there is no nth '['. Not trimmed.
std::string_view request_param(std::string_view request, int n);
// Parameter n copied into buf[cap], cut to cap - 1; returns its length.
std::size_t get_param(std::string_view request, int n, char* buf, std::size_t cap);
// Parameter n (cut to kParamWordMax - 1) looked up in the parameter words.
int get_param_word(std::string_view request, int n);
// Parameter n (cut to kParamTextMax - 1) read as a decimal integer like
// strtol: leading blanks and a sign allowed, 0 when it has no digits,
// clamped to the range of long.
long get_param_number(std::string_view request, int n);

}  // namespace netd
