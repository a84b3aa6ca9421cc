"""File transfers end to end: pelnet against pelmak-sim over TCP, the four file
commands driven over raw sockets and through pelcli get/put. MIME bodies are
made and read with Python's email package."""

import base64
import email
import email.message
import email.policy
import glob
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pelharness as h  # noqa: E402

SOURCE = os.environ.get("PEL_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
FIXTURES = os.path.join(SOURCE, "tests", "netd", "fixtures", "cfgtrans")
PELCLI = os.path.join(h.BIN, "pelcli")

# A model database stand-in: text lines, one of them long, and bytes that a
# character-set step would change, so the Base64-only MIME read shows it kept them.
UPSTYP = (b"[Version]\nVersion=5.4\n[Models]\n" + b"M=" + b"x" * 700 + b"\n"
          + b"Name=\xa5\xc6\xa5\xb9\xa5\xc8\n")
DATALOG = b"Date,Time,InputVolt\n" + b"".join(b"2026/12/01,%02d:00:00,%d\n" % (i % 24, 100 + i)
                                              for i in range(40))
SCHEDULE = b"# weekly schedule: day,down,up\nSun,22:00,06:00\n"


def fixture(name):
    with open(os.path.join(FIXTURES, name), "rb") as f:
        return f.read()


def crlf(data):
    """Unix line ends to CR LF, a last line without one ended too."""
    lines = data.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    return b"".join((l[:-1] if l.endswith(b"\r") else l) + b"\r\n" for l in lines)


def sjis(data):
    return data.decode("euc_jp").encode("shift_jis")


def mime_body(data, name="upload.dat"):
    """A MIME attachment whose first line is its MIME-Version field."""
    msg = email.message.Message(policy=email.policy.compat32)
    msg["MIME-Version"] = "1.0"
    msg["Content-Type"] = 'application/octet-stream; name="%s"' % name
    msg["Content-Transfer-Encoding"] = "base64"
    msg["Content-Disposition"] = 'attachment; filename="%s"' % name
    msg.set_payload(base64.encodebytes(data).decode("ascii"))
    return msg.as_bytes(policy=email.policy.compat32.clone(linesep="\r\n"))


def mime_payload(data):
    msg = email.message_from_bytes(data)
    assert msg["MIME-Version"] == "1.0", data[:200]
    assert msg.get_content_type() == "application/octet-stream"
    assert msg["Content-Transfer-Encoding"].lower() == "base64"
    return msg.get_payload(decode=True)


def request(c, command, *params):
    return c.request("UNIXCLIENT 1 %s %s" % (command, " ".join("[%s]" % p for p in params)))


def read_file(c, command, item, *param2):
    """Header and chunks; (header fields or the error reply, data bytes)."""
    hdr = request(c, command, item, *param2)
    if not hdr.startswith("1|"):
        return hdr, None
    fields = hdr.split("|")
    remaining = int(fields[4])
    data = b""
    while remaining > 0:
        r = request(c, command, "READ_NETFILE_CHUNK")
        assert r.startswith("1|0|0|") and r.endswith("|"), r
        chunk = r[len("1|0|0|"):-1].encode("latin-1")
        assert 0 < len(chunk) <= 200
        data += chunk
        remaining -= len(chunk)
    return fields, data


def send_file(c, command, item, data, name="", chunk=500, announce=None):
    """Header and chunks; the list of replies."""
    size = len(data) if announce is None else announce
    replies = [request(c, command, item, name, str(size))]
    if not replies[0].startswith("1|"):
        return replies
    for i in range(0, len(data), chunk):
        part = data[i:i + chunk].decode("latin-1")
        replies.append(request(c, command, "SEND_NETFILE_CHUNK", part))
        if replies[-1] is None or not replies[-1].startswith("1|"):
            break
    return replies


def pelnet_temp_files_holding(marker):
    found = []
    for path in glob.glob(os.path.join(tempfile.gettempdir(), "pelnet*")):
        try:
            with open(path, "rb") as f:
                if marker in f.read():
                    found.append(path)
        except OSError:
            pass
    return found


class Transfers(unittest.TestCase):
    """One pelmak-sim and one pelnet per test; files in a fresh directory."""

    def setUp(self):
        self.rig = h.Rig(files={"ups.cfg": fixture("ups.cfg"), "upstyp.ups": UPSTYP,
                                "upsdata.csv": DATALOG})
        self.rig.start_debug({"PEL_TEST_HANDSHAKE_WAIT_MS": "3000"})

    def tearDown(self):
        self.rig.close()

    def path(self, name):
        return os.path.join(self.rig.dir, name)

    def content(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def put(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    # ---- reads -------------------------------------------------------------------

    def test_reads_of_every_item_plain_and_mime(self):
        # (item, parameter 2, name in the header, expected data from the
        # directory's files: plain form, MIME payload)
        static = [
            ("COPY_DATALOG", "2", "upsdata.2.csv",
             lambda: crlf(sjis(self.content("upsdata.2.csv"))), lambda: sjis(self.content("upsdata.2.csv"))),
            ("COPY_TEXTLOG", None, "upslog.txt",
             lambda: crlf(sjis(self.content("upslog.txt"))), lambda: sjis(self.content("upslog.txt"))),
            ("COPY_TERMINS", None, "upstrm.dat",
             lambda: crlf(self.content("upstrm.dat")), lambda: self.content("upstrm.dat")),
            ("COPY_CUSTOMFILE", "upscustom.dat", "upscustom.dat",
             lambda: crlf(self.content("upscustom.dat")), lambda: self.content("upscustom.dat")),
            ("COPY_UPSTYPFILE", None, "upstyp.ups", lambda: crlf(UPSTYP), lambda: UPSTYP),
            ("COPY_UPSCFGFILE", None, "pelmak.cfg",
             lambda: self.content("upsnet.cfg"), lambda: self.content("upsnet.cfg")),
            ("COPY_UPSTOOLCFGFILE", None, "upsext.cfg",
             lambda: crlf(sjis(self.content("upsext.cfg"))), lambda: sjis(self.content("upsext.cfg"))),
        ]
        c = self.rig.client()
        for item, p2, shown, plain, mime in static:
            for command in ("READ_NETFILE", "READ_MIME_NETFILE"):
                with self.subTest(item=item, command=command):
                    args = (p2,) if p2 is not None else ()
                    hdr, data = read_file(c, command, item, *args)
                    self.assertIsNotNone(data, hdr)
                    self.assertEqual(hdr[:4], ["1", "0", "0", shown])
                    self.assertEqual((hdr[5], hdr[6]), ("500", ""))
                    self.assertEqual(int(hdr[4]), len(data))
                    if command == "READ_NETFILE":
                        self.assertEqual(data, plain())
                    else:
                        self.assertEqual(mime_payload(data), mime())
        # The Windows forms were really made from ups.cfg.
        self.assertIn(b"UpsModel=PRO 1500 RT\r\n", self.content("upsnet.cfg"))
        self.assertIn(b"[sendox]", self.content("upsext.cfg"))

    def test_current_data_log_whole_and_tail(self):
        c = self.rig.client()
        hdr, whole = read_file(c, "READ_NETFILE", "COPY_DATALOG")
        self.assertEqual(hdr[3], "upsdata.csv")
        # pelmak-sim keeps appending: what was sent is the start of the file.
        self.assertTrue(crlf(self.content("upsdata.csv")).startswith(whole))
        self.assertTrue(whole.startswith(b"Date,Time,") and whole.endswith(b"\r\n"))

        hdr, tail = read_file(c, "READ_NETFILE", "COPY_DATALOG", "SIZE=100")
        self.assertEqual(hdr[3], "upsdata.csv")
        full = crlf(self.content("upsdata.csv"))
        # Whole last lines only, fewer than the whole file.
        at = full.find(tail)
        self.assertGreater(at, 0)
        self.assertEqual(full[at - 1:at], b"\n")
        self.assertLess(len(tail), 200)
        self.assertTrue(tail.endswith(b"\r\n"))
        # The MIME form has no line-end step, which is the one that cuts a
        # tail: it sends the whole file.
        hdr, data = read_file(c, "READ_MIME_NETFILE", "COPY_DATALOG", "SIZE=100")
        self.assertTrue(self.content("upsdata.csv").startswith(mime_payload(data)))
        self.assertTrue(mime_payload(data).startswith(DATALOG))

    def test_earlier_data_logs_by_index(self):
        c = self.rig.client()
        for index in ("1", "2", "3"):
            with self.subTest(index=index):
                hdr, data = read_file(c, "READ_NETFILE", "COPY_DATALOG", index)
                self.assertEqual(hdr[3], "upsdata.%s.csv" % index)
                self.assertEqual(data, crlf(self.content("upsdata.%s.csv" % index)))

    def test_empty_schedule_is_sent_as_one_line_end(self):
        self.put("upstrm.dat", b"")
        c = self.rig.client()
        hdr, data = read_file(c, "READ_NETFILE", "COPY_TERMINS")
        self.assertEqual(hdr[:5], ["1", "0", "0", "upstrm.dat", "1"])
        self.assertEqual(data, b"\n")

    def test_read_errors(self):
        c = self.rig.client()
        cases = [
            ("unknown item", ("READ_NETFILE", "UPS_TEST"), 3),
            ("item word in lower case", ("READ_NETFILE", "copy_datalog"), 3),
            ("earlier data log beyond those kept", ("READ_NETFILE", "COPY_DATALOG", "4"), 3),
            ("custom file other than pelmak's", ("READ_NETFILE", "COPY_CUSTOMFILE", "ups.cfg"), 3),
            ("custom file by a path", ("READ_MIME_NETFILE", "COPY_CUSTOMFILE", "../upscustom.dat"), 3),
            ("chunk without a transfer", ("READ_NETFILE", "READ_NETFILE_CHUNK"), 4),
        ]
        for name, args, code in cases:
            with self.subTest(name):
                self.assertEqual(request(c, *args), h.error_reply(code))

        for name, prepare, item in [
            ("missing model database", lambda: os.unlink(self.path("upstyp.ups")), "COPY_UPSTYPFILE"),
            ("empty custom file", lambda: self.put("upscustom.dat", b""), "COPY_CUSTOMFILE"),
            ("missing schedule", lambda: os.unlink(self.path("upstrm.dat")), "COPY_TERMINS"),
            ("missing ups.cfg", lambda: os.unlink(self.path("ups.cfg")), "COPY_UPSCFGFILE"),
        ]:
            with self.subTest(name):
                prepare()
                self.assertEqual(request(c, "READ_NETFILE", item, "upscustom.dat"), h.error_reply(7))
        self.assertFalse(os.path.exists(self.path("upsnet.cfg")))

    def test_chunk_after_the_end_and_a_replaced_transfer(self):
        c = self.rig.client()
        hdr, data = read_file(c, "READ_NETFILE", "COPY_TERMINS")
        self.assertEqual(data, crlf(SCHEDULE))
        self.assertEqual(request(c, "READ_NETFILE", "READ_NETFILE_CHUNK"), h.error_reply(4))
        # A new header replaces an unfinished transfer.
        first = request(c, "READ_NETFILE", "COPY_UPSTYPFILE")
        self.assertTrue(first.startswith("1|0|0|upstyp.ups|"))
        self.assertTrue(request(c, "READ_NETFILE", "READ_NETFILE_CHUNK").startswith("1|0|0|[Version]"))
        hdr, data = read_file(c, "READ_NETFILE", "COPY_TERMINS")
        self.assertEqual(data, crlf(SCHEDULE))

    def test_read_is_bracketed_by_filecopy_requests(self):
        c = self.rig.client()
        read_file(c, "READ_NETFILE", "COPY_TEXTLOG")
        out = self.rig.sim_output()
        begin = out.find("FUNC_STAT_FILECOPY_BEGIN")
        self.assertGreaterEqual(begin, 0, out)
        self.assertGreater(out.find("FUNC_STAT_FILECOPY_END", begin), begin)

    # ---- sends -------------------------------------------------------------------

    def test_sends_of_every_item_plain_and_mime(self):
        upsnet = fixture("upsnet_client.cfg")
        upsext = fixture("upsext_client.cfg")
        # (item, name, data sent: plain, MIME payload; file checked, expected content)
        custom = b"[Custom]\r\nName=from client ]x[\r\n"
        cases = [
            ("COPY_TERMINS", "", SCHEDULE.replace(b"\n", b"\r\n") + b"Mon,23:00,07:00\r\n",
             "upstrm.dat", SCHEDULE + b"Mon,23:00,07:00\n"),
            ("COPY_CUSTOMFILE", "UPSCUSTOM.DAT", custom,
             "upscustom.dat", custom.replace(b"\r\n", b"\n")),
            ("COPY_UPSTOOLCFGFILE", "", upsext, "upsext.cfg", None),
        ]
        for item, name, data, target, expected in cases:
            for command in ("SEND_NETFILE", "SEND_MIME_NETFILE"):
                with self.subTest(item=item, command=command):
                    c = self.rig.client()
                    body = data if command == "SEND_NETFILE" else mime_body(data)
                    replies = send_file(c, command, item, body, name=name, chunk=137)
                    self.assertEqual(replies[0].split("|")[:5],
                                     ["1", "0", "0", target, str(len(body))])
                    self.assertEqual(replies[1:], [h.PLAIN_SUCCESS] * (len(replies) - 1))
                    got = self.content(target)
                    if expected is not None:
                        want = expected if command == "SEND_NETFILE" else data
                        self.assertEqual(got, want)
                    c.close()
        # upsext.cfg went on into ups.cfg.
        self.assertIn(b"MailFromAddr=alerts@example.co.jp\n", self.content("ups.cfg"))
        self.assertFalse(os.path.exists(self.path("upscustom.dat_new")))
        self.assertFalse(os.path.exists(self.path("UPSCUSTOM.DAT")))

        for command in ("SEND_NETFILE", "SEND_MIME_NETFILE"):
            with self.subTest(item="COPY_UPSCFGFILE", command=command):
                self.put("ups.cfg", fixture("ups.cfg"))
                hups_before = self.rig.sim_output().count("SIGHUP")
                c = self.rig.client()
                body = upsnet if command == "SEND_NETFILE" else mime_body(upsnet)
                replies = send_file(c, command, "COPY_UPSCFGFILE", body)
                self.assertEqual(replies[0].split("|")[3], "upsnet.cfg")
                self.assertEqual(replies[-1], h.PLAIN_SUCCESS)
                self.assertTrue(c.closed_by_peer())
                self.assertTrue(h.wait_for(lambda: self.rig.sim_output().count("SIGHUP") > hups_before))
                cfg = self.content("ups.cfg")
                self.assertNotEqual(cfg, fixture("ups.cfg"))
                self.assertNotIn(b"\r\n", cfg)
                self.assertIn(b"UpsModel=", cfg)

    def test_empty_schedule_send_empties_the_file(self):
        c = self.rig.client()
        self.assertEqual(request(c, "SEND_NETFILE", "COPY_TERMINS", "", "0"),
                         "1|0|0|upstrm.dat|0|500|")
        self.assertEqual(self.content("upstrm.dat"), b"")

    def test_failed_sends_leave_the_target_as_it_was(self):
        before = self.content("upscustom.dat")
        marker = b"MARKER-%d" % os.getpid()
        cases = [
            # (name, data, announced, replies after the header)
            ("more than announced", b"x" * 20 + marker, 10, [h.error_reply(4)]),
            ("more than announced in a later chunk", marker + b"y" * 600, 550,
             [h.PLAIN_SUCCESS, h.error_reply(4)]),
        ]
        for name, data, announced, after in cases:
            with self.subTest(name):
                c = self.rig.client()
                replies = send_file(c, "SEND_NETFILE", "COPY_CUSTOMFILE", data, "upscustom.dat",
                                    announce=announced)
                self.assertTrue(replies[0].startswith("1|0|0|upscustom.dat|"))
                self.assertEqual(replies[1:], after)
                # The transfer is gone: a further chunk is refused.
                self.assertEqual(request(c, "SEND_NETFILE", "SEND_NETFILE_CHUNK", "z"), h.error_reply(4))
                self.assertEqual(self.content("upscustom.dat"), before)

        with self.subTest("empty chunk"):
            c = self.rig.client()
            self.assertTrue(request(c, "SEND_NETFILE", "COPY_CUSTOMFILE", "upscustom.dat", "5")
                            .startswith("1|"))
            self.assertEqual(request(c, "SEND_NETFILE", "SEND_NETFILE_CHUNK", ""), h.error_reply(4))
            self.assertEqual(request(c, "SEND_NETFILE", "SEND_NETFILE_CHUNK", "abcde"), h.error_reply(4))
            self.assertEqual(self.content("upscustom.dat"), before)

        with self.subTest("MIME body that does not decode"):
            c = self.rig.client()
            body = b"not a MIME attachment " + marker
            replies = send_file(c, "SEND_MIME_NETFILE", "COPY_UPSTOOLCFGFILE", body)
            self.assertEqual(replies[-1], h.error_reply(4))
            self.assertFalse(os.path.exists(self.path("upsext.cfg")))

        with self.subTest("disconnect in the middle"):
            self.rig.close_clients()
            self.assertTrue(h.wait_for(lambda: not h.children_of(self.rig.daemon_pid)))
            c = self.rig.client()
            self.assertTrue(request(c, "SEND_NETFILE", "COPY_CUSTOMFILE", "upscustom.dat", "100")
                            .startswith("1|"))
            self.assertEqual(request(c, "SEND_NETFILE", "SEND_NETFILE_CHUNK", marker.decode()),
                             h.PLAIN_SUCCESS)
            c.close()
            self.assertTrue(h.wait_for(lambda: not h.children_of(self.rig.daemon_pid)))
            self.assertEqual(self.content("upscustom.dat"), before)

        with self.subTest("ended by SIGQUIT in the middle"):
            c = self.rig.client()
            request(c, "SEND_NETFILE", "COPY_CUSTOMFILE", "upscustom.dat", "100")
            request(c, "SEND_NETFILE", "SEND_NETFILE_CHUNK", marker.decode())
            for pid in h.children_of(self.rig.daemon_pid):
                os.kill(pid, h.signal.SIGQUIT)
            self.assertTrue(c.closed_by_peer())
            self.assertEqual(self.content("upscustom.dat"), before)

        self.assertEqual(pelnet_temp_files_holding(marker), [])
        leftovers = [n for n in os.listdir(self.rig.dir) if n.startswith(("upscustom", "upsext", "."))]
        self.assertEqual(leftovers, ["upscustom.dat"])

    def test_refused_send_headers(self):
        c = self.rig.client()
        cases = [
            ("read-only item", ("COPY_DATALOG", "", "10"), 3),
            ("unknown item", ("UPS_TEST", "", "10"), 3),
            ("custom file other than pelmak's", ("COPY_CUSTOMFILE", "ups.cfg", "10"), 3),
            ("custom file by a path", ("COPY_CUSTOMFILE", "./upscustom.dat", "10"), 3),
            ("negative size", ("COPY_TERMINS", "", "-5"), 3),
            ("chunk without a transfer", ("SEND_NETFILE_CHUNK", "abc"), 4),
        ]
        for name, args, code in cases:
            with self.subTest(name):
                self.assertEqual(request(c, "SEND_NETFILE", *args), h.error_reply(code))
        self.assertEqual(self.content("upstrm.dat"), SCHEDULE)


class PelcliTransfers(unittest.TestCase):
    """pelcli get and put: the whole transfer as a user runs it."""

    def setUp(self):
        self.rig = h.Rig(files={"ups.cfg": fixture("ups.cfg"), "upstyp.ups": UPSTYP})
        self.port = self.rig.start_debug()
        self.work = tempfile.mkdtemp(prefix="pelcli-")

    def tearDown(self):
        import shutil
        shutil.rmtree(self.work, ignore_errors=True)
        self.rig.close()

    def pelcli(self, *args):
        r = subprocess.run([PELCLI, "-p", str(self.port)] + list(args), cwd=self.work,
                           capture_output=True, timeout=60)
        return r.returncode, r.stdout, r.stderr.decode("latin-1")

    def daemon_file(self, name):
        with open(os.path.join(self.rig.dir, name), "rb") as f:
            return f.read()

    def local(self, name):
        with open(os.path.join(self.work, name), "rb") as f:
            return f.read()

    def test_get_every_item_plain_and_mime(self):
        cases = [
            # (arguments, file written, expected plain, expected with --mime)
            (["datalog", "3"], "upsdata.3.csv", lambda d: crlf(sjis(d("upsdata.3.csv"))),
             lambda d: sjis(d("upsdata.3.csv"))),
            (["textlog"], "upslog.txt", lambda d: crlf(sjis(d("upslog.txt"))), lambda d: sjis(d("upslog.txt"))),
            (["schedule"], "upstrm.dat", lambda d: crlf(SCHEDULE), lambda d: SCHEDULE),
            (["custom", "upscustom.dat"], "upscustom.dat", lambda d: crlf(d("upscustom.dat")),
             lambda d: d("upscustom.dat")),
            (["COPY_UPSTYPFILE"], "upstyp.ups", lambda d: crlf(UPSTYP), lambda d: UPSTYP),
            (["upscfg"], "pelmak.cfg", lambda d: d("upsnet.cfg"), lambda d: d("upsnet.cfg")),
            (["upsextcfg"], "upsext.cfg", lambda d: crlf(sjis(d("upsext.cfg"))),
             lambda d: sjis(d("upsext.cfg"))),
        ]
        for args, written, plain, mime in cases:
            for flag in ([], ["--mime"]):
                with self.subTest(args=args, flag=flag):
                    out = "out-%s%s" % (written, "".join(flag))
                    status, _, err = self.pelcli("get", *(flag + args + ["-o", out]))
                    self.assertEqual(status, 0, err)
                    want = (mime if flag else plain)(self.daemon_file)
                    self.assertEqual(self.local(out), want)
                    if not flag:
                        # Without -o the name the daemon reports is used.
                        status, _, err = self.pelcli("get", *args)
                        self.assertEqual((status, self.local(written)), (0, want), err)
        status, data, _ = self.pelcli("get", "datalog", "--tail", "60", "-o", "-")
        self.assertEqual(status, 0)
        self.assertTrue(data.endswith(b"\r\n") and len(data) < 200)

    def test_put_every_item_plain_and_mime(self):
        cases = [
            # (item, local file content, remote name, daemon's file, content there)
            ("schedule", b"Sat,20:00,08:00\r\n", None, "upstrm.dat", b"Sat,20:00,08:00\n"),
            ("custom", b"[Custom]\r\nName=x]y\r\n", "UpsCustom.dat", "upscustom.dat",
             b"[Custom]\nName=x]y\n"),
            ("upsextcfg", fixture("upsext_client.cfg"), None, "upsext.cfg", None),
            ("upscfg", fixture("upsnet_client.cfg"), None, "upsnet.cfg", None),
        ]
        for item, content, remote, target, expected in cases:
            for flag in ([], ["--mime"]):
                with self.subTest(item=item, flag=flag):
                    with open(os.path.join(self.work, "local.dat"), "wb") as f:
                        f.write(content)
                    args = ["put"] + flag + [item, "local.dat"] + ([remote] if remote else [])
                    status, _, err = self.pelcli(*args)
                    self.assertEqual(status, 0, err)
                    if expected is not None:
                        # MIME carries the bytes unchanged; plain sends lose the CRs.
                        self.assertEqual(self.daemon_file(target), content if flag else expected)
        self.assertIn(b"MailFromAddr=alerts@example.co.jp\n", self.daemon_file("ups.cfg"))
        self.assertIn("SIGHUP", self.rig.sim_output())

    def test_errors(self):
        with open(os.path.join(self.work, "zero.dat"), "wb") as f:
            f.write(b"a\0b")
        cases = [
            (["get", "custom", "ups.cfg", "-o", "x"], 1, "INVALID_PARAM_ERR"),
            (["get", "datalog", "9", "-o", "x"], 1, "INVALID_PARAM_ERR"),
            (["get", "nosuch"], 2, "unknown item"),
            (["put", "textlog", "zero.dat"], 2, "cannot be sent"),
            (["put", "custom", "zero.dat", "upscustom.dat"], 2, "--mime"),
            (["put", "custom", "missing.dat"], 2, "cannot read"),
            (["put", "custom", "zero.dat", "other.dat"], 2, "--mime"),
            (["put", "--mime", "custom", "zero.dat", "other.dat"], 1, "INVALID_PARAM_ERR"),
        ]
        for args, status, text in cases:
            with self.subTest(args=args):
                got, _, err = self.pelcli(*args)
                self.assertEqual(got, status, err)
                self.assertIn(text, err)
        self.assertFalse(os.path.exists(os.path.join(self.work, "x")))
        os.unlink(os.path.join(self.rig.dir, "upstyp.ups"))
        got, _, err = self.pelcli("get", "upstyp")
        self.assertEqual(got, 1)
        self.assertIn("NO_FILE_AVAIL_ERR", err)


if __name__ == "__main__":
    unittest.main()
