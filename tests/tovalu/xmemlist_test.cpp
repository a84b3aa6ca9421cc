/*
 * Tests the doubly linked list of fixed-size elements: inserting, finding, removing and walking in
 * both directions, the count limit, and saving and loading in a byte form. Positions returned by
 * `XMLAddTail` and `XMLFindIndex` stay valid while other elements are removed, so tests keep them
 * across edits. It also checks the version texts and small digit, append and sleep helpers
 * exported by the same library.
 */
#include "tovalu/xmemlist.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tovalu/tovalu_version.h"

namespace {

struct List {
  XMEMLIST l{};
  // `XMLInit` fixes the element size that every later copy in or out uses; `XMLExit` frees the
  // elements when the helper goes out of scope.
  explicit List(std::uint32_t cb) { XMLInit(&l, cb); }
  ~List() { XMLExit(&l); }
};

std::vector<int> values(const XMEMLIST* l) {
  std::vector<int> v;
  int x = 0;
  for (XMLPOS pos = XMLGetHeadPosition(l); pos;) {
    // `XMLGetNext` copies the element at `pos` into `x` and returns the next position, or null
    // after the tail, which ends the loop.
    pos = XMLGetNext(l, pos, &x);
    v.push_back(x);
  }
  return v;
}

std::vector<int> values_backwards(const XMEMLIST* l) {
  std::vector<int> v;
  int x = 0;
  for (XMLPOS pos = XMLGetTailPosition(l); pos;) {
    pos = XMLGetPrev(l, pos, &x);
    v.push_back(x);
  }
  return v;
}

TEST(MemList, InsertRemoveAndFindKeepBothDirectionsConsistent) {
  List a(sizeof(int));
  EXPECT_EQ(XMLIsEmpty(&a.l), 1);
  EXPECT_EQ(XMLGetDataSize(&a.l), sizeof(int));
  int v = 2;
  XMLPOS two = XMLAddTail(&a.l, &v);
  v = 4;
  XMLAddTail(&a.l, &v);
  v = 1;
  // A null position means the head for `XMLInsertBefore` and the tail for `XMLInsertAfter`.
  XMLInsertBefore(&a.l, nullptr, &v);  // at the head
  v = 3;
  XMLInsertAfter(&a.l, two, &v);
  v = 5;
  XMLInsertAfter(&a.l, nullptr, &v);  // at the tail
  EXPECT_EQ(values(&a.l), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(values_backwards(&a.l), (std::vector<int>{5, 4, 3, 2, 1}));
  EXPECT_EQ(XMLGetCount(&a.l), 5u);

  v = 4;
  XMLPOS four = XMLFind(&a.l, &v, sizeof v, nullptr);
  ASSERT_NE(four, nullptr);
  // Indexes start at 0, so index 3 in {1, 2, 3, 4, 5} holds 4, and index 5 lies past the end.
  EXPECT_EQ(XMLFindIndex(&a.l, 3), four);
  EXPECT_EQ(XMLFindIndex(&a.l, 5), nullptr);
  // The search starts at index 4, which holds 5, so the earlier 4 is not found.
  EXPECT_EQ(XMLFind(&a.l, &v, sizeof v, XMLFindIndex(&a.l, 4)), nullptr);  // search from a later start
  // The callback returns 0 on a match; the first odd value above 1 is 3, at index 2.
  auto odd = [](const void*, const void* e) { return *static_cast<const int*>(e) % 2 == 1 && *static_cast<const int*>(e) > 1 ? 0 : 1; };
  EXPECT_EQ(XMLExtFind(&a.l, nullptr, odd, nullptr), XMLFindIndex(&a.l, 2));

  int out = 0;
  EXPECT_EQ(XMLRemoveHead(&a.l, &out), 1);
  EXPECT_EQ(out, 1);
  EXPECT_EQ(XMLRemoveTail(&a.l, &out), 1);
  EXPECT_EQ(out, 5);
  // After the head and tail come off, {2, 3, 4} remains and removing `four` leaves {2, 3}; `two`
  // is still valid, so setting it gives {9, 3}.
  EXPECT_EQ(XMLRemoveAt(&a.l, four), 1);
  v = 9;
  EXPECT_EQ(XMLSetAt(&a.l, two, &v), 1);
  EXPECT_EQ(values(&a.l), (std::vector<int>{9, 3}));
  EXPECT_EQ(values_backwards(&a.l), (std::vector<int>{3, 9}));
  EXPECT_EQ(XMLGetHead(&a.l, &out), 1);
  EXPECT_EQ(out, 9);
  EXPECT_EQ(XMLGetTail(&a.l, &out), 1);
  EXPECT_EQ(out, 3);

  XMLRemoveAll(&a.l);
  EXPECT_EQ(XMLIsEmpty(&a.l), 1);
  EXPECT_EQ(XMLRemoveHead(&a.l, &out), 0);
  EXPECT_EQ(XMLGetTail(&a.l, &out), 0);
  EXPECT_EQ(XMLGetDataSize(&a.l), sizeof(int));  // still initialised
}

TEST(MemList, CountStopsAtItsLimit) {
  List a(1);
  char c = 'x';
  // Element size 1 keeps the `kXMLMaxCount` elements small; the next add at either end returns
  // null and the count stays at the limit.
  for (unsigned i = 0; i < kXMLMaxCount; ++i) ASSERT_NE(XMLAddTail(&a.l, &c), nullptr);
  EXPECT_EQ(XMLAddTail(&a.l, &c), nullptr);
  EXPECT_EQ(XMLInsertBefore(&a.l, nullptr, &c), nullptr);
  EXPECT_EQ(XMLGetCount(&a.l), kXMLMaxCount);
}

std::string save(const XMEMLIST* l) {
  char* buf = nullptr;
  std::size_t len = 0;
  // `open_memstream` collects the saved bytes in memory; they are copied out after `fclose`, which
  // makes `buf` and `len` final.
  std::FILE* f = open_memstream(&buf, &len);
  EXPECT_EQ(XMLSave(f, l), 1);
  std::fclose(f);
  std::string s(buf, len);
  std::free(buf);
  return s;
}

int load(const std::string& bytes, XMEMLIST* l) {
  std::FILE* f = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
  int r = XMLLoad(f, l);
  std::fclose(f);
  return r;
}

TEST(MemList, SavedByteFormAndLoad) {
  List a(3);
  XMLAddTail(&a.l, "abc");
  XMLAddTail(&a.l, "def");
  const std::string bytes = save(&a.l);
  // Saved form: a header with the element size and count, then the elements' bytes back to back.
  EXPECT_EQ(bytes, std::string("\x03\x00\x00\x00\x02\x00" "abcdef", 12));

  XMEMLIST b{};
  // Loading into a zeroed list takes the element size from the header.
  ASSERT_EQ(load(bytes, &b), 1);
  EXPECT_EQ(XMLGetDataSize(&b), 3u);
  EXPECT_EQ(save(&b), bytes);
  ASSERT_EQ(load(bytes, &b), 1);  // loading again replaces the elements
  EXPECT_EQ(XMLGetCount(&b), 2u);

  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case bad[] = {
      {"short header", std::string("\x03\x00\x00", 3)},
      {"short element", bytes.substr(0, bytes.size() - 1)},
      {"element size 0", std::string("\x00\x00\x00\x00\x01\x00", 6)},
      {"absurd element size", std::string("\xff\xff\xff\xff\x01\x00", 6)},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.name);
    // Truncated data, a zero element size or an absurd element size each make the load fail and
    // leave the list empty.
    EXPECT_EQ(load(c.bytes, &b), 0);
    EXPECT_EQ(XMLGetCount(&b), 0u);
  }
  XMLExit(&b);
}

TEST(MemListDeath, UninitialisedListIsMisuse) {
  XMEMLIST l{};
  int v = 1;
  EXPECT_DEATH(XMLAddTail(&l, &v), "xmemlist");
  // Adding to a zeroed list and `XMLInit` with element size 0 both abort with the source file
  // name.
  EXPECT_DEATH(XMLInit(&l, 0), "xmemlist");
}

// ---- Version and utility calls of the library ------------------------------------------

TEST(Version, Texts) {
  EXPECT_STREQ(TOVLUGetFileVersion(), "1.6.1.1");
  EXPECT_STREQ(TOVLUGetLibName(), "Tovalu");
  EXPECT_EQ(TOVLUCheckLibCompatibility(), 1);
  EXPECT_EQ(TOVLUCheckInterfaceVersion("1.1.0.0"), 1);
  // Only the exact four-part text is accepted; "1.1.0" and null both fail.
  EXPECT_EQ(TOVLUCheckInterfaceVersion("1.1.0"), 0);
  EXPECT_EQ(TOVLUCheckInterfaceVersion(nullptr), 0);
}

TEST(Version, AppendVersionErr) {
  char buf[12] = "";
  EXPECT_EQ(XAppendVersionErr(buf, sizeof buf, "N", "1.0"), 1);
  EXPECT_STREQ(buf, "N::1.0");
  EXPECT_EQ(XAppendVersionErr(buf, sizeof buf, nullptr, "2.0"), 1);
  EXPECT_STREQ(buf, "N::1.0,2.0");  // 10 characters
  EXPECT_EQ(XAppendVersionErr(buf, sizeof buf, "", "3"), 0);  // 12 with the NUL: one too many
  EXPECT_STREQ(buf, "N::1.0,2.0");
  char exact[7] = "";
  EXPECT_EQ(XAppendVersionErr(exact, sizeof exact, "N", "1.0"), 1);  // exactly fits
  // With a stated size one below what the buffer already holds, even an empty append fails.
  EXPECT_EQ(XAppendVersionErr(exact, sizeof exact - 1, nullptr, ""), 0);
}

TEST(Version, DigitReaders) {
  struct Case {
    const char* text;
    int n;
    unsigned long hex, dec;
  };
  const Case cases[] = {
      {"1F", 2, 0x1F, 10},    // 'F' is no decimal digit: counts as 0
      {"ff", 2, 0xFF, 0},
      {"12", 4, 0x1200, 1200},  // positions past the end count as 0
      {"", 0, 0, 0},
      {"9z9", 3, 0x909, 909},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(getHexASCII(c.text, c.n), c.hex);
    EXPECT_EQ(getDecASCII(c.text, c.n), c.dec);
  }
  EXPECT_EQ(getHexDigit('g'), 0);
  EXPECT_EQ(getHexDigit('A'), 10);
  EXPECT_EQ(getDecDigit('7'), 7);
  // `Xsleep(0)` returns at once and reports success.
  EXPECT_EQ(Xsleep(0), 1);
}

}  // namespace
