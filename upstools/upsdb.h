// Reader of the UPS model database (upstyp.ups): a read-only profile file in
// the coded line form. Key lines live in "CUSTOM" and "VENDOR"; every other
// section is a list of record lines, addressed by their ordinal n as the key
// "@$tmp_key$@%05d" of the section. A record line is a row of fields
// separated by "|", numbered from 0 (positions).
//
// One database is open per process; the reader's state is process-wide and
// not guarded (single thread only). Every call that needs the database
// returns 0 when none is open. Records are cleared before they are filled;
// a record read fills every field it can and returns 1 only when every
// required field was read. No call prints anything.
//
// Text fields are cut to their width minus one and always terminated.
// Floating-point fields are read in the "C" numeric form whatever the
// process locale.
#pragma once

#include <cstddef>
#include <cstdint>

// Widths, in bytes with the terminator.
inline constexpr std::size_t kUpsDbFieldMax = 512;      // one raw field: at most 511 characters are taken
inline constexpr std::size_t kUpsDbNameMax = 32;        // model name, value type name, parameter type
inline constexpr std::size_t kUpsDbTextMax = 512;       // most record texts
inline constexpr std::size_t kUpsDbShortTextMax = 256;  // get-info text, custom value
inline constexpr std::size_t kUpsDbLongTextMax = 2048;  // event texts at positions 4 and 5
inline constexpr std::size_t kUpsDbFlagMax = 64;        // event flag texts (positions 6 and 8)
inline constexpr std::size_t kUpsDbSectionMax = 512;    // a section name buffer that holds any name
inline constexpr std::size_t kUpsDbPathMax = 512;       // database file name
inline constexpr std::size_t kUpsDbCacheNameMax = 64;   // name kept by the model name cache
inline constexpr std::size_t kUpsDbBinMax = 255;        // bytes the 3-argument PGetBinFromPosition may write

inline constexpr int kUpsDbMaxRecords = 32767;  // record ordinals are 16-bit signed
inline constexpr int kUpsDbInterfaceVersion = 12;

// Model line positions that name the model's sections, and the OEM id.
inline constexpr int kUpsDbPosPollEntry = 14;
inline constexpr int kUpsDbPosVitalData = 15;
inline constexpr int kUpsDbPosGetInfo = 16;
inline constexpr int kUpsDbPosMonLayout = 17;
inline constexpr int kUpsDbPosEvents = 18;
inline constexpr int kUpsDbPosCstmValue = 19;
inline constexpr int kUpsDbPosFunctionEntry = 20;
inline constexpr int kUpsDbPosSavedEvents = 21;
inline constexpr int kUpsDbPosPollcnt = 22;
inline constexpr int kUpsDbPosSNMP = 23;
inline constexpr int kUpsDbPosConfigConfig = 24;
inline constexpr int kUpsDbPosOemId = 25;

// Model line of section "UPS" (positions 0-13; at least 14 positions).
struct UpsDbModel {
  std::int32_t baud_rate;      // pos 1
  std::int16_t parity;         // pos 2: code of its first character, 0 when empty
  std::int16_t data_bits;      // pos 3
  std::int16_t stop_bits;      // pos 4
  char name[kUpsDbNameMax];    // pos 0, the lookup key
  std::int16_t type_code;      // pos 5, "0x" hex, low 16 bits (1: cable type applies; 0x805C: G series)
  std::int16_t cable_type;     // pos 6
  double max_load_va;          // pos 7
  double act_load_va;          // pos 7 (the same value)
  double hold_time_min;        // pos 8
  double recharge_time_h;      // pos 9
  double rating[4];            // pos 10-13, handed on unchanged
};

struct UpsDbPollEntry {        // [2 positions]
  std::int32_t command;        // pos 0
  std::int16_t count;          // pos 1
};

struct UpsDbVitalData {        // [1]
  std::int32_t var_id;         // pos 0
};

struct UpsDbGetInfo {          // [1]
  std::int32_t var_id;             // pos 0
  char text[kUpsDbShortTextMax];   // pos 1, only when the line has exactly 2 positions
};

