# SPDX-License-Identifier: MIT
"""kora-host at a user's shell, kora installed from it on the same terminal: Ctrl-C, SIGTERM
and SIGHUP end a plot with an abort (the request in progress finished, the pen put away, the
page advanced where the model does), and Ctrl-Z pauses it with the pen lifted, `fg` finishing
the drawing an uninterrupted plot makes."""

import os
import re
import signal
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import hp2xx  # noqa: E402
from harness import INIT, PARK, PLOT_ABORTED, SELECTION, WAIT  # noqa: E402

CLIP = "-17688,-11109,17688,11109"
PAGE = b";ECPG;"


def drawing(n=300):
    """Strokes long enough that hp2xx keeps each after a move; one polyline on models 9 and 10."""
    lines = ["begin", "pen 1"]
    for i in range(n):
        x, y = 200 + (i * 997) % 9000, 200 + (i * 613) % 6000
        lines.append(("move %d %d" if i % 50 == 0 else "draw %d %d") % (x, y))
    return "\n".join(lines + ["end"]) + "\n"


def plots(record):
    """A record cut into its plots, each from its set-up on."""
    starts = [m.start() for m in re.finditer(re.escape(INIT), record)]
    return [record[a:b] for a, b in zip(starts, starts[1:] + [len(record)])]


def open_polylines(record):
    """Encoded polylines never ended by a ";" ("PE7" cannot occur inside encoded data)."""
    starts = [m.start() for m in re.finditer(rb"PE7", record)] + [len(record)]
    return sum(b";" not in record[a:b] for a, b in zip(starts, starts[1:]))


def pen_up_at_end(record):
    """Whether the last motion in the record leaves the pen up."""
    pe = record.rfind(b"PE7")
    if pe < 0 or b";" in record[pe:]:
        motions = re.findall(rb"P[UD]", record)
        return bool(motions) and motions[-1] == b"PU"
    # Inside an encoded polyline: the last pair flagged "<".
    flagged, numbers, last_up = False, 0, None
    for b in record[pe + 3:]:
        if b == ord("<"):
            flagged = True
        elif 95 <= b <= 126:  # a number's last digit
            numbers += 1
            if numbers % 2 == 0:
                last_up, flagged = flagged, False
    return numbers % 2 == 0 and bool(last_up)


class StopTest(harness.KoraTestCase):
    def setUp(self):
        super().setUp()
        harness.need("hp2xx", "bash")

    def shell_with_driver(self, model):
        """A workspace of its own with a shell, kora installed from it at `model`, and the
        drawing's uninterrupted record (played on a plotter without a line's limit)."""
        ws = harness.Workspace()
        self.addCleanup(ws.cleanup)
        with open(ws.path("drawing.txt"), "w") as f:
            f.write(drawing())
        with open(ws.path("small.txt"), "w") as f:
            f.write("begin\nmove 100 100\ndraw 900 900\nend\n")
        sh = harness.Shell(ws)
        sh.line("kora")
        sh.expect(SELECTION)
        sh.line(str(model))
        sh.prompt()
        reference = ws.plotter("--clip", CLIP, "--baud", "0", name="reference")
        sh.line("kora-host --quiet drawing.txt")
        sh.prompt()
        self.assertEqual(sh.status(), 0)
        return ws, sh, reference.all_received()

    def drawn(self, ws, record):
        path = ws.path("drawn.plt")
        with open(path, "wb") as f:
            f.write(record)
        return hp2xx.segments(path, origin=-30000)

    def test_a_signal_mid_plot_aborts_it_with_the_pen_put_away(self):
        ctrl_c = "Ctrl-C"
        for model, ways in [(1, [ctrl_c, signal.SIGTERM, signal.SIGHUP]), (2, [ctrl_c]), (9, [ctrl_c])]:
            with self.subTest(model=model):
                ws, sh, whole = self.shell_with_driver(model)
                expected = self.drawn(ws, whole)
                p = ws.plotter("--clip", CLIP, name="cut")
                for way in ways:
                    start = len(p.received())
                    sh.line("kora-host --quiet drawing.txt")
                    p.wait_recorded(start + len(whole) // 4)
                    if way == ctrl_c:
                        sh.type(b"\x03")
                    else:
                        os.kill(sh.pid_of("kora-host"), way)
                    said = sh.prompt()
                    self.assertIn(PLOT_ABORTED, said)
                    self.assertRegex(said, rb"kora-host: (interrupted|terminated|hung up) at line \d+: "
                                           rb"the plot was aborted")
                    self.assertEqual(sh.status(), 128 + (signal.SIGINT if way == ctrl_c else way))
                sh.line("kora-host --quiet small.txt")
                sh.prompt()
                self.assertEqual(sh.status(), 0)

                *cut, after = plots(p.all_received())
                self.assertEqual(len(cut), len(ways))
                self.assertTrue(after.startswith(INIT), "the next plot begins with the set-up")
                for record in cut:
                    self.assertTrue(record.endswith(PARK + (PAGE if model == 2 else b"")), record[-40:])
                    self.assertEqual(open_polylines(record), 0)
                    got = self.drawn(ws, record)
                    self.assertEqual([s for s in got if s not in expected], [], "nothing half-drawn")
                    self.assertTrue(0 < len(got) < len(expected), (len(got), len(expected)))

    def test_ctrl_z_pauses_with_the_pen_up_and_fg_draws_the_uninterrupted_plot(self):
        for model in (1, 9):
            with self.subTest(model=model):
                ws, sh, whole = self.shell_with_driver(model)
                p = ws.plotter("--clip", CLIP, name="paused")
                sh.line("kora-host drawing.txt")  # with its progress line
                p.wait_recorded(len(whole) // 3)
                sh.type(b"\x1a")
                sh.expect(b"Stopped")
                sh.prompt()
                host = sh.pid_of("kora-host")
                self.assertEqual(harness.state(host), "T")
                harness.wait_until(lambda: pen_up_at_end(p.received()),
                                   lambda: f"the pen lifted; the record ends {p.received()[-40:]!r}")
                self.assertEqual(harness.state(host), "T")
                sh.line("fg")
                said = sh.prompt()
                self.assertIn(b"of 303 requests", said)
                self.assertEqual(sh.status(), 0)
                self.assertEqual(self.drawn(ws, p.all_received()), self.drawn(ws, whole))

    def test_ctrl_z_at_a_question_stops_the_host_once_it_is_answered(self):
        ws = self.ws
        with open(ws.path("small.txt"), "w") as f:
            f.write("begin\nmove 100 100\ndraw 900 900\nend\n")
        sh = harness.Shell(ws)
        p = ws.plotter("--clip", CLIP)
        sh.line("kora")
        sh.expect(SELECTION)
        sh.line("6")  # roll fed: each plot asks for LongPlot or a standard sheet
        sh.prompt()
        sh.line("kora-host --quiet small.txt")
        sh.expect(b"Standard sheet(S)? <S> ")
        host = sh.pid_of("kora-host")
        sh.type(b"\x1a")
        sh.expect(b"^Z")  # taken by the terminal as the suspend key, not typed into the answer
        self.assertNotEqual(harness.state(host), "T")
        sh.line("S")
        sh.expect(b"Stopped")
        sh.prompt()
        self.assertEqual(harness.state(host), "T")
        sh.line("fg")
        sh.prompt()
        self.assertEqual(sh.status(), 0)
        record = p.all_received()
        self.assertTrue(record.endswith(PARK + PAGE), record[-40:])
        self.assertEqual(len(plots(record)), 1)


if __name__ == "__main__":
    unittest.main()
