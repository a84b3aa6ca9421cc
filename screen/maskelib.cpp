// Mask field editor (see maskelib.h).
#include "screen/maskelib.h"

#include "screen/keys.h"
#include "screen/textcell.h"
#include "screen/xdscrio.h"
#include "tovalu/xassert.h"
#include "tovalu/xbounded.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

// Each buffer holds one byte per screen cell, row-major, so row r and column c sit at r * 80 + c;
// init_masklib and clear_buffer fill them with blanks.
char Edit_screen[kScreenBufSize];
char User1_screen[kScreenBufSize];
char User2_screen[kScreenBufSize];
char Sysbuff[kScreenBufSize];
// Chooses the printf form in dispdez and disphex: 42 in width 5 shows as "   42" while this is set
// and as "00042" when it is zero.
int null_unt = 1;

namespace {

constexpr char kSource[] = "screen/maskelib";
constexpr int kBeepLimit = 6;             // dobeep sounds for levels below this
constexpr int kPadRight = 2;
constexpr int kPadCentre = 3;
// A ctime text has the form "Www Mmm dd hh:mm:ss yyyy\n", so the time of day starts at byte 11 and
// runs 8 bytes.
constexpr std::size_t kCtimeTime = 11;    // offset of "hh:mm:ss" in a ctime text
constexpr std::size_t kCtimeTimeLen = 8;
constexpr std::size_t kNumberText = 32;   // bytes of a formatted number
constexpr char kFieldOpen = '>';
constexpr char kFieldClose = '<';
constexpr char kUntypedField = '_';

// The field number handed to edit_field last; decides the direction in
// which fields of types 18 and 19 are passed over.
int g_last_field = -1;

// Row-major index with no bounds check: row 2, col 5 gives 165. Callers check the range before
// using it.
std::size_t buffer_index(int row, int col) {
  return static_cast<std::size_t>(row) * kScreenCols + static_cast<std::size_t>(col);
}

// Writes bytes into Edit_screen at (row, col), never past its end.
void put_image(int row, int col, std::string_view bytes) {
  // Only the row and the buffer end are checked, so bytes past column 79 run on into the following
  // row.
  if (row < 0 || col < 0 || row >= kScreenRows) return;
  std::size_t at = buffer_index(row, col);
  if (at >= static_cast<std::size_t>(kScreenBufSize)) return;
  std::size_t n = std::min(bytes.size(), kScreenBufSize - at);
  std::memcpy(Edit_screen + at, bytes.data(), n);
}

std::string_view image_at(int row, int col, int len) {
  // The view points into Edit_screen and stays valid only until the buffer is next written; near
  // the buffer end it is shorter than len.
  if (row < 0 || col < 0 || row >= kScreenRows || len <= 0) return {};
  std::size_t at = buffer_index(row, col);
  if (at >= static_cast<std::size_t>(kScreenBufSize)) return {};
  return std::string_view(Edit_screen + at, std::min<std::size_t>(len, kScreenBufSize - at));
}

// Shows `width` bytes of field text: blanks over the cells first, since a
// text with wide characters takes fewer columns than bytes.
int show_cells(WINDOW* win, int row, int col, int width, int attr, std::string_view bytes) {
  // The image is updated even when there is no window, so Edit_screen keeps the text a later
  // edit_field starts from.
  put_image(row, col, bytes);
  if (win == nullptr) return ERR;
  wffill_area(win, row, col, 1, width, ' ', attr);
  // Never wrap into the next row: cut at the window's right edge.
  int room = std::max(getmaxx(win) - col, 0);
  std::string text(bytes.substr(0, textcell::fit_columns(bytes, room)));
  int rc = wdisplay_str(win, row, col, attr, text.c_str());
  // Every write ends with the window attribute reset to the default.
  wsetattr(win, kAttrDklDefault);
  return rc;
}

std::string padded(std::string_view text, int width) {
  // A negative width counts as 0. The text is cut where textcell::fit_bytes allows and then
  // blank-filled, so "abc" in width 5 becomes "abc  ".
  std::size_t w = width < 0 ? 0 : static_cast<std::size_t>(width);
  std::string s(text.substr(0, textcell::fit_bytes(text, w)));
  s.append(w - s.size(), ' ');
  return s;
}

std::string right_aligned(const char* digits, int width) {
  std::size_t w = width < 0 ? 0 : static_cast<std::size_t>(width);
  std::string s(digits);
  // "123456" in width 4 gives "3456"; "42" in width 4 gives "  42".
  if (s.size() > w) s.erase(0, s.size() - w);  // keep the low digits
  return std::string(w - s.size(), ' ') + s;
}

const FieldDef* field_at(const FieldDef* table, int n) {
  // Counts the table on each call, so an index past the end entry yields nullptr rather than
  // reading beyond it.
  if (table == nullptr || n < 0 || n >= formlogic::field_count(table)) return nullptr;
  return &table[n];
}

// memcpy reads the 4 bytes without requiring the record address to be aligned.
std::int32_t read_int(const void* p) {
  std::int32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void write_int(void* p, std::int32_t v) { std::memcpy(p, &v, sizeof v); }

// strtoll stops at the first non-digit and clamps the result. "-1" in an unsigned field is stored
// as all bits set and reads back as 4294967295; "3000000000" in a signed field becomes 2147483647.
std::int32_t parse_int(const char* text, bool as_unsigned) {
  long long v = std::strtoll(text, nullptr, 10);
  long long lo = INT32_MIN;  // negative numbers wrap in unsigned fields, as a cast would
  long long hi = as_unsigned ? static_cast<long long>(UINT32_MAX) : INT32_MAX;
  v = std::clamp(v, lo, hi);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
}

int show_image_rows(WINDOW* win, const char* image, int attr, int top, int left, int bottom, int right) {
  // The rectangle is clipped to the 25 x 80 buffer, and each row is shown as one cell run from
  // left to right.
  top = std::max(top, 0);
  left = std::max(left, 0);
  bottom = std::min(bottom, kScreenRows - 1);
  right = std::min(right, kScreenCols - 1);
  for (int r = top; r <= bottom; ++r) {
    std::string_view row(image + buffer_index(r, left), static_cast<std::size_t>(right - left + 1));
    show_cells(win, r, left, right - left + 1, attr, row);
  }
  return 0;
}

int load_mask(const char* path, FieldDef* table, std::size_t table_cap) {
  if (path == nullptr) return -1;
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path, "rb"), &std::fclose);
  if (!f) return -1;
  // Sysbuff is blanked before reading, so a short or empty file leaves blanks. Bytes past 2000 are
  // never read, and the call still returns 0.
  std::memset(Sysbuff, ' ', kScreenBufSize);
  std::size_t got = std::fread(Sysbuff, 1, kScreenBufSize, f.get());
  (void)got;  // a short file leaves blanks
  maskfile::parse(Sysbuff, table, table_cap);
  return 0;
}

}  // namespace

