// JSON objects of pelnet replies for pelcli --json. See pelcli_json.h.
#include "tools/pelcli_json.h"

#include <cstdio>

namespace pelcli {

namespace {

// The values of a reply start at split field 3, after the three header words. Layout field i is
// therefore read from f[3 + i], so "value" of UPS_GET_VALUE comes from f[4].
constexpr std::size_t kHeaderFields = 3;  // success flag, error code, detail
// The bound on the named fields of one layout; every count in kJsonLayouts is at most this.
constexpr std::size_t kMaxNamed = 3;

enum class Kind { Int, Number, Text };

// One named member of a success object and how its text is written (see json_value).
struct JsonField {
  const char* name;
  Kind kind;
};

// The values of a success reply by command; commands not listed give their
// values as the array "values".
struct JsonLayout {
  // Matched exactly against the command word given by the caller.
  std::string_view command;
  // The number of leading entries of fields in use. Zero means the object has only the header
  // members.
  std::size_t count;
  JsonField fields[kMaxNamed];
};

// A command with count 0 prints the header alone, while a command absent from this table gets all
// of its values as strings under "values".
constexpr JsonLayout kJsonLayouts[] = {
    {"UPS_GET_VALUE", 2, {{"result_code", Kind::Int}, {"value", Kind::Number}}},
    {"UPS_RAW_REQUEST", 2, {{"result_code", Kind::Int}, {"value", Kind::Number}}},
    {"UPS_GET_TESTRESULT", 3, {{"result", Kind::Int}, {"detail1", Kind::Int}, {"detail2", Kind::Int}}},
    {"UPS_GET_STRING", 1, {{"text", Kind::Text}}},
    {"GET_NETCFG_INFO", 3, {{"pelmak_version", Kind::Text}, {"catalogue_version", Kind::Text}, {"installation", Kind::Text}}},
    // Commands whose success reply is the plain one: nothing beyond the header.
    {"LOGON", 0, {}},
    {"LOGOFF", 0, {}},
    {"UPS_TEST", 0, {}},
    {"UPS_BUZZER", 0, {}},
    {"UPS_INVERTER", 0, {}},
    {"UPS_SHUTDOWN", 0, {}},
    {"UPS_RESTORE", 0, {}},
    {"UPS_SHUTDOWNRESTORE", 0, {}},
    {"UPS_RAW_COMMAND", 0, {}},
    {"UPS_RAW_TESTCHECK", 0, {}},
    {"UPS_GETFUNCTIONINFO", 0, {}},
    {"SHUTDOWN_WITH_UPS", 0, {}},
};

// A linear search of kJsonLayouts; nullptr sends json_reply to the "values" array.
const JsonLayout* find_layout(std::string_view command) {
  for (const JsonLayout& l : kJsonLayouts)
    if (l.command == command) return &l;
  return nullptr;
}

// Length of the UTF-8 sequence at s[i], 0 when it is not one.
std::size_t utf8_length(std::string_view s, std::size_t i) {
  // Lead bytes 0xc0, 0xc1 and 0xf5..0xff are refused outright. The caller must ensure i <
  // s.size().
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  std::size_t n = 0;
  unsigned min = 0;
  unsigned cp = 0;
  if (c >= 0xc2 && c <= 0xdf) {
    n = 2, cp = c & 0x1f, min = 0x80;
  } else if (c >= 0xe0 && c <= 0xef) {
    n = 3, cp = c & 0x0f, min = 0x800;
  } else if (c >= 0xf0 && c <= 0xf4) {
    n = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as not UTF-8.
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xc0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3f);
  }
  // The check rejects overlong forms, values past U+10FFFF and surrogates. For example, e0 80 80
  // decodes to 0, which is below min 0x800, so it gives 0.
  if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
  return n;
}

// A JSON number exactly as the text stands (as "%d" and "%f" print them).
bool is_json_number(std::string_view t) {
  std::size_t i = 0;
  auto digits = [&] {
    std::size_t from = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    return i > from;
  };
  if (i < t.size() && t[i] == '-') ++i;
  if (i < t.size() && t[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < t.size() && t[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == t.size();
}

// A JSON number with no fraction or exponent; "-0" counts as one.
bool is_json_integer(std::string_view t) {
  return is_json_number(t) && t.find_first_of(".eE") == std::string_view::npos;
}

// Int and Number fields are written bare only when they are valid JSON as they stand; otherwise
// they are quoted, so "27,3" becomes the string "27,3" and the object stays valid JSON. Text
// fields are converted from Shift-JIS first when opt.convert is set.
std::string json_value(const std::string& field, Kind kind, const Options& opt) {
  switch (kind) {
    case Kind::Int:
      return is_json_integer(field) ? field : json_string(field);
    case Kind::Number:
      return is_json_number(field) ? field : json_string(field);
    case Kind::Text:
      break;
  }
  return json_string(opt.convert ? sjis_to_utf8(field) : field);
}

// The header word at `index` as an integer member value (0 when missing).
std::string header_int(const std::vector<std::string>& f, std::size_t index) {
  return index < f.size() && is_json_integer(f[index]) ? f[index] : "0";
}

}  // namespace

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    char buf[8];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20) {
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (std::size_t n = utf8_length(text, i); n > 0) {
      out.append(text.substr(i, n));
      i += n;
      continue;
    } else {
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    }
    ++i;
  }
  out += '"';
  return out;
}

// Words are separated by spaces, tabs, CR or LF, so "UNIXCLIENT 1 UPS_GET_STRING [9]" gives
// "UPS_GET_STRING". Fewer than three words give an empty string.
std::string request_command(std::string_view request) {
  constexpr std::string_view kBlanks = " \t\r\n";
  std::size_t pos = 0;
  for (int word = 0; word < 3; ++word) {
    std::size_t from = request.find_first_not_of(kBlanks, pos);
    if (from == std::string_view::npos) return {};
    std::size_t to = request.find_first_of(kBlanks, from);
    if (to == std::string_view::npos) to = request.size();
    if (word == 2) return std::string(request.substr(from, to - from));
    pos = to;
  }
  return {};
}

// error_code and detail are copied from split fields 1 and 2. The success flag and the error name
// come from reply_ok and reply_error_code. Values are added only for a success reply.
std::string json_reply(std::string_view command, std::string_view reply, const Options& opt) {
  std::vector<std::string> f = split_reply(reply);
  const bool ok = reply_ok(reply);
  const int code = reply_error_code(reply);
  std::string out = "{\"command\":" + json_string(command);
  out += ok ? ",\"success\":true" : ",\"success\":false";
  out += ",\"error_code\":" + header_int(f, 1);
  out += ",\"error\":";
  out += ok ? std::string("null") : json_string(error_name(code));
  out += ",\"detail\":" + header_int(f, 2);
  if (ok) {
    if (const JsonLayout* layout = find_layout(command)) {
      for (std::size_t i = 0; i < layout->count; ++i) {
        std::size_t at = kHeaderFields + i;
        out += ',' + json_string(layout->fields[i].name) + ':';
        // A reply shorter than its layout gives null for each missing member.
        out += at < f.size() ? json_value(f[at], layout->fields[i].kind, opt) : "null";
      }
    } else {
      // The values of an unlisted command are all written as strings, since their kinds are
      // unknown.
      out += ",\"values\":[";
      for (std::size_t i = kHeaderFields; i < f.size(); ++i) {
        if (i > kHeaderFields) out += ',';
        out += json_value(f[i], Kind::Text, opt);
      }
      out += ']';
    }
  }
  out += '}';
  return out;
}

// error_code and detail are null rather than numbers, which tells a script that no daemon reply
// was seen.
std::string json_no_reply(std::string_view command, std::string_view reason) {
  return "{\"command\":" + json_string(command) +
         ",\"success\":false,\"error_code\":null,\"error\":\"NO_REPLY\",\"detail\":null,\"reason\":" +
         json_string(reason) + "}";
}

// The header is fixed to that of a success, because callers build this object only once the whole
// transfer worked.
std::string json_transfer(std::string_view command, std::string_view name, std::size_t bytes,
                          std::string_view file) {
  return "{\"command\":" + json_string(command) +
         ",\"success\":true,\"error_code\":0,\"error\":null,\"detail\":0,\"name\":" + json_string(name) +
         ",\"bytes\":" + std::to_string(bytes) + ",\"file\":" + json_string(file) + "}";
}

// Flushed right away, so a reader on a pipe gets each object as soon as it is complete.
void print_json(const std::string& object) {
  std::fwrite(object.data(), 1, object.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace pelcli
