"""pelmak-sim, the stand-in monitoring daemon: its segment, its files, its
answers to the status word handshake, its faults and its signals."""

import ctypes
import os
import random
import signal
import struct
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pelharness as h  # noqa: E402

FUNC_STAT_OK = 1
FUNC_STAT_COMMAND_READY = 2
FUNC_STAT_NOT_AVAILABLE = 13
REQUEST_CODES = [3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15, 16]


def handshake(rig, code, command=0, value_id=0, arg1=0, arg2=0, line=b"", timeout=2.0):
    """Places a request as pelnet does; returns (status, result flag, seconds)."""
    seg = rig.seg
    assert seg.i32(h.OFF_STATUS) == FUNC_STAT_OK
    seg.set_i32(h.OFF_VALUE_ID, value_id)
    seg.set_i32(h.OFF_COMMAND, command)
    seg.set_i32(h.OFF_ARG1, arg1)
    seg.set_i32(h.OFF_ARG2, arg2)
    seg.set_text(h.OFF_REQUEST_TEXT, line)
    seg.set_i32(h.OFF_RESULT_FLAG, 0)
    seg.set_i32(h.OFF_STATUS, code)
    start = time.monotonic()
    os.kill(seg.i32(h.OFF_PELMAK_PID), signal.SIGUSR1)
    h.wait_for(lambda: seg.i32(h.OFF_STATUS) == FUNC_STAT_COMMAND_READY, timeout=timeout,
               interval=0.001)
    took = time.monotonic() - start
    status, flag = seg.i32(h.OFF_STATUS), seg.i32(h.OFF_RESULT_FLAG)
    seg.set_i32(h.OFF_STATUS, FUNC_STAT_OK)
    return status, flag, took


