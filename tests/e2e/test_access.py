"""pelnet's access control end to end: the bind address (-b) and the
allow-list file pelnet.allow, read at start and on SIGHUP. Clients pick their
source address inside 127.0.0.0/8, so every peer stays on this machine."""

import os
import signal
import socket
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pelharness as h  # noqa: E402

ALLOW = "pelnet.allow"


def connect(port, source="127.0.0.1", target="127.0.0.1"):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.settimeout(10)
    try:
        s.bind((source, 0))
        s.connect((target, port))
    except OSError:
        s.close()
        raise
    c = h.Client.__new__(h.Client)
    c.sock, c.pending = s, b""
    return c


def served(port, source="127.0.0.1", target="127.0.0.1"):
    """True when a request from `source` gets its reply; False when the
    daemon closes the connection without one."""
    c = connect(port, source, target)
    try:
        c.send_raw(b"WINCLIENT 1 GET_SERVERNAME\0")
        reply = c.read_reply()
    except (ConnectionResetError, BrokenPipeError):
        reply = None
    finally:
        c.close()
    if reply is not None:
        assert reply == h.error_reply(1), reply
    return reply is not None


class Debug:
    """pelnet -d with extra arguments, in the rig's directory."""

    def __init__(self, rig, *args):
        self.rig = rig
        self.port = h.free_port()
        out = open(os.path.join(rig.dir, "pelnet.out"), "wb")
        self.proc = subprocess.Popen([h.PELNET, "-d", "-n", str(rig.startno), "-p", str(self.port)]
                                     + list(args), cwd=rig.dir, env=rig.env, stdout=out,
                                     stderr=subprocess.STDOUT)
        out.close()
        rig.procs.append(self.proc)
        rig.daemon_pid, rig.pelnet, rig.port = self.proc.pid, self.proc, self.port
        marker = "waiting for connection on Port %d" % self.port
        if not h.wait_for(lambda: self.proc.poll() is not None or marker in rig.pelnet_output()):
            raise RuntimeError("pelnet did not start: %s" % rig.pelnet_output())

    def hup_and_wait(self, line):
        """SIGHUP, then wait until `line` appears once more in the output."""
        before = self.rig.pelnet_output().count(line)
        os.kill(self.proc.pid, signal.SIGHUP)
        return h.wait_for(lambda: self.rig.pelnet_output().count(line) > before)


class BindAddress(unittest.TestCase):

    def setUp(self):
        self.rig = h.Rig()

    def tearDown(self):
        self.rig.close()

    def test_bound_to_one_local_address(self):
        d = Debug(self.rig, "-b", "127.0.0.2")
        self.assertTrue(served(d.port, target="127.0.0.2"))
        with self.assertRaises(ConnectionRefusedError):
            connect(d.port, target="127.0.0.1")
        self.assertIsNone(d.proc.poll())

    def test_missing_or_bad_address_stops_the_start(self):
        n = str(self.rig.startno)
        for args, shown in [(["-b", "localhost"], "localhost"), (["-b", "127.0.0.1/8"], "127.0.0.1/8"),
                            (["-b", "10.0.0"], "10.0.0"), (["-b"], "")]:
            with self.subTest(args=args):
                status, out = self.rig.run_pelnet("-n", n, *args)
                self.assertEqual((status, out), (1, "\tpelnet:\tnot a valid bind address: %s\n" % shown))
                self.assertEqual(self.rig.seg.i32(h.OFF_PELNET_PID), 0)


class AllowList(unittest.TestCase):

    def setUp(self):
        self.rig = h.Rig()

    def tearDown(self):
        self.rig.close()

    def write_allow(self, text):
        with open(os.path.join(self.rig.dir, ALLOW), "w") as f:
            f.write(text)

    def test_file_read_at_start_and_on_sighup(self):
        self.write_allow("# test peers\n127.0.0.2\n127.0.1.0/24\n")
        d = Debug(self.rig)
        out = self.rig.pelnet_output
        self.assertIn("pelnet.allow read, 2 addresses and networks may connect", out())
        self.assertTrue(served(d.port, source="127.0.0.2"))
        self.assertTrue(served(d.port, source="127.0.1.77"))
        self.assertFalse(served(d.port, source="127.0.0.1"))
        self.assertIn("]run_server: connection from 127.0.0.1 refused by pelnet.allow\n", out())
        # A refused peer never got a child.
        self.assertTrue(h.wait_for(lambda: h.children_of(d.proc.pid) == []))

        # A connection that is open keeps its service across a reload.
        kept = connect(d.port, source="127.0.0.2")
        self.assertEqual(kept.request("WINCLIENT 1 LOGON"), h.PLAIN_SUCCESS)

        # A bad line refuses every peer, also the ones listed before it.
        self.write_allow("127.0.0.2\n127.0.0.1 # fine\nlocalhost\n")
        self.assertTrue(d.hup_and_wait("every connection is refused"))
        self.assertIn("\tpelnet:\tpelnet.allow line 3: not an IPv4 address or network; "
                      "every connection is refused\n", out())
        for source in ("127.0.0.1", "127.0.0.2"):
            self.assertFalse(served(d.port, source=source))

        # Fixed: the listed peers again.
        self.write_allow("127.0.0.1\n")
        self.assertTrue(d.hup_and_wait("pelnet.allow read, 1 addresses"))
        self.assertTrue(served(d.port, source="127.0.0.1"))
        self.assertFalse(served(d.port, source="127.0.0.2"))

        # Removed: everyone.
        os.unlink(os.path.join(self.rig.dir, ALLOW))
        self.assertTrue(d.hup_and_wait("no pelnet.allow, every client may connect"))
        self.assertTrue(served(d.port, source="127.0.0.2"))

        self.assertEqual(kept.request("WINCLIENT 1 GET_SERVERNAME"), h.error_reply(1))
        kept.close()
        self.assertIsNone(d.proc.poll())
        self.assertEqual(self.rig.seg.i32(h.OFF_PELNET_PID), d.proc.pid)

    def test_sighup_keeps_the_background_daemon_and_its_children(self):
        port, _ = self.rig.start_daemon()
        pid = self.rig.daemon_pid
        c = self.rig.client()
        self.assertEqual(c.request("WINCLIENT 1 LOGON"), h.PLAIN_SUCCESS)
        child = [s for s in self.rig.seg.slots() if s][0]
        self.write_allow("127.0.0.2\n")
        os.kill(pid, signal.SIGHUP)
        os.kill(child, signal.SIGHUP)
        # The reload takes effect for the next connection.
        self.assertTrue(h.wait_for(lambda: not served(port, source="127.0.0.1")))
        self.assertTrue(served(port, source="127.0.0.2"))
        self.assertTrue(h.pid_alive(pid) and h.pid_alive(child))
        self.assertEqual(c.request("WINCLIENT 1 GET_SERVERNAME"), h.error_reply(1))
        self.assertEqual(self.rig.seg.i32(h.OFF_PELNET_PID), pid)


if __name__ == "__main__":
    unittest.main()
