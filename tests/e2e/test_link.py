# SPDX-License-Identifier: MIT
"""The plotter link on a real pseudo-terminal: the output channel and serial port (driven by
bench_link, a plot without a host) against kora-plotter and its faults."""

import json
import os
import subprocess
import unittest

import harness
from harness import COMM_PROMPT, ESC, INIT, LOCAL_PROMPT


def drawing(n_bytes):
    """HP-GL of about n_bytes: one instruction a text, as the driver sends them."""
    out, i, size = [], 0, 0
    while size < n_bytes:
        out.append(b"PD%d,%d;" % (i * 7 % 10000, i * 13 % 7000))
        size += len(out[-1])
        i += 1
    return b"".join(out)


class LinkFixture(harness.KoraTestCase):
    """A workspace, a kora-plotter on its COM1, bench_link as the driver side."""

    def setUp(self):
        super().setUp()
        if not os.path.exists(harness.BENCH_LINK):
            self.skipTest(f"{harness.BENCH_LINK} is not built")
        self.dir = self.ws.dir
        self.link = self.ws.env["KORA_COM1"]
        self.plotter = None
        self.driver = None

    def start_plotter(self, *options):
        self.plotter = self.ws.plotter(*options)

    def stop_plotter(self):
        """Ends the plotter; its record and counters."""
        _, record, stats = self.plotter.results()
        return record, stats

    def start_driver(self, *args, keys=b"", plot=None, device=None):
        """bench_link on COM1; `keys` answer its prompts, in order. Its standard error (its
        report, and "held by XOFF" once an XOFF has stopped the port) goes to a file."""
        env = dict(self.ws.env, KORA_COM1=device or self.link)
        cmd = [harness.BENCH_LINK, "--report", self.ws.path("report.json"), *args]
        if plot is not None:
            path = self.ws.path("plot.hpgl")
            with open(path, "wb") as f:
                f.write(plot)
            cmd += ["--send", path]
        keys_path = self.ws.path("keys")
        with open(keys_path, "wb") as f:
            f.write(keys)
        self.driver_errors = self.ws.path("bench_link.err")
        with open(keys_path, "rb") as stdin, open(self.driver_errors, "wb") as errors:
            self.driver = subprocess.Popen(cmd, env=env, stdin=stdin, stdout=subprocess.PIPE,
                                           stderr=errors)
        self.ws.others.append(self.driver)

    def driver_said(self):
        with open(self.driver_errors, "rb") as f:
            return f.read()

    def finish_driver(self, timeout):
        """Waits for bench_link; its console output and its report."""
        console, _ = self.driver.communicate(timeout=timeout)
        self.assertEqual(self.driver.returncode, 0, self.driver_said())
        with open(self.ws.path("report.json")) as f:
            return console, json.load(f)

    def run_driver(self, *args, timeout, **kw):
        self.start_driver(*args, **kw)
        return self.finish_driver(timeout)

    def wait_for_record(self, n_bytes):
        self.plotter.wait_recorded(n_bytes)

    def wait_until_held(self):
        """Waits until an XOFF from the plotter holds bench_link's port."""
        harness.wait_until(lambda: b"held by XOFF" in self.driver_said(),
                           "bench_link to be held by an XOFF")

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
