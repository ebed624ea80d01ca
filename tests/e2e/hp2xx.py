# SPDX-License-Identifier: MIT
"""hp2xx, the independent HP-GL reader that drawings are compared with, as the tests and the
benchmarks read it. Tests that use it first call harness.need("hp2xx")."""

import re
import subprocess

_MOTION = re.compile(r"(PU|PD)([-\d.e+]+),([-\d.e+]+)")
_PEN = re.compile(r"SP(\d+)")


def moves(path, *options, origin=-1000, timeout=120, pens=False):
    """hp2xx's pen motions for the HP-GL file at `path`, in order, each (down, (x, y)) in
    plotter units: a draw from the point before when down, else a move. `options` go to hp2xx
    (such as -W and -H, the sheet's P2). hp2xx writes its coordinates from min(origin, the
    drawing's smallest): `origin` must be at or below every coordinate drawn."""
    out = subprocess.run(["hp2xx", "-q", "-t", "-m", "hpgl", "-x", str(origin), "-y", str(origin), *options,
                          "-f", "-", path], capture_output=True, text=True, timeout=timeout, check=True).stdout
    found, pen = [], 1
    for item in out.split(";"):
        m = _MOTION.match(item)
        if m:
            at = (float(m.group(2)) + origin, float(m.group(3)) + origin)
            found.append((m.group(1) == "PD", at, pen) if pens else (m.group(1) == "PD", at))
        elif _PEN.match(item):
            pen = int(_PEN.match(item).group(1))
    return found


def segments(path, *options, pens=False, pen_up_step=16, **kw):
    """The drawn segments, in order, each ((x1, y1), (x2, y2)), or (pen, segment) with `pens`.
    Left out: dots, and the step hp2xx puts between each pen-up point and the draw that follows
    (a hundredth of a user unit, scaled: up to some plotter units; below `pen_up_step`), which
    is no stroke. A file in plotter units, as the driver sends them, needs no more than 1."""
    found, at, after_move = [], None, False
    for down, p, pen in moves(path, *options, pens=True, **kw):
        step = max(abs(at[0] - p[0]), abs(at[1] - p[1])) if at is not None else 0
        if down and at is not None and step > 0.05 and not (after_move and step < pen_up_step):
            found.append((pen, (at, p)) if pens else (at, p))
        after_move = not down
        at = p
    return found
