/*
 * Tests the C string object CStr and the string array CStrArr. It covers appending and the growth
 * rule, empty elements, deletion, element replacement, copying, and the assertion report that each
 * misuse stops with. Arr wraps a CStrArr so every test's array is emptied when the test leaves
 * scope. fill_five gives the five-element start that the deletion, replace and copy tests share.
 * report turns a condition and an operation name into the pattern that EXPECT_DEATH matches
 * against the dying process's error output.
 */
#include "upstools/cfg_obj.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An array owned by the test, emptied at the end.
struct Arr {
  Arr() { CStrArr_Init(&a); }
  // Copying is removed so one CStrArr can never be emptied twice, once by each of two Arr
  // destructors.
  Arr(const Arr&) = delete;
  Arr& operator=(const Arr&) = delete;
  ~Arr() { CStrArr_Empty(&a); }
  // Reads each element through CStrArr_GetStr, so a test also fails if an element has no text.
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (int i = 0; i < a.nCount; ++i) out.emplace_back(CStrArr_GetStr(&a, i));
    return out;
  }
  CStrArr a;
};

// Every addition must return 1, and the array then holds e0 to e4 at indices 0 to 4.
void fill_five(Arr& arr) {
  for (const char* s : {"e0", "e1", "e2", "e3", "e4"}) ASSERT_EQ(CStrArr_Add(&arr.a, s), 1);
}

// "Assertion failed: <cond>, file upstools/cfg_obj, line N, in <op>" as a
// regular expression.
std::string report(const std::string& cond, const std::string& op) {
  // For example, cond "Obj->Arr[nIndex].Str" becomes "Obj->Arr\[nIndex\]\.Str", so the brackets
  // and the dot match themselves rather than acting as pattern syntax.
  std::string re = "Assertion failed: ";
  for (char c : cond) {
    // Characters special in a regular expression get a backslash, because conditions such as
    // "nMax>=0 || nMax==-1" contain '|' and '(' characters.
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) re += '\\';
    re += c;
  }
  return re + ", file upstools/cfg_obj, line [0-9]+, in " + op;
}

TEST(CfgObjStr, AppendsAndGrowsWithSlack) {
  struct Step {
    const char* text;
    int nMax;
    const char* want;
    int capacity;
  };
  // Grows to length + 139 once fewer than 11 bytes would stay free.
  static const std::string k128(128, 'x');
  // A null want means the whole accumulated text is expected. Capacities follow the rule above:
  // the first real append of 2 bytes gives 2 + 139 = 141.
  const Step steps[] = {
      {"abc", 2, "ab", 141},
      {"abc", 0, "ab", 141},
      {"", -1, "ab", 141},
      {k128.c_str(), -1, nullptr, 141},  // 2 + 128 + 11 = 141: still fits
      {"y", -1, nullptr, 270},                             // 131 + 11 > 141: 131 + 139
  };
  CStr s;
  CStr_Init(&s);
  std::string expect;
  for (const auto& st : steps) {
    SCOPED_TRACE(st.text);
    // An nMax of -1 stands for the full length of the text, which is what CStr_AddN is expected to
    // append in that case.
    int n = st.nMax == -1 ? static_cast<int>(std::string(st.text).size()) : st.nMax;
    expect += std::string(st.text, static_cast<std::size_t>(n));
    EXPECT_EQ(CStr_AddN(&s, st.text, st.nMax), 1);
    // The first three steps all leave "ab", because a count of 0 and an empty text add nothing.
    EXPECT_EQ(std::string(s.Str), st.want ? std::string(st.want) : expect);
    EXPECT_EQ(s.nCapacity, st.capacity);
  }
  CStr_Empty(&s);
  // After CStr_Empty the object is back in its freshly initialised state, with no text and
  // capacity 0.
  EXPECT_EQ(s.Str, nullptr);
  EXPECT_EQ(s.nCapacity, 0);
}

