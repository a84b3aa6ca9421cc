// Event job strings: tables, reading and building jobs, timing texts, the
// joblist rewrites and the Event<n> keys in the profile file.
//
// Built twice: against eventjobs_utf8 and, with PEL_EUC, against eventjobs_euc
// with this file's own literals in EUC-JP too. Japanese expectations are
// written once as u8 literals and converted by iconv for the EUC-JP build.
#include <gtest/gtest.h>
#include <iconv.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "setup/eventjobs.h"
#include "tests/setup/eventjobs_reference.h"
#include "tovalu/xstring.h"

namespace {

// Reinterprets the char8_t bytes as char without changing them; the std::string stops at the first
// NUL, which is fine for the literals used here.
std::string utf8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

// Converts the whole UTF-8 text to EUC-JP in a single iconv call. If the converter cannot be
// opened, it records a test failure and returns an empty string. A text that cannot be converted
// fails the check below but still returns whatever bytes were written before iconv stopped. It is
// marked maybe_unused because only the PEL_EUC build calls it through L.
[[maybe_unused]] std::string utf8_to_euc(const std::string& in) {
  iconv_t cd = iconv_open("EUC-JP", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    ADD_FAILURE() << "iconv_open(EUC-JP, UTF-8) failed";
    return {};
  }
  // Room for twice the input plus 16 bytes, so that one iconv call is expected to finish without
  // running out of output space.
  std::string out(in.size() * 2 + 16, '\0');
  char* src = const_cast<char*>(in.data());
  std::size_t src_left = in.size();
  char* dst = out.data();
  std::size_t dst_left = out.size();
  std::size_t rc = iconv(cd, &src, &src_left, &dst, &dst_left);
  iconv_close(cd);
  EXPECT_NE(rc, static_cast<std::size_t>(-1)) << "not convertible: " << in;
  // dst_left is what iconv left unused, so the string keeps exactly the converted bytes: 12 bytes
  // of UTF-8 kanji and blanks that become 9 EUC-JP bytes leave a 9-byte string.
  out.resize(out.size() - dst_left);
  return out;
}

// A text in the character set of the build under test.
std::string L(const char8_t* s) {
#ifdef PEL_EUC
  // The EUC-JP build compares against the iconv conversion of the u8 literal, so each Japanese
  // expectation is written only once.
  return utf8_to_euc(utf8(s));
#else
  return utf8(s);
#endif
}

std::string read_file(const std::string& path) {
  // Binary mode keeps the bytes exact, with no newline translation; a file that cannot be opened
  // reads as an empty string.
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void write_file(const std::string& path, const std::string& text) {
  // Truncates any existing file, so each test starts from exactly the text given.
  std::ofstream f(path, std::ios::binary);
  f << text;
}

// "job_no:typ|timing|value|value..." for every record, ";"-joined.
std::string render(const ActionList& l) {
  std::string s;
  // job_no is the position of the job in the joblist, counting the jobs that made no record. For
  // example, the record for MESSAGEID("local",600)P60 as the second job renders as
  // "1:7|P60|local|600". Values appear without their quotes.
  for (int i = 0; i < l.count; ++i) {
    const ActionRec& r = *l.rec[i];
    if (i) s += ";";
    s += std::to_string(r.job_no) + ":" + std::to_string(r.typ) + "|" + r.timing;
    for (int p = 0; p < r.par_count; ++p) s += std::string("|") + r.par[p].value;
  }
  return s;
}

// Every record built again and joined.
std::string rebuild(const ActionList& l) {
  std::string s;
  for (int i = 0; i < l.count; ++i) {
    char job[kJobSize];
    // A record that fails to build still appends job, which the build leaves empty on failure, so
    // the joined text simply lacks that job.
    EXPECT_TRUE(build_func_string(*l.rec[i], job)) << "record " << i;
    s += job;
  }
  return s;
}

std::string lower_levels(std::string s) {
  // Lower-cases the first letter after the opening quote, for example "Warning" becomes "warning"
  // ('W' - 'A' + 'a' is 'w'). Each search starts from the beginning again; the loop ends because a
  // replaced occurrence no longer matches the case-sensitive pattern.
  for (const char* cap : {"\"Warning\"", "\"Information\""}) {
    for (std::size_t at; (at = s.find(cap)) != std::string::npos;) s[at + 1] = static_cast<char>(s[at + 1] - 'A' + 'a');
  }
  return s;
}

// A joblist of `n` LOGMSG jobs "LOGMSG("<i>")O;".
std::string many_jobs(int n) {
  std::string s;
  // Each job for i below 10 is 13 bytes (8 for LOGMSG(" , one digit, 4 for ")O;), which the length
  // tests below rely on.
  for (int i = 0; i < n; ++i) s += "LOGMSG(\"" + std::to_string(i) + "\")O;";
  return s;
}

// The functions under test work on global state: the language, the function list DbFuncList,
// ActEvent, EventStrings and the stored model name. SetUp and TearDown put all of it back, so that
// no test sees another test's language or joblists.
class Jobs : public ::testing::Test {
 protected:
  void SetUp() override {
    set_event_language(LANG_ENGLISH);
    clear_function_list();
  }
  void TearDown() override {
    set_event_language(LANG_ENGLISH);
    ActEvent.clear();
    CStrArr_Empty(&EventStrings);
    set_event_strings_model("");
  }
  ActionList parse(const std::string& joblist, int event = 0) {
    // parse_joblist fills the list passed in. The event number matters because some events read
    // timings differently; event 20 is the one whose jobs carry an "OX" timing.
    ActionList l;
    parse_joblist(joblist.c_str(), event, l);
    return l;
  }
};

// ---- Tables -----------------------------------------------------------------------

TEST(EventTable, MatchesReferenceInBothLanguages) {
  // English texts are compared as plain bytes in both builds; only the Japanese columns go through
  // L, since they differ between the charsets.
  for (const RefEvent& ref : kRefEvents) {
    SCOPED_TRACE(ref.no);
    const EventRow& row = eventlist[ref.no];
    EXPECT_EQ(row.no, ref.no);
    EXPECT_EQ(row.name_en, utf8(ref.name_en));
    EXPECT_EQ(row.jobs_en, utf8(ref.jobs_en));
    EXPECT_EQ(row.name_ja, L(ref.name_ja));
    EXPECT_EQ(row.jobs_ja, L(ref.jobs_ja));
  }
}

TEST(EventTable, JapaneseTextsAreInTheBuildsCharset) {
  // Byte lengths of the padded repeat labels: 9 in EUC-JP, 12 or 13 in UTF-8.
#ifdef PEL_EUC
  const std::size_t lens[kRepeatCount] = {9, 9, 9, 9, 9};
  EXPECT_EQ(repeat_list[0].label_ja, "\xc8\xaf\xc0\xb8\xbb\xfe   ");  // 発生時, by hand
#else
  // Worked numbers: 発生時 plus 3 blanks is 3×3+3 = 12 bytes in UTF-8 and 3×2+3 = 9 in EUC-JP. 発生中X毎
  // is 4×3+1 = 13 bytes in UTF-8 and 4×2+1 = 9 in EUC-JP. English labels are 9 ASCII bytes in both
  // builds.
  const std::size_t lens[kRepeatCount] = {12, 12, 13, 12, 13};
  EXPECT_EQ(repeat_list[0].label_ja, "\xe7\x99\xba\xe7\x94\x9f\xe6\x99\x82   ");
#endif
  for (int i = 0; i < kRepeatCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(repeat_list[i].label_ja.size(), lens[i]);
    EXPECT_EQ(repeat_list[i].label_en.size(), 9u);
  }
  EXPECT_EQ(repeat_do_before.ja, L(u8"実行X分前"));
}

TEST_F(Jobs, FunctionListInBothLanguages) {
  // Parameter counts in table order: shutdown 1, message 2, send 2, e-mail 6, alarm 1, execute 2,
  // logmsg 1, messageid 2, eventlog 3. The render results further down show that type numbers 0 to
  // 8 follow this same order.
  const int counts[kFuncCount] = {1, 2, 2, 6, 1, 2, 1, 2, 3};
  for (int lang : {LANG_ENGLISH, LANG_JAPANESE}) {
    SCOPED_TRACE(lang);
    set_event_language(lang);
    // The function names, fixed argument prefixes and parameter types are checked in both
    // languages, so they must not depend on the language; only the texts checked after the loop
    // do.
    EXPECT_EQ(fill_function_list(), kFuncCount);
    for (int t = 0; t < kFuncCount; ++t) EXPECT_EQ(DbFuncList.func[t].par_count, counts[t]) << t;
    EXPECT_EQ(DbFuncList.func[FUNC_SEND].name, "EXECUTE");
    EXPECT_STREQ(DbFuncList.func[FUNC_SEND].fixed, "\"send\",");
    EXPECT_EQ(DbFuncList.func[FUNC_EMAIL].name, "EXECUTEH");
    EXPECT_STREQ(DbFuncList.func[FUNC_EMAIL].fixed,
                 R"("sendox.exe","-ini","upsext.cfg","-ofi","upsext.cfg","-s","pelmak service","-t",)");
    EXPECT_STREQ(DbFuncList.func[FUNC_ALARM].fixed, "\"alarm.bat\",");
    EXPECT_STREQ(DbFuncList.func[FUNC_EXECUTE].fixed, "");
    EXPECT_EQ(DbFuncList.func[FUNC_MESSAGEID].par[1].type, ValueType::ULONG);
    EXPECT_EQ(DbFuncList.func[FUNC_EVENTLOG].par[1].type, ValueType::LONG);
    EXPECT_EQ(DbFuncList.func[FUNC_EVENTLOG].par[2].type, ValueType::STRING);
  }
  // The current language's texts; help lines after the prompt stay together.
  EXPECT_EQ(DbFuncList.func[FUNC_EVENTLOG].par[0].name, L(u8"種類"));
  EXPECT_EQ(DbFuncList.func[FUNC_LOGMSG].format, L(u8"イベント　ログ"));
  EXPECT_EQ(DbFuncList.func[FUNC_SHUTDOWN].par[0].prompt, L(u8"サーバのシャットダウン開始から、"));
  EXPECT_EQ(DbFuncList.func[FUNC_SHUTDOWN].par[0].example,
            L(u8"UPSがシャットダウンするまでの時間を秒単位で指定します。|例: シャットダウン処理が開始から、300秒経ってから|UPSをシャットダウンしたい場合には、300と設定します。"));
  set_event_language(LANG_ENGLISH);
  // The parameter name checked next is English only because this lookup notices the language
  // change and rebuilds the list; without such a lookup the Japanese texts would still be in
  // place.
  EXPECT_EQ(get_function_typ("EVENTLOG", "\"x\""), FUNC_EVENTLOG);  // rebuilt for the new language
  EXPECT_EQ(DbFuncList.func[FUNC_EVENTLOG].par[0].name, "TYPE");
  EXPECT_EQ(DbFuncList.func[FUNC_MESSAGE].par[0].example, R"("*", "/domain:*" or "local".)");
}

TEST_F(Jobs, RecognisesFunctionsInTableOrder) {
  const std::string email_fixed = R"("sendox.exe","-ini","upsext.cfg","-ofi","upsext.cfg","-s","pelmak service","-t",)";
  struct Case {
    const char* name;
    std::string fname, args;
    int typ;
  } cases[] = {
      {"send", "EXECUTE", R"("send","192.0.2.7","6003")", FUNC_SEND},
      {"alarm", "EXECUTE", R"("alarm.bat","UPS Alarm")", FUNC_ALARM},
      {"other program", "EXECUTE", R"("/usr/ups/notix.exe","-s")", FUNC_EXECUTE},
      {"send without comma", "EXECUTE", R"("send")", FUNC_EXECUTE},
      {"send in other case", "EXECUTE", R"("Send","h","1")", FUNC_EXECUTE},
      {"email", "EXECUTEH", email_fixed + R"("a"${}${}${}${}${},"t")", FUNC_EMAIL},
      {"EXECUTEH alarm", "EXECUTEH", R"("alarm.bat","x")", FUNC_UNKNOWN},
      {"EXECUTEH cut short", "EXECUTEH", R"("sendox.exe","-ini")", FUNC_UNKNOWN},
      {"shutdown", "SHUTDOWN", R"("default")", FUNC_SHUTDOWN},
      {"message", "MESSAGE", R"("local","x")", FUNC_MESSAGE},
      {"logmsg", "LOGMSG", R"("x")", FUNC_LOGMSG},
      {"messageid", "MESSAGEID", R"("local",601)", FUNC_MESSAGEID},
      {"eventlog", "EVENTLOG", R"("warning",100,"x")", FUNC_EVENTLOG},
      {"lower case", "execute", R"("x")", FUNC_UNKNOWN},
      {"blank before name", " LOGMSG", R"("x")", FUNC_UNKNOWN},
      {"unknown", "FOO", "1", FUNC_UNKNOWN},
      {"empty", "", "", FUNC_UNKNOWN},
  };
  // Classification rules shown by the cases. EXECUTE counts as send only with the exact lower-case
  // prefix "send" followed by a comma, and as alarm only with "alarm.bat". EXECUTEH needs the
  // whole e-mail prefix. Names are matched case-sensitively and without trimming blanks.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(get_function_typ(c.fname.c_str(), c.args.c_str()), c.typ);
  }
}

TEST_F(Jobs, SplitsJobIntoNameArgumentsAndTiming) {
  struct Case {
    const char* job;
    bool ok;
    const char* name;
    const char* args;
    const char* timing;
  } cases[] = {
      {R"(MESSAGEID("local",600)P60)", true, "MESSAGEID", R"("local",600)", "P60"},
      {R"~(LOGMSG("a (b)")O)~", true, "LOGMSG", R"~("a (b)")~", "O"},
      {R"(LOGMSG("a")O junk)", true, "LOGMSG", R"("a")", "O junk"},
      {"LOGMSG()", true, "LOGMSG", "", ""},
      {"LOGMSG", false, "", "", ""},
      {"LOGMSG(\"a\"", false, "", "", ""},
      {"x)y", false, "", "", "y"},
      {"a)b(c", false, "", "", "b(c"},
      {"", false, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.job);
    // Pre-filled buffers show that every output is overwritten even when splitting fails: name and
    // args come back empty.
    char name[kNameSize] = "stale", args[kArgsSize] = "stale", timing[kTimingSize] = "stale";
    EXPECT_EQ(getNameAndParameter(c.job, name, sizeof name, args, sizeof args), c.ok);
    // The timing is the text after the last ')', kept as written, so "O junk" stays whole. With no
    // ')' it is empty. In "a)b(c" it is "b(c", although splitting fails because '(' comes after
    // ')'.
    getRepTime(c.job, timing, sizeof timing);
    EXPECT_STREQ(name, c.name);
    EXPECT_STREQ(args, c.args);
    EXPECT_STREQ(timing, c.timing);
  }
  char small[4];
  // The buffer of 4 takes 3 characters and the terminating NUL, so the timing is cut rather than
  // refused.
  getRepTime("X()P123456", small, sizeof small);
  EXPECT_STREQ(small, "P12");
}

TEST_F(Jobs, ParsesJoblistsIntoRecords) {
  struct Case {
    const char* name;
    const char* joblist;
    int event;
    const char* records;
  } cases[] = {
      {"two MESSAGEID", R"(MESSAGEID("local",601)O;MESSAGEID("local",600)P60;)", 0, "0:7|O|local|601;1:7|P60|local|600"},
      {"send", R"(EXECUTE("send","192.0.2.7","6003")O;)", 0, "0:2|O|192.0.2.7|6003"},
      {"other program", R"(EXECUTE("/usr/ups/notix.exe","-s")O;)", 0, "0:5|O|/usr/ups/notix.exe|-s"},
      {"alarm always", R"(EXECUTE("alarm.bat","UPS Alarm")A;)", 0, "0:4|A|UPS Alarm"},
      {"shutdown timed", R"(SHUTDOWN("default")T15;)", 18, "0:0|T15|default"},
      {"scheduler", R"(MESSAGE("local","in 5")OX5;MESSAGE("local","now")OX;)", 20, "0:1|OX5|local|in 5;1:1|OX|local|now"},
      {"level Warning", R"(EVENTLOG("Warning",100,"x")O;)", 0, "0:8|O|warning|100|x"},
      {"level success", R"(EVENTLOG("success",100,"x")O;)", 0, "0:8|O|notice|100|x"},
      {"level error", R"(EVENTLOG("error",150,"x")O;)", 0, "0:8|O|error|150|x"},
      {"level unknown", R"(EVENTLOG("debug",100,"x")O;)", 0, "0:8|O|information|100|x"},
      {"level empty", R"(EVENTLOG("",100,"x")O;)", 0, "0:8|O||100|x"},
      {"comma inside quotes", R"(MESSAGE("local","a,b")O;)", 0, "0:1|O|local|a,b"},
      {"text before quote kept", R"(LOGMSG(x"abc")O;)", 0, "0:6|O|xabc"},
      {"second quote missing", R"(LOGMSG("abc)O;)", 0, "0:6|O|"},
      {"bare value empty", R"(MESSAGEID("local",)O;)", 0, "0:7|O|local|"},
      {"trailing separator adds no job", R"(LOGMSG("a")O;)", 0, "0:6|O|a"},
      {"last job without separator", R"(LOGMSG("a")O;LOGMSG("b")O)", 0, "0:6|O|a;1:6|O|b"},
      {"doubled separator", R"(LOGMSG("a")O;;LOGMSG("b")O;)", 0, "0:6|O|a;1:6|O|b"},
      {"leading separator", R"(;;LOGMSG("a")O;)", 0, "0:6|O|a"},
      {"unknown and blank jobs", R"(FOO(1)O;LOGMSG("a")O; ;EXECUTEH("alarm.bat","x")O;LOGMSG("b")O;)", 0, "1:6|O|a;4:6|O|b"},
      {"no brackets", "LOGMSG;MESSAGE", 0, ""},
      {"empty", "", 0, ""},
  };
  // Points the cases show. In English, EVENTLOG levels are stored in their ms_to_syslog spelling.
  // Text before an opening quote is kept in the value. A missing closing quote leaves the value
  // empty. Empty tokens between separators are skipped without a job number, but a blank token, an
  // unknown function and an EXECUTEH that is not an e-mail job each use up a number without making
  // a record, which is why the last case yields 1 and 4.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(render(parse(c.joblist, c.event)), c.records);
  }
}

