// Mail settings mask: record, table, texts, reading, editing and writing of
// the mail keys of ups.cfg. The Japanese texts are written once, in UTF-8;
// the EUC-JP build compiles them into EUC-JP.
#include "setup/mailmask.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "screen/keys.h"
#include "screen/maskelib.h"
#include "screen/screen.h"
#include "screen/textcell.h"
#include "screen/xdscrio.h"
#include "tovalu/xassert.h"
#include "tovalu/xbounded.h"
#include "upstools/upscfg.h"

// Field values of the mail mask, filled by init_mail_cfg or read_mail_cfg, changed by
// edit_mail_cfg and fill_mail_rec, and read back field by field by save_mail_cfg.
MailRecord MailRec;
// One FieldDef per mail field plus a closing row; that row's type is kFieldTableEnd only after
// init_mail_tab, so each entry point checks it and builds the table on first use.
FieldDef MailTabArr[kMailFields + 1];

namespace {

constexpr char kSrc[] = "setup/mailmask";

constexpr int kLangJapanese = 1;
constexpr int kTraceSave = 5;     // save results are traced above this level
constexpr int kTraceDetail = 8;   // details above this one
// Longer trace texts are cut by vsnprintf to 2047 bytes, plus the NUL.
constexpr std::size_t kTraceTextMax = 2048;  // bytes of one trace text, NUL included
constexpr std::size_t kBoxTextMax = 512;     // bytes of a box text after formatting

constexpr unsigned char kEditableType = 0;
constexpr unsigned char kLockedType = 13;

// Scrambling key of the stored SMTP password.
constexpr unsigned char kMailKey[kMailKeyLen] = {0x15, 0x2A, 0x07, 0x33, 0x0E, 0x21,
                                                 0x19, 0x04, 0x2C, 0x11, 0x3B, 0x08};

// One mask table row: the field type given to edit_field (kEditableType or kLockedType), the
// screen row and the field length.
struct FieldRow {
  unsigned char type, row, len;
};
// Mask table rows (all fields at kMailFieldCol), field 0 first.
constexpr FieldRow kMailFieldRows[kMailFields] = {
    {0, 2, kMailTextLen},             // 0 MailSubject
    {kLockedType, 3, kMailFlagLen},   // 1 UseMailSign: set by the yes/no question
    {kLockedType, 4, kMailTextLen},   // 2 MailSignFile: not editable in the mask
    {0, 6, kMailTextLen},             // 3 MailFromAddr
    {0, 7, kMailTextLen},             // 4 SmtpHost
    {kLockedType, 9, kMailFlagLen},   // 5 MailEnableFlag: set by the yes/no question
    {kLockedType, 12, kMailTextLen},  // 6 SmtpUser: editable while SMTP is on
    {kLockedType, 13, kMailTextLen},  // 7 SmtpPassword: editable while SMTP is on
};

struct Pair {
  const char* en;
  const char* ja;
};

struct LabelRow {
  int row;
  Pair text;
};
// Labels at column 2, one per field, in field order.
constexpr LabelRow kMailLabels[kMailFields] = {
    {2, {"Mail Subject         :", "件名                 :"}},
    {3, {"Use signature file   :", "署名ファイルを使用   :"}},
    {4, {"Signature file       :", "署名ファイル         :"}},
    {6, {"Sender Email Address :", "送信元メールアドレス :"}},
    {7, {"SMTP server name     :", "SMTPサーバ名         :"}},
    {9, {"Enable SMTP client   :", "SMTPクライアント使用 :"}},
    {12, {"User                 :", "ユーザ名             :"}},
    {13, {"Password             :", "パスワード           :"}},
};

constexpr int kLabelCol = 2;
constexpr int kHintCol = 54;
// Rows 3 and 9 are the rows of fields 1 and 5, the two fields that open a yes/no question on
// Enter.
constexpr int kHintRows[] = {3, 9};
constexpr char kHintMark = '<';
constexpr int kHeadingRow = 11;
constexpr int kFooterHalf = 34;  // the footer is 68 columns, centred
constexpr Pair kHint = {"%c ENTER for list!", "%c ENTER でリスト表示"};
constexpr Pair kHeading = {"SMTP Authentification (optional)", "SMTP認証（オプション）"};
constexpr Pair kFooter = {"<ESC = Exit>                                    <Shift + '?' = help>",
                          "<ESC = 終了>                                  <Shift + '?' = ヘルプ>"};

// yes/no questions: Enter on fields 5 and 1.
constexpr Pair kAskSmtp = {"Enable SMTP client ?  ", "SMTPクライアントを使用しますか？  "};
constexpr int kAskSmtpRow = 11;
constexpr Pair kAskSign = {"Use signature file ?  ", "署名ファイルを使用しますか？  "};
constexpr int kAskSignRow = 9;
constexpr int kAskCol = 27;

constexpr Pair kHelpTitle = {"Mail settings help", "<< Mail settings help >>"};

struct HelpRow {
  Pair text;
  int mask;
  int field;
};
// Help texts of the mask; the last row answers every other field.
constexpr HelpRow kMailHelp[] = {
    {{"Enter a String to be used as the `Subject' field in mail send by pelmak.| ",
      "pelmakが送信するメールの件名（Subject）を|入力してください。| "},
     kMailMaskNumber, 0},
    {{"Enter YES or NO.|If enabled you have to enter a signature file.| ",
      "<ENTER>を押して[yes]/[no]を選択してください。|有効にする場合は、署名ファイルを|指定してください。| "},
     kMailMaskNumber, 1},
    {{"Enter the filename of your signature file| ",
      "署名ファイルのファイル名を入力してください。| "},
     kMailMaskNumber, 2},
    {{"Enter an email address to appear in the `From' field of the mailheader.| ",
      "メールヘッダの差出人（From）欄に表示する|メールアドレスを入力してください。| "},
     kMailMaskNumber, 3},
    {{"Enter the name of the mailserver the mail should be delivered to.| ",
      "メールの配送先となるメールサーバ名を|入力してください。| "},
     kMailMaskNumber, 4},
    {{"Enter YES or NO. | If enabled mail will be send directly to remote hosts via SMTP | if disabled outgoing "
      "mail will be handled by the systems MTA (sendmail)| note: The following options can only be used if this "
      "one is enabled.| ",
      "<ENTER>を押して[yes]/[no]を選択してください。|有効にすると、メールはSMTPで直接|相手先のホストへ送信されます。|"
      "無効にすると、システムのMTA（sendmail）が|メールを送信します。|注意：以下の認証設定は、この項目が|"
      "有効な場合のみ使用できます。| "},
     kMailMaskNumber, 5},
    {{"Enter your account name for SMTP authentication if necessary.| ",
      "SMTP認証が必要な場合は、|アカウント名を入力してください。| "},
     kMailMaskNumber, 6},
    {{"Enter your password for SMTP authentication if necessary.| ",
      "SMTP認証が必要な場合は、|パスワードを入力してください。| "},
     kMailMaskNumber, 7},
    {{"No help available|on this item", "No help available|on this item"}, -1, -1},
};

// The box for a password the file can't keep.
constexpr Pair kPasswordTitle = {"SMTP password", "SMTPパスワード"};
constexpr Pair kPasswordNotAscii = {
    "The password can't be stored:|character %d is not a printable ASCII character.|"
    "Use letters, digits and ASCII signs only.| ",
    "このパスワードは保存できません。|%d文字目が半角の英数字・記号ではありません。|"
    "半角の英数字と記号だけを使ってください。| "};
constexpr Pair kPasswordPosition = {
    "The password can't be stored:|character %d ('%c') can't stand at this position.|"
    "Change the character or its position.| ",
    "このパスワードは保存できません。|%d文字目の「%c」はこの位置に使えません。|"
    "文字を変えるか、位置を変えてください。| "};

// Trace texts of the save chain, in chain order.
constexpr char kTraceSubject[] = "save MSUBJECT %s\n";
constexpr char kTraceUseSign[] = "save MUSESGIN %s\n";
constexpr char kTraceSignFile[] = "save MSIGNFILE %s\n";
constexpr char kTraceEnable[] = "save MENABLEFLAG %s\n";
constexpr char kTraceFrom[] = "save MFROMADDR %s\n";
constexpr char kTraceHost[] = "save SMTPHOST %s %s\n";
constexpr char kTraceUser[] = "save SMTPHOST %s\n";
constexpr char kTracePassword[] = "save SMTPPASSWD %s\n";
constexpr char kTraceEdit[] = "nach edit_field(): rc = %d\n";

// An empty value would remove the key (see save_mail_cfg), so the blank keeps SmtpHost in the
// file.
constexpr char kEmptyHost[] = " ";  // an empty server is written as one blank

// Copied in by edit_mail_cfg and save_mail_cfg; tr and trace_above read language, trace and
// debug_level from it.
MailMaskSettings g_settings;

// Only language 1 selects the Japanese text; any other value, 0 included, selects English.
const char* tr(const Pair& p, int lang) { return lang == kLangJapanese ? p.ja : p.en; }
const char* tr(const Pair& p) { return tr(p, g_settings.language); }

void trace_above(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void trace_above(int level, const char* format, ...) {
  // Nothing is traced without a trace callback, and only when debug_level is strictly above
  // `level`: at level 10 both the save (5) and detail (8) traces appear, at 0 neither does.
  if (g_settings.trace == nullptr || g_settings.debug_level <= level) return;
  char text[kTraceTextMax];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  g_settings.trace(text);
}

const char* result_word(int rc) { return rc ? "ok" : "failed"; }

// get_field copies the field into a kFieldTextMax buffer; the string ends at its first NUL.
std::string field_text(int field) {
  char text[kFieldTextMax];
  get_field(&MailRec, MailTabArr, field, text);
  return text;
}

// Every byte of `text` (at most 511) scrambled, NUL bytes included.
std::string scrambled_bytes(std::string_view text) {
  // At most kEncryptBufSize - 1 bytes are scrambled, so encrypt's buffer always keeps a closing
  // NUL.
  std::size_t n = text.size() < kEncryptBufSize - 1 ? text.size() : kEncryptBufSize - 1;
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; ++i) {
    // Each byte is XORed with the key byte at its position modulo kMailKeyLen; applying this twice
    // gives back the original bytes.
    out[i] = static_cast<char>(static_cast<unsigned char>(text[i]) ^ kMailKey[i % kMailKeyLen]);
  }
  return out;
}

// Bytes of a stored value that the profile file loses or refuses.
bool lost_in_file(unsigned char b) { return b == '\0' || b == '\t' || b == '\n' || b == '\r'; }

// With a profile handle the value comes from that open file, otherwise from the profile call
// without a handle; only a return of 1 counts as found.
bool get_value(XProfile* profile, const char* key, char* buffer) {
  return (profile != nullptr ? XGetPrivateProfileStringEx(profile, kXTmpTopic, key, buffer, kXMaxCfgBuf)
                             : XGetPrivateProfileString(kXTmpTopic, key, buffer, kXMaxCfgBuf)) == 1;
}

// The value of a mail key as its form reads it (default when missing).
std::string read_key(XProfile* profile, const char* name) {
  const upscfg::Key& k = upscfg::key(name);
  char buffer[kXMaxCfgBuf];
  bool found = get_value(profile, name, buffer);
  // A key size of 0 means kXMaxCfgBuf is used as the length limit; a missing key passes nullptr so
  // to_text falls back to the key default.
  return upscfg::to_text(found ? buffer : nullptr, k.def, k.size ? k.size : kXMaxCfgBuf);
}

void put_text(int field, const std::string& text) { put_field(&MailRec, MailTabArr, field, text.c_str()); }

void set_field_type(int field, unsigned char type) { MailTabArr[field].type = type; }

// User and password fields are editable only while field 5 reads yes, in any letter case;
// otherwise they are locked.
void apply_smtp_lock() {
  if (smtp_enabled()) {
    on_enable_smtp();
  } else {
    on_disable_smtp();
  }
}

void show_help(WINDOW* win, int field) {
  draw_hlp_screen(win, mail_hlp_txt(field, g_settings.language), mail_hlp_title(g_settings.language), kHelpAttr);
}

// Shows why the password can't be stored; false when it can.
bool refuse_password(WINDOW* win) {
  // The check runs on the plain password as it stands in the record.
  std::string pw = field_text(kMailPasswordField);
  int pos = 0;
  PasswordFault fault = smtp_password_fault(pw.c_str(), &pos);
  if (fault == PasswordFault::kNone) return false;
  char text[kBoxTextMax];
  if (fault == PasswordFault::kNotAscii) {
    std::snprintf(text, sizeof text, tr(kPasswordNotAscii), pos);
  } else {
    // The position fault names the character as well; both texts take the 1-based number reported
    // by smtp_password_fault.
    std::snprintf(text, sizeof text, tr(kPasswordPosition), pos, pw[static_cast<std::size_t>(pos - 1)]);
  }
  draw_hlp_screen(win, text, tr(kPasswordTitle), kHelpAttr);
  return true;
}

// Owner of the mask window: deleted on every way out, the parent shown again.
class MaskWindow {
 public:
  // The window is placed relative to the parent's origin; winitscrio runs only when newwin
  // succeeded.
  MaskWindow(WINDOW* parent, int rows, int cols, int row, int col)
      : parent_(parent), win_(newwin(rows, cols, getbegy(parent) + row, getbegx(parent) + col)) {
    if (win_ != nullptr) winitscrio(win_);
  }
  // Touching the parent makes wshow redraw it over the area the mask covered, also when the mask
  // was never created.
  ~MaskWindow() {
    if (win_ != nullptr) delwin(win_);
    touchwin(parent_);
    wshow(parent_);
  }
  // Copies are forbidden so the window is deleted exactly once.
  MaskWindow(const MaskWindow&) = delete;
  MaskWindow& operator=(const MaskWindow&) = delete;
  WINDOW* get() const { return win_; }

