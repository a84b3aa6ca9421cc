"""Installation, services, manual pages and the Debian package.

- The manual pages render without a warning and name what the programs
  really offer: every option and subcommand of their usage texts, every key
  of the ups.cfg key table with its default.
- cmake --install lays the programs, manuals, units and the environment file
  out below the prefix, or below DESTDIR with /etc/default and the
  installation directory for the prefix /usr; the units pass
  systemd-analyze verify.
- pelcli --json prints every reply as one JSON object with named fields,
  error replies and missing replies included, valid UTF-8 JSON even for
  Shift-JIS texts kept with --no-convert.
- cpack -G DEB builds a package whose dependencies name the libraries the
  programs link; its programs run from a temporary root, and the pelnet unit's
  command line, with the environment file's start number and port, starts a
  daemon that forks into the background and serves pelmak-sim.

Everything happens in temporary directories made here; the daemons are ended
by pid.
"""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pelharness as h  # noqa: E402

SOURCE = os.environ.get("PEL_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.path.dirname(os.path.abspath(h.BIN))
MAN = os.path.join(SOURCE, "man")

PAGES = {"pelcli.1": "man1", "ups.cfg.5": "man5", "pelnet.8": "man8", "pelconf.8": "man8",
         "pelmak-sim.8": "man8"}
SBIN_PROGRAMS = ["pelnet", "pelmak-sim", "pelconf"] + (
    ["pelconf-euc"] if os.path.exists(os.path.join(h.BIN, "pelconf-euc")) else [])
UNITS = ["pelnet.service", "pelmak-sim.service"]
# Libraries the programs link (pelconf ncursesw, pelconf-euc ncurses).
LIBRARY_PACKAGES = ["libc6", "libstdc++6", "libtinfo6", "libncursesw6"] + (
    ["libncurses6"] if "pelconf-euc" in SBIN_PROGRAMS else [])


def run(cmd, **kw):
    kw.setdefault("stdout", subprocess.PIPE)
    kw.setdefault("stderr", subprocess.PIPE)
    kw.setdefault("timeout", 120)
    return subprocess.run(cmd, **kw)


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def man_text(page):
    """The page as man shows it on 80 columns, without hyphenation marks."""
    r = run(["man", "-l", os.path.join(MAN, page)], env=dict(os.environ, MANWIDTH="80"))
    text = r.stdout.decode("utf-8")
    return re.sub(r"\u2010\s*\n\s*", "", text.replace("\u2212", "-"))


def unit_settings(text):
    """key -> list of values of a unit file."""
    out = {}
    for line in text.splitlines():
        if "=" in line and not line.lstrip().startswith(("#", ";", "[")):
            k, v = line.split("=", 1)
            out.setdefault(k.strip(), []).append(v.strip())
    return out


def env_file(text):
    return dict(line.split("=", 1) for line in text.splitlines()
                if line.strip() and not line.startswith("#"))


def expand_exec(line, env):
    """argv of an Exec line as systemd expands it: ${X} in a word, $X as words."""
    argv = []
    for word in line.split():
        if re.fullmatch(r"\$[A-Za-z_]\w*", word):
            argv += env.get(word[1:], "").split()
        else:
            argv.append(re.sub(r"\$\{(\w+)\}", lambda m: env.get(m.group(1), ""), word))
    return argv


class ManualPages(unittest.TestCase):
    @unittest.skipUnless(shutil.which("man"), "man is not installed")
    def test_every_page_renders_without_warnings(self):
        for page in PAGES:
            with self.subTest(page=page):
                r = run(["man", "--warnings", "-l", os.path.join(MAN, page)],
                        env=dict(os.environ, MANWIDTH="80"))
                self.assertEqual(r.returncode, 0)
                self.assertEqual(r.stderr.decode(), "")
                self.assertIn("NAME", r.stdout.decode())

    @unittest.skipUnless(shutil.which("man"), "man is not installed")
    def test_pages_name_every_option_the_programs_offer(self):
        help_text = run([os.path.join(h.BIN, "pelcli"), "--help"]).stdout.decode()
        sim_usage = run([os.path.join(h.BIN, "pelmak-sim"), "--help"]).stderr.decode()
        conf_usage = run([os.path.join(h.BIN, "pelconf"), "-h"]).stdout.decode()
        cases = [
            ("pelcli.1", re.findall(r"(?m)^\s+(?:-\w, )?(--[\w-]+)", help_text)),
            ("pelcli.1", re.findall(r"(?m)^  ([a-z][\w-]+) ", help_text.split("subcommands:")[1]
                                    .split("\n\n")[0])),
            ("pelmak-sim.8", re.findall(r"\[(--?[\w-]+)", sim_usage)),
            ("pelconf.8", re.findall(r"\[(-\w+)", conf_usage)),
            ("pelnet.8", ["-n", "-p", "-b", "-d", "-h", "-v", "pelnet.allow"]),
        ]
        for page, words in cases:
            text = man_text(page)
            self.assertTrue(words, page)
            for w in words:
                with self.subTest(page=page, word=w):
                    self.assertRegex(text, r"(?<![\w-])%s(?![\w-])" % re.escape(w))

    @unittest.skipUnless(shutil.which("man"), "man is not installed")
    def test_ups_cfg_page_lists_every_key_with_its_default(self):
        table = read(os.path.join(SOURCE, "upstools", "upscfg.h"))
        names = dict(re.findall(r'inline constexpr char (\w+)\[\] = "([^"]*)";', table))
        rows = re.findall(r'\{(\w+), "([^"]*)", Form::\w+, \d+, "[^"]*"\},', table)
        self.assertGreater(len(rows), 70)
        text = man_text("ups.cfg.5")
        for ident, default in rows:
            with self.subTest(key=names[ident]):
                shown = default if default else "(empty)"
                self.assertRegex(text, r"\n\s+%s = %s\n" % (re.escape(names[ident]), re.escape(shown)))
        for n in range(25):
            self.assertRegex(text, r"\n\s+%d\s+\S" % n)


class Install(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="pel-install-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def install(self, prefix, destdir=None):
        env = dict(os.environ)
        env.pop("DESTDIR", None)
        if destdir:
            env["DESTDIR"] = destdir
        r = run(["cmake", "--install", BUILD, "--prefix", prefix], env=env, timeout=300)
        self.assertEqual(r.returncode, 0, r.stderr.decode() + r.stdout.decode())

    def assert_layout(self, usr):
        for prog in SBIN_PROGRAMS:
            self.assertTrue(os.access(os.path.join(usr, "sbin", prog), os.X_OK), prog)
        self.assertTrue(os.access(os.path.join(usr, "bin", "pelcli"), os.X_OK))
        for page, section in PAGES.items():
            self.assertTrue(os.path.isfile(os.path.join(usr, "share", "man", section, page)), page)
        for unit in UNITS:
            self.assertTrue(os.path.isfile(os.path.join(usr, "lib", "systemd", "system", unit)), unit)

    def test_prefix_install_keeps_everything_below_the_prefix(self):
        usr = os.path.join(self.dir, "usr")
        self.install(usr)
        self.assert_layout(usr)
        env = env_file(read(os.path.join(usr, "etc", "default", "pelnet")))
        self.assertEqual((env["PELNET_START"], env["PELNET_PORT"]), ("1", "5769"))
        unit = unit_settings(read(os.path.join(usr, "lib", "systemd", "system", "pelnet.service")))
        self.assertEqual(unit["ExecStart"][0].split()[0], os.path.join(usr, "sbin", "pelnet"))
        self.assertEqual(unit["EnvironmentFile"], ["-" + os.path.join(usr, "etc", "default", "pelnet")])
        for root, _, files in os.walk(self.dir):
            for f in files:
                self.assertTrue(os.path.join(root, f).startswith(usr + os.sep))

    @unittest.skipUnless(shutil.which("systemd-analyze"), "systemd-analyze is not installed")
    def test_units_pass_systemd_analyze_verify(self):
        # Installed below a prefix, the units name programs that exist here.
        usr = os.path.join(self.dir, "usr")
        self.install(usr)
        units = [os.path.join(usr, "lib", "systemd", "system", u) for u in UNITS]
        r = run(["systemd-analyze", "verify", "--man=no"] + units)
        self.assertEqual(r.returncode, 0, r.stderr.decode() + r.stdout.decode())
        self.assertEqual(r.stderr.decode().strip(), "")

    def test_destdir_install_for_prefix_usr(self):
        root = os.path.join(self.dir, "root")
        self.install("/usr", destdir=root)
        self.assert_layout(os.path.join(root, "usr"))
        self.assertTrue(os.path.isfile(os.path.join(root, "etc", "default", "pelnet")))
        self.assertTrue(os.path.isdir(os.path.join(root, "usr", "ups")))
        pelnet = unit_settings(read(os.path.join(root, "usr/lib/systemd/system/pelnet.service")))
        expected = {
            "Type": ["forking"],
            "EnvironmentFile": ["-/etc/default/pelnet"],
            "WorkingDirectory": ["/usr/ups"],
            "Restart": ["on-failure"],
            "ExecStart": ["/usr/sbin/pelnet -n ${PELNET_START} -p ${PELNET_PORT} $PELNET_OPTS"],
        }
        for key, value in expected.items():
            self.assertEqual(pelnet.get(key), value, key)
        self.assertIn("pelmak.service", pelnet["After"][0].split())
        sim = unit_settings(read(os.path.join(root, "usr/lib/systemd/system/pelmak-sim.service")))
        self.assertEqual(sim["ExecStart"], ["/usr/sbin/pelmak-sim -n ${PELNET_START} $PELMAK_SIM_OPTS"])
        self.assertEqual(sim["WorkingDirectory"], ["/usr/ups"])


class PelcliJson(unittest.TestCase):
    """pelcli --json against pelnet and pelmak-sim."""

    @classmethod
    def setUpClass(cls):
        cls.rig = h.Rig()
        cls.port, _ = cls.rig.start_daemon()

    @classmethod
    def tearDownClass(cls):
        cls.rig.close()

    def pelcli(self, *args, port=None):
        r = run([os.path.join(h.BIN, "pelcli"), "-p", str(port or self.port), "--json"] + list(args),
                env=self.rig.env)
        return r.returncode, r.stdout, r.stderr

    def one_object(self, out):
        lines = out.splitlines()
        self.assertEqual(len(lines), 1, out)
        return json.loads(lines[0].decode("utf-8"))

    def test_replies_with_named_fields(self):
        header = {"success": True, "error_code": 0, "error": None, "detail": 0}
        cases = [
            (["value", "battvolt"], "UPS_GET_VALUE", {"result_code": 0}),
            (["value", "2054"], "UPS_RAW_REQUEST", {"result_code": 2}),
            (["string", "9"], "UPS_GET_STRING", {"text": "5.4.0.12"}),
            (["test", "start", "self"], "UPS_TEST", {}),
            (["test", "result", "battery"], "UPS_GET_TESTRESULT", {"result": 1, "detail1": 2, "detail2": 42}),
            (["buzzer", "off"], "UPS_BUZZER", {}),
            (["raw", "UNIXCLIENT 1 UPS_GET_VALUE [TEMPERATURE_VALUE]"], "UPS_GET_VALUE", {"result_code": 0}),
        ]
        for argv, command, fields in cases:
            with self.subTest(argv=argv):
                status, out, err = self.pelcli(*argv)
                self.assertEqual(status, 0, err)
                obj = self.one_object(out)
                self.assertEqual(obj, dict(obj, command=command, **header, **fields))
        obj = self.one_object(self.pelcli("value", "battvolt")[1])
        self.assertAlmostEqual(obj["value"], 27.3, delta=0.2)
        self.assertEqual(set(obj), {"command", "success", "error_code", "error", "detail", "result_code", "value"})

    def test_text_replies_as_values_in_utf8_or_kept_bytes(self):
        status, out, _ = self.pelcli("info")
        self.assertEqual(status, 0)
        values = self.one_object(out)["values"]
        self.assertIn("PRO-1000", values)
        self.assertIn("サーバ室 2F", values)
        status, out, _ = self.pelcli("--no-convert", "info")
        self.assertEqual(status, 0)
        kept = self.one_object(out)["values"]
        self.assertIn("サーバ室 2F".encode("shift_jis").decode("latin-1"), kept)
        status, out, _ = self.pelcli("vital")
        self.assertEqual(self.one_object(out)["values"][8], "正常運転中")

    def test_failures_are_objects_too(self):
        cases = [
            (["raw", "UNIXCLIENT 1 UPS_BUZZER [ON]"], 1,
             {"command": "UPS_BUZZER", "success": False, "error_code": 3, "error": "INVALID_PARAM_ERR"}),
            (["raw", "MASTER 1 LOGON"], 1,
             {"command": "LOGON", "success": False, "error_code": 2, "error": "UNKNOWN_CLIENT_ERR"}),
            (["raw", "UNIXCLIENT 1 GET_SERVERNAME"], 1,
             {"command": "GET_SERVERNAME", "success": False, "error_code": 1, "error": "UNKNOWN_FUNCTION_ERR"}),
            (["get", "upstyp"], 1,
             {"command": "READ_NETFILE", "success": False, "error_code": 7, "error": "NO_FILE_AVAIL_ERR"}),
        ]
        for argv, status_expected, fields in cases:
            with self.subTest(argv=argv):
                status, out, err = self.pelcli(*argv)
                self.assertEqual(status, status_expected, err)
                obj = self.one_object(out)
                self.assertEqual(obj, dict(obj, **fields))
                self.assertEqual(set(obj), {"command", "success", "error_code", "error", "detail"})
                self.assertIn(fields["error"], err.decode())
        status, out, _ = self.pelcli("vital", port=h.free_port())
        self.assertEqual(status, 3)
        obj = self.one_object(out)
        self.assertEqual((obj["command"], obj["success"], obj["error"]), ("UPS_GET_VITALDATA", False, "NO_REPLY"))
        self.assertIn("cannot connect", obj["reason"])

    def test_transfers_report_one_object(self):
        status, out, err = self.pelcli("get", "textlog", "-o", "-")
        self.assertEqual(status, 0, err)
        self.assertIn("\r\n".encode(), out)  # the file itself, as Windows clients get it
        obj = json.loads(err.decode().strip().splitlines()[-1])
        self.assertEqual(obj, dict(obj, command="READ_NETFILE", success=True, name="upslog.txt", file="-",
                                   bytes=len(out)))
        path = os.path.join(self.rig.dir, "sched.txt")
        with open(path, "wb") as f:
            f.write(b"Mon,22:00,06:00\n")
        status, out, err = self.pelcli("put", "schedule", path, "upstrm.dat")
        self.assertEqual(status, 0, err)
        self.assertEqual(self.one_object(out), {
            "command": "SEND_NETFILE", "success": True, "error_code": 0, "error": None, "detail": 0,
            "name": "upstrm.dat", "bytes": 16, "file": path})


@unittest.skipUnless(shutil.which("cpack") and shutil.which("dpkg-deb"), "cpack or dpkg-deb missing")
class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="pel-deb-")
        # Packing compresses megabytes: at a low priority, beside the other tests.
        r = run(["nice", "-n", "10", "cpack", "-G", "DEB", "-B", cls.dir,
                 "--config", os.path.join(BUILD, "CPackConfig.cmake")], cwd=cls.dir, timeout=900)
        if r.returncode != 0:
            shutil.rmtree(cls.dir, ignore_errors=True)
            raise AssertionError("cpack failed:\n" + r.stdout.decode() + r.stderr.decode())
        debs = [f for f in os.listdir(cls.dir) if f.endswith(".deb")]
        assert len(debs) == 1, debs
        cls.deb = os.path.join(cls.dir, debs[0])
        cls.root = os.path.join(cls.dir, "root")
        r = run(["dpkg-deb", "-x", cls.deb, cls.root])
        assert r.returncode == 0, r.stderr.decode()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def field(self, name):
        return run(["dpkg-deb", "-f", self.deb, name]).stdout.decode().strip()

    def test_dependencies_name_the_linked_libraries(self):
        depends = [d.split()[0] for d in self.field("Depends").split(",")]
        for pkg in LIBRARY_PACKAGES + ["procps"]:
            self.assertIn(pkg, depends)

    def test_environment_file_is_a_conffile(self):
        ctl = os.path.join(self.dir, "control")
        run(["dpkg-deb", "-e", self.deb, ctl])
        self.assertEqual(read(os.path.join(ctl, "conffiles")).split(), ["/etc/default/pelnet"])

    def test_installed_programs_run_from_the_unpacked_root(self):
        usr = os.path.join(self.root, "usr")
        cases = [
            ([os.path.join(usr, "sbin", "pelnet"), "-h"], "usage: [-n start-number]"),
            ([os.path.join(usr, "bin", "pelcli"), "--help"], "usage: pelcli"),
        ] + [([os.path.join(usr, "sbin", p), "-h"], "pelconf [-u <dbfile>]")
             for p in SBIN_PROGRAMS if p.startswith("pelconf")]
        for argv, expected in cases:
            with self.subTest(program=os.path.basename(argv[0])):
                r = run(argv)
                self.assertEqual(r.returncode, 0, r.stderr.decode())
                self.assertIn(expected, r.stdout.decode())
        for page, section in PAGES.items():
            self.assertTrue(os.path.isfile(os.path.join(usr, "share", "man", section, page)), page)

    def test_unit_command_line_starts_a_forking_daemon(self):
        """The pelnet unit's ExecStart, expanded with an environment file as
        systemd does, returns at once and leaves a daemon that serves."""
        usr = os.path.join(self.root, "usr")
        unit = unit_settings(read(os.path.join(usr, "lib/systemd/system/pelnet.service")))
        rig = h.Rig()
        try:
            port = h.free_port()
            env = env_file(read(os.path.join(self.root, "etc", "default", "pelnet")))
            env.update(PELNET_START=str(rig.startno), PELNET_PORT=str(port))
            argv = expand_exec(unit["ExecStart"][0], env)
            self.assertEqual(argv[1:], ["-n", str(rig.startno), "-p", str(port)])
            argv[0] = self.root + argv[0]
            with open(os.path.join(rig.dir, "service.out"), "wb") as out:
                r = subprocess.run(argv, cwd=rig.dir, env=rig.env, stdout=out,
                                   stderr=subprocess.STDOUT, timeout=30)
            self.assertEqual(r.returncode, 0)
            rig.daemon_pid = h.wait_for(lambda: rig.seg.i32(h.OFF_PELNET_PID))
            self.assertTrue(rig.daemon_pid)
            self.assertTrue(h.wait_for(lambda: rig._connectable(port)))
            rig.port = port
            cli = run([os.path.join(usr, "bin", "pelcli"), "-p", str(port), "value", "battvolt"],
                      env=rig.env)
            self.assertEqual(cli.returncode, 0, cli.stderr.decode())
            self.assertIn("BATTVOLT_VALUE = 27.", cli.stdout.decode())
            os.kill(rig.daemon_pid, signal.SIGTERM)
            self.assertTrue(h.wait_for(lambda: not h.pid_alive(rig.daemon_pid), timeout=20))
            self.assertEqual(rig.seg.i32(h.OFF_PELNET_PID), 0)
        finally:
            rig.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
