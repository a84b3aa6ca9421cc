#!/usr/bin/env python3
"""Terminal tests of the mail settings mask.

maildemo (UTF-8 build on ncursesw) and maildemo-euc (EUC-JP build on
ncurses) read the mail keys of a ups.cfg in a temporary directory, run the
mask in a real terminal (a tmux server of its own on a private socket, 80 x
24) and write the keys back as the save sequence does. Keys go in with
send-keys, the screen comes back with capture-pane, and the file written is
compared byte for byte.
"""
import os
import sys
import time
import unittest

# The shared terminal driver lives in the tests/ source folder.
TESTS = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
if TESTS not in sys.path:
    sys.path.insert(0, TESTS)
from tmuxterm import Terminal, display_width  # noqa: E402

KEY = bytes([0x15, 0x2A, 0x07, 0x33, 0x0E, 0x21, 0x19, 0x04, 0x2C, 0x11, 0x3B, 0x08])
HEADER = b"#\n#  PELMAK Pro Configuration\n#\n\n"


def scrambled(plain):
    return bytes(b ^ KEY[i % len(KEY)] for i, b in enumerate(plain))


def full_file(password, enable=b"yes"):
    return (HEADER + b"UpsModel=KORU 1000\n"
            b"MailSubject=Power event\n"
            b"UseMailSign=no\n"
            b"MailSignFile=sign.txt\n"
            b"MailEnableFlag=" + enable + b"\n"
            b"MailFromAddr=ups@example.org\n"
            b"SmtpHost=mail.example.org\n"
            b"SmtpUser=operator\n"
            b"SmtpPassword=" + scrambled(password) + b"\n"
            b"CheckRate=1\n")


class MailTerminal(Terminal):
    """maildemo on one ups.cfg in a tmux server of its own."""

    def __init__(self, program, env, content=None, args=()):
        super().__init__("maildemo-")
        with self.starting():
            self.cfg = self.path("ups.cfg")
            self.log = self.path("log")
            self.trace = self.path("trace")
            if content is not None:
                with open(self.cfg, "wb") as f:
                    f.write(content)
            self.launch(program, [self.cfg, "--log=" + self.log, "--trace=" + self.trace, *args], env)
            self.wait_log("ready")

    def wait_row(self, label, value):
        """Waits until the row with `label` shows `value` right after it."""
        def shows(rows):
            for r in rows:
                if label in r:
                    cell = r.split(label, 1)[1].split("\u2502")[0]
                    return cell[1:].split("  ")[0].strip() == value   # the hint stands apart
            return False
        return self.wait_screen(shows, "%r showing %r" % (label, value))

    def file(self):
        with open(self.cfg, "rb") as f:
            return f.read()


SUBJECT = "Mail Subject         :"
USE_SIGN = "Use signature file   :"
FROM = "Sender Email Address :"
HOST = "SMTP server name     :"
ENABLE = "Enable SMTP client   :"
USER = "User                 :"
PASSWORD = "Password             :"


