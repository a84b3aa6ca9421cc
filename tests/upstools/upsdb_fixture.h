// Model databases for tests, benchmarks and end-to-end runs, written in the
// coded line form through the profile library (no binary fixture is kept).
// A database is described as plain lines; write_db codes them one by one.
#pragma once

#include <string>
#include <vector>

namespace upsdb_fixture {

// Lines of a database file as they read back in plain text: comments,
// "[TOPIC]" lines, "Key=value" lines and record lines.
struct DbText {
  std::vector<std::string> lines;

  void topic(const std::string& name);
  void key(const std::string& key, const std::string& value);
  void line(const std::string& text);
};

// Writes every line coded (each line ended by a coded CR LF) to `path`,
// replacing the file. True when every line was written.
bool write_db(const std::string& path, const DbText& db);

// Writes raw bytes to `path` (for truncated or damaged files).
bool write_bytes(const std::string& path, const std::string& bytes);
std::string read_bytes(const std::string& path);

// A model line with the given name and the model's own sections named
// "<prefix>_POLL", "<prefix>_VD", ... at positions 14-24, and OEM id 25.
std::string model_line(const std::string& name, const std::string& prefix, int baud = 2400,
                       const std::string& type_code = "0x1", int cable = 3);

// The sections a model line of model_line() names, with a few records each.
void add_model_sections(DbText& db, const std::string& prefix);

// A small, complete database:
//   CUSTOM Version 2.1.3.4, FileDate "2024-05-01"; VENDOR OemId/OEMID 7
//   UPS: "ABC" (index 0), "KORU 1000" (1), "KORU G 3000" (2, type 0x805C,
//        cable type 0), "Short Line" (3, too few positions)
//   VARIABLEN: ids 10 "InputVoltage", 11 "OutputVoltage", 12 "Load",
//              10 again as "Duplicate"
//   FUNCTIONS: "Beep(n)|..." and "Shutdown()|..."; SHARED_MAIN, SHARED_LIB,
//   OnBattery_MAIN code sections; sections of ABC and KORU 1000 ("ABC",
//   "KORU"); KORU G 3000 names no sections (positions 14-24 empty).
DbText sample_db();

// `models` models named "Model 0000", "Model 0001", ... each with all its
// sections, plus the shared sections of sample_db().
DbText large_db(int models);

}  // namespace upsdb_fixture
