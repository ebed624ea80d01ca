# SPDX-License-Identifier: MIT
"""Faults of the plotter link on a real pseudo-terminal: a plotter that never sends XON, one
that stops reading, one that goes away, and unloading in the middle of a wait."""

import signal
import time
import unittest

from harness import COMM_PROMPT, ESC, WAIT, XON_PROMPT
from test_link import LinkFixture, drawing


class LinkFaultTest(LinkFixture):
    def test_xoff_without_xon_holds_the_port_then_prompts(self):
        self.start_plotter("--xoff-after", "200")
        plot = drawing(3000)
        started = time.monotonic()
        console, report = self.run_driver(plot=plot, keys=ESC, timeout=90)
        elapsed = time.monotonic() - started
        record, stats = self.stop_plotter()
        print("\n  XON prompt after %.1f s held (%.1f s in all): %s" % (report["held_seconds"], elapsed, report))
        self.assertEqual(console, XON_PROMPT + ESC)
        self.assertEqual(stats["xoff"], 1)
        # What was on its way when the XOFF came, and nothing after it.
        self.assertTrue(plot.startswith(record))
        self.assertLessEqual(len(record), 200 + 32)
        self.assertEqual(report["sent"], len(record))
        self.assertEqual((report["output_stopped"], report["functions_canceled"]), (1, 1))
        self.assert_quiet_cpu(report)

    def test_deaf_plotter_times_out_into_the_prompt(self):
        # Nobody reads: once the terminal's buffer is full a byte cannot be handed over.
        self.start_plotter("--deaf-after", "300")
        plot = drawing(60000)
        console, report = self.run_driver(plot=plot, keys=ESC, timeout=120)
        record, stats = self.stop_plotter()
        print("\n  deaf plotter: %s; plotter %s" % (report, stats))
        self.assertEqual(console, COMM_PROMPT + ESC)
        self.assertEqual(report["send_timeouts"], 6)
        self.assertTrue(plot.startswith(record))
        self.assertGreaterEqual(len(record), 300)
        self.assertEqual((report["output_stopped"], report["functions_canceled"]), (1, 1))
        self.assert_quiet_cpu(report)

    def test_plotter_gone_mid_plot_prompts_at_once(self):
        self.start_plotter()
        plot = drawing(20000)
        self.start_driver(plot=plot, keys=b"\r" + ESC)
        self.wait_for_record(500)
        self.plotter.kill()
        gone = time.monotonic()
        console, report = self.finish_driver(timeout=30)
        print("\n  plotter gone: driver done %.2f s later: %s" % (time.monotonic() - gone, report))
        # The retry finds the line still dead and asks again; ESC ends the plot.
        self.assertEqual(console, COMM_PROMPT + b"\r" + COMM_PROMPT + ESC)
        self.assertEqual(report["send_timeouts"], 12)
        self.assertLess(report["sent"], len(plot))
        self.assert_quiet_cpu(report)

    def test_unloading_ends_a_wait_for_xon_at_once(self):
        self.start_plotter("--xoff-after", "100")
        plot = drawing(3000)
        self.start_driver(plot=plot)
        self.wait_for_record(100)
        self.wait_until_held()
        self.driver.send_signal(signal.SIGTERM)
        # Every wait returns at once (well within WAIT, where the prompt alone would take 14 s);
        # the prompt finds the console ended, which answers as ESC.
        console, report = self.finish_driver(timeout=WAIT)
        self.assertEqual(console, XON_PROMPT)
        self.assertEqual(report["output_stopped"], 1)


if __name__ == "__main__":
    unittest.main()
