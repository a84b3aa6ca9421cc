"""UPS data and control commands end to end: pelnet on a real port, pelmak-sim
on the other side of a real shared segment. Each request is checked twice:
the reply the client gets and the requests pelmak-sim logged for it (request
code, value id, command, arguments, request line)."""

import os
import re
import signal
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pelharness as h  # noqa: E402

PELCLI = os.path.join(h.BIN, "pelcli")
HANDSHAKE_WAIT_ENV = "PEL_TEST_HANDSHAKE_WAIT_MS"

LOG_LINE = re.compile(r'pelmak-sim: request (\d+) \S+ value_id=(-?\d+) command=(-?\d+) '
                      r'arg1=(-?\d+) arg2=(-?\d+) line="(.*)" (?:answered|ignored), flag (\d)')

PLAIN = h.PLAIN_SUCCESS
FLOAT = r"-?\d+\.\d{6}"

# Texts pelmak-sim keeps in its segment (EUC-JP there, Shift-JIS on the wire).
SERVER_ROOM = "サーバ室 2F".encode("shift_jis").decode("latin-1")
NORMAL_OPERATION = "正常運転中".encode("shift_jis").decode("latin-1")
INFO_TAIL = ("|FW 2.31|0|1|1|1|PRO-1000 1000VA|" + SERVER_ROOM +
             "|1|1|1|1|80|120|0|50|2024.04.01|")


def sim_requests(rig):
    """Requests pelmak-sim has logged: dicts of code, value_id, command,
    arg1, arg2, line, flag."""
    out = []
    for m in LOG_LINE.finditer(rig.sim_output()):
        code, vid, cmd, a1, a2, line, flag = m.groups()
        out.append(dict(code=int(code), value_id=int(vid), command=int(cmd), arg1=int(a1),
                        arg2=int(a2), line=line, flag=int(flag)))
    return out


OFF_INFO_A = 100
OFF_INFO_C = 1188


def info_with_odd_fields(test, rig, client, head):
    """UPS_GET_INFO while info text A is EUC-JP and info text C holds a
    Shift-JIS character (which no EUC-JP conversion accepts): A arrives
    converted, C as it was."""
    a, c = rig.seg.text(OFF_INFO_A, 144), rig.seg.text(OFF_INFO_C, 276)
    rig.seg.set_text(OFF_INFO_A, b"\xa4\xa2 UPS")
    rig.seg.set_text(OFF_INFO_C, b"\x82\xa0 kept")
    try:
        reply = client.request("WINCLIENT 1 UPS_GET_INFO")
    finally:
        rig.seg.set_text(OFF_INFO_A, a)
        rig.seg.set_text(OFF_INFO_C, c)
    test.assertEqual(reply, head + "|FW 2.31|0|1|1|1|\x82\xa0 UPS|\x82\xa0 kept|"
                                  "1|1|1|1|80|120|0|50|2024.04.01|")


def start(rig, wait_ms=None):
    extra = {HANDSHAKE_WAIT_ENV: str(wait_ms)} if wait_ms else None
    rig.start_debug(extra)
    return rig.client()


