// Field types, record layout and the editing states of the form library.
#include "screen/formlogic.h"

#include "screen/keys.h"
#include "screen/textcell.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace formlogic {
namespace {

// The first four sets are allow-lists, each with a blank; the later ones are refused sets for the
// table below.
constexpr const char* kDigitsDotBlank = "0123456789. ";
constexpr const char* kDateTime = "0123456789/.: ";
constexpr const char* kDigitsBlank = "0123456789 ";
// This is a set of characters, not a word: each of d, e, f, a, u, l, t is allowed anywhere. So
// "fade" can be typed, and leave_value then turns it into "0".
constexpr const char* kDigitsDefault = "0123456789 default";
constexpr const char* kAlnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr const char* kNoBar = "|";
constexpr const char* kNoBarBackslash = "|\\";
constexpr const char* kNoFileChars = "|\\:;?<&>*^!,";
constexpr const char* kNoListChars = "|\\();\",";
constexpr const char* kNoCommandChars = "|\\();\"";

// type, store, integer form, skipped, editable, only, refused, no digit first, no dot first, leave
constexpr FieldType kFieldTypes[kFieldTypeCount] = {
  {0, Store::kText, IntForm::kNone, false, true, nullptr, kNoBarBackslash, false, false, Leave::kKeep},
  {1, Store::kText, IntForm::kNone, false, true, kDigitsDotBlank, "", false, false, Leave::kKeep},
  {2, Store::kInt, IntForm::kSigned, false, true, kDigitsDotBlank, "", false, false, Leave::kKeep},
  {3, Store::kText, IntForm::kNone, false, true, nullptr, kNoBarBackslash, true, false, Leave::kKeep},
  {4, Store::kInt, IntForm::kUnsigned, false, true, kDigitsDotBlank, "", false, false, Leave::kKeep},
  {5, Store::kNone, IntForm::kNone, false, true, nullptr, kNoBar, false, false, Leave::kKeep},
  {6, Store::kText, IntForm::kNone, false, true, kDateTime, "", false, false, Leave::kKeep},
  {7, Store::kText, IntForm::kNone, false, true, kDateTime, "", false, false, Leave::kKeep},
  {8, Store::kNone, IntForm::kNone, false, true, nullptr, kNoBar, false, false, Leave::kKeep},
  {9, Store::kNone, IntForm::kNone, false, true, nullptr, kNoBar, false, false, Leave::kKeep},
  {10, Store::kText, IntForm::kNone, false, true, nullptr, kNoFileChars, true, false, Leave::kKeep},
  {11, Store::kText, IntForm::kNone, false, true, nullptr, kNoListChars, true, false, Leave::kKeep},
  {12, Store::kText, IntForm::kNone, false, true, kDigitsBlank, "", false, false, Leave::kDecimal},
  {13, Store::kText, IntForm::kNone, false, false, nullptr, "", false, false, Leave::kKeep},
  {14, Store::kText, IntForm::kNone, false, true, kDigitsDefault, "", false, false, Leave::kDecimalOrDefault},
  {15, Store::kText, IntForm::kNone, false, true, nullptr, kNoListChars, false, true, Leave::kKeep},
  {16, Store::kText, IntForm::kNone, false, true, kAlnum, "", false, false, Leave::kKeep},
  {17, Store::kText, IntForm::kNone, false, true, nullptr, kNoCommandChars, false, false, Leave::kKeep},
  {18, Store::kInt, IntForm::kSigned, true, false, nullptr, "", false, false, Leave::kKeep},
  {19, Store::kText, IntForm::kNone, true, false, nullptr, "", false, false, Leave::kKeep},
  {20, Store::kInt, IntForm::kSigned, false, false, nullptr, "", false, false, Leave::kKeep},
};

// leave_value compares the whole text with this word; a prefix such as "def" is read as a number.
constexpr char kDefaultWord[] = "default";
// field_offset uses this both to round an integer member's start up and as the space it takes.
constexpr std::size_t kIntSize = 4;  // bytes of an integer member, also its alignment

enum class Request { kRight, kLeft, kBackspace, kDelete, kInsert, kClearToEnd, kLeave };

// `leave_key` is 0 in every row whose request keeps the cursor in the field.
struct KeyRequest {
  int key;
  Request request;
  int leave_key;  // key returned when the request leaves the field
};

// Keys of the field editor; any key not listed is a character (from 32 up),
// ignored (control characters) or refused (other function keys).
constexpr KeyRequest kFieldKeys[] = {
  {scrkey::kRight, Request::kRight, scrkey::kRight},
  {scrkey::kLeft, Request::kLeft, scrkey::kLeft},
  {scrkey::kBackspaceChar, Request::kBackspace, 0},
  {scrkey::kBackspace, Request::kBackspace, 0},
  {scrkey::kDelete, Request::kDelete, 0},
  {scrkey::kDelChar, Request::kDelete, 0},
  {scrkey::kInsert, Request::kInsert, 0},
  {scrkey::kClearToEnd, Request::kClearToEnd, 0},
  {scrkey::kLineFeed, Request::kLeave, scrkey::kReturn},
  {scrkey::kReturn, Request::kLeave, scrkey::kReturn},
  {scrkey::kKeypadEnter, Request::kLeave, scrkey::kReturn},
  {scrkey::kTab, Request::kLeave, scrkey::kTab},
  {scrkey::kEscape, Request::kLeave, scrkey::kEscape},
  {scrkey::kHelp, Request::kLeave, scrkey::kHelp},
  {scrkey::kDown, Request::kLeave, scrkey::kDown},
  {scrkey::kUp, Request::kLeave, scrkey::kUp},
  {scrkey::kHome, Request::kLeave, scrkey::kHome},
  {scrkey::kPageDown, Request::kLeave, scrkey::kHome},
  {scrkey::kPageUp, Request::kLeave, scrkey::kPageUp},
  {scrkey::kEnd, Request::kLeave, scrkey::kEnd},
  {scrkey::kF1, Request::kLeave, scrkey::kF1},
  {scrkey::kF10, Request::kLeave, scrkey::kF10},
};

// Linear search in which the first matching row wins; nullptr sends the key to the character or
// refusal rules of FieldEdit::key.
const KeyRequest* find_key(int k) noexcept {
  for (const auto& row : kFieldKeys)
    if (row.key == k) return &row;
  return nullptr;
}

// A zero byte would match the terminator in strchr, so it is excluded first; a null set contains
// nothing.
bool contains(const char* set, unsigned char c) noexcept {
  return c != 0 && set != nullptr && std::strchr(set, c) != nullptr;
}

// ASCII digits only, whatever the locale.
bool is_digit(unsigned char c) noexcept { return c >= '0' && c <= '9'; }

// Neither step carries a key; only a leave step carries one.
constexpr Step kGoOn{Outcome::kContinue, 0};
constexpr Step kRefuse{Outcome::kBeep, 0};

}  // namespace

