// Settings masks of pelconf: records, tables, model list, value checks, help,
// loading, defaults and writing. See cfgmask.h.
#include "setup/cfgmask.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "screen/keys.h"
#include "screen/maskelib.h"
#include "screen/screen.h"
#include "screen/xdscrio.h"
#include "setup/eventjobs.h"
#include "setup/install.h"
#include "setup/mailmask.h"
#include "tovalu/xassert.h"
#include "tovalu/xbounded.h"
#include "tovalu/xconfig.h"
#include "upstools/upscfg.h"
#include "upstools/upsdb.h"

// The three records hold the values the masks edit in place: the loaders fill them, the edit
// functions change them through their field tables, and the save functions write them back to the
// profile.
StdRecord StdRec;
CustomRecord CustomRec;
PathRecord PathRec;
char NetTyp[kNetTypSize];
// Each table has one slot more than its field count; init_tab puts the kFieldTableEnd marker in
// that slot.
FieldDef StdTabArr[kStdFields + 1];
FieldDef CustomTabArr[kCustomFields + 1];
FieldDef PathTabArr[kPathFields + 1];
// InitUpsTypeArray fills these slots from the model database. The entry after the last model
// carries kListEnd as its name, and the list functions count up to that entry.
UpsTypeEntry UpsTypeArr[kUpsListSlots];

// Mask field 7 shows a cable's name, while the profile stores its number. The last row pairs
// kListEnd with kCableLast, which ends the lookups in get_cable_name and get_cable_type.
const UpsCableEntry UpsCableArr[] = {
    {"serial", 0},
    {"Typ 1", 1},
    {"Typ 2", 2},
    {"Typ 3", 3},
    {"Typ 4", 4},
    {"Typ 5", 5},
    {"Typ 6", 6},
    {"Typ 7", 7},
    {"Typ 8", 8},
    {"Typ C", 99},
    {"Typ O", 111},
    {kListEnd, kCableLast},
};

