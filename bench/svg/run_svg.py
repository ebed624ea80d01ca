#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""SVG to the first request: the time and peak memory kora-host takes from reading a generative
drawing to sending its first request (read, placed, pens chosen, optimised, played), side by side
in one run with Inkscape's own HP-GL export of the same file of 10 000 paths; then kora alone on a
drawing of 100 000 paths, which Inkscape takes more than 20 minutes on.

    run_svg.py --bin build-bench/bin [--no-inkscape] [--paths N] [--large N]

A driver of our own stands at the request socket: it notes when the first request arrives and
answers every request at once. One JSON line on standard output, words on standard error.
"""

import argparse
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from generative import flow_field  # noqa: E402

GOAL_SPEEDUP = 10     # at least 10 times faster than Inkscape
GOAL_SECONDS = 5.0    # the large drawing to its first request
GOAL_MB = 300         # and its peak memory


class Driver:
    """A stand-in driver on a Unix socket: every request answered with its own words."""

    def __init__(self, runtime):
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        self.path = os.path.join(runtime, "int78")
        self.server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.server.bind(self.path)
        self.server.listen(1)
        self.first = None
        self.requests = 0
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while True:
            try:
                conn, _ = self.server.accept()
            except OSError:
                return
            with conn:
                pending = b""
                while True:
                    data = conn.recv(65536)
                    if not data:
                        break
                    if self.first is None:
                        self.first = time.monotonic()
                    pending += data
                    whole = len(pending) // 8 * 8
                    self.requests += whole // 8
                    conn.sendall(pending[:whole])
                    pending = pending[whole:]

    def close(self):
        self.server.close()


def kora(bin_dir, path, runtime):
    """Seconds from the start to the first request, kora-host's peak memory in MB, requests."""
    driver = Driver(runtime)
    env = dict(os.environ, KORA_RUNTIME_DIR=runtime)
    start = time.monotonic()
    p = subprocess.run(["/usr/bin/time", "-f", "%M", os.path.join(bin_dir, "kora-host"), "--quiet", "--svg", path],
                       capture_output=True, text=True, env=env, timeout=600)
    driver.close()
    if p.returncode != 0 or driver.first is None:
        sys.exit("run_svg: kora-host failed: " + p.stderr[-2000:])
    peak_kb = int(p.stderr.strip().splitlines()[-1])
    return driver.first - start, peak_kb / 1024, driver.requests


def inkscape(path, out):
    """Inkscape's HP-GL export of the file: seconds and peak memory in MB."""
    start = time.monotonic()
    p = subprocess.run(["/usr/bin/time", "-f", "%M", "inkscape", "--export-type=hpgl", "--export-filename=" + out,
                        path], capture_output=True, text=True, timeout=3600,
                       env=dict(os.environ, HOME=os.path.dirname(out)))
    seconds = time.monotonic() - start
    if p.returncode != 0 or not os.path.exists(out):
        sys.exit("run_svg: inkscape failed: " + p.stderr[-2000:])
    return seconds, int(p.stderr.strip().splitlines()[-1]) / 1024


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--paths", type=int, default=10000)
    ap.add_argument("--large", type=int, default=100000)
    ap.add_argument("--no-inkscape", action="store_true")
    a = ap.parse_args()
    work = tempfile.mkdtemp(prefix="kora-bench-svg-")
    try:
        files = {}
        for n in (a.paths, a.large):
            files[n] = os.path.join(work, "flow%d.svg" % n)
            with open(files[n], "w") as f:
                f.write(flow_field(n))
        print("run_svg: %d paths (%.1f MB), %d paths (%.1f MB)" % (
            a.paths, os.path.getsize(files[a.paths]) / 1e6, a.large, os.path.getsize(files[a.large]) / 1e6),
            file=sys.stderr)
        k_s, k_mb, k_requests = kora(a.bin, files[a.paths], os.path.join(work, "run1"))
        print("run_svg: kora-host, %d paths: %.2f s to the first request, %.0f MB, %d requests" % (
            a.paths, k_s, k_mb, k_requests), file=sys.stderr)
        i_s = i_mb = None
        if not a.no_inkscape and shutil.which("inkscape"):
            print("run_svg: inkscape --export-type=hpgl, %d paths (minutes)..." % a.paths, file=sys.stderr)
            i_s, i_mb = inkscape(files[a.paths], os.path.join(work, "inkscape.hpgl"))
            print("run_svg: inkscape: %.1f s, %.0f MB" % (i_s, i_mb), file=sys.stderr)
        l_s, l_mb, l_requests = kora(a.bin, files[a.large], os.path.join(work, "run2"))
        print("run_svg: kora-host, %d paths: %.2f s to the first request, %.0f MB, %d requests" % (
            a.large, l_s, l_mb, l_requests), file=sys.stderr)
        goals = []
        if i_s is not None:
            goals.append({"figure": "svg: kora-host against inkscape, %d paths (times faster)" % a.paths,
                          "goal": ">= %d" % GOAL_SPEEDUP, "measured": "%.0f (%.2f s against %.0f s; %.0f MB against %.0f MB)"
                          % (i_s / k_s, k_s, i_s, k_mb, i_mb), "met": i_s / k_s >= GOAL_SPEEDUP})
        goals.append({"figure": "svg: %d paths to the first request" % a.large, "goal": "<= %.0f s" % GOAL_SECONDS,
                      "measured": "%.2f s" % l_s, "met": l_s <= GOAL_SECONDS})
        goals.append({"figure": "svg: %d paths, peak memory" % a.large, "goal": "<= %d MB" % GOAL_MB,
                      "measured": "%.0f MB" % l_mb, "met": l_mb <= GOAL_MB})
        print(json.dumps({"benchmark": "svg", "paths": a.paths, "large_paths": a.large,
                          "kora_seconds": round(k_s, 3), "kora_mb": round(k_mb, 1), "kora_requests": k_requests,
                          "inkscape_seconds": None if i_s is None else round(i_s, 1),
                          "inkscape_mb": None if i_mb is None else round(i_mb, 1),
                          "large_seconds": round(l_s, 3), "large_mb": round(l_mb, 1), "large_requests": l_requests,
                          "goals": goals}))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
