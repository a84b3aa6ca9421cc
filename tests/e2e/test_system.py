"""The whole suite together, in one temporary directory.

1. pelconf (UTF-8 build, Japanese texts, in tmux) creates ups.cfg beside a
   model database written by mkupsdb: no probe, a model from the list, a
   Japanese location and a data logging rate typed in, an alarm job added to
   an event.
2. pelmak-sim starts there and logs what it read; pelnet serves it.
3. pelcli reads info, vital data and a value, and fetches the configuration
   in its Windows form "upsnet.cfg" (Shift-JIS, CR LF, COM port, base names,
   shifted events, the Windows alarm job, the keys the translation adds; the
   same bytes plainly and as MIME). It sends it back with one key changed,
   once plainly and once as MIME: each time ups.cfg differs from before only
   in that key and in what the translation rewrites, stays EUC-JP, and
   pelmak-sim rereads it on SIGHUP. The mail settings' form "upsext.cfg" goes
   the same way with a Japanese sender.
4. pelconf shows the new location, and both builds save the file unchanged,
   byte for byte.
5. Everything is ended by pid and the segment removed by id (pelharness).
"""

import os
import re
import shlex
import shutil
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "setup"))
import pelharness as h  # noqa: E402
import test_pelconf as tp  # noqa: E402

