#include "netd/fileconv.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "netd/netlog.h"
#include "tovalu/xassert.h"
#include "tovalu/xatomic.h"
#include "upstools/base64mime.h"

namespace {

constexpr std::size_t kIoBlock = netd::kConvReadBlock;  // bytes per read and per write
constexpr const char* kWorkTemplate = "upsnet.tmp.XXXXXX";

// ---------------------------------------------------------------------------
// Files

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

int open_read(const char* path) {
  int fd;
  do fd = ::open(path, O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// Reads up to n bytes; fewer only at end of file. -1 on error.
long read_full(int fd, void* buf, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = ::read(fd, static_cast<char*>(buf) + got, n - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return static_cast<long>(got);
}

bool write_all(int fd, const void* buf, std::size_t n) {
  const char* p = static_cast<const char*>(buf);
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (w == 0) {
      errno = ENOSPC;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// An output file made beside its final target (tovalu::AtomicFile), written
// through a buffer, and either renamed onto the target or removed when dropped.
class OutFile {
 public:
  bool create_beside(const char* target) {
    if (!file_.create_beside(target, kWorkTemplate)) {
      error_ = errno;
      return false;
    }
    buf_.resize(kIoBlock);
    used_ = 0;
    written_ = 0;
    return true;
  }

  bool ok() const { return file_.fd() >= 0; }
  int error() const { return error_; }  // errno of a failed create_beside
  const std::string& path() const { return file_.path(); }
  long written() const { return written_; }

  bool put(const void* p, std::size_t n) {
    if (n > buf_.size() - used_) {
      if (!flush()) return false;
      if (n >= buf_.size()) {
        if (!write_all(file_.fd(), p, n)) return false;
        written_ += static_cast<long>(n);
        return true;
      }
    }
    std::memcpy(buf_.data() + used_, p, n);
    used_ += n;
    written_ += static_cast<long>(n);
    return true;
  }

  bool flush() {
    if (used_ == 0) return true;
    if (!write_all(file_.fd(), buf_.data(), used_)) return false;
    used_ = 0;
    return true;
  }

  // Flushes to disk, takes the permissions of the existing target (those of a
  // new file otherwise) and renames onto the target.
  bool commit() {
    if (!ok() || !flush()) return false;
    return file_.commit();
  }

  // Lets another writer replace the file at path(); reopen() takes it back.
  void close() {
    flush();
    file_.close();
  }
  bool reopen() {
    if (!file_.reopen()) return false;
    used_ = 0;
    return true;
  }

 private:
  tovalu::AtomicFile file_;
  std::vector<char> buf_;
  std::size_t used_ = 0;
  long written_ = 0;
  int error_ = 0;
};

// ---------------------------------------------------------------------------
// Line ends

class TextConverter {
 public:
  explicit TextConverter(bool encode) : encode_(encode) {}

  // Converts p[0..n) into out (room for 2 * n + 2 bytes); returns bytes written.
  std::size_t run(const unsigned char* p, std::size_t n, unsigned char* out) {
    unsigned char* o = out;
    if (n == 0) return 0;
    if (!encode_ && pending_cr_) {
      if (p[0] != '\n') *o++ = '\r';  // the CR did not end a line
      pending_cr_ = false;
    }
    std::size_t i = 0;
    while (i < n) {
      const auto* nl = static_cast<const unsigned char*>(std::memchr(p + i, '\n', n - i));
      std::size_t end = nl ? static_cast<std::size_t>(nl - p) : n;
      std::size_t len = end - i;
      bool ends_cr = len > 0 ? p[end - 1] == '\r' : (i == 0 && last_ == '\r');
      if (!nl) {
        if (!encode_ && len > 0 && p[end - 1] == '\r') {
          --len;  // may begin a CR LF in the next block
          pending_cr_ = true;
        }
        std::memcpy(o, p + i, len);
        o += len;
        break;
      }
      if (encode_) {
        std::memcpy(o, p + i, len);
        o += len;
        if (!ends_cr) *o++ = '\r';
      } else {
        if (len > 0 && p[end - 1] == '\r') --len;
        std::memcpy(o, p + i, len);
        o += len;
      }
      *o++ = '\n';
      i = end + 1;
    }
    last_ = p[n - 1];
    seen_ = true;
    return static_cast<std::size_t>(o - out);
  }

  // End of input: the last line gets its line end (encode), a held CR is kept
  // (decode). Returns bytes written to out (room for 2).
  std::size_t finish(unsigned char* out) {
    unsigned char* o = out;
    if (encode_) {
      if (seen_ && last_ != '\n') {
        if (last_ != '\r') *o++ = '\r';
        *o++ = '\n';
      }
    } else if (pending_cr_) {
      *o++ = '\r';
      pending_cr_ = false;
    }
    return static_cast<std::size_t>(o - out);
  }

 private:
  bool encode_;
  bool seen_ = false;
  bool pending_cr_ = false;
  unsigned char last_ = 0;
};

// Offset of the first line to keep for a tail: the start of the line holding
// the byte at `skip`, i.e. just after the last LF before it.
long tail_start(int fd, long skip) {
  unsigned char buf[64 * 1024];
  long pos = skip;
  while (pos > 0) {
    long len = pos < static_cast<long>(sizeof buf) ? pos : static_cast<long>(sizeof buf);
    long from = pos - len;
    ssize_t r;
    do r = ::pread(fd, buf, static_cast<std::size_t>(len), from);
    while (r < 0 && errno == EINTR);
    if (r != len) return -1;
    for (long k = len; k > 0; --k) {
      if (buf[k - 1] == '\n') return from + k;
    }
    pos = from;
  }
  return 0;
}

long text_step(bool encode, const char* source, OutFile& out, const char* shown_dst, long tail) {
  netd::logline("textConvertFile: %s->%s (%d)\n", source, shown_dst, encode ? 1 : 0);
  long skip = 0;
  struct stat st;
  if (tail > 0 && ::stat(source, &st) == 0) {
    skip = st.st_size > tail ? static_cast<long>(st.st_size) - tail : 0;
    netd::logline("textConvertFile: offset = %ld\n", skip);
  }
  Fd in(open_read(source));
  if (!in.ok()) {
    netd::logline("textConvertFile: could not open fnameRead %s\n", source);
    return 0;
  }
  if (!out.ok()) {
    errno = out.error();
    std::perror("pelnet:textConvertFile fnameWrite");
    netd::logline("textConvertFile: could not open fnameWrite %s\n", shown_dst);
    return 0;
  }
  if (skip > 0) {
    long start = tail_start(in.get(), skip);
    if (start < 0 || ::lseek(in.get(), start, SEEK_SET) < 0) return 0;
  }
  TextConverter conv(encode);
  std::vector<unsigned char> ibuf(kIoBlock), obuf(2 * kIoBlock + 2);
  for (;;) {
    long got = read_full(in.get(), ibuf.data(), ibuf.size());
    if (got < 0) return 0;
    std::size_t olen = got > 0 ? conv.run(ibuf.data(), static_cast<std::size_t>(got), obuf.data())
                               : conv.finish(obuf.data());
    if (!out.put(obuf.data(), olen) || (got == 0 && !out.flush())) {
      netd::logline("textConvertFile: fwrite:cbRead=%d\n", static_cast<int>(olen));
      std::perror("pelnet:textConvertFile:fwrite");
      return 0;
    }
    if (got == 0) break;
  }
  netd::logline("textConvertFile: bWritten(%ld)\n", out.written());
  return out.written();
}

// ---------------------------------------------------------------------------
// Character set

// Half-width katakana 0xA0..0xDF (JIS X 0201, with 0xA0 as the blank) as
// full-width characters of JIS X 0208, and the voiced and semi-voiced forms
// they join with a following 0xDE or 0xDF (0: none).
struct KanaRow {
  std::uint16_t full;
  std::uint16_t voiced;
  std::uint16_t semivoiced;
};
constexpr KanaRow kKana[64] = {
    {0x2121, 0, 0},            // A0 blank
    {0x2123, 0, 0},            // A1 ideographic full stop
    {0x2156, 0, 0},            // A2 opening corner bracket
    {0x2157, 0, 0},            // A3 closing corner bracket
    {0x2122, 0, 0},            // A4 ideographic comma
    {0x2126, 0, 0},            // A5 middle dot
    {0x2572, 0, 0},            // A6 wo
    {0x2521, 0, 0},            // A7 small a
    {0x2523, 0, 0},            // A8 small i
    {0x2525, 0, 0},            // A9 small u
    {0x2527, 0, 0},            // AA small e
    {0x2529, 0, 0},            // AB small o
    {0x2563, 0, 0},            // AC small ya
    {0x2565, 0, 0},            // AD small yu
    {0x2567, 0, 0},            // AE small yo
    {0x2543, 0, 0},            // AF small tsu
    {0x213C, 0, 0},            // B0 prolonged sound mark
    {0x2522, 0, 0},            // B1 a
    {0x2524, 0, 0},            // B2 i
    {0x2526, 0x2574, 0},       // B3 u, vu
    {0x2528, 0, 0},            // B4 e
    {0x252A, 0, 0},            // B5 o
    {0x252B, 0x252C, 0},       // B6 ka, ga
    {0x252D, 0x252E, 0},       // B7 ki, gi
    {0x252F, 0x2530, 0},       // B8 ku, gu
    {0x2531, 0x2532, 0},       // B9 ke, ge
    {0x2533, 0x2534, 0},       // BA ko, go
    {0x2535, 0x2536, 0},       // BB sa, za
    {0x2537, 0x2538, 0},       // BC shi, ji
    {0x2539, 0x253A, 0},       // BD su, zu
    {0x253B, 0x253C, 0},       // BE se, ze
    {0x253D, 0x253E, 0},       // BF so, zo
    {0x253F, 0x2540, 0},       // C0 ta, da
    {0x2541, 0x2542, 0},       // C1 chi, dji
    {0x2544, 0x2545, 0},       // C2 tsu, dzu
    {0x2546, 0x2547, 0},       // C3 te, de
    {0x2548, 0x2549, 0},       // C4 to, do
    {0x254A, 0, 0},            // C5 na
    {0x254B, 0, 0},            // C6 ni
    {0x254C, 0, 0},            // C7 nu
    {0x254D, 0, 0},            // C8 ne
    {0x254E, 0, 0},            // C9 no
    {0x254F, 0x2550, 0x2551},  // CA ha, ba, pa
    {0x2552, 0x2553, 0x2554},  // CB hi, bi, pi
    {0x2555, 0x2556, 0x2557},  // CC fu, bu, pu
    {0x2558, 0x2559, 0x255A},  // CD he, be, pe
    {0x255B, 0x255C, 0x255D},  // CE ho, bo, po
    {0x255E, 0, 0},            // CF ma
    {0x255F, 0, 0},            // D0 mi
    {0x2560, 0, 0},            // D1 mu
    {0x2561, 0, 0},            // D2 me
    {0x2562, 0, 0},            // D3 mo
    {0x2564, 0, 0},            // D4 ya
    {0x2566, 0, 0},            // D5 yu
    {0x2568, 0, 0},            // D6 yo
    {0x2569, 0, 0},            // D7 ra
    {0x256A, 0, 0},            // D8 ri
    {0x256B, 0, 0},            // D9 ru
    {0x256C, 0, 0},            // DA re
    {0x256D, 0, 0},            // DB ro
    {0x256F, 0, 0},            // DC wa
    {0x2573, 0, 0},            // DD n
    {0x212B, 0, 0},            // DE voiced sound mark
    {0x212C, 0, 0},            // DF semi-voiced sound mark
};
static_assert(sizeof kKana / sizeof kKana[0] == 0xE0 - 0xA0);

constexpr unsigned kVoicedMark = 0xDE;
constexpr unsigned kSemivoicedMark = 0xDF;
constexpr std::uint16_t kGeta = 0x222E;  // stands for what has no JIS X 0208 form
constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kShiftOut = 0x0E;  // half-width katakana follow
constexpr unsigned char kShiftIn = 0x0F;   // back to the designated set
constexpr std::size_t kLookahead = 2;      // bytes after the current one a decision needs

constexpr bool in_range(int b, int lo, int hi) { return b >= lo && b <= hi; }
constexpr bool is_sjis_trail(int b) { return in_range(b, 0x40, 0x7E) || in_range(b, 0x80, 0xFC); }

// Input of the character-set converter: byte by byte from EUC-JP (or Shift-JIS
// once a byte shows the file is Shift-JIS) in the encode direction, from
// Shift-JIS in the decode direction; ISO-2022-JP designations and SO/SI switch
// the 7-bit set in either. Output: Shift-JIS (encode) or EUC-JP (decode).
class CharsetConverter {
 public:
  explicit CharsetConverter(bool encode) : encode_(encode), sjis_input_(!encode) {}

  // Converts from p[0..n) into out, which has room for 2 * n + 4 bytes.
  // Unless `eof`, the last kLookahead bytes may be left for the next call;
  // returns the bytes consumed and sets olen to the bytes written.
  std::size_t run(const unsigned char* p, std::size_t n, bool eof, unsigned char* out,
                  std::size_t& olen) {
    o_ = out;
    const std::size_t stop = eof ? n : (n > kLookahead ? n - kLookahead : 0);
    std::size_t i = 0;
    while (i < stop) {
      if (g0_ == G0::kAscii && !shifted_ && held_ == 0) {
        i = plain_run(p, i, stop, n);  // the bulk of most files
        if (i >= stop) break;
      }
      const int b = p[i];
      const int b1 = i + 1 < n ? p[i + 1] : -1;
      const int b2 = i + 2 < n ? p[i + 2] : -1;
      i += b < 0x80 ? seven_bit(b, b1, b2) : eight_bit(b, b1, b2);
    }
    olen = static_cast<std::size_t>(o_ - out);
    return i;
  }

  // ASCII and two-byte characters of the input encoding, as long as no
  // designation, shift, kana or faulty sequence needs the full rules.
  std::size_t plain_run(const unsigned char* p, std::size_t i, std::size_t stop, std::size_t n) {
    unsigned char* o = o_;
    if (!sjis_input_) {
      while (i < stop) {
        const unsigned b = p[i];
        if (b < 0x80) {
          if (b == kEsc || b == kShiftOut || b == kShiftIn) break;
          *o++ = static_cast<unsigned char>(b);
          ++i;
        } else if (b >= 0xA1 && b <= 0xFE && i + 1 < n && p[i + 1] >= 0xA1 && p[i + 1] <= 0xFE) {
          o = write_jis_at(o, b & 0x7F, p[i + 1] & 0x7F);
          i += 2;
        } else {
          break;
        }
      }
    } else {
      while (i < stop) {
        const unsigned b = p[i];
        if (b < 0x80) {
          if (b == kEsc || b == kShiftOut || b == kShiftIn) break;
          *o++ = static_cast<unsigned char>(b);
          ++i;
        } else if (((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEF)) && i + 1 < n &&
                   is_sjis_trail(p[i + 1])) {
          const unsigned t = p[i + 1];
          int j1 = 2 * static_cast<int>(b) - (b < 0xA0 ? 0xE1 : 0x161);
          int j2;
          if (t > 0x9E) {
            j2 = static_cast<int>(t) - 0x7E;
            ++j1;
          } else {
            j2 = static_cast<int>(t) - (t < 0x80 ? 0x1F : 0x20);
          }
          o = write_jis_at(o, j1, j2);
          i += 2;
        } else {
          break;
        }
      }
    }
    o_ = o;
    return i;
  }

  // End of input: writes a held kana (room for 2 bytes).
  std::size_t finish(unsigned char* out) {
    o_ = out;
    flush_held();
    return static_cast<std::size_t>(o_ - out);
  }

 private:
  enum class G0 { kAscii, kJis, kKana };

  std::size_t seven_bit(int b, int b1, int b2) {
    if (b == kEsc) {
      if (b1 == '$' && (b2 == '@' || b2 == 'B')) {
        g0_ = G0::kJis;
        return 3;
      }
      if (b1 == '(' && (b2 == 'B' || b2 == 'J' || b2 == 'H')) {
        g0_ = G0::kAscii;
        return 3;
      }
      if (b1 == '(' && b2 == 'I') {
        g0_ = G0::kKana;
        return 3;
      }
      put_byte(kEsc);  // not ours: passed on as it is
      return 1;
    }
    if (b == kShiftOut || b == kShiftIn) {
      shifted_ = b == kShiftOut;
      return 1;
    }
    if (shifted_ || g0_ == G0::kKana) {
      if (in_range(b, 0x21, 0x5F)) {
        put_kana(static_cast<unsigned>(b | 0x80));
      } else {
        put_byte(b);
      }
      return 1;
    }
    if (g0_ == G0::kJis && in_range(b, 0x21, 0x7E)) {
      if (in_range(b1, 0x21, 0x7E)) {
        put_jis(b, b1);
        return 2;
      }
      put_code(kGeta);
      return 1;
    }
    put_byte(b);
    return 1;
  }

  std::size_t eight_bit(int b, int b1, int b2) {
    if (!sjis_input_) {
      if (b == 0x8E) {
        if (in_range(b1, 0xA0, 0xDF)) {
          put_kana(static_cast<unsigned>(b1));
          return 2;
        }
        put_code(kGeta);
        return 1;
      }
      if (b == 0x8F && in_range(b1, 0xA1, 0xFE) && in_range(b2, 0xA1, 0xFE)) {
        put_code(kGeta);  // JIS X 0212: no Shift-JIS form
        return 3;
      }
      if (in_range(b, 0x80, 0x9F)) {
        sjis_input_ = true;  // no EUC-JP byte: the file is Shift-JIS from here on
        return eight_bit(b, b1, b2);
      }
      if (in_range(b, 0xA1, 0xFE) && in_range(b1, 0xA1, 0xFE)) {
        put_jis(b & 0x7F, b1 & 0x7F);
        return 2;
      }
      put_code(kGeta);
      return 1;
    }
    if (in_range(b, 0x81, 0x9F) || in_range(b, 0xE0, 0xFC)) {
      if (!is_sjis_trail(b1)) {
        put_code(kGeta);
        return 1;
      }
      if (b >= 0xF0) {
        put_code(kGeta);  // user-defined area beyond JIS X 0208
        return 2;
      }
      int j1 = 2 * b - (b < 0xA0 ? 0xE1 : 0x161);
      int j2;
      if (b1 > 0x9E) {
        j2 = b1 - 0x7E;
        ++j1;
      } else {
        j2 = b1 - (b1 < 0x80 ? 0x1F : 0x20);
      }
      put_jis(j1, j2);
      return 2;
    }
    if (in_range(b, 0xA0, 0xDF)) {
      put_kana(static_cast<unsigned>(b));
      return 1;
    }
    put_code(kGeta);
    return 1;
  }

  void put_byte(int b) {
    if (held_) flush_held();
    *o_++ = static_cast<unsigned char>(b);
  }

  void put_code(std::uint16_t code) {
    if (held_) flush_held();
    write_jis(code >> 8, code & 0xFF);
  }

  void put_jis(int j1, int j2) {
    if (held_) flush_held();
    write_jis(j1, j2);
  }

  void put_kana(unsigned k) {
    if (held_) {
      const KanaRow& h = kKana[held_ - 0xA0];
      std::uint16_t joined = k == kVoicedMark ? h.voiced : k == kSemivoicedMark ? h.semivoiced : 0;
      held_ = 0;
      if (joined) {
        write_jis(joined >> 8, joined & 0xFF);
        return;
      }
      write_jis(h.full >> 8, h.full & 0xFF);
    }
    const KanaRow& r = kKana[k - 0xA0];
    if (r.voiced || r.semivoiced) {
      held_ = k;  // may join with a sound mark that follows
    } else {
      write_jis(r.full >> 8, r.full & 0xFF);
    }
  }

  void flush_held() {
    if (!held_) return;
    const KanaRow& h = kKana[held_ - 0xA0];
    held_ = 0;
    write_jis(h.full >> 8, h.full & 0xFF);
  }

  void write_jis(int j1, int j2) { o_ = write_jis_at(o_, j1, j2); }

  unsigned char* write_jis_at(unsigned char* o, int j1, int j2) const {
    if (encode_) {
      o[0] = static_cast<unsigned char>(((j1 - 1) >> 1) + (j1 < 0x5F ? 0x71 : 0xB1));
      o[1] = static_cast<unsigned char>((j1 & 1) ? (j2 < 0x60 ? j2 + 0x1F : j2 + 0x20) : j2 + 0x7E);
    } else {
      o[0] = static_cast<unsigned char>(j1 | 0x80);
      o[1] = static_cast<unsigned char>(j2 | 0x80);
    }
    return o + 2;
  }

  bool encode_;
  bool sjis_input_;
  G0 g0_ = G0::kAscii;
  bool shifted_ = false;
  unsigned held_ = 0;  // half-width kana waiting for a sound mark, 0 for none
  unsigned char* o_ = nullptr;
};

long charset_step(bool encode, const char* source, OutFile& out, const char* shown_dst) {
  Fd in(open_read(source));
  if (!in.ok()) {
    std::perror(source);
    return 0;
  }
  if (!out.ok()) {
    errno = out.error();
    std::perror(shown_dst);
    return 0;
  }
  CharsetConverter conv(encode);
  std::vector<unsigned char> ibuf(kIoBlock + kLookahead), obuf(2 * (kIoBlock + kLookahead) + 4);
  std::size_t have = 0;
  for (;;) {
    long got = read_full(in.get(), ibuf.data() + have, kIoBlock);
    if (got < 0) {
      std::perror(source);
      return 0;
    }
    have += static_cast<std::size_t>(got);
    const bool eof = got == 0;
    std::size_t olen = 0;
    std::size_t used = conv.run(ibuf.data(), have, eof, obuf.data(), olen);
    if (eof) olen += conv.finish(obuf.data() + olen);
    if (!out.put(obuf.data(), olen) || (eof && !out.flush())) {
      std::perror(shown_dst);
      return 0;
    }
    std::memmove(ibuf.data(), ibuf.data() + used, have - used);
    have -= used;
    if (eof) break;
  }
  netd::logline("charsetConvertFile: bWritten(%ld)\n", out.written());
  return out.written();
}

// ---------------------------------------------------------------------------
// Base64

// FileBase64Codec replaces its target whole; the target here is the step's
// own output file, which is then opened again for the final commit.
long base64_step(bool encode, const char* source, OutFile& out, const char* shown_dst) {
  if (!out.ok()) {
    errno = out.error();
    std::perror(shown_dst);
    return 0;
  }
  out.close();
  long size = 0;
  if (FileBase64Codec(encode, source, out.path().c_str()) > 0) {
    struct stat st;
    if (::stat(out.path().c_str(), &st) == 0 && out.reopen()) size = static_cast<long>(st.st_size);
  }
  netd::logline("base64ConvertFile: bWritten(%ld)\n", size);
  return size;
}

// ---------------------------------------------------------------------------
// Chains

struct Step {
  int bit;
  const char* name;
};
constexpr Step kEncodeSteps[] = {
    {CNVFILE_CHARSET, "CNVFILE_CHARSET"},
    {CNVFILE_TEXT, "CNVFILE_TEXT"},
    {CNVFILE_BASE64, "CNVFILE_BASE64"},
};
constexpr Step kDecodeSteps[] = {
    {CNVFILE_BASE64, "CNVFILE_BASE64"},
    {CNVFILE_TEXT, "CNVFILE_TEXT"},
    {CNVFILE_CHARSET, "CNVFILE_CHARSET"},
};
constexpr int kAllModes = CNVFILE_TEXT | CNVFILE_BASE64 | CNVFILE_CHARSET;

long run_step(int bit, bool encode, const char* source, OutFile& out, const char* shown_dst, long tail) {
  switch (bit) {
    case CNVFILE_TEXT:
      return text_step(encode, source, out, shown_dst, tail);
    case CNVFILE_CHARSET:
      return charset_step(encode, source, out, shown_dst);
    default:
      return base64_step(encode, source, out, shown_dst);
  }
}

// One step straight onto its destination.
long single_step(int bit, bool encode, const char* source, const char* destination, long tail) {
  XASSERT(source != nullptr && destination != nullptr, "netd/fileconv", "file conversion");
  OutFile out;
  out.create_beside(destination);
  long n = run_step(bit, encode, source, out, destination, tail);
  if (n <= 0 || !out.commit()) return 0;
  return n;
}

}  // namespace

long convertFileEx(bool encode, int mode, const char* source, const char* destination, long tail) {
  XASSERT(source != nullptr && destination != nullptr, "netd/fileconv", "convertFileEx");
  XASSERT((mode & ~kAllModes) == 0, "netd/fileconv", "convertFileEx");
  if (encode) netd::trace("###convertFileEx: ENCODE src=%s dst=%s\n", source, destination);
  netd::trace("###convertFileEx:nMode=(%d)\n", mode);
  if (mode == CNVFILE_NONE) {
    netd::trace("###convertFileEx: NONE src=%s dst=%s\n", source, destination);
    struct stat st;
    return ::stat(source, &st) == 0 ? static_cast<long>(st.st_size) : 0;
  }

  const Step* order = encode ? kEncodeSteps : kDecodeSteps;
  const Step* chain[3];
  int count = 0;
  for (int k = 0; k < 3; ++k) {
    if (mode & order[k].bit) chain[count++] = &order[k];
  }

  // Every step writes a fresh file beside the destination; the last one is
  // renamed onto it, the others are removed when `outs` goes.
  OutFile outs[3];
  std::string input = source;
  long result = 0;
  for (int k = 0; k < count; ++k) {
    const bool last = k == count - 1;
    OutFile& out = outs[k];
    out.create_beside(destination);
    // A chain of two steps shows its work file and the rename; otherwise the
    // last step is shown writing the destination it replaces.
    std::string shown = (last && count != 2) || !out.ok() ? destination : out.path();
    netd::trace("###convertFileEx: %s src=%s dst=%s\n", chain[k]->name, input.c_str(), shown.c_str());
    result = run_step(chain[k]->bit, encode, input.c_str(), out, shown.c_str(), tail);
    if (result <= 0) {
      result = 0;
      break;
    }
    input = out.path();
  }
  if (result > 0) {
    OutFile& final_out = outs[count - 1];
    if (count == 2) {
      if (!encode) netd::logline("RENSME X1\n");
      netd::trace("###convertFileEx: rename src=%s dst=%s\n", final_out.path().c_str(), destination);
    }
    if (!final_out.commit()) result = 0;
  }
  netd::trace("###convertFileEx: cbWrite=%ld src=%s dst=%s\n", result, source, destination);
  return result;
}

long textConvertFile(bool encode, const char* source, const char* destination, long tail) {
  return single_step(CNVFILE_TEXT, encode, source, destination, tail);
}

long charsetConvertFile(bool encode, const char* source, const char* destination) {
  return single_step(CNVFILE_CHARSET, encode, source, destination, -1);
}

long base64ConvertFile(bool encode, const char* source, const char* destination) {
  return single_step(CNVFILE_BASE64, encode, source, destination, -1);
}

namespace netd {

std::string charset_convert(bool encode, std::string_view in) {
  CharsetConverter conv(encode);
  std::string out(2 * in.size() + 8, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  std::size_t olen = 0;
  conv.run(reinterpret_cast<const unsigned char*>(in.data()), in.size(), true, o, olen);
  olen += conv.finish(o + olen);
  out.resize(olen);
  return out;
}

std::string text_convert(bool encode, std::string_view in) {
  TextConverter conv(encode);
  std::string out(2 * in.size() + 4, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  std::size_t olen = conv.run(reinterpret_cast<const unsigned char*>(in.data()), in.size(), o);
  olen += conv.finish(o + olen);
  out.resize(olen);
  return out;
}

}  // namespace netd