 private:
  WINDOW* parent_;
  WINDOW* win_;
};

}  // namespace

// ---- Table, defaults, reading ------------------------------------------------------

void init_mail_tab() {
  for (int i = 0; i < kMailFields; ++i) {
    const FieldRow& r = kMailFieldRows[i];
    MailTabArr[i] = FieldDef{r.type, r.row, static_cast<unsigned char>(kMailFieldCol), r.len};
  }
  // The closing row is the marker the other entry points test before using the table.
  MailTabArr[kMailFields] = FieldDef{kFieldTableEnd, 0, 0, 0};
}

void init_mail_cfg() {
  if (MailTabArr[kMailFields].type != kFieldTableEnd) init_mail_tab();
  // The record is cleared first, so no text from an earlier load or edit survives in any field.
  MailRec = MailRecord{};
  put_text(kMailSubjectField, upscfg::key(upscfg::MailSubject).def);
  put_text(kMailUseSignField, upscfg::key(upscfg::UseMailSign).def);
  put_text(kMailSignFileField, upscfg::key(upscfg::MailSignFile).def);
  put_text(kMailEnableField, upscfg::key(upscfg::MailEnableFlag).def);
  put_text(kMailFromField, upscfg::key(upscfg::MailFromAddr).def);
  put_text(kMailHostField, upscfg::key(upscfg::SmtpHost).def);
  put_text(kMailUserField, upscfg::key(upscfg::SmtpUser).def);
  put_text(kMailPasswordField, upscfg::key(upscfg::SmtpPassword).def);
}