namespace {

constexpr char kSource[] = "setup/cfgmask";
constexpr char kSourceName[] = "cfgmask.cpp";  // as the entry traces name it

// ---- Texts -------------------------------------------------------------------------

struct Pair {
  const char* en;
  const char* ja;
};

// A language value of 1 selects the Japanese text; any other value gives the English one.
const char* tr(const Pair& p) { return language == 1 ? p.ja : p.en; }

// One mask line: the field table entry and its label.
struct FieldRow {
  // This is copied into the mask's field table by init_tab, so the row's place in its array is the
  // field index that the other functions use.
  FieldDef def;
  Pair label;
  // This is where the label is drawn. In the path mask it can differ from the field's own row, so
  // a label there can stand on the line above its field.
  int label_row;
  int label_col;
};

constexpr int kStdLabelCol = 2;
// The order of these rows gives the field numbers 0 to 11 that std_keys, fill_records,
// save_std_cfg and ValueCheckArr refer to.
constexpr FieldRow kStdRows[kStdFields] = {
    {{0, 1, 24, 17}, {"Location            :", "ロケーション        :"}, 1, kStdLabelCol},
    {{0, 2, 24, 30}, {"COM port Options    :", "通信ポート設定      :"}, 2, kStdLabelCol},
    {{2, 3, 24, 5}, {"Write to logfile (s):", "ログ書込み間隔(秒)  :"}, 3, kStdLabelCol},
    {{2, 4, 24, 6}, {"Logfile max. [kB]   :", "ログ最大サイズ[kB]  :"}, 4, kStdLabelCol},
    {{1, 5, 24, 5}, {"Caution Temp ['C]   :", "注意温度['C]        :"}, 5, kStdLabelCol},
    {{1, 6, 24, 5}, {"Warning Temp ['C]   :", "警告温度['C]        :"}, 6, kStdLabelCol},
    {{13, 7, 24, 30}, {"UPS modelname       :", "UPS型式             :"}, 7, kStdLabelCol},
    {{13, 8, 24, 16}, {"UPS cable           :", "UPSケーブル         :"}, 8, kStdLabelCol},
    {{20, 9, 24, 9}, {"UPS max. load (VA)  :", "UPS最大容量(VA)     :"}, 9, kStdLabelCol},
    {{20, 10, 24, 9}, {"UPS act. load (VA)  :", "UPS実負荷(VA)       :"}, 10, kStdLabelCol},
    {{2, 11, 24, 6}, {"UPS maxholdtime  (m):", "バックアップ時間(分):"}, 11, kStdLabelCol},
    {{2, 12, 24, 6}, {"UPS rechargetime (h):", "充電時間(時間)      :"}, 12, kStdLabelCol},
};

constexpr int kCustomLabelCol = 2;
// These are custom fields 0 to 8. For example, field 5 holds the UPS shutdown delay in minutes,
// while the profile stores it in seconds.
constexpr FieldRow kCustomRows[kCustomFields] = {
    {{16, 1, 39, 16}, {"Password                       :", "UPSモニタパスワード                :"}, 1, kCustomLabelCol},
    {{2, 3, 39, 3}, {"Check UPS interval  (s)        :", "UPS監視間隔(秒)                :"}, 3, kCustomLabelCol},
    {{13, 4, 39, 4}, {"Enable shutdown (yes/no)       :", "シャットダウン実行(yes/no)     :"}, 4, kCustomLabelCol},
    {{2, 5, 39, 4}, {"System downtime     (m)        :", "システム停止時間(分)           :"}, 5, kCustomLabelCol},
    {{13, 6, 39, 4}, {"Shutdown UPS (yes/no)          :", "UPS停止(yes/no)                :"}, 6, kCustomLabelCol},
    {{2, 7, 39, 4}, {"UPS shutdown delay  (m)        :", "UPS停止遅延時間(分)            :"}, 7, kCustomLabelCol},
    {{13, 8, 39, 4}, {"Enable UPS restore (yes/no)    :", "UPS自動復帰(yes/no)            :"}, 8, kCustomLabelCol},
    {{13, 9, 39, 4}, {"Enable fixed shutdown (yes/no) :", "時間指定シャットダウン(yes/no) :"}, 9, kCustomLabelCol},
    {{2, 10, 39, 4}, {"Fixed shutdown delay (m)       :", "指定シャットダウン時間(分)     :"}, 10, kCustomLabelCol},
};

// These are path fields 0 to 3: the text log path, the data log path, the logging switch and the
// data log size.
constexpr FieldRow kPathRows[kPathFields] = {
    {{10, 3, 10, 30}, {"Path for textfile:", "テキストログ保存先:"}, 2, 10},
    {{10, 6, 10, 30}, {"Path for datafile:", "データログ保存先:"}, 5, 10},
    {{13, 6, 53, 4}, {"Enable (yes/no):", "保存(yes/no):"}, 5, 50},
    {{2, 8, 53, 6}, {"Logfile max. Size [kB]:", "データ保存サイズ[kB]:"}, 8, 10},
};

// "<" hints beside the selection fields: (row, column).
struct Hint {
  int row;
  int col;
};
// Each pair is a row and a column for the "<" list hint, drawn next to a field whose Enter key
// opens a list or a yes/no box.
constexpr Hint kStdHints[] = {{7, 54}};
constexpr Hint kCustomHints[] = {{4, 45}, {6, 45}, {8, 45}, {9, 45}};
constexpr Hint kPathHints[] = {{6, 58}};
// The %c is filled with kHintMark, which gives "< ENTER for list!".
constexpr Pair kHintText = {"%c ENTER for list!", "%c ENTER でリスト表示"};
constexpr char kHintMark = '<';
constexpr char kFooter[] = "<ESC = Exit>                                    <Shift + '?' = help>";
// The footer starts this many columns left of the window's middle. For a 76-column mask that is
// 76/2 - 34 = column 4.
constexpr int kFooterHalf = 34;

struct MaskGeometry {
  int rows;
  int cols;
  int top;
  int left;
};
// The four values go to newwin in the order lines, columns, top row, left column.
constexpr MaskGeometry kStdGeometry = {16, 76, 6, 2};
constexpr MaskGeometry kCustomGeometry = {14, 76, 7, 2};
constexpr MaskGeometry kPathGeometry = {16, 76, 6, 2};

// ---- Value checks ----------------------------------------------------------------------

struct ValueCheck {
  long min;
  long max;
  int mask;
  int field;
};
// Each row gives the inclusive range for one field of one mask. The row whose mask is -1 ends the
// table. Fields without a row are not range-checked. The save functions use matching Range
// constants, so a value that passes here is also written.
constexpr ValueCheck ValueCheckArr[] = {
    {30, 9999, kStdMask, 2},
    {0, 204800, kStdMask, 3},
    {40, 60, kStdMask, 4},
    {61, 85, kStdMask, 5},
    {1, 100000000, kStdMask, 8},
    {1, 100000000, kStdMask, 9},
    {1, 100000, kStdMask, 10},
    {1, 100000, kStdMask, 11},
    {1, 600, kCustomMask, 1},
    {0, 1000, kCustomMask, 3},
    {0, 99, kCustomMask, 5},
    {0, 1000, kCustomMask, 8},
    {0, 204800, kPathMask, 3},
    {0, 0, -1, -1},
};

// This is a linear search that stops at the -1 row. nullptr means the field has no range.
const ValueCheck* find_check(int field, int mask) {
  for (const ValueCheck& row : ValueCheckArr) {
    if (row.mask == -1) break;
    if (row.mask == mask && row.field == field) return &row;
  }
  return nullptr;
}

// Temperature bounds as real numbers: caution 40.0 .. 60.0, warning 61.0 .. 85.0.
constexpr int kFieldCaution = 4;
constexpr int kFieldWarning = 5;

// ---- Help texts -----------------------------------------------------------------------

struct HlpTxt {
  const char* en;
  const char* ja;
  int mask;
  int field;
};
// The mail mask's rows (mask 6) live with the mail mask (mail_hlp_txt).
constexpr HlpTxt HlpTxtArr[] = {
    {"Enter the UPS Server Name for|configuration or use default",
     "UPSを設置している場所を|入力してください", 1, 0},
    {"Enter COM port and mode settings for UPS|communication e.g. /dev/tty00:2400,n,8,1",
     "UPSと通信するポートと通信条件を|入力してください 例: /dev/tty00:2400,n,8,1", 1, 1},
    {"Enter time interval for write|back PELMAK data to harddisk",
     "UPSのデータをディスクに|書き込む間隔(秒)を入力してください", 1, 2},
    {"Enter the maximum|Logfile Size (Megabytes).", "ログファイルの最大サイズを|入力してください", 1, 3},
    {"Enter the temperature for temperature caution.| ", "温度注意とする温度を入力してください| ", 1, 4},
    {"Enter the temperature for temperature warning.| ", "温度警告とする温度を入力してください| ", 1, 5},
    {"Choose UPS model|from list", "<ENTER>を押して|一覧からUPS型式を選択してください", 1, 6},
    {"", "", 1, 7},
    {"Do not change,|if You choose the UPS model from the list",
     "一覧からUPS型式を選択した場合は|変更しないでください", 1, 8},
    {"Enter the actual load (VA)|of Your UPS, or use default",
     "UPSに接続している負荷(VA)を|入力してください", 1, 9},
    {"Enter the maximum holdtime (min)|at 100% load of Your UPS,|or use defaults.",
     "負荷100%でのUPSの|最大バックアップ時間(分)を|入力してください", 1, 10},
    {"Enter the rechargetime (h) to|100% UPS battery capacity, or use default",
     "バッテリ容量100%までの|充電時間(時間)を入力してください", 1, 11},
    {"Enter Your password for Windows pelview| ",
     "Windowsのモニタから接続するときの|パスワードを入力してください", 2, 0},
    {"Enter the UPS polling rate (s),|or use default", "UPSを監視する間隔(秒)を|入力してください", 2, 1},
    {"Default is enabled.|If disabled, no server shutdown|will be initiated",
     "<ENTER>を押して[yes]/[no]を選択してください。|この設定を無効にするとUPS管理ソフトは|"
     "このコンピュータのシャットダウンを行わなくなり|ロギングとメッセージ送信のみを行います。",
     2, 2},
    {"Enter the time, Your systems|needs for a regular shutdown",
     "このコンピュータのシャットダウンに|必要な時間(分)を入力してください", 2, 3},
    {"Enter YES for a shutdown of|Your UPS after the system has halted",
     "<ENTER>を押して[yes]/[no]を選択してください。|yesにするとシステム停止後に|UPSを停止します", 2, 4},
    {"Time delay of UPS shutdown|after system shutdown|Only for UPS,|supporting this feature",
     "システム停止からUPS停止までの|遅延時間(分)を入力してください|"
     "この機能に対応したUPSのみ有効です", 2, 5},
    {"YES or NO of the UPS output restart when power is restored is set.| ",
     "<ENTER>を押して[yes]/[no]を選択してください。|yesにすると停電の復旧時に|UPSの出力を再開します", 2,
     6},
    {"If enabled shutdown will be initiated|always after fixed minutes on battery",
     "<ENTER>を押して[yes]/[no]を選択してください。|yesにするとバックアップ開始から|"
     "指定時間後に必ずシャットダウンします", 2, 7},
    {"Time to shutdown after m minutes|on battery",
     "バックアップ開始から|シャットダウンまでの時間(分)を|入力してください", 2, 8},
    {"Enter path for the|PELMAK text logfile, or use default",
     "イベントログを保存する|ファイルのパスを入力してください", 4, 0},
    {"Enter path for the|PELMAK data logfile, or use default",
     "データログを保存する|ファイルのパスを入力してください", 4, 1},
    {"Enter YES if data log|should be saved to file",
     "<ENTER>を押して[yes]/[no]を選択してください。|yesにするとデータログを|ファイルに保存します", 4, 2},
    {"Enter maximum size in KB for|PELMAK data logfile, or use default",
     "データログファイルの|最大サイズ(KB)を入力してください", 4, 3},
    {"No help available|on this item", "No help available|on this item", -1, -1},
};

// This is the title of the box that show_value_error opens.
constexpr Pair kValueErrorTitle = {"Value out of range", "入力範囲外"};
constexpr Pair kNoModelText = {"You must select|a valid UPS modelname !", "UPS型式を選択してください！"};
constexpr Pair kUpsListTitle = {" Select UPS modelname ", " UPS 型式 "};
constexpr Pair kAskShutdown = {" enable shutdown ", " シャットダウン実行 "};
constexpr Pair kAskUpsShutdown = {" enable UPS shutdown ", " UPS停止 "};
constexpr Pair kAskFixedShutdown = {" enable fixed shutdown ", " 時間指定シャットダウン "};
constexpr Pair kAskUpsRestore = {" enable UPS restore ", " UPS自動復帰 "};
constexpr Pair kAskLogging = {" enable logging ", " データログ保存 "};

// ---- Defaults and keys -----------------------------------------------------------------

constexpr char kDefLocation[] = "Unknown";
constexpr char kDefDevice[] = "/dev/ttyS0:2400,n,8,1";
constexpr char kDefUpsId[] = "0";
constexpr char kDefLogRate[] = "300";
constexpr char kDefLogMax[] = "200";
constexpr char kDefCaution[] = "50.0";
constexpr char kDefWarning[] = "70.0";
constexpr char kDefModel[] = "Unknown";
constexpr char kDefCable[] = "0";
constexpr char kDefPower[] = "1000";
constexpr char kDefLoad[] = "1000";
constexpr char kDefHold[] = "10";
constexpr char kDefRecharge[] = "10";
constexpr char kDefLogging[] = "1";
constexpr char kDefNetTyp[] = "MASTER";
constexpr char kDefPassword[] = "ZEMO";
constexpr char kDefCheckRate[] = "1";
constexpr char kDefYes[] = "yes";
constexpr char kNo[] = "no";
constexpr char kDefSysDownMins[] = "7";
constexpr char kDefDownDelay[] = "180";
constexpr char kDefFixedDown[] = "1";
constexpr char kDefLogTxt[] = "/usr/ups/upslog.csv";
constexpr char kDefLogDat[] = "/usr/ups/upsdata.csv";
constexpr char kDefLogSize[] = "1000";
constexpr char kLogTxtName[] = "/upslog.csv";
constexpr char kLogDatName[] = "/upsdata.csv";
constexpr std::size_t kLogTxtDirMax = 18;  // directory length that keeps cwd + "/upslog.csv" within 30
constexpr std::size_t kLogDatDirMax = 17;  // ... cwd + "/upsdata.csv"
constexpr char kNewModelForEvents[] = "No UPS model defined";
constexpr char kKoruPrefix[] = "KORU";
constexpr char kNetBroadcastRate[] = "30";
constexpr char kBinSuffix[] = ".dat";
constexpr std::size_t kBinSuffixLen = 4;
constexpr int kSecondsPerMinute = 60;
constexpr int kSchedulerEventNo = 20;
constexpr unsigned char kScrambleBase = 160;
constexpr char kEmptyPassword[] = " ";  // how an empty password is stored

// Written ranges (a value outside is not written; the file keeps its old value).
struct Range {
  long min;
  long max;
  // Both bounds are inclusive. For example, kDownDelayRange holds 0 and 99 but not 100.
  bool holds(long v) const { return v >= min && v <= max; }
};
// These ranges must stay equal to the matching ValueCheckArr rows. Otherwise a value the mask
// accepted would silently not be written.
constexpr Range kLogRateRange = {30, 9999};
constexpr Range kLogMaxRange = {0, 204800};
constexpr Range kLoadRange = {1, 100000000};
constexpr Range kTimeRange = {1, 100000};
constexpr Range kCheckRateRange = {1, 600};
constexpr Range kSysDownRange = {0, 1000};
constexpr Range kDownDelayRange = {0, 99};
constexpr Range kFixedDownRange = {0, 1000};
constexpr Range kLogSizeRange = {0, 204800};

// ---- Small helpers ----------------------------------------------------------------------

// The leading decimal number of a text (blanks and a sign allowed, clamped).
std::int32_t leading_int(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  // This parses optional blanks or tabs, then one optional sign, then digits, and stops at the
  // first other character. "12abc" gives 12, and "" or "abc" gives 0.
  bool negative = false;
  if (*text == '+' || *text == '-') negative = (*text++ == '-');
  long long v = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    v = v * 10 + (*text - '0');
    // The value is held just above INT32_MAX during accumulation, so long digit runs cannot
    // overflow. Negated, that value is exactly INT32_MIN, so "-99999999999" clamps to INT32_MIN
    // and "99999999999" clamps to INT32_MAX.
    if (v > INT32_MAX) v = static_cast<long long>(INT32_MAX) + 1;
  }
  if (negative) v = -v;
  return static_cast<std::int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

// The leading real number of a text in the "C" form (0.0 without one).
double leading_real(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  // std::from_chars does not accept a leading '+', so the sign is skipped by hand.
  if (*text == '+') ++text;
  double v = 0.0;
  const char* end = text + std::strlen(text);
  // Fixed format reads no exponent. When no number can be parsed, from_chars leaves v untouched,
  // so the result stays 0.0.
  std::from_chars(text, end, v, std::chars_format::fixed);
  return v;
}

std::string real_text(double v) {
  char buf[64];
  // The value is formatted with exactly one decimal in the "C" form, so 50 becomes "50.0" and
  // 55.27 becomes "55.3".
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 1);
  return std::string(buf, r.ptr);
}