TEST_F(Jobs, ParseTakesTheFirst32JobsOnly) {
  // Forty jobs yield 32 records, and record 31 holding "31" shows that the first jobs are kept in
  // order, not the last.
  ActionList l = parse(many_jobs(40));
  ASSERT_EQ(l.count, kMaxJobs);
  EXPECT_STREQ(l.rec[31]->par[0].value, "31");
}

TEST_F(Jobs, JobsTooLongForTheRecordAreNotRecords) {
  // Argument text of 511 characters fits the record, 512 does not.
  std::string fits = "LOGMSG(\"" + std::string(509, 'a') + "\")O;";
  std::string too_long = "LOGMSG(\"" + std::string(510, 'a') + "\")O;";
  EXPECT_EQ(parse(fits).count, 1);
  EXPECT_EQ(parse(too_long).count, 0);
  // The same applies to the timing: 256 bytes of timing drop the job, while 255 bytes keep it.
  EXPECT_EQ(parse("LOGMSG(\"a\")" + std::string(256, 'P') + ";").count, 0);
  EXPECT_EQ(parse("LOGMSG(\"a\")" + std::string(255, 'P') + ";").count, 1);
}

TEST_F(Jobs, JapaneseKeepsTheEventlogTypeAsWritten) {
  set_event_language(LANG_JAPANESE);
  // In Japanese, EVENTLOG levels are not mapped, so "Warning" and "success" keep their spelling;
  // English would give "warning" and "notice".
  EXPECT_EQ(render(parse(R"(EVENTLOG("Warning",100,"x")O;EVENTLOG("success",100,"y")O;)")),
            "0:8|O|Warning|100|x;1:8|O|success|100|y");
}

