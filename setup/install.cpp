// pelconf entry: command line, terminal check, main menu, configuration runs,
// the configuration menu, the probe question, saving and the debug trace.
// See install.h.
#include "setup/install.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "screen/maskelib.h"
#include "screen/screen.h"
#include "screen/xdscrio.h"
#include "setup/cfgmask.h"
#include "setup/eventjobs.h"
#include "setup/events_cfg.h"
#include "setup/mailmask.h"
#include "setup/upsprobe.h"
#include "tovalu/xassert.h"
#include "tovalu/xatomic.h"
#include "tovalu/xbounded.h"
#include "tovalu/xconfig.h"
#include "upstools/upscfg.h"

// Database file name; "-u" replaces it (at most 255 characters kept) and the database error box of
// do_config names it.
char upstypname[256] = "upstyp.ups";
// Zero makes myfprintf return at once; "-d" sets it to 10, which passes every level check in this
// file.
int debugLevel = 0;
// Set to 1 only by the exact option "-vantro".
int testmode = 0;

namespace {

constexpr char kSource[] = "setup/install";
#if defined(PEL_EUC)
// Picks the save path: the EUC build writes ups.cfg itself, the UTF-8 build writes a working copy
// that is converted back to EUC-JP.
constexpr bool kEucBuild = true;
#else
constexpr bool kEucBuild = false;
#endif
constexpr char kFileCharset[] = "EUC-JP";   // ups.cfg on disk
constexpr char kShownCharset[] = "UTF-8";   // the UTF-8 build's working copy

// Smallest terminal main accepts; the main window always has exactly this size.
constexpr int kTermRows = 24;
constexpr int kTermCols = 80;
constexpr int kAttrDkl = 1024;            // colour pair 4
constexpr int kAttrHell = 0x200100;       // bold, colour pair 1
constexpr int kBlankAttr = 0x40400;       // reverse, colour pair 4
constexpr int kBackgroundAttr = 1536;     // colour pair 6
constexpr int kConfigAttr = 1024;
constexpr int kMenuRow = 9;
constexpr int kMenuCol = 4;
constexpr int kMenuWidth = 71;
constexpr int kConfigMenuRow = 7;
constexpr int kConfigMenuCol = 3;
// The configuration menu is this much narrower than the window, e.g. 80 columns give a width of
// 73.
constexpr int kConfigMenuMargin = 7;
constexpr int kFrameStyle = 1;
constexpr std::size_t kTraceMax = 2048;   // bytes of one trace text, NUL included

struct Pair {
  const char* en;
  const char* ja;
};
// Only language 1 selects the Japanese text; any other value gives English.
const char* tr(const Pair& p) { return language == 1 ? p.ja : p.en; }

constexpr Pair kMainTitle = {"PELMAK Configuration", "UPS管理プログラムのインストール"};
constexpr Pair kMainItems = {"Create a new configuration file|Exit Configuration",
                             "新しい定義ファイルを生成|インストールの終了"};
constexpr Pair kProbeTitle = {"PELMAK Configuration", "UPS管理プログラムのインストール"};
constexpr Pair kProbeItems = {"Automatic probing of serial device and UPS|Skip automatic probe",
                              "UPS型式の自動検出を実行する|手動でUPS型式と通信ポートを設定する"};
constexpr Pair kConfigTitle = {"PELMAK Pro Configuration", "ＵＰＳ管理プログラム構成一覧"};
constexpr Pair kConfigItems = {
    "Set UPS values|Set System values|Set Path values|Set Event parameter|Set Email options| |"
    "Save Configuration & Exit|Exit Menu",
    "ＵＰＳ設定|システム設定|ログ・ファイル設定|イベント設定|電子メール設定（オプション）| |"
    "<< 設定内容の更新／画面終了 >>|<< 画面終了 >>"};
constexpr Pair kDbError = {"UPS-Database error: '%s'|check existence of file!",
                           "ＵＰＳ定義ファイル異常：'%s'|現在の定義ファイルを調べてください"};
constexpr Pair kCreateRefused = {"Can't open file:|'%s'", "ファイルを開くことができません|'%s'"};
constexpr Pair kNoFile = {"%s doesn't exist(press key) !", "%s が見つかりません(キーを押してください)"};
constexpr Pair kTermSize = {"your terminalsize should have 24 rows, 80 columns, please resize",
                            "ターミナルサイズを大きくしてください(24×80)"};
constexpr Pair kBadLine = {"Line %ld of '%s'|can't be converted; nothing was changed",
                           "%ld行目を変換できません:'%s'|ファイルは変更されていません"};
constexpr Pair kNoConverter = {"Can't convert '%s':|character set converter or file failed",
                               "'%s'を変換できません|文字コード変換またはファイルの異常です"};
constexpr Pair kNoCreate = {"Can't create file:|'%s'", "ファイルを作成できません|'%s'"};
constexpr Pair kSaveFailed = {"Not every setting could be written to '%s'|(is the disk full or the file read-only?)",
                              "'%s'に書き込めない設定がありました|(ディスク容量と書き込み権限を確認してください)"};

enum ConfigItem {
  kItemUps = 1,
  kItemSystem = 2,
  kItemPath = 3,
  kItemEvents = 4,
  kItemMail = 5,
  kItemBlank = 6,
  kItemSave = 7,
  kItemExit = 8,
};
enum MainItem { kMainCreate = 1, kMainExit = 2 };
enum ProbeItem { kProbeRun = 1, kProbeSkip = 2 };

// Formats a pair's text with one argument set into a string.
template <typename... Args>
std::string format(const Pair& p, Args... args) {
  // Output longer than 1023 bytes is cut by snprintf; both texts of a pair must use the same
  // conversions as the arguments passed.
  char buf[1024];
  std::snprintf(buf, sizeof buf, tr(p), args...);
  return buf;
}

void show_box(WINDOW* win, const std::string& text, int error) {
  draw_box(win, text.c_str(), "|", kConfigAttr, attr_dkl, error);
}

// Any stat failure, not only a missing file, counts as absent.
bool file_exists(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0;
}

// Creates `path` with the comment block that opens ups.cfg.
bool create_with_header(const char* path) {
  // True only when the header was written and the file closed without error; on a write error the
  // partial file stays on disk.
  std::FILE* f = std::fopen(path, "w");
  if (f == nullptr) return false;
  bool ok = std::fputs(upscfg::kFileHeader, f) >= 0;
  return std::fclose(f) == 0 && ok;
}

// ---- The event editor, the mail mask and the probe ----------------------------------
// They come from their own sources and learn what they need of the tool
// through their settings; each is called from one place below.

void trace_text(const char* text) { myfprintf("%s", text); }
// The probe passes its own level; a text is kept only above it, and myfprintf still drops
// everything at debug level 0.
void probe_trace_text(int level, const char* text) {
  if (debugLevel > level) myfprintf("%s", text);
}

// Built on each call so the mask sees the current language and debug level.
MailMaskSettings mail_settings() { return MailMaskSettings{language, debugLevel, trace_text}; }

void init_event_editor_tables() { init_function_tab(); }
void init_mail_mask_tables() { init_mail_tab(); }
// The settings are rebuilt on every entry, so the model and the G series flag follow a UPS chosen
// meanwhile in the UPS mask or by the probe.
void run_event_editor(WINDOW* win, const char* filename, int attr) {
  EventEditorSettings settings;
  settings.model = get_act_ups();
  // Only a result of exactly 1 counts as G series.
  settings.g_series = isKoruGSeries() == 1;
  settings.language = language;
  settings.debug_level = debugLevel;
  settings.trace = trace_text;
  edit_new_event_cfg(win, filename, attr, settings);
}
void run_mail_mask(WINDOW* win, int attr) { edit_mail_cfg(win, attr, mail_settings()); }
int save_mail_step(const char* filename) { return save_mail_cfg(filename, mail_settings()); }

// What a confirmed probe changes: the masks' model fields and the event defaults.
void register_probe_hooks() {
  ProbeHooks hooks;
  hooks.models = model_list_of(UpsTypeArr);
  // Both hooks fill the mask records without a window (null), since the probe runs before any mask
  // is shown.
  hooks.fill_port = [](const char* model, const char* device) { fill_port(nullptr, model, device); };
  hooks.fill_ups_rec = [](const char* model) { fill_ups_rec(nullptr, get_ups_by_name(UpsTypeArr, model)); };
  hooks.set_event_defaults = set_event_defaults;
  hooks.get_act_ups = get_act_ups;
  set_probe_hooks(hooks);
  set_probe_trace(probe_trace_text);
}
// One probe pass: 1 asks for another pass.
int run_probe(WINDOW* win, const char* filename) { return show_probe_win(win, filename, kConfigAttr, kMessageFile); }

// Counts as success only when save_new_event_cfg reports all kEventCount events written, matching
// the 1-for-success protocol of the other steps.
int save_event_step(const char* filename) { return save_new_event_cfg(filename) == kEventCount ? 1 : 0; }

struct SaveStep {
  const char* trace;
  int (*run)(const char* filename);
};
// Run in this order on the same target; each trace format receives "ok" or "failed".
constexpr SaveStep kSaveSteps[] = {
    {"save_std_cfg() %s\n", save_std_cfg},
    {"save_custom_cfg() %s\n", save_custom_cfg},
    {"save_path_cfg() %s\n", save_path_cfg},
    {"save_mail_cfg() %s\n", save_mail_step},
    {"save_new_event_cfg() %s\n", save_event_step},
};

// ---- iconv and file owners ----

struct IconvCloser {
  // iconv_t lives on the heap so unique_ptr can own it; closing the descriptor and deleting the
  // copy happen together.
  void operator()(iconv_t* cd) const {
    iconv_close(*cd);
    delete cd;
  }
};
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Converts one line (its line feed included) into out; false when a byte
// sequence is invalid or incomplete.
bool convert_line(iconv_t cd, const char* in, std::size_t len, std::string& out) {
  // Works in chunks: on E2BIG the produced bytes are appended and iconv continues into the emptied
  // buffer. A 10-byte line gets a 56-byte buffer.
  out.clear();
  // Resets the conversion state so a shift state left by an earlier line does not affect this one.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* src = const_cast<char*>(in);
  std::size_t left = len;
  std::string buf(len * 4 + 16, '\0');
  while (left > 0) {
    char* dst = buf.data();
    std::size_t room = buf.size();
    std::size_t r = iconv(cd, &src, &left, &dst, &room);
    out.append(buf.data(), buf.size() - room);
    // Every other error, such as an invalid or incomplete sequence, ends the line as failed.
    if (r == static_cast<std::size_t>(-1) && errno != E2BIG) return false;
  }
  char* dst = buf.data();
  std::size_t room = buf.size();
  // The flushing call writes any closing shift sequence the target needs.
  if (iconv(cd, nullptr, nullptr, &dst, &room) == static_cast<std::size_t>(-1)) return false;
  out.append(buf.data(), buf.size() - room);
  return true;
}

// ---- Screen pieces ----

int config_menu_width(WINDOW* win) { return getmaxx(win) - kConfigMenuMargin; }

}  // namespace