int read_mail_cfg(XProfile* profile) {
  if (MailTabArr[kMailFields].type != kFieldTableEnd) init_mail_tab();
  MailRec = MailRecord{};
  put_text(kMailSubjectField, read_key(profile, upscfg::MailSubject));
  put_text(kMailUseSignField, read_key(profile, upscfg::UseMailSign));
  put_text(kMailSignFileField, read_key(profile, upscfg::MailSignFile));
  put_text(kMailEnableField, read_key(profile, upscfg::MailEnableFlag));
  put_text(kMailFromField, read_key(profile, upscfg::MailFromAddr));
  put_text(kMailHostField, read_key(profile, upscfg::SmtpHost));
  put_text(kMailUserField, read_key(profile, upscfg::SmtpUser));
  // The stored password is scrambled; running encrypt on it undoes the XOR, so the record holds
  // the plain password and save_mail_cfg scrambles it again.
  put_text(kMailPasswordField, encrypt(read_key(profile, upscfg::SmtpPassword).c_str()));
  // Returns 1 even when keys are missing; those fields simply get their defaults.
  return 1;
}

int load_mail_cfg(const char* file) {
  init_mail_cfg();
  // Defaults are set before these checks, so on a null name or a file that fails to open the
  // record holds the defaults and 0 is returned.
  if (file == nullptr) return 0;
  XProfile* p = XOpenProfileEx(file, 1);
  if (p == nullptr) return 0;
  read_mail_cfg(p);
  XCloseProfileEx(&p);
  return 1;
}

