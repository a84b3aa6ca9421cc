// UPS model probing of pelconf (see upsprobe.h).
#include "setup/upsprobe.h"

#include "screen/keys.h"
#include "screen/screen.h"
#include "screen/textcell.h"
#include "screen/xdscrio.h"
#include "tovalu/xassert.h"
#include "tovalu/xbounded.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// get_model_string searches these rows in order and takes the first row whose code contains the
// given code. A code shorter than a row therefore matches the first row that holds it: "K-PWR"
// alone is in every row and yields "KORU 1000". The ("LAST", "LAST") row ends the search, and
// kDispTypeRows counts the rows before it.
const DispType DispTypeArr[kDispTypeRows + 1] = {
    {"K-PWR1000 ", "KORU 1000"},
    {"K-PWRG3000", "KORU G 3000"},
    {"K-PWRABC ", "ABC"},
    {"K-PWRSL   ", "Short Line"},
    {"K-PWRM0000", "Model 0000"},
    {"K-PWRM0001", "Model 0001"},
    {"K-PWRM0002 ", "Model 0002"},
    {"K-PWRM0003", "Model 0003"},
    {"K-PWRM0004", "Model 0004"},
    {"K-PWRM0005 ", "Model 0005"},
    {"K-PWRM0006", "Model 0006"},
    {"K-PWRM0007", "Model 0007"},
    {"K-PWRM0008", "Model 0008"},
    {"K-PWRM0009 ", "Model 0009"},
    {"K-PWRM0010", "Model 0010"},
    {"K-PWRM0011", "Model 0011"},
    {"K-PWRM0012", "Model 0012"},
    {"K-PWRM0013 ", "Model 0013"},
    {"K-PWRM0014", "Model 0014"},
    {"K-PWRM0015", "Model 0015"},
    {"K-PWRM0016", "Model 0016"},
    {"K-PWRM0017 ", "Model 0017"},
    {"K-PWRM0018", "Model 0018"},
    {"K-PWRM0019", "Model 0019"},
    {"K-PWRM0020", "Model 0020"},
    {"K-PWRM0021 ", "Model 0021"},
    {"K-PWRM0022", "Model 0022"},
    {"K-PWRM0023", "Model 0023"},
    {"K-PWRM0024", "Model 0024"},
    {"K-PWRM0025 ", "Model 0025"},
    {"K-PWRM0026", "Model 0026"},
    {"K-PWRM0027", "Model 0027"},
    {"K-PWRM0028", "Model 0028"},
    {"K-PWRM0029 ", "Model 0029"},
    {"K-PWRM0030", "Model 0030"},
    {"K-PWRM0031", "Model 0031"},
    {"K-PWRM0032", "Model 0032"},
    {"K-PWRM0033 ", "Model 0033"},
    {"K-PWRM0034", "Model 0034"},
    {"K-PWRM0035", "Model 0035"},
    {"LAST", "LAST"},
};