std::string int_text(long v) { return std::to_string(v); }

std::string field_text(const void* rec, const FieldDef* tab, int n) {
  char out[kFieldTextMax];
  get_field(rec, tab, n, out);
  return out;
}

std::int32_t field_int(const void* rec, const FieldDef* tab, int n) {
  std::int32_t v = 0;
  // This copies the four bytes at the field's place in the record. Using memcpy avoids assuming
  // the field is aligned for an int32.
  std::memcpy(&v, recptr(rec, tab, n), sizeof v);
  return v;
}

void set_field(void* rec, const FieldDef* tab, int n, const char* text) { put_field(rec, tab, n, text); }

void set_field_int(void* rec, const FieldDef* tab, int n, std::int32_t v) {
  std::memcpy(recptr(rec, tab, n), &v, sizeof v);
}

void show(WINDOW* win, const void* rec, const FieldDef* tab, int n) {
  if (win != nullptr) show_field(win, rec, tab, n, attr_dkl);
}

struct MaskRef {
  void* rec;
  const FieldDef* tab;
};
// Only the three masks backed by this file's records resolve. Any other mask, the mail mask
// included, gives nulls, which value_check treats as accepted.
MaskRef mask_ref(int mask) {
  switch (mask) {
    case kStdMask: return {&StdRec, StdTabArr};
    case kCustomMask: return {&CustomRec, CustomTabArr};
    case kPathMask: return {&PathRec, PathTabArr};
    default: return {nullptr, nullptr};
  }
}

// Reads one key of ups.cfg from the open static profile.
std::string read_key(const char* key, const char* def) {
  char buf[kXMaxCfgBuf];
  // The buffer is seeded with the default before the lookup, and the text left in it afterwards is
  // returned.
  tovalu::copy_bounded(buf, def);
  XGetPrivateProfileString(kXTmpTopic, key, buf, sizeof buf);
  return buf;
}

int set_key(const char* key, const std::string& value) {
  // The length passed counts the terminating zero.
  return XSetPrivateProfileString(kXTmpTopic, key, value.c_str(), static_cast<int>(value.size()) + 1);
}

bool starts_with(std::string_view text, std::string_view prefix) {
  // substr stops at the end of a shorter text, so a text shorter than the prefix compares unequal
  // instead of failing.
  return text.substr(0, prefix.size()) == prefix;
}

// ---- Mask frames ------------------------------------------------------------------------

template <std::size_t N, std::size_t H>
void draw_frame(WINDOW* win, int attr, const MaskGeometry& g, const FieldRow (&rows)[N], const Hint (&hints)[H]) {
  // The window is cleared and framed. A horizontal rule is drawn three rows above the bottom, and
  // its tee characters join it to the side frame lines. Then the labels, the hints and the footer
  // are drawn.
  wffill_area(win, 0, 0, g.rows, g.cols, ' ', attr);
  wfdraw_frame(win, attr, 1);
  // For a 16-row mask the rule is at row 13, and the footer goes at row 14, between the rule and
  // the bottom frame line.
  int rule = g.rows - 3;
  wfdraw_hline(win, rule, 1, g.cols - 2, static_cast<int>(ACS_HLINE), attr);
  wputcharv(win, static_cast<int>(ACS_LTEE), attr, rule, 0);
  wputcharv(win, static_cast<int>(ACS_RTEE), attr, rule, g.cols - 1);
  for (const FieldRow& r : rows) wdisplay_str(win, r.label_row, r.label_col, attr, tr(r.label));
  char hint[64];
  // Every hint of a mask uses the same text, formatted once here.
  std::snprintf(hint, sizeof hint, tr(kHintText), kHintMark);
  for (const Hint& h : hints) wdisplay_str(win, h.row, h.col, attr, hint);
  wdisplay_str(win, g.rows - 2, g.cols / 2 - kFooterHalf, attr, kFooter);
}

// ---- The mask loop ----------------------------------------------------------------------

enum class After { kGoOn, kStay, kLeave };
using KeyHandler = After (*)(WINDOW* win, int field, int key);

struct MaskRun {
  int mask;
  void* rec;
  const FieldDef* tab;
  int count;
  MaskGeometry geometry;
  void (*draw)(WINDOW*, int);
  KeyHandler handler;
};

// value_check rewrites the two temperature fields to one decimal, so they are redrawn to show the
// normalized text. No other field is changed by the check.
void redisplay_checked(WINDOW* win, int mask, int field) {
  if (mask == kStdMask && (field == kFieldCaution || field == kFieldWarning)) show(win, &StdRec, StdTabArr, field);
}