struct UpsDbVarInfo {          // [4], complete with 5 positions
  std::int32_t var_id;             // pos 0
  char name[kUpsDbTextMax];        // pos 1
  char text[kUpsDbTextMax];        // pos 2
  char type_name[kUpsDbNameMax];   // pos 3, a value type name such as "DOUBLE"
  std::int16_t count;              // pos 4, element count
};

struct UpsDbEvent {            // [4], complete with positions 0-7
  std::int32_t number;               // pos 0
  char text1[kUpsDbTextMax];         // pos 1
  char text2[kUpsDbTextMax];         // pos 2
  char text3[kUpsDbTextMax];         // pos 3
  char text4[kUpsDbLongTextMax];     // pos 4
  char text5[kUpsDbLongTextMax];     // pos 5
  char flag_text[kUpsDbFlagMax];     // pos 6
  int always;                        // 1 when pos 6 is exactly "ALWAYS"
  std::int32_t value;                // pos 7
  char exec_text[kUpsDbFlagMax];     // pos 8, optional
  int exec_kind;                     // 2 when pos 8 is exactly "QEXEC" or missing, else 1
};

struct UpsDbCstmValue {        // [2]
  char name[kUpsDbTextMax];          // pos 0
  char value[kUpsDbShortTextMax];    // pos 1
};

struct UpsDbFunction {         // [5]; pos 4 must exist and is not read
  char name[kUpsDbTextMax];      // pos 0 cut at its first "("
  char text[kUpsDbTextMax];      // pos 0 whole
  char text1[kUpsDbTextMax];     // pos 1
  char text2[kUpsDbTextMax];     // pos 2
  char text3[kUpsDbTextMax];     // pos 3 as text
  std::int32_t param_count;      // pos 3 as a number
  char params[kUpsDbTextMax];    // text after "(" with its ")" replaced (see UpsDbGetFunction)
};

struct UpsDbFunctionParam {    // [4]
  char text0[kUpsDbTextMax];       // pos 0
  char type_name[kUpsDbNameMax];   // pos 1
  char text2[kUpsDbTextMax];       // pos 2
  char text3[kUpsDbTextMax];       // pos 3
};

struct UpsDbVersionInfo {
  std::int32_t oem_id;
  std::int32_t version[4];  // the four numbers of "%d.%d.%d.%d"
};

// ---- Open and close ---------------------------------------------------------

// 1 when `path` was opened (read-only coded mode); 0 when a database is open
// already or the file cannot be opened. Resets the per-open tables.
int UpsOpenDb(const char* path);
// Closes the open database and frees its tables; 1 when one was open.
int UpsCloseDb();
int UpsIsOpenDb();
int UpsDbGetVersion();  // always kUpsDbInterfaceVersion

// ---- Version texts (no database needed) -------------------------------------

// Writes "%d.%d.%d.%d" of numbers[0..3] into dst[len] (cut to fit). 0 for a
// null or empty buffer, or (after clearing the text) for null numbers.
int UpsBuildVersionInfoStr(char* dst, std::size_t len, const std::int32_t* numbers);
// Clears numbers[0..3], then reads "%d.%d.%d.%d"; numbers not found stay 0.
// 0 for null numbers or null text.
int UpsParseVersionInfoStr(std::int32_t* numbers, const char* text);
// 0 when either is null; 1 when want's OEM id is below 1; else 1 exactly
// when the OEM ids are equal.
int UpsIsCompatibleVersionInfo(const UpsDbVersionInfo* have, const UpsDbVersionInfo* want);

// ---- Database identity -------------------------------------------------------

// "CUSTOM"/"Version" and "CUSTOM"/"FileDate" into dst[len] (cut to len - 1
// characters); 0 when the key is missing.
int UpsVersionNrDb(char* dst, std::size_t len);
int UpsFileDateDb(char* dst, std::size_t len);
// Clears info, parses "CUSTOM"/"Version" and "VENDOR"/"OemId" where present;
// 1 whenever the database is open.
int UpsVersionInfoDb(UpsDbVersionInfo* info);
// "VENDOR"/"OEMID" as a 16-bit decimal; 0 (or unreadable) is reported as 1.
// 0 when the key is missing.
int UpsOEMIdDb(std::int16_t* id);

