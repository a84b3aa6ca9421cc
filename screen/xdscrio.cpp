// Screen I/O layer over curses (see xdscrio.h).
#include "screen/xdscrio.h"

#include "screen/formlogic.h"
#include "screen/keys.h"
#include "screen/textcell.h"
#include "tovalu/xbounded.h"

#include <algorithm>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include <termios.h>
#include <unistd.h>

// Positioned writes restore kAttrDklDefault and not this variable, so changing it does not change
// the attribute they leave behind.
int attr_dkl = kAttrDklDefault;
int attr_hell = kAttrHellDefault;
// This selects the background title: 1 picks the Japanese title, and any other value the English
// one.
int language = 0;

// The form library's key names are the curses key codes.
static_assert(scrkey::kDown == KEY_DOWN && scrkey::kUp == KEY_UP);
static_assert(scrkey::kLeft == KEY_LEFT && scrkey::kRight == KEY_RIGHT);
static_assert(scrkey::kHome == KEY_HOME && scrkey::kBackspace == KEY_BACKSPACE);
static_assert(scrkey::kF1 == KEY_F(1) && scrkey::kF10 == KEY_F(10));
static_assert(scrkey::kDelete == KEY_DC && scrkey::kInsert == KEY_IC);
static_assert(scrkey::kPageDown == KEY_NPAGE && scrkey::kPageUp == KEY_PPAGE);
static_assert(scrkey::kKeypadEnter == KEY_ENTER && scrkey::kEnd == KEY_END);
static_assert(scrkey::kClearToEnd == KEY_SEND);
// Callers pass these constants as plain ints, so they must equal the curses bits for wattrset to
// honour them.
static_assert(kAttrReverse == static_cast<int>(A_REVERSE));
static_assert(kAttrDim == static_cast<int>(A_DIM));
static_assert(kAttrBold == static_cast<int>(A_BOLD));

