// Event job strings: function descriptors, taking jobs apart and building
// them again, timing texts, syslog levels and the joblist rewrites.
#include "setup/eventjobs.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "tovalu/xassert.h"
#include "tovalu/xbounded.h"
#include "tovalu/xstring.h"

namespace {

// Source name that every XASSERT in this file reports.
constexpr const char* kSrc = "setup/eventjobs";
constexpr char kJobSep[] = ";";
// Jobs whose text starts with this prefix, case and all, are the ones tail_shutdown_function moves
// to the end of a joblist.
constexpr std::string_view kShutdownPrefix = "SHUTDOWN";
constexpr std::string_view kTypeParam = "TYPE";   // EVENTLOG parameter shown as a syslog level
// An e-mail group parameter of "yes" writes the table's group text, while "no" or an empty value
// writes an empty group.
constexpr std::string_view kAttachYes = "yes";
constexpr std::string_view kAttachNo = "no";

// Language of every text picked here; set_event_language keeps it to English or Japanese, and
// fill_function_list records it so a change forces a rebuild.
int g_language = LANG_ENGLISH;

std::string_view pick(const LangText& t) { return g_language == LANG_JAPANESE ? t.ja : t.en; }

// Field n (0-based) of a "|"-separated table text; "" beyond the last.
std::string_view field(std::string_view text, int n) {
  // Each pass drops one field and its "|"; field("A|B|C", 1) leaves "B|C" and returns "B", and
  // field("A", 2) returns "".
  for (int i = 0; i < n; ++i) {
    std::size_t bar = text.find('|');
    if (bar == std::string_view::npos) return {};
    text.remove_prefix(bar + 1);
  }
  return text.substr(0, text.find('|'));
}

// Everything from field n on (the further help lines keep their "|").
std::string_view fields_from(std::string_view text, int n) {
  // For "n|t|p|ex1|ex2" and n = 3 this gives "ex1|ex2".
  for (int i = 0; i < n; ++i) {
    std::size_t bar = text.find('|');
    if (bar == std::string_view::npos) return {};
    text.remove_prefix(bar + 1);
  }
  return text;
}

// Any unknown type name reads as STRING, so its values are written quoted.
ValueType value_type_of(std::string_view name) {
  if (name == "FILE") return ValueType::FILE;
  if (name == "ULONG") return ValueType::ULONG;
  if (name == "LONG") return ValueType::LONG;
  return ValueType::STRING;
}

// Only ASCII A-Z are folded; all other bytes, including those of Japanese text, must match
// exactly.
bool equal_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool is_quoted(ValueType t) { return t == ValueType::STRING || t == ValueType::FILE; }

// Reading stops at the first non-digit, and once the value passes 1000, so it can't overflow;
// "12345" gives 1234 and "" gives 0.
int small_number(std::string_view digits) {
  int n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9' || n > 1000) break;
    n = n * 10 + (c - '0');
  }
  return n;
}

// clear_function_list sets the count to 0 and the language to -1, so after it, or after a language
// change, the next use rebuilds the list.
void ensure_function_list() {
  if (DbFuncList.count != kFuncCount || DbFuncList.language != g_language) fill_function_list();
}

// The parts of one job: name before the first "(", arguments up to the last
// ")", timing after it. `bracketed` is false when the brackets are missing or
// the last ")" stands before the first "(".
struct JobParts {
  std::string_view name, args, timing;
  bool bracketed = false;
};

// For EXECUTE("a.bat")W5 the timing is "W5", the name EXECUTE and the arguments "a.bat" with its
// quotes; in ")x(" the timing is still taken, but name and arguments stay empty.
JobParts split_job(std::string_view job) {
  JobParts p;
  std::size_t close = job.rfind(')');
  if (close != std::string_view::npos) p.timing = job.substr(close + 1);
  std::size_t open = job.find('(');
  if (open != std::string_view::npos && close != std::string_view::npos && open < close) {
    p.name = job.substr(0, open);
    p.args = job.substr(open + 1, close - open - 1);
    p.bracketed = true;
  }
  return p;
}

