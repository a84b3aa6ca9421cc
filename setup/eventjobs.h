// Event job strings: the text form of the actions pelconf attaches to the 25
// UPS events, the tables behind it, and how the joblists are kept and stored.
//
// A joblist is one line of text, jobs each ended by ";":
//   FUNCTION(ARGUMENTS)TIMING;FUNCTION(ARGUMENTS)TIMING;...
// FUNCTION is the text before the first "(" of a job, ARGUMENTS the text
// between it and the last ")", TIMING the text after the last ")". Quoted
// arguments (value types STRING and FILE) may not hold a double quote.
//
// Texts: this library is compiled twice from the same sources, once with its
// Japanese texts in UTF-8 (target eventjobs_utf8) and once in EUC-JP
// (eventjobs_euc). Job texts are byte strings; nothing here converts them.
//
// Reading a joblist: jobs are the ";"-separated items with runs of ";" read
// as one separator (so ";;" makes no empty job), and only the first kMaxJobs
// are taken into account. A job whose function is unknown, whose parts are
// longer than the action record holds, an e-mail job that cannot be read, or a
// blank job never becomes an action record: it is not shown, and every
// rewrite below keeps its text, in its place, as it stands.
//
// Editor's cycle: tail_shutdown_function(event) and parse_joblist(event)
// before showing the jobs; build_func_string of an edited record, then
// replace_event_job(event, rec.job_no, job) / delete_event_job /
// append_event_job; save_new_event_cfg when the configuration is saved.
//
// Results follow the system's style: counts, 1/0 or true/false; nothing
// throws. Misuse (an event number out of range, a null text) is a programming
// error stopped by an assertion.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "upstools/cfg_obj.h"

// ---- Limits ----------------------------------------------------------------

inline constexpr int kEventCount = 25;         // events 0 .. 24, keys Event0 .. Event24
inline constexpr int kSchedulerEvent = 20;     // the only event whose jobs use the "OX" timing
inline constexpr int kFuncCount = 9;           // function types 0 .. 8
inline constexpr int kFuncParSlots = 7;        // parameter rows per function in funcpar_list
inline constexpr int kMaxJobs = 32;            // jobs of one joblist taken into account
inline constexpr int kMaxParams = 16;          // parameter slots of an action record
inline constexpr std::size_t kJobListRead = 2048;  // bytes a stored joblist is read into, NUL included
inline constexpr std::size_t kJobListMax = 1024;   // characters a rewritten joblist is kept within
inline constexpr std::size_t kJobSize = 1024;      // bytes of one job, NUL included (1023 characters)
inline constexpr std::size_t kNameSize = 512;      // function name, NUL included
inline constexpr std::size_t kArgsSize = 512;      // argument text, NUL included
inline constexpr std::size_t kTimingSize = 256;    // timing text, NUL included
inline constexpr std::size_t kValueSize = 513;     // one parameter value: 512 characters and NUL
inline constexpr std::size_t kRepTimeSize = 7;     // repeat time: 6 characters and NUL
inline constexpr std::size_t kModelNameSize = 256; // remembered UPS model name, NUL included

// Function types: the row index in func_list. -1 is "no function".
enum FuncType : int {
  FUNC_UNKNOWN = -1,
  FUNC_SHUTDOWN = 0,   // SHUTDOWN
  FUNC_MESSAGE = 1,    // MESSAGE
  FUNC_SEND = 2,       // EXECUTE("send",...)
  FUNC_EMAIL = 3,      // EXECUTEH("sendox.exe",...)
  FUNC_ALARM = 4,      // EXECUTE("alarm.bat",...)
  FUNC_EXECUTE = 5,    // any other EXECUTE
  FUNC_LOGMSG = 6,     // LOGMSG
  FUNC_MESSAGEID = 7,  // MESSAGEID
  FUNC_EVENTLOG = 8,   // EVENTLOG
};

// ---- Language ----------------------------------------------------------------

inline constexpr int LANG_ENGLISH = 0;
inline constexpr int LANG_JAPANESE = 1;