namespace {

// These are the arguments of one init_pair call, made by init_screen when the terminal has
// colours.
struct ColourPair {
  short pair;
  short fg;
  short bg;
};

// Pairs 17..23 are the reverse-video substitutes of 1..7. Pair 4 is yellow
// and pair 20 blue on green, since blue on blue could not be read.
constexpr ColourPair kColourPairs[] = {
  {1, COLOR_RED, COLOR_BLUE},
  {2, COLOR_GREEN, COLOR_BLUE},
  {3, COLOR_YELLOW, COLOR_BLUE},
  {4, COLOR_YELLOW, COLOR_BLUE},
  {5, COLOR_MAGENTA, COLOR_BLUE},
  {6, COLOR_CYAN, COLOR_BLUE},
  {7, COLOR_WHITE, COLOR_BLUE},
  {17, COLOR_BLUE, COLOR_RED},
  {18, COLOR_BLUE, COLOR_GREEN},
  {19, COLOR_BLUE, COLOR_YELLOW},
  {20, COLOR_BLUE, COLOR_GREEN},
  {21, COLOR_BLUE, COLOR_MAGENTA},
  {22, COLOR_BLUE, COLOR_CYAN},
  {23, COLOR_BLUE, COLOR_WHITE},
};

// These bounds give the range of pairs that substitute_attr remaps. Reverse video on any other
// pair stays as real reverse.
constexpr int kFirstSubstitutedPair = 1;
constexpr int kLastSubstitutedPair = 7;
// Because cls_on excludes its bottom and right bounds, cls blanks rows 0..23 and columns 0..78.
constexpr int kClsAttr = 7;
constexpr int kClsBottom = 24;
constexpr int kClsRight = 79;
// The frame of the background starts at row 2, column 3 and is three rows tall, so the title sits
// on row 3.
constexpr int kBackgroundFrameRow = 2;
constexpr int kBackgroundFrameCol = 3;
constexpr int kBackgroundFrameHeight = 3;
// For example, an 80-column window gets a frame 74 columns wide, covering columns 3..76.
constexpr int kBackgroundFrameMargin = 6;  // columns the frame is narrower than the window
constexpr int kFrameStyleSingle = 1;
constexpr char kBackgroundFill = '#';
// One unit of time_wait is this many processor-clock ticks, not wall time.
constexpr long kTicksPerWaitUnit = 1000000L;
constexpr std::size_t kPrintfChunk = 256;  // first try of a formatted text, bytes
constexpr int kDeadInputReads = 64;         // failed blocking reads in a row that mean the input is gone

// This counts blocking reads that failed in a row, across all windows. Any key read resets it to
// 0.
int g_failed_reads = 0;

// The title is indexed by language, 0 for English and 1 for Japanese. The text is passed through
// local_text before it is shown.
const char* const kBackgroundTitle[2] = {"PELMAK Configuration", "UPS管理プログラム構成画面"};

// ---- terminal restoring ----

SCREEN* g_screen = nullptr;
// These are filled by init_screen before the handlers are installed and are only read by the
// signal handler.
bool g_have_tty = false;
struct termios g_saved_tty;
constexpr std::size_t kResetMax = 256;  // bytes of the terminal reset sequence
// The buffer is a fixed static array, so the handler only touches memory that already exists.
char g_reset_seq[kResetMax];
std::size_t g_reset_len = 0;

// Capabilities the terminal lacks are skipped. A capability that would overflow the buffer is
// dropped, but later, shorter ones are still appended.
void append_cap(const char* name) {
  char* cap = ::tigetstr(const_cast<char*>(name));
  // tigetstr answers null for an absent capability and (char*)-1 for a name that is not a string
  // capability.
  if (cap == nullptr || cap == reinterpret_cast<char*>(-1)) return;
  std::size_t n = std::strlen(cap);
  if (g_reset_len + n >= kResetMax) return;
  std::memcpy(g_reset_seq + g_reset_len, cap, n);
  g_reset_len += n;
}

// Fatal signals: put the terminal modes back with async-signal-safe calls
// only, then let the signal take its default course.
extern "C" void restore_on_fatal_signal(int sig) {
  // Only tcsetattr, write, signal and raise are used, which keeps the handler within
  // async-signal-safe calls.
  if (g_have_tty) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_tty);
  if (g_reset_len > 0) {
    // The result is ignored because nothing more can be done inside the handler.
    ssize_t rc = ::write(STDOUT_FILENO, g_reset_seq, g_reset_len);
    (void)rc;
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// The static flag makes the atexit hook and the handlers install at most once per process.
void install_restorers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  // At exit, end_screen does nothing if curses has already ended.
  std::atexit([] { end_screen(); });
  for (int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE}) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;  // keep others' handlers
    struct sigaction sa {};
    sa.sa_handler = restore_on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    // SA_RESETHAND restores the default action after the first delivery. SA_NODEFER lets the raise
    // inside the handler deliver the same signal at once.
    sa.sa_flags = SA_RESETHAND | SA_NODEFER;
    ::sigaction(sig, &sa, nullptr);
  }
}

// Before init_screen this is false, so wsetattr then passes reverse attributes through unchanged.
bool colours() { return g_screen != nullptr && ::has_colors(); }

// A null window measures 0 by 0.
int window_rows(WINDOW* win) { return win ? getmaxy(win) : 0; }
int window_cols(WINDOW* win) { return win ? getmaxx(win) : 0; }

// Every row is tried even after one fails, and ERR is returned if any row failed. The window is
// left in `attr`.
int fill_rows(WINDOW* win, int row, int col, int height, int width, int ch, int attr) {
  if (win == nullptr) return ERR;
  wsetattr(win, attr);
  int rc = OK;
  for (int r = 0; r < height; ++r)
    if (mvwhline(win, row + r, col, static_cast<chtype>(ch), width) == ERR) rc = ERR;
  return rc;
}

// Positioned writes leave the window in the standing text attribute (pair 4),
// whatever attribute they wrote in.
int write_at(WINDOW* win, int row, int col, int attr, const char* text) {
  if (win == nullptr || text == nullptr) return ERR;
  wsetattr(win, attr);
  // A failed move skips the write, but the attribute is still reset below.
  int rc = wmove(win, row, col) == ERR ? ERR : waddstr(win, text);
  wsetattr(win, kAttrDklDefault);
  return rc;
}

// The move is relative to the current cursor. A target outside the window gives ERR from wmove.
int move_by(WINDOW* win, int drow, int dcol) {
  if (win == nullptr) return ERR;
  int row = getcury(win);
  int col = getcurx(win);
  return wmove(win, row + drow, col + dcol);
}

