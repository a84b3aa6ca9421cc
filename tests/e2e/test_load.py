"""Load end to end: ten clients issue mixed UPS commands, value requests,
vital data polls and file reads against the background daemon for a while
(PEL_LOAD_SECONDS, 30 s unless set; CI sets 10 s to stay within its time).
Every reply must match its own request (no crossed replies), the status word
must end free, and neither the daemon nor its connection children may grow
in open descriptors or resident memory between a warm-up round and the end."""

import os
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pelharness as h  # noqa: E402

SECONDS = float(os.environ.get("PEL_LOAD_SECONDS", "30"))
CLIENTS = 10
WARMUP_SECONDS = 2.0
# Resident memory a process may gain over the run (malloc keeps some slack);
# sanitizer builds keep freed memory in quarantine, so there it is not judged.
RSS_GROWTH_KB = 1024

SCHEDULE = b"# weekly schedule: day,down,up\n" + b"".join(b"Day%d,22:%02d,06:00\n" % (i, i) for i in range(40))
UPSTYP = b"[Version]\nVersion=5.4\n[Models]\n" + b"".join(b"Model%03d=PRO %d\n" % (i, i) for i in range(120))
# Value ids and the result code pelmak-sim gives each.
VALUE_CODES = {2053: "1", 2054: "2", 2065: "3", 2066: "4"}
VITAL_HEAD = "1|0|0|"


def crlf(data):
    return data.replace(b"\n", b"\r\n")


def fd_count(pid):
    return len(os.listdir("/proc/%d/fd" % pid))


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def sanitized():
    """True for a sanitizer build of pelnet (it imports the runtime's calls)."""
    with open(h.PELNET, "rb") as f:
        data = f.read()
    return b"__asan_init" in data or b"AddressSanitizer" in data


class Worker(threading.Thread):
    """One client: a fixed rotation of request kinds, each reply checked."""

    def __init__(self, n, client, until):
        super().__init__()
        self.n, self.c, self.until = n, client, until
        self.errors, self.count, self.k = [], 0, 0

    def check(self, what, reply, ok):
        self.count += 1
        if not ok:
            self.errors.append((self.n, what, reply))

    def read_file(self, command, item, expected):
        r = self.c.request("WINCLIENT %d %s [%s]" % (self.n, command, item))
        fields = (r or "").split("|")
        if len(fields) < 6 or fields[:3] != ["1", "0", "0"]:
            self.check(item, r, False)
            return
        remaining, data = int(fields[4]), b""
        while remaining > 0:
            r = self.c.request("WINCLIENT %d %s [READ_NETFILE_CHUNK]" % (self.n, command))
            if not r or not r.startswith("1|0|0|"):
                self.check(item + " chunk", r, False)
                return
            chunk = r[6:-1].encode("latin-1")
            data += chunk
            remaining -= len(chunk)
        self.check(item, data[:60], data == expected)

    def step(self):
        n, k = self.n, self.k
        self.k += 1
        kind = (n + k) % 5
        if kind == 0:
            token = "c%d-%d" % (n, k)
            r = self.c.request("WINCLIENT %d UPS_EXE_COMMAND [%s] [%d]" % (n, token, k))
            self.check("command", r, r == "1|0|0|%s|%d|" % (token, k))
        elif kind == 1:
            vid = list(VALUE_CODES)[k % len(VALUE_CODES)]
            r = self.c.request("WINCLIENT %d UPS_RAW_REQUEST [%d]" % (n, vid))
            self.check("value", r, r is not None and r.split("|")[:4] == ["1", "0", "0", VALUE_CODES[vid]])
        elif kind == 2:
            r = self.c.request("WINCLIENT %d UPS_GET_VITALDATA" % n)
            self.check("vital data", r, r is not None and r.startswith(VITAL_HEAD) and r.count("|") >= 13)
        elif kind == 3:
            self.read_file("READ_NETFILE", "COPY_TERMINS", crlf(SCHEDULE))
        else:
            self.read_file("READ_NETFILE", "COPY_UPSTYPFILE", crlf(UPSTYP))

    def run(self):
        try:
            while time.monotonic() < self.until and len(self.errors) < 10:
                self.step()
        except OSError as e:
            self.errors.append((self.n, "socket", str(e)))


class Load(unittest.TestCase):

    def test_ten_clients_mixed_requests(self):
        rig = h.Rig(files={"upstrm.dat": SCHEDULE, "upstyp.ups": UPSTYP})
        self.addCleanup(rig.close)
        rig.start_daemon()
        daemon = rig.daemon_pid
        clients = [rig.client() for _ in range(CLIENTS)]
        for i, c in enumerate(clients):
            self.assertEqual(c.request("WINCLIENT %d LOGON" % i), h.PLAIN_SUCCESS)

        # Warm-up: every kind of request on every connection.
        warm = [Worker(i, c, time.monotonic() + WARMUP_SECONDS) for i, c in enumerate(clients)]
        for w in warm:
            w.start()
        for w in warm:
            w.join(60)
        self.assertEqual([e for w in warm for e in w.errors], [])
        children = sorted(s for s in rig.seg.slots() if s)
        self.assertEqual(len(children), CLIENTS)
        procs = [daemon] + children
        fds_before = {p: fd_count(p) for p in procs}
        rss_before = {p: rss_kb(p) for p in procs}

        start = time.monotonic()
        workers = [Worker(i, c, start + SECONDS) for i, c in enumerate(clients)]
        for w in workers:
            w.start()
        for w in workers:
            w.join(SECONDS + 120)
        took = time.monotonic() - start
        total = sum(w.count for w in workers)
        sys.stderr.write("load: %d requests from %d clients in %.1f s\n" % (total, CLIENTS, took))

        self.assertEqual([e for w in workers for e in w.errors], [])
        self.assertTrue(all(w.count > 5 for w in workers), [w.count for w in workers])
        self.assertEqual(rig.seg.i32(h.OFF_STATUS), 1)
        self.assertEqual(sorted(s for s in rig.seg.slots() if s), children)

        fds_after = {p: fd_count(p) for p in procs}
        rss_after = {p: rss_kb(p) for p in procs}
        sys.stderr.write("load: descriptors %s -> %s\nload: VmRSS kB %s -> %s\n"
                         % (fds_before, fds_after, rss_before, rss_after))
        self.assertEqual(fds_after, fds_before)
        if not sanitized():
            grown = {p: rss_after[p] - rss_before[p] for p in procs
                     if rss_after[p] - rss_before[p] > RSS_GROWTH_KB}
            self.assertEqual(grown, {})

        # Everyone logs off; nothing is left behind.
        for i, c in enumerate(clients):
            self.assertEqual(c.request("WINCLIENT %d LOGOFF" % i), h.PLAIN_SUCCESS)
        self.assertTrue(h.wait_for(lambda: h.children_of(daemon) == []))
        self.assertEqual(rig.seg.slots(), [0] * 10)
        self.assertEqual(fd_count(daemon), fds_before[daemon])


if __name__ == "__main__":
    unittest.main()
