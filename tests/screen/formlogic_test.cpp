// Editing logic of the form library without a terminal: field types and
// their rules, the field editor, record layout, moving between fields,
// scrolling lists, plain menus, the string list, mask files, text cells.
#include "screen/formlogic.h"
#include "screen/keys.h"
#include "screen/maskelib.h"
#include "screen/screen.h"
#include "screen/strlist.h"
#include "screen/textcell.h"
#include "screen/xdscrio.h"
#include "tests/screen/suite.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using formlogic::FieldEdit;
using formlogic::Outcome;

// ---- character rules ----

struct AcceptCase {
  const char* name;
  int type;
  unsigned char ch;
  // Byte position in the field where the character would be typed; several rules differ between
  // position 0 and later ones, as the type 3, 10 and 15 rows below show.
  std::size_t pos;
  bool accepted;
};

// Rows try both sides of a rule where one exists: type 15 refuses '.' at position 0 but takes it
// at 3, and the lead byte 0xE6 is taken by type 0 but refused by type 16.
constexpr AcceptCase kAcceptCases[] = {
  {"text takes letters", 0, 'a', 0, true},
  {"text refuses bar", 0, '|', 3, false},
  {"text refuses backslash", 0, '\\', 3, false},
  {"help key never typed", 0, '?', 1, false},
  {"text takes multi-byte lead", 0, 0xE6, 0, true},
  {"decimal text takes dot", 1, '.', 2, true},
  {"decimal text refuses letter", 1, 'a', 2, false},
  {"integer takes digit", 2, '7', 0, true},
  {"integer refuses letter", 2, 'x', 0, false},
  {"name refuses digit first", 3, '5', 0, false},
  {"name takes digit later", 3, '5', 1, true},
  {"unsigned takes blank", 4, ' ', 0, true},
  {"hidden takes backslash", 5, '\\', 0, true},
  {"hidden refuses bar", 5, '|', 0, false},
  {"time takes colon", 6, ':', 2, true},
  {"date takes slash", 7, '/', 2, true},
  {"date refuses letter", 7, 'a', 2, false},
  {"file name refuses digit first", 10, '1', 0, false},
  {"file name refuses star", 10, '*', 4, false},
  {"file name refuses comma", 10, ',', 4, false},
  {"file name takes dash", 10, '-', 4, true},
  {"list text refuses paren", 11, '(', 4, false},
  {"list text refuses quote", 11, '"', 4, false},
  {"list text takes colon", 11, ':', 4, true},
  {"number text takes digit", 12, '7', 0, true},
  {"number text refuses letter", 12, 'a', 1, false},
  {"number text refuses dot", 12, '.', 1, false},
  {"display-only refuses all", 13, '1', 0, false},
  {"delay takes d", 14, 'd', 0, true},
  {"delay takes t", 14, 't', 6, true},
  {"delay refuses x", 14, 'x', 0, false},
  {"address refuses dot first", 15, '.', 0, false},
  {"address takes dot later", 15, '.', 3, true},
  {"address takes digit first", 15, '1', 0, true},
  {"address refuses comma", 15, ',', 3, false},
  {"alnum takes Z", 16, 'Z', 0, true},
  {"alnum refuses dash", 16, '-', 0, false},
  {"alnum refuses blank", 16, ' ', 0, false},
  {"alnum refuses multi-byte", 16, 0xE6, 0, false},
  {"command text takes comma", 17, ',', 0, true},
  {"command text refuses semicolon", 17, ';', 0, false},
  {"display-only integer refuses digit", 20, '1', 0, false},
};

TEST(SUITE(FieldRules), CharactersAcceptedByType) {
  for (const auto& c : kAcceptCases) {
    SCOPED_TRACE(c.name);
    // field_accepts is asked about one byte at one position; it is given no field text, so no row
    // here can depend on what was typed before.
    EXPECT_EQ(formlogic::field_accepts(c.type, c.ch, c.pos), c.accepted);
  }
}

struct LeaveCase {
  const char* name;
  int type;
  const char* text;
  const char* stored;
};

// Type 12 keeps only the leading digits and clamps them: "12 3" stops at the blank, giving "12",
// and "99999999999" becomes 2147483647, the largest 32-bit signed value. Type 14 keeps "default"
// and the empty text, rewrites a number ("0300" to "300"), and turns anything else into "0", even
// the prefix "defaul".
constexpr LeaveCase kLeaveCases[] = {
  {"leading zeros dropped", 12, "007", "7"},
  {"empty number becomes 0", 12, "", "0"},
  {"blank inside ends the number", 12, "12 3", "12"},
  {"overlong number clamped", 12, "99999999999", "2147483647"},
  {"default kept", 14, "default", "default"},
  {"empty delay kept", 14, "", ""},
  {"number delay rewritten", 14, "0300", "300"},
  {"letters alone become 0", 14, "a", "0"},
  {"partial word becomes 0", 14, "defaul", "0"},
  {"plain text untouched", 0, "007", "007"},
};

TEST(SUITE(FieldRules), ValuesRewrittenOnLeaving) {
  for (const auto& c : kLeaveCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(formlogic::leave_value(c.type, c.text), c.stored);
  }
}

