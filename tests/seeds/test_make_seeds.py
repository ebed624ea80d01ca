# SPDX-License-Identifier: MIT
"""fuzz/make_seeds.py --check: the repository's corpora are what it writes, and each way a
corpus can drift from it is named."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.environ.get("KORA_SOURCE", os.path.normpath(os.path.join(os.path.dirname(__file__), "..", "..")))
MAKE_SEEDS = os.path.join(SOURCE, "fuzz", "make_seeds.py")
CORPUS = os.path.join(SOURCE, "fuzz", "corpus")


def check(corpus):
    return subprocess.run([sys.executable, MAKE_SEEDS, "--check", "--corpus", corpus],
                          capture_output=True, text=True, timeout=60)


class MakeSeedsCheck(unittest.TestCase):
    def test_the_repository_corpora_are_what_it_writes(self):
        r = check(CORPUS)
        self.assertEqual((r.returncode, r.stderr), (0, ""))

    def test_each_drift_is_named(self):
        cases = [
            ("a changed seed", lambda c: open(os.path.join(c, "console", "xoff_prompt"), "ab").write(b"x"),
             "console/xoff_prompt: differs"),
            ("a file nobody writes", lambda c: open(os.path.join(c, "hard_clip", "stray"), "wb").close(),
             "hard_clip/stray: neither written"),
            ("a seed removed", lambda c: os.remove(os.path.join(c, "host_input", "script")),
             "host_input/script: missing"),
            ("a found input removed", lambda c: os.remove(os.path.join(c, "hpgl_reader", "rotated_far_arc.plt")),
             "hpgl_reader/rotated_far_arc.plt: a found input, missing"),
            ("a target's corpus removed", lambda c: shutil.rmtree(os.path.join(c, "hard_clip")),
             "hard_clip/valid: missing"),
        ]
        for what, damage, named in cases:
            with self.subTest(what), tempfile.TemporaryDirectory() as work:
                corpus = os.path.join(work, "corpus")
                shutil.copytree(CORPUS, corpus)
                damage(corpus)
                r = check(corpus)
                self.assertEqual(r.returncode, 1, what)
                self.assertIn(named, r.stderr)


if __name__ == "__main__":
    unittest.main()