// The jobs of a joblist as the collapsing ";" split gives them, at most kMaxJobs.
std::vector<std::string> split_jobs(const char* joblist) {
  std::vector<std::string> jobs;
  // numtoken and token count fields from 1, and no field is longer than the joblist, so a buffer
  // of its length plus the NUL holds any of them; the size is capped because token takes an int.
  int n = numtoken(joblist, kJobSep);
  if (n > kMaxJobs) n = kMaxJobs;
  if (n <= 0) return jobs;
  std::size_t len = std::strlen(joblist);
  std::string buf(len + 1, '\0');
  int size = len + 1 > static_cast<std::size_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(len + 1);
  jobs.reserve(n);
  for (int i = 1; i <= n; ++i) {
    token(buf.data(), size, joblist, kJobSep, i);
    jobs.emplace_back(buf.c_str());
  }
  return jobs;
}

// Bytes from 0x80 up, such as EUC-JP or UTF-8 text, are not counted as control characters.
bool has_control(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  return false;
}

// A value that a reader gives back unchanged: quoted values without '"',
// bare values without ','; none with ';' (ends the job) or control characters
// (they would break or be dropped from the line in the file).
bool value_writable(std::string_view v, bool quoted) {
  if (has_control(v) || v.find(';') != std::string_view::npos) return false;
  return quoted ? v.find('"') == std::string_view::npos : v.find(',') == std::string_view::npos;
}

// Quoted value from `text`: from after the first '"' to before the last; empty
// with fewer than two quotes.
std::string_view outer_quoted(std::string_view text) {
  // For x"a"b" the result is a"b, because the last quote ends the value.
  std::size_t first = text.find('"');
  std::size_t last = text.rfind('"');
  if (first == std::string_view::npos || last == first) return {};
  return text.substr(first + 1, last - first - 1);
}

// Parameter slots beyond kFuncParSlots get an empty descriptor, and every value is cleared; args
// and timing are left as the caller reset them.
void copy_desc(ActionRec& rec, const FuncDesc& d, int typ) {
  rec.typ = typ;
  rec.short_desc = d.short_desc;
  rec.long_desc = d.long_desc;
  rec.format = d.format;
  rec.par_count = d.par_count;
  tovalu::copy_bounded(rec.name, d.name);
  tovalu::copy_bounded(rec.fixed, d.fixed);
  for (int i = 0; i < kMaxParams; ++i) {
    rec.par[i].desc = i < kFuncParSlots ? d.par[i] : FuncParDesc{};
    rec.par[i].value[0] = '\0';
  }
}

// Joins jobs, each followed by ";". With `drop_overlong` a job that would make
// the result longer than kJobListMax is left out; otherwise such a job makes
// the join fail. Returns the number of jobs joined, or -1 on failure.
int join_jobs(const std::vector<std::string_view>& pieces, bool drop_overlong, std::string& out) {
  // The +1 counts the ";" that follows each job, so the result can reach exactly kJobListMax
  // characters; with drop_overlong a later, shorter job may still fit after a longer one was
  // dropped.
  std::string result;
  int n = 0;
  for (std::string_view job : pieces) {
    if (result.size() + job.size() + 1 > kJobListMax) {
      if (drop_overlong) continue;
      return -1;
    }
    result.append(job);
    result.push_back(';');
    ++n;
  }
  out = std::move(result);
  return n;
}

// A built job ends with ";"; the join adds it back.
std::string_view without_end(const char* job) {
  std::string_view j = job;
  if (!j.empty() && j.back() == ';') j.remove_suffix(1);
  return j;
}

}  // namespace

// ---- Language ------------------------------------------------------------------

void set_event_language(int language) { g_language = language == LANG_JAPANESE ? LANG_JAPANESE : LANG_ENGLISH; }

int event_language() { return g_language; }

std::string_view event_name(int event) {
  XASSERT(event >= 0 && event < kEventCount, kSrc, "event_name");
  return g_language == LANG_JAPANESE ? eventlist[event].name_ja : eventlist[event].name_en;
}

std::string_view event_default_jobs(int event) {
  XASSERT(event >= 0 && event < kEventCount, kSrc, "event_default_jobs");
  return g_language == LANG_JAPANESE ? eventlist[event].jobs_ja : eventlist[event].jobs_en;
}

// ---- Function descriptors ---------------------------------------------------------