// ---- Debug trace -------------------------------------------------------------------

void myfprintf(const char* format, ...) {
  // At level 0 nothing is formatted and the debug file is never opened.
  if (debugLevel == 0) return;
  // Longer traces are cut to 2047 bytes by vsnprintf.
  char text[kTraceMax];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  // Opened, written, flushed and closed on every call, so each trace is on disk even if the
  // program ends abruptly.
  std::FILE* f = std::fopen(kDebugFile, "a");
  if (f == nullptr) return;
  std::fputs(text, f);
  std::fflush(f);
  std::fclose(f);
}

// ---- Command line -------------------------------------------------------------------

void usage() {
  std::fputs("Usage:\n\npelconf [-u <dbfile>] [-japanese]\n\n", stdout);
  std::fputs("   -u <dbfile>    default is upstyp.ups\n", stdout);
  std::fputs("   -japanese      japanese version\n\n", stdout);
  std::fflush(stdout);
}

// Options match by prefix: "-u" takes the name from the same argument ("-umy.ups" keeps "my.ups"),
// any "-j…" selects Japanese, any "-d…" sets level 10. The first unknown argument prints usage and
// returns 0.
int parse_command_line(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "-vantro") == 0) {
      testmode = 1;
    } else if (std::strncmp(a, "-u", 2) == 0) {
      tovalu::copy_bounded(upstypname, a + 2);  // at most 255 characters are kept
    } else if (std::strncmp(a, "-j", 2) == 0) {
      language = 1;
    } else if (std::strncmp(a, "-d", 2) == 0) {
      debugLevel = 10;
    } else {
      usage();
      return 0;
    }
  }
  return 1;
}