// Draws the one-line input: blanks over the whole width, then the text cut
// to the width, the cursor after its first `cursor` bytes.
void draw_line_input(WINDOW* win, int row, int col, int width, int attr, const formlogic::LineEdit& ed) {
  // Blanking first clears characters that were deleted since the last draw.
  fill_rows(win, row, col, 1, width, ' ', attr);
  std::string_view text(ed.text());
  // The cut falls on whole characters within `width` columns, so a wide character is never split
  // at the edge.
  std::string shown(text.substr(0, textcell::fit_columns(text, width)));
  write_at(win, row, col, attr, shown.c_str());
  // After the text, or on the last cell when the text is longer than the width.
  int cur = textcell::text_width(text.substr(0, std::min(ed.cursor(), text.size())));
  wmove(win, row, col + cur);
}

int line_input(WINDOW* win, int row, int col, int width, int attr, char* text, bool window_form) {
  if (win == nullptr || text == nullptr) return 0;
  // The original length is kept so that the copy back can be bounded below.
  std::size_t original = std::strlen(text);
  formlogic::LineEdit ed(text, width);
  if (window_form) nodelay(win, FALSE);  // reads block while editing
  // curs_set returns the previous visibility, or ERR, which skips the restore.
  int old_cursor = ::curs_set(1);
  int pending = 0;
  int key = 0;
  for (;;) {
    draw_line_input(win, row, col, width, attr, ed);
    wrefresh(win);
    // `pending` carries a key that broke off a multi-byte character into the next pass.
    scrio::KeyRead k = scrio::read_key(win, pending);
    key = k.key;
    // A whole multi-byte character is handed over as one unit.
    if (!k.ch.empty()) {
      ed.character(k.ch);
      continue;
    }
    // Broken bytes are dropped without reaching the editor.
    if (key == scrio::kBrokenChar) continue;
    // Printable ASCII goes in as a one-byte string. All other keys go to ed.key, and its true
    // result ends the edit.
    if (key >= 32 && key < 127) {
      ed.character(std::string(1, static_cast<char>(key)));
      continue;
    }
    if (ed.key(key, window_form)) break;
  }
  // The text never grows past the larger of its old length and the width.
  std::size_t cap = std::max(original, static_cast<std::size_t>(width > 0 ? width : 0)) + 1;
  tovalu::copy_bounded(text, cap, ed.text());
  if (old_cursor != ERR) ::curs_set(old_cursor);
  // The window form always ends non-blocking, whatever mode the window had before.
  if (window_form) nodelay(win, TRUE);
  return key;
}

}  // namespace

// ---- set-up and state ----

int substitute_attr(int attr, bool has_colour) noexcept {
  // Without colours, or without the reverse flag, the attribute is kept as it is.
  if (!has_colour || (attr & kAttrReverse) == 0) return attr;
  // The pair number sits in bits 8..15. For example, reverse with pair 3 (0x40300) becomes (3 +
  // 16) * 256 = 0x1300 without the reverse flag.
  int pair = (attr >> 8) & 0xFF;
  if (pair < kFirstSubstitutedPair || pair > kLastSubstitutedPair) return attr;  // no substitute defined
  return (attr & ~kAttrReverse) | ((pair + kReversePairOffset) * kAttrPairUnit);
}

int init_screen() {
  // A repeated call only resumes output after endwin; the reset sequence and the handlers are
  // built just once.
  if (g_screen != nullptr) {
    if (::isendwin()) ::refresh();
    return 0;
  }
  // The modes are saved before newterm changes them, so the handler puts back the state from
  // before curses.
  g_have_tty = ::tcgetattr(STDIN_FILENO, &g_saved_tty) == 0;
  // newterm reports failure by returning null, so -1 can be returned here.
  SCREEN* screen = ::newterm(nullptr, stdout, stdin);
  if (screen == nullptr) return -1;
  ::set_term(screen);
  g_screen = screen;
  textcell::configure_terminal();
  // tigetstr needs the terminal set by newterm, so the sequence is built here from the
  // capabilities that leave the alternate screen, show the cursor and reset attributes.
  g_reset_len = 0;
  append_cap("rmcup");
  append_cap("cnorm");
  append_cap("sgr0");
  // The handlers are installed only after the saved modes and the reset sequence are complete.
  install_restorers();
  // Without colours no pairs are defined, and substitute_attr leaves reverse as it is.
  if (!::has_colors()) return 0;
  ::start_color();
  for (const auto& p : kColourPairs) ::init_pair(p.pair, p.fg, p.bg);
  return 0;
}

