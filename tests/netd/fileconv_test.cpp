// File conversions: line ends, character set (checked against the system's
// iconv over all of JIS X 0208), Base64/MIME, and the chains of convertFileEx.
#include "netd/fileconv.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "netd/netlog.h"
#include "upstools/base64mime.h"

namespace {

// Converts the whole input in one call and then makes a second call with no input, which writes
// any closing shift sequence; returns false if the converter pair cannot be opened or either call
// fails.
bool iconv_text(const char* to, const char* from, const std::string& in, std::string& out) {
  iconv_t cd = iconv_open(to, from);
  // iconv_open reports failure as (iconv_t)-1, not as a null pointer.
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // The buffer is sized at four bytes per input byte plus 16, and is trimmed afterwards to what
  // was written.
  out.assign(in.size() * 4 + 16, '\0');
  // iconv's prototype takes a non-const input pointer, hence the cast.
  char* ip = const_cast<char*>(in.data());
  std::size_t il = in.size();
  char* op = out.data();
  std::size_t ol = out.size();
  bool ok = iconv(cd, &ip, &il, &op, &ol) != static_cast<std::size_t>(-1) &&
            iconv(cd, nullptr, nullptr, &op, &ol) != static_cast<std::size_t>(-1);
  // ol is the room left unused, so size minus ol is the number of bytes written; for example, 20
  // bytes of room with 6 left keeps 14.
  out.resize(out.size() - ol);
  iconv_close(cd);
  return ok;
}

// A failed conversion marks the test as failed but still returns whatever was converted, so the
// test goes on.
std::string must_iconv(const char* to, const char* from, const std::string& in) {
  std::string out;
  EXPECT_TRUE(iconv_text(to, from, in, out)) << from << " -> " << to;
  return out;
}

// Lets expectations be written as readable UTF-8 literals, converted by the system's iconv into
// the two encodings under test.
std::string sjis(const std::string& utf8) { return must_iconv("SHIFT_JIS", "UTF-8", utf8); }
std::string euc(const std::string& utf8) { return must_iconv("EUC-JP", "UTF-8", utf8); }

// Two uppercase hex digits per byte, so a failed comparison shows the bytes themselves; for
// example, "\x81\xAC" becomes "81AC".
std::string hex(const std::string& s) {
  std::string h;
  char b[4];
  for (unsigned char c : s) {
    std::snprintf(b, sizeof b, "%02X", c);
    h += b;
  }
  return h;
}

// A temporary directory of its own per test, with the verbose level and log
// stream restored afterwards.
class FileConv : public ::testing::Test {
 protected:
  // Every test gets its own directory under /tmp, so file names never clash between tests.
  void SetUp() override {
    char templ[] = "/tmp/fileconv_test.XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
  }
  // Resets the globals that tests change, and closes any log a test opened with open_log, so tests
  // do not close it themselves.
  void TearDown() override {
    netd::g_verbose = 0;
    if (netd::g_logfp) std::fclose(netd::g_logfp);
    netd::g_logfp = nullptr;
    // The path is quoted for the shell, and a failed removal fails the test.
    std::string cmd = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  void put(const std::string& name, const std::string& data) const {
    std::ofstream(path(name), std::ios::binary) << data;
  }
  std::string get(const std::string& name) const {
    std::ifstream f(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  // Lists the directory without "." and "..", so tests can demand an exact set of names and
  // thereby show that no work file was left behind.
  std::set<std::string> entries() const {
    std::set<std::string> names;
    DIR* d = opendir(dir_.c_str());
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.insert(n);
    }
    closedir(d);
    return names;
  }
  void open_log() { netd::g_logfp = std::tmpfile(); }
  // Flushes and rewinds before reading, so each call returns everything logged since open_log.
  std::string log_text() const {
    std::fflush(netd::g_logfp);
    std::rewind(netd::g_logfp);
    std::string s;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, netd::g_logfp)) > 0) s.append(buf, n);
    return s;
  }

  std::string dir_;
};

