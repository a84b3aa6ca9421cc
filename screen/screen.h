// List menus and boxes: a menu is one text of items separated by a
// separator ("|"), shown in its own framed window (absolute screen
// position) above the parent window, and answered with the chosen item's
// number (from 1). Items and title lines are the tokens of the collapsing
// split (numtoken/token). The parent window is touched and refreshed after
// every menu, box and help.
#pragma once

#include "screen/strlist.h"
#include "screen/xcurses.h"

#include <string>
#include <vector>

inline constexpr int kMenuEscape = -1;   // the menu was left with Escape
inline constexpr int kMenuNone = 0;      // fewer than two items, or no window could be made
inline constexpr int kChosenTextMax = kItemTextMax;  // bytes DoScrollMenuExt may write to chosen_text
inline constexpr int kHelpAttr = 0x200200;           // bold, colour pair 2: menu help

// Plain menu: a window of (first item row + items + 1) rows by width + 1
// columns at (row, col); Up and Down wrap around. With a title its lines
// are centred from row 1 and the items start two rows below the last one.
int DoMenuExt(WINDOW* parent, int row, int col, int width, int attr, int attr_selected, const char* title,
              const char* items, const char* separator, int frame_style, int help_kind);
int DoMenu(WINDOW* parent, int row, int col, int width, int attr, int attr_selected, const char* title,
           const char* items, const char* separator, int frame_style);

// Scrolling menu in a window of height x width: height - 5 visible lines
// from row 4 with a title, height - 3 from row 2 without. Enter copies the
// chosen item's text into chosen_text (kChosenTextMax bytes) when given.
int DoScrollMenuExt(WINDOW* parent, int row, int col, int width, int height, int attr, int attr_selected,
                    char* chosen_text, const char* title, const char* items, const char* separator,
                    int frame_style, int align, int help_kind);
int DoScrollMenu(WINDOW* parent, int row, int col, int width, int height, int attr, int attr_selected,
                 char* chosen_text, const char* title, const char* items, const char* separator,
                 int frame_style, int align);

// Frame, blank interior, centred title lines ("|"-separated) and, for frame
// styles 1 and 2, the separator under the title.
int DrawMenuFrame(WINDOW* win, int attr, const char* title, int frame_style);

// Moves the view of a scrolling list of `count` items with `visible` lines:
// *first is the first visible item, *selected the selected line (both from
// 1). Returns the number of the selected item. A list shorter than the view
// is treated as a view of its own length.
int ProcessListKeyboard(int key, int* first, int* selected, int count, int visible);

// yes/no question: 1 yes, 2 no, 0 for Escape. The first form stands at row
// 10, column 45; the second where it is told. Width = title width + 2.
int yes_no_box(WINDOW* win, const char* title);
int yes_no_box(WINDOW* win, int row, int col, const char* title);

// Help box: the text's lines as a menu at row 10, column 2, width 75, both
// attributes `attr`. Returns what the menu returns.
int draw_hlp_screen(WINDOW* win, const char* text, const char* title, int attr);

// Message box of (lines + 2) rows x 71 columns at row 9, column 4, each line
// centred on column 35; with `error` a second box "E R R O R !!" below.
// Waits for a key, removes the boxes and redraws the parent.
int draw_box(WINDOW* parent, const char* text, const char* separator, int frame_attr, int text_attr, int error);

// 1 when `path` exists (a failing status query other than "no such file"
// counts as existing); with mode 2 it must be a directory as well.
int does_file_exist(const char* path, int mode);

// Menu help: the caller's table gives the title and text for (help_kind,
// item id); return 1 when there is help. Shown on "?" in menus with a
// help kind other than 0.
using MenuHelpFn = int (*)(int help_kind, int item, char* title, int title_size, char* text, int text_size);
void set_menu_help(MenuHelpFn fn);

namespace menulogic {
// Items or title lines of a menu text: the tokens of the collapsing split,
// so empty items never appear.
std::vector<std::string> split_items(const char* text, const char* separator);
// New selection of a plain menu after `key` (wrap-around on Up and Down).
int plain_step(int key, int selected, int count);
// What a key does in a menu.
enum class Action { kNone, kMove, kHelp, kEscape, kChoose };
Action menu_action(int key);
// Rows of a menu window: first item row of a plain menu with `title_lines`
// title lines; first row and visible lines of a scrolling menu.
int plain_first_row(int title_lines);
int scroll_first_row(bool titled);
int scroll_visible(int height, bool titled);
}  // namespace menulogic