class Commands(unittest.TestCase):
    """The table of commands against a responsive pelmak-sim."""

    @classmethod
    def setUpClass(cls):
        cls.rig = h.Rig(files={"messages.dat": b"[CUSTOM]\nVersion=3.2.1\n"})
        cls.client = start(cls.rig)

    @classmethod
    def tearDownClass(cls):
        cls.rig.close()

    # (name, request, reply pattern, [(code, {field: value})] of the requests sent)
    CASES = [
        ("value battvolt: id 2053, result code always 0",
         "UNIXCLIENT 1 UPS_GET_VALUE [BATTVOLT_VALUE]", r"1\|0\|0\|0\|27\.\d{6}\|",
         [(3, dict(value_id=2053))]),
        ("value temperature: id 2054", "WINCLIENT 1 UPS_GET_VALUE [TEMPERATURE_VALUE]",
         r"1\|0\|0\|0\|3\d\.\d{6}\|", [(3, dict(value_id=2054))]),
        ("value of another known word: id 0", "WINCLIENT 1 UPS_GET_VALUE [SELF_TEST]",
         r"1\|0\|0\|0\|0\.000000\|", [(3, dict(value_id=0))]),
        ("value of an unknown word", "WINCLIENT 1 UPS_GET_VALUE [battvolt]", r"0\|3\|0\|0\|0\.000000\|",
         []),
        ("raw request: pelmak's result code", "WINCLIENT 1 UPS_RAW_REQUEST [2053]",
         r"1\|0\|0\|1\|27\.\d{6}\|", [(3, dict(value_id=2053))]),
        ("raw request of a per-phase id", "WINCLIENT 1 UPS_RAW_REQUEST [2065]",
         r"1\|0\|0\|3\|\d+\.\d{6}\|", [(3, dict(value_id=2065))]),
        ("raw command", "WINCLIENT 1 UPS_RAW_COMMAND [12] [34]", re.escape(PLAIN),
         [(6, dict(command=12, arg1=34, arg2=0))]),
        ("test check", "WINCLIENT 1 UPS_RAW_TESTCHECK [2]", re.escape(PLAIN), [(10, dict(command=2))]),
        ("function info", "WINCLIENT 1 UPS_GETFUNCTIONINFO [7]", re.escape(PLAIN),
         [(9, dict(command=7, arg1=0, arg2=0))]),
        ("function info refused by pelmak", "WINCLIENT 1 UPS_GETFUNCTIONINFO [0]",
         r"0\|4\|0\|0\|0\.000000\|", [(9, dict(command=0))]),
        ("test result: detail 2 cut to 16 bits", "WINCLIENT 1 UPS_GET_TESTRESULT [BATTERY_TEST]",
         r"1\|0\|0\|1\|2\|42\|", [(8, dict(command=2))]),
        ("test result of an unknown word", "WINCLIENT 1 UPS_GET_TESTRESULT [2]",
         r"0\|3\|0\|0\|0\.000000\|", []),
        ("full test", "WINCLIENT 1 UPS_TEST [FULL_TEST]", re.escape(PLAIN), [(7, dict(command=3))]),
        ("cancel test", "WINCLIENT 1 UPS_TEST [CANCEL_TEST]", re.escape(PLAIN),
         [(4, dict(command=260))]),
        ("test of an unknown word", "WINCLIENT 1 UPS_TEST [full_test]", r"0\|3\|0\|0\|0\.000000\|", []),
        ("buzzer off", "WINCLIENT 1 UPS_BUZZER [OFF]", re.escape(PLAIN), [(4, dict(command=264))]),
        ("buzzer on", "WINCLIENT 1 UPS_BUZZER [ON]", r"0\|3\|0\|0\|0\.000000\|", []),
        ("inverter on", "WINCLIENT 1 UPS_INVERTER [ON]", re.escape(PLAIN), [(5, dict(command=521))]),
        ("inverter off", "WINCLIENT 1 UPS_INVERTER [OFF]", re.escape(PLAIN), [(4, dict(command=267))]),
        ("inverter other word", "WINCLIENT 1 UPS_INVERTER [SELF_TEST]", r"0\|3\|0\|0\|0\.000000\|",
         []),
        ("shutdown", "WINCLIENT 1 UPS_SHUTDOWN [5]", re.escape(PLAIN),
         [(5, dict(command=517, arg1=5, arg2=0))]),
        ("restore", "WINCLIENT 1 UPS_RESTORE [7]", re.escape(PLAIN),
         [(5, dict(command=518, arg1=7, arg2=0))]),
        ("shutdown then restore", "WINCLIENT 1 UPS_SHUTDOWNRESTORE [5] [10]", re.escape(PLAIN),
         [(5, dict(command=517, arg1=5)), (5, dict(command=518, arg1=10))]),
        ("shutdown with ups: default and schedule",
         "WINCLIENT 1 SHUTDOWN_WITH_UPS [default] [schedule]", re.escape(PLAIN),
         [(5, dict(command=901, arg1=123458, arg2=123456))]),
        ("shutdown with ups: minutes as seconds", "WINCLIENT 1 SHUTDOWN_WITH_UPS [5] [10]",
         re.escape(PLAIN), [(5, dict(command=901, arg1=300, arg2=600))]),
        ("shutdown with ups: zero and negative", "WINCLIENT 1 SHUTDOWN_WITH_UPS [0] [-1]",
         re.escape(PLAIN), [(5, dict(command=901, arg1=123458, arg2=123457))]),
        ("exe command: the whole line, the answer unchanged",
         "WINCLIENT 4711 UPS_EXE_COMMAND [2000] [3 1]", re.escape("1|0|0|2000|3 1|"),
         [(15, dict(line="WINCLIENT 4711 UPS_EXE_COMMAND [2000] [3 1]"))]),
        ("ext value", "UNIXCLIENT 2 UPS_GET_EXTVALUE [battvolt]", re.escape("1|0|0|battvolt|27.3|"),
         [(16, dict(line="UNIXCLIENT 2 UPS_GET_EXTVALUE [battvolt]"))]),
        ("ext value refused by pelmak", "UNIXCLIENT 2 UPS_GET_EXTVALUE [nothing]",
         r"0\|4\|0\|0\|0\.000000\|", [(16, dict(line="UNIXCLIENT 2 UPS_GET_EXTVALUE [nothing]"))]),
        ("info: converted to Shift-JIS", "WINCLIENT 1 UPS_GET_INFO",
         re.escape("1|0|0|41|PRO-1000" + INFO_TAIL), [(14, dict(command=203))]),
        ("vital data: from the segment, converted", "WINCLIENT 1 UPS_GET_VITALDATA",
         r"1\|0\|0\|(?:[\d.]+\|){8}" + re.escape(NORMAL_OPERATION) + r"\|\d{4}/\d\d/\d\d [\d:]{8}\|",
         []),
        ("string 9: pelmak version", "WINCLIENT 1 UPS_GET_STRING [9]", re.escape("1|0|0|5.4.0.12|"),
         []),
        ("string 10: catalogue version", "WINCLIENT 1 UPS_GET_STRING [10]",
         re.escape("1|0|0|3.2.1|"), []),
        ("string 11: installation text", "WINCLIENT 1 UPS_GET_STRING [11]",
         re.escape("1|0|0|pelnet 1.0.0 for Linux|"), []),
        ("string of another item", "WINCLIENT 1 UPS_GET_STRING [12]", r"0\|3\|0\|0\|0\.000000\|", []),
        ("string of a word", "WINCLIENT 1 UPS_GET_STRING [SELF_TEST]", r"0\|3\|0\|0\|0\.000000\|",
         []),
    ]

    def test_requests_and_replies(self):
        for name, request, reply, sent in self.CASES:
            with self.subTest(name):
                before = len(sim_requests(self.rig))
                got = self.client.request(request)
                self.assertIsNotNone(got)
                self.assertRegex(got, "^" + reply + "$")
                logged = sim_requests(self.rig)[before:]
                self.assertEqual(len(logged), len(sent), logged)
                for (code, fields), entry in zip(sent, logged):
                    self.assertEqual(entry["code"], code, entry)
                    for k, v in fields.items():
                        self.assertEqual(entry[k], v, entry)
        self.assertEqual(self.rig.seg.i32(h.OFF_STATUS), 1)

    def test_info_converts_field_by_field(self):
        info_with_odd_fields(self, self.rig, self.client, "1|0|0|41|PRO-1000")

    def test_trace_lines_of_a_request(self):
        before = len(self.rig.pelnet_output())
        self.client.request("WINCLIENT 1 UPS_INVERTER [OFF]")
        self.client.request("WINCLIENT 1 UPS_GET_VALUE [BATTVOLT_VALUE]")
        self.client.request("WINCLIENT 1 UPS_EXE_COMMAND [x]")
        out = self.rig.pelnet_output()[before:]
        for line in ("]process_client_command: UPS_INVERTER\n", "]RemoteCommand(1): ud->Status = 1\n",
                     "]RemoteUpsRequest\n", "]RemoteUpsRequest(1): set FUNC_STAT_OK\n",
                     "]process_client_command: UPS_EXECOMMAND\n",
                     "]RemoteExtFunc\n\tWINCLIENT 1 UPS_EXE_COMMAND [x]\n",
                     "]RemoteExtFunc: retbuf = 1|0|0|x|\n", "]RemoteExtFunc(1): ud->Status = 1\n"):
            self.assertIn(line, out)


