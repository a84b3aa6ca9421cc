// The string list of the menus: a doubly linked list of items, one element
// per menu line, numbered from 1 and kept consecutive. The draw operations
// show items in a window and return the id of the item drawn as selected
// (0 when none is).
#pragma once

#include "screen/xcurses.h"

inline constexpr int kItemTextMax = 84;  // bytes of an item text: 83 characters and the NUL

// Alignment of an item within its width.
inline constexpr int kAlignLeft = 1;
inline constexpr int kAlignRight = 2;
inline constexpr int kAlignCentre = 3;  // any other value centres as well

struct StrListElem {
  int row;                   // window row (plain menus)
  int col;                   // window column
  int width;                 // columns available to the item
  int attr;                  // attribute when not selected
  int attr_selected;         // attribute when selected
  char text[kItemTextMax];   // cut to 83 bytes, never inside a character
  int id;                    // what a menu returns for the item
  int number;                // 1-based position in the list
  StrListElem* prev;
  StrListElem* next;
};

// Appends an item (the list is created when `list` is null); the new
// element, or null when memory is short.
StrListElem* Insert_String(StrListElem*& list, const char* text, int id, int attr, int attr_selected,
                           int row, int col, int width);
// Removes item `number`; 1 when removed, 0 when there is none such.
int Remove_String(StrListElem*& list, int number);
void RemoveFullList(StrListElem*& list);
StrListElem* get_element_by_num(StrListElem* list, int number);
StrListElem* get_element_by_strid(StrListElem* list, int id);
int get_strid_by_num(StrListElem* list, int number);  // -1 when there is no such item
int get_last_entry_num(StrListElem* list);            // 0 for an empty list
StrListElem* get_next(StrListElem* elem);

// Plain-menu drawing: each item at its own row; `selected` is the number of
// the selected item. Right and centred alignment place the text within
// 0 .. width (the column term left out), never over the frame.
int DrawStringFromList(WINDOW* win, StrListElem* list, int number, int selected, int align);
int DrawFullStringBox(WINDOW* win, StrListElem* list, int selected, int align);
// Scrolling-list drawing: item `number` at (row, col) in `width` columns.
int DrawStringFromListInList(WINDOW* win, StrListElem* list, int number, int selected, int row, int col,
                             int width, int align);
// Items first .. first + visible - 1 on rows row, row + 1, ...; lines
// without an item are blanked in the attribute of item `first`.
int DrawFullStringListBox(WINDOW* win, StrListElem* list, int first, int selected, int row, int col,
                          int width, int visible, int align);

// Owner of a list for one scope.
class StrListOwner {
 public:
  StrListOwner() = default;
  ~StrListOwner() { RemoveFullList(head); }
  StrListOwner(const StrListOwner&) = delete;
  StrListOwner& operator=(const StrListOwner&) = delete;
  StrListElem* head = nullptr;
};

namespace strlist {
// Column where a text of `text_cols` columns starts in an item at `col` of
// `width` columns; `with_col` false leaves the column term out for right and
// centred alignment (plain menus). Never before `col`.
int text_start(int align, int col, int width, int text_cols, bool with_col);
}  // namespace strlist
