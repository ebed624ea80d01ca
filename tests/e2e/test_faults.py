# SPDX-License-Identifier: MIT
"""Faults from outside while the resident driver works: the plotter dies, the host dies, the
driver is unloaded, the disk fills, a drive folder goes away, a host floods it. Each test
says what is kept."""

import os
import random
import shutil
import signal
import socket
import struct
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import COMM_PROMPT, ESC, begin_longplot  # noqa: E402

CLIP = "-16000,-200,16000,17000"  # 32000 units wide: a 100-inch LongPlot takes 4 frames


def zigzag(n, x0=0, y0=0):
    """n draws that go back and forth, each a new point."""
    reqs = [(3, x0, y0)]
    for i in range(n):
        reqs.append((4, x0 + 100 + (i % 50) * 37, y0 + (i * 53) % 3000))
    return reqs + [(8,)]


def file_plot_bytes(reqs):
    """What a -F plot of a non-encoded model holds for moves and draws from the pen up."""
    out, pen = [], 1
    for r in reqs:
        if r[0] == 3:
            out.append(b"PA%d,%d" % (r[1], r[2]) if pen == 1 else b"PU%d,%d" % (r[1], r[2]))
            pen = 1
        elif r[0] == 4:
            out.append(b"PA%d,%d" % (r[1], r[2]) if pen == 2 else b"PD%d,%d" % (r[1], r[2]))
            pen = 2
        elif r[0] == 8 and pen == 2:
            out.append(b"PU;")
            pen = 1
    return b"".join(out)


class Requests(threading.Thread):
    """Plays requests in the background; keeps the replies or what broke them."""

    def __init__(self, host, reqs):
        super().__init__(daemon=True)
        self.host, self.reqs, self.replies, self.error = host, reqs, [], None
        self.start()

    def run(self):
        try:
            for r in self.reqs:
                self.replies.append(self.host.ask(r))
        except Exception as e:  # the test looks at it
            self.error = e

    def finish(self, case):
        self.join(timeout=harness.WAIT * 4)
        case.assertFalse(self.is_alive(), "the host is still waiting for the driver")
        case.assertIsNone(self.error)
        case.assertEqual([tuple(r) + (0,) * (4 - len(r)) for r in self.reqs], self.replies)


class FaultCase(harness.DriverCase):
    def assert_idle(self, k, seconds=1.0):
        """The driver waits without keeping a processor busy."""
        before = k.cpu_seconds()
        k.pump(seconds)
        self.assertLess(k.cpu_seconds() - before, 0.3 * seconds, "the driver spins while waiting")

    def plot_to_plotter(self, k, host, plotter, reqs):
        """A standard plot that must reach the plotter whole."""
        start = len(plotter.received())
        for r in [(1,)] + reqs + [(2,)]:
            self.assertEqual(host.ask(r)[0], r[0])
        try:
            plotter.wait_for(b";PU0,0SP0;", start)
        except AssertionError as e:
            k.drain()
            raise AssertionError(f"{e}; console: {k.out[-600:]!r}") from None
        return plotter.received()[start:]


class PlotterDiesTest(FaultCase):
    def test_plotter_killed_in_a_standard_plot(self):
        plotter = self.ws.plotter("--clip", CLIP)
        k = self.install(model=3)
        host = self.ws.connect()
        self.assertEqual(host.ask((1,)), (1, 0, 0, 0))
        play = Requests(host, zigzag(400) + [(2,)])
        plotter.wait_for(b"PD")
        plotter.kill()
        k.expect(COMM_PROMPT)
        start = k.mark
        self.assertTrue(play.is_alive(), "the request waits at the prompt")
        self.assert_idle(k)
        k.type(ESC)
        play.finish(self)
        k.drain()  # the console is written before each reply
        self.assertNotIn(COMM_PROMPT, k.out[start:], "one ESC ends the plot")

        plotter = self.ws.plotter("--clip", CLIP, name="second")
        got = self.plot_to_plotter(k, host, plotter, zigzag(20, 1000, 1000))
        self.assertEqual(got.count(b"PD"), 1)
        self.assertTrue(got.endswith(b";PU0,0SP0;"), got[-40:])
        self.assertNotIn(COMM_PROMPT, k.out[start:])

    def test_plotter_killed_in_a_longplot_replay(self):
        plotter = self.ws.plotter("--clip", CLIP)
        k = self.install(model=6)
        host = self.ws.connect()
        begin_longplot(k, host, b"100")
        for r in zigzag(150):
            host.ask(r)
        spool = os.path.join(self.cwd, "$$lgplot.plt")
        self.assertGreater(os.path.getsize(spool), 150 * 8)
        play = Requests(host, [(2,)])
        k.expect(b"\r\nDoing Frame #2\n\r")
        plotter.kill()
        k.expect(COMM_PROMPT)
        start = k.mark
        self.assert_idle(k)
        k.type(ESC)
        play.finish(self)
        # The rest of the frames are read through with nothing sent, and asked nothing more.
        k.expect(b"\r\nDoing Frame #4\n\r", since=start)
        k.drain()
        self.assertNotIn(COMM_PROMPT, k.out[start:])
        self.assertFalse(os.path.exists(spool))

        plotter = self.ws.plotter("--clip", CLIP, name="second")
        host.send((1,))
        k.expect(b"Standard sheet(S)? <S> ", since=len(k.out))
        k.type(b"S\r")
        host.reply()
        for r in zigzag(10, 500, 500) + [(2,)]:
            host.ask(r)
        plotter.wait_for(b";PU0,0SP0;")
        self.assertIn(b"PD", plotter.received())


