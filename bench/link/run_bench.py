#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The serial link at 9600 baud against kora-plotter: how busy the line is kept, what the
port costs in CPU (XOFF waits included), that no byte is lost, and how long the waits last.

    python3 bench/link/run_bench.py [--bin BUILD/bin] [--bytes N] [--no-deaf]

Goals: the line >= 95 % busy (of 960 characters a second) while nothing holds it; < 2 % CPU.
Figures as one JSON line on standard output, in words on standard error.
"""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

INIT = b"\x1b.I81;;17:\x1b.N;19:IN;SC;VS;"


def difference(got, want):
    n = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b), min(len(got), len(want)))
    return "%d of %d bytes received; first difference at %d: got %r, sent %r" % (
        len(got), len(want), n, got[max(0, n - 8):n + 16], want[max(0, n - 8):n + 16])


def drawing(n_bytes):
    out, i, size = [], 0, 0
    while size < n_bytes:
        s = b"PD%d,%d;" % (i * 7 % 10000, i * 13 % 7000)
        out.append(s)
        size += len(s)
        i += 1
    return b"".join(out)


class Run:
    def __init__(self, bin_dir, work):
        self.bin, self.work = bin_dir, work

    def __call__(self, plotter_opts, driver_opts, plot=None, keys=b""):
        d = tempfile.mkdtemp(dir=self.work)
        link, record, stats = (os.path.join(d, n) for n in ("com1", "record", "stats.json"))
        plotter = subprocess.Popen(
            [os.path.join(self.bin, "kora-plotter"), "--link", link, "--record", record,
             "--stats", stats, *plotter_opts], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 10
            while not os.path.exists(link):
                if time.monotonic() > deadline or plotter.poll() is not None:
                    sys.exit("kora-plotter did not start")
                time.sleep(0.02)
            cmd = [os.path.join(self.bin, "bench_link"), "--report", os.path.join(d, "report.json"),
                   *driver_opts]
            if plot is not None:
                with open(os.path.join(d, "plot.hpgl"), "wb") as f:
                    f.write(plot)
                cmd += ["--send", os.path.join(d, "plot.hpgl")]
            with open(os.path.join(d, "keys"), "wb") as f:
                f.write(keys)
            with open(os.path.join(d, "keys"), "rb") as stdin:
                subprocess.run(cmd, env=dict(os.environ, KORA_COM1=link), stdin=stdin,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600,
                               check=True)
            plotter.send_signal(signal.SIGTERM)
            plotter.wait(10)
            with open(os.path.join(d, "report.json")) as f:
                report = json.load(f)
            with open(stats) as f:
                plotter_stats = json.load(f)
            with open(record, "rb") as f:
                got = f.read()
            return report, plotter_stats, got
        finally:
            if plotter.poll() is None:
                plotter.kill()
                plotter.wait()


def say(text):
    print(text, file=sys.stderr, flush=True)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=os.path.join(here, "..", "..", "build", "bin"))
    ap.add_argument("--bytes", type=int, default=20000)
    ap.add_argument("--no-deaf", action="store_true", help="skip the ~30 s send time-out run")
    a = ap.parse_args()
    work = tempfile.mkdtemp(prefix="kora-bench-link-")
    run = Run(a.bin, work)
    out = {"bench": "link"}
    try:
        plot = drawing(a.bytes)

        r, s, got = run([], ["--init"], plot=plot)
        whole = got == INIT + plot
        if not whole:
            say("  " + difference(got, INIT + plot))
        out["free"] = dict(r, lost=s["lost"], record_whole=whole)
        say("free line: %d bytes in %.2f s: %.1f cps = %.1f %% of the line; CPU %.2f %% "
            "(%.3f s); lost %d; record %s"
            % (r["plot_bytes"], r["plot_seconds"], r["plot_cps"], r["line_busy_pct"],
               r["cpu_pct"], r["cpu_seconds"], s["lost"], "complete" if whole else "WRONG"))

        r, s, got = run(["--buffer", "256", "--drain", "240"], ["--init"], plot=plot[: a.bytes // 2])
        whole = got == INIT + plot[: a.bytes // 2]
        if not whole:
            say("  " + difference(got, INIT + plot[: a.bytes // 2]))
        out["held"] = dict(r, lost=s["lost"], plotter_xoff=s["xoff"], record_whole=whole)
        say("held by XOFF (plotter works 240 cps, 256-byte buffer): %d bytes in %.2f s: %.1f cps; "
            "%d XOFF, %.2f s held; CPU %.2f %% (%.3f s); lost %d; record %s"
            % (r["plot_bytes"], r["plot_seconds"], r["plot_cps"], s["xoff"], r["held_seconds"],
               r["cpu_pct"], r["cpu_seconds"], s["lost"], "complete" if whole else "WRONG"))

        r, s, got = run(["--silent"], ["--query"], keys=b"\x1b")
        out["silent"] = r
        say("port_receive on a silent line (timeout_count 10000): %.2f ms a wait, %d waits; CPU %.2f %%"
            % (r["silent_await_ms"], r["silent_awaits"], r["cpu_pct"]))

        r, s, got = run(["--xoff-after", "100"], [], plot=plot[:2000], keys=b"\x1b")
        out["xon_prompt"] = dict(r, after_xoff=len(got) - 100)
        say("XON prompt after an XOFF: %.2f s held (%d fruitless reads of %.2f ms); %d bytes "
            "reached the plotter after 100; CPU %.2f %%"
            % (r["held_seconds"], r["silent_awaits"], r["silent_await_ms"], len(got) - 100,
               r["cpu_pct"]))

        out["deaf"] = None
        if not a.no_deaf:
            r, s, got = run(["--deaf-after", "100"], [], plot=drawing(60000), keys=b"\x1b")
            out["deaf"] = r
            say("send time-out (plotter stopped reading): longest send %.0f ms, %d time-outs, "
                "%d bytes handed over before; CPU %.2f %%"
                % (r["longest_send_ms"], r["send_timeouts"], r["sent"], r["cpu_pct"]))
    finally:
        shutil.rmtree(work, ignore_errors=True)

    free, held = out["free"], out["held"]
    busy_met = (free["record_whole"] and held["record_whole"] and free["line_busy_pct"] >= 95
                and free["lost"] == 0 and held["lost"] == 0)
    cpu_met = free["cpu_pct"] < 2 and held["cpu_pct"] < 2
    out["goals"] = [
        {"figure": "line busy at 9600 baud, nothing lost", "goal": ">= 95 %",
         "measured": "%.1f %%, lost %d" % (free["line_busy_pct"], free["lost"] + held["lost"]),
         "met": busy_met},
        {"figure": "CPU of a plot, XOFF waits included", "goal": "< 2 %",
         "measured": "%.2f %% free, %.2f %% held" % (free["cpu_pct"], held["cpu_pct"]),
         "met": cpu_met},
    ]
    say("goals (line >= 95 %% busy, CPU < 2 %%, nothing lost): %s"
        % ("met" if busy_met and cpu_met else "NOT MET"))
    print(json.dumps(out))
    return 0 if busy_met and cpu_met else 1


if __name__ == "__main__":
    sys.exit(main())