int init_masklib() {
  clear_buffer(Edit_screen);
  clear_buffer(User1_screen);
  clear_buffer(User2_screen);
  clear_buffer(Sysbuff);
  // After a reset, the next field of type 18 or 19 is passed over with kDown.
  g_last_field = -1;
  return 0;
}

// ---- records ----

void* recptr(void* record, const FieldDef* table, int n) {
  // field_offset gives -1 for n beyond the table, which becomes a null address here.
  long off = formlogic::field_offset(table, n);
  if (record == nullptr || off < 0) return nullptr;
  return static_cast<char*>(record) + off;
}

const void* recptr(const void* record, const FieldDef* table, int n) {
  // The mutable overload only computes an address, so casting away const does not write through
  // it.
  return recptr(const_cast<void*>(record), table, n);
}

int get_field(const void* record, const FieldDef* table, int n, char* out) {
  const FieldDef* f = field_at(table, n);
  if (f == nullptr || out == nullptr) return -1;
  // The output is emptied first, so skipped fields and fields without a record address give "".
  out[0] = '\0';
  const formlogic::FieldType& t = formlogic::field_type(f->type);
  const void* p = recptr(record, table, n);
  if (t.skipped || p == nullptr) return 0;
  char number[kNumberText];
  switch (t.store) {
    case formlogic::Store::kText: {
      const char* text = static_cast<const char*>(p);
      // A full text field has no terminator, so strnlen stops at the NUL padding or at the field
      // length, whichever comes first.
      std::size_t len = ::strnlen(text, f->len);
      tovalu::copy_bounded(out, kFieldTextMax, std::string_view(text, len));
      break;
    }
    case formlogic::Store::kInt:
      if (t.form == formlogic::IntForm::kUnsigned) {
        std::snprintf(number, sizeof number, "%lu", static_cast<unsigned long>(static_cast<std::uint32_t>(read_int(p))));
      } else {
        std::snprintf(number, sizeof number, "%d", static_cast<int>(read_int(p)));
      }
      tovalu::copy_bounded(out, kFieldTextMax, number);
      break;
    case formlogic::Store::kNone:
      break;
  }
  return 0;
}