// Splits at each '\n' with no empty element for a final line end: "x\ny\n" gives {"x","y"},
// "a\n\nb" gives {"a","","b"}, and a last line without '\n' still counts.
std::vector<std::string> split_lines(const std::string& s) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t nl = s.find('\n', start);
    if (nl == std::string::npos) nl = s.size();
    lines.push_back(s.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

// ---------------------------------------------------------------------------
// Character set

// Every code of rows 1-94 x cells 1-94, one per line. Where iconv converts a
// code both ways our result must be iconv's; every code, assigned or not, must
// come back unchanged through encode and decode.
TEST_F(FileConv, CharsetMatchesIconvOverAllOfJisX0208) {
  // Builds 94 times 94, that is 8836, two-byte codes, with both bytes running from 0xA1 to 0xFE;
  // at 3 bytes per line, the text is 26508 bytes long.
  std::string euc_text;
  std::vector<std::string> codes;
  for (int r = 1; r <= 94; ++r) {
    for (int c = 1; c <= 94; ++c) {
      std::string code{static_cast<char>(0xA0 + r), static_cast<char>(0xA0 + c)};
      codes.push_back(code);
      euc_text += code + "\n";
    }
  }
  put("all.euc", euc_text);
  // Both directions must write as many bytes as they read, which means every two-byte code maps to
  // two bytes.
  ASSERT_EQ(charsetConvertFile(true, path("all.euc").c_str(), path("all.sjis").c_str()),
            static_cast<long>(euc_text.size()));
  ASSERT_EQ(charsetConvertFile(false, path("all.sjis").c_str(), path("back.euc").c_str()),
            static_cast<long>(euc_text.size()));
  // Splitting the output must give one line per code, so no code may produce or swallow a '\n'.
  std::vector<std::string> ours = split_lines(get("all.sjis"));
  ASSERT_EQ(ours.size(), codes.size());
  // This round trip covers every code, including those skipped in the comparison below.
  EXPECT_EQ(get("back.euc"), euc_text);

  int compared = 0;
  for (std::size_t k = 0; k < codes.size(); ++k) {
    std::string want, back;
    // A code is compared with iconv only when iconv itself converts it there and back to the same
    // bytes; every other code is left to the round-trip check above.
    if (!iconv_text("SHIFT_JIS", "EUC-JP", codes[k], want) ||
        !iconv_text("EUC-JP", "SHIFT_JIS", want, back) || back != codes[k]) {
      continue;
    }
    ++compared;
    ASSERT_EQ(hex(ours[k]), hex(want)) << "EUC-JP " << hex(codes[k]);
  }
  // At least 6800 codes must actually have been compared, so the test cannot pass while comparing
  // only a handful.
  EXPECT_GE(compared, 6800);
}

// Half-width katakana come out full-width in both directions, from EUC-JP
// (0x8E k) and from Shift-JIS (k), in the order of JIS X 0201.
TEST_F(FileConv, HalfWidthKatakanaBecomeFullWidth) {
  const std::string half =
      "｡｢｣､･ｦｧｨｩｪｫｬｭｮｯｰｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾅﾆﾇﾈﾉﾊﾋﾌﾍﾎﾏﾐﾑﾒﾓﾔﾕﾖﾗﾘﾙﾚﾛﾜﾝﾞﾟ";
  const std::string full =
      "。「」、・ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワン゛゜";
  // Each kana on a line of its own, so none joins with the sound marks.
  std::string half_lines, full_lines;
  // Each of these kana takes 3 bytes in UTF-8, so stepping by 3 puts one character on each line.
  for (std::size_t i = 0; i < half.size(); i += 3) half_lines += half.substr(i, 3) + "\n";
  for (std::size_t i = 0; i < full.size(); i += 3) full_lines += full.substr(i, 3) + "\n";
  // The same text is checked both ways: EUC-JP half-width input must give iconv's Shift-JIS
  // full-width output, and the reverse.
  EXPECT_EQ(hex(netd::charset_convert(true, euc(half_lines))), hex(sjis(full_lines)));
  EXPECT_EQ(hex(netd::charset_convert(false, sjis(half_lines))), hex(euc(full_lines)));
  // The expected bytes are iconv's Shift-JIS encoding of the full-width space written in the
  // literal.
  EXPECT_EQ(hex(netd::charset_convert(true, "\x8E\xA0")), hex(sjis("　")));
}

// Each row is checked in both directions, with the half-width input and the full-width result both
// encoded by iconv from UTF-8.
TEST_F(FileConv, SoundMarksJoinTheirKana) {
  struct Row {
    const char* half;
    const char* full;
  };
  const Row rows[] = {
      {"ｶﾞｷﾞｸﾞｹﾞｺﾞｻﾞｼﾞｽﾞｾﾞｿﾞﾀﾞﾁﾞﾂﾞﾃﾞﾄﾞﾊﾞﾋﾞﾌﾞﾍﾞﾎﾞｳﾞ",
       "ガギグゲゴザジズゼゾダヂヅデドバビブベボヴ"},
      {"ﾊﾟﾋﾟﾌﾟﾍﾟﾎﾟ", "パピプペポ"},
      {"ﾅﾞ", "ナ゛"},           // no voiced form: the mark stays
      {"ｶﾟ", "カ゜"},           // no semi-voiced form
      {"ﾞｶ", "゛カ"},           // a mark before its kana
      {"ｶ", "カ"},              // held kana at the end of the file
      {"ｶｶﾞ", "カガ"},
      {"ｶa", "カa"},
      {"ｶ\nﾞ", "カ\n゛"},       // a line end between them
      {"ﾊﾞﾟ", "バ゜"},
  };
  // SCOPED_TRACE prints the expected full-width text, so a failure shows which row failed.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.full);
    EXPECT_EQ(hex(netd::charset_convert(true, euc(r.half))), hex(sjis(r.full)));
    EXPECT_EQ(hex(netd::charset_convert(false, sjis(r.half))), hex(euc(r.full)));
  }
}

