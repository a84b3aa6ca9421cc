"""pelnet end to end: the real daemon on a real port, pelmak-sim on the other
side of a real shared segment, clients over TCP on 127.0.0.1."""

import os
import random
import signal
import socket
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pelharness as h  # noqa: E402

USAGE = "\tpelnet:\tusage: [-n start-number] [-p port-number] [-v(erbose)]\n"


class CommandLine(unittest.TestCase):
    """Options, messages and exit statuses; no daemon is left running."""

    @classmethod
    def setUpClass(cls):
        cls.rig = h.Rig()

    @classmethod
    def tearDownClass(cls):
        cls.rig.close()

    def test_invalid_start_numbers_exit_1_before_anything(self):
        cases = [
            (["-n", "0"], "\tpelnet:\tnot a valid start-number: 0\n"),
            (["-n11"], "\tpelnet:\tnot a valid start-number: 11\n"),
            (["-v", "-n"], "\tpelnet:\tnot a valid start-number: 0\n"),
            (["-n", "abc", "-v"], "\tpelnet:\tnot a valid start-number: 0\n"),
        ]
        for args, out in cases:
            with self.subTest(args=args):
                self.assertEqual(self.rig.run_pelnet(*args), (1, out))

    def test_later_valid_start_number_replaces_invalid_one(self):
        n = str(self.rig.startno)
        status, out = self.rig.run_pelnet("-n", "0", "-n", n, "-v")
        self.assertEqual(status, 0)
        self.assertEqual(out, "\tpelnet:\tnot a valid start-number: 0\n"
                              "\tpelnet:\tnetwork daemon not running\n")

    def test_start_number_inline_or_as_next_argument(self):
        n = str(self.rig.startno)
        for args in (["-n" + n, "-v"], ["-n", n, "-v"], ["-v", "-n", n]):
            with self.subTest(args=args):
                self.assertEqual(self.rig.run_pelnet(*args),
                                 (0, "\tpelnet:\tnetwork daemon not running\n"))

    def test_usage_cases_exit_0_without_starting(self):
        n = str(self.rig.startno)
        cases = [
            ["-h"],
            ["-x"],
            ["-n", n, "-d", "stray"],      # stray argument: refused
            ["stray", "-n", n],
            ["-"],
        ]
        for args in cases:
            with self.subTest(args=args):
                status, out = self.rig.run_pelnet(*args)
                self.assertEqual(status, 0)
                self.assertIn(USAGE, out)
                self.assertNotIn("waiting for connection", out)
                self.assertEqual(self.rig.seg.i32(h.OFF_PELNET_PID), 0)

    def test_status_query_without_segment(self):
        other = dict(self.rig.env, PEL_TEST_SHM_KEY_BASE=str(self.rig.key_base + 0x100000))
        status, out = self.rig.run_pelnet("-n", "1", "-v", env=other)
        self.assertEqual(status, 1)
        self.assertEqual(out, "\tpelnet:\tshared memory error : error(2)\n")
        status, out = self.rig.run_pelnet("-n", "1", env=other)
        self.assertEqual(status, 1)
        self.assertEqual(out, "\tpelnet:\tups daemon not in progress : error(2)\n")

    def test_pelmak_pid_must_match_the_process_list(self):
        seg = self.rig.seg
        real = seg.i32(h.OFF_PELMAK_PID)
        n = str(self.rig.startno)
        # A pid of a process that is not pelmak (our own), and no pid at all.
        for fake in (os.getpid(), 0):
            with self.subTest(pid=fake):
                seg.set_i32(h.OFF_PELMAK_PID, fake)
                try:
                    self.assertEqual(self.rig.run_pelnet("-n", n, "-v"),
                                     (1, "\tpelnet:\tups daemon not in progress\n"))
                    self.assertEqual(self.rig.run_pelnet("-n", n),
                                     (1, "\tpelnet:\tups daemon not in progress\n"))
                finally:
                    seg.set_i32(h.OFF_PELMAK_PID, real)

    def test_own_process_is_never_taken_for_pelmak(self):
        # pelnet started under a name holding "pelmak", with its own pid
        # recorded as pelmak's: its own line of the process list must not count.
        seg = self.rig.seg
        real = seg.i32(h.OFF_PELMAK_PID)
        link = os.path.join(self.rig.dir, "pelmak-net")
        os.symlink(h.PELNET, link)
        import subprocess
        try:
            r = subprocess.run([link, "-n", str(self.rig.startno), "-v"], cwd=self.rig.dir,
                               env=self.rig.env, capture_output=True, timeout=30,
                               preexec_fn=lambda: seg.set_i32(h.OFF_PELMAK_PID, os.getpid()))
        finally:
            seg.set_i32(h.OFF_PELMAK_PID, real)
        self.assertEqual((r.returncode, r.stdout), (1, b"\tpelnet:\tups daemon not in progress\n"))

    def test_port_option_without_value_keeps_default_port(self):
        # -p as the last argument: usage line, and the start goes on with
        # port 5769 (which another program may hold: then the bind fails).
        env = dict(self.rig.env)
        proc_out = os.path.join(self.rig.dir, "p.out")
        with open(proc_out, "wb") as out:
            import subprocess
            p = subprocess.Popen([h.PELNET, "-n", str(self.rig.startno), "-d", "-p"],
                                 cwd=self.rig.dir, env=env, stdout=out, stderr=subprocess.STDOUT)
        try:
            def text():
                with open(proc_out, "rb") as f:
                    return f.read().decode("latin-1")
            h.wait_for(lambda: "Port 5769" in text() or "cannot bind socket" in text())
            self.assertIn(USAGE, text())
            self.assertTrue("waiting for connection on Port 5769..." in text()
                            or "cannot bind socket" in text(), text())
        finally:
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
            p.wait(timeout=20)
        self.assertEqual(self.rig.seg.i32(h.OFF_PELNET_PID), 0)


