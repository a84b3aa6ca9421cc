// The build-specific character rules of the form library (see textcell.h).
#include "screen/textcell.h"

#include "screen/xcurses.h"

#include <cwchar>
#include <map>
#include <mutex>
#include <string>

#if !PEL_SCREEN_WIDE
#include <iconv.h>
#endif

namespace textcell {
namespace {

#if PEL_SCREEN_WIDE
// Code point of the UTF-8 sequence at s[pos] of `len` bytes.
char32_t decode(std::string_view s, std::size_t pos, std::size_t len) noexcept {
  // Each byte is read as unsigned so the masks and shifts below work on values 0..255 and not on
  // sign-extended chars.
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[pos + i]); };
  switch (len) {
    // The two-byte form keeps five payload bits of the lead and six of the follower. For example,
    // C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    case 2: return ((b(0) & 0x1Fu) << 6) | (b(1) & 0x3Fu);
    case 3: return ((b(0) & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
    case 4: return ((b(0) & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) | ((b(2) & 0x3Fu) << 6) | (b(3) & 0x3Fu);
    default: return b(0);
  }
}

struct WideRange { char32_t first, last; };
// East Asian wide and full-width blocks, used when the locale can't tell.
constexpr WideRange kWideRanges[] = {
  {0x1100, 0x115F},
  {0x2E80, 0x303E},
  {0x3041, 0x33FF},
  {0x3400, 0x4DBF},
  {0x4E00, 0x9FFF},
  {0xA000, 0xA4CF},
  {0xAC00, 0xD7A3},
  {0xF900, 0xFAFF},
  {0xFE30, 0xFE4F},
  {0xFF00, 0xFF60},
  {0xFFE0, 0xFFE6},
  {0x20000, 0x3FFFD},
};

int code_width(char32_t cp) noexcept {
  // wcwidth answers -1 for code points the locale does not classify. Only then is the fallback
  // table consulted.
  int w = ::wcwidth(static_cast<wchar_t>(cp));
  if (w >= 0) return w;
  for (const auto& r : kWideRanges)
    if (cp >= r.first && cp <= r.last) return 2;
  // Anything neither the locale nor the table knows takes one column, the same as an invalid byte.
  return 1;
}
#endif

}  // namespace

int unit_len_from_lead(unsigned char lead) noexcept {
#if PEL_SCREEN_WIDE
  // Leads 0xC0 and 0xC1, which would only start overlong forms, and leads above 0xF4, which would
  // pass the Unicode range, fall through to a length of 1.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
#else
  if (lead == 0x8E) return 2;                   // half-width katakana
  if (lead == 0x8F) return 3;                   // JIS X 0212
  if (lead >= 0xA1 && lead <= 0xFE) return 2;   // JIS X 0208
  // ASCII and stray bytes are single-byte units.
  return 1;
#endif
}

bool is_continuation(unsigned char lead, unsigned char b) noexcept {
#if PEL_SCREEN_WIDE
  (void)lead;
  // The lead is not needed here: every UTF-8 follower lies in 0x80..0xBF, whatever the length of
  // the sequence.
  return b >= 0x80 && b <= 0xBF;
#else
  (void)lead;
  // In EUC-JP, followers share the A1..FE range for every lead, including the 0x8E and 0x8F
  // prefixes.
  return b >= 0xA1 && b <= 0xFE;
#endif
}

std::size_t unit_len(std::string_view s, std::size_t pos) noexcept {
  // Even past the end the answer is 1, so loops that step by unit_len always advance.
  if (pos >= s.size()) return 1;
  auto lead = static_cast<unsigned char>(s[pos]);
  std::size_t n = static_cast<std::size_t>(unit_len_from_lead(lead));
  // A sequence cut off by the end of the text, or one with a bad follower, counts as one byte. For
  // example, "\xE3\x81" at pos 0 gives n = 3, and 0 + 3 > 2, so the result is 1.
  if (n == 1 || pos + n > s.size()) return 1;
  for (std::size_t i = 1; i < n; ++i)
    if (!is_continuation(lead, static_cast<unsigned char>(s[pos + i]))) return 1;
  return n;
}

int unit_width(std::string_view s, std::size_t pos) noexcept {
  std::size_t n = unit_len(s, pos);
#if PEL_SCREEN_WIDE
  // Single bytes, whether ASCII or part of a broken sequence, take one column without asking the
  // locale.
  if (n == 1) return 1;
  return code_width(decode(s, pos, n));
#else
  return static_cast<int>(n);  // ncurses counts one cell per byte
#endif
}

int text_width(std::string_view s) noexcept {
  int w = 0;
  // Width and step are taken at the same position, so a broken sequence adds 1 column and moves on
  // by one byte.
  for (std::size_t i = 0; i < s.size(); i += unit_len(s, i)) w += unit_width(s, i);
  return w;
}

std::size_t prev_boundary(std::string_view s, std::size_t pos) noexcept {
  std::size_t last = 0;
  // The scan runs forward from 0 because in EUC-JP a byte in A1..FE can be either a lead or a
  // follower. For example, "a\xC3\xA9b" with pos 3 visits 0 and 1 and returns 1.
  for (std::size_t i = 0; i < pos && i < s.size(); i += unit_len(s, i)) last = i;
  return last;
}

std::size_t fit_bytes(std::string_view s, std::size_t max_bytes) noexcept {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t n = unit_len(s, i);
    // A unit that would cross max_bytes is left out whole, so the prefix never ends inside a
    // character. A max_bytes of 0 gives 0.
    if (i + n > max_bytes) break;
    i += n;
  }
  return i;
}

std::size_t fit_columns(std::string_view s, int cols) noexcept {
  std::size_t i = 0;
  int used = 0;
  while (i < s.size()) {
    int w = unit_width(s, i);
    // A two-column character facing a single free column stops the fit, which leaves that column
    // unused. A cols of 0 or less gives 0.
    if (used + w > cols) break;
    used += w;
    i += unit_len(s, i);
  }
  return i;
}

const char* local_text(const char* utf8) {
#if PEL_SCREEN_WIDE
  return utf8;
#else
  // A null pointer comes back as it is, just as in the UTF-8 build.
  if (utf8 == nullptr) return utf8;
  static std::mutex lock;
  static std::map<std::string, std::string> converted;  // nodes never move
  // One lock covers both the lookup and the insertion. The returned pointers point into map nodes,
  // so later insertions leave them valid.
  std::lock_guard<std::mutex> guard(lock);
  auto found = converted.find(utf8);
  if (found != converted.end()) return found->second.c_str();

  std::string in(utf8);
  // A converter is opened for each text not yet cached. If it can't be opened, the text is
  // returned unconverted.
  iconv_t cd = ::iconv_open("EUC-JP", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return utf8;
  std::string out(in.size() * 2 + 4, '\0');  // EUC-JP never needs more bytes than UTF-8
  char* src = in.data();
  std::size_t src_left = in.size();
  char* dst = out.data();
  std::size_t dst_left = out.size();
  // iconv advances src and dst and lowers both counts. Bytes left in src_left mean part of the
  // text was not converted.
  std::size_t rc = ::iconv(cd, &src, &src_left, &dst, &dst_left);
  ::iconv_close(cd);
  // On failure the UTF-8 original is returned and nothing is cached, so a later call for the same
  // text tries again.
  if (rc == static_cast<std::size_t>(-1) || src_left != 0) return utf8;
  // The buffer was filled with zeros, so it is cut to the bytes actually written and c_str ends
  // right after the converted text.
  out.resize(out.size() - dst_left);
  return converted.emplace(in, std::move(out)).first->second.c_str();
#endif
}

// init_screen calls this right after newterm. In the UTF-8 build it does nothing.
void configure_terminal() noexcept {
#if !PEL_SCREEN_WIDE
  // Bytes 128 to 255 are written as they are (no "M-x" forms), so EUC-JP
  // texts reach the terminal unchanged whatever the locale says.
  ::use_legacy_coding(2);
#endif
}

}  // namespace textcell
