"""Harness of the pelnet end-to-end tests: pelmak-sim on a real shared
segment, pelnet on a real TCP port, clients over 127.0.0.1.

Every test gets its own temporary directory, its own segment key (a random
key base through PEL_TEST_SHM_KEY_BASE, so parallel runs never meet) and its
own port. Only processes started here are ended (by pid) and only the
segment made here is removed (by id).
"""

import ctypes
import ctypes.util
import os
import random
import shutil
import signal
import socket
import subprocess
import tempfile
import time

BIN = os.environ.get("PEL_BIN", os.path.join(os.path.dirname(__file__), "..", "..", "build", "bin"))
PELNET = os.path.join(BIN, "pelnet")
SIM = os.path.join(BIN, "pelmak-sim")

SHM_SIZE = 8880
KEY_TAKEN_EXIT = 3

# Offsets of the segment fields the tests look at.
OFF_SHM_ID = 0
OFF_PELMAK_PID = 4
OFF_PELNET_PID = 12
OFF_SLOTS = 16
OFF_PORT = 64
OFF_STATUS = 672
OFF_VALUE_ID = 676
OFF_COMMAND = 680
OFF_ARG1 = 684
OFF_ARG2 = 688
OFF_RESULT_CODE = 692
OFF_RESULT_VALUE = 696
OFF_RESULT_FLAG = 4252
OFF_UPS_CONNECTED = 6048
OFF_REQUEST_TEXT = 6124
OFF_REPLY_TEXT = 6636
OFF_VITAL_TEXT = 7660
OFF_VERSION = 8696

PLAIN_SUCCESS = "1|0|0|0|0.000000|"


def error_reply(code):
    return "0|%d|0|0|0.000000|" % code


_libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
_libc.shmget.argtypes = [ctypes.c_int, ctypes.c_size_t, ctypes.c_int]
_libc.shmget.restype = ctypes.c_int
_libc.shmat.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
_libc.shmat.restype = ctypes.c_void_p
_libc.shmdt.argtypes = [ctypes.c_void_p]
_libc.shmctl.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_void_p]
IPC_RMID = 0


class Segment:
    """A view of a segment this test made (through its pelmak-sim)."""

    def __init__(self, key):
        self.id = _libc.shmget(key, 0, 0)
        if self.id < 0:
            raise OSError(ctypes.get_errno(), "shmget")
        addr = _libc.shmat(self.id, None, 0)
        if addr in (None, ctypes.c_void_p(-1).value):
            raise OSError(ctypes.get_errno(), "shmat")
        self.addr = addr

    def close(self):
        if self.addr:
            _libc.shmdt(ctypes.c_void_p(self.addr))
            self.addr = None

    def i32(self, off):
        return ctypes.c_int32.from_address(self.addr + off).value

    def set_i32(self, off, value):
        ctypes.c_int32.from_address(self.addr + off).value = value

    def u16(self, off):
        return ctypes.c_uint16.from_address(self.addr + off).value

    def text(self, off, size):
        return ctypes.string_at(self.addr + off, size).split(b"\0", 1)[0]

    def set_text(self, off, data):
        ctypes.memmove(self.addr + off, data + b"\0", len(data) + 1)

    def slots(self):
        return [self.i32(OFF_SLOTS + 4 * i) for i in range(10)]


def segment_exists(key, shmid):
    """True while the segment of this key and id is in the system's table."""
    with open("/proc/sysvipc/shm") as f:
        next(f)
        for line in f:
            fields = line.split()
            if len(fields) > 1 and int(fields[0]) == key and int(fields[1]) == shmid:
                return True
    return False


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("0.0.0.0", 0))
        return s.getsockname()[1]


def wait_for(predicate, timeout=10.0, interval=0.01):
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            return value
        time.sleep(interval)


