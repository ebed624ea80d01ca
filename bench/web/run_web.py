#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""kora-printer's own pages, timed: one server on a free port of localhost (its state in a
folder of its own), one 7475 on kora-plotter whose pen works off fewer characters a second than
the line carries, and headless Chromium on the printer's page.

    python3 bench/web/run_web.py [--bin BUILD/bin] [--loads N] [--points N] [--drain CPS]

Figures: the page ready (its first state shown, from the start of navigation) over N loads;
the time from an update on the line (a request served to the plotter) to a page showing it,
for the newest update each event shows and, as an upper bound, for any update (what came after
the previous event's newest waited at most until this event was shown), over two pages during a
plot; the server's processor time
during the same plot alone, with the two pages watching, and with two clients polling the
page's state four times a second instead (what a poll would cost). One JSON line on standard
output, words on standard error.

Goals: page ready within 300 ms (the median load: the browser's own work dominates and follows
the machine's load, which the JSON gives); every update shown within 500 ms; the watching pages
at most 1 % of a CPU.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
READY_GOAL_MS = 300
UPDATE_GOAL_MS = 500
CPU_GOAL_PCT = 1.0
QUIET_S = 1.5  # a plot is over once its plotter has had nothing for this long


def size_of(path):
    try:
        return os.path.getsize(path)
    except OSError:
        return 0


def say(text):
    print(text, file=sys.stderr, flush=True)


def with_selenium():
    """This Python, or the system's, where Debian's python3-selenium lives."""
    try:
        import selenium  # noqa: F401
        return
    except ImportError:
        pass
    if sys.executable != "/usr/bin/python3" and os.path.exists("/usr/bin/python3"):
        if subprocess.run(["/usr/bin/python3", "-c", "import selenium"], capture_output=True).returncode == 0:
            os.execv("/usr/bin/python3", ["/usr/bin/python3", *sys.argv])
    sys.exit("run_web: no Python here has selenium (Debian: apt-get install python3-selenium)")


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid, "rb") as f:
        fields = f.read().rsplit(b")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def percentile(values, p):
    s = sorted(values)
    return s[min(len(s) - 1, int(round(p / 100.0 * (len(s) - 1))))]


class Bench:
    def __init__(self, harness, args, drawing):
        self.h = harness
        self.drawing = drawing
        self.ws = harness.Workspace()
        self.server = harness.PrinterApp(self.ws.path("printer"))
        self.server.own(self.ws.dir)
        self.args = args

    def start(self):
        self.server.start()
        self.plotter = self.ws.plotter("--drain", str(self.args.drain), link=self.ws.path("com-a"), name="com-a",
                                       user=self.server.user)
        self.server.add("a", "hp-7475", self.plotter.link)
        self.page = self.h.WebPage(self.server, "a")
        self.path = self.ws.path("star.hpgl")
        with open(self.path, "w") as f:
            f.write(self.drawing)
        self.server.own(self.path)

    def plot(self, during=None):
        """One plot of the drawing, `during` run beside it: (server CPU seconds, wall seconds)
        from its first byte at the plotter to its last. Its start and end are seen in the
        plotter's record, not asked of the server (asking would cost the server time of its own)."""
        pid = self.server.proc.pid
        before = size_of(self.plotter.record)
        job = self.server.print_file("a", self.path)
        self.h.wait_until(lambda: size_of(self.plotter.record) > before, "the plot to start", step=0.001)
        cpu0, t0 = cpu_seconds(pid), time.monotonic()
        stop = threading.Event()
        side = threading.Thread(target=during, args=(stop,)) if during else None
        if side:
            side.start()
        size, last = size_of(self.plotter.record), time.monotonic()
        while time.monotonic() - last < QUIET_S:
            time.sleep(0.05)  # the bench's own clock: the plotter's record is all it looks at
            now_size = size_of(self.plotter.record)
            if now_size != size:
                size, last = now_size, time.monotonic()
        cpu1, t1 = cpu_seconds(pid), last
        stop.set()
        if side:
            side.join()
        done = self.server.wait_job("a", job, timeout=600)
        if done["job-state"] != "completed":
            raise RuntimeError("the plot did not complete: %s" % done)
        return cpu1 - cpu0, t1 - t0

    def close(self):
        try:
            self.server.stop()
        finally:
            self.ws.cleanup()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=os.path.join(SOURCE, "build", "bin"))
    ap.add_argument("--loads", type=int, default=10, help="page loads timed")
    ap.add_argument("--points", type=int, default=300, help="chords of the drawing plotted")
    ap.add_argument("--drain", type=int, default=300, help="characters a second the pen works off")
    ap.add_argument("--turns", type=int, default=3, help="plots alone and watched, in turns")
    a = ap.parse_args()
    with_selenium()
    os.environ["KORA_BIN"] = os.path.abspath(a.bin)
    os.environ["KORA_SOURCE"] = SOURCE
    sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
    import harness
    from test_printer import star  # the printer tests' drawing of long chords

    out = {"bench": "web", "loads": a.loads, "drain_cps": a.drain, "load_avg": round(os.getloadavg()[0], 1)}
    bench = Bench(harness, a, star(a.points))
    browser = None
    try:
        bench.start()
        browser = harness.Browser(bench.ws.path("chromium"))
        d = browser.driver
        url = bench.page.url(bench.page.base)

        ready = []
        for _ in range(a.loads + 1):
            d.get(url)
            harness.wait_until(lambda: browser.data("ready"), "the page to be ready")
            ready.append(float(browser.data("ready")))
        ready = ready[1:]  # the first load fills the browser's caches
        out["page_ready_ms"] = {"median": round(statistics.median(ready), 1), "max": round(max(ready), 1)}
        say("page ready: median %.0f ms, worst %.0f ms of %d loads" % (statistics.median(ready), max(ready), a.loads))

        # Plots alone and watched in turns: the plot's own share varies by a tenth of a second
        # of processor time from one to the next, as much as the pages cost.
        alone_runs, watched_runs, latencies, waits = [], [], [], []
        tabs = [d.current_window_handle]
        d.switch_to.new_window("tab")
        tabs.append(d.current_window_handle)
        for _ in range(a.turns):
            for t in tabs:
                d.switch_to.window(t)
                d.get("about:blank")
            alone_runs.append(bench.plot())
            say("a plot alone: %.2f s of server CPU in %.1f s" % alone_runs[-1])
            for t in tabs:
                d.switch_to.window(t)
                d.get(url)
                harness.wait_until(lambda: browser.data("ready"), "a watching page to be ready")
                browser.js("window.koraShown = []")
            watched_runs.append(bench.plot())
            for t in tabs:
                d.switch_to.window(t)
                shown = [e for e in browser.js("return window.koraShown") if e["changed"] and e["done"]]
                latencies += [e["shown"] - e["changed"] for e in shown]
                # An event shows the newest update; any update since the previous event's
                # newest came after it, so it waited at most this long.
                waits += [e["shown"] - p["changed"] for p, e in zip(shown, shown[1:]) if e["changed"] > p["changed"]]
            say("a plot with two pages watching: %.2f s of server CPU in %.1f s" % watched_runs[-1])
        for t in tabs[1:]:
            d.switch_to.window(t)
            d.close()
        d.switch_to.window(tabs[0])
        d.get("about:blank")

        def poll(stop):
            def one():
                while not stop.is_set():
                    bench.page.request("GET", bench.page.base + "/state")
                    stop.wait(0.25)
            threads = [threading.Thread(target=one) for _ in range(2)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
        polled, wall_polled = bench.plot(poll)
        say("a plot with two clients polling: %.2f s of server CPU in %.1f s" % (polled, wall_polled))
    finally:
        if browser:
            browser.quit()
        bench.close()

    out["update_latency_ms"] = {"median": round(statistics.median(latencies), 1),
                                "p95": round(percentile(latencies, 95), 1), "max": round(max(latencies), 1),
                                "events": len(latencies), "any_update_at_most": round(max(waits), 1),
                                "any_update_p95": round(percentile(waits, 95), 1)}
    pct = lambda cpu, wall: 100.0 * cpu / wall  # noqa: E731
    alone = statistics.median(c for c, _ in alone_runs)
    watched = statistics.median(c for c, _ in watched_runs)
    wall_watched = statistics.median(w for _, w in watched_runs)
    out["server_cpu_s"] = {"plot_alone": [round(c, 3) for c, _ in alone_runs],
                           "two_pages_watching": [round(c, 3) for c, _ in watched_runs],
                           "two_clients_polling_4hz": round(polled, 3)}
    out["plot_s"] = round(wall_watched, 1)
    # The plot's own work is the same bytes each time: what more the server spent (medians of
    # the turns), over the time it was watched.
    extra = pct(watched - alone, wall_watched)
    extra_poll = pct(polled - alone, wall_polled)
    out["watching_extra_cpu_pct"] = round(extra, 2)
    out["polling_extra_cpu_pct"] = round(extra_poll, 2)
    say("extra CPU of two watching pages: %.2f %% of a CPU (polling instead: %.2f %%)" % (extra, extra_poll))
    say("updates shown: the newest median %.0f ms, p95 %.0f ms, worst %.0f ms; any update at most %.0f ms"
        % (out["update_latency_ms"]["median"], out["update_latency_ms"]["p95"], out["update_latency_ms"]["max"],
           out["update_latency_ms"]["any_update_at_most"]))
    out["goals"] = [
        {"figure": "page ready (median of %d loads; worst)" % a.loads, "goal": "<= %d ms" % READY_GOAL_MS,
         "measured": "%.0f ms; %.0f ms" % (out["page_ready_ms"]["median"], out["page_ready_ms"]["max"]),
         "met": out["page_ready_ms"]["median"] <= READY_GOAL_MS},
        {"figure": "update on the line to the page showing it (newest, p95; any update, at most)",
         "goal": "<= %d ms" % UPDATE_GOAL_MS,
         "measured": "%.0f ms; %.0f ms" % (out["update_latency_ms"]["p95"], out["update_latency_ms"]["any_update_at_most"]),
         "met": out["update_latency_ms"]["any_update_at_most"] <= UPDATE_GOAL_MS},
        {"figure": "server's extra CPU while two pages watch a plot", "goal": "<= %.0f %% of a CPU" % CPU_GOAL_PCT,
         "measured": "%.2f %%" % extra, "met": extra <= CPU_GOAL_PCT},
    ]
    print(json.dumps(out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