// ---- Scrambling ---------------------------------------------------------------------

const char* encrypt(const char* text) {
  XASSERT(text != nullptr, kSrc, "encrypt");
  // One static buffer serves every call, so each call overwrites the text the previous one
  // returned.
  static char buffer[kEncryptBufSize];
  // Zeroing first ends the result right after the scrambled bytes; a text that stops at its first
  // NUL stops there also when a scrambled byte is NUL.
  std::memset(buffer, 0, sizeof buffer);
  std::string out = scrambled_bytes(text);
  std::memcpy(buffer, out.data(), out.size());
  return buffer;
}

// Checks, character by character, that the plain password survives being scrambled, written and
// read back; `position` receives the 1-based number of the first bad character, or 0.
PasswordFault smtp_password_fault(const char* password, int* position) {
  XASSERT(password != nullptr, kSrc, "smtp_password_fault");
  std::string_view pw(password);
  std::string stored = scrambled_bytes(pw);
  PasswordFault fault = PasswordFault::kNone;
  int number = 0;
  // The index advances by textcell::unit_len, so `number` counts characters as the message shows
  // them, not bytes.
  for (std::size_t i = 0; i < pw.size(); i = i + textcell::unit_len(pw, i)) {
    ++number;
    auto c = static_cast<unsigned char>(pw[i]);
    // Anything outside blank through tilde is refused before its scrambled form is looked at.
    if (c < 0x20 || c > 0x7E) {
      fault = PasswordFault::kNotAscii;
      break;
    }
    // Characters past the 511 scrambled bytes can't be stored at all.
    if (i >= stored.size()) {  // beyond what encrypt handles
      fault = PasswordFault::kPosition;
      break;
    }
    auto s = static_cast<unsigned char>(stored[i]);
    // A scrambled blank is refused only as the first or last byte; a scrambled NUL, tab, newline
    // or carriage return is refused anywhere. For example, a character equal to the key byte at
    // its position scrambles to NUL.
    bool at_end = i == 0 || i + 1 == pw.size();
    if (lost_in_file(s) || (at_end && s == ' ')) {
      fault = PasswordFault::kPosition;
      break;
    }
  }
  if (position != nullptr) *position = fault == PasswordFault::kNone ? 0 : number;
  return fault;
}