class WithoutUps(unittest.TestCase):
    """pelmak runs but has no connection to the UPS."""

    @classmethod
    def setUpClass(cls):
        cls.rig = h.Rig(sim_args=["--no-ups"])
        cls.client = start(cls.rig)

    @classmethod
    def tearDownClass(cls):
        cls.rig.close()

    def test_replies(self):
        cases = [
            ("vital data: no connection", "WINCLIENT 1 UPS_GET_VITALDATA", "0|5|0|0|0.000000|", 0),
            ("shutdown with ups: no connection", "WINCLIENT 1 SHUTDOWN_WITH_UPS [1] [1]",
             "0|5|0|0|0.000000|", 0),
            ("info: fallback text, no request", "WINCLIENT 1 UPS_GET_INFO",
             "1|0|0|41|???" + INFO_TAIL, 0),
            ("failed shutdown sends no restore", "WINCLIENT 1 UPS_SHUTDOWNRESTORE [5] [10]",
             "0|4|0|0|0.000000|", 1),
        ]
        for name, request, reply, requests in cases:
            with self.subTest(name):
                before = len(sim_requests(self.rig))
                self.assertEqual(self.client.request(request), reply)
                logged = sim_requests(self.rig)[before:]
                self.assertEqual(len(logged), requests, logged)
        self.assertEqual(self.rig.seg.i32(h.OFF_STATUS), 1)

    def test_string_without_catalogue_is_code_4_without_error_line(self):
        # This rig has no messages.dat: no text is obtained, but no request failed.
        before = len(self.rig.pelnet_output())
        self.assertEqual(self.client.request("WINCLIENT 1 UPS_GET_STRING [10]"), "0|4|0|0|0.000000|")
        out = self.rig.pelnet_output()[before:]
        self.assertIn("]process_client_command: UPS_GET_STRING\n", out)
        self.assertNotIn("COMMAND_FAILED_ERR", out)

    def test_fallback_info_converts_field_by_field(self):
        info_with_odd_fields(self, self.rig, self.client, "1|0|0|41|???")

    def test_failed_vital_data_is_not_cached(self):
        c = self.rig.client()  # a cache of its own
        self.assertEqual(c.request("WINCLIENT 1 UPS_GET_VITALDATA"), "0|5|0|0|0.000000|")
        self.rig.seg.set_i32(h.OFF_UPS_CONNECTED, 1)
        try:
            self.assertTrue(c.request("WINCLIENT 1 UPS_GET_VITALDATA").startswith("1|"))
        finally:
            self.rig.seg.set_i32(h.OFF_UPS_CONNECTED, 0)