// ---- field editor ----

// A key, or a whole character given as its bytes.
using Input = std::variant<int, std::string>;

struct EditRun {
  // Number of steps whose outcome was kBeep before the run stopped.
  int beeps = 0;
  bool left = false;
  // The key reported with kLeave; it is only set when left is true.
  int key = 0;
};

EditRun run(FieldEdit& ed, const std::vector<Input>& inputs) {
  EditRun r;
  for (const auto& in : inputs) {
    // An int input goes to key(), a string goes to character() as one whole character, so
    // multi-byte characters must be given as strings rather than through typed().
    formlogic::Step s = std::holds_alternative<int>(in) ? ed.key(std::get<int>(in)) : ed.character(std::get<std::string>(in));
    if (s.outcome == Outcome::kBeep) ++r.beeps;
    if (s.outcome == Outcome::kLeave) {
      r.left = true;
      r.key = s.key;
      // Nothing after the first kLeave is fed, so a case can list keys past the leaving one
      // without them changing the text.
      break;
    }
  }
  return r;
}

std::vector<Input> typed(const char* s) {
  std::vector<Input> v;
  // Each byte becomes its own key; the cast through unsigned char gives 128 to 255 for high bytes
  // instead of negative key codes.
  for (; *s; ++s) v.emplace_back(static_cast<int>(static_cast<unsigned char>(*s)));
  return v;
}

