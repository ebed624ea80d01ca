"""The plotter link on a real pseudo-terminal: the output channel and serial port (driven by
bench_link, a plot without a host) against kora-plotter and its faults."""

import json
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

BIN = os.environ.get("KORA_BIN", os.path.join(os.path.dirname(__file__), "..", "..", "build", "bin"))
WAIT = 10.0  # seconds a start or a stop may take

INIT = b"\x1b.I81;;17:\x1b.N;19:IN;SC;VS;"
RETRY = b"\n\rPress Return to retry or ESC to abort plot.\n\r"
LOCAL_PROMPT = b"\n\rPlotter may still be in LOCAL mode." + RETRY
XON_PROMPT = b"\n\rWaiting for an XON status" + LOCAL_PROMPT
COMM_PROMPT = b"\n\rCommunications error." + RETRY
ESC = b"\x1b"


def drawing(n_bytes):
    """HP-GL of about n_bytes: one instruction a text, as the driver sends them."""
    out, i, size = [], 0, 0
    while size < n_bytes:
        out.append(b"PD%d,%d;" % (i * 7 % 10000, i * 13 % 7000))
        size += len(out[-1])
        i += 1
    return b"".join(out)


class LinkFixture(unittest.TestCase):
    """A temp dir, a kora-plotter on its own link, bench_link as the driver side."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="kora-link-")
        self.link = os.path.join(self.dir, "com1")
        self.record = os.path.join(self.dir, "record")
        self.stats_path = os.path.join(self.dir, "stats.json")
        self.plotter = None
        self.driver = None

    def tearDown(self):
        for p in (self.driver, self.plotter):
            if p is not None and p.poll() is None:
                p.kill()
                p.wait(WAIT)
        if self.plotter is not None and self.plotter.stderr is not None:
            self.plotter.stderr.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def start_plotter(self, *options):
        self.plotter = subprocess.Popen(
            [os.path.join(BIN, "kora-plotter"), "--link", self.link, "--record", self.record,
             "--stats", self.stats_path, *options],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.monotonic() + WAIT
        while not os.path.exists(self.link):
            if self.plotter.poll() is not None or time.monotonic() > deadline:
                self.fail("kora-plotter did not make its link: %r" % self.plotter.stderr.read())
            time.sleep(0.02)

    def stop_plotter(self):
        """Ends the plotter; its record and counters."""
        self.plotter.send_signal(signal.SIGTERM)
        self.plotter.wait(WAIT)
        with open(self.record, "rb") as f:
            record = f.read()
        with open(self.stats_path) as f:
            stats = json.load(f)
        return record, stats

    def start_driver(self, *args, keys=b"", plot=None, device=None):
        """bench_link on COM1; `keys` answer its prompts, in order."""
        env = dict(os.environ, KORA_COM1=device or self.link)
        cmd = [os.path.join(BIN, "bench_link"), "--report", os.path.join(self.dir, "report.json"), *args]
        if plot is not None:
            path = os.path.join(self.dir, "plot.hpgl")
            with open(path, "wb") as f:
                f.write(plot)
            cmd += ["--send", path]
        keys_path = os.path.join(self.dir, "keys")
        with open(keys_path, "wb") as f:
            f.write(keys)
        with open(keys_path, "rb") as stdin:
            self.driver = subprocess.Popen(cmd, env=env, stdin=stdin, stdout=subprocess.PIPE,
                                           stderr=subprocess.PIPE)

    def finish_driver(self, timeout):
        """Waits for bench_link; its console output and its report."""
        console, errors = self.driver.communicate(timeout=timeout)
        self.assertEqual(self.driver.returncode, 0, errors)
        with open(os.path.join(self.dir, "report.json")) as f:
            return console, json.load(f)

    def run_driver(self, *args, timeout, **kw):
        self.start_driver(*args, **kw)
        return self.finish_driver(timeout)

    def wait_for_record(self, n_bytes):
        deadline = time.monotonic() + WAIT
        while not os.path.exists(self.record) or os.path.getsize(self.record) < n_bytes:
            self.assertLess(time.monotonic(), deadline, "the plotter received too little")
            time.sleep(0.02)

    def wait_for_record_to_settle(self, quiet=0.3):
        deadline = time.monotonic() + WAIT
        size, since = -1, time.monotonic()
        while time.monotonic() - since < quiet:
            self.assertLess(time.monotonic(), deadline, "the plotter kept receiving")
            now_size = os.path.getsize(self.record)
            if now_size != size:
                size, since = now_size, time.monotonic()
            time.sleep(0.02)

    def assert_quiet_cpu(self, report):
        # Waits block in the kernel: a spinning wait would show close to 100 %.
        self.assertLess(report["cpu_pct"], 25.0, report)

    def split_queries(self, record, head):
        """The record after `head`: the "OH;" queries it begins with, and the rest."""
        self.assertTrue(record.startswith(head), record[:80])
        rest, queries = record[len(head):], 0
        while rest.startswith(b"OH;"):
            rest, queries = rest[3:], queries + 1
        return queries, rest


class LinkTest(LinkFixture):
    # ---- pacing

    def test_paced_plot_arrives_whole_and_in_order(self):
        # A small buffer worked off at half the line's pace: the plotter holds the port back
        # with XOFF again and again, and must not lose a byte.
        self.start_plotter("--buffer", "256", "--drain", "480")
        plot = drawing(3000)
        console, report = self.run_driver("--init", "--query", plot=plot, timeout=60)
        record, stats = self.stop_plotter()
        print("\n  paced plot: %s; plotter %s" % (report, stats))
        self.assertEqual(console, b"")
        queries, rest = self.split_queries(record, INIT)
        self.assertGreaterEqual(queries, 1)
        self.assertEqual(rest, plot)
        self.assertEqual(stats["lost"], 0)
        self.assertGreater(stats["xoff"], 0)
        self.assertEqual(report["output_stopped"], 0)
        self.assert_quiet_cpu(report)

    def test_no_clip_check_sends_through_xoff(self):
        # -N: received bytes are never looked at, so an XOFF holds nothing back.
        self.start_plotter("--xoff-after", "50")
        plot = drawing(600)
        console, report = self.run_driver("--no-clip-check", plot=plot, timeout=30)
        record, stats = self.stop_plotter()
        self.assertEqual(console, b"")
        self.assertEqual(record, plot)
        self.assertEqual(stats["xoff"], 1)
        self.assertEqual(report["awaits"], 0)

    # ---- the hard clip query

    def test_plotter_answers_decide_the_hard_clip(self):
        invalid = b"\n\rInvalid hard clip limits returned from plotter.\n\rDriver Functions Terminated."
        cases = [
            (["--clip", "-100,-50,5000,4000"], b"", [-100, -50, 5000, 4000], 5100, [100, -550]),
            ([], b"", [-23784, -17685, 23784, 17685], 47568, [23784, 17085]),
            (["--answer", "10,0,5000,4000\\r"], invalid, [10, 0, 5000, 4000], 0, [0, 0]),
            (["--answer", "-1,-1,50"], invalid, [-1, -1, 50, 0], 0, [0, 0]),
            (["--answer", "\\r\\r"], b"", [0, 0, 0, 0], 0, [0, -600]),
        ]
        for options, message, clip, area_x, origin in cases:
            with self.subTest(options=options):
                self.tearDown()
                self.setUp()
                self.start_plotter(*options)
                console, report = self.run_driver("--init", "--query", timeout=30)
                record, _ = self.stop_plotter()
                self.assertEqual(console, message)
                self.assertEqual(report["clip"], clip)
                self.assertEqual(report["area_x"], area_x)
                self.assertEqual(report["origin"], origin)
                self.assertEqual(report["output_stopped"], 1 if message else 0)
                self.assertEqual(record, INIT + b"OH;")

    def test_silent_plotter_is_asked_21_times_then_the_user(self):
        self.start_plotter("--silent")
        console, report = self.run_driver("--init", "--query", keys=b"\r" + ESC, timeout=30)
        record, stats = self.stop_plotter()
        self.assertEqual(console, LOCAL_PROMPT * 2)
        self.assertEqual(record, INIT + b"OH;" * 22)
        self.assertEqual(stats["queries"], 0)
        self.assertEqual((report["output_stopped"], report["functions_canceled"]), (1, 1))
        self.assert_quiet_cpu(report)

    def test_unusable_device_is_named_once_then_a_dead_line(self):
        missing = os.path.join(self.dir, "nowhere")
        console, report = self.run_driver("--init", keys=ESC, device=missing, timeout=30)
        self.assertEqual(console, b"\n\rCannot use COM1: " + missing.encode() +
                         b": No such file or directory\n\r" + COMM_PROMPT + ESC)
        self.assertEqual(report["sent"], 0)
        self.assertEqual(report["send_timeouts"], 6)


if __name__ == "__main__":
    unittest.main()