TEST(CfgObjStr, NothingAddedKeepsNoText) {
  CStr s;
  CStr_Init(&s);
  // Appending zero characters to a fresh object allocates nothing, so Str stays null.
  EXPECT_EQ(CStr_AddN(&s, "abc", 0), 1);
  EXPECT_EQ(s.Str, nullptr);
  EXPECT_EQ(CStr_Add(&s, ""), 1);  // adding the empty text gives a text
  ASSERT_NE(s.Str, nullptr);
  EXPECT_STREQ(s.Str, "");
  CStr_Empty(&s);
}

TEST(CfgObjStr, AppendsAPartOfItsOwnText) {
  // The source lies in the buffer that the append has to move.
  CStr s;
  CStr_Init(&s);
  std::string big(200, 'q');
  ASSERT_EQ(CStr_Add(&s, big.c_str()), 1);
  // By the growth rule, the first append leaves capacity 200 + 139 = 339. Appending another 200
  // needs 400 + 11, so the buffer must grow while s.Str is still the source.
  ASSERT_EQ(CStr_Add(&s, s.Str), 1);
  EXPECT_EQ(std::string(s.Str), big + big);
  CStr_Empty(&s);
}

TEST(CfgObjArr, EmptyTextIsAnElement) {
  Arr arr;
  // An empty text and a zero-length part both become real elements with their own empty, non-null
  // text.
  ASSERT_EQ(CStrArr_Add(&arr.a, ""), 1);
  ASSERT_EQ(CStrArr_AddN(&arr.a, "abc", 0), 1);
  ASSERT_EQ(arr.a.nCount, 2);
  for (int i = 0; i < 2; ++i) {
    ASSERT_NE(arr.a.Arr[i].Str, nullptr);
    EXPECT_STREQ(CStrArr_GetStr(&arr.a, i), "");
  }
}

TEST(CfgObjArr, SlotsGrowByThirteen) {
  Arr arr;
  // count after the addition -> slots allocated
  const std::vector<std::pair<int, int>> growth = {{1, 13}, {2, 13}, {3, 13}, {11, 13}, {12, 24}, {22, 24}, {23, 35}};
  int added = 0;
  for (auto [count, slots] : growth) {
    SCOPED_TRACE(count);
    // Each addition takes the first 3 bytes of "job;job", so every element is "job", and index 22
    // is checked after the last growth.
    for (; added < count; ++added) ASSERT_EQ(CStrArr_AddN(&arr.a, "job;job", 3), 1);
    EXPECT_EQ(arr.a.nCount, count);
    EXPECT_EQ(arr.a.nMaxCount, slots);
  }
  EXPECT_STREQ(CStrArr_GetStr(&arr.a, 22), "job");
}