class DaemonLife(unittest.TestCase):
    """The background daemon: start, status query, SIGTERM."""

    def setUp(self):
        self.rig = h.Rig()

    def tearDown(self):
        self.rig.close()

    def test_background_daemon_runs_and_ends_on_sigterm(self):
        port, out = self.rig.start_daemon()
        self.assertEqual(out, "")
        n = str(self.rig.startno)
        pid = self.rig.daemon_pid
        self.assertEqual(self.rig.run_pelnet("-n", n, "-v"),
                         (0, "\tpelnet:\tnetwork daemon is running on pid %d\n"
                             "\tpelnet:\tPort Number: %d\n" % (pid, port)))
        self.assertEqual(self.rig.seg.u16(h.OFF_PORT), port)
        # Two logged-on clients and one that never logs on.
        a, b, idle = self.rig.client(), self.rig.client(), self.rig.client()
        self.assertEqual(a.request("WINCLIENT 1 LOGON"), h.PLAIN_SUCCESS)
        self.assertEqual(b.request("UNIXCLIENT 2 LOGON"), h.PLAIN_SUCCESS)
        self.assertEqual(idle.request("WINCLIENT 3 GET_SERVERNAME"), h.error_reply(1))
        children = [s for s in self.rig.seg.slots() if s]
        self.assertEqual(len(children), 2)

        self.rig.stop_pelnet(signal.SIGTERM)
        self.assertFalse(h.pid_alive(pid))
        for c in (a, b, idle):
            self.assertTrue(c.closed_by_peer())
        self.assertTrue(h.wait_for(lambda: not any(h.pid_alive(p) for p in children)))
        self.assertEqual(self.rig.seg.i32(h.OFF_PELNET_PID), 0)
        self.assertEqual(self.rig.seg.slots(), [0] * 10)
        self.assertEqual(self.rig.run_pelnet("-n", n, "-v"),
                         (0, "\tpelnet:\tnetwork daemon not running\n"))

    def test_status_query_after_the_daemon_was_killed_outright(self):
        # SIGKILL leaves the pid field set; the status query must not report
        # a daemon that no longer runs.
        self.rig.start_daemon()
        n = str(self.rig.startno)
        pid = self.rig.daemon_pid
        self.rig.stop_pelnet(signal.SIGKILL)
        self.assertEqual(self.rig.seg.i32(h.OFF_PELNET_PID), pid)
        self.assertEqual(self.rig.run_pelnet("-n", n, "-v"),
                         (0, "\tpelnet:\tnetwork daemon not running\n"))
        self.rig.seg.set_i32(h.OFF_PELNET_PID, 0)  # leave the segment as the next test expects

    def test_debug_mode_stays_in_front_and_ends_on_sigint(self):
        self.rig.start_debug()
        c = self.rig.client()
        self.assertEqual(c.request("WINCLIENT 1 LOGON"), h.PLAIN_SUCCESS)
        child = [s for s in self.rig.seg.slots() if s][0]
        status = self.rig.stop_pelnet(signal.SIGINT)
        self.assertEqual(status, 0)
        self.assertTrue(c.closed_by_peer())
        self.assertIn("[%d]exit on signal 2\n" % self.rig.daemon_pid, self.rig.pelnet_output())
        self.assertIn("[%d]exit on signal 3\n" % child, self.rig.pelnet_output())
        self.assertEqual(self.rig.seg.i32(h.OFF_PELNET_PID), 0)
        self.assertTrue(h.wait_for(lambda: self.rig.seg.slots() == [0] * 10))

    def test_ending_daemon_spares_another_program_in_a_slot(self):
        # A slot pid left from an earlier daemon's child, now another program's.
        import subprocess
        self.rig.start_debug()
        bystander = subprocess.Popen(["sleep", "60"])
        try:
            self.rig.seg.set_i32(h.OFF_SLOTS + 4 * 9, bystander.pid)
            c = self.rig.client()
            self.assertEqual(c.request("WINCLIENT 1 LOGON"), h.PLAIN_SUCCESS)
            child = self.rig.seg.slots()[0]
            self.assertEqual(self.rig.stop_pelnet(signal.SIGTERM), 0)
            self.assertIn("[%d]exit on signal 3\n" % child, self.rig.pelnet_output())
            self.assertIsNone(bystander.poll())
        finally:
            bystander.kill()
            bystander.wait()

    def test_port_in_use_ends_the_daemon_with_status_1(self):
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as busy:
            busy.bind(("0.0.0.0", 0))
            busy.listen(1)
            port = busy.getsockname()[1]
            status, out = self.rig.run_pelnet("-d", "-n", str(self.rig.startno), "-p", str(port))
        self.assertEqual(status, 1)
        self.assertIn("\tpelnet:\tcannot bind socket : error(98)\n", out)
        self.assertIn("]exit on signal -1\n", out)
        self.assertEqual(self.rig.seg.i32(h.OFF_PELNET_PID), 0)

    def test_child_killed_outright_frees_its_slot(self):
        self.rig.start_debug()
        c = self.rig.client()
        self.assertEqual(c.request("WINCLIENT 1 LOGON"), h.PLAIN_SUCCESS)
        child = [s for s in self.rig.seg.slots() if s][0]
        os.kill(child, signal.SIGKILL)
        self.assertTrue(h.wait_for(lambda: self.rig.seg.slots() == [0] * 10))


