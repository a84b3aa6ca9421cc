/*
 * Encodes and decodes base64 with MIME headers, both in memory and from one file to another.
 * Encoding packs three bytes into four characters and breaks lines after 15 quanta (60
 * characters). Decoding runs through a Base64Decoder that keeps its quantum position between
 * pieces, so a text can arrive in chunks. FileBase64Codec reads the source in kBase64FileChunk
 * pieces and writes into a tovalu::AtomicFile made beside the target, which is committed only at
 * the end. Encoding writes a header first with mimeCodeWriteHeader; decoding first needs
 * mimeCodeReadHeader to find "base64". The header reader unfolds continuation lines and picks
 * fields with getField, getValue and find_param.
 */
#include "upstools/base64mime.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tovalu/xassert.h"
#include "tovalu/xatomic.h"
#include "tovalu/xbounded.h"

namespace {

constexpr const char* kSource = "upstools/base64mime";

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::size_t kQuantaPerLine = 15;
constexpr std::size_t kBytesPerLine = kQuantaPerLine * 3;  // 45 source bytes
constexpr std::size_t kCharsPerLine = kQuantaPerLine * 4;  // 60 characters
// encode_lines restarts its line count on each call. Whole 45-byte lines per chunk let every chunk
// but the last end on a line break, so lines stay 60 characters across chunks.
static_assert(kBase64FileChunk % kBytesPerLine == 0, "chunks must hold whole lines");

// Decoding table: 0..63 for alphabet characters, kPad for "=", kSkip else.
constexpr std::int8_t kPad = -1;
// Every byte outside the alphabet and "=" maps to kSkip, so line breaks, blanks and any other
// stray byte are passed over while decoding.
constexpr std::int8_t kSkip = -2;

struct DecodeTable {
  std::int8_t v[256];
  // The constructor is constexpr, so kDecode is built at compile time; v{} gives the array a value
  // before the loops fill it.
  constexpr DecodeTable() : v{} {
    for (auto& x : v) x = kSkip;
    for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    v[static_cast<unsigned char>('=')] = kPad;
  }
};
constexpr DecodeTable kDecode;

void message(const char* text) { std::printf("%s\n", text); }

// Encoded length for n bytes; false when it does not fit in size_t.
bool encoded_length(std::size_t n, std::size_t* out) {
  // groups is n / 3 rounded up. For n = 46: 16 groups, q = 64, one line break (64 / 60) and the
  // final CR LF, giving 64 + 2 + 2 = 68.
  std::size_t groups = n / 3 + (n % 3 != 0);
  // Each group adds 4 characters plus at most a small share of a CR LF, so 5 per group plus the
  // final 2 bounds the total.
  if (groups > (SIZE_MAX - 2) / 5) return false;  // 4 chars + CR LF share, with room to spare
  std::size_t q = groups * 4;
  *out = q + 2 * (q / kCharsPerLine) + 2;
  return true;
}

// Writes the quanta of n bytes with CR LF after every 15th quantum, no final
// CR LF. Returns the characters written. Called at a line start.
std::size_t encode_lines(const unsigned char* in, std::size_t n, char* out) {
  char* o = out;
  std::size_t in_line = 0;
  while (n >= 3) {
    // The three bytes form one 24-bit word, and each 6-bit field of it, from the top down, indexes
    // kAlphabet.
    std::uint32_t w = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
    o[0] = kAlphabet[w >> 18];
    o[1] = kAlphabet[(w >> 12) & 63];
    o[2] = kAlphabet[(w >> 6) & 63];
    o[3] = kAlphabet[w & 63];
    o += 4;
    in += 3;
    n -= 3;
    if (++in_line == kQuantaPerLine) {
      *o++ = '\r';
      *o++ = '\n';
      in_line = 0;
    }
  }
  // A last one or two bytes are padded with zero bits. One byte gives two characters and "==", two
  // bytes give three and "=". For example "M" (0x4D) becomes "TQ==".
  if (n > 0) {
    std::uint32_t w = std::uint32_t{in[0]} << 16;
    if (n == 2) w |= std::uint32_t{in[1]} << 8;
    o[0] = kAlphabet[w >> 18];
    o[1] = kAlphabet[(w >> 12) & 63];
    o[2] = n == 2 ? kAlphabet[(w >> 6) & 63] : '=';
    o[3] = '=';
    o += 4;
    // A padded quantum can also complete a line, so it gets the same line break as a full one.
    if (++in_line == kQuantaPerLine) {
      *o++ = '\r';
      *o++ = '\n';
    }
  }
  return static_cast<std::size_t>(o - out);
}

// Decoder state that runs over any number of pieces of one text.
class Base64Decoder {
 public:
  // Decodes n characters into out (room for n*3/4 + 2 bytes); adds the bytes
  // produced to *produced. False on a misplaced "=".
  bool feed(const unsigned char* in, std::size_t n, unsigned char* out, std::size_t* produced) {
    unsigned char* o = out;
    std::size_t i = 0;
    while (i < n) {
      // The fast path runs only at a quantum boundary, with no "=" pending.
      if (pos_ == 0 && !need_pad_) {
        // Whole quanta of alphabet characters go four at a time.
        while (i + 4 <= n) {
          std::int8_t a = kDecode.v[in[i]], b = kDecode.v[in[i + 1]];
          std::int8_t c = kDecode.v[in[i + 2]], d = kDecode.v[in[i + 3]];
          // A negative value (skip or pad) in any of the four places leaves the fast path, and
          // those characters are taken one at a time below.
          if ((a | b | c | d) < 0) break;
          std::uint32_t w = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) |
                            (std::uint32_t(c) << 6) | std::uint32_t(d);
          o[0] = static_cast<unsigned char>(w >> 16);
          o[1] = static_cast<unsigned char>(w >> 8);
          o[2] = static_cast<unsigned char>(w);
          o += 3;
          i += 4;
        }
        if (i >= n) break;
      }
      unsigned char ch = in[i++];
      std::int8_t v = kDecode.v[ch];
      // After a "=" in third place, the very next character must be "=", even one that would
      // otherwise be skipped.
      if (need_pad_) {
        // A "=" in third place must be followed at once by the fourth.
        if (v != kPad) return fail(o, out, produced);
        need_pad_ = false;
        pos_ = 0;
        continue;
      }
      if (v == kSkip) continue;
      // A "=" in first or second place cannot end a quantum and fails. In third place it calls for
      // a second "=". In fourth place it ends the quantum.
      if (v == kPad) {
        switch (pos_) {
          case 0:
          case 1:
            message("decodeBase64: impossible quantum position");
            return fail(o, out, produced);
          case 2:
            pos_ = 3;
            need_pad_ = true;
            break;
          default:
            pos_ = 0;
            break;
        }
        continue;
      }
      auto bits = static_cast<unsigned>(v);
      // acc_ holds the high bits of the byte being built. Tracing "TQ": T (19) gives acc_ = 0x4C,
      // then Q (16) writes 0x4C | 1 = 0x4D and keeps 0.
      switch (pos_) {
        case 0:
          acc_ = bits << 2;
          break;
        case 1:
          *o++ = static_cast<unsigned char>(acc_ | (bits >> 4));
          acc_ = (bits & 0x0F) << 4;
          break;
        case 2:
          *o++ = static_cast<unsigned char>(acc_ | (bits >> 2));
          acc_ = (bits & 0x03) << 6;
          break;
        default:
          *o++ = static_cast<unsigned char>(acc_ | bits);
          acc_ = 0;
          break;
      }
      pos_ = (pos_ + 1) & 3;
    }
    *produced += static_cast<std::size_t>(o - out);
    return true;
  }

