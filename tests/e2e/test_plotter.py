# SPDX-License-Identifier: MIT
"""kora-plotter from the outside: a sender on its line (the slave, raw) sees its pacing, its
answers to "OH;", its faults, and the files it leaves; --render draws a plot file."""

import os
import select
import signal
import subprocess
import termios
import time
import tty
import unittest

import harness
from harness import KORA_PLOTTER as PLOTTER, WAIT

XON, XOFF = 0x11, 0x13
DEFAULT_ANSWER = b"-23784,-17685,23784,17685\r"


def handshake(block):
    return b"\x1b.I%d;;17:\x1b.N;19:" % block


def drawing(n):
    """n bytes or a little more of HP-GL: short strokes back and forth."""
    return drawing_and_end(n)[0]


def drawing_and_end(n):
    """drawing(n) and the point it ends at."""
    out = bytearray(b"IN;SP1;PU0,0;")
    i = 0
    point = (0, 0)
    while len(out) < n:
        point = (i % 1000, (i * 7) % 1000)
        out += b"PD%d,%d;" % point
        i += 1
    return bytes(out), point


class PlotterCase(harness.KoraTestCase):
    def setUp(self):
        if not os.path.exists(PLOTTER):
            self.skipTest(f"{PLOTTER} is not built")
        self.ws = harness.Workspace()
        self.addCleanup(self.ws.cleanup)
        self.dir = self.ws.dir
        self.link = self.ws.env["KORA_COM1"]
        self.svg = self.ws.path("plot.svg")
        self.plotter = None
        self.fds = []
        self.addCleanup(self.close_lines)

    def close_lines(self):
        for fd in self.fds:
            os.close(fd)
        self.fds = []

    def start(self, *options):
        self.plotter = self.ws.plotter("--svg", self.svg, *options, name="plotter")
        self.record = self.plotter.record

    def stop(self, sig=signal.SIGTERM):
        """Ends the plotter with `sig`; what it recorded and its counters."""
        self.assertEqual(self.plotter.stop(sig), 0, self.plotter.stderr())
        return self.plotter.received(), self.plotter.stats()

    def open_line(self):
        """The driver's end of the line, raw, as a serial port would be set up."""
        fd = os.open(self.link, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        tty.setraw(fd)
        self.fds.append(fd)
        return fd

    def close_line(self, fd):
        self.fds.remove(fd)
        os.close(fd)

    def read_line(self, fd, until, wait=WAIT):
        """Bytes from the plotter until `until(data)` holds; fails after `wait`."""
        data = bytearray()

        def take(timeout):
            if select.select([fd], [], [], timeout)[0]:
                data.extend(os.read(fd, 4096))
        harness.wait_until(lambda: until(bytes(data)),
                           lambda: f"the plotter's answer; got {bytes(data)!r}", wait, wake=take)
        return bytes(data)

    def rest_of_line(self, fd):
        """What the plotter has sent since the last read, to the last byte it has written (a read
        that finds nothing first takes in what the other end wrote)."""
        data = b""
        while True:
            try:
                chunk = os.read(fd, 4096)
            except BlockingIOError:
                return data
            if not chunk:
                return data
            data += chunk

    def write_all(self, fd, data):
        def took():
            nonlocal data
            try:
                data = data[os.write(fd, data):]
            except BlockingIOError:
                pass
            return not data
        harness.wait_until(took, "the line to take the data", wake=lambda t: select.select([], [fd], [], t))

    def wait_recorded(self, size):
        self.plotter.wait_recorded(size)

    def cpu_seconds(self):
        return self.plotter.cpu_seconds()


class Pacing(PlotterCase):
    def send_paced(self, fd, data, rate):
        """Sends like a serial port at `rate` characters a second, a few bytes at a time, and
        holds still between the plotter's XOFF and XON. The plotter's sends, in order."""
        heard = bytearray()
        paused = False
        sent = 0
        start = time.monotonic()
        deadline = start + WAIT * 2
        while sent < len(data):
            self.assertLess(time.monotonic(), deadline, "sending stalled; heard %r" % bytes(heard))
            if select.select([fd], [], [], 0.002)[0]:
                for c in os.read(fd, 64):
                    heard.append(c)
                    paused = c == XOFF if c in (XON, XOFF) else paused
            if paused:
                continue
            now = time.monotonic()
            due = int((now - start) * rate)
            if due - sent > 8:
                # Held up by the machine: go on at the rate, without a burst to catch up.
                start = now - (sent + 8) / rate
                due = sent + 8
            if due <= sent:
                continue
            try:
                sent += os.write(fd, data[sent:due])
            except BlockingIOError:
                pass
        return bytes(heard)

    def test_sender_that_honours_xoff_loses_nothing(self):
        self.start("--baud", "38400", "--buffer", "1024", "--drain", "1500")
        fd = self.open_line()
        body, end = drawing_and_end(5000)
        data = handshake(512) + body
        heard = self.send_paced(fd, data, rate=2500)
        self.wait_recorded(len(data))
        record, stats = self.stop()
        self.assertEqual(record, data)
        self.assertEqual(stats["received"], len(data))
        self.assertEqual(stats["lost"], 0)
        self.assertGreater(stats["xoff"], 0, "the pen is slower than the sender: it must pace")
        self.assertGreaterEqual(stats["xon"], stats["xoff"] - 1)
        self.assertIn(bytes([XOFF]), heard)
        self.assertIn(bytes([XON]), heard)
        # The whole drawing reached the pen: its path runs to the last point.
        with open(self.svg) as f:
            svg = f.read()
        self.assertIn(' L%d %d"/>' % end, svg)

    def test_sender_that_ignores_xoff_loses_bytes(self):
        self.start("--baud", "38400", "--buffer", "128", "--drain", "200")
        fd = self.open_line()
        data = handshake(32) + drawing(3000)
        start = time.monotonic()
        self.write_all(fd, data)
        self.wait_recorded(len(data))
        elapsed = time.monotonic() - start
        heard = self.read_line(fd, lambda d: bytes([XOFF]) in d)
        record, stats = self.stop()
        self.assertEqual(record, data, "the record keeps lost bytes too")
        self.assertEqual(stats["received"], len(data))
        self.assertIn(bytes([XOFF]), heard)
        # The buffer and what the pen took while the bytes came in are all that was kept.
        kept = stats["received"] - stats["lost"]
        self.assertGreater(stats["lost"], 0)
        self.assertLessEqual(kept, 128 + 200 * (elapsed + 0.5) + 16)

    def test_reads_no_faster_than_its_line(self):
        self.start("--baud", "9600", "--drain", "100000")
        fd = self.open_line()
        data = drawing(960)
        start = time.monotonic()
        self.write_all(fd, data)
        self.wait_recorded(len(data))
        # 960 characters at 960 a second: a second at the least, less a UART FIFO's worth.
        self.assertGreaterEqual(time.monotonic() - start, (len(data) - 16) / 960)
        self.stop()

    def test_idle_and_paced_lines_cost_little_processor(self):
        self.start("--drain", "200")
        fd = self.open_line()
        time.sleep(1.0)
        idle = self.cpu_seconds()
        self.assertLess(idle, 0.1, "an idle plotter blocks")
        self.write_all(fd, drawing(400))
        self.wait_recorded(400)
        time.sleep(1.0)  # the pen works the buffer off at 200 a second
        self.assertLess(self.cpu_seconds() - idle, 0.5, "a paced line must not spin")
        self.stop()


class Answers(PlotterCase):
    def test_hard_clip_answers(self):
        cases = [
            ([], DEFAULT_ANSWER),
            (["--clip", "0,0,900,700"], b"0,0,900,700\r"),
            (["--clip", "-450,-300,450,300"], b"-450,-300,450,300\r"),
            (["--answer", "1,2\\r3"], b"1,2\r3"),
        ]
        for options, answer in cases:
            with self.subTest(options=options):
                self.start(*options)
                fd = self.open_line()
                self.write_all(fd, b"\x1b.I81;;17:\x1b.N;19:IN;SC;VS;OH;")
                got = self.read_line(fd, lambda d: len(d) >= len(answer))
                self.assertEqual(got, answer)
                self.close_line(fd)
                _, stats = self.stop()
                self.assertEqual(stats["queries"], 1)

    def test_line_survives_the_driver_reopening_it(self):
        self.start()
        for _ in range(10):
            fd = self.open_line()
            self.write_all(fd, b"OH;")
            self.assertEqual(self.read_line(fd, lambda d: d.endswith(b"\r")), DEFAULT_ANSWER)
            self.close_line(fd)
        _, stats = self.stop()
        self.assertEqual(stats["queries"], 10)

    def test_silent_plotter_takes_data_and_never_answers(self):
        self.start("--silent", "--buffer", "64")
        fd = self.open_line()
        data = handshake(16) + b"OH;" + drawing(300)
        self.write_all(fd, data)
        self.wait_recorded(len(data))
        self.plotter.wait_blocked()
        self.assertEqual(self.rest_of_line(fd), b"")
        record, stats = self.stop()
        self.assertEqual(record, data)
        self.assertEqual((stats["queries"], stats["xoff"], stats["xon"]), (0, 0, 0))


class Faults(PlotterCase):
    def test_xoff_after_n_bytes_and_never_xon(self):
        self.start("--xoff-after", "100")
        fd = self.open_line()
        self.write_all(fd, drawing(100)[:100])
        self.assertEqual(self.read_line(fd, lambda d: len(d) > 0), bytes([XOFF]))
        more = drawing(300)[:200]
        self.write_all(fd, more)
        self.wait_recorded(300)
        self.plotter.wait_blocked()
        self.assertEqual(self.rest_of_line(fd), b"", "no XON, ever")
        record, stats = self.stop()
        self.assertEqual(len(record), 300)
        self.assertEqual((stats["xoff"], stats["xon"], stats["lost"]), (1, 0, 0))

    def test_deaf_after_n_bytes(self):
        self.start("--deaf-after", "50")
        fd = self.open_line()
        data = drawing(120)
        self.write_all(fd, data)
        self.wait_recorded(50)
        record, stats = self.stop()
        self.assertEqual(record, data[:50], "a deaf plotter takes nothing more, not even at its end")
        self.assertEqual(stats["received"], 50)


class BehindAFifo(PlotterCase):
    """--fifo N: the sender's kernel stops at XOFF (stty ixon), but what it already handed to
    the adapter's FIFO still reaches the plotter."""

    def test_kernel_flow_control_lets_the_fifo_through(self):
        for fifo in (16, 512):
            with self.subTest(fifo=fifo):
                self.start("--fifo", str(fifo), "--buffer", "256", "--drain", "400")
                fd = self.open_line()
                attrs = termios.tcgetattr(fd)
                attrs[0] |= termios.IXON
                termios.tcsetattr(fd, termios.TCSANOW, attrs)
                data = handshake(32) + drawing(3000)
                self.write_all(fd, data)
                self.wait_recorded(len(data))
                record, stats = self.stop()
                self.close_line(fd)
                self.assertEqual(record, data)
                self.assertGreater(stats["xoff"], 0)
                # The FIFO's bytes less the one that brought the XOFF; the kernel held the rest.
                self.assertGreaterEqual(stats["after_xoff"], fifo - 8)
                self.assertLessEqual(stats["after_xoff"], fifo)
                # Past XOFF the buffer has fewer than its 32-byte block free.
                if fifo > 32:
                    self.assertGreater(stats["lost"], 0)
                else:
                    self.assertEqual(stats["lost"], 0)

    def test_sender_that_stops_itself_loses_nothing_behind_a_large_fifo(self):
        self.start("--fifo", "4096", "--buffer", "1024", "--drain", "1500", "--baud", "38400")
        fd = self.open_line()
        data = handshake(512) + drawing(5000)
        Pacing.send_paced(self, fd, data, rate=2500)
        self.wait_recorded(len(data))
        record, stats = self.stop()
        self.assertEqual(record, data)
        self.assertGreater(stats["xoff"], 0)
        self.assertEqual(stats["lost"], 0)
        # What was on its way when the sender heard the XOFF, well inside the 512 bytes the
        # buffer keeps free; a loaded machine may hold either end back tens of milliseconds.
        self.assertLessEqual(stats["after_xoff"], 256)


class Ending(PlotterCase):
    def test_signal_takes_in_the_line_then_writes_files_and_removes_link(self):
        plot = b"IN;SP1;PU0,0;PD1000,0,1000,1000;SP2;PD0,0;"
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig):
                self.start()
                fd = self.open_line()
                self.write_all(fd, plot)
                record, stats = self.stop(sig)  # at once: the bytes may still be on the line
                self.assertEqual(record, plot)
                self.assertEqual(stats, {"received": len(plot), "lost": 0, "xoff": 0, "xon": 0, "queries": 0,
                                         "after_xoff": 0})
                self.assertFalse(os.path.lexists(self.link))
                with open(self.svg) as f:
                    svg = f.read()
                self.assertIn('data-pen="1" stroke="#000000" d="M0 0 L1000 0 L1000 1000"', svg)
                self.assertIn('data-pen="2" stroke="#d62728" d="M1000 1000 L0 0"', svg)
                self.close_line(fd)
                os.remove(self.record)

    def test_replaces_a_stale_link_and_refuses_a_file(self):
        os.symlink(os.path.join(self.dir, "gone"), self.link)
        self.start()
        self.assertNotEqual(os.readlink(self.link), os.path.join(self.dir, "gone"))
        self.stop()

        with open(self.link, "w") as f:
            f.write("precious")
        proc = subprocess.run([PLOTTER, "--link", self.link], capture_output=True, timeout=WAIT)
        self.assertEqual(proc.returncode, 1)
        self.assertIn(b"not a symbolic link", proc.stderr)
        with open(self.link) as f:
            self.assertEqual(f.read(), "precious")


