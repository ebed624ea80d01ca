#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Least time on paper: pen-up travel and time on paper of drawings as their files have them,
in a plain greedy nearest-neighbour order (bench_paper greedy) and as kora-host --optimize
plays them, each plot written by kora -F on the 7475 and timed by kora-plotter --render
--mechanics (the emulator's mechanism at 9600 baud, in simulated time); the estimate
(kora-host --estimate) against a live kora-plotter --mechanics that kora plots to; the
optimiser's own time for 100 000 strokes.

    run_paper.py --bin build-bench/bin [--no-live]

One JSON line on standard output, the table in words on standard error.
"""

import argparse
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from kora_file_plot import Kora, plot_to_file  # noqa: E402

MODEL = 1
GOAL_TRAVEL = 0.9     # kora's pen-up travel against the greedy order's
GOAL_ESTIMATE = 0.05  # estimate against the emulator
GOAL_SECONDS = 1.0    # 100 000 strokes optimised


def random_lines(n, seed):
    """vpype's `random -n N`: lines with both ends anywhere in a 10 cm square."""
    r = random.Random(seed)
    side = 4000
    return "IN;SP1;" + "".join("PU%d,%d;PD%d,%d;" % (r.randrange(side), r.randrange(side), r.randrange(side),
                                                      r.randrange(side)) for _ in range(n)) + "PU;SP0;"


def hershey_page():
    """A page of text: 40 lines of 60 characters in the simplex font LB draws."""
    r = random.Random(5)
    words = "plotter pen paper travel stroke order kora hershey simplex ink line drawing".split()
    out = ["IN;SP1;SI0.2,0.3;"]
    for row in range(40):
        text = ""
        while len(text) < 60:
            text += r.choice(words) + " "
        out.append("PA200,%d;LB%s\x03" % (7200 - row * 175, text[:60]))
    return "".join(out) + "PU;SP0;"


GNUPLOT = (b'set terminal hpgl\nset output "out.hpgl"\nset title "Waves and points"\nset samples 120\n'
           b'set key box\nplot sin(x) with linespoints, cos(x)*0.8 with points, sin(2*x)/2 with impulses\n')


def generative_svg(seed):
    """A generative drawing as such programs write it: 300 random walks and 150 circles in two
    colours, in the order they were made."""
    r = random.Random(seed)
    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="200mm" height="150mm" viewBox="0 0 200 150">']
    for i in range(450):
        colour = "black" if r.random() < 0.6 else "red"
        x, y = r.uniform(10, 190), r.uniform(10, 140)
        if i % 3 == 2:
            out.append('<circle cx="%.2f" cy="%.2f" r="%.2f" fill="none" stroke="%s"/>' % (x, y, r.uniform(1, 6), colour))
            continue
        points = ["M%.2f %.2f" % (x, y)]
        for _ in range(r.randrange(3, 12)):
            x, y = min(195, max(5, x + r.uniform(-4, 4))), min(145, max(5, y + r.uniform(-4, 4)))
            points.append("L%.2f %.2f" % (x, y))
        out.append('<path d="%s" fill="none" stroke="%s"/>' % (" ".join(points), colour))
    return "\n".join(out + ["</svg>\n"])


def make_drawings(work):
    """(name, path) of every drawing that can be made here; what cannot is said why."""
    made, missing = [], []

    def write(name, text):
        path = os.path.join(work, name + ".hpgl")
        with open(path, "w") as f:
            f.write(text)
        made.append((name, path))

    write("random lines 300", random_lines(300, 300))
    write("random lines 3000", random_lines(3000, 3000))
    if shutil.which("gnuplot"):
        d = tempfile.mkdtemp(dir=work)
        subprocess.run(["gnuplot"], input=GNUPLOT, cwd=d, check=True, capture_output=True, timeout=120)
        made.append(("gnuplot plot", os.path.join(d, "out.hpgl")))
    else:
        missing.append("gnuplot plot (no gnuplot)")
    svg = "/usr/share/inkscape/examples/tesselation-P3.svg"
    if shutil.which("inkscape") and os.path.exists(svg):
        d = tempfile.mkdtemp(dir=work)
        subprocess.run(["inkscape", svg, "--export-type=hpgl", "--export-filename=" + os.path.join(d, "out.hpgl")],
                       cwd=d, check=True, capture_output=True, timeout=600, env=dict(os.environ, HOME=d))
        made.append(("Inkscape export (tesselation-P3.svg)", os.path.join(d, "out.hpgl")))
    else:
        missing.append("Inkscape export (no inkscape or its examples)")
    write("Hershey text page", hershey_page())
    path = os.path.join(work, "generative.svg")
    with open(path, "w") as f:
        f.write(generative_svg(7))
    made.append(("generative SVG (300 random walks, 150 circles, 2 pens)", path))
    return made, missing


def emulated(bin_dir, plot_file, work):
    """kora-plotter --render --mechanics of a plot file: its stats."""
    stats = os.path.join(work, "stats-%d.json" % time.monotonic_ns())
    subprocess.run([os.path.join(bin_dir, "kora-plotter"), "--render", plot_file, "--mechanics", "--model", str(MODEL),
                    "--stats", stats], check=True, timeout=600)
    with open(stats) as f:
        return json.load(f)


def estimated(bin_dir, path, optimize):
    out = subprocess.run([os.path.join(bin_dir, "kora-host"), "--estimate", path, "--model", str(MODEL),
                          "--optimize" if optimize else "--no-optimize"], capture_output=True, text=True, check=True,
                         timeout=600).stdout
    return float(re.search(r"time on paper .*\(([\d.]+) s\)", out)[1])


def variant(bin_dir, work, path, optimize):
    """The emulator's stats of the drawing played as it is or optimised, and the plot file."""
    kind = "--svg" if path.endswith(".svg") else "--hpgl"
    args = ["--quiet", kind, path, "--optimize" if optimize else "--no-optimize"]
    _, plot = plot_to_file(bin_dir, MODEL, args, work, "paper")
    return emulated(bin_dir, plot, work), plot


def live(bin_dir, work, path):
    """The drawing plotted by kora on a live kora-plotter --mechanics: its time on paper."""
    d = tempfile.mkdtemp(dir=work)
    link, stats = os.path.join(d, "com1"), os.path.join(d, "stats.json")
    plotter = subprocess.Popen([os.path.join(bin_dir, "kora-plotter"), "--link", link, "--mechanics", "--model",
                                str(MODEL), "--stats", stats], stderr=subprocess.PIPE, text=True)
    try:
        deadline = time.monotonic() + 10
        while not os.path.exists(link):
            if plotter.poll() is not None or time.monotonic() > deadline:
                sys.exit("paper: kora-plotter did not start")
            time.sleep(0.02)
        start = time.monotonic()
        with Kora(bin_dir, work, MODEL, env={"KORA_COM1": link}, who="paper") as kora:
            kora.host("--quiet", "--hpgl", path, "--optimize", timeout=3600)
        host_seconds = time.monotonic() - start
    finally:
        plotter.send_signal(signal.SIGTERM)
        plotter.wait(60)
    with open(stats) as f:
        s = json.load(f)
    s["host_seconds"] = host_seconds
    return s


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--no-live", action="store_true", help="leave out the live run (a minute and more)")
    a = ap.parse_args()
    bin_dir = os.path.abspath(a.bin)
    work = tempfile.mkdtemp(prefix="kora-paper-")
    goals, table = [], {}
    try:
        drawings, missing = make_drawings(work)
        for name, path in drawings:
            greedy_path = os.path.join(work, "greedy-%d.hpgl" % len(table))
            as_is, as_is_plot = variant(bin_dir, work, path, False)
            # An SVG's greedy order is taken of what kora drew of it as it is: its strokes placed.
            source = as_is_plot if path.endswith(".svg") else path
            subprocess.run([os.path.join(bin_dir, "bench_paper"), "greedy", source, greedy_path], check=True)
            row = {"file": as_is, "greedy": variant(bin_dir, work, greedy_path, False)[0],
                   "kora": variant(bin_dir, work, path, True)[0]}
            row["estimate_seconds"] = estimated(bin_dir, path, True)
            table[name] = row
            ratio = row["kora"]["pen_up_mm"] / max(row["greedy"]["pen_up_mm"], 1e-9)
            goals.append({"figure": "pen-up travel, kora / greedy: " + name, "goal": "<= %.1f" % GOAL_TRAVEL,
                          "measured": "%.3f (file %.0f mm, greedy %.0f mm, kora %.0f mm; time %.0f / %.0f / %.0f s)" % (
                              ratio, row["file"]["pen_up_mm"], row["greedy"]["pen_up_mm"], row["kora"]["pen_up_mm"],
                              row["file"]["paper_seconds"], row["greedy"]["paper_seconds"],
                              row["kora"]["paper_seconds"]),
                          "met": ratio <= GOAL_TRAVEL})
            print("%-40s pen up file %8.0f greedy %8.0f kora %8.0f mm (%.3f); on paper %7.0f %7.0f %7.0f s; "
                  "estimate %.0f s" % (name, row["file"]["pen_up_mm"], row["greedy"]["pen_up_mm"],
                                       row["kora"]["pen_up_mm"], ratio, row["file"]["paper_seconds"],
                                       row["greedy"]["paper_seconds"], row["kora"]["paper_seconds"],
                                       row["estimate_seconds"]), file=sys.stderr)
        for what in missing:
            goals.append({"figure": "pen-up travel: " + what, "goal": None, "measured": "not measured", "met": None})

        live_row = None
        if not a.no_live:
            name, path = drawings[0]
            live_row = live(bin_dir, work, path)
            est = table[name]["estimate_seconds"]
            off = abs(est - live_row["paper_seconds"]) / live_row["paper_seconds"]
            goals.append({"figure": "estimate against the live emulator: " + name,
                          "goal": "within %d %%" % round(GOAL_ESTIMATE * 100),
                          "measured": "%.1f %% (estimate %.1f s, kora-plotter --mechanics %.1f s)" % (
                              off * 100, est, live_row["paper_seconds"]), "met": off <= GOAL_ESTIMATE})
            print("live: estimate %.1f s, emulator %.1f s (%.1f %%)" % (est, live_row["paper_seconds"], off * 100),
                  file=sys.stderr)

        speed = json.loads(subprocess.run([os.path.join(bin_dir, "bench_paper"), "speed", "100000"],
                                          capture_output=True, text=True, check=True, timeout=600).stdout)
        goals.append({"figure": "100 000 strokes optimised", "goal": "<= %.0f s" % GOAL_SECONDS,
                      "measured": "%.2f s" % speed["seconds"], "met": speed["seconds"] <= GOAL_SECONDS})
        print("100 000 strokes optimised in %.2f s" % speed["seconds"], file=sys.stderr)
        print(json.dumps({"model": MODEL, "drawings": table, "live": live_row, "speed": speed, "goals": goals}))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
