// Unit tests of the pelnet core: request words and parsing, reply packages,
// framing over a socket pair, the vital data cache and the connection slots.

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <vector>
#include <unistd.h>

#include "netd/connslots.h"
#include "netd/dispatch.h"
#include "netd/netlock.h"
#include "netd/netserver.h"
#include "netd/networds.h"
#include "netd/umlpack.h"
#include "netd/upsshm.h"

namespace {

using namespace netd;

// ---- Words and request parsing ---------------------------------------------------

TEST(Words, EveryRowLooksUpBothWays) {
  // Every row must have a nonzero number and convert from word to number and back. Zero is kept
  // for "not found".
  for (auto table : {client_type_words(), command_words(), param_words()}) {
    for (const WordEntry& e : table) {
      SCOPED_TRACE(std::string(e.word));
      EXPECT_NE(e.number, 0);
      EXPECT_EQ(lookup_word(table, e.word), e.number);
      EXPECT_EQ(word_of(table, e.number), e.word);
    }
  }
  // Fixed sizes, so a row that is added or removed is noticed.
  EXPECT_EQ(command_words().size(), 34u);
  EXPECT_EQ(param_words().size(), 18u);
}

// Only a whole word with exactly the same case matches. A prefix, a longer word or the empty
// string gives 0.
TEST(Words, WholeWordExactCase) {
  struct Case {
    const char* word;
    int number;
  } cases[] = {
      {"UPS_GET_VALUE", UPS_GET_VALUE}, {"ups_get_value", 0}, {"UPS_GET_VALU", 0},
      {"UPS_GET_VALUEX", 0},            {"", 0},              {"RET_OKAY", RET_OKAY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(lookup_word(command_words(), c.word), c.number);
  }
}

// The head is a client type word, then an optional signed integer, then a command word, split on
// any whitespace. In "no id", LOGON lands where the id is expected, so no command is read. In "id
// glued", the number 12 stops at the L and LOGON follows it. A sign with no digits stops the scan.
// "UPS_TEST[FULL_TEST]" is a single word, so it matches nothing.
TEST(Request, HeadIsReadLikeScanf) {
  struct Case {
    const char* name;
    const char* request;
    int client;
    int command;
  } cases[] = {
      {"plain", "WINCLIENT 12274 UPS_GET_INFO", WINCLIENT, UPS_GET_INFO},
      {"tabs and blanks", "  UNIXCLIENT\t-5 \n LOGOFF", UNIXCLIENT, LOGOFF},
      {"no id", "WINCLIENT LOGON", WINCLIENT, 0},
      {"id glued to word", "WINCLIENT 12LOGON", WINCLIENT, LOGON},
      {"sign only", "WINCLIENT - LOGON", WINCLIENT, 0},
      {"params follow", "WINCLIENT 1 UPS_TEST [FULL_TEST]", WINCLIENT, UPS_TEST},
      {"bracket glued", "WINCLIENT 1 UPS_TEST[FULL_TEST]", WINCLIENT, 0},
      {"master", "MASTER 1 LOGON", MASTER, LOGON},
      {"empty", "", 0, 0},
      {"lower case type", "winclient 1 LOGON", 0, LOGON},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(get_client_type(c.request), c.client);
    EXPECT_EQ(get_command(c.request), c.command);
  }
}

TEST(Request, Parameters) {
  // Parameters are the bracketed texts after the head, numbered from 1. A missing one gives an
  // empty string.
  const char* req = "UNIXCLIENT 3 UPS_GET_VALUE [BATTVOLT_VALUE]";
  EXPECT_EQ(request_param(req, 1), "BATTVOLT_VALUE");
  EXPECT_EQ(request_param(req, 2), "");
  EXPECT_EQ(get_param_word(req, 1), BATTVOLT_VALUE);
  EXPECT_EQ(get_param_word(req, 2), 0);

  // Numbers are read from the start of the text like strtol: "-1x" gives -1 and " 5 " gives 5. A
  // parameter with no closing bracket runs to the end, and index 0 is never a parameter.
  const char* two = "WINCLIENT 1 SHUTDOWN_WITH_UPS [ 5 ] [-1x] [unterminated";
  EXPECT_EQ(request_param(two, 1), " 5 ");  // not trimmed
  EXPECT_EQ(get_param_number(two, 1), 5);
  EXPECT_EQ(get_param_number(two, 2), -1);
  EXPECT_EQ(request_param(two, 3), "unterminated");
  EXPECT_EQ(get_param_number(two, 3), 0);
  EXPECT_EQ(request_param(two, 0), "");
  // A '[' inside a parameter starts the next one.
  EXPECT_EQ(request_param("X 1 Y [a[b] [c]", 2), "b");
  EXPECT_EQ(request_param("X 1 Y [a[b] [c]", 3), "c");
  // The text ends at its zero byte.
  EXPECT_EQ(request_param(std::string_view("X 1 Y [a\0b]", 11), 1), "a");
}

TEST(Request, LongParametersAreCutToTheirCopies) {
  std::string word(400, 'A');
  std::string req = "WINCLIENT 1 UPS_TEST [" + word + "]";
  char buf[kParamWordMax];
  // The parameter is cut to the buffer less its terminator, and get_param returns the length it
  // copied.
  EXPECT_EQ(get_param(req, 1, buf, sizeof buf), kParamWordMax - 1);
  EXPECT_EQ(std::strlen(buf), kParamWordMax - 1);
  // The cut word is compared in full, so it matches no parameter word.
  EXPECT_EQ(get_param_word(req, 1), 0);
  // A number longer than its copy is read from the copy.
  std::string digits = "12" + std::string(kParamTextMax + 10, ' ');
  // "12" followed by spaces runs past the copy's limit. Only the copy is parsed, and it still
  // reads as 12.
  EXPECT_EQ(get_param_number("W 1 C [" + digits + "]", 1), 12);
  // A value too large for long saturates at LONG_MAX, as strtol does.
  EXPECT_EQ(get_param_number("W 1 C [99999999999999999999999]", 1), LONG_MAX);
}

// ---- Reply packages -------------------------------------------------------------------

TEST(Packages, PlainAndErrorReplies) {
  EXPECT_EQ(plain_success_reply(), "1|0|0|0|0.000000|");
  // 17 characters plus the zero byte.
  EXPECT_EQ(plain_success_reply().size() + 1, 18u);  // with its zero byte
  EXPECT_EQ(error_reply(COMMAND_FAILED_ERR), "0|4|0|0|0.000000|");
  // The code is written signed, so -1 keeps its minus sign.
  EXPECT_EQ(error_reply(-1), "0|-1|0|0|0.000000|");
}

// Each kind begins with "1|0|0|", apart from UML_KIND_TEXT, which writes its own three header
// numbers. The text2 field of p11, which was never set, shows as an empty field.
TEST(Packages, EveryKind) {
  UmlPackage2 p2;
  p2.result_code = 65535;
  p2.value = -27.125;
  UmlPackage5 p5;
  p5.result = -7;
  p5.detail1 = 3;
  p5.detail2 = 42;
  UmlPackage6 p6;
  std::strcpy(p6.file_name, "pelmak.cfg");
  p6.remaining = 4000000000u;
  p6.chunk_size = 500;
  UmlPackage7 p7;
  std::memset(p7.data, 'x', 200);
  UmlPackage10 p10;
  p10.hdr = {0, 3, 9};
  std::strcpy(p10.text, "a b");
  UmlPackage11 p11;
  std::strcpy(p11.text1, "5.4.0.12");
  std::strcpy(p11.text3, "inst");
  struct Case {
    const char* name;
    const void* pkg;
    int kind;
    std::string text;
  } cases[] = {
      {"status", &p2, UML_KIND_STATUS, "1|0|0|65535|-27.125000|"},
      {"test result", &p5, UML_KIND_TESTRESULT, "1|0|0|-7|3|42|"},
      {"file header", &p6, UML_KIND_FILEHEADER, "1|0|0|pelmak.cfg|4000000000|500|"},
      {"chunk", &p7, UML_KIND_FILECHUNK, "1|0|0|" + std::string(200, 'x') + "|"},
      {"text", &p10, UML_KIND_TEXT, "0|3|9|a b|"},
      {"texts", &p11, UML_KIND_TEXTS, "1|0|0|5.4.0.12||inst|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto text = UMLFormatPackage(c.pkg, c.kind);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, c.text);
  }
  // These kind numbers have no format, so they give no value, not an empty string.
  for (int kind : {0, 1, 3, 4, 8, 9, 12}) {
    SCOPED_TRACE(kind);
    EXPECT_FALSE(UMLFormatPackage(&p2, kind).has_value());
  }
}

TEST(Packages, StringFieldWithoutZeroByteStopsAtItsCapacity) {
  UmlPackage10 p;
  std::memset(p.text, 'z', sizeof p.text);  // no terminator inside the field
  auto text = UMLFormatPackage(&p, UML_KIND_TEXT);
  ASSERT_TRUE(text.has_value());
  // A text field with no terminator is written up to its capacity less one byte.
  EXPECT_EQ(*text, "1|0|0|" + std::string(sizeof p.text - 1, 'z') + "|");
}

TEST(FieldList, EveryCodeAndLongResults) {
  std::int16_t s = -2;
  std::uint16_t us = 40000;
  std::int32_t l = -70000;
  std::uint32_t ul = 3000000000u;
  double d = 1e20;
  double arr[3] = {1.5, -2.0, 0.25};
  char c = 'q';
  std::string big(700, 'b');  // more than the 512 bytes a text starts with
  // The {3, nullptr} entry after UML_DOUBLE_ARRAY holds the element count. The expected text shows
  // that the UML_BYTE entry and the unknown code 77 add nothing. The 700-byte string makes the
  // output grow past the initial 512 bytes.
  UMLField list[] = {
      {UML_SHORT, &s},  {UML_USHORT, &us},        {UML_LONG, &l},      {UML_ULONG, &ul},
      {UML_DOUBLE, &d}, {UML_DOUBLE_ARRAY, arr},  {3, nullptr},        {UML_BYTE, &c},
      {77, &c},         {UML_INT32, &l},          {UML_UINT32, &ul},   {UML_STRING, big.c_str()},
      {0, nullptr},
  };
  auto text = UMLFormatFieldList(list, ';');
  ASSERT_TRUE(text.has_value());
  // Doubles are written with six decimals, so 1e20 appears in full positional form.
  EXPECT_EQ(*text, "-2;40000;-70000;3000000000;100000000000000000000.000000;1.500000;-2.000000;"
                   "0.250000;-70000;3000000000;" + big + ";");
  UMLField empty[] = {{0, nullptr}};
  // A list with only its end marker gives an empty string, not a missing value.
  EXPECT_EQ(UMLFormatFieldList(empty, '|'), std::string());
  // An array whose count entry is missing ends the list.
  UMLField cut[] = {{UML_DOUBLE_ARRAY, arr}, {0, nullptr}};
  EXPECT_EQ(UMLFormatFieldList(cut, '|'), std::string());
}

// ---- Framing ---------------------------------------------------------------------------

class Framing : public ::testing::Test {
 protected:
  // A connected AF_UNIX stream pair. fds_[1] writes what the reader on fds_[0] receives.
  void SetUp() override { ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0); }
  void TearDown() override {
    if (fds_[0] >= 0) ::close(fds_[0]);
    if (fds_[1] >= 0) ::close(fds_[1]);
  }
  void put(std::string_view bytes) {
    ASSERT_EQ(::write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  int read(std::string& out) {
    std::size_t len = 0;
    // carry_ keeps the bytes read past a zero byte, so the next call can start from them before
    // reading the socket again.
    int r = net_read_message(fds_[0], buf_, sizeof buf_, &len, &carry_);
    out.assign(buf_, len);
    return r;
  }
  int fds_[2] = {-1, -1};
  char buf_[kRequestMax];
  // Each test gets a new fixture, so the carry starts empty.
  NetCarry carry_;
};

TEST_F(Framing, RequestInPiecesAndRequestsInOnePiece) {
  // The pauses between pieces make the reader assemble one request from several reads.
  std::thread writer([this] {
    for (std::string_view part : {std::string_view("WINCL"), std::string_view("IENT 1 LO"),
                                  std::string_view("GON\0", 4)}) {
      put(part);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  std::string req;
  EXPECT_EQ(read(req), kReadOk);
  EXPECT_EQ(req, "WINCLIENT 1 LOGON");
  writer.join();

  // One write holds two whole requests and the start of a third. The second and third are served
  // from the carry.
  put(std::string_view("A 1 X\0B 2 Y\0C 3", 15));
  EXPECT_EQ(read(req), kReadOk);
  EXPECT_EQ(req, "A 1 X");
  EXPECT_EQ(read(req), kReadOk);
  EXPECT_EQ(req, "B 2 Y");
  put(std::string_view(" Z\0", 3));
  EXPECT_EQ(read(req), kReadOk);
  EXPECT_EQ(req, "C 3 Z");
}

TEST_F(Framing, SizeLimitOneBelowAtAndAbove) {
  struct Case {
    std::size_t chars;  // before the zero byte
    int result;
  } cases[] = {{kRequestMax - 2, kReadOk}, {kRequestMax - 1, kReadOk}, {kRequestMax, kReadTooLong}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chars);
    // Clears any carry left from the previous case, so cases do not run into each other.
    carry_.len = 0;
    std::string data(c.chars, 'r');
    data.push_back('\0');
    put(data);
    std::string req;
    EXPECT_EQ(read(req), c.result);
    // A request of kRequestMax characters loses its last byte to the terminator.
    EXPECT_EQ(req.size(), std::min(c.chars, kRequestMax - 1));
    if (c.result == kReadTooLong) {
      EXPECT_EQ(buf_[kRequestMax - 1], '\0');
      // Exactly the buffer was taken (its last byte gave way to the
      // terminator); the zero byte is still unread.
      std::string rest;
      EXPECT_EQ(read(rest), kReadOk);
      EXPECT_EQ(rest, "");
    }
  }
}

TEST_F(Framing, PeerCloseEndsTheReadAtOnce) {
  // Part of a request with no zero byte, after which the peer closes.
  put("WINCLIENT 1 LOG");
  ::close(fds_[1]);
  fds_[1] = -1;
  std::string req;
  // End of file fails the read at once, without waiting for the deadline.
  EXPECT_EQ(read(req), kReadFailed);
}

TEST_F(Framing, BegunRequestMustEndBeforeTheDeadline) {
  // The environment shortens the deadline to 300 ms (see main below).
  ASSERT_EQ(request_deadline_ms(), 300);
  put("WINCLIENT 1 LOG");
  auto start = std::chrono::steady_clock::now();
  std::string req;
  EXPECT_EQ(read(req), kReadFailed);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  // The lower bound is 250 to allow for timer rounding. The upper bound shows the read did not
  // block indefinitely.
  EXPECT_GE(ms.count(), 250);
  EXPECT_LT(ms.count(), 5000);
}

TEST_F(Framing, SendContinuesUntilEverythingHasGone) {
  int small = 4096;
  ::setsockopt(fds_[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  std::string reply(300000, 'v');
  std::string got;
  std::thread reader([&] {
    char b[8192];
    for (;;) {
      ssize_t n = ::read(fds_[1], b, sizeof b);
      if (n <= 0) break;
      got.append(b, static_cast<std::size_t>(n));
      // The length includes the zero byte sent after the text.
      if (got.size() == reply.size() + 1) break;
    }
  });
  std::size_t sent = 0;
  // The reply is sent with its terminator, and sent reports every byte.
  EXPECT_EQ(net_send_buffer(fds_[0], reply.c_str(), reply.size() + 1, &sent), 1);
  reader.join();
  EXPECT_EQ(sent, reply.size() + 1);
  EXPECT_EQ(got, std::string(reply.c_str(), reply.size() + 1));
}

// ---- Vital data cache ----------------------------------------------------------------

TEST(VitalCacheTest, KeepsGoodRepliesForFiveSeconds) {
  // Times are given in seconds. A reply stays fresh from its offer time to 5 seconds later
  // inclusive: offered at 100, fresh at 105 and stale at 106. A reply starting "0|" is a failure
  // and is not kept.
  VitalCache cache;
  EXPECT_FALSE(cache.fresh(100));
  EXPECT_FALSE(cache.offer("0|5|0|0|0.000000|", 100));  // failures are not kept
  EXPECT_FALSE(cache.fresh(100));
  EXPECT_TRUE(cache.offer("1|0|0|230|", 100));
  EXPECT_TRUE(cache.fresh(100));
  EXPECT_TRUE(cache.fresh(105));
  EXPECT_FALSE(cache.fresh(106));
  EXPECT_EQ(cache.text(), "1|0|0|230|");
  // A reply longer than the cache is not kept (the old one stays).
  EXPECT_FALSE(cache.offer("1|" + std::string(kVitalCacheMax, 'x'), 106));
  // 2 plus kVitalCacheMax-3 characters gives kVitalCacheMax-1, the longest text that still leaves
  // room for a terminator.
  EXPECT_TRUE(cache.offer("1|" + std::string(kVitalCacheMax - 3, 'x'), 106));
  EXPECT_EQ(cache.text().size(), kVitalCacheMax - 1);
}

// ---- Connection slots ------------------------------------------------------------------

class SlotTable : public ::testing::Test {
 protected:
  void SetUp() override {
    // Anonymous mappings start zero-filled, so every slot begins free.
    void* mem = ::mmap(nullptr, sizeof(ups::UpsShm), PROT_READ | PROT_WRITE,
                       MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mem, MAP_FAILED);
    shm_ = static_cast<ups::UpsShm*>(mem);
  }
  void TearDown() override {
    // The live children only leave on a signal, so they are killed and then reaped.
    for (pid_t p : live_) ::kill(p, SIGKILL);
    for (pid_t p : live_) ::waitpid(p, nullptr, 0);
    ::munmap(shm_, sizeof(ups::UpsShm));
  }
  // A process that stays until the test ends: slots hold real pids.
  pid_t live_process() {
    pid_t p = ::fork();
    if (p == 0) {
      // pause() returns only for a caught signal, so the loop keeps the child until SIGKILL.
      for (;;) ::pause();
    }
    live_.push_back(p);
    return p;
  }
  // The pid of a process that has ended and been collected.
  static pid_t gone_process() {
    pid_t p = ::fork();
    if (p == 0) ::_exit(0);
    ::waitpid(p, nullptr, 0);
    return p;
  }
  ups::UpsShm* shm_ = nullptr;
  std::vector<pid_t> live_;
};

// conn_register returns the slot index, or -1 for pid 0 or a full table. Ten registrations fill
// the table here. Releasing a pid that is not present changes nothing, and the lowest freed slot
// is reused first.
TEST_F(SlotTable, RegisterFindRelease) {
  pid_t pids[12];
  for (pid_t& p : pids) p = live_process();
  EXPECT_EQ(conn_find_free(*shm_), 0);
  EXPECT_EQ(conn_register(*shm_, pids[0]), 0);
  EXPECT_EQ(conn_register(*shm_, pids[0]), 0);  // a second LOGON keeps its slot
  EXPECT_EQ(conn_register(*shm_, 0), -1);
  for (int i = 1; i < 10; ++i) EXPECT_EQ(conn_register(*shm_, pids[i]), i);
  EXPECT_EQ(conn_find_free(*shm_), -1);
  EXPECT_EQ(conn_register(*shm_, pids[10]), -1);
  EXPECT_EQ(conn_find(*shm_, pids[5]), 5);
  conn_release(*shm_, pids[5]);
  conn_release(*shm_, pids[11]);  // not there: nothing happens
  EXPECT_EQ(conn_find_free(*shm_), 5);
  EXPECT_EQ(conn_register(*shm_, pids[10]), 5);
  conn_release_from_signal(*shm_, pids[0]);
  EXPECT_EQ(shm_->slots[0], 0);
}

// A slot whose pid no longer names a process counts as free. The lowest such slot is chosen,
// whether it is stale or zero.
TEST_F(SlotTable, SlotsOfProcessesThatAreGoneAreFree) {
  // Left behind by connection children killed together with their daemon.
  pid_t gone = gone_process();
  for (int i = 0; i < ups::kConnectionSlots; ++i) shm_->slots[i] = live_process();
  shm_->slots[7] = gone;
  EXPECT_EQ(conn_find_free(*shm_), 7);
  pid_t newcomer = live_process();
  EXPECT_EQ(conn_register(*shm_, newcomer), 7);
  EXPECT_EQ(conn_find_free(*shm_), -1);
  EXPECT_EQ(conn_register(*shm_, live_process()), -1);
  // A stale entry before a free one is taken first, as a free one would be.
  shm_->slots[2] = gone;
  shm_->slots[4] = 0;
  EXPECT_EQ(conn_register(*shm_, live_process()), 2);
}

// Twelve processes compete for fewer slots. Each one registers and releases 50 times, then exits 0
// only if its final registration got a slot. Under the net lock, exactly kConnectionSlots must
// succeed, with no slot shared.
TEST_F(SlotTable, ProcessesLoggingOnTogetherNeverShareASlot) {
  ASSERT_EQ(netlock_init(), 1);
  constexpr int kProcs = 12;
  for (int round = 0; round < 5; ++round) {
    std::memset(shm_->slots, 0, sizeof shm_->slots);
    pid_t kids[kProcs];
    for (int i = 0; i < kProcs; ++i) {
      kids[i] = ::fork();
      if (kids[i] == 0) {
        for (int k = 0; k < 50; ++k) {
          conn_register(*shm_, ::getpid());
          conn_release(*shm_, ::getpid());
        }
        ::_exit(conn_register(*shm_, ::getpid()) >= 0 ? 0 : 1);
      }
    }
    // Wait for every child before collecting any: a collected child's slot
    // counts as free for the ones still running.
    int registered = 0;
    for (pid_t k : kids) {
      siginfo_t info{};
      ::waitid(P_PID, static_cast<id_t>(k), &info, WEXITED | WNOWAIT);
      if (info.si_code == CLD_EXITED && info.si_status == 0) ++registered;
    }
    // Only now are the children reaped, after every exit status has been read.
    for (pid_t k : kids) ::waitpid(k, nullptr, 0);
    EXPECT_EQ(registered, ups::kConnectionSlots);
    for (int i = 0; i < ups::kConnectionSlots; ++i)
      for (int j = i + 1; j < ups::kConnectionSlots; ++j) EXPECT_NE(shm_->slots[i], shm_->slots[j]);
  }
}

// Start numbers 1 to 10 map to consecutive keys, and numbers outside that range give -1. A base
// given in the environment is parsed as hex, and the start number is added to it. A base that
// cannot be parsed is ignored, and the built-in keys are used.
TEST(Segment, KeyOfStartNumber) {
  ::unsetenv(ups::kShmKeyBaseEnv);
  EXPECT_EQ(ups::ups_shm_key(1), 3453443);
  EXPECT_EQ(ups::ups_shm_key(2), 3453444);
  EXPECT_EQ(ups::ups_shm_key(10), 0x34B20C);
  EXPECT_EQ(ups::ups_shm_key(0), -1);
  EXPECT_EQ(ups::ups_shm_key(11), -1);
  ::setenv(ups::kShmKeyBaseEnv, "0x40000000", 1);
  EXPECT_EQ(ups::ups_shm_key(3), 0x40000003);
  ::setenv(ups::kShmKeyBaseEnv, "junk", 1);
  EXPECT_EQ(ups::ups_shm_key(3), 3453445);
  ::unsetenv(ups::kShmKeyBaseEnv);
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv(netd::kRequestDeadlineEnv, "300", 1);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
