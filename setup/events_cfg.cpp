// Event and action editor: event menu, job menu, job masks, field checks.
// Texts are UTF-8 in this source; the EUC-JP build compiles them to EUC-JP.
#include "setup/events_cfg.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "screen/keys.h"
#include "screen/maskelib.h"
#include "screen/screen.h"
#include "screen/textcell.h"
#include "screen/xdscrio.h"
#include "tovalu/xassert.h"
#include "tovalu/xbounded.h"

// Field definitions of each function's edit mask, indexed by function type and field number.
// init_function_tab builds them once from kMaskFields and ends each list with a kFieldTableEnd
// entry, which is what the extra slot is for. fill_function_mask and fill_rep_time rewrite the
// repeat-time entries while editing, so the table is shared state of the open mask.
FieldDef FuncTabArr[kFuncCount][kMaskFieldsMax + 1];

namespace {

// Source name passed to XASSERT by the checks in this file.
constexpr const char* kSrc = "setup/events_cfg";

// ---- Texts -----------------------------------------------------------------------

struct Pair {
  // English text; tr returns it for any language but Japanese.
  const char* en;
  // Japanese text, returned by tr when event_language() is Japanese.
  const char* ja;
};

constexpr Pair kEventMenuTitle = {"Eventlist", "イベント一覧"};
constexpr Pair kAddJob = {"Add Job to List", "<< ジョブの追加 >>"};
constexpr Pair kDelJob = {"Delete Job from List", "<< ジョブの削除 >>"};
constexpr Pair kExitMenu = {"Exit Menu", "<< 画面終了 >>"};
// Shown by edit_new_event_cfg when the model's event strings hold fewer than kEventCount events;
// %s takes the model name and '|' breaks the box into lines.
constexpr Pair kNoEvents = {"No events predefined for | '%s' UPS",
                            "ＵＰＳタイプが'%s'のためイベント定義ができません|正しいＵＰＳタイプを設定してください"};
// Heading on row 3 of every job mask, above the parameter fields.
constexpr Pair kParamHeading = {"Parameter Settings: ", "設定パラメータ:     "};
// Drawn one row above the repeat-type field, and also used as the title of the repeat list.
constexpr Pair kTimerHeading = {"Timer Settings: ", "実行タイミング: "};
constexpr Pair kSyslogHeading = {"syslog level: ", "ログの種類:   "};
// %c takes kListHintMark. The hint is drawn beside fields that open a list on Enter: attachment,
// syslog level and, except for the scheduler event, repeat type.
constexpr Pair kListHint = {"%c ENTER for list!   ", "%c ENTER でリスト表示"};
constexpr char kListHintMark = '<';
constexpr Pair kSeconds = {"seconds", "秒"};
constexpr Pair kMinutes = {"minutes", "分"};
// Footer of the job mask, centred by its byte length in draw_func_frame; it is plain ASCII, so its
// bytes equal its columns.
constexpr const char* kFooter = "<ESC = Exit>                                    <Shift + '?' = help>";

// Titles and texts that get_menu_help hands out for each help kind.
constexpr Pair kHelpEventlist = {"Eventlist help", "<< ヘルプ >>"};
constexpr Pair kHelpJoblist = {"Joblist help", "<< ヘルプ >>"};
constexpr Pair kHelpTimer = {"Timer Settings help", "実行タイミング"};
constexpr Pair kHelpParam = {"Parameter Settings help", "設定パラメータ     "};
constexpr Pair kHelpDelete = {"Delete Job help", "<< ヘルプ >>"};
constexpr Pair kHelpEventText = {"Select the UPS-Event wherein you want to trigger some actions",
                                 "ジョブを実行するUPSイベントを選択してください"};
constexpr Pair kHelpJobText = {"List of actions (top-down) executed at the above selected event",
                               "このイベントで実行するジョブの一覧です|（上から順に実行されます）"};
constexpr Pair kHelpDeleteText = {"Delete action at this event", "このイベントからジョブを削除します"};
// Help of the repeat-time field; kHelpMinutes replaces it for the scheduler event, whose time is
// entered in minutes.
constexpr Pair kHelpRepTime = {"Enter repeat time in seconds", "繰り返し時間を秒で入力してください"};
constexpr Pair kHelpMinutes = {"Enter time in minutes", "時間を分で入力してください"};
// Japanese twins of the timing help, in the order of repeat_list (whose
// rows carry the English), and of the scheduler event's one repeat type.
constexpr std::string_view kRepeatHelpJa[kRepeatCount] = {
    "発生時: 一度だけ実行します（繰り返しなし）",
    "発生中: イベントを読むたびに実行します（CHECKRATE毎）",
    "発生中X毎: X秒毎に実行します",
    "発生後X: X秒後もイベントが続いていれば実行します",
    "発生後X毎: X秒後もイベントが続いていれば実行し、|以後X秒毎に繰り返します",
};
// Japanese twin of repeat_do_before_help, used for the scheduler event's repeat-type help.
constexpr std::string_view kDoBeforeHelpJa = "予定されたイベントの前にこのジョブを実行します";

// Attachment questions, in the order DLOG, TLOG, TREC, OINF.
constexpr Pair kAttachQuestion[] = {
    {"Attach data log to email?", "データログを添付しますか？"},
    {"Attach text log to email?", "イベントログを添付しますか？"},
    {"Attach trouble record to email?", "故障履歴を添付しますか？"},
    {"Attach operation info to email?", "運転履歴を添付しますか？"},
};

// Title of every field error box, a blank-field error included.
constexpr Pair kRangeTitle = {"Value out of range", "入力範囲外"};
constexpr Pair kRangeText = {"Value must be in range:| %ld <= value <= %ld",
                             "以下の範囲で入力してください:| %ld <= 設定値 <= %ld"};
// Text for CheckResult::kBlank; the trailing "| " gives the box a second line.
constexpr Pair kBlankText = {"field can not be left blanc| ", "ブランクは入力できません| "};

// Why a job list was not changed.
constexpr Pair kNotAdded = {"The job was not added:|the job list of this event is full (%d jobs, %d characters)",
                            "ジョブを追加できません:|このイベントのジョブリストが一杯です（%dジョブ、%d文字）"};
// Shown by replace_event_function when replace_event_job refuses the new job; %d takes
// kJobListMax.
constexpr Pair kNotChanged = {"The job was not changed:|the job list of this event would exceed %d characters",
                              "ジョブを変更できません:|ジョブリストが%d文字を超えます"};
// Shown by both add and replace when build_func_string can't turn the edited record into a job
// string.
constexpr Pair kNotWritable = {"The job can't be written:|a value holds a character a job can't keep",
                               "ジョブを書き込めません:|ジョブに使えない文字が含まれています"};

// Values of the e-mail attachment fields; save_function_values compares the trimmed field with
// kYes, so any other text counts as off.
constexpr const char* kYes = "yes";
constexpr const char* kNo = "no";

// ---- Layout ------------------------------------------------------------------------

constexpr int kEventMenuRow = 6;
// Top-left corner and width shared by the event menu, the job menu and the add-job menu.
constexpr int kEventMenuCol = 3;
constexpr int kEventMenuWidth = 74;
// Scrolling heights, used by the event and job menus only when they have more than kPlainMenuMax
// items; the add-job menu always scrolls.
constexpr int kEventMenuHeight = 14;
constexpr int kJobMenuHeight = 15;
constexpr int kAddMenuHeight = 13;
constexpr int kPlainMenuMax = 10;       // up to this many items: a plain menu
// Byte limits of menu items and titles, cut on whole characters by menu_item and cut_bytes.
constexpr std::size_t kEventNameMax = 70;
constexpr std::size_t kTitleMax = 69;
constexpr std::size_t kFuncLineMax = 64;
constexpr std::size_t kHelpFuncLineMax = 70;
constexpr int kModelCompare = 30;       // characters of the model name compared
constexpr int kDeleteAttr = 0x100;      // colour pair 1
constexpr int kBoxAttr = 0x200100;      // bold, colour pair 1
// Position and width of the help boxes and the field error boxes.
constexpr int kHelpBoxRow = 9;
constexpr int kHelpBoxCol = 2;
constexpr int kHelpBoxWidth = 75;
// Place of the repeat list opened from the repeat-type field.
constexpr int kRepListRow = 10;
constexpr int kRepListCol = 4;
constexpr int kRepListWidth = 24;
// Place of the syslog level list opened from the EVENTLOG type field.
constexpr int kSyslogListRow = 7;
constexpr int kSyslogListCol = 26;
constexpr int kSyslogListWidth = 24;
// Place of the yes/no question of the attachment fields; the column differs by language.
constexpr int kYesNoRow = 10;
constexpr int kYesNoColEn = 45;
constexpr int kYesNoColJa = 46;
constexpr int kLabelCol = 2;
// A parameter label is cut to this many display columns before its colon is added.
constexpr int kLabelCols = 9;
constexpr int kHintCol = 24;
constexpr int kUnitCol = 12;
constexpr int kFrameStyle = 1;
// Alignment argument passed to DoScrollMenuExt.
constexpr int kAlignCentred = 3;
// Help kinds passed with each menu and dispatched by get_menu_help; any other kind gets no help.
constexpr int kHelpKindEvents = 5;
constexpr int kHelpKindAdd = 7;
constexpr int kHelpKindJobs = 8;
constexpr int kHelpKindDelete = 9;
// trace writes only when debug_level is above this value.
constexpr int kTraceDetail = 8;

// Accepted range of the SHUTDOWN delay in seconds; the word kDelayDefault passes without a range
// check.
constexpr long kDelayMin = 0;
constexpr long kDelayMax = 9999999;
constexpr long kDelayCap = 5940;        // a longer shutdown delay is stored as this
// Accepted range of the NOTIX port; a blank port passes unchecked.
constexpr long kPortMin = 1;
constexpr long kPortMax = 65535;
constexpr const char* kDelayDefault = "default";
// Written into the hidden EVENTLOG event-ID parameter on every save, whatever it held before.
constexpr const char* kEventlogId = "100";
constexpr unsigned char kTypeEditable = 12;     // repeat time while it can be typed
constexpr unsigned char kTypeDisplayOnly = 13;  // and while it can't

// Fields of the nine function masks, one row per field, in field order.
using R = MaskRole;
// Each row places one mask field. The rows of a type are kept together, and their order gives the
// field number used by FuncTabArr, kChecks and the mask code. par indexes ActionRec::par and is -1
// only on the repeat rows, which never read it. Every type has exactly one kRepType and one
// kRepTime row, with the repeat time last, so Enter on the last field saves the mask.
constexpr MaskFieldRow kMaskFields[] = {
    // typ role        par type row col narrow wide
    {0, R::kParam, 0, 14, 4, 12, 7, 7},         // SHUTDOWN delay
    {0, R::kRepType, -1, 13, 7, 2, 10, 15},
    {0, R::kRepTime, -1, 12, 8, 2, 6, 6},
    {1, R::kParam, 0, 17, 4, 12, 60, 30},       // MESSAGE user
    {1, R::kParam, 1, 17, 5, 12, 60, 80},       // text
    {1, R::kRepType, -1, 13, 8, 2, 10, 15},
    {1, R::kRepTime, -1, 12, 9, 2, 6, 6},
    {2, R::kParam, 0, 15, 4, 12, 60, 60},       // EXECUTE("send") address
    {2, R::kParam, 1, 12, 5, 12, 5, 5},         // port
    {2, R::kRepType, -1, 13, 8, 2, 10, 15},
    {2, R::kRepTime, -1, 12, 9, 2, 6, 6},
    {3, R::kParam, 0, 17, 4, 12, 60, 60},       // e-mail address
    {3, R::kParam, 1, 17, 5, 12, 60, 60},       // text
    {3, R::kAttach, 2, 13, 6, 12, 4, 4},        // DLOG
    {3, R::kAttach, 3, 13, 7, 12, 4, 4},        // TLOG
    {3, R::kAttach, 4, 13, 8, 12, 4, 4},        // TREC
    {3, R::kAttach, 5, 13, 9, 12, 4, 4},        // OINF
    {3, R::kRepType, -1, 13, 12, 2, 10, 15},
    {3, R::kRepTime, -1, 12, 13, 2, 6, 6},
    {4, R::kParam, 0, 17, 4, 12, 60, 60},       // EXECUTE("alarm.bat") text
    {4, R::kRepType, -1, 13, 7, 2, 10, 15},
    {4, R::kRepTime, -1, 12, 8, 2, 6, 6},
    {5, R::kParam, 0, 17, 4, 12, 60, 60},       // EXECUTE program
    {5, R::kParam, 1, 17, 5, 12, 60, 60},       // parameter
    {5, R::kRepType, -1, 13, 8, 2, 10, 15},
    {5, R::kRepTime, -1, 12, 9, 2, 6, 6},
    {6, R::kParam, 0, 17, 4, 12, 60, 60},       // LOGMSG text
    {6, R::kRepType, -1, 13, 7, 2, 10, 15},
    {6, R::kRepTime, -1, 12, 8, 2, 6, 6},
    {7, R::kParam, 0, 17, 4, 12, 60, 60},       // MESSAGEID user
    {7, R::kParam, 1, 12, 5, 12, 6, 6},         // ID
    {7, R::kRepType, -1, 13, 8, 2, 10, 15},
    {7, R::kRepTime, -1, 12, 9, 2, 6, 6},
    {8, R::kSyslog, 0, 13, 4, 12, 12, 12},      // EVENTLOG type
    {8, R::kHidden, 1, 19, 5, 12, 4, 4},        // event ID, never shown
    {8, R::kParam, 2, 17, 5, 12, 60, 60},       // text
    {8, R::kRepType, -1, 13, 8, 2, 10, 15},
    {8, R::kRepTime, -1, 12, 9, 2, 6, 6},
};

// Field checks, one row per checked field.
enum class Rule { kDelay, kNotBlank, kPort };
// Names one checked field by its function type and its field number within that type's mask.
struct CheckRow {
  int typ;
  int field;
  Rule rule;
};
// Field numbers follow kMaskFields. For example, {2, 1} is the port of EXECUTE("send"), and {8, 2}
// is the EVENTLOG text, because field 1 of type 8 is the hidden event ID.
constexpr CheckRow kChecks[] = {
    {0, 0, Rule::kDelay},
    {1, 0, Rule::kNotBlank},
    {2, 0, Rule::kNotBlank},
    {2, 1, Rule::kPort},
    {3, 0, Rule::kNotBlank},
    {4, 0, Rule::kNotBlank},
    {5, 0, Rule::kNotBlank},
    {6, 0, Rule::kNotBlank},
    {7, 0, Rule::kNotBlank},
    {7, 1, Rule::kNotBlank},
    {8, 0, Rule::kNotBlank},
    {8, 2, Rule::kNotBlank},
};

// ---- State -------------------------------------------------------------------------

EventEditorSettings g_settings;
// Attribute of menus and boxes; edit_new_event_cfg and edit_event_functions set it from their attr
// argument.
int g_attr = kAttrDklDefault;
// Set once init_function_tab has filled FuncTabArr; ensure_tab builds the table only on first use.
bool g_tab_built = false;

// Any language other than Japanese is treated as English.
int lang() { return event_language() == LANG_JAPANESE ? LANG_JAPANESE : LANG_ENGLISH; }
const char* tr(const Pair& p) { return lang() == LANG_JAPANESE ? p.ja : p.en; }

void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void trace(const char* format, ...) {
  // Nothing is formatted unless a trace callback is set and the debug level exceeds kTraceDetail;
  // vsnprintf cuts longer text at 1023 bytes.
  if (g_settings.trace == nullptr || g_settings.debug_level <= kTraceDetail) return;
  char text[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  g_settings.trace(text);
}

// The longest prefix of whole characters within `bytes` bytes.
std::string cut_bytes(std::string_view s, std::size_t bytes) {
  return std::string(s.substr(0, textcell::fit_bytes(s, bytes)));
}

// A menu item: "|" would split it and an empty item would vanish from the
// collapsing split, so either would shift the item numbers.
std::string menu_item(std::string_view s, std::size_t bytes) {
  std::string item = cut_bytes(s, bytes);
  for (char& c : item) {
    if (c == '|') c = '!';
  }
  if (item.empty()) item = " ";
  return item;
}

// Only trailing spaces are removed, not tabs or other blanks.
std::string trim_right(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return std::string(s.substr(0, n));
}

// An empty string counts as blank.
bool is_blank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

void ensure_function_list() {
  // The function list is refilled when it is empty or was built for a language other than the
  // current one.
  if (DbFuncList.count == 0 || DbFuncList.language != event_language()) fill_function_list();
}

void ensure_tab() {
  if (!g_tab_built) init_function_tab();
}

// Reads field `field` of the mask through the type's FieldDef table into a zeroed kFieldTextMax
// buffer.
std::string field_text(const FuncMaskRec& mask, int typ, int field) {
  char out[kFieldTextMax] = {};
  get_field(mask.bytes, FuncTabArr[typ], field, out);
  return std::string(out);
}

void put_text(FuncMaskRec& mask, int typ, int field, std::string_view text) {
  const FieldDef& f = FuncTabArr[typ][field];
  // The text is cut to the field length in bytes, on a whole character, so the field end does not
  // split a multibyte character.
  std::string v = cut_bytes(text, f.len);
  put_field(mask.bytes, FuncTabArr[typ], field, v.c_str());
}

int field_of_role(int typ, MaskRole role) {
  // Returns the first field with the role, or -1. Each type in kMaskFields has one repeat-type and
  // one repeat-time field, so those lookups find a field for any valid type.
  int n = mask_field_count(typ);
  for (int i = 0; i < n; ++i) {
    if (mask_field_row(typ, i)->role == role) return i;
  }
  return -1;
}

std::string_view repeat_label(int index) {
  // The labels in repeat_list are padded with spaces; the repeat list trims them, while the mask
  // stores them as they are.
  return lang() == LANG_JAPANESE ? repeat_list[index].label_ja : repeat_list[index].label_en;
}

// A menu in the plain form below 11 items, else scrolling with `height` rows.
int run_menu(WINDOW* parent, int row, int col, int width, int height, int attr, const char* title,
             const std::string& items, int item_count, int help_kind) {
  // Up to kPlainMenuMax items give a plain menu, and height is used only by the scrolling form.
  // Callers treat a result of 0 or less as leaving the menu and any other result as a 1-based item
  // number.
  if (item_count <= kPlainMenuMax) {
    return DoMenuExt(parent, row, col, width, attr, attr_hell, title, items.c_str(), "|", kFrameStyle,
                     help_kind);
  }
  // The chosen text is not used; only the item number is returned.
  char chosen[kChosenTextMax] = {};
  return DoScrollMenuExt(parent, row, col, width, height, attr, attr_hell, chosen, title, items.c_str(), "|",
                         kFrameStyle, kAlignCentred, help_kind);
}

// '|' breaks the text into the lines of the box.
void show_box(WINDOW* parent, const char* text) { draw_box(parent, text, "|", g_attr, g_attr, 0); }

// Help text of at least two lines (a one-line menu is not shown).
void two_lines(std::string& text) {
  // Adds an empty second line when the text has only one.
  if (text.find('|') == std::string::npos) text += "| ";
}

void copy_out(char* dst, std::size_t size, std::string_view src) {
  // A null or zero-size buffer is left untouched; otherwise at most size-1 bytes, on whole
  // characters, are copied so the terminator fits.
  if (dst == nullptr || size == 0) return;
  std::string v = cut_bytes(src, size - 1);
  tovalu::copy_bounded(dst, size, v);
}

// Each "|"-separated line cut to kHelpLineMax bytes.
std::string help_lines(std::string_view text) {
  // Example: "prompt|example" comes back as both parts, each cut to kHelpLineMax bytes and joined
  // by '|' again. An empty text yields one empty line, and empty lines between bars are kept.
  std::string out;
  std::size_t start = 0;
  for (;;) {
    std::size_t bar = text.find('|', start);
    std::string_view line = text.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start);
    if (!out.empty()) out += '|';
    out += cut_bytes(line, kHelpLineMax);
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  return out;
}

}  // namespace

// ---- Tables --------------------------------------------------------------------------

int init_function_tab() {
  // next[t] counts the fields placed so far for type t, and is the index that the next row of that
  // type takes.
  int next[kFuncCount] = {};
  for (const MaskFieldRow& r : kMaskFields) {
    // Stops on a type out of range, or on more than kMaskFieldsMax rows for one type.
    XASSERT(r.typ >= 0 && r.typ < kFuncCount && next[r.typ] < kMaskFieldsMax, kSrc, "init_function_tab");
    FieldDef& f = FuncTabArr[r.typ][next[r.typ]++];
    f.type = r.ftype;
    f.row = r.row;
    f.col = r.col;
    // When textcell::kWide is set the wide length applies. For example, the MESSAGE user field
    // holds 30 bytes there and 60 otherwise.
    f.len = textcell::kWide ? r.len_wide : r.len_narrow;
  }
  // Each type's list ends after its last field; the extra slot of FuncTabArr leaves room for this
  // end mark.
  for (int t = 0; t < kFuncCount; ++t) FuncTabArr[t][next[t]] = FieldDef{kFieldTableEnd, 0, 0, 0};
  g_tab_built = true;
  // Returns the number of function types, not the number of fields.
  return kFuncCount;
}

const MaskFieldRow* mask_field_row(int typ, int field) {
  // Linear scan that returns the field-th row of typ, or nullptr for a field out of range, a
  // negative field included.
  int n = 0;
  for (const MaskFieldRow& r : kMaskFields) {
    if (r.typ != typ) continue;
    if (n++ == field) return &r;
  }
  return nullptr;
}

int mask_field_count(int typ) {
  int n = 0;
  // Counts the rows of typ; an unknown type gives 0.
  for (const MaskFieldRow& r : kMaskFields) n += r.typ == typ;
  return n;
}

// ---- Mask values ---------------------------------------------------------------------

void fill_function_mask(FuncMaskRec& mask, const ActionRec& rec, int event) {
  ensure_tab();
  // The mask is cleared first, so the hidden field and any field not written below stay empty.
  mask = FuncMaskRec{};
  int typ = rec.typ;
  XASSERT(typ >= 0 && typ < kFuncCount, kSrc, "fill_function_mask");
  // Turns the job's stored timing into a repeat label, a time text and a flag telling whether the
  // time can be typed, all relative to the event.
  RepeatValue rv = get_repeat_value(rec.timing, event);
  int n = mask_field_count(typ);
  for (int i = 0; i < n; ++i) {
    const MaskFieldRow* r = mask_field_row(typ, i);
    switch (r->role) {
      case MaskRole::kParam:
      case MaskRole::kSyslog:
        put_text(mask, typ, i, rec.par[r->par].value);
        break;
      case MaskRole::kAttach:  // parseEmailFuncStr, below
      case MaskRole::kHidden:
        break;
      case MaskRole::kRepType:
        put_text(mask, typ, i, rv.label);
        break;
      case MaskRole::kRepTime:
        put_text(mask, typ, i, rv.time);
        // The type of the repeat-time field in the shared table follows the stored timing, so the
        // time can be typed only when the timing takes one.
        FuncTabArr[typ][i].type = rv.editable ? kTypeEditable : kTypeDisplayOnly;
        break;
    }
  }
  // Fills the attachment fields; for types other than e-mail the call does nothing and returns 0.
  parseEmailFuncStr(mask, rec);
}

int parseEmailFuncStr(FuncMaskRec& mask, const ActionRec& rec) {
  ensure_tab();
  if (rec.typ != FUNC_EMAIL) return 0;
  int n = mask_field_count(FUNC_EMAIL);
  for (int i = 0; i < n; ++i) {
    const MaskFieldRow* r = mask_field_row(FUNC_EMAIL, i);
    if (r->role != MaskRole::kAttach) continue;
    // Each attachment field shows yes or no, as email_attach_on reads its parameter; the parameter
    // may hold yes/no or a group text read from a job.
    put_text(mask, FUNC_EMAIL, i, email_attach_on(rec.par[r->par].value) ? kYes : kNo);
  }
  return 1;
}

FieldCheck func_value_check(FuncMaskRec& mask, int typ, int field) {
  ensure_tab();
  // The result stays as constructed for a field without a check row and for a value that passes.
  FieldCheck result;
  for (const CheckRow& c : kChecks) {
    // A field may have several rows; each failing row overwrites result, so the last failure wins.
    if (c.typ != typ || c.field != field) continue;
    std::string v = field_text(mask, typ, field);
    std::string t = trim_right(v);
    switch (c.rule) {
      case Rule::kNotBlank:
        if (is_blank(v)) result.result = CheckResult::kBlank;
        break;
      case Rule::kDelay: {
        // The literal "default" is accepted as the delay.
        if (t == kDelayDefault) break;
        // Only digits and spaces are allowed, and the text must not be blank. For example, "300"
        // passes, while "30s" or "-5" set value to -1 and give the range error.
        bool digits = !is_blank(t) && t.find_first_not_of("0123456789 ") == std::string::npos;
        long value = digits ? std::strtol(t.c_str(), nullptr, 10) : -1;
        if (!digits || value < kDelayMin || value > kDelayMax) {
          result = {CheckResult::kRange, kDelayMin, kDelayMax};
        } else if (value > kDelayCap) {
          put_text(mask, typ, field, std::to_string(kDelayCap));
        }
        break;
      }
      case Rule::kPort: {
        // A blank port passes.
        if (is_blank(t)) break;
        bool digits = t.find_first_not_of("0123456789 ") == std::string::npos;
        long value = digits ? std::strtol(t.c_str(), nullptr, 10) : -1;
        // Example: "0", "70000" and "abc" (which gives value -1) all report the range 1..65535.
        if (value < kPortMin || value > kPortMax) result = {CheckResult::kRange, kPortMin, kPortMax};
        break;
      }
    }
  }
  return result;
}

void event_value_error_text(const FieldCheck& check, char* title, std::size_t title_size, char* text,
                            std::size_t text_size) {
  // The title is the range title for every result.
  copy_out(title, title_size, tr(kRangeTitle));
  if (text == nullptr || text_size == 0) return;
  if (check.result == CheckResult::kBlank) {
    copy_out(text, text_size, tr(kBlankText));
  } else {
    // The range text takes the check's min and max as longs.
    std::snprintf(text, text_size, tr(kRangeText), check.min, check.max);
  }
}

void show_event_value_error(WINDOW* win, const FieldCheck& check) {
  // A passed check shows nothing.
  if (check.result == CheckResult::kOk) return;
  char title[128];
  char text[256];
  event_value_error_text(check, title, sizeof title, text, sizeof text);
  DoMenu(win, kHelpBoxRow, kHelpBoxCol, kHelpBoxWidth, kBoxAttr, kBoxAttr, title, text, "|", kFrameStyle);
}

int save_function_values(FuncMaskRec& mask, ActionRec& rec, int event) {
  ensure_tab();
  int typ = rec.typ;
  // An out-of-range type saves nothing and returns 0.
  if (typ < 0 || typ >= kFuncCount) return 0;
  int n = mask_field_count(typ);
  // Every checked field must pass before anything is taken.
  for (int i = 0; i < n; ++i) {
    // A failing check returns 0 with rec unchanged, although the delay check may already have
    // rewritten its mask field.
    if (func_value_check(mask, typ, i).result != CheckResult::kOk) return 0;
  }
  char timing[kTimingSize] = {};
  int type_field = field_of_role(typ, MaskRole::kRepType);
  int time_field = field_of_role(typ, MaskRole::kRepTime);
  std::string label = field_text(mask, typ, type_field);
  std::string time = field_text(mask, typ, time_field);
  // The repeat label and time are turned back into a timing text; if that is refused, nothing is
  // saved.
  if (!set_repeat_value(label.c_str(), time.c_str(), event, timing)) return 0;

  // Changes go to a copy; rec is replaced only after every field has been taken.
  auto work = std::make_unique<ActionRec>(rec);
  for (int i = 0; i < n; ++i) {
    const MaskFieldRow* r = mask_field_row(typ, i);
    switch (r->role) {
      case MaskRole::kParam:
      case MaskRole::kSyslog: {
        // A value longer than its field keeps its full text unless it was
        // edited: looking at a job must not cut it.
        std::string v = field_text(mask, typ, i);
        std::string_view old = work->par[r->par].value;
        // Example: a stored 100-byte text in a 60-byte field shows its first 60 bytes. If the
        // field still equals that cut, the full 100 bytes stay; any edit replaces them with the
        // field text.
        if (old.size() <= FuncTabArr[typ][i].len || v != cut_bytes(old, FuncTabArr[typ][i].len)) {
          tovalu::copy_bounded(work->par[r->par].value, v);
        }
        break;
      }
      case MaskRole::kAttach: {
        // An attachment group text as read is kept while the flag stays on.
        bool on = trim_right(field_text(mask, typ, i)) == kYes;
        // Only a change of the flag writes yes or no, so a stored group text survives while the
        // field still says yes.
        if (on != email_attach_on(work->par[r->par].value)) {
          tovalu::copy_bounded(work->par[r->par].value, on ? kYes : kNo);
        }
        break;
      }
      case MaskRole::kHidden:
        // The hidden event ID is reset to kEventlogId on each save.
        tovalu::copy_bounded(work->par[r->par].value, kEventlogId);
        break;
      case MaskRole::kRepType:
      // The repeat fields reach the record through timing below, not through par.
      case MaskRole::kRepTime:
        break;
    }
  }
  tovalu::copy_bounded(work->timing, timing);
  rec = *work;
  return 1;
}

// ---- Lists in the mask ---------------------------------------------------------------

int rep_time_box(WINDOW* win) {
  std::string items;
  for (int i = 0; i < kRepeatCount; ++i) {
    if (i) items += '|';
    items += trim_right(repeat_label(i));
  }
  int r = DoMenu(win, kRepListRow, kRepListCol, kRepListWidth, g_attr, attr_hell, tr(kTimerHeading),
                 items.c_str(), "|", kFrameStyle);
  // A menu number from 1 to kRepeatCount becomes a repeat_list index; anything else, a cancel
  // included, gives -1.
  return r >= 1 && r <= kRepeatCount ? r - 1 : -1;
}

void fill_rep_time(FuncMaskRec& mask, int typ, int index) {
  ensure_tab();
  // An index of -1 from a cancelled list leaves the mask unchanged.
  if (index < 0 || index >= kRepeatCount) return;
  int type_field = field_of_role(typ, MaskRole::kRepType);
  int time_field = field_of_role(typ, MaskRole::kRepTime);
  put_text(mask, typ, type_field, repeat_label(index));
  // An untimed repeat gets "0"; timed ones start at 60, written as "60 " for Periodic.
  const char* time = !repeat_list[index].timed ? "0" : (repeat_list[index].code == 'P' ? "60 " : "60");
  put_text(mask, typ, time_field, time);
  // The time can be typed only for timed repeats.
  FuncTabArr[typ][time_field].type = repeat_list[index].timed ? kTypeEditable : kTypeDisplayOnly;
}

int syslog_level_box(WINDOW* win) {
  std::string items;
  for (int i = 0; i < kSyslogCount; ++i) {
    if (i) items += '|';
    items += syslog_list[i].level;
  }
  int r = DoMenu(win, kSyslogListRow, kSyslogListCol, kSyslogListWidth, g_attr, attr_hell, tr(kSyslogHeading),
                 items.c_str(), "|", kFrameStyle);
  // The same 1-based-to-index mapping as the repeat list; a cancel gives -1.
  return r >= 1 && r <= kSyslogCount ? r - 1 : -1;
}

void fill_syslog_level(FuncMaskRec& mask, int index) {
  ensure_tab();
  if (index < 0 || index >= kSyslogCount) return;
  // Writes the level name into the EVENTLOG syslog field; an index of -1 from a cancelled list
  // changes nothing.
  put_text(mask, FUNC_EVENTLOG, field_of_role(FUNC_EVENTLOG, MaskRole::kSyslog), syslog_list[index].level);
}

void fill_attach_rec(WINDOW* win, FuncMaskRec& mask, int field) {
  // field is the field number in the e-mail mask; a field that is not an attachment field is
  // ignored.
  const MaskFieldRow* r = mask_field_row(FUNC_EMAIL, field);
  if (r == nullptr || r->role != MaskRole::kAttach) return;
  int q = r->par - 2;  // DLOG is the third parameter
  XASSERT(q >= 0 && q < 4, kSrc, "fill_attach_rec");
  int col = lang() == LANG_JAPANESE ? kYesNoColJa : kYesNoColEn;
  // Example: the TREC field has par 4, which gives q = 2 and the trouble-record question.
  int answer = yes_no_box(win, kYesNoRow, col, tr(kAttachQuestion[q]));
  // Answer 1 writes yes and answer 2 writes no; any other answer leaves the field as it was.
  if (answer == 1) put_text(mask, FUNC_EMAIL, field, kYes);
  else if (answer == 2) put_text(mask, FUNC_EMAIL, field, kNo);
}

// ---- Help ------------------------------------------------------------------------------

void get_event_hlp_txt(const ActionRec& rec, int event, int field, char* title, std::size_t title_size,
                       char* text, std::size_t text_size) {
  std::string t;
  std::string body;
  const MaskFieldRow* r = mask_field_row(rec.typ, field);
  // A field with no row for the type clears both outputs.
  if (r == nullptr) {
    copy_out(title, title_size, "");
    copy_out(text, text_size, "");
    return;
  }
  switch (r->role) {
    case MaskRole::kRepType:
      t = tr(kHelpTimer);
      // The scheduler event has a single repeat type, so its help is the one do-before line; other
      // events list the help of every repeat type.
      if (event == kSchedulerEvent) {
        body = std::string(lang() == LANG_JAPANESE ? kDoBeforeHelpJa : repeat_do_before_help);
      } else {
        for (int i = 0; i < kRepeatCount; ++i) {
          if (i) body += '|';
          body += lang() == LANG_JAPANESE ? kRepeatHelpJa[i] : repeat_list[i].help;
        }
      }
      break;
    case MaskRole::kRepTime:
      t = tr(kHelpTimer);
      // The time help speaks of minutes for the scheduler event and of seconds otherwise.
      body = event == kSchedulerEvent ? tr(kHelpMinutes) : tr(kHelpRepTime);
      break;
    // Parameter, attachment, syslog and hidden fields show the prompt of their parameter
    // description and, if set, its example.
    default: {
      t = tr(kHelpParam);
      const FuncParDesc& d = rec.par[r->par].desc;
      body = std::string(d.prompt);
      if (!d.example.empty()) body += "|" + std::string(d.example);
      break;
    }
  }
  // Each line is cut to kHelpLineMax bytes, and a second line is added if there is only one,
  // because a one-line menu is not shown.
  body = help_lines(body);
  two_lines(body);
  copy_out(title, title_size, t);
  copy_out(text, text_size, body);
}

void show_event_hlp_txt(WINDOW* win, const ActionRec& rec, int event, int field) {
  char title[256];
  char text[2048];
  get_event_hlp_txt(rec, event, field, title, sizeof title, text, sizeof text);
  DoMenu(win, kHelpBoxRow, kHelpBoxCol, kHelpBoxWidth, kHelpAttr, kHelpAttr, title, text, "|", kFrameStyle);
}

// Help callback registered with set_menu_help; returns 0 when there is no help for the kind or the
// item.
int get_menu_help(int help_kind, int item, char* title, int title_size, char* text, int text_size) {
  std::string t;
  std::string body;
  switch (help_kind) {
    case kHelpKindEvents:
      t = tr(kHelpEventlist);
      body = tr(kHelpEventText);
      break;
    case kHelpKindJobs:
      t = tr(kHelpJoblist);
      body = tr(kHelpJobText);
      break;
    case kHelpKindDelete:
      t = tr(kHelpDelete);
      body = tr(kHelpDeleteText);
      break;
    case kHelpKindAdd:
      ensure_function_list();
      // item is the 1-based line of the add-job menu; the blank and exit lines give no help.
      if (item < 1 || item > DbFuncList.count) return 0;
      t = tr(kHelpJoblist);
      // The help shows the function's short and long descriptions, each as one line.
      body = menu_item(DbFuncList.func[item - 1].short_desc, kHelpFuncLineMax) + "|" +
             menu_item(DbFuncList.func[item - 1].long_desc, kHelpFuncLineMax);
      break;
    default:
      return 0;
  }
  two_lines(body);
  // A size of zero or less writes nothing.
  copy_out(title, title_size > 0 ? static_cast<std::size_t>(title_size) : 0, t);
  copy_out(text, text_size > 0 ? static_cast<std::size_t>(text_size) : 0, body);
  return 1;
}

// ---- The job mask ----------------------------------------------------------------------

void draw_func_frame(WINDOW* win, const ActionRec& rec, int event, int attr) {
  int typ = rec.typ;
  wfdraw_box(win, 0, 0, kMaskRows, kMaskCols, attr, kFrameStyle, attr, ' ');
  std::string heading = cut_bytes(rec.short_desc, kTitleMax);
  // The heading is centred by display width and starts at column 1 at least.
  int start = (kMaskCols - textcell::text_width(heading)) / 2;
  wdisplay_str(win, 1, start < 1 ? 1 : start, attr, heading.c_str());
  wfdraw_hline(win, 2, 1, kMaskCols - 2, ACS_HLINE, attr);
  wdisplay_str(win, 3, kLabelCol, attr, tr(kParamHeading));
  char hint[64];
  std::snprintf(hint, sizeof hint, tr(kListHint), kListHintMark);
  int n = mask_field_count(typ);
  for (int i = 0; i < n; ++i) {
    const MaskFieldRow* r = mask_field_row(typ, i);
    switch (r->role) {
      case MaskRole::kParam:
      case MaskRole::kAttach:
      case MaskRole::kSyslog: {
        std::string_view name = rec.par[r->par].desc.name;
        // The label is cut to kLabelCols display columns; a long name shows its first nine columns
        // followed by ':'.
        std::string label(name.substr(0, textcell::fit_columns(name, kLabelCols)));
        label += ':';
        wdisplay_str(win, r->row, kLabelCol, attr, label.c_str());
        // Fields that open a list (attachment and syslog) get the Enter hint.
        if (r->role != MaskRole::kParam) wdisplay_str(win, r->row, kHintCol, attr, hint);
        break;
      }
      case MaskRole::kHidden:
        break;
      case MaskRole::kRepType:
        wdisplay_str(win, r->row - 1, kLabelCol, attr, tr(kTimerHeading));
        // The scheduler event offers no repeat list, because edit_function_values skips it, so no
        // hint is drawn.
        if (event != kSchedulerEvent) wdisplay_str(win, r->row, kHintCol, attr, hint);
        break;
      case MaskRole::kRepTime:
        // Unit beside the repeat time: minutes for the scheduler event, seconds otherwise.
        wdisplay_str(win, r->row, kUnitCol, attr, event == kSchedulerEvent ? tr(kMinutes) : tr(kSeconds));
        break;
    }
  }
  wfdraw_hline(win, kMaskRows - 3, 1, kMaskCols - 2, ACS_HLINE, attr);
  int footer = (kMaskCols - static_cast<int>(std::strlen(kFooter))) / 2;
  wdisplay_str(win, kMaskRows - 2, footer, attr, kFooter);
  // Leaves the window in the default attribute for the field display.
  wsetattr(win, kAttrDklDefault);
}

int edit_function_values(WINDOW* parent, int attr, ActionRec& rec, int event) {
  int typ = rec.typ;
  // For an invalid type no mask is opened and 0 is returned.
  if (typ < 0 || typ >= kFuncCount) return 0;
  ensure_tab();
  auto mask = std::make_unique<FuncMaskRec>();
  fill_function_mask(*mask, rec, event);
  WINDOW* win = newwin(kMaskRows, kMaskCols, kMaskRow, kMaskCol);
  // If the window can't be made, 0 is returned and rec is untouched.
  if (win == nullptr) return 0;
  winitscrio(win);
  mcls();
  draw_func_frame(win, rec, event, attr);

  const FieldDef* table = FuncTabArr[typ];
  int count = mask_field_count(typ);
  // cur is the number of the field being edited; taken stays 0 unless the mask is saved.
  int cur = 0;
  int taken = 0;
  for (;;) {
    show_rec(win, mask->bytes, table, attr_dkl);
    wshow(win);
    // edit_field edits field cur and returns the key that ended the edit.
    int key = edit_field(win, mask->bytes, table, cur);
    const MaskFieldRow* r = mask_field_row(typ, cur);
    bool enter = key == scrkey::kReturn;
    // The help key shows the current field's help, and Enter on an attachment or syslog field
    // opens its list. Any other key on a visible field runs its check and shows a failure, without
    // stopping the move to another field.
    if (key == scrkey::kHelp) {
      show_event_hlp_txt(win, rec, event, cur);
    } else if (enter && r->role == MaskRole::kAttach) {
      fill_attach_rec(win, *mask, cur);
    } else if (enter && r->role == MaskRole::kSyslog) {
      fill_syslog_level(*mask, syslog_level_box(win));
    } else if (r->role != MaskRole::kHidden) {
      FieldCheck c = func_value_check(*mask, typ, cur);
      if (c.result != CheckResult::kOk) show_event_value_error(win, c);
    }
    // Enter on the repeat type opens the repeat list, except for the scheduler event.
    if (enter && r->role == MaskRole::kRepType && event != kSchedulerEvent) {
      fill_rep_time(*mask, typ, rep_time_box(win));
    }
    // F10, Escape, and Enter on the last field all try to save and then close the editor; the mask
    // is kept only if save_function_values accepts it.
    if (key == scrkey::kF10 || key == scrkey::kEscape || (enter && cur == count - 1)) {
      taken = save_function_values(*mask, rec, event);
      trace("edit_function_values: taken %d timing %s\n", taken, rec.timing);
      break;
    }
    // steuerung moves cur according to the key; a return of 0 closes the editor without saving.
    if (steuerung(&cur, key, count) == 0) break;
  }
  // The window is removed and the parent redrawn.
  delwin(win);
  touchwin(parent);
  wshow(parent);
  return taken;
}

// ---- Job list changes ----------------------------------------------------------------

bool add_event_function(WINDOW* parent, int event, const ActionRec& rec) {
  char job[kJobSize];
  // build_func_string turns the record into one job string; a failure means some value can't be
  // written into a job.
  if (!build_func_string(rec, job)) {
    show_box(parent, tr(kNotWritable));
    return false;
  }
  // append_event_job refuses when the event's job list is full.
  if (!append_event_job(event, job)) {
    char text[512];
    std::snprintf(text, sizeof text, tr(kNotAdded), kMaxJobs, static_cast<int>(kJobListMax));
    show_box(parent, text);
    return false;
  }
  return true;
}

// position is the job number, not the menu line.
bool del_event_function(WINDOW* /*parent*/, int position, int event) { return delete_event_job(event, position); }

bool replace_event_function(WINDOW* parent, int position, int event, const ActionRec& rec) {
  char job[kJobSize];
  if (!build_func_string(rec, job)) {
    show_box(parent, tr(kNotWritable));
    return false;
  }
  // replace_event_job refuses when the changed job would make the list longer than kJobListMax
  // characters.
  if (!replace_event_job(event, position, job)) {
    char text[512];
    std::snprintf(text, sizeof text, tr(kNotChanged), static_cast<int>(kJobListMax));
    show_box(parent, text);
    return false;
  }
  return true;
}

// ---- Menus -----------------------------------------------------------------------------

int event_of_menu_line(int line, bool g_series) {
  // line is the 1-based menu line. Without the g-series the bypass event is not listed, so lines
  // from its place onward map to the next event up.
  if (line < 1) return -1;
  int event = line - 1;
  if (!g_series && event >= kBypassEvent) ++event;
  // Lines past the events, such as the blank and exit lines, give -1.
  return event < kEventCount ? event : -1;
}

int do_new_event_menu(WINDOW* parent, int count, int row, int col, int width) {
  std::string items;
  int listed = 0;
  // The bypass event is left out unless g_series is set; listed counts the events shown.
  for (int e = 0; e < count && e < kEventCount; ++e) {
    if (e == kBypassEvent && !g_settings.g_series) continue;
    items += menu_item(event_name(e), kEventNameMax);
    items += '|';
    ++listed;
  }
  // A blank item and Exit Menu close the list, so it holds listed + 2 items.
  items += " |";
  items += tr(kExitMenu);
  return run_menu(parent, row, col, width, kEventMenuHeight, g_attr, tr(kEventMenuTitle), items, listed + 2,
                  kHelpKindEvents);
}

int do_event_function_menu(WINDOW* parent, int event, int count, int row, int col, int width, int delete_mode) {
  std::string items;
  char line[kJobSize];
  // One line per job of ActEvent, formatted and cut to kJobLineMax bytes.
  for (int i = 0; i < count && i < ActEvent.count; ++i) {
    format_job_line(*ActEvent.rec[i], line, sizeof line);
    items += menu_item(line, kJobLineMax);
    items += '|';
  }
  items += " |";
  int item_count = count + 2;
  if (!delete_mode) {
    items += tr(kAddJob);
    items += '|';
    items += tr(kDelJob);
    items += '|';
    item_count += 2;
  }
  items += tr(kExitMenu);
  // In delete mode the title is the delete text and the menu uses kDeleteAttr.
  std::string title = delete_mode ? std::string(tr(kDelJob)) : menu_item(event_name(event), kTitleMax);
  return run_menu(parent, row, col, width, kJobMenuHeight, delete_mode ? kDeleteAttr : g_attr, title.c_str(),
                  items, item_count, delete_mode ? kHelpKindDelete : kHelpKindJobs);
}

namespace {

// The function list of "Add Job to List"; the chosen function type or -1.
int choose_new_function(WINDOW* parent) {
  ensure_function_list();
  // With no functions there is nothing to add.
  if (DbFuncList.count == 0) return -1;
  std::string items;
  for (int t = 0; t < DbFuncList.count; ++t) {
    items += menu_item(DbFuncList.func[t].short_desc, kFuncLineMax);
    items += '|';
  }
  items += " |";
  items += tr(kExitMenu);
  char chosen[kChosenTextMax] = {};
  // The scrolling form is used whatever the number of functions.
  int r = DoScrollMenuExt(parent, kEventMenuRow, kEventMenuCol, kEventMenuWidth, kAddMenuHeight, g_attr, attr_hell,
                          chosen, tr(kAddJob), items.c_str(), "|", kFrameStyle, kAlignCentred, kHelpKindAdd);
  // Returns the 0-based function type; the blank and exit lines give -1.
  return r >= 1 && r <= DbFuncList.count ? r - 1 : -1;
}

}  // namespace

void edit_event_functions(WINDOW* parent, int attr, int event) {
  XASSERT(event >= 0 && event < kEventCount, kSrc, "edit_event_functions");
  // g_attr follows the attr passed here, for the boxes of this editor.
  g_attr = attr;
  for (;;) {
    // Called before the job list is parsed again, on each pass of the loop.
    tail_shutdown_function(event);
    // parse_joblist refills ActEvent from the event's job list, and the menu is rebuilt from it
    // after each change.
    int count = parse_joblist(event);
    int line = do_event_function_menu(parent, event, count, kEventMenuRow, kEventMenuCol, kEventMenuWidth, 0);
    trace("edit_event_functions: event %d jobs %d line %d\n", event, count, line);
    if (line <= 0) break;
    if (line <= count) {
      // The job is edited on a copy; ActEvent changes only through replace_event_function, which
      // uses the job's own number.
      auto rec = std::make_unique<ActionRec>(*ActEvent.rec[line - 1]);
      if (edit_function_values(parent, attr, *rec, event)) replace_event_function(parent, rec->job_no, event, *rec);
      continue;
    }
    if (line == count + 1) continue;  // the blank line
    // Add: pick a function, set up a new record for it, edit it and append it if it was saved. A
    // cancelled choice or a failed setup leaves the editor.
    if (line == count + 2) {
      int typ = choose_new_function(parent);
      if (typ < 0) break;
      auto rec = std::make_unique<ActionRec>();
      if (!init_action_record(*rec, typ, event)) break;
      if (edit_function_values(parent, attr, *rec, event)) add_event_function(parent, event, *rec);
      continue;
    }
    // Delete: a second menu of the same jobs opens, and any line there that is not a job leaves
    // the editor.
    if (line == count + 3) {
      int del = do_event_function_menu(parent, event, count, kEventMenuRow, kEventMenuCol, kEventMenuWidth, 1);
      if (del < 1 || del > count) break;
      del_event_function(parent, ActEvent.rec[del - 1]->job_no, event);
      continue;
    }
    break;  // "Exit Menu"
  }
  // ActEvent is cleared on leaving.
  ActEvent.clear();
}

int edit_new_event_cfg(WINDOW* parent, const char* filename, int attr, const EventEditorSettings& settings) {
  // The settings are copied for trace and for the g-series choice of the event menu.
  g_settings = settings;
  g_attr = attr;
  // A null model is compared and shown as an empty name.
  const char* model = settings.model != nullptr ? settings.model : "";
  set_event_language(settings.language);
  ensure_tab();
  // Menus opened with a help kind get their help from get_menu_help.
  set_menu_help(&get_menu_help);
  trace("edit_new_event_cfg: %s model %s g-series %d\n", filename != nullptr ? filename : "", model,
        settings.g_series ? 1 : 0);

  // The event strings are refilled only when the first kModelCompare characters of the model
  // differ from those they were filled for.
  if (std::strncmp(model, event_strings_model(), kModelCompare) != 0) {
    set_event_strings_model(model);
    fill_event_strings();
  }
  int count = EventStrings.nCount;
  // With fewer event strings than events, only a message is shown, the background is redrawn and 0
  // is returned.
  if (count < kEventCount) {
    char text[512];
    std::snprintf(text, sizeof text, tr(kNoEvents), model);
    show_box(parent, text);
    draw_edit_background(parent, attr);
    return 0;
  }
  // Number of listed events; the bypass event is shown only with g_series. The blank line follows
  // at listed + 1 and Exit Menu at listed + 2.
  int listed = settings.g_series ? kEventCount : kEventCount - 1;
  for (;;) {
    int line = do_new_event_menu(parent, count, kEventMenuRow, kEventMenuCol, kEventMenuWidth);
    if (line <= 0 || line == listed + 2) break;
    if (line == listed + 1) continue;  // the blank line
    int event = event_of_menu_line(line, settings.g_series);
    // A line that maps to no event leaves the editor.
    if (event < 0) break;
    edit_event_functions(parent, attr, event);
  }
  // Returns 1 once the event menu is left.
  return 1;
}