class Session(unittest.TestCase):
    """Requests and replies on one daemon (pelnet -d)."""

    @classmethod
    def setUpClass(cls):
        cls.rig = h.Rig()
        cls.rig.start_debug()

    @classmethod
    def tearDownClass(cls):
        cls.rig.close()

    def setUp(self):
        self.assertTrue(h.wait_for(lambda: self.rig.seg.slots() == [0] * 10))

    def tearDown(self):
        self.rig.close_clients()

    def test_logon_sent_in_three_segments_is_one_request(self):
        c = self.rig.client()
        c.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        for part in (b"WINCL", b"IENT 1 LO", b"GON\0"):
            c.send_raw(part)
            time.sleep(0.05)
        raw = b""
        while not raw.endswith(b"\0"):
            raw += c.sock.recv(100)
        self.assertEqual(raw, b"1|0|0|0|0.000000|\0")  # 18 bytes on the wire
        self.assertEqual(len(raw), 18)
        self.assertEqual(c.request("WINCLIENT 1 LOGOFF"), h.PLAIN_SUCCESS)
        c.close()

    def test_error_replies(self):
        c = self.rig.client()
        cases = [
            ("MASTER 1 LOGON", 2),
            ("SLAVE 1 LOGON", 2),
            ("winclient 1 LOGON", 2),
            ("", 2),
            ("UNIXCLIENT 1 ups_get_value [BATTVOLT_VALUE]", 1),
            ("WINCLIENT 1 GET_SERVERNAME", 1),
            ("WINCLIENT 1 GET_PROTOCOLVERSION", 1),
            ("WINCLIENT 1 RET_OKAY", 1),
            ("WINCLIENT 1 NO_SUCH_WORD", 1),
            ("WINCLIENT LOGON", 1),   # no client id: the command is not read
        ]
        for request, code in cases:
            with self.subTest(request=request):
                self.assertEqual(c.request(request), h.error_reply(code))
        # None of them took a slot.
        self.assertEqual(self.rig.seg.slots(), [0] * 10)
        c.close()

    def test_logoff_replies_then_closes_and_frees_the_slot(self):
        c = self.rig.client()
        self.assertEqual(c.request("WINCLIENT 1 LOGON"), h.PLAIN_SUCCESS)
        self.assertEqual(c.request("WINCLIENT 1 LOGON"), h.PLAIN_SUCCESS)  # keeps its slot
        taken = [s for s in self.rig.seg.slots() if s]
        self.assertEqual(len(taken), 1)
        self.assertEqual(c.request("WINCLIENT 1 LOGOFF"), h.PLAIN_SUCCESS)
        self.assertTrue(c.closed_by_peer())
        self.assertTrue(h.wait_for(lambda: not h.pid_alive(taken[0])))
        self.assertEqual(self.rig.seg.slots(), [0] * 10)

    def test_requests_in_one_send_are_answered_in_turn(self):
        c = self.rig.client()
        c.send_raw(b"WINCLIENT 1 LOGON\0WINCLIENT 1 GET_SERVERNAME\0MASTER 1 LOGON\0")
        self.assertEqual(c.read_reply(), h.PLAIN_SUCCESS)
        self.assertEqual(c.read_reply(), h.error_reply(1))
        self.assertEqual(c.read_reply(), h.error_reply(2))
        c.send_raw(b"WINCLIENT 1 LOGOFF\0WINCLIENT 1 LOGON\0")
        self.assertEqual(c.read_reply(), h.PLAIN_SUCCESS)
        self.assertTrue(c.closed_by_peer())  # the request after LOGOFF is not served

    def test_vital_data_reply_is_kept_per_connection(self):
        # pelmak-sim rewrites the vital data, time stamp included, every second.
        a = self.rig.client()
        start = time.monotonic()
        first = a.request("WINCLIENT 1 UPS_GET_VITALDATA")
        self.assertTrue(first.startswith("1|"), first)
        stamp = first.split("|")[-2].encode("latin-1")

        def segment_stamp():
            return self.rig.seg.text(h.OFF_VITAL_TEXT, 1036).split(b"|")[-2]
        self.assertTrue(h.wait_for(lambda: segment_stamp() != stamp, timeout=3))
        again = a.request("WINCLIENT 1 UPS_GET_VITALDATA")
        other = self.rig.client().request("WINCLIENT 1 UPS_GET_VITALDATA")
        if time.monotonic() - start >= 5:
            self.skipTest("the machine was too slow to stay within the cache time")
        self.assertEqual(again, first)  # from the connection's cache
        self.assertNotEqual(other, first)  # another connection has a cache of its own
        self.assertTrue(other.startswith("1|"), other)

    def test_request_size_limits(self):
        # 1,023 characters and the zero byte fill the buffer exactly: served.
        head = "WINCLIENT 1 GET_SERVERNAME ["
        c = self.rig.client()
        self.assertEqual(c.request(head + "x" * (1023 - len(head) - 1) + "]"), h.error_reply(1))
        # One more character, or no zero byte at all: refused and closed.
        for data in ((head + "x" * (1024 - len(head) - 1) + "]").encode() + b"\0",
                     b"WINCLIENT 1 LOGON " + b"y" * 5000):
            with self.subTest(length=len(data)):
                c = self.rig.client()
                c.send_raw(data)
                self.assertEqual(c.read_reply(), h.error_reply(3))
                self.assertTrue(c.closed_by_peer())
        self.assertIn("request longer than 1023 bytes", self.rig.pelnet_output())

    def test_peer_that_closes_mid_request_ends_its_child(self):
        before = set(h.children_of(self.rig.daemon_pid))
        c = self.rig.client()
        c.send_raw(b"WINCLIENT 1 LOG")
        child = h.wait_for(lambda: set(h.children_of(self.rig.daemon_pid)) - before)
        self.assertTrue(child)
        c.close()
        self.assertTrue(h.wait_for(lambda: not any(h.pid_alive(p) for p in child), timeout=3))

    def test_request_deadline_and_idle_connections(self):
        # The deadline is shortened to 2 s for the tests. An idle connection
        # outlives it; a begun request that stalls does not.
        idle = self.rig.client()
        stalled = self.rig.client()
        stalled.send_raw(b"WINCLIENT 1 LOGON")
        start = time.monotonic()
        self.assertTrue(stalled.closed_by_peer(timeout=10))
        self.assertGreater(time.monotonic() - start, 1.5)
        self.assertIn("net_read_message: recv() timeout!", self.rig.pelnet_output())
        time.sleep(0.5)
        self.assertEqual(idle.request("WINCLIENT 1 LOGON"), h.PLAIN_SUCCESS)
        self.assertEqual(idle.request("WINCLIENT 1 LOGOFF"), h.PLAIN_SUCCESS)

    def test_trace_lines_of_a_session(self):
        c = self.rig.client()
        c.request("WINCLIENT 7 LOGON")
        c.request("WINCLIENT 7 NONSENSE")
        c.request("WINCLIENT 7 LOGOFF")
        c.closed_by_peer()
        child = h.wait_for(lambda: [l for l in self.rig.pelnet_output().splitlines()
                                    if l.endswith("]do_communication: read WINCLIENT 7 LOGOFF")])
        pid = child[0][1:].split("]")[0]
        out = self.rig.pelnet_output()
        expected = [
            "[%s]run_server: do_communication with 127.0.0.1\n" % pid,
            "[%s]do_communication: read WINCLIENT 7 LOGON\n"
            "[%s]process_client_command: LOGON\n"
            "net_send_buffer: buffer = 1|0|0|0|0.000000|\n" % (pid, pid),
            "[%s]do_communication: read WINCLIENT 7 NONSENSE\n"
            "[%s]process_client_command: UNKNOWN_FUNCTION_ERR\n"
            "net_send_buffer: buffer = 0|1|0|0|0.000000|\n" % (pid, pid),
            "[%s]process_client_command: LOGOFF\n"
            "net_send_buffer: buffer = 1|0|0|0|0.000000|\n"
            "[%s]do_communication: LOGOFF !!!!\n" % (pid, pid),
            "[%d]run_server: waiting for connection on Port %d...\n"
            % (self.rig.daemon_pid, self.rig.port),
        ]
        for line in expected:
            self.assertIn(line, out)
        self.assertTrue(h.wait_for(lambda: self.rig.pelnet_output().count(
            "pelnet: %d OnEndCommunication\n" % self.rig.daemon_pid) >= 2))

    def test_bad_input_never_kills_the_daemon_or_leaks_children(self):
        rnd = random.Random(4711)
        for i in range(40):
            c = self.rig.client()
            size = rnd.choice([1, 17, 300, 1023, 1024, 3000])
            data = bytes(rnd.getrandbits(8) for _ in range(size))
            c.send_raw(data)
            if i % 3 == 0:
                c.send_raw(b"\0")
                c.sock.settimeout(5)
                try:
                    c.sock.recv(4096)
                except OSError:
                    pass
            c.close()
        c = self.rig.client()
        self.assertEqual(c.request("WINCLIENT 1 GET_SERVERNAME"), h.error_reply(1))
        c.close()
        self.assertTrue(h.pid_alive(self.rig.daemon_pid))
        # Every child ends: on the closed connection, or at the request deadline.
        self.assertTrue(h.wait_for(lambda: h.children_of(self.rig.daemon_pid) == [], timeout=10))
        self.assertEqual(self.rig.seg.slots(), [0] * 10)


