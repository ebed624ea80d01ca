# SPDX-License-Identifier: MIT
"""SVG drawings played through kora-host into a running driver, compared with what librsvg draws
of the same file: real files nobody here wrote (the examples Debian's inkscape ships,
matplotlib's and gnuplot's SVG output), every line within 0.2 mm both ways; text, which we draw
in the Hershey font and librsvg in a font of its own, by where it stands and how far it reaches.
Then what the plot does on the paper: placement, pens, and files refused with nothing sent.
"""

import gzip
import os
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

import harness
import hp2xx
import rsvg
from harness import END_PLOT, WAIT, need
from test_hpgl_files import boxes

SVG_NS = "http://www.w3.org/2000/svg"
UNITS_PER_MM = 40  # models 2 to 10
TOLERANCE = 0.2 * UNITS_PER_MM
INKSCAPE_EXAMPLES = "/usr/share/inkscape/examples"
GRAPHICS = {"{%s}%s" % (SVG_NS, t) for t in ("path", "rect", "line", "polyline", "polygon", "circle", "ellipse",
                                             "use", "image")}
TEXT = {"{%s}%s" % (SVG_NS, t) for t in ("text", "flowRoot")}


def without(src, dst, tags):
    """The SVG file at src, less the elements of `tags`, written to dst."""
    ET.register_namespace("", SVG_NS)
    tree = ET.parse(src)
    for parent in tree.iter():
        for child in list(parent):
            if child.tag in tags:
                parent.remove(child)
    tree.write(dst)


def python_with_matplotlib():
    for python in (sys.executable, "/usr/bin/python3"):
        if shutil.which(python) and subprocess.run([python, "-c", "import matplotlib"],
                                                   capture_output=True).returncode == 0:
            return python
    return None


MATPLOTLIB_PLOT = """
import math, sys
import matplotlib
matplotlib.use("svg")
import matplotlib.pyplot as plt
matplotlib.rcParams["svg.fonttype"] = sys.argv[2]
matplotlib.rcParams["svg.hashsalt"] = "kora"
fig, ax = plt.subplots(figsize=(6, 4))
xs = [i / 10 for i in range(63)]
ax.plot(xs, [math.sin(x) for x in xs], label="sin")
ax.plot(xs[::4], [math.cos(x) for x in xs[::4]], "o--", label="cos")
ax.bar([1, 2, 3], [0.5, -0.3, 0.8], width=0.4, color="tab:green")
ax.set_title("Waves")
ax.legend()
fig.savefig(sys.argv[1])
"""