  // False when the text ended while a second "=" was still due.
  bool finish() const { return !need_pad_; }

 private:
  // Even on failure, the bytes already written by this call are added to *produced.
  bool fail(unsigned char* o, unsigned char* out, std::size_t* produced) {
    *produced += static_cast<std::size_t>(o - out);
    return false;
  }

  // Place (0 to 3) of the next alphabet character within its quantum.
  unsigned pos_ = 0;
  // Bits already taken for the next output byte, aligned at its top.
  unsigned acc_ = 0;
  // Set between the first and the second "=" of a one-byte quantum.
  bool need_pad_ = false;
};

// Decoded bytes of n characters can't exceed this (n*3/4 without overflow, + 4).
std::size_t decoded_capacity(std::size_t n) { return n / 4 * 3 + (n % 4) * 3 / 4 + 4; }

// Only "A" to "Z" are folded, whatever the locale.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Finds parameter `name` among the ";"-separated parameters after the field's
// ":"; quoted strings are stepped over as a whole while looking for ";".
bool find_param(const char* field, std::string_view name, std::string_view* value) {
  // getField returns a pointer at the ":", so the parameters start after it.
  const char* p = field;
  if (*p == ':') ++p;
  for (;;) {
    // Advance to the next ";" outside quotes.
    while (*p && *p != ';') {
      // A quoted string is stepped over whole, so a ";" inside quotes separates nothing. A quote
      // with no closing one ends the search with false.
      if (*p == '"') {
        const char* close = std::strchr(p + 1, '"');
        if (!close) return false;
        p = close;
      }
      ++p;
    }
    if (!*p) return false;
    p = skipSpace(p + 1);
    const char* name_start = p;
    while (*p && *p != '=' && *p != ';' && !is_space(*p)) ++p;
    std::string_view pname(name_start, static_cast<std::size_t>(p - name_start));
    while (is_blank(*p)) ++p;
    // A parameter without "=" is passed over, and the search goes on at the next ";".
    if (*p != '=') continue;
    p = skipSpace(p + 1);
    std::string_view v;
    // A quoted value is returned without its quotes; a backslash has no special meaning here.
    if (*p == '"') {
      const char* close = std::strchr(p + 1, '"');
      if (!close) return false;
      v = std::string_view(p + 1, static_cast<std::size_t>(close - p - 1));
      p = close + 1;
    } else {
      const char* start = p;
      while (*p && *p != ';' && !is_space(*p)) ++p;
      v = std::string_view(start, static_cast<std::size_t>(p - start));
    }
    // The first parameter whose name matches, ignoring case, wins.
    if (equal_nocase(pname, name)) {
      *value = v;
      return true;
    }
  }
}