void end_screen() {
  // Checking isendwin makes repeated calls, including the one at exit after a ScreenSession has
  // ended, do nothing.
  if (g_screen != nullptr && !::isendwin()) ::endwin();
}

int initscrio() { return winitscrio(stdscr); }

int winitscrio(WINDOW* win) {
  if (win == nullptr) return ERR;
  ::noecho();
  ::cbreak();
  // Reads block, function keys arrive as single KEY_ codes, and refresh does not have to put the
  // cursor back.
  nodelay(win, FALSE);
  keypad(win, TRUE);
  leaveok(win, TRUE);
  return OK;
}

int setattr(int attr) { return wsetattr(stdscr, attr); }

int wsetattr(WINDOW* win, int attr) {
  if (win == nullptr) return ERR;
  // The mask keeps only attribute and pair bits and drops any character bits.
  int a = substitute_attr(attr, colours()) & static_cast<int>(A_ATTRIBUTES);
  return wattrset(win, a);
}

void c_enab() { ::curs_set(1); }
void c_disab() { ::curs_set(0); }

// ---- cursor ----

int c_set_pos(int row, int col) { return wc_set_pos(stdscr, row, col); }
int wc_set_pos(WINDOW* win, int row, int col) { return win ? wmove(win, row, col) : ERR; }
int wcursor(WINDOW* win, int row, int col) { return wc_set_pos(win, row, col); }
void c_get_pos(int* row, int* col) { wc_get_pos(stdscr, row, col); }
void wc_get_pos(WINDOW* win, int* row, int* col) {
  // Without a window both outputs are -1. Null output pointers are skipped.
  int r = -1, c = -1;
  if (win != nullptr) {
    r = getcury(win);
    c = getcurx(win);
  }
  if (row) *row = r;
  if (col) *col = c;
}
int c_up() { return move_by(stdscr, -1, 0); }
int c_down() { return move_by(stdscr, 1, 0); }
int c_left() { return move_by(stdscr, 0, -1); }
int c_right() { return move_by(stdscr, 0, 1); }
int c_home() { return wc_home(stdscr); }
int wc_up(WINDOW* win) { return move_by(win, -1, 0); }
int wc_down(WINDOW* win) { return move_by(win, 1, 0); }
int wc_left(WINDOW* win) { return move_by(win, 0, -1); }
int wc_right(WINDOW* win) { return move_by(win, 0, 1); }
int wc_home(WINDOW* win) { return win ? wmove(win, 0, 0) : ERR; }

// ---- output ----

int putch_char(int ch, int attr) { return wputch_char(stdscr, ch, attr); }
int wputch_char(WINDOW* win, int ch, int attr) {
  if (win == nullptr) return ERR;
  wsetattr(win, attr);
  // Unlike the positioned forms, this leaves the window in `attr` afterwards.
  return waddch(win, static_cast<chtype>(ch));
}
int putcharv(int ch, int attr, int row, int col) { return wputcharv(stdscr, ch, attr, row, col); }
int wputcharv(WINDOW* win, int ch, int attr, int row, int col) {
  if (win == nullptr) return ERR;
  wsetattr(win, attr);
  // A failed move writes nothing, and the standing attribute is restored either way.
  int rc = wmove(win, row, col) == ERR ? ERR : waddch(win, static_cast<chtype>(ch));
  wsetattr(win, kAttrDklDefault);
  return rc;
}
int display_str(int row, int col, int attr, const char* text) { return write_at(stdscr, row, col, attr, text); }
int wdisplay_str(WINDOW* win, int row, int col, int attr, const char* text) {
  return write_at(win, row, col, attr, text);
}
int printv(const char* text, int attr, int row, int col) { return write_at(stdscr, row, col, attr, text); }
int wprintv(WINDOW* win, const char* text, int attr, int row, int col) {
  return write_at(win, row, col, attr, text);
}