class NetCfgInfo(unittest.TestCase):
    """GET_NETCFG_INFO: pelmak's version, the catalogue's version, our text."""

    @classmethod
    def setUpClass(cls):
        cls.rig = h.Rig()
        cls.rig.start_debug()

    @classmethod
    def tearDownClass(cls):
        cls.rig.close()

    def catalogue(self, data):
        path = os.path.join(self.rig.dir, "messages.dat")
        if data is None:
            if os.path.exists(path):
                os.remove(path)
            return
        with open(path, "wb") as f:
            f.write(data)

    def test_versions(self):
        c = self.rig.client()
        ok = "1|0|0|5.4.0.12|2.10|pelnet 1.0.0 for Linux|"
        cases = [
            ("catalogue", b"; messages\n[CUSTOM]\nVersion = 2.10 \n[OTHER]\nVersion=9\n", ok),
            ("no catalogue", None, h.error_reply(4)),
            ("no Version key", b"[CUSTOM]\nRelease=2.10\n", h.error_reply(4)),
            ("key in another topic", b"[OTHER]\nVersion=2.10\n", h.error_reply(4)),
            ("long value cut", b"[CUSTOM]\nVersion=" + b"9" * 200 + b"\n",
             "1|0|0|5.4.0.12|" + "9" * 79 + "|pelnet 1.0.0 for Linux|"),
        ]
        for name, data, reply in cases:
            with self.subTest(name):
                self.catalogue(data)
                self.assertEqual(c.request("UNIXCLIENT 1 GET_NETCFG_INFO"), reply)
        out = self.rig.pelnet_output()
        self.assertIn("]process_client_command: GET_NETCFG_INFO\n", out)
        self.assertIn("]process_client_command: 5.4.0.12|2.10|pelnet 1.0.0 for Linux|\n", out)
        self.assertIn("]process_client_command: COMMAND_FAILED_ERR\n", out)


