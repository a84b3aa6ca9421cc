// Client side of the pelnet protocol for pelcli: one TCP connection, one
// request at a time (text sent with its zero byte, reply read up to its zero
// byte), request building and reply reading. Subcommands of pelcli are
// functions over these helpers; each lives in a row of the subcommand table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelcli {

constexpr const char* kDefaultHost = "127.0.0.1";
constexpr std::uint16_t kDefaultPort = 5769;
constexpr const char* kClientWord = "UNIXCLIENT";
constexpr int kClientId = 1;
// A request may take two handshake waits of 21 s on the daemon's side.
constexpr int kDefaultTimeoutSeconds = 60;
constexpr std::size_t kReplyMax = 64 * 1024;  // bytes; a longer reply is refused

// Exit statuses of pelcli.
constexpr int kExitOk = 0;
constexpr int kExitErrorReply = 1;   // the daemon answered with an error reply
constexpr int kExitUsage = 2;        // bad command line
constexpr int kExitConnection = 3;   // no connection, or no (complete) reply

struct Options {
  std::string host = kDefaultHost;
  std::uint16_t port = kDefaultPort;
  int timeout_seconds = kDefaultTimeoutSeconds;
  bool verbose = false;  // print each request and reply on stderr
  bool convert = true;   // show Shift-JIS reply fields as UTF-8
  bool json = false;     // every reply as a JSON object (tools/pelcli_json.h)
};

// One connection to pelnet. Errors are reported as text in error().
class Connection {
 public:
  explicit Connection(const Options& opt) : opt_(opt) {}
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Connects to opt.host:opt.port (a name or dotted address). False on failure.
  bool open();
  // Sends `request` and its zero byte, then reads the reply up to its zero
  // byte into *reply (without it). False on a socket error, a closed
  // connection or the time-out; the connection is then closed.
  bool exchange(std::string_view request, std::string* reply);
  const std::string& error() const { return error_; }

 private:
  bool fail(const char* what, int err);
  Options opt_;
  int fd_ = -1;
  std::string error_;
  std::string carry_;  // bytes after a reply's zero byte
};

// "<client word> <id> <command> [p1] [p2] ..."
std::string build_request(std::string_view command, std::span<const std::string> params);

// Fields of a '|'-separated reply (each value is followed by '|'); a text
// after the last '|' is a field too.
std::vector<std::string> split_reply(std::string_view reply);

// A reply is a success when it begins with '1'.
bool reply_ok(std::string_view reply);
// Error code of a failed reply (its second field), 0 when it has none.
int reply_error_code(std::string_view reply);
// Name of a reply error code ("COMMAND_FAILED_ERR"), or "UNKNOWN_ERROR".
const char* error_name(int code);

// Shift-JIS text as UTF-8; the text unchanged when it does not convert.
std::string sjis_to_utf8(std::string_view text);

// Runs one request on a fresh connection. On success *reply holds the reply;
// otherwise the error is printed on stderr and the exit status returned.
int run_request(const Options& opt, std::string_view request, std::string* reply);

// Prints "pelcli: <command>: <ERROR_NAME> (code N)" on stderr for a failed
// reply and returns kExitErrorReply; returns kExitOk for a success reply.
int check_reply(std::string_view command, std::string_view reply);

}  // namespace pelcli