// Each row's first value equals its index, so a type code indexes the table directly; an
// out-of-range type falls back to row 0.
const FieldType& field_type(int type) noexcept {
  if (type < 0 || type >= kFieldTypeCount) return kFieldTypes[0];
  return kFieldTypes[type];
}

// Only the first byte of a character is judged, so a multibyte character passes or fails by its
// lead byte. For example, type 3 refuses '5' at position 0 but accepts it at position 1.
bool field_accepts(int type, unsigned char lead, std::size_t pos) noexcept {
  const FieldType& t = field_type(type);
  if (!t.editable || lead == scrkey::kHelp || lead < 32 || lead == scrkey::kDelChar) return false;
  if (t.only != nullptr && !contains(t.only, lead)) return false;
  if (contains(t.refused, lead)) return false;
  if (pos == 0 && t.no_digit_first && is_digit(lead)) return false;
  if (pos == 0 && t.no_dot_first && lead == '.') return false;
  return true;
}

std::string decimal_text(std::string_view text) {
  // The copy gives strtoll a zero-terminated text. Parsing stops at the first non-digit and the
  // value saturates to int32: "12 34" gives "12", "99999999999" gives "2147483647" and "" gives
  // "0".
  std::string copy(text);
  long long v = std::strtoll(copy.c_str(), nullptr, 10);
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  char out[16];
  std::snprintf(out, sizeof out, "%d", static_cast<int>(v));
  return out;
}

