/*
 * Tests the string-keyed hash table: the bucket index rule `calcHashIndex`, create and destroy,
 * insert, get and remove, and misuse that aborts. Each bucket is an `XMEMLIST`, so tests read
 * `buckets[i]` with `XMLGetCount` to see where entries landed. The three data modes decide whether
 * the table keeps the caller's pointer or its own copy, and the `Table` helper destroys the table
 * at the end of each scope.
 */
#include "tovalu/xhash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(HashIndex, KnownValues) {
  struct Case {
    const char* name;
    const char* key;
    std::uint32_t size;
    std::uint32_t index;
  };
  // Worked by hand from the index rule.
  const Case cases[] = {
      {"empty key", "", 1000, 0},
      {"one letter", "A", 1000, 630},       // s = 1: 65 << 1 = 130, + 1000 / 2
      {"two letters", "AB", 1000, 936},     // + (66 * 2) << 3 = 1056, + 1000 / 4
      {"byte above 0x7f is signed", "\xff", 1000, 242},  // (-1 << 3) + 250 wraps to 242
      {"table of one", "anything", 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(calcHashIndex(c.key, c.size), c.index);
  }
}

TEST(HashIndex, AlwaysBelowTheTableSize) {
  char key[4] = {};
  for (int a = 1; a < 256; a += 7) {
    for (int b = 1; b < 256; b += 5) {
      key[0] = static_cast<char>(a);
      key[1] = static_cast<char>(b);
      // The size list includes 1 and 0xFFFFFFFF, so the index must stay in range at both ends of
      // `std::uint32_t`.
      for (std::uint32_t size : {1u, 7u, 1000u, 0xFFFFFFFFu}) ASSERT_LT(calcHashIndex(key, size), size);
    }
  }
}

struct Table {
  HHASH h = nullptr;
  ~Table() { HashDestroy(h); }
};

TEST(Hash, CreateFailsForAnEmptyTable) {
  // `h` starts non-null so the test can show that a failed create writes null.
  HHASH h = reinterpret_cast<HHASH>(1);
  EXPECT_EQ(HashCreate(0, &h, HASH_MODE_STRING, 0), 0);
  EXPECT_EQ(h, nullptr);
}

TEST(Hash, InsertReplacesAnEntryWithTheSameKey) {
  Table t;
  ASSERT_EQ(HashCreate(10, &t.h, HASH_MODE_STRING, 0), 1);
  ASSERT_EQ(HashInsert(t.h, "KEY", "one"), 1);
  ASSERT_EQ(HashInsert(t.h, "KEY", "two"), 1);
  // Replacing the entry must leave one entry in the key's bucket, not two.
  EXPECT_EQ(XMLGetCount(&t.h->buckets[calcHashIndex("KEY", 10)]), 1u);
  void* data = nullptr;
  ASSERT_EQ(HashGet(t.h, "KEY", &data), 1);
  EXPECT_STREQ(static_cast<char*>(data), "two");
  EXPECT_EQ(HashGet(t.h, "key", &data), 0);  // exact comparison
}

TEST(Hash, DataOwnershipByMode) {
  int value = 7;
  {
    Table t;
    ASSERT_EQ(HashCreate(3, &t.h, HASH_MODE_POINTER, 0), 1);
    ASSERT_EQ(HashInsert(t.h, "p", &value), 1);
    void* data = nullptr;
    ASSERT_EQ(HashGet(t.h, "p", &data), 1);
    EXPECT_EQ(data, &value);  // kept as given
    data = nullptr;
    ASSERT_EQ(HashRemove(t.h, "p", &data), 1);
    EXPECT_EQ(data, &value);  // handed back
    EXPECT_EQ(HashRemove(t.h, "p", &data), 0);
  }
  {
    Table t;
    ASSERT_EQ(HashCreate(3, &t.h, HASH_MODE_BLOCK, sizeof value), 1);
    ASSERT_EQ(HashInsert(t.h, "b", &value), 1);
    value = 8;  // the table holds its own copy
    void* data = nullptr;
    ASSERT_EQ(HashGet(t.h, "b", &data), 1);
    EXPECT_NE(data, &value);
    EXPECT_EQ(*static_cast<int*>(data), 7);
    EXPECT_EQ(HashRemove(t.h, "b", nullptr), 1);
    EXPECT_EQ(HashGet(t.h, "b", &data), 0);
  }
}

TEST(Hash, CollidingKeysShareABucket) {
  Table t;
  // With a one-bucket table, all 100 keys collide in bucket 0; removing "50" leaves 99 in that
  // list and every other key still findable.
  ASSERT_EQ(HashCreate(1, &t.h, HASH_MODE_STRING, 0), 1);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(HashInsert(t.h, std::to_string(i).c_str(), std::to_string(i * 2).c_str()), 1);
  ASSERT_EQ(HashRemove(t.h, "50", nullptr), 1);
  for (int i = 0; i < 100; ++i) {
    void* data = nullptr;
    int found = HashGet(t.h, std::to_string(i).c_str(), &data);
    ASSERT_EQ(found, i == 50 ? 0 : 1) << i;
    if (found) {
      EXPECT_EQ(std::string(static_cast<char*>(data)), std::to_string(i * 2));
    }
  }
  EXPECT_EQ(XMLGetCount(&t.h->buckets[0]), 99u);
}

TEST(HashDeath, MisuseNamesTheSourceFile) {
  HHASH h = nullptr;
  EXPECT_DEATH(HashInsert(nullptr, "k", "d"), "xhash");
  // Mode 4 is not a known mode, and block mode with a data size of 0 is refused; both abort with
  // the source file name.
  EXPECT_DEATH(HashCreate(10, &h, 4, 0), "xhash");
  EXPECT_DEATH(HashCreate(10, &h, HASH_MODE_BLOCK, 0), "xhash");
  ASSERT_EQ(HashCreate(10, &h, HASH_MODE_STRING, 0), 1);
  char same[] = "k";
  // Passing the same buffer as key and data is treated as misuse.
  EXPECT_DEATH(HashInsert(h, same, same), "xhash");
  EXPECT_DEATH(HashGet(h, "k", nullptr), "xhash");
  HashDestroy(h);
}

}  // namespace
