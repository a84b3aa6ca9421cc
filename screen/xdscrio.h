// Screen I/O layer of the form library: colours and the reverse-video
// substitutes, attributes, cursor, positioned output, areas, lines, frames,
// boxes, key input and a one-line text input. Each operation exists for the
// standard screen and (names beginning with "w") for a given window.
//
// Coordinates are (row, column), 0-based, relative to the window.
// Attributes are curses attribute words: colour pair n is n * 256, combined
// with kAttrReverse, kAttrDim, kAttrBold.
// Output operations return the curses result (OK or ERR) of the move or the
// write; a failed move writes nothing. Key reads return 0 instead of ERR.
//
// Start-up: call setlocale(LC_ALL, "") first (the UTF-8 build needs a UTF-8
// locale for wide characters), then init_screen() once; apply winitscrio()
// to every new window. The terminal is restored on every exit path:
// end_screen() or a ScreenSession going out of scope, normal exit (atexit),
// and fatal signals (abort, segmentation fault) restore it.
#pragma once

#include "screen/xcurses.h"

#include <cstddef>
#include <string>

// Standing settings of the form library, set by the tool at start-up.
extern int attr_dkl;   // normal text: colour pair 4
extern int attr_hell;  // the field being edited: bold, colour pair 1
extern int language;   // 0 English, 1 Japanese

inline constexpr int kAttrReverse = 0x40000;
inline constexpr int kAttrDim = 0x100000;
inline constexpr int kAttrBold = 0x200000;
inline constexpr int kAttrPairUnit = 0x100;          // pair n = n * kAttrPairUnit
inline constexpr int kReversePairOffset = 16;        // pair n reversed = pair n + 16
inline constexpr int kAttrDklDefault = 0x400;        // pair 4
inline constexpr int kAttrHellDefault = 0x200100;    // bold, pair 1
inline constexpr int kFrameStyleNone = 4;            // blank frame
inline constexpr int kFramePieces = 8;

// A curses window owned for one scope: deleted when the owner ends or on reset().
class WindowOwner {
 public:
  explicit WindowOwner(WINDOW* w) : w_(w) {}
  ~WindowOwner() { reset(); }
  void reset() {
    if (w_ != nullptr) delwin(w_);
    w_ = nullptr;
  }
  WindowOwner(const WindowOwner&) = delete;
  WindowOwner& operator=(const WindowOwner&) = delete;
  WINDOW* get() const { return w_; }

 private:
  WINDOW* w_;
};

// Set-up and state.
int init_screen();    // start curses and colours; 0, or -1 when the terminal can't be used
void end_screen();    // restore the terminal (endwin) if curses is active; repeatable
int initscrio();      // standard screen: no echo, cbreak, blocking reads, keypad, leaveok
int winitscrio(WINDOW* win);
int setattr(int attr);
int wsetattr(WINDOW* win, int attr);  // with the reverse substitute on colour terminals
void c_enab();        // cursor visible
void c_disab();       // cursor invisible

// The attribute wsetattr applies: with colours, reverse on pairs 1..7 becomes
// pair + 16 without the reverse flag; other attributes are kept as given.
int substitute_attr(int attr, bool has_colour) noexcept;

// RAII owner of the curses session: init_screen on construction,
// end_screen on destruction.
class ScreenSession {
 public:
  ScreenSession() : ok_(init_screen() == 0) {}
  ~ScreenSession() { end_screen(); }
  ScreenSession(const ScreenSession&) = delete;
  ScreenSession& operator=(const ScreenSession&) = delete;
  bool ok() const { return ok_; }
 private:
  bool ok_;
};

// Cursor.
int c_set_pos(int row, int col);
int wc_set_pos(WINDOW* win, int row, int col);
int wcursor(WINDOW* win, int row, int col);
void c_get_pos(int* row, int* col);                // -1, -1 without a screen
void wc_get_pos(WINDOW* win, int* row, int* col);  // -1, -1 without a window
int c_up();
int c_down();
int c_left();
int c_right();
int c_home();
int wc_up(WINDOW* win);
int wc_down(WINDOW* win);
int wc_left(WINDOW* win);
int wc_right(WINDOW* win);
int wc_home(WINDOW* win);