int put_field(void* record, const FieldDef* table, int n, const char* text) {
  const FieldDef* f = field_at(table, n);
  if (f == nullptr) return -1;
  const formlogic::FieldType& t = formlogic::field_type(f->type);
  void* p = recptr(record, table, n);
  if (t.skipped || p == nullptr || text == nullptr) return 0;
  switch (t.store) {
    case formlogic::Store::kText: {
      std::string_view v(text);
      // The whole field is zeroed before the copy, so "ab" in a 5-byte field becomes
      // 'a','b',0,0,0.
      std::size_t keep = textcell::fit_bytes(v, f->len);
      char* dst = static_cast<char*>(p);
      std::memset(dst, 0, f->len);
      std::memcpy(dst, v.data(), keep);
      break;
    }
    case formlogic::Store::kInt:
      write_int(p, parse_int(text, t.form == formlogic::IntForm::kUnsigned));
      break;
    case formlogic::Store::kNone:
      break;
  }
  return 0;
}

int show_field(WINDOW* win, const void* record, const FieldDef* table, int n, int attr) {
  const FieldDef* f = field_at(table, n);
  if (f == nullptr) return -1;
  const formlogic::FieldType& t = formlogic::field_type(f->type);
  if (t.skipped || t.store == formlogic::Store::kNone) return 0;
  char text[kFieldTextMax];
  get_field(record, table, n, text);
  // display pads or cuts the text to the field length, which also blanks what an earlier, longer
  // value left.
  display(win, f->row, f->col, f->len, attr, text);
  return 0;
}

int show_rec(WINDOW* win, const void* record, const FieldDef* table, int attr) {
  int count = formlogic::field_count(table);
  for (int n = 0; n < count; ++n) show_field(win, record, table, n, attr);
  return 0;
}

// ---- editing ----

int edit_field(WINDOW* win, void* record, const FieldDef* table, int n) {
  const FieldDef* f = field_at(table, n);
  XASSERT(f != nullptr, kSource, "edit_field");
  const formlogic::FieldType& t = formlogic::field_type(f->type);
  if (t.skipped) {
    // If the field handled last was 3, passing field 4 returns kDown. If it was 5, passing field 4
    // returns kUp. Field 0 always returns kDown.
    int key = (n == 0 || n > g_last_field) ? scrkey::kDown : scrkey::kUp;
    g_last_field = n;
    return key;
  }
  g_last_field = n;
  XASSERT(win != nullptr, kSource, "edit_field");

  // The editor starts from the field's cells in Edit_screen, not from the record, so the record
  // must be shown first for its current value to be edited.
  formlogic::FieldEdit ed(f->type, f->len, image_at(f->row, f->col, f->len));
  nodelay(win, FALSE);
  leaveok(win, FALSE);  // the terminal cursor follows the edit position
  int pending = 0;
  formlogic::Step step{formlogic::Outcome::kContinue, 0};
  while (step.outcome != formlogic::Outcome::kLeave) {
    show_cells(win, f->row, f->col, f->len, attr_hell, ed.text());
    // The cursor column is the display width of the bytes before the cursor, so wide characters
    // move it by their cell count rather than their byte count.
    int cur = textcell::text_width(std::string_view(ed.text()).substr(0, ed.cursor()));
    wc_set_pos(win, f->row, f->col + cur);
    c_enab();
    wshow(win);
    scrio::KeyRead k = scrio::read_key(win, pending);
    c_disab();
    if (!k.ch.empty()) {
      step = ed.character(k.ch);
    } else if (k.key == scrio::kBrokenChar) {
      step = {formlogic::Outcome::kBeep, 0};
    } else {
      step = ed.key(k.key);
    }
    // The level is 0, below kBeepLimit, so the bell always sounds.
    if (step.outcome == formlogic::Outcome::kBeep) dobeep(0);
  }
  leaveok(win, TRUE);

  // Fields with storage are stored and then shown again from the record, so the dim text is the
  // formatted stored value; fields without storage only have their edited text redrawn.
  std::string value = ed.value();
  if (t.store == formlogic::Store::kNone) {
    show_cells(win, f->row, f->col, f->len, attr_dkl, ed.text());
  } else {
    put_field(record, table, n, value.c_str());
    show_field(win, record, table, n, attr_dkl);
  }
  wshow(win);
  // This is the key carried by the step that ended the loop.
  return step.key;
}