std::string leave_value(int type, std::string_view text) {
  switch (field_type(type).leave) {
    case Leave::kDecimal:
      return decimal_text(text);
    case Leave::kDecimalOrDefault:
      // An empty field stays empty instead of becoming "0".
      if (text.empty() || text == kDefaultWord) return std::string(text);
      return decimal_text(text);
    case Leave::kKeep:
      break;
  }
  return std::string(text);
}

// The table must end with a kFieldTableEnd entry, or the loop runs past it.
int field_count(const FieldDef* table) noexcept {
  int n = 0;
  if (table == nullptr) return 0;
  while (table[n].type != kFieldTableEnd) ++n;
  return n;
}

// Example: a text of length 3 at offset 0, then an integer at (3 + 3) / 4 * 4 = 4, so the next
// member starts at 8. Store::kNone members take no space, and n past the end gives -1.
long field_offset(const FieldDef* table, int n) noexcept {
  if (table == nullptr || n < 0) return -1;
  std::size_t off = 0;
  for (int i = 0;; ++i) {
    if (table[i].type == kFieldTableEnd) return -1;
    const FieldType& t = field_type(table[i].type);
    if (t.store == Store::kInt) off = (off + kIntSize - 1) / kIntSize * kIntSize;
    if (i == n) return static_cast<long>(off);
    if (t.store == Store::kInt) off += kIntSize;
    else if (t.store == Store::kText) off += table[i].len;
  }
}

// ---- field editor state ----

FieldEdit::FieldEdit(int type, int len, std::string_view shown)
    : type_(type), len_(len < 0 ? 0 : static_cast<std::size_t>(len)) {
  // The cut falls on a character boundary, so a multibyte character is never copied in half.
  text_.assign(shown.substr(0, textcell::fit_bytes(shown, len_)));
  refit();
}

// Keeps text_ exactly len_ bytes: cut at a boundary, then padded with blanks. This relies on
// fit_bytes returning at most len_.
void FieldEdit::refit() {
  text_.resize(textcell::fit_bytes(text_, len_));
  text_.append(len_ - text_.size(), ' ');
}

Step FieldEdit::key(int k) {
  const KeyRequest* row = find_key(k);
  if (row == nullptr) {
    // Single-byte codes from 32 up to kByteKeys become one-byte characters.
    if (k >= 32 && k < scrkey::kByteKeys) return character(std::string(1, static_cast<char>(k)));
    if (k < 32) return kGoOn;  // other control characters
    return kRefuse;            // function keys without a meaning here
  }
  // Moving and leaving work in read-only fields too; only the changing requests check this.
  bool editable = field_type(type_).editable;
  switch (row->request) {
    case Request::kLeave:
      return {Outcome::kLeave, row->leave_key};
    case Request::kRight: {
      if (cursor_ >= len_) return {Outcome::kLeave, row->leave_key};
      std::size_t next = cursor_ + textcell::unit_len(text_, cursor_);
      // Example: with len 5 and the cursor on a one-byte character at 4, `next` is 5, so Right
      // leaves the field.
      if (next >= len_) return {Outcome::kLeave, row->leave_key};
      cursor_ = next;
      return kGoOn;
    }
    case Request::kLeft:
      if (cursor_ == 0) return {Outcome::kLeave, row->leave_key};
      cursor_ = textcell::prev_boundary(text_, cursor_);
      return kGoOn;
    case Request::kBackspace:
      if (!editable) return kRefuse;
      // At the first cell Backspace does nothing but is not refused; otherwise it steps back and
      // falls through to delete that character.
      if (cursor_ == 0) return kGoOn;
      cursor_ = textcell::prev_boundary(text_, cursor_);
      [[fallthrough]];
    case Request::kDelete:
      if (!editable) return kRefuse;
      // The character's bytes are removed and as many blanks appended, so the length stays len_.
      if (cursor_ < len_) {
        std::size_t n = textcell::unit_len(text_, cursor_);
        text_.erase(cursor_, n);
        text_.append(n, ' ');
      }
      return kGoOn;
    case Request::kInsert:
      if (!editable) return kRefuse;
      if (cursor_ < len_) {
        text_.insert(cursor_, 1, ' ');
        refit();  // the last character drops off, never half of it
      }
      return kGoOn;
    case Request::kClearToEnd:
      if (!editable) return kRefuse;
      // The length is unchanged; only the cells from the cursor on become blanks.
      if (cursor_ < len_) text_.replace(cursor_, len_ - cursor_, len_ - cursor_, ' ');
      return kGoOn;
  }
  // Reached only by a request value outside the enum.
  return kGoOn;
}