// Takes a by value and appends b, so typed("12a") + {kReturn} yields four inputs in order.
std::vector<Input> operator+(std::vector<Input> a, const std::vector<Input>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct EditCase {
  const char* name;
  int type;
  int len;
  // Text the field holds before the inputs; the editor starts from it.
  const char* shown;
  std::vector<Input> inputs;
  // Padded with blanks to len, as every row shows, since the field text always has len bytes.
  const char* text;  // field text afterwards
  int beeps;
  int leave_key;     // 0: still editing
  // Expected value() after the run; nullptr skips the check for rows that never leave the field.
  const char* value;
};

const std::vector<EditCase>& edit_cases() {
  using namespace scrkey;
  // Built on the first call and returned by reference on later ones.
  static const std::vector<EditCase> cases = {
    {"refused letter beeps", 12, 6, "", typed("12a") + std::vector<Input>{kReturn}, "12    ", 1, kReturn, "12"},
    {"leading zeros dropped on leaving", 12, 6, "", typed("007") + std::vector<Input>{kTab}, "007   ", 0, kTab, "7"},
    {"seventh character beeps", 0, 6, "", typed("abcdefg"), "abcdef", 1, 0, nullptr},
    {"insert in full field drops last", 0, 6, "abcdef", {kRight, kRight, kRight, kInsert}, "abc de", 0, 0, nullptr},
    {"help key leaves and is not typed", 0, 6, "ab", {kRight, '?'}, "ab    ", 0, kHelp, "ab"},
    {"right on last cell leaves", 0, 3, "abc", {kRight, kRight, kRight}, "abc", 0, kRight, "abc"},
    {"left on first cell leaves", 0, 3, "abc", {kLeft}, "abc", 0, kLeft, "abc"},
    {"backspace on first cell does nothing", 0, 4, "ab", {kBackspace}, "ab  ", 0, 0, nullptr},
    {"backspace deletes before cursor", 0, 4, "", typed("abc") + std::vector<Input>{kBackspaceChar}, "ab  ", 0, 0, nullptr},
    {"delete pulls the rest left", 0, 4, "abcd", {kDelete}, "bcd ", 0, 0, nullptr},
    {"DEL character deletes", 0, 4, "abcd", {kRight, kDelChar}, "acd ", 0, 0, nullptr},
    {"clear to end blanks the rest", 0, 6, "abcdef", {kRight, kRight, kClearToEnd}, "ab    ", 0, 0, nullptr},
    {"page down leaves as home", 0, 3, "", {kPageDown}, "   ", 0, kHome, ""},
    {"keypad enter leaves as enter", 0, 3, "", {kKeypadEnter}, "   ", 0, kReturn, ""},
    {"line feed leaves as enter", 0, 3, "", {kLineFeed}, "   ", 0, kReturn, ""},
    {"F10 leaves", 0, 3, "", {kF10}, "   ", 0, kF10, ""},
    {"other function key beeps", 0, 3, "", {kF1 + 1}, "   ", 1, 0, nullptr},
    {"control character ignored", 0, 3, "", {kCtrlA, 'x'}, "x  ", 0, 0, nullptr},
    {"display-only refuses typing and deleting", 13, 4, "yes", {'n', kDelete, kInsert, kClearToEnd}, "yes ", 4, 0, nullptr},
    {"name field refuses digit first", 3, 4, "", typed("1a1"), "a1  ", 1, 0, nullptr},
    {"delay field keeps default", 14, 7, "", typed("default") + std::vector<Input>{kReturn}, "default", 0, kReturn, "default"},
    {"delay field rewrites a lone letter", 14, 7, "", typed("a") + std::vector<Input>{kReturn}, "a      ", 0, kReturn, "0"},
  };
  return cases;
}

TEST(SUITE(FieldEditor), KeysActOnTheField) {
  for (const auto& c : edit_cases()) {
    SCOPED_TRACE(c.name);
    // A fresh editor per row, so no cursor position or text carries over between cases.
    FieldEdit ed(c.type, c.len, c.shown);
    EditRun r = run(ed, c.inputs);
    EXPECT_EQ(ed.text(), c.text);
    EXPECT_EQ(r.beeps, c.beeps);
    // A run that never left counts as leave key 0, matching the rows whose leave_key is 0.
    EXPECT_EQ(r.left ? r.key : 0, c.leave_key);
    if (c.value != nullptr) {
      EXPECT_EQ(ed.value(), c.value);
    }
  }
}

// Multi-byte characters stay whole: typed, overwritten, deleted and pushed
// off the end as units of this build.
struct WideCase {
  const char* name;
  int len;
  const char* shown;
  std::vector<Input> inputs;
  const char* text;
  int beeps;
};

#if PEL_SCREEN_WIDE
const char* const kNichi = "\xE6\x97\xA5";  // U+65E5
const char* const kHon = "\xE6\x9C\xAC";    // U+672C
#else
// Two bytes per character here against three in the wide build; the test below sizes its fields
// from this length so the same cases fit both builds.
const char* const kNichi = "\xC6\xFC";      // EUC-JP
const char* const kHon = "\xCB\xDC";
#endif

// Joins the parts in order; used where expected texts mix blanks and characters.
std::string cat(std::initializer_list<std::string> parts) {
  std::string s;
  for (const auto& p : parts) s += p;
  return s;
}

TEST(SUITE(FieldEditor), MultiByteCharactersStayWhole) {
  const std::string n(kNichi), h(kHon);
  // Byte length of one character in this build, 3 or 2; a field of 2 * w bytes holds exactly two
  // of them.
  const int w = static_cast<int>(n.size());
  const std::vector<WideCase> cases = {
    {"two characters fill the field", 2 * w, "", {n, h, n}, "", 1},
    {"insert drops the last character whole", 2 * w, "", {n, h, scrkey::kLeft, scrkey::kLeft, scrkey::kInsert}, "", 0},
    {"delete removes a whole character", 2 * w, "", {n, h, scrkey::kLeft, scrkey::kDelete}, "", 0},
    {"ascii over a wide character blanks its rest", 2 * w, "", {n, h, scrkey::kLeft, scrkey::kLeft, std::string("a")}, "", 0},
    {"wide character that does not fit beeps", w + 1, "", {std::string("a"), std::string("b"), n}, "", 1},
    {"wide character over two narrow cells", 2 * w + 1, "", {std::string("a"), std::string("b"), std::string("c"),
                                                          scrkey::kLeft, scrkey::kLeft, n}, "", 0},
  };
  // Appends blanks up to len bytes, for texts that end up shorter in bytes than the field.
  auto pad = [](std::string s, std::size_t len) { return s + std::string(len - s.size(), ' '); };
  // One entry per case, same order. For the fourth case with w = 3: 'a' takes one of the two cells
  // the first character covered, the other becomes a blank, h follows, and the 5 bytes are padded
  // to 6. For the fifth with w = 2: "ab" leaves one byte, too few for n, so it beeps and the text
  // stays "ab ".
  const std::string expected[] = {
    n + h,
    cat({" ", n, std::string(h.size() - 1, ' ')}),
    n + std::string(h.size(), ' '),
    pad(cat({"a", " ", h}), 2 * n.size()),
    cat({"ab", std::string(static_cast<std::size_t>(w) - 1, ' ')}),
    pad(cat({"a", n}), 2 * n.size() + 1),
  };
  // Cases and expected texts are matched by index, so both lists must keep the same order.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    FieldEdit ed(0, c.len, c.shown);
    EditRun r = run(ed, c.inputs);
    EXPECT_EQ(ed.text(), expected[i]);
    EXPECT_EQ(r.beeps, c.beeps);
  }
}

// A wide character over narrow ones may need more bytes than it covers
// (UTF-8): it is refused rather than pushing a character off the end.
TEST(SUITE(FieldEditor), GrowingTextNeverDropsCharacters) {
  // Exactly fills the field; the input goes at the first cell, over 'a' and 'b'.
  const std::string full = std::string("ab") + kHon + "c";
  FieldEdit ed(0, static_cast<int>(full.size()), full);
  EditRun r = run(ed, {std::string(kNichi)});
#if PEL_SCREEN_WIDE
  // In UTF-8 the character needs three bytes where the two narrow ones held two; the field has no
  // room for the extra byte, so it is refused and the text stays full.
  EXPECT_EQ(r.beeps, 1);
  EXPECT_EQ(ed.text(), full);
#else
  EXPECT_EQ(r.beeps, 0);  // two bytes over two bytes
  EXPECT_EQ(ed.text(), std::string(kNichi) + kHon + "c");
#endif
}

// ---- one-line input ----