namespace {
// The text is first formatted into 256 bytes. If the result needed more, the buffer grows to n + 1
// and the text is formatted again from the copy, since `ap` has been consumed. For example, a
// 300-byte result is formatted a second time into 301 bytes.
std::string vformat(const char* format, va_list ap) {
  std::vector<char> buf(kPrintfChunk);
  va_list again;
  va_copy(again, ap);
  int n = std::vsnprintf(buf.data(), buf.size(), format, ap);
  if (n >= 0 && static_cast<std::size_t>(n) >= buf.size()) {
    buf.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), format, again);
  }
  va_end(again);
  // A negative result, meaning a formatting failure, gives an empty text.
  return n < 0 ? std::string() : std::string(buf.data());
}
}  // namespace

int fdisp_printf(int row, int col, int attr, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string text = vformat(format, ap);
  va_end(ap);
  return write_at(stdscr, row, col, attr, text.c_str());
}

int wfdisp_printf(WINDOW* win, int row, int col, int attr, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string text = vformat(format, ap);
  va_end(ap);
  return write_at(win, row, col, attr, text.c_str());
}

int wputs(WINDOW* win, const char* text) { return (win && text) ? waddstr(win, text) : ERR; }
int wputch(WINDOW* win, int ch) { return win ? waddch(win, static_cast<chtype>(ch)) : ERR; }

int cls() { return cls_on(0, 0, kClsBottom, kClsRight, kClsAttr); }
int cls_attr(int attr) { return cls_on(0, 0, kClsBottom, kClsRight, attr); }
int cls_on(int top, int left, int bottom, int right, int attr) {
  // The counts are bottom - top and right - left, so the bounds are exclusive. Afterwards the
  // cursor goes home.
  int rc = fill_rows(stdscr, top, left, bottom - top, right - left, ' ', attr);
  wmove(stdscr, 0, 0);
  return rc;
}
int wcls(WINDOW* win) {
  if (win == nullptr) return ERR;
  werase(win);
  return wmove(win, 0, 0);
}
int wshow(WINDOW* win) { return win ? wrefresh(win) : ERR; }

// ---- areas, lines, frames, boxes ----

int ffill_area(int top, int left, int bottom, int right, int ch, int attr) {
  // The inclusive bounds become counts. For example, (1,1)-(3,5) fills 3 rows of 5 columns.
  return fill_rows(stdscr, top, left, bottom - top + 1, right - left + 1, ch, attr);
}
int wffill_area(WINDOW* win, int row, int col, int height, int width, int ch, int attr) {
  return fill_rows(win, row, col, height, width, ch, attr);
}
int wffill_full_area(WINDOW* win, int ch, int attr) {
  // This fills the interior inside a one-cell border. A window of 12 by 40 gives 10 rows of 38
  // columns from (1,1).
  return fill_rows(win, 1, 1, window_rows(win) - 2, window_cols(win) - 2, ch, attr);
}
int fdraw_line(int r1, int c1, int r2, int c2, int ch, int attr) {
  // Equal columns draw a vertical line. Otherwise a horizontal line is drawn on row r1 from the
  // smaller column; for example, (5,10)-(5,2) draws 9 cells from column 2.
  if (c1 == c2) return wfdraw_vline(stdscr, std::min(r1, r2), c1, std::abs(r2 - r1) + 1, ch, attr);
  return wfdraw_hline(stdscr, r1, std::min(c1, c2), std::abs(c2 - c1) + 1, ch, attr);
}
int wfdraw_hline(WINDOW* win, int row, int col, int length, int ch, int attr) {
  if (win == nullptr) return ERR;
  wsetattr(win, attr);
  return mvwhline(win, row, col, static_cast<chtype>(ch), length);
}
int wfdraw_vline(WINDOW* win, int row, int col, int length, int ch, int attr) {
  if (win == nullptr) return ERR;
  wsetattr(win, attr);
  return mvwvline(win, row, col, static_cast<chtype>(ch), length);
}
int wfdraw_line(WINDOW* win, int row, int col, int vlength, int hlength, int ch, int attr) {
  int rc = OK;
  // A zero length skips that part. Both lines start at (row, col), and ERR from either makes the
  // result ERR.
  if (hlength != 0) rc = wfdraw_hline(win, row, col, hlength, ch, attr);
  if (vlength != 0 && wfdraw_vline(win, row, col, vlength, ch, attr) == ERR) rc = ERR;
  return rc;
}

