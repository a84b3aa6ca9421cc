#!/usr/bin/env python3
"""Terminal tests of the event editor, in both builds.

eventsdemo (UTF-8 build on ncursesw) and eventsdemo-euc (EUC-JP build on
ncurses) load the Event keys of a ups.cfg in a temporary directory, run the
editor in a real terminal (a tmux server of its own on a private socket,
80 x 24) and save the joblists back into the file. Keys go in with
send-keys, the screen comes back with capture-pane, and the saved Event
keys are compared byte for byte.
"""
import os
import sys
import unittest

# The shared terminal driver lives in the tests/ source folder.
TESTS = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
if TESTS not in sys.path:
    sys.path.insert(0, TESTS)
from tmuxterm import Terminal  # noqa: E402

HEADER = b"#\n#  PELMAK Pro Configuration\n#\n\nUpsModel=TEST\nCheckRate=1\n"
MAIL_HEAD = ('EXECUTEH("sendox.exe","-ini","upsext.cfg","-ofi","upsext.cfg","-s","pelmak service","-t",')
SIGN = '${#USEEMAILSIGNF?,"-sig","#EMAILSIGNF"}'
DLOG = '${#USEDATAEX?,"-attach","#LOGFILEBINEX"}'
TLOG = '${#USETEXT?,"-attach","#LOGFILETXT"}'
OINF = '${@KUPSFUNC("opinfo.dat","Operating records",2012,"")?,"-attach","opinfo.dat"}'
EVENT0_DEFAULT = ('MESSAGEID("local",601)O;MESSAGEID("local",600)P60;LOGMSG("UPS-Status:Backup running")O;'
                  'EVENTLOG("Warning",100,"UPS: Powerfail detected")O;')


def write_cfg(path, events):
    with open(path, "wb") as f:
        f.write(HEADER)
        for n in sorted(events):
            f.write(b"Event%d=%s\n" % (n, events[n].encode()))


def read_events(path):
    """Event keys of a saved file: {n: joblist bytes}."""
    events = {}
    with open(path, "rb") as f:
        for line in f.read().split(b"\n"):
            if line.startswith(b"Event") and b"=" in line:
                key, _, value = line.partition(b"=")
                events[int(key[5:])] = value
    return events


class EditorTerminal(Terminal):
    """eventsdemo on a ups.cfg of its own in a tmux session of its own."""

    def __init__(self, program, env, events, args=()):
        super().__init__("eventsdemo-")
        with self.starting():
            self.cfg = self.path("ups.cfg")
            self.log = self.path("log")
            write_cfg(self.cfg, events)
            # The error output (sanitizer reports) goes to a file.
            self.launch(program, [self.cfg, "--log=" + self.log, *args], env, keep_errors=True)
            self.wait_log("ready")

    def saved(self):
        """Leaves the editor from the event menu and returns the saved Event keys."""
        self.wait_log("saved 25")
        self.assert_clean_exit()
        return read_events(self.cfg)