namespace {

enum class Move { kNext, kPrev, kFirst, kLast, kNextOrLeave, kLeave };

struct KeyMove {
  int key;
  Move move;
};

// Keys that move between the fields of a mask; others keep the field.
constexpr KeyMove kMoveKeys[] = {
  {scrkey::kDown, Move::kNext},
  {scrkey::kRight, Move::kNext},
  {scrkey::kReturn, Move::kNext},
  {scrkey::kCtrlA, Move::kNext},
  {scrkey::kUp, Move::kPrev},
  {scrkey::kLeft, Move::kPrev},
  {scrkey::kHome, Move::kFirst},
  {scrkey::kEnd, Move::kLast},
  {scrkey::kTab, Move::kNextOrLeave},
  {scrkey::kEscape, Move::kLeave},
};

}  // namespace

int steuerung(int* current, int key, int count) {
  XASSERT(current != nullptr, kSource, "steuerung");
  // Example with count 5: Down at field 4 gives 5, which is clamped back to 4, and the call
  // returns -1. Tab at field 4 stores 5 and returns 0. Escape returns 0 and leaves *current
  // unchanged. Keys not in the table only clamp. With count 0 the field is clamped to 0.
  int cur = *current;
  for (const auto& row : kMoveKeys) {
    if (row.key != key) continue;
    switch (row.move) {
      case Move::kNext: cur += 1; break;
      case Move::kPrev: cur -= 1; break;
      case Move::kFirst: cur = 0; break;
      case Move::kLast: cur = count - 1; break;
      case Move::kNextOrLeave:
        cur += 1;
        if (cur > count - 1) {
          *current = cur;
          return 0;
        }
        break;
      case Move::kLeave:
        return 0;
    }
    break;
  }
  *current = std::clamp(cur, 0, std::max(count - 1, 0));
  return -1;
}

// ---- display operations ----

int dispdez(WINDOW* win, int row, int col, int width, int attr, long value) {
  char number[kNumberText];
  // A negative width prints unpadded and then right_aligned gives an empty string, so nothing
  // visible is written.
  std::snprintf(number, sizeof number, null_unt ? "%*ld" : "%0*ld", std::max(width, 0), value);
  return show_cells(win, row, col, width, attr, right_aligned(number, width));
}

int disphex(WINDOW* win, int row, int col, int width, int attr, unsigned long value) {
  char number[kNumberText];
  std::snprintf(number, sizeof number, null_unt ? "%*lx" : "%0*lx", std::max(width, 0), value);
  return show_cells(win, row, col, width, attr, right_aligned(number, width));
}

int display(WINDOW* win, int row, int col, int width, int attr, const char* text) {
  // A null text shows as blanks across the width.
  return show_cells(win, row, col, width, attr, padded(text ? text : "", width));
}

// ---- text helpers ----

char* strpad(char* text, int width, int pad, int mode, int terminate) {
  if (text == nullptr || width < 0) return text;
  std::size_t w = static_cast<std::size_t>(width);
  // At most width bytes are read, so an unterminated buffer of exactly width bytes is accepted.
  std::string_view v(text, ::strnlen(text, w));
  std::string s(v);
  std::size_t fill = w - s.size();
  std::size_t left = 0;
  // With "ab" in width 5, fill is 3: mode 2 gives "   ab", and mode 3 puts 1 on the left, giving "
  // ab  ".
  if (mode == kPadRight) left = fill;
  else if (mode == kPadCentre) left = fill / 2;
  std::string out(left, static_cast<char>(pad));
  out += s;
  out.append(w - out.size(), static_cast<char>(pad));
  std::memcpy(text, out.data(), w);
  // Exactly width bytes are written; the byte at text[width] is touched only when terminate is
  // set.
  if (terminate) text[w] = '\0';
  return text;
}

char* stripstr(char* text) {
  if (text == nullptr) return text;
  std::size_t n = std::strlen(text);
  while (n > 0 && text[n - 1] == ' ') --n;
  text[n] = '\0';
  return text;
}

char* drop_leading_zeros(char* text) {
  if (text == nullptr) return text;
  std::string v = formlogic::decimal_text(text);
  // The limit is the old length plus its NUL, with at least 2 so that "" can become "0". For
  // example, "007" becomes "7" and "  12abc" becomes "12".
  std::size_t cap = std::max<std::size_t>(std::strlen(text) + 1, 2);
  tovalu::copy_bounded(text, cap, v);
  return text;
}

// ---- block operations ----

int draw_blk(WINDOW* win, int row, int col, int height, int width, int attr, const char* src, int fill) {
  if (width <= 0 || height <= 0) return 0;
  std::string line(static_cast<std::size_t>(width), static_cast<char>(fill));
  for (int r = 0; r < height; ++r) {
    // Source rows lie width bytes apart, not 80, so src holds height * width bytes. A null src
    // repeats the fill character.
    if (src != nullptr) line.assign(src + static_cast<std::size_t>(r) * width, static_cast<std::size_t>(width));
    show_cells(win, row + r, col, width, attr, line);
  }
  return 0;
}

