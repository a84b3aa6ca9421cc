// List menus, scrolling lists and boxes (see screen.h).
#include "screen/screen.h"

#include "screen/keys.h"
#include "screen/textcell.h"
#include "screen/xdscrio.h"
#include "tovalu/xbounded.h"
#include "tovalu/xstring.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

namespace {

constexpr int kTokenMax = 1024;          // bytes of one item or title line, NUL included
constexpr int kHelpTitleMax = 256;       // bytes of a menu help title
constexpr int kHelpTextMax = 4096;       // bytes of a menu help text
// With a title, scroll_visible gives 8 - 2 - 3 = 3 visible help lines.
constexpr int kHelpHeight = 8;           // rows of the menu help window
constexpr int kFrameStyleSingle = 1;
constexpr int kFrameStyleDouble = 2;
constexpr char kItemSeparator[] = "|";
constexpr char kYesNoItems[] = "yes|no";
constexpr int kYesNoRow = 10;
constexpr int kYesNoCol = 45;
constexpr int kYesNoMargin = 2;          // columns the menu is wider than its title
constexpr int kHelpBoxRow = 10;
constexpr int kHelpBoxCol = 2;
constexpr int kHelpBoxWidth = 75;
constexpr int kBoxRow = 9;
constexpr int kBoxCol = 4;
constexpr int kBoxWidth = 71;
constexpr int kBoxCentreCol = 35;
constexpr int kErrorBoxRowOffset = 16;   // the error box stands at row lines + 16
constexpr int kErrorBoxHeight = 3;
constexpr int kErrorBoxWidth = 16;
constexpr int kErrorAttr = 0x200100;     // bold, colour pair 1
constexpr char kErrorText[] = "E R R O R !!";
// Any other mode of does_file_exist asks only whether the path exists.
constexpr int kDirectoryMode = 2;

// Stays null until set_menu_help is called; while null, the help key does nothing.
MenuHelpFn g_menu_help = nullptr;

struct KeyAction {
  int key;
  menulogic::Action action;
};

// Keys of the menus; the moves are worked out by plain_step or
// ProcessListKeyboard.
constexpr KeyAction kMenuKeys[] = {
  {scrkey::kUp, menulogic::Action::kMove},
  {scrkey::kDown, menulogic::Action::kMove},
  {scrkey::kHome, menulogic::Action::kMove},
  {scrkey::kEnd, menulogic::Action::kMove},
  {scrkey::kPageDown, menulogic::Action::kMove},
  {scrkey::kPageUp, menulogic::Action::kMove},
  {scrkey::kHelp, menulogic::Action::kHelp},
  {scrkey::kEscape, menulogic::Action::kEscape},
  {scrkey::kLineFeed, menulogic::Action::kChoose},
  {scrkey::kReturn, menulogic::Action::kChoose},
  {scrkey::kKeypadEnter, menulogic::Action::kChoose},
};

bool has_text(const char* s) { return s != nullptr && s[0] != '\0'; }

std::vector<std::string> split(const char* text, const char* sep) { return menulogic::split_items(text, sep); }

// Marks the whole parent as changed, so wrefresh repaints the cells a deleted menu or box window
// had covered.
void refresh_parent(WINDOW* parent) {
  if (parent == nullptr) return;
  touchwin(parent);
  wrefresh(parent);
}

// A line centred in a window row, cut to the interior.
void centre_line(WINDOW* win, int row, int attr, std::string_view text) {
  // The text is cut to cols - 2 columns so it never reaches the frame, and it never starts before
  // column 1; a 6-column text in a 20-column window starts at (20 - 6) / 2 = 7.
  int cols = getmaxx(win);
  std::string shown(text.substr(0, textcell::fit_columns(text, std::max(cols - 2, 0))));
  int start = std::max((cols - textcell::text_width(shown)) / 2, 1);
  wdisplay_str(win, row, start, attr, shown.c_str());
}

// Help opens as a scrolling menu of kHelpHeight rows at the menu's own screen position, with the
// menu window as its parent so it is repainted afterwards; the chosen text is discarded. When the
// help text has fewer than two lines, DoScrollMenu returns kMenuNone and nothing is shown.
void show_menu_help(WINDOW* menu, int row, int col, int width, int help_kind, int item) {
  if (help_kind == 0 || g_menu_help == nullptr) return;
  char title[kHelpTitleMax] = "";
  char text[kHelpTextMax] = "";
  if (!g_menu_help(help_kind, item, title, kHelpTitleMax, text, kHelpTextMax)) return;
  char chosen[kChosenTextMax];
  DoScrollMenu(menu, row, col, width, kHelpHeight, kHelpAttr, kHelpAttr, chosen, title, text, kItemSeparator,
               kFrameStyleSingle, kAlignCentre);
}

// Returns null for an empty size or when newwin fails, and every caller then gives up with
// kMenuNone or 0.
WINDOW* open_menu_window(int height, int width, int row, int col) {
  if (height < 1 || width < 1) return nullptr;
  WINDOW* win = newwin(height, width, row, col);
  if (win == nullptr) return nullptr;
  winitscrio(win);
  c_disab();
  return win;
}

}  // namespace