class Failures(unittest.TestCase):
    """pelmak that refuses, never answers or is gone; short handshake waits."""

    def rig(self, *sim_args, wait_ms=400):
        rig = h.Rig(sim_args=list(sim_args))
        self.addCleanup(rig.close)
        return rig, start(rig, wait_ms)

    def test_not_available_fails_at_once_and_stays(self):
        rig, c = self.rig("--not-available", wait_ms=20000)
        t0 = time.monotonic()
        self.assertEqual(c.request("WINCLIENT 1 UPS_GET_VALUE [BATTVOLT_VALUE]"), "0|4|0|0|0.000000|")
        self.assertLess(time.monotonic() - t0, 10)  # far below the 20 s wait
        self.assertEqual(rig.seg.i32(h.OFF_STATUS), 13)
        self.assertEqual(sim_requests(rig), [])

    def test_unanswered_request_times_out_and_frees_the_status_word(self):
        rig, c = self.rig("--never-answer")
        self.assertEqual(c.request("WINCLIENT 1 UPS_SHUTDOWN [3]"), "0|4|0|0|0.000000|")
        self.assertEqual(rig.seg.i32(h.OFF_STATUS), 1)
        self.assertIn("]RemoteCommand(0): ud->Status = 1\n", rig.pelnet_output())

    def test_busy_pelmak_gives_up_without_writing(self):
        rig, c = self.rig()
        rig.seg.set_i32(h.OFF_STATUS, 99)  # a request code pelmak-sim does not know: never done
        rig.seg.set_i32(h.OFF_COMMAND, 4321)
        self.assertEqual(c.request("WINCLIENT 1 UPS_BUZZER [OFF]"), "0|4|0|0|0.000000|")
        self.assertEqual(rig.seg.i32(h.OFF_STATUS), 99)
        self.assertEqual(rig.seg.i32(h.OFF_COMMAND), 4321)
        rig.seg.set_i32(h.OFF_STATUS, 1)

    def test_pelmak_gone_fails_at_once(self):
        rig, c = self.rig(wait_ms=20000)
        rig.sim.kill()
        rig.sim.wait()
        t0 = time.monotonic()
        self.assertEqual(c.request("WINCLIENT 1 UPS_INVERTER [ON]"), "0|4|0|0|0.000000|")
        self.assertLess(time.monotonic() - t0, 10)
        self.assertEqual(rig.seg.i32(h.OFF_STATUS), 1)

    def test_wait_lines_at_most_once_a_second(self):
        rig, c = self.rig("--slow", "2500", wait_ms=20000)
        self.assertTrue(c.request("WINCLIENT 1 UPS_RAW_TESTCHECK [1]").startswith("1|"))
        waits = re.findall(r"\]RemoteUpsIsTestDone: wait\((\d+)\) for FUNC_STAT_COMMAND_READY\(10\)\n",
                           rig.pelnet_output())
        # One line for each whole second of waiting (1, 2, and 3 when the
        # answer is seen by the poll after the third second began), never two
        # for the same second.
        self.assertGreaterEqual(len(waits), 2)
        self.assertEqual(waits, [str(n) for n in range(1, len(waits) + 1)])
        self.assertLessEqual(len(waits), 4)


