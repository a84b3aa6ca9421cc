// Event and action editor of pelconf ("Set Event parameter"): the event
// menu, the job menu of one event, and the mask of one job with its
// parameter and timing fields. It edits the 25 joblists in EventStrings
// (setup/eventjobs.h) in place; nothing reaches the disk before the
// configuration is saved with save_new_event_cfg.
//
// Built twice: eventsedit_utf8 (ncursesw, texts in UTF-8) and eventsedit_euc
// (ncurses, texts in EUC-JP). The builds differ in three mask widths (repeat
// type 15 instead of 10 bytes, MESSAGE user 30 and text 80 instead of 60),
// in the job menu line length (80 instead of 64 bytes) and in the help line
// length (256 instead of 70 bytes).
//
// The editor takes what it needs from the tool through EventEditorSettings,
// so it depends on nothing else of pelconf. Results follow the system's
// style (1/0 flags, counts); nothing throws.
#pragma once

#include <cstddef>

#include "screen/formlogic.h"
#include "screen/xcurses.h"
#include "setup/eventjobs.h"

// What the editor is told by the tool each time it is entered.
struct EventEditorSettings {
  const char* model = "";   // name of the selected UPS model
  bool g_series = false;    // the model belongs to the G series: event 21 is offered
  int language = LANG_ENGLISH;
  int debug_level = 0;      // detail traces go to `trace` above level 8
  void (*trace)(const char* text) = nullptr;  // may be null
};

// ---- Limits and field roles ---------------------------------------------------

inline constexpr int kBypassEvent = 21;   // offered only for models of the G series
inline constexpr int kMaskRows = 17;      // the job mask window
inline constexpr int kMaskCols = 76;
inline constexpr int kMaskRow = 6;        // its position on the screen
inline constexpr int kMaskCol = 2;
inline constexpr int kMaskFieldsMax = 8;  // fields of the largest mask (e-mail)
inline constexpr std::size_t kMaskRecSize = 8 * (kFieldLenMax + 1);  // bytes of a mask record

#if PEL_SCREEN_WIDE
inline constexpr std::size_t kJobLineMax = 80;   // bytes of a job menu line
inline constexpr std::size_t kHelpLineMax = 256; // bytes of a help line
#else
inline constexpr std::size_t kJobLineMax = 64;
inline constexpr std::size_t kHelpLineMax = 70;
#endif

// What a mask field holds.
enum class MaskRole : unsigned char {
  kParam,    // parameter value `par`
  kAttach,   // e-mail attachment flag of parameter `par`: "yes" / "no"
  kSyslog,   // EVENTLOG level of parameter `par`, chosen from a list
  kHidden,   // EVENTLOG event ID: never shown, always written as 100
  kRepType,  // repeat type label
  kRepTime,  // repeat time
};

// One field of a function mask.
struct MaskFieldRow {
  int typ;               // function type
  MaskRole role;
  int par;               // parameter index for kParam, kAttach, kSyslog, kHidden; -1 otherwise
  unsigned char ftype;   // field type of the form library
  unsigned char row, col;
  unsigned char len_narrow, len_wide;  // length in the EUC-JP and the UTF-8 build
};

// The mask record of the job being edited: the field values in the layout of
// the function's field table (text fields only, each its length in bytes).
struct FuncMaskRec {
  char bytes[kMaskRecSize] = {};
};

// Field tables of the nine function masks, ended by kFieldTableEnd, with this
// build's widths (init_function_tab), and each field's row in the table above.
extern FieldDef FuncTabArr[kFuncCount][kMaskFieldsMax + 1];
const MaskFieldRow* mask_field_row(int typ, int field);
int mask_field_count(int typ);

// ---- Screen --------------------------------------------------------------------

// The whole screen ("Set Event parameter" of the configuration menu). When
// the model differs (first 30 characters) from the one the joblists belong
// to, all joblists become the defaults of the current language first.
// Returns 0 when there are no events to edit (a box says so), else 1 once the
// event menu is left. Registers the editor's menu help (set_menu_help).
int edit_new_event_cfg(WINDOW* parent, const char* filename, int attr, const EventEditorSettings& settings);