TEST(SUITE(LineInput), TypingStopsAtTheWidth) {
  // The cursor starts after the given text, at 3.
  formlogic::LineEdit ed("abc", 5);
  EXPECT_EQ(ed.cursor(), 3u);
  EXPECT_TRUE(ed.character("d"));
  EXPECT_TRUE(ed.character("e"));
  // "abcde" now fills the width of 5, so a sixth character is refused.
  EXPECT_FALSE(ed.character("f"));
  // The second argument selects the window form; backspace does not end input in it, so key
  // returns false, and it removes the 'e'.
  EXPECT_FALSE(ed.key(scrkey::kBackspaceChar, true));
  EXPECT_EQ(ed.text(), "abcd");
}

TEST(SUITE(LineInput), LongerTextWaitsForBackspace) {
  // Text longer than the width: the cursor stands on the last cell and typing is refused until a
  // backspace, after which the text is "abc" and takes characters again.
  formlogic::LineEdit ed("abcdefgh", 5);
  EXPECT_EQ(ed.cursor(), 4u);  // on the last cell
  EXPECT_FALSE(ed.character("x"));
  ed.key(scrkey::kBackspaceChar, true);
  EXPECT_EQ(ed.text(), "abc");
  EXPECT_TRUE(ed.character("x"));
  EXPECT_EQ(ed.text(), "abcx");
}