FuncList DbFuncList;
ActionList ActEvent;

// Resetting each pointer frees the records of the last parse.
void ActionList::clear() {
  for (auto& r : rec) r.reset();
  count = 0;
}

// Each table row holds head|short|long|format|count; the parameter rows of function t sit at
// t*kFuncParSlots+p, and an empty parameter row keeps the default descriptor.
int fill_function_list() {
  for (int t = 0; t < kFuncCount; ++t) {
    FuncDesc& d = DbFuncList.func[t];
    d = FuncDesc{};
    std::string_view row = pick(func_list[t]);
    std::string_view head = field(row, 0);
    std::size_t open = head.find('(');
    if (open == std::string_view::npos) {
      d.name = head;
    } else {
      // "NAME(a,b)" -> name "NAME", fixed arguments "a,b," (closing ")" becomes ",").
      d.name = head.substr(0, open);
      std::string_view inner = head.substr(open + 1);
      // Only a closing ")" at the very end is dropped, so "NAME(a" still gives the fixed part
      // "a,".
      if (!inner.empty() && inner.back() == ')') inner.remove_suffix(1);
      tovalu::copy_bounded(d.fixed, inner);
      tovalu::append_bounded(d.fixed, ",");
    }
    d.short_desc = field(row, 1);
    d.long_desc = field(row, 2);
    d.format = field(row, 3);
    d.par_count = small_number(field(row, 4));
    // The count is capped so that loops over par never pass the slots the table fills.
    if (d.par_count > kFuncParSlots) d.par_count = kFuncParSlots;
    for (int p = 0; p < kFuncParSlots; ++p) {
      std::string_view prow = pick(funcpar_list[t * kFuncParSlots + p]);
      if (prow.empty()) continue;
      d.par[p].name = field(prow, 0);
      d.par[p].type = value_type_of(field(prow, 1));
      d.par[p].prompt = field(prow, 2);
      d.par[p].example = fields_from(prow, 3);
    }
  }
  // Recording the count and the language lets ensure_function_list skip the rebuild until one of
  // them changes.
  DbFuncList.count = kFuncCount;
  DbFuncList.language = g_language;
  return kFuncCount;
}

void clear_function_list() {
  DbFuncList.count = 0;
  DbFuncList.language = -1;
}

// The name must match exactly, and the arguments must begin with the descriptor's fixed part; the
// first match in table order wins, so a descriptor with an empty fixed part takes every argument
// list of its name that no earlier entry matched.
int get_function_typ(const char* name, const char* arguments) {
  XASSERT(name && arguments, kSrc, "get_function_typ");
  ensure_function_list();
  std::string_view n = name, a = arguments;
  for (int t = 0; t < DbFuncList.count; ++t) {
    const FuncDesc& d = DbFuncList.func[t];
    if (d.name == n && a.starts_with(d.fixed)) return t;
  }
  return FUNC_UNKNOWN;
}

// On an unknown typ the record stays all-empty and false comes back; otherwise the timing starts
// as "OX" for the scheduler event and "O" for all others.
bool init_action_record(ActionRec& rec, int typ, int event) {
  rec = ActionRec{};
  if (typ < 0 || typ >= kFuncCount) return false;
  ensure_function_list();
  copy_desc(rec, DbFuncList.func[typ], typ);
  tovalu::copy_bounded(rec.timing, event == kSchedulerEvent ? "OX" : "O");
  return true;
}

// ---- Job texts -----------------------------------------------------------------------

void getRepTime(const char* job, char* out, std::size_t size) {
  // The timing is whatever follows the last ")", and it is empty when the job has none.
  XASSERT(job && out, kSrc, "getRepTime");
  tovalu::copy_bounded(out, size, split_job(job).timing);
}

// When false, name and args come back empty.
bool getNameAndParameter(const char* job, char* name, std::size_t nsize, char* args, std::size_t asize) {
  XASSERT(job && name && args, kSrc, "getNameAndParameter");
  JobParts p = split_job(job);
  tovalu::copy_bounded(name, nsize, p.name);
  tovalu::copy_bounded(args, asize, p.args);
  return p.bracketed;
}

