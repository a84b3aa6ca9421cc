/*
 * Tests the Base64 and MIME helpers declared in upstools/base64mime.h with GoogleTest. It covers
 * in-memory encoding and decoding, writing and reading the MIME header, the small line parsers,
 * and FileBase64Codec, which turns a whole file into header plus Base64 text and back. Helpers
 * wrap the C-style API into std::string results: buffers from the coders are released with
 * std::free, and header I/O goes through FILE streams made by tmpfile or fmemopen. File tests work
 * inside a TempDir and compare contents, permissions and directory listings, so a refusal must
 * leave no trace. Interop tests decode fixture attachments and cross-check with the system base64
 * command, skipping when it is absent.
 */
#include "upstools/base64mime.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Builds the string from an explicit length, so NUL bytes inside decoded data are kept.
std::string bytes_of(const unsigned char* p, std::size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

// Encodes through EncodeBase64 and copies the text into a std::string. A null result is reported
// as a test failure and yields an empty string.
std::string encode(const std::string& data) {
  std::size_t len = 0;
  char* text = EncodeBase64(data.data(), data.size(), &len);
  EXPECT_NE(text, nullptr);
  if (!text) return {};
  // The returned text must be NUL-terminated exactly at the reported length.
  EXPECT_EQ(std::strlen(text), len);
  std::string out(text, len);
  std::free(text);
  return out;
}

// Decodes and reports whether it succeeded; `out` gets the bytes produced.
bool decode(const std::string& text, std::string* out) {
  // 99 is a sentinel: on failure the check below proves DecodeBase64 reset the length to 0 rather
  // than leaving it untouched.
  std::size_t len = 99;
  unsigned char* bytes = DecodeBase64(text.data(), text.size(), &len);
  if (!bytes) {
    EXPECT_EQ(len, 0u);
    out->clear();
    return false;
  }
  *out = bytes_of(bytes, len);
  std::free(bytes);
  return true;
}

// Expected encoded length: 4 characters per started 3-byte quantum, a CR LF after each full
// 60-character line, plus a final CR LF. For 45 bytes, q = 60 and the result is 60 + 2 + 2 = 64.
// For 46 bytes, q = 64 and the result is 64 + 2 + 2 = 68.
std::size_t formula_length(std::size_t n) {
  std::size_t q = 4 * ((n + 2) / 3);
  return q + 2 * (q / 60) + 2;
}

// A fixed seed makes each size's data repeatable, so a failure reproduces. Each byte keeps the low
// 8 bits of one generator draw.
std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

// The exact five lines mimeCodeWriteHeader produces for encoding "base64" and name "ups.cfg",
// ending with the blank line that separates header from body.
const std::string kOwnHeaderAbc =
    "MIME-Version: 1.0\r\n"
    "Content-Type: application/octet-stream; name=\"ups.cfg\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "Content-Disposition: attachment; filename=\"ups.cfg\"\r\n"
    "\r\n";

// A directory of the test's own, removed with everything in it.
class TempDir {
 public:
  // mkdtemp replaces the XXXXXX in place. On failure path_ stays empty, so the destructor removes
  // nothing.
  TempDir() {
    char tmpl[] = "/tmp/base64mime_test.XXXXXX";
    const char* made = ::mkdtemp(tmpl);
    EXPECT_NE(made, nullptr);
    path_ = made ? made : "";
  }
  ~TempDir() {
    // The error_code overload of remove_all reports failures instead of throwing out of a
    // destructor.
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Lists only the names directly inside the directory, not full paths and not recursively, so
  // tests can compare listings before and after a call.
  std::set<std::string> entries() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(path_)) names.insert(e.path().filename().string());
    return names;
  }

 private:
  std::string path_;
};

void write_file(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary);
  f.write(data.data(), static_cast<std::streamsize>(data.size()));
  // As a fatal assertion inside a void helper, this ends only the helper; the calling test goes
  // on.
  ASSERT_TRUE(f.good()) << path;
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  // Reading a file that does not exist yields an empty string, which the fixture checks rely on to
  // notice missing files.
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string fixture(const std::string& name) {
  const char* src = std::getenv("PEL_SOURCE");
  // The PEL_SOURCE environment variable, when set, overrides the fixture directory compiled in as
  // PEL_MIME_FIXTURES.
  std::string dir = src ? std::string(src) + "/tests/upstools/fixtures/mime" : PEL_MIME_FIXTURES;
  return dir + "/" + name;
}

