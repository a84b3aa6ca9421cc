// UPS model probing of pelconf: reading the model code out of a UPS reply,
// matching it against the tool's model list (with the display type table of
// the codes UPSs report), one probe pass over the serial ports, and its
// dialogs (checking box, found window, not-found menu).
//
// The tool's model list is reached through a ModelList view (entries up to
// the one named "LAST"); the tool registers it, and what a confirmed model
// changes in its masks, with set_probe_hooks. Traces go through
// set_probe_trace (unixtools/portprobe.h).
//
// Texts are pairs (English, Japanese) chosen by `language`; the EUC build
// shows the Japanese member in EUC-JP.
#pragma once

#include "screen/xcurses.h"
#include "unixtools/portprobe.h"

#include <cstddef>

inline constexpr int kProbeNotModelReply = -13;     // prepare_string: no "%M" in front
inline constexpr std::size_t kModelNameMax = 32;    // bytes of a model name, zero byte included
inline constexpr char kModelListEnd[] = "LAST";     // name of the model list terminator
inline constexpr char kOemCodePrefix[] = "K-PWR";   // codes looked up in DispTypeArr
inline constexpr int kCheckBoxHoldMs = 1000;        // the checking box stays this long

// show_probe_win results.
inline constexpr int kProbeAgain = 1;      // the user asks for another pass
inline constexpr int kProbeManual = 2;     // manual setting chosen (or the menu left)
inline constexpr int kProbeApplied = 3;    // a model was found, confirmed and applied
inline constexpr int kProbeRefused = 4;    // a found model was refused with Escape

// Display type table: the code a UPS reports, and the model name as the
// model database spells it. Ended by ("LAST", "LAST").
struct DispType {
  const char* code;
  const char* name;
};
inline constexpr std::size_t kDispTypeRows = 40;
extern const DispType DispTypeArr[kDispTypeRows + 1];

// A view of a model list: the name of entry i, from 0 up to the entry whose
// name is "LAST".
struct ModelList {
  const void* entries = nullptr;
  const char* (*name_at)(const void* entries, std::size_t i) = nullptr;
};
// A list of records that carry their name in `ups_name` (the tool's
// UpsTypeArr).
template <class Entry>
ModelList model_list_of(const Entry* list) {
  return {list, [](const void* e, std::size_t i) -> const char* { return static_cast<const Entry*>(e)[i].ups_name; }};
}
// A list of plain names.
ModelList model_list_of(const char* const* names);

// What a confirmed probe changes in the tool; every member may be null.
struct ProbeHooks {
  ModelList models;                                           // the tool's model list
  void (*fill_port)(const char* model, const char* device) = nullptr;  // device field with the model's serial settings
  void (*fill_ups_rec)(const char* model) = nullptr;          // model fields from the list entry
  void (*set_event_defaults)(const char* model) = nullptr;    // event defaults; clears the editor's function count
  const char* (*get_act_ups)() = nullptr;                     // the model field, for the trace
};
void set_probe_hooks(const ProbeHooks& hooks);

// The model code of a reply into code[size] (cut to fit): the characters
// after "%M" up to the first carriage return or blank, or the end. 1, or
// -13 (code empty) when the reply does not begin with "%M".
int prepare_string(char* code, std::size_t size, const char* reply);

// The first model of the list whose name contains the code (a "K-PWR" code
// is first turned into its model name by get_model_string). Copies that
// name into found[size] and returns found; null without a match, when the
// name does not fit, or for an empty code (which names no model). The form
// without a list uses the one registered with set_probe_hooks.
char* check_model_list(char* found, std::size_t size, const char* code, ModelList list);
char* check_model_list(char* found, std::size_t size, const char* code);

// The model name of the first DispTypeArr row whose code contains `code`,
// or the code itself (cut to size - 1; also when the name does not fit or
// the code is empty). Returns dst.
char* get_model_string(char* dst, std::size_t size, const char* code);

// One pass over the port list, without display: the first port whose reply
// yields a code that matches a model of `list` wins; later ports are not
// tried. `before_port` (may be null) is called with each port's device name
// before it is probed. 1 with `found` filled, or 0.
struct ProbeFound {
  int port = -1;                    // index in `ports`
  char device[kDeviceNameMax] = ""; // the port's device name
  char code[kReplyMax + 1] = "";    // the code the UPS reported
  char model[kModelNameMax] = "";   // the matching model list entry
};
int probe_pass(ProbeFound& found, const ProbeSettings& settings, ModelList list,
               void (*before_port)(const char* device, void* context), void* context);

// The dialogs. draw_box_nowait: a message box like draw_box (lines + 2 rows,
// 71 columns at row 9, column 4, lines centred) shown for hold_ms, then
// removed. draw_found_frame: the found window with the model's display name
// and the device; returns 13 for Enter (carriage return or line feed) or 27
// for Escape, other keys are ignored. draw_notfound_menu: what DoMenu
// returns (1 probe again, 2 manual, -1 Escape, 0 no menu).
int draw_box_nowait(WINDOW* parent, const char* text, const char* separator, int frame_attr, int text_attr,
                    int hold_ms);
int draw_found_frame(WINDOW* win, const char* display_name, const char* device, int attr);
int draw_notfound_menu(WINDOW* win, int attr);

// One probe pass with its dialogs over the ports of
// probe_settings_from_environment(), each port announced by the checking
// box for kCheckBoxHoldMs. Returns kProbeApplied, kProbeRefused, kProbeAgain
// or kProbeManual (also when the not-found menu is left with Escape or
// cannot be shown). `filename` and `msgfile` are only traced. The second
// form takes the ports' settings and the checking box's time from the caller.
int show_probe_win(WINDOW* win, const char* filename, int attr, const char* msgfile);
int show_probe_win(WINDOW* win, const char* filename, int attr, const char* msgfile,
                   const ProbeSettings& settings, int hold_ms);
