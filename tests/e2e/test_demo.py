# SPDX-License-Identifier: MIT
"""scripts/demo without a terminal: it plots, leaves its drawing, and nothing keeps running."""
import json
import os
import subprocess
import tempfile
import unittest

SOURCE = os.environ.get("KORA_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))


def processes_mentioning(text):
    """Pids whose command line or environment holds `text`."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        for part in ("cmdline", "environ"):
            try:
                with open(f"/proc/{pid}/{part}", "rb") as f:
                    if text.encode() in f.read():
                        found.append(int(pid))
                        break
            except OSError:
                pass
    return found


class DemoTest(unittest.TestCase):
    def run_demo(self, model, answers=b""):
        tmp = tempfile.mkdtemp(prefix="kora-demo-test.")
        out = os.path.join(tmp, "out")
        env = dict(os.environ, TMPDIR=tmp, KORA_DEMO_OUT=out)
        done = subprocess.run([os.path.join(SOURCE, "scripts", "demo"), model], input=answers,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env,
                              timeout=240)
        return tmp, out, done

    def check_drawing(self, out, done):
        text = done.stdout.decode(errors="replace")
        self.assertEqual(done.returncode, 0, text[-2000:])
        svg = os.path.join(out, "drawing.svg")
        self.assertIn("the drawing is " + svg, text)
        with open(svg) as f:
            drawing = f.read()
        self.assertEqual({p.split('"')[0] for p in drawing.split('data-pen="')[1:]},
                         {"1", "2", "3", "4", "5"})  # the drawing's five pens
        self.assertGreater(drawing.count(" L"), 719)  # the spiral alone has 719 segments
        with open(os.path.join(out, "stats.json")) as f:
            stats = json.load(f)
        self.assertEqual(stats["lost"], 0)
        with open(os.path.join(out, "drawing.plt"), "rb") as f:
            plotted = f.read()
        self.assertEqual(len(plotted), stats["received"])
        self.assertTrue(plotted.rstrip(b";ECPG").endswith(b";PU0,0SP0"), plotted[-30:])
        return plotted

    def test_model_nine_plots_encoded_and_leaves_nothing_running(self):
        tmp, out, done = self.run_demo("9")
        plotted = self.check_drawing(out, done)
        self.assertIn(b"PE7", plotted)
        self.assertEqual(processes_mentioning(tmp), [])
        self.assertEqual(sorted(os.listdir(tmp)), ["out"])  # its work folder is gone

    def test_roll_fed_model_takes_its_answer_from_stdin(self):
        tmp, out, done = self.run_demo("6", b"S\n")
        plotted = self.check_drawing(out, done)
        self.assertIn(b"Standard Plot", done.stdout)
        self.assertIn(b"PD", plotted)
        self.assertEqual(processes_mentioning(tmp), [])


if __name__ == "__main__":
    unittest.main()