// One conversion case: a label, the direction (true encodes), the input bytes and the exact
// expected output.
struct Bytes {
  const char* name;
  bool encode;
  std::string in;
  std::string out;
};

// Designations, shifts, a Shift-JIS file met in the encode direction, and byte
// sequences that are no character: these become the geta mark and never take a
// neighbouring byte (a line end above all) with them.
TEST_F(FileConv, CharsetEdgeCases) {
  // The expected replacements for a sequence that is no character, first in the encode output and
  // then in the decode output.
  const std::string geta_s = "\x81\xAC";
  const std::string geta_e = "\xA2\xAE";
  const Bytes cases[] = {
      {"ascii and controls pass", true, "a\tb\r\n\x7F", "a\tb\r\n\x7F"},
      {"iso-2022-jp", true, "x\x1B$B$\"\x1B(By", "x\x82\xA0y"},
      {"iso-2022-jp @ and J", true, "\x1B$@$\"\x1B(Jy", "\x82\xA0y"},
      {"iso-2022-jp decode", false, "\x1B$B$\"\x1B(B", "\xA4\xA2"},
      {"esc ( I kana", true, "\x1B(I6^\x1B(B", "\x83\x4B"},
      {"SO SI kana", true, "\x0E\x31\x0Fz", "\x83\x41z"},
      {"unknown escape passes", true, "\x1B[1m", "\x1B[1m"},
      {"esc at end passes", true, "a\x1B", "a\x1B"},
      {"shift-jis met in encode", true, "\xA4\xA2\x82\xA2\xB1", "\x82\xA0\x82\xA2\x83\x41"},
      {"euc lead before line end", true, "\xA4\n", geta_s + "\n"},
      {"euc lead at end", true, "ab\xA4", "ab" + geta_s},
      {"0x8E before ascii", true, "\x8E" "a", geta_s + "a"},
      {"0xA0 and 0xFF", true, "\xA0\xFF", geta_s + geta_s},
      {"jis x 0212", true, "\x8F\xB0\xA1x", geta_s + "x"},
      {"0x8F not jis x 0212 is shift-jis", true, "\x8F\x40", "\x8F\x40"},
      {"sjis lead before line end", false, "\x82\n", geta_e + "\n"},
      {"sjis user-defined area", false, "\xF0\x40z", geta_e + "z"},
      {"sjis 0x80 0xFD", false, "\x80\xFD", geta_e + geta_e},
      {"sjis pair", false, "\x88\x9F\xEA\xA4", "\xB0\xA1\xF4\xA6"},
  };
  // Each case runs through the in-memory converter alone, with the result compared as hex.
  for (const Bytes& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hex(netd::charset_convert(c.encode, c.in)), hex(c.out));
  }
}

// Every kind of sequence straddling a read boundary, at every offset: the file
// converter must give what the converter gives on the whole text at once.
TEST_F(FileConv, CharsetFileEqualsWholeTextAcrossReadBoundaries) {
  // Mixes the sequences of the tests above, including a lone lead byte followed by a kana pair, so
  // that with padding from 0 to one less than the cycle length every byte of the cycle falls on a
  // read-block boundary in some run.
  const std::string cycle =
      "\xA4\xA2" "\x8E\xB6\x8E\xDE" "\x1B$B$\"\x1B(B" "\x8F\xB0\xA1" "\x8E\xCA\x8E\xDF" "a\r\n"
      "\x0E\x36\x0F" "\xA4" "\x8E\xB6" "z";
  // The text is built longer than one read block by at least a whole cycle, so at least one
  // boundary falls inside a copy of the cycle.
  for (std::size_t pad = 0; pad < cycle.size(); ++pad) {
    std::string text(pad, 'x');
    while (text.size() < netd::kConvReadBlock + cycle.size()) text += cycle;
    // Shift-JIS bytes near the end switch the rest of the file in the encode direction.
    text += "\x82\xA0\xB1";
    put("big.euc", text);
    for (bool encode : {true, false}) {
      SCOPED_TRACE(testing::Message() << "pad " << pad << " encode " << encode);
      // The in-memory converter, given the whole text at once, is the reference for the file
      // converter.
      std::string want = netd::charset_convert(encode, text);
      ASSERT_EQ(charsetConvertFile(encode, path("big.euc").c_str(), path("big.out").c_str()),
                static_cast<long>(want.size()));
      // ASSERT_TRUE on == keeps a failure from printing two texts larger than a read block.
      ASSERT_TRUE(get("big.out") == want);
    }
  }
}