// Runs a shell command that reads `input` from a file and returns its
// standard output; false when the command fails.
bool run_filter(const TempDir& dir, const std::string& command, const std::string& input, std::string* out) {
  // The input goes through a file in the temporary directory and reaches the command by shell
  // redirection.
  std::string in_path = dir.file("filter.in");
  write_file(in_path, input);
  // The path is wrapped in single quotes for the shell; popen in "r" mode hands back the command's
  // standard output.
  FILE* p = ::popen((command + " < '" + in_path + "'").c_str(), "r");
  if (!p) return false;
  out->clear();
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
  // pclose returns the command's wait status, which is 0 only when it exited normally with status
  // 0.
  return ::pclose(p) == 0;
}

bool have_command(const char* name) {
  // "command -v" succeeds only when the shell can find the name; its output is discarded.
  std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// ---------------------------------------------------------------- encoding

TEST(EncodeBase64, LayoutOfKnownInputs) {
  const std::string x44(44, 'x'), x45(45, 'x'), x46(46, 'x'), x90(90, 'x');
  // Fifteen "eHh4" quanta make one full 60-character line, the encoding of 45 'x' bytes. Shorter
  // expectations are cut from it.
  const std::string line = [] { std::string s; for (int i = 0; i < 15; ++i) s += "eHh4"; return s; }();
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  } cases[] = {
      {"empty", "", "\r\n"},
      {"one byte pads twice", "a", "YQ==\r\n"},
      {"two bytes pad once", "ab", "YWI=\r\n"},
      {"three bytes", "abc", "YWJj\r\n"},
      {"partial 15th quantum ends the line", x44, line.substr(0, 56) + "eHg=\r\n\r\n"},
      {"45 bytes end with two CR LF", x45, line + "\r\n\r\n"},
      {"46 bytes start a second line", x46, line + "\r\neA==\r\n"},
      {"two full lines", x90, line + "\r\n" + line + "\r\n\r\n"},
      {"high bits", std::string("\xFF\xFE\x00\x80", 4), "//4AgA==\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = encode(c.input);
    EXPECT_EQ(text, c.expected);
    // Every case also checks formula_length. For the empty input, q = 0 and the length is 2, the
    // lone CR LF.
    EXPECT_EQ(text.size(), formula_length(c.input.size()));
  }
}

// Every byte value in each of the three places of a quantum, and all values
// together, come back unchanged.
TEST(Base64RoundTrip, EveryByteValueRoundTrips) {
  for (int value = 0; value < 256; ++value) {
    for (int place = 0; place < 3; ++place) {
      std::string data(static_cast<std::size_t>(place), 'Q');
      data.push_back(static_cast<char>(value));
      // Adds value % 3 trailing bytes, so inputs run from 1 to 5 bytes and every padding form is
      // met. Value 5 in place 2 gives 2 + 1 + 2 = 5 bytes, ending in one '='.
      data.append(static_cast<std::size_t>(value % 3), '\x01');
      std::string back;
      ASSERT_TRUE(decode(encode(data), &back)) << value << " at " << place;
      ASSERT_EQ(back, data) << value << " at " << place;
    }
  }
  std::string all;
  for (int value = 0; value < 256; ++value) all.push_back(static_cast<char>(value));
  std::string back;
  ASSERT_TRUE(decode(encode(all), &back));
  EXPECT_EQ(back, all);
}

// ---------------------------------------------------------------- decoding

TEST(DecodeBase64, QuantumRulesAndMessages) {
  // On the "impossible quantum position" cases the decoder is expected to print this line to
  // standard output; other failures print nothing.
  const std::string kImpossible = "decodeBase64: impossible quantum position\n";
  struct Case {
    const char* name;
    std::string text;
    bool ok;
    std::string bytes;
    std::string printed;
  } cases[] = {
      {"one byte", "YQ==", true, "a", ""},
      {"two bytes", "YWI=", true, "ab", ""},
      {"three bytes", "YWJj", true, "abc", ""},
      {"line ends and blanks skipped", " YW\r\nJj\t\r\n", true, "abc", ""},
      {"other characters skipped", "Y*W#J-j.", true, "abc", ""},
      {"missing padding tolerated", "YQ", true, "a", ""},
      {"padded quanta in a row", "YQ==YWI=", true, "aab", ""},
      {"empty text", "", true, "", ""},
      {"only line ends", "\r\n\r\n", true, "", ""},
      {"third = needs a fourth", "YQ=x", false, "", ""},
      {"second = must follow at once", "YQ= =", false, "", ""},
      {"text ends after third =", "YQ=", false, "", ""},
      {"= in second place", "Y===", false, "", kImpossible},
      {"= in first place", "=", false, "", kImpossible},
      {"= in first place after a quantum", "YWJj=", false, "", kImpossible},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    // Captures standard output so the printed diagnostic can be compared per case.
    testing::internal::CaptureStdout();
    bool ok = decode(c.text, &out);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(out, c.bytes);
    EXPECT_EQ(printed, c.printed);
  }
}

// ---------------------------------------------------------------- header writing

std::string write_header(const char* encoding, const std::string& name, bool* ok) {
  // The temporary stream is removed when closed, and rewinding lets the test read back what the
  // writer put into it.
  FILE* fp = std::tmpfile();
  EXPECT_NE(fp, nullptr);
  *ok = mimeCodeWriteHeader(fp, encoding, name.c_str());
  std::rewind(fp);
  std::string out;
  char buf[1024];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) out.append(buf, n);
  std::fclose(fp);
  return out;
}

