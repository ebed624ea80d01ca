# SPDX-License-Identifier: MIT
"""Optimised plots through the resident driver: an HP-GL file played with --optimize draws what
hp2xx draws of the file as it is, within the tolerance, on the same pens; kora-plotter
--mechanics works its buffer off as its pen draws, so the line is held by XOFF."""

import random
import re
import unittest

import harness
import hp2xx
from harness import END_PLOT, need

SHEET = ("-W", "10000", "-H", "7500")
# 0.05 mm on the 7475, rounding to whole plotter units, hp2xx's floats.
TOLERANCE = 3.0


def drawing(path, seed, lines=80, pens=(1, 2)):
    """Lines in random order on two pens, and a polyline cut into pieces given backwards and
    out of order: what a program that never thought of the pen writes."""
    rng = random.Random(seed)
    out = ["IN;"]
    for _ in range(lines):
        x, y = rng.randrange(0, 9000), rng.randrange(0, 6500)
        out.append("SP%d;PU%d,%d;PD%d,%d;" % (rng.choice(pens), x, y, x + rng.randrange(-900, 900),
                                             y + rng.randrange(-900, 900)))
    chain = [(1000 + 300 * i, 7000 + (i % 2) * 200) for i in range(12)]
    pieces = [chain[i:i + 3] for i in range(0, 10, 2)]
    rng.shuffle(pieces)
    for piece in pieces:
        pts = piece[::-1]
        out.append("SP1;PU%d,%d;PD%s;" % (pts[0] + (",".join("%d,%d" % p for p in pts[1:]),)))
    out.append("PU0,0;SP0;")
    with open(path, "w") as f:
        f.write("".join(out))


def uncovered(a, b, tol):
    """Points of segments `a` ((pen, segment) pairs) farther than `tol` from every segment of
    `b` on the same pen, sampled a unit apart."""
    cell = 64.0
    grid = {}
    for pen, ((x1, y1), (x2, y2)) in b:
        for cx in range(int(min(x1, x2) // cell) - 1, int(max(x1, x2) // cell) + 2):
            for cy in range(int(min(y1, y2) // cell) - 1, int(max(y1, y2) // cell) + 2):
                grid.setdefault((pen, cx, cy), []).append(((x1, y1), (x2, y2)))

    def near(pen, x, y):
        for (x1, y1), (x2, y2) in grid.get((pen, int(x // cell), int(y // cell)), ()):
            dx, dy = x2 - x1, y2 - y1
            n = dx * dx + dy * dy
            t = 0 if n == 0 else max(0.0, min(1.0, ((x - x1) * dx + (y - y1) * dy) / n))
            if (x - x1 - t * dx) ** 2 + (y - y1 - t * dy) ** 2 <= tol * tol:
                return True
        return False

    lost = []
    for pen, ((x1, y1), (x2, y2)) in a:
        steps = max(1, int(max(abs(x2 - x1), abs(y2 - y1))))
        for i in range(steps + 1):
            x, y = x1 + (x2 - x1) * i / steps, y1 + (y2 - y1) * i / steps
            if not near(pen, x, y):
                lost.append((pen, (round(x), round(y))))
                break
    return lost


def estimate(ws, path, *options):
    r = ws.host("", "--estimate", path, *options)
    assert r.returncode == 0, r.stderr
    return {k: float(v) for k, v in re.findall(r"^(pen up|pen down|strokes)\s+([\d.]+)", r.stdout, re.M)}


class Optimize(harness.KoraTestCase):
    def setUp(self):
        super().setUp()
        need("hp2xx")

    def test_optimised_file_draws_what_hp2xx_draws_of_the_original(self):
        path = self.ws.path("lines.hpgl")
        drawing(path, 21)
        record = self.ws.path("plot.rec")
        plotter = self.ws.plotter("--baud", "0", "--record", record)
        k = self.ws.install("-N", model=1)
        r = self.ws.host("", "--hpgl", path, "--optimize")
        self.assertEqual(r.returncode, 0, r.stderr)
        k.expect(END_PLOT)
        self.assertEqual(plotter.stop(), 0)
        self.ws.unload(k)

        ours = hp2xx.segments(record, pens=True)
        theirs = hp2xx.segments(path, *SHEET, pens=True)
        self.assertGreater(len(theirs), 80)
        self.assertEqual(uncovered(theirs, ours, TOLERANCE), [], "drawn in the file, not on the paper")
        self.assertEqual(uncovered(ours, theirs, TOLERANCE), [], "on the paper, not in the file")
        # Each pen is taken up once.
        pens = [pen for pen, _ in ours]
        self.assertEqual([p for i, p in enumerate(pens) if i == 0 or pens[i - 1] != p], [pens[0], 3 - pens[0]])

        # The estimate tells the same story: the same ink, far less travel, the chain in one.
        plain, optimised = estimate(self.ws, path), estimate(self.ws, path, "--optimize")
        self.assertAlmostEqual(optimised["pen down"], plain["pen down"], delta=0.01)
        self.assertLess(optimised["pen up"], 0.4 * plain["pen up"])
        self.assertEqual(optimised["strokes"], 80 + 1)

    def test_mechanics_hold_the_line_while_the_pen_draws(self):
        path = self.ws.path("slow.hpgl")
        drawing(path, 7, lines=16, pens=(1,))
        plotter = self.ws.plotter("--mechanics", "--buffer", "256")
        k = self.ws.install(model=1)
        r = self.ws.host("", "--hpgl", path, "--quiet", timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr)
        k.expect(END_PLOT)
        rc, received, stats = plotter.results()
        self.ws.unload(k)
        self.assertEqual(rc, 0)
        self.assertEqual(stats["lost"], 0)
        self.assertGreater(stats["xoff"], 0, "a pen slower than the line holds it")
        self.assertGreater(stats["pen_down_mm"], 0)
        # The emulator can only be slower than its model: never faster than the estimate, which
        # reckons the same motion at the end of the same line.
        r = self.ws.host("", "--estimate", path)
        reckoned = re.search(r"time on paper .*\(([\d.]+) s\)", r.stdout)
        self.assertIsNotNone(reckoned, r.stdout)
        self.assertGreaterEqual(stats["paper_seconds"], 0.95 * float(reckoned[1]))


if __name__ == "__main__":
    unittest.main()