// ---- Conversion ---------------------------------------------------------------------

int convert_file(const char* from, const char* to, const char* from_code, const char* to_code, long* bad_line) {
  XASSERT(from != nullptr && to != nullptr && from_code != nullptr && to_code != nullptr, kSource, "convert_file");
  // A result of 0 with bad_line still 0 means the converter, the input or the output failed, not a
  // line.
  if (bad_line != nullptr) *bad_line = 0;
  iconv_t raw = iconv_open(to_code, from_code);
  if (raw == reinterpret_cast<iconv_t>(-1)) return 0;
  // Owned from here on, so every return below closes the converter.
  std::unique_ptr<iconv_t, IconvCloser> cd(new iconv_t(raw));
  FilePtr in(std::fopen(from, "rb"));
  if (!in) return 0;

  // The converted text goes into a temporary beside `to`, which replaces it
  // only when the whole file converted.
  tovalu::AtomicFile out;
  // This failure also returns 0 with bad_line left at 0.
  if (!out.create_beside(to) || out.stream() == nullptr) return 0;
  bool ok = true;
  char* line = nullptr;
  std::size_t cap = 0;
  long number = 0;
  std::string converted;
  for (;;) {
    // getline grows `line` as needed; n counts the line feed, and a last line without one is
    // converted as it is.
    ssize_t n = ::getline(&line, &cap, in.get());
    if (n < 0) break;
    ++number;
    // Lines count from 1: a failure on the third line reports 3 and stops the loop.
    if (!convert_line(*cd, line, static_cast<std::size_t>(n), converted)) {
      if (bad_line != nullptr) *bad_line = number;
      ok = false;
      break;
    }
    if (std::fwrite(converted.data(), 1, converted.size(), out.stream()) != converted.size()) {
      ok = false;
      break;
    }
  }
  std::free(line);
  // getline returns -1 both at the end and on a read error; ferror separates the two.
  if (ok && std::ferror(in.get())) ok = false;
  // `to` is replaced only when every line converted and was written.
  return ok && out.commit() ? 1 : 0;
}