// This runs one mask until it is left: it edits the current field, shows help, and range-checks a
// field before the cursor moves off it or the mask closes. Then it lets the mask's key handler
// decide whether to stay, go on or leave. The editing changes the global record directly; nothing
// is saved here.
int run_mask(WINDOW* parent, const MaskRun& m, int attr) {
  WINDOW* win = newwin(m.geometry.rows, m.geometry.cols, m.geometry.top, m.geometry.left);
  if (win == nullptr) return 0;
  winitscrio(win);
  m.draw(win, attr);
  show_rec(win, m.rec, m.tab, attr_dkl);
  wshow(win);
  int cur = 0;
  for (;;) {
    // The edit returns the key that ended the field's edit, and that key drives both moving and
    // the handler.
    int key = edit_field(win, m.rec, m.tab, cur);
    if (key == scrkey::kHelp) show_hlp_txt(win, m.mask, cur);
    int next = cur;
    // steuerung gets the field count and may change next. A return of 0 means the key leaves the
    // mask; otherwise a changed next means a move to another field.
    bool leaves = steuerung(&next, key, m.count) == 0;
    bool moves = !leaves && next != cur;
    if (leaves || moves) {
      int ok = value_check(cur, m.mask);
      redisplay_checked(win, m.mask, cur);
      // A failed check keeps the cursor on the same field and skips the handler, so leaving the
      // mask or moving on needs a value inside the range.
      if (!ok) {
        show_value_error(win, m.mask, cur);
        continue;
      }
    }
    // The handler also sees keys that neither move nor leave, such as Enter on a selection field.
    // Its kLeave closes the mask even when steuerung would not.
    After after = m.handler(win, cur, key);
    if (after == After::kLeave) break;
    if (after == After::kStay) continue;
    // The field was already checked above, so leaving here is allowed.
    if (leaves) break;
    cur = next;
  }
  delwin(win);
  touchwin(parent);
  wshow(parent);
  return 0;
}

// Enter on a field that is checked before the mask is left.
After check_and_leave(WINDOW* win, int mask, int field) {
  // This gives Enter on a mask's last field the same check a move would get. A valid value closes
  // the mask, and a failed one shows the range box and keeps the mask open.
  int ok = value_check(field, mask);
  redisplay_checked(win, mask, field);
  if (ok) return After::kLeave;
  show_value_error(win, mask, field);
  return After::kStay;
}

After std_keys(WINDOW* win, int field, int key) {
  constexpr int kModelField = 6;
  constexpr int kLastField = 11;
  // Enter on the model field opens the model list. A chosen model fills several standard fields,
  // so the whole record is redrawn instead of single fields.
  if (key == scrkey::kReturn && field == kModelField) {
    char name[kUpsNameSize] = "";
    if (show_ups_list(win, name) > 0) {
      apply_chosen_model(win, name);
      show_rec(win, &StdRec, StdTabArr, attr_dkl);
      wshow(win);
    }
    return After::kGoOn;
  }
  // F10, or Enter on the last field, closes the mask only once a model other than the default name
  // has been chosen; otherwise a box asks for one.
  if (key == scrkey::kF10 || (key == scrkey::kReturn && field == kLastField)) {
    if (std::strcmp(get_act_ups(), kDefModel) == 0) {
      draw_box(win, tr(kNoModelText), "|", attr_dkl, attr_hell, 0);
      return After::kStay;
    }
    return After::kLeave;
  }
  return After::kGoOn;
}

After custom_keys(WINDOW* win, int field, int key) {
  constexpr int kShutdown = 2, kUpsShutdown = 4, kRestore = 6, kFixed = 7, kFixedDelay = 8;
  if (key == scrkey::kF10) return After::kLeave;
  if (key != scrkey::kReturn) return After::kGoOn;
  // This reads the shutdown switch before any box is shown. So on the fields that depend on it,
  // UPS shutdown and fixed shutdown, the box only opens while shutdown is already "yes".
  bool shutdown_on = field_text(&CustomRec, CustomTabArr, kShutdown) == kDefYes;
  switch (field) {
    case kShutdown: {
      int answer = yes_no_box(win, tr(kAskShutdown));
      if (answer == 1) {
        fill_custom_rec(win, 1, kShutdown);
      } else if (answer == 2) {
        fill_custom_rec(win, 2, kShutdown);
        fill_custom_rec(win, 2, kUpsShutdown);
        fill_custom_rec(win, 2, kFixed);
      }
      break;
    }
    case kUpsShutdown:
      // The box's answer goes to fill_custom_rec, which ignores answers other than 1 and 2.
      if (shutdown_on) fill_custom_rec(win, yes_no_box(win, tr(kAskUpsShutdown)), kUpsShutdown);
      break;
    case kFixed:
      if (shutdown_on) fill_custom_rec(win, yes_no_box(win, tr(kAskFixedShutdown)), kFixed);
      break;
    case kRestore:
      fill_custom_rec(win, yes_no_box(win, tr(kAskUpsRestore)), kRestore);
      break;
    case kFixedDelay:
      // Enter on the last custom field closes the mask, but only after the delay passes its range
      // check.
      return check_and_leave(win, kCustomMask, kFixedDelay);
    default:
      break;
  }
  return After::kGoOn;
}

After path_keys(WINDOW* win, int field, int key) {
  constexpr int kEnable = 2, kSize = 3;
  if (key == scrkey::kF10) return After::kLeave;
  if (key != scrkey::kReturn) return After::kGoOn;
  // This switches the logging field between yes and no through a box. The size field is the last
  // one, so Enter there closes the mask after its check.
  if (field == kEnable) fill_path_rec(win, yes_no_box(win, tr(kAskLogging)), kEnable);
  if (field == kSize) return check_and_leave(win, kPathMask, kSize);
  return After::kGoOn;
}

// Only answers 1 (yes) and 2 (no) change the field; any other answer returns before the redraw.
// The window may be null, in which case only the record changes.
void fill_yes_no(WINDOW* win, void* rec, const FieldDef* tab, int answer, int field) {
  if (answer == 1) set_field(rec, tab, field, kDefYes);
  else if (answer == 2) set_field(rec, tab, field, kNo);
  else return;
  show(win, rec, tab, field);
  if (win != nullptr) wrefresh(win);
}

// Model line `index` of the model database into `rec`; false when the
// database can't be opened or the line can't be read. The database is
// closed again on every path.
bool read_model_line(int index, UpsDbModel* rec) {
  // This opens the database by upstypname for a single line. A negative index reads nothing and
  // returns false.
  if (!UpsOpenDb(upstypname)) return false;
  bool ok = index >= 0 && UpsGetAtDb(rec, index) == 1;
  UpsCloseDb();
  return ok;
}

// This builds the part after the device's colon from the model line. For example, baud 9600,
// parity 'n', 8 data bits and 1 stop bit give "9600,n,8,1", and a parity of 0 leaves that slot
// empty: "9600,,8,1".
std::string serial_settings(const UpsDbModel& m) {
  std::string s = int_text(m.baud_rate) + ",";
  if (m.parity != 0) s += static_cast<char>(m.parity);
  s += "," + int_text(m.data_bits) + "," + int_text(m.stop_bits);
  return s;
}

// NaN maps to 0 and values beyond the int range map to its ends. Other values are truncated toward
// zero, so 7.9 gives 7 and -7.9 gives -7.
int clamp_to_int(double v) {
  if (!(v == v)) return 0;  // NaN
  if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(v);
}

void trace_default(const char* name, const std::string& value) {
  // Traces are printed only above kTraceDetail.
  if (debugLevel > kTraceDetail) myfprintf("cfgmask: init_new_config_vals: %s = |%s|\n", name, value.c_str());
}

}  // namespace

// ---- Model list ------------------------------------------------------------------------