// ---- Help ---------------------------------------------------------------------------------

const char* mail_hlp_txt(int field, int language) {
  // Rows are tried in order and the row with mask -1 matches any field, so it must stay last;
  // fields 0 to 7 find their own text first and any other field gets the generic text.
  for (const HelpRow& r : kMailHelp) {
    if ((r.mask == kMailMaskNumber && r.field == field) || r.mask == -1) return tr(r.text, language);
  }
  return "";
}

const char* mail_hlp_title(int language) { return tr(kHelpTitle, language); }

// ---- SMTP switch and yes/no fields ---------------------------------------------------------

bool smtp_enabled() {
  // The value is upper-cased in ASCII only, so "yes", "Yes" and "YES" turn SMTP on, while "y", an
  // empty value or anything else leaves it off.
  std::string v = field_text(kMailEnableField);
  for (char& c : v) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return v == "YES";
}

void on_enable_smtp() {
  set_field_type(kMailUserField, kEditableType);
  set_field_type(kMailPasswordField, kEditableType);
}

void on_disable_smtp() {
  set_field_type(kMailUserField, kLockedType);
  set_field_type(kMailPasswordField, kLockedType);
}

int fill_mail_rec(WINDOW* win, int answer, int field) {
  // Any answer other than yes or no leaves the field unchanged and returns 0.
  const char* value = answer == kMailAnswerYes ? "yes" : answer == kMailAnswerNo ? "no" : nullptr;
  if (value == nullptr) return 0;
  put_field(&MailRec, MailTabArr, field, value);
  // Without a window only the record is changed.
  if (win != nullptr) show_field(win, &MailRec, MailTabArr, field, attr_dkl);
  return 1;
}