TEST(MimeCodeWriteHeader, WritesFiveLines) {
  bool ok = false;
  EXPECT_EQ(write_header("base64", "ups.cfg", &ok), kOwnHeaderAbc);
  EXPECT_TRUE(ok);
}

// "Content-Type: application/octet-stream; name=\"\"" is 47 characters, so a
// name of 208 fills that line to exactly 255.
TEST(MimeCodeWriteHeader, RefusesWhatWouldBreakALine) {
  // "Content-Transfer-Encoding: " is 27 characters, leaving 228 for the encoding value on a
  // 255-character line.
  const std::size_t kEncodingRoom = 255 - std::strlen("Content-Transfer-Encoding: ");
  struct Case {
    const char* name;
    std::string encoding;
    std::string file_name;
    bool ok;
  } cases[] = {
      {"name fills the line", "base64", std::string(208, 'n'), true},
      {"name one over", "base64", std::string(209, 'n'), false},
      {"encoding fills the line", std::string(kEncodingRoom, 'e'), "x", true},
      {"encoding one over", std::string(kEncodingRoom + 1, 'e'), "x", false},
      {"double quote in name", "base64", "a\"b", false},
      {"line feed in name", "base64", "a\nMIME-Version: 2.0", false},
      {"carriage return in name", "base64", "a\rb", false},
      {"line feed in encoding", "base64\nX-Injected: 1", "x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts ok at the opposite of the expectation, so a passing check proves the call really set
    // it.
    bool ok = !c.ok;
    std::string written = write_header(c.encoding.c_str(), c.file_name, &ok);
    EXPECT_EQ(ok, c.ok);
    // A refused header must write nothing at all, not a partial header.
    if (!c.ok) { EXPECT_EQ(written, "") << "nothing may be written"; }
  }
}

TEST(MimeCodeWriteHeader, FailsOnNullStreamAndFailedWrite) {
  EXPECT_FALSE(mimeCodeWriteHeader(nullptr, "base64", "x"));
  // Writes to /dev/full fail, so a stream that opens cannot take the header.
  FILE* full = std::fopen("/dev/full", "wb");
  if (!full) GTEST_SKIP() << "no /dev/full";
  EXPECT_FALSE(mimeCodeWriteHeader(full, "base64", "x"));
  std::fclose(full);
}

// ---------------------------------------------------------------- header reading

struct ReadResult {
  bool ok;
  std::string encoding, name, rest;
};

// Runs mimeCodeReadHeader on an in-memory stream with output buffers of the given sizes, then
// collects what the stream still holds. That remainder shows where the reader stopped.
ReadResult read_header(const std::string& text, std::size_t enc_size = 64, std::size_t name_size = 256) {
  ReadResult r;
  std::string copy = text;  // fmemopen takes a non-const buffer
  FILE* fp = ::fmemopen(copy.data(), copy.size(), "r");
  EXPECT_NE(fp, nullptr);
  // Buffers start filled with 'X'. The empty-string expectations for failing and nameless cases
  // therefore show that the reader writes a terminator into both outputs.
  std::vector<char> enc(enc_size, 'X'), name(name_size, 'X');
  r.ok = mimeCodeReadHeader(fp, enc.data(), enc.size(), name.data(), name.size());
  r.encoding = enc.data();
  r.name = name.data();
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) r.rest.append(buf, n);
  std::fclose(fp);
  return r;
}

