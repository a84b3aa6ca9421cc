// Fuzzes the MIME header reader and the Base64 decoder with arbitrary files:
// the input is read as an attachment (header, then body), decoded as a bare
// Base64 text, and taken apart by the field functions as one header line.
// Whatever decodes must encode and decode again to the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "upstools/base64mime.h"

namespace {

void check_round_trip(const unsigned char* bytes, std::size_t n) {
  std::size_t text_len = 0;
  char* text = EncodeBase64(bytes, n, &text_len);
  if (!text) return;
  std::size_t back_len = 0;
  unsigned char* back = DecodeBase64(text, text_len, &back_len);
  if (!back || back_len != n || (n && std::memcmp(back, bytes, n) != 0)) __builtin_trap();
  std::free(back);
  std::free(text);
}

void decode_and_check(const char* text, std::size_t n) {
  std::size_t len = 0;
  unsigned char* bytes = DecodeBase64(text, n, &len);
  if (!bytes) return;
  if (len > n / 4 * 3 + 3) __builtin_trap();
  check_round_trip(bytes, len);
  std::free(bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string input(reinterpret_cast<const char*>(data), size);

  // As an attachment: header with small outputs, then the body from where the
  // reader left the stream.
  if (FILE* fp = ::fmemopen(input.data(), input.size(), "r")) {
    char encoding[8];
    char name[16];
    if (mimeCodeReadHeader(fp, encoding, sizeof encoding, name, sizeof name)) {
      if (encoding[0] == '\0' || std::strlen(encoding) >= sizeof encoding) __builtin_trap();
      std::string body;
      char buf[4096];
      std::size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) body.append(buf, n);
      decode_and_check(body.data(), body.size());
    }
    std::fclose(fp);
  }

  // As a bare Base64 text.
  decode_and_check(input.data(), input.size());

  // As one header line (up to the first NUL).
  const char* line = input.c_str();
  char out[12];
  if (const char* field = getField(line, "Content-Type")) {
    getValue(field, out, sizeof out);
    getParam(field, "name", out, sizeof out);
  }
  if (const char* field = getField(line, "Content-Disposition")) getParam(field, "filename", out, sizeof out);
  skipSpace(line);
  return 0;
}