// job_no is the job's position in the split list, skipped jobs included, so rewrite_joblist with
// the same number changes exactly that job. A failed allocation ends parsing and keeps the records
// made so far.
int parse_joblist(const char* joblist, int event, ActionList& out) {
  XASSERT(joblist, kSrc, "parse_joblist");
  out.clear();
  ensure_function_list();
  std::vector<std::string> jobs = split_jobs(joblist);
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const std::string& job = jobs[i];
    JobParts p = split_job(job);
    // Only jobs that an action record holds whole become records; all others
    // stay in the joblist as they are.
    if (!p.bracketed || job.size() >= kJobSize || p.name.size() >= kNameSize ||
        p.args.size() >= kArgsSize || p.timing.size() >= kTimingSize)
      continue;
    std::string name(p.name), args(p.args);
    int typ = get_function_typ(name.c_str(), args.c_str());
    if (typ == FUNC_UNKNOWN) continue;
    std::unique_ptr<ActionRec> rec(new (std::nothrow) ActionRec);
    if (!rec) break;
    // The descriptor fills the record first; the parsed timing, args and name then overwrite the
    // defaults.
    init_action_record(*rec, typ, event);
    tovalu::copy_bounded(rec->timing, p.timing);
    tovalu::copy_bounded(rec->args, p.args);
    tovalu::copy_bounded(rec->name, p.name);
    rec->job_no = static_cast<int>(i);
    // Only e-mail jobs can fail here, when no address or text can be found; such jobs get no
    // record.
    if (!get_function_params(*rec)) continue;
    out.rec[out.count++] = std::move(rec);
  }
  return out.count;
}

// Parses the event's stored joblist into ActEvent.
int parse_joblist(int event) {
  XASSERT(event >= 0 && event < EventStrings.nCount, kSrc, "parse_joblist");
  return parse_joblist(CStrArr_GetStr(&EventStrings, event), event, ActEvent);
}

// Reading starts after the fixed part. With fixed "" and args "log.txt",10 for a FILE and a LONG
// parameter, the first value is log.txt with the cursor on the ",", then the "," is skipped and 10
// is read. A quoted value without its closing quote stays empty.
bool get_function_params(ActionRec& rec) {
  if (rec.typ == FUNC_EMAIL) return getEmailParams(rec);
  std::string_view a = rec.args;
  std::size_t cur = std::min(std::strlen(rec.fixed), a.size());
  int count = std::min(rec.par_count, kMaxParams);
  for (int p = 0; p < count; ++p) {
    ActionPar& par = rec.par[p];
    par.value[0] = '\0';
    if (p > 0 && cur < a.size()) ++cur;  // the "," before the value
    if (is_quoted(par.desc.type)) {
      // Characters up to the second '"'; the first '"' is dropped.
      std::string v;
      int quotes = 0;
      bool complete = false;
      while (cur < a.size()) {
        char c = a[cur++];
        if (c == '"') {
          if (++quotes == 2) {
            complete = true;
            break;
          }
          continue;
        }
        v.push_back(c);
      }
      if (complete) tovalu::copy_bounded(par.value, v);
    } else {
      std::size_t end = a.find(',', cur);
      if (end == std::string_view::npos) end = a.size();
      tovalu::copy_bounded(par.value, a.substr(cur, end - cur));
      cur = end;
    }
    if (rec.typ == FUNC_EVENTLOG && par.desc.name == kTypeParam) {
      // The level is copied first, because ms_to_syslog may return a view into par.value itself,
      // which the next copy overwrites.
      std::string level(ms_to_syslog(par.value));
      tovalu::copy_bounded(par.value, level);
    }
  }
  return true;
}

// Any non-empty value other than "no", including a group text read from a job, counts as on.
bool email_attach_on(std::string_view value) { return !value.empty() && value != kAttachNo; }