class HostDiesTest(FaultCase):
    def test_host_killed_inside_a_request_and_the_next_host_plots(self):
        k = self.install("-Fout.plt")
        doomed = self.ws.connect()
        doomed.send((1,))
        k.expect(b"\n\rFile for output <out.plt> ")
        doomed.sock.shutdown(socket.SHUT_RDWR)
        doomed.close()
        self.assert_idle(k, 0.5)
        k.type(b"\r")
        k.expect(b"\n\rPlotting to <out.plt>\n\r")

        # Half a request, then gone: nothing of it is served.
        half = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        half.connect(self.ws.socket())
        half.sendall(struct.pack("<4H", 4, 9999, 9999, 0)[:5])
        half.close()

        host = self.ws.connect()
        reqs = zigzag(30)
        for r in reqs:
            host.ask(r)
        self.assertEqual(host.ask((2,)), (2, 0, 0, 0))
        with open(os.path.join(self.cwd, "out.plt"), "rb") as f:
            self.assertEqual(f.read(), file_plot_bytes(reqs) + b";PU0,0SP0;")

    def test_requests_in_pieces_of_any_size(self):
        k = self.install()
        rng = random.Random(7)
        reqs = [(rng.choice([0, 10, 0x7777, 0xFFFF]), rng.randrange(65536), rng.randrange(65536),
                 rng.randrange(65536)) for _ in range(300)]
        wire = b"".join(struct.pack("<4H", *r) for r in reqs)
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.settimeout(harness.WAIT)
        s.connect(self.ws.socket())
        at = 0
        while at < len(wire):
            n = rng.randint(1, 13)
            s.sendall(wire[at:at + n])
            at += n
            if rng.random() < 0.1:
                time.sleep(0.005)  # a piece that arrives on its own
        got = b""
        while len(got) < len(wire):
            chunk = s.recv(65536)
            self.assertTrue(chunk, "connection closed early")
            got += chunk
        s.close()
        self.assertEqual(got, wire)
        self.assertIsNone(k.poll())

    def test_a_million_requests_and_no_begin_plot(self):
        k = self.install("-Fafter.plt")
        count = 1_000_000
        codes = [0, 10, 11, 0x100, 0x8000, 0xFFFF]
        wire = b"".join(struct.pack("<4H", codes[i % len(codes)], i & 0xFFFF, (i >> 16) & 0xFFFF,
                                    0x5A5A) for i in range(count))
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.settimeout(harness.WAIT * 4)
        s.connect(self.ws.socket())
        sender = threading.Thread(target=s.sendall, args=(wire,), daemon=True)
        sender.start()
        got = bytearray()
        while len(got) < len(wire):
            chunk = s.recv(1 << 20)
            self.assertTrue(chunk, f"connection closed after {len(got) // 8} replies")
            got += chunk
        sender.join(timeout=harness.WAIT)
        s.close()
        self.assertTrue(got == wire, "a reply was not its request")
        self.assert_idle(k)

        host = self.ws.connect()
        host.send((1,))
        k.expect(b"\n\rFile for output <after.plt> ")
        k.type(b"\r")
        host.reply()
        reqs = zigzag(5)
        for r in reqs + [(2,)]:
            host.ask(r)
        with open(os.path.join(self.cwd, "after.plt"), "rb") as f:
            self.assertEqual(f.read(), file_plot_bytes(reqs) + b";PU0,0SP0;")


