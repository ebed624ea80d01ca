#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Requests served per second: kora installed with a -F plot file, and bench_requests against
its socket beside a bare 8-byte ping-pong (bench_requests.cpp says what it measures).

    python3 bench/requests/run_requests.py [--bin BUILD/bin] [--spread] [--round-trips N]

Everything runs on the CPU this started on (kora, bench_requests and its echo child inherit
the affinity) unless --spread. bench_requests' JSON line goes to standard output as it is.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.dirname(HERE))
from kora_file_plot import Kora  # noqa: E402


def current_cpu():
    """The CPU this process runs on now (field 39 of /proc/self/stat)."""
    with open("/proc/self/stat") as f:
        return int(f.read().rsplit(")", 1)[1].split()[36])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=os.path.join(SOURCE, "build", "bin"))
    ap.add_argument("--spread", action="store_true", help="leave the processes where the scheduler puts them")
    ap.add_argument("--round-trips", type=int, default=200000)
    a = ap.parse_args()
    bench = os.path.join(a.bin, "bench_requests")
    if not os.path.exists(bench):
        sys.exit("run_requests: %s is not built" % bench)
    if not a.spread:
        os.sched_setaffinity(0, {current_cpu()})
    work = tempfile.mkdtemp(prefix="kora-bench-requests-")
    try:
        # The model menu's answer, and Return at the plot file's question.
        with Kora(a.bin, work, 1, ["-Fplot.plt"], answers=b"\n", who="run_requests") as kora:
            return subprocess.run([bench, "--socket", kora.socket, "--plot-file", kora.path("plot.plt"),
                                   "--round-trips", str(a.round_trips)], timeout=600).returncode
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