TEST_F(Jobs, DefaultJoblistsRoundTrip) {
  for (int lang : {LANG_ENGLISH, LANG_JAPANESE}) {
    set_event_language(lang);
    for (int ev = 0; ev < kEventCount; ++ev) {
      SCOPED_TRACE(std::to_string(lang) + "/" + std::to_string(ev));
      std::string jobs(event_default_jobs(ev));
      ActionList l = parse(jobs, ev);
      // Every ";"-separated token of a default joblist must be a recognised job, since the record
      // count equals the token count.
      EXPECT_EQ(l.count, numtoken(jobs.c_str(), ";"));
      // English defaults write some levels capitalised; they come back in the
      // level table's spelling. Everything else is byte for byte.
      EXPECT_EQ(rebuild(l), lang == LANG_ENGLISH ? lower_levels(jobs) : jobs);
      for (int i = 0; i < l.count; ++i) {
        // Each timing must survive the round trip through the label and number shown to the user,
        // so that editing a job without touching its timing writes the timing back unchanged.
        RepeatValue rv = get_repeat_value(l.rec[i]->timing, ev);
        char timing[kTimingSize];
        ASSERT_TRUE(set_repeat_value(std::string(rv.label).c_str(), rv.time, ev, timing));
        EXPECT_STREQ(timing, l.rec[i]->timing);
      }
    }
  }
}