// Output: set the attribute, move, write. The positioned forms then set the
// window attribute back to kAttrDklDefault (pair 4).
int putch_char(int ch, int attr);
int wputch_char(WINDOW* win, int ch, int attr);
int putcharv(int ch, int attr, int row, int col);
int wputcharv(WINDOW* win, int ch, int attr, int row, int col);
int display_str(int row, int col, int attr, const char* text);
int wdisplay_str(WINDOW* win, int row, int col, int attr, const char* text);
int printv(const char* text, int attr, int row, int col);
int wprintv(WINDOW* win, const char* text, int attr, int row, int col);
int fdisp_printf(int row, int col, int attr, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
int wfdisp_printf(WINDOW* win, int row, int col, int attr, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
int wputs(WINDOW* win, const char* text);  // at the cursor, current attribute
int wputch(WINDOW* win, int ch);
int cls();                                  // cls_on(0, 0, 24, 79, 7)
int cls_attr(int attr);
int cls_on(int top, int left, int bottom, int right, int attr);  // rows top..bottom-1, cols left..right-1
int wcls(WINDOW* win);
int wshow(WINDOW* win);

// Areas, lines, frames, boxes. Pieces: top, right, bottom, left, upper-left,
// upper-right, lower-right, lower-left.
int ffill_area(int top, int left, int bottom, int right, int ch, int attr);  // bounds inclusive
int wffill_area(WINDOW* win, int row, int col, int height, int width, int ch, int attr);
int wffill_full_area(WINDOW* win, int ch, int attr);  // all but the outermost rows and columns
int fdraw_line(int r1, int c1, int r2, int c2, int ch, int attr);
int wfdraw_hline(WINDOW* win, int row, int col, int length, int ch, int attr);
int wfdraw_vline(WINDOW* win, int row, int col, int length, int ch, int attr);
int wfdraw_line(WINDOW* win, int row, int col, int vlength, int hlength, int ch, int attr);
void get_frame_pieces(chtype pieces[kFramePieces], int style);
int fdraw_rect(int top, int left, int bottom, int right, int attr, const chtype pieces[kFramePieces]);
int wfdraw_rect(WINDOW* win, int row, int col, int height, int width, int attr,
                const chtype pieces[kFramePieces]);
int wfdraw_frame_size(WINDOW* win, int row, int col, int height, int width, int attr, int style);
int wfdraw_frame(WINDOW* win, int attr, int style);
int fdraw_box(int row, int col, int height, int width, int attr, int style, int fill_attr, int fill_char);
int wfdraw_box(WINDOW* win, int row, int col, int height, int width, int attr, int style,
               int fill_attr, int fill_char);
// The tool's background: "#" over the interior, a framed title line on rows 2..4.
int draw_edit_background(WINDOW* win, int attr);
// The background's title in the current language and this build's character set.
const char* edit_background_title();

// Keyboard.
// Next key, blocking per the window's mode; 0 instead of ERR. When blocking
// reads keep failing (the input has ended) the result is Escape (27).
int winkey(WINDOW* win);
int inkey();
int inkeye(int echo_attr);   // echoed at the cursor
int inkeyx();                // without waiting
int inkeysys(int* scan);     // low byte; bits 8..15 into *scan when given
int kbhit();                 // a key is waiting (pushed back); leaves stdscr non-blocking
void time_wait(int n);       // busy wait for n * 1,000,000 processor-clock ticks; at once without a clock

// One-line input: edits `text` (which holds at least width + 1 bytes, or its
// own length + 1 when longer) in place and returns the key that ended it.
// The window is left in non-blocking mode.
int wfinputs(WINDOW* win, int row, int col, int width, int attr, char* text);
// Standard screen form: ends only on Enter (13) or Escape.
int finputs(int row, int col, int width, int attr, char* text);

namespace scrio {

// A key read for an editor: `ch` holds the bytes of a whole multi-byte
// character (key is then its first byte) and is empty for other keys. A
// byte from 128 up that starts no character of this build, or a sequence
// broken off by another key, gives key kBrokenChar; the other key is kept in
// `pending` and returned by the next read.
inline constexpr int kBrokenChar = -1;
struct KeyRead {
  int key;
  std::string ch;
};
KeyRead read_key(WINDOW* win, int& pending);

}  // namespace scrio
