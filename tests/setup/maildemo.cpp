// Test program of the mail settings mask, driven by the terminal tests: it
// reads the mail keys of FILE (defaults when it is missing), runs the mask
// as the configuration menu does, then writes the keys back as the save
// sequence does (a missing file is first created with the ups.cfg header)
// and logs the result.
//
//   maildemo FILE [--log=LOG] [--japanese] [--trace=TRACEFILE]
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "screen/xdscrio.h"
#include "setup/mailmask.h"
#include "upstools/upscfg.h"

namespace {

constexpr int kScreenRowsNeeded = 24;
constexpr int kScreenColsNeeded = 80;
constexpr int kBackgroundAttr = 0x600;  // colour pair 6
constexpr int kBlankAttr = 0x40400;     // reverse, colour pair 4
constexpr int kMaskAttr = 0x400;        // colour pair 4, as the configuration menu passes it
constexpr int kDebugLevel = 10;

FILE* g_log = nullptr;
std::string g_trace_file;

void log_line(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log_line(const char* format, ...) {
  if (g_log == nullptr) return;
  va_list ap;
  va_start(ap, format);
  std::vfprintf(g_log, format, ap);
  va_end(ap);
  std::fputc('\n', g_log);
  std::fflush(g_log);
}

// Appends one trace text, the file opened and closed for each.
void trace_to_file(const char* text) {
  FILE* f = std::fopen(g_trace_file.c_str(), "a");
  if (f == nullptr) return;
  std::fputs(text, f);
  std::fclose(f);
}

bool file_exists(const char* path) {
  FILE* f = std::fopen(path, "r");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

bool create_with_header(const char* path) {
  FILE* f = std::fopen(path, "w");
  if (f == nullptr) return false;
  bool ok = std::fputs(upscfg::kFileHeader, f) >= 0;
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [--log=LOG] [--japanese] [--trace=TRACEFILE]\n", argv[0]);
    return 2;
  }
  const char* file = argv[1];
  MailMaskSettings settings;
  for (int i = 2; i < argc; ++i) {
    if (std::strncmp(argv[i], "--log=", 6) == 0) {
      g_log = std::fopen(argv[i] + 6, "a");
    } else if (std::strcmp(argv[i], "--japanese") == 0) {
      settings.language = 1;
    } else if (std::strncmp(argv[i], "--trace=", 8) == 0) {
      g_trace_file = argv[i] + 8;
      settings.debug_level = kDebugLevel;
      settings.trace = trace_to_file;
    }
  }
  language = settings.language;
  std::setlocale(LC_ALL, "");

  init_mail_tab();
  int loaded = file_exists(file) ? load_mail_cfg(file) : (init_mail_cfg(), 0);

  ScreenSession session;
  if (!session.ok()) {
    std::fprintf(stderr, "maildemo: can't open the terminal\n");
    return 1;
  }
  WINDOW* win = newwin(kScreenRowsNeeded, kScreenColsNeeded, 0, 0);
  if (win == nullptr) {
    end_screen();
    std::fprintf(stderr, "your terminalsize should have 24 rows, 80 columns, please resize\n");
    return 1;
  }
  winitscrio(win);
  wffill_area(win, 0, 0, kScreenRowsNeeded, kScreenColsNeeded, ' ', kBlankAttr);
  draw_edit_background(win, kBackgroundAttr);
  wshow(win);
  log_line("loaded %d", loaded);
  log_line("ready");

  edit_mail_cfg(win, kMaskAttr, settings);
  log_line("edited");

  int rc = 0;
  if (file_exists(file) || create_with_header(file)) rc = save_mail_cfg(file, settings);
  delwin(win);
  end_screen();
  log_line("save %d", rc);
  return 0;
}