// Builds fixed + "address" + ${signature}${...} for each group + ,"text". Group 0 is always the
// table's signature text, and groups that are off still write "${}", so getEmailParams finds each
// group at its position. The result fails when it would not fit in size with its NUL.
bool getEmailParamStr(const ActionRec& rec, char* out, std::size_t size) {
  XASSERT(out && size > 0, kSrc, "getEmailParamStr");
  out[0] = '\0';
  std::string_view address = rec.par[0].value, text = rec.par[1].value;
  if (!value_writable(address, true) || !value_writable(text, true)) return false;
  std::string s = rec.fixed;
  s.push_back('"');
  s.append(address);
  s.push_back('"');
  for (int g = 0; g < kEmailGroups; ++g) {
    std::string_view group;
    if (g == 0) {
      group = email_groups[0].text;
    } else {
      std::string_view v = rec.par[1 + g].value;
      if (v == kAttachYes) group = email_groups[g].text;
      else if (v.empty() || v == kAttachNo) group = {};
      else group = v;  // a group text as read from a job
      // A "}" would end the group early when it is read back, and ";" would end the job.
      if (group.find('}') != std::string_view::npos || has_control(group) ||
          group.find(';') != std::string_view::npos)
        return false;
    }
    s.append("${");
    s.append(group);
    s.push_back('}');
  }
  s.append(",\"");
  s.append(text);
  s.push_back('"');
  if (s.size() >= size) return false;
  tovalu::copy_bounded(out, size, s);
  return true;
}

// Parts are found by position after the fixed prefix; group 0, the signature, is parsed but not
// stored, while group i from 1 goes to par[1+i], with par[1] holding the text.
bool getEmailParams(ActionRec& rec) {
  for (int p = 0; p < kMaxParams; ++p) rec.par[p].value[0] = '\0';
  std::string_view a = rec.args;
  a.remove_prefix(std::min(std::strlen(rec.fixed), a.size()));

  // Address: the quoted value right before the groups, so it may hold "$";
  // when no quote stands right before a group, the text before the first "$"
  // with its outer quotes removed.
  std::string_view address;
  std::size_t dollar;
  // For "a$b"${S}... the search from index 1 finds the quote at 4, so the address is a$b and the
  // groups start at 5.
  std::size_t end_quote = a.find("\"${", 1);
  if (!a.empty() && a[0] == '"' && end_quote != std::string_view::npos) {
    address = a.substr(1, end_quote - 1);
    dollar = end_quote + 1;
  } else {
    dollar = a.find('$');
    if (dollar == std::string_view::npos) return false;
    address = outer_quoted(a.substr(0, dollar));
  }

  // Groups "${...}" one after the other: the signature group, then DLOG,
  // TLOG, TREC, OINF.
  std::size_t cur = dollar;
  std::string_view groups[kEmailGroups];
  int g = 0;
  // Groups must follow one another directly, each "$" with its "{" right after it; the first gap
  // ends the list.
  while (g < kEmailGroups && cur < a.size() && a[cur] == '$') {
    std::size_t open = a.find('{', cur);
    if (open != cur + 1) break;
    std::size_t close = a.find('}', open);
    if (close == std::string_view::npos) break;
    groups[g++] = a.substr(open + 1, close - open - 1);
    cur = close + 1;
  }
  // With no group read, the search for the "," starts just past the "$".
  if (g == 0) cur = dollar + 1;

  // The mail text: the quoted value after the "," that follows the groups.
  std::size_t comma = a.find(',', cur);
  if (comma == std::string_view::npos) return false;
  std::string_view text = outer_quoted(a.substr(comma + 1));

  tovalu::copy_bounded(rec.par[0].value, address);
  tovalu::copy_bounded(rec.par[1].value, text);
  for (int i = 1; i < g; ++i) tovalu::copy_bounded(rec.par[1 + i].value, groups[i]);
  return true;
}