class Segment(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.rig = h.Rig()

    @classmethod
    def tearDownClass(cls):
        cls.rig.close()

    def test_segment_and_files(self):
        rig, seg = self.rig, self.rig.seg
        with open("/proc/sysvipc/shm") as f:
            rows = [l.split() for l in f.readlines()[1:]]
        row = [r for r in rows if int(r[0]) == rig.key][0]
        self.assertEqual((row[2], row[3]), ("600", "8880"))
        self.assertEqual(seg.i32(h.OFF_SHM_ID), seg.id)
        self.assertEqual(seg.i32(h.OFF_PELMAK_PID), rig.sim.pid)
        self.assertEqual(seg.i32(h.OFF_STATUS), FUNC_STAT_OK)
        self.assertEqual(seg.i32(h.OFF_UPS_CONNECTED), 1)
        self.assertEqual([seg.i32(h.OFF_VERSION + 4 * i) for i in range(4)], [5, 4, 0, 12])
        names = [seg.text(off, 256) for off in (1464, 1720, 3488, 3964, 4392, 4904, 5416)]
        for name in names:
            with self.subTest(name=name):
                path = os.path.join(rig.dir, name.decode())
                self.assertGreater(os.path.getsize(path), 0)
        with open(os.path.join(rig.dir, names[0].decode()), "rb") as f:
            self.assertIn("停電", f.read().decode("euc-jp"))
        self.assertIn("サーバ室", seg.text(1188, 276).decode("euc-jp"))

    def test_vital_data_and_data_log_move_on(self):
        seg = self.rig.seg
        log = os.path.join(self.rig.dir, seg.text(3488, 476).decode())
        vital = seg.text(h.OFF_VITAL_TEXT, 1036)
        size = os.path.getsize(log)
        self.assertTrue(vital.startswith(b"1|0|0|"))
        self.assertIn("正常運転中", vital.decode("euc-jp"))
        self.assertTrue(h.wait_for(lambda: seg.text(h.OFF_VITAL_TEXT, 1036) != vital, timeout=3))
        self.assertTrue(h.wait_for(lambda: os.path.getsize(log) > size, timeout=3))
        self.assertEqual(seg.u16(454), 1)
        inputvolt = struct.unpack("<d", ctypes.string_at(seg.addr + 244, 8))[0]
        self.assertTrue(95 < inputvolt < 110)

    def test_every_request_is_answered_within_milliseconds(self):
        for code in REQUEST_CODES:
            with self.subTest(code=code):
                status, flag, took = handshake(self.rig, code, command=1,
                                               line=b"WINCLIENT 1 UPS_GET_EXTVALUE [battvolt]")
                self.assertEqual((status, flag), (FUNC_STAT_COMMAND_READY, 1))
                self.assertLess(took, 0.5)
                self.assertIn("pelmak-sim: request %d FUNC_STAT_" % code, self.rig.sim_output())

    def test_values_and_texts(self):
        seg = self.rig.seg
        handshake(self.rig, 3, value_id=2053)
        self.assertEqual(seg.u16(h.OFF_RESULT_CODE), 1)
        value = struct.unpack("<d", ctypes.string_at(seg.addr + h.OFF_RESULT_VALUE, 8))[0]
        self.assertAlmostEqual(value, 27.3, delta=0.5)
        handshake(self.rig, 14, command=203)
        info = seg.text(h.OFF_REPLY_TEXT, 1024).decode("euc-jp")
        self.assertEqual(info.count("|"), 21)
        self.assertTrue(info.startswith("1|0|0|"))
        line = b"WINCLIENT 12274 UPS_EXE_COMMAND [2000] [3 1]"
        handshake(self.rig, 15, command=2000, line=line)
        self.assertEqual(seg.text(h.OFF_REPLY_TEXT, 1024), b"1|0|0|2000|3 1|")
        self.assertIn('line="%s"' % line.decode(), self.rig.sim_output())

    def test_sighup_rereads_ups_cfg(self):
        with open(os.path.join(self.rig.dir, "ups.cfg"), "w") as f:
            f.write("#\n#  PELMAK Pro Configuration\n#\n\nUpsModel=PRO-3000\nCheckRate=5\n"
                    "Event3=shutdown\n")
        os.kill(self.rig.sim.pid, signal.SIGHUP)
        self.assertTrue(h.wait_for(lambda: 'SIGHUP: ups.cfg read: UpsModel="PRO-3000"'
                                   in self.rig.sim_output(), timeout=3))
        self.assertIn("CheckRate=5 DataLoggingRate=300", self.rig.sim_output())
        self.assertIn("events=1", self.rig.sim_output())


class Faults(unittest.TestCase):
    def run_rig(self, args):
        rig = h.Rig(sim_args=args)
        self.addCleanup(rig.close)
        return rig

    def test_no_ups_connection(self):
        rig = self.run_rig(["--no-ups"])
        self.assertEqual(rig.seg.i32(h.OFF_UPS_CONNECTED), 0)

    def test_not_available(self):
        rig = self.run_rig(["--not-available"])
        self.assertEqual(rig.seg.i32(h.OFF_STATUS), FUNC_STAT_NOT_AVAILABLE)
        time.sleep(0.3)
        self.assertEqual(rig.seg.i32(h.OFF_STATUS), FUNC_STAT_NOT_AVAILABLE)

    def test_never_answers(self):
        rig = self.run_rig(["--never-answer"])
        status, flag, _ = handshake(rig, 4, command=264, timeout=0.5)
        self.assertEqual((status, flag), (4, 0))
        self.assertIn("request 4 FUNC_STAT_UPS_COMMAND", rig.sim_output())

    def test_answers_with_result_flag_0(self):
        rig = self.run_rig(["--fail"])
        status, flag, _ = handshake(rig, 3, value_id=2053)
        self.assertEqual((status, flag), (FUNC_STAT_COMMAND_READY, 0))

    def test_answers_slowly(self):
        rig = self.run_rig(["--slow", "400"])
        status, flag, took = handshake(rig, 3, value_id=2054)
        self.assertEqual((status, flag), (FUNC_STAT_COMMAND_READY, 1))
        self.assertGreaterEqual(took, 0.35)


class Lifecycle(unittest.TestCase):
    def test_sigterm_removes_the_segment(self):
        rig = h.Rig()
        self.addCleanup(rig.close)
        key, shmid = rig.key, rig.seg.id
        rig.sim.send_signal(signal.SIGTERM)
        self.assertEqual(rig.sim.wait(timeout=10), 0)
        self.assertFalse(h.segment_exists(key, shmid))
        self.assertIn("segment %d removed" % shmid, rig.sim_output())

    def test_stale_segment_is_replaced_live_one_is_not(self):
        rig = h.Rig()
        self.addCleanup(rig.close)
        env, n = rig.env, str(rig.startno)
        second = os.path.join(rig.dir, "second")
        os.mkdir(second)
        # The key is held by a live pelmak-sim: a second one refuses it.
        r = subprocess.run([h.SIM, "-n", n], cwd=second, env=env, capture_output=True, timeout=10)
        self.assertEqual(r.returncode, 3)
        # Once its recorded pelmak is gone, the segment is stale and replaced.
        rig.seg.set_i32(h.OFF_PELMAK_PID, 0x3ffffff0)
        p = subprocess.Popen([h.SIM, "-n", n], cwd=second, env=env, stdout=subprocess.PIPE)
        try:
            first = p.stdout.readline().decode()
            self.assertIn("removing stale segment %d" % rig.seg.id, first)
            self.assertIn("ready", p.stdout.readline().decode())
            self.assertFalse(h.segment_exists(rig.key, rig.seg.id))
        finally:
            p.send_signal(signal.SIGTERM)
            p.wait(timeout=10)
            p.stdout.close()


if __name__ == "__main__":
    unittest.main()
