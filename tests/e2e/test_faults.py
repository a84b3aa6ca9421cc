"""Faults end to end: pelmak-sim dying or refusing mid-request, clients that
vanish mid-request, mid-transfer and mid-send, a full disk during a send,
SIGTERM while transfers run, and a burst of connections dropped at once.
Each test asserts that nothing is lost (ups.cfg as it was, no file left
behind, the status word free) and that the daemon keeps serving. The limits
are the shortened ones of the testing aids (request deadline 2 s, handshake
waits as each test sets them)."""

import base64
import email.message
import email.policy
import glob
import os
import resource
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pelharness as h  # noqa: E402

SOURCE = os.environ.get("PEL_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
FIXTURES = os.path.join(SOURCE, "tests", "netd", "fixtures", "cfgtrans")
HANDSHAKE_WAIT_ENV = "PEL_TEST_HANDSHAKE_WAIT_MS"
FAILED = h.error_reply(4)
VALUE_REPLY_HEAD = "1|0|0|"


def fixture(name):
    with open(os.path.join(FIXTURES, name), "rb") as f:
        return f.read()


def request(c, command, *params):
    return c.request("UNIXCLIENT 1 %s %s" % (command, " ".join("[%s]" % p for p in params)))


def mime_body(data, name="upload.dat"):
    """A MIME attachment with a Base64 body, as clients send one."""
    msg = email.message.Message(policy=email.policy.compat32)
    msg["MIME-Version"] = "1.0"
    msg["Content-Type"] = 'application/octet-stream; name="%s"' % name
    msg["Content-Transfer-Encoding"] = "base64"
    msg.set_payload(base64.encodebytes(data).decode("ascii"))
    return msg.as_bytes(policy=email.policy.compat32.clone(linesep="\r\n"))


def temp_files_holding(marker):
    """pelnet's temporary files (in the system's temporary directory) that
    hold marker."""
    found = []
    for path in glob.glob(os.path.join(tempfile.gettempdir(), "pelnet*")):
        try:
            with open(path, "rb") as f:
                if marker in f.read():
                    found.append(path)
        except OSError:
            pass
    return found


class FaultRig(h.Rig):
    """A rig with helpers for the checks every fault test ends with."""

    def content(self, name):
        with open(os.path.join(self.dir, name), "rb") as f:
            return f.read()

    def put(self, name, data):
        with open(os.path.join(self.dir, name), "wb") as f:
            f.write(data)

    def stray_files(self):
        """Files in the directory that no transfer should leave behind."""
        return sorted(n for n in os.listdir(self.dir)
                      if n.startswith(".") or n.endswith("_new") or n.startswith("nettmp"))

    def assert_serving(self, test):
        """The daemon answers a new client with pelmak's own value, its
        children end, the slots and the status word are free."""
        c = self.client()
        reply = c.request("WINCLIENT 9 UPS_GET_VALUE [BATTVOLT_VALUE]")
        test.assertRegex(reply, r"^1\|0\|0\|0\|27\.\d{6}\|$")
        c.close()
        self.clients.remove(c)
        test.assertTrue(h.wait_for(lambda: h.children_of(self.daemon_pid) == [], timeout=10),
                        h.children_of(self.daemon_pid))
        test.assertEqual(self.seg.slots(), [0] * 10)
        test.assertEqual(self.seg.i32(h.OFF_STATUS), 1)

    def restart_sim(self, args=()):
        """A new pelmak-sim on the same start number and key."""
        log = open(os.path.join(self.dir, "sim2.out"), "wb")
        proc = subprocess.Popen([h.SIM, "-n", str(self.startno)] + list(args), cwd=self.dir,
                                env=self.env, stdout=log, stderr=subprocess.STDOUT)
        log.close()
        self.procs.append(proc)

        def ready():
            with open(os.path.join(self.dir, "sim2.out"), "rb") as f:
                return b"ready" in f.read()
        if not h.wait_for(lambda: proc.poll() is not None or ready()) or proc.poll() is not None:
            raise RuntimeError("pelmak-sim did not start again")
        self.sim = proc
        self.seg.close()
        self.seg = h.Segment(self.key)
        return proc


class PelmakFaults(unittest.TestCase):

    def rig(self, sim_args, wait_ms):
        rig = FaultRig(sim_args=sim_args, files={"ups.cfg": fixture("ups.cfg")})
        self.addCleanup(rig.close)
        rig.start_debug({HANDSHAKE_WAIT_ENV: str(wait_ms)})
        return rig

    def test_pelmak_killed_mid_request_then_restarted(self):
        rig = self.rig(["--slow", "5000"], wait_ms=1500)
        c = rig.client()
        c.send_raw(b"WINCLIENT 1 UPS_GET_VALUE [TEMPERATURE_VALUE]\0")
        self.assertTrue(h.wait_for(lambda: rig.seg.i32(h.OFF_STATUS) == 3))
        rig.sim.kill()
        rig.sim.wait()
        t0 = time.monotonic()
        self.assertEqual(c.read_reply(), FAILED)
        self.assertLess(time.monotonic() - t0, 1.5 + 2.0)  # the wait limit and some slack
        self.assertEqual(rig.seg.i32(h.OFF_STATUS), 1)
        # Without pelmak a request fails at once, on the same connection.
        t0 = time.monotonic()
        self.assertEqual(c.request("WINCLIENT 1 UPS_BUZZER [OFF]"), FAILED)
        self.assertLess(time.monotonic() - t0, 1.0)

        rig.restart_sim()
        # pelnet was not restarted: it registers in the new segment by itself,
        # and new and old connections are served again.
        self.assertTrue(h.wait_for(lambda: rig.seg.i32(h.OFF_PELNET_PID) == rig.daemon_pid, timeout=5))
        self.assertRegex(c.request("WINCLIENT 1 UPS_GET_VALUE [BATTVOLT_VALUE]"),
                         r"^1\|0\|0\|0\|27\.\d{6}\|$")
        c.close()
        rig.clients.remove(c)
        rig.assert_serving(self)
        self.assertEqual(rig.seg.i32(h.OFF_PELNET_PID), rig.daemon_pid)
        self.assertEqual(rig.seg.u16(h.OFF_PORT), rig.port)

    def test_status_13_mid_request_fails_at_once_and_stays(self):
        rig = self.rig(["--slow", "3000"], wait_ms=20000)
        c = rig.client()
        c.send_raw(b"WINCLIENT 1 UPS_INVERTER [ON]\0")
        self.assertTrue(h.wait_for(lambda: rig.seg.i32(h.OFF_STATUS) not in (0, 1)))
        t0 = time.monotonic()
        rig.seg.set_i32(h.OFF_STATUS, 13)
        self.assertEqual(c.read_reply(), FAILED)
        self.assertLess(time.monotonic() - t0, 2.0)  # far below the 20 s wait
        # pelmak-sim answers later and finds 13: it stays, and so does pelnet.
        time.sleep(3.2)
        self.assertEqual(rig.seg.i32(h.OFF_STATUS), 13)
        self.assertEqual(c.request("WINCLIENT 1 UPS_GET_VALUE [BATTVOLT_VALUE]"), FAILED)
        self.assertEqual(rig.seg.i32(h.OFF_STATUS), 13)
        # Once pelmak serves again, so does pelnet.
        rig.seg.set_i32(h.OFF_STATUS, 1)
        self.assertRegex(c.request("WINCLIENT 1 UPS_GET_VALUE [BATTVOLT_VALUE]"),
                         r"^1\|0\|0\|0\|27\.\d{6}\|$")
        c.close()
        rig.clients.remove(c)
        rig.assert_serving(self)


class VanishingClients(unittest.TestCase):

    def setUp(self):
        self.rig = FaultRig(sim_args=["--slow", "600"],
                            files={"ups.cfg": fixture("ups.cfg"), "upstyp.ups": b"[Models]\n" + b"M=x\n" * 2000})
        self.rig.start_debug({HANDSHAKE_WAIT_ENV: "5000"})
        self.cfg = self.rig.content("ups.cfg")
        self.marker = b"VANISH-%d" % os.getpid()

    def tearDown(self):
        self.rig.close()

    def check_nothing_lost(self):
        self.assertEqual(self.rig.content("ups.cfg"), self.cfg)
        self.assertEqual(self.rig.stray_files(), [])
        self.assertEqual(temp_files_holding(self.marker), [])
        self.assertNotIn("SIGHUP", self.rig.sim_output())
        self.rig.assert_serving(self)

    def test_client_vanishes_mid_request(self):
        c = self.rig.client()
        c.send_raw(b"WINCLIENT 1 LOGON\0WINCLIENT 1 UPS_GET_VALUE [TEMPERATURE_VALUE]\0")
        self.assertTrue(h.wait_for(lambda: self.rig.seg.i32(h.OFF_STATUS) == 3))
        c.close()
        # The late reply goes nowhere; the next client gets its own answer.
        self.check_nothing_lost()
        self.assertIn("value_id=2054", self.rig.sim_output())

    def test_client_vanishes_mid_read(self):
        for command in ("READ_NETFILE", "READ_MIME_NETFILE"):
            with self.subTest(command=command):
                c = self.rig.client()
                hdr = request(c, command, "COPY_UPSTYPFILE")
                self.assertTrue(hdr.startswith("1|0|0|upstyp.ups|"), hdr)
                self.assertTrue(request(c, command, "READ_NETFILE_CHUNK").startswith("1|0|0|"))
                c.close()
                self.rig.clients.remove(c)
                self.check_nothing_lost()
        out = self.rig.sim_output()
        self.assertEqual(out.count("FUNC_STAT_FILECOPY_BEGIN"), out.count("FUNC_STAT_FILECOPY_END"))

    def test_client_vanishes_mid_send_of_upsnet_cfg(self):
        body = fixture("upsnet_client.cfg") + b"; " + self.marker + b"\r\n"
        for command in ("SEND_NETFILE", "SEND_MIME_NETFILE"):
            for cut in (0, 1, len(body) // 2, len(body) - 1):
                with self.subTest(command=command, sent=cut):
                    c = self.rig.client()
                    hdr = request(c, command, "COPY_UPSCFGFILE", "", str(len(body)))
                    self.assertTrue(hdr.startswith("1|0|0|upsnet.cfg|"), hdr)
                    for i in range(0, cut, 300):
                        part = body[i:min(i + 300, cut)].decode("latin-1")
                        self.assertEqual(request(c, command, "SEND_NETFILE_CHUNK", part), h.PLAIN_SUCCESS)
                    c.close()
                    self.rig.clients.remove(c)
                    self.check_nothing_lost()
                    self.assertFalse(os.path.exists(os.path.join(self.rig.dir, "upsnet.cfg")))


class FullDisk(unittest.TestCase):
    """A file size limit on pelnet stands in for a full disk: every write
    beyond it fails (EFBIG) as on a full file system."""

    def start_limited(self, rig, limit):
        port = h.free_port()

        def limit_files():
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
        with open(os.path.join(rig.dir, "pelnet-limited.out"), "wb") as out:
            r = subprocess.run([h.PELNET, "-n", str(rig.startno), "-p", str(port)], cwd=rig.dir,
                               env=dict(rig.env, **{HANDSHAKE_WAIT_ENV: "3000"}), stdout=out,
                               stderr=subprocess.STDOUT, preexec_fn=limit_files, timeout=30)
        self.assertEqual(r.returncode, 0)
        rig.daemon_pid = h.wait_for(lambda: rig.seg.i32(h.OFF_PELNET_PID))
        rig.port = port
        self.assertTrue(h.wait_for(lambda: rig._connectable(port)))

    def test_send_on_a_full_disk_leaves_ups_cfg_alone(self):
        cfg = fixture("ups.cfg") + b"".join(b"# padding line %04d of the configuration\n" % i
                                            for i in range(60))
        big = fixture("upsnet_client.cfg") + b"".join(b"; comment %04d that makes the file large\r\n" % i
                                                      for i in range(200))
        # The received file does not fit. (The rewritten ups.cfg is made from
        # the received file and is never larger than it.)
        cases = [(command, mime_body(big) if "MIME" in command else big)
                 for command in ("SEND_NETFILE", "SEND_MIME_NETFILE")]
        limit = 4096
        self.assertGreater(len(big), limit)
        for command, body in cases:
            with self.subTest(command=command):
                rig = FaultRig(files={"ups.cfg": cfg})
                try:
                    self.start_limited(rig, limit)
                    c = rig.client()
                    replies = [request(c, command, "COPY_UPSCFGFILE", "", str(len(body)))]
                    self.assertTrue(replies[0].startswith("1|0|0|upsnet.cfg|"), replies)
                    for i in range(0, len(body), 400):
                        replies.append(request(c, command, "SEND_NETFILE_CHUNK",
                                               body[i:i + 400].decode("latin-1")))
                        if replies[-1] != h.PLAIN_SUCCESS:
                            break
                    # The failure is reported, not passed off as success.
                    self.assertEqual(replies[-1], FAILED, replies)
                    self.assertEqual(rig.content("ups.cfg"), cfg)
                    self.assertEqual(rig.stray_files(), [])
                    self.assertTrue(h.pid_alive(rig.daemon_pid))
                    c.close()
                    rig.clients.remove(c)
                    rig.assert_serving(self)
                finally:
                    rig.close()


class EndingWhileBusy(unittest.TestCase):

    def test_sigterm_while_transfers_run(self):
        rig = FaultRig(files={"ups.cfg": fixture("ups.cfg"), "upstyp.ups": b"[Models]\n" + b"M=y\n" * 3000})
        self.addCleanup(rig.close)
        rig.start_debug()
        cfg = rig.content("ups.cfg")
        marker = b"ENDING-%d" % os.getpid()
        readers, senders = [], []
        for command in ("READ_NETFILE", "READ_MIME_NETFILE"):
            c = rig.client()
            self.assertTrue(request(c, command, "COPY_UPSTYPFILE").startswith("1|"))
            self.assertTrue(request(c, command, "READ_NETFILE_CHUNK").startswith("1|"))
            readers.append(c)
        for command in ("SEND_NETFILE", "SEND_MIME_NETFILE"):
            c = rig.client()
            self.assertTrue(request(c, command, "COPY_UPSCFGFILE", "", "5000").startswith("1|"))
            self.assertEqual(request(c, command, "SEND_NETFILE_CHUNK", "; " + marker.decode()), h.PLAIN_SUCCESS)
            senders.append(c)
        logged_on = rig.client()
        self.assertEqual(logged_on.request("WINCLIENT 1 LOGON"), h.PLAIN_SUCCESS)
        children = h.children_of(rig.daemon_pid)
        self.assertEqual(len(children), 5)

        self.assertEqual(rig.stop_pelnet(signal.SIGTERM), 0)
        for c in readers + senders + [logged_on]:
            self.assertTrue(c.closed_by_peer())
        self.assertTrue(h.wait_for(lambda: not any(h.pid_alive(p) for p in children)))
        self.assertEqual(rig.seg.slots(), [0] * 10)
        self.assertEqual(rig.seg.i32(h.OFF_PELNET_PID), 0)
        self.assertEqual(rig.seg.i32(h.OFF_STATUS), 1)
        self.assertEqual(rig.content("ups.cfg"), cfg)
        self.assertEqual(rig.stray_files(), [])
        self.assertEqual(temp_files_holding(marker), [])


class ConnectionBurst(unittest.TestCase):

    def test_500_connections_opened_and_dropped_at_once(self):
        rig = FaultRig()
        self.addCleanup(rig.close)
        rig.start_debug()
        socks = []
        try:
            for i in range(500):
                s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                s.setblocking(False)
                s.connect_ex(("127.0.0.1", rig.port))
                socks.append(s)
            # Some of them have begun a request, some have logged on.
            time.sleep(0.3)
            for i, s in enumerate(socks):
                try:
                    if i % 3 == 1:
                        s.send(b"WINCLIENT 1 LOG")
                    elif i % 3 == 2:
                        s.send(b"WINCLIENT 1 LOGON\0")
                except OSError:
                    pass
        finally:
            for s in socks:
                s.close()
        self.assertTrue(h.pid_alive(rig.daemon_pid))
        self.assertTrue(h.wait_for(lambda: h.children_of(rig.daemon_pid, zombies=True) == [], timeout=20),
                        h.children_of(rig.daemon_pid, zombies=True))
        self.assertEqual(rig.seg.slots(), [0] * 10)
        rig.assert_serving(self)
        # Ten can still log on at once.
        ten = [rig.client() for _ in range(10)]
        for i, c in enumerate(ten):
            self.assertEqual(c.request("WINCLIENT %d LOGON" % i), h.PLAIN_SUCCESS)
        self.assertNotIn(0, rig.seg.slots())


if __name__ == "__main__":
    unittest.main()