// A header field line: after leading blanks, a name of printable characters
// other than ":" and blanks, optional blanks, then ":".
bool is_field_line(const std::string& line) {
  std::size_t i = 0;
  while (i < line.size() && is_blank(line[i])) ++i;
  std::size_t name_start = i;
  while (i < line.size() && line[i] > ' ' && line[i] < 127 && line[i] != ':') ++i;
  if (i == name_start) return false;
  while (i < line.size() && is_blank(line[i])) ++i;
  return i < line.size() && line[i] == ':';
}

// Reads one physical line into `line` (appending, at most kMimeUnfoldedLineMax
// characters kept) and strips "\n" or "\r\n". False when the file ends before
// a "\n".
bool append_physical_line(FILE* stream, std::string* line) {
  for (;;) {
    int c = std::getc(stream);
    if (c == EOF) return false;
    if (c == '\n') break;
    // Characters past kMimeUnfoldedLineMax are dropped, but the rest of the line is still read, so
    // the next call starts on the next line.
    if (line->size() < kMimeUnfoldedLineMax) line->push_back(static_cast<char>(c));
  }
  // Only one CR just before the LF is removed.
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return true;
}

// Reads one header line with its continuation lines joined (the line breaks
// removed, the leading blanks kept). False when the file ends within it. An
// empty line is returned as it is, with nothing read after it.
bool read_unfolded_line(FILE* stream, std::string* line) {
  line->clear();
  if (!append_physical_line(stream, line)) return false;
  // The empty line that ends a header returns at once, so nothing of the body is read ahead.
  if (line->empty()) return true;
  for (;;) {
    int c = std::getc(stream);
    if (c == EOF) return true;
    // The peeked character goes back to the stream. A blank marks a continuation line, which is
    // then appended with its leading blank kept.
    std::ungetc(c, stream);
    if (c != ' ' && c != '\t') return true;
    if (!append_physical_line(stream, line)) return false;
  }
}

