#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Senders side by side behind emulated USB adapters: the same drawing sent to
`kora-plotter --fifo N --drain D` by the kernel's own XON/XOFF (`stty ixon` and `cat`), by
pyserial with xonxoff=True (as plotting scripts do), and by kora through `kora-host --hpgl` on
model 1 (7475) and model 9 (DraftPro DXL, encoded polylines). Every row runs at the same time,
each on its own pseudo-terminal. The rows as a table on standard error, and one JSON line on
standard output: every row, and the goals as bench/run_all shows them.

    python3 bench/peers/run_peers.py [--bin BUILD/bin] [--quick] [--segments N]

--quick: only N = 256 and 4096 at D = 960. Row fields: bytes sent and lost, the most bytes that
arrived after an XOFF, plot time (first byte handed over to the last byte at the plotter), the
line's busy share (of 960 characters a second) and of what the plotter allowed (its buffer and
its drain rate), and the sender's processor time. For kora the resident driver's, host
exchange included (beside it the driver's time for the same requests to a -F file); rows
"link-1" and "link-9" are kora's link alone: bench_link sends what kora -F wrote for the
drawing through the real serial port in process, with no host; "-bytewise", the same with one
byte handed over a call and a status read before each, as the port worked before bursts.
Beside the rows runs bench_wake_floor: a bare sleep and wake every 12 characters of the line,
the least any sender pays that paces itself to the line.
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

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.dirname(HERE))
from kora_file_plot import Kora  # noqa: E402
LINE_CPS = 960.0
BUFFER = 1024
HANDSHAKE = b"\x1b.I81;;17:\x1b.N;19:"
PYSERIAL_SENDER = """
import serial, sys
data = open(sys.argv[2], 'rb').read()
s = serial.Serial(sys.argv[1], 9600, bytesize=serial.SEVENBITS, parity=serial.PARITY_EVEN,
                  stopbits=serial.STOPBITS_ONE, xonxoff=True)
s.write(data)
s.flush()
s.close()
"""


def drawing(segments):
    """HP-GL of many short strokes (lettering-sized), about 11 bytes a segment."""
    out = [b"IN;SP1;"]
    for i in range(segments):
        x, y = 200 + (i * 73) % 9500, 200 + (i * 131) % 6500
        out.append(b"PU%d,%d;PD%d,%d;" % (x, y, x + 9 + i % 31, y + (i * 7) % 40))
    out.append(b"PU0,0;SP0;")
    return b"".join(out)


PYTHON_WITH_SERIAL = None


def python_with_serial():
    """This interpreter, or the system's (where Debian's python3-serial lives)."""
    for exe in (sys.executable, "/usr/bin/python3"):
        if os.path.exists(exe) and subprocess.run([exe, "-c", "import serial"], capture_output=True).returncode == 0:
            return exe
    return None


def request_cpu_s(bin_dir, work, model, plot_file):
    """The driver's processor time for the drawing's requests alone: the same plot to a -F
    file, where nothing waits for a line."""
    with Kora(bin_dir, work, model, ["-Fout.plt"], answers=b"\n", who="run_peers") as kora:
        before = cpu_ns(kora.pid)
        kora.host("--hpgl", plot_file, timeout=120)
        return (cpu_ns(kora.pid) - before) / 1e9, kora.path("out.plt")


def cpu_ns(pid):
    """Processor time of a live process so far, in ns (the scheduler's own count)."""
    with open("/proc/%d/schedstat" % pid) as f:
        return int(f.read().split()[0])