// The language whose tables (event names, default joblists, function and
// parameter texts, repeat labels) the calls below use. pelconf sets it once at
// start-up; English until then. Any value other than LANG_JAPANESE is English.
void set_event_language(int language);
int event_language();

// ---- Tables --------------------------------------------------------------------

// One row per event: number, names and default joblists in both languages.
struct EventRow {
  int no;
  std::string_view name_en, name_ja;
  std::string_view jobs_en, jobs_ja;
};
extern const EventRow eventlist[kEventCount];

// A text in both languages.
struct LangText {
  std::string_view en, ja;
};

// Function rows, index = function type: "head|short description|long
// description|display format|parameter count". A head with "(" names the
// function before it and carries fixed leading arguments.
extern const LangText func_list[kFuncCount];

// Parameter rows, kFuncParSlots per function (index typ * kFuncParSlots + n):
// "name|value type|prompt|example[|further help lines]"; unused slots are "".
extern const LangText funcpar_list[kFuncCount * kFuncParSlots];

// Syslog levels: an EVENTLOG type equal to `level` or to `alias` shows and is
// written as `level`. An empty alias matches nothing.
struct SyslogRow {
  std::string_view level, alias;
};
inline constexpr int kSyslogCount = 7;
extern const SyslogRow syslog_list[kSyslogCount];

// Repeat types in menu order. Labels are padded to 9 bytes (EUC-JP) as shown
// in the mask; `timed` says whether the type takes a repeat time.
struct RepeatRow {
  char code;
  std::string_view label_en, label_ja;
  bool timed;
  std::string_view help;
};
inline constexpr int kRepeatCount = 5;
extern const RepeatRow repeat_list[kRepeatCount];
// The one repeat type of the scheduler event: "OX" and the minutes.
extern const LangText repeat_do_before;   // label
extern const std::string_view repeat_do_before_help;

// The option groups of the e-mail job, in their order in the argument text.
// The first (signature) is always on; the others belong to the parameters
// DLOG, TLOG, TREC, OINF.
struct EmailGroup {
  std::string_view param;   // parameter name; "" for the signature group
  std::string_view text;    // group text when switched on
};
inline constexpr int kEmailGroups = 5;
extern const EmailGroup email_groups[kEmailGroups];

// Name and default joblist of `event` (0 .. 24) in the current language.
std::string_view event_name(int event);
std::string_view event_default_jobs(int event);

// ---- Function descriptors -------------------------------------------------------

enum class ValueType { STRING, FILE, ULONG, LONG };

struct FuncParDesc {
  std::string_view name;      // e.g. "USER"; Japanese rows carry Japanese names
  ValueType type = ValueType::STRING;
  std::string_view prompt;    // first help line
  std::string_view example;   // the further help lines, separated by "|"
};

struct FuncDesc {
  std::string_view name;        // function name, e.g. "EXECUTE"
  char fixed[kArgsSize] = {};   // fixed leading arguments, e.g. "\"send\"," ("" for none)
  std::string_view short_desc;  // menu text
  std::string_view long_desc;   // help text
  std::string_view format;      // display format, "#n" = value of parameter n
  int par_count = 0;
  FuncParDesc par[kFuncParSlots];
};

struct FuncList {
  int count = 0;                // 0 until built
  int language = -1;            // language it was built in
  FuncDesc func[kFuncCount];
};
extern FuncList DbFuncList;

// Builds DbFuncList from func_list and funcpar_list in the current language;
// returns kFuncCount (9). The calls below build it on first need and again
// when the language has changed since.
int fill_function_list();
// Forgets the built list, so the next use builds it again.
void clear_function_list();

// Function type of a job from its name and argument text: the first row whose
// name equals `name` exactly and whose fixed arguments begin `arguments`.
// So EXECUTE("send",... is 2, EXECUTE("alarm.bat",... is 4, other EXECUTE 5.
// -1 when no row fits.
int get_function_typ(const char* name, const char* arguments);

// ---- Action records ----------------------------------------------------------------