void get_frame_pieces(chtype pieces[kFramePieces], int style) {
  // Style kFrameStyleNone yields spaces. Every other style yields line-drawing characters.
  if (style == kFrameStyleNone) {
    for (int i = 0; i < kFramePieces; ++i) pieces[i] = ' ';
    return;
  }
  const chtype lines[kFramePieces] = {ACS_HLINE, ACS_VLINE, ACS_HLINE, ACS_VLINE,
                                      ACS_ULCORNER, ACS_URCORNER, ACS_LRCORNER, ACS_LLCORNER};
  std::copy(lines, lines + kFramePieces, pieces);
}

int fdraw_rect(int top, int left, int bottom, int right, int attr, const chtype pieces[kFramePieces]) {
  return wfdraw_rect(stdscr, top, left, bottom - top + 1, right - left + 1, attr, pieces);
}

int wfdraw_rect(WINDOW* win, int row, int col, int height, int width, int attr,
                const chtype pieces[kFramePieces]) {
  // An empty rectangle is rejected before anything is drawn.
  if (win == nullptr || height < 1 || width < 1) return ERR;
  wsetattr(win, attr);
  int bottom = row + height - 1;
  int right = col + width - 1;
  int rc = OK;
  auto check = [&rc](int r) { if (r == ERR) rc = ERR; };
  // The edges are drawn first so that the corners below overwrite their ends.
  check(mvwhline(win, row, col, pieces[0], width));
  check(mvwvline(win, row, right, pieces[1], height));
  check(mvwhline(win, bottom, col, pieces[2], width));
  check(mvwvline(win, row, col, pieces[3], height));
  check(mvwaddch(win, row, col, pieces[4]));
  check(mvwaddch(win, row, right, pieces[5]));
  // The lower-right corner of a window can't be written without scrolling:
  // put it with insert, which leaves the cursor alone.
  if (bottom == getmaxy(win) - 1 && right == getmaxx(win) - 1) {
    check(mvwinsch(win, bottom, right, pieces[6]));
  } else {
    check(mvwaddch(win, bottom, right, pieces[6]));
  }
  check(mvwaddch(win, bottom, col, pieces[7]));
  return rc;
}

int wfdraw_frame_size(WINDOW* win, int row, int col, int height, int width, int attr, int style) {
  chtype pieces[kFramePieces];
  get_frame_pieces(pieces, style);
  return wfdraw_rect(win, row, col, height, width, attr, pieces);
}

int wfdraw_frame(WINDOW* win, int attr, int style) {
  if (win == nullptr) return ERR;
  chtype p[kFramePieces];
  get_frame_pieces(p, style);
  wsetattr(win, attr);
  // wborder takes left, right, top, bottom, upper-left, upper-right, lower-left, lower-right,
  // hence the reordering. It draws on the window's outermost cells.
  return wborder(win, p[3], p[1], p[0], p[2], p[4], p[5], p[7], p[6]);
}

int fdraw_box(int row, int col, int height, int width, int attr, int style, int fill_attr, int fill_char) {
  return wfdraw_box(stdscr, row, col, height, width, attr, style, fill_attr, fill_char);
}

int wfdraw_box(WINDOW* win, int row, int col, int height, int width, int attr, int style,
               int fill_attr, int fill_char) {
  // The box is filled first, and the frame is then drawn over its edges.
  int rc = fill_rows(win, row, col, height, width, fill_char, fill_attr);
  if (wfdraw_frame_size(win, row, col, height, width, attr, style) == ERR) rc = ERR;
  return rc;
}

const char* edit_background_title() {
  return textcell::local_text(kBackgroundTitle[language == 1 ? 1 : 0]);
}

int draw_edit_background(WINDOW* win, int attr) {
  if (win == nullptr) return ERR;
  int width = window_cols(win);
  // The frame width follows the window width: 80 columns give 74.
  int frame_width = width - kBackgroundFrameMargin;
  wffill_full_area(win, kBackgroundFill, attr);
  wfdraw_frame_size(win, kBackgroundFrameRow, kBackgroundFrameCol, kBackgroundFrameHeight, frame_width,
                    attr_dkl, kFrameStyleSingle);
  // This blanks the title row inside the frame after the "#" fill.
  wffill_area(win, kBackgroundFrameRow + 1, kBackgroundFrameCol + 1, 1, frame_width - 2, ' ', attr_dkl);
  const char* title = edit_background_title();
  // The title is centred by display columns, not bytes. For example, a width of 80 and a title of
  // 20 columns start it at column 30.
  int start = (width - textcell::text_width(title)) / 2;
  write_at(win, kBackgroundFrameRow + 1, start, attr_dkl, title);
  return wrefresh(win);
}