TEST(MimeCodeReadHeader, HeadersAsWritersProduceThem) {
  const std::string long_field = "X-Long: " + std::string(3000, 'z') + "\r\n";
  struct Case {
    const char* name;
    std::string text;
    bool ok;
    const char* encoding;
    const char* file_name;
  } cases[] = {
      {"own header", kOwnHeaderAbc, true, "base64", "ups.cfg"},
      {"line feeds only",
       "MIME-Version: 1.0\nContent-Type: application/octet-stream; name=\"a.bin\"\n"
       "Content-Transfer-Encoding: base64\n\n",
       true, "base64", "a.bin"},
      {"field names in any case",
       "mime-version: 1.0\r\nCONTENT-TYPE: application/octet-stream; NAME=\"a.bin\"\r\n"
       "content-transfer-encoding: base64\r\n\r\n",
       true, "base64", "a.bin"},
      {"MIME-Version after Content-Type",
       "Content-Type: application/octet-stream\r\nMIME-Version: 1.0\r\n"
       "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"b.bin\"\r\n\r\n",
       true, "base64", "b.bin"},
      {"folded parameters",
       "MIME-Version: 1.0\r\nContent-Type: application/octet-stream;\r\n\tname=\"c.bin\"\r\n"
       "Content-Transfer-Encoding: base64\r\n\r\n",
       true, "base64", "c.bin"},
      {"folded encoding value",
       "MIME-Version: 1.0\r\nContent-Transfer-Encoding:\r\n  base64\r\n\r\n", true, "base64", ""},
      {"extra parameters around the name",
       "MIME-Version: 1.0\r\nContent-Disposition: attachment; size=12; filename=d.bin; "
       "modification-date=\"Sat, 12 Dec 2026\"\r\nContent-Transfer-Encoding: base64; x=1\r\n\r\n",
       true, "base64", "d.bin"},
      {"semicolon inside a quoted value",
       "MIME-Version: 1.0\r\nContent-Disposition: attachment; x=\"a; filename=no\"; filename=\"e;1.bin\"\r\n"
       "Content-Transfer-Encoding: base64\r\n\r\n",
       true, "base64", "e;1.bin"},
      {"filename is not matched by name",
       "MIME-Version: 1.0\r\nContent-Type: application/octet-stream; filename=\"no\"\r\n"
       "Content-Transfer-Encoding: base64\r\n\r\n",
       true, "base64", ""},
      {"later field wins",
       "MIME-Version: 1.0\r\nContent-Disposition: attachment; filename=\"first\"\r\n"
       "Content-Type: application/octet-stream; name=\"second\"\r\nContent-Transfer-Encoding: base64\r\n\r\n",
       true, "base64", "second"},
      {"backslashes of a Windows path kept",
       "MIME-Version: 1.0\r\nContent-Type: application/octet-stream; name=\"C:\\ups\\ups.cfg\"\r\n"
       "Content-Transfer-Encoding: base64\r\n\r\n",
       true, "base64", "C:\\ups\\ups.cfg"},
      {"unclosed quote gives no name",
       "MIME-Version: 1.0\r\nContent-Type: application/octet-stream; name=\"open\r\n"
       "Content-Transfer-Encoding: base64\r\n\r\n",
       true, "base64", ""},
      {"longer field name is another field",
       "MIME-Version: 1.0\r\nContent-Typeface: x; name=\"no\"\r\nContent-Transfer-Encoding: base64\r\n\r\n",
       true, "base64", ""},
      {"over-long line is stepped over",
       "MIME-Version: 1.0\r\n" + long_field + "Content-Transfer-Encoding: base64\r\n\r\n", true, "base64", ""},
      {"other encoding is reported", "MIME-Version: 1.0\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n",
       true, "quoted-printable", ""},
      {"indented first line", " MIME-Version: 1.0\r\nContent-Transfer-Encoding: base64\r\n\r\n", true, "base64",
       ""},
      {"first line not a field", "hello world\r\nMIME-Version: 1.0\r\nContent-Transfer-Encoding: base64\r\n\r\n",
       false, "", ""},
      {"bare Base64 body", "YWJj\r\n", false, "", ""},
      {"no MIME-Version", "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n\r\n",
       false, "", ""},
      {"no encoding", "MIME-Version: 1.0\r\nContent-Type: application/octet-stream; name=\"x\"\r\n\r\n", false, "",
       ""},
      {"encoding without value", "MIME-Version: 1.0\r\nContent-Transfer-Encoding:\r\n\r\n", false, "", ""},
      {"header never ends", "MIME-Version: 1.0\r\nContent-Transfer-Encoding: base64\r\n", false, "", ""},
      {"last line without line feed", "MIME-Version: 1.0\r\nContent-Transfer-Encoding: base64", false, "", ""},
      {"empty file", "", false, "", ""},
  };
  // The body is appended only to accepted headers. The remainder must then equal it exactly, so
  // the reader consumes through the blank line and no further.
  const std::string body = "YWJj\r\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReadResult r = read_header(c.text + (c.ok ? body : ""));
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.encoding, c.encoding);
    EXPECT_EQ(r.name, c.file_name);
    if (c.ok) { EXPECT_EQ(r.rest, body) << "stream must stand at the body"; }
  }
}

