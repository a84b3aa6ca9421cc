#include "netd/sjisconv.h"

#include "netd/netlog.h"
#include "tovalu/xassert.h"

namespace {

constexpr unsigned char kEsc = 0x1B;

constexpr bool in_range(int b, int lo, int hi) { return b >= lo && b <= hi; }

bool is_euc_byte(int b) { return in_range(b, 0xA1, 0xFE); }
bool is_sjis_lead(int b) { return in_range(b, 0x81, 0x9F) || in_range(b, 0xE0, 0xFC); }
bool is_sjis_trail(int b) { return in_range(b, 0x40, 0xFC) && b != 0x7F; }

// ESC $ B, ESC $ @, ESC ( J, ESC ( B: the designations that mark JIS text.
bool is_escape_sequence(const unsigned char* p, std::size_t left) {
  if (left < 3 || p[0] != kEsc) return false;
  if (p[1] == '$') return p[2] == 'B' || p[2] == '@';
  if (p[1] == '(') return p[2] == 'J' || p[2] == 'B';
  return false;
}

// euc_to_sjis with the length of the converted text in `o`.
int convert_text(const char* in, std::size_t inlen, char* out, std::size_t cap, std::size_t& o) {
  XASSERT(in != nullptr || inlen == 0, "netd/sjisconv", "euc_to_sjis");
  XASSERT(out != nullptr || cap == 0, "netd/sjisconv", "euc_to_sjis");
  o = 0;
  if (cap > 0) out[0] = '\0';
  if (inlen < 1) return kSjisEmpty;

  const auto* p = reinterpret_cast<const unsigned char*>(in);
  auto fail = [&] {
    if (cap > 0) out[0] = '\0';
    o = 0;
    return kSjisFailed;
  };
  // Room for n more bytes plus the terminating zero.
  auto fits = [&](std::size_t n) { return o + n < cap; };

  std::size_t i = 0;
  while (i < inlen) {
    const int b1 = p[i];
    const int b2 = i + 1 < inlen ? p[i + 1] : 0;
    if (b1 == 0x8E && in_range(b2, 0xA0, 0xDF)) {  // EUC-JP half-width katakana
      if (!fits(1)) return fail();
      out[o++] = static_cast<char>(b2);
      i += 2;
    } else if (is_euc_byte(b1) && is_euc_byte(b2)) {
      // EUC-JP two-byte character. A second byte of 0xFF is none: the pair
      // arithmetic would give another character's code (A1 FF -> 81 9F,
      // which is A2 A1), so such a byte is left to the classes below.
      const int j1 = b1 & 0x7F;
      const int j2 = b2 & 0x7F;
      int s1 = ((j1 - 0x21) >> 1) + 0x81;
      if (s1 >= 0xA0) s1 += 0x40;
      int s2 = (j1 & 1) ? j2 + 0x1F : j2 + 0x7D;
      if (s2 > 0x7E) s2 += 1;
      if (!fits(2)) return fail();
      out[o++] = static_cast<char>(s1);
      out[o++] = static_cast<char>(s2);
      i += 2;
    } else if (in_range(b1, 0xA0, 0xDF) || (is_sjis_lead(b1) && is_sjis_trail(b2)) ||
               is_escape_sequence(p + i, inlen - i)) {
      return fail();  // already Shift-JIS or JIS: not ours to convert
    } else {
      if (!fits(1)) return fail();
      out[o++] = static_cast<char>(b1);
      i += 1;
    }
  }
  out[o] = '\0';
  return kSjisOk;
}

}  // namespace

int euc_to_sjis(const char* in, std::size_t inlen, char* out, std::size_t cap) {
  std::size_t len = 0;
  return convert_text(in, inlen, out, cap, len);
}

std::string retpackage(std::string_view reply) {
  std::string out;
  if (reply.empty()) return out;
  // The log stream takes the text up to a zero byte, as the client would.
  if (netd::g_logfp) {
    netd::logline("retpackage=%.*s\n", static_cast<int>(reply.size()), reply.data());
  }
  out.reserve(reply.size());
  char scratch[kReplyFieldScratch];
  std::size_t start = 0;
  while (start < reply.size()) {
    std::size_t bar = reply.find('|', start);
    std::size_t end = bar == std::string_view::npos ? reply.size() : bar + 1;
    std::string_view field = reply.substr(start, end - start);
    std::size_t len = 0;
    if (convert_text(field.data(), field.size(), scratch, sizeof scratch, len) == kSjisOk) {
      out.append(scratch, len);
    } else {
      out.append(field);
    }
    start = end;
  }
  if (netd::g_logfp) {
    netd::logline("+++++ finish +++++\nconvretpackage=%s\n", out.c_str());
  }
  return out;
}
