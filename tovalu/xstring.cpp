/*
 * Supplies C-string helpers: token splitting, bounded copies and fixed-width fields,
 * case-insensitive comparison, trimming, padding and integer-to-text conversion. A null text is
 * read as the empty string throughout, through or_empty. numtoken, token and ctoken follow the
 * same scanning rules: collapsing_token merges runs of separators, and positional_token counts
 * every separator. Token text reaches the caller's buffer through tovalu::copy_bounded with the
 * buffer size.
 */
#include "tovalu/xstring.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "tovalu/xassert.h"
#include "tovalu/xbounded.h"

namespace {

constexpr const char* kSource = "tovalu/xstring";
constexpr std::size_t kPadTextMax = 255;  // characters of the text strpad keeps

const char* or_empty(const char* s) { return s ? s : ""; }

// Bytes of `text` from `pos` that start with `sep` (sep non-empty).
bool sep_at(const char* pos, const char* sep, std::size_t seplen) {
  return std::strncmp(pos, sep, seplen) == 0;
}

// Finds token n of the collapsing split; empty view when there is none.
std::string_view collapsing_token(const char* text, const char* sep, int n) {
  text = or_empty(text);
  if (n < 1 || *text == '\0') return {};
  std::size_t seplen = sep ? std::strlen(sep) : 0;
  if (seplen == 0) return n == 1 ? std::string_view(text) : std::string_view();
  const char* p = text;
  // Leading, trailing and repeated separators yield no tokens. For ",,a,,b," with sep ",", token 1
  // is "a", token 2 is "b" and token 3 is none.
  for (int i = 1;; ++i) {
    while (*p && sep_at(p, sep, seplen)) p += seplen;
    if (*p == '\0') return {};
    const char* start = p;
    while (*p && !sep_at(p, sep, seplen)) ++p;
    if (i == n) return {start, static_cast<std::size_t>(p - start)};
  }
}

// Every separator counts, so empty tokens exist. For "a,,b" with sep ",", n = 2 gives the empty
// text between the commas and n = 3 gives "b". A missing token and an empty one both come back as
// an empty view.
std::string_view positional_token(const char* text, const char* sep, int n) {
  text = or_empty(text);
  if (n < 1) return {};
  std::size_t seplen = sep ? std::strlen(sep) : 0;
  if (seplen == 0) return n == 1 ? std::string_view(text) : std::string_view();
  const char* p = text;
  for (int i = 1; i < n; ++i) {
    while (*p && !sep_at(p, sep, seplen)) ++p;
    if (*p == '\0') return {};  // fewer than n - 1 separators
    p += seplen;
  }
  const char* start = p;
  while (*p && !sep_at(p, sep, seplen)) ++p;
  return {start, static_cast<std::size_t>(p - start)};
}

char* put_token(char* out, int size, std::string_view tok) {
  if (out && size > 0) tovalu::copy_bounded(out, static_cast<std::size_t>(size), tok);
  return out;
}

// Folds only A-Z, whatever the C locale, unlike compare_upper, which uses std::toupper.
unsigned char lower_ascii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

int xcompare_lower(const char* a, const char* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char ca = lower_ascii(static_cast<unsigned char>(a[i]));
    unsigned char cb = lower_ascii(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca - cb;
    if (ca == '\0') return 0;
  }
  return 0;
}

int compare_upper(const char* a, const char* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    int ca = std::toupper(static_cast<unsigned char>(a[i]));
    int cb = std::toupper(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca - cb;
    if (ca == '\0') return 0;
  }
  return 0;
}

}  // namespace

// ---- Tokens -------------------------------------------------------------

int numtoken(const char* text, const char* sep) {
  text = or_empty(text);
  if (*text == '\0') return 0;
  std::size_t seplen = sep ? std::strlen(sep) : 0;
  if (seplen == 0) return 1;
  // Uses the same rules as collapsing_token, so ",a,,b," counts 2 and token() finds n = 1 and n =
  // 2.
  int count = 0;
  const char* p = text;
  for (;;) {
    while (*p && sep_at(p, sep, seplen)) p += seplen;
    if (*p == '\0') return count;
    ++count;
    while (*p && !sep_at(p, sep, seplen)) ++p;
  }
}

char* token(char* out, int size, const char* text, const char* sep, int n) {
  return put_token(out, size, collapsing_token(text, sep, n));
}