int InitUpsTypeArray() {
  // The list is first set to zeros and a single end marker, so it is an empty list when the
  // database cannot be opened. In that case 0 is returned.
  std::memset(UpsTypeArr, 0, sizeof UpsTypeArr);
  tovalu::copy_bounded(UpsTypeArr[0].ups_name, kListEnd);
  if (!UpsOpenDb(upstypname)) return 0;
  int count = UpsGetCountDb();
  int i = 0;
  // At most kUpsListMax models are taken, however many lines the database reports.
  for (; i < count && i < kUpsListMax; ++i) {
    UpsDbModel m{};
    UpsTypeEntry& e = UpsTypeArr[i];
    e = UpsTypeEntry{};
    // A line that cannot be read keeps the zeroed entry, with an empty name, and the loop goes on
    // with the next line.
    if (UpsGetAtDb(&m, i) != 1) continue;
    tovalu::copy_bounded(e.ups_name, m.name);
    e.cable_type = m.cable_type;
    e.type_code = m.type_code;
    e.max_load = clamp_to_int(m.max_load_va);
    e.act_load = clamp_to_int(m.act_load_va);
    e.holdtime = clamp_to_int(m.hold_time_min);
    e.recharge = clamp_to_int(m.recharge_time_h);
  }
  // This marks the end right after the last copied entry, replacing whatever the cleared array
  // held there.
  UpsTypeArr[i] = UpsTypeEntry{};
  tovalu::copy_bounded(UpsTypeArr[i].ups_name, kListEnd);
  UpsCloseDb();
  return 1;
}

int get_max_ups_list(const UpsTypeEntry* list) {
  XASSERT(list != nullptr, kSource, "get_max_ups_list");
  // This counts entries up to the first kListEnd name. The count never goes past kUpsListSlots -
  // 1, even without a marker.
  int n = 0;
  while (n < kUpsListSlots - 1 && std::strcmp(list[n].ups_name, kListEnd) != 0) ++n;
  return n;
}

int get_ups_list_id(const UpsTypeEntry* list, const char* name) {
  XASSERT(list != nullptr && name != nullptr, kSource, "get_ups_list_id");
  // A name that is not in the list yields the count, which is the index of the end entry. Callers
  // can use it as an index whose entry is named kListEnd.
  int end = get_max_ups_list(list);
  for (int i = 0; i < end; ++i) {
    if (std::strcmp(list[i].ups_name, name) == 0) return i;
  }
  return end;
}

const UpsTypeEntry* get_ups_by_name(const UpsTypeEntry* list, const char* name) {
  // An unknown name gives the end entry, not null. Callers compare ups_name with kListEnd.
  return &list[get_ups_list_id(list, name)];
}

int show_ups_list(WINDOW* win, char* name_out) {
  // The model names are joined with "|", the separator passed to the menu, and listed in
  // UpsTypeArr order.
  std::string items;
  int count = get_max_ups_list(UpsTypeArr);
  for (int i = 0; i < count; ++i) {
    if (i > 0) items += "|";
    items += UpsTypeArr[i].ups_name;
  }
  char chosen[kChosenTextMax] = "";
  int r = DoScrollMenu(win, 10, 21, 36, 9, attr_dkl, attr_hell, chosen, tr(kUpsListTitle), items.c_str(), "|", 1,
                       kAlignLeft);
  // Only a positive result copies the chosen text out, bounded to kUpsNameSize. Otherwise name_out
  // keeps its old contents.
  if (r > 0 && name_out != nullptr) tovalu::copy_bounded(name_out, kUpsNameSize, chosen);
  return r;
}

int get_upsname(WINDOW* win, char* name_out) {
  int r = show_ups_list(win, name_out);
  // Negative menu results are reported as 0.
  return r < 0 ? 0 : r;
}

void get_cable_name(char* dst, std::size_t size, int number) {
  for (const UpsCableEntry& c : UpsCableArr) {
    // The end row matches any unknown number, so an unknown number yields kListEnd instead of a
    // stale buffer.
    if (c.number == number || c.number == kCableLast) {
      tovalu::copy_bounded(dst, size, c.number == number ? c.name : kListEnd);
      return;
    }
  }
}

int get_cable_type(const char* name) {
  for (const UpsCableEntry& c : UpsCableArr) {
    if (std::strcmp(c.name, name) == 0) return c.number;
  }
  // An unknown name gives kCableLast, the number of the end row.
  return kCableLast;
}

// ---- Tables, loading and defaults ----------------------------------------------------------

void init_tab() {
  // The tables must be built before any set_field or get_field on the records, because those
  // functions find the fields through them. fill_records calls this first for that reason.
  for (int i = 0; i < kStdFields; ++i) StdTabArr[i] = kStdRows[i].def;
  StdTabArr[kStdFields] = {kFieldTableEnd, 0, 0, 0};
  for (int i = 0; i < kCustomFields; ++i) CustomTabArr[i] = kCustomRows[i].def;
  CustomTabArr[kCustomFields] = {kFieldTableEnd, 0, 0, 0};
  for (int i = 0; i < kPathFields; ++i) PathTabArr[i] = kPathRows[i].def;
  PathTabArr[kPathFields] = {kFieldTableEnd, 0, 0, 0};
}

namespace {

// Fields of the three records from key texts (read or default).
struct KeyTexts {
  // These are the key values as texts, whether read from the profile or taken from defaults.
  // fill_records converts them all the same way.
  std::string location, device, ups_id, log_rate, log_max, caution, warning, model, cable, power, load, hold,
      recharge, logging, nettyp, password, check_rate, sys_down, sys_down_mins, ups_down, down_delay, rest,
      uptime, fixed_down, log_txt, log_dat, log_size;
};

// The records are rebuilt from nothing, so no value from an earlier load stays. Number fields go
// through leading_int, so a malformed profile text becomes its leading number, or 0.
void fill_records(const KeyTexts& k, bool password_stored) {
  init_tab();
  StdRec = StdRecord{};
  CustomRec = CustomRecord{};
  PathRec = PathRecord{};
  set_field(&StdRec, StdTabArr, 0, k.location.c_str());
  set_field(&StdRec, StdTabArr, 1, k.device.c_str());
  StdRec.ups_id = leading_int(k.ups_id.c_str());
  set_field_int(&StdRec, StdTabArr, 2, leading_int(k.log_rate.c_str()));
  set_field_int(&StdRec, StdTabArr, 3, leading_int(k.log_max.c_str()));
  set_field(&StdRec, StdTabArr, 4, k.caution.c_str());
  set_field(&StdRec, StdTabArr, 5, k.warning.c_str());
  set_field(&StdRec, StdTabArr, 6, k.model.c_str());
  char cable[kFieldTextMax];
  // The profile stores a cable number, and the mask shows its name. An unknown number shows as
  // kListEnd.
  get_cable_name(cable, sizeof cable, leading_int(k.cable.c_str()));
  set_field(&StdRec, StdTabArr, 7, cable);
  set_field_int(&StdRec, StdTabArr, 8, leading_int(k.power.c_str()));
  set_field_int(&StdRec, StdTabArr, 9, leading_int(k.load.c_str()));
  set_field_int(&StdRec, StdTabArr, 10, leading_int(k.hold.c_str()));
  set_field_int(&StdRec, StdTabArr, 11, leading_int(k.recharge.c_str()));
  // Any nonzero number turns logging on. That flag is shown again as yes/no in path field 2 below.
  StdRec.logging = leading_int(k.logging.c_str()) != 0 ? 1 : 0;

  tovalu::copy_bounded(NetTyp, k.nettyp);
  // A password from the profile is stored scrambled. Scrambling twice returns the original, so
  // scramble_password also decodes it here. The one-blank marker stands for an empty password and
  // leaves the field empty.
  if (password_stored) {
    char plain[kXMaxCfgBuf] = "";
    if (k.password != kEmptyPassword) scramble_password(k.password.c_str(), plain, sizeof plain);
    set_field(&CustomRec, CustomTabArr, 0, plain);
  } else {
    set_field(&CustomRec, CustomTabArr, 0, k.password.c_str());
  }
  set_field_int(&CustomRec, CustomTabArr, 1, leading_int(k.check_rate.c_str()));
  set_field(&CustomRec, CustomTabArr, 2, k.sys_down.c_str());
  set_field_int(&CustomRec, CustomTabArr, 3, leading_int(k.sys_down_mins.c_str()));
  set_field(&CustomRec, CustomTabArr, 4, k.ups_down.c_str());
  // The profile holds seconds, and the mask shows whole minutes. For example, 180 gives 3 and 90
  // gives 1. save_custom_cfg multiplies by 60 again.
  set_field_int(&CustomRec, CustomTabArr, 5, leading_int(k.down_delay.c_str()) / kSecondsPerMinute);
  set_field(&CustomRec, CustomTabArr, 6, k.rest.c_str());
  set_field(&CustomRec, CustomTabArr, 7, k.uptime.c_str());
  set_field_int(&CustomRec, CustomTabArr, 8, leading_int(k.fixed_down.c_str()));

  set_field(&PathRec, PathTabArr, 0, k.log_txt.c_str());
  set_field(&PathRec, PathTabArr, 1, k.log_dat.c_str());
  set_field(&PathRec, PathTabArr, 2, StdRec.logging ? kDefYes : kNo);
  set_field_int(&PathRec, PathTabArr, 3, leading_int(k.log_size.c_str()));
}

}  // namespace