// ---------------------------------------------------------------------------
// Line ends

TEST_F(FileConv, TextCases) {
  // A line of 307200 bytes with no line end inside it.
  const std::string long_line(300 * 1024, 'L');
  const Bytes cases[] = {
      {"lines get CR LF", true, "a\nb\n", "a\r\nb\r\n"},
      {"final line without LF", true, "a\nb", "a\r\nb\r\n"},
      {"CR LF kept, never doubled", true, "a\r\nb\n", "a\r\nb\r\n"},
      {"final CR gets its LF only", true, "a\r", "a\r\n"},
      {"empty lines", true, "\n\n", "\r\n\r\n"},
      {"lone CR inside a line", true, "a\rb\n", "a\rb\r\n"},
      {"long line unbroken", true, long_line + "\n" + long_line, long_line + "\r\n" + long_line + "\r\n"},
      {"decode CR LF", false, "a\r\nb\r\n", "a\nb\n"},
      {"decode keeps bare LF and CR", false, "a\nb\rc\r", "a\nb\rc\r"},
      {"decode CR CR LF", false, "a\r\r\n", "a\r\n"},
      {"decode long line", false, long_line + "\r\n", long_line + "\n"},
  };
  // Each case runs through the file converter over the whole file (tail -1) and through the string
  // converter, and both must give the expected bytes; the file converter must also return the
  // output's size.
  for (const Bytes& c : cases) {
    SCOPED_TRACE(c.name);
    put("in", c.in);
    long n = textConvertFile(c.encode, path("in").c_str(), path("out").c_str(), -1);
    EXPECT_EQ(n, static_cast<long>(c.out.size()));
    EXPECT_TRUE(get("out") == c.out);
    EXPECT_TRUE(netd::text_convert(c.encode, c.in) == c.out);
  }
}

// CR LF pairs and lines split by a read boundary, at every offset.
TEST_F(FileConv, TextCrLfAcrossReadBoundaries) {
  // Padding from 0 to 3 shifts the 3-byte and 4-byte lines so that a line end, and a CR LF pair,
  // falls across the read boundary at every offset.
  for (std::size_t pad = 0; pad < 4; ++pad) {
    SCOPED_TRACE(pad);
    std::string unix_text(pad, 'p'), dos_text(pad, 'p');
    for (int k = 0; unix_text.size() < netd::kConvReadBlock + 100; ++k) {
      unix_text += "ab\n";
      dos_text += "ab\r\n";
    }
    put("u", unix_text);
    put("d", dos_text);
    // Encoding a text that already ends its lines with CR LF gives the same output as encoding the
    // bare LF text.
    EXPECT_EQ(textConvertFile(true, path("u").c_str(), path("u2d").c_str(), -1), static_cast<long>(dos_text.size()));
    EXPECT_EQ(textConvertFile(true, path("d").c_str(), path("d2d").c_str(), -1), static_cast<long>(dos_text.size()));
    EXPECT_EQ(textConvertFile(false, path("d").c_str(), path("d2u").c_str(), -1), static_cast<long>(unix_text.size()));
    EXPECT_TRUE(get("u2d") == dos_text);
    EXPECT_TRUE(get("d2d") == dos_text);
    EXPECT_TRUE(get("d2u") == unix_text);
  }
}

// 1000 bytes of 10-byte lines ("line 001\n" ... ): which line a tail starts with.
TEST_F(FileConv, TailStartsWithTheLineHoldingTheByte) {
  // Each line is 10 bytes, so line k covers bytes 10(k-1) to 10k-1 and ends with its '\n'.
  std::string text;
  char line[16];
  for (int k = 1; k <= 100; ++k) {
    std::snprintf(line, sizeof line, "line %03d:\n", k);
    text += line;
  }
  ASSERT_EQ(text.size(), 1000u);
  put("log", text);
  struct {
    long tail;
    int first;  // first line number sent
  } rows[] = {{100, 91}, {95, 91}, {101, 90}, {10, 100}, {1, 100}, {999, 1}, {1000, 1}, {5000, 1}, {0, 1}, {-1, 1}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.tail);
    long n = textConvertFile(true, path("log").c_str(), path("out").c_str(), r.tail);
    std::string out = get("out");
    char want[16];
    std::snprintf(want, sizeof want, "line %03d:\r\n", r.first);
    EXPECT_EQ(out.substr(0, 11), want);
    EXPECT_EQ(n, static_cast<long>((101 - r.first) * 11));
  }
}