// ---- Saving ----------------------------------------------------------------------------

int save_configuration(const char* filename, std::string* error) {
  XASSERT(filename != nullptr, kSource, "save_configuration");
  if (error != nullptr) error->clear();
  // In the UTF-8 build the steps write the working copy; ups.cfg is written only by the conversion
  // below.
  const char* target = kEucBuild ? filename : kCfgWorkFile;
  // A missing target is first created holding only the header, so the steps have a file to write
  // into.
  if (!file_exists(target) && !create_with_header(target)) {
    if (error != nullptr) *error = format(kNoCreate, target);
    return 0;
  }
  int ok = 1;
  // A failing step does not stop the later ones, so as many settings as possible are written.
  for (const SaveStep& step : kSaveSteps) {
    int r = step.run(target);
    if (r != 1) {
      XCloseProfile();  // a failing step may leave the profile open
      ok = 0;
    }
    if (debugLevel > kTraceSave) myfprintf(step.trace, r == 1 ? "ok" : "failed");
  }
  // The conversion runs even after a failed step, so ups.cfg gets whatever was written.
  if (!kEucBuild) {
    long bad = 0;
    if (!convert_file(kCfgWorkFile, kCfgFile, kShownCharset, kFileCharset, &bad)) {
      // A conversion error replaces kSaveFailed as the message: a failing line is reported with
      // its number, anything else as a converter or file failure.
      if (error != nullptr) *error = bad > 0 ? format(kBadLine, bad, kCfgWorkFile) : format(kNoConverter, kCfgWorkFile);
      return 0;
    }
    // The working copy goes only with a complete save: a later try continues on it.
    if (ok) std::remove(kCfgWorkFile);
  }
  // A failed step must not look like a save that did nothing.
  if (!ok && error != nullptr) *error = format(kSaveFailed, target);
  return ok;
}