class Slots(unittest.TestCase):
    """Ten connection slots, and the cap on connection children."""

    def setUp(self):
        self.rig = h.Rig()
        self.rig.start_debug()

    def tearDown(self):
        self.rig.close()

    def connect(self):
        return self.rig.client()

    def test_eleventh_client(self):
        late = self.connect()  # accepted while slots are free
        self.assertEqual(late.request("WINCLIENT 0 GET_SERVERNAME"), h.error_reply(1))
        # Ten clients log on at the same moment; each gets a slot of its own.
        ten = [self.connect() for _ in range(10)]
        replies = [None] * 10

        def logon(i):
            replies[i] = ten[i].request("WINCLIENT %d LOGON" % i)
        threads = [threading.Thread(target=logon, args=(i,)) for i in range(10)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(replies, [h.PLAIN_SUCCESS] * 10)
        slots = self.rig.seg.slots()
        self.assertEqual(len(set(slots)), 10)
        self.assertNotIn(0, slots)

        # A new connection is accepted and closed at once, without a reply.
        eleventh = self.connect()
        self.assertTrue(eleventh.closed_by_peer())
        self.assertIn("run_server: no free connection for communication with 127.0.0.1",
                      self.rig.pelnet_output())
        # The connection accepted earlier cannot log on, but stays usable.
        self.assertEqual(late.request("WINCLIENT 0 LOGON"), h.error_reply(5))
        self.assertEqual(late.request("WINCLIENT 0 GET_SERVERNAME"), h.error_reply(1))
        # Once one logs off, the late one gets the freed slot.
        self.assertEqual(ten[3].request("WINCLIENT 3 LOGOFF"), h.PLAIN_SUCCESS)
        self.assertTrue(h.wait_for(lambda: 0 in self.rig.seg.slots()))
        self.assertEqual(late.request("WINCLIENT 0 LOGON"), h.PLAIN_SUCCESS)

    def test_slots_of_vanished_processes_are_taken_again(self):
        # Connection children killed together with an earlier daemon left
        # their pids in every slot; the processes are gone.
        import subprocess
        gone = []
        for _ in range(10):
            p = subprocess.Popen(["true"])
            p.wait()
            gone.append(p.pid)
        for i, pid in enumerate(gone):
            self.rig.seg.set_i32(h.OFF_SLOTS + 4 * i, pid)
        c = self.connect()
        self.assertEqual(c.request("WINCLIENT 1 LOGON"), h.PLAIN_SUCCESS)
        slots = self.rig.seg.slots()
        self.assertEqual(slots[1:], gone[1:])
        self.assertNotIn(slots[0], gone)
        self.assertTrue(h.pid_alive(slots[0]))

    def test_connection_children_are_capped(self):
        many = [self.connect() for _ in range(64)]
        for c in many[::16]:
            self.assertEqual(c.request("WINCLIENT 1 GET_SERVERNAME"), h.error_reply(1))
        self.assertTrue(h.wait_for(lambda: len(h.children_of(self.rig.daemon_pid)) == 64))
        extra = self.connect()
        self.assertTrue(extra.closed_by_peer())
        for c in many[:4]:
            c.close()
        # Wait until the daemon has reaped them, not only until they ended.
        self.assertTrue(h.wait_for(
            lambda: len(h.children_of(self.rig.daemon_pid, zombies=True)) == 60))
        again = self.connect()
        self.assertEqual(again.request("WINCLIENT 1 LOGON"), h.PLAIN_SUCCESS)


if __name__ == "__main__":
    unittest.main()