namespace {

constexpr char kSource[] = "upsprobe.cpp";
constexpr char kAssertFile[] = "setup/upsprobe";
// Levels passed to probe_trace: entries and the model lookups trace at 5, port replies and the
// found-window steps at 8.
constexpr int kTraceEntry = 5;
constexpr int kTraceDetail = 8;
// A model reply must begin with these two characters; prepare_string compares the reply's first
// two bytes with them and drops them.
constexpr char kReplyTag[] = "%M";
constexpr char kSeparator[] = "|";
constexpr std::size_t kMenuTextMax = 1024;  // bytes of the not-found menu's title or items

// Layout of the dialogs.
constexpr int kBoxRow = 9;
constexpr int kBoxCol = 4;
constexpr int kBoxWidth = 71;
constexpr int kBoxCentreCol = 35;
constexpr int kFoundRow = 9;
constexpr int kFoundCol = 3;
// For example, a 24 × 80 caller window gives an 11 × 74 found window at row 9, column 3.
constexpr int kFoundLessRows = 13;     // the found window is this much lower than the caller's
constexpr int kFoundLessCols = 6;      // ... and this much narrower
constexpr int kFoundLabelCol = 5;
constexpr int kFoundValueMargin = 5;   // values end this many columns before the right edge
constexpr int kFoundCancelFromRight = 18;
constexpr int kMenuRow = 9;
constexpr int kMenuCol = 2;
// The not-found menu is as wide as the caller's window less 5 columns.
constexpr int kMenuLessCols = 5;
constexpr int kFrameStyleSingle = 1;

// tr passes the Japanese member through textcell::local_text, so one table serves both builds.
struct TextPair {
  const char* english;
  const char* japanese;  // UTF-8 in the source
};

constexpr TextPair kCheckingSuffix = {":The port is being checked....", ":ポートをチェックしています...."};
constexpr TextPair kFoundText = {
    "The following UPS models and the communication ports were detected.| Is this configuration OK ?",
    "次のUPS型式と通信ポートが検出されました。| この設定でよろしいですか？"};
constexpr TextPair kUpsTypeLabel = {"UPS Type:", "UPS型式:"};
constexpr TextPair kComportLabel = {"Comport:", "通信ポート:"};
constexpr TextPair kEnterOk = {"<ENTER>=OK", "<ENTER>=OK"};
constexpr TextPair kEscCancel = {"<ESC>=CANCEL", "<ESC>=取消"};
constexpr TextPair kNotFoundTitle = {
    "Voltrana was not able to be detected from the communication port.| Please select one from the following "
    "options.",
    "通信ポートからUPSを検出できませんでした。| 次の中から選択してください。"};
constexpr TextPair kNotFoundAgain = {"Automatic detection of the UPS model is executed again",
                                     "UPS型式の自動検出を再実行する"};
constexpr TextPair kNotFoundManual = {"The UPS model and the communication port are set manually",
                                      "手動でUPS型式と通信ポートを設定する"};

// Every member starts null. Until set_probe_hooks registers a model list, check_model_list without
// a list returns null at once, so show_probe_win always ends in the not-found menu.
ProbeHooks g_hooks;

// The member of the current language, in this build's character set.
const char* tr(const TextPair& pair) { return language == 1 ? textcell::local_text(pair.japanese) : pair.english; }

void trace_enter(const char* function) { probe_trace(kTraceEntry, "%s: %s %s\n", kSource, function, "enter"); }

// Reads entry i of a plain array of names. model_list_of pairs it with the array, and a null entry
// or "LAST" ends the walk in check_model_list.
const char* name_of_plain(const void* entries, std::size_t i) { return static_cast<const char* const*>(entries)[i]; }

// Sizes below 3 rows or columns can't hold a frame around one row of text and give null.
// draw_box_nowait with no lines, and draw_found_frame on a caller under 16 rows, stop here.
WINDOW* open_dialog(int height, int width, int row, int col) {
  if (height < 3 || width < 3) return nullptr;
  WINDOW* win = newwin(height, width, row, col);
  if (win == nullptr) return nullptr;
  winitscrio(win);
  c_disab();
  return win;
}

// Touches the whole parent so that its refresh redraws what a removed dialog covered; a null
// parent is skipped.
void refresh_parent(WINDOW* parent) {
  if (parent == nullptr) return;
  touchwin(parent);
  wrefresh(parent);
}

// Lines of a "|"-separated text; with `drop_blank` the blank that follows
// each "|" is left out.
std::vector<std::string> text_lines(const char* text, const char* separator, bool drop_blank) {
  std::vector<std::string> lines;
  std::string_view rest(text != nullptr ? text : "");
  std::string_view sep(separator != nullptr && separator[0] != '\0' ? separator : kSeparator);
  // Example: "A| B||C" with drop_blank gives "A", "B", "C". The empty piece between "||" is
  // dropped, and only pieces after a separator lose one leading blank. A null text gives no lines;
  // a null or empty separator falls back to "|".
  for (bool first = true;; first = false) {
    std::size_t at = rest.find(sep);
    std::string_view line = rest.substr(0, at);
    if (!first && drop_blank && !line.empty() && line.front() == ' ') line.remove_prefix(1);
    if (!line.empty()) lines.emplace_back(line);
    if (at == std::string_view::npos) break;
    rest.remove_prefix(at + sep.size());
  }
  return lines;
}

// The part of `text` that fits into `cols` columns.
std::string fitted(std::string_view text, int cols) {
  // The byte length comes from textcell::fit_columns; a negative column count is treated as 0 and
  // gives an empty string.
  return std::string(text.substr(0, textcell::fit_columns(text, std::max(cols, 0))));
}

// probe_pass hands this through its void* context to show_checking_box: the window to redraw after
// each box, the box attributes and how long the box stays.
struct CheckingBox {
  WINDOW* parent;
  int attr;
  int hold_ms;
};

// Example: device "/dev/ttyS0" shows "/dev/ttyS0:The port is being checked....". draw_box_nowait
// returns only after hold_ms, so the box is gone before the port is probed.
void show_checking_box(const char* device, void* context) {
  const CheckingBox* box = static_cast<const CheckingBox*>(context);
  std::string text = std::string(device) + tr(kCheckingSuffix);
  draw_box_nowait(box->parent, text.c_str(), kSeparator, box->attr, box->attr, box->hold_ms);
}

}  // namespace