class UnloadTest(FaultCase):
    def unloads(self, k):
        k.signal(signal.SIGTERM)
        self.assertEqual(k.finish(), 0)
        self.assertFalse(os.path.lexists(self.ws.socket()))

    def test_sigterm_while_a_longplot_is_recorded(self):
        self.ws.plotter("--clip", CLIP)
        k = self.install(model=6)
        host = self.ws.connect()
        begin_longplot(k, host, b"100")
        for r in zigzag(40):
            host.ask(r)
        spool = os.path.join(self.cwd, "$$lgplot.plt")
        self.assertTrue(os.path.exists(spool))
        self.unloads(k)
        self.assertFalse(os.path.exists(spool))
        self.assertEqual(os.listdir(self.cwd), [])

    def test_sigterm_at_a_question_inside_a_request(self):
        self.ws.plotter("--clip", CLIP)
        k = self.install(model=6)
        host = self.ws.connect()
        host.send((1,))
        k.expect(b"Standard sheet(S)? <S> ")
        k.type(b"L\r")
        k.expect(b"X-Axis length for Plot? ")
        self.unloads(k)
        self.assertEqual(os.listdir(self.cwd), [])

    def test_sigterm_in_a_file_plot_keeps_everything_sent(self):
        k = self.install("-Fout.plt")
        host = self.ws.connect()
        host.send((1,))
        k.expect(b"\n\rFile for output <out.plt> ")
        k.type(b"\r")
        host.reply()
        reqs = zigzag(200)
        for r in reqs:
            host.ask(r)
        self.unloads(k)
        with open(os.path.join(self.cwd, "out.plt"), "rb") as f:
            self.assertEqual(f.read(), file_plot_bytes(reqs))


class FullDiskTest(FaultCase):
    LIMIT = 1000

    def test_full_disk_for_the_plot_file(self):
        k = self.install("-Fout.plt", file_limit=self.LIMIT)
        host = self.ws.connect()
        host.send((1,))
        k.expect(b"\n\rFile for output <out.plt> ")
        k.type(b"\r")
        host.reply()
        reqs = zigzag(300)
        for r in reqs + [(2,)]:
            host.ask(r)
        message = b"\n\rCan't write out.plt (disk full?). Plot stopped.\n\r"
        k.expect(message + b"\n\rEnd plot.\n\r")
        self.assertEqual(k.out.count(message), 1)
        with open(os.path.join(self.cwd, "out.plt"), "rb") as f:
            kept = f.read()
        self.assertEqual(kept, file_plot_bytes(reqs)[:self.LIMIT], "what fitted is kept")

        # The next plot that fits is whole.
        host.send((1,))
        k.expect(b"\n\rFile for output <out.plt> ", since=len(k.out))
        k.type(b"\r")
        host.reply()
        reqs = zigzag(5)
        for r in reqs + [(2,)]:
            host.ask(r)
        with open(os.path.join(self.cwd, "out.plt"), "rb") as f:
            self.assertEqual(f.read(), file_plot_bytes(reqs) + b";PU0,0SP0;")
        k.drain()
        self.assertEqual(k.out.count(message), 1)

    def test_full_disk_for_the_spool_file(self):
        plotter = self.ws.plotter("--clip", CLIP)
        k = self.install(model=6, file_limit=self.LIMIT)
        host = self.ws.connect()
        begin_longplot(k, host, b"100")
        for r in zigzag(300) + [(2,)]:
            host.ask(r)
        message = b"\n\rCan't write $$lgplot.plt (disk full?). Plot stopped.\n\r"
        k.expect(message + b"\n\rEnd plot.\n\r")
        k.drain()  # the console is written before each reply
        self.assertEqual(k.out.count(message), 1)
        self.assertNotIn(b"Doing Frame", k.out, "a spool cut short is not replayed")
        self.assertFalse(os.path.exists(os.path.join(self.cwd, "$$lgplot.plt")))

        host.send((1,))
        k.expect(b"Standard sheet(S)? <S> ", since=len(k.out))
        k.type(b"S\r")
        host.reply()
        start = len(plotter.received())
        for r in zigzag(5, 300, 300) + [(2,)]:
            host.ask(r)
        plotter.wait_for(b";PU0,0SP0;", start)
        self.assertIn(b"PD", plotter.received()[start:])


class DriveGoneTest(FaultCase):
    def test_drive_folder_removed_after_installation(self):
        drive = self.ws.path("d")
        os.mkdir(drive)
        self.ws.env["KORA_DRIVE_D"] = drive
        plotter = self.ws.plotter("--clip", CLIP)
        k = self.install("d", model=6)
        self.assertTrue(os.path.exists(os.path.join(drive, "$lp$.tmp")))
        shutil.rmtree(drive)

        host = self.ws.connect()
        start = begin_longplot(k, host, b"100")
        k.expect(b"\n\rCan't open temporary file: D:$$lgplot.plt\n\rAbort the Plot (Ctrl-c) and "
                 b"try again.\n\r", since=start)
        for r in zigzag(10) + [(9,)]:
            host.ask(r)
        self.assertFalse(os.path.exists(drive), "nothing made in the folder's place")

        host.send((1,))
        k.expect(b"Standard sheet(S)? <S> ", since=len(k.out))
        k.type(b"S\r")
        host.reply()
        before = len(plotter.received())
        for r in zigzag(5, 200, 200) + [(2,)]:
            host.ask(r)
        plotter.wait_for(b";PU0,0SP0;", before)
        self.assertIn(b"PD", plotter.received()[before:])


if __name__ == "__main__":
    unittest.main()
