// Editing logic of the form library, kept apart from drawing so it works
// and is tested without a terminal: the field table entry, the 21 field
// types with their character and leaving rules, the record layout, the
// field editor's state and the one-line input's state. The drawing side
// (maskelib, xdscrio) feeds keys in and shows text() and cursor().
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// One entry of a field table; a table ends with an entry whose type is
// kFieldTableEnd. Fields are numbered from 0 in table order.
struct FieldDef {
  unsigned char type;
  unsigned char row;
  unsigned char col;
  unsigned char len;  // in bytes, at most kFieldLenMax
};
static_assert(sizeof(FieldDef) == 4, "a field table entry is 4 bytes");

inline constexpr unsigned char kFieldTableEnd = 255;
inline constexpr int kFieldLenMax = 127;     // bytes of one field
inline constexpr int kFieldTypeCount = 21;   // types 0 to 20

namespace formlogic {

enum class Store : unsigned char { kNone, kText, kInt };
enum class IntForm : unsigned char { kNone, kSigned, kUnsigned };
enum class Leave : unsigned char { kKeep, kDecimal, kDecimalOrDefault };

// What a field type accepts and how its value is kept.
struct FieldType {
  int type;
  Store store;
  IntForm form;          // how an integer is shown
  bool skipped;          // never edited, not shown or stored by field operations
  bool editable;         // false: display-only, every character refused
  const char* only;      // when not null: the only characters accepted
  const char* refused;   // characters never accepted
  bool no_digit_first;   // no digit in the first position
  bool no_dot_first;     // no "." in the first position
  Leave leave;           // rule applied when the field is left
};

// The rule row of a type; types outside 0..20 get type 0's rules.
const FieldType& field_type(int type) noexcept;

// Whether `type` accepts the character starting with byte `lead` at byte
// position `pos` of the field ("?" is never accepted: it is the help key).
bool field_accepts(int type, unsigned char lead, std::size_t pos) noexcept;

// The value stored when a field of `type` is left with `text` (trailing
// blanks already stripped): types 12 and 14 become decimal numbers.
std::string leave_value(int type, std::string_view text);

// "%d" of the number a text starts with (blanks skipped, clamped to 32 bits;
// "" and non-numbers give "0").
std::string decimal_text(std::string_view text);

// Record layout: byte offset of field n of a table, -1 when n is beyond it.
// Text fields take their length, integers 4 bytes at the next multiple of 4,
// types 5, 8 and 9 nothing.
long field_offset(const FieldDef* table, int n) noexcept;

// Number of fields before the end entry.
int field_count(const FieldDef* table) noexcept;

// Outcome of one key given to an editor.
enum class Outcome { kContinue, kBeep, kLeave };
struct Step {
  Outcome outcome;
  int key;  // the key to return when leaving
};

// State of one field being edited: `len` bytes of text and a cursor that may
// stand one byte past the field. Characters are whole units of this build
// (textcell), written over the text under the cursor.
class FieldEdit {
 public:
  FieldEdit(int type, int len, std::string_view shown);
  // One key: editing and leaving keys act, a single-byte character (32 up)
  // goes to character(), other control characters are ignored, other
  // function keys refused.
  Step key(int k);
  Step character(std::string_view ch);  // one whole character (1 to 4 bytes)
  const std::string& text() const { return text_; }
  std::size_t cursor() const { return cursor_; }
  // The stored value: text with trailing blanks stripped, leave rule applied.
  std::string value() const;
 private:
  void refit();
  int type_;
  std::size_t len_;
  std::string text_;
  std::size_t cursor_ = 0;
};

// State of the one-line input: the text (at most `width` bytes may be typed)
// and the cursor at its end.
class LineEdit {
 public:
  LineEdit(std::string_view text, int width);
  // A non-character key; returns true when the input ends with it.
  // `end_on_other`: other keys end the input (window form) or are ignored.
  bool key(int k, bool end_on_other);
  // One whole character: appended when it fits, else ignored (false).
  bool character(std::string_view ch);
  const std::string& text() const { return text_; }
  std::size_t cursor() const { return cursor_; }
 private:
  std::string text_;
  std::size_t width_;
  std::size_t cursor_;
};

}  // namespace formlogic