ModelList model_list_of(const char* const* names) { return {names, name_of_plain}; }

void set_probe_hooks(const ProbeHooks& hooks) { g_hooks = hooks; }

int prepare_string(char* code, std::size_t size, const char* reply) {
  trace_enter("prepare_string");
  XASSERT(reply != nullptr && (code != nullptr || size == 0), kAssertFile, "prepare_string");
  // code is cleared first, so every return leaves it terminated and possibly empty.
  tovalu::copy_bounded(code, size, "");
  std::string_view r(reply);
  if (r.substr(0, 2) != kReplyTag) return kProbeNotModelReply;
  r.remove_prefix(2);
  // Example: "%MK-PWR1000\r" gives "K-PWR1000". A reply of just "%M" gives an empty code yet
  // returns 1, and check_model_list then refuses that code.
  tovalu::copy_bounded(code, size, r.substr(0, r.find_first_of("\r ")));
  return 1;
}

char* get_model_string(char* dst, std::size_t size, const char* code) {
  trace_enter("get_model_string");
  XASSERT(code != nullptr && (dst != nullptr || size == 0), kAssertFile, "get_model_string");
  std::string given(code);  // dst may be the code's own buffer
  // dst receives the code first. It stays the result when no row matches, or when the matching
  // name isn't shorter than size and so leaves no room for its NUL.
  tovalu::copy_bounded(dst, size, given);
  if (given.empty()) return dst;  // contained in every row: names no model
  // Example: "K-PWRM0002" is contained in the row "K-PWRM0002 " and yields "Model 0002".
  // "K-PWRM001" first appears in "K-PWRM0010", so it yields "Model 0010".
  for (std::size_t i = 0; std::strcmp(DispTypeArr[i].code, kModelListEnd) != 0; ++i) {
    if (std::strstr(DispTypeArr[i].code, given.c_str()) == nullptr) continue;
    probe_trace(kTraceDetail, "get_model_string:%d|%s|%s|\n", static_cast<int>(i), DispTypeArr[i].code,
                DispTypeArr[i].name);
    if (std::strlen(DispTypeArr[i].name) < size) tovalu::copy_bounded(dst, size, DispTypeArr[i].name);
    break;
  }
  return dst;
}

char* check_model_list(char* found, std::size_t size, const char* code, ModelList list) {
  trace_enter("check_model_list");
  XASSERT(code != nullptr && (found != nullptr || size == 0), kAssertFile, "check_model_list");
  if (list.entries == nullptr || list.name_at == nullptr) return nullptr;
  probe_trace(kTraceEntry, "probe_str=%s\n", code);
  // oem is 0 when the code starts with "K-PWR". Such a code is first turned into a display name:
  // "K-PWRG3000" becomes "KORU G 3000", and the list is then searched for that name. Other codes
  // are searched as reported.
  int oem = std::strncmp(code, kOemCodePrefix, std::strlen(kOemCodePrefix));
  probe_trace(kTraceEntry, "strncmp(probe_str,K-PWR,5)=%d\n", oem);
  // The buffer is sized like a reply, so get_model_string can hold a whole code when no row
  // matches.
  char looked_up[kReplyMax + 1];
  const char* needle = code;
  if (oem == 0) {
    needle = get_model_string(looked_up, sizeof looked_up, code);
    probe_trace(kTraceEntry, "tmpmodel=%s\n", needle);
  }
  // An empty code would be "contained" in the first model's name and name
  // a UPS that never reported itself.
  if (needle[0] == '\0') return nullptr;
  // Names are tried in order, and the first one that contains the needle decides. If that name is
  // too long for found, the result is null and later names are not tried.
  for (std::size_t i = 0;; ++i) {
    const char* name = list.name_at(list.entries, i);
    if (name == nullptr || std::strcmp(name, kModelListEnd) == 0) return nullptr;
    if (std::strstr(name, needle) == nullptr) continue;
    probe_trace(kTraceEntry, "UpsTypeArr[i].ups_name=%s\n", name);
    if (std::strlen(name) >= size) return nullptr;
    tovalu::copy_bounded(found, size, name);
    return found;
  }
}

char* check_model_list(char* found, std::size_t size, const char* code) {
  return check_model_list(found, size, code, g_hooks.models);
}

