#!/usr/bin/env python3
"""Terminal tests of the form library.

The demonstration program (screendemo: UTF-8 build on ncursesw;
screendemo-euc: EUC-JP build on ncurses) runs in a real terminal: a tmux
server of its own on a private socket in a temporary directory, 80 x 24.
Keys go in with send-keys, the screen comes back with capture-pane, and the
program writes what the library returned to a log file, one line a result.
"""
import os
import signal
import sys
import time
import unittest

# The shared terminal driver lives in the tests/ source folder.
TESTS = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
if TESTS not in sys.path:
    sys.path.insert(0, TESTS)
from tmuxterm import POLL, WAIT, Terminal, display_width  # noqa: E402


class DemoTerminal(Terminal):
    """screendemo with one scenario in a tmux session of its own."""

    def __init__(self, program, scenario, env, args=()):
        super().__init__("screendemo-")
        with self.starting():
            self.log = self.path("log")
            self.launch(program, [scenario, "--log=" + self.log, *args], env)
            self.wait_log("ready")


class ScreenDemoCases:
    """Cases run against each build; subclasses name the program and locale."""

    program = None
    env = None

    def start(self, scenario, *args):
        term = DemoTerminal(self.program, scenario, self.env, args)
        self.addCleanup(term.close)
        return term

    def row_of(self, rows, text):
        for i, r in enumerate(rows):
            if text in r:
                return i
        self.fail("%r not on screen" % text)

    # ---- plain menu ----

    def test_menu_wraps_around_and_returns_item_numbers(self):
        t = self.start("menu")
        rows = t.wait_text("Gamma")
        # Window at row 9, column 4: frame, title, separator, items from row 12.
        self.assertEqual(self.row_of(rows, "Demo Menu"), 10)
        self.assertEqual(self.row_of(rows, "Alpha"), 12)
        self.assertEqual(self.row_of(rows, "Gamma"), 14)
        # Centred within the item width of 70, the column term left out.
        self.assertEqual(rows[12].index("Alpha"), 4 + 70 // 2 - 5 // 2)
        t.keys("Down", "Down", "Down", "Enter")   # back round to the first item
        t.wait_log("menu 1")
        t.wait_text("Alpha")
        t.keys("Up", "Enter")                     # from the first to the last
        t.wait_log("menu 3")
        t.wait_text("Alpha")
        t.keys("Down", "Enter")
        t.wait_log("menu 2")
        t.wait_text("Alpha")
        t.keys("Escape")
        t.wait_log("menu -1")
        self.assertEqual(t.wait_exit(), 0)

    def test_selected_item_is_highlighted(self):
        t = self.start("menu")
        t.wait_text("Gamma")
        t.keys("Down")
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            rows = t.attributed_screen()
            beta = [r for r in rows if "Beta" in r]
            alpha = [r for r in rows if "Alpha" in r]
            # attr_hell is bold with colour pair 1 (red): only the selected line has it.
            if beta and "\x1b[1m" in beta[0] and alpha and "\x1b[1m" not in alpha[0]:
                break
            time.sleep(POLL)
        else:
            self.fail("selection not shown on Beta")

    def test_single_item_menu_shows_nothing(self):
        t = self.start("single")
        t.wait_log("menu 0")
        self.assertEqual(t.wait_exit(), 0)
        self.assertNotIn("Lonely", "\n".join(t.screen()))

    # ---- scrolling list ----

    def visible_items(self, rows):
        return [int(r.split("Item ")[1][:2]) for r in rows if "Item " in r]

    def wait_items(self, t, first, last):
        return t.wait_screen(lambda rows: self.visible_items(rows) == list(range(first, last + 1)),
                             "items %d to %d" % (first, last))

    def test_scroll_list_end_page_up_home(self):
        t = self.start("scroll")
        rows = self.wait_items(t, 1, 9)
        self.assertEqual(self.row_of(rows, "Item 01"), 5 + 4)
        t.keys("End")
        self.wait_items(t, 19, 27)
        t.keys("Enter")
        t.wait_log("scroll 27 Item 27")
        self.wait_items(t, 1, 9)
        t.keys("End", "PPage")
        self.wait_items(t, 10, 18)
        t.keys("Enter")
        t.wait_log("scroll 18 Item 18")
        self.wait_items(t, 1, 9)
        t.keys("End", "Home")
        self.wait_items(t, 1, 9)
        t.keys("Enter")
        t.wait_log("scroll 1 Item 01")
        t.keys(*(["Down"] * 9))                   # the tenth item scrolls into view
        self.wait_items(t, 2, 10)
        t.keys("Enter")
        t.wait_log("scroll 10 Item 10")
        t.keys("Escape")
        t.wait_log("scroll -1 ")
        self.assertEqual(t.wait_exit(), 0)

    # ---- mask ----

    def test_full_field_beeps(self):
        t = self.start("mask")
        t.wait_text("Alice")
        t.type("ABCDEFGHIJKLMNOPQRST")           # 20 cells: exactly full
        t.wait_text("ABCDEFGHIJKLMNOPQRST")
        time.sleep(0.2)
        self.assertFalse(t.bell())
        t.type("U")
        t.wait_screen(lambda rows: t.bell(), "a bell")
        t.keys("Tab")
        t.wait_log("edit 0 9")
        self.assertNotIn("U", [r for r in t.screen() if "Name" in r][0].split("Name")[1])

    def test_refused_character_beeps(self):
        t = self.start("mask")
        t.wait_text("Alice")
        t.keys("Down")
        t.wait_log("edit 1 258")                  # the hidden field is passed over
        t.type("12")
        t.wait_text("12")
        time.sleep(0.2)
        self.assertFalse(t.bell())
        t.type("a")
        t.wait_screen(lambda rows: t.bell(), "a bell")

    def test_help_key_leaves_the_field(self):
        t = self.start("mask")
        t.wait_text("Alice")
        t.type("?")
        t.wait_log("edit 0 63")
        t.wait_text("Help for this field")
        t.keys("Enter")
        t.wait_gone("Help for this field")
        t.keys("Escape")
        t.wait_log("edit 0 27")
        t.wait_log("value 0 [Alice]")             # "?" was not typed into the field
        self.assertEqual(t.wait_exit(), 0)

    def test_moving_passes_hidden_fields_both_ways(self):
        t = self.start("mask")
        t.wait_text("Alice")
        t.keys("Down")
        t.wait_log("edit 1 258")                  # field 1 passed over downwards
        t.type("007")
        t.keys("Up")
        t.wait_log("edit 2 259")
        t.wait_log("edit 1 259")                  # passed over upwards, back to field 0
        t.keys("Down")
        t.wait_log("edit 0 258")
        t.keys("Down")                            # field 2 -> 3 passed -> 4
        t.wait_log("edit 3 258")
        t.keys("Up")                              # field 4 -> 3 passed -> 2
        t.wait_log("edit 3 259")
        t.keys("Down")                            # and down again: on to field 4, not back to 2
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline and len(t.log_lines()) < 13:
            time.sleep(POLL)
        edits = [l for l in t.log_lines() if l.startswith("edit")]
        self.assertEqual(edits, ["edit 0 258", "edit 1 258", "edit 2 259", "edit 1 259", "edit 0 258",
                                 "edit 1 258", "edit 2 258", "edit 3 258", "edit 4 259", "edit 3 259",
                                 "edit 2 258", "edit 3 258"])
        t.keys("Escape")
        t.wait_log("edit 4 27")
        t.wait_log("value 2 [7]")                 # leading zeros dropped on leaving
        self.assertEqual(t.wait_exit(), 0)

    def test_tab_on_last_field_leaves_the_mask(self):
        t = self.start("mask")
        t.wait_text("Alice")
        t.keys("End")
        t.wait_log("edit 0 360")
        t.keys("Enter")                           # Enter on the last field stays there
        t.wait_log("edit 6 13")
        t.keys("Tab")
        t.wait_log("edit 6 9")
        t.wait_log("value 6 [yes]")
        self.assertEqual(t.wait_exit(), 0)

    # ---- boxes ----

    def test_box_with_error_waits_for_a_key(self):
        t = self.start("box")
        rows = t.wait_text("E R R O R !!")
        line = "First line of the box"
        self.assertEqual(self.row_of(rows, line), 10)
        self.assertEqual(rows[10].index(line), 4 + 35 - len(line) // 2)
        self.assertEqual(self.row_of(rows, "E R R O R !!"), 2 + 16 + 1)
        t.keys("x")
        t.wait_log("box 120")
        self.assertEqual(t.wait_exit(), 0)

    def test_yes_no_escape_gives_0(self):
        t = self.start("yesno")
        rows = t.wait_text("enable shutdown")
        self.assertEqual(self.row_of(rows, "enable shutdown"), 11)
        t.keys("Escape")
        t.wait_log("yesno 0")
        self.assertEqual(t.wait_exit(), 0)

    def test_one_line_input_ends_on_arrow(self):
        t = self.start("input")
        t.wait_text("abc")
        t.type("de")
        t.wait_text("abcde")
        t.keys("Up")
        t.wait_log("input 259 [abcde]")
        self.assertEqual(t.wait_exit(), 0)

    # ---- terminal restored ----

    def check_restored(self, scenario, status):
        t = self.start(scenario)
        self.assertEqual(t.wait_exit(), status)
        flags = t.stty_flags()
        self.assertIn("icanon", flags)
        self.assertIn("echo", flags)
        t.wait_gone("Configuration")            # the program's screen is gone

    def test_terminal_restored_after_abort(self):
        self.check_restored("abort", 128 + signal.SIGABRT)

    def test_terminal_restored_after_error_exit(self):
        self.check_restored("exit1", 1)


class Utf8Build(ScreenDemoCases, unittest.TestCase):
    program = "screendemo"
    env = {"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "ESCDELAY": "25"}

    def test_japanese_menu_keeps_its_frame(self):
        t = self.start("menu", "--japanese")
        rows = t.wait_text("新しい定義ファイルを生成")
        self.assertIn("UPS管理プログラム構成画面", rows[3])
        # Every line of the menu window ends with its frame at column 4 + 71.
        for r in range(9, 16):
            right = rows[r].rstrip("#")
            self.assertEqual(display_width(right) - 1, 75, rows[r])
        item = rows[12]
        text = "新しい定義ファイルを生成"
        self.assertEqual(display_width(item[:item.index(text)]), 4 + 70 // 2 - display_width(text) // 2)
        t.keys("Down", "Enter")
        t.wait_log("menu 2")

    def test_japanese_value_is_edited_by_characters(self):
        t = self.start("mask", "--japanese")
        t.wait_text("日本語")
        t.type("X")                               # over a wide character: its other cell becomes blank
        t.wait_text("X 本語")
        t.type("漢")                              # two cells: the blank and half of the next character
        t.wait_text("X漢 語")
        t.keys("Escape")
        t.wait_log("value 0 [X漢 語]")
        self.assertEqual(t.wait_exit(), 0)


class EucBuild(ScreenDemoCases, unittest.TestCase):
    program = "screendemo-euc"
    env = {"LANG": "C", "LC_ALL": "C", "ESCDELAY": "25"}

    def test_japanese_menu_still_answers(self):
        # The terminal can't show EUC-JP; the bytes themselves are checked
        # by the library tests. Here the menu must still work.
        t = self.start("menu", "--japanese")
        t.wait_screen(lambda rows: rows[9].strip().startswith("###"), "the menu frame")
        t.keys("Up", "Enter")
        t.wait_log("menu 3")
        t.keys("Escape")
        t.wait_log("menu -1")


if __name__ == "__main__":
    unittest.main(verbosity=2)