// ---- Models -----------------------------------------------------------------

int UpsGetCountDb();                                 // number of model lines
int UpsGetAtDb(UpsDbModel* rec, int index);          // model line `index`
// Model whose position 0 equals `name` (ASCII case-insensitive); the last
// name found is remembered for the life of the process, and a remembered
// index is checked against the open database before it is used.
int UpsFindDb(UpsDbModel* rec, const char* name);
// Position 25 of a model line text as a 16-bit number, 0 when missing.
std::int16_t UpsGetSectionDbOemId(const char* line);

// ---- Model lists --------------------------------------------------------------
// Count: lines of the model's section. Read by index: record `index` of the
// model's section. Section name: copied into section[size]. Read by section:
// record `index` of the named section. 0 when the model or the section is
// not found, or the record is missing or incomplete.

int UpsGetCountDbPollEntry(const char* name);
int UpsGetAtDbPollEntry(UpsDbPollEntry* rec, int index, const char* name);
int UpsGetSectionDbPollEntry(const char* name, char* section, std::size_t size);
int UpsDbGetPollEntryBySection(UpsDbPollEntry* rec, int index, const char* section);

int UpsGetCountDbVitalData(const char* name);
int UpsGetAtDbVitalData(UpsDbVitalData* rec, int index, const char* name);
int UpsGetSectionDbVitalData(const char* name, char* section, std::size_t size);
int UpsDbGetVitalDataBySection(UpsDbVitalData* rec, int index, const char* section);

int UpsGetCountDbGetInfo(const char* name);
int UpsGetAtDbGetInfo(UpsDbGetInfo* rec, int index, const char* name);
int UpsGetSectionDbGetInfo(const char* name, char* section, std::size_t size);
int UpsDbGetInfoBySection(UpsDbGetInfo* rec, int index, const char* section);

int UpsGetCountDbEvents(const char* name);
int UpsGetAtDbEvents(UpsDbEvent* rec, int index, const char* name);
int UpsGetSectionDbEvents(const char* name, char* section, std::size_t size);
int UpsDbGetEventsBySection(UpsDbEvent* rec, int index, const char* section);

int UpsGetCountDbCstmValue(const char* name);
int UpsGetAtDbCstmValue(UpsDbCstmValue* rec, const char* name);  // always the first line
int UpsGetSectionDbCstmValue(const char* name, char* section, std::size_t size);
int UpsDbGetCstmValueBySection(UpsDbCstmValue* rec, int index, const char* section);

// Section names only. UpsGetMonLayoutDb returns `section`, or null.
char* UpsGetMonLayoutDb(const char* name, char* section, std::size_t size);
int UpsGetSectionDbFunctionEntry(const char* name, char* section, std::size_t size);
int UpsGetSectionDbSavedEvents(const char* name, char* section, std::size_t size);
int UpsGetSectionDbPollcnt(const char* name, char* section, std::size_t size);
int UpsGetSectionDbSNMP(const char* name, char* section, std::size_t size);
int UpsGetSectionDbConfigConfig(const char* name, char* section, std::size_t size);

int UpsGetCountDbFromSection(const char* section);  // record lines of any section

// ---- Variables ("VARIABLEN") ---------------------------------------------------

int UpsGetCountDbVarInfo();
int UpsGetAtDbVarInfoFromIndex(UpsDbVarInfo* rec, int index);
int UpsGetAtDbVarInfoFromVarID(UpsDbVarInfo* rec, std::int32_t id);         // first line with that id
int UpsGetAtDbVarInfoFromVarName(UpsDbVarInfo* rec, const char* name);      // position 1, case-insensitive
// The variable named by the model's vital data entry / get-info entry `index`.
int UpsGetAtDbVDVarInfo(UpsDbVarInfo* rec, int index, const char* model);
int UpsGetAtDbGIVarInfo(UpsDbVarInfo* rec, int index, const char* model);

// ---- Functions ------------------------------------------------------------------

