// Output of the form library through real curses, on a terminal whose
// output goes to a file: the bytes of Japanese texts reach the terminal
// unchanged (EUC build) or as wide characters of two cells (UTF-8 build),
// and the screen buffer of the mask editor holds what the fields show.
#include "screen/maskelib.h"
#include "screen/textcell.h"
#include "screen/xdscrio.h"
#include "tests/screen/suite.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>

namespace {

// "日本" in this build's character set, from the UTF-8 source text.
std::string nihon() { return textcell::local_text("\xE6\x97\xA5\xE6\x9C\xAC"); }

// A curses screen of 24 x 80 on terminal type xterm, writing to a file.
class FileScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    if (textcell::kWide) {
      ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
    }
    out_ = std::tmpfile();
    in_ = std::fopen("/dev/null", "r");
    ASSERT_NE(out_, nullptr);
    ASSERT_NE(in_, nullptr);
    use_env(FALSE);  // the size comes from the terminal description
    screen_ = newterm("xterm", out_, in_);
    ASSERT_NE(screen_, nullptr);
    set_term(screen_);
    textcell::configure_terminal();
    win_ = newwin(24, 80, 0, 0);
    ASSERT_NE(win_, nullptr);
    winitscrio(win_);
  }

  void TearDown() override {
    if (win_ != nullptr) delwin(win_);
    if (screen_ != nullptr) {
      endwin();
      delscreen(screen_);
    }
    if (in_ != nullptr) std::fclose(in_);
    if (out_ != nullptr) std::fclose(out_);
    std::setlocale(LC_ALL, "C");
  }

  // Everything written to the terminal so far.
  std::string written() {
    std::fflush(out_);
    std::string s;
    std::rewind(out_);
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, out_)) > 0) s.append(buf, n);
    return s;
  }

  FILE* out_ = nullptr;
  FILE* in_ = nullptr;
  SCREEN* screen_ = nullptr;
  WINDOW* win_ = nullptr;
};

using SUITE(FileScreen) = FileScreen;

TEST_F(SUITE(FileScreen), JapaneseReachesTheTerminal) {
  const std::string text = nihon();
  ASSERT_EQ(wdisplay_str(win_, 3, 10, attr_dkl, (text + "OK").c_str()), OK);
  wrefresh(win_);
  EXPECT_NE(written().find(text + "OK"), std::string::npos);
#if PEL_SCREEN_WIDE
  cchar_t cell;
  wchar_t wc[4];
  attr_t attrs;
  short pair;
  ASSERT_EQ(mvwin_wch(win_, 3, 10, &cell), OK);
  getcchar(&cell, wc, &attrs, &pair, nullptr);
  EXPECT_EQ(wc[0], static_cast<wchar_t>(0x65E5));
  ASSERT_EQ(mvwin_wch(win_, 3, 12, &cell), OK);
  getcchar(&cell, wc, &attrs, &pair, nullptr);
  EXPECT_EQ(wc[0], static_cast<wchar_t>(0x672C));
  EXPECT_EQ(static_cast<char>(mvwinch(win_, 3, 14) & A_CHARTEXT), 'O');  // after two cells each
#else
  char cells[16] = {};
  ASSERT_NE(mvwinnstr(win_, 3, 10, cells, static_cast<int>(text.size()) + 2), ERR);
  EXPECT_EQ(std::string(cells), text + "OK");  // one cell per byte, bytes unchanged
#endif
}

TEST_F(SUITE(FileScreen), FieldsKeepTheScreenBuffer) {
  init_masklib();
  struct Rec {
    char name[8];
    char code[4];
  } rec{};
  const FieldDef table[] = {{17, 2, 5, 8}, {0, 3, 5, 4}, {kFieldTableEnd, 0, 0, 0}};
  const std::string text = nihon();
  put_field(&rec, table, 0, text.c_str());
  put_field(&rec, table, 1, "ab");
  show_rec(win_, &rec, table, attr_dkl);
  wrefresh(win_);
  std::string field0(Edit_screen + 2 * kScreenCols + 5, 8);
  EXPECT_EQ(field0, text + std::string(8 - text.size(), ' '));
  EXPECT_EQ(std::string(Edit_screen + 3 * kScreenCols + 5, 4), "ab  ");
  EXPECT_NE(written().find(text), std::string::npos);
  // Showing a field again in another attribute keeps its bytes.
  wattrib(win_, 2, 5, 8, attr_hell);
  EXPECT_EQ(std::string(Edit_screen + 2 * kScreenCols + 5, 8), field0);
}

// Whatever attribute a positioned write uses, text written at the cursor
// afterwards comes out in the standing text attribute.
TEST_F(SUITE(FileScreen), PositionedWritesLeavePairFour) {
  struct Write {
    const char* name;
    int (*write)(WINDOW*);
  } writes[] = {
      {"wdisplay_str", [](WINDOW* w) { return wdisplay_str(w, 4, 2, kAttrHellDefault, "ab"); }},
      {"wprintv", [](WINDOW* w) { return wprintv(w, "ab", kAttrHellDefault, 4, 2); }},
      {"wfdisp_printf", [](WINDOW* w) { return wfdisp_printf(w, 4, 2, kAttrHellDefault, "%s", "ab"); }},
      {"wputcharv", [](WINDOW* w) { return wputcharv(w, 'a', kAttrHellDefault, 4, 2); }},
      {"failed move", [](WINDOW* w) { return wdisplay_str(w, 99, 2, kAttrHellDefault, "ab") == ERR ? OK : ERR; }},
  };
  for (const Write& c : writes) {
    SCOPED_TRACE(c.name);
    wsetattr(win_, 0);
    ASSERT_EQ(c.write(win_), OK);
    EXPECT_EQ(static_cast<int>(getattrs(win_)), kAttrDklDefault);
    ASSERT_EQ(wmove(win_, 6, 2), OK);
    wputs(win_, "z");
    EXPECT_EQ(static_cast<int>(mvwinch(win_, 6, 2) & A_ATTRIBUTES), kAttrDklDefault);
  }
  EXPECT_EQ(static_cast<int>(mvwinch(win_, 4, 2) & A_ATTRIBUTES), kAttrHellDefault);
}

TEST_F(SUITE(FileScreen), BlankFrameAndLineFrame) {
  chtype pieces[kFramePieces];
  get_frame_pieces(pieces, kFrameStyleNone);
  for (chtype p : pieces) EXPECT_EQ(p, static_cast<chtype>(' '));
  get_frame_pieces(pieces, 1);
  EXPECT_EQ(pieces[0], ACS_HLINE);
  EXPECT_EQ(pieces[1], ACS_VLINE);
  EXPECT_EQ(pieces[4], ACS_ULCORNER);
  EXPECT_EQ(pieces[6], ACS_LRCORNER);
  wfdraw_frame_size(win_, 5, 5, 3, 10, attr_dkl, kFrameStyleNone);
  EXPECT_EQ(mvwinch(win_, 5, 5) & A_CHARTEXT, static_cast<chtype>(' '));
}

}  // namespace
