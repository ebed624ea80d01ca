# SPDX-License-Identifier: MIT
"""A plotter that goes away in the middle of a plot and comes back: Return at the
Communications prompt sets it up again and the plot goes on from the last point sent, so the
drawing is the uninterrupted one but for what was on its way when the line broke."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import hp2xx  # noqa: E402
from harness import COMM_PROMPT  # noqa: E402

CLIP = "-17688,-11109,17688,11109"


def script(n=500):
    """A drawing of many short strokes: one long encoded polyline on models 9 and 10."""
    lines = ["begin", "pen 2", "speed 20"]
    for i in range(n):
        x, y = 200 + (i * 131) % 8000, 200 + (i * 71) % 5000
        lines.append("move %d %d" % (x, y) if i % 10 == 0 else "draw %d %d" % (x, y))
    return "\n".join(lines + ["end"]) + "\n"


def whole_pairs(record):
    """A record cut off by the line's break, ended after its last whole encoded pair, as a
    plotter would have drawn it."""
    pe = record.rfind(b"PE")
    if pe < 0 or b";" in record[pe:]:
        return record
    while record and 63 <= record[-1] <= 94:  # the digits of a number not finished
        record = record[:-1]
    if sum(95 <= b <= 126 for b in record[pe + 2:]) % 2 == 1:  # an x without its y
        record = record[:-1]
        while record and 63 <= record[-1] <= 94:
            record = record[:-1]
    return record + b";"


class ResumeTest(harness.DriverCase):
    def setUp(self):
        super().setUp()
        harness.need("hp2xx")

    def drawn(self, *records):
        found = []
        for i, data in enumerate(records):
            path = self.ws.path("drawn%d.plt" % i)
            with open(path, "wb") as f:
                f.write(data)
            found += hp2xx.segments(path, origin=-30000)  # below the origin found by "OH;"
        return found

    def test_plotter_killed_mid_polyline_and_back_gives_the_same_drawing(self):
        drawing = script()
        reference = self.ws.plotter("--clip", CLIP, name="reference")
        k = self.install(model=9)
        r = self.ws.host(drawing, timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr)
        whole = reference.all_received()

        first = self.ws.plotter("--clip", CLIP, name="first")
        host = self.ws.host_process("--quiet", "-")
        host.stdin.write(drawing.encode())
        host.stdin.close()
        first.wait_for(b"PE7")
        first.wait_recorded(len(whole) // 2)
        first.kill()
        k.expect(COMM_PROMPT)
        second = self.ws.plotter("--clip", CLIP, name="second")
        k.type(b"\r")
        self.assertEqual(host.wait(harness.WAIT * 3), 0, host.stderr.read())
        before, after = first.received(), second.all_received()
        self.assertTrue(after.startswith(b"\x1b.I81;;17:\x1b.N;19:IN;SC;VS;SP2;VS,20;PU"), after[:60])
        self.assertTrue(after.endswith(b";PU0,0SP0;"), after[-40:])

        expected, got = self.drawn(whole), self.drawn(whole_pairs(before), after)
        displaced = [s for s in got if s not in expected]
        self.assertEqual(displaced, [], "every stroke drawn is where the uninterrupted plot has it")
        missing = [s for s in expected if s not in got]
        # At most the strokes on their way when the line broke: the driver is never more than
        # 16 bytes ahead of the line, a few encoded pairs.
        self.assertLessEqual(len(missing), 8, missing)
        self.assertGreater(len(got), len(expected) // 2)


if __name__ == "__main__":
    unittest.main()