// Event menu; returns the chosen line (1 = first listed event), -1 for Escape.
int do_new_event_menu(WINDOW* parent, int count, int row, int col, int width);
// Event of a line of the event menu (1-based), or -1 for the lines after the
// events: without the G series event 21 is not listed.
int event_of_menu_line(int line, bool g_series);

// The job menu loop of one event until it is left.
void edit_event_functions(WINDOW* parent, int attr, int event);
// Job menu (delete_mode 0) or delete menu (1) of the jobs in ActEvent;
// returns the chosen line or -1.
int do_event_function_menu(WINDOW* parent, int event, int count, int row, int col, int width, int delete_mode);

// Changes of the joblist of `event` in EventStrings; `position` is the job's
// place in the joblist (ActionRec::job_no). Adding and replacing show a box
// and return false when the joblist can't take the change (kJobListMax,
// kMaxJobs, or a value a job can't hold); the joblist is then unchanged.
bool add_event_function(WINDOW* parent, int event, const ActionRec& rec);
bool del_event_function(WINDOW* parent, int position, int event);
bool replace_event_function(WINDOW* parent, int position, int event, const ActionRec& rec);

// The mask of one job; returns 1 when the values were taken into `rec`.
int edit_function_values(WINDOW* parent, int attr, ActionRec& rec, int event);

// Mask record from an action record (values cut to the field lengths,
// attachment flags as "yes"/"no", repeat label and time from the timing).
void fill_function_mask(FuncMaskRec& mask, const ActionRec& rec, int event);

// The attachment flags of an e-mail job's mask: "yes" for each of DLOG,
// TLOG, TREC and OINF whose group text is not empty, else "no". Returns 1;
// 0 with the mask unchanged when `rec` is no e-mail job.
int parseEmailFuncStr(FuncMaskRec& mask, const ActionRec& rec);

// Result of a field check.
enum class CheckResult { kOk, kRange, kBlank };
struct FieldCheck {
  CheckResult result = CheckResult::kOk;
  long min = 0, max = 0;   // bounds for kRange
};
// Checks field `field` of the mask of `typ` (the value may be rewritten: a
// shutdown delay of 5941 or more becomes 5940).
FieldCheck func_value_check(FuncMaskRec& mask, int typ, int field);
// The box for a failed check.
void show_event_value_error(WINDOW* win, const FieldCheck& check);
// The texts of that box: title and "|"-separated lines.
void event_value_error_text(const FieldCheck& check, char* title, std::size_t title_size, char* text,
                            std::size_t text_size);

// Takes the mask values into `rec`: 1 when every checked field passes (the
// timing is written from label and time, values copied with the field
// lengths, the EVENTLOG event ID set to 100); 0 and `rec` unchanged otherwise.
// A value longer than its field that was not edited keeps its whole text,
// and an attachment group as read is kept while its flag stays "yes".
int save_function_values(FuncMaskRec& mask, ActionRec& rec, int event);

// Repeat type list and the label/time it proposes: index into repeat_list.
int rep_time_box(WINDOW* win);
void fill_rep_time(FuncMaskRec& mask, int typ, int index);
// Syslog level list; fills the EVENTLOG type field.
int syslog_level_box(WINDOW* win);
void fill_syslog_level(FuncMaskRec& mask, int index);
// Yes/no question of an e-mail attachment field; fills it.
void fill_attach_rec(WINDOW* win, FuncMaskRec& mask, int field);

// Help of a mask field: title and "|"-separated lines.
void get_event_hlp_txt(const ActionRec& rec, int event, int field, char* title, std::size_t title_size,
                       char* text, std::size_t text_size);
void show_event_hlp_txt(WINDOW* win, const ActionRec& rec, int event, int field);
// Menu help of the editor's menus (help kinds 5, 7, 8, 9); 1 when there is help.
int get_menu_help(int help_kind, int item, char* title, int title_size, char* text, int text_size);
// Frame, labels, hints and footer of a job mask.
void draw_func_frame(WINDOW* win, const ActionRec& rec, int event, int attr);

// Builds FuncTabArr with this build's field widths; returns kFuncCount.
int init_function_tab();
