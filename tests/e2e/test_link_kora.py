# SPDX-License-Identifier: MIT
"""The plotter link inside the real driver: a plot played by a host reaches a plotter that holds
the line back with XOFF exactly as it reaches one that never does, and each plot's port set-up
follows COM1 to whichever plotter is there now."""

import json
import unittest

import harness
from harness import INIT


def script(n_segments):
    lines = ["begin", "pen 1"]
    for i in range(n_segments):
        x, y = i * 37 % 9000, i * 53 % 6000
        lines.append(("move %d %d" if i % 5 == 0 else "draw %d %d") % (x, y))
    lines.append("end")
    return "\n".join(lines) + "\n"


class LinkThroughDriverTest(harness.KoraTestCase):
    def plot_to(self, plot, name, *options):
        """One plot on a fresh kora-plotter at COM1: what it received and its counters."""
        record, stats = self.ws.path(name + ".rec"), self.ws.path(name + ".json")
        p = self.ws.plotter("--record", record, "--stats", stats, *options)
        r = self.ws.host(plot, timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(p.stop(), 0)
        with open(record, "rb") as f, open(stats) as g:
            return f.read(), json.load(g)

    def test_xoff_paced_plot_equals_a_free_one(self):
        k = self.ws.install(model=1)  # the 7475: no hard clip query, the same bytes each plot
        plot = script(400)
        free, free_stats = self.plot_to(plot, "free")
        held, held_stats = self.plot_to(plot, "held", "--buffer", "128", "--drain", "480")
        self.assertTrue(free.startswith(INIT), free[:40])
        self.assertGreater(len(free), 2000)
        self.assertEqual(held, free)
        self.assertEqual((free_stats["lost"], held_stats["lost"]), (0, 0))
        self.assertEqual(free_stats["xoff"], 0)
        self.assertGreater(held_stats["xoff"], 0)
        # Nothing on the console but the two plots' ends: no prompt came.
        k.expect(harness.END_PLOT)
        k.expect(harness.END_PLOT)
        self.assertNotIn(b"Press Return", k.out)


if __name__ == "__main__":
    unittest.main()