// 1000 bytes of 'x' with a single '\n' at index 899.
TEST_F(FileConv, TextLogLines) {
  put("log", std::string(1000, 'x').replace(899, 1, "\n"));
  open_log();
  // A tail of 100 starts at byte 900, right after that line end, and the 100 bytes there gain a CR
  // LF at the end of the file: 102.
  EXPECT_EQ(textConvertFile(true, path("log").c_str(), path("out").c_str(), 100), 102);
  // A missing source and a destination in a directory that does not exist both return 0, and each
  // logs its could-not-open line.
  EXPECT_EQ(textConvertFile(false, path("missing").c_str(), path("out").c_str(), -1), 0);
  EXPECT_EQ(textConvertFile(false, path("log").c_str(), path("no/such/dir/out").c_str(), -1), 0);
  const std::string src = path("log"), dst = path("out");
  // The number in parentheses on each first line is the direction flag: 1 for the encode call, 0
  // for the two decode calls.
  EXPECT_EQ(log_text(),
            "textConvertFile: " + src + "->" + dst + " (1)\n"
            "textConvertFile: offset = 900\n"
            "textConvertFile: bWritten(102)\n"
            "textConvertFile: " + path("missing") + "->" + dst + " (0)\n"
            "textConvertFile: could not open fnameRead " + path("missing") + "\n"
            "textConvertFile: " + src + "->" + path("no/such/dir/out") + " (0)\n"
            "textConvertFile: could not open fnameWrite " + path("no/such/dir/out") + "\n");
}

// ---------------------------------------------------------------------------
// Base64/MIME

std::string mime_header(const std::string& name) {
  // The expected attachment header: four CR LF header lines naming the source path twice, then a
  // blank line.
  return "MIME-Version: 1.0\r\n"
         "Content-Type: application/octet-stream; name=\"" + name + "\"\r\n"
         "Content-Transfer-Encoding: base64\r\n"
         "Content-Disposition: attachment; filename=\"" + name + "\"\r\n\r\n";
}

// EncodeBase64 returns a buffer together with its length; the buffer is released with std::free
// once it has been copied.
std::string base64_body(const std::string& data) {
  std::size_t n = 0;
  char* text = EncodeBase64(data.data(), data.size(), &n);
  std::string body(text, n);
  std::free(text);
  return body;
}

// Every byte value, through the attachment and back; the result counts the
// whole destination, header included.
TEST_F(FileConv, Base64RoundTripsEveryByteValue) {
  // 768 bytes, holding every byte value three times.
  std::string data;
  for (int r = 0; r < 3; ++r)
    for (int b = 0; b < 256; ++b) data += static_cast<char>(b);
  put("bin", data);
  open_log();
  const std::string want = mime_header(path("bin")) + base64_body(data);
  // The encode result counts the whole destination, header included, while the decode result below
  // counts only the 768 data bytes.
  EXPECT_EQ(base64ConvertFile(true, path("bin").c_str(), path("mime").c_str()), static_cast<long>(want.size()));
  EXPECT_TRUE(get("mime") == want);
  EXPECT_EQ(base64ConvertFile(false, path("mime").c_str(), path("back").c_str()), static_cast<long>(data.size()));
  EXPECT_TRUE(get("back") == data);
  EXPECT_EQ(log_text(), "base64ConvertFile: bWritten(" + std::to_string(want.size()) + ")\n" +
                            "base64ConvertFile: bWritten(768)\n");
  // Only the three named files remain, so no work file outlives the conversion.
  EXPECT_EQ(entries(), (std::set<std::string>{"back", "bin", "mime"}));
}

TEST_F(FileConv, Base64RefusesOtherEncodingsAndKeepsDestination) {
  // Its header declares quoted-printable, not base64.
  put("qp", "MIME-Version: 1.0\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\nabc=20\r\n");
  put("dst", "kept\n");
  // The refusal must leave dst untouched both when called directly and when called as the first
  // step of a chain.
  EXPECT_EQ(base64ConvertFile(false, path("qp").c_str(), path("dst").c_str()), 0);
  EXPECT_EQ(convertFileEx(false, CNVFILE_BASE64 | CNVFILE_CHARSET, path("qp").c_str(), path("dst").c_str(), -1), 0);
  EXPECT_EQ(get("dst"), "kept\n");
  EXPECT_EQ(entries(), (std::set<std::string>{"dst", "qp"}));
}

