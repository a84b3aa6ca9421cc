// Event editor without a terminal: the mask tables of this build, the field
// checks, filling a mask from a job and taking its values back into a job.
// Compiled once against each build of the editor.
#include "setup/events_cfg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "screen/maskelib.h"
#include "screen/textcell.h"

namespace {

// The help box's width in screen columns, used only in JapaneseHelpTextsAreTheirOwnAndFitTheBox
// beside the byte limit kHelpLineMax. A line can be within its byte count and still too wide on
// screen, or the other way round, so each help line is checked against both limits.
constexpr int kHelpBoxCols = 72;  // columns inside the narrowest help box (the event menu's)

// Each test starts and ends in English, so a test that switches to Japanese cannot carry that
// language into the next one. SetUp also calls init_function_tab before any test reads FuncTabArr.
class EventsCfg : public ::testing::Test {
 protected:
  void SetUp() override {
    set_event_language(LANG_ENGLISH);
    init_function_tab();
  }
  // ErrorBoxTextsInBothLanguages switches to Japanese and does not switch back, so this reset is
  // what returns the next test to English.
  void TearDown() override { set_event_language(LANG_ENGLISH); }

  // The first action record of a one-job joblist.
  static std::unique_ptr<ActionRec> parse_one(const char* job, int event = 0) {
    // A joblist that does not parse to exactly one record fails the EXPECT. An empty ActionRec is
    // then returned, so the caller's dereference still has an object to read. Otherwise the first
    // record is copied to the heap, so it outlives the local list.
    ActionList list;
    EXPECT_EQ(parse_joblist(job, event, list), 1) << job;
    if (list.count != 1) return std::make_unique<ActionRec>();
    return std::make_unique<ActionRec>(*list.rec[0]);
  }
  // Reads field n of the mask through the table row of function typ. The buffer starts zeroed and
  // holds kFieldTextMax bytes.
  static std::string field(const FuncMaskRec& mask, int typ, int n) {
    char out[kFieldTextMax] = {};
    get_field(mask.bytes, FuncTabArr[typ], n, out);
    return out;
  }
  // The counterpart of field(): writes text into field n through the same table row.
  static void set(FuncMaskRec& mask, int typ, int n, const char* text) {
    put_field(mask.bytes, FuncTabArr[typ], n, text);
  }
  // Rebuilds the joblist text from the record with build_func_string, which must succeed for the
  // test to pass.
  static std::string built(const ActionRec& rec) {
    char job[kJobSize];
    EXPECT_TRUE(build_func_string(rec, job));
    return job;
  }
};

// Each row gives a function, its number of fields, one text field, and that field's length in the
// narrow and the wide build. textcell::kWide picks which length applies. FUNC_MESSAGE appears
// twice because its two text fields grow in opposite directions: field 0 goes from 60 to 30 and
// field 1 from 60 to 80.
TEST_F(EventsCfg, MaskTablesHaveThisBuildsWidthsAndEndWithTheTimingFields) {
  struct Case {
    int typ;
    int fields;
    int text_field;
    int narrow, wide;
  } cases[] = {
      {FUNC_SHUTDOWN, 3, 0, 7, 7},   {FUNC_MESSAGE, 4, 0, 60, 30}, {FUNC_MESSAGE, 4, 1, 60, 80},
      {FUNC_SEND, 4, 1, 5, 5},       {FUNC_EMAIL, 8, 2, 4, 4},     {FUNC_ALARM, 3, 0, 60, 60},
      {FUNC_EXECUTE, 4, 1, 60, 60},  {FUNC_LOGMSG, 3, 0, 60, 60},  {FUNC_MESSAGEID, 4, 1, 6, 6},
      {FUNC_EVENTLOG, 5, 0, 12, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typ);
    // ASSERT, because the lines below index table rows by this count and must not run on a wrong
    // one.
    ASSERT_EQ(mask_field_count(c.typ), c.fields);
    // The row just past the last field has to carry kFieldTableEnd; for FUNC_EMAIL, with 8 fields,
    // that is row 8.
    EXPECT_EQ(FuncTabArr[c.typ][c.fields].type, kFieldTableEnd);
    EXPECT_EQ(FuncTabArr[c.typ][c.text_field].len, textcell::kWide ? c.wide : c.narrow);
    // The last two fields of every mask are the repeat type and the repeat time. For FUNC_EMAIL,
    // with 8 fields, these are rows 6 and 7, the same fields MaskFilledFromJob reads as "Periodic
    // " and "30".
    EXPECT_EQ(mask_field_row(c.typ, c.fields - 2)->role, MaskRole::kRepType);
    EXPECT_EQ(FuncTabArr[c.typ][c.fields - 2].len, textcell::kWide ? 15 : 10);
    EXPECT_EQ(mask_field_row(c.typ, c.fields - 1)->role, MaskRole::kRepTime);
  }
  // The job's ID is also not taken from the mask. In ValuesTakenIntoTheJob an EVENTLOG job with ID
  // 150 is rebuilt with 100.
  EXPECT_EQ(FuncTabArr[FUNC_EVENTLOG][1].type, 19);  // the event ID is never shown
}

// Each row writes one value into a fresh mask and runs func_value_check on it. The result is
// compared, the range too for kRange, and the field text afterwards, because the check may rewrite
// the value. A shutdown delay above 5940 passes but is cut to 5940; for example, 6000 becomes
// 5940. Empty or non-numeric text fails with the range 0 to 9999999.
TEST_F(EventsCfg, FieldChecksByFunction) {
  struct Case {
    const char* name;
    int typ, field;
    const char* value;
    CheckResult result;
    long min, max;
    const char* after;  // value after the check
  } cases[] = {
      {"delay default", FUNC_SHUTDOWN, 0, "default", CheckResult::kOk, 0, 0, "default"},
      {"delay 0", FUNC_SHUTDOWN, 0, "0", CheckResult::kOk, 0, 0, "0"},
      {"delay 5940", FUNC_SHUTDOWN, 0, "5940", CheckResult::kOk, 0, 0, "5940"},
      {"delay 5941 capped", FUNC_SHUTDOWN, 0, "5941", CheckResult::kOk, 0, 0, "5940"},
      {"delay 6000 capped", FUNC_SHUTDOWN, 0, "6000", CheckResult::kOk, 0, 0, "5940"},
      {"delay 9999999 capped", FUNC_SHUTDOWN, 0, "9999999", CheckResult::kOk, 0, 0, "5940"},
      {"delay empty", FUNC_SHUTDOWN, 0, "", CheckResult::kRange, 0, 9999999, ""},
      {"delay letters", FUNC_SHUTDOWN, 0, "dfl", CheckResult::kRange, 0, 9999999, "dfl"},
      {"message user blank", FUNC_MESSAGE, 0, "   ", CheckResult::kBlank, 0, 0, "   "},
      {"message text unchecked", FUNC_MESSAGE, 1, "", CheckResult::kOk, 0, 0, ""},
      {"send address blank", FUNC_SEND, 0, "", CheckResult::kBlank, 0, 0, ""},
      {"send port empty", FUNC_SEND, 1, "", CheckResult::kOk, 0, 0, ""},
      {"send port 0", FUNC_SEND, 1, "0", CheckResult::kRange, 1, 65535, "0"},
      {"send port 1", FUNC_SEND, 1, "1", CheckResult::kOk, 0, 0, "1"},
      {"send port 65535", FUNC_SEND, 1, "65535", CheckResult::kOk, 0, 0, "65535"},
      {"send port 65536", FUNC_SEND, 1, "65536", CheckResult::kRange, 1, 65535, "65536"},
      {"mail address blank", FUNC_EMAIL, 0, "", CheckResult::kBlank, 0, 0, ""},
      {"mail text unchecked", FUNC_EMAIL, 1, "", CheckResult::kOk, 0, 0, ""},
      {"alarm text blank", FUNC_ALARM, 0, "", CheckResult::kBlank, 0, 0, ""},
      {"program blank", FUNC_EXECUTE, 0, "", CheckResult::kBlank, 0, 0, ""},
      {"log text blank", FUNC_LOGMSG, 0, "", CheckResult::kBlank, 0, 0, ""},
      {"messageid user blank", FUNC_MESSAGEID, 0, "", CheckResult::kBlank, 0, 0, ""},
      {"messageid id blank", FUNC_MESSAGEID, 1, "", CheckResult::kBlank, 0, 0, ""},
      {"eventlog type blank", FUNC_EVENTLOG, 0, "", CheckResult::kBlank, 0, 0, ""},
      {"eventlog text blank", FUNC_EVENTLOG, 2, "", CheckResult::kBlank, 0, 0, ""},
      {"eventlog text", FUNC_EVENTLOG, 2, "x", CheckResult::kOk, 0, 0, "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FuncMaskRec mask;
    set(mask, c.typ, c.field, c.value);
    // The FieldCheck holds the result together with min and max; those two are compared only when
    // the case expects kRange.
    FieldCheck r = func_value_check(mask, c.typ, c.field);
    EXPECT_EQ(r.result, c.result);
    if (c.result == CheckResult::kRange) {
      EXPECT_EQ(r.min, c.min);
      EXPECT_EQ(r.max, c.max);
    }
    // Compared for every case, so a check that rewrites a value it should only accept, or leaves a
    // capped one unchanged, also fails.
    EXPECT_EQ(field(mask, c.typ, c.field), c.after);
  }
}

// The '|' in each expected text separates the lines of the error box. The blank-field message
// carries a second line that is a single blank.
TEST_F(EventsCfg, ErrorBoxTextsInBothLanguages) {
  char title[64], text[128];
  event_value_error_text({CheckResult::kRange, 1, 65535}, title, sizeof title, text, sizeof text);
  EXPECT_STREQ(title, "Value out of range");
  EXPECT_STREQ(text, "Value must be in range:| 1 <= value <= 65535");
  event_value_error_text({CheckResult::kBlank, 0, 0}, title, sizeof title, text, sizeof text);
  EXPECT_STREQ(text, "field can not be left blanc| ");
  // The range reported for a shutdown delay, 0 to 9999999, is the one func_value_check gives for
  // unreadable delay text.
  set_event_language(LANG_JAPANESE);
  event_value_error_text({CheckResult::kRange, 0, 9999999}, title, sizeof title, text, sizeof text);
  EXPECT_STREQ(title, "入力範囲外");
  EXPECT_STREQ(text, "以下の範囲で入力してください:| 0 <= 設定値 <= 9999999");
}

// The e-mail job is an EXECUTEH call: the address, then five ${...} groups, then the mail text.
// The first group is the fixed signature group. fill_function_mask maps the address to field 0,
// the text to field 1 and the following groups to the yes/no fields 2 on, with any non-empty group
// reading "yes". The suffix P30 becomes the repeat type "Periodic " and the time "30".
TEST_F(EventsCfg, MaskFilledFromJob) {
  auto mail = parse_one(
      R"(EXECUTEH("sendox.exe","-ini","upsext.cfg","-ofi","upsext.cfg","-s","pelmak service","-t","a@b.c")"
      R"(${#USEEMAILSIGNF?,"-sig","#EMAILSIGNF"}${#USEDATAEX?,"-attach","#LOGFILEBINEX"}${}${}${},"hello")P30;)");
  ASSERT_EQ(mail->typ, FUNC_EMAIL);
  FuncMaskRec mask;
  fill_function_mask(mask, *mail, 0);
  EXPECT_EQ(field(mask, FUNC_EMAIL, 0), "a@b.c");
  EXPECT_EQ(field(mask, FUNC_EMAIL, 1), "hello");
  EXPECT_EQ(field(mask, FUNC_EMAIL, 2), "yes");
  EXPECT_EQ(field(mask, FUNC_EMAIL, 3), "no");
  // Every repeat-type name expected in this file is nine characters long, with shorter ones padded
  // with blanks: "Always   ", "Periodic ", "Do before".
  EXPECT_EQ(field(mask, FUNC_EMAIL, 6), "Periodic ");
  EXPECT_EQ(field(mask, FUNC_EMAIL, 7), "30");
  // After a periodic job the time field has type 12. After the "Always" LOGMSG job below, that
  // job's time field has type 13.
  EXPECT_EQ(FuncTabArr[FUNC_EMAIL][7].type, 12);  // editable

  // The flags alone: every group empty reads as "no"; no e-mail job, no change.
  auto bare = parse_one(
      R"(EXECUTEH("sendox.exe","-ini","upsext.cfg","-ofi","upsext.cfg","-s","pelmak service","-t","a@b.c")"
      R"(${#USEEMAILSIGNF?,"-sig","#EMAILSIGNF"}${}${}${}${},"hello")O;)");
  // parseEmailFuncStr returns 1 for an e-mail job and rewrites fields 2 to 5 from its groups. For
  // any other job it returns 0 and leaves the mask alone, so "hello" is still in field 1 below.
  ASSERT_EQ(parseEmailFuncStr(mask, *bare), 1);
  for (int f = 2; f <= 5; ++f) EXPECT_EQ(field(mask, FUNC_EMAIL, f), "no") << f;
  auto once = parse_one(R"(LOGMSG("x")A;)");
  EXPECT_EQ(parseEmailFuncStr(mask, *once), 0);
  EXPECT_EQ(field(mask, FUNC_EMAIL, 1), "hello");
  fill_function_mask(mask, *once, 0);
  EXPECT_EQ(field(mask, FUNC_LOGMSG, 1), "Always   ");
  EXPECT_EQ(FuncTabArr[FUNC_LOGMSG][2].type, 13);  // display-only

  // Values longer than their field are cut to it; the MESSAGE text field is
  // 80 bytes in the UTF-8 build.
  std::string long_text(100, 'x');
  // 100 bytes of text, longer than the MESSAGE text field in either build.
  std::string job = "MESSAGE(\"local\",\"" + long_text + "\")O;";
  auto msg = parse_one(job.c_str());
  fill_function_mask(mask, *msg, 0);
  EXPECT_EQ(field(mask, FUNC_MESSAGE, 1).size(), textcell::kWide ? 80u : 60u);

  // A scheduler event is parsed and filled with kSchedulerEvent, so the suffix OX5 is shown as "Do
  // before" with 5 minutes in place of the repeat fields.
  auto sched = parse_one(R"(MESSAGE("local","x")OX5;)", kSchedulerEvent);
  fill_function_mask(mask, *sched, kSchedulerEvent);
  EXPECT_EQ(field(mask, FUNC_MESSAGE, 2), "Do before");
  EXPECT_EQ(field(mask, FUNC_MESSAGE, 3), "5");
}

// Each case parses a job, fills a mask, and may set one field or pick a repeat type with
// fill_rep_time. save_function_values then writes the mask back into the record, and the rebuilt
// text is compared. Repeat 2 turns an O job into "P60 " with a trailing blank, repeat 3 gives
// "T60", and repeat 1 gives "A" with no time, dropping a previous 30. An EVENTLOG level "Warning"
// is written as "warning", and an empty SEND port stays empty.
TEST_F(EventsCfg, ValuesTakenIntoTheJob) {
  struct Case {
    const char* name;
    const char* job;
    int event;
    int field;            // field set before taking (-1: none)
    const char* value;
    int repeat;           // repeat type chosen from the list (-1: none)
    const char* expected;
  } cases[] = {
      {"unchanged message", R"(MESSAGE("local","x")O;)", 0, -1, "", -1, R"(MESSAGE("local","x")O;)"},
      {"delay capped", R"(SHUTDOWN("default")O;)", 2, 0, "6000", -1, R"(SHUTDOWN("5940")O;)"},
      {"periodic taken at once", R"(LOGMSG("x")O;)", 0, -1, "", 2, R"(LOGMSG("x")P60 ;)"},
      {"timed", R"(LOGMSG("x")O;)", 0, -1, "", 3, R"(LOGMSG("x")T60;)"},
      {"always drops the time", R"(LOGMSG("x")P30;)", 0, -1, "", 1, R"(LOGMSG("x")A;)"},
      {"eventlog id 100", R"(EVENTLOG("error",150,"x")O;)", 0, -1, "", -1, R"(EVENTLOG("error",100,"x")O;)"},
      {"eventlog level mapped", R"(EVENTLOG("Warning",100,"x")O;)", 0, -1, "", -1,
       R"(EVENTLOG("warning",100,"x")O;)"},
      {"scheduler minutes", R"(MESSAGE("local","x")OX5;)", kSchedulerEvent, 3, "10", -1,
       R"(MESSAGE("local","x")OX10;)"},
      {"messageid id", R"(MESSAGEID("local",601)O;)", 0, 1, "602", -1, R"(MESSAGEID("local",602)O;)"},
      {"send empty port", R"(EXECUTE("send","host","6003")O;)", 0, 1, "", -1, R"(EXECUTE("send","host","")O;)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto rec = parse_one(c.job, c.event);
    FuncMaskRec mask;
    fill_function_mask(mask, *rec, c.event);
    // field -1 means no edit, so the mask is saved exactly as filled.
    if (c.field >= 0) set(mask, rec->typ, c.field, c.value);
    if (c.repeat >= 0) fill_rep_time(mask, rec->typ, c.repeat);
    // 1 means every checked field passed and the record was rewritten.
    EXPECT_EQ(save_function_values(mask, *rec, c.event), 1);
    EXPECT_EQ(built(*rec), c.expected);
  }
}

// Each case puts one value that fails its check: a required field left blank, port 70000, or
// letters for a delay. Repeat type 2 is picked as well. save_function_values returns 0, and the
// record rebuilds to the exact text it had before, so neither the bad field nor the repeat change
// reached it.
TEST_F(EventsCfg, FailingCheckKeepsTheOldJob) {
  struct Case {
    const char* name;
    const char* job;
    int field;
    const char* value;
  } cases[] = {
      {"mail with empty address",
       R"(EXECUTEH("sendox.exe","-ini","upsext.cfg","-ofi","upsext.cfg","-s","pelmak service","-t","a@b.c")${#USEEMAILSIGNF?,"-sig","#EMAILSIGNF"}${}${}${}${},"hi")O;)",
       0, ""},
      {"messageid blank id", R"(MESSAGEID("local",601)O;)", 1, ""},
      {"eventlog blank text", R"(EVENTLOG("error",100,"x")O;)", 2, ""},
      {"port out of range", R"(EXECUTE("send","host","6003")O;)", 1, "70000"},
      {"delay letters", R"(SHUTDOWN("300")O;)", 0, "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto rec = parse_one(c.job);
    // Taken before any mask exists, so the comparison shows the failed save did not touch the
    // record.
    std::string before = built(*rec);
    FuncMaskRec mask;
    fill_function_mask(mask, *rec, 0);
    set(mask, rec->typ, c.field, c.value);
    fill_rep_time(mask, rec->typ, 2);
    EXPECT_EQ(save_function_values(mask, *rec, 0), 0);
    EXPECT_EQ(built(*rec), before);
  }
}

// The 100-byte text does not fit its 60- or 80-byte field. Saved without editing that field, it
// comes back whole; only a field that was changed replaces the job's value.
TEST_F(EventsCfg, LongValuesSurviveAMaskLeftUnedited) {
  std::string long_text(100, 'x');
  std::string job = "MESSAGE(\"local\",\"" + long_text + "\")O;";
  auto rec = parse_one(job.c_str());
  FuncMaskRec mask;
  fill_function_mask(mask, *rec, 0);
  ASSERT_EQ(save_function_values(mask, *rec, 0), 1);
  // Byte for byte the parsed job, so the cut text in the mask did not overwrite the longer
  // original.
  EXPECT_EQ(built(*rec), job);
  // Edited, the value is what the field holds.
  set(mask, FUNC_MESSAGE, 1, "short");
  ASSERT_EQ(save_function_values(mask, *rec, 0), 1);
  EXPECT_EQ(built(*rec), R"(MESSAGE("local","short")O;)");

  // A group text of its own stays while its flag says "yes"; "no" empties it.
  std::string mail = R"(EXECUTEH("sendox.exe","-ini","upsext.cfg","-ofi","upsext.cfg","-s","pelmak service","-t","a@b.c")"
                     R"(${#USEEMAILSIGNF?,"-sig","#EMAILSIGNF"}${#MINE?,"-attach","x.dat"}${}${}${},"hi")O;)";
  // Group 2 holds a text of its own (#MINE with x.dat) rather than a standard attachment. Field 2
  // reads "yes", and saving unchanged must keep that text.
  auto m = parse_one(mail.c_str());
  fill_function_mask(mask, *m, 0);
  EXPECT_EQ(field(mask, FUNC_EMAIL, 2), "yes");
  ASSERT_EQ(save_function_values(mask, *m, 0), 1);
  EXPECT_EQ(built(*m), mail);
  set(mask, FUNC_EMAIL, 2, "no");
  ASSERT_EQ(save_function_values(mask, *m, 0), 1);
  // Set to "no", the group is emptied, so nothing of #MINE remains in the rebuilt job.
  EXPECT_EQ(built(*m).find("#MINE"), std::string::npos);
}

// init_action_record makes a new e-mail job with every attachment flag "no". Setting fields 3 and
// 5 to "yes" fills groups 3 and 4 of the attachment list, the third and fifth groups overall, with
// their standard texts. The signature group always comes first, and groups for fields 2 and 4 stay
// empty "${}". The comma inside the quoted mail text survives.
TEST_F(EventsCfg, NewMailJobWithAttachments) {
  auto rec = std::make_unique<ActionRec>();
  ASSERT_TRUE(init_action_record(*rec, FUNC_EMAIL, 0));
  FuncMaskRec mask;
  fill_function_mask(mask, *rec, 0);
  EXPECT_EQ(field(mask, FUNC_EMAIL, 2), "no");
  set(mask, FUNC_EMAIL, 0, "ops@example.org");
  set(mask, FUNC_EMAIL, 1, "power, fail");
  set(mask, FUNC_EMAIL, 3, "yes");  // TLOG
  set(mask, FUNC_EMAIL, 5, "yes");  // OINF
  ASSERT_EQ(save_function_values(mask, *rec, 0), 1);
  EXPECT_EQ(built(*rec),
            R"(EXECUTEH("sendox.exe","-ini","upsext.cfg","-ofi","upsext.cfg","-s","pelmak service","-t",)"
            R"("ops@example.org"${#USEEMAILSIGNF?,"-sig","#EMAILSIGNF"}${}${#USETEXT?,"-attach","#LOGFILETXT"}${})"
            R"(${@KUPSFUNC("opinfo.dat","Operating records",2012,"")?,"-attach","opinfo.dat"},"power, fail")O;)");
}

TEST_F(EventsCfg, EventMenuLinesSkipBypassOutsideTheGSeries) {
  EXPECT_EQ(event_of_menu_line(1, false), 0);
  EXPECT_EQ(event_of_menu_line(21, false), 20);
  EXPECT_EQ(event_of_menu_line(22, false), 22);  // "Temp Caution"
  EXPECT_EQ(event_of_menu_line(24, false), 24);
  EXPECT_EQ(event_of_menu_line(25, false), -1);
  EXPECT_EQ(event_of_menu_line(22, true), 21);
  EXPECT_EQ(event_of_menu_line(25, true), 24);
  EXPECT_EQ(event_of_menu_line(26, true), -1);
  EXPECT_EQ(event_of_menu_line(0, true), -1);
}

TEST_F(EventsCfg, HelpTextsHaveAtLeastTwoLines) {
  char title[256], text[2048];
  for (int kind : {5, 8, 9}) {
    SCOPED_TRACE(kind);
    ASSERT_EQ(get_menu_help(kind, 1, title, sizeof title, text, sizeof text), 1);
    EXPECT_NE(std::strchr(text, '|'), nullptr);
  }
  ASSERT_EQ(get_menu_help(7, 4, title, sizeof title, text, sizeof text), 1);
  EXPECT_STREQ(title, "Joblist help");
  EXPECT_STREQ(text, "send eMail|send eMail");
  EXPECT_EQ(get_menu_help(7, 10, title, sizeof title, text, sizeof text), 0);  // the blank line

  auto rec = parse_one(R"(SHUTDOWN("300")O;)");
  get_event_hlp_txt(*rec, 0, 0, title, sizeof title, text, sizeof text);
  EXPECT_STREQ(title, "Parameter Settings help");
  // rfind with start position 0 can only match at the start, so this tests that the text begins
  // with the delay help and its example.
  EXPECT_EQ(std::string(text).rfind("Enter Delay for shutdown|Example: 300", 0), 0u);
  get_event_hlp_txt(*rec, 0, 2, title, sizeof title, text, sizeof text);
  EXPECT_STREQ(title, "Timer Settings help");
  EXPECT_STREQ(text, "Enter repeat time in seconds| ");
  // For a scheduler event, field 1 is the "Do before" field, not the repeat type, so its help
  // differs.
  get_event_hlp_txt(*rec, kSchedulerEvent, 1, title, sizeof title, text, sizeof text);
  EXPECT_STREQ(text, "Execute this job before the scheduled event| ");
  // Help lines are cut to the build's length, never inside a character.
  get_event_hlp_txt(*rec, 0, 1, title, sizeof title, text, sizeof text);
  std::string lines = text;
  std::size_t start = 0;
  // Splits the text on '|' and checks each piece is at most kHelpLineMax bytes. A trailing '|'
  // yields a final empty piece of length 0, which passes.
  while (start <= lines.size()) {
    std::size_t bar = lines.find('|', start);
    std::size_t len = (bar == std::string::npos ? lines.size() : bar) - start;
    EXPECT_LE(len, kHelpLineMax);
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
}

// Covers every help the editor shows: three menu helps by kind, and four mask-field helps for a
// shutdown job, two of them under kSchedulerEvent. Each text is fetched in both languages, every
// line must fit both the byte limit and the box width, and the Japanese text must differ from the
// English.
TEST_F(EventsCfg, JapaneseHelpTextsAreTheirOwnAndFitTheBox) {
  // Every help the editor shows, by (menu help kind) or (job, event, field).
  auto rec = parse_one(R"(SHUTDOWN("300")O;)");
  struct Case {
    const char* name;
    int kind;   // menu help kind, or 0 for the help of a mask field
    int event;
    int field;
  };
  const Case cases[] = {
      {"event menu", 5, 0, 0},     {"job menu", 8, 0, 0},        {"delete menu", 9, 0, 0},
      {"repeat type", 0, 0, 1},    {"repeat time", 0, 0, 2},     {"do before", 0, kSchedulerEvent, 1},
      {"minutes", 0, kSchedulerEvent, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string texts[2];
    for (int lang : {LANG_ENGLISH, LANG_JAPANESE}) {
      set_event_language(lang);
      char title[256], text[2048];
      if (c.kind != 0) {
        ASSERT_EQ(get_menu_help(c.kind, 1, title, sizeof title, text, sizeof text), 1);
      } else {
        get_event_hlp_txt(*rec, c.event, c.field, title, sizeof title, text, sizeof text);
      }
      // The bool index puts English in texts[0] and Japanese in texts[1].
      texts[lang == LANG_JAPANESE] = text;
      std::string lines = text;
      // Each piece between '|' marks is measured twice: in bytes against kHelpLineMax, and in
      // columns by textcell::text_width against kHelpBoxCols.
      for (std::size_t start = 0;;) {
        std::size_t bar = lines.find('|', start);
        std::string line = lines.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        EXPECT_LE(line.size(), kHelpLineMax) << line;
        EXPECT_LE(textcell::text_width(line), kHelpBoxCols) << line;
        if (bar == std::string::npos) break;
        start = bar + 1;
      }
    }
    // Equal texts would mean the Japanese help was never provided.
    EXPECT_NE(texts[0], texts[1]);
  }
}

}  // namespace