// The name may not hold ( ) ; " and the timing may not hold ) or ;, because split_job splits at
// the first "(" and the last ")", and ";" ends a job.
bool build_func_string(const ActionRec& rec, char (&out)[kJobSize]) {
  out[0] = '\0';
  std::string_view name = rec.name, timing = rec.timing;
  if (name.empty() || name.find_first_of("();\"") != std::string_view::npos || has_control(name))
    return false;
  if (timing.find_first_of(");") != std::string_view::npos || has_control(timing)) return false;

  std::string args;
  if (rec.typ == FUNC_EMAIL) {
    char buf[kArgsSize];
    if (!getEmailParamStr(rec, buf, sizeof buf)) return false;
    args = buf;
  } else {
    args = rec.fixed;
    int count = std::min(rec.par_count, kMaxParams);
    for (int p = 0; p < count; ++p) {
      const ActionPar& par = rec.par[p];
      bool quoted = is_quoted(par.desc.type);
      if (!value_writable(par.value, quoted)) return false;
      if (p > 0) args.push_back(',');
      if (quoted) args.push_back('"');
      args.append(par.value);
      if (quoted) args.push_back('"');
    }
  }
  // Both limits leave room for the NUL of the record's arrays.
  if (args.size() >= kArgsSize || timing.size() >= kTimingSize) return false;
  // A job read back as another function (an EXECUTE whose program is
  // "send" or "alarm.bat") would lose or gain parameters.
  if (get_function_typ(std::string(name).c_str(), args.c_str()) != rec.typ) return false;

  std::string job;
  job.reserve(name.size() + args.size() + timing.size() + 3);
  job.append(name).append("(").append(args).append(")").append(timing).append(";");
  if (job.size() >= kJobSize) return false;
  tovalu::copy_bounded(out, job);
  return true;
}

// "#n" with n from 1 to par_count is replaced by that value; any other "#digit" keeps only the
// digit. Format "Run #1 at #9" with the value x.bat gives "Run x.bat at 9".
void format_job_line(const ActionRec& rec, char* out, std::size_t size) {
  XASSERT(out && size > 0, kSrc, "format_job_line");
  std::string line;
  std::string_view f = rec.format;
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (f[i] == '#' && i + 1 < f.size() && f[i + 1] >= '0' && f[i + 1] <= '9') {
      int n = f[i + 1] - '0';
      if (n >= 1 && n <= rec.par_count && n <= kMaxParams) line.append(rec.par[n - 1].value);
      else line.push_back(f[i + 1]);
      ++i;
      continue;
    }
    line.push_back(f[i]);
  }
  tovalu::copy_bounded(out, size, line);
}

// ---- Timing --------------------------------------------------------------------------

RepeatValue get_repeat_value(const char* timing, int event) {
  // Scheduler timings are "OX" followed by minutes, so "OX15" gives "15" and "OX" gives "0". For
  // other events the row whose code equals the first character is chosen, and only timed rows take
  // the text after it.
  XASSERT(timing, kSrc, "get_repeat_value");
  RepeatValue r;
  std::string_view t = timing;
  if (event == kSchedulerEvent) {
    r.label = pick(repeat_do_before);
    std::string_view minutes = t.size() > 2 ? t.substr(2) : std::string_view{};
    tovalu::copy_bounded(r.time, minutes.empty() ? std::string_view("0") : minutes);
    r.editable = true;
    return r;
  }
  const RepeatRow* row = &repeat_list[0];  // anything unknown reads as Once
  for (const RepeatRow& rr : repeat_list)
    if (!t.empty() && t[0] == rr.code) row = &rr;
  r.label = g_language == LANG_JAPANESE ? row->label_ja : row->label_en;
  r.editable = row->timed;
  if (row->timed) tovalu::copy_bounded(r.time, t.substr(1));
  else tovalu::copy_bounded(r.time, "0");
  return r;
}

bool set_repeat_value(const char* label, const char* time, int event, char (&out)[kTimingSize]) {
  XASSERT(label && time, kSrc, "set_repeat_value");
  out[0] = '\0';
  std::string_view t = time;
  // The time is cut so that code plus time fits the timing field.
  if (t.size() > kRepTimeSize - 1) t = t.substr(0, kRepTimeSize - 1);
  if (event == kSchedulerEvent) {
    tovalu::copy_bounded(out, "OX");
    tovalu::append_bounded(out, t);
    return true;
  }
  // The label is compared over its own length, so the empty label names the
  // first type (Once); trailing blanks beyond a table label's padding are
  // ignored, but blanks alone name no label.
  std::string_view l = label;
  bool given = !l.empty();
  while (!l.empty() && l.back() == ' ') l.remove_suffix(1);
  if (given && l.empty()) return false;
  for (const RepeatRow& rr : repeat_list) {
    std::string_view table = g_language == LANG_JAPANESE ? rr.label_ja : rr.label_en;
    if (!table.starts_with(l)) continue;
    char code[2] = {rr.code, '\0'};
    tovalu::copy_bounded(out, code);
    // Rows that are not timed write their code alone and drop the time.
    if (rr.timed) tovalu::append_bounded(out, t);
    return true;
  }
  return false;
}

