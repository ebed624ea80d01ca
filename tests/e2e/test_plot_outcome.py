# SPDX-License-Identifier: MIT
"""A plot that did not come out is not success: kora-host exits 1 when the driver gave its plot
up, and refuses a file that is not HP-GL before anything is sent."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import COMM_PROMPT, ESC  # noqa: E402


class PlotOutcomeTest(harness.DriverCase):
    def test_esc_at_a_prompt_gives_exit_1_and_the_next_whole_plot_0(self):
        k = self.install(model=1)  # no plotter at COM1 yet: a dead line
        host = self.ws.host_process("--quiet", "-")
        host.stdin.write(b"begin\ndraw 100 100\nend\n")
        host.stdin.close()
        k.expect(COMM_PROMPT)
        k.type(ESC)
        self.assertEqual(host.wait(harness.WAIT), 1)
        self.assertIn(b"the driver gave the plot up (ESC at the Communications error prompt)", host.stderr.read())
        status = self.ws.socket() + ".status"
        self.assertEqual(os.stat(status).st_mode & 0o777, 0o600)

        plotter = self.ws.plotter()
        r = self.ws.host("begin\ndraw 100 100\nend\n")
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(status) as f:
            self.assertEqual(f.read(), "whole\n")
        plotter.wait_for(b";PU0,0SP0;")
        self.ws.unload(k)
        self.assertFalse(os.path.exists(status), "removed with the socket")

    def test_the_hosts_own_abort_is_not_a_failure(self):
        self.ws.plotter()
        self.install(model=1)
        r = self.ws.host("begin\ndraw 100 100\nabort\nend\n")
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_a_binary_file_is_refused_before_anything_is_sent(self):
        plotter = self.ws.plotter()
        self.install(model=1)
        path = self.ws.path("random.bin")
        with open(path, "wb") as f:
            f.write(bytes((i * 7919 + 13) % 256 for i in range(5000)))
        r = self.ws.host("", "--hpgl", path)
        self.assertEqual(r.returncode, 1)
        self.assertIn("is binary data, not HP-GL: nothing was sent (--force plays it anyway)", r.stderr)
        self.assertEqual(plotter.all_received(), b"")


if __name__ == "__main__":
    unittest.main()