class MailMaskCases:
    """Cases run against each build; subclasses name the program and locale."""

    program = None
    env = None

    def start(self, content=None, *args):
        term = MailTerminal(self.program, self.env, content, args)
        self.addCleanup(term.close)
        return term

    def finish(self, t):
        t.wait_log("save 1")
        self.assertEqual(t.wait_exit(), 0)

    def test_new_file_edited_and_saved(self):
        t = self.start()
        t.wait_row(SUBJECT, "UPS event")
        t.wait_row(PASSWORD, "")
        t.keys(*["DC"] * 9)                 # clear the default subject
        t.type("Power event")
        t.wait_row(SUBJECT, "Power event")
        t.keys("Down", "Enter")             # the question of field 1
        t.wait_text("Use signature file ?")
        t.keys("Enter")                     # yes
        t.wait_row(USE_SIGN, "yes")
        t.keys("Down")                      # field 2 is passed by Enter already: now on 3
        t.type("ups@example.org")
        t.keys("Down")
        t.type("mail.example.org")
        t.keys("Down", "Enter")             # the question of field 5
        t.wait_text("Enable SMTP client ?")
        t.keys("Enter")
        t.wait_row(ENABLE, "yes")
        t.type("operator")                  # field 6, open now that SMTP is on
        t.keys("Down")
        t.type("s3cret")
        t.wait_row(PASSWORD, "s3cret")
        t.keys("Escape")
        self.finish(t)
        # The profile library puts one more blank line behind a header without keys.
        self.assertEqual(t.file(), HEADER + b"\n"
                         b"MailSubject=Power event\n"
                         b"UseMailSign=yes\n"
                         b"MailSignFile=mailsign.txt\n"
                         b"MailEnableFlag=yes\n"
                         b"MailFromAddr=ups@example.org\n"
                         b"SmtpHost=mail.example.org\n"
                         b"SmtpUser=operator\n"
                         b"SmtpPassword=" + scrambled(b"s3cret") + b"\n")
        saves = [l for l in t.lines(t.trace) if l.startswith("save ")]
        self.assertEqual(saves, ["save MSUBJECT ok", "save MUSESGIN ok", "save MSIGNFILE ok",
                                 "save MENABLEFLAG ok", "save MFROMADDR ok",
                                 "save SMTPHOST mail.example.org ok", "save SMTPHOST ok",
                                 "save SMTPPASSWD ok"])
        self.assertIn("nach edit_field(): rc = 27", t.lines(t.trace))

    def test_smtp_off_refuses_typing_and_saves_user_and_password_empty(self):
        original = full_file(b"s3cret", enable=b"no").replace(b"SmtpHost=mail.example.org\n", b"")
        t = self.start(original)
        t.wait_row(USER, "operator")
        t.wait_row(PASSWORD, "s3cret")
        t.keys(*["Down"] * 6)
        time.sleep(0.2)
        self.assertFalse(t.bell())
        t.type("x")                         # user: locked
        t.wait_screen(lambda rows: t.bell(), "a bell")
        t.wait_row(USER, "operator")
        t.keys("Down")
        t.type("y")                         # password: locked
        t.keys("Escape")
        self.finish(t)
        self.assertEqual(t.file(), HEADER + b"UpsModel=KORU 1000\n"
                         b"MailSubject=Power event\n"
                         b"UseMailSign=no\n"
                         b"MailSignFile=sign.txt\n"
                         b"MailEnableFlag=no\n"
                         b"MailFromAddr=ups@example.org\n"
                         b"CheckRate=1\n"
                         b"SmtpHost= \n")   # an empty server: one blank

    def test_switching_smtp_on_opens_user_and_password(self):
        t = self.start(full_file(b"s3cret", enable=b"no"))
        t.wait_row(ENABLE, "no")
        t.keys(*["Down"] * 5)
        t.keys("Enter")
        t.wait_text("Enable SMTP client ?")
        t.keys("Enter")                     # yes; Enter moves on to the user
        t.wait_row(ENABLE, "yes")
        t.type("admin")
        t.wait_row(USER, "admintor")        # typed over the first cells
        t.keys("Escape")
        self.finish(t)
        self.assertEqual(t.file(), full_file(b"s3cret").replace(b"SmtpUser=operator", b"SmtpUser=admintor"))

    def test_stored_password_shown_plain_and_written_back_unchanged(self):
        original = full_file(b"Pa55-word")
        t = self.start(original)
        t.wait_row(PASSWORD, "Pa55-word")
        t.keys("Escape")
        self.finish(t)
        self.assertEqual(t.file(), original)

    def test_password_the_file_cannot_keep_is_refused(self):
        t = self.start(full_file(b"s3cret"))
        t.wait_row(PASSWORD, "s3cret")
        t.keys(*["Down"] * 7)
        t.type("a b")                       # a blank at position 2 would be a line feed
        t.wait_row(PASSWORD, "a bret")
        t.keys("Escape")
        t.wait_text("character 2 (' ') can't stand at this position.")
        t.keys("Enter")
        t.wait_gone("can't stand")
        t.type("xyz")                       # still on the password
        t.wait_row(PASSWORD, "xyzret")
        t.keys("Escape")
        self.finish(t)
        self.assertEqual(t.file(), full_file(b"xyzret"))

    def test_help_of_a_field(self):
        t = self.start(full_file(b"s3cret"))
        t.wait_row(SUBJECT, "Power event")
        t.keys(*["Down"] * 5)
        t.type("?")
        t.wait_text("Mail settings help")
        t.wait_text("If enabled mail will be send directly to remote hosts via SMTP")
        t.keys("Enter")
        t.wait_gone("Mail settings help")
        t.keys("Escape")
        self.finish(t)

    def test_signature_file_cannot_be_typed_into(self):
        t = self.start(full_file(b"s3cret"))
        t.wait_row("Signature file       :", "sign.txt")
        t.keys("Down", "Down")
        time.sleep(0.2)
        self.assertFalse(t.bell())
        t.type("q")
        t.wait_screen(lambda rows: t.bell(), "a bell")
        t.keys("Escape")
        self.finish(t)
        self.assertEqual(t.file(), full_file(b"s3cret"))


class Utf8Build(MailMaskCases, unittest.TestCase):
    program = "maildemo"
    env = {"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "ESCDELAY": "25"}

    def test_japanese_labels_line_up_with_the_fields(self):
        t = self.start(full_file(b"s3cret"), "--japanese")
        rows = t.wait_text("SMTPサーバ名")
        labels = ["件名", "署名ファイルを使用", "署名ファイル ", "送信元メールアドレス", "SMTPサーバ名",
                  "SMTPクライアント使用", "ユーザ名", "パスワード"]
        for label in labels:
            row = next(r for r in rows if label in r)
            # The frame at screen column 2, the label at 2 inside it, ":" just before the field at 25.
            self.assertEqual(display_width(row[:row.index(":")]), 2 + 2 + 21, row)
        t.wait_text("SMTP認証（オプション）")
        t.wait_text("<ESC = 終了>")
        t.type("?")
        t.wait_text("<< Mail settings help >>")
        t.keys("Enter")
        t.wait_gone("<< Mail settings help >>")
        t.keys("Escape")
        self.finish(t)

    def test_japanese_subject_is_saved_in_utf8(self):
        t = self.start(full_file(b"s3cret"))
        t.wait_row(SUBJECT, "Power event")
        t.keys(*["DC"] * 11)
        t.type("停電")
        t.wait_row(SUBJECT, "停電")
        t.keys("Escape")
        self.finish(t)
        self.assertEqual(t.file(), full_file(b"s3cret").replace(b"Power event", "停電".encode("utf-8")))


class EucBuild(MailMaskCases, unittest.TestCase):
    program = "maildemo-euc"
    env = {"LANG": "C", "LC_ALL": "C", "ESCDELAY": "25"}

    def test_japanese_subject_in_the_file_is_kept(self):
        # The terminal can't show EUC-JP; the bytes must still come back unchanged.
        subject = "停電のお知らせ".encode("euc-jp")
        original = full_file(b"s3cret").replace(b"Power event", subject)
        t = self.start(original, "--japanese")
        t.wait_screen(lambda rows: any("s3cret" in r for r in rows), "the password")
        t.keys("Escape")
        self.finish(t)
        self.assertEqual(t.file(), original)


if __name__ == "__main__":
    unittest.main(verbosity=2)
