// Mask field editor: field tables, the record layout they describe, the
// field types with their character and leaving rules (formlogic.h), editing
// one field, moving between fields, showing and storing values, the screen
// buffers and mask files.
//
// A record holds its fields in table order: a text field exactly its length
// in bytes (NUL-padded, no terminator of its own), an integer field 4 bytes
// at the next multiple of 4, types 5, 8 and 9 nothing. Values of types 18
// and 19 are neither shown nor stored here; the caller fills those places.
// Field numbers beyond the table give -1 (or no address) and leave the
// record untouched.
#pragma once

#include "screen/formlogic.h"
#include "screen/xcurses.h"

#include <cstddef>

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenCols = 80;
inline constexpr int kScreenBufSize = kScreenRows * kScreenCols;  // bytes of a screen buffer
inline constexpr int kFieldTextMax = kFieldLenMax + 1;             // bytes of a field text, NUL included
inline constexpr int kTimeTextMax = 32;                            // bytes for timem/datem

// Image of the mask window's characters; every field operation keeps it
// equal to what the fields show. Sysbuff receives mask files.
extern char Edit_screen[kScreenBufSize];
extern char User1_screen[kScreenBufSize];
extern char User2_screen[kScreenBufSize];
extern char Sysbuff[kScreenBufSize];
extern int null_unt;  // zero suppression: numbers padded with blanks instead of "0" (initially on)

// Blanks the screen buffers; 0 on success (the buffers are static, so it
// can't fail).
int init_masklib();

// Edits field n of `table` in `win`, stores the result into `record` and
// returns the key that ended the editing: 261/260 past the ends, 13 for
// Enter (also 10 and keypad Enter), 9, 27, 63 ("?"), 258, 259, 262 (Home
// and Page Down), 339, 360, 265, 274. Refused characters beep. Fields of
// types 18 and 19 are passed over: no key is read and the result is 258
// when n is after the field handled last (or n is 0), else 259.
// n must be a field of the table, and win a window unless the field is
// passed over.
int edit_field(WINDOW* win, void* record, const FieldDef* table, int n);

// Moves *current for `key` among `count` fields; -1 to go on editing, 0 when
// the mask is left (Escape, or Tab past the last field, which leaves
// *current at count).
int steuerung(int* current, int key, int count);

// Field n's value, formatted, into Edit_screen and the window in `attr`.
int show_field(WINDOW* win, const void* record, const FieldDef* table, int n, int attr);
int show_rec(WINDOW* win, const void* record, const FieldDef* table, int attr);
// Field n's value as display text into out[kFieldTextMax] ("" for fields
// not shown); -1 beyond the table.
int get_field(const void* record, const FieldDef* table, int n, char* out);
// Stores `text` into field n by its type: text cut to the field length and
// NUL-padded; types 2, 4, 20 as decimal numbers; others untouched.
int put_field(void* record, const FieldDef* table, int n, const char* text);
void* recptr(void* record, const FieldDef* table, int n);
const void* recptr(const void* record, const FieldDef* table, int n);

// Display operations: into Edit_screen and the window, then the window
// attribute goes back to colour pair 4.
int dispdez(WINDOW* win, int row, int col, int width, int attr, long value);           // "%ld", right-aligned
int disphex(WINDOW* win, int row, int col, int width, int attr, unsigned long value);  // "%lx", right-aligned
int display(WINDOW* win, int row, int col, int width, int attr, const char* text);    // left-aligned

// Pads `text` in place to `width` with `pad`: mode 2 right-aligns, 3 centres
// (smaller half on the left), others left-align; a longer text is cut.
// `text` holds width + 1 bytes; a NUL follows when `terminate` is set.
char* strpad(char* text, int width, int pad, int mode, int terminate);
char* stripstr(char* text);           // removes trailing blanks
// Rewrites `text` as "%d" of its number ("" becomes "0", so text holds at
// least 2 bytes); the result never outgrows the old text otherwise.
char* drop_leading_zeros(char* text);

// Block operations on Edit_screen and the window.
int draw_blk(WINDOW* win, int row, int col, int height, int width, int attr, const char* src, int fill);
int clsln(WINDOW* win, int row, int col, int height, int width, int attr);
int drawln(WINDOW* win, int row, int col, int width, int ch, int attr);
int wattrib(WINDOW* win, int row, int col, int width, int attr);
void mcls();
void copy_screen(char* dst, const char* src);  // kScreenBufSize bytes
void clear_buffer(char* buf);                  // kScreenBufSize blanks

// Mask files: 2000 characters (25 x 80, no line ends). ">" with a digit or
// "_" opens a field of that type (0 for "_") starting at that character and
// running to the next "<"; the markers and what lies between show as
// blanks. At most table_cap - 1 fields are taken; the table is ended with
// kFieldTableEnd. -1 when the file can't be opened.
int show_mask(WINDOW* win, const char* path, FieldDef* table, std::size_t table_cap, int attr);
int show_tmask(WINDOW* win, const char* path, FieldDef* table, std::size_t table_cap, int attr,
               int top, int left, int bottom, int right);
template <std::size_t N>
int show_mask(WINDOW* win, const char* path, FieldDef (&table)[N], int attr) {
  return show_mask(win, path, table, N, attr);
}

// Time of day "hh:mm:ss" and the whole ctime text into out[kTimeTextMax].
char* timem(char* out);
char* datem(char* out);
void dobeep(int n);  // the bell when n is below 6

namespace maskfile {
// Parses a mask image of kScreenBufSize bytes in place (markers blanked) and
// fills the table; returns the number of fields taken.
int parse(char* image, FieldDef* table, std::size_t table_cap);
}  // namespace maskfile