PELCLI = os.path.join(h.BIN, "pelcli")
UTF8_ENV = {"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "ESCDELAY": "25"}
EUC_ENV = {"LANG": "C", "LC_ALL": "C", "ESCDELAY": "25"}

MODEL = "KORU 1000"             # second model of mkupsdb's database; no "AD" in it
DEVICE = "/dev/ttyS0:9600,N,8,1"  # the model's line settings, port 0
# Typed into pelconf. Its first character's Shift-JIS code is also an EUC-JP
# code: a character-set step over the Windows form would change it.
LOCATION = "珈琲館ビル"
RATE = "120"                     # data logging rate typed into pelconf
ALARM_TEXT = "停電です"          # text of an alarm job added to event 3
ALARM_JOB = 'EXECUTE("alarm.bat","%s")O;' % ALARM_TEXT
EVENTS = tp.EVENTS_JA[:3] + [tp.EVENTS_JA[3] + ALARM_JOB] + tp.EVENTS_JA[4:]
# (pelcli put options, key changed in the Windows form, new value)
CHANGES = [
    ([], "UpsLocation", "大阪支社"),
    (["--mime"], "CheckRate", "5"),
]
# (pelcli put options, mail sender set in the Windows form of the mail settings)
SENDERS = [
    (["--mime"], "無停電電源 <ups@example.org>"),
    ([], "管理者 <admin@example.org>"),
]
SIGHUP_LINE = b"pelmak-sim: SIGHUP: ups.cfg read: "


def rerun(term, program, env):
    """Runs another program in the pane of `term`: same directory, same terminal.
    The shell around it writes the exit status and terminal modes as before."""
    for path in (term.status, term.stty):
        if os.path.exists(path):
            os.remove(path)
    settings = " ".join(shlex.quote("%s=%s" % kv) for kv in sorted(env.items()))
    stty, status = shlex.quote(term.stty), shlex.quote(term.status)
    command = ("cd %s && env %s %s; rc=$?; stty -a > %s.tmp; mv %s.tmp %s; "
               "echo $rc > %s.tmp; mv %s.tmp %s; exec sleep 600") % (
        shlex.quote(term.dir), settings, shlex.quote(os.path.join(h.BIN, program)),
        stty, stty, stty, status, status, status)
    subprocess.run([shutil.which("tmux"), "-S", term.sock, "respawn-pane", "-k", command],
                   check=True, capture_output=True, timeout=tp.WAIT)


class SystemRig(h.Rig):
    """pelharness' rig in a directory that already holds ups.cfg and upstyp.ups."""

    def __init__(self, directory):  # pylint: disable=super-init-not-called
        self.dir = directory
        self.procs, self.clients = [], []
        self.runs = 0
        self.daemon_pid = self.pelnet = self.port = None
        self._start_sim([])


def once(fn):
    """fn, run at most once (a cleanup that the test may already have done)."""
    done = []

    def run():
        if not done:
            done.append(True)
            fn()
    return run


# ---- the configuration in its two forms ------------------------------------------------

def keys_of(text):
    """{key: value} of a profile text without topics."""
    found = {}
    for line in text.splitlines():
        if line and line[0] not in "#;[" and "=" in line:
            key, value = line.split("=", 1)
            found[key] = value
    return found


def rewrite(text, changes):
    """text with the values of `changes` set in place; keys it lacks appended in order."""
    out, seen = [], set()
    for line in text.split("\n"):
        key = line.split("=", 1)[0] if "=" in line and line[:1] not in "#;[" else None
        if key in changes:
            line = "%s=%s" % (key, changes[key])
            seen.add(key)
        out.append(line)
    tail = ["%s=%s" % (k, v) for k, v in changes.items() if k not in seen]
    if out and out[-1] == "":
        out.pop()
    return "\n".join(out + tail) + "\n"


def base_name(path):
    return re.split(r"[\\:/]", path)[-1]


def windows_form(unix_text):
    """What the translation makes of ups.cfg for a client of a model without "AD"."""
    k = keys_of(unix_text)
    port, settings = k["UpsDevice"][len("/dev/ttyS"):].split(":", 1)
    changes = {"UpsDevice": "COM%d:%s" % (int(port) + 1, settings)}
    for key in ("LogFileTxt", "DataLoggingName", "LogFileBin"):
        changes[key] = base_name(k[key])
    for n in (21, 22, 23):
        changes["Event%d" % n] = k["Event%d" % (n + 1)]
    for n in range(25):
        key = "Event%d" % n
        changes[key] = changes.get(key, k[key]).replace('EXECUTE("alarm.bat",', 'EXECUTEH("alarm.bat",')
    changes["PelmakVersion"] = "5.4.00"
    changes["LogMinHours"] = k["LogMaxHours"]
    text = rewrite(unix_text, changes)
    return text.encode("shift_jis").replace(b"\n", b"\r\n")


def after_round_trip(unix_text, key, value):
    """ups.cfg after its Windows form came back with key changed.

    The translation back puts the log files beside pelmak-sim's own (which it
    names without a directory), and event 21 takes what the Windows form holds
    as 21: the model's event 22 (the form has no place for the original)."""
    k = keys_of(unix_text)
    changes = {key: value}
    for name in ("LogFileTxt", "DataLoggingName", "LogFileBin"):
        changes[name] = base_name(k[name])
    changes["Event21"] = k["Event22"]
    changes["PelmakVersion"] = "5.4.00"
    changes["LogMinHours"] = k.get("LogMinHours", k["LogMaxHours"])
    return rewrite(unix_text, changes)


class System(unittest.TestCase):

    def cli(self, *args):
        r = subprocess.run([PELCLI, "-p", str(self.rig.port)] + list(args), cwd=self.client_dir,
                           capture_output=True, timeout=120)
        return r.returncode, r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace")

    def path(self, name):
        return os.path.join(self.term.dir, name)

    def cfg(self):
        with open(self.path("ups.cfg"), "rb") as f:
            return f.read()

    def cfg_text(self):
        """ups.cfg decoded as EUC-JP; fails unless it is EUC-JP with Unix line ends."""
        data = self.cfg()
        self.assertNotIn(b"\r", data)
        try:
            return data.decode("euc_jp")
        except UnicodeDecodeError as e:
            self.fail("ups.cfg is no EUC-JP: %s" % e)

    def sim_log(self):
        return self.rig.sim_output_bytes()

    # ---- 1. pelconf creates ups.cfg ------------------------------------------------------

    def create_configuration(self):
        t = self.term
        t.wait_text("新しい定義ファイルを生成")
        t.keys("Enter")
        t.wait_text("手動でUPS型式と通信ポートを設定する")
        t.keys("Down", "Enter")                    # skip the probe
        t.wait_text("ＵＰＳ設定", "<< 設定内容の更新／画面終了 >>")
        t.keys("Enter")
        t.wait_text("ロケーション        : Unknown")
        t.type(LOCATION)
        t.wait_text("ロケーション        : " + LOCATION)
        t.keys("Down", "Down", "S-End")
        t.type(RATE)
        t.keys("Down")
        t.wait_text("ログ書込み間隔(秒)  : " + RATE)
        t.keys("Down", "Down", "Down", "Enter")    # the model list
        t.wait_text("KORU G 3000")
        t.keys("Down", "Enter")
        t.wait_text("UPS型式             : " + MODEL, "通信ポート設定      : " + DEVICE)
        t.keys("Escape")
        t.wait_text("<< 設定内容の更新／画面終了 >>")
        t.keys("Down", "Down", "Down", "Enter")    # the event editor
        t.wait_text("イベント一覧")
        t.keys("Down", "Down", "Down", "Enter")    # event 3, one job
        t.wait_text("<< ジョブの追加 >>", "イベント　ログ")
        t.keys("Down", "Down", "Enter")            # add a job: the alarm beeper
        t.wait_text("ビープ音付きメッセージボックス表示")
        t.keys("Down", "Down", "Down", "Down", "Enter")
        t.wait_text("設定パラメータ:")
        t.type(ALARM_TEXT)
        t.keys("F10")
        t.wait_text("<< ジョブの追加 >>", ALARM_TEXT)
        t.keys("Escape")
        t.wait_gone("<< ジョブの追加 >>")
        t.keys("Escape")
        t.wait_text("<< 設定内容の更新／画面終了 >>")
        tp.PelconfCases.save_from_menu(self, t)
        t.wait_text("インストールの終了")
        t.keys("Down", "Enter")
        self.assertEqual(t.wait_exit(), 0)

        text = self.cfg_text()
        self.assertTrue(text.startswith(tp.HEADER.decode()), text[:80])
        k = keys_of(text)
        for key, value in (("UpsLocation", LOCATION), ("DataLoggingRate", RATE), ("UpsModel", MODEL),
                           ("UpsDevice", DEVICE), ("LogMaxHours", "200")):
            self.assertEqual(k.get(key), value, key)
        self.assertEqual([k.get("Event%d" % i) for i in range(25)], EVENTS)
        self.assertNotIn("LogMinHours", k)
        self.assertFalse(os.path.exists(self.path("ups.cfg.utf")))
        return text

    # ---- 2. and 3. pelmak-sim, pelnet and pelcli ----------------------------------------

    def check_start(self):
        self.assertTrue(h.wait_for(lambda: b": start: ups.cfg " in self.sim_log()), self.rig.sim_output())
        log = self.sim_log()
        self.assertIn(('pelmak-sim: start: ups.cfg read: UpsModel="%s" UpsDevice="%s" CheckRate=1 '
                       'DataLoggingRate=%s ' % (MODEL, DEVICE, RATE)).encode(), log)
        self.assertIn(b'UpsLocation="' + LOCATION.encode("euc_jp") + b'" events=25\n', log)

    def check_ups_data(self):
        cases = [
            (["info"], r"(?m)^ 5  PRO-1000$(.*\n)*^12  サーバ室 2F$"),
            (["vital"], r"(?m)^12  正常運転中$"),
            (["value", "battvolt"], r"^BATTVOLT_VALUE = 27\.\d{6} \(result code 0\)\n$"),
        ]
        for args, pattern in cases:
            with self.subTest(args=args):
                status, out, err = self.cli(*args)
                self.assertEqual(status, 0, err)
                self.assertRegex(out, pattern)

    def change_through_the_windows_form(self, options, key, value):
        before = self.cfg_text()
        status, _, err = self.cli("get", "upscfg", "-o", "upsnet.cfg")
        self.assertEqual(status, 0, err)
        self.assertIn("pelmak.cfg", err)
        with open(os.path.join(self.client_dir, "upsnet.cfg"), "rb") as f:
            win = f.read()
        self.assertEqual(win.count(b"\n"), win.count(b"\r\n"))
        self.assertEqual(win, windows_form(before))
        status, _, err = self.cli("get", "--mime", "upscfg", "-o", "upsnet.mime")
        self.assertEqual(status, 0, err)
        with open(os.path.join(self.client_dir, "upsnet.mime"), "rb") as f:
            self.assertEqual(f.read(), win)

        line = re.compile(rb"(?m)^%s=.*\r$" % key.encode())
        self.assertEqual(len(line.findall(win)), 1, key)
        sent = line.sub(("%s=%s\r" % (key, value)).encode("shift_jis"), win)
        with open(os.path.join(self.client_dir, "upsnet.cfg"), "wb") as f:
            f.write(sent)
        reloads = self.sim_log().count(SIGHUP_LINE)
        status, _, err = self.cli("put", *options, "upscfg", "upsnet.cfg")
        self.assertEqual(status, 0, err)

        self.assertEqual(self.cfg_text(), after_round_trip(before, key, value))
        self.assertTrue(h.wait_for(lambda: self.sim_log().count(SIGHUP_LINE) > reloads),
                        self.rig.sim_output())
        reread = self.sim_log().rsplit(SIGHUP_LINE, 1)[1].split(b"\n", 1)[0]
        shown = '%s="%s"' % (key, value) if key == "UpsLocation" else "%s=%s " % (key, value)
        self.assertIn(shown.encode("euc_jp"), reread)

    def change_mail_sender(self, options, sender):
        """The mail settings' Windows form ("upsext.cfg") with a sender, sent back."""
        before = self.cfg_text()
        status, _, err = self.cli("get", "upsextcfg", "-o", "upsext.cfg")
        self.assertEqual(status, 0, err)
        with open(os.path.join(self.client_dir, "upsext.cfg"), "rb") as f:
            ext = f.read()
        self.assertEqual(ext.count(b"\n"), ext.count(b"\r\n"))
        self.assertIn(b"\r\n[Linux]\r\nhermod=yes\r\n", ext)
        status, _, err = self.cli("get", "--mime", "upsextcfg", "-o", "upsext.mime")
        self.assertEqual(status, 0, err)
        with open(os.path.join(self.client_dir, "upsext.mime"), "rb") as f:
            # The file as it lies there, in whichever line ends.
            self.assertEqual(f.read().replace(b"\r\n", b"\n"), ext.replace(b"\r\n", b"\n"))
        line = b"Sender=" + sender.encode("shift_jis") + b"\r\n"
        k = keys_of(before)
        if "MailFromAddr" in k:
            old = b"\r\n[sendox]\r\nSender=" + k["MailFromAddr"].encode("shift_jis") + b"\r\n"
            self.assertIn(old, ext)
            sent = ext.replace(old, b"\r\n[sendox]\r\n" + line)
        else:
            # No mail setting is made yet: the topic comes with the sender.
            self.assertNotIn(b"[sendox]", ext)
            sent = ext + b"\r\n[sendox]\r\n" + line
        with open(os.path.join(self.client_dir, "upsext.cfg"), "wb") as f:
            f.write(sent)
        status, _, err = self.cli("put", *options, "upsextcfg", "upsext.cfg")
        self.assertEqual(status, 0, err)
        self.assertEqual(self.cfg_text(), rewrite(before, {"MailFromAddr": sender, "MailEnableFlag": "no"}))

    # ---- 4. pelconf opens the result -----------------------------------------------------

    def open_in_pelconf(self, expected):
        t = self.term
        rerun(t, "pelconf", UTF8_ENV)
        t.wait_text("Set UPS values", "Save Configuration & Exit")
        t.keys("Enter")
        t.wait_text("Location            : " + CHANGES[0][2], "UPS modelname       : " + MODEL)
        t.keys("Escape")
        t.wait_text("Save Configuration & Exit")
        tp.PelconfCases.save_from_menu(self, t)
        self.assertEqual(t.wait_exit(), 0)
        self.assertEqual(self.cfg(), expected)
        self.assertFalse(os.path.exists(self.path("ups.cfg.utf")))

        # The EUC build can't be read in this terminal; it opens the file and saves it unchanged.
        rerun(t, "pelconf-euc", EUC_ENV)
        t.wait_text("Set UPS values", "Save Configuration & Exit")
        tp.PelconfCases.save_from_menu(self, t)
        self.assertEqual(t.wait_exit(), 0)
        self.assertEqual(self.cfg(), expected)

    def test_configure_serve_and_change_the_configuration(self):
        self.term = tp.PelconfTerminal("pelconf", UTF8_ENV, ("-japanese",))
        close_term = once(self.term.close)
        self.addCleanup(close_term)
        text = self.create_configuration()

        self.rig = SystemRig(self.term.dir)
        close_rig = once(self.rig.close)
        self.addCleanup(close_rig)
        self.client_dir = self.path("client")
        os.mkdir(self.client_dir)
        self.check_start()
        self.rig.start_daemon()
        self.check_ups_data()

        for options, key, value in CHANGES:
            self.change_through_the_windows_form(options, key, value)
            text = after_round_trip(text, key, value)
        for options, sender in SENDERS:
            self.change_mail_sender(options, sender)
            text = rewrite(text, {"MailFromAddr": sender, "MailEnableFlag": "no"})
        self.assertEqual(self.cfg_text(), text)

        self.open_in_pelconf(self.cfg())

        # 5. The end: daemons by pid, the segment by id.
        pids = [self.rig.daemon_pid, self.rig.sim.pid]
        key, shmid = self.rig.key, self.rig.seg.id
        close_rig()
        close_term()
        self.assertFalse([p for p in pids if h.pid_alive(p)])
        self.assertFalse(h.segment_exists(key, shmid))


if __name__ == "__main__":
    unittest.main(verbosity=2)