namespace menulogic {

std::vector<std::string> split_items(const char* text, const char* separator) {
  std::vector<std::string> out;
  // Null or empty text gives no items without calling numtoken.
  if (!has_text(text)) return out;
  int n = numtoken(text, separator);
  char buf[kTokenMax];
  // Tokens are numbered from 1, and the same buffer is reused for each one before it is copied
  // into the vector.
  for (int i = 1; i <= n; ++i) out.emplace_back(token(buf, kTokenMax, text, separator, i));
  return out;
}

// The first matching row of kMenuKeys wins; keys not in the table give kNone, which the menu loops
// ignore.
Action menu_action(int key) {
  for (const auto& row : kMenuKeys)
    if (row.key == key) return row.action;
  return Action::kNone;
}

// Wraps around: with 3 items, Up on item 1 gives 3 and Down on item 3 gives 1. Home, End and the
// page keys leave a plain menu's selection unchanged.
int plain_step(int key, int selected, int count) {
  if (count < 1) return selected;
  if (key == scrkey::kUp) return selected <= 1 ? count : selected - 1;
  if (key == scrkey::kDown) return selected >= count ? 1 : selected + 1;
  return selected;
}

// Title lines fill rows 1..n and DrawMenuFrame puts its separator on row n + 1, so items begin on
// n + 2; two title lines put the first item on row 4, and without a title the items start right
// under the frame.
int plain_first_row(int title_lines) { return title_lines > 0 ? title_lines + 2 : 1; }
int scroll_first_row(bool titled) { return titled ? 4 : 2; }
// A titled height-8 window shows rows 4 to 6 (3 lines) and keeps row 7 for the bottom frame;
// untitled it shows rows 2 to 6 (5 lines).
int scroll_visible(int height, bool titled) { return height - 2 - (titled ? 3 : 1); }

}  // namespace menulogic

// A later call replaces the earlier function; null turns help off.
void set_menu_help(MenuHelpFn fn) { g_menu_help = fn; }

int ProcessListKeyboard(int key, int* first, int* selected, int count, int visible) {
  if (first == nullptr || selected == nullptr || count < 1) return 0;
  // The view is never longer than the list or shorter than one line, so 3 items in 5 lines act as
  // a 3-line view with last_first 1.
  int view = std::max(std::min(visible, count), 1);
  int last_first = count - view + 1;
  // Values outside the list are clamped first, so the result always names an existing item.
  int f = std::clamp(*first, 1, last_first);
  int s = std::clamp(*selected, 1, view);
  switch (key) {
    case scrkey::kHome:
      f = 1;
      s = 1;
      break;
    case scrkey::kEnd:
      f = last_first;
      s = view;
      break;
    case scrkey::kDown:
      // Moves only when an item exists below the current one; at the bottom line the view scrolls
      // instead.
      if (f + s - 1 < count) {
        if (s < view) ++s;
        else ++f;
      }
      break;
    case scrkey::kUp:
      if (f + s - 1 > 1) {
        if (s > 1) --s;
        else --f;
      }
      break;
    case scrkey::kPageDown:
      // Scrolls a whole page only when the next page is full; otherwise it shows the last page
      // with its last item selected.
      if (f + 2 * view - 1 <= count) {
        f += view;
      } else {
        f = last_first;
        s = view;
      }
      break;
    case scrkey::kPageUp:
      // Within the first page, PageUp goes to the top item.
      if (f <= view) {
        f = 1;
        s = 1;
      } else {
        f -= view;
      }
      break;
    default:
      break;
  }
  *first = f;
  *selected = s;
  return f + s - 1;
}