int init_config_vals(const char* file) {
  XASSERT(file != nullptr, kSource, "init_config_vals");
  // On failure nothing is read and the records keep their previous contents.
  if (!XOpenProfile(file, 1)) return 0;
  KeyTexts k;
  k.location = read_key(upscfg::UpsLocation, kDefLocation);
  k.device = read_key(upscfg::UpsDevice, kDefDevice);
  k.ups_id = read_key(upscfg::UpsID, kDefUpsId);
  k.log_rate = read_key(upscfg::DataLoggingRate, kDefLogRate);
  k.log_max = read_key(upscfg::LogMaxHours, kDefLogMax);
  k.caution = read_key(upscfg::TempCaution, kDefCaution);
  k.warning = read_key(upscfg::TempWarning, kDefWarning);
  k.model = read_key(upscfg::UpsModel, kDefModel);
  k.cable = read_key(upscfg::UpsCable, kDefCable);
  k.power = read_key(upscfg::UpsPower, kDefPower);
  k.load = read_key(upscfg::UpsLoad, kDefLoad);
  k.hold = read_key(upscfg::UpsHoldMins, kDefHold);
  k.recharge = read_key(upscfg::UpsRechargeHours, kDefRecharge);
  k.logging = read_key(upscfg::LoggingData, kDefLogging);
  k.nettyp = read_key(upscfg::NetTyp, kDefNetTyp);
  char stored[kXMaxCfgBuf];
  // The password is read without trimming, so blanks in it survive. Whether it was found decides
  // below whether it gets decoded.
  bool has_password = XGetPrivateProfileStringNoTrim(kXTmpTopic, upscfg::PASSWORD, stored, sizeof stored) == 1;
  k.password = has_password ? std::string(stored) : std::string(kDefPassword);
  // A stored password of blanks only reads as the empty password.
  if (has_password && k.password.find_first_not_of(' ') == std::string::npos) k.password = kEmptyPassword;
  k.check_rate = read_key(upscfg::CheckRate, kDefCheckRate);
  k.sys_down = read_key(upscfg::SysDownAllowed, kDefYes);
  k.sys_down_mins = read_key(upscfg::SysDownMins, kDefSysDownMins);
  k.ups_down = read_key(upscfg::UpsDownEnabled, kDefYes);
  k.down_delay = read_key(upscfg::UpsDownDelay, kDefDownDelay);
  k.rest = read_key(upscfg::UpsRestEnabled, kDefYes);
  k.uptime = read_key(upscfg::UpTimeSupport, kDefYes);
  k.fixed_down = read_key(upscfg::FixedDownTime, kDefFixedDown);
  k.log_txt = read_key(upscfg::LogFileTxt, kDefLogTxt);
  k.log_dat = read_key(upscfg::DataLoggingName, kDefLogDat);
  k.log_size = read_key(upscfg::DataLoggingSize, kDefLogSize);
  fill_records(k, has_password);
  // The mail settings are read while the profile is still open, before it is closed.
  read_mail_cfg(nullptr);
  XCloseProfile();
  // The event strings are set up after the records are filled, so they get the model name just
  // loaded.
  init_event_strings(file, get_act_ups());
  return 1;
}

int init_new_config_vals() {
  KeyTexts k;
  k.location = kDefLocation;
  k.device = kDefDevice;
  k.ups_id = kDefUpsId;
  k.log_rate = kDefLogRate;
  k.log_max = kDefLogMax;
  k.caution = kDefCaution;
  k.warning = kDefWarning;
  k.model = kDefModel;
  k.cable = kDefCable;
  k.power = kDefPower;
  k.load = kDefLoad;
  k.hold = kDefHold;
  k.recharge = kDefRecharge;
  k.logging = kDefLogging;
  k.nettyp = kDefNetTyp;
  k.password = kDefPassword;
  k.check_rate = kDefCheckRate;
  k.sys_down = kDefYes;
  k.sys_down_mins = kDefSysDownMins;
  k.ups_down = kDefYes;
  k.down_delay = kDefDownDelay;
  k.rest = kDefYes;
  k.uptime = kDefYes;
  k.fixed_down = kDefFixedDown;
  char cwd[PATH_MAX];
  // If getcwd fails, the log paths fall back to the fixed defaults.
  std::string dir = getcwd(cwd, sizeof cwd) != nullptr ? std::string(cwd) : std::string();
  bool have_dir = !dir.empty();
  // The working directory is used only while the path still fits. For example, "/home/ups" gives
  // "/home/ups/upslog.csv", and a longer directory gives kDefLogTxt.
  k.log_txt = have_dir && dir.size() <= kLogTxtDirMax ? dir + kLogTxtName : std::string(kDefLogTxt);
  k.log_dat = have_dir && dir.size() <= kLogDatDirMax ? dir + kLogDatName : std::string(kDefLogDat);
  k.log_size = kDefLogSize;
  // False means the default password is taken as plain text, not decoded.
  fill_records(k, false);
  trace_default("appl_name", k.location);
  trace_default("device_str", k.device);
  trace_default("ups_id", k.ups_id);
  trace_default("log_rate", k.log_rate);
  trace_default("log_min", k.log_max);
  trace_default("log_max", k.log_max);
  trace_default("ups_name", k.model);
  trace_default("cable_type", k.cable);
  trace_default("ups_power", k.power);
  trace_default("ups_load", k.load);
  trace_default("ups_maxholdtime", k.hold);
  trace_default("ups_rechargetime", k.recharge);
  init_mail_cfg();
  XCloseProfile();
  fill_event_strings();
  set_event_strings_model(kNewModelForEvents);
  return 1;
}

// ---- Masks -------------------------------------------------------------------------------

void draw_std_frame(WINDOW* win, int attr) { draw_frame(win, attr, kStdGeometry, kStdRows, kStdHints); }
void draw_custom_frame(WINDOW* win, int attr) { draw_frame(win, attr, kCustomGeometry, kCustomRows, kCustomHints); }
void draw_path_frame(WINDOW* win, int attr) { draw_frame(win, attr, kPathGeometry, kPathRows, kPathHints); }

// The file argument is not used. The mask only edits StdRec, and save_std_cfg writes it.
int edit_std_cfg(WINDOW* win, const char* file, int attr) {
  (void)file;
  return run_mask(win, {kStdMask, &StdRec, StdTabArr, kStdFields, kStdGeometry, draw_std_frame, std_keys}, attr);
}

int edit_custom_cfg(WINDOW* win, const char* file, int attr) {
  (void)file;
  if (debugLevel > kTraceSave) myfprintf("%s: %s %s\n", kSourceName, "edit_custom_cfg", "enter");
  return run_mask(win,
                  {kCustomMask, &CustomRec, CustomTabArr, kCustomFields, kCustomGeometry, draw_custom_frame,
                   custom_keys},
                  attr);
}

int edit_path_cfg(WINDOW* win, const char* file, int attr) {
  (void)file;
  return run_mask(win, {kPathMask, &PathRec, PathTabArr, kPathFields, kPathGeometry, draw_path_frame, path_keys},
                  attr);
}

// ---- Writing -------------------------------------------------------------------------------

namespace {

// One key of a chain: set while every earlier key of the chain was set.
class Chain {
 public:
  // An empty value removes the key; when the key is not in the file that is
  // already the wanted state, so it does not stop the chain (the profile
  // library reports the removal of an absent key as a failure).
  void set(const char* key, const std::string& value) {
    if (ok_) ok_ = set_key(key, value) == 1 || value.empty();
  }
  // A value outside its written range is not written (the file keeps its old value).
  void set_in_range(const char* key, long value, Range range) {
    if (range.holds(value)) set(key, int_text(value));
  }
  bool ok() const { return ok_; }

