# SPDX-License-Identifier: MIT
"""Real HP-GL files, made by the programs users have, played through kora-host into a running
driver with kora-plotter recording, compared with what hp2xx makes of the original file.

hp2xx draws labels in a font of its own, so labels are compared by where they stand and how far
they reach; every other vector must have its counterpart within a small tolerance, and what we
draw beyond hp2xx's lines (fill strokes) must lie on what hp2xx fills.
"""

import math
import os
import pty
import re
import select
import subprocess
import unittest

import harness
import hp2xx
from harness import END_PLOT, WAIT, need

# kora-host's sheet: P1 at the origin, P2 at (10000, 7500); hp2xx is told the same.
SHEET = ("-W", "10000", "-H", "7500")
TOLERANCE = 1.5     # plotter units, for lines, arcs and edges
CELL = 25.0         # plotter units: the grid on which fills are compared


def strip(data, labels=True, fills=True):
    """The file without its labels' text and (or) without its fills."""
    if labels:
        data = re.sub(rb"LB[^\x03]*\x03", b"LB\x03", data)
    if fills:
        data = re.sub(rb"(FP|RA|RR|WG)[^;A-Za-z]*;?", b"", data)
    return data


def near_segment(a, b, tol):
    return ((max(abs(a[0][0] - b[0][0]), abs(a[0][1] - b[0][1]), abs(a[1][0] - b[1][0]),
                 abs(a[1][1] - b[1][1])) <= tol) or
            (max(abs(a[0][0] - b[1][0]), abs(a[0][1] - b[1][1]), abs(a[1][0] - b[0][0]),
                 abs(a[1][1] - b[0][1])) <= tol))