class Render(PlotterCase):
    def render(self, plot, *options):
        path = os.path.join(self.dir, "plot.plt")
        with open(path, "wb") as f:
            f.write(plot)
        proc = subprocess.run([PLOTTER, "--render", path, "--svg", self.svg, *options],
                              capture_output=True, timeout=WAIT)
        svg = ""
        if os.path.exists(self.svg):
            with open(self.svg) as f:
                svg = f.read()
        return proc, svg

    def test_draws_a_plot_file_and_reports_unknown_instructions(self):
        plot = b"\x1b.I81;;17:\x1b.N;19:IN;SC;VS;SP1;PU0,0;PA100,0PD100,100XX;ZZ1,2;SP3;PU0,0;PE7<__Ge__Ge;PU0,0SP0;"
        proc, svg = self.render(plot)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertIn(b"not drawn: XX (unknown), ZZ (unknown)", proc.stderr)
        self.assertIn('data-pen="1" stroke="#000000" d="M100 0 L100 100"', svg)
        self.assertIn('data-pen="3" stroke="#2ca02c" d="M0 0 L100 0 L100 100"', svg)

    def test_lays_the_frames_of_a_longplot_side_by_side(self):
        frame = b"PU;PU-250,0;PD250,0;"
        proc, svg = self.render(frame + b"FR;" + frame + b"FR;" + frame, "--clip", "-100,-100,100,100")
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertIn('d="M-100 0 L100 0 M-250 0 L-100 0"', svg)

    def test_bad_plot_file_and_bad_options(self):
        proc = subprocess.run([PLOTTER, "--render", os.path.join(self.dir, "none.plt"), "--svg", self.svg],
                              capture_output=True, timeout=WAIT)
        self.assertEqual(proc.returncode, 1)
        self.assertIn(b"none.plt", proc.stderr)
        self.assertFalse(os.path.exists(self.svg))
        proc = subprocess.run([PLOTTER, "--render", "x.plt"], capture_output=True, timeout=WAIT)
        self.assertEqual(proc.returncode, 2)
        self.assertIn(b"--render needs --svg", proc.stderr)


if __name__ == "__main__":
    unittest.main()