TEST(MimeCodeReadHeader, OutputsAreCutAndNameMayBeNull) {
  // Buffers of 4 hold 3 characters and the terminator, so "base64" comes back as "bas" and
  // "ups.cfg" as "ups", and the call still succeeds.
  ReadResult r = read_header(kOwnHeaderAbc, 4, 4);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.encoding, "bas");
  EXPECT_EQ(r.name, "ups");

  std::string copy = kOwnHeaderAbc + "YWJj\r\n";
  FILE* fp = ::fmemopen(copy.data(), copy.size(), "r");
  ASSERT_NE(fp, nullptr);
  char enc[16];
  // A null name buffer of size 0 is accepted; only the encoding is returned.
  EXPECT_TRUE(mimeCodeReadHeader(fp, enc, sizeof enc, nullptr, 0));
  EXPECT_STREQ(enc, "base64");
  std::fclose(fp);
  // A null stream is refused.
  EXPECT_FALSE(mimeCodeReadHeader(nullptr, enc, sizeof enc, nullptr, 0));
}

// ---------------------------------------------------------------- line functions

TEST(MimeLineFunctions, ReadLine) {
  // The "12345" and "123456" lines bracket the 6-byte buffer below, which holds 5 characters plus
  // the terminator.
  std::string text = std::string("one\r\ntwo\n\n") + "12345\n" + "123456\n" + "last";
  FILE* fp = ::fmemopen(text.data(), text.size(), "r");
  ASSERT_NE(fp, nullptr);
  struct Step {
    bool ok;
    const char* line;
  } steps[] = {
      {true, "one"},      // CR LF stripped
      {true, "two"},      // LF stripped
      {true, ""},         // empty line
      {true, "12345"},    // exactly size - 1 characters
      {false, "12345"},   // one over: cut, no line feed seen
      {true, "6"},        // the rest of that line
      {false, "last"},    // end of file without line feed
      {false, ""},
  };
  // Each call takes at most sizeof buf - 1 characters. It returns false when no line feed ended
  // the read, either because the line was cut or because the file ended.
  char buf[6];
  for (const auto& s : steps) {
    SCOPED_TRACE(s.line);
    EXPECT_EQ(readLine(fp, buf, sizeof buf), s.ok);
    EXPECT_STREQ(buf, s.line);
  }
  std::fclose(fp);
}

