#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""kora-printer serving several plotters at once: one server on a free port of localhost (its
state in a folder of its own), N printers (default four, the 7475) each on a kora-plotter
behind an emulated USB adapter's FIFO with a pen that works off fewer characters a second than
the line carries, and the same HP-GL drawing submitted to every printer at once with ipptool (a thread each).
Beside them, in the same run, the resident driver plots the same file through kora-host to one
more plotter of the same kind.

    python3 bench/printer/run_printer.py [--bin BUILD/bin] [--plotters N] [--segments N]
                                         [--fifo N] [--drain CPS]

Figures per line: bytes received and lost, plot time (first byte to last), busy share of what
the plotter allowed (its buffer and its drain), the record equal to the resident driver's; the
time from submission (ipptool started: an upper bound) to the first byte at the plotter; the
server's processor time over the jobs divided by the number of plotters, beside the resident
driver's (kora alone, and kora-host beside it) for the same file. One JSON line on standard
output, words on standard error.

Other figures of the same server go in as one more function in MEASURES: it gets the Bench
(server, workspace, figures so far) once the plots are done and returns (figures, goals).
"""

import argparse
import json
import os
import sys
import time
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "peers"))
from run_peers import drawing  # noqa: E402  the peers' drawing of short strokes

LINE_CPS = 960.0
BUFFER = 1024
FIRST_BYTE_GOAL_MS = 100
CPU_GOAL_RATIO = 1.5
BUSY_GOAL_PCT = 95


def say(text):
    print(text, file=sys.stderr, flush=True)


def size_of(path):
    try:
        return os.path.getsize(path)
    except OSError:
        return 0


class Line:
    """One plotter and what is watched of it: when its first byte came, when its last did."""

    def __init__(self, bench, name, user):
        self.name, self.drain = name, bench.drain
        self.plotter = bench.ws.plotter("--fifo", str(bench.fifo), "--drain", str(bench.drain),
                                        "--buffer", str(BUFFER), link=bench.ws.path(name), name=name, user=user)
        self.submitted = self.first = self.last = None
        self.size = 0

    def watch(self, now):
        size = size_of(self.plotter.record)
        if size != self.size:
            if self.first is None:
                self.first = now
            self.size, self.last = size, now

    def figures(self, reference):
        """Its row, once its plotter has stopped."""
        stats = self.plotter.stats()
        elapsed = self.last - self.first
        allowed = BUFFER + elapsed * min(self.drain, LINE_CPS)
        row = {"line": self.name, "bytes": stats["received"], "lost": stats["lost"], "xoff": stats["xoff"],
               "plot_s": round(elapsed, 2), "of_allowed_pct": round(100.0 * min(1.0, stats["received"] / allowed), 1),
               "equal_to_resident": self.plotter.received() == reference}
        if self.submitted is not None:
            row["first_byte_ms"] = round(1000.0 * (self.first - self.submitted), 1)
        return row


class Bench:
    def __init__(self, a, harness):
        self.harness = harness
        self.ws = harness.Workspace()
        self.fifo, self.drain = a.fifo, a.drain
        self.plotters = a.plotters
        self.server = harness.PrinterApp(self.ws.path("printer"))
        self.server.own(self.ws.dir)
        self.file = self.ws.path("drawing.hpgl")
        with open(self.file, "wb") as f:
            f.write(drawing(a.segments))
        self.server.own(self.file)
        self.figures = {"bench": "printer", "plotters": a.plotters, "drawing_bytes": size_of(self.file),
                        "fifo": a.fifo, "drain_cps": a.drain, "buffer": BUFFER}
        self.goals = []

    def close(self):
        try:
            self.server.kill()
        finally:
            self.ws.cleanup()


def wait_lines(lines, until, what, timeout):
    """Watches every line's record until `until()`; polls every millisecond, so that a first
    byte is timed to about that."""
    deadline = time.monotonic() + timeout
    while not until():
        now = time.monotonic()
        for line in lines:
            line.watch(now)
        if now > deadline:
            sys.exit("run_printer: %s did not happen within %d s" % (what, timeout))
        time.sleep(0.001 if any(line.first is None for line in lines) else 0.05)


def plot_at_once(b):
    """Every printer and the resident driver plot the drawing at the same time."""
    h = b.harness
    user = b.server.user
    b.server.start()
    printers = [Line(b, "com-%d" % (i + 1), user) for i in range(b.plotters)]
    resident = Line(b, "resident", None)
    for i, line in enumerate(printers):
        b.server.add("p%d" % (i + 1), "hp-7475", line.plotter.link)
    k = b.ws.install(model=1, env={"KORA_COM1": resident.plotter.link})
    kora_pid = k.driver_pid()
    server_pid = b.server.proc.pid

    # The jobs go in together: one ipptool each, started before any waits.
    server_cpu0, kora_cpu0 = h.cpu_seconds(server_pid), h.cpu_seconds(kora_pid)
    resident.submitted = time.monotonic()
    host = b.ws.host_process("--hpgl", b.file, "--quiet")
    host_usage = []

    def host_done():
        """Reaped here, not by Popen, to keep its processor time."""
        if not host_usage:
            pid, status, usage = os.wait4(host.pid, os.WNOHANG)
            if pid == 0:
                return False
            host.returncode = os.waitstatus_to_exitcode(status)
            host_usage.append(usage.ru_utime + usage.ru_stime)
        return True

    def submit(i):
        printers[i].submitted = time.monotonic()
        return b.server.print_file("p%d" % (i + 1), b.file)
    with ThreadPoolExecutor(len(printers)) as pool:
        submits = [pool.submit(submit, i) for i in range(len(printers))]
        lines = printers + [resident]
        wait_lines(lines, lambda: all(line.first is not None for line in lines), "every first byte", 30)
        jobs = [s.result() for s in submits]

    # Done when the host has ended and every line has been quiet for a second; then one look
    # at each job (polling the server would cost it processor time of its own).
    def quiet():
        now = time.monotonic()
        return host_done() and all(now - line.last > 1.0 for line in lines)
    while True:
        wait_lines(lines, quiet, "the end of every plot", 1800)
        states = [b.server.job("p%d" % (i + 1), job).get("job-state") for i, job in enumerate(jobs)]
        if all(s == "completed" for s in states):
            break
        if any(s in ("canceled", "aborted") for s in states):
            sys.exit("run_printer: a job ended %s" % states)
    server_cpu = h.cpu_seconds(server_pid) - server_cpu0
    kora_cpu = h.cpu_seconds(kora_pid) - kora_cpu0
    host_cpu = host_usage[0]
    if host.returncode != 0:
        sys.exit("run_printer: kora-host failed: %s" % host.stderr.read().decode())
    b.ws.unload(k)
    for line in lines:
        line.plotter.stop()
    reference = resident.plotter.received()
    rows = [line.figures(reference) for line in lines]
    for row in rows:
        say("%-9s %6d bytes, %d lost, %3d XOFF, %6.1f s, %5.1f %% of what the plotter allowed%s%s"
            % (row["line"], row["bytes"], row["lost"], row["xoff"], row["plot_s"], row["of_allowed_pct"],
               ", first byte %.1f ms after submission" % row["first_byte_ms"] if "first_byte_ms" in row else "",
               "" if row["equal_to_resident"] else ", NOT the resident driver's bytes"))
    per_plotter = server_cpu / b.plotters
    say("processor time: the server %.2f s for %d plotters (%.3f s each); the resident driver %.3f s"
        ", kora-host %.3f s beside it" % (server_cpu, b.plotters, per_plotter, kora_cpu, host_cpu))
    figures = {"lines": rows, "server_cpu_s": round(server_cpu, 3), "server_cpu_per_plotter_s": round(per_plotter, 3),
               "resident_cpu_s": round(kora_cpu, 3), "kora_host_cpu_s": round(host_cpu, 3)}
    served = rows[:b.plotters]
    lost = sum(r["lost"] for r in rows)
    busy = min(r["of_allowed_pct"] for r in served)
    first = max(r["first_byte_ms"] for r in served)
    ratio = per_plotter / kora_cpu if kora_cpu > 0 else float("inf")
    goals = [
        {"figure": "printer: bytes lost, %d plotters behind a FIFO of %d, drain %d cps" % (b.plotters, b.fifo, b.drain),
         "goal": "0", "measured": "%d (records equal to the resident driver's: %s)"
         % (lost, "all" if all(r["equal_to_resident"] for r in rows) else "NOT all"),
         "met": lost == 0 and all(r["equal_to_resident"] for r in rows)},
        {"figure": "printer: each line busy, share of what its plotter allowed", "goal": ">= %d %%" % BUSY_GOAL_PCT,
         "measured": "%.1f %% at least" % busy, "met": busy >= BUSY_GOAL_PCT},
        {"figure": "printer: server CPU per plotter / the resident driver's, same file",
         "goal": "<= %.1fx" % CPU_GOAL_RATIO,
         "measured": "%.2fx (%.3f s against %.3f s; kora-host %.3f s beside it)"
         % (ratio, per_plotter, kora_cpu, host_cpu),
         "met": ratio <= CPU_GOAL_RATIO},
        {"figure": "printer: submission to the first byte on the line", "goal": "<= %d ms" % FIRST_BYTE_GOAL_MS,
         "measured": "%.1f ms at most (resident, kora-host started: %.1f ms)" % (first, rows[-1]["first_byte_ms"]),
         "met": first <= FIRST_BYTE_GOAL_MS},
    ]
    return figures, goals


# What is measured of the one server, in order; each returns (figures, goals).
MEASURES = [plot_at_once]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=os.path.join(SOURCE, "build", "bin"))
    ap.add_argument("--plotters", type=int, default=4)
    ap.add_argument("--segments", type=int, default=600, help="strokes of the drawing (about 24 bytes each)")
    ap.add_argument("--fifo", type=int, default=256, help="the adapter's FIFO in bytes")
    ap.add_argument("--drain", type=int, default=300, help="characters a second the pen works off")
    a = ap.parse_args()
    os.environ["KORA_BIN"] = os.path.abspath(a.bin)
    os.environ["KORA_SOURCE"] = SOURCE
    sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
    import harness  # the e2e kit: kora-printer, kora-plotter and kora as the tests run them
    if not os.path.exists(harness.KORA_PRINTER):  # built only where PAPPL is: a row that says so
        say("run_printer: %s is not built (PAPPL missing?)" % harness.KORA_PRINTER)
        print(json.dumps({"bench": "printer", "goals": [{"figure": "printer", "goal": None, "met": None,
                                                         "measured": "not built (no PAPPL)"}]}))
        return 0
    b = Bench(a, harness)
    try:
        for measure in MEASURES:
            figures, goals = measure(b)
            b.figures.update(figures)
            b.goals += goals
    finally:
        b.close()
    b.figures["goals"] = b.goals
    print(json.dumps(b.figures))
    return 0


if __name__ == "__main__":
    sys.exit(main())
