# SPDX-License-Identifier: MIT
"""librsvg, the independent SVG renderer that SVG plots are compared with: `rsvg-convert -f svg`
writes what it draws as plain paths (M, L, C, Z) in the page's pixels, each with at most a
transform of its own; here they become segments in plotter units, as kora-plotter records them.
Tests that use it first call harness.need("rsvg-convert")."""

import math
import re
import subprocess
import xml.etree.ElementTree as ET

SVG = "{http://www.w3.org/2000/svg}"
PX_PER_MM = 96 / 25.4
_NUMBER = r"[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?"
_TOKEN = re.compile(r"[MLCZmlcz]|" + _NUMBER)


def _matrix(text):
    if not text:
        return (1, 0, 0, 1, 0, 0)
    m = re.match(r"\s*matrix\(([^)]*)\)", text)
    if not m:
        raise ValueError("a transform rsvg-convert does not write: " + text)
    return tuple(float(v) for v in re.split(r"[\s,]+", m.group(1).strip()))


def _apply(m, p):
    return (m[0] * p[0] + m[2] * p[1] + m[4], m[1] * p[0] + m[3] * p[1] + m[5])


def _cubic(p0, p1, p2, p3):
    # Pieces enough to keep within a few hundredths of a pixel of the curve.
    span = math.dist(p0, p1) + math.dist(p1, p2) + math.dist(p2, p3)
    pieces = max(2, min(96, math.ceil(math.sqrt(span / 0.05))))
    out = []
    for i in range(1, pieces + 1):
        t = i / pieces
        u = 1 - t
        out.append((u ** 3 * p0[0] + 3 * u * u * t * p1[0] + 3 * u * t * t * p2[0] + t ** 3 * p3[0],
                    u ** 3 * p0[1] + 3 * u * u * t * p1[1] + 3 * u * t * t * p2[1] + t ** 3 * p3[1]))
    return out


def _polylines(d):
    """The path's subpaths as point lists (closed ones end where they began)."""
    tokens = _TOKEN.findall(d)
    lines, at, start, i, cmd = [], (0.0, 0.0), (0.0, 0.0), 0, None
    while i < len(tokens):
        if tokens[i] in "MLCZmlcz":
            cmd = tokens[i]
            i += 1
            if cmd in "Zz":
                if lines and lines[-1]:
                    lines[-1].append(start)
                at = start
                continue
        args = 6 if cmd in "Cc" else 2
        values = [float(v) for v in tokens[i:i + args]]
        i += args
        if cmd in "Mm":
            at = start = (values[0], values[1])
            lines.append([at])
            cmd = "L"
        elif cmd in "Ll":
            at = (values[0], values[1])
            lines[-1].append(at)
        elif cmd in "Cc":
            pts = _cubic(at, (values[0], values[1]), (values[2], values[3]), (values[4], values[5]))
            lines[-1].extend(pts)
            at = pts[-1]
    return [l for l in lines if len(l) > 1]


def _style(element):
    return dict(item.split(":", 1) for item in element.get("style", "").replace(" ", "").split(";") if ":" in item)


def _dashed(line, pattern, offset):
    if not pattern or sum(pattern) <= 0:
        return [line]
    if len(pattern) % 2:
        pattern = pattern * 2
    out, on, k, left = [], True, 0, pattern[0]
    offset %= sum(pattern)
    while offset > 0:
        step = min(offset, left)
        offset -= step
        left -= step
        if left <= 0:
            k, on = (k + 1) % len(pattern), not on
            left = pattern[k]
    piece = [line[0]] if on else []
    for a, b in zip(line, line[1:]):
        length = math.dist(a, b)
        while length > left:
            t = left / length
            a = (a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t)
            length -= left
            piece.append(a)
            if on:
                out.append(piece)
            piece = [a]
            on, k = not on, (k + 1) % len(pattern)
            left = pattern[k]
        left -= length
        piece.append(b)
    if on and len(piece) > 1:
        out.append(piece)
    return out


def _clip(a, b, w, h):
    """The segment cut to the page (Liang-Barsky), or None."""
    dx, dy = b[0] - a[0], b[1] - a[1]
    t0, t1 = 0.0, 1.0
    for p, q in ((-dx, a[0]), (dx, w - a[0]), (-dy, a[1]), (dy, h - a[1])):
        if p == 0:
            if q < 0:
                return None
            continue
        t = q / p
        if p < 0:
            t0 = max(t0, t)
        else:
            t1 = min(t1, t)
        if t0 > t1:
            return None
    return ((a[0] + t0 * dx, a[1] + t0 * dy), (a[0] + t1 * dx, a[1] + t1 * dy))


def _compose(m, n):
    """m after n."""
    return (m[0] * n[0] + m[2] * n[1], m[1] * n[0] + m[3] * n[1], m[0] * n[2] + m[2] * n[3],
            m[1] * n[2] + m[3] * n[3], m[0] * n[4] + m[2] * n[5] + m[4], m[1] * n[4] + m[3] * n[5] + m[5])


# What cairo's SVG surface defines for later use, not draws where it stands.
_NOT_DRAWN = {SVG + t for t in ("defs", "mask", "clipPath", "filter", "symbol", "pattern", "linearGradient",
                                "radialGradient", "image")}


