// Model database reader: positional field parsers, record line parsers and
// the database calls on top of the profile library.
#include "upstools/upsdb.h"

#include <locale.h>
#include <stdlib.h>

#include <charconv>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tovalu/xbounded.h"
#include "tovalu/xconfig.h"
#include "tovalu/xstring.h"

namespace {

using tovalu::copy_bounded;

constexpr const char* kSep = "|";
constexpr std::size_t kFieldChars = kUpsDbFieldMax - 1;  // characters of one raw field
constexpr int kProfileModeReadCoded = 3;
constexpr std::size_t kValueMax = 1024;  // value buffer of the profile library, zero byte included

constexpr const char* kTopicCustom = "CUSTOM";
constexpr const char* kTopicVendor = "VENDOR";
constexpr const char* kTopicModels = "UPS";
constexpr const char* kTopicVariables = "VARIABLEN";
constexpr const char* kTopicFunctions = "FUNCTIONS";
constexpr const char* kTopicSharedMain = "SHARED_MAIN";
constexpr const char* kTopicSharedLib = "SHARED_LIB";
constexpr const char* kKeyVersion = "Version";
constexpr const char* kKeyFileDate = "FileDate";
constexpr const char* kKeyOemId = "OemId";
constexpr const char* kKeyOEMID = "OEMID";
constexpr const char* kRecordKeyPrefix = "@$tmp_key$@";
constexpr const char* kEventMainSuffix = "_MAIN";
constexpr const char* kEventLibSuffix = "_LIB";
constexpr const char* kEventAlways = "ALWAYS";
constexpr const char* kEventQExec = "QEXEC";
constexpr int kExecKindQExec = 2;
constexpr int kExecKindOther = 1;

// Minimum positions of each record kind; shorter lines are rejected unread.
constexpr int kMinModel = 14;
constexpr int kMinPollEntry = 2;
constexpr int kMinVitalData = 1;
constexpr int kMinGetInfo = 1;
constexpr int kGetInfoWithText = 2;  // the text is read only from lines of exactly this many positions
constexpr int kMinVarInfo = 4;
constexpr int kMinEvent = 4;
constexpr int kMinCstmValue = 2;
constexpr int kMinFunction = 5;
constexpr int kMinFunctionParam = 4;

// ---- Fields ---------------------------------------------------------------------

// Raw text of field `pos`, cut to kFieldChars; false when the line has no such field.
bool raw_field(int pos, const char* line, const char* sep, std::string_view& out) {
  // A null or empty line has no fields at all, so even position 0 is reported missing; the same
  // rule makes PCountPositions return 0 for it.
  if (line == nullptr || sep == nullptr || pos < 0 || *line == '\0') return false;
  std::string_view text(line);
  std::string_view s(sep);
  std::size_t start = 0;
  // With an empty separator the whole line is position 0 and every other position is missing,
  // which matches PCountPositions returning 1 in that case.
  if (s.empty()) {
    if (pos != 0) return false;
    out = text.substr(0, kFieldChars);
    return true;
  }
  // Skips `pos` separators from the left. For "A|B|C", pos 2 starts just after the second '|' and
  // yields "C"; pos 3 fails on the third find and returns false.
  for (int i = 0; i < pos; ++i) {
    std::size_t hit = text.find(s, start);
    if (hit == std::string_view::npos) return false;
    start = hit + s.size();
  }
  std::size_t end = text.find(s, start);
  if (end == std::string_view::npos) end = text.size();
  // The last field runs to the end of the line. The cut to kFieldChars happens only after the
  // field has been located, so a long field never shifts the positions of later fields.
  out = text.substr(start, end - start).substr(0, kFieldChars);
  return true;
}

// Trimmed field: blanks and one enclosing quote at each end removed. False
// for a missing field (empty, blanks only, or a lone quote).
bool trimmed_field(int pos, const char* line, const char* sep, std::string_view& out) {
  std::string_view v;
  if (!raw_field(pos, line, sep, v)) return false;
  std::size_t b = 0;
  while (b < v.size() && v[b] == ' ') ++b;
  // Only one quote is taken off at each end, and only outside the blanks. `  "ab"  ` gives ab,
  // while `" a "` gives " a " with its inner blanks kept.
  if (b < v.size() && v[b] == '"') ++b;
  std::size_t e = v.size();
  while (e > b && v[e - 1] == ' ') --e;
  // Reached when the field is blanks only or a lone quote.
  if (e == b) return false;
  // `""` ends here with an empty view and still returns true, so a quoted empty field counts as
  // present while a blank field does not.
  if (v[e - 1] == '"') --e;
  out = v.substr(b, e - b);
  return true;
}

bool field(int pos, const char* line, std::string_view& out) { return trimmed_field(pos, line, kSep, out); }

// Like atol: white space first, an optional sign, digits up to the first
// non-digit; the value wraps to 32 bits.
std::uint32_t decimal_value(std::string_view v) {
  std::size_t i = 0;
  while (i < v.size() && (v[i] == ' ' || (v[i] >= '\t' && v[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < v.size() && (v[i] == '+' || v[i] == '-')) {
    negative = v[i] == '-';
    ++i;
  }
  std::uint32_t acc = 0;
  // Unsigned arithmetic wraps instead of overflowing: "4294967297" gives 1. Digits stop at the
  // first other character, so "12V" gives 12 and "V12" gives 0.
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) acc = acc * 10u + static_cast<std::uint32_t>(v[i] - '0');
  // Negation also works modulo 2^32. "-1" yields 0xFFFFFFFF, which the signed casts in the callers
  // turn back into -1.
  return negative ? 0u - acc : acc;
}

unsigned hex_digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  // Any other character reads as digit 0, so "0x1G" becomes 0x10 in PGetHexToLongFromPosition.
  return 0;
}

bool has_hex_prefix(std::string_view v) { return v.size() >= 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X'); }

// The "C" locale, made once; numbers in the database never follow the user's locale.
locale_t c_locale() {
  // A function-local static is created on the first call, and its initialisation is thread-safe
  // since C++11. It is never freed. If newlocale fails, the null object is kept for the life of
  // the process, and every later call takes the fallback in double_value.
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

double double_value(std::string_view v) {
  char buf[kUpsDbFieldMax];
  // strtod_l needs a zero-terminated string. Views from field are already cut to kFieldChars, so
  // they fit this kUpsDbFieldMax buffer together with its zero byte.
  copy_bounded(buf, v);
  if (locale_t loc = c_locale()) return strtod_l(buf, nullptr, loc);
  // No locale object: from_chars is locale-independent too (no leading '+').
  const char* p = buf;
  if (*p == '+') ++p;
  double d = 0.0;
  // The result of from_chars is ignored. Text that does not start with a number leaves d at 0.0,
  // and "2.5V" gives 2.5.
  std::from_chars(p, buf + std::strlen(buf), d);
  return d;
}

// Folds only ASCII letters, whatever the locale. Texts of different lengths never match.
bool equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

template <std::size_t N>
int get_text(int pos, const char* line, char (&dst)[N]) {
  return PGetStringFromPosition(pos, line, dst, N, kSep);
}

}  // namespace

// ---- Positional field parsers --------------------------------------------------------

int PCountPositions(const char* line, const char* sep) {
  if (line == nullptr || sep == nullptr || *line == '\0') return 0;
  std::string_view text(line);
  std::string_view s(sep);
  if (s.empty()) return 1;
  int count = 1;
  // Positions are separators plus one. "a|b|" has 3 positions, and the last of them is empty.
  for (std::size_t at = text.find(s); at != std::string_view::npos; at = text.find(s, at + s.size())) ++count;
  return count;
}

int PGetStringFromPosition(int pos, const char* line, char* dst, std::size_t size, const char* sep) {
  if (dst == nullptr || size == 0) return 0;
  std::string_view v;
  if (!trimmed_field(pos, line, sep, v)) return 0;
  // dst is zero-filled only once the field is found. On a missing field it is left as it was,
  // which is why the record parsers clear their records first.
  std::memset(dst, 0, size);
  copy_bounded(dst, size, v);
  return 1;
}

int PGetCharFromPosition(int pos, const char* line, char* c) {
  std::string_view v;
  if (c == nullptr || !field(pos, line, v)) return 0;
  *c = v.empty() ? '\0' : v[0];
  return 1;
}

int PGetBinFromPosition(int pos, const char* line, unsigned char* bytes) {
  // Same as the overload below, with kUpsDbBinMax as the capacity of `bytes`.
  return PGetBinFromPosition(pos, line, bytes, kUpsDbBinMax);
}

int PGetBinFromPosition(int pos, const char* line, unsigned char* bytes, std::size_t size) {
  std::string_view v;
  if (bytes == nullptr || !field(pos, line, v) || !has_hex_prefix(v)) return 0;
  // Digits after "0x" are taken in pairs. "0x1A2B" (size 6) gives n = 2 and bytes 0x1A, 0x2B.
  // "0x1A2" (size 5) gives n = 1 and only 0x1A.
  std::size_t n = v.size() / 2 - 1;  // a last odd digit has no pair and is left out
  // "0x" or "0x1" gives no pair, and more bytes than `size` is also refused. Either way the result
  // is 0 and `bytes` is not written.
  if (n == 0 || n > size) return 0;
  for (std::size_t i = 0; i < n; ++i)
    bytes[i] = static_cast<unsigned char>(hex_digit(v[2 + 2 * i]) << 4 | hex_digit(v[3 + 2 * i]));
  return static_cast<int>(n);
}

int PGetLongFromPosition(int pos, const char* line, std::int32_t* value) {
  std::string_view v;
  if (value == nullptr || !field(pos, line, v)) return 0;
  *value = static_cast<std::int32_t>(decimal_value(v));
  return 1;
}

int PGetIntFromPosition(int pos, const char* line, int* value) {
  std::string_view v;
  if (value == nullptr || !field(pos, line, v)) return 0;
  *value = static_cast<int>(static_cast<std::int32_t>(decimal_value(v)));
  return 1;
}

int PGetShortFromPosition(int pos, const char* line, std::int16_t* value) {
  std::string_view v;
  if (value == nullptr || !field(pos, line, v)) return 0;
  *value = static_cast<std::int16_t>(decimal_value(v) & 0xFFFFu);
  return 1;
}

int PGetDoubleFromPosition(int pos, const char* line, double* value) {
  std::string_view v;
  if (value == nullptr || !field(pos, line, v)) return 0;
  *value = double_value(v);
  return 1;
}

int PGetHexToLongFromPosition(int pos, const char* line, std::int32_t* value) {
  std::string_view v;
  // The 0x prefix is required here, so a plain decimal "31" is rejected rather than read.
  if (value == nullptr || !field(pos, line, v) || !has_hex_prefix(v)) return 0;
  std::uint32_t acc = 0;
  // Each digit shifts in four bits: "0x1F" gives 31. With more than eight digits only the last
  // eight count, and "0x" alone gives 0 with success.
  for (std::size_t i = 2; i < v.size(); ++i) acc = acc << 4 | hex_digit(v[i]);
  *value = static_cast<std::int32_t>(acc);
  return 1;
}

// ---- Record line parsers ----------------------------------------------------------------
// Each clears the record, rejects a line with too few positions, then reads
// every field it can; the result is 1 only when all required fields were read.

namespace upsdb {

// Layout: name 0, baud rate 1, parity character 2, data bits 3, stop bits 4, hex type 5, cable 6,
// maximum load 7, hold time 8, recharge time 9, and four ratings at 10 to 13.
int parse_model(const char* line, UpsDbModel* rec) {
  if (rec == nullptr) return 0;
  *rec = UpsDbModel{};
  if (PCountPositions(line, kSep) < kMinModel) return 0;
  get_text(0, line, rec->name);  // the name takes no part in the result
  int ok = 1;
  ok &= PGetLongFromPosition(1, line, &rec->baud_rate);
  char parity = 0;
  if (PGetCharFromPosition(2, line, &parity)) {
    // Stores the character's code through unsigned char, so codes above 127 stay positive; 'N' is
    // stored as 78.
    rec->parity = static_cast<std::int16_t>(static_cast<unsigned char>(parity));
  } else {
    ok = 0;
  }
  ok &= PGetShortFromPosition(3, line, &rec->data_bits);
  ok &= PGetShortFromPosition(4, line, &rec->stop_bits);
  std::int32_t type = 0;
  if (PGetHexToLongFromPosition(5, line, &type)) {
    // Only the low 16 bits are kept: "0x12345" gives 0x2345.
    rec->type_code = static_cast<std::int16_t>(static_cast<std::uint32_t>(type) & 0xFFFFu);
  } else {
    ok = 0;
  }
  ok &= PGetShortFromPosition(6, line, &rec->cable_type);
  if (PGetDoubleFromPosition(7, line, &rec->max_load_va)) {
    // The actual load starts equal to the maximum load read from the line.
    rec->act_load_va = rec->max_load_va;
  } else {
    ok = 0;
  }
  ok &= PGetDoubleFromPosition(8, line, &rec->hold_time_min);
  ok &= PGetDoubleFromPosition(9, line, &rec->recharge_time_h);
  // Each rating is read even after an earlier one failed. Any missing rating still makes the
  // result 0.
  for (int i = 0; i < 4; ++i) ok &= PGetDoubleFromPosition(10 + i, line, &rec->rating[i]);
  return ok;
}

int parse_poll_entry(const char* line, UpsDbPollEntry* rec) {
  if (rec == nullptr) return 0;
  *rec = UpsDbPollEntry{};
  if (PCountPositions(line, kSep) < kMinPollEntry) return 0;
  // Both the command at 0 and the count at 1 must be read for a result of 1.
  int ok = PGetLongFromPosition(0, line, &rec->command);
  ok &= PGetShortFromPosition(1, line, &rec->count);
  return ok;
}

int parse_vital_data(const char* line, UpsDbVitalData* rec) {
  if (rec == nullptr) return 0;
  *rec = UpsDbVitalData{};
  if (PCountPositions(line, kSep) < kMinVitalData) return 0;
  return PGetLongFromPosition(0, line, &rec->var_id);
}

int parse_get_info(const char* line, UpsDbGetInfo* rec) {
  if (rec == nullptr) return 0;
  *rec = UpsDbGetInfo{};
  int positions = PCountPositions(line, kSep);
  if (positions < kMinGetInfo) return 0;
  // The result depends only on var_id, so a line without text still succeeds.
  int ok = PGetLongFromPosition(0, line, &rec->var_id);
  if (positions == kGetInfoWithText) get_text(1, line, rec->text);  // optional text
  return ok;
}

int parse_var_info(const char* line, UpsDbVarInfo* rec) {
  if (rec == nullptr) return 0;
  *rec = UpsDbVarInfo{};
  if (PCountPositions(line, kSep) < kMinVarInfo) return 0;
  int ok = PGetLongFromPosition(0, line, &rec->var_id);
  ok &= get_text(1, line, rec->name);
  ok &= get_text(2, line, rec->text);
  ok &= get_text(3, line, rec->type_name);
  // The count at position 4 is also needed for a result of 1.
  ok &= PGetShortFromPosition(4, line, &rec->count);
  return ok;
}

int parse_event(const char* line, UpsDbEvent* rec) {
  if (rec == nullptr) return 0;
  *rec = UpsDbEvent{};
  if (PCountPositions(line, kSep) < kMinEvent) return 0;
  int ok = PGetLongFromPosition(0, line, &rec->number);
  ok &= get_text(1, line, rec->text1);
  ok &= get_text(2, line, rec->text2);
  ok &= get_text(3, line, rec->text3);
  ok &= get_text(4, line, rec->text4);
  ok &= get_text(5, line, rec->text5);
  ok &= get_text(6, line, rec->flag_text);
  // An exact, case-sensitive compare: "ALWAYS" sets always to 1, while "always" or " ALWAYS"
  // inside quotes with other text gives 0.
  rec->always = std::strcmp(rec->flag_text, kEventAlways) == 0 ? 1 : 0;
  ok &= PGetLongFromPosition(7, line, &rec->value);
  // The execution kind is optional: a missing position 8 means QEXEC.
  if (get_text(8, line, rec->exec_text)) {
    // Any other text, lower-case "qexec" included, gives kExecKindOther.
    rec->exec_kind = std::strcmp(rec->exec_text, kEventQExec) == 0 ? kExecKindQExec : kExecKindOther;
  } else {
    rec->exec_kind = kExecKindQExec;
  }
  return ok;
}

int parse_cstm_value(const char* line, UpsDbCstmValue* rec) {
  if (rec == nullptr) return 0;
  *rec = UpsDbCstmValue{};
  if (PCountPositions(line, kSep) < kMinCstmValue) return 0;
  // Both the name and the value must be present.
  int ok = get_text(0, line, rec->name);
  ok &= get_text(1, line, rec->value);
  return ok;
}

int parse_function(const char* line, UpsDbFunction* rec) {
  if (rec == nullptr) return 0;
  *rec = UpsDbFunction{};
  if (PCountPositions(line, kSep) < kMinFunction) return 0;
  // text keeps the whole position-0 text, while name gets a copy that is later split at '('.
  int ok = get_text(0, line, rec->text);
  copy_bounded(rec->name, rec->text);
  ok &= get_text(1, line, rec->text1);
  ok &= get_text(2, line, rec->text2);
  ok &= get_text(3, line, rec->text3);
  ok &= PGetLongFromPosition(3, line, &rec->param_count);
  // On failure this returns before splitting, so name then still holds the whole position-0 text.
  if (!ok) return 0;
  // Example: "Set(a,b)" with a count of 2 gives name "Set" and params "a,b". "Run()" with a count
  // of 0 gives name "Run" and params ",". Text without '(' keeps the whole text as name and leaves
  // params empty.
  char* open = std::strchr(rec->name, '(');
  if (open == nullptr) return 1;
  *open = '\0';
  // params takes everything after '('. When no ')' follows, that rest stays unchanged.
  copy_bounded(rec->params, open + 1);
  if (char* close = std::strchr(rec->params, ')')) {
    // A function without parameters keeps a trailing "," in place of ")".
    if (rec->param_count != 0) {
      *close = '\0';
    } else {
      close[0] = ',';
      close[1] = '\0';  // close lies before the terminator, so close + 1 is inside params
    }
  }
  return 1;
}

int parse_function_param(const char* line, UpsDbFunctionParam* rec) {
  if (rec == nullptr) return 0;
  *rec = UpsDbFunctionParam{};
  if (PCountPositions(line, kSep) < kMinFunctionParam) return 0;
  int ok = get_text(0, line, rec->text0);
  ok &= get_text(1, line, rec->type_name);
  ok &= get_text(2, line, rec->text2);
  ok &= get_text(3, line, rec->text3);
  return ok;
}

}  // namespace upsdb

// ---- Version texts ------------------------------------------------------------------------

int UpsBuildVersionInfoStr(char* dst, std::size_t len, const std::int32_t* numbers) {
  if (dst == nullptr || len == 0) return 0;
  // dst is emptied before the numbers check, so a failed call leaves an empty string.
  dst[0] = '\0';
  if (numbers == nullptr) return 0;
  std::string text;
  for (int i = 0; i < 4; ++i) {
    if (i) text += '.';
    text += std::to_string(numbers[i]);
  }
  copy_bounded(dst, len, text);
  return 1;
}

int UpsParseVersionInfoStr(std::int32_t* numbers, const char* text) {
  if (numbers == nullptr) return 0;
  // The numbers are cleared first, so any part that cannot be read stays 0.
  for (int i = 0; i < 4; ++i) numbers[i] = 0;
  if (text == nullptr) return 0;
  // "%d.%d.%d.%d": each number may follow white space; reading stops at the
  // first number that is not there or a missing ".".
  const char* p = text;
  for (int i = 0; i < 4; ++i) {
    if (i) {
      if (*p != '.') break;
      ++p;
    }
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    const char* start = p;
    if (*p == '+' || *p == '-') ++p;
    // Parsing stops and leaves the rest at 0. "3.1" gives {3,1,0,0} and "3.x.5" gives {3,0,0,0}.
    // Any non-null text returns 1, even "abc", which yields all zeros.
    if (*p < '0' || *p > '9') break;
    while (*p >= '0' && *p <= '9') ++p;
    // The sign is passed along with the digits, so "-2" gives -2. Values too large for 32 bits
    // wrap as decimal_value does.
    numbers[i] = static_cast<std::int32_t>(decimal_value(std::string_view(start, static_cast<std::size_t>(p - start))));
  }
  return 1;
}

int UpsIsCompatibleVersionInfo(const UpsDbVersionInfo* have, const UpsDbVersionInfo* want) {
  if (have == nullptr || want == nullptr) return 0;
  // A wanted OEM id of 0 or below accepts any database. Otherwise the ids must be equal.
  if (want->oem_id < 1) return 1;
  return have->oem_id == want->oem_id ? 1 : 0;
}

int UpsDbGetVersion() { return kUpsDbInterfaceVersion; }

std::int16_t UpsGetSectionDbOemId(const char* line) {
  std::int16_t id = 0;
  // A missing field and a field of "0" both give 0.
  if (!PGetShortFromPosition(kUpsDbPosOemId, line, &id)) return 0;
  return id;
}

// ---- The open database ---------------------------------------------------------------------

namespace {

// Everything that belongs to one open database. The file is read-only while
// open, so sections once read are kept: each section is read from the profile
// once per open, and counts, indexed reads and lookups work on the copy.
struct Database {
  // Opened by UpsOpenDb and closed by UpsCloseDb before the struct is deleted.
  XProfile* profile = nullptr;
  char path[kUpsDbPathMax] = {};
  // Keyed by the section name as passed in. unordered_map keeps element addresses stable while
  // later sections are inserted, so pointers from section_lines and section_line stay valid until
  // the database is closed.
  std::unordered_map<std::string, std::vector<std::string>> sections;
  std::vector<std::string> model_names;  // position 0 of every model line, made on the first lookup
  // A separate flag, because an empty model_names list is also a valid finished result.
  bool model_names_made = false;
  int var_count = 0;  // lines of "VARIABLEN", 0 until counted
};

// Only one database can be open at a time. This pointer is null while closed, and the public calls
// test it through is_open before touching the profile.
Database* g_db = nullptr;

// Last model found by name; kept across open and close.
struct NameCache {
  char name[kUpsDbCacheNameMax] = {};
  // The index is stored in 16 bits; find_model checks it against the current model list before
  // using it.
  std::int16_t index = 0;
};
NameCache g_name_cache;

bool is_open() { return g_db != nullptr; }

// One key of the open profile, trimmed; false when missing.
bool read_key(const char* topic, const char* key, std::string& out) {
  char buf[kValueMax] = {};
  if (!XGetPrivateProfileStringEx(g_db->profile, topic, key, buf, sizeof buf)) return false;
  // strnlen never reads past buf. The length it finds is the length of the stored value.
  out.assign(buf, ::strnlen(buf, sizeof buf));
  return true;
}

// "@$tmp_key$@%05d" of a record ordinal (0 to kUpsDbMaxRecords - 1).
std::string record_key(int ordinal) {
  std::string k = kRecordKeyPrefix;
  std::string digits = std::to_string(ordinal);
  // Pads to five digits: 7 gives "@$tmp_key$@00007". Ordinals with more digits than that are
  // written in full.
  if (digits.size() < 5) k.append(5 - digits.size(), '0');
  return k + digits;
}

// Record line `ordinal` of `topic` straight from the profile; untrimmed
// keeps the line exactly as written (tabs included).
bool read_record(const char* topic, int ordinal, std::string& out, bool untrimmed) {
  char buf[kValueMax] = {};
  std::string key = record_key(ordinal);
  // The untrimmed read is used only by UpsDbGetQCodeBySection. The cached sections always use the
  // trimmed read.
  int found = untrimmed ? XGetPrivateProfileStringNoTrimEx(g_db->profile, topic, key.c_str(), buf, sizeof buf)
                        : XGetPrivateProfileStringEx(g_db->profile, topic, key.c_str(), buf, sizeof buf);
  if (!found) return false;
  out.assign(buf, ::strnlen(buf, sizeof buf));
  return true;
}

// The record lines of a section: records 0, 1, 2 ... up to the first missing
// ordinal, read once per open.
const std::vector<std::string>* section_lines(const char* section) {
  static const std::vector<std::string> kNone;
  // A closed database or an empty section name yields a shared empty list. Counts are then 0 and
  // indexed reads fail, and nothing is cached.
  if (!is_open() || section == nullptr || *section == '\0') return &kNone;
  auto it = g_db->sections.find(section);
  if (it != g_db->sections.end()) return &it->second;
  std::vector<std::string> lines;
  std::string line;
  // Reading stops at the first missing ordinal. If records 0, 1 and 3 exist, the section has two
  // lines, and it never has more than kUpsDbMaxRecords.
  for (int n = 0; n < kUpsDbMaxRecords && read_record(section, n, line, false); ++n) lines.push_back(line);
  // The list is cached even when it is empty, so a missing section is not read again until the
  // next open.
  return &g_db->sections.emplace(section, std::move(lines)).first->second;
}

int count_section(const char* section) { return static_cast<int>(section_lines(section)->size()); }

const char* section_line(const char* section, int index) {
  const auto* lines = section_lines(section);
  // A negative or too large index yields nullptr. A returned pointer points into the cache and
  // becomes invalid after UpsCloseDb.
  if (index < 0 || static_cast<std::size_t>(index) >= lines->size()) return nullptr;
  return (*lines)[static_cast<std::size_t>(index)].c_str();
}

// Name of a model as its record holds it (cut to the record's width).
std::string model_name(const char* line) {
  char name[kUpsDbNameMax] = {};
  PGetStringFromPosition(0, line, name, sizeof name, kSep);
  return name;
}

// Names of all models as their records hold them, made once per open.
const std::vector<std::string>& model_names() {
  // Requires an open database: g_db is used without a check, and find_model tests is_open before
  // calling this.
  if (!g_db->model_names_made) {
    for (const std::string& line : *section_lines(kTopicModels)) g_db->model_names.push_back(model_name(line.c_str()));
    g_db->model_names_made = true;
  }
  return g_db->model_names;
}

// Index of the model named `name`, -1 when not found. The cache answers
// repeated lookups; its index is trusted only when the model there still
// carries that name (another database may have been opened since).
int find_model(const char* name) {
  if (!is_open() || name == nullptr || *name == '\0') return -1;
  const std::vector<std::string>& names = model_names();
  // Fast path: the cached index is used only when the asked name equals the cached name and the
  // model at that index still has the name. Otherwise a full scan follows.
  if (g_name_cache.name[0] != '\0' && xstricmp(g_name_cache.name, name) == 0) {
    auto cached = static_cast<std::size_t>(g_name_cache.index);
    if (cached < names.size() && equal_nocase(names[cached], name)) return g_name_cache.index;
  }
  // A linear scan returns the first match, so a later model with the same name, differing only in
  // ASCII case, is never found.
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (equal_nocase(names[i], name)) {
      copy_bounded(g_name_cache.name, name);
      g_name_cache.index = static_cast<std::int16_t>(i);
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Section name at `pos` of the model line of `name`; false when the model or
// the name is missing.
bool model_section(const char* name, int pos, char* section, std::size_t size) {
  int index = find_model(name);
  if (index < 0) return false;
  // Position `pos` of the model line names another section. An empty field counts as no section,
  // so counts are 0 and reads fail.
  return PGetStringFromPosition(pos, section_line(kTopicModels, index), section, size, kSep) == 1 && section[0] != '\0';
}

// Model section at `pos`, as a string; empty when not found.
std::string model_section(const char* name, int pos) {
  char section[kUpsDbSectionMax] = {};
  if (!model_section(name, pos, section, sizeof section)) return {};
  return section;
}

template <typename Rec>
int read_by_section(Rec* rec, int index, const char* section, int (*parse)(const char*, Rec*)) {
  if (rec == nullptr) return 0;
  *rec = Rec{};
  if (!is_open()) return 0;
  const char* line = section_line(section, index);
  if (line == nullptr) return 0;
  return parse(line, rec);
}

template <typename Rec>
int read_by_model(Rec* rec, int index, const char* name, int pos, int (*parse)(const char*, Rec*)) {
  if (rec == nullptr) return 0;
  *rec = Rec{};
  std::string section = model_section(name, pos);
  if (section.empty()) return 0;
  // A missing model or section gives 0 before any record is read.
  return read_by_section(rec, index, section.c_str(), parse);
}

int count_by_model(const char* name, int pos) {
  std::string section = model_section(name, pos);
  // Gives 0 for an unknown model, an empty or missing section position, and an empty section
  // alike.
  return section.empty() ? 0 : count_section(section.c_str());
}

int section_name_call(const char* name, int pos, char* section, std::size_t size) {
  if (section == nullptr || size == 0) return 0;
  // The buffer is emptied first, so every failure leaves an empty string in it.
  section[0] = '\0';
  if (!is_open()) return 0;
  char found[kUpsDbSectionMax] = {};
  if (!model_section(name, pos, found, sizeof found)) return 0;
  // The name goes through the larger `found` buffer first, so model_section's lookup does not
  // depend on the caller's size.
  copy_bounded(section, size, found);
  return 1;
}

int copy_key(const char* topic, const char* key, char* dst, std::size_t len) {
  if (dst == nullptr || len == 0 || !is_open()) return 0;
  std::string value;
  if (!read_key(topic, key, value)) return 0;
  copy_bounded(dst, len, value);
  return 1;
}

}  // namespace

int UpsOpenDb(const char* path) {
  // A second open while one is open is refused rather than replacing it; the caller must close
  // first.
  if (is_open() || path == nullptr) return 0;
  XProfile* profile = XOpenProfileEx(path, kProfileModeReadCoded);
  if (profile == nullptr) return 0;
  // Allocated only after the profile opened, so a failed open leaves is_open false.
  g_db = new Database;
  g_db->profile = profile;
  copy_bounded(g_db->path, path);
  return 1;
}

int UpsCloseDb() {
  if (!is_open()) return 0;
  // The profile is closed before the struct is freed. All cached sections, model names and the
  // variable count go with it, while g_name_cache is kept.
  XCloseProfileEx(&g_db->profile);
  delete g_db;
  g_db = nullptr;
  return 1;
}

int UpsIsOpenDb() { return is_open() ? 1 : 0; }

int UpsVersionNrDb(char* dst, std::size_t len) { return copy_key(kTopicCustom, kKeyVersion, dst, len); }

int UpsFileDateDb(char* dst, std::size_t len) { return copy_key(kTopicCustom, kKeyFileDate, dst, len); }

int UpsVersionInfoDb(UpsDbVersionInfo* info) {
  if (info == nullptr) return 0;
  *info = UpsDbVersionInfo{};
  if (!is_open()) return 0;
  std::string value;
  // Missing keys are not errors: the fields stay zero and the result is 1 as long as the database
  // is open.
  if (read_key(kTopicCustom, kKeyVersion, value)) UpsParseVersionInfoStr(info->version, value.c_str());
  if (read_key(kTopicVendor, kKeyOemId, value)) info->oem_id = static_cast<std::int32_t>(decimal_value(value));
  return 1;
}

int UpsOEMIdDb(std::int16_t* id) {
  if (id == nullptr || !is_open()) return 0;
  std::string value;
  if (!read_key(kTopicVendor, kKeyOEMID, value)) return 0;
  std::int16_t v = static_cast<std::int16_t>(decimal_value(value) & 0xFFFFu);
  *id = v == 0 ? 1 : v;
  return 1;
}

// ---- Models ---------------------------------------------------------------------------------

int UpsGetCountDb() { return is_open() ? count_section(kTopicModels) : 0; }

int UpsGetAtDb(UpsDbModel* rec, int index) {
  return read_by_section(rec, index, kTopicModels, &upsdb::parse_model);
}

int UpsFindDb(UpsDbModel* rec, const char* name) {
  if (rec == nullptr) return 0;
  *rec = UpsDbModel{};
  // The name lookup yields an index into "UPS", and the record is then parsed from that same line.
  int index = find_model(name);
  if (index < 0) return 0;
  return UpsGetAtDb(rec, index);
}

// ---- Model lists ------------------------------------------------------------------------------

int UpsGetCountDbPollEntry(const char* name) { return count_by_model(name, kUpsDbPosPollEntry); }
int UpsGetAtDbPollEntry(UpsDbPollEntry* rec, int index, const char* name) {
  return read_by_model(rec, index, name, kUpsDbPosPollEntry, &upsdb::parse_poll_entry);
}
int UpsGetSectionDbPollEntry(const char* name, char* section, std::size_t size) {
  return section_name_call(name, kUpsDbPosPollEntry, section, size);
}
int UpsDbGetPollEntryBySection(UpsDbPollEntry* rec, int index, const char* section) {
  return read_by_section(rec, index, section, &upsdb::parse_poll_entry);
}

int UpsGetCountDbVitalData(const char* name) { return count_by_model(name, kUpsDbPosVitalData); }
int UpsGetAtDbVitalData(UpsDbVitalData* rec, int index, const char* name) {
  return read_by_model(rec, index, name, kUpsDbPosVitalData, &upsdb::parse_vital_data);
}
int UpsGetSectionDbVitalData(const char* name, char* section, std::size_t size) {
  return section_name_call(name, kUpsDbPosVitalData, section, size);
}
int UpsDbGetVitalDataBySection(UpsDbVitalData* rec, int index, const char* section) {
  return read_by_section(rec, index, section, &upsdb::parse_vital_data);
}

int UpsGetCountDbGetInfo(const char* name) { return count_by_model(name, kUpsDbPosGetInfo); }
int UpsGetAtDbGetInfo(UpsDbGetInfo* rec, int index, const char* name) {
  return read_by_model(rec, index, name, kUpsDbPosGetInfo, &upsdb::parse_get_info);
}
int UpsGetSectionDbGetInfo(const char* name, char* section, std::size_t size) {
  return section_name_call(name, kUpsDbPosGetInfo, section, size);
}
int UpsDbGetInfoBySection(UpsDbGetInfo* rec, int index, const char* section) {
  return read_by_section(rec, index, section, &upsdb::parse_get_info);
}

int UpsGetCountDbEvents(const char* name) { return count_by_model(name, kUpsDbPosEvents); }
int UpsGetAtDbEvents(UpsDbEvent* rec, int index, const char* name) {
  return read_by_model(rec, index, name, kUpsDbPosEvents, &upsdb::parse_event);
}
int UpsGetSectionDbEvents(const char* name, char* section, std::size_t size) {
  return section_name_call(name, kUpsDbPosEvents, section, size);
}
int UpsDbGetEventsBySection(UpsDbEvent* rec, int index, const char* section) {
  return read_by_section(rec, index, section, &upsdb::parse_event);
}

int UpsGetCountDbCstmValue(const char* name) { return count_by_model(name, kUpsDbPosCstmValue); }
int UpsGetAtDbCstmValue(UpsDbCstmValue* rec, const char* name) {
  // Always reads record 0 of the model's custom value section, even when the count is higher.
  return read_by_model(rec, 0, name, kUpsDbPosCstmValue, &upsdb::parse_cstm_value);
}
int UpsGetSectionDbCstmValue(const char* name, char* section, std::size_t size) {
  return section_name_call(name, kUpsDbPosCstmValue, section, size);
}
int UpsDbGetCstmValueBySection(UpsDbCstmValue* rec, int index, const char* section) {
  return read_by_section(rec, index, section, &upsdb::parse_cstm_value);
}

char* UpsGetMonLayoutDb(const char* name, char* section, std::size_t size) {
  // Returns the caller's buffer on success, so the result can be used directly; returns nullptr on
  // failure.
  return section_name_call(name, kUpsDbPosMonLayout, section, size) ? section : nullptr;
}
int UpsGetSectionDbFunctionEntry(const char* name, char* section, std::size_t size) {
  return section_name_call(name, kUpsDbPosFunctionEntry, section, size);
}
int UpsGetSectionDbSavedEvents(const char* name, char* section, std::size_t size) {
  return section_name_call(name, kUpsDbPosSavedEvents, section, size);
}
int UpsGetSectionDbPollcnt(const char* name, char* section, std::size_t size) {
  return section_name_call(name, kUpsDbPosPollcnt, section, size);
}
int UpsGetSectionDbSNMP(const char* name, char* section, std::size_t size) {
  return section_name_call(name, kUpsDbPosSNMP, section, size);
}
int UpsGetSectionDbConfigConfig(const char* name, char* section, std::size_t size) {
  return section_name_call(name, kUpsDbPosConfigConfig, section, size);
}

// Counts any section by name, whether or not a model refers to it.
int UpsGetCountDbFromSection(const char* section) { return is_open() ? count_section(section) : 0; }

// ---- Variables -----------------------------------------------------------------------------------

int UpsGetCountDbVarInfo() {
  if (!is_open()) return 0;
  // The count is cached once it is non-zero. An empty section is counted again on each call from
  // the cached list, without a new profile read.
  if (g_db->var_count == 0) g_db->var_count = count_section(kTopicVariables);
  return g_db->var_count;
}

int UpsGetAtDbVarInfoFromIndex(UpsDbVarInfo* rec, int index) {
  return read_by_section(rec, index, kTopicVariables, &upsdb::parse_var_info);
}

int UpsGetAtDbVarInfoFromVarID(UpsDbVarInfo* rec, std::int32_t id) {
  if (rec == nullptr) return 0;
  *rec = UpsDbVarInfo{};
  if (!is_open()) return 0;
  // The first line whose position 0 holds `id` wins; lines without a readable id are skipped.
  for (const std::string& line : *section_lines(kTopicVariables)) {
    std::int32_t line_id = 0;
    if (PGetLongFromPosition(0, line.c_str(), &line_id) && line_id == id) return upsdb::parse_var_info(line.c_str(), rec);
  }
  return 0;
}

int UpsGetAtDbVarInfoFromVarName(UpsDbVarInfo* rec, const char* name) {
  if (rec == nullptr) return 0;
  *rec = UpsDbVarInfo{};
  if (!is_open() || name == nullptr) return 0;
  for (const std::string& line : *section_lines(kTopicVariables)) {
    char line_name[kUpsDbTextMax] = {};
    // Position 1 of each line holds the variable name, compared with xstricmp. The first match is
    // parsed in full.
    if (get_text(1, line.c_str(), line_name) && xstricmp(line_name, name) == 0)
      return upsdb::parse_var_info(line.c_str(), rec);
  }
  return 0;
}

int UpsGetAtDbVDVarInfo(UpsDbVarInfo* rec, int index, const char* model) {
  if (rec == nullptr) return 0;
  *rec = UpsDbVarInfo{};
  UpsDbVitalData entry;
  // Two steps: the model's vital-data record at `index` gives a variable id, and that id is then
  // looked up in "VARIABLEN". If either step fails, the result is 0.
  if (!UpsGetAtDbVitalData(&entry, index, model)) return 0;
  return UpsGetAtDbVarInfoFromVarID(rec, entry.var_id);
}

int UpsGetAtDbGIVarInfo(UpsDbVarInfo* rec, int index, const char* model) {
  if (rec == nullptr) return 0;
  *rec = UpsDbVarInfo{};
  UpsDbGetInfo entry;
  if (!UpsGetAtDbGetInfo(&entry, index, model)) return 0;
  return UpsGetAtDbVarInfoFromVarID(rec, entry.var_id);
}

// ---- Functions ----------------------------------------------------------------------------------------

int UpsGetCountDbFunction(const char* section) {
  if (!is_open()) return 0;
  // Shared "FUNCTIONS" lines are numbered first and the model's own section follows, matching the
  // indexes UpsDbGetFunction accepts.
  int count = count_section(kTopicFunctions);
  if (section != nullptr && *section != '\0') count += count_section(section);
  return count;
}

int UpsDbGetFunction(UpsDbFunction* rec, int index, const char* section) {
  if (rec == nullptr) return 0;
  *rec = UpsDbFunction{};
  if (!is_open() || index < 0) return 0;
  int shared = count_section(kTopicFunctions);
  // With 3 shared functions, index 2 comes from "FUNCTIONS" and index 4 is record 1 of `section`.
  if (index < shared) return read_by_section(rec, index, kTopicFunctions, &upsdb::parse_function);
  if (section == nullptr || *section == '\0') return 0;
  return read_by_section(rec, index - shared, section, &upsdb::parse_function);
}

int UpsGetCountDbParam(const char* section) { return is_open() ? count_section(section) : 0; }

int UpsDbGetFunctionParam(UpsDbFunctionParam* rec, const char* section, int index) {
  return read_by_section(rec, index, section, &upsdb::parse_function_param);
}

// ---- Code sections ----------------------------------------------------------------------------------------

int UpsDbGetQCodeBySection(char* buf, std::size_t size, const char* section) {
  if (buf == nullptr || size == 0) return 0;
  buf[0] = '\0';
  if (!is_open() || section == nullptr || *section == '\0') return 0;
  std::size_t used = 0;
  int lines = 0;
  std::string line;
  // Reads the profile directly on each call, untrimmed and uncached, so indentation and tabs are
  // kept. Each line gets a '\n' appended.
  for (int n = 0; n < kUpsDbMaxRecords && read_record(section, n, line, true); ++n) {
    ++lines;
    line += '\n';
    used += copy_bounded(buf + used, size - used, line);
    // Stops once only the zero byte's room is left in buf.
    if (used + 1 >= size) break;  // full: further lines could only be cut away
  }
  // Returns 1 if any line was read, even when the text was cut. It returns 0, with buf empty, when
  // the section has no record 0.
  return lines > 0 ? 1 : 0;
}

int UpsDbGetSharedMainQCode(char* buf, std::size_t size) { return UpsDbGetQCodeBySection(buf, size, kTopicSharedMain); }
int UpsDbGetSharedLibQCode(char* buf, std::size_t size) { return UpsDbGetQCodeBySection(buf, size, kTopicSharedLib); }

int UpsDbGetEventMainQCode(char* buf, std::size_t size, const char* event) {
  // A null event passes a null section, which empties buf and returns 0.
  if (event == nullptr) return UpsDbGetQCodeBySection(buf, size, nullptr);
  // The event name plus "_MAIN" forms the section name: "X" becomes "X_MAIN".
  std::string section = std::string(event) + kEventMainSuffix;
  return UpsDbGetQCodeBySection(buf, size, section.c_str());
}

int UpsDbGetEventLibQCode(char* buf, std::size_t size, const char* event) {
  if (event == nullptr) return UpsDbGetQCodeBySection(buf, size, nullptr);
  // The event name plus "_LIB" forms the section name: "X" becomes "X_LIB".
  std::string section = std::string(event) + kEventLibSuffix;
  return UpsDbGetQCodeBySection(buf, size, section.c_str());
}