// ---- keyboard ----

int winkey(WINDOW* win) {
  if (win == nullptr) return 0;
  // wgetch returns ERR both when a non-blocking read finds nothing and when a blocking read fails.
  int k = wgetch(win);
  if (k != ERR) {
    g_failed_reads = 0;
    return k;
  }
  // A blocking read fails only when the input is gone (end of file); after
  // a run of such failures answer Escape, so editors and menus unwind
  // instead of spinning on a dead terminal.
  if (wgetdelay(win) < 0 && ++g_failed_reads >= kDeadInputReads) return scrkey::kEscape;
  return 0;
}

int inkey() { return winkey(stdscr); }

int inkeye(int echo_attr) {
  int k = inkey();
  // Only printable one-byte keys other than delete are echoed. Function keys and control keys are
  // not echoed.
  if (k >= 32 && k < scrkey::kByteKeys && k != scrkey::kDelChar) wputch_char(stdscr, k, echo_attr);
  return k;
}

int inkeyx() {
  if (stdscr == nullptr) return 0;
  // The window's earlier mode is restored after the single non-blocking read.
  bool was_nodelay = is_nodelay(stdscr);
  nodelay(stdscr, TRUE);
  int k = winkey(stdscr);
  nodelay(stdscr, was_nodelay ? TRUE : FALSE);
  return k;
}

int inkeysys(int* scan) {
  int k = inkey();
  // For example, a key of 0x0102 gives 0x02, with 0x01 stored into *scan.
  if (scan) *scan = (k >> 8) & 0xFF;
  return k & 0xFF;
}

int kbhit() {
  if (stdscr == nullptr) return 0;
  nodelay(stdscr, TRUE);
  // The key is pushed back with ungetch, so the next read returns it.
  int k = getch();
  if (k == ERR) return 0;
  ungetch(k);
  return 1;
}

void time_wait(int n) {
  std::clock_t start = std::clock();
  if (start == static_cast<std::clock_t>(-1)) return;  // no processor clock: waiting would never end
  // An n of 0 or less makes the count non-positive, so the loop ends at once.
  std::clock_t ticks = static_cast<std::clock_t>(n) * kTicksPerWaitUnit;
  for (std::clock_t now = start; now - start < ticks; now = std::clock()) {
    // If the clock fails in the middle of the wait, the wait ends.
    if (now == static_cast<std::clock_t>(-1)) return;
  }
}

int wfinputs(WINDOW* win, int row, int col, int width, int attr, char* text) {
  return line_input(win, row, col, width, attr, text, true);
}

int finputs(int row, int col, int width, int attr, char* text) {
  return line_input(stdscr, row, col, width, attr, text, false);
}

namespace scrio {

KeyRead read_key(WINDOW* win, int& pending) {
  // A key left over from a broken sequence is used before anything new is read.
  int k = pending;
  pending = 0;
  if (k == 0) k = winkey(win);
  KeyRead r{k, {}};
  // Keys below 0x80 and curses key codes from kByteKeys up are returned as they are, with no
  // character bytes.
  if (k < 0x80 || k >= scrkey::kByteKeys) return r;
  auto lead = static_cast<unsigned char>(k);
  int n = textcell::unit_len_from_lead(lead);
  if (n == 1) return KeyRead{kBrokenChar, {}};  // a byte that starts no character of this build
  r.ch.assign(1, static_cast<char>(lead));
  for (int i = 1; i < n; ++i) {
    int next = winkey(win);
    // Having no key, a non-byte key or a byte that is not a follower breaks the character off.
    // That key goes to `pending`, and a 0 there simply makes the next read call winkey.
    if (next <= 0 || next >= scrkey::kByteKeys || !textcell::is_continuation(lead, static_cast<unsigned char>(next))) {
      pending = next;
      return KeyRead{kBrokenChar, {}};
    }
    r.ch.push_back(static_cast<char>(next));
  }
  return r;
}

}  // namespace scrio