// ---- Mask ----------------------------------------------------------------------------------

void draw_mail_frame(WINDOW* win, int attr, int language) {
  if (win == nullptr) return;
  int rows = getmaxy(win);
  int cols = getmaxx(win);
  wffill_area(win, 0, 0, rows, cols, ' ', attr);
  wfdraw_frame(win, attr, 1);
  // The rule sits three rows from the bottom and the footer on the row below it, inside the frame.
  int rule = rows - 3;
  wsetattr(win, attr);
  mvwaddch(win, rule, 0, ACS_LTEE);
  mvwhline(win, rule, 1, ACS_HLINE, cols - 2);
  mvwaddch(win, rule, cols - 1, ACS_RTEE);
  // The footer starts 34 columns left of the middle: in an 80-column window it starts at column 6
  // and ends at column 73.
  wdisplay_str(win, rows - 2, cols / 2 - kFooterHalf, attr, tr(kFooter, language));
  for (const LabelRow& l : kMailLabels) wdisplay_str(win, l.row, kLabelCol, attr, tr(l.text, language));
  // The hint text takes kHintMark through its %c.
  for (int row : kHintRows) wfdisp_printf(win, row, kHintCol, attr, tr(kHint, language), kHintMark);
  wdisplay_str(win, kHeadingRow, kLabelCol, attr, tr(kHeading, language));
}

int edit_mail_cfg(WINDOW* win, int attr, const MailMaskSettings& settings) {
  // Settings are stored before anything is drawn, since tr and trace_above read them during the
  // edit.
  g_settings = settings;
  if (MailTabArr[kMailFields].type != kFieldTableEnd) init_mail_tab();
  // The mask window lives until this function returns; its destructor deletes it and redraws the
  // parent on each return path, including the early one below.
  MaskWindow mask(win, kMailWinRows, kMailWinCols, kMailWinRow, kMailWinCol);
  WINDOW* mw = mask.get();
  if (mw == nullptr) return 0;
  draw_mail_frame(mw, attr, settings.language);
  show_rec(mw, &MailRec, MailTabArr, attr_dkl);
  wshow(mw);

  int cur = 0;
  for (;;) {
    // Runs before each field edit, so an answer to the SMTP question takes effect for the user and
    // password fields on the next move.
    apply_smtp_lock();
    int key = edit_field(mw, &MailRec, MailTabArr, cur);
    trace_above(kTraceDetail, kTraceEdit, key);
    if (key == scrkey::kHelp) show_help(mw, cur);

    // A password the file can't keep holds the cursor, as a failing value check does.
    int next = cur;
    // The move is tried on a copy of the cursor: a result of 0 would leave the mask, a changed
    // index would leave the field.
    bool moves = steuerung(&next, key, kMailFields) == 0 || next != cur;
    // The check applies only while the password field is editable, that is while SMTP is on; the
    // help key replaces the moving key, so the Return questions below don't fire and the final
    // move sees help instead.
    if (moves && cur == kMailPasswordField && MailTabArr[cur].type == kEditableType && refuse_password(mw)) {
      key = scrkey::kHelp;
    }

    // Return on the two yes/no fields opens the question box; its answer is written into the field
    // under the cursor.
    if (key == scrkey::kReturn && cur == kMailEnableField) {
      fill_mail_rec(mw, yes_no_box(mw, kAskSmtpRow, kAskCol, tr(kAskSmtp)), cur);
    } else if (key == scrkey::kReturn && cur == kMailUseSignField) {
      fill_mail_rec(mw, yes_no_box(mw, kAskSignRow, kAskCol, tr(kAskSign)), cur);
    }
    // The loop ends only when steuerung reports 0 for the real cursor; every other key just moves
    // cur.
    if (steuerung(&cur, key, kMailFields) == 0) break;
  }
  // Leaves the table types matching the final SMTP switch; the result is always 0.
  apply_smtp_lock();
  return 0;
}

