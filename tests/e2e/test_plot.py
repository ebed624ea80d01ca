# SPDX-License-Identifier: MIT
"""Whole plots through the real driver and kora-plotter on a pseudo-terminal: standard sheets on
each kind of model, plot files and their dialog, aborts, LongPlots and their frames."""

import os
import signal
import stat
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import INIT, PARK, begin_longplot  # noqa: E402

PAGE = b";ECPG;"
SPOOL = "$$lgplot.plt"
MODE_QUESTION = b"\n\rLongplot(L) or Standard sheet(S)? <S> "
FILE_PROMPT = b"\n\rFile for output <"

BEGIN, END, MOVE, DRAW, ABORT = 1, 2, 3, 4, 9
# A move and two draws: an L on the sheet.
DRAWING = [(MOVE, 100, 100), (DRAW, 1100, 100), (DRAW, 1100, 1100)]


def decode_encoded(data):
    """The pairs of HP-GL/2 seven-bit encoded polylines: (pen_up, dx, dy) in order."""
    pairs, numbers, value, shift, pen_up = [], [], 0, 0, False
    for c in data:
        if c == ord("<"):
            pen_up = True
        elif 63 <= c <= 126:
            digit = c - 63 if c < 95 else c - 95
            value |= digit << shift
            shift += 5
            if c >= 95:
                numbers.append(-(value >> 1) if value & 1 else value >> 1)
                value, shift = 0, 0
                if len(numbers) == 2:
                    pairs.append((pen_up, *numbers))
                    numbers, pen_up = [], False
    return pairs


class PlotCase(harness.DriverCase):
    def setUp(self):
        super().setUp()
        self.plotter = None

    def end_case(self):
        """Ends what one case started, so that the next starts afresh in the same folder."""
        for h in self.ws.hosts:
            h.close()
        self.ws.hosts = []
        self.stop_drivers()
        if self.plotter:
            self.plotter.stop()
            self.plotter = None

    def start_plotter(self, *options):
        self.plotter = self.ws.plotter("--baud", "0", *options)
        return self.plotter

    def connect(self):
        return self.ws.connect()

    def serve(self, k, host, requests):
        for r in requests:
            self.assertEqual(host.ask(r), tuple(r) + (0,) * (4 - len(r)))
        k.drain()  # the console is written before each reply

    def begin(self, k, host, answer=None, prompt=MODE_QUESTION):
        """A begin plot whose one question is answered with `answer`; the console from it."""
        start = len(k.out)
        host.send((BEGIN,))
        if answer is not None:
            k.expect(prompt, since=start)
            k.type(answer + b"\r")
        host.reply()
        k.drain()
        return k.out[start:]

    def longplot(self, k, host, length=b"100"):
        begin_longplot(k, host, length)

    def assert_no_spool(self):
        self.assertFalse(os.path.lexists(os.path.join(self.cwd, SPOOL)), os.listdir(self.cwd))


class StandardPlotTest(PlotCase):
    def test_each_kind_of_model(self):
        clip = "-1000,-1000,30000,20000"  # origin 1000, 400
        shifted = b"PA-900,-300PD100,-300PA100,700"
        cases = [
            ("plain 7475", b"1", INIT + b"PU0,0;PA100,100PD1100,100PA1100,1100" + PARK),
            ("page advance 7550", b"2", INIT + b"PU0,0;PA100,100PD1100,100PA1100,1100" + PARK + PAGE),
            ("hard clip 7580", b"3", INIT + b"OH;PU0,0;" + shifted + PARK),
        ]
        for name, model, expected in cases:
            with self.subTest(name):
                try:
                    self.start_plotter("--clip", clip)
                    k = self.install(model=model)
                    host = self.connect()
                    self.serve(k, host, [(BEGIN,), *DRAWING, (END,)])
                    self.assertEqual(self.plotter.all_received(), expected)
                    self.assertIn(b"\n\rEnd plot.\n\r", k.out)
                finally:
                    self.end_case()

    def test_encoded_model_draws_relative_pairs_from_its_opening(self):
        self.start_plotter("--clip", "-1000,-1000,30000,20000")
        k = self.install(model=b"9")
        host = self.connect()
        self.serve(k, host, [(BEGIN,), *DRAWING, (END,)])
        got = self.plotter.all_received()
        opening = INIT + b"OH;PU-1000,-400;PE7<__"
        self.assertTrue(got.startswith(opening), got)
        self.assertTrue(got.endswith(PARK), got)
        body = got[len(opening):-len(PARK)]
        self.assertNotIn(b";", body, "one polyline, ended by the parking text")
        self.assertEqual(decode_encoded(body), [(True, 100, 100), (False, 1000, 0), (False, 0, 1000)])


class PlotFileTest(PlotCase):
    def test_dialog_names_each_plots_file(self):
        self.start_plotter()
        k = self.install("-Fplot.plt", model=b"2")
        host = self.connect()
        drawn = b"PA100,100PD1100,100PA1100,1100" + PARK + PAGE
        cases = [(b"", "plot.plt"), (b"other.plt", "other.plt"), (b"\\elsewhere", "plot.plt")]
        for typed, name in cases:
            with self.subTest(typed=typed):
                shown = self.begin(k, host, typed, FILE_PROMPT + b"plot.plt> ")
                self.assertIn(b"\n\rPlotting to <" + name.encode() + b">\n\r", shown)
                self.serve(k, host, [*DRAWING, (END,)])
                with open(os.path.join(self.cwd, name), "rb") as f:
                    self.assertEqual(f.read(), drawn)
                os.remove(os.path.join(self.cwd, name))
        self.assertEqual(self.plotter.all_received(), b"", "a plot file is no business of the plotter")


