/*
 * Turns ups.cfg value texts into settings through the kKeys table. find_key and key look up a row.
 * The to_* converters take the value text, or the default when number_text finds the value null or
 * not starting a number, and parse it with hand-written integer code and std::from_chars, so the
 * locale plays no part and out-of-range numbers clamp. Each Reader getter fetches the raw text
 * from the open profile, asserts through checked that the key has a form the getter serves, and
 * passes text and default to one converter.
 */
#include "upstools/upscfg.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <string_view>

#include "tovalu/xassert.h"

namespace upscfg {

namespace {

constexpr const char* kSrc = "upstools/upscfg";

// A number form reads the value when it starts with a sign or digit; the empty
// value counts as one and reads as 0.
bool starts_number(const char* s) { return s && (*s == '\0' || std::strchr("+-0123456789", *s) != nullptr); }

// Leading decimal number (sign, digits), clamped to [lo, hi]; 0 without digits.
long long leading_integer(const char* s, long long lo, long long hi) {
  bool neg = false;
  if (*s == '+' || *s == '-') neg = *s++ == '-';
  // For a negative number the limit is the magnitude of lo, computed as -(lo + 1) + 1 so that it
  // cannot overflow; for INT_MIN it is 2,147,483,648.
  const unsigned long long limit =
      neg ? static_cast<unsigned long long>(-(lo + 1)) + 1u : static_cast<unsigned long long>(hi);
  unsigned long long v = 0;
  for (; *s >= '0' && *s <= '9'; ++s) {
    auto d = static_cast<unsigned long long>(*s - '0');
    // v * 10 + d exceeds limit exactly when v > (limit - d) / 10, so a number that is too long
    // returns the bound, e.g. "99999999999" gives INT_MAX.
    if (v > (limit - d) / 10) return neg ? lo : hi;
    v = v * 10 + d;
  }
  if (!neg) return static_cast<long long>(v);
  // A magnitude equal to limit is lo itself, whose negation may not fit long long (LONG_MIN), so
  // lo is returned directly.
  return v == limit ? lo : -static_cast<long long>(v);
}

// Leading floating-point number in the "C" form, whatever the locale; 0 without one.
double leading_real(const char* s) {
  bool neg = false;
  if (*s == '+' || *s == '-') neg = *s++ == '-';
  // A second sign, as in "+-1", reads as 0; the sign is taken here because from_chars rejects a
  // leading '+'.
  if (*s == '+' || *s == '-') return 0.0;
  double v = 0.0;
  std::string_view rest(s);
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), v);
  if (ec == std::errc::invalid_argument) return 0.0;
  if (ec == std::errc::result_out_of_range) {
    // Too small a number reads as 0, too large a one as infinity (clamped later).
    std::string_view text(rest.data(), static_cast<std::size_t>(end - rest.data()));
    // end marks the matched text, so an exponent with "e-" means underflow and reads as 0
    // ("1e-999"), while "1e999" reads as infinity.
    v = (text.find("e-") != std::string_view::npos || text.find("E-") != std::string_view::npos) ? 0.0
                                                                                                 : HUGE_VAL;
  }
  return neg ? -v : v;
}

int clamp_to_int(double v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
  // For example -2.7 gives -2; NaN and values beyond int have already been handled above.
  return static_cast<int>(v);  // truncates toward zero
}

// The text a number form reads: the value when it starts a number, else the default.
const char* number_text(const char* value, const char* def) {
  // A null value (missing key) and a value such as "abc" both take the default; "" counts as a
  // number and reads as 0.
  if (starts_number(value)) return value;
  return def ? def : "";
}

std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return u;
}

const Key& checked(const char* name, std::initializer_list<Form> forms, const char* op) {
  const Key& k = key(name);
  bool ok = false;
  for (Form f : forms) ok = ok || k.form == f;
  XASSERT(ok, kSrc, op);
  return k;
}

}  // namespace

const Key* find_key(const char* name) {
  if (!name) return nullptr;
  // The linear scan returns the first match, so DataLoggingRate resolves to its Long row and its
  // second row is never found by name.
  for (const Key& k : kKeys) {
    if (std::strcmp(k.name, name) == 0) return &k;
  }
  return nullptr;
}

const Key& key(const char* name) {
  const Key* k = find_key(name);
  XASSERT(k != nullptr, kSrc, "key");
  return *k;
}

// ---- Converters ----------------------------------------------------------------------

int to_int(const char* value, const char* def) {
  return static_cast<int>(leading_integer(number_text(value, def), INT_MIN, INT_MAX));
}

long to_long(const char* value, const char* def) {
  return static_cast<long>(leading_integer(number_text(value, def), LONG_MIN, LONG_MAX));
}

double to_real(const char* value, const char* def) { return leading_real(number_text(value, def)); }

int to_real_int(const char* value, const char* def) { return clamp_to_int(to_real(value, def)); }