TEST(MimeLineFunctions, FieldValueParam) {
  struct FieldCase {
    const char* line;
    const char* name;
    long colon;  // position of the ":" or -1
  } fields[] = {
      {"Content-Type: x", "Content-Type", 12},
      {"  content-type : x", "Content-Type", 15},
      {"Content-Typex: y", "Content-Type", -1},
      {"Content-Type", "Content-Type", -1},
      {"Content", "Content-Type", -1},
      {"X-Content-Type: x", "Content-Type", -1},
  };
  for (const auto& c : fields) {
    SCOPED_TRACE(c.line);
    const char* p = getField(c.line, c.name);
    // getField gives a pointer to the colon. In "  content-type : x" that is 2 spaces + 12 letters
    // + 1 space = offset 15, so leading blanks, blanks before the colon and letter case are all
    // accepted. A longer name, a missing colon or a prefix before the name gives null.
    EXPECT_EQ(p ? p - c.line : -1, c.colon);
  }
  // Skips all six C whitespace characters and stops at the first other one.
  EXPECT_STREQ(skipSpace(" \t\r\n\v\fx "), "x ");

  struct ValueCase {
    const char* field;
    std::size_t size;
    bool ok;
    const char* value;
  } values[] = {
      {": base64", 16, true, "base64"},
      {":\tbase64 trailing", 16, true, "base64"},
      {": base64;x=1", 16, true, "base64"},
      {": base64", 4, true, "bas"},
      {":", 16, false, ""},
      {":  ; x", 16, false, ""},
  };
  for (const auto& c : values) {
    SCOPED_TRACE(c.field);
    char out[16];
    EXPECT_EQ(getValue(c.field, out, c.size), c.ok);
    EXPECT_STREQ(out, c.value);
  }

  struct ParamCase {
    const char* field;
    const char* name;
    bool ok;
    const char* value;
  } params[] = {
      {": a; name=\"x y\"", "name", true, "x y"},
      {": a; NAME= x", "name", true, "x"},
      {": a; name = \"x\"", "name", true, "x"},
      {": a; name=x; other=1", "name", true, "x"},
      {": a; name=x y", "name", true, "x"},
      {": a; name=\"\"", "name", true, ""},
      {": a; filename=x", "name", false, ""},
      {": a; name=\"open", "name", false, ""},
      {": a; name", "name", false, ""},
      {": a name=x", "name", false, ""},
  };
  for (const auto& c : params) {
    SCOPED_TRACE(c.field);
    // The output starts as "junk", so the empty expectations show that a failing call clears it.
    char out[16] = "junk";
    EXPECT_EQ(getParam(c.field, c.name, out, sizeof out), c.ok);
    EXPECT_STREQ(out, c.value);
  }
}

// ---------------------------------------------------------------- whole files

TEST(FileBase64Codec, EncodesBehindHeaderWithSourcePathAsName) {
  TempDir dir;
  std::string src = dir.file("ups.cfg"), dst = dir.file("ups.b64");
  write_file(src, "abc");
  // The result counts the Base64 text after the header, "YWJj\r\n" = 6, not the header itself.
  // Decoding returns the 3 bytes written.
  EXPECT_EQ(FileBase64Codec(true, src.c_str(), dst.c_str()), 6u);
  std::string expected = kOwnHeaderAbc;
  // Goes through an "@@" marker because src itself ends in "ups.cfg". Replacing the name directly
  // with src would keep finding it and never stop. The marker does not occur in the mkdtemp path,
  // so the second loop ends.
  for (std::size_t at; (at = expected.find("ups.cfg")) != std::string::npos;) expected.replace(at, 7, "@@");
  for (std::size_t at; (at = expected.find("@@")) != std::string::npos;) expected.replace(at, 2, src);
  EXPECT_EQ(read_file(dst), expected + "YWJj\r\n");

  std::string back = dir.file("back.cfg");
  EXPECT_EQ(FileBase64Codec(false, dst.c_str(), back.c_str()), 3u);
  EXPECT_EQ(read_file(back), "abc");
}

// Sizes around the step size of the file coder: the text must be the one the
// in-memory encoder gives, and must decode back.
TEST(FileBase64Codec, RoundTripAcrossChunkBoundaries) {
  TempDir dir;
  // Sizes sit around one 45-byte line and around the file coder's step size. 3k + 2 spans several
  // steps and ends in a partial quantum.
  const std::size_t k = kBase64FileChunk;
  const std::size_t sizes[] = {1, 2, 44, 45, 46, k - 1, k, k + 1, 3 * k + 2};
  std::string src = dir.file("data"), enc = dir.file("data.b64"), dec = dir.file("data.out");
  for (std::size_t n : sizes) {
    SCOPED_TRACE(n);
    std::string data = random_bytes(n, static_cast<unsigned>(n));
    write_file(src, data);
    std::string text = encode(data);
    ASSERT_EQ(FileBase64Codec(true, src.c_str(), enc.c_str()), text.size());
    std::string written = read_file(enc);
    // The header is written first, so the first blank line found marks its end, and the body
    // starts 4 characters later.
    std::size_t body = written.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos);
    EXPECT_TRUE(written.compare(body + 4, std::string::npos, text) == 0) << "file and memory texts differ";
    ASSERT_EQ(FileBase64Codec(false, enc.c_str(), dec.c_str()), n);
    EXPECT_TRUE(read_file(dec) == data);
  }
  // Only the three named files may remain, so the coder leaves no temporary files behind.
  EXPECT_EQ(dir.entries(), (std::set<std::string>{"data", "data.b64", "data.out"}));
}

