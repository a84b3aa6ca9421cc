// Demonstration program of the form library, driven by the terminal tests:
// it shows one screen (a menu, a scrolling list, a mask, a box, a question
// or a one-line input), answers keys as pelconf would and writes what the
// library returned, one line per result, to the file given with --log.
//
//   screendemo SCENARIO [--log=FILE] [--japanese]
//   SCENARIO: menu single scroll mask box yesno input abort exit1
#include "screen/maskelib.h"
#include "screen/screen.h"
#include "screen/textcell.h"
#include "screen/xdscrio.h"

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Shows one screen of the form library, chosen by the first argument, and appends each value the
// library returns to the --log file, one line per result. main reads the options, opens the
// terminal through ScreenSession and paints a 24 by 80 background window. It logs "ready" and then
// hands that window to one run_ function. The language and the log file must be set before any
// screen call, because tr and log_line read them as globals. The menu and scroll scenarios show
// their screen again after each choice until escape; the other scenarios return after one result.
constexpr int kScreenRowsNeeded = 24;
constexpr int kScreenColsNeeded = 80;
constexpr int kBackgroundAttr = 0x600;   // colour pair 6
constexpr int kBlankAttr = 0x40400;      // reverse, colour pair 4
constexpr int kScrollItems = 27;

// Null until a --log option opens a file; if fopen fails it stays null and every log_line call
// does nothing.
FILE* g_log = nullptr;