TEST(CfgObjArr, DeleteClosesTheGap) {
  struct Case {
    const char* name;
    int index;
    int count;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {"to the end", 1, -1, {"e0"}},
      {"middle pair", 1, 2, {"e0", "e3", "e4"}},
      {"first", 0, 1, {"e1", "e2", "e3", "e4"}},
      {"last", 4, 1, {"e0", "e1", "e2", "e3"}},
      {"all", 0, 5, {}},
      {"all by -1", 0, -1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Arr arr;
    fill_five(arr);
    // A count of -1 deletes from index to the end. Each case starts from a fresh five-element
    // array.
    CStrArr_Del(&arr.a, c.index, c.count);
    EXPECT_EQ(arr.texts(), c.left);
    // The array stays usable after a deletion.
    ASSERT_EQ(CStrArr_Add(&arr.a, "new"), 1);
    EXPECT_EQ(arr.texts().back(), "new");
  }
  Arr empty;
  CStrArr_Del(&empty.a, 0, -1);  // nothing to delete
  EXPECT_EQ(empty.a.nCount, 0);
}

TEST(CfgObjArr, ReplaceOneElementText) {
  Arr arr;
  fill_five(arr);
  // An element is an ordinary CStr, so it can be emptied and refilled in place, and the array then
  // returns the new text at that index.
  CStr_Empty(&arr.a.Arr[2]);
  CStr_Init(&arr.a.Arr[2]);
  ASSERT_EQ(CStr_Add(&arr.a.Arr[2], "replaced"), 1);
  EXPECT_EQ(arr.texts(), (std::vector<std::string>{"e0", "e1", "replaced", "e3", "e4"}));
}

TEST(CfgObjArr, CopyReplacesTheDestination) {
  Arr src;
  fill_five(src);
  Arr dest;
  CStrArr_Add(&dest.a, "old");
  ASSERT_EQ(CStrArr_Copy(&dest.a, &src.a), 1);
  EXPECT_EQ(dest.texts(), src.texts());
  EXPECT_NE(dest.a.Arr[0].Str, src.a.Arr[0].Str);  // its own copies
  Arr none;
  // Copying an empty source still succeeds and leaves the destination with no elements, discarding
  // its five.
  ASSERT_EQ(CStrArr_Copy(&dest.a, &none.a), 1);
  EXPECT_EQ(dest.a.nCount, 0);
}

TEST(CfgObjDeathTest, MisuseStopsWithTheConditionAndOperation) {
  struct Case {
    const char* name;
    void (*misuse)();
    const char* cond;
    const char* op;
  };
  // These objects are static because the misuse lambdas capture nothing; only capture-free lambdas
  // convert to the plain function pointer in Case. Each lambda initialises the object it uses.
  static CStr s;
  static CStrArr a;
  const Case cases[] = {
      {"null object", [] { CStr_Init(nullptr); }, "Obj", "CStr_Init"},
      {"null text", [] { CStr_Init(&s); CStr_Add(&s, nullptr); }, "S", "CStr_AddN"},
      {"null string object", [] { CStr_Add(nullptr, "x"); }, "Obj", "CStr_AddN"},
      {"negative count", [] { CStr_Init(&s); CStr_AddN(&s, "abc", -2); }, "nMax>=0 || nMax==-1", "CStr_AddN"},
      {"count beyond text", [] { CStr_Init(&s); CStr_AddN(&s, "abc", 4); }, "nMax<=slen", "CStr_AddN"},
      {"null array text", [] { CStrArr_Init(&a); CStrArr_Add(&a, nullptr); }, "S", "CStrArr_AddN"},
      {"index past the end",
       [] { CStrArr_Init(&a); CStrArr_Add(&a, "x"); CStrArr_GetStr(&a, 1); },
       "nIndex<Obj->nCount", "CStrArr_GetStr"},
      {"negative index", [] { CStrArr_Init(&a); CStrArr_Add(&a, "x"); CStrArr_GetStr(&a, -1); }, "nIndex>=0",
       "CStrArr_GetStr"},
      {"element without text",
       [] { CStrArr_Init(&a); CStrArr_Add(&a, "x"); CStr_Empty(&a.Arr[0]); CStrArr_GetStr(&a, 0); },
       "Obj->Arr[nIndex].Str", "CStrArr_GetStr"},
      {"delete zero", [] { CStrArr_Init(&a); CStrArr_Add(&a, "x"); CStrArr_Del(&a, 0, 0); },
       "nDelCount>0 || nDelCount==-1", "CStrArr_Del"},
      {"delete past the end", [] { CStrArr_Init(&a); CStrArr_Add(&a, "x"); CStrArr_Del(&a, 0, 2); },
       "nDelCount==-1 || Obj->nCount-nDelCount-nIndex>=0", "CStrArr_Del"},
      {"delete at count", [] { CStrArr_Init(&a); CStrArr_Add(&a, "x"); CStrArr_Del(&a, 1, 1); },
       "nIndex<Obj->nCount", "CStrArr_Del"},
      {"broken count", [] { CStrArr_Init(&a); a.nCount = 3; CStrArr_Del(&a, 0, 1); },
       "Obj->nCount>=0 && Obj->nCount<=Obj->nMaxCount", "CStrArr_Del"},
      {"copy onto itself", [] { CStrArr_Init(&a); CStrArr_Copy(&a, &a); }, "Dest!=Src", "CStrArr_Copy"},
      {"copy from null", [] { CStrArr_Init(&a); CStrArr_Copy(&a, nullptr); }, "Src", "CStrArr_Copy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each misuse runs in a child process, so the assertion ends only that child. The message must
    // name both the failed condition and the operation.
    EXPECT_DEATH(c.misuse(), report(c.cond, c.op));
  }
}

}  // namespace