int DrawMenuFrame(WINDOW* win, int attr, const char* title, int frame_style) {
  if (win == nullptr) return ERR;
  int cols = getmaxx(win);
  wffill_full_area(win, ' ', attr);
  wfdraw_frame(win, attr, frame_style);
  std::vector<std::string> lines = split(title, kItemSeparator);
  for (std::size_t i = 0; i < lines.size(); ++i) centre_line(win, static_cast<int>(i) + 1, attr, lines[i]);
  // A title-less frame, or a style other than single or double, gets no separator row.
  if (lines.empty() || (frame_style != kFrameStyleSingle && frame_style != kFrameStyleDouble)) return OK;
  int row = static_cast<int>(lines.size()) + 1;
  // Single style draws the line with the curses line character; double style uses '=' between the
  // same tee ends.
  chtype line = frame_style == kFrameStyleSingle ? ACS_HLINE : static_cast<chtype>('=');
  wsetattr(win, attr);
  mvwaddch(win, row, 0, ACS_LTEE);
  // cols - 2 cells fill the gap between the tees at column 0 and column cols - 1.
  mvwhline(win, row, 1, line, cols - 2);
  mvwaddch(win, row, cols - 1, ACS_RTEE);
  return OK;
}

// Splits the items, sizes a window to fit them, stores each item's own row in the list, draws the
// frame once and then redraws every item after each key until Enter or Escape.
int DoMenuExt(WINDOW* parent, int row, int col, int width, int attr, int attr_selected, const char* title,
              const char* items, const char* separator, int frame_style, int help_kind) {
  std::vector<std::string> texts = split(items, separator);
  int count = static_cast<int>(texts.size());
  // Fewer than two items return before any window is opened.
  if (count < 2) return kMenuNone;
  // Title lines are always "|"-separated, whatever separates the items.
  int title_lines = static_cast<int>(split(title, kItemSeparator).size());
  int first_row = menulogic::plain_first_row(title_lines);
  // The window is one column wider than `width`: items fill columns 1..width-1 and the right frame
  // sits at column width.
  int win_width = width + 1;
  // One title line and 2 items give first_row 3 and a 6-row window: items on rows 3 and 4, bottom
  // frame on row 5.
  WindowOwner win(open_menu_window(first_row + count + 1, win_width, row, col));
  if (win.get() == nullptr) return kMenuNone;

  StrListOwner list;
  for (int i = 1; i <= count; ++i) {
    // On an early return, the owners delete the window and free the list already built.
    if (Insert_String(list.head, texts[i - 1].c_str(), i, attr, attr_selected, first_row + i - 1, 1, width - 1) ==
        nullptr)
      return kMenuNone;
  }
  DrawMenuFrame(win.get(), attr, title, frame_style);

  int selected = 1;
  int result = kMenuNone;
  for (bool done = false; !done;) {
    DrawFullStringBox(win.get(), list.head, selected, kAlignCentre);
    wrefresh(win.get());
    int key = winkey(win.get());
    switch (menulogic::menu_action(key)) {
      case menulogic::Action::kMove:
        selected = menulogic::plain_step(key, selected, count);
        break;
      case menulogic::Action::kHelp:
        show_menu_help(win.get(), row, col, win_width, help_kind, get_strid_by_num(list.head, selected));
        break;
      case menulogic::Action::kEscape:
        result = kMenuEscape;
        done = true;
        break;
      case menulogic::Action::kChoose:
        // Ids are the item numbers 1..count, so the result is the chosen item's position.
        result = get_strid_by_num(list.head, selected);
        done = true;
        break;
      case menulogic::Action::kNone:
        break;
    }
  }
  // RemoveFullList leaves the head null, so the owner's destructor frees nothing twice; the window
  // is deleted before the parent is repainted over its area.
  RemoveFullList(list.head);
  win.reset();
  refresh_parent(parent);
  return result;
}