void log_line(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Flushes after each line so that the log is complete even when a scenario ends with abort, which
// does not flush stdio buffers.
void log_line(const char* format, ...) {
  if (g_log == nullptr) return;
  va_list ap;
  va_start(ap, format);
  std::vfprintf(g_log, format, ap);
  va_end(ap);
  std::fputc('\n', g_log);
  std::fflush(g_log);
}

// Text of the current language in this build's character set.
const char* tr(const char* english, const char* japanese) {
  // Reads the global language, which main sets from --japanese before any screen is drawn.
  return language == 1 ? textcell::local_text(japanese) : english;
}

int run_menu(WINDOW* win) {
  const char* title = tr("Demo Menu", "デモメニュー");
  const char* items = tr("Alpha|Beta|Gamma", "新しい定義ファイルを生成|インストールの終了|第三項目");
  // Each choice is logged and the menu is shown again; only kMenuEscape ends the loop.
  for (;;) {
    int r = DoMenu(win, 9, 4, 71, attr_dkl, attr_hell, title, items, "|", 1);
    log_line("menu %d", r);
    if (r == kMenuEscape) return 0;
  }
}

int run_single(WINDOW* win) {
  // A menu with the single item "A", logged once whatever it returns.
  int r = DoMenu(win, 9, 4, 71, attr_dkl, attr_hell, "Lonely", "A", "|", 1);
  log_line("menu %d", r);
  return 0;
}

int run_scroll(WINDOW* win) {
  std::string items;
  for (int i = 1; i <= kScrollItems; ++i) {
    char item[16];
    std::snprintf(item, sizeof item, "Item %02d", i);
    // The bar goes only between items, giving "Item 01|Item 02|...|Item 27" with no trailing
    // separator.
    if (!items.empty()) items += "|";
    items += item;
  }
  for (;;) {
    // Declared inside the loop, so each round starts from an empty string.
    char chosen[kChosenTextMax] = "";
    int r = DoScrollMenu(win, 5, 25, 30, 14, attr_dkl, attr_hell, chosen, tr("Select item", "項目選択"),
                         items.c_str(), "|", 1, kAlignCentre);
    log_line("scroll %d %s", r, chosen);
    if (r == kMenuEscape) return 0;
  }
}

// The demonstration mask: text fields only, so the record is plain bytes.
struct DemoRec {
  // Each member's size equals the last column of the table row with the same index, and the
  // members are in table order, so a change to one needs the same change to the other.
  char name[20];    // 17
  char hidden1[4];  // 19, never shown
  char number[6];   // 12
  char hidden2[4];  // 19
  char delay[7];    // 14
  char code[10];    // 3
  char state[4];    // 13, display-only
};

// The second column of rows 0, 2, 4, 5 and 6 is 2, 4, 6, 7 and 8, the same rows on which run_mask
// draws the labels for those fields.
constexpr FieldDef kDemoTable[] = {
  {17, 2, 14, 20},
  {19, 3, 14, 4},
  {12, 4, 14, 6},
  {19, 5, 14, 4},
  {14, 6, 14, 7},
  {3, 7, 14, 10},
  {13, 8, 14, 4},
  {kFieldTableEnd, 0, 0, 0},
};

int run_mask(WINDOW* parent) {
  // The 14 by 64 window at row 6, column 8 ends at row 20 and column 72, inside the 24 by 80
  // screen.
  WINDOW* mw = newwin(14, 64, 6, 8);
  if (mw == nullptr) return 1;
  winitscrio(mw);
  wfdraw_box(mw, 0, 0, 14, 64, attr_dkl, 1, attr_dkl, ' ');
  wdisplay_str(mw, 2, 2, attr_dkl, tr("Name", "名前"));
  wdisplay_str(mw, 4, 2, attr_dkl, tr("Number", "番号"));
  wdisplay_str(mw, 6, 2, attr_dkl, tr("Delay", "遅延"));
  wdisplay_str(mw, 7, 2, attr_dkl, tr("Code", "コード"));
  wdisplay_str(mw, 8, 2, attr_dkl, tr("State", "状態"));
  wdisplay_str(mw, 12, 2, attr_dkl, "<ESC = Exit>          <Shift + '?' = help>");

  // Zero-initialised, so the fields that are never given a start value (1, 3 and 5) begin as empty
  // bytes.
  DemoRec rec{};
  init_masklib();
  put_field(&rec, kDemoTable, 0, tr("Alice", "日本語"));
  put_field(&rec, kDemoTable, 2, "12");
  put_field(&rec, kDemoTable, 4, "default");
  put_field(&rec, kDemoTable, 6, "yes");
  show_rec(mw, &rec, kDemoTable, attr_dkl);
  wshow(mw);

  int count = formlogic::field_count(kDemoTable);
  int cur = 0;
  for (;;) {
    // The key is logged with the index of the field it was typed in, before steuerung moves cur; a
    // '?' first opens help and is still passed on.
    int key = edit_field(mw, &rec, kDemoTable, cur);
    log_line("edit %d %d", cur, key);
    if (key == '?') draw_hlp_screen(mw, tr("Help for this field|Press Enter", "この項目のヘルプ|Enterで戻る"),
                                    "Help", kHelpAttr);
    if (steuerung(&cur, key, count) == 0) break;
  }
  // Reads back every field after editing, including the hidden ones, so the log shows the whole
  // record.
  for (int n = 0; n < count; ++n) {
    char text[kFieldTextMax];
    get_field(&rec, kDemoTable, n, text);
    log_line("value %d [%s]", n, text);
  }
  delwin(mw);
  // The parent is touched and shown again so that the area the deleted mask covered is redrawn.
  touchwin(parent);
  wshow(parent);
  return 0;
}

int run_box(WINDOW* win) {
  int key = draw_box(win, tr("First line of the box|Second line", "一行目のテキスト|二行目"), "|", attr_dkl,
                     attr_hell, 1);
  log_line("box %d", key);
  return 0;
}

int run_yesno(WINDOW* win) {
  log_line("yesno %d", yes_no_box(win, " enable shutdown "));
  return 0;
}

int run_input(WINDOW* win) {
  // Starts as "abc" in a buffer larger than the 10-column field.
  char text[32] = "abc";
  wdisplay_str(win, 20, 2, attr_dkl, "Input:");
  int key = wfinputs(win, 20, 10, 10, attr_hell, text);
  log_line("input %d [%s]", key, text);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s menu|single|scroll|mask|box|yesno|input|abort|exit1 [--log=FILE] [--japanese]\n",
                 argv[0]);
    return 2;
  }
  std::string scenario = argv[1];
  // Options may follow the scenario in any order; unknown ones are ignored, and a later --log
  // replaces an earlier one. Append mode lets several runs add to one file.
  for (int i = 2; i < argc; ++i) {
    if (std::strncmp(argv[i], "--log=", 6) == 0) g_log = std::fopen(argv[i] + 6, "a");
    else if (std::strcmp(argv[i], "--japanese") == 0) language = 1;
  }
  std::setlocale(LC_ALL, "");

  ScreenSession session;
  if (!session.ok()) {
    std::fprintf(stderr, "screendemo: can't open the terminal\n");
    return 1;
  }
  // On failure end_screen runs before the message is printed, so the message goes to the restored
  // terminal.
  WINDOW* win = newwin(kScreenRowsNeeded, kScreenColsNeeded, 0, 0);
  if (win == nullptr) {
    end_screen();
    std::fprintf(stderr, "your terminalsize should have 24 rows, 80 columns, please resize\n");
    return 1;
  }
  winitscrio(win);
  wffill_area(win, 0, 0, kScreenRowsNeeded, kScreenColsNeeded, ' ', kBlankAttr);
  draw_edit_background(win, kBackgroundAttr);
  log_line("ready");

  int rc = 0;
  // An unknown scenario returns 2, like the usage error; abort and exit1 leave without delwin or
  // fclose, which is why log_line flushes every line.
  if (scenario == "menu") rc = run_menu(win);
  else if (scenario == "single") rc = run_single(win);
  else if (scenario == "scroll") rc = run_scroll(win);
  else if (scenario == "mask") rc = run_mask(win);
  else if (scenario == "box") rc = run_box(win);
  else if (scenario == "yesno") rc = run_yesno(win);
  else if (scenario == "input") rc = run_input(win);
  else if (scenario == "abort") std::abort();
  else if (scenario == "exit1") std::exit(1);
  else rc = 2;
  delwin(win);
  if (g_log != nullptr) std::fclose(g_log);
  return rc;
}
