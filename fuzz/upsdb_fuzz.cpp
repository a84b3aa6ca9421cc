// Model database reader over arbitrary bytes. An even first byte: the rest is
// one record line for the positional parsers and every record parser, whose
// text fields must stay terminated within their widths. An odd first byte:
// the rest is a whole database file (coded form) that is opened and read
// through every call.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "upstools/upsdb.h"

namespace {

// Fails a field with no NUL within its own array: a char[8] holding 8 non-zero bytes gives strnlen
// 8, which is not below 8.
template <std::size_t N>
void check_text(const char (&field)[N]) {
  if (::strnlen(field, N) >= N) std::abort();
}

void parse_line(const std::string& line) {
  const char* l = line.c_str();
  int count = PCountPositions(l, "|");
  // The count may never be negative, and it is zero exactly when the line is empty.
  if (count < 0 || (line.empty() != (count == 0))) std::abort();
  // A second count uses the first two characters as the separator, or an empty separator for lines
  // of two characters or fewer; its result is not checked.
  PCountPositions(l, line.size() > 2 ? line.substr(0, 2).c_str() : "");
  char small[5];
  char big[kUpsDbFieldMax + 8];
  unsigned char bytes[kUpsDbBinMax];
  // Positions run from one before the first field to two past the last, so out-of-range lookups
  // are made as well.
  for (int pos = -1; pos <= count + 1; ++pos) {
    // The bytes past kUpsDbFieldMax must still hold 'Z' after the call, which shows that nothing
    // was written beyond the given size.
    std::memset(big, 'Z', sizeof big);
    if (PGetStringFromPosition(pos, l, big, kUpsDbFieldMax, "|")) {
      // A successful lookup is only allowed for positions 0 to count - 1.
      if (pos >= count || pos < 0) std::abort();
      if (::strnlen(big, kUpsDbFieldMax) >= kUpsDbFieldMax) std::abort();
    }
    for (std::size_t i = kUpsDbFieldMax; i < sizeof big; ++i)
      if (big[i] != 'Z') std::abort();
    // With 5 bytes, any field longer than 4 characters must still come back cut short and
    // terminated.
    if (PGetStringFromPosition(pos, l, small, sizeof small, "|") && ::strnlen(small, sizeof small) >= sizeof small)
      std::abort();
    char c;
    std::int32_t lv;
    int iv;
    std::int16_t sv;
    double dv;
    PGetCharFromPosition(pos, l, &c);
    PGetLongFromPosition(pos, l, &lv);
    PGetIntFromPosition(pos, l, &iv);
    PGetShortFromPosition(pos, l, &sv);
    PGetDoubleFromPosition(pos, l, &dv);
    PGetHexToLongFromPosition(pos, l, &lv);
    // The byte count reported may not exceed the buffer; the second call, limited to 3 bytes, is
    // not checked.
    if (PGetBinFromPosition(pos, l, bytes) > static_cast<int>(kUpsDbBinMax)) std::abort();
    PGetBinFromPosition(pos, l, bytes, 3);
  }
  UpsGetSectionDbOemId(l);

  UpsDbModel m;
  // Every record parser reads the same line; afterwards each text field must be terminated within
  // its array.
  upsdb::parse_model(l, &m);
  check_text(m.name);
  UpsDbPollEntry p;
  upsdb::parse_poll_entry(l, &p);
  UpsDbVitalData vd;
  upsdb::parse_vital_data(l, &vd);
  UpsDbGetInfo gi;
  upsdb::parse_get_info(l, &gi);
  check_text(gi.text);
  UpsDbVarInfo v;
  upsdb::parse_var_info(l, &v);
  check_text(v.name);
  check_text(v.text);
  check_text(v.type_name);
  UpsDbEvent e;
  upsdb::parse_event(l, &e);
  check_text(e.text1);
  check_text(e.text4);
  check_text(e.flag_text);
  check_text(e.exec_text);
  UpsDbCstmValue cv;
  upsdb::parse_cstm_value(l, &cv);
  check_text(cv.value);
  UpsDbFunction f;
  upsdb::parse_function(l, &f);
  check_text(f.name);
  check_text(f.text);
  check_text(f.params);
  UpsDbFunctionParam fp;
  upsdb::parse_function_param(l, &fp);
  check_text(fp.type_name);
  std::int32_t numbers[4];
  UpsParseVersionInfoStr(numbers, l);
}

void read_database(const std::uint8_t* data, std::size_t size) {
  // The database is read whole at open, so its file goes right after.
  char path[] = "/tmp/upsdb_fuzz_XXXXXX";
  int fd = ::mkstemp(path);
  if (fd < 0) std::abort();
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    // A failed write aborts the run, since the database file would be incomplete.
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  int opened = UpsOpenDb(path);
  ::unlink(path);
  // Input that does not open as a database ends the run quietly.
  if (!opened) return;
  char buf[300];
  UpsDbModel m;
  UpsDbVersionInfo vi;
  std::int16_t id;
  UpsVersionNrDb(buf, sizeof buf);
  UpsFileDateDb(buf, sizeof buf);
  UpsVersionInfoDb(&vi);
  UpsOEMIdDb(&id);
  int models = UpsGetCountDb();
  // Reading is capped at 16 models and 8 functions per model to keep each run short.
  for (int i = 0; i < models && i < 16; ++i) {
    UpsGetAtDb(&m, i);
    // A model with an empty name is skipped, because every lookup below is keyed by that name.
    if (m.name[0] == '\0') continue;
    UpsFindDb(&m, m.name);
    UpsDbPollEntry p;
    UpsDbGetInfo g;
    UpsDbEvent e;
    UpsDbCstmValue c;
    UpsDbVarInfo v;
    UpsGetAtDbPollEntry(&p, 0, m.name);
    UpsGetAtDbGetInfo(&g, 0, m.name);
    UpsGetAtDbEvents(&e, 0, m.name);
    UpsGetAtDbCstmValue(&c, m.name);
    UpsGetAtDbVDVarInfo(&v, 0, m.name);
    UpsGetAtDbGIVarInfo(&v, 0, m.name);
    UpsGetMonLayoutDb(m.name, buf, sizeof buf);
    // The function entry section goes into buf, and the count and the single functions are then
    // read out of that text.
    if (UpsGetSectionDbFunctionEntry(m.name, buf, sizeof buf)) {
      UpsDbFunction fn;
      for (int k = 0, n = UpsGetCountDbFunction(buf); k < n && k < 8; ++k) UpsDbGetFunction(&fn, k, buf);
    }
  }
  UpsDbVarInfo v;
  UpsGetCountDbVarInfo();
  UpsGetAtDbVarInfoFromIndex(&v, 0);
  UpsGetAtDbVarInfoFromVarID(&v, 1);
  UpsGetAtDbVarInfoFromVarName(&v, "x");
  UpsDbGetSharedMainQCode(buf, sizeof buf);
  // After the shared code is fetched, buf must hold a NUL within its 300 bytes.
  if (::strnlen(buf, sizeof buf) >= sizeof buf) std::abort();
  UpsCloseDb();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The low bit of the first byte picks the mode: odd means a whole database file, even means a
  // single record line.
  if (data[0] & 1) {
    read_database(data + 1, size - 1);
  } else {
    std::string line(reinterpret_cast<const char*>(data + 1), size - 1);
    // Passing c_str builds a new string that ends at the first NUL, so for example "a|b\0c"
    // arrives as "a|b".
    parse_line(line.c_str());  // a record line is a NUL-terminated text
  }
  return 0;
}
