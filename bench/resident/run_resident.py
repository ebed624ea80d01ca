#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The resident driver's footprint: memory held and processor used while it waits for a host.

kora is installed on a pseudo-terminal as an interactive shell would start it, and detaches.
Its resident set is read from /proc/PID/status, its processor ticks and wake-ups over an idle
spell from /proc/PID/stat and /proc/PID/status, before and after it has served a -F plot of
examples/drawing.txt. Where the resident set comes from is broken down by mapping
(/proc/PID/smaps, what pmap -X shows).

    python3 bench/resident/run_resident.py [--bin BUILD/bin] [--idle SECONDS]

Goals: resident set under 4 MiB while idle; no processor time while idle.
Figures as one JSON line on standard output, in words on standard error.
"""

import argparse
import json
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
RSS_GOAL_KIB = 4096


def status_fields(pid):
    out = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, value = line.partition(":")
            out[key] = value.strip()
    return out


def kib(status, key):
    return int(status.get(key, "0 kB").split()[0])


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid, "rb") as f:
        fields = f.read().rsplit(b")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime, stime


def wakeups(pid):
    s = status_fields(pid)
    return int(s["voluntary_ctxt_switches"]) + int(s["nonvoluntary_ctxt_switches"])


def rss_by_mapping(pid):
    """KiB of resident set per mapping name, anonymous mappings named by their kind."""
    by, name = {}, None
    with open("/proc/%d/smaps" % pid) as f:
        for line in f:
            head = line.split()
            if not head:
                continue
            if not head[0].endswith(":"):  # a mapping's first line: range perms off dev inode [path]
                name = head[5] if len(head) > 5 else "[anonymous]"
                name = os.path.basename(name) if name.startswith("/") else name
            elif head[0] == "Rss:":
                by[name] = by.get(name, 0) + int(head[1])
    return sorted(by.items(), key=lambda kv: -kv[1])


def idle_figures(pid, seconds, session):
    ticks0, wake0 = cpu_ticks(pid), wakeups(pid)
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        session.pump(min(1.0, max(0.0, deadline - time.monotonic())))  # keep its console drained
    return cpu_ticks(pid) - ticks0, wakeups(pid) - wake0


def report(label, pid, seconds, session):
    """The figures of one idle spell, said in words on standard error."""
    ticks, wake = idle_figures(pid, seconds, session)
    s = status_fields(pid)
    f = {"vmrss_kib": kib(s, "VmRSS"), "anon_kib": kib(s, "RssAnon"), "file_kib": kib(s, "RssFile"),
         "shmem_kib": kib(s, "RssShmem"), "vmhwm_kib": kib(s, "VmHWM"), "vmsize_kib": kib(s, "VmSize"),
         "idle_seconds": seconds, "cpu_ticks": ticks, "wakeups": wake}
    say("%s: VmRSS %d KiB (anonymous %d, file %d, shared memory %d), VmHWM %d KiB, VmSize %d KiB; "
        "idle %.0f s: %d CPU ticks (%d a second), %d wake-ups"
        % (label, f["vmrss_kib"], f["anon_kib"], f["file_kib"], f["shmem_kib"], f["vmhwm_kib"],
           f["vmsize_kib"], seconds, ticks, os.sysconf("SC_CLK_TCK"), wake))
    return f


def say(text):
    print(text, file=sys.stderr, flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=os.path.join(SOURCE, "build", "bin"))
    ap.add_argument("--idle", type=float, default=10.0, help="seconds of each idle spell")
    a = ap.parse_args()
    os.environ["KORA_BIN"] = os.path.abspath(a.bin)
    os.environ["KORA_SOURCE"] = SOURCE
    sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
    import harness  # the e2e tests' session shell: a terminal and a job-control shell for kora

    ws = harness.Workspace()
    out = {"bench": "resident", "rss_goal_kib": RSS_GOAL_KIB}
    try:
        k = ws.install("-Fout.plt", model=1)
        pid = k.driver_pid()
        say("kora resident as pid %d (detached, console on %s)" % (pid, k.slave_path))
        out["installed"] = report("installed, idle", pid, a.idle, k)

        with open(os.path.join(SOURCE, "examples", "drawing.txt")) as f:
            drawing = f.read()
        host = ws.host_process()
        host.stdin.write(drawing.encode())
        host.stdin.close()
        k.expect(b"\n\rFile for output <out.plt> ")
        k.line("")
        k.expect(harness.END_PLOT)
        if host.wait(harness.WAIT) != 0:
            sys.exit("run_resident: kora-host failed: %s" % host.stderr.read().decode())
        out["plot_file_bytes"] = os.path.getsize(ws.path("out.plt"))
        say("served a -F plot of examples/drawing.txt: %d bytes in out.plt" % out["plot_file_bytes"])
        out["after_plot"] = report("after the plot, idle", pid, a.idle, k)

        out["rss_by_mapping_kib"] = dict(rss_by_mapping(pid))
        say("resident set by mapping (KiB):")
        for name, n in rss_by_mapping(pid):
            if n > 0:
                say("  %6d  %s" % (n, name))
        ws.unload(k)
    finally:
        ws.cleanup()
    spells = [out["installed"], out["after_plot"]]
    met = all(f["vmrss_kib"] < RSS_GOAL_KIB and f["cpu_ticks"] == 0 for f in spells)
    out["goals"] = [{
        "figure": "resident set idle; CPU ticks idle", "goal": "< 4 MiB; 0",
        "measured": "; ".join("%s %d KiB, %d ticks, %d wake-ups"
                              % (label, f["vmrss_kib"], f["cpu_ticks"], f["wakeups"])
                              for label, f in zip(("installed", "after the plot"), spells)),
        "met": met}]
    say("goal (resident set < 4 MiB and no CPU while idle): %s" % ("met" if met else "NOT MET"))
    print(json.dumps(out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