bool to_yes(const char* value, const char* def) {
  const char* s = value ? value : (def ? def : "");
  // Only an exact "YES" in any case counts; an empty but present value gives false and does not
  // fall back to def.
  return upper(s) == "YES";
}

int to_net_role(const char* value, const char* def) {
  const std::string u = upper(value ? value : (def ? def : ""));
  if (u == "SLAVE") return kRoleSlave;
  if (u == "MASTER") return kRoleMaster;
  return kRoleNone;
}

int to_tenths(const char* value, const char* def) {
  // A present value that is not a number gives 700 whatever def is; only a missing value uses def.
  // For example, "2.5" gives 25.
  if (value && !starts_number(value)) return kFixedDownTimeBadValue;
  return clamp_to_int(to_real(value, def) * 10.0);
}

std::string to_text(const char* value, const char* def, std::size_t size) {
  std::string_view s = value ? value : (def ? def : "");
  const std::size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  // Only spaces are trimmed; the result is cut to size - 1 bytes (size 11 keeps "01.01.2001"), and
  // size 0 means no cut.
  s = s.substr(b, s.find_last_not_of(' ') - b + 1);
  if (size > 0 && s.size() > size - 1) s = s.substr(0, size - 1);
  return std::string(s);
}

std::string to_password(const char* value, const char* def, std::size_t size) {
  if (value && std::strcmp(value, " ") == 0) return {};
  return to_text(value, def, size);
}

// ---- Reader ---------------------------------------------------------------------------

Reader::Reader(const char* path) { profile_ = XOpenProfileEx(path, 1); }

Reader::~Reader() { XCloseProfileEx(&profile_); }

std::optional<std::string> Reader::raw(const char* name) const {
  if (!profile_ || !name) return std::nullopt;
  char buf[kXMaxCfgBuf];
  // Lookups go under kXTmpTopic, since ups.cfg has no topic lines; a failed lookup gives nullopt,
  // as a missing file or null name does above.
  if (!XGetPrivateProfileStringEx(profile_, kXTmpTopic, name, buf, sizeof buf)) return std::nullopt;
  return std::string(buf);
}

std::string Reader::value_text(const char* name) const {
  const Key& k = key(name);
  auto v = raw(name);
  return v ? *v : std::string(k.def);
}

std::string Reader::text(const char* name, const char* def) const {
  const Key& k = checked(name, {Form::Text, Form::Password}, "Reader::text");
  auto v = raw(name);
  const char* d = def ? def : k.def;
  return k.form == Form::Password ? to_password(v ? v->c_str() : nullptr, d, k.size)
                                  : to_text(v ? v->c_str() : nullptr, d, k.size);
}

int Reader::get_int(const char* name, const char* def) const {
  // Counter keys are accepted here too, so get_int gives their default when the key is absent,
  // unlike counter.
  const Key& k = checked(name, {Form::Int, Form::Long, Form::Counter}, "Reader::get_int");
  auto v = raw(name);
  return to_int(v ? v->c_str() : nullptr, def ? def : k.def);
}

long Reader::get_long(const char* name, const char* def) const {
  const Key& k = checked(name, {Form::Int, Form::Long}, "Reader::get_long");
  auto v = raw(name);
  return to_long(v ? v->c_str() : nullptr, def ? def : k.def);
}

int Reader::real_int(const char* name, const char* def) const {
  const Key& k = checked(name, {Form::RealInt, Form::Temperature}, "Reader::real_int");
  auto v = raw(name);
  return to_real_int(v ? v->c_str() : nullptr, def ? def : k.def);
}

bool Reader::yes(const char* name, const char* def) const {
  const Key& k = checked(name, {Form::YesNo}, "Reader::yes");
  auto v = raw(name);
  return to_yes(v ? v->c_str() : nullptr, def ? def : k.def);
}

int Reader::net_role(const char* def) const {
  const Key& k = checked(NetTyp, {Form::NetRole}, "Reader::net_role");
  auto v = raw(NetTyp);
  return to_net_role(v ? v->c_str() : nullptr, def ? def : k.def);
}

int Reader::fixed_down_time(const char* def) const {
  const Key& k = checked(FixedDownTime, {Form::Tenths}, "Reader::fixed_down_time");
  auto v = raw(FixedDownTime);
  return to_tenths(v ? v->c_str() : nullptr, def ? def : k.def);
}

std::optional<int> Reader::counter(const char* name) const {
  const Key& k = checked(name, {Form::Counter}, "Reader::counter");
  auto v = raw(name);
  if (!v) return std::nullopt;
  // An absent key gives nullopt and not the default; a present value that is no number still falls
  // back to the table's def.
  return to_int(v->c_str(), k.def);
}

std::string Reader::password(const char* def) const { return text(PASSWORD, def); }

}  // namespace upscfg