struct ActionPar {
  FuncParDesc desc;
  char value[kValueSize] = {};
};

// One job taken apart. Texts of the descriptor point into the static tables.
struct ActionRec {
  int typ = FUNC_UNKNOWN;         // function type
  int job_no = -1;                // position of the job in its joblist (0-based), -1 for a new job
  std::string_view short_desc, long_desc, format;
  int par_count = 0;
  char name[kNameSize] = {};      // function name
  char fixed[kArgsSize] = {};     // fixed leading arguments
  char args[kArgsSize] = {};      // argument text as read
  char timing[kTimingSize] = {};  // timing text, e.g. "O", "P60", "OX5"
  ActionPar par[kMaxParams];
};

// The action records of one joblist, in job order (at most kMaxJobs).
struct ActionList {
  int count = 0;
  std::unique_ptr<ActionRec> rec[kMaxJobs];
  void clear();
};
// The records of the event being edited.
extern ActionList ActEvent;

// Fills `rec` for a new job of function type `typ` of `event`: descriptor
// texts, empty values, timing "O" ("OX" for the scheduler event). False for a
// type outside 0 .. 8 (rec is then reset).
bool init_action_record(ActionRec& rec, int typ, int event);

// ---- Job texts -----------------------------------------------------------------------

// Parses the joblist of `event` in EventStrings into ActEvent (cleared first);
// returns the number of records. Each record remembers its job's position.
int parse_joblist(int event);
// The same on any joblist text, into `out` (cleared first). `event` only
// chooses the default timing. A record that cannot be allocated ends the
// parse; the records made so far are kept.
int parse_joblist(const char* joblist, int event, ActionList& out);

// The text after the last ")" of `job` into out[size] (empty without ")").
void getRepTime(const char* job, char* out, std::size_t size);
// The text before the first "(" into name[nsize] and the text between it and
// the last ")" into args[asize]; true only when both brackets are found in
// that order, otherwise both outputs are empty. Texts are cut to the sizes.
bool getNameAndParameter(const char* job, char* name, std::size_t nsize, char* args, std::size_t asize);

// Splits rec.args into the parameter values (fixed arguments skipped).
// STRING/FILE values: the text between the first and second double quote of
// the parameter (empty when the second is missing); other values: the text up
// to the next ",". The EVENTLOG parameter named TYPE is shown as its syslog
// level (ms_to_syslog); Japanese rows name it differently, so there it stays
// as written. The e-mail job is read by getEmailParams. Returns false only
// when an e-mail job cannot be read (its values are then empty).
bool get_function_params(ActionRec& rec);

// The job text of `rec`, ";" included, into out. False, and out empty, when
// the job would not read back as written: longer than kJobSize - 1, argument
// text longer than kArgsSize - 1, timing longer than kTimingSize - 1, a quoted
// value holding a double quote, a bare value holding ",", any value or the
// timing holding ";" or a control character, or a job that would be read as
// another function type (EXECUTE of the program "send" or "alarm.bat").
bool build_func_string(const ActionRec& rec, char (&out)[kJobSize]);

// E-mail job (type 3). Argument text after the fixed arguments:
//   "ADDRESS"${SIGN}${DLOG}${TLOG}${TREC}${OINF},"TEXT"
// Building: a DLOG/TLOG/TREC/OINF value "yes" switches its group on, "" or
// "no" leaves it empty, any other value is taken as the group text itself (as
// read from a job). The signature group is always on. False (out empty) when
// the result would not fit `size` or a value could not be read back.
bool getEmailParamStr(const ActionRec& rec, char* out, std::size_t size);
// Reading into rec's values: ADDRESS and TEXT unquoted; DLOG .. OINF get
// their group texts (non-empty means "yes"). The address is the quoted text
// before the groups, the mail text the quoted text after the "," that follows
// the last group, so a mail text may hold "," "$" "{" or "}". False (values
// empty) without any "$" or without that ",".
bool getEmailParams(ActionRec& rec);
// True when an attachment value means "switched on" (non-empty, not "no").
bool email_attach_on(std::string_view value);