class Concurrency(unittest.TestCase):

    def test_ten_clients_get_their_own_answers(self):
        rig = h.Rig()
        self.addCleanup(rig.close)
        start(rig)
        clients = [rig.client() for _ in range(10)]
        # Each client asks for values whose result code tells the id, and
        # passes its own tokens through pelmak.
        ids = {2053: "1", 2054: "2", 2065: "3", 2066: "4"}
        errors = []
        counts = [0] * len(clients)

        def worker(n, c):
            k = 0
            end = time.monotonic() + 4
            try:
                while time.monotonic() < end:
                    vid = list(ids)[(n + k) % len(ids)]
                    reply = c.request("WINCLIENT %d UPS_RAW_REQUEST [%d]" % (n, vid))
                    if reply is None or reply.split("|")[:4] != ["1", "0", "0", ids[vid]]:
                        errors.append((n, vid, reply))
                    token = "c%d-%d" % (n, k)
                    reply = c.request("WINCLIENT %d UPS_EXE_COMMAND [%s] [%d]" % (n, token, k))
                    if reply != "1|0|0|%s|%d|" % (token, k):
                        errors.append((n, token, reply))
                    k += 1
            except OSError as e:
                errors.append((n, "socket", str(e)))
            counts[n] = 2 * k

        threads = [threading.Thread(target=worker, args=(n, c)) for n, c in enumerate(clients)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(60)
        self.assertEqual(errors, [])
        self.assertTrue(all(n > 10 for n in counts), counts)
        self.assertEqual(len(sim_requests(rig)), sum(counts))
        self.assertEqual(rig.seg.i32(h.OFF_STATUS), 1)

    def test_child_killed_mid_request_blocks_nobody(self):
        rig = h.Rig(sim_args=["--slow", "800"])
        self.addCleanup(rig.close)
        a = start(rig, 10000)
        a.send_raw(b"WINCLIENT 1 UPS_GET_VALUE [TEMPERATURE_VALUE]\0")
        self.assertTrue(h.wait_for(lambda: rig.seg.i32(h.OFF_STATUS) == 3))
        kids = h.children_of(rig.daemon_pid)
        self.assertEqual(len(kids), 1)
        os.kill(kids[0], signal.SIGKILL)  # holds the lock and the request
        b = rig.client()
        reply = b.request("WINCLIENT 2 UPS_GET_VALUE [BATTVOLT_VALUE]")
        self.assertRegex(reply, r"^1\|0\|0\|0\|27\.\d{6}\|$")
        self.assertEqual([r["value_id"] for r in sim_requests(rig)], [2054, 2053])
        self.assertTrue(h.wait_for(lambda: rig.seg.i32(h.OFF_STATUS) == 1))


class Pelcli(unittest.TestCase):
    """The command-line client against the same rig."""

    @classmethod
    def setUpClass(cls):
        cls.rig = h.Rig()
        start(cls.rig)

    @classmethod
    def tearDownClass(cls):
        cls.rig.close()

    def cli(self, *args):
        r = subprocess.run([PELCLI, "-p", str(self.rig.port)] + list(args), capture_output=True,
                           timeout=60)
        return r.returncode, r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace")

    def test_subcommands(self):
        cases = [
            (["info"], 0, r"^ 4  41\n 5  PRO-1000\n 6  FW 2\.31\n(.*\n)*12  サーバ室 2F\n(.*\n)*21  2024\.04\.01\n$"),
            (["vital"], 0, r"^ 4  [\d.]+\n(.*\n)*12  正常運転中\n13  \d{4}/"),
            (["value", "battvolt"], 0, r"^BATTVOLT_VALUE = 27\.\d{6} \(result code 0\)\n$"),
            (["value", "2054"], 0, r"^value 2054 = 3\d\.\d{6} \(result code 2\)\n$"),
            (["test", "start", "self"], 0, r"^SELF_TEST started\n$"),
            (["test", "result", "battery"], 0, r"^BATTERY_TEST: result 1, detail 1 2, detail 2 42\n$"),
            (["test", "done", "1"], 0, r"^test 1 finished\n$"),
            (["buzzer", "off"], 0, r"^buzzer silenced\n$"),
            (["inverter", "on"], 0, r"^inverter on"),
            (["shutdown", "5"], 0, r"^shutdown requested, delay 5\n$"),
            (["restore", "6"], 0, r"^restore requested, delay 6\n$"),
            (["shutdown-restore", "5", "10"], 0, r"^shutdown requested, delay 5, restore delay 10\n$"),
            (["string", "9"], 0, r"^5\.4\.0\.12\n$"),
            (["raw", "UNIXCLIENT 1 UPS_GET_STRING [11]"], 0, r"^1\|0\|0\|pelnet 1\.0\.0 for Linux\|\n$"),
            (["raw", "UNIXCLIENT 1 UPS_BUZZER [ON]"], 1, r"^0\|3\|0\|0\|0\.000000\|\n$"),
        ]
        for args, status, out in cases:
            with self.subTest(args=args):
                rc, stdout, stderr = self.cli(*args)
                self.assertEqual(rc, status, stderr)
                self.assertRegex(stdout, out)

    def test_error_replies_name_the_error(self):
        cases = [
            (["string", "10"], "COMMAND_FAILED_ERR"),   # no messages.dat here
            (["string", "12"], "INVALID_PARAM_ERR"),
            (["raw", "MASTER 1 LOGON"], "UNKNOWN_CLIENT_ERR"),
        ]
        for args, name in cases:
            with self.subTest(args=args):
                rc, _, stderr = self.cli(*args)
                self.assertEqual(rc, 1)
                self.assertIn(name, stderr)

    def test_usage_and_connection_errors(self):
        r = subprocess.run([PELCLI, "--help"], capture_output=True, text=True)
        self.assertEqual(r.returncode, 0)
        for word in ("info", "vital", "value", "test", "buzzer", "inverter", "shutdown", "restore",
                     "shutdown-restore", "raw", "--host", "--port"):
            self.assertIn(word, r.stdout)
        for args in (["nosuch"], ["buzzer", "on"], ["value"], ["-p", "0", "info"], []):
            with self.subTest(args=args):
                r = subprocess.run([PELCLI] + args, capture_output=True, text=True)
                self.assertEqual(r.returncode, 2, r.stderr)
        port = h.free_port()
        r = subprocess.run([PELCLI, "-p", str(port), "info"], capture_output=True, text=True)
        self.assertEqual(r.returncode, 3)
        self.assertIn("cannot connect", r.stderr)


if __name__ == "__main__":
    unittest.main()