// ---- Menus -------------------------------------------------------------------------------

int draw_main_menu(WINDOW* win, int attr) {
  // The main loop in main acts only on 1 (create) and 2 (exit); any other result, such as Escape,
  // shows the menu again.
  draw_edit_background(win, kBackgroundAttr);
  wshow(win);
  return DoMenu(win, kMenuRow, kMenuCol, kMenuWidth, attr, attr_hell, tr(kMainTitle), tr(kMainItems), "|",
                kFrameStyle);
}

int do_menu(WINDOW* win, int row, int col, int width, int attr) {
  return DoMenu(win, row, col, width, attr, attr_hell, tr(kConfigTitle), tr(kConfigItems), "|", kFrameStyle);
}

// Returns the menu choice unless the probe is run; then the last probe result, repeating the probe
// while it asks for another pass.
int ask_for_probe(WINDOW* win, const char* filename) {
  int r = DoMenu(win, kMenuRow, kMenuCol, kMenuWidth, attr_dkl, attr_hell, tr(kProbeTitle), tr(kProbeItems), "|",
                 kFrameStyle);
  if (r != kProbeRun) return r;
  do {
    r = run_probe(win, filename);
    if (debugLevel > kTraceDetail) myfprintf("ask_for_probe: return %d\n", r);
  } while (r == kProbeAgain);
  return r;
}

// kConfigEdit reads the existing file, kConfigCreate starts from defaults and offers the probe,
// any other mode returns at once.
void do_config(WINDOW* win, int attr, const char* filename, int mode) {
  XASSERT(win != nullptr && filename != nullptr, kSource, "do_config");
  // Runs in its own window of the parent's size and position; `leave` deletes it and redraws the
  // parent.
  WINDOW* cw = newwin(getmaxy(win), getmaxx(win), getbegy(win), getbegx(win));
  if (cw == nullptr) return;
  winitscrio(cw);
  draw_edit_background(cw, kBackgroundAttr);
  wshow(cw);
  init_masklib();
  auto leave = [&] {
    delwin(cw);
    touchwin(win);
    wshow(win);
  };

  if (!InitUpsTypeArray()) {
    show_box(cw, format(kDbError, upstypname), 1);
    leave();
    return;
  }
  // The mask tables are built after the UPS database loaded and before any mask is opened.
  init_tab();
  init_event_editor_tables();
  init_mail_mask_tables();

  if (mode == kConfigEdit) {
    if (!init_config_vals(filename)) {
      XCloseProfile();
      show_box(cw, format(kNoFile, filename), 0);
      leave();
      return;
    }
  } else if (mode == kConfigCreate) {
    // Defaults are set first; a file that already exists is refused rather than overwritten.
    init_new_config_vals();
    if (file_exists(filename)) {
      show_box(cw, format(kCreateRefused, filename), 0);
      leave();
      return;
    }
    // A working copy left by an earlier edit run is no part of a new file.
    if (!kEucBuild) std::remove(kCfgWorkFile);
    // Probe hooks are registered only on this path.
    register_probe_hooks();
    ask_for_probe(cw, filename);
  } else {
    leave();
    return;
  }

  // Left by Exit, Escape or a successful save; a failed save shows its error and keeps the menu
  // open for another try.
  for (;;) {
    draw_edit_background(cw, kBackgroundAttr);
    wshow(cw);
    // The width comes from `win`, which has the same size as `cw`.
    int item = do_menu(cw, kConfigMenuRow, kConfigMenuCol, config_menu_width(win), attr);
    if (item == kItemExit || item == kMenuEscape) break;
    switch (item) {
      case kItemUps: edit_std_cfg(cw, filename, attr); break;
      case kItemSystem: edit_custom_cfg(cw, filename, attr); break;
      case kItemPath: edit_path_cfg(cw, filename, attr); break;
      case kItemEvents:
        if (debugLevel > kTraceDetail) myfprintf("do_config: c_event %s %d\n", get_act_ups(), isKoruGSeries());
        run_event_editor(cw, filename, attr);
        break;
      case kItemMail: run_mail_mask(cw, attr); break;
      case kItemSave: {
        std::string error;
        if (save_configuration(filename, &error)) {
          leave();
          return;
        }
        if (!error.empty()) show_box(cw, error, 1);
        break;
      }
      default: break;  // the blank line, or nothing chosen
    }
  }
  leave();
}