int DoMenu(WINDOW* parent, int row, int col, int width, int attr, int attr_selected, const char* title,
           const char* items, const char* separator, int frame_style) {
  return DoMenuExt(parent, row, col, width, attr, attr_selected, title, items, separator, frame_style, 0);
}

int DoScrollMenuExt(WINDOW* parent, int row, int col, int width, int height, int attr, int attr_selected,
                    char* chosen_text, const char* title, const char* items, const char* separator,
                    int frame_style, int align, int help_kind) {
  std::vector<std::string> texts = split(items, separator);
  int count = static_cast<int>(texts.size());
  if (count < 2) return kMenuNone;
  bool titled = has_text(title);
  int first_row = menulogic::scroll_first_row(titled);
  int visible = menulogic::scroll_visible(height, titled);
  // Rejects heights with no room for a list line: below 6 with a title, below 4 without.
  if (visible < 1) return kMenuNone;
  WindowOwner win(open_menu_window(height, width, row, col));
  if (win.get() == nullptr) return kMenuNone;

  StrListOwner list;
  for (int i = 1; i <= count; ++i) {
    // Items get columns 1..width-2 between the frames; the stored rows are not used here, since
    // the scrolling draw places each visible line itself.
    if (Insert_String(list.head, texts[i - 1].c_str(), i, attr, attr_selected, first_row + i - 1, 1, width - 2) ==
        nullptr)
      return kMenuNone;
  }
  DrawMenuFrame(win.get(), attr, title, frame_style);

  int first = 1;
  int line = 1;
  // Zeros never match a real view, so the first pass always draws; after that the list is redrawn
  // only when the view or selection moved.
  int drawn_first = 0;
  int drawn_line = 0;
  int result = kMenuNone;
  for (bool done = false; !done;) {
    if (first != drawn_first || line != drawn_line) {
      DrawFullStringListBox(win.get(), list.head, first, first + line - 1, first_row, 1, width - 2, visible, align);
      drawn_first = first;
      drawn_line = line;
    }
    wrefresh(win.get());
    int key = winkey(win.get());
    // Taken before the key is handled, so help and Enter act on the item shown as selected.
    int item = first + line - 1;
    switch (menulogic::menu_action(key)) {
      case menulogic::Action::kMove:
        ProcessListKeyboard(key, &first, &line, count, visible);
        break;
      case menulogic::Action::kHelp:
        show_menu_help(win.get(), row, col, width, help_kind, get_strid_by_num(list.head, item));
        break;
      case menulogic::Action::kEscape:
        result = kMenuEscape;
        done = true;
        break;
      case menulogic::Action::kChoose: {
        StrListElem* e = get_element_by_num(list.head, item);
        result = e ? e->id : kMenuNone;
        // kChosenTextMax equals kItemTextMax, so a stored item text always fits.
        if (e != nullptr && chosen_text != nullptr) tovalu::copy_bounded(chosen_text, kChosenTextMax, e->text);
        done = true;
        break;
      }
      case menulogic::Action::kNone:
        break;
    }
  }
  RemoveFullList(list.head);
  win.reset();
  refresh_parent(parent);
  return result;
}

int DoScrollMenu(WINDOW* parent, int row, int col, int width, int height, int attr, int attr_selected,
                 char* chosen_text, const char* title, const char* items, const char* separator,
                 int frame_style, int align) {
  return DoScrollMenuExt(parent, row, col, width, height, attr, attr_selected, chosen_text, title, items,
                         separator, frame_style, align, 0);
}