TEST(SUITE(LineInput), EndingKeysOfTheTwoForms) {
  struct Case {
    int key;
    bool window_form_ends;
    bool screen_form_ends;
  };
  // The window form (true) ends on every key listed; the screen form (false) ends only on Return
  // and Escape.
  const Case cases[] = {
    {scrkey::kReturn, true, true},   {scrkey::kEscape, true, true},  {scrkey::kLineFeed, true, false},
    {scrkey::kUp, true, false},      {scrkey::kKeypadEnter, true, false},
    {scrkey::kF1, true, false},      {scrkey::kCtrlA, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    formlogic::LineEdit a("ab", 4), b("ab", 4);
    EXPECT_EQ(a.key(c.key, true), c.window_form_ends);
    EXPECT_EQ(b.key(c.key, false), c.screen_form_ends);
    // An ending key leaves the text as it was.
    EXPECT_EQ(a.text(), "ab");
  }
}

// ---- record layout and field values ----

// The record the table below describes.
struct SampleRec {
  char name[5];        // 17
  std::int32_t count;  // 2
  char number[3];      // 12; a type 5 field follows and takes no room
  std::uint32_t size;  // 4
  char hidden[2];      // 19
  std::int32_t mark;   // 18
  std::int32_t shown;  // 20
};

// Rows are type, row, column and length. The type 5 field sits at number + 3 and takes no bytes;
// types 2, 4, 18 and 20 are 4-byte integers whatever their shown length, as the struct above lays
// out.
constexpr FieldDef kSampleTable[] = {
  {17, 1, 1, 5}, {2, 2, 1, 6}, {12, 3, 1, 3}, {5, 4, 1, 4}, {4, 5, 1, 10},
  {19, 6, 1, 2}, {18, 7, 1, 4}, {20, 8, 1, 4}, {kFieldTableEnd, 0, 0, 0},
};

TEST(SUITE(Record), OffsetsFollowTheTable) {
  // Offsets must include the padding before each integer that the struct has, e.g. count starts
  // after name[5] and its padding, not at byte 5.
  const long expected[] = {
    offsetof(SampleRec, name), offsetof(SampleRec, count), offsetof(SampleRec, number),
    offsetof(SampleRec, number) + 3, offsetof(SampleRec, size), offsetof(SampleRec, hidden),
    offsetof(SampleRec, mark), offsetof(SampleRec, shown),
  };
  for (int n = 0; n < 8; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(formlogic::field_offset(kSampleTable, n), expected[n]);
  }
  // Index 8 is the end marker and -1 is before the table: both give -1, while field_count counts
  // the 8 fields without the marker.
  EXPECT_EQ(formlogic::field_offset(kSampleTable, 8), -1);
  EXPECT_EQ(formlogic::field_offset(kSampleTable, -1), -1);
  EXPECT_EQ(formlogic::field_count(kSampleTable), 8);
}

TEST(SUITE(Record), PutAndGetByType) {
  SampleRec rec;
  // 0x5A fill shows afterwards which bytes put_field wrote and which it left alone.
  std::memset(&rec, 0x5A, sizeof rec);
  struct Case {
    int n;
    const char* put;
    const char* got;
  };
  const Case cases[] = {
    {0, "abcdefgh", "abcde"},        // cut to the length, no terminator of its own
    {1, "-42", "-42"},
    {2, "7", "7"},
    {4, "4294967295", "4294967295"},
    {5, "xy", ""},                   // type 19: neither stored nor shown
    {6, "12", ""},                   // type 18 likewise
    {7, "9", "9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    // Each row is written then read back at once, so the expected text is what get_field makes of
    // the stored bytes.
    EXPECT_EQ(put_field(&rec, kSampleTable, c.n, c.put), 0);
    char out[kFieldTextMax];
    EXPECT_EQ(get_field(&rec, kSampleTable, c.n, out), 0);
    EXPECT_STREQ(out, c.got);
  }
  EXPECT_EQ(std::memcmp(rec.number, "7\0\0", 3), 0);  // NUL-padded
  EXPECT_EQ(std::memcmp(rec.hidden, "\x5A\x5A", 2), 0);
  // The type 18 field was given "12" but still holds the fill.
  EXPECT_EQ(rec.mark, 0x5A5A5A5A);

  SampleRec before = rec;
  char out[kFieldTextMax];
  // Index 8 is the end marker: put and get return -1, recptr gives nullptr, and the record
  // compares equal to the copy taken before.
  EXPECT_EQ(put_field(&rec, kSampleTable, 8, "1"), -1);
  EXPECT_EQ(get_field(&rec, kSampleTable, 8, out), -1);
  EXPECT_EQ(recptr(&rec, kSampleTable, 8), nullptr);
  EXPECT_EQ(std::memcmp(&rec, &before, sizeof rec), 0);
}

TEST(SUITE(Record), TextIsCutBetweenCharacters) {
  char rec[5];
  const FieldDef table[] = {{0, 0, 0, 5}, {kFieldTableEnd, 0, 0, 0}};
  // Six bytes in EUC-JP and nine in UTF-8, both over the 5-byte field.
  std::string two = std::string(kNichi) + kHon + kNichi;  // more than 5 bytes in both builds
  put_field(rec, table, 0, two.c_str());
  char out[kFieldTextMax];
  get_field(rec, table, 0, out);
  // The cut keeps only whole characters: two of 2 bytes each (4 bytes) in EUC-JP, one of 3 bytes
  // in UTF-8.
  std::string expected = std::string(kNichi) + (std::strlen(kNichi) == 2 ? kHon : "");
  EXPECT_EQ(std::string(out), expected);
}

// ---- moving between fields ----

TEST(SUITE(Steuerung), MovesAndLeaves) {
  struct Case {
    const char* name;
    int current;
    int key;
    int next;
    int result;
  };
  const Case cases[] = {
    {"down", 0, scrkey::kDown, 1, -1},
    {"right", 0, scrkey::kRight, 1, -1},
    {"ctrl-a", 1, scrkey::kCtrlA, 2, -1},
    {"enter on last stays", 2, scrkey::kReturn, 2, -1},
    {"tab moves on", 1, scrkey::kTab, 2, -1},
    {"tab on last leaves unclamped", 2, scrkey::kTab, 3, 0},
    {"escape leaves anywhere", 1, scrkey::kEscape, 1, 0},
    {"up on first stays", 0, scrkey::kUp, 0, -1},
    {"left", 2, scrkey::kLeft, 1, -1},
    {"home", 2, scrkey::kHome, 0, -1},
    {"end", 0, scrkey::kEnd, 2, -1},
    {"other key keeps the field", 1, 'x', 1, -1},
    {"help key keeps the field", 1, scrkey::kHelp, 1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int cur = c.current;
    // Three fields, indices 0 to 2. A result of -1 means keep editing; 0 means leave the form,
    // with cur either unchanged (Escape) or one past the last (Tab on field 2 gives 3), while
    // Return on the last field stays.
    EXPECT_EQ(steuerung(&cur, c.key, 3), c.result);
    EXPECT_EQ(cur, c.next);
  }
}

// Fields of types 18 and 19 are passed over in the direction of travel,
// judged against the field handled last. No window is needed: such fields
// read no key.
TEST(SUITE(Steuerung), SkippedFieldsFollowTheDirection) {
  // Fields 1 and 3 are type 19 and so are skipped; the others are never asked for here.
  const FieldDef table[] = {{17, 1, 1, 4}, {19, 2, 1, 4}, {12, 3, 1, 4}, {19, 4, 1, 4}, {12, 5, 1, 4},
                            {kFieldTableEnd, 0, 0, 0}};
  char rec[32] = {};
  // Starts from a fresh state, so the first skip is judged as after a fresh start and the calls
  // below depend on running in this order.
  init_masklib();
  EXPECT_EQ(edit_field(nullptr, rec, table, 1), scrkey::kDown);  // after a fresh start
  EXPECT_EQ(edit_field(nullptr, rec, table, 3), scrkey::kDown);  // after field 1
  // Field 3 is not after the last field handled (3 itself), so the skip goes up.
  EXPECT_EQ(edit_field(nullptr, rec, table, 3), scrkey::kUp);    // after field 3 itself
  EXPECT_EQ(edit_field(nullptr, rec, table, 1), scrkey::kUp);    // after field 3
}

// ---- scrolling lists and plain menus ----

struct ListStep {
  int key;
  // Index of the first visible item, 1-based.
  int first;
  // Line of the selection within the view, 1 to visible; result is the item number, first +
  // selected - 1, e.g. 19 + 9 - 1 = 27.
  int selected;
  int result;
};

void run_list(int count, int visible, const std::vector<ListStep>& steps) {
  // State carries from step to step, so each step depends on all before it.
  int first = 1, selected = 1;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    int r = ProcessListKeyboard(steps[i].key, &first, &selected, count, visible);
    EXPECT_EQ(first, steps[i].first);
    EXPECT_EQ(selected, steps[i].selected);
    EXPECT_EQ(r, steps[i].result);
  }
}

TEST(SUITE(ScrollList), TwentySevenItemsNineVisible) {
  using namespace scrkey;
  run_list(27, 9, {
    {kEnd, 19, 9, 27},
    {kPageUp, 10, 9, 18},
    {kPageUp, 1, 9, 9},
    {kHome, 1, 1, 1},
    {kUp, 1, 1, 1},
    {kPageDown, 10, 1, 10},
    {kPageDown, 19, 1, 19},
    {kPageDown, 19, 9, 27},
    {kDown, 19, 9, 27},
    {kPageUp, 10, 9, 18},
    {kHome, 1, 1, 1},
  });
}

TEST(SUITE(ScrollList), LinesMoveThenTheViewScrolls) {
  using namespace scrkey;
  run_list(12, 4, {
    {kDown, 1, 2, 2}, {kDown, 1, 3, 3}, {kDown, 1, 4, 4}, {kDown, 2, 4, 5},
    {kUp, 2, 3, 4}, {kUp, 2, 2, 3}, {kUp, 2, 1, 2}, {kUp, 1, 1, 1}, {'x', 1, 1, 1},
  });
}

TEST(SUITE(ScrollList), ListThatFitsNeverScrolls) {
  using namespace scrkey;
  run_list(5, 5, {{kEnd, 1, 5, 5}, {kDown, 1, 5, 5}, {kPageDown, 1, 5, 5}, {kPageUp, 1, 1, 1}});
  // Shorter than the view: End selects the last item, not a line past it.
  run_list(2, 3, {{kEnd, 1, 2, 2}, {kDown, 1, 2, 2}, {kPageDown, 1, 2, 2}});
}

TEST(SUITE(PlainMenu), UpAndDownWrapAround) {
  using namespace scrkey;
  struct Case {
    int key;
    int from;
    int to;
  };
  // Down from 3 wraps to 1 and Up from 1 to 3; Home and other keys keep the item.
  const Case cases[] = {{kDown, 1, 2}, {kDown, 2, 3}, {kDown, 3, 1}, {kUp, 1, 3}, {kUp, 3, 2}, {kHome, 2, 2}, {'x', 2, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(menulogic::plain_step(c.key, c.from, 3), c.to);
  }
  // Return, line feed and keypad enter all count as choosing.
  EXPECT_EQ(menulogic::menu_action(kReturn), menulogic::Action::kChoose);
  EXPECT_EQ(menulogic::menu_action(kLineFeed), menulogic::Action::kChoose);
  EXPECT_EQ(menulogic::menu_action(kKeypadEnter), menulogic::Action::kChoose);
  EXPECT_EQ(menulogic::menu_action(kEscape), menulogic::Action::kEscape);
  EXPECT_EQ(menulogic::menu_action(kHelp), menulogic::Action::kHelp);
}

TEST(SUITE(PlainMenu), ItemsOfAMenuText) {
  using V = std::vector<std::string>;
  EXPECT_EQ(menulogic::split_items("A|B|C", "|"), (V{"A", "B", "C"}));
  EXPECT_EQ(menulogic::split_items("|A||B|", "|"), (V{"A", "B"}));  // empty items never appear
  EXPECT_EQ(menulogic::split_items("Events| |Exit Menu", "|"), (V{"Events", " ", "Exit Menu"}));
  EXPECT_EQ(menulogic::split_items("", "|"), V{});
  EXPECT_EQ(menulogic::split_items(nullptr, "|"), V{});
  // A separator is matched as a whole string: "yes, no" splits on ", " into two items with no
  // blank left over.
  EXPECT_EQ(menulogic::split_items("yes, no", ", "), (V{"yes", "no"}));  // separators of several characters
}

TEST(SUITE(PlainMenu), WindowRows) {
  // With the flag set the first item row moves down by two, 1 to 3.
  EXPECT_EQ(menulogic::plain_first_row(0), 1);
  EXPECT_EQ(menulogic::plain_first_row(1), 3);
  EXPECT_EQ(menulogic::scroll_first_row(true), 4);
  EXPECT_EQ(menulogic::scroll_first_row(false), 2);
  // Visible rows are the height less 5 with the flag and less 3 without: 14 - 5 = 9, 9 - 5 = 4, 9
  // - 3 = 6.
  EXPECT_EQ(menulogic::scroll_visible(14, true), 9);
  EXPECT_EQ(menulogic::scroll_visible(9, true), 4);
  EXPECT_EQ(menulogic::scroll_visible(9, false), 6);
}

TEST(SUITE(PlainMenu), FewerThanTwoItemsShowNothing) {
  // No window is given, so these rows only pass when the menu returns before drawing: with one
  // item ("A") or none.
  EXPECT_EQ(DoMenu(nullptr, 5, 5, 20, 0, 0, "", "A", "|", 1), kMenuNone);
  EXPECT_EQ(DoMenu(nullptr, 5, 5, 20, 0, 0, "", "", "|", 1), kMenuNone);
  char chosen[kChosenTextMax] = "keep";
  // "|A|" splits to one item; the chosen text must keep its old content.
  EXPECT_EQ(DoScrollMenu(nullptr, 5, 5, 20, 8, 0, 0, chosen, "", "|A|", "|", 1, 3), kMenuNone);
  EXPECT_STREQ(chosen, "keep");
}

TEST(SUITE(Alignment), TextStart) {
  struct Case {
    const char* name;
    int align, col, width, len;
    bool with_col;
    int start;
  };
  // For the same numbers, right alignment starts at 26 in a list and 25 in a plain menu. A text as
  // wide as the area starts at the column itself, and any align value other than left and right
  // centres.
  const Case cases[] = {
    {"left", kAlignLeft, 1, 30, 5, true, 1},
    {"right in a list", kAlignRight, 1, 30, 5, true, 26},
    {"centre in a list", kAlignCentre, 1, 30, 5, true, 14},
    {"right in a plain menu", kAlignRight, 1, 30, 5, false, 25},
    {"centre in a plain menu", kAlignCentre, 1, 70, 31, false, 20},
    {"other value centres", 7, 1, 70, 31, false, 20},
    {"never over the frame", kAlignCentre, 1, 70, 70, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(strlist::text_start(c.align, c.col, c.width, c.len, c.with_col), c.start);
  }
}

// ---- string list ----

TEST(SUITE(StrList), NumbersStayConsecutive) {
  StrListOwner list;
  // Ids 10 to 40 with numbers 1 to 4.
  for (int i = 1; i <= 4; ++i) ASSERT_NE(Insert_String(list.head, ("item " + std::to_string(i)).c_str(), i * 10, 1, 2, i, 1, 20), nullptr);
  EXPECT_EQ(get_last_entry_num(list.head), 4);
  // Removing number 2 renumbers the rest, so item 4 (id 40) becomes number 3; an unknown number
  // returns 0 and changes nothing.
  EXPECT_EQ(Remove_String(list.head, 2), 1);
  EXPECT_EQ(Remove_String(list.head, 9), 0);
  EXPECT_EQ(get_last_entry_num(list.head), 3);
  EXPECT_EQ(get_strid_by_num(list.head, 2), 30);
  EXPECT_STREQ(get_element_by_num(list.head, 3)->text, "item 4");
  EXPECT_EQ(get_element_by_strid(list.head, 40)->number, 3);
  EXPECT_EQ(get_strid_by_num(list.head, 4), -1);
  // Removing the head makes the next element the head, with no previous element.
  EXPECT_EQ(Remove_String(list.head, 1), 1);  // the head
  EXPECT_EQ(get_element_by_num(list.head, 1)->prev, nullptr);
  EXPECT_EQ(get_next(get_element_by_num(list.head, 1))->id, 40);
  // Frees every element and sets the head to null; an empty list then reports 0 as its last
  // number.
  RemoveFullList(list.head);
  EXPECT_EQ(list.head, nullptr);
  EXPECT_EQ(get_last_entry_num(list.head), 0);
}

TEST(SUITE(StrList), ItemTextLimit) {
  StrListOwner list;
  std::string at_limit(kItemTextMax - 1, 'x');
  std::string over = at_limit + "y";
  // Text of kItemTextMax - 1 bytes is kept whole; one byte more is cut back to that length.
  Insert_String(list.head, at_limit.c_str(), 1, 0, 0, 1, 1, 10);
  Insert_String(list.head, over.c_str(), 2, 0, 0, 2, 1, 10);
  EXPECT_EQ(std::strlen(get_element_by_num(list.head, 1)->text), at_limit.size());
  EXPECT_EQ(std::string(get_element_by_num(list.head, 2)->text), at_limit);
  // A multi-byte character across the limit is left out whole.
  std::string wide = std::string(kItemTextMax - 2, 'x') + kNichi;
  // The character's last byte would pass the limit in both builds, so none of its bytes are kept.
  Insert_String(list.head, wide.c_str(), 3, 0, 0, 3, 1, 10);
  EXPECT_EQ(std::string(get_element_by_num(list.head, 3)->text), std::string(kItemTextMax - 2, 'x'));
}

// ---- mask files ----

TEST(SUITE(MaskFile), FieldsAreTakenAndBlanked) {
  char image[kScreenBufSize];
  std::memset(image, '.', sizeof image);
  // Writes at row * kScreenCols + col, the same layout parse reads.
  auto put = [&](int row, int col, const char* s) { std::memcpy(image + row * kScreenCols + col, s, std::strlen(s)); };
  put(2, 5, ">1abc<");
  put(3, 0, ">_xy<");
  put(4, 10, ">x<");        // not a field
  put(24, 70, ">7 open");   // never closed: plain text
  FieldDef table[4];
  // Only the two marked fields count. A field spans from the type character to the byte before
  // '<': ">1abc<" at column 5 gives column 6 and length 4, and ">_xy<" gives type 0 with length 3.
  EXPECT_EQ(maskfile::parse(image, table, 4), 2);
  EXPECT_EQ(table[0].type, 1);
  EXPECT_EQ(table[0].row, 2);
  EXPECT_EQ(table[0].col, 6);
  EXPECT_EQ(table[0].len, 4);
  EXPECT_EQ(table[1].type, 0);
  EXPECT_EQ(table[1].col, 1);
  EXPECT_EQ(table[1].len, 3);
  EXPECT_EQ(table[2].type, kFieldTableEnd);
  // The markers and the field text are blanked to spaces; the filler around them is kept.
  EXPECT_EQ(std::string(image + 2 * kScreenCols + 4, 8), ".      .");
  EXPECT_EQ(std::string(image + 4 * kScreenCols + 10, 3), ">x<");
  EXPECT_EQ(std::string(image + 24 * kScreenCols + 70, 7), ">7 open");

  FieldDef small[2];  // room for one field and the end
  std::memset(image, ' ', sizeof image);
  put(0, 0, ">1a< >2b< >3c<");
  // With room for one field and the end marker only the first field is stored, yet all three are
  // blanked in the image.
  EXPECT_EQ(maskfile::parse(image, small, 2), 1);
  EXPECT_EQ(small[1].type, kFieldTableEnd);
  EXPECT_EQ(std::string(image, 14), std::string(14, ' '));
}

// ---- attributes, texts, files ----

TEST(SUITE(Attributes), ReverseSubstitute) {
  struct Case {
    int attr;
    bool colour;
    int applied;
  };
  // With colour on, reverse on pairs 1 to 7 is replaced by the same pair plus 16 (pair 7 gives
  // 0x1700, pair 23); pair 0, pair 8, no reverse, or colour off leave the value as it is.
  const Case cases[] = {
    {0x40400, true, 0x1400},      // reverse pair 4 -> pair 20
    {0x40400, false, 0x40400},
    {0x240100, true, 0x201100},   // bold reverse pair 1 -> bold pair 17
    {0x40700, true, 0x1700},
    {0x40000, true, 0x40000},     // pair 0 has no substitute
    {0x40800, true, 0x40800},
    {0x400, true, 0x400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attr);
    EXPECT_EQ(substitute_attr(c.attr, c.colour), c.applied);
  }
}

TEST(SUITE(TextCell), WidthsOfThisBuild) {
  std::string two = std::string(kNichi) + kHon;
  // One column per ASCII byte, two per Japanese character, so two characters give 4.
  EXPECT_EQ(textcell::text_width("PELMAK"), 6);
  EXPECT_EQ(textcell::text_width(two), 4);
  // Three columns take the first character but not the second, which would end at column 4; the
  // result is a byte count.
  EXPECT_EQ(textcell::fit_columns(two, 3), std::strlen(kNichi));
  EXPECT_EQ(textcell::fit_bytes(two, two.size() - 1), std::strlen(kNichi));
  // From the end of the text, the previous boundary is the start of the second character.
  EXPECT_EQ(textcell::prev_boundary(two, two.size()), std::strlen(kNichi));
  // A broken sequence counts byte by byte.
  std::string broken = std::string(kNichi).substr(0, 1) + "a";
  // A lead byte followed by ASCII is not a character, so it counts as one byte.
  EXPECT_EQ(textcell::unit_len(broken, 0), 1u);
}

TEST(SUITE(TextCell), LocalTextOfThisBuild) {
  const char* utf8 = "\xE6\x97\xA5\xE6\x9C\xAC";  // the same two characters in UTF-8
  EXPECT_EQ(std::string(textcell::local_text(utf8)), std::string(kNichi) + kHon);
  EXPECT_STREQ(textcell::local_text("plain"), "plain");
  // language is read by edit_background_title; it is put back to 0 before the second check, so
  // later tests see the default title.
  language = 1;
  std::string title = edit_background_title();
  language = 0;
  EXPECT_EQ(textcell::text_width(title), 25);  // "UPS" and eleven wide characters
  EXPECT_STREQ(edit_background_title(), "PELMAK Configuration");
}

TEST(SUITE(Files), DoesFileExist) {
  char dir[] = "/tmp/screen-test-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string file = std::string(dir) + "/plain";
  FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  std::string missing = std::string(dir) + "/missing";
  EXPECT_EQ(does_file_exist(file.c_str(), 0), 1);
  // Mode 2 asks for a directory: the plain file fails it, the temporary directory passes, and a
  // path below a missing directory fails.
  EXPECT_EQ(does_file_exist(file.c_str(), 2), 0);
  EXPECT_EQ(does_file_exist(dir, 2), 1);
  EXPECT_EQ(does_file_exist(missing.c_str(), 0), 0);
  EXPECT_EQ(does_file_exist((missing + "/below").c_str(), 2), 0);
  std::remove(file.c_str());
  rmdir(dir);
}

TEST(SUITE(MaskHelpers), PadStripAndZeros) {
  char s[12] = "ab";
  // Mode 2 pads on the left ("....ab"); mode 3 puts one blank before and two after; mode 1 cuts a
  // longer text to the length.
  EXPECT_STREQ(strpad(s, 6, '.', 2, 1), "....ab");
  std::strcpy(s, "ab");
  EXPECT_STREQ(strpad(s, 5, '.', 3, 1), ".ab..");
  std::strcpy(s, "abcdefgh");
  EXPECT_STREQ(strpad(s, 4, ' ', 1, 1), "abcd");
  std::strcpy(s, "x  ");
  EXPECT_STREQ(stripstr(s), "x");
  std::strcpy(s, "007");
  EXPECT_STREQ(drop_leading_zeros(s), "7");
  s[0] = '\0';
  // An empty text becomes "0", as a field of all zeros would.
  EXPECT_STREQ(drop_leading_zeros(s), "0");
}

}  // namespace