char* ctoken(char* out, int size, const char* text, const char* sep, int n) {
  return put_token(out, size, positional_token(text, sep, n));
}

int wp_numtoken(const char* text) {
  int count = 0;
  bool in_word = false;
  for (const char* p = or_empty(text); *p; ++p) {
    bool white = is_white_space(static_cast<unsigned char>(*p));
    // A word starts at each non-white byte that follows white space or the start, so "  ab\tcd "
    // gives 2.
    if (!white && !in_word) ++count;
    in_word = !white;
  }
  return count;
}

// ---- Copy, compare --------------------------------------------------------

int lenstr(const char* s) { return static_cast<int>(std::strlen(or_empty(s))); }

int cmpnstr(const char* a, const char* b, int n) {
  if (n < 1) return 0;
  return std::strncmp(or_empty(a), or_empty(b), static_cast<std::size_t>(n));
}

int cmpstr(const char* a, const char* b) {
  a = or_empty(a);
  b = or_empty(b);
  for (;; ++a, ++b) {
    // Bytes are compared as signed char, so bytes above 0x7F sort before ASCII ones; std::strcmp
    // compares them as unsigned char.
    auto ca = static_cast<signed char>(*a);
    auto cb = static_cast<signed char>(*b);
    if (ca != cb) return ca - cb;
    if (ca == 0) return 0;
  }
}

char* cpynstr(char* dst, const char* src, int n) {
  if (dst && n >= 1) tovalu::copy_bounded(dst, static_cast<std::size_t>(n), or_empty(src));
  return dst;
}

char* cpynchr(char* dst, const char* src, int n) {
  if (!dst || n < 1) return dst;
  src = or_empty(src);
  return put_token(dst, n, std::string_view(src, std::strcspn(src, " ")));
}

char* cpychr(char* dst, const char* src, int n) {
  if (!dst || n < 1) return dst;
  std::size_t len = ::strnlen(or_empty(src), static_cast<std::size_t>(n));
  std::memmove(dst, or_empty(src), len);
  // Fills a field of exactly n bytes with no terminating NUL. "ab" with n = 5 gives 'a', 'b' and
  // three spaces, and text of n bytes or more is cut to n.
  std::memset(dst + len, ' ', static_cast<std::size_t>(n) - len);
  return dst;
}

char* cpyvar(char* dst, const char* src, int n) {
  if (!dst || n < 0) return dst;
  std::size_t len = ::strnlen(or_empty(src), static_cast<std::size_t>(n));
  std::memmove(dst, or_empty(src), len);
  // Pads with NULs through dst[n], so dst needs n + 1 bytes. "abc" with n = 5 writes a, b, c and
  // three NULs.
  std::memset(dst + len, '\0', static_cast<std::size_t>(n) - len + 1);
  return dst;
}

char* xstrdup(const char* s) {
  if (!s) return nullptr;
  std::size_t len = std::strlen(s) + 1;
  auto* copy = static_cast<char*>(std::malloc(len));
  if (copy) std::memcpy(copy, s, len);
  return copy;
}

// ---- Case -----------------------------------------------------------------

int xstricmp(const char* a, const char* b) {
  // size_t(-1) serves as no length limit; the comparison still stops at the first NUL.
  return xcompare_lower(or_empty(a), or_empty(b), static_cast<std::size_t>(-1));
}

int xstrnicmp(const char* a, const char* b, int n) {
  if (n < 1) return 0;
  return xcompare_lower(or_empty(a), or_empty(b), static_cast<std::size_t>(n));
}

int stricmp(const char* a, const char* b) {
  a = or_empty(a);
  b = or_empty(b);
  std::size_t la = std::strlen(a), lb = std::strlen(b);
  // Length is compared before content. Strings of different length return the length difference
  // ("b" against "aa" gives -1), and only equal lengths reach the case-insensitive byte
  // comparison.
  if (la != lb) return la < lb ? -static_cast<int>(lb - la) : static_cast<int>(la - lb);
  return compare_upper(a, b, la);
}

int strnicmp(const char* a, const char* b, int n) {
  if (n < 1) return 0;
  auto un = static_cast<std::size_t>(n);
  // A text shorter than n characters ends the call before any byte is compared. A short a gives -1
  // even when b is the same, and a short b then gives 1.
  if (::strnlen(or_empty(a), un) < un) return -1;
  if (::strnlen(or_empty(b), un) < un) return 1;
  return compare_upper(a, b, un);
}

