// Settings masks of pelconf: the UPS values mask (mask 1), the system values
// mask (mask 2) and the path values mask (mask 4), the records behind them,
// the model list built from the model database, the cable table, the value
// checks with their error box, the help texts, loading ups.cfg, the defaults
// of a new file and writing the masks' keys.
//
// Records: a text field takes its width in bytes (NUL-padded; a value as long
// as the field has no terminator of its own), an integer field a 32-bit
// signed integer at the next multiple of 4, as the mask library lays them
// out. Values are read and written through the mask library (get_field,
// put_field), so a value longer than its field is cut to the field's width
// and never overruns it.
//
// Texts are pairs (English, Japanese) chosen by `language` (screen/xdscrio.h);
// the EUC-JP build holds the Japanese member in EUC-JP, the UTF-8 build in
// UTF-8. Floating-point values are read and written in the "C" numeric form.
//
// Results follow the tool's style: 1 success, 0 failure; nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>

#include "screen/formlogic.h"
#include "screen/xcurses.h"

// ---- Mask numbers, sizes and limits ----------------------------------------------

inline constexpr int kStdMask = 1;     // UPS values
inline constexpr int kCustomMask = 2;  // system values
inline constexpr int kPathMask = 4;    // path values
inline constexpr int kMailMask = 6;    // mail settings (help titles only)

inline constexpr int kUpsListSlots = 500;       // model list slots, terminator included
inline constexpr int kUpsListMax = 499;         // models taken from the database
inline constexpr std::size_t kUpsNameSize = 32; // model name in a list entry, NUL included
inline constexpr std::size_t kNetTypSize = 16;  // network role text, NUL included
inline constexpr std::size_t kPasswordMax = 16; // characters of the password field
inline constexpr int kUpstypNameMax = 255;      // characters of the model database name
inline constexpr char kListEnd[] = "LAST";      // name of the model list terminator and the cable table end
inline constexpr int kCableLast = -1;           // number of the cable table end
inline constexpr std::int16_t kGSeriesCode = static_cast<std::int16_t>(0x805C);

// ---- Records ----------------------------------------------------------------------

struct StdRecord {
  char location[17];       // 0  UpsLocation
  char device[30];         // 1  UpsDevice
  std::int32_t log_rate;   // 2  DataLoggingRate (s)
  std::int32_t log_max;    // 3  LogMaxHours (kB)
  char temp_caution[5];    // 4  TempCaution
  char temp_warning[5];    // 5  TempWarning
  char ups_name[30];       // 6  UpsModel
  char cable[16];          // 7  UpsCable, shown as the cable's name
  std::int32_t ups_power;  // 8  UpsPower (VA)
  std::int32_t ups_load;   // 9  UpsLoad (VA)
  std::int32_t holdtime;   // 10 UpsHoldMins
  std::int32_t recharge;   // 11 UpsRechargeHours
  std::int32_t ups_id;     // UpsID, in no mask
  std::int32_t logging;    // LoggingData: 1 logging on
};

struct CustomRecord {
  char password[16];            // 0 PASSWORD (plain)
  std::int32_t check_rate;      // 1 CheckRate (s)
  char sys_down[4];             // 2 SysDownAllowed
  std::int32_t sys_down_mins;   // 3 SysDownMins
  char ups_down[4];             // 4 UpsDownEnabled
  std::int32_t down_delay;      // 5 UpsDownDelay, in minutes
  char rest_enabled[4];         // 6 UpsRestEnabled
  char uptime_support[4];       // 7 UpTimeSupport
  std::int32_t fixed_down;      // 8 FixedDownTime and GarUpTime
};

struct PathRecord {
  char log_txt[30];      // 0 LogFileTxt
  char log_dat[30];      // 1 DataLoggingName (and LogFileBin)
  char enable[4];        // 2 LoggingData as yes/no
  std::int32_t log_size; // 3 DataLoggingSize (kB)
};

extern StdRecord StdRec;
extern CustomRecord CustomRec;
extern PathRecord PathRec;
extern char NetTyp[kNetTypSize];  // network role, in no mask

inline constexpr int kStdFields = 12;
inline constexpr int kCustomFields = 9;
inline constexpr int kPathFields = 4;
extern FieldDef StdTabArr[kStdFields + 1];
extern FieldDef CustomTabArr[kCustomFields + 1];
extern FieldDef PathTabArr[kPathFields + 1];

