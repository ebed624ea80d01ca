# SPDX-License-Identifier: MIT
"""Plotters on the network and plotters that go away: kora plots through Debian's ser2net
(raw TCP and telnet with RFC 2217) to kora-plotter's pseudo-terminal, and Return at the
Communications prompt brings back a server or a plotter that went away and came back."""

import os
import shutil
import signal
import socket
import subprocess
import time
import unittest

import harness
import hp2xx

SER2NET = shutil.which("ser2net") or "/usr/sbin/ser2net"
COMM_PROMPT = b"\n\rCommunications error.\n\rPress Return to retry or ESC to abort plot.\n\r"
SLOW = ("--buffer", "256", "--drain", "300")  # XOFF many times over


def drawing_scripts():
    """A plot cut in two kora-host scripts: its first half, then the rest and the end."""
    lines = ["pen 1"]
    for i in range(90):
        x, y = 300 + (i * 173) % 9000, 300 + (i * 97) % 6000
        lines += ["move %d %d" % (x, y), "draw %d %d" % (x + 150, y + 40 + i % 7), "draw %d %d" % (x + 20, y + 200)]
    half = len(lines) // 2
    return "begin\n" + "\n".join(lines[:half]) + "\n", "\n".join(lines[half:]) + "\nend\n"


def last_point(script):
    """The coordinates of a script's last move or draw, as they go out in HP-GL."""
    words = [line.split() for line in script.splitlines() if line.startswith(("move", "draw"))][-1]
    return ("%s,%s" % (words[1], words[2])).encode()