int clsln(WINDOW* win, int row, int col, int height, int width, int attr) {
  return draw_blk(win, row, col, height, width, attr, nullptr, ' ');
}

int drawln(WINDOW* win, int row, int col, int width, int ch, int attr) {
  return draw_blk(win, row, col, 1, width, attr, nullptr, ch);
}

int wattrib(WINDOW* win, int row, int col, int width, int attr) {
  // The cells are copied first because show_cells writes the same bytes back into Edit_screen.
  std::string cells(image_at(row, col, width));
  return show_cells(win, row, col, width, attr, cells);
}

void mcls() { clear_buffer(Edit_screen); }

void copy_screen(char* dst, const char* src) {
  // memmove also allows the same or overlapping buffers.
  if (dst != nullptr && src != nullptr) std::memmove(dst, src, kScreenBufSize);
}

void clear_buffer(char* buf) {
  if (buf != nullptr) std::memset(buf, ' ', kScreenBufSize);
}

// ---- mask files ----

namespace maskfile {

int parse(char* image, FieldDef* table, std::size_t table_cap) {
  std::size_t taken = 0;
  // The scan stops one byte early so that the type character after ">" can always be read.
  for (int i = 0; i < kScreenBufSize - 1; ++i) {
    if (image[i] != kFieldOpen) continue;
    char kind = image[i + 1];
    if (!((kind >= '0' && kind <= '9') || kind == kUntypedField)) continue;
    // The close marker is searched through the rest of the image, so a field may run across row
    // ends; its length is measured in buffer bytes and capped at 127.
    const char* close = static_cast<const char*>(std::memchr(image + i + 1, kFieldClose, kScreenBufSize - i - 1));
    if (close == nullptr) continue;  // never closed: plain text
    int end = static_cast<int>(close - image);
    int first = i + 1;
    // For ">3abc<" at index 80, first is 81 and end is 85, giving type 3 at row 1, column 1,
    // length 4. The field covers the type digit and "abc", and indices 80 to 85 are blanked.
    int len = std::min(end - first, kFieldLenMax);
    // One slot stays free for the end entry. Fields beyond capacity are still blanked but are not
    // counted or stored.
    if (table != nullptr && taken + 1 < table_cap) {
      table[taken++] = FieldDef{static_cast<unsigned char>(kind == kUntypedField ? 0 : kind - '0'),
                                static_cast<unsigned char>(first / kScreenCols),
                                static_cast<unsigned char>(first % kScreenCols),
                                static_cast<unsigned char>(len)};
    }
    std::memset(image + i, ' ', static_cast<std::size_t>(end - i + 1));
    i = end;
  }
  if (table != nullptr && table_cap > 0) table[taken] = FieldDef{kFieldTableEnd, 0, 0, 0};
  return static_cast<int>(taken);
}

}  // namespace maskfile

int show_mask(WINDOW* win, const char* path, FieldDef* table, std::size_t table_cap, int attr) {
  // The full-screen form shows the whole 25 x 80 image.
  return show_tmask(win, path, table, table_cap, attr, 0, 0, kScreenRows - 1, kScreenCols - 1);
}

int show_tmask(WINDOW* win, const char* path, FieldDef* table, std::size_t table_cap, int attr,
               int top, int left, int bottom, int right) {
  // The table receives every field of the file, even those outside the shown rectangle.
  if (load_mask(path, table, table_cap) != 0) return -1;
  show_image_rows(win, Sysbuff, attr, top, left, bottom, right);
  if (win != nullptr) wrefresh(win);
  return 0;
}

// ---- time and bell ----

char* timem(char* out) {
  if (out == nullptr) return out;
  char text[kTimeTextMax];
  std::time_t now = std::time(nullptr);
  // ctime_r needs at least 26 bytes; kTimeTextMax provides 32.
  if (::ctime_r(&now, text) == nullptr) {
    out[0] = '\0';
    return out;
  }
  tovalu::copy_bounded(out, kTimeTextMax, std::string_view(text + kCtimeTime, kCtimeTimeLen));
  return out;
}

char* datem(char* out) {
  if (out == nullptr) return out;
  char text[kTimeTextMax];
  std::time_t now = std::time(nullptr);
  // The whole text is kept, including the newline ctime ends with; on failure the result is "".
  if (::ctime_r(&now, text) == nullptr) text[0] = '\0';
  tovalu::copy_bounded(out, kTimeTextMax, text);
  return out;
}

void dobeep(int n) {
  if (n < kBeepLimit) ::beep();
}