TEST_F(Jobs, BuildsJobsFromRecords) {
  struct Case {
    const char* name;
    int typ;
    int event;
    std::vector<std::string> values;
    const char* job;
  } cases[] = {
      {"shutdown", FUNC_SHUTDOWN, 0, {"default"}, R"(SHUTDOWN("default")O;)"},
      {"send", FUNC_SEND, 0, {"192.0.2.7", "6003"}, R"(EXECUTE("send","192.0.2.7","6003")O;)"},
      {"alarm", FUNC_ALARM, 0, {"UPS Alarm"}, R"(EXECUTE("alarm.bat","UPS Alarm")O;)"},
      {"execute", FUNC_EXECUTE, 0, {"/bin/x", ""}, R"(EXECUTE("/bin/x","")O;)"},
      {"messageid bare", FUNC_MESSAGEID, 0, {"local", "601"}, R"(MESSAGEID("local",601)O;)"},
      {"eventlog", FUNC_EVENTLOG, 0, {"error", "100", "x"}, R"(EVENTLOG("error",100,"x")O;)"},
      {"scheduler timing", FUNC_MESSAGE, 20, {"local", "t"}, R"(MESSAGE("local","t")OX;)"},
      {"parentheses in text", FUNC_LOGMSG, 0, {"a (b) :)"}, R"~(LOGMSG("a (b) :)")O;)~"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ActionRec rec;
    // A fresh record gets the default timing of the event: "O" for event 0 and "OX" for event 20,
    // as the expected jobs show.
    ASSERT_TRUE(init_action_record(rec, c.typ, c.event));
    // snprintf cuts any value to kValueSize, terminator included.
    for (std::size_t i = 0; i < c.values.size(); ++i) snprintf(rec.par[i].value, kValueSize, "%s", c.values[i].c_str());
    char job[kJobSize];
    ASSERT_TRUE(build_func_string(rec, job));
    EXPECT_STREQ(job, c.job);
    // And it reads back into the same values.
    ActionList l = parse(job, c.event);
    ASSERT_EQ(l.count, 1);
    for (std::size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(l.rec[0]->par[i].value, c.values[i]);
  }
  ActionRec none;
  // Type 9 is one past the last of the kFuncCount types, and negative types are refused as well.
  EXPECT_FALSE(init_action_record(none, 9, 0));
  EXPECT_FALSE(init_action_record(none, -1, 0));
}

TEST_F(Jobs, BuildRefusesJobsThatWouldNotReadBack) {
  struct Case {
    const char* name;
    int typ;
    std::vector<std::string> values;
    std::string timing;
    bool ok;
  } cases[] = {
      {"quote in quoted value", FUNC_LOGMSG, {"say \"hi\""}, "O", false},
      {"comma in bare value", FUNC_MESSAGEID, {"local", "6,01"}, "O", false},
      {"separator in value", FUNC_LOGMSG, {"a;b"}, "O", false},
      {"line feed in value", FUNC_LOGMSG, {"a\nb"}, "O", false},
      {"tab in value", FUNC_LOGMSG, {"a\tb"}, "O", false},
      {"separator in timing", FUNC_LOGMSG, {"a"}, "O;", false},
      {"bracket in timing", FUNC_LOGMSG, {"a"}, "O)", false},
      {"program read as the send function", FUNC_EXECUTE, {"send", "x"}, "O", false},
      {"program read as the alarm function", FUNC_EXECUTE, {"alarm.bat", "x"}, "O", false},
      {"argument text of 511", FUNC_LOGMSG, {std::string(509, 'a')}, "O", true},
      {"argument text of 512", FUNC_LOGMSG, {std::string(510, 'a')}, "O", false},
      {"timing of 255", FUNC_LOGMSG, {"a"}, std::string(255, 'P'), true},
  };
  // The build refuses any value or timing that reading would split or classify differently. For
  // example, a program named "send" in EXECUTE would read back as the send function. The length
  // limits are the same 511 and 255 bytes that reading allows.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ActionRec rec;
    ASSERT_TRUE(init_action_record(rec, c.typ, 0));
    for (std::size_t i = 0; i < c.values.size(); ++i) snprintf(rec.par[i].value, kValueSize, "%s", c.values[i].c_str());
    snprintf(rec.timing, kTimingSize, "%s", c.timing.c_str());
    char job[kJobSize] = "stale";
    EXPECT_EQ(build_func_string(rec, job), c.ok);
    if (!c.ok) {
      // A refused build leaves an empty string rather than a partial job, which rebuild above
      // relies on.
      EXPECT_STREQ(job, "");
    }
  }
}