 private:
  // This turns false at the first failed write and then stays false, so every later set in the
  // chain is skipped.
  bool ok_ = true;
};

// Opens `file` for writing, runs the chain, closes (writes back). 1 on success.
template <typename Fn>
int write_keys(const char* file, Fn fn) {
  XASSERT(file != nullptr, kSource, "save");
  // With mode 2 the keys are written into the opened profile, and XCloseProfile writes them back.
  if (!XOpenProfile(file, 2)) return 0;
  bool ok = fn();
  // The profile is closed even after a failed chain. The result is 1 only if both the chain and
  // the close succeed.
  int closed = XCloseProfile();
  return ok && closed ? 1 : 0;
}

}  // namespace

int save_std_cfg(const char* file) {
  return write_keys(file, [] {
    Chain c;
    c.set(upscfg::UpsLocation, field_text(&StdRec, StdTabArr, 0));
    c.set(upscfg::UpsDevice, field_text(&StdRec, StdTabArr, 1));
    c.set(upscfg::UpsID, int_text(StdRec.ups_id));
    c.set_in_range(upscfg::DataLoggingRate, field_int(&StdRec, StdTabArr, 2), kLogRateRange);
    c.set_in_range(upscfg::LogMaxHours, field_int(&StdRec, StdTabArr, 3), kLogMaxRange);
    c.set(upscfg::TempCaution, field_text(&StdRec, StdTabArr, 4));
    c.set(upscfg::TempWarning, field_text(&StdRec, StdTabArr, 5));
    c.set(upscfg::UpsModel, field_text(&StdRec, StdTabArr, 6));
    // The mask holds the cable name, and this writes its number. A name not in the table writes
    // kCableLast.
    c.set(upscfg::UpsCable, int_text(get_cable_type(field_text(&StdRec, StdTabArr, 7).c_str())));
    c.set_in_range(upscfg::UpsPower, field_int(&StdRec, StdTabArr, 8), kLoadRange);
    c.set_in_range(upscfg::UpsLoad, field_int(&StdRec, StdTabArr, 9), kLoadRange);
    c.set_in_range(upscfg::UpsHoldMins, field_int(&StdRec, StdTabArr, 10), kTimeRange);
    c.set_in_range(upscfg::UpsRechargeHours, field_int(&StdRec, StdTabArr, 11), kTimeRange);
    return c.ok();
  });
}

int save_custom_cfg(const char* file) {
  return write_keys(file, [] {
    // NetTyp and the password are written outside the chain, so their failure does not stop the
    // chain keys. Their results are still required for a result of 1.
    bool outside = set_key(upscfg::NetTyp, NetTyp) == 1;
    std::string password = field_text(&CustomRec, CustomTabArr, 0);
    if (debugLevel > kTraceDetail) {
      myfprintf("CustomRec.password=%s!%d\n", password.c_str(), static_cast<int>(password.size()));
    }
    if (password.size() <= kPasswordMax + 1) {
      char stored[kPasswordMax + 1] = "";
      scramble_password(password.substr(0, kPasswordMax).c_str(), stored, sizeof stored);
      // An empty password scrambles to an empty text and is stored as the one-blank marker, which
      // init_config_vals reads back as empty. A character with byte value 160 ends the scrambled
      // text early.
      outside = (set_key(upscfg::PASSWORD, stored[0] != '\0' ? stored : kEmptyPassword) == 1) && outside;
    }
    Chain c;
    c.set(upscfg::NetBroadcastRate, kNetBroadcastRate);
    c.set_in_range(upscfg::CheckRate, field_int(&CustomRec, CustomTabArr, 1), kCheckRateRange);
    c.set(upscfg::SysDownAllowed, field_text(&CustomRec, CustomTabArr, 2));
    c.set_in_range(upscfg::SysDownMins, field_int(&CustomRec, CustomTabArr, 3), kSysDownRange);
    c.set(upscfg::UpsDownEnabled, field_text(&CustomRec, CustomTabArr, 4));
    std::int32_t delay = field_int(&CustomRec, CustomTabArr, 5);
    // Minutes are written as seconds. For example, 3 is written as 180. A value outside 0..99
    // leaves the key unchanged.
    if (kDownDelayRange.holds(delay)) c.set(upscfg::UpsDownDelay, int_text(static_cast<long>(delay) * kSecondsPerMinute));
    c.set(upscfg::UpsRestEnabled, field_text(&CustomRec, CustomTabArr, 6));
    c.set(upscfg::UpTimeSupport, field_text(&CustomRec, CustomTabArr, 7));
    std::int32_t fixed = field_int(&CustomRec, CustomTabArr, 8);
    // The same fixed shutdown time goes to two keys, and both are skipped together when it is out
    // of range.
    if (kFixedDownRange.holds(fixed)) {
      c.set(upscfg::FixedDownTime, int_text(fixed));
      c.set(upscfg::GarUpTime, int_text(fixed));
    }
    return c.ok() && outside;
  });
}

int save_path_cfg(const char* file) {
  return write_keys(file, [] {
    Chain c;
    std::string dat = field_text(&PathRec, PathTabArr, 1);
    // The binary log name replaces the data name's last four characters with ".dat". For example,
    // "/usr/ups/upsdata.csv" becomes "/usr/ups/upsdata.dat". Names of four characters or fewer are
    // used unchanged.
    std::string bin = dat.size() > kBinSuffixLen ? dat.substr(0, dat.size() - kBinSuffixLen) + kBinSuffix : dat;
    c.set(upscfg::LogFileTxt, field_text(&PathRec, PathTabArr, 0));
    c.set(upscfg::DataLoggingName, dat);
    c.set(upscfg::LogFileBin, bin);
    // Any text beginning with "yes" counts as on. Everything else, including an empty field,
    // writes "0".
    c.set(upscfg::LoggingData, starts_with(field_text(&PathRec, PathTabArr, 2), kDefYes) ? "1" : "0");
    c.set_in_range(upscfg::DataLoggingSize, field_int(&PathRec, PathTabArr, 3), kLogSizeRange);
    return c.ok();
  });
}

// ---- Checks and help ---------------------------------------------------------------------

int value_check(int field, int mask) {
  // Fields without a range row, and masks without a record here, always pass.
  const ValueCheck* row = find_check(field, mask);
  if (row == nullptr) return 1;
  MaskRef m = mask_ref(mask);
  if (m.rec == nullptr) return 1;
  // Only the two temperature fields are text fields with a range. They are checked as real
  // numbers, while all other checked fields are int32 values.
  if (mask == kStdMask && (field == kFieldCaution || field == kFieldWarning)) {
    // The value is judged as it is shown and saved: with one decimal.
    std::string shown = real_text(leading_real(field_text(m.rec, m.tab, field).c_str()));
    // The normalized text is written back before the comparison, so the record holds what was
    // judged even when the check fails. For example, "55.27" becomes "55.3" and passes 40..60,
    // while "abc" becomes "0.0" and fails.
    set_field(m.rec, m.tab, field, shown.c_str());
    double dval = leading_real(shown.c_str());
    // lval is only used in the trace below.
    long lval = static_cast<long>(clamp_to_int(dval));
    if (debugLevel > kTraceDetail) {
      myfprintf(field == kFieldCaution ? "value_check_tempcaution: dval=%f lval=%ld\n"
                                       : "value_check_tempwarning: dval=%f lval=%ld\n",
                dval, lval);
    }
    // The bounds compare with decimals, so 60.0 passes the caution range but 60.1 fails.
    return dval >= static_cast<double>(row->min) && dval <= static_cast<double>(row->max) ? 1 : 0;
  }
  long v = field_int(m.rec, m.tab, field);
  if (debugLevel > kTraceDetail) {
    if (mask == kStdMask && field == 3) myfprintf("value_check: log_max=%ld\n", v);
    if (mask == kCustomMask && field == 3) {
      myfprintf("value_check down_time(%d): %ld <= %ld %d <= %ld\n", field, row->min, v, static_cast<int>(v),
                row->max);
    }
  }
  // The value is compared with both bounds inclusive. For example, custom field 5 with 100 fails
  // its 0..99 range.
  return v >= row->min && v <= row->max ? 1 : 0;
}