// The returned view points into syslog_list, except for an empty name, which comes back as it is;
// any name that matches no level or alias maps to the last row's level.
std::string_view ms_to_syslog(std::string_view name) {
  if (name.empty()) return name;
  // Case is ignored: the default joblists themselves write "Warning" and
  // "Information", which must not turn into a different level.
  for (const SyslogRow& row : syslog_list)
    if (equal_ascii_nocase(name, row.level) || (!row.alias.empty() && equal_ascii_nocase(name, row.alias)))
      return row.level;
  return syslog_list[kSyslogCount - 1].level;
}

// ---- Joblist rewrites ------------------------------------------------------------------

int tail_shutdown_function(const char* joblist, std::string& out) {
  XASSERT(joblist, kSrc, "tail_shutdown_function");
  std::vector<std::string> jobs = split_jobs(joblist);
  std::vector<std::string_view> pieces;
  const std::string* shutdown = nullptr;
  for (const std::string& job : jobs) {
    if (std::string_view(job).starts_with(kShutdownPrefix)) shutdown = &job;
    else pieces.emplace_back(job);
  }
  if (shutdown) pieces.emplace_back(*shutdown);
  return join_jobs(pieces, true, out);
}

int tail_shutdown_function(int event) {
  XASSERT(event >= 0 && event < EventStrings.nCount, kSrc, "tail_shutdown_function");
  std::string out;
  int n = tail_shutdown_function(CStrArr_GetStr(&EventStrings, event), out);
  // The event string is written only when the rewrite changed it; the return value is the number
  // of jobs joined.
  if (out != CStrArr_GetStr(&EventStrings, event)) set_event_string(event, out.c_str());
  return n;
}

// A null job deletes job job_no; numbers count all split jobs, as parse_joblist does. An
// out-of-range number, or a result over kJobListMax, fails and leaves out unchanged.
bool rewrite_joblist(const char* joblist, int job_no, const char* job, std::string& out) {
  XASSERT(joblist, kSrc, "rewrite_joblist");
  std::vector<std::string> jobs = split_jobs(joblist);
  if (job_no < 0 || job_no >= static_cast<int>(jobs.size())) return false;
  std::vector<std::string_view> pieces;
  for (int i = 0; i < static_cast<int>(jobs.size()); ++i) {
    if (i != job_no) pieces.emplace_back(jobs[i]);
    else if (job) pieces.emplace_back(without_end(job));
  }
  return join_jobs(pieces, false, out) >= 0;
}

bool append_joblist(const char* joblist, const char* job, std::string& out) {
  XASSERT(joblist && job, kSrc, "append_joblist");
  std::vector<std::string> jobs = split_jobs(joblist);
  // A list that already holds kMaxJobs jobs can't take another, because split_jobs reads no more
  // than that.
  if (jobs.size() >= static_cast<std::size_t>(kMaxJobs)) return false;
  std::vector<std::string_view> pieces(jobs.begin(), jobs.end());
  pieces.emplace_back(without_end(job));
  return join_jobs(pieces, false, out) >= 0;
}

// The short circuit stores nothing when the rewrite fails, so the event string then stays as it
// was.
bool replace_event_job(int event, int job_no, const char* job) {
  XASSERT(event >= 0 && event < EventStrings.nCount && job, kSrc, "replace_event_job");
  std::string out;
  return rewrite_joblist(CStrArr_GetStr(&EventStrings, event), job_no, job, out) &&
         set_event_string(event, out.c_str());
}

bool delete_event_job(int event, int job_no) {
  XASSERT(event >= 0 && event < EventStrings.nCount, kSrc, "delete_event_job");
  std::string out;
  return rewrite_joblist(CStrArr_GetStr(&EventStrings, event), job_no, nullptr, out) &&
         set_event_string(event, out.c_str());
}

bool append_event_job(int event, const char* job) {
  XASSERT(event >= 0 && event < EventStrings.nCount && job, kSrc, "append_event_job");
  std::string out;
  return append_joblist(CStrArr_GetStr(&EventStrings, event), job, out) &&
         set_event_string(event, out.c_str());
}
