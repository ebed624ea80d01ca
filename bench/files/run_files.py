#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Real HP-GL files played by kora-host: the bytes on the line and the plot time at 960
characters a second on model 1 (standard form) and model 9 (encoded), beside the file's own
size sent as it is; and the strokes drawn against the segments hp2xx reads in the file.

    python3 bench/files/run_files.py [--bin BUILD/bin]

A table on standard error, one JSON line on standard output. Goal: for drawings of lines
(graph, gnuplot curves, the long drawing) the encoded form at most 40 % of the file's bytes.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
import hp2xx  # noqa: E402
from kora_file_plot import plot_to_file  # noqa: E402
LINE_CPS = 960.0
GOAL = 0.40

PS = ("%!PS\nnewpath 100 100 moveto 300 100 lineto 300 250 lineto closepath stroke\n"
      "newpath 400 400 50 0 360 arc fill\n"
      "/Helvetica findfont 20 scalefont setfont 100 500 moveto (Kora) show\nshowpage\n")
FIG = ("#FIG 3.2\nLandscape\nCenter\nInches\nLetter\n100.00\nSingle\n-2\n1200 2\n"
       "5 1 0 1 0 7 50 -1 -1 0.000 0 0 0 0 2400.000 2400.000 1800 2400 2400 1800 3000 2400\n"
       "1 3 0 1 0 7 50 -1 20 0.000 1 0.0000 4200 2400 600 600 4200 2400 4800 2400\n"
       "2 2 0 1 0 7 50 -1 20 0.000 0 0 -1 0 0 5\n"
       "\t 1200 3600 2400 3600 2400 4200 1200 4200 1200 3600\n"
       "4 0 0 50 -1 0 12 0.0000 4 135 450 1200 1200 Kora\\001\n")
SVG = ('<svg xmlns="http://www.w3.org/2000/svg" width="100mm" height="60mm" viewBox="0 0 100 60">'
       '<circle cx="25" cy="30" r="15" fill="none" stroke="black" stroke-width="0.5"/>'
       '<rect x="50" y="15" width="30" height="20" fill="black" stroke="black"/>'
       '<text x="50" y="50" font-size="8" font-family="sans-serif">Kora</text></svg>')

# (name, program, lines only, command, input files, standard input)
SOURCES = [
    ("gnuplot curves", "gnuplot", True, ["gnuplot"], {},
     b'set terminal hpgl\nset output "out.hpgl"\nset title "Waves"\nplot sin(x), cos(x) with points\n'),
    ("pstoedit -f hpgl", "pstoedit", False, ["pstoedit", "-q", "-f", "hpgl", "in.ps", "out.hpgl"],
     {"in.ps": PS}, None),
    ("pstoedit -f hpgl:-hpgl2", "pstoedit", False,
     ["pstoedit", "-q", "-f", "hpgl:-hpgl2", "in.ps", "out.hpgl"], {"in.ps": PS}, None),
    ("fig2dev -L ibmgl", "fig2dev", False, ["fig2dev", "-L", "ibmgl", "in.fig", "out.hpgl"],
     {"in.fig": FIG}, None),
    ("graph -T hpgl", "graph", True, ["sh", "-c", "echo 0 0 1 1 2 4 3 9 | graph -T hpgl > out.hpgl"], {}, None),
    ("inkscape HPGL", "inkscape", False,
     ["inkscape", "in.svg", "--export-type=hpgl", "--export-filename=out.hpgl"], {"in.svg": SVG}, None),
    ("long drawing (gnuplot, 4 x 20000 samples)", "gnuplot", True, ["gnuplot"], {},
     b'set terminal hpgl\nset output "out.hpgl"\nset samples 20000\n'
     b'plot sin(x)*x, cos(3*x), sin(x)*cos(7*x), x*x/100\n'),
]


def make(work, program, command, files, stdin):
    d = tempfile.mkdtemp(dir=work)
    for name, text in files.items():
        with open(os.path.join(d, name), "w") as f:
            f.write(text)
    # Inkscape's extensions run on the system's python3 and its modules.
    env = dict(os.environ, PATH="/usr/bin:/bin:" + os.environ.get("PATH", ""), HOME=d)
    subprocess.run(command, input=stdin, cwd=d, env=env, capture_output=True, check=True, timeout=300)
    return os.path.join(d, "out.hpgl")


def kora_plot(bin_dir, model, hpgl, work):
    """The plot file kora -F writes when kora-host plays the file, and its path."""
    return plot_to_file(bin_dir, model, ["--quiet", "--hpgl", hpgl], work, "run_files")


def strokes(path, *options):
    """Drawn segments as hp2xx reads them (its pen-up offsets left out), and how many repeat."""
    segs, at, after_move = [], None, False
    for down, (x, y) in hp2xx.moves(path, *options, timeout=300):
        p = (round(x), round(y))
        step = max(abs(at[0] - p[0]), abs(at[1] - p[1])) if at is not None else 0
        if down and at is not None and not (after_move and step < 16) and step > 0:
            segs.append(tuple(sorted((at, p))))
        after_move = not down
        at = p
    return len(segs), len(segs) - len(set(segs))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=os.path.join(SOURCE, "build", "bin"))
    a = ap.parse_args()
    a.bin = os.path.abspath(a.bin)
    if shutil.which("hp2xx") is None:
        sys.exit("run_files: hp2xx is missing (apt-get install hp2xx)")
    work = tempfile.mkdtemp(prefix="kora-bench-files-")
    rows, met = [], True
    try:
        print("%-42s %8s %9s %9s %7s %8s %8s %8s %6s" % ("file", "bytes", "model 1", "model 9", "9/file",
              "file s", "model 9 s", "strokes", "hp2xx"), file=sys.stderr)
        for name, program, lines, command, files, stdin in SOURCES:
            if shutil.which(program) is None:
                print("%-42s skipped: %s missing" % (name, program), file=sys.stderr)
                continue
            hpgl = make(work, program, command, files, stdin)
            size = os.path.getsize(hpgl)
            standard, standard_path = kora_plot(a.bin, 1, hpgl, work)
            encoded, _ = kora_plot(a.bin, 9, hpgl, work)
            drawn, repeated = strokes(standard_path)
            theirs, _ = strokes(hpgl, "-W", "10000", "-H", "7500")
            share = len(encoded) / size
            if lines and share > GOAL:
                met = False
            rows.append({"file": name, "bytes": size, "standard": len(standard), "encoded": len(encoded),
                         "encoded_share": round(share, 3), "strokes": drawn, "repeated": repeated,
                         "hp2xx_segments": theirs, "lines_only": lines})
            print("%-42s %8d %9d %9d %6.0f%% %8.1f %8.1f %8d %6d%s" % (
                name, size, len(standard), len(encoded), 100 * share, size / LINE_CPS,
                len(encoded) / LINE_CPS, drawn, theirs, " (%d repeated)" % repeated if repeated else ""),
                file=sys.stderr)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    goals = [{"figure": "encoded bytes / file bytes, %s" % r["file"],
              "goal": "<= %d %%" % round(100 * GOAL) if r["lines_only"] else None,
              "met": (r["encoded_share"] <= GOAL) if r["lines_only"] else None,
              "measured": "%.0f %% (%d of %d bytes, %.1f s at 960 cps); %d strokes, hp2xx %d" % (
                  100 * r["encoded_share"], r["encoded"], r["bytes"], r["encoded"] / LINE_CPS,
                  r["strokes"], r["hp2xx_segments"])} for r in rows]
    print(json.dumps({"bench": "hpgl_files", "line_cps": LINE_CPS, "goal_met": met, "goals": goals,
                      "files": rows}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