int probe_pass(ProbeFound& found, const ProbeSettings& settings, ModelList list,
               void (*before_port)(const char* device, void* context), void* context) {
  trace_enter("probe_pass");
  // found is reset first, so a pass without a match leaves port at -1 and its texts empty.
  found = ProbeFound{};
  for (int i = 0; ports[i] != nullptr; ++i) {
    // ports names devices relative to settings.dev_dir. A port is skipped when probe_port fails,
    // when the reply is no "%M" reply, or when no list name matches.
    std::string device = settings.dev_dir + ports[i];
    if (before_port != nullptr) before_port(device.c_str(), context);
    char reply[kReplyMax + 1];
    int status = probe_port(reply, sizeof reply, ports[i], kProbeCommand, settings);
    probe_trace(kTraceDetail, "show_probe_win: port[%d] returned %s\n", i, reply);
    if (status != kProbeOk) continue;
    char code[kReplyMax + 1];
    if (prepare_string(code, sizeof code, reply) != 1) continue;
    probe_trace(kTraceDetail, "show_probe_win: prepared %s\n", code);
    char model[kModelNameMax];
    if (check_model_list(model, sizeof model, code, list) == nullptr) continue;
    probe_trace(kTraceDetail, "show_probe_win: got db_model %s\n", model);
    found.port = i;
    tovalu::copy_bounded(found.device, device);
    tovalu::copy_bounded(found.code, code);
    tovalu::copy_bounded(found.model, model);
    return 1;
  }
  return 0;
}

// The box has count + 2 rows, one per line inside the frame. Lines are cut to 69 columns and
// centred on column 35: a 20-column line starts at column 25, and one of 68 or 69 columns at
// column 1. Returns 0 when the window can't be made, which includes a text with no lines.
int draw_box_nowait(WINDOW* parent, const char* text, const char* separator, int frame_attr, int text_attr,
                    int hold_ms) {
  trace_enter("draw_box_nowait");
  std::vector<std::string> lines = text_lines(text, separator, false);
  int count = static_cast<int>(lines.size());
  WindowOwner box(open_dialog(count + 2, kBoxWidth, kBoxRow, kBoxCol));
  if (box.get() == nullptr) return 0;
  wffill_full_area(box.get(), ' ', frame_attr);
  wfdraw_frame(box.get(), frame_attr, kFrameStyleSingle);
  for (int i = 0; i < count; ++i) {
    std::string shown = fitted(lines[i], kBoxWidth - 2);
    int start = std::max(kBoxCentreCol - textcell::text_width(shown) / 2, 1);
    wdisplay_str(box.get(), i + 1, start, text_attr, shown.c_str());
  }
  wrefresh(box.get());
  if (hold_ms > 0) napms(hold_ms);
  // The box is removed before the parent is touched and refreshed, so the parent's content shows
  // again where the box stood.
  box.reset();
  refresh_parent(parent);
  return 1;
}

int draw_found_frame(WINDOW* win, const char* display_name, const char* device, int attr) {
  trace_enter("draw_found_frame");
  int height = (win != nullptr ? getmaxy(win) : LINES) - kFoundLessRows;
  int width = (win != nullptr ? getmaxx(win) : COLS) - kFoundLessCols;
  WindowOwner frame(open_dialog(height, width, kFoundRow, kFoundCol));
  // When the window can't be made, this returns Escape, so a caller too small for it counts as a
  // refusal.
  if (frame.get() == nullptr) return scrkey::kEscape;
  WINDOW* w = frame.get();
  wffill_full_area(w, ' ', attr);
  wfdraw_frame(w, attr, kFrameStyleSingle);

  std::vector<std::string> lines = text_lines(tr(kFoundText), kSeparator, true);
  int row = 1;
  for (const std::string& line : lines) {
    std::string shown = fitted(line, width - 2);
    wdisplay_str(w, row++, std::max((width - textcell::text_width(shown)) / 2, 1), attr, shown.c_str());
  }
  row += 1;
  struct Pair {
    const TextPair& label;
    const char* value;
  };
  for (const Pair& p : {Pair{kUpsTypeLabel, display_name}, Pair{kComportLabel, device}}) {
    const char* label = tr(p.label);
    wdisplay_str(w, row, kFoundLabelCol, attr, label);
    int first_free = kFoundLabelCol + textcell::text_width(label) + 1;
    // The value is cut to the space from one column past its label to the margin. It is then
    // right-aligned to end 5 columns before the right edge.
    std::string value = fitted(p.value != nullptr ? p.value : "", width - kFoundValueMargin - first_free);
    wdisplay_str(w, row, width - textcell::text_width(value) - kFoundValueMargin, attr, value.c_str());
    ++row;
  }
  wsetattr(w, attr);
  // A tee-ended rule on the third-last row separates the key hints, which sit on the second-last
  // row inside the frame.
  mvwaddch(w, height - 3, 0, ACS_LTEE);
  mvwhline(w, height - 3, 1, ACS_HLINE, width - 2);
  mvwaddch(w, height - 3, width - 1, ACS_RTEE);
  wdisplay_str(w, height - 2, kFoundLabelCol, attr, tr(kEnterOk));
  wdisplay_str(w, height - 2, width - kFoundCancelFromRight, attr, tr(kEscCancel));
  wrefresh(w);

  // Only Return, line feed and Escape end the wait; both Enter keys are reported as kReturn.
  for (;;) {
    int key = winkey(w);
    if (key == scrkey::kReturn || key == scrkey::kLineFeed) return scrkey::kReturn;
    if (key == scrkey::kEscape) return scrkey::kEscape;
  }
}