// The padding pair split by the end of a read step is still one pair.
TEST(FileBase64Codec, PaddingSplitAcrossReadSteps) {
  TempDir dir;
  // With chunk - 3 spaces before it, "YQ=" fills the last three places of a chunk-sized span of
  // the body. The final '=' or 'x' falls just after that span.
  std::string filler(kBase64FileChunk - 3, ' ');
  struct Case {
    const char* name;
    std::string body;
    std::size_t result;
  } cases[] = {
      {"pair split", filler + "YQ==\r\n", 1},
      {"pair broken", filler + "YQ=x\r\n", 0},
  };
  std::string src = dir.file("in.b64"), dst = dir.file("out");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(src, kOwnHeaderAbc + c.body);
    EXPECT_EQ(FileBase64Codec(false, src.c_str(), dst.c_str()), c.result);
    if (c.result) { EXPECT_EQ(read_file(dst), "a"); }
    // Removing the output between cases keeps the first case's "a" from being read in the second.
    std::remove(dst.c_str());
  }
}

// Every refusal gives 0, leaves an existing target as it was, and leaves no
// temporary file behind.
TEST(FileBase64Codec, RefusalsLeaveTargetAlone) {
  const std::string long_name = std::string(209, 'n');
  struct Case {
    const char* name;
    bool encode;
    std::string source_name;  // empty: the source is not made
    std::string source;
  } cases[] = {
      {"quoted-printable refused", false, "qp.eml", read_file(fixture("quoted_printable.eml"))},
      {"encoding name differs in case", false, "b.eml",
       "MIME-Version: 1.0\r\nContent-Transfer-Encoding: BASE64\r\n\r\nYWJj\r\n"},
      {"no MIME header", false, "raw.b64", "YWJj\r\n"},
      {"bad quantum", false, "bad.eml", kOwnHeaderAbc + "YWJj\r\nY===\r\n"},
      {"empty body", false, "empty.eml", kOwnHeaderAbc},
      {"body without data", false, "nodata.eml", kOwnHeaderAbc + "\r\n\r\n"},
      {"missing source (decode)", false, "", ""},
      {"missing source (encode)", true, "", ""},
      {"empty source", true, "empty.bin", ""},
      {"name too long for the header", true, long_name, "abc"},
  };
  for (const auto& c : cases) {
    for (bool target_exists : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (target_exists ? ", target exists" : ", no target"));
      TempDir dir;
      // An empty source_name means the file is never created, so the call meets a missing source.
      std::string src = dir.file(c.source_name.empty() ? "missing" : c.source_name);
      std::string dst = dir.file("target");
      if (!c.source_name.empty()) write_file(src, c.source);
      if (target_exists) write_file(dst, "keep me");
      // The listing taken beforehand must match afterwards: a refusal may neither create nor
      // remove entries.
      std::set<std::string> before = dir.entries();
      testing::internal::CaptureStdout();
      EXPECT_EQ(FileBase64Codec(c.encode, src.c_str(), dst.c_str()), 0u);
      // The captured output is discarded; it only keeps refusal messages out of the test log.
      testing::internal::GetCapturedStdout();
      EXPECT_EQ(dir.entries(), before);
      if (target_exists) { EXPECT_EQ(read_file(dst), "keep me"); }
    }
  }
}

