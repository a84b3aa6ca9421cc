#!/usr/bin/env python3
"""Terminal tests of pelconf, both builds.

pelconf (UTF-8 on ncursesw) and pelconf-euc (EUC-JP on ncurses) run in a real
terminal: a tmux server of its own on a private socket in a temporary
directory, which is also the program's working directory with a model
database written by mkupsdb. Keys go in with send-keys, the screen comes
back with capture-pane (polled until the expected text shows), and the
written ups.cfg is compared byte for byte.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

# The shared terminal driver lives in the tests/ source folder.
TESTS = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
if TESTS not in sys.path:
    sys.path.insert(0, TESTS)
from tmuxterm import BIN, Terminal  # noqa: E402

SOURCE = os.environ.get("PEL_SOURCE", os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))
WAIT = 15.0  # seconds to wait for a screen or the program's end

HEADER = b"#\n#  PELMAK Pro Configuration\n#\n\n"


def default_joblists():
    """English and Japanese default joblists of the 25 events (UTF-8 text)."""
    path = os.path.join(SOURCE, "tests", "setup", "eventjobs_reference.h")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    rows = re.findall(r'\{(\d+), u8"[^"]*", u8"[^"]*", u8R"\((.*?)\)", u8R"\((.*?)\)"\}', text)
    assert len(rows) == 25, "event reference table not found"
    return [r[1] for r in rows], [r[2] for r in rows]


EVENTS_EN, EVENTS_JA = default_joblists()


def event_lines(joblists):
    return b"".join(("Event%d=%s\n" % (i, j)).encode("euc_jp") for i, j in enumerate(joblists))


class PelconfTerminal(Terminal):
    """One pelconf run in a tmux session of its own, in its own directory."""

    wait = WAIT

    def __init__(self, program, env, args=(), cfg=None, width=80, height=24, prefix=""):
        super().__init__("pelconf-e2e-")
        with self.starting():
            subprocess.run([os.path.join(BIN, "mkupsdb"), self.dir], check=True, timeout=WAIT)
            if cfg is not None:
                with open(self.cfg_path, "wb") as f:
                    f.write(cfg)
            # The prefix (shell text) runs in the directory before the program.
            self.launch(program, args, env, width, height, in_dir=True, prefix=prefix)

    @property
    def cfg_path(self):
        return os.path.join(self.dir, "ups.cfg")

    def cfg(self):
        with open(self.cfg_path, "rb") as f:
            return f.read()


def complete_cfg(delay=b"180", cable=b"1"):
    """A ups.cfg with every key the save writes, comments, unknown keys and EUC-JP text."""
    return (HEADER
            + "# 日本語のコメント\n".encode("euc_jp")
            + b"UnknownKey=keep me\n"
            + "SiteName=東京本社\n".encode("euc_jp")
            + b"UpsLocation=Lab 3\n"
              b"UpsDevice=/dev/ttyS1:9600,N,8,1\n"
              b"UpsID=0\n"
              b"DataLoggingRate=300\n"
              b"LogMaxHours=200\n"
              b"TempCaution=50.0\n"
              b"TempWarning=70.0\n"
              b"UpsModel=KORU 1000\n"
              b"UpsCable=" + cable + b"\n"
              b"UpsPower=1000\n"
              b"UpsLoad=1000\n"
              b"UpsHoldMins=10\n"
              b"UpsRechargeHours=8\n"
              b"; a comment between keys\n"
              b"NetTyp=MASTER\n"
              b"PASSWORD=F[SQ\n"
              b"NetBroadcastRate=30\n"
              b"CheckRate=1\n"
              b"SysDownAllowed=yes\n"
              b"SysDownMins=7\n"
              b"UpsDownEnabled=yes\n"
              b"UpsDownDelay=" + delay + b"\n"
              b"UpsRestEnabled=yes\n"
              b"UpTimeSupport=yes\n"
              b"FixedDownTime=1\n"
              b"GarUpTime=1\n"
              b"LogFileTxt=/usr/ups/upslog.csv\n"
              b"DataLoggingName=/usr/ups/upsdata.csv\n"
              b"LogFileBin=/usr/ups/upsdata.dat\n"
              b"LoggingData=1\n"
              b"DataLoggingSize=1000\n"
              b"MailSubject=UPS event\n"
              b"UseMailSign=no\n"
              b"MailSignFile=mailsign.txt\n"
              b"MailEnableFlag=no\n"
              b"SmtpHost= \n"
              b"TimeZone=JST-9\n"
            + event_lines(EVENTS_JA[:3] + EVENTS_EN[3:]))


class PelconfCases:
    """Cases run against each build; subclasses name the program and locale."""

    program = None
    env = None

    def start(self, *args, cfg=None, width=80, height=24, prefix=""):
        term = PelconfTerminal(self.program, self.env, args, cfg, width, height, prefix)
        self.addCleanup(term.close)
        return term

    def save_from_menu(self, t):
        t.keys(*(["Down"] * 6), "Enter")

    def test_create_configuration(self):
        t = self.start()
        t.wait_text("Create a new configuration file", "Exit Configuration")
        t.keys("Escape")                       # Escape does not end the program
        t.wait_text("Create a new configuration file")
        t.keys("Enter")
        t.wait_text("Skip automatic probe")
        t.keys("Down", "Enter")
        t.wait_text("PELMAK Pro Configuration", "Set UPS values", "Save Configuration & Exit")
        t.keys("Enter")
        t.wait_text("Location            : Unknown", "UPS modelname       : Unknown")
        t.keys("F10")                          # no model chosen yet: the mask stays
        t.wait_text("a valid UPS modelname !")
        t.keys("Enter")
        t.wait_gone("a valid UPS modelname !")
        t.type("?")                            # help of the field under the cursor
        t.wait_text("Standard settings help", "Enter the UPS Server Name for")
        t.keys("Enter")
        t.wait_gone("Standard settings help")
        # Write interval: 29 is refused with the range box, 60 is taken.
        t.keys("Down", "Down", "S-End")
        t.type("29")
        t.keys("Down")
        t.wait_text("Value out of range", "30 <= value <= 9999")
        t.keys("Enter")
        t.wait_gone("Value out of range")
        t.keys("S-End")
        t.type("60")
        # Caution temperature 45 is shown as 45.0 once the field is left.
        t.keys("Down", "Down", "S-End")
        t.type("45")
        t.keys("Down")
        t.wait_text("Caution Temp ['C]   : 45.0")
        t.keys("Down", "Enter")                # the model list
        t.wait_text("Select UPS modelname", "KORU G 3000")
        t.keys("Down", "Enter")
        t.wait_text("UPS modelname       : KORU 1000", "COM port Options    : /dev/ttyS0:9600,N,8,1",
                    "UPS cable           : Typ 1")
        t.keys("Escape")
        t.wait_text("Set System values")
        t.keys("Down", "Enter")
        t.wait_text("Enable shutdown (yes/no)")
        t.keys("Down", "Down", "Enter")
        t.wait_text("enable shutdown", "yes", "no")
        t.keys("Down", "Enter")                # no: fields 2, 4 and 7 become "no"
        t.wait_screen(lambda rows: sum(1 for r in rows if re.search(r":\s+no\s", r)) == 3,
                      "three fields set to no")
        t.keys("Escape")
        t.wait_text("Save Configuration & Exit")
        self.save_from_menu(t)
        t.wait_text("Create a new configuration file")   # back in the main menu
        t.keys("Down", "Enter")
        self.assertEqual(t.wait_exit(), 0)
        self.assertIn("echo", t.stty_flags())

        expected = (HEADER + b"\n"
                    b"UpsLocation=Unknown\n"
                    b"UpsDevice=/dev/ttyS0:9600,N,8,1\n"
                    b"UpsID=0\n"
                    b"DataLoggingRate=60\n"
                    b"LogMaxHours=200\n"
                    b"TempCaution=45.0\n"
                    b"TempWarning=70.0\n"
                    b"UpsModel=KORU 1000\n"
                    b"UpsCable=1\n"
                    b"UpsPower=1000\n"
                    b"UpsLoad=1000\n"
                    b"UpsHoldMins=10\n"
                    b"UpsRechargeHours=8\n"
                    b"NetTyp=MASTER\n"
                    b"PASSWORD=F[SQ\n"
                    b"NetBroadcastRate=30\n"
                    b"CheckRate=1\n"
                    b"SysDownAllowed=no\n"
                    b"SysDownMins=7\n"
                    b"UpsDownEnabled=no\n"
                    b"UpsDownDelay=180\n"
                    b"UpsRestEnabled=yes\n"
                    b"UpTimeSupport=no\n"
                    b"FixedDownTime=1\n"
                    b"GarUpTime=1\n"
                    b"LogFileTxt=/usr/ups/upslog.csv\n"
                    b"DataLoggingName=/usr/ups/upsdata.csv\n"
                    b"LogFileBin=/usr/ups/upsdata.dat\n"
                    b"LoggingData=1\n"
                    b"DataLoggingSize=1000\n"
                    b"MailSubject=UPS event\n"
                    b"UseMailSign=no\n"
                    b"MailSignFile=mailsign.txt\n"
                    b"MailEnableFlag=no\n"
                    b"SmtpHost= \n"
                    + event_lines(EVENTS_EN))
        self.assertEqual(t.cfg(), expected)
        self.assertFalse(os.path.exists(os.path.join(t.dir, "ups.cfg.utf")))

    def test_unchanged_save_keeps_every_other_line(self):
        original = complete_cfg()
        t = self.start(cfg=original)
        t.wait_text("Save Configuration & Exit")
        self.save_from_menu(t)
        self.assertEqual(t.wait_exit(), 0)
        self.assertEqual(t.cfg(), original)
        self.assertFalse(os.path.exists(os.path.join(t.dir, "ups.cfg.utf")))

    def test_odd_values_are_shown_and_written_in_their_form(self):
        # 150 s is shown as 2 minutes and written as 120; cable 42 is "LAST", written as -1.
        t = self.start(cfg=complete_cfg(delay=b"150", cable=b"42"))
        t.wait_text("Save Configuration & Exit")
        t.keys("Enter")
        t.wait_text("UPS cable           : LAST")
        t.keys("Escape")
        t.wait_text("Set System values")
        t.keys("Down", "Enter")
        t.wait_text("UPS shutdown delay  (m)        :     2 ")
        t.keys("Escape")
        t.wait_text("Save Configuration & Exit")
        self.save_from_menu(t)
        self.assertEqual(t.wait_exit(), 0)
        self.assertEqual(t.cfg(), complete_cfg(delay=b"120", cable=b"-1"))

    def test_exit_menu_writes_nothing(self):
        original = complete_cfg(delay=b"150")
        t = self.start(cfg=original)
        t.wait_text("Save Configuration & Exit")
        t.keys("Down", "Down", "Down", "Down", "Down", "Enter")   # the blank line: menu again
        t.wait_text("Save Configuration & Exit")
        t.keys("Escape")
        self.assertEqual(t.wait_exit(), 0)
        self.assertEqual(t.cfg(), original)

    def test_japanese_configuration(self):
        t = self.start("-japanese")
        self.japanese_screen(t, "新しい定義ファイルを生成", "インストールの終了")
        t.keys("Enter")
        self.japanese_screen(t, "手動でUPS型式と通信ポートを設定する")
        t.keys("Down", "Enter")
        self.japanese_screen(t, "ＵＰＳ管理プログラム構成一覧", "<< 設定内容の更新／画面終了 >>")
        t.keys("Enter")
        self.japanese_screen(t, "ロケーション        : Unknown")
        t.keys("Escape")
        self.japanese_screen(t, "<< 画面終了 >>")
        self.save_from_menu(t)
        self.japanese_screen(t, "インストールの終了")
        t.keys("Down", "Enter")
        self.assertEqual(t.wait_exit(), 0)
        cfg = t.cfg()
        self.assertTrue(cfg.endswith(event_lines(EVENTS_JA)), cfg[-400:])

    def probe_root(self):
        """A device and a lock folder for the probe (PELCONF_PROBE_ROOT)."""
        root = tempfile.mkdtemp(prefix="pelconf-probe-")
        self.addCleanup(shutil.rmtree, root, True)
        os.mkdir(os.path.join(root, "dev"))
        os.mkdir(os.path.join(root, "lock"))
        self.env = dict(self.env, PELCONF_PROBE_ROOT=root)
        return root

    def fake_ups(self, root, port, model, *extra):
        """A simulated UPS answering on root/dev/<port>, ended by its pid."""
        ups = subprocess.Popen([os.path.join(BIN, "fakeups"), "--model=" + model,
                                "--link=" + os.path.join(root, "dev", port)] + list(extra),
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)

        def stop_ups():
            ups.terminate()
            ups.wait(timeout=WAIT)
            ups.stdout.close()
        self.addCleanup(stop_ups)
        self.assertTrue(ups.stdout.readline().startswith("slave="))

    def start_probe(self):
        t = self.start()
        t.wait_text("Create a new configuration file")
        t.keys("Enter")
        t.wait_text("Skip automatic probe")
        t.keys("Enter")
        return t

    def test_probe_fills_the_model(self):
        root = self.probe_root()
        self.fake_ups(root, "ttyS1", "3000")
        t = self.start_probe()                 # ttyS0 is missing, ttyS1 answers
        t.wait_text("UPS Type:", "KORU G 3000", "<ENTER>=OK")
        t.keys("Enter")
        t.wait_text("Set UPS values")
        t.keys("Enter")
        t.wait_text("UPS modelname       : KORU G 3000", "UPS cable           : serial",
                    "COM port Options    : " + root[:8])
        t.keys("Escape")
        t.wait_text("Set UPS values")
        t.keys(*(["Down"] * 7), "Enter")       # Exit Menu: nothing is written
        t.wait_text("Create a new configuration file")
        t.keys("Down", "Enter")
        self.assertEqual(t.wait_exit(), 0)
        self.assertFalse(os.path.exists(t.cfg_path))

    def test_probe_skips_a_locked_port(self):
        root = self.probe_root()
        queried = os.path.join(root, "ttyS0.log")
        self.fake_ups(root, "ttyS0", "1000", "--log=" + queried)
        self.fake_ups(root, "ttyS1", "3000")
        # ttyS0 is locked by a running process (this test): the probe must not touch it.
        with open(os.path.join(root, "lock", "LCK..ttyS0"), "w") as f:
            f.write("%10d\n" % os.getpid())
        t = self.start_probe()
        t.wait_text("UPS Type:", "KORU G 3000")
        self.assertFalse(os.path.exists(queried) and open(queried).read(), "a locked port was queried")
        t.keys("Escape")                       # refused: nothing changes
        t.wait_text("Set UPS values")
        t.keys(*(["Down"] * 7), "Enter")
        t.wait_text("Create a new configuration file")
        t.keys("Down", "Enter")
        self.assertEqual(t.wait_exit(), 0)
        self.assertFalse(os.path.exists(t.cfg_path))

    def test_probe_that_finds_nothing_offers_the_not_found_menu(self):
        self.probe_root()                      # no ports at all
        t = self.start_probe()
        t.wait_text("Automatic detection of the UPS model is executed again",
                    "The UPS model and the communication port are set manually")
        t.keys("Enter")                        # probe again: the menu comes back
        t.wait_gone("The UPS model and the communication port are set manually")
        t.wait_text("The UPS model and the communication port are set manually")
        t.keys("Down", "Enter")                # set manually
        t.wait_text("Set UPS values")
        t.keys(*(["Down"] * 7), "Enter")
        t.wait_text("Create a new configuration file")
        t.keys("Down", "Enter")
        self.assertEqual(t.wait_exit(), 0)

    def test_event_editor_and_mail_mask_open_from_the_menu(self):
        t = self.start(cfg=complete_cfg())
        t.wait_text("Set Event parameter")
        t.keys("Down", "Down", "Down", "Enter")
        t.wait_text("Eventlist")
        t.keys("Escape")
        t.wait_text("Set Email options")
        t.keys("Down", "Down", "Down", "Down", "Enter")
        t.wait_text("Mail Subject", "UPS event")
        t.keys("Escape")
        t.wait_text("Save Configuration & Exit")
        self.save_from_menu(t)
        self.assertEqual(t.wait_exit(), 0)
        self.assertEqual(t.cfg(), complete_cfg())

    def test_small_terminal_is_refused(self):
        t = self.start(width=79, height=24)
        self.assertEqual(t.wait_exit(), 1)
        t.wait_text("your terminalsize should have 24 rows, 80 columns, please resize")
        self.assertIn("echo", t.stty_flags())
        self.assertFalse(os.path.exists(t.cfg_path))


class Utf8Build(PelconfCases, unittest.TestCase):
    program = "pelconf"
    env = {"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "ESCDELAY": "25"}

    def japanese_screen(self, t, *texts):
        t.wait_text(*texts)

    def test_line_that_is_no_euc_jp_is_not_edited(self):
        original = HEADER + b"UpsModel=ABC\nNote=\xff\xfe broken\nUpsCable=3\n"
        t = self.start(cfg=original)
        t.wait_text("Line 6 of 'ups.cfg'")
        t.keys("Enter")
        self.assertEqual(t.wait_exit(), 0)
        self.assertEqual(t.cfg(), original)

    def test_unreadable_file_is_not_replaced_by_a_stale_working_copy(self):
        # Only a user other than root can be refused the file.
        as_nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups"
        if os.geteuid() != 0 or shutil.which("setpriv") is None:
            self.skipTest("needs root and setpriv to run pelconf as another user")
        probe = subprocess.run(as_nobody.split() + ["test", "-x", os.path.join(BIN, self.program)],
                               timeout=WAIT)
        if probe.returncode != 0:
            self.skipTest("the build directory is not open to other users")
        original = complete_cfg()
        t = self.start(cfg=original, prefix=(
            "chmod 0777 . && chmod 0 ups.cfg && printf 'UpsModel=STALE\\n' > ups.cfg.utf && "
            "chmod 0666 ups.cfg.utf && " + as_nobody))
        t.wait_text("Can't convert 'ups.cfg':")
        t.keys("Enter")
        self.assertEqual(t.wait_exit(), 0)
        self.assertEqual(t.cfg(), original)

    def test_usage(self):
        for args in (["-x"], ["-u", "foo.ups"], ["-vantrox"]):
            out = subprocess.run([os.path.join(BIN, self.program)] + args, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, timeout=WAIT, stdin=subprocess.DEVNULL)
            self.assertEqual(out.returncode, 0, args)
            self.assertEqual(out.stdout, b"Usage:\n\npelconf [-u <dbfile>] [-japanese]\n\n"
                                         b"   -u <dbfile>    default is upstyp.ups\n"
                                         b"   -japanese      japanese version\n\n")

    def test_missing_model_database(self):
        t = self.start("-unone.ups")
        t.wait_text("Create a new configuration file")
        t.keys("Enter")
        t.wait_text("UPS-Database error: 'none.ups'", "check existence of file!")
        t.keys("Enter")
        t.wait_text("Create a new configuration file")
        t.keys("Down", "Enter")
        self.assertEqual(t.wait_exit(), 0)
        self.assertFalse(os.path.exists(t.cfg_path))


class EucBuild(PelconfCases, unittest.TestCase):
    program = "pelconf-euc"
    env = {"LANG": "C", "LC_ALL": "C", "ESCDELAY": "25"}

    def japanese_screen(self, t, *texts):
        # The terminal can't show EUC-JP; wait for the screen to settle instead.
        last = None
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            rows = t.screen()
            if rows == last and any("#####" in r for r in rows):
                return
            last = rows
            time.sleep(0.3)


if __name__ == "__main__":
    unittest.main(verbosity=2)