// ---------------------------------------------------------------------------
// Destinations: replaced whole or not at all

TEST_F(FileConv, FailureLeavesDestinationIntactAndNoWorkFiles) {
  // An existing destination, and an empty source used below.
  put("old", "previous contents\n");
  put("empty", "");
  EXPECT_EQ(textConvertFile(true, path("missing").c_str(), path("old").c_str(), -1), 0);
  EXPECT_EQ(charsetConvertFile(true, path("missing").c_str(), path("old").c_str()), 0);
  EXPECT_EQ(convertFileEx(true, CNVFILE_CHARSET | CNVFILE_TEXT, path("missing").c_str(), path("old").c_str(), -1), 0);
  // An empty source stops a chain after its first step.
  EXPECT_EQ(convertFileEx(true, CNVFILE_CHARSET | CNVFILE_TEXT, path("empty").c_str(), path("old").c_str(), -1), 0);
  EXPECT_EQ(get("old"), "previous contents\n");
  // A destination that cannot be replaced: the last rename fails.
  ASSERT_EQ(mkdir(path("adir").c_str(), 0755), 0);
  put("src", "a\n");
  EXPECT_EQ(textConvertFile(true, path("src").c_str(), path("adir").c_str(), -1), 0);
  EXPECT_EQ(convertFileEx(false, CNVFILE_CHARSET | CNVFILE_TEXT, path("src").c_str(), path("adir").c_str(), -1), 0);
  // No work file is left behind by either failed call.
  EXPECT_EQ(entries(), (std::set<std::string>{"adir", "empty", "old", "src"}));
}

