// Fuzzes the character-set conversions with arbitrary bytes: the reply text
// conversion into an output buffer of exactly the capacity it is given (so a
// write past it is caught), the reply splitting, and the file converter in
// both directions and the line-end converter. Every output must be well
// formed in its encoding, and what decodes to plain EUC-JP must come back
// unchanged through encode and decode.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "netd/fileconv.h"
#include "netd/sjisconv.h"

namespace {

bool in_range(unsigned b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; }

// Bytes of 0x80 and above only as pairs of 0xA1..0xFE.
bool well_formed_euc(const std::string& s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) continue;
    if (!in_range(b, 0xA1, 0xFE) || i + 1 >= s.size()) return false;
    if (!in_range(static_cast<unsigned char>(s[++i]), 0xA1, 0xFE)) return false;
  }
  return true;
}

// Bytes of 0x80 and above only as Shift-JIS pairs of JIS X 0208.
bool well_formed_sjis(const std::string& s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) continue;
    if (!(in_range(b, 0x81, 0x9F) || in_range(b, 0xE0, 0xEF)) || i + 1 >= s.size()) return false;
    auto t = static_cast<unsigned char>(s[++i]);
    if (!in_range(t, 0x40, 0xFC) || t == 0x7F) return false;
  }
  return true;
}

bool has_shift_controls(const std::string& s) {
  return s.find_first_of("\x1B\x0E\x0F") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  // Reply conversion: the capacity comes from the first byte, the buffer is
  // exactly that large.
  std::size_t cap = size ? data[0] % (size + 2) : 0;
  char* out = static_cast<char*>(std::malloc(cap ? cap : 1));
  int rc = euc_to_sjis(input.data(), input.size(), cap ? out : nullptr, cap);
  if (rc != kSjisOk && rc != kSjisEmpty && rc != kSjisFailed) __builtin_trap();
  if (rc == kSjisOk && std::strlen(out) >= cap) __builtin_trap();
  std::free(out);
  if (retpackage(input).size() > input.size()) __builtin_trap();

  // File converters.
  const std::string euc = netd::charset_convert(false, input);
  const std::string sjis = netd::charset_convert(true, input);
  if (euc.size() > 2 * size + 2 || sjis.size() > 2 * size + 2) __builtin_trap();
  if (!well_formed_euc(euc) || !well_formed_sjis(sjis)) __builtin_trap();
  if (!has_shift_controls(euc) && netd::charset_convert(false, netd::charset_convert(true, euc)) != euc) {
    __builtin_trap();
  }

  const std::string dos = netd::text_convert(true, input);
  for (std::size_t i = 0; i < dos.size(); ++i) {
    if (dos[i] == '\n' && (i == 0 || dos[i - 1] != '\r')) __builtin_trap();
  }
  if (!dos.empty() && dos.back() != '\n') __builtin_trap();
  if (netd::text_convert(false, input).size() > size) __builtin_trap();
  return 0;
}