def cells(segments, cell=CELL):
    """The grid cells the segments pass through."""
    out = set()
    for (x1, y1), (x2, y2) in segments:
        n = max(1, int(max(abs(x2 - x1), abs(y2 - y1)) / (cell / 2)) + 1)
        for i in range(n + 1):
            t = i / n
            out.add((int((x1 + (x2 - x1) * t) // cell), int((y1 + (y2 - y1) * t) // cell)))
    return out


def grow(cell_set, by=1):
    return {(x + dx, y + dy) for x, y in cell_set for dx in range(-by, by + 1) for dy in range(-by, by + 1)}


def boxes(segments, gap):
    """Segments gathered into groups whose boxes lie within `gap` of each other: the labels."""
    groups = []
    for (x1, y1), (x2, y2) in segments:
        box = [min(x1, x2), min(y1, y2), max(x1, x2), max(y1, y2)]
        merged = True
        while merged:
            merged = False
            for g in groups:
                if (box[0] - gap <= g[2] and g[0] - gap <= box[2] and box[1] - gap <= g[3] and
                        g[1] - gap <= box[3]):
                    groups.remove(g)
                    box = [min(box[0], g[0]), min(box[1], g[1]), max(box[2], g[2]), max(box[3], g[3])]
                    merged = True
                    break
        groups.append(box)
    return groups


def inside(box, segment, margin):
    return all(box[0] - margin <= x <= box[2] + margin and box[1] - margin <= y <= box[3] + margin
               for x, y in segment)


class RealFiles(harness.KoraTestCase):
    def setUp(self):
        super().setUp()
        need("hp2xx")

    def make(self, name, argv, stdin=None, files=None, env=None):
        for file_name, text in (files or {}).items():
            with open(self.ws.path(file_name), "w") as f:
                f.write(text)
        subprocess.run(argv, input=stdin, cwd=self.ws.dir, capture_output=True, check=True, timeout=120,
                       env=env)
        path = self.ws.path(name)
        self.assertTrue(os.path.exists(path), f"{argv[0]} made no {name}")
        return path

    def play(self, path, model=1):
        """The file played through kora-host into kora and kora-plotter: the recording."""
        record = self.ws.path(f"plot{model}.rec")
        plotter = self.ws.plotter("--baud", "0", "--record", record)
        k = self.ws.install("-N", model=model)
        r = self.ws.host("", "--hpgl", path, timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr)
        k.expect(END_PLOT)
        self.assertEqual(plotter.stop(), 0)
        self.ws.unload(k)
        return record, r.stderr

    def compare(self, path, model=1, labels=True, fills=False, nothing_else=False):
        with open(path, "rb") as f:
            data = f.read()
        record, self.host_errors = self.play(path, model)
        ours = hp2xx.segments(record)
        lines_only = self.ws.path("lines.hpgl")
        with open(lines_only, "wb") as f:
            f.write(strip(data))
        want_lines = hp2xx.segments(lines_only, *SHEET)
        self.assertGreater(len(want_lines), 5)

        # Every line, arc, circle and edge hp2xx draws is drawn, within the tolerance.
        grid = {}
        for s in ours:
            grid.setdefault((round(s[0][0] / 50), round(s[0][1] / 50)), []).append(s)
            grid.setdefault((round(s[1][0] / 50), round(s[1][1] / 50)), []).append(s)

        def ours_near(s):
            key = (round(s[0][0] / 50), round(s[0][1] / 50))
            return any(near_segment(s, o, TOLERANCE)
                       for dx in (-1, 0, 1) for dy in (-1, 0, 1)
                       for o in grid.get((key[0] + dx, key[1] + dy), ()))
        lost = [s for s in want_lines if not ours_near(s)]
        their_grid = {}
        for s in want_lines:
            their_grid.setdefault((round(s[0][0] / 50), round(s[0][1] / 50)), []).append(s)
            their_grid.setdefault((round(s[1][0] / 50), round(s[1][1] / 50)), []).append(s)

        def theirs_near(s):
            key = (round(s[0][0] / 50), round(s[0][1] / 50))
            return any(near_segment(s, o, TOLERANCE)
                       for dx in (-1, 0, 1) for dy in (-1, 0, 1)
                       for o in their_grid.get((key[0] + dx, key[1] + dy), ()))
        extra = [s for s in ours if not theirs_near(s)]
        self.assertEqual(lost, [], f"{len(lost)} of {len(want_lines)} vectors lost; ours near: "
                         f"{[o for o in ours if near_segment(lost[0], o, 60)] if lost else ''}")

        # Labels: where hp2xx puts text we put text, over about the same extent.
        if labels:
            no_text = self.ws.path("no_text.hpgl")
            with open(no_text, "wb") as f:
                f.write(strip(data, labels=True, fills=False))
            base = set(hp2xx.segments(no_text, *SHEET))
            their_text = [s for s in hp2xx.segments(path, *SHEET) if s not in base]
            self.assertTrue(their_text, "hp2xx drew no labels")
            height = max(abs(b[1] - a[1]) for a, b in their_text)
            their_boxes = boxes(their_text, height / 2)
            line_cells = grow(cells(want_lines), 1)
            our_text = [s for s in ours if not all(c in line_cells for c in cells([s]))]
            if nothing_else:
                stray = [s for s in extra if not any(inside(b, s, height) for b in their_boxes)]
                self.assertEqual(stray, [], "strokes hp2xx does not draw, away from every label")
            for box in their_boxes:
                mine = [s for s in our_text if inside(box, s, height)]
                self.assertTrue(mine, f"no label where hp2xx has one at {box}")
                xs = [x for s in mine for x, _ in s]
                ys = [y for s in mine for _, y in s]
                reach = (min(xs), min(ys), max(xs), max(ys))
                for got, want in zip(reach, box):
                    self.assertLessEqual(abs(got - want), height, f"label at {box} reaches {reach}")
        elif nothing_else:
            self.assertEqual(extra, [], "strokes hp2xx does not draw")
        # Fills: our strokes cover what hp2xx fills, and stay within it.
        if fills:
            everything = hp2xx.segments(path, *SHEET)
            theirs, mine = cells(everything), cells(ours)
            self.assertLessEqual(len(mine - grow(theirs, 1)), len(mine) // 100, "strokes outside the fills")
            self.assertLessEqual(len(theirs - grow(mine, 1)), len(theirs) // 100, "fills left empty")
        return ours

    def test_gnuplot(self):
        need("gnuplot")
        path = self.make("plot.hpgl", ["gnuplot"], stdin=(
            b'set terminal hpgl\nset output "plot.hpgl"\nset title "Waves"\nset samples 40\n'
            b'plot sin(x) title "sin", cos(x) with points title "cos"\n'))
        self.compare(path, nothing_else=True)

    PS = ("%!PS\nnewpath 100 100 moveto 300 100 lineto 300 250 lineto closepath stroke\n"
          "newpath 400 400 50 0 360 arc fill\n"
          "/Helvetica findfont 20 scalefont setfont 100 500 moveto (Kora) show\nshowpage\n")

    def pstoedit(self, form, model):
        need("pstoedit")
        path = self.make("ps.hpgl", ["pstoedit", "-q", "-f", form, "in.ps", "ps.hpgl"], files={"in.ps": self.PS})
        self.compare(path, model=model, fills=True)
        return path

    def test_pstoedit_hpgl(self):
        self.pstoedit("hpgl", 1)

    def test_pstoedit_hpgl2_encoded(self):
        # Opens with PCL escapes; played on the DraftPro DXL, which takes encoded polylines.
        path = self.pstoedit("hpgl:-hpgl2", 9)
        with open(path, "rb") as f:
            self.assertTrue(f.read().startswith(b"\x1bE\x1b%0B"))
        self.assertNotIn("stray letter", self.host_errors)

    def test_fig2dev(self):
        need("fig2dev")
        fig = ("#FIG 3.2\nLandscape\nCenter\nInches\nLetter\n100.00\nSingle\n-2\n1200 2\n"
               "5 1 0 1 0 7 50 -1 -1 0.000 0 0 0 0 2400.000 2400.000 1800 2400 2400 1800 3000 2400\n"
               "1 3 0 1 0 7 50 -1 20 0.000 1 0.0000 4200 2400 600 600 4200 2400 4800 2400\n"
               "2 2 0 1 0 7 50 -1 20 0.000 0 0 -1 0 0 5\n"
               "\t 1200 3600 2400 3600 2400 4200 1200 4200 1200 3600\n"
               "4 0 0 50 -1 0 12 0.0000 4 135 450 1200 1200 Kora\\001\n")
        path = self.make("fig.hpgl", ["fig2dev", "-L", "ibmgl", "in.fig", "fig.hpgl"], files={"in.fig": fig})
        # hp2xx leaves this label out (its y axis runs downwards): it is checked by its place.
        # hp2xx fills neither of its shapes (white, pen 8): the fill strokes are checked by place.
        ours = self.compare(path, labels=False)
        u = 1016  # plotter units to the inch, the file's user unit
        circle, rect = (6959.7 - 508, 4393.6 - 508, 6959.7 + 508, 4393.6 + 508), (4419.5, 2869.6, 5435.5, 3377.6)
        lines = grow(cells(hp2xx.segments(path, *SHEET)), 1)
        fill = [s for s in ours if not all(c in lines for c in cells([s]))]
        in_circle = [s for s in fill if inside(circle, s, 2)]
        in_rect = [s for s in fill if inside(rect, s, 2)]
        self.assertGreater(len(in_circle), u // 12 // 2)  # strokes at about a pen's width (0.3 mm)
        self.assertGreater(len(in_rect), 20)
        # The arc and the circle are there: chords in every direction, not only the rectangle's.
        slanted = [s for s in ours if abs(s[0][0] - s[1][0]) > 2 and abs(s[0][1] - s[1][1]) > 2]
        self.assertGreater(len(slanted), 60)
        # "Kora" at user (1, 1): IP0,8396,11881,0 with SC-3.3501,8.3443,-1.9394,6.3244 puts it at
        # (4419, 5410); SI0.1698,0.2375 makes it 4 cells of 102 units and 95 units high.
        x0, y0 = (1 + 3.3501) * 11881 / 11.6944, 8396 - (1 + 1.9394) * 8396 / 8.2638
        text = [s for s in ours if all(x0 - 20 <= x <= x0 + 420 and y0 - 40 <= y <= y0 + 120 for x, y in s)]
        self.assertGreater(len(text), 20)
        xs, ys = [x for s in text for x, _ in s], [y for s in text for _, y in s]
        self.assertLess(abs(min(xs) - x0), 20)
        self.assertLess(abs(max(xs) - (x0 + 3 * 1.5 * 67.9 + 67.9)), 30)
        self.assertLess(abs(min(ys) - y0), 5)
        self.assertLess(abs(max(ys) - (y0 + 95)), 10)

    def test_plotutils_graph(self):
        need("graph")
        path = self.make("graph.hpgl", ["sh", "-c", "echo 0 0 1 1 2 4 3 9 | graph -T hpgl -L Squares > graph.hpgl"])
        # graph letters its labels itself, as polygons: they are lines here.
        self.compare(path, labels=False)

    def test_inkscape(self):
        need("inkscape")
        svg = ('<svg xmlns="http://www.w3.org/2000/svg" width="100mm" height="60mm" viewBox="0 0 100 60">'
               '<circle cx="25" cy="30" r="15" fill="none" stroke="black" stroke-width="0.5"/>'
               '<rect x="50" y="15" width="30" height="20" fill="black" stroke="black"/>'
               '<text x="50" y="50" font-size="8" font-family="sans-serif">Kora</text></svg>')
        # Inkscape's HP-GL output runs on the system's python3 with its modules.
        env = dict(os.environ, PATH="/usr/bin:/bin", HOME=self.ws.dir)
        path = self.make("ink.hpgl", ["inkscape", "in.svg", "--export-type=hpgl",
                                      "--export-filename=ink.hpgl"], files={"in.svg": svg}, env=env)
        # It writes outlines only (text as paths, no fills).
        self.compare(path, labels=False, nothing_else=True)

    # Line types, label sizes and hatching as the programs write them, measured on what the
    # driver sent (dashes too short for hp2xx.segments, which drops steps after a move).
    def dashes(self, record, keep):
        """The strokes of the recording that `keep` takes, each ((x1, y1), (x2, y2)), in order."""
        out, at = [], None
        for down, p in hp2xx.moves(record):
            if down and at is not None and keep(at, p):
                out.append((at, p))
            at = p
        return out

    def horizontal(self, record, y, x1, x2):
        return [round(b[0] - a[0], 1) for a, b in
                self.dashes(record, lambda a, b: abs(a[1] - y) < 1 and abs(b[1] - y) < 1 and
                            x1 - 1 <= min(a[0], b[0]) and max(a[0], b[0]) <= x2 + 1)]

    def test_pic2plot_user_line_types(self):
        need("pic2plot")
        path = self.make("pic.hpgl", ["sh", "-c", "pic2plot -T hpgl in.pic > pic.hpgl"],
                         files={"in.pic": ".PS\narrow dashed from (0,0) to (1,0)\nbox dotted\n.PE\n"})
        with open(path, "rb") as f:
            self.assertIn(b"UL8,50.000,50.000;LT8,0.8839;", f.read())
        record, _ = self.play(path)
        # The arrow's shaft, 1016 units from x 3175 at y 4064: 50/50 of 0.8839 % of the
        # 11495-unit P1-P2 diagonal, ten dashes of 50.8 (one solid line of 1016 before).
        shaft = self.horizontal(record, 4064, 3175, 4191)
        self.assertEqual(len(shaft), 10, shaft)
        for length in shaft:
            self.assertAlmostEqual(length, 50.8, delta=1)
        # The dotted box, 762 by 508 from (4191, 3810): a quarter of each 50.8 inked, the
        # pattern carried round its corners.
        box = self.dashes(record, lambda a, b: all(4190 <= x <= 4955 and 3809 <= y <= 4320 for x, y in (a, b)))
        ink = sum(math.hypot(b[0] - a[0], b[1] - a[1]) for a, b in box)
        self.assertAlmostEqual(ink / (2 * (762 + 508)), 0.25, delta=0.02)
        self.assertGreater(len(box), 45)

    def test_plotutils_graph_line_types(self):
        need("graph")
        files = {"line.txt": "0 0.5\n1 0.5\n"}
        graph = "graph -T hpgl -m 3 -x 0 1 -y 0 1 line.txt > {}"
        # HP-GL/2: a user-defined dot-dash of 1.3504 % (155.2 units): 56.4 and 14.1, where
        # hp2xx draws 57.
        v2 = self.make("v2.hpgl", ["sh", "-c", "HPGL_VERSION=2 " + graph.format("v2.hpgl")], files=files)
        record, _ = self.play(v2)
        line = self.horizontal(record, 4064, 1700, 6400)  # inside the frame and its ticks
        self.assertGreater(len(line), 50)
        long_first = abs(line[1] - 56.45) < 1
        for i, length in enumerate(line[1:-1], 1):
            self.assertAlmostEqual(length, 56.45 if (i % 2 == 1) == long_first else 14.11, delta=1, msg=line[:8])
        # HP-GL 1.5: built-in type 5 at that length, which the driver's own line types do not
        # use: drawn by kora-host, and the same as hp2xx draws.
        v15 = self.make("v15.hpgl", ["sh", "-c", "HPGL_VERSION=1.5 " + graph.format("v15.hpgl")], files=files)
        with open(v15, "rb") as f:
            self.assertIn(b"LT5,1.3504;", f.read())
        self.compare(v15, labels=False)

    def test_plotutils_hatch_spacing_in_plotter_units(self):
        need("pic2plot")
        path = self.make("fill.hpgl", ["sh", "-c", "HPGL_VERSION=1.5 pic2plot -T hpgl in.pic > fill.hpgl"],
                         files={"in.pic": ".PS\nbox fill 0.5\n.PE\n"})
        with open(path, "rb") as f:
            self.assertIn(b"SC;FT4,41,45;SC0,10000,0,10000;", f.read())
        record, _ = self.play(path)
        hatch = self.dashes(record, lambda a, b: abs(abs(b[0] - a[0]) - abs(b[1] - a[1])) < 2 and
                            abs(b[0] - a[0]) > 2)
        self.assertGreater(len(hatch), 20)
        # Lines 41 plotter units apart at 45 and at 135 degrees (33.3 were the scaling applied).
        for sign in (1, -1):
            across = sorted({round((a[1] - sign * a[0]) / math.sqrt(2)) for a, b in hatch
                             if (b[1] - a[1]) * (b[0] - a[0]) * sign > 0})
            steps = [q - p for p, q in zip(across, across[1:])]
            self.assertTrue(steps and all(abs(step - 41) <= 1 for step in steps), steps)

    def test_gnuplot_pcl5_stick_font(self):
        need("gnuplot")
        path = self.make("pcl5.hpgl", ["gnuplot"], stdin=(
            b'set terminal pcl5 font "stick,16"\nset output "pcl5.hpgl"\nset title "Waves and a band"\n'
            b'set samples 30\nplot sin(x) title "peak" with lines dt 2\n'))
        with open(path, "rb") as f:
            data = f.read()
        self.assertIn(b"SD1,277,2,0,3,6.8,5,0,6,0,7,48;SS;", data)
        self.assertIn(b"UL2,", data)
        record, errors = self.play(path)
        self.assertNotIn("LT2", errors)
        # The title in cells of 1016 / 6.8 = 149.4 units: about 2341 long (1761 at the default
        # size), a cell high.
        strokes = self.dashes(record, lambda a, b: True)
        top = max(max(a[1], b[1]) for a, b in strokes)
        title = [s for s in strokes if min(s[0][1], s[1][1]) > top - 200]
        xs = [x for s in title for x, _ in s]
        self.assertAlmostEqual(max(xs) - min(xs), 2341, delta=25)


class Progress(harness.KoraTestCase):
    def host_on_terminal(self, *args):
        """kora-host with its standard error on a terminal: its return code and what it showed."""
        master, slave = pty.openpty()
        try:
            p = subprocess.Popen([harness.KORA_HOST, *args], stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=slave, env=self.ws.env, cwd=self.ws.dir)
            os.close(slave)
            shown = b""
            while True:
                ready, _, _ = select.select([master], [], [], WAIT)
                if not ready:
                    p.kill()
                    break
                try:
                    chunk = os.read(master, 4096)
                except OSError:  # EIO: the other side is closed
                    break
                if not chunk:
                    break
                shown += chunk
            return p.wait(WAIT), shown.decode(errors="replace")
        finally:
            os.close(master)

    def test_a_line_on_a_terminal_unless_quiet(self):
        drawing = self.ws.path("steps.hpgl")
        with open(drawing, "w") as f:
            f.write("IN;SP1;PU0,0;" + "".join(f"PD{i * 10},{(i % 2) * 100};" for i in range(300)))
        k = self.ws.install("-N", model=1)
        plotter = self.ws.plotter("--baud", "0")
        rc, shown = self.host_on_terminal("--hpgl", drawing)
        self.assertEqual(rc, 0, shown)
        total = 303  # begin, pen, the move to the first point, 299 draws (the first is there), end
        self.assertIn(f"\rkora-host: {total} of {total} requests, ", shown)
        self.assertTrue(shown.endswith("\x1b[K\r\n"), repr(shown[-40:]))
        k.expect(END_PLOT)
        rc, shown = self.host_on_terminal("--quiet", "--hpgl", drawing)
        self.assertEqual(rc, 0, shown)
        self.assertNotIn("requests", shown)
        k.expect(END_PLOT)
        plotter.stop()


if __name__ == "__main__":
    unittest.main()