TEST_F(Jobs, ReadsTimingTexts) {
  struct Case {
    const char* timing;
    int event;
    int lang;
    std::string label;
    const char* time;
    bool editable;
  } cases[] = {
      {"O", 0, LANG_ENGLISH, "Once     ", "0", false},
      {"A", 0, LANG_ENGLISH, "Always   ", "0", false},
      {"P60", 0, LANG_ENGLISH, "Periodic ", "60", true},
      {"T15", 0, LANG_ENGLISH, "Timed    ", "15", true},
      {"R1234567", 0, LANG_ENGLISH, "Repeated ", "123456", true},
      {"P", 0, LANG_ENGLISH, "Periodic ", "", true},
      {"X9", 0, LANG_ENGLISH, "Once     ", "0", false},
      {"", 0, LANG_ENGLISH, "Once     ", "0", false},
      {"OX5", 20, LANG_ENGLISH, "Do before", "5", true},
      {"OX", 20, LANG_ENGLISH, "Do before", "0", true},
      {"O", 20, LANG_ENGLISH, "Do before", "0", true},
      {"OX1234567", 20, LANG_ENGLISH, "Do before", "123456", true},
      {"OX5", 0, LANG_ENGLISH, "Once     ", "0", false},
      {"P30", 0, LANG_JAPANESE, L(u8"発生中X毎"), "30", true},
      {"O", 0, LANG_JAPANESE, L(u8"発生時   "), "0", false},
      {"OX5", 20, LANG_JAPANESE, L(u8"実行X分前"), "5", true},
  };
  // The first letter of the timing picks the label, and up to 6 digits after it become the time
  // ("R1234567" gives "123456"). A bare "P" keeps an empty time, while fixed timings report "0".
  // Unknown or empty timings read as Once. For event 20 every timing reads as "Do before" with the
  // number after "OX"; elsewhere "OX5" is just Once.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.timing) + "/" + std::to_string(c.event));
    set_event_language(c.lang);
    // editable is true only for labels that take a number, so the caller knows when the time field
    // means something.
    RepeatValue rv = get_repeat_value(c.timing, c.event);
    EXPECT_EQ(rv.label, c.label);
    EXPECT_STREQ(rv.time, c.time);
    EXPECT_EQ(rv.editable, c.editable);
  }
}

TEST_F(Jobs, WritesTimingTexts) {
  struct Case {
    std::string label;
    const char* time;
    int event;
    int lang;
    bool ok;
    const char* timing;
  } cases[] = {
      {"Once     ", "0", 0, LANG_ENGLISH, true, "O"},
      {"Once", "30", 0, LANG_ENGLISH, true, "O"},
      {"Always", "9", 0, LANG_ENGLISH, true, "A"},
      {"Periodic", "60 ", 0, LANG_ENGLISH, true, "P60 "},
      {"Timed    ", "15", 0, LANG_ENGLISH, true, "T15"},
      {"Repeated", "1234567", 0, LANG_ENGLISH, true, "R123456"},
      {"Periodic      ", "5", 0, LANG_ENGLISH, true, "P5"},
      {"Weekly", "1", 0, LANG_ENGLISH, false, ""},
      {"", "1", 0, LANG_ENGLISH, true, "O"},
      {"", "1", 0, LANG_JAPANESE, true, "O"},
      {"   ", "1", 0, LANG_ENGLISH, false, ""},
      {"Do before", "5", 20, LANG_ENGLISH, true, "OX5"},
      {"anything", "", 20, LANG_ENGLISH, true, "OX"},
      {"Do before", "1234567", 20, LANG_ENGLISH, true, "OX123456"},
      {"Do before", "5", 0, LANG_ENGLISH, false, ""},
      {L(u8"発生後X  "), "15", 0, LANG_JAPANESE, true, "T15"},
      {L(u8"発生中"), "0", 0, LANG_JAPANESE, true, "A"},
      {"Timed", "15", 0, LANG_JAPANESE, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label + "/" + c.time);
    // Labels are matched with trailing blanks ignored ("Periodic      " matches). The time is
    // copied as given, including a trailing blank, and cut to 6 characters. Fixed labels ignore
    // the time. An empty label means "O", but one made only of blanks fails. On failure the output
    // is emptied. Event 20 takes any label and writes "OX" plus the time. Japanese labels are
    // matched only in Japanese mode, and English ones only in English mode.
    set_event_language(c.lang);
    char out[kTimingSize] = "stale";
    EXPECT_EQ(set_repeat_value(c.label.c_str(), c.time, c.event, out), c.ok);
    EXPECT_STREQ(out, c.timing);
  }
}

TEST_F(Jobs, MapsSyslogLevels) {
  struct Case {
    const char* name;
    const char* level;
  } cases[] = {
      {"", ""},
      {"emergency", "emergency"},
      {"alert", "alert"},
      {"critical", "critical"},
      {"error", "error"},
      {"warning", "warning"},
      {"Warning", "warning"},
      {"WARNING", "warning"},
      {"success", "notice"},
      {"notice", "notice"},
      {"information", "information"},
      {"Information", "information"},
      {"info", "information"},
      {"warn", "information"},
  };
  // The name match ignores case ("WARNING" gives "warning"); "success" maps to "notice". Other
  // unknown names, including abbreviations such as "info" and "warn", become "information". An
  // empty name stays empty, which keeps the "level empty" parse case empty.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ms_to_syslog(c.name), c.level);
  }
}

TEST_F(Jobs, ShowsJobMenuLines) {
  ActionList l = parse(R"(MESSAGE("local","x")O;MESSAGEID("local",601)O;LOGMSG("y")O;SHUTDOWN("default")O;EVENTLOG("error",100,"t")O;)");
  ASSERT_EQ(l.count, 5);
  const char* lines[] = {"Message to local", "Sends the messageid 601", "Log Event",
                         "Shutdown System/ UPS in default sec.", " error"};
  for (int i = 0; i < 5; ++i) {
    char line[81];
    // A buffer of 81 bytes holds a menu line of up to 80 characters.
    format_job_line(*l.rec[i], line, sizeof line);
    EXPECT_STREQ(line, lines[i]);
  }
  ActionRec rec = *l.rec[0];
  rec.format = "#3 #0 #1# #";
  char line[8];
  // As the expected result shows, #1 names the first value, so "#3" and "#0" give just "3" and "0"
  // for this two-value record, and "#1" gives "local". The 8-byte buffer then cuts "3 0 local..."
  // to 7 characters.
  format_job_line(rec, line, sizeof line);
  EXPECT_STREQ(line, "3 0 loc");  // digits naming no parameter stand alone; cut to fit
}

// ---- Rewrites --------------------------------------------------------------------------

