"""A program under test in a real terminal, for the terminal test scripts.

Each Terminal owns a temporary directory and a tmux server of its own on a
private socket in it (no configuration file, one session of 80 x 24 unless
asked otherwise). Keys go in with send-keys, the screen comes back with
capture-pane, and every wait polls until its text shows or a deadline runs
out. When the program ends, the shell behind it writes the terminal modes
the program left and its exit status to files of the directory (each file
complete once it exists) and the pane stays open, so the last screen can
still be read. close() ends the server by its socket and by its pid and
removes the directory.

A script derives its own terminal from Terminal: it makes its fixtures in
self.dir, calls launch() with its program, and waits for its program's own
ready protocol, all inside `with self.starting():` so that a failed start
leaves nothing running.

Scripts find this module by putting the tests/ source folder on sys.path
from their own location.
"""
import contextlib
import os
import shlex
import shutil
import signal
import subprocess
import tempfile
import time
import unicodedata

BIN = os.environ.get("PEL_BIN", os.path.join(os.getcwd(), "bin"))
TMUX = shutil.which("tmux")
WAIT = 10.0  # seconds to wait for a screen, a log line or the program's end
POLL = 0.05


def display_width(text):
    """Terminal cells of a text: two for a wide character, one for any other."""
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)


class Terminal:
    """One program run in a tmux server of its own, in a temporary directory."""

    wait = WAIT  # a subclass may give its program longer

    def __init__(self, dir_prefix):
        if TMUX is None:
            raise RuntimeError("tmux is not installed")
        self.dir = tempfile.mkdtemp(prefix=dir_prefix)
        self.sock = self.path("tmux.sock")
        self.status = self.path("status")
        self.stty = self.path("stty")
        self.log = None      # the program's log file, where it writes one
        self.errors = None   # the program's error output, where launch() keeps it
        self.server_pid = None

    def path(self, name):
        return os.path.join(self.dir, name)

    @contextlib.contextmanager
    def starting(self):
        """Closes the terminal again when setting it up fails, so nothing is left running."""
        try:
            yield self
        except BaseException:
            self.close()
            raise

    def launch(self, program, args=(), env=None, width=80, height=24, in_dir=False, prefix="",
               keep_errors=False):
        """Starts <bin>/program with args and the env settings in a new session.

        in_dir runs it in self.dir; prefix is shell text run (in that directory)
        just before the program; keep_errors sends its error output (sanitizer
        reports among it) to a file instead of the screen.
        """
        command = self._command(program, args, env, in_dir, prefix, keep_errors)
        self.tmux("-f", "/dev/null", "new-session", "-d", "-x", str(width), "-y", str(height), command)
        self.server_pid = int(self.tmux("display-message", "-p", "#{pid}").strip())

    def relaunch(self, program, args=(), env=None, in_dir=False, prefix="", keep_errors=False):
        """Runs another program in the same pane, once the one before has ended:
        same terminal, same directory, its status and modes written afresh."""
        for path in (self.status, self.stty):
            if os.path.exists(path):
                os.remove(path)
        self.tmux("respawn-pane", "-k", self._command(program, args, env, in_dir, prefix, keep_errors))

    def _command(self, program, args, env, in_dir, prefix, keep_errors):
        # After the program, the shell writes the terminal modes it left and
        # its exit status, each file complete once it exists; the pane then
        # stays open.
        settings = " ".join(shlex.quote("%s=%s" % kv) for kv in sorted((env or {}).items()))
        run = " ".join(shlex.quote(a) for a in [os.path.join(BIN, program), *args])
        if keep_errors:
            self.errors = self.path("stderr")
            run += " 2>" + shlex.quote(self.errors)
        stty, status = shlex.quote(self.stty), shlex.quote(self.status)
        return ("%s%s env %s %s; rc=$?; stty -a > %s.tmp; mv %s.tmp %s; "
                "echo $rc > %s.tmp; mv %s.tmp %s; exec sleep 600") % (
            "cd %s && " % shlex.quote(self.dir) if in_dir else "", prefix, settings, run,
            stty, stty, stty, status, status, status)

    def tmux(self, *args):
        out = subprocess.run([TMUX, "-S", self.sock] + list(args), check=True,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=self.wait)
        return out.stdout.decode("utf-8", errors="replace")

    def close(self):
        try:
            subprocess.run([TMUX, "-S", self.sock, "kill-server"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=self.wait)
        finally:
            if self.server_pid is not None:
                try:
                    os.kill(self.server_pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
            shutil.rmtree(self.dir, ignore_errors=True)

    # ---- keys and screen ----

    def keys(self, *names):
        self.tmux("send-keys", *names)

    def type(self, text):
        self.tmux("send-keys", "-l", text)

    def screen(self):
        return self.tmux("capture-pane", "-p").split("\n")

    def attributed_screen(self):
        """The screen with its attributes as escape sequences."""
        return self.tmux("capture-pane", "-p", "-e").split("\n")

    def bell(self):
        return self.tmux("display-message", "-p", "#{window_bell_flag}").strip() == "1"

    # ---- waiting ----

    def wait_screen(self, predicate, what):
        """Polls the screen until predicate(rows) holds and returns those rows."""
        deadline = time.monotonic() + self.wait
        rows = []
        while time.monotonic() < deadline:
            rows = self.screen()
            if predicate(rows):
                return rows
            time.sleep(POLL)
        raise AssertionError("screen never showed %s:\n%s" % (what, "\n".join(rows)))

    def wait_text(self, *texts):
        """Waits until each of the texts stands on some row."""
        return self.wait_screen(lambda rows: all(any(t in r for r in rows) for t in texts),
                                repr(texts[0]) if len(texts) == 1 else repr(texts))

    def wait_gone(self, text):
        return self.wait_screen(lambda rows: not any(text in r for r in rows), "no %r" % text)

    def wait_order(self, *texts):
        """Waits until the texts stand on rows in this order."""
        def ordered(rows):
            row = 0
            for t in texts:
                found = [i for i, r in enumerate(rows) if i >= row and t in r]
                if not found:
                    return False
                row = found[0] + 1
            return True
        return self.wait_screen(ordered, "in order %r" % (texts,))

    # ---- files the program and its shell write ----

    @staticmethod
    def lines(path):
        """Lines of a text file; none while it does not exist yet."""
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def log_lines(self):
        return self.lines(self.log)

    def wait_log(self, line):
        deadline = time.monotonic() + self.wait
        while time.monotonic() < deadline:
            if line in self.log_lines():
                return
            time.sleep(POLL)
        raise AssertionError("log line %r not written; log: %r" % (line, self.log_lines()))

    def wait_exit(self):
        """Waits for the program's end and returns its exit status."""
        deadline = time.monotonic() + self.wait
        while time.monotonic() < deadline:
            if os.path.exists(self.status):
                with open(self.status) as f:
                    return int(f.read().strip())
            time.sleep(POLL)
        raise AssertionError("program did not end:\n%s" % "\n".join(self.screen()))

    def error_output(self):
        with open(self.errors, errors="replace") as f:
            return f.read()

    def assert_clean_exit(self):
        """Waits for the program's end: status 0 and, where kept, no sanitizer report."""
        status = self.wait_exit()
        errors = self.error_output() if self.errors is not None else ""
        if status != 0 or "Sanitizer" in errors:
            raise AssertionError("program ended with status %d:\n%s" % (status, errors))

    def stty_flags(self):
        """The terminal modes the program left behind."""
        with open(self.stty) as f:
            return f.read().split()
