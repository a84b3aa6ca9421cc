// Mail settings mask of pelconf ("Set Email options"): the mail record and
// its mask table, reading the mail keys of ups.cfg, their defaults, the mask
// with its SMTP switch, writing the keys back, and the scrambled form of the
// SMTP password.
//
// Built twice: mailmask_utf8 (ncursesw, texts in UTF-8) and mailmask_euc
// (ncurses, texts in EUC-JP). The record holds the values as the file holds
// them (the UTF-8 build works on its UTF-8 working copy).
//
// The mask takes what it needs from the tool through MailMaskSettings, so it
// depends on nothing else of pelconf. Results follow the system's style (1/0
// flags); nothing throws.
//
// Stored SMTP password: each byte XOR-ed with a 12-byte key (encrypt). Only
// passwords whose stored form reads back unchanged are accepted: printable
// ASCII characters whose scrambled bytes hold no NUL, tab, CR or LF and no
// blank at either end (smtp_password_fault). The mask refuses others with a
// box, and save_mail_cfg fails rather than write a password that would read
// back as another one.
#pragma once

#include <cstddef>

#include "screen/formlogic.h"
#include "screen/xcurses.h"
#include "tovalu/xconfig.h"

// What the mask is told by the tool each time it is entered or saved.
struct MailMaskSettings {
  int language = 0;                           // 0 English, 1 Japanese
  int debug_level = 0;                        // save results traced above 5, details above 8
  void (*trace)(const char* text) = nullptr;  // receives each finished trace text; may be null
};

// ---- Mask layout and limits ------------------------------------------------------

inline constexpr int kMailMaskNumber = 6;    // mask number of the help texts
inline constexpr int kMailFields = 8;
inline constexpr int kMailTextLen = 48;      // bytes of the text fields
inline constexpr int kMailFlagLen = 4;       // bytes of the yes/no fields
inline constexpr int kMailWinRows = 17;      // mask window and its place on the screen
inline constexpr int kMailWinCols = 76;
inline constexpr int kMailWinRow = 6;
inline constexpr int kMailWinCol = 2;
inline constexpr int kMailFieldCol = 25;
inline constexpr std::size_t kEncryptBufSize = 512;  // encrypt's buffer: 511 bytes and the NUL
inline constexpr std::size_t kMailKeyLen = 12;       // bytes of the scrambling key

// Field numbers.
inline constexpr int kMailSubjectField = 0;
inline constexpr int kMailUseSignField = 1;
inline constexpr int kMailSignFileField = 2;
inline constexpr int kMailFromField = 3;
inline constexpr int kMailHostField = 4;
inline constexpr int kMailEnableField = 5;
inline constexpr int kMailUserField = 6;
inline constexpr int kMailPasswordField = 7;

// Fill answers of fill_mail_rec (as yes_no_box returns them).
inline constexpr int kMailAnswerYes = 1;
inline constexpr int kMailAnswerNo = 2;

// ---- Record and table ------------------------------------------------------------

// Text fields only, each its width in bytes (NUL-padded; a value as long as
// the field has no terminator of its own), in table order.
struct MailRecord {
  char subject[kMailTextLen];    // 0 MailSubject
  char use_sign[kMailFlagLen];   // 1 UseMailSign
  char sign_file[kMailTextLen];  // 2 MailSignFile
  char from_addr[kMailTextLen];  // 3 MailFromAddr
  char smtp_host[kMailTextLen];  // 4 SmtpHost
  char enable[kMailFlagLen];     // 5 MailEnableFlag
  char smtp_user[kMailTextLen];  // 6 SmtpUser
  char smtp_pass[kMailTextLen];  // 7 SmtpPassword, plain
};

extern MailRecord MailRec;
// Fields 6 and 7 switch between type 0 (editable) and 13 (locked) with the
// SMTP switch (on_enable_smtp, on_disable_smtp).
extern FieldDef MailTabArr[kMailFields + 1];

// ---- Calls -----------------------------------------------------------------------

// Fills MailTabArr (fields 6 and 7 locked until the SMTP switch says otherwise).
void init_mail_tab();
// Clears MailRec and sets the defaults of a new file.
void init_mail_cfg();
// Reads the mail keys into MailRec (a missing key gives its default; values
// cut to their fields) from an open profile under the temporary topic; a null
// profile reads through the static profile (XOpenProfile). The stored
// password is unscrambled. Returns 1.
int read_mail_cfg(XProfile* profile);
// Opens `file` read-only, reads the mail keys and closes it. 0 when the file
// can't be opened (MailRec then holds the defaults).
int load_mail_cfg(const char* file);

// Runs the mask in `win` (the full screen window) until Escape, or Tab past
// the last field; the values stay in MailRec. Returns 0.
int edit_mail_cfg(WINDOW* win, int attr, const MailMaskSettings& settings = {});
// Frame, rule, labels, hints, heading and footer of the mask window.
void draw_mail_frame(WINDOW* win, int attr, int language = 0);
// Help text of mask field `field` in `language` ("|" between lines; a
// "no help" text for numbers outside the mask) and the help box title.
const char* mail_hlp_txt(int field, int language);
const char* mail_hlp_title(int language);
// Answer 1 sets yes/no field `field` to "yes", 2 to "no" (and shows it when
// win is given); 1 when it set the field, 0 for any other answer.
int fill_mail_rec(WINDOW* win, int answer, int field);

// SMTP switch: on exactly when field 5, upper-cased, reads "YES" (the rule
// by which the key is read); the lock of fields 6 and 7 follows it.
bool smtp_enabled();
void on_enable_smtp();
void on_disable_smtp();

// Opens `file` for writing (profile mode 2), sets the mail keys in chain
// order (a key only while every earlier one was set), and closes it, writing
// it back atomically. 1 when every key was set and the file written, else 0
// (keys after a failing one are not written; those before it are).
int save_mail_cfg(const char* file, const MailMaskSettings& settings = {});

// The scrambled (or, applied again, the plain) form of `text`: each of the
// first 511 bytes XOR-ed with the key byte of its position modulo 12. The
// result ends early where a byte equals its key byte. It lives in a buffer
// of kEncryptBufSize bytes that each call overwrites. text must not be null.
const char* encrypt(const char* text);

// Why a password can't be kept in the stored form.
enum class PasswordFault {
  kNone,      // it reads back unchanged
  kNotAscii,  // a character that is not printable ASCII
  kPosition,  // a character whose scrambled byte the file can't keep at its position
};
// The first fault of `password` and, in *position (when given), the 1-based
// number of the character at fault (0 for kNone).
PasswordFault smtp_password_fault(const char* password, int* position = nullptr);