Step FieldEdit::character(std::string_view ch) {
  if (ch.empty()) return kGoOn;
  if (cursor_ >= len_) return kRefuse;  // past the last cell: the field is full
  if (!field_accepts(type_, static_cast<unsigned char>(ch[0]), cursor_)) return kRefuse;
  // The check is in bytes: a character whose bytes pass the end of the field is refused.
  if (cursor_ + ch.size() > len_) return kRefuse;  // a character that does not fit
  // Overwrite the cells the new character takes; a wide character partly
  // overwritten leaves blanks in its other cells.
  int width = textcell::text_width(ch);
  int covered_cols = 0;
  std::size_t covered = 0;
  // Counts old characters until their columns cover the new one; a wide character covered in part
  // adds `covered_cols - width` blanks, for example 2 - 1 = 1.
  while (covered_cols < width && cursor_ + covered < len_) {
    covered_cols += textcell::unit_width(text_, cursor_ + covered);
    covered += textcell::unit_len(text_, cursor_ + covered);
  }
  std::string next = text_.substr(0, cursor_);
  next.append(ch);
  next.append(static_cast<std::size_t>(std::max(covered_cols - width, 0)), ' ');
  next.append(text_, cursor_ + covered, std::string::npos);
  // More bytes than before (UTF-8): only trailing blanks may drop off.
  std::size_t keep = textcell::fit_bytes(next, len_);
  // Example: len 4, "ab  ", a 3-byte one-column character over 'a' gives 6 bytes; the first 4
  // bytes fit and the rest is blanks, so it is accepted.
  if (next.find_first_not_of(' ', keep) != std::string::npos) return kRefuse;
  text_ = std::move(next);
  refit();
  // The cursor moves by bytes, to the first byte after the new character.
  cursor_ += ch.size();
  return kGoOn;
}

std::string FieldEdit::value() const {
  std::string_view v(text_);
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  return leave_value(type_, v);
}

// ---- one-line input state ----

LineEdit::LineEdit(std::string_view text, int width)
    : text_(text), width_(width < 0 ? 0 : static_cast<std::size_t>(width)) {
  if (text_.size() <= width_) {
    cursor_ = text_.size();
  } else {
    // Example: "abcdef" with width 3 fits 3 bytes, and prev_boundary puts the cursor on 'c' at 2.
    cursor_ = textcell::prev_boundary(text_, textcell::fit_bytes(text_, width_));
  }
}

bool LineEdit::key(int k, bool end_on_other) {
  if (k == scrkey::kBackspaceChar || k == scrkey::kBackspace || k == scrkey::kDelChar) {
    cursor_ = textcell::prev_boundary(text_, cursor_);
    // Everything from the removed character on is dropped: after the example above, Backspace
    // leaves "a".
    text_.resize(cursor_);
    return false;
  }
  // Other keys end the input only when the caller asks for it.
  if (k == scrkey::kReturn || k == scrkey::kEscape) return true;
  return end_on_other;
}

bool LineEdit::character(std::string_view ch) {
  // The width is counted in bytes, and a character that would pass it is refused whole.
  if (ch.empty() || text_.size() + ch.size() > width_) return false;
  text_.append(ch);
  cursor_ = text_.size();
  return true;
}

}  // namespace formlogic
