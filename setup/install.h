// pelconf entry: command line, terminal check, main menu, configuration runs,
// the configuration menu, the probe question, the save sequence of both
// builds, the EUC-JP/UTF-8 conversion of the UTF-8 build and the debug trace.
//
// Build variants: compiled with PEL_EUC (EUC-JP texts, ncurses) the tool edits
// ups.cfg directly; without it (UTF-8, ncursesw) it edits the working copy
// "ups.cfg.utf" and converts it back into ups.cfg when saving. The file on
// disk is EUC-JP in both.
#pragma once

#include <cstddef>
#include <string>

#include "screen/xcurses.h"

// ---- Process-wide settings (attr_dkl, attr_hell, language: screen/xdscrio.h) ----

extern char upstypname[256];  // model database, option -u (at most 255 characters)
extern int debugLevel;        // 0, or 10 with -debug
extern int testmode;          // set by -vantro, read by nothing

inline constexpr char kCfgFile[] = "ups.cfg";
inline constexpr char kCfgWorkFile[] = "ups.cfg.utf";   // UTF-8 working copy
inline constexpr char kDebugFile[] = "setup.dbg";
inline constexpr char kMessageFile[] = "messages.dat";
inline constexpr int kConfigEdit = 1;     // do_config mode: edit an existing file
inline constexpr int kConfigCreate = 2;   // do_config mode: create a new file
inline constexpr int kTraceSave = 5;      // trace levels: save results above this
inline constexpr int kTraceDetail = 8;    // ... details above this

// Appends the formatted text (at most 2047 characters) to setup.dbg when
// debugLevel is not 0; the file is opened and closed on every call.
void myfprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Command line: 1 to go on, 0 when usage() was called (the caller then ends
// with status 0). Sets upstypname, language, debugLevel and testmode.
int parse_command_line(int argc, char** argv);
// Writes the usage text to standard output.
void usage();

int draw_main_menu(WINDOW* win, int attr);
int do_menu(WINDOW* win, int row, int col, int width, int attr);
void do_config(WINDOW* win, int attr, const char* filename, int mode);
int ask_for_probe(WINDOW* win, const char* filename);

// The save sequence into `filename` (the UTF-8 build writes the working copy
// and converts it into ups.cfg). 1 when every step succeeded. On failure
// `error` (when given) receives a text to show, or stays empty.
int save_configuration(const char* filename, std::string* error = nullptr);

// Converts the text file `from` into `to` line by line with iconv (charsets
// as iconv names them). The target is written beside itself in a temporary
// file and renamed over `to` only when every line converted (permissions of
// an existing `to` kept). Returns 1; 0 on failure with the 1-based number of
// the first line that failed in *bad_line (0 when iconv or a file failed).
int convert_file(const char* from, const char* to, const char* from_code, const char* to_code, long* bad_line);