long get_value_check_min(int field, int mask) {
  const ValueCheck* row = find_check(field, mask);
  return row != nullptr ? row->min : 0;
}

long get_value_check_max(int field, int mask) {
  const ValueCheck* row = find_check(field, mask);
  return row != nullptr ? row->max : 0;
}

void show_value_error(WINDOW* win, int mask, int field) {
  constexpr Pair kText = {"Value must be in range:| %ld <= value <= %ld", "以下の範囲で入力してください:| %ld <= 設定値 <= %ld"};
  char text[256];
  // The bounds come from the same row the check used. A field without a row would show 0 for both.
  std::snprintf(text, sizeof text, tr(kText), get_value_check_min(field, mask), get_value_check_max(field, mask));
  draw_hlp_screen(win, text, tr(kValueErrorTitle), kHelpAttr);
}

void get_hlp_txt(char* dst, std::size_t size, int mask, int field) {
  // Help for the mail mask comes from the mail mask's own table.
  if (mask == kMailMask) {
    tovalu::copy_bounded(dst, size, mail_hlp_txt(field, language));
    return;
  }
  for (const HlpTxt& h : HlpTxtArr) {
    // The -1 row is last and matches any mask and field, so every search ends with some text.
    // Standard field 7 has an empty text.
    if ((h.mask == mask && h.field == field) || h.mask == -1) {
      tovalu::copy_bounded(dst, size, language == 1 ? h.ja : h.en);
      return;
    }
  }
}

const char* hlp_title(int mask) {
  constexpr Pair kOther = {"Help text", "<< ヘルプ >>"};
  switch (mask) {
    // The three masks have separate English titles but share one Japanese title.
    case kStdMask: return tr({"Standard settings help", "<< ヘルプ >>"});
    case kCustomMask: return tr({"Custom settings help", "<< ヘルプ >>"});
    case kPathMask: return tr({"Path settings help", "<< ヘルプ >>"});
    case kMailMask: return mail_hlp_title(language);
    default: return tr(kOther);
  }
}

void show_hlp_txt(WINDOW* win, int mask, int field) {
  char text[1024];
  get_hlp_txt(text, sizeof text, mask, field);
  // The text uses "|" as a line break, just as HlpTxtArr does.
  draw_hlp_screen(win, text, hlp_title(mask), kHelpAttr);
}

// ---- Field setters ---------------------------------------------------------------------

void fill_baudrate(WINDOW* win, int index) {
  // Only the part after the first colon of the device text is replaced. For example,
  // "/dev/ttyS0:2400,n,8,1" with a 9600 baud model becomes "/dev/ttyS0:9600,n,8,1". Without a
  // colon the text is kept as it is. If the model line cannot be read, nothing changes.
  UpsDbModel m{};
  if (!read_model_line(index, &m)) return;
  std::string device = field_text(&StdRec, StdTabArr, 1);
  std::size_t colon = device.find(':');
  if (colon != std::string::npos) device = device.substr(0, colon + 1) + serial_settings(m);
  set_field(&StdRec, StdTabArr, 1, device.c_str());
  show(win, &StdRec, StdTabArr, 1);
}

void fill_port(WINDOW* win, const char* model, const char* device) {
  XASSERT(model != nullptr && device != nullptr, kSource, "fill_port");
  int index = get_ups_list_id(UpsTypeArr, model);
  if (debugLevel > kTraceDetail) myfprintf("fill_port: listidx = %d\n", index);
  UpsDbModel m{};
  if (!read_model_line(index, &m)) return;
  // Unlike fill_baudrate, this builds the whole device text from the given device, adding the
  // colon itself.
  std::string text = std::string(device) + ":" + serial_settings(m);
  if (debugLevel > kTraceDetail) myfprintf("fill_port: device = %s\n", text.c_str());
  set_field(&StdRec, StdTabArr, 1, text.c_str());
  show(win, &StdRec, StdTabArr, 1);
}

void fill_ups_rec(WINDOW* win, const UpsTypeEntry* entry) {
  XASSERT(entry != nullptr, kSource, "fill_ups_rec");
  set_field(&StdRec, StdTabArr, 6, entry->ups_name);
  char cable[kFieldTextMax];
  // The list's cable is used only when type_code is 1. Every other model gets cable number 0,
  // which shows as "serial".
  get_cable_name(cable, sizeof cable, entry->type_code == 1 ? entry->cable_type : 0);
  set_field(&StdRec, StdTabArr, 7, cable);
  set_field_int(&StdRec, StdTabArr, 8, entry->max_load);
  set_field_int(&StdRec, StdTabArr, 9, entry->act_load);
  set_field_int(&StdRec, StdTabArr, 10, entry->holdtime);
  set_field_int(&StdRec, StdTabArr, 11, entry->recharge);
  // Fields 6 to 11 are the ones set above, and they are redrawn together.
  for (int n = 6; n <= 11; ++n) show(win, &StdRec, StdTabArr, n);
}

void fill_custom_rec(WINDOW* win, int answer, int field) { fill_yes_no(win, &CustomRec, CustomTabArr, answer, field); }
void fill_path_rec(WINDOW* win, int answer, int field) { fill_yes_no(win, &PathRec, PathTabArr, answer, field); }

// The order matters: the serial settings come from the model's database line, then the list entry
// fills the model fields, then the event strings are reset to that model's defaults. An unknown
// name indexes the list's end entry.
void apply_chosen_model(WINDOW* win, const char* name) {
  XASSERT(name != nullptr, kSource, "apply_chosen_model");
  int index = get_ups_list_id(UpsTypeArr, name);
  fill_baudrate(win, index);
  fill_ups_rec(win, &UpsTypeArr[index]);
  set_event_defaults(name);
  // The default password is set only for names starting with kKoruPrefix, and only while the
  // password field is empty, so a password already entered is kept.
  if (std::strncmp(name, kKoruPrefix, std::strlen(kKoruPrefix)) == 0 && field_text(&CustomRec, CustomTabArr, 0).empty()) {
    set_field(&CustomRec, CustomTabArr, 0, kDefPassword);
  }
}

// This refills the event strings, names the model in them and clears the function list, so no
// setting from a previous model remains.
void set_event_defaults(const char* model) {
  fill_event_strings();
  set_event_strings_model(model);
  clear_function_list();
}

const char* get_act_ups() {
  // The result is one static buffer shared by all callers and overwritten by every call. Callers
  // that keep the name must copy it.
  static char name[kFieldTextMax];
  get_field(&StdRec, StdTabArr, 6, name);
  return name;
}

int isKoruGSeries() {
  const UpsTypeEntry* e = get_ups_by_name(UpsTypeArr, get_act_ups());
  if (std::strcmp(e->ups_name, kListEnd) == 0) return 0;
  // A model name not in the list returns 0. Otherwise the low 16 bits of type_code, read as a
  // signed value, are compared with kGSeriesCode.
  return static_cast<std::int16_t>(e->type_code & 0xFFFF) == kGSeriesCode ? 1 : 0;
}

// Only the event number kSchedulerEventNo counts; every other number gives 0.
int is_shutdown_with_sched(int number) { return number == kSchedulerEventNo ? 1 : 0; }

void scramble_password(const char* src, char* dst, std::size_t size) {
  XASSERT(src != nullptr && dst != nullptr && size > 0, kSource, "scramble_password");
  std::size_t i = 0;
  // Each byte b becomes 160 - b modulo 256. For example, 'A' (65) becomes 95. Applying the
  // function again gives back the original text. The copy stops one byte short of size, which
  // leaves room for the zero.
  for (; src[i] != '\0' && i + 1 < size; ++i) {
    auto b = static_cast<unsigned char>(static_cast<unsigned char>(kScrambleBase) - static_cast<unsigned char>(src[i]));
    // A byte equal to 160 would turn into a zero, so the text ends there.
    if (b == 0) break;
    dst[i] = static_cast<char>(b);
  }
  // dst always ends with a zero, even when src is empty or gets cut short.
  dst[i] = '\0';
}