TEST_F(Jobs, KeepsTheShutdownJobLast) {
  // 1024 - 13 - 12 = 999 letters, and 8 + 999 + 4 = 1011 bytes for this job.
  std::string limit_a = "LOGMSG(\"" + std::string(1024 - 13 - 12, 'a') + "\")O;";  // with LOGMSG("b")O; exactly 1024
  struct Case {
    const char* name;
    std::string joblist;
    std::string result;
    int count;
  } cases[] = {
      {"shutdown first", R"(SHUTDOWN("default")O;LOGMSG("a")O;MESSAGEID("local",601)O;)",
       R"(LOGMSG("a")O;MESSAGEID("local",601)O;SHUTDOWN("default")O;)", 3},
      {"two shutdowns", R"(SHUTDOWN("1")O;LOGMSG("a")O;SHUTDOWN("2")T15;LOGMSG("b")O;)",
       R"(LOGMSG("a")O;LOGMSG("b")O;SHUTDOWN("2")T15;)", 3},
      {"unknown and blank jobs stay in place", R"(FOO(1)O;SHUTDOWN("default")O;  ;LOGMSG("a")O;)",
       R"(FOO(1)O;  ;LOGMSG("a")O;SHUTDOWN("default")O;)", 4},
      {"doubled separator", R"(LOGMSG("a")O;;LOGMSG("b")O)", R"(LOGMSG("a")O;LOGMSG("b")O;)", 2},
      {"empty", "", "", 0},
      {"33 jobs", many_jobs(33), many_jobs(32), 32},
      {"exactly 1024", limit_a + R"(LOGMSG("b")O;)", limit_a + R"(LOGMSG("b")O;)", 2},
      {"a job that does not fit is skipped", limit_a + R"(LOGMSG("bb")O;LOGMSG("c")O;)", limit_a + R"(LOGMSG("c")O;)", 2},
      {"shutdown that does not fit", limit_a + R"(SHUTDOWN("default")O;LOGMSG("b")O;)", limit_a + R"(LOGMSG("b")O;)", 2},
  };
  // Checks the arithmetic behind every "exactly 1024" case: the long job plus one 13-byte job
  // fills the 1024-byte joblist limit.
  ASSERT_EQ(limit_a.size() + 13, 1024u);
  // Every SHUTDOWN job moves to the end, and only the last one is kept, with its own timing (T15
  // in "two shutdowns"). Unknown and blank jobs stay in place, empty tokens are dropped, and each
  // job ends with ";". The count covers every job written. A job that would go past 1024 bytes is
  // skipped, but later shorter jobs are still tried: "bb" needs 14 bytes where 13 remain, "c"
  // needs 13.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = "stale";
    EXPECT_EQ(tail_shutdown_function(c.joblist.c_str(), out), c.count);
    EXPECT_EQ(out, c.result);
  }
}

TEST_F(Jobs, RewritesKeepUnknownJobsInTheirPlace) {
  const std::string jl = R"(FOO(1)O;LOGMSG("a")O;BAR;LOGMSG("b")O;)";
  ActionList l = parse(jl);
  ASSERT_EQ(render(l), "1:6|O|a;3:6|O|b");
  std::string out = "stale";
  // Job numbers come from parse and count FOO and BAR, so number 3 is the second LOGMSG, and the
  // unknown jobs stay where they were.
  EXPECT_TRUE(rewrite_joblist(jl.c_str(), l.rec[1]->job_no, R"(LOGMSG("c")O;)", out));
  EXPECT_EQ(out, R"(FOO(1)O;LOGMSG("a")O;BAR;LOGMSG("c")O;)");
  EXPECT_TRUE(rewrite_joblist(jl.c_str(), l.rec[0]->job_no, nullptr, out));
  EXPECT_EQ(out, R"(FOO(1)O;BAR;LOGMSG("b")O;)");
  EXPECT_TRUE(append_joblist(jl.c_str(), R"(LOGMSG("d")O;)", out));
  EXPECT_EQ(out, jl + R"(LOGMSG("d")O;)");

  out = "stale";
  // Tokens are numbered 0 to 3, so 4 and -1 fail; unlike a failed build, a failed rewrite leaves
  // out as it was.
  EXPECT_FALSE(rewrite_joblist(jl.c_str(), 4, nullptr, out));
  EXPECT_FALSE(rewrite_joblist(jl.c_str(), -1, nullptr, out));
  EXPECT_EQ(out, "stale");
}

TEST_F(Jobs, RewritesNeverDropJobsSilently) {
  std::string full = many_jobs(32);
  std::string out = "stale";
  // A full list of 32 jobs takes no more, where silently dropping the 33rd would lose a job.
  EXPECT_FALSE(append_joblist(full.c_str(), R"(LOGMSG("x")O;)", out));
  EXPECT_TRUE(append_joblist(many_jobs(31).c_str(), R"(LOGMSG("x")O;)", out));

  std::string near = "LOGMSG(\"" + std::string(986, 'a') + "\")O;LOGMSG(\"b\")O;";  // 1024 - 13
  ASSERT_EQ(near.size(), 1011u);
  out = "stale";
  EXPECT_FALSE(append_joblist(near.c_str(), R"(LOGMSG("xy")O;)", out));   // 1025
  EXPECT_TRUE(append_joblist(near.c_str(), R"(LOGMSG("x")O;)", out));     // 1024
  out = "stale";
  // Replacing the 13-byte job 1 with a 28-byte job gives 1011 - 13 + 28 = 1026 bytes, over the
  // limit, so the whole rewrite is refused and out is left alone.
  EXPECT_FALSE(rewrite_joblist(near.c_str(), 1, R"(LOGMSG("bcdefghijklmnopq")O;)", out));
  EXPECT_EQ(out, "stale");
}

TEST_F(Jobs, EventStringsRewritesReplaceTheJoblist) {
  // The overloads that take an event number read and write entry n of EventStrings in place, so
  // the stored list must be filled first.
  ASSERT_EQ(fill_event_strings(), kEventCount);
  EXPECT_EQ(tail_shutdown_function(2), 4);  // already last: unchanged
  EXPECT_EQ(std::string(CStrArr_GetStr(&EventStrings, 2)), std::string(eventlist[2].jobs_en));
  ASSERT_TRUE(set_event_string(3, R"(SHUTDOWN("default")O;LOGMSG("a")O;)"));
  EXPECT_EQ(tail_shutdown_function(3), 2);
  EXPECT_STREQ(CStrArr_GetStr(&EventStrings, 3), R"(LOGMSG("a")O;SHUTDOWN("default")O;)");
  // parse_joblist(n) fills ActEvent for event n and returns its record count. The replace call
  // below takes its job number from ActEvent, so this parse must come first.
  EXPECT_EQ(parse_joblist(3), 2);
  // Steps on event 3: job 0 becomes LOGMSG("b"), job 1 (the shutdown that was moved last) is
  // deleted, and LOGMSG("c") is appended, leaving the two jobs checked below.
  EXPECT_TRUE(replace_event_job(3, ActEvent.rec[0]->job_no, R"(LOGMSG("b")O;)"));
  EXPECT_TRUE(delete_event_job(3, 1));
  EXPECT_TRUE(append_event_job(3, R"(LOGMSG("c")O;)"));
  EXPECT_STREQ(CStrArr_GetStr(&EventStrings, 3), R"(LOGMSG("b")O;LOGMSG("c")O;)");
  EXPECT_FALSE(delete_event_job(3, 5));
}

// ---- E-mail job -------------------------------------------------------------------------

class EmailJob : public Jobs {
 protected:
  // The name and fixed argument prefix of the e-mail function; what follows it is the quoted
  // address, the ${...} groups, a comma and the quoted text.
  static constexpr const char* kFixed = R"(EXECUTEH("sendox.exe","-ini","upsext.cfg","-ofi","upsext.cfg","-s","pelmak service","-t",)";
  std::string job(const std::string& rest) { return std::string(kFixed) + rest; }
  // Values in parameter order: address, text, then the four attachment switches that the groups
  // after the signature group come from.
  ActionRec make(const char* address, const char* text, const char* dlog, const char* tlog, const char* trec,
                 const char* oinf) {
    ActionRec rec;
    EXPECT_TRUE(init_action_record(rec, FUNC_EMAIL, 0));
    const char* v[] = {address, text, dlog, tlog, trec, oinf};
    for (int i = 0; i < 6; ++i) snprintf(rec.par[i].value, kValueSize, "%s", v[i]);
    return rec;
  }
};

