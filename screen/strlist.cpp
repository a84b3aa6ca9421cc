// The menus' string list and its drawing (see strlist.h).
#include "screen/strlist.h"

#include "screen/textcell.h"
#include "screen/xdscrio.h"
#include "tovalu/xbounded.h"

#include <algorithm>
#include <new>
#include <string>
#include <string_view>

namespace strlist {

// Centred text of 6 columns in an item at column 1, 20 wide, starts at 0 + 10 - 3 = 7 without the
// column term and at 8 with it. A text wider than the item starts at `col`.
int text_start(int align, int col, int width, int text_cols, bool with_col) {
  int base = with_col ? col : 0;
  int start;
  if (align == kAlignLeft) start = col;
  else if (align == kAlignRight) start = base + width - text_cols;
  else start = base + width / 2 - text_cols / 2;
  return std::max(start, col);
}

}  // namespace strlist

namespace {

// Makes the numbers 1, 2, ... in list order again after an element was unlinked.
void renumber(StrListElem* list) {
  int n = 1;
  for (StrListElem* e = list; e != nullptr; e = e->next) e->number = n++;
}

int draw_item(WINDOW* win, const StrListElem* e, bool selected, int row, int col, int width, int align,
              bool with_col) {
  // The whole width is first filled in the item's attribute, so shorter new text leaves no old
  // characters behind.
  if (win == nullptr || e == nullptr || width <= 0) return 0;
  int attr = selected ? e->attr_selected : e->attr;
  wffill_area(win, row, col, 1, width, ' ', attr);
  std::string_view text(e->text);
  int start = strlist::text_start(align, col, width, textcell::text_width(text), with_col);
  // The text is cut to the columns from its start to the item's right edge.
  int room = col + width - start;
  std::string shown(text.substr(0, textcell::fit_columns(text, std::max(room, 0))));
  wdisplay_str(win, row, start, attr, shown.c_str());
  return selected ? e->id : 0;
}

}  // namespace

StrListElem* Insert_String(StrListElem*& list, const char* text, int id, int attr, int attr_selected,
                           int row, int col, int width) {
  // Value-initialised, so prev, next and the text start out null or zero.
  auto* e = new (std::nothrow) StrListElem{};
  if (e == nullptr) return nullptr;
  std::string_view v(text ? text : "");
  // A null text stores an empty item; longer text is cut to at most 83 bytes.
  tovalu::copy_bounded(e->text, v.substr(0, textcell::fit_bytes(v, kItemTextMax - 1)));
  e->id = id;
  e->attr = attr;
  e->attr_selected = attr_selected;
  e->row = row;
  e->col = col;
  e->width = width;
  if (list == nullptr) {
    e->number = 1;
    list = e;
    return e;
  }
  StrListElem* last = list;
  while (last->next != nullptr) last = last->next;
  last->next = e;
  e->prev = last;
  // Appending after the last element keeps the numbers consecutive, because they always run 1..n.
  e->number = last->number + 1;
  return e;
}

// Removing the head moves `list` to the next element; every element after the removed one then
// drops by one in number.
int Remove_String(StrListElem*& list, int number) {
  StrListElem* e = get_element_by_num(list, number);
  if (e == nullptr) return 0;
  if (e->prev != nullptr) e->prev->next = e->next;
  else list = e->next;
  if (e->next != nullptr) e->next->prev = e->prev;
  delete e;
  renumber(list);
  return 1;
}

// Leaves `list` null, so an owner destroyed afterwards finds nothing to free.
void RemoveFullList(StrListElem*& list) {
  while (list != nullptr) {
    StrListElem* next = list->next;
    delete list;
    list = next;
  }
}

StrListElem* get_element_by_num(StrListElem* list, int number) {
  for (StrListElem* e = list; e != nullptr; e = e->next)
    if (e->number == number) return e;
  return nullptr;
}

StrListElem* get_element_by_strid(StrListElem* list, int id) {
  for (StrListElem* e = list; e != nullptr; e = e->next)
    if (e->id == id) return e;
  return nullptr;
}

int get_strid_by_num(StrListElem* list, int number) {
  StrListElem* e = get_element_by_num(list, number);
  return e ? e->id : -1;
}

int get_last_entry_num(StrListElem* list) {
  int n = 0;
  for (StrListElem* e = list; e != nullptr; e = e->next) n = e->number;
  return n;
}

StrListElem* get_next(StrListElem* elem) { return elem ? elem->next : nullptr; }

int DrawStringFromList(WINDOW* win, StrListElem* list, int number, int selected, int align) {
  StrListElem* e = get_element_by_num(list, number);
  if (e == nullptr) return 0;
  return draw_item(win, e, number == selected, e->row, e->col, e->width, align, false);
}

// Each item is looked up again by number; the result is the id of the last item drawn as selected.
int DrawFullStringBox(WINDOW* win, StrListElem* list, int selected, int align) {
  int id = 0;
  for (StrListElem* e = list; e != nullptr; e = e->next) {
    int drawn = DrawStringFromList(win, list, e->number, selected, align);
    if (drawn != 0) id = drawn;
  }
  return id;
}

int DrawStringFromListInList(WINDOW* win, StrListElem* list, int number, int selected, int row, int col,
                             int width, int align) {
  StrListElem* e = get_element_by_num(list, number);
  if (e == nullptr) return 0;
  return draw_item(win, e, number == selected, row, col, width, align, true);
}

int DrawFullStringListBox(WINDOW* win, StrListElem* list, int first, int selected, int row, int col,
                          int width, int visible, int align) {
  int id = 0;
  StrListElem* top = get_element_by_num(list, first);
  // When `first` names no item, the blank lines take attr_dkl.
  int blank_attr = top ? top->attr : attr_dkl;
  for (int line = 0; line < visible; ++line) {
    int number = first + line;
    // Lines past the end are blanked, so items from an earlier view do not remain on screen.
    if (get_element_by_num(list, number) == nullptr) {
      wffill_area(win, row + line, col, 1, width, ' ', blank_attr);
      continue;
    }
    int drawn = DrawStringFromListInList(win, list, number, selected, row + line, col, width, align);
    if (drawn != 0) id = drawn;
  }
  return id;
}