// ---- Writing ----------------------------------------------------------------------------------

int save_mail_cfg(const char* file, const MailMaskSettings& settings) {
  g_settings = settings;
  if (MailTabArr[kMailFields].type != kFieldTableEnd) init_mail_tab();
  // The file is opened with mode 2 here, while load_mail_cfg reads with mode 1.
  XProfile* p = file != nullptr ? XOpenProfileEx(file, 2) : nullptr;
  if (p == nullptr) return 0;

  int rc = 1;
  // One link of the chain: set only while every earlier key was set. An
  // empty value removes the key; where `empty_ok`, that counts as success
  // even when there was no key to remove.
  auto step = [&](const char* key, const std::string& value, bool empty_ok) {
    if (!rc) return;
    rc = XSetPrivateProfileStringEx(p, kXTmpTopic, key, value.c_str(), kXMaxCfgBuf);
    if (value.empty() && empty_ok) rc = 1;
  };

  // Host and SMTP switch are read once, before the chain, and reused below.
  const std::string host = field_text(kMailHostField);
  const bool smtp = smtp_enabled();

  step(upscfg::MailSubject, field_text(kMailSubjectField), true);
  trace_above(kTraceSave, kTraceSubject, result_word(rc));
  step(upscfg::UseMailSign, field_text(kMailUseSignField), false);
  trace_above(kTraceSave, kTraceUseSign, result_word(rc));
  step(upscfg::MailSignFile, field_text(kMailSignFileField), false);
  trace_above(kTraceSave, kTraceSignFile, result_word(rc));
  step(upscfg::MailEnableFlag, field_text(kMailEnableField), false);
  trace_above(kTraceSave, kTraceEnable, result_word(rc));
  step(upscfg::MailFromAddr, field_text(kMailFromField), true);
  trace_above(kTraceSave, kTraceFrom, result_word(rc));
  const std::string host_value = host.empty() ? kEmptyHost : host;
  step(upscfg::SmtpHost, host_value, false);
  trace_above(kTraceSave, kTraceHost, host_value.c_str(), result_word(rc));
  // With SMTP off the user value is empty, which removes the key and counts as success.
  step(upscfg::SmtpUser, smtp ? field_text(kMailUserField) : std::string(), true);
  trace_above(kTraceSave, kTraceUser, result_word(rc));
  // For example, when the SignFile step fails, Enable through Password are never set and each
  // later trace reports failed.
  if (smtp) {
    const std::string pw = field_text(kMailPasswordField);
    // A password that would read back as another one is not written.
    if (rc && smtp_password_fault(pw.c_str()) != PasswordFault::kNone) rc = 0;
    // When the check above cleared rc, this step writes nothing; otherwise the scrambled form is
    // written, which read_mail_cfg unscrambles again.
    step(upscfg::SmtpPassword, encrypt(pw.c_str()), true);
  } else {
    // With SMTP off the stored password is removed and that counts as success.
    step(upscfg::SmtpPassword, std::string(), true);
  }
  trace_above(kTraceSave, kTracePassword, result_word(rc));

  // A failing close fails the whole save even when every key was set.
  if (XCloseProfileEx(&p) != 1) rc = 0;
  return rc;
}