int draw_notfound_menu(WINDOW* win, int attr) {
  trace_enter("draw_notfound_menu");
  char items[kMenuTextMax] = "";
  tovalu::append_bounded(items, tr(kNotFoundAgain));
  tovalu::append_bounded(items, kSeparator);
  tovalu::append_bounded(items, tr(kNotFoundManual));
  int width = (win != nullptr ? getmaxx(win) : COLS) - kMenuLessCols;
  // The items read "again|manual", so DoMenu's item 1 asks for another pass and item 2 for manual
  // setting; its result is passed on unchanged.
  return DoMenu(win, kMenuRow, kMenuCol, width, attr, attr_hell, tr(kNotFoundTitle), items, kSeparator,
                kFrameStyleSingle);
}

int show_probe_win(WINDOW* win, const char* filename, int attr, const char* msgfile,
                   const ProbeSettings& settings, int hold_ms) {
  trace_enter("show_probe_win");
  probe_trace(kTraceEntry, "got message %s\n", msgfile != nullptr ? msgfile : "");
  probe_trace(kTraceEntry, "got path %s\n", filename != nullptr ? filename : "");

  ProbeFound found;
  int result;
  CheckingBox box{win, attr, hold_ms};
  if (probe_pass(found, settings, g_hooks.models, show_checking_box, &box) == 1) {
    char display[kModelNameMax];
    // display is the name of the first DispTypeArr row whose code contains found.code, otherwise
    // the code itself, cut to 31 bytes.
    get_model_string(display, sizeof display, found.code);
    if (draw_found_frame(win, display, found.device, attr) == scrkey::kReturn) {
      // The display name may name the model more exactly than the code did;
      // without a match the first one stays.
      probe_trace(kTraceDetail, "after draw_found_frame check_model_list with |%s|\n", display);
      char again[kModelNameMax];
      if (check_model_list(again, sizeof again, display) != nullptr) tovalu::copy_bounded(found.model, again);
      probe_trace(kTraceDetail, "after draw_found_frame check_model_list get |%s|\n", found.model);
      // The hooks run in this order, each given found.model, and null hooks are skipped. The
      // get_act_ups traces between them show the model field after each step, or "" without that
      // hook.
      auto act_ups = [] { return g_hooks.get_act_ups != nullptr ? g_hooks.get_act_ups() : ""; };
      if (g_hooks.fill_port != nullptr) g_hooks.fill_port(found.model, found.device);
      probe_trace(kTraceDetail, "after draw_found_frame get_act_ups()1=%s|\n", act_ups());
      if (g_hooks.fill_ups_rec != nullptr) g_hooks.fill_ups_rec(found.model);
      probe_trace(kTraceDetail, "after draw_found_frame get_act_ups()2=%s|\n", act_ups());
      if (g_hooks.set_event_defaults != nullptr) g_hooks.set_event_defaults(found.model);
      probe_trace(kTraceDetail, "after draw_found_frame get_act_ups()3=%s|\n", act_ups());
      result = kProbeApplied;
    } else {
      result = kProbeRefused;
    }
  } else {
    // Only kProbeAgain from the menu asks for another pass; manual, Escape (-1) and no menu (0)
    // all give kProbeManual.
    result = draw_notfound_menu(win, attr) == kProbeAgain ? kProbeAgain : kProbeManual;
  }
  // The caller's window is redrawn whatever the outcome.
  refresh_parent(win);
  return result;
}

// Uses the ports' settings from the environment and keeps each checking box for kCheckBoxHoldMs.
int show_probe_win(WINDOW* win, const char* filename, int attr, const char* msgfile) {
  return show_probe_win(win, filename, attr, msgfile, probe_settings_from_environment(), kCheckBoxHoldMs);
}