// ---- Model list and cable table -------------------------------------------------------

struct UpsTypeEntry {
  char ups_name[kUpsNameSize];
  int cable_type;       // model line position 6
  int type_code;        // position 5, widened with its sign
  int max_load;         // position 7 (VA)
  int act_load;         // position 7 (VA)
  int holdtime;         // position 8 (minutes)
  int recharge;         // position 9 (hours)
};
extern UpsTypeEntry UpsTypeArr[kUpsListSlots];

struct UpsCableEntry {
  const char* name;
  int number;
};
extern const UpsCableEntry UpsCableArr[];

// Builds UpsTypeArr from the database named by upstypname: 1, or 0 when the
// database can't be opened (the list is then only the terminator).
int InitUpsTypeArray();
int get_max_ups_list(const UpsTypeEntry* list);
int get_ups_list_id(const UpsTypeEntry* list, const char* name);
const UpsTypeEntry* get_ups_by_name(const UpsTypeEntry* list, const char* name);
// The selection list: the chosen item number with its name copied into
// name_out[kUpsNameSize], or -1 (Escape, or fewer than two models: 0).
int show_ups_list(WINDOW* win, char* name_out);
int get_upsname(WINDOW* win, char* name_out);
// Cable name of `number` into dst[size] ("LAST" when unknown).
void get_cable_name(char* dst, std::size_t size, int number);
int get_cable_type(const char* name);

// ---- Tables, loading and defaults ------------------------------------------------------

void init_tab();
// Reads `file` into the records (missing keys give their defaults), the mail
// record (setup/mailmask.h) and the event strings. 0 when the file can't be opened.
int init_config_vals(const char* file);
// Defaults of a new configuration; always 1.
int init_new_config_vals();

// ---- Masks -------------------------------------------------------------------------------

void draw_std_frame(WINDOW* win, int attr);
void draw_custom_frame(WINDOW* win, int attr);
void draw_path_frame(WINDOW* win, int attr);
int edit_std_cfg(WINDOW* win, const char* file, int attr);
int edit_custom_cfg(WINDOW* win, const char* file, int attr);
int edit_path_cfg(WINDOW* win, const char* file, int attr);

// ---- Writing -------------------------------------------------------------------------------
// Each opens `file` for writing, sets its keys in chain order and closes it
// (atomic write-back). 1 when every write succeeded.
int save_std_cfg(const char* file);
int save_custom_cfg(const char* file);
int save_path_cfg(const char* file);

// ---- Checks and help ---------------------------------------------------------------------

// 1 when field `field` of mask `mask` holds an acceptable value. Temperature
// fields are reformatted "%2.1f" on the way.
int value_check(int field, int mask);
long get_value_check_min(int field, int mask);
long get_value_check_max(int field, int mask);
void show_value_error(WINDOW* win, int mask, int field);
// The help text of (mask, field) into dst[size].
void get_hlp_txt(char* dst, std::size_t size, int mask, int field);
void show_hlp_txt(WINDOW* win, int mask, int field);
const char* hlp_title(int mask);

// ---- Field setters ---------------------------------------------------------------------

// Device text of model line `index` with its serial settings; no change when
// the database or the line can't be read. win may be null.
void fill_baudrate(WINDOW* win, int index);
// `device` (cut to fit) + ":baud,parity,data,stop" of `model` into field 1.
void fill_port(WINDOW* win, const char* model, const char* device);
void fill_ups_rec(WINDOW* win, const UpsTypeEntry* entry);
void fill_custom_rec(WINDOW* win, int answer, int field);
void fill_path_rec(WINDOW* win, int answer, int field);
// Model chosen in the UPS values mask: serial settings, model fields, event
// defaults and the password rule for KORU models.
void apply_chosen_model(WINDOW* win, const char* name);

// Event joblists of the current language for `model`; the event editor's
// function list is built again on its next use.
void set_event_defaults(const char* model);
const char* get_act_ups();
int isKoruGSeries();
int is_shutdown_with_sched(int number);

// ---- Password form ------------------------------------------------------------------------

// Each byte b becomes (160 - b) mod 256 until a result would be 0; the rule
// is its own inverse. dst holds at least size bytes.
void scramble_password(const char* src, char* dst, std::size_t size);