char* strupr(char* s) {
  for (char* p = s; p && *p; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  return s;
}

char* strlow(char* s) {
  for (char* p = s; p && *p; ++p) *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  return s;
}

// ---- Trim, search, pad ----------------------------------------------------

int is_white_space(int c) {
  switch (c) {
    // Besides blank, tab, CR and LF, NUL and the 0x1A byte also count as white space.
    case ' ': case '\n': case '\r': case '\t': case 0x1A: case '\0':
      return 1;
    default:
      return 0;
  }
}

char* Xalltrim(char* dst, const char* src) {
  if (!dst) return dst;
  // Only blanks are cut, not tabs, and memmove lets dst be src itself. "  a b  " gives "a b".
  src = or_empty(src);
  while (*src == ' ') ++src;
  std::size_t len = std::strlen(src);
  while (len > 0 && src[len - 1] == ' ') --len;
  std::memmove(dst, src, len);
  dst[len] = '\0';
  return dst;
}

char* Xrtrim(char* s) {
  if (!s) return s;
  std::size_t len = std::strlen(s);
  while (len > 0 && is_white_space(static_cast<unsigned char>(s[len - 1]))) --len;
  s[len] = '\0';
  return s;
}

int str_contain(const char* text, const char* sub, int len) {
  if (len < 0) return 0;
  // Only the first len bytes, or fewer up to a NUL, are searched: "abcdef" with "cd" and len 3
  // gives 0. An empty sub is found whenever len >= 0.
  std::string_view hay(or_empty(text), ::strnlen(or_empty(text), static_cast<std::size_t>(len)));
  return hay.find(or_empty(sub)) != std::string_view::npos ? 1 : 0;
}

char* strpad(char* s, int width, char pad, int mode) {
  if (!s) return s;
  if (width < 0) width = 0;
  auto w = static_cast<std::size_t>(width);
  std::size_t len = ::strnlen(s, kPadTextMax);
  if (len > w) len = w;
  std::size_t fill = w - len;
  // Mode 2 pads on the left, mode 3 splits the fill with the odd byte on the right, and any other
  // mode pads on the right. Example: "ab", width 5, mode 3 gives fill 3, left 1, result " ab  ". s
  // must hold width + 1 bytes, and text beyond width or kPadTextMax is dropped.
  std::size_t left = mode == 2 ? fill : mode == 3 ? fill / 2 : 0;
  std::memmove(s + left, s, len);
  std::memset(s, pad, left);
  std::memset(s + left + len, pad, fill - left);
  s[w] = '\0';
  return s;
}

// ---- Numbers --------------------------------------------------------------

char* xtoa(unsigned long value, char* out, int base, int negative) {
  XASSERT(base >= 2 && base <= 36, kSource, "xtoa");
  if (!out) return out;
  char digits[kXtoaMax];
  std::size_t n = 0;
  // Unsigned negation turns the two's-complement bit pattern back into the magnitude: -42 arrives
  // as 2^N - 42 and becomes 42.
  if (negative) value = 0UL - value;
  // The do-while makes 0 still give "0". Digits come least significant first and are reversed
  // below, with lowercase letters, so 255 in base 16 gives "ff".
  do {
    unsigned long d = value % static_cast<unsigned long>(base);
    digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + (d - 10));
    value /= static_cast<unsigned long>(base);
  } while (value != 0);
  char* p = out;
  if (negative) *p++ = '-';
  while (n > 0) *p++ = digits[--n];
  *p = '\0';
  return out;
}

char* qitoa(int value, char* out, int base) {
  // Only base 10 shows a sign. Other bases print the unsigned int bit pattern, so -1 in base 16
  // gives "ffffffff" where unsigned int is 32 bits.
  if (base == 10 && value < 0) return xtoa(static_cast<unsigned long>(value), out, base, 1);
  return xtoa(static_cast<unsigned int>(value), out, base, 0);
}

char* qltoa(long value, char* out, int base) {
  return xtoa(static_cast<unsigned long>(value), out, base, base == 10 && value < 0);
}

char* qultoa(unsigned long value, char* out, int base) { return xtoa(value, out, base, 0); }
