// Token splits and time-text readers over arbitrary bytes. The collapsing
// split must agree with the positional one on every non-empty token.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tovalu/xstring.h"
#include "upstools/uctools.h"

// Only faults in the calls and a disagreement between the two splits end a run; every return value
// is otherwise accepted.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte's low two bits give the separator length: for example, 6 % 4 gives 2, so bytes
  // 1 and 2 are the separator and the text starts at byte 3.
  std::size_t seplen = data[0] % 4;  // 0 to 3 separator bytes
  if (size < 1 + seplen) return 0;
  std::string sep(reinterpret_cast<const char*>(data + 1), seplen);
  std::string text(reinterpret_cast<const char*>(data + 1 + seplen), size - 1 - seplen);
  sep = sep.c_str();  // both are NUL-terminated texts
  text = text.c_str();

  // out holds the whole text plus its terminator, so any token fits, while small has room for only
  // two characters, so long tokens are cut.
  std::vector<char> out(text.size() + 1), small(3);
  int count = numtoken(text.c_str(), sep.c_str());
  std::vector<std::string> nonempty;
  // Positions run two past the text's length, so calls past the last token are made too; the
  // non-empty results of ctoken are kept in order.
  for (int n = 1; n <= static_cast<int>(text.size()) + 2; ++n) {
    ctoken(out.data(), static_cast<int>(out.size()), text.c_str(), sep.c_str(), n);
    if (out[0] != '\0') nonempty.emplace_back(out.data());
    ctoken(small.data(), static_cast<int>(small.size()), text.c_str(), sep.c_str(), n);
  }
  // numtoken must count exactly the non-empty tokens that ctoken found.
  if (static_cast<std::size_t>(count) != nonempty.size()) std::abort();
  // token's n-th result must be the n-th non-empty ctoken result, and position count + 1 must come
  // back empty.
  for (int n = 1; n <= count + 1; ++n) {
    token(out.data(), static_cast<int>(out.size()), text.c_str(), sep.c_str(), n);
    std::string want = n <= count ? nonempty[static_cast<std::size_t>(n - 1)] : "";
    if (want != out.data()) std::abort();
  }

  wp_numtoken(text.c_str());
  UCTvalidate_logtime(text.c_str());
  UCTstr_to_logtime(text.c_str());
  UCTstr_to_time(text.c_str());
  return 0;
}