// The replaced destination keeps the mode it had before, 0640, rather than the mode of a new file.
TEST_F(FileConv, ReplacedDestinationKeepsPermissions) {
  put("src", "a\n");
  put("dst", "old\n");
  ASSERT_EQ(chmod(path("dst").c_str(), 0640), 0);
  // "a\n" comes out as "a\r\n", 3 bytes.
  EXPECT_EQ(convertFileEx(true, CNVFILE_CHARSET | CNVFILE_TEXT, path("src").c_str(), path("dst").c_str(), -1), 3);
  struct stat st;
  ASSERT_EQ(stat(path("dst").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(get("dst"), "a\r\n");
  // A file converted onto itself.
  EXPECT_EQ(textConvertFile(false, path("dst").c_str(), path("dst").c_str(), -1), 2);
  EXPECT_EQ(get("dst"), "a\n");
}

// ---------------------------------------------------------------------------
// convertFileEx chains and their trace

// Replaces the work file names (upsnet.tmp.XXXXXX beside the destination) by "W".
std::string mask_work_names(std::string s, const std::string& dir) {
  // Replaces the prefix and the 6 characters after it with "W", so traces can be compared whatever
  // the random suffix; for example, dir + "/upsnet.tmp.ab12CD" becomes "W".
  const std::string prefix = dir + "/upsnet.tmp.";
  // The search restarts from the beginning each time, and ends because "W" never contains the
  // prefix.
  for (std::size_t at; (at = s.find(prefix)) != std::string::npos;) s.replace(at, prefix.size() + 6, "W");
  return s;
}

// Mode 0 converts nothing: it returns the source size, 5, or 0 for a missing source, and creates
// no file.
TEST_F(FileConv, ModeZeroReturnsSourceSizeAndWritesNothing) {
  put("src", "12345");
  netd::g_verbose = 10;
  testing::internal::CaptureStdout();
  EXPECT_EQ(convertFileEx(true, CNVFILE_NONE, path("src").c_str(), path("dst").c_str(), -1), 5);
  EXPECT_EQ(convertFileEx(false, CNVFILE_NONE, path("missing").c_str(), path("dst").c_str(), -1), 0);
  std::string out = testing::internal::GetCapturedStdout();
  const std::string s = path("src"), d = path("dst"), m = path("missing");
  // The ENCODE line appears only for the encode call; the decode call starts with its mode line.
  EXPECT_EQ(out, "###convertFileEx: ENCODE src=" + s + " dst=" + d + "\n" +
                     "###convertFileEx:nMode=(0)\n"
                     "###convertFileEx: NONE src=" + s + " dst=" + d + "\n" +
                     "###convertFileEx:nMode=(0)\n"
                     "###convertFileEx: NONE src=" + m + " dst=" + d + "\n");
  EXPECT_EQ(entries(), std::set<std::string>{"src"});
}

// Seven input bytes: the two 0x8E pairs merge into one two-byte character as in the sound-mark
// test, so the charset step writes 5 bytes; the text step then adds a CR before the LF and a CR LF
// after the unterminated last line, giving 8.
TEST_F(FileConv, ModeFiveEncodeWritesWorkFileThenRenames) {
  put("src", "\xA4\xA2\n\x8E\xB6\x8E\xDE");
  netd::g_verbose = 10;
  open_log();
  testing::internal::CaptureStdout();
  long n = convertFileEx(true, CNVFILE_CHARSET | CNVFILE_TEXT, path("src").c_str(), path("dst").c_str(), -1);
  std::string out = mask_work_names(testing::internal::GetCapturedStdout(), dir_);
  const std::string s = path("src"), d = path("dst");
  EXPECT_EQ(n, 8);
  EXPECT_EQ(hex(get("dst")), hex("\x82\xA0\r\n\x83\x4B\r\n"));
  // Each step writes to a work file beside the destination, and only the final rename puts the
  // result in place.
  EXPECT_EQ(out, "###convertFileEx: ENCODE src=" + s + " dst=" + d + "\n" +
                     "###convertFileEx:nMode=(5)\n"
                     "###convertFileEx: CNVFILE_CHARSET src=" + s + " dst=W\n" +
                     "###convertFileEx: CNVFILE_TEXT src=W dst=W\n"
                     "###convertFileEx: rename src=W dst=" + d + "\n" +
                     "###convertFileEx: cbWrite=8 src=" + s + " dst=" + d + "\n");
  EXPECT_EQ(mask_work_names(log_text(), dir_),
            "charsetConvertFile: bWritten(5)\n"
            "textConvertFile: W->W (1)\n"
            "textConvertFile: bWritten(8)\n");
  // The work files are gone once the destination is in place.
  EXPECT_EQ(entries(), (std::set<std::string>{"dst", "src"}));
}

// Decoding runs the steps in reverse order, text first, which takes the 8 bytes down to 6, and
// then charset, which keeps 6.
TEST_F(FileConv, ModeFiveDecodeLogsRenameAndConvertsBack) {
  put("src", "\x82\xA0\r\n\x83\x4B\r\n");
  netd::g_verbose = 10;
  open_log();
  testing::internal::CaptureStdout();
  long n = convertFileEx(false, CNVFILE_CHARSET | CNVFILE_TEXT, path("src").c_str(), path("dst").c_str(), -1);
  std::string out = mask_work_names(testing::internal::GetCapturedStdout(), dir_);
  const std::string s = path("src"), d = path("dst");
  EXPECT_EQ(n, 6);
  EXPECT_EQ(hex(get("dst")), hex("\xA4\xA2\n\xA5\xAC\n"));
  EXPECT_EQ(out, "###convertFileEx:nMode=(5)\n"
                 "###convertFileEx: CNVFILE_TEXT src=" + s + " dst=W\n" +
                     "###convertFileEx: CNVFILE_CHARSET src=W dst=W\n"
                     "###convertFileEx: rename src=W dst=" + d + "\n" +
                     "###convertFileEx: cbWrite=6 src=" + s + " dst=" + d + "\n");
  // In this direction the log line for the charset step is followed by the rename line.
  EXPECT_NE(log_text().find("charsetConvertFile: bWritten(6)\nRENSME X1\n"), std::string::npos);
  EXPECT_EQ(entries(), (std::set<std::string>{"dst", "src"}));
}

// Three steps: work file, work file, then the destination, with no rename line.
TEST_F(FileConv, ModeSevenRoundTripsThroughWorkFiles) {
  // The last step writes the destination directly, so the trace has no rename line in either
  // direction.
  const std::string text = "UPS \xA5\xC6\xA5\xB9\xA5\xC8\n\x8E\xCA\x8E\xDF\nend";
  put("src", text);
  netd::g_verbose = 10;
  testing::internal::CaptureStdout();
  long enc = convertFileEx(true, CNVFILE_CHARSET | CNVFILE_TEXT | CNVFILE_BASE64, path("src").c_str(),
                           path("mime").c_str(), -1);
  long dec = convertFileEx(false, CNVFILE_CHARSET | CNVFILE_TEXT | CNVFILE_BASE64, path("mime").c_str(),
                           path("back").c_str(), -1);
  std::string out = mask_work_names(testing::internal::GetCapturedStdout(), dir_);
  const std::string s = path("src"), m = path("mime"), b = path("back");
  // The text after the charset and text steps: the kana pair merged into one two-byte character,
  // CR LF line ends, and a CR LF added after "end".
  const std::string windows = "UPS \x83\x65\x83\x58\x83\x67\r\n\x83\x70\r\nend\r\n";
  EXPECT_EQ(enc, static_cast<long>(get("mime").size()));
  // Only the body after the header's blank line is compared with iconv-independent Base64 of the
  // expected text.
  EXPECT_EQ(get("mime").substr(get("mime").find("\r\n\r\n") + 4), base64_body(windows));
  // The round trip does not give back the source: the kana pair comes back as one full-width
  // character, and the last line gains a '\n'.
  const std::string unix_back = "UPS \xA5\xC6\xA5\xB9\xA5\xC8\n\xA5\xD1\nend\n";
  EXPECT_EQ(dec, static_cast<long>(unix_back.size()));
  EXPECT_EQ(hex(get("back")), hex(unix_back));
  EXPECT_EQ(out, "###convertFileEx: ENCODE src=" + s + " dst=" + m + "\n" +
                     "###convertFileEx:nMode=(7)\n"
                     "###convertFileEx: CNVFILE_CHARSET src=" + s + " dst=W\n" +
                     "###convertFileEx: CNVFILE_TEXT src=W dst=W\n"
                     "###convertFileEx: CNVFILE_BASE64 src=W dst=" + m + "\n" +
                     "###convertFileEx: cbWrite=" + std::to_string(enc) + " src=" + s + " dst=" + m + "\n" +
                     "###convertFileEx:nMode=(7)\n"
                     "###convertFileEx: CNVFILE_BASE64 src=" + m + " dst=W\n" +
                     "###convertFileEx: CNVFILE_TEXT src=W dst=W\n"
                     "###convertFileEx: CNVFILE_CHARSET src=W dst=" + b + "\n" +
                     "###convertFileEx: cbWrite=" + std::to_string(dec) + " src=" + m + " dst=" + b + "\n");
  EXPECT_EQ(entries(), (std::set<std::string>{"back", "mime", "src"}));
}

// Conversions running at once in one directory, in threads of one process:
// each gets its own work files and its own converter state.
TEST_F(FileConv, ConcurrentConversionsShareNothing) {
  // Four threads of 20 rounds each, every thread on its own three files in the shared directory.
  constexpr int kThreads = 4;
  constexpr int kRounds = 20;
  std::vector<std::string> texts;
  for (int t = 0; t < kThreads; ++t) {
    std::string text;
    // Thread t's lines hold t+1 copies of its own letter, then a two-byte character, a kana pair
    // and a '\n', 2000 times over.
    for (int k = 0; k < 2000; ++k) text += std::string(static_cast<std::size_t>(t + 1), 'a' + static_cast<char>(t)) + "\xA4\xA2\x8E\xB6\n";
    texts.push_back(text);
    put("src" + std::to_string(t), text);
  }
  std::vector<int> good(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it; each thread writes only its own
    // element of good.
    threads.emplace_back([&, t] {
      const std::string src = path("src" + std::to_string(t));
      const std::string mid = path("mid" + std::to_string(t));
      const std::string back = path("back" + std::to_string(t));
      for (int r = 0; r < kRounds; ++r) {
        long a = convertFileEx(true, CNVFILE_CHARSET | CNVFILE_TEXT, src.c_str(), mid.c_str(), -1);
        long b = convertFileEx(false, CNVFILE_CHARSET | CNVFILE_TEXT, mid.c_str(), back.c_str(), -1);
        // A round counts only when both directions return a positive size.
        if (a > 0 && b > 0) ++good[static_cast<std::size_t>(t)];
      }
    });
  }
  for (auto& th : threads) th.join();
  std::set<std::string> want;
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(good[static_cast<std::size_t>(t)], kRounds);
    std::string expect_back;
    // The kana pair is expected back as a single full-width character, as in the sequential tests.
    for (int k = 0; k < 2000; ++k) expect_back += std::string(static_cast<std::size_t>(t + 1), 'a' + static_cast<char>(t)) + "\xA4\xA2\xA5\xAB\n";
    EXPECT_TRUE(get("back" + std::to_string(t)) == expect_back) << t;
    for (const char* n : {"src", "mid", "back"}) want.insert(n + std::to_string(t));
  }
  // After all threads have finished, only the named files remain, so no thread left a work file
  // behind.
  EXPECT_EQ(entries(), want);
}

}  // namespace
