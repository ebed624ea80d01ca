# SPDX-License-Identifier: MIT
"""kora's own --help and --version, and a COM port missing at installation."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402


class KoraCommandTest(harness.DriverCase):
    def test_help_and_version_answer_before_the_banner(self):
        for word, shown in (("--help", "usage: kora [options] [drive]"), ("--version", "kora ")):
            with self.subTest(word=word):
                r = subprocess.run([harness.KORA, "-N", word], capture_output=True, text=True, stdin=subprocess.DEVNULL,
                                   env=self.ws.env, cwd=self.ws.dir, timeout=harness.WAIT)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertTrue(r.stdout.startswith(shown), r.stdout)
                self.assertNotIn("Plotter driver", r.stdout)
        r = subprocess.run([harness.KORA, "--help"], capture_output=True, text=True, stdin=subprocess.DEVNULL,
                           env=self.ws.env, cwd=self.ws.dir, timeout=harness.WAIT)
        for option in ("-?", "-C1", "-Fname", "-Ixx", "-M", "-N", "-P", "-W", "drive", "--version"):
            self.assertIn(option, r.stdout)

    def test_a_missing_port_is_said_and_the_driver_installs(self):
        missing = self.ws.path("ttyUSB9")
        k = self.install(model=1, env={"KORA_COM1": missing})
        said = ("\n\rCOM1: %s: No such file or directory \u2014 kora will try it at each plot" % missing).encode()
        self.assertIn(said + harness.INSTALLED, k.out)
        plot = self.install("-Fout.plt", "-I79", model=1, env={"KORA_COM1": missing})
        self.assertNotIn(b"kora will try it", plot.out)


if __name__ == "__main__":
    unittest.main()