def pid_alive(pid):
    """True while pid runs (a zombie counts as ended)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def children_of(pid, zombies=False):
    """Child processes of pid; ended ones not yet reaped only with zombies."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == pid and (zombies or fields[0] != "Z"):
            found.append(int(entry))
    return found


class Client:
    """One TCP connection to pelnet; requests and replies end in a zero byte."""

    def __init__(self, port, timeout=10.0):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.pending = b""

    def send_raw(self, data):
        self.sock.sendall(data)

    def read_reply(self):
        """The next reply without its zero byte, or None when the peer closed."""
        while b"\0" not in self.pending:
            chunk = self.sock.recv(4096)
            if not chunk:
                return None
            self.pending += chunk
        reply, self.pending = self.pending.split(b"\0", 1)
        return reply.decode("latin-1")

    def request(self, text):
        self.send_raw(text.encode("latin-1") + b"\0")
        return self.read_reply()

    def closed_by_peer(self, timeout=5.0):
        """True when the daemon closes the connection (no more bytes)."""
        self.sock.settimeout(timeout)
        try:
            data = self.sock.recv(4096)
        except ConnectionResetError:
            return True
        except socket.timeout:
            return False
        return data == b""

    def close(self):
        self.sock.close()


class Rig:
    """A temporary directory with pelmak-sim and, on demand, pelnet."""

    def __init__(self, sim_args=(), files=None):
        self.dir = tempfile.mkdtemp(prefix="pelnet-e2e-")
        self.procs = []
        self.clients = []
        self.runs = 0
        self.daemon_pid = None
        self.pelnet = None
        self.port = None
        for name, data in (files or {}).items():
            with open(os.path.join(self.dir, name), "wb") as f:
                f.write(data)
        self._start_sim(list(sim_args))

    # ---- pelmak-sim -------------------------------------------------------------

    def _start_sim(self, args):
        for _ in range(20):
            self.key_base = random.randrange(0x20000000, 0x60000000, 16)
            self.startno = random.randint(1, 10)
            self.key = self.key_base + self.startno
            self.env = dict(os.environ, PEL_TEST_SHM_KEY_BASE=str(self.key_base))
            self.env.setdefault("PEL_TEST_REQUEST_TIMEOUT_MS", "2000")
            log = open(os.path.join(self.dir, "sim.out"), "wb")
            proc = subprocess.Popen([SIM, "-n", str(self.startno)] + args, cwd=self.dir,
                                    env=self.env, stdout=log, stderr=subprocess.STDOUT)
            log.close()
            if wait_for(lambda: proc.poll() is not None or b"ready" in self.sim_output_bytes()):
                if proc.poll() is None:
                    self.sim = proc
                    self.procs.append(proc)
                    self.seg = Segment(self.key)
                    return
                if proc.returncode == KEY_TAKEN_EXIT:
                    continue
            raise RuntimeError("pelmak-sim did not start: %s" % self.sim_output())
        raise RuntimeError("no free segment key found")

    def sim_output_bytes(self):
        with open(os.path.join(self.dir, "sim.out"), "rb") as f:
            return f.read()

    def sim_output(self):
        return self.sim_output_bytes().decode("latin-1")

    # ---- pelnet -----------------------------------------------------------------

    def run_pelnet(self, *args, env=None, timeout=30):
        """Runs pelnet in the foreground to its end; (status, output). The
        output goes through a file: a daemon started here keeps it open."""
        self.runs += 1
        path = os.path.join(self.dir, "pelnet-fg%d.out" % self.runs)
        with open(path, "wb") as out:
            r = subprocess.run([PELNET] + list(args), cwd=self.dir, env=env or self.env,
                               stdout=out, stderr=subprocess.STDOUT, timeout=timeout)
        with open(path, "rb") as f:
            return r.returncode, f.read().decode("latin-1")

    def start_debug(self, extra_env=None):
        """pelnet -d in the foreground of a child process; returns its port."""
        env = dict(self.env, **(extra_env or {}))
        for _ in range(20):
            port = free_port()
            out_path = os.path.join(self.dir, "pelnet.out")
            out = open(out_path, "wb")
            proc = subprocess.Popen([PELNET, "-d", "-n", str(self.startno), "-p", str(port)],
                                    cwd=self.dir, env=env, stdout=out, stderr=subprocess.STDOUT)
            out.close()
            marker = ("waiting for connection on Port %d" % port).encode()
            wait_for(lambda: proc.poll() is not None or marker in self.pelnet_output_bytes())
            if proc.poll() is None:
                self.pelnet = proc
                self.procs.append(proc)
                self.daemon_pid = proc.pid
                self.port = port
                return port
            if b"cannot bind socket" not in self.pelnet_output_bytes():
                raise RuntimeError("pelnet did not start: %s" % self.pelnet_output())
        raise RuntimeError("no free port found")

    def start_daemon(self):
        """pelnet as a background daemon; returns (port, foreground output)."""
        for _ in range(20):
            port = free_port()
            status, out = self.run_pelnet("-n", str(self.startno), "-p", str(port))
            if status != 0:
                raise RuntimeError("pelnet exited %d: %s" % (status, out))
            pid = wait_for(lambda: self.seg.i32(OFF_PELNET_PID))
            if not pid:
                raise RuntimeError("daemon did not register: %s" % out)
            self.daemon_pid = pid
            if wait_for(lambda: self._connectable(port) or not pid_alive(pid)) and pid_alive(pid):
                self.port = port
                return port, out
            self.seg.set_i32(OFF_PELNET_PID, 0)
        raise RuntimeError("no free port found")

    @staticmethod
    def _connectable(port):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return True
        except OSError:
            return False

    def pelnet_output_bytes(self):
        try:
            with open(os.path.join(self.dir, "pelnet.out"), "rb") as f:
                return f.read()
        except OSError:
            return b""

    def pelnet_output(self):
        return self.pelnet_output_bytes().decode("latin-1")

    def client(self):
        c = Client(self.port)
        self.clients.append(c)
        return c

    def close_clients(self):
        for c in self.clients:
            c.close()
        self.clients = []

    def stop_pelnet(self, sig=signal.SIGTERM):
        """Ends the daemon by pid; returns its exit status when it is our child."""
        pid = self.daemon_pid
        if not pid or not pid_alive(pid):
            return None
        os.kill(pid, sig)
        if self.pelnet is not None and self.pelnet.pid == pid:
            return self.pelnet.wait(timeout=20)
        wait_for(lambda: not pid_alive(pid), timeout=20)
        return None

    # ---- the end ------------------------------------------------------------------

    SANITIZER_MARKS = (b"ERROR: AddressSanitizer", b"ERROR: LeakSanitizer", b"runtime error:")

    def sanitizer_reports(self):
        """Outputs of this rig's programs that hold a sanitizer report."""
        found = []
        for name in os.listdir(self.dir):
            if not name.endswith(".out"):
                continue
            with open(os.path.join(self.dir, name), "rb") as f:
                data = f.read()
            if any(m in data for m in self.SANITIZER_MARKS):
                found.append(data.decode("latin-1"))
        return found

    def close(self):
        self.close_clients()
        if self.daemon_pid and pid_alive(self.daemon_pid):
            try:
                os.kill(self.daemon_pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            wait_for(lambda: not pid_alive(self.daemon_pid), timeout=20)
        for p in reversed(self.procs):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(timeout=20)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        reports = self.sanitizer_reports()
        if getattr(self, "seg", None):
            shmid = self.seg.id
            self.seg.close()
            if segment_exists(self.key, shmid):
                _libc.shmctl(shmid, IPC_RMID, None)
        shutil.rmtree(self.dir, ignore_errors=True)
        if reports:
            raise AssertionError("sanitizer report:\n" + "\n".join(reports))