class SvgFiles(harness.KoraTestCase):
    def setUp(self):
        super().setUp()
        need("rsvg-convert", "hp2xx")

    def plot_file(self, path, *options, model=2):
        """The drawing played into a -F plot file: its segments, as hp2xx reads them, and
        kora-host's words. (The serial line's 9600 baud would make large files take minutes.)"""
        k = self.ws.install("-Fplot.plt", model=model)
        host = self.ws.host_process("--svg", path, *options)
        k.expect(b"File for output <plot.plt> ")
        k.line("")
        err = host.stderr.read().decode()
        self.assertEqual(host.wait(WAIT), 0, err)
        k.expect(END_PLOT)
        self.ws.unload(k)
        plot = self.ws.path("plot.plt")
        found = hp2xx.segments(plot, pen_up_step=1)
        with open(plot, "rb") as f:
            data = f.read()
        os.remove(plot)
        return found, err, data

    def assert_lines_match(self, path, *options, on_plotter=False):
        """Every line we draw within the tolerance of one librsvg draws, and the other way round;
        text left out of both."""
        lines = self.ws.path("lines.svg")
        without(path, lines, TEXT)
        if on_plotter:
            record = self.ws.path("plot.rec")
            plotter = self.ws.plotter("--baud", "0", "--record", record)
            k = self.ws.install("-N", model=2)
            r = self.ws.host("", "--svg", lines, *options, timeout=300)
            self.assertEqual(r.returncode, 0, r.stderr)
            k.expect(END_PLOT)
            self.assertEqual(plotter.stop(), 0)
            self.ws.unload(k)
            ours, err = hp2xx.segments(record, pen_up_step=1), r.stderr
        else:
            ours, err, _ = self.plot_file(lines, *options)
        theirs, (width, height) = rsvg.segments(lines, UNITS_PER_MM)
        self.assertGreater(len(theirs), 10)
        far = rsvg.stray(ours, theirs, TOLERANCE)
        self.assertEqual(far[:5], [], f"{len(far)} points we draw are beyond {TOLERANCE} units of librsvg's lines")

        # Where a line crosses the page's edge at a slant, its cut moves along the edge with
        # the curve's flattening: those points are left out.
        def on_edge(p):
            return min(p[0], p[1], width - p[0], height - p[1]) <= TOLERANCE
        missed = [f for f in rsvg.stray(theirs, ours, TOLERANCE) if not on_edge(f[0])]
        self.assertEqual(missed[:5], [], f"{len(missed)} points librsvg draws are beyond {TOLERANCE} units of ours")
        return err

    def assert_text_matches(self, path):
        """Each run of text where librsvg puts it: the same baseline and height, within half a
        millimetre, and across most of its width; none of ours anywhere else, give or take the fonts' widths (a Hershey minus is four times a
        hyphen's length)."""
        text = self.ws.path("text.svg")
        without(path, text, GRAPHICS)
        ours, _, _ = self.plot_file(text)
        theirs, _ = rsvg.segments(text, UNITS_PER_MM)
        gap = 1.0 * UNITS_PER_MM
        our_boxes, their_boxes = boxes(ours, gap), boxes(theirs, gap)
        self.assertGreater(len(their_boxes), 3)
        def grown(r):
            return 1.5 * UNITS_PER_MM + 0.3 * (r[2] - r[0])
        for b in our_boxes:
            self.assertTrue(any(r[0] - grown(r) <= b[0] and b[2] <= r[2] + grown(r) and r[1] - UNITS_PER_MM <= b[1] and
                                b[3] <= r[3] + UNITS_PER_MM for r in their_boxes),
                            f"our text at {b} is where librsvg has none")
        for r in their_boxes:
            inside = [b for b in our_boxes if b[0] < r[2] and r[0] < b[2] and b[1] < r[3] and r[1] < b[3]]
            self.assertTrue(inside, f"no text of ours where librsvg's stands, {r}")
            half_mm = 0.5 * UNITS_PER_MM
            self.assertLessEqual(abs(min(b[1] for b in inside) - r[1]), half_mm, (r, inside))
            self.assertLessEqual(abs(max(b[3] for b in inside) - r[3]), half_mm, (r, inside))
            # Across most of its width, or of ours when ours is the narrower (a Hershey 1 is a
            # single stroke).
            left, right = min(b[0] for b in inside), max(b[2] for b in inside)
            overlap = min(right, r[2]) - max(left, r[0])
            self.assertGreaterEqual(overlap, 0.5 * min(r[2] - r[0], right - left), (r, inside))

    def example(self, name):
        """An Inkscape example, uncompressed into the workspace."""
        for suffix, opener in ((".svg", open), (".svgz", gzip.open)):
            source = os.path.join(INKSCAPE_EXAMPLES, name + suffix)
            if os.path.exists(source):
                path = self.ws.path(name + ".svg")
                with opener(source, "rb") as f, open(path, "wb") as out:
                    out.write(f.read())
                return path
        need("inkscape examples in " + INKSCAPE_EXAMPLES)

    def test_inkscape_examples_draw_what_librsvg_draws(self):
        # Fills and strokes under transforms; clones (use) of groups; paths of path effects.
        for name in ("tiger", "tesselation-P3", "l-systems", "art-nouveau-P3", "live-path-effects-gears",
                     "stars"):
            with self.subTest(name):
                self.assert_lines_match(self.example(name))

    def test_a_drawing_on_the_plotter(self):
        # Through kora-plotter on its line, as a user plots it.
        err = self.assert_lines_match(self.example("live-path-effects-gears"), on_plotter=True)
        self.assertIn("pen 1: #008000", err)

    def test_matplotlib_plots(self):
        python = python_with_matplotlib()
        if python is None:
            need("python3-matplotlib")
        for fonttype in ("path", "none"):
            with self.subTest(fonttype):
                path = self.ws.path(f"plot-{fonttype}.svg")
                subprocess.run([python, "-c", MATPLOTLIB_PLOT, path, fonttype], check=True, timeout=120)
                self.assert_lines_match(path)
                if fonttype == "none":
                    self.assert_text_matches(path)

    def test_gnuplot_plots(self):
        need("gnuplot")
        path = self.ws.path("gnuplot.svg")
        subprocess.run(["gnuplot", "-e", f"set terminal svg size 600,400; set output '{path}'; set title 'Waves'; "
                                         "plot sin(x), cos(x) with points"], check=True, timeout=120)
        self.assert_lines_match(path)
        self.assert_text_matches(path)

    def write(self, name, body, root='width="100mm" height="50mm" viewBox="0 0 100 50"'):
        path = self.ws.path(name)
        with open(path, "w") as f:
            f.write(f'<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" {root}>'
                    f'{body}</svg>')
        return path

    def test_placed_on_the_paper_pen_by_pen(self):
        path = self.write("square.svg", '<rect x="0" y="0" width="100" height="50" fill="none" stroke="red"/>'
                                        '<line x1="0" y1="25" x2="100" y2="25" stroke="blue"/>'
                                        '<line x1="50" y1="0" x2="50" y2="50" stroke="red"/>')
        segments, err, data = self.plot_file(path, "--paper", "A4", "--fit", "--center")
        xs = [x for s in segments for x, _ in s]
        ys = [y for s in segments for _, y in s]
        # 100 by 50 mm fitted into A4 landscape's 277 by 190 within its margins: 277 by 138.5.
        self.assertAlmostEqual(min(xs) / UNITS_PER_MM, 10, delta=0.05)
        self.assertAlmostEqual(max(xs) / UNITS_PER_MM, 287, delta=0.05)
        self.assertAlmostEqual(min(ys) / UNITS_PER_MM, (210 - 138.5) / 2, delta=0.05)
        self.assertIn("on A4 landscape: 277.0 x 138.5 mm at 10.0, 35.8 mm (scale 2.77)", err)
        # Each colour on its pen, each pen taken up once.
        self.assertIn("pen 1: #ff0000", err)
        self.assertIn("pen 2: #0000ff", err)
        self.assertEqual([p for p in (b"SP1;", b"SP2;") if p in data], [b"SP1;", b"SP2;"])
        self.assertLess(data.index(b"SP1;"), data.index(b"SP2;"))
        self.assertEqual(data.count(b"SP1;") + data.count(b"SP2;"), 2)

    def test_what_is_refused_sends_nothing(self):
        laughs = ('<?xml version="1.0"?><!DOCTYPE svg [<!ENTITY a "lol"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;">]>'
                  '<svg xmlns="http://www.w3.org/2000/svg"><text>&b;</text></svg>')
        cases = [
            ("laughs.svg", laughs, "entity declarations are refused"),
            ("other.svg", None, "a use of another file ('/etc/passwd#x') is refused"),
            ("cycle.svg", None, "a cycle"),
            ("big.svg", None, "does not fit A4 landscape"),
        ]
        self.write("other.svg", '<use xlink:href="/etc/passwd#x"/>')
        self.write("cycle.svg", '<g id="g"><use xlink:href="#g"/></g>')
        self.write("big.svg", '<line x2="100" stroke="red"/>', root='width="400mm" height="100mm"')
        for name, text, why in cases:
            with self.subTest(name):
                if text is not None:
                    with open(self.ws.path(name), "w") as f:
                        f.write(text)
                k = self.ws.install("-Fplot.plt", model=2)
                r = self.ws.host("", "--svg", self.ws.path(name), "--paper", "A4")
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn(why, r.stderr)
                self.assertIn("nothing was sent", r.stderr)
                # The driver never heard of a plot: it never asked for the file's name.
                self.assertNotIn(b"File for output", k.drain())
                self.ws.unload(k)
                self.assertFalse(os.path.exists(self.ws.path("plot.plt")))

    def test_extents_tell_and_send_nothing(self):
        path = self.write("a.svg", '<line x1="10" y1="10" x2="90" y2="40" stroke="red"/>')
        r = subprocess.run([os.path.join(harness.BIN, "kora-host"), "--extents", "--paper", "A4", "--portrait",
                            "--rotate", "90", path], capture_output=True, text=True, timeout=WAIT,
                           env=self.ws.env)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("drawing: 100.0 x 50.0 mm (its page)", r.stderr)
        self.assertIn("on A4 portrait: 50.0 x 100.0 mm at 10.0, 10.0 mm", r.stderr)
        self.assertIn("strokes: 30.0 x 80.0 mm at 20.0, 20.0 mm", r.stderr)


if __name__ == "__main__":
    import unittest
    unittest.main()
