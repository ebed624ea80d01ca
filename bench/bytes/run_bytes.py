#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Bytes a drawing costs on the line: the same polylines through kora to a -F plot file, in the
standard form (model 1, 7475) and the encoded form (model 9, DraftPro DXL), against the HP-GL
that GNU plotutils writes for them (`graph -T hpgl`, as HP-GL and as HP-GL/2). Fewer bytes is a
shorter plot, so each is also given as its time on a 9600-baud line (960 characters a second).

    python3 bench/bytes/run_bytes.py [--bin BUILD/bin] [--drawing SCRIPT ...]

Without --drawing: examples/drawing.txt and a generated sheet of many short segments.
Figures as one JSON line on standard output, in words on standard error.
"""

import argparse
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from kora_file_plot import plot_to_file  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
LINE_CPS = 960.0
MODELS = ((1, "kora standard (7475)"), (9, "kora encoded (DraftPro DXL)"))
PLOT_END = b";PU0,0SP0;"


def short_segment_sheet():
    """A kora-host script: rings of short chords, lettering-sized strokes and fine hatching,
    the kind of sheet where the per-segment cost of the instructions is most of the plot."""
    out = ["# generated: rings of short chords, small strokes, hatching", "begin", "pen 1"]

    def polyline(points):
        (x, y), rest = points[0], points[1:]
        out.append("move %d %d" % (x, y))
        out.extend("draw %d %d" % p for p in rest)
        out.append("up")

    for row in range(8):
        for col in range(12):
            cx, cy, r = 450 + col * 820, 450 + row * 850, 330
            polyline([(round(cx + r * math.cos(2 * math.pi * k / 120)),
                       round(cy + r * math.sin(2 * math.pi * k / 120))) for k in range(121)])
    out.append("pen 2")
    for i in range(2400):  # strokes of one to four segments, the size of lettering
        x, y = 200 + (i * 73) % 9500, 200 + (i * 131) % 6500
        polyline([(x + 9 * k, y + (k * k * 7 + i) % 40) for k in range(1 + (i % 4) + 1)])
    out.append("pen 3")
    for i in range(600):  # hatching: short parallel strokes
        x, y = 100 + (i % 60) * 160, 100 + (i // 60) * 680
        polyline([(x, y), (x + 120, y + 120)])
    out.append("end")
    return "\n".join(out) + "\n"


def polylines_of(script):
    """The polylines a kora-host script draws: a move starts one, draws extend it, a lift or a
    move ends it. Pen, speed and line type have no counterpart in graph's input."""
    lines, current, segments = [], [], 0
    for raw in script.splitlines():
        words = raw.split("#", 1)[0].split()
        if not words:
            continue
        op = words[0]
        if op in ("move", "draw"):
            point = (int(words[1], 0), int(words[2], 0))
            if op == "move":
                if len(current) > 1:
                    lines.append(current)
                current = [point]
            else:
                if not current:
                    current = [(0, 0)]
                current.append(point)
                segments += 1
        elif op in ("up", "end"):
            if len(current) > 1:
                lines.append(current)
            current = [current[-1]] if current and op == "up" else []
    if len(current) > 1:
        lines.append(current)
    return lines, segments


def graph_hpgl(polylines, work, version):
    """graph -T hpgl for the polylines, unscaled: data 0..10000 on both axes maps onto the
    user units 0..10000 that graph sets up, so coordinates have the drawing's own digits."""
    data = os.path.join(work, "polylines.dat")
    with open(data, "w") as f:
        f.write("\n\n".join("\n".join("%d %d" % p for p in line) for line in polylines) + "\n")
    cmd = ["graph", "-T", "hpgl", "-B", "-g", "0", "-m", "1", "-h", "1", "-w", "1", "-r", "0", "-u", "0",
           "-x", "0", "10000", "-y", "0", "10000", data]
    env = dict(os.environ, HPGL_VERSION=version)
    return subprocess.run(cmd, env=env, stdout=subprocess.PIPE, check=True, timeout=120).stdout


def kora_plot(bin_dir, model, script_path, work):
    """The plot file kora writes for the script under -F."""
    plot, _ = plot_to_file(bin_dir, model, [script_path], work, "run_bytes")
    if not plot.endswith(PLOT_END):
        sys.exit("run_bytes: model %d's plot file does not end with %r" % (model, PLOT_END))
    return plot


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=os.path.join(SOURCE, "build", "bin"))
    ap.add_argument("--drawing", action="append", help="a kora-host script (repeatable)")
    a = ap.parse_args()
    a.bin = os.path.abspath(a.bin)
    if shutil.which("graph") is None:
        sys.exit("run_bytes: GNU plotutils' graph is missing (apt-get install plotutils)")
    work = tempfile.mkdtemp(prefix="kora-bench-bytes-")
    try:
        drawings = []
        for path in a.drawing or [os.path.join(SOURCE, "examples", "drawing.txt")]:
            with open(path) as f:
                drawings.append((os.path.relpath(path, SOURCE), path, f.read()))
        if not a.drawing:
            path = os.path.join(work, "short_segments.txt")
            text = short_segment_sheet()
            with open(path, "w") as f:
                f.write(text)
            drawings.append(("generated sheet of short segments", path, text))

        out = {"bench": "bytes", "line_cps": LINE_CPS, "drawings": [], "goals": []}
        for name, path, text in drawings:
            polylines, segments = polylines_of(text)
            rows = []
            for model, label in MODELS:
                plot = kora_plot(a.bin, model, path, work)
                rows.append((label, len(plot)))
            rows.append(("graph -T hpgl, HP-GL (HPGL_VERSION=1)", len(graph_hpgl(polylines, work, "1"))))
            rows.append(("graph -T hpgl, HP-GL/2 (default)", len(graph_hpgl(polylines, work, "2"))))
            say("%s: %d segments in %d polylines" % (name, segments, len(polylines)))
            say("  %-40s %9s %13s %12s" % ("writer", "bytes", "bytes/segment", "at 960 cps"))
            for label, n in rows:
                say("  %-40s %9d %13.2f %10.1f s" % (label, n, n / segments, n / LINE_CPS))
            sizes = dict(rows)
            encoded_share = sizes[MODELS[1][1]] / sizes[MODELS[0][1]]
            say("  encoded form: %.0f %% of the standard form's bytes" % (100.0 * encoded_share))
            out["drawings"].append({
                "name": name, "segments": segments, "polylines": len(polylines),
                "encoded_vs_standard": round(encoded_share, 4),
                "writers": [{"writer": label, "bytes": n, "bytes_per_segment": round(n / segments, 3),
                             "line_seconds": round(n / LINE_CPS, 1)} for label, n in rows]})
            out["goals"].append({
                "figure": "bytes a segment, %s" % name, "goal": None, "met": None,
                "measured": ", ".join("%s %.2f" % (label.split(" (")[0], n / segments)
                                      for label, n in rows)})
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(json.dumps(out))
    return 0


def say(text):
    print(text, file=sys.stderr, flush=True)


if __name__ == "__main__":
    sys.exit(main())
