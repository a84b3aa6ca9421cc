// Test program of the event editor, driven by the terminal tests: loads the
// Event keys of a ups.cfg, runs the editor as the configuration menu does,
// and saves the joblists back into the same file.
//
//   eventsdemo FILE [--model=NAME] [--remembered=NAME] [--gseries]
//              [--japanese] [--log=LOG]
// --model is the selected UPS model, --remembered the model the file's
// joblists belong to (default: the selected one). The log gets one line per
// step: "ready", "edit N" (the editor's result), "saved N".
#include "screen/xdscrio.h"
#include "setup/eventjobs.h"
#include "setup/events_cfg.h"

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kRows = 24;
constexpr int kCols = 80;
constexpr int kBlankAttr = 0x40400;       // reverse, colour pair 4
constexpr int kBackgroundAttr = 0x600;    // colour pair 6
constexpr int kEditorAttr = 1024;         // colour pair 4, as the configuration menu passes it

FILE* g_log = nullptr;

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

void trace_line(const char* text) {
  if (g_log != nullptr) {
    std::fprintf(g_log, "trace %s", text);
    std::fflush(g_log);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [--model=NAME] [--remembered=NAME] [--gseries] [--japanese] [--log=LOG]\n",
                 argv[0]);
    return 2;
  }
  const char* file = argv[1];
  std::string model = "Unknown";
  std::string remembered;
  bool have_remembered = false;
  EventEditorSettings settings;
  for (int i = 2; i < argc; ++i) {
    if (std::strncmp(argv[i], "--model=", 8) == 0) model = argv[i] + 8;
    else if (std::strncmp(argv[i], "--remembered=", 13) == 0) remembered = argv[i] + 13, have_remembered = true;
    else if (std::strcmp(argv[i], "--gseries") == 0) settings.g_series = true;
    else if (std::strcmp(argv[i], "--japanese") == 0) settings.language = LANG_JAPANESE;
    else if (std::strncmp(argv[i], "--log=", 6) == 0) g_log = std::fopen(argv[i] + 6, "a");
  }
  settings.model = model.c_str();
  settings.debug_level = 10;
  settings.trace = &trace_line;
  language = settings.language;
  set_event_language(settings.language);
  if (init_event_strings(file, have_remembered ? remembered.c_str() : model.c_str()) == 0) {
    std::fprintf(stderr, "eventsdemo: can't read %s\n", file);
    return 1;
  }
  std::setlocale(LC_ALL, "");

  int rc = 0;
  {
    ScreenSession session;
    if (!session.ok()) {
      std::fprintf(stderr, "eventsdemo: can't open the terminal\n");
      return 1;
    }
    WINDOW* win = newwin(kRows, kCols, 0, 0);
    if (win == nullptr) return 1;
    winitscrio(win);
    wffill_area(win, 0, 0, kRows, kCols, ' ', kBlankAttr);
    draw_edit_background(win, kBackgroundAttr);
    log_line("ready");
    rc = edit_new_event_cfg(win, file, kEditorAttr, settings);
    delwin(win);
  }
  log_line("edit %d", rc);
  log_line("saved %d", save_new_event_cfg(file));
  if (g_log != nullptr) std::fclose(g_log);
  return 0;
}