int yes_no_box(WINDOW* win, const char* title) {
  // A null title counts as zero columns. Items are yes = 1 and no = 2; Escape (-1) becomes 0, and
  // so does kMenuNone.
  int r = DoMenu(win, kYesNoRow, kYesNoCol, textcell::text_width(title ? title : "") + kYesNoMargin, attr_dkl,
                 kAttrHellDefault, title, kYesNoItems, kItemSeparator, kFrameStyleSingle);
  return r < 0 ? 0 : r;
}

int yes_no_box(WINDOW* win, int row, int col, const char* title) {
  int r = DoMenu(win, row, col, textcell::text_width(title ? title : "") + kYesNoMargin, attr_dkl,
                 kAttrHellDefault, title, kYesNoItems, kItemSeparator, kFrameStyleSingle);
  return r < 0 ? 0 : r;
}

int draw_hlp_screen(WINDOW* win, const char* text, const char* title, int attr) {
  // Each line of the text becomes a menu item; with both attributes alike the selection does not
  // stand out. It returns 0 for text of fewer than two lines.
  return DoMenu(win, kHelpBoxRow, kHelpBoxCol, kHelpBoxWidth, attr, attr, title, text, kItemSeparator,
                kFrameStyleSingle);
}

int draw_box(WINDOW* parent, const char* text, const char* separator, int frame_attr, int text_attr, int error) {
  std::vector<std::string> lines = split(text, separator);
  int count = static_cast<int>(lines.size());
  // Empty text gives no lines and a 2-row box holding only the frame.
  WindowOwner box(open_menu_window(count + 2, kBoxWidth, kBoxRow, kBoxCol));
  if (box.get() == nullptr) return 0;
  wffill_full_area(box.get(), ' ', frame_attr);
  wfdraw_frame(box.get(), frame_attr, kFrameStyleSingle);
  for (int i = 0; i < count; ++i) {
    std::string_view line(lines[i]);
    std::string shown(line.substr(0, textcell::fit_columns(line, kBoxWidth - 2)));
    // Lines are cut to 69 columns and centred on column 35, so a 10-column line starts at column
    // 30; the start never passes column 1.
    int start = std::max(kBoxCentreCol - textcell::text_width(shown) / 2, 1);
    wdisplay_str(box.get(), i + 1, start, text_attr, shown.c_str());
  }
  wrefresh(box.get());

  WINDOW* err_win = nullptr;
  if (error) {
    int parent_cols = parent ? getmaxx(parent) : COLS;
    int parent_left = parent ? getbegx(parent) : 0;
    // The error box is centred horizontally over the parent, or over the screen without one, and
    // its screen row depends on the number of text lines.
    err_win = open_menu_window(kErrorBoxHeight, kErrorBoxWidth, count + kErrorBoxRowOffset,
                               parent_left + (parent_cols - kErrorBoxWidth) / 2);
  }
  WindowOwner err(err_win);  // none when the box does not fit on the screen
  if (err.get() != nullptr) {
    wfdraw_frame(err.get(), frame_attr, kFrameStyleSingle);
    centre_line(err.get(), 1, kErrorAttr, kErrorText);
    wrefresh(err.get());
  }
  // The key that closes the box is also its result; the error box is removed before the message
  // box.
  int key = winkey(box.get());
  err.reset();
  box.reset();
  refresh_parent(parent);
  return key;
}

// Null path gives 0. A failing stat other than ENOENT still counts as existing, except in
// directory mode, where the directory test cannot be made.
int does_file_exist(const char* path, int mode) {
  if (path == nullptr) return 0;
  struct stat st {};
  if (::stat(path, &st) != 0) {
    if (errno == ENOENT) return 0;
    return mode == kDirectoryMode ? 0 : 1;  // exists, but whether it is a directory can't be told
  }
  if (mode == kDirectoryMode && !S_ISDIR(st.st_mode)) return 0;
  return 1;
}