TEST(FileBase64Codec, KeepsPermissionsOfTheTarget) {
  TempDir dir;
  std::string src = dir.file("in"), dst = dir.file("out"), fresh = dir.file("fresh");
  write_file(src, "abc");
  write_file(dst, "old");
  ASSERT_EQ(::chmod(dst.c_str(), 0640), 0);
  // Replacing an existing target is expected to keep its mode, 0640.
  ASSERT_GT(FileBase64Codec(true, src.c_str(), dst.c_str()), 0u);
  struct stat st {};
  ASSERT_EQ(::stat(dst.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // With umask 022, a newly created target is expected to get 0644. The old mask is restored right
  // after, so later tests are not affected.
  mode_t mask = ::umask(022);
  ASSERT_GT(FileBase64Codec(true, src.c_str(), fresh.c_str()), 0u);
  ::umask(mask);
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// A write that fails half way (file size limit) must not touch the target.
TEST(FileBase64Codec, FailedWriteKeepsOldTarget) {
  TempDir dir;
  std::string src = dir.file("in"), dst = dir.file("out");
  write_file(src, random_bytes(200000, 7));
  write_file(dst, "previous contents");
  // Ignoring SIGXFSZ makes a write past the size limit fail with an error instead of ending the
  // process.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit small = old_limit;
  // The 200000 source bytes encode to far more than 4096 bytes, so the write fails part way
  // through.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::size_t result = FileBase64Codec(true, src.c_str(), dst.c_str());
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(read_file(dst), "previous contents");
  // Neither the old target's contents nor the directory listing may change: no partial or
  // temporary file is left.
  EXPECT_EQ(dir.entries(), (std::set<std::string>{"in", "out"}));
}

TEST(FileBase64Codec, TargetInMissingDirectory) {
  TempDir dir;
  std::string src = dir.file("in");
  write_file(src, "abc");
  EXPECT_EQ(FileBase64Codec(true, src.c_str(), dir.file("no/such/dir/out").c_str()), 0u);
  // The missing directories are not created.
  EXPECT_EQ(dir.entries(), std::set<std::string>{"in"});
}

// ---------------------------------------------------------------- other tools

// Attachments written by Python's email package (see the fixture folder's
// generator): Python puts Content-Type before MIME-Version, writes LF line
// ends and folds long parameters.
TEST(Base64MimeInterop, DecodesAttachmentsOfOtherWriters) {
  const std::string payload = read_file(fixture("python_payload.bin"));
  // A missing fixture reads as an empty string, so this size check doubles as a check that the
  // fixtures were found.
  ASSERT_EQ(payload.size(), 1000u) << "fixtures not found";
  struct Case {
    const char* fixture;
    std::string bytes;
    const char* file_name;
  } cases[] = {
      {"python_attachment.eml", payload, "ups data.bin"},
      {"python_folded_name.eml", payload, "a_rather_long_attachment_name_for_the_ups_data_log_of_december.bin"},
      {"mailer_folded_lowercase.eml", std::string("\x00\x01\xFE\xFF", 4), "report;v2.bin"},
  };
  TempDir dir;
  std::string dst = dir.file("out");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    std::string text = read_file(fixture(c.fixture));
    ReadResult r = read_header(text);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.encoding, "base64");
    EXPECT_EQ(r.name, c.file_name);
    // The same fixture is read both by the header reader and by the whole-file decoder, whose
    // result is the byte count written.
    EXPECT_EQ(FileBase64Codec(false, fixture(c.fixture).c_str(), dst.c_str()), c.bytes.size());
    EXPECT_TRUE(read_file(dst) == c.bytes);
  }
}

// Our text is standard Base64: the system's decoder takes it once the header
// is gone (with -i, since it rejects the CR of CR LF line ends), and we take
// the system encoder's text behind our header.
TEST(Base64MimeInterop, SystemBase64AgreesBothWays) {
  if (!have_command("base64")) GTEST_SKIP() << "no base64 command";
  TempDir dir;
  std::string data = random_bytes(100000, 11);
  // All 256 byte values are appended so every character of the alphabet appears in the text.
  for (int v = 0; v < 256; ++v) data.push_back(static_cast<char>(v));
  std::string src = dir.file("in"), enc = dir.file("in.b64"), dec = dir.file("out");
  write_file(src, data);
  ASSERT_GT(FileBase64Codec(true, src.c_str(), enc.c_str()), 0u);
  std::string written = read_file(enc);
  std::size_t body = written.find("\r\n\r\n");
  ASSERT_NE(body, std::string::npos);
  std::string decoded;
  // Only the body after the header's blank line is handed to the system decoder.
  ASSERT_TRUE(run_filter(dir, "base64 -d -i", written.substr(body + 4), &decoded));
  EXPECT_TRUE(decoded == data);

  std::string system_text;
  ASSERT_TRUE(run_filter(dir, "base64", data, &system_text));
  // The system encoder's text is placed behind our header, and FileBase64Codec must turn it back
  // into the same data.
  write_file(enc, kOwnHeaderAbc + system_text);
  EXPECT_EQ(FileBase64Codec(false, enc.c_str(), dec.c_str()), data.size());
  EXPECT_TRUE(read_file(dec) == data);
}

}  // namespace