class AbortTest(PlotCase):
    def test_abort_of_each_kind_of_plot(self):
        cases = [
            # name, options, model, begin answer, file of the plot, sent to the plotter
            # -P keeps no page of an aborted plot
            ("serial port under -P", ["-P"], b"2", None, None,
             INIT + b"PU0,0;PA100,100PD1100,100PA1100,1100" + PARK + PAGE),
            ("plot file", ["-Fplot.plt"], b"2", b"", "plot.plt", b""),
            ("LongPlot being recorded", [], b"6", b"L", SPOOL, b"OH;"),
        ]
        for name, options, model, answer, path, sent in cases:
            with self.subTest(name):
                try:
                    self.abort_case(options, model, answer, path, sent)
                finally:
                    self.end_case()

    def abort_case(self, options, model, answer, path, sent):
        self.start_plotter()
        k = self.install(*options, model=model)
        host = self.connect()
        if model == b"6":
            self.longplot(k, host)
        else:
            self.begin(k, host, answer, FILE_PROMPT)
        self.serve(k, host, DRAWING)
        if path:
            self.assertTrue(os.path.exists(os.path.join(self.cwd, path)))
        start = len(k.out)
        self.serve(k, host, [(ABORT,)])
        expected = b"\n\rPlot aborted.\n\r"
        if path:
            expected += b"\n\rErasing file " + path.encode() + b"\n\r"
        self.assertEqual(k.out[start:], expected)
        if path:  # until the next plot, nothing of it goes anywhere
            self.serve(k, host, [*DRAWING, (END,)])
        self.assertEqual(self.plotter.all_received(), sent)
        self.assertFalse(os.path.exists(os.path.join(self.cwd, path or "plot.plt")))
        self.assert_no_spool()


class LongPlotTest(PlotCase):
    SPOOLED = b"PU0,0;PA100,100;PD;PA1100,100;PA1100,1100;"

    def test_hundred_inches_in_three_frames(self):
        self.start_plotter()  # the roll-fed plotter's full width: -23784,-17685,23784,17685
        k = self.install(model=b"6")
        host = self.connect()
        self.longplot(k, host)
        self.serve(k, host, DRAWING)
        spool = os.path.join(self.cwd, SPOOL)
        self.assertEqual(stat.S_IMODE(os.lstat(spool).st_mode), 0o600)
        with open(spool, "rb") as f:
            self.assertEqual(f.read(), self.SPOOLED)

        start = len(k.out)
        self.serve(k, host, [(END,)])
        frames = b"PU;" + self.SPOOLED + (b"PU;FR;" + self.SPOOLED) * 2
        self.assertEqual(self.plotter.all_received(),
                         b"OH;" + INIT + b"IN;PU0,0;IP-77816,-17085,23784,17085;SC0,50800,0,17085;" +
                         frames + PARK + PAGE)
        shown = k.out[start:]
        for n in (1, 2, 3):
            self.assertIn(b"\r\nDoing Frame #%d\n\r" % n, shown)
        self.assertNotIn(b"Doing Frame #4", shown)
        self.assertTrue(shown.endswith(b"\n\rEnding the Long Axis Plot\n\r"), shown)
        self.assert_no_spool()

    def test_esc_in_frame_two_ends_the_plot(self):
        # A plotter slow enough that frame 2 is still being sent when ESC comes.
        self.start_plotter("--drain", "4000")
        k = self.install(model=b"6")
        host = self.connect()
        self.longplot(k, host)
        lines = [(MOVE, 0, 0)] + [(DRAW, 10000 + i, 1000 + i % 2 * 5000) for i in range(700)]
        self.serve(k, host, lines)
        spool_size = os.path.getsize(os.path.join(self.cwd, SPOOL))

        start = len(k.out)
        host.send((END,))
        k.expect(b"\r\nDoing Frame #2\n\r", since=start)
        k.type(b"\x1b")
        host.reply()
        k.drain()
        shown = k.out[start:]
        self.assertIn(b"\n\rEnding LongPlot\n\r", shown)
        self.assertNotIn(b"Ending the Long Axis Plot", shown)
        self.assertNotIn(b"Doing Frame #3", shown)
        got = self.plotter.all_received()
        self.assertEqual(got.count(b"FR;"), 1)
        frame_two = got[got.index(b"FR;") + 3:]
        self.assertLess(len(frame_two), spool_size, "frame 2 was cut short")
        self.assertTrue(frame_two.endswith(b";"), "it stops after a whole instruction")
        self.assertNotIn(PARK, got, "nothing is sent after ESC")
        self.assert_no_spool()

    def test_unloading_while_recording_removes_the_spool_file(self):
        self.start_plotter()
        k = self.install(model=b"6")
        host = self.connect()
        self.longplot(k, host)
        self.serve(k, host, DRAWING)
        self.assertTrue(os.path.exists(os.path.join(self.cwd, SPOOL)))
        host.close()
        k.signal(signal.SIGTERM)
        self.assertEqual(k.finish(), 0)
        self.assert_no_spool()
        self.assertEqual(self.plotter.all_received(), b"OH;", "nothing is replayed on the way out")


class UnloadTest(PlotCase):
    def test_unloading_keeps_what_the_plot_file_holds(self):
        k = self.install("-Fplot.plt")
        host = self.connect()
        self.begin(k, host, b"", FILE_PROMPT)
        self.serve(k, host, DRAWING)
        host.close()
        k.signal(signal.SIGTERM)
        self.assertEqual(k.finish(), 0)
        with open(os.path.join(self.cwd, "plot.plt"), "rb") as f:
            self.assertEqual(f.read(), b"PA100,100PD1100,100PA1100,1100")


if __name__ == "__main__":
    unittest.main()