TEST_F(EmailJob, BuildsAndReadsBack) {
  ActionRec rec = make("ADDRESS", "TEXT", "yes", "no", "no", "no");
  char out[kJobSize];
  // A switch set to "yes" becomes its filled group and "no" becomes an empty "${}"; the signature
  // group is written in every case, so 5 groups follow the address.
  ASSERT_TRUE(build_func_string(rec, out));
  const std::string expected =
      job(R"("ADDRESS"${#USEEMAILSIGNF?,"-sig","#EMAILSIGNF"}${#USEDATAEX?,"-attach","#LOGFILEBINEX"}${}${}${},"TEXT")O;)");
  EXPECT_EQ(out, expected);

  ActionList l = parse(out);
  ASSERT_EQ(l.count, 1);
  const ActionRec& r = *l.rec[0];
  EXPECT_EQ(r.typ, FUNC_EMAIL);
  EXPECT_STREQ(r.par[0].value, "ADDRESS");
  EXPECT_STREQ(r.par[1].value, "TEXT");
  const bool on[] = {true, false, false, false};
  // After reading, the switch values hold the group contents, and email_attach_on tells a filled
  // group from an empty one.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(email_attach_on(r.par[2 + i].value), on[i]) << i;
  EXPECT_EQ(rebuild(l), expected);
}

TEST_F(EmailJob, ReadsEveryForm) {
  // Because the build always writes this group, a job read without it cannot be rebuilt byte for
  // byte.
  const std::string S = R"(${#USEEMAILSIGNF?,"-sig","#EMAILSIGNF"})";  // always written
  struct Case {
    const char* name;
    std::string job;
    const char* records;  // "" when the job is not read as an e-mail job
    bool rebuilds;
  } cases[] = {
      {"all groups empty", job(R"("a@example.com")" + S + R"(${}${}${}${},"t")O;)"), "0:3|O|a@example.com|t||||", true},
      {"all groups on", job(R"("a")" + S + R"(${#USEDATAEX?,"-attach","#LOGFILEBINEX"}${#USETEXT?,"-attach","#LOGFILETXT"}${x}${y},"t")A;)"),
       R"(0:3|A|a|t|#USEDATAEX?,"-attach","#LOGFILEBINEX"|#USETEXT?,"-attach","#LOGFILETXT"|x|y)", true},
      {"comma and braces in text", job(R"("a")" + S + R"(${}${}${}${},"Fault, see ${x}, now")O;)"), "0:3|O|a|Fault, see ${x}, now||||", true},
      {"address beginning with a group", job(R"("${x}")" + S + R"(${}${}${}${},"t")O;)"), "0:3|O|${x}|t||||", true},
      {"dollar in address", job(R"("a$b")" + S + R"(${}${}${}${},"t")O;)"), "0:3|O|a$b|t||||", true},
      {"signature group off", job(R"("a"${}${}${}${}${},"t")O;)"), "0:3|O|a|t||||", false},
      {"address with one quote", job(R"("a${}${}${}${}${},"t")O;)"), "0:3|O||t||||", false},
      {"text with one quote", job(R"("a"${}${}${}${}${},"t)O;)"), "0:3|O|a|||||", false},
      {"fewer groups", job(R"("a"${}${on},"t")O;)"), "0:3|O|a|t|on|||", false},
      {"no dollar", job(R"("a","t")O;)"), "", false},
      {"no comma after the groups", job(R"("a"${}${}${}${}${})O;)"), "", false},
  };
  // The signature group is not stored, so a record shows address, text and the four other groups.
  // A missing quote empties that value, and missing groups are empty. Without a "$", or without a
  // comma after the groups, the job is not an e-mail job and makes no record, as with any EXECUTEH
  // job that fails to match.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ActionList l = parse(c.job);
    EXPECT_EQ(render(l), c.records);
    // What was read whole is written back as it was.
    if (c.rebuilds) {
      EXPECT_EQ(rebuild(l), c.job);
    }
  }
}

TEST_F(EmailJob, RefusesValuesThatWouldNotReadBack) {
  char out[kJobSize];
  // Quotes in the address or text and a '}' in a switch value would end their field early when
  // read, so the build refuses them. A 300-character address with every group filled is also
  // refused, while shorter values with every group on pass.
  EXPECT_FALSE(build_func_string(make("a\"b", "t", "no", "no", "no", "no"), out));
  EXPECT_FALSE(build_func_string(make("a", "t\"", "no", "no", "no", "no"), out));
  EXPECT_FALSE(build_func_string(make("a", "t", "x}y", "no", "no", "no"), out));
  EXPECT_FALSE(build_func_string(make(std::string(300, 'a').c_str(), "t", "yes", "yes", "yes", "yes"), out));
  EXPECT_TRUE(build_func_string(make(std::string(60, 'a').c_str(), std::string(80, 't').c_str(), "yes", "yes", "yes", "yes"), out));
}

// ---- Bad input --------------------------------------------------------------------------

TEST_F(Jobs, BadInputNeverCrashes) {
  // The fixed seed makes the random input the same on every run, so a failure can be repeated.
  // Bytes from 1 to 255 avoid NUL, so c_str passes all 100 KB.
  std::mt19937 rng(12345);
  std::string binary(100 * 1024, '\0');
  for (char& c : binary) c = static_cast<char>(1 + rng() % 255);
  std::string mixed;
  const char* atoms[] = {"(", ")", "\"", ",", ";", "$", "{", "}", "EXECUTEH", "EVENTLOG", "SHUTDOWN", "x", "\xa4\xa2"};
  while (mixed.size() < 100 * 1024) mixed += atoms[rng() % 13];
  struct Case {
    const char* name;
    std::string joblist;
  } cases[] = {
      {"open brackets", std::string(1000, '(')},
      {"close brackets", std::string(1000, ')')},
      {"quotes", std::string(999, '"')},
      {"unbalanced", R"~(LOGMSG("a;MESSAGE(,)"O;)~"},
      {"separators", std::string(100 * 1024, ';')},
      {"100 KB job", "LOGMSG(\"" + std::string(100 * 1024, 'a') + "\")O;"},
      {"100 KB of jobs", many_jobs(10000)},
      {"binary", binary},
      {"atoms", mixed},
  };
  // Only the invariants are checked here. Record counts stay within kMaxJobs. Whatever builds
  // parses back to one record with the same values, and the rewrite output stays within
  // kJobListMax. The results of rewrite_joblist and append_joblist are ignored; the point is that
  // they return.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ActionList l = parse(c.joblist);
    EXPECT_LE(l.count, kMaxJobs);
    for (int i = 0; i < l.count; ++i) {
      char job[kJobSize];
      char line[81];
      format_job_line(*l.rec[i], line, sizeof line);
      if (build_func_string(*l.rec[i], job)) {
        ActionList again = parse(job);
        ASSERT_EQ(again.count, 1);
        for (int p = 0; p < l.rec[i]->par_count; ++p) EXPECT_STREQ(again.rec[0]->par[p].value, l.rec[i]->par[p].value);
      }
    }
    std::string out;
    int n = tail_shutdown_function(c.joblist.c_str(), out);
    EXPECT_LE(n, kMaxJobs);
    EXPECT_LE(out.size(), kJobListMax);
    rewrite_joblist(c.joblist.c_str(), 0, R"(LOGMSG("a")O;)", out);
    append_joblist(c.joblist.c_str(), R"(LOGMSG("a")O;)", out);
  }
}

// ---- Storage ----------------------------------------------------------------------------

class EventStore : public Jobs {
 protected:
  // mkdtemp fills in the XXXXXX of tmpl to make a fresh directory, so tests never share a profile
  // file. A failed assertion here stops the test before it runs.
  void SetUp() override {
    Jobs::SetUp();
    char tmpl[] = "/tmp/eventjobs-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    cfg_ = dir_ + "/ups.cfg";
  }
  void TearDown() override {
    Jobs::TearDown();
    // The file goes first, because rmdir removes only an empty directory.
    std::remove(cfg_.c_str());
    rmdir(dir_.c_str());
  }
  std::string dir_, cfg_;
};

TEST_F(EventStore, ReadsEventKeysMissingOnesEmpty) {
  write_file(cfg_, "#\n#  PELMAK Pro Configuration\n#\n\nUpsModel=X\nEvent0=LOGMSG(\"a\")O;\nEvent24=LOGMSG(\"z\")O;\n");
  // Only the Event<n> keys matter; the header and UpsModel lines are ignored. Missing keys become
  // empty joblists, yet the count returned is still kEventCount. The model name given is kept for
  // event_strings_model.
  ASSERT_EQ(init_event_strings(cfg_.c_str(), "Model A"), kEventCount);
  ASSERT_EQ(EventStrings.nCount, kEventCount);
  EXPECT_STREQ(CStrArr_GetStr(&EventStrings, 0), "LOGMSG(\"a\")O;");
  EXPECT_STREQ(CStrArr_GetStr(&EventStrings, 1), "");
  EXPECT_STREQ(CStrArr_GetStr(&EventStrings, 24), "LOGMSG(\"z\")O;");
  EXPECT_STREQ(event_strings_model(), "Model A");
}

TEST_F(EventStore, UnreadableFileKeepsTheJoblists) {
  ASSERT_EQ(fill_event_strings(), kEventCount);
  // An unreadable file returns 0 and leaves the joblists already held untouched rather than
  // emptying them. A save into a missing directory also returns 0.
  EXPECT_EQ(init_event_strings((dir_ + "/missing.cfg").c_str(), "M"), 0);
  EXPECT_EQ(EventStrings.nCount, kEventCount);
  EXPECT_EQ(std::string(CStrArr_GetStr(&EventStrings, 0)), std::string(eventlist[0].jobs_en));
  EXPECT_EQ(save_new_event_cfg((dir_ + "/no/such/dir/ups.cfg").c_str()), 0);
}

TEST_F(EventStore, SavesDefaultsAsTheFileHoldsThem) {
  for (int lang : {LANG_ENGLISH, LANG_JAPANESE}) {
    SCOPED_TRACE(lang);
    set_event_language(lang);
    write_file(cfg_, "#\n#  PELMAK Pro Configuration\n#\n\nUpsModel=X\nEvent3=old\n");
    ASSERT_EQ(fill_event_strings(), kEventCount);
    ASSERT_EQ(save_new_event_cfg(cfg_.c_str()), kEventCount);
    std::string file = read_file(cfg_);
    // rfind at position 0 is a prefix test: the save keeps the header lines at the start of the
    // file. The old Event3 value must be replaced, as the loop below checks.
    EXPECT_EQ(file.rfind("#\n#  PELMAK Pro Configuration\n#\n\nUpsModel=X\n", 0), 0u) << file;
    // The bytes on disk: UTF-8 for the UTF-8 build's working copy, EUC-JP
    // (as iconv makes it from the UTF-8 text) for the EUC-JP build.
    for (const RefEvent& ref : kRefEvents) {
      std::string line = "Event" + std::to_string(ref.no) + "=" +
                         (lang == LANG_JAPANESE ? L(ref.jobs_ja) : utf8(ref.jobs_en)) + "\n";
      EXPECT_NE(file.find(line), std::string::npos) << ref.no;
    }
    // Emptying the list first proves that the joblists read back came from the file alone.
    CStrArr_Empty(&EventStrings);
    ASSERT_EQ(init_event_strings(cfg_.c_str()), kEventCount);
    for (int n = 0; n < kEventCount; ++n) EXPECT_EQ(std::string(CStrArr_GetStr(&EventStrings, n)), std::string(event_default_jobs(n)));
  }
}

TEST_F(EventStore, EmptyJoblistRemovesItsKey) {
  write_file(cfg_, "UpsModel=X\nEvent5=LOGMSG(\"a\")O;\n");
  ASSERT_EQ(fill_event_strings(), kEventCount);
  // Saving an empty joblist removes its key instead of writing "Event5=", and reading the file
  // again gives an empty joblist.
  ASSERT_TRUE(set_event_string(5, ""));
  ASSERT_EQ(save_new_event_cfg(cfg_.c_str()), kEventCount);
  EXPECT_EQ(read_file(cfg_).find("Event5="), std::string::npos);
  ASSERT_EQ(init_event_strings(cfg_.c_str()), kEventCount);
  EXPECT_STREQ(CStrArr_GetStr(&EventStrings, 5), "");
}

TEST_F(EventStore, JoblistTheFileCannotHoldFailsTheSaveButNotTheOthers) {
  write_file(cfg_, "UpsModel=X\n");
  ASSERT_EQ(fill_event_strings(), kEventCount);
  ASSERT_TRUE(set_event_string(1, std::string(1020, 'x').c_str()));  // key and value beyond the profile's line limit
  // The save reports 0 for the whole file, yet every other key is still written, and the joblist
  // that does not fit leaves no Event1 key.
  EXPECT_EQ(save_new_event_cfg(cfg_.c_str()), 0);
  std::string file = read_file(cfg_);
  EXPECT_NE(file.find("Event0=" + std::string(eventlist[0].jobs_en) + "\n"), std::string::npos);
  EXPECT_NE(file.find("Event24="), std::string::npos);
  EXPECT_EQ(file.find("Event1="), std::string::npos);
}

}  // namespace