def cpu_ticks_over(pid, seconds):
    """Clock ticks of processor time that `pid` uses in the next `seconds`."""
    def ticks():
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
    before = ticks()
    time.sleep(seconds)
    return ticks() - before


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Ser2net:
    """ser2net in the foreground with a configuration of the test's own: one raw TCP and one
    RFC 2217 telnet port on 127.0.0.1 serving `device`."""

    def __init__(self, ws, device):
        self.ws = ws
        self.tcp, self.rfc2217 = free_port(), free_port()
        self.config = ws.path("ser2net.yaml")
        with open(self.config, "w") as f:
            for name, accepter, port in (("raw", "tcp", self.tcp), ("rfc2217", "telnet(rfc2217),tcp", self.rfc2217)):
                f.write("connection: &%s\n"
                        "    accepter: %s,127.0.0.1,%d\n"
                        "    connector: serialdev,%s,9600e71,local\n"
                        "    options:\n"
                        "      kickolduser: true\n" % (name, accepter, port, device))
        self.proc = None
        self.start()

    def start(self):
        self.proc = subprocess.Popen([SER2NET, "-n", "-c", self.config, "-P", self.ws.path("ser2net.pid")],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        self.ws.others.append(self.proc)

        def listening():
            if self.proc.poll() is not None:
                raise AssertionError("ser2net ended with %d" % self.proc.returncode)
            with open("/proc/net/tcp") as f:
                table = f.read()
            return all(":%04X 00000000:0000 0A" % p in table for p in (self.tcp, self.rfc2217))
        harness.wait_until(listening, "ser2net listening")

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        self.proc.wait(harness.WAIT)


class NetworkPlots(harness.KoraTestCase):
    def setUp(self):
        super().setUp()
        harness.need(SER2NET)
        self.first, self.rest = drawing_scripts()

    def plot(self, com1, *plotter_options, model=1):
        """One whole plot: what the plotter recorded and its counters. Model 1 asks nothing,
        so that what it sends does not hang on how fast an answer comes."""
        plotter = self.ws.plotter("--record", self.ws.path("record"), "--stats", self.ws.path("stats"),
                                  *plotter_options)
        k = self.ws.install(model=model, env={"KORA_COM1": com1})
        r = self.ws.host(self.first + self.rest)
        self.assertEqual(r.returncode, 0, r.stderr)
        shown = k.expect(harness.END_PLOT)
        self.assertNotIn(b"LOCAL mode", shown)
        self.assertNotIn(b"Invalid hard clip", shown)
        self.ws.unload(k)
        self.assertEqual(plotter.stop(), 0)
        return self.recorded()

    def drawing(self, *records):
        """The segments that plotters drew from `records` (their bytes, one plotter each), as
        hp2xx reads them."""
        harness.need("hp2xx")
        found = []
        for i, data in enumerate(records):
            path = self.ws.path("drawn%d.plt" % i)
            with open(path, "wb") as f:
                f.write(data)
            found += hp2xx.segments(path)
        return found

    def recorded(self):
        import json
        with open(self.ws.path("record"), "rb") as f:
            record = f.read()
        with open(self.ws.path("stats")) as f:
            return record, json.load(f)

    def test_tcp_and_rfc2217_plot_what_a_direct_line_plots(self):
        direct, stats = self.plot(self.ws.env["KORA_COM1"], *SLOW)
        self.assertEqual(stats["lost"], 0)
        self.assertGreater(stats["xoff"], 3)
        self.assertTrue(direct.endswith(b";PU0,0SP0;"), direct[-40:])
        for scheme in ("tcp", "rfc2217"):
            with self.subTest(scheme=scheme):
                server = Ser2net(self.ws, self.ws.env["KORA_COM1"])
                port = server.tcp if scheme == "tcp" else server.rfc2217
                record, stats = self.plot("%s:127.0.0.1:%d" % (scheme, port), *SLOW)
                self.assertEqual(stats["lost"], 0)
                self.assertGreater(stats["xoff"], 3)
                self.assertEqual(record, direct)
                # Model 9 asks for the hard clip: the answer comes back through the server.
                record, stats = self.plot("%s:127.0.0.1:%d" % (scheme, port), model=9)
                self.assertGreaterEqual(stats["queries"], 1)
                self.assertEqual(stats["lost"], 0)
                self.assertTrue(record.endswith(b";PU0,0SP0;"), record[-40:])
                server.stop()

    def test_bad_and_unreachable_servers_are_dead_lines_named_at_the_plot(self):
        for com1, reason in (("tcp:127.0.0.1:%d" % free_port(), b"Connection refused"),
                             ("rfc2217:plotter.local:99999", b"the port must be a number from 1 to 65535"),
                             ("tcp:$(touch x):2000", b"the host must be a name or an address")):
            with self.subTest(com1=com1):
                k = self.ws.install("-N", model=1, env={"KORA_COM1": com1})
                host = self.ws.host_process()
                host.stdin.write(b"begin\ndraw 10 10\nend\n")
                host.stdin.close()
                shown = k.expect(COMM_PROMPT)
                self.assertIn(b"Cannot use COM1: " + com1.encode() + b": " + reason, shown)
                self.assertNotIn(b"Driver Functions Terminated", shown)
                k.type(b"\x1b")
                k.expect(harness.END_PLOT)
                self.assertEqual(host.wait(harness.WAIT), 1, "a plot given up at the prompt")
                self.ws.unload(k)
                self.assertFalse(os.path.exists(self.ws.path("x")))

    def resume_after(self, com1, go_away, come_back, settle=lambda: None):
        """Half a plot, the far end gone while kora is idle (once `settle` says the first half
        has arrived), the rest of the plot: the prompt, then Return once the far end is back."""
        k = self.ws.install(model=1, env={"KORA_COM1": com1})
        r = self.ws.host(self.first)
        self.assertEqual(r.returncode, 0, r.stderr)
        settle()
        go_away()
        host = self.ws.host_process()
        host.stdin.write(self.rest.encode())
        host.stdin.close()
        k.expect(COMM_PROMPT)
        k.type(b"\r")  # still gone: the prompt again, asleep
        k.expect(COMM_PROMPT)
        self.assertLessEqual(cpu_ticks_over(k.driver_pid(), 0.5), 2, "waiting at the prompt, not spinning")
        come_back()
        k.type(b"\r")
        k.expect(harness.END_PLOT)
        self.assertEqual(host.wait(harness.WAIT), 0)
        self.assertNotIn(b"Communications error.", k.pump(0.2)[k.mark:])
        self.ws.unload(k)

    def test_restarted_server_resumes_the_plot_on_return(self):
        # A plotter that keeps up: an XOFF that its XON could not follow through the stopped
        # server would rightly bring the XON prompt instead.
        direct, _ = self.plot(self.ws.env["KORA_COM1"])
        os.remove(self.ws.path("record"))
        plotter = self.ws.plotter("--record", self.ws.path("record"), "--stats", self.ws.path("stats"))
        server = Ser2net(self.ws, self.ws.env["KORA_COM1"])
        # Stopped once the first half has crossed it: what a server holds when it is stopped is lost.
        self.resume_after("rfc2217:127.0.0.1:%d" % server.rfc2217, server.stop, server.start,
                          settle=lambda: plotter.wait_for(last_point(self.first)))
        server.stop()
        self.assertEqual(plotter.stop(), 0)
        record, stats = self.recorded()
        self.assertEqual(stats["lost"], 0)
        # The server's line is set up again and the plot goes on from its last point: the same
        # drawing, stroke for stroke.
        self.assertIn(b"IN;SC;VS;SP1;PU", record[len(direct) // 3:])
        self.assertEqual(self.drawing(record), self.drawing(direct))

    def test_plotter_back_at_the_same_link_resumes_the_plot_on_return(self):
        direct, _ = self.plot(self.ws.env["KORA_COM1"])
        os.remove(self.ws.path("record"))
        records = []
        plotters = []

        def start():
            path = self.ws.path("record%d" % len(records))
            records.append(path)
            plotters.append(self.ws.plotter("--record", path))

        def stop():  # takes in what waits on the line, then removes the link
            self.assertEqual(plotters[-1].stop(), 0)
            self.assertFalse(os.path.lexists(self.ws.env["KORA_COM1"]))

        start()
        self.resume_after(self.ws.env["KORA_COM1"], stop, start)
        stop()
        got = []
        for path in records:
            with open(path, "rb") as f:
                got.append(f.read())
        self.assertTrue(got[1].startswith(b"\x1b.I81;;17:\x1b.N;19:IN;SC;VS;SP1;PU"), got[1][:60])
        self.assertEqual(self.drawing(*got), self.drawing(direct), "nothing lost across the plotter's absence")


if __name__ == "__main__":
    unittest.main()