// The job menu line: the display format with "#n" replaced by the value of
// parameter n (1-based); a "#" with a digit that names no parameter shows the
// digit alone. Written into out[size], cut to fit.
void format_job_line(const ActionRec& rec, char* out, std::size_t size);

// ---- Timing --------------------------------------------------------------------------

struct RepeatValue {
  std::string_view label;        // label of the current language, as in the mask
  char time[kRepTimeSize] = {};  // repeat time text
  bool editable = false;         // time field editable
};
// Reads a timing text. Scheduler event: "Do before", time after the first two
// characters ("0" when empty). Otherwise by the first character: A Always
// (time "0"), P/T/R Periodic/Timed/Repeated with the time after the letter,
// anything else Once (time "0").
RepeatValue get_repeat_value(const char* timing, int event);
// Writes a timing text from a label and a time (time cut to 6 characters).
// Scheduler event: "OX" and the time. Otherwise the label, trailing blanks
// ignored, must begin one of the five labels of the current language (the
// first that it begins, so the empty label gives O): O and A drop the time,
// P/T/R append it. False (out empty) for a label of blanks only or an unknown
// label.
bool set_repeat_value(const char* label, const char* time, int event, char (&out)[kTimingSize]);

// Syslog level for an EVENTLOG type: the empty text stays empty; a level name
// or alias gives the level, compared without regard to the case of A-Z (so
// "Warning" is "warning"); anything else "information".
std::string_view ms_to_syslog(std::string_view name);

// ---- Joblist rewrites ------------------------------------------------------------------
// Each takes the jobs as reading does (at most kMaxJobs) and joins them again,
// each followed by ";", so the result is never longer than kJobListMax. Jobs
// that are not action records are kept as they stand.

// Moves the last job beginning with "SHUTDOWN" to the end (earlier SHUTDOWN
// jobs are dropped); a job that would make the result longer than
// kJobListMax is left out. Returns the number of jobs in `out`.
int tail_shutdown_function(const char* joblist, std::string& out);
// The same on the joblist of `event` in EventStrings, replacing it.
int tail_shutdown_function(int event);

// Job `job_no` (0-based position as in ActionRec::job_no) replaced by `job`
// (a built job ending with ";"), or removed when job is null. False, out
// unchanged, when there is no such job or the result would be longer than
// kJobListMax (no job is ever dropped to make it fit).
bool rewrite_joblist(const char* joblist, int job_no, const char* job, std::string& out);
// `job` appended. False, out unchanged, when the joblist already holds
// kMaxJobs jobs or the result would be longer than kJobListMax.
bool append_joblist(const char* joblist, const char* job, std::string& out);

// The same on EventStrings, replacing the event's joblist on success.
bool replace_event_job(int event, int job_no, const char* job);
bool delete_event_job(int event, int job_no);
bool append_event_job(int event, const char* job);

// ---- Storage ---------------------------------------------------------------------------

// The joblists of the 25 events, in event order.
extern CStrArr EventStrings;

// Reads Event0 .. Event24 from the untitled section of the profile `path`
// (a missing key gives an empty joblist) into EventStrings and remembers
// `model` as the UPS model they belong to. Returns 25, or 0 when the file
// cannot be opened (EventStrings then keeps what it had).
int init_event_strings(const char* path, const char* model = "");
// EventStrings := the 25 default joblists of the current language; returns 25.
int fill_event_strings();
// Writes every joblist of EventStrings as Event<n> into the untitled section
// of `path` and closes the profile. Returns the number of keys (25), or 0 when
// the file cannot be opened, or when a non-empty joblist could not be set (the
// others are still written and the profile is closed).
int save_new_event_cfg(const char* path);

// The UPS model the joblists belong to ("" until init_event_strings or
// set_event_strings_model).
const char* event_strings_model();
void set_event_strings_model(const char* model);
// Replaces the text of joblist `event`; false when out of memory.
bool set_event_string(int event, const char* joblist);