// ---- Entry -------------------------------------------------------------------------------

#ifndef PELCONF_NO_MAIN
int main(int argc, char** argv) {
  attr_dkl = kAttrDkl;
  attr_hell = kAttrHell;
  // Takes the locale from the environment for the curses library and the character conversion.
  std::setlocale(LC_ALL, "");
  if (!parse_command_line(argc, argv)) return 0;
  // Set after the command line so "-japanese" also applies to the event texts.
  set_event_language(language);

  if (init_screen() != 0) {
    std::fprintf(stderr, "%s\n", tr(kTermSize));
    return 1;
  }
  // A terminal smaller than 24×80 gets no window and ends with the size message.
  WINDOW* win = (LINES < kTermRows || COLS < kTermCols) ? nullptr : newwin(kTermRows, kTermCols, 0, 0);
  if (win == nullptr) {
    end_screen();
    std::fprintf(stderr, "%s\n", tr(kTermSize));
    return 1;
  }
  winitscrio(win);
  wffill_area(win, 0, 0, kTermRows, kTermCols, ' ', kBlankAttr);
  wshow(win);

  // An existing ups.cfg is edited directly; otherwise the main menu offers to create one.
  if (file_exists(kCfgFile)) {
    if (kEucBuild) {
      do_config(win, kConfigAttr, kCfgFile, kConfigEdit);
    } else {
      // An unreadable ups.cfg is refused like a failed conversion: editing a
      // working copy left by an earlier run would put its stale settings over
      // the file on saving.
      long bad = 0;
      // The UTF-8 build edits a converted working copy; save_configuration converts it back over
      // ups.cfg.
      if (!convert_file(kCfgFile, kCfgWorkFile, kFileCharset, kShownCharset, &bad)) {
        // Editing a copy without those lines would lose them on saving.
        draw_edit_background(win, kBackgroundAttr);
        show_box(win, bad > 0 ? format(kBadLine, bad, kCfgFile) : format(kNoConverter, kCfgFile), 1);
      } else {
        do_config(win, kConfigAttr, kCfgWorkFile, kConfigEdit);
      }
    }
  } else {
    // After a create run the menu shows again; creating once more is refused while ups.cfg exists.
    for (;;) {
      int item = draw_main_menu(win, kConfigAttr);
      if (item == kMainExit) break;
      if (item == kMainCreate) do_config(win, kConfigAttr, kCfgFile, kConfigCreate);
    }
  }

  // The window is deleted and stdscr redrawn before curses ends, so the terminal is left cleared.
  delwin(win);
  touchwin(stdscr);
  wrefresh(stdscr);
  end_screen();
  return 0;
}
#endif
