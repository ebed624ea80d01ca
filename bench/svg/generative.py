# SPDX-License-Identifier: MIT
"""A generative SVG drawing, as plotting people make them (a flow field): `paths` curves of two or
three cubic Bezier pieces each, in four colours (a group each, as vpype writes its layers), on an
A3 page in millimetres. The same seed gives the same file. About 100 bytes a path."""

import math
import random

COLOURS = ("#1b1b1b", "#c0392b", "#2471a3", "#229954")


def flow_field(paths, seed=1):
    r = random.Random(seed)
    width, height = 420.0, 297.0
    groups = {c: [] for c in COLOURS}
    for _ in range(paths):
        x, y = r.uniform(10, width - 10), r.uniform(10, height - 10)
        d = ["M%.1f,%.1f" % (x, y)]
        for _ in range(r.randrange(2, 4)):
            # The field's direction where the pen is, a little stirred.
            a = math.sin(x / 37.0) * 2.1 + math.cos(y / 29.0) * 1.7 + r.uniform(-0.3, 0.3)
            step = r.uniform(3, 9)
            x2, y2 = x + step * math.cos(a), y + step * math.sin(a)
            c1 = (x + step / 3 * math.cos(a - 0.4), y + step / 3 * math.sin(a - 0.4))
            c2 = (x2 - step / 3 * math.cos(a + 0.4), y2 - step / 3 * math.sin(a + 0.4))
            d.append("C%.1f,%.1f %.1f,%.1f %.1f,%.1f" % (c1 + c2 + (x2, y2)))
            x, y = x2, y2
        groups[r.choice(COLOURS)].append('<path d="%s"/>' % "".join(d))
    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="420mm" height="297mm" viewBox="0 0 420 297">']
    for colour, lines in groups.items():
        out.append('<g fill="none" stroke="%s" stroke-width="0.3">' % colour)
        out.extend(lines)
        out.append("</g>")
    out.append("</svg>\n")
    return "\n".join(out)