struct FileCloser {
  void operator()(FILE* fp) const { std::fclose(fp); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// The file that will replace the target is made beside it under this name
// (the X's made unique), so the rename stays within one file system.
constexpr const char* kReplacementName = ".b64conv.XXXXXX";

bool open_replacement(tovalu::AtomicFile& file, const char* target) {
  return file.create_beside(target, kReplacementName) && file.stream() != nullptr;
}

bool put(tovalu::AtomicFile& file, const void* data, std::size_t n) {
  return n == 0 || std::fwrite(data, 1, n, file.stream()) == n;
}

template <typename T>
std::unique_ptr<T[]> allocate(std::size_t n) {
  // Allocation failure gives a null pointer, which every caller checks.
  return std::unique_ptr<T[]>(new (std::nothrow) T[n]);
}

std::size_t encode_file(FILE* src, const char* source_path, const char* target_path) {
  auto in = allocate<unsigned char>(kBase64FileChunk);
  std::size_t out_cap = 0;
  // kBase64FileChunk is a fixed size that can always be encoded, so the result is not checked;
  // out_cap holds one full chunk.
  encoded_length(kBase64FileChunk, &out_cap);
  auto out = allocate<char>(out_cap);
  if (!in || !out) return 0;

  std::size_t n = std::fread(in.get(), 1, kBase64FileChunk, src);
  // An empty or unreadable source returns 0 before any target file is made.
  if (n == 0 || std::ferror(src)) return 0;  // an empty source gives nothing

  tovalu::AtomicFile target;
  if (!open_replacement(target, target_path) || !mimeCodeWriteHeader(target.stream(), "base64", source_path)) return 0;
  std::size_t written = 0;
  while (n > 0) {
    std::size_t len = encode_lines(in.get(), n, out.get());
    if (!put(target, out.get(), len)) return 0;
    written += len;
    // A short read means the end of the file, or an error that the ferror check after the loop
    // catches.
    if (n < kBase64FileChunk) break;
    n = std::fread(in.get(), 1, kBase64FileChunk, src);
  }
  if (std::ferror(src) || !put(target, "\r\n", 2)) return 0;
  written += 2;
  // The count includes the encoded lines and the final CR LF, not the header.
  return target.commit() ? written : 0;
}

std::size_t decode_file(FILE* src, const char* target_path) {
  char encoding[64];
  if (!mimeCodeReadHeader(src, encoding, sizeof encoding, nullptr, 0)) return 0;
  // The encoding must be exactly "base64"; this compare is case-sensitive.
  if (std::strcmp(encoding, "base64") != 0) return 0;

  auto in = allocate<unsigned char>(kBase64FileChunk);
  auto out = allocate<unsigned char>(decoded_capacity(kBase64FileChunk));
  if (!in || !out) return 0;

  Base64Decoder decoder;
  tovalu::AtomicFile target;
  bool opened = false;
  std::size_t total_in = 0;
  std::size_t written = 0;
  for (;;) {
    std::size_t n = std::fread(in.get(), 1, kBase64FileChunk, src);
    if (std::ferror(src)) return 0;
    if (n == 0) break;
    total_in += n;
    std::size_t produced = 0;
    if (!decoder.feed(in.get(), n, out.get(), &produced)) return 0;
    if (produced > 0) {
      // The target is only made once there is something to put in it.
      if (!opened && !(opened = open_replacement(target, target_path))) return 0;
      if (!put(target, out.get(), produced)) return 0;
      written += produced;
    }
    if (n < kBase64FileChunk) break;
  }
  // A file with no body, one ending while a second "=" is due, or one that decodes to no bytes
  // gives 0; in each case commit is never reached.
  if (total_in == 0 || !decoder.finish() || written == 0) return 0;
  return target.commit() ? written : 0;
}

}  // namespace

char* EncodeBase64(const void* data, std::size_t length, std::size_t* out_length) {
  XASSERT(out_length != nullptr, kSource, "EncodeBase64");
  XASSERT(data != nullptr || length == 0, kSource, "EncodeBase64");
  *out_length = 0;
  std::size_t expected = 0;
  char* text = nullptr;
  // The extra byte is for the terminating NUL, which *out_length does not count.
  if (encoded_length(length, &expected)) text = static_cast<char*>(std::malloc(expected + 1));
  else errno = ENOMEM;
  // The caller releases the returned text with free.
  if (!text) {
    std::printf("encodeBase64: malloc(): %s\n", std::strerror(errno));
    return nullptr;
  }
  std::size_t len = encode_lines(static_cast<const unsigned char*>(data), length, text);
  text[len++] = '\r';
  text[len++] = '\n';
  text[len] = '\0';
  if (len != expected) message("encodeBase64: logic flaw");
  *out_length = expected;
  return text;
}

unsigned char* DecodeBase64(const char* text, std::size_t length, std::size_t* out_length) {
  XASSERT(out_length != nullptr, kSource, "DecodeBase64");
  XASSERT(text != nullptr || length == 0, kSource, "DecodeBase64");
  *out_length = 0;
  std::unique_ptr<unsigned char, FreeDeleter> buf(
      static_cast<unsigned char*>(std::calloc(decoded_capacity(length), 1)));
  if (!buf) {
    message("decodeBase64: allocate failed");
    return nullptr;
  }
  Base64Decoder decoder;
  std::size_t produced = 0;
  // A misplaced "=" or a missing second "=" returns null and frees the buffer. Unpadded input is
  // accepted: "TQ" decodes to one byte, and a lone trailing character yields nothing.
  if (!decoder.feed(reinterpret_cast<const unsigned char*>(text), length, buf.get(), &produced) ||
      !decoder.finish())
    return nullptr;
  *out_length = produced;
  // The caller releases the result with free.
  return buf.release();
}

bool mimeCodeWriteHeader(FILE* stream, const char* encoding, const char* name) {
  XASSERT(encoding != nullptr && name != nullptr, kSource, "mimeCodeWriteHeader");
  if (!stream) return false;
  // A name containing CR, LF or a quote, or an encoding containing CR or LF, is refused, since it
  // could break a header line or the quoted string.
  if (std::strpbrk(name, "\r\n\"") || std::strpbrk(encoding, "\r\n")) return false;
  // The empty last entry becomes the blank line that ends the header.
  const std::string lines[] = {
      "MIME-Version: 1.0",
      std::string("Content-Type: application/octet-stream; name=\"") + name + "\"",
      std::string("Content-Transfer-Encoding: ") + encoding,
      std::string("Content-Disposition: attachment; filename=\"") + name + "\"",
      "",
  };
  std::string header;
  for (const std::string& line : lines) {
    // Lengths are checked before anything is written, so a refused header leaves the stream
    // untouched.
    if (line.size() > kMimeHeaderLineMax) return false;
    header += line;
    header += "\r\n";
  }
  if (std::fwrite(header.data(), 1, header.size(), stream) != header.size()) return false;
  return std::fflush(stream) == 0;
}

bool mimeCodeReadHeader(FILE* stream, char* encoding_out, std::size_t encoding_size, char* name_out,
                        std::size_t name_size) {
  XASSERT(encoding_out != nullptr && encoding_size > 0, kSource, "mimeCodeReadHeader");
  XASSERT(name_out == nullptr || name_size > 0, kSource, "mimeCodeReadHeader");
  // Both outputs are cleared first, and cleared again at the end on failure, so a caller never
  // sees partial results.
  encoding_out[0] = '\0';
  if (name_out) name_out[0] = '\0';
  if (!stream) return false;

  std::string line;
  bool first = true;
  bool have_version = false;
  bool ok = false;
  while (read_unfolded_line(stream, &line)) {
    if (line.empty()) {
      // Success needs the ending blank line, a MIME-Version field and a non-empty encoding.
      ok = have_version && encoding_out[0] != '\0';
      break;
    }
    // Only the first line has to be a field line; later lines that match none of the four names
    // are ignored.
    if (first && !is_field_line(line)) break;
    first = false;
    std::string_view param;
    if (getField(line.c_str(), "MIME-Version")) {
      have_version = true;
    } else if (const char* f = getField(line.c_str(), "Content-Type")) {
      if (name_out && find_param(f, "name", &param)) tovalu::copy_bounded(name_out, name_size, param);
    } else if (const char* f = getField(line.c_str(), "Content-Transfer-Encoding")) {
      // An empty Content-Transfer-Encoding value ends the reading as a failure.
      if (!getValue(f, encoding_out, encoding_size)) break;
    } else if (const char* f = getField(line.c_str(), "Content-Disposition")) {
      if (name_out && find_param(f, "filename", &param)) tovalu::copy_bounded(name_out, name_size, param);
    }
  }
  if (!ok) {
    encoding_out[0] = '\0';
    if (name_out) name_out[0] = '\0';
  }
  return ok;
}

// Returns the bytes written to the target, or 0 on any failure.
std::size_t FileBase64Codec(bool encode, const char* source_path, const char* target_path) {
  XASSERT(source_path != nullptr && target_path != nullptr, kSource, "FileBase64Codec");
  FilePtr src(std::fopen(source_path, "rb"));
  if (!src) return 0;
  return encode ? encode_file(src.get(), source_path, target_path) : decode_file(src.get(), target_path);
}

bool readLine(FILE* stream, char* buffer, std::size_t size) {
  XASSERT(stream != nullptr && buffer != nullptr && size > 0, kSource, "readLine");
  std::size_t n = 0;
  bool complete = false;
  for (;;) {
    int c = std::getc(stream);
    if (c == EOF) break;
    if (c == '\n') {
      complete = true;
      break;
    }
    // When the buffer is full, the next character goes back to the stream and false is returned,
    // so the next call continues the same line.
    if (n == size - 1) {
      std::ungetc(c, stream);
      break;
    }
    buffer[n++] = static_cast<char>(c);
  }
  // A CR is removed only from a complete line; at end of file without a LF the partial line is
  // stored and false is returned.
  if (complete && n > 0 && buffer[n - 1] == '\r') --n;
  buffer[n] = '\0';
  return complete;
}

const char* skipSpace(const char* text) {
  XASSERT(text != nullptr, kSource, "skipSpace");
  while (is_space(*text)) ++text;
  return text;
}

// Matches the name ignoring case, then optional blanks and ":". "  content-type : x" gives a
// pointer at the ":"; "Content-Typex:" gives null.
const char* getField(const char* line, const char* name) {
  XASSERT(line != nullptr && name != nullptr, kSource, "getField");
  const char* p = skipSpace(line);
  for (; *name; ++name, ++p)
    if (*p == '\0' || ascii_lower(*p) != ascii_lower(*name)) return nullptr;
  while (is_blank(*p)) ++p;
  return *p == ':' ? p : nullptr;
}

// Takes the first word after the ":", which ends at ";" or white space, and cuts it to size.
// Returns true for a non-empty word even when it was cut.
bool getValue(const char* field, char* out, std::size_t size) {
  XASSERT(field != nullptr && out != nullptr && size > 0, kSource, "getValue");
  const char* p = field;
  if (*p == ':') ++p;
  p = skipSpace(p);
  const char* start = p;
  while (*p && *p != ';' && !is_space(*p)) ++p;
  tovalu::copy_bounded(out, size, std::string_view(start, static_cast<std::size_t>(p - start)));
  return p != start;
}

bool getParam(const char* field, const char* name, char* out, std::size_t size) {
  XASSERT(field != nullptr && name != nullptr && out != nullptr && size > 0, kSource, "getParam");
  std::string_view value;
  if (!find_param(field, name, &value)) {
    out[0] = '\0';
    return false;
  }
  tovalu::copy_bounded(out, size, value);
  return true;
}