class Row:
    def __init__(self, bin_dir, work, sender, fifo, drain, plot_file):
        self.sender, self.fifo, self.drain = sender, fifo, drain
        self.dir = tempfile.mkdtemp(prefix="%s-%d-%d-" % (sender, fifo, drain), dir=work)
        self.link = os.path.join(self.dir, "com1")
        self.record = os.path.join(self.dir, "record")
        self.stats = os.path.join(self.dir, "stats.json")
        self.bin = bin_dir
        self.plot_file = plot_file
        self.plotter = subprocess.Popen(
            [os.path.join(bin_dir, "kora-plotter"), "--link", self.link, "--fifo", str(fifo), "--drain",
             str(drain), "--buffer", str(BUFFER), "--record", self.record, "--stats", self.stats],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.kora = None
        self.proc = None
        self.start = self.last_change = None
        self.size = 0
        self.cpu = None
        self.done = False

    def wait_link(self):
        deadline = time.monotonic() + 10
        while not os.path.exists(self.link):
            if self.plotter.poll() is not None or time.monotonic() > deadline:
                sys.exit("run_peers: kora-plotter did not come up")
            time.sleep(0.01)

    def install_kora(self, model):
        self.kora = Kora(self.bin, self.dir, model, env={"KORA_COM1": self.link}, who="run_peers")

    def begin(self):
        self.start = self.last_change = time.monotonic()
        if self.sender == "kernel":
            # A pseudo-terminal keeps its own framing; the flow control is what matters here.
            subprocess.run(["stty", "-F", self.link, "9600", "raw", "ixon", "-ixoff", "clocal"], check=True)
            self.proc = subprocess.Popen(["sh", "-c", 'exec cat "$1" > "$2"', "cat", self.plot_file, self.link])
        elif self.sender == "pyserial":
            self.proc = subprocess.Popen([PYTHON_WITH_SERIAL, "-c", PYSERIAL_SENDER, self.link, self.plot_file])
        elif self.sender.startswith("link"):
            # kora's link alone: its serial port in process, sending what kora -F wrote.
            model = int(self.sender.split("-")[1])
            self.report = os.path.join(self.dir, "report.json")
            self.proc = subprocess.Popen(
                [os.path.join(self.bin, "bench_link"), "--init", *(["--query"] if model == 9 else []),
                 *(["--one-byte-a-call"] if self.sender.endswith("bytewise") else []),
                 "--send", self.plot_file, "--report", self.report],
                env=dict(os.environ, KORA_COM1=self.link), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        else:
            self.cpu_before = cpu_ns(self.kora.pid)
            self.proc = subprocess.Popen([os.path.join(self.bin, "kora-host"), "--hpgl", self.plot_file],
                                         env=self.kora.env, stdout=subprocess.DEVNULL)

    def sender_done(self):
        """True once the sender has ended; a plain sender's processor time is then known."""
        if self.done:
            return True
        if self.kora is not None or self.sender.startswith("link"):
            self.done = self.proc.poll() is not None
            return self.done
        pid, status, ru = os.wait4(self.proc.pid, os.WNOHANG)
        if pid == 0:
            return False
        self.proc.returncode = os.waitstatus_to_exitcode(status)
        self.cpu = ru.ru_utime + ru.ru_stime
        self.done = True
        return True

    def watch(self, now):
        """Notes when the plotter last took a byte."""
        try:
            size = os.path.getsize(self.record)
        except OSError:
            size = 0
        if size != self.size:
            self.size, self.last_change = size, now

    def finish(self):
        if self.sender.startswith("link"):
            with open(self.report) as f:
                self.cpu = json.load(f)["cpu_seconds"]
        if self.kora is not None:
            self.cpu = (cpu_ns(self.kora.pid) - self.cpu_before) / 1e9
            self.kora.stop()
        self.plotter.send_signal(signal.SIGTERM)
        self.plotter.wait(20)
        with open(self.stats) as f:
            stats = json.load(f)
        elapsed = self.last_change - self.start
        allowed = BUFFER + elapsed * min(self.drain, LINE_CPS)
        row = {
            "sender": self.sender, "fifo": self.fifo, "drain": self.drain,
            "bytes": stats["received"], "lost": stats["lost"], "after_xoff": stats["after_xoff"],
            "xoff": stats["xoff"], "plot_s": round(elapsed, 2),
            "busy_pct": round(100.0 * stats["received"] / (elapsed * LINE_CPS), 1),
            "of_allowed_pct": round(100.0 * min(1.0, stats["received"] / allowed), 1),
            "cpu_s": round(self.cpu, 4), "cpu_pct": round(100.0 * self.cpu / elapsed, 3),
        }
        if self.kora is not None:
            row["requests_cpu_s"] = round(self.requests_cpu, 4)  # the same requests to -F
        return row


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=os.path.join(SOURCE, "build", "bin"))
    ap.add_argument("--quick", action="store_true")
    ap.add_argument("--segments", type=int, default=2200)  # about 52 KB
    a = ap.parse_args()
    a.bin = os.path.abspath(a.bin)
    global PYTHON_WITH_SERIAL
    PYTHON_WITH_SERIAL = python_with_serial()
    if PYTHON_WITH_SERIAL is None:
        sys.exit("run_peers: no Python here has pyserial (Debian: apt-get install python3-serial)")
    work = tempfile.mkdtemp(prefix="kora-peers-")
    plot = drawing(a.segments)
    plot_file = os.path.join(work, "drawing.hpgl")
    with open(plot_file, "wb") as f:
        f.write(plot)
    wire_file = os.path.join(work, "drawing.plt")  # what a plain sender puts on the line
    with open(wire_file, "wb") as f:
        f.write(HANDSHAKE + plot)
    fifos = (256, 4096) if a.quick else (16, 256, 1024, 4096)
    drains = (960,) if a.quick else (300, 960)
    senders = ("kernel", "pyserial", "kora-1", "kora-9", "link-1", "link-9", "link-1-bytewise", "link-9-bytewise")
    rows = []
    try:
        for fifo in fifos:
            for drain in drains:
                for s in senders:
                    rows.append(Row(a.bin, work, s, fifo, drain, wire_file if s in ("kernel", "pyserial") else plot_file))
        requests = {m: request_cpu_s(a.bin, work, m, plot_file) for m in (1, 9)}
        for r in rows:
            if r.sender.startswith("link"):
                r.plot_file = requests[int(r.sender.split("-")[1])][1]
            r.wait_link()
            if r.sender.startswith("kora"):
                r.install_kora(int(r.sender.split("-")[1]))
                r.requests_cpu = requests[int(r.sender.split("-")[1])][0]
        # Beside the rows: what a bare wake-up every 12 characters of the line costs here.
        floor = subprocess.Popen([os.path.join(a.bin, "bench_wake_floor"), "--period-us",
                                  str(round(12e6 / LINE_CPS)), "--wakes", "800"], stdout=subprocess.PIPE, text=True)
        for r in rows:
            r.begin()
        pending = list(rows)
        results = {}
        deadline = time.monotonic() + 1800
        while pending:
            time.sleep(0.05)
            now = time.monotonic()
            for r in list(pending):
                r.watch(now)
                if r.sender_done() and now - r.last_change > 1.0:
                    pending.remove(r)
                    results[id(r)] = r.finish()
            if now > deadline:
                sys.exit("run_peers: rows did not finish: %s" % [(r.sender, r.fifo, r.drain) for r in pending])
        wake_floor = json.loads(floor.communicate(timeout=60)[0])
        out = [results[id(r)] for r in rows]
    finally:
        for r in rows:
            if r.kora is not None:
                r.kora.stop()
            for p in (r.proc, r.plotter):
                if p is not None and p.returncode is None and p.poll() is None:
                    p.kill()
                    p.wait()
        shutil.rmtree(work, ignore_errors=True)
    kora_rows = [r for r in out if r["sender"].startswith("kora")]
    link_rows = [r for r in out if r["sender"] in ("link-1", "link-9")]
    bytewise = [r for r in out if r["sender"].endswith("bytewise")]
    full_line = [r for r in kora_rows + link_rows if r["drain"] >= LINE_CPS]
    columns = ("sender", "fifo", "drain", "bytes", "lost", "after_xoff", "plot_s", "busy_pct",
               "of_allowed_pct", "cpu_pct")
    print(" ".join("%-15s" % c if c == "sender" else "%10s" % c for c in columns), file=sys.stderr)
    for r in out:
        print(" ".join("%-15s" % r[c] if c == "sender" else "%10s" % r[c] for c in columns), file=sys.stderr)
    print("a bare wake-up every 12 characters: %.1f us = %.3f %% of the line's time"
          % (wake_floor["cpu_us_a_wake"], wake_floor["cpu_pct"]), file=sys.stderr)

    def most(rows, key):
        return max((r[key] for r in rows), default=0)
    lost_by = {s: sum(r["lost"] for r in out if r["sender"] == s) for s in ("kernel", "pyserial")}
    busy = min((r["busy_pct"] for r in full_line), default=0)
    goals = [
        {"figure": "bytes kora lost behind a FIFO of 16 to 4096 bytes (models 1, 9; drain 300, 960)",
         "goal": "0", "measured": "%d (the kernel's XON/XOFF %d, pyserial %d)"
         % (sum(r["lost"] for r in kora_rows + link_rows), lost_by["kernel"], lost_by["pyserial"]),
         "met": sum(r["lost"] for r in kora_rows + link_rows) == 0},
        {"figure": "line busy with kora, the plotter not holding it (drain 960)", "goal": ">= 95 %",
         "measured": "%.1f %% at least" % busy, "met": busy >= 95},
        {"figure": "kora's link CPU, in process, share of the plot's time (models 1, 9)", "goal": "<= 0.3 %",
         "measured": "%.3f %% at most (one byte a call: %.3f %%; a bare wake-up every 12 characters: %.3f %%)"
         % (most(link_rows, "cpu_pct"), most(bytewise, "cpu_pct"), wake_floor["cpu_pct"]),
         "met": most(link_rows, "cpu_pct") <= 0.3},
        {"figure": "the resident driver's CPU, host exchange included (kora-host --hpgl)", "goal": None,
         "measured": "%.3f %% at most; the same requests to -F: %.3f s of CPU"
         % (most(kora_rows, "cpu_pct"), most(kora_rows, "requests_cpu_s")), "met": None},
    ]
    print(json.dumps({"bench": "peers", "drawing_bytes": len(plot), "rows": out, "wake_floor": wake_floor,
                      "goals": goals}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