// Lines of "FUNCTIONS", plus those of `section` when one is given.
int UpsGetCountDbFunction(const char* section);
// Record `index` of "FUNCTIONS" followed by `section`. The name is cut at the
// first "("; the text after it becomes the parameter text, whose first ")"
// ends it (parameter count not 0) or becomes "," and the end (count 0).
int UpsDbGetFunction(UpsDbFunction* rec, int index, const char* section);
int UpsGetCountDbParam(const char* section);
int UpsDbGetFunctionParam(UpsDbFunctionParam* rec, const char* section, int index);

// ---- Code sections --------------------------------------------------------------
// The record lines of a section, each followed by "\n", into buf[size] (the
// buffer is cleared first; text that does not fit is cut). Lines are taken
// as written, tabs and blanks included. 1 when the section has a line.

int UpsDbGetSharedMainQCode(char* buf, std::size_t size);
int UpsDbGetSharedLibQCode(char* buf, std::size_t size);
int UpsDbGetEventMainQCode(char* buf, std::size_t size, const char* event);
int UpsDbGetEventLibQCode(char* buf, std::size_t size, const char* event);
int UpsDbGetQCodeBySection(char* buf, std::size_t size, const char* section);

// ---- Positional field parsers ------------------------------------------------------
// A field is the text between the pos-th and the (pos+1)-th separator, cut to
// 511 characters, then trimmed: leading spaces and one double quote after
// them go, trailing spaces and one double quote before them go (only ' '
// counts as blank). A field that is empty, blanks only or a lone quote is
// missing (result 0, output untouched); "" is present and empty.
// All but the first two use "|" as separator. Each returns 1 when the field
// was found and converted, else 0.

// 0 for an empty (or null) line, 1 for an empty separator, else the number
// of non-overlapping separators plus 1.
int PCountPositions(const char* line, const char* sep);
// Clears dst over its full size, then stores the trimmed field cut to size - 1.
int PGetStringFromPosition(int pos, const char* line, char* dst, std::size_t size, const char* sep);
// First character of the trimmed field ('\0' for "").
int PGetCharFromPosition(int pos, const char* line, char* c);
// "0x" followed by digit pairs, one byte per pair in order; a last odd digit
// is ignored and a non-hex character counts as digit 0. Returns the number of
// bytes (half the text length minus one), 0 when not in "0x" form, when there
// is no whole pair, or when the bytes would not fit in `size` (nothing written
// then). The 3-argument form assumes room for kUpsDbBinMax bytes, which any
// field fits.
int PGetBinFromPosition(int pos, const char* line, unsigned char* bytes);
int PGetBinFromPosition(int pos, const char* line, unsigned char* bytes, std::size_t size);
// Base 10: white space, an optional sign, digits up to the first non-digit
// (no digits: 0, still found); the value wraps to 32 bits; the short form
// keeps the low 16.
int PGetLongFromPosition(int pos, const char* line, std::int32_t* value);
int PGetIntFromPosition(int pos, const char* line, int* value);
int PGetShortFromPosition(int pos, const char* line, std::int16_t* value);
// Floating point in the "C" form (decimal point '.'), whatever the locale;
// no number: 0, still found.
int PGetDoubleFromPosition(int pos, const char* line, double* value);
// "0x"/"0X" followed by hex digits (a non-hex character counts as 0); more
// than 8 digits keep the last 8 (the low 32 bits). Missing without "0x".
int PGetHexToLongFromPosition(int pos, const char* line, std::int32_t* value);

// ---- Record line parsers (used by the reader; open to tests and fuzzers) -----------
namespace upsdb {

int parse_model(const char* line, UpsDbModel* rec);
int parse_poll_entry(const char* line, UpsDbPollEntry* rec);
int parse_vital_data(const char* line, UpsDbVitalData* rec);
int parse_get_info(const char* line, UpsDbGetInfo* rec);
int parse_var_info(const char* line, UpsDbVarInfo* rec);
int parse_event(const char* line, UpsDbEvent* rec);
int parse_cstm_value(const char* line, UpsDbCstmValue* rec);
int parse_function(const char* line, UpsDbFunction* rec);
int parse_function_param(const char* line, UpsDbFunctionParam* rec);

}  // namespace upsdb