class EditorCases:
    program = None
    env = None

    def start(self, events, *args):
        t = EditorTerminal(self.program, self.env, events, args)
        self.addCleanup(t.close)
        t.wait_text("Eventlist")
        return t

    def open_event(self, t, line, title):
        """Chooses line `line` (1-based) of the event menu and waits for the job menu."""
        for _ in range(line - 1):
            t.keys("Down")
        t.keys("Enter")
        t.wait_text("Add Job to List")
        t.wait_text(title)

    def leave(self, t):
        t.keys("Escape")
        t.wait_text("Eventlist")
        t.keys("Escape")
        return t.saved()

    def add_job(self, t, jobs, function_line, mask_title):
        """From the job menu of `jobs` jobs: "Add Job to List", then function `function_line`."""
        for _ in range(jobs + 1):
            t.keys("Down")
        t.keys("Enter")
        t.wait_text("Send a Shutdown UPS Signal")
        for _ in range(function_line - 1):
            t.keys("Down")
        t.keys("Enter")
        t.wait_text(mask_title)
        t.wait_text("Parameter Settings:")

    def test_edit_keeps_unknown_jobs_in_place(self):
        t = self.start({0: 'MESSAGEID("local",601)O;FOO("bar")O;;LOGMSG("a")O;'})
        self.open_event(t, 1, "UPS Alarm - Powerfail has occurred !")
        t.wait_order("Sends the messageid 601", "Log Event")
        self.assertFalse(any("FOO" in r for r in t.screen()))
        t.keys("Enter")
        t.wait_text("Send default message IDs from file messages.dat")
        t.keys("Down")
        t.type("602")
        t.keys("F10")
        t.wait_text("Sends the messageid 602")
        events = self.leave(t)
        self.assertEqual(events[0], b'MESSAGEID("local",602)O;FOO("bar")O;LOGMSG("a")O;')

    def test_added_shutdown_is_capped_and_kept_last(self):
        t = self.start({1: 'LOGMSG("x")O;'})
        self.open_event(t, 2, "UPS Power has been restored")
        self.add_job(t, 1, 1, "Send a Shutdown UPS Signal")
        t.type("6000")
        t.keys("F10")
        t.wait_text("Shutdown System/ UPS in 5940 sec.")
        self.add_job(t, 2, 7, "Write to Log-File")
        t.type("after")
        t.keys("F10")
        # The shutdown job moves behind the job added after it.
        t.wait_order("Log Event", "Log Event", "Shutdown System/ UPS in 5940 sec.", "Add Job to List")
        events = self.leave(t)
        self.assertEqual(events[1], b'LOGMSG("x")O;LOGMSG("after")O;SHUTDOWN("5940")O;')

    def test_delete_job(self):
        t = self.start({3: 'LOGMSG("one")O;MESSAGE("local","two")O;LOGMSG("three")O;'})
        self.open_event(t, 4, "PELMAK has started sucessfully")
        for _ in range(5):
            t.keys("Down")
        t.keys("Enter")
        t.wait_text("Delete Job from List")
        t.wait_text("Message to local")
        t.keys("Down")
        t.keys("Enter")
        t.wait_gone("Message to local")
        t.wait_text("Add Job to List")
        events = self.leave(t)
        self.assertEqual(events[3], b'LOGMSG("one")O;LOGMSG("three")O;')

    def test_mail_job_with_attachments(self):
        t = self.start({4: 'LOGMSG("x")O;'})
        self.open_event(t, 5, "UPS RS-232 Communication lost")
        self.add_job(t, 1, 4, "send eMail")
        t.type("ops@example.org")
        t.keys("Down")
        t.type("power fail")
        t.keys("Down")
        t.keys("Enter")                      # DLOG: yes
        t.wait_text("Attach data log to email?")
        t.keys("Enter")
        t.wait_gone("Attach data log to email?")
        t.keys("Down")                       # TLOG stays no
        t.keys("Enter")                      # TREC: no
        t.wait_text("Attach trouble record to email?")
        t.keys("Down", "Enter")
        t.wait_gone("Attach trouble record to email?")
        t.keys("Enter")                      # OINF: yes
        t.wait_text("Attach operation info to email?")
        t.keys("Enter")
        t.wait_gone("Attach operation info to email?")
        t.keys("F10")
        t.wait_text("send eMail to ops@example.org")
        events = self.leave(t)
        self.assertEqual(events[4], ('LOGMSG("x")O;' + MAIL_HEAD + '"ops@example.org"' + SIGN + DLOG + "${}${}"
                                     + OINF + ',"power fail")O;').encode())

    def test_mail_job_with_empty_address_keeps_its_text(self):
        job = MAIL_HEAD + '"a@b.c"' + SIGN + "${}" + TLOG + '${}${},"hi")A;'
        t = self.start({4: job})
        self.open_event(t, 5, "UPS RS-232 Communication lost")
        t.keys("Enter")
        t.wait_text("send eMail")
        for _ in range(5):
            t.keys("DC")                     # delete the address character by character
        t.keys("F10")
        t.wait_text("field can not be left blanc")
        t.keys("Enter")
        t.wait_text("Add Job to List")
        t.wait_text("send eMail to a@b.c")
        events = self.leave(t)
        self.assertEqual(events[4], job.encode())

    def test_syslog_level_list_and_event_id(self):
        t = self.start({5: 'EVENTLOG("error",150,"x")O;'})
        self.open_event(t, 6, "UPS RS-232 Communication restored")
        t.keys("Enter")
        t.wait_text("Write to Syslog")
        t.wait_text("< ENTER for list!")
        t.keys("Enter")
        t.wait_text("syslog level:")
        t.wait_text("information")
        t.keys("Down", "Down", "Enter")      # "critical"
        t.wait_gone("syslog level:")
        t.keys("F10")
        t.wait_text(" critical")
        events = self.leave(t)
        self.assertEqual(events[5], b'EVENTLOG("critical",100,"x")O;')

    def test_periodic_from_the_timer_list(self):
        t = self.start({6: 'LOGMSG("x")O;'})
        self.open_event(t, 7, "UPS in sleep mode")
        t.keys("Enter")
        t.wait_text("Write to Log-File")
        t.keys("Down", "Enter")
        t.wait_text("Repeated")
        t.keys("Down", "Down", "Enter")      # "Periodic"
        t.wait_text("Periodic")
        t.keys("F10")
        t.wait_text("Add Job to List")
        events = self.leave(t)
        self.assertEqual(events[6], b'LOGMSG("x")P60;')

    def test_scheduler_event_do_before_in_minutes(self):
        t = self.start({20: 'MESSAGE("local","x")OX5;'})
        t.keys("End")
        for _ in range(5):
            t.keys("Up")
        t.keys("Enter")
        t.wait_text("Shutdown with the scheduler")
        t.keys("Enter")
        t.wait_text("Do before")
        t.wait_text("minutes")
        self.assertFalse(any("ENTER for list" in r for r in t.screen()))
        t.keys("Down", "Down", "Down")
        t.type("15")
        t.keys("F10")
        t.wait_text("Add Job to List")
        self.add_job(t, 1, 7, "Write to Log-File")
        t.type("soon")
        t.keys("F10")
        t.wait_text("Log Event")
        events = self.leave(t)
        self.assertEqual(events[20], b'MESSAGE("local","x")OX15;LOGMSG("soon")OX0;')

    def test_bypass_event_only_for_the_g_series(self):
        for args, title in (((), "Temp Caution"), (("--gseries",), "Bypass mode")):
            with self.subTest(args=args):
                t = self.start({21: 'LOGMSG("bypass")O;', 22: 'LOGMSG("caution")O;'}, *args)
                t.keys("End")
                for _ in range(5 if args else 4):  # line 22 either way
                    t.keys("Up")
                t.keys("Enter")
                t.wait_text("Add Job to List")
                t.wait_text(title)
                t.keys("Escape")
                t.wait_text("Eventlist")
                t.keys("Escape")
                t.saved()

    def test_model_change_replaces_all_joblists(self):
        t = self.start({0: 'LOGMSG("mine")O;', 9: 'LOGMSG("mine too")O;'}, "--model=NEW", "--remembered=OLD")
        t.keys("Escape")
        events = t.saved()
        self.assertEqual(events[0], EVENT0_DEFAULT.encode())
        self.assertEqual(events[9], b'MESSAGEID("local",607)P30;LOGMSG("UPS-Status:Overload")P30;'
                                    b'EVENTLOG("warning",100,"UPS: Overload")O;')

    def test_full_joblist_refuses_a_new_job_with_a_box(self):
        long_job = 'LOGMSG("%s")O;' % ("x" * 490) * 2  # 1006 characters
        t = self.start({0: long_job})
        self.open_event(t, 1, "UPS Alarm - Powerfail has occurred !")
        self.add_job(t, 2, 7, "Write to Log-File")
        t.type("more text")
        t.keys("F10")
        t.wait_text("The job was not added:")
        t.keys("Enter")
        t.wait_text("Add Job to List")
        events = self.leave(t)
        self.assertEqual(events[0], long_job.encode())

    def test_japanese_defaults_in_this_builds_character_set(self):
        t = EditorTerminal(self.program, self.env, {3: 'LOGMSG("old")O;'},
                           ("--japanese", "--model=NEW", "--remembered=OLD"))
        self.addCleanup(t.close)
        t.keys("Escape")
        events = t.saved()
        self.assertEqual(events[3], 'LOGMSG("UPS管理プログラム開始")O;'.encode(self.encoding))
        self.assertEqual(events[20], ('MESSAGE("local","５分後にスケジューラによってシャットダウンを行います")OX5;'
                                      'MESSAGE("local","スケジューラによってシャットダウンを行います")OX0;'
                                      ).encode(self.encoding))


class Utf8Build(EditorCases, unittest.TestCase):
    program = "eventsdemo"
    encoding = "utf-8"
    env = {"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "ESCDELAY": "25"}

    def test_japanese_screens(self):
        t = EditorTerminal(self.program, self.env, {1: 'LOGMSG("x")O;'}, ("--japanese",))
        self.addCleanup(t.close)
        t.wait_text("イベント一覧")
        t.keys("Down", "Enter")
        t.wait_text("<< ジョブの追加 >>")
        t.keys("Enter")
        t.wait_text("設定パラメータ:")
        t.wait_text("実行タイミング:")
        t.wait_text("発生時")
        t.wait_text("秒")                    # the unit of the repeat time
        t.keys("F10")
        t.wait_text("<< ジョブの追加 >>")
        t.keys("Escape")
        t.wait_text("イベント一覧")
        t.keys("Escape")
        self.assertEqual(t.saved()[1], b'LOGMSG("x")O;')


class EucBuild(EditorCases, unittest.TestCase):
    program = "eventsdemo-euc"
    encoding = "euc-jp"
    env = {"LANG": "C", "LC_ALL": "C", "ESCDELAY": "25"}


if __name__ == "__main__":
    unittest.main()
