/*
 * Builds model database files for the tests in the coded line form the library reads. DbText
 * collects plain lines. topic() adds a blank line and then a "[NAME]" header, and key() adds a
 * "Key=value" line. write_db hands each line to XWriteCodedLine. sample_db and large_db write the
 * header topics first, then the UPS model lines, the shared sections and each model's own
 * sections. model_line names those sections at positions 14-24, so the two must use the same
 * prefix.
 */
#include "tests/upstools/upsdb_fixture.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

#include "tovalu/xconfig.h"

namespace upsdb_fixture {

namespace {

// Deleter for the unique_ptr, so every return path of write_db closes the file; unique_ptr never
// calls it for a null pointer.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Model line positions 14-24, in order.
constexpr const char* kSectionSuffixes[] = {
    "_POLL", "_VD", "_GI", "_MON", "_EVENTS", "_CUSTOM", "_FUNC", "_SAVED", "_PCNT", "_SNMP", "_CONFIG",
};
// Written both as the VENDOR OemId key and as position 25 of every model line, so the models match
// the database's own OEM id.
constexpr int kModelOemId = 7;

void add_shared_sections(DbText& db) {
  db.topic("VARIABLEN");
  db.line("10|InputVoltage|Input voltage|DOUBLE|1");
  db.line("11|OutputVoltage|Output voltage|DOUBLE|1");
  db.line("12|Load|Load in percent|SHORT|1");
  // Reuses id 10 on purpose: the tests expect a lookup by id to return the first line, and index 3
  // to return this one.
  db.line("10|Duplicate|Second line with id 10|LONG|1");

  db.topic("FUNCTIONS");
  db.line("Beep(n)|Sound the buzzer|beep|1|x");
  db.line("Shutdown()|Shut the UPS down|shutdown|0|x");

  db.topic("Beep_PARAMS");
  db.line("n|SHORT|Number of beeps|1");

  db.topic("SHARED_MAIN");
  // The leading tab must survive the round trip; the code-section test expects it back unchanged.
  db.line("\tmain line 1");
  db.line("main line 2");

  db.topic("SHARED_LIB");
  db.line("lib line");

  db.topic("OnBattery_MAIN");
  db.line("on battery code");
}

}  // namespace

void DbText::topic(const std::string& name) {
  lines.push_back("");
  lines.push_back("[" + name + "]");
}

void DbText::key(const std::string& key, const std::string& value) { lines.push_back(key + "=" + value); }

void DbText::line(const std::string& text) { lines.push_back(text); }

bool write_db(const std::string& path, const DbText& db) {
  // "wb" truncates any earlier fixture and writes the coded bytes unaltered.
  File f(std::fopen(path.c_str(), "wb"));
  if (!f) return false;
  // Stops at the first line that cannot be written, so a false result may leave a partly written
  // file.
  for (const std::string& line : db.lines)
    if (!XWriteCodedLine(f.get(), line.c_str())) return false;
  // Buffered bytes may only fail at flush time. The close in FileCloser runs afterwards and its
  // result is not checked.
  return std::fflush(f.get()) == 0;
}

bool write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file as bytes; a file that cannot be opened gives an empty string.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string model_line(const std::string& name, const std::string& prefix, int baud, const std::string& type_code,
                       int cable) {
  // Positions 0-13 hold the serial settings, type code, cable and load figures. For example,
  // ("KORU 1000", "KORU", 9600, "0x1", 1) gives "KORU
  // 1000|9600|N|8|1|0x1|1|1000|10|8|0|0|0|0|KORU_POLL|…|KORU_CONFIG|7".
  std::string line = name + "|" + std::to_string(baud) + "|N|8|1|" + type_code + "|" + std::to_string(cable) +
                     "|1000|10|8|0|0|0|0";
  for (const char* suffix : kSectionSuffixes) line += "|" + prefix + suffix;
  return line + "|" + std::to_string(kModelOemId);
}

void add_model_sections(DbText& db, const std::string& prefix) {
  db.topic(prefix + "_POLL");
  db.line("1|2");
  db.line("5|1");
  db.line("9|3");
  db.topic(prefix + "_VD");
  db.line("10");
  db.line("11");
  db.line("12");
  db.topic(prefix + "_GI");
  db.line("10|Input voltage");
  db.line("11");
  // Three positions, so the get-info text is left empty: text is read only from a two-position
  // line.
  db.line("12|Load|extra");
  db.topic(prefix + "_MON");
  db.line("1|2|3");
  db.topic(prefix + "_EVENTS");
  db.line("1|On battery|Power failed|OnBattery|Text four|Text five|ALWAYS|5|QEXEC");
  db.line("2|Battery low|Battery is low|BatteryLow|t4|t5|NEVER|0|qexec");
  db.line("3|Power back|Power restored|PowerBack|t4|t5|ALWAYS|7");
  db.topic(prefix + "_CUSTOM");
  db.line("Location|Server room");
  db.line("Contact|Administrator");
  db.topic(prefix + "_FUNC");
  db.line("SelfTest(kind,time)|Run a self test|selftest|2|x");
  db.topic(prefix + "_SAVED");
  db.line("1|saved");
  db.topic(prefix + "_PCNT");
  db.line("1|3");
  db.topic(prefix + "_SNMP");
  db.line("1.3.6.1|snmp");
  db.topic(prefix + "_CONFIG");
  db.line("Config|1");
}

DbText sample_db() {
  DbText db;
  db.line("; UPS model database (test fixture)");
  db.topic("CUSTOM");
  db.key("Version", "2.1.3.4");
  db.key("FileDate", "2024-05-01");
  db.topic("VENDOR");
  db.key("OemId", std::to_string(kModelOemId));

  db.topic("UPS");
  db.line("ABC|2400|N|8|1|0x1|3|1000|10|8|0|0|0|0|ABC_POLL|ABC_VD|ABC_GI|ABC_MON|ABC_EVENTS|ABC_CUSTOM|ABC_FUNC|"
          "ABC_SAVED|ABC_PCNT|ABC_SNMP|ABC_CONFIG|7");
  db.line(model_line("KORU 1000", "KORU", 9600, "0x1", 1));
  // Has no positions 14-25, so this model names no sections.
  db.line("KORU G 3000|19200|E|7|2|0x805C|0|3000.5|12.25|4|1.5|2.5|3.5|4.5");
  // Four positions, too few for parse_model, so reading index 3 fails.
  db.line("Short Line|2400|N|8");

  add_shared_sections(db);
  add_model_sections(db, "ABC");
  add_model_sections(db, "KORU");
  return db;
}

DbText large_db(int models) {
  DbText db;
  db.line("; UPS model database (large test fixture)");
  db.topic("CUSTOM");
  db.key("Version", "2.1.3.4");
  db.key("FileDate", "2024-05-01");
  db.topic("VENDOR");
  db.key("OemId", std::to_string(kModelOemId));
  db.topic("UPS");
  auto id = [](int i) {
    std::string digits = std::to_string(i);
    // Pads to four digits: 7 gives "0007". Numbers with four or more digits, such as 12345, are
    // left unpadded.
    return std::string(digits.size() < 4 ? 4 - digits.size() : 0, '0') + digits;
  };
  for (int i = 0; i < models; ++i) db.line(model_line("Model " + id(i), "M" + id(i)));
  add_shared_sections(db);
  for (int i = 0; i < models; ++i) add_model_sections(db, "M" + id(i));
  return db;
}

}  // namespace upsdb_fixture