def _shapes(root):
    """Each drawn path or rect as (its polylines, its style, its matrix to the page)."""
    ids = {e.get("id"): e for e in root.iter() if e.get("id")}

    def walk(e, m):
        if e.tag in _NOT_DRAWN:
            return
        m = _compose(m, _matrix(e.get("transform")))
        if e.tag == SVG + "use":
            target = ids.get((e.get("{http://www.w3.org/1999/xlink}href") or e.get("href") or "#")[1:])
            if target is not None:
                at = (1, 0, 0, 1, float(e.get("x", "0")), float(e.get("y", "0")))
                yield from walk_inside(target, _compose(m, at))
            return
        if e.tag == SVG + "path":
            yield _polylines(e.get("d", "")), _style(e), m
        elif e.tag == SVG + "rect":
            x, y, w, h = (float(e.get(a, "0")) for a in ("x", "y", "width", "height"))
            yield [[(x, y), (x + w, y), (x + w, y + h), (x, y + h), (x, y)]], _style(e), m
        for child in e:
            yield from walk(child, m)

    def walk_inside(e, m):
        # What a use draws, though it is defined in defs.
        if e.tag == SVG + "g" or e.tag == SVG + "symbol":
            m = _compose(m, _matrix(e.get("transform")))
            for child in e:
                yield from walk(child, m)
        else:
            yield from walk(e, m)

    yield from walk(root, (1, 0, 0, 1, 0, 0))


def segments(path, units_per_mm=40.0, timeout=120):
    """What librsvg draws of the SVG at `path`: every stroke's centre line and every fill's
    outline, dashed as the file says and cut at the page, as segments in plotter units (y up
    from the page's bottom edge)."""
    out = subprocess.run(["rsvg-convert", "-f", "svg", path], capture_output=True, timeout=timeout,
                         check=True).stdout
    root = ET.fromstring(out)
    width, height = float(root.get("width")), float(root.get("height"))
    k = units_per_mm / PX_PER_MM
    found = []
    for lines, style, m in _shapes(root):
        stroked = style.get("stroke", "none") != "none"
        if not stroked and style.get("fill", "black") == "none":
            continue
        for line in lines:
            pieces = [line]
            if stroked and style.get("stroke-dasharray", "none") != "none":
                pattern = [float(v) for v in re.split(r"[,\s]+", style["stroke-dasharray"]) if v]
                pieces = _dashed(line, pattern, float(style.get("stroke-dashoffset", "0")))
            for piece in pieces:
                pts = [_apply(m, p) for p in piece]
                for a, b in zip(pts, pts[1:]):
                    cut = _clip(a, b, width, height)
                    if cut:
                        (x1, y1), (x2, y2) = cut
                        found.append(((x1 * k, (height - y1) * k), (x2 * k, (height - y2) * k)))
    return found, (width * k, height * k)


class Near:
    """Segments in a grid, for asking how far a point is from the nearest of them."""

    def __init__(self, segments, cell):
        self.cell, self.grid = cell, {}
        for s in segments:
            (x1, y1), (x2, y2) = s
            n = max(1, int(2 * math.hypot(x2 - x1, y2 - y1) / cell))
            cells = set()
            for i in range(n + 1):
                gx, gy = int((x1 + (x2 - x1) * i / n) // cell), int((y1 + (y2 - y1) * i / n) // cell)
                cells.update((gx + dx, gy + dy) for dx in (-1, 0, 1) for dy in (-1, 0, 1))
            for c in cells:
                self.grid.setdefault(c, []).append(s)

    def within(self, p, tolerance):
        for (x1, y1), (x2, y2) in self.grid.get((int(p[0] // self.cell), int(p[1] // self.cell)), ()):
            dx, dy = x2 - x1, y2 - y1
            n = dx * dx + dy * dy
            t = 0 if n == 0 else max(0.0, min(1.0, ((p[0] - x1) * dx + (p[1] - y1) * dy) / n))
            if math.hypot(x1 + t * dx - p[0], y1 + t * dy - p[1]) <= tolerance:
                return True
        return False

    def distance(self, p):
        best = math.inf
        for s in self.grid.get((int(p[0] // self.cell), int(p[1] // self.cell)), ()):
            (x1, y1), (x2, y2) = s
            dx, dy = x2 - x1, y2 - y1
            n = dx * dx + dy * dy
            t = 0 if n == 0 else max(0.0, min(1.0, ((p[0] - x1) * dx + (p[1] - y1) * dy) / n))
            best = min(best, math.hypot(x1 + t * dx - p[0], y1 + t * dy - p[1]))
        return best


def stray(segments, others, tolerance, step=None):
    """The points along `segments` (every `step` units, ends included) farther than
    `tolerance` from every one of `others`: as (point, distance), the worst first."""
    near = Near(others, max(tolerance, 1.0) * 4)
    step = step or tolerance
    far = []
    for (x1, y1), (x2, y2) in segments:
        n = max(1, int(math.hypot(x2 - x1, y2 - y1) / step))
        for i in range(n + 1):
            p = (x1 + (x2 - x1) * i / n, y1 + (y2 - y1) * i / n)
            if not near.within(p, tolerance):
                far.append((p, near.distance(p)))
    return sorted(far, key=lambda f: -f[1])
