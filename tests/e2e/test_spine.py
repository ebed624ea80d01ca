# SPDX-License-Identifier: MIT
"""The driver as a resident program: installed from a shell on a terminal, detached, reached
through its socket by hosts, unloaded by SIGTERM."""

import os
import signal
import socket
import struct
import subprocess
import threading
import unittest

import harness
import hp2xx
from harness import END_PLOT, INSTALLED, NOT_INITIALIZED, PLOT_ABORTED, WAIT, wait_until, wchan

NOBODY = 65534


def wire(code, x=0, y=0, spare=0):
    return struct.pack("<4H", code, x, y, spare)


def connect(path):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.settimeout(WAIT)
    s.connect(path)
    return s


def receive(s, n=8):
    data = b""
    while len(data) < n:
        chunk = s.recv(n - len(data))
        if not chunk:
            break
        data += chunk
    return data


def process_group(pid):
    return harness._proc_stat(pid)[2]


class Resident(harness.KoraTestCase):
    """A driver installed with -F plot.plt in the workspace folder."""

    def setUp(self):
        super().setUp()
        self.k = self.ws.install("-Fplot.plt", model=1)
        self.driver = self.k.driver_pid()

    def begin_and_answer_file_prompt(self, host):
        self.k.expect(b"\n\rFile for output <plot.plt> ")
        group = process_group(self.driver)
        wait_until(lambda: self.k.foreground_group() == group,
                   "the driver to take the terminal for its question")
        self.k.line("")

    def test_the_command_ends_and_the_driver_stays(self):
        self.assertNotEqual(self.driver, self.k.job_pid)
        self.assertTrue(harness.alive(self.driver))
        self.assertEqual(self.k.foreground_group(), self.k.shell_group())
        st = os.stat(self.ws.runtime)
        self.assertEqual(st.st_mode & 0o7777, 0o700)
        self.assertEqual(os.stat(self.ws.socket()).st_mode & 0o7777, 0o600)
        # Idle is blocked in the kernel, not spinning.
        wait_until(lambda: "poll" in wchan(self.driver), "the idle driver to block in poll")

    def test_codes_outside_the_requests_come_back_unchanged_and_silent(self):
        r = self.ws.host("req 0 1 2 3\nreq 10 0xffff 0x8000 -1\nreq 0xffff 7 8 9\n", "--print")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, "0000 0001 0002 0003\n000a ffff 8000 ffff\nffff 0007 0008 0009\n")
        # The console is written before each reply: all they showed is there now.
        self.assertEqual(self.k.drain()[self.k.mark:], b"")

    def test_end_and_abort_speak_on_the_console_and_give_the_terminal_back(self):
        host = self.ws.host_process()
        host.stdin.write(b"begin\nend\nabort\n")
        host.stdin.close()
        self.begin_and_answer_file_prompt(host)
        self.k.expect(END_PLOT)
        self.k.expect(PLOT_ABORTED)
        self.assertEqual(host.wait(WAIT), 0, host.stderr.read())
        self.assertEqual(self.k.foreground_group(), self.k.shell_group())

    def test_a_host_that_leaves_mid_request_costs_nothing(self):
        s = connect(self.ws.socket())
        s.sendall(wire(1)[:5])
        s.close()
        r = self.ws.host("req 0 4 5 6\n", "--print")
        self.assertEqual((r.returncode, r.stdout), (0, "0000 0004 0005 0006\n"), r.stderr)
        self.assertTrue(harness.alive(self.driver))

    def test_a_flood_on_one_connection(self):
        requests = [wire(10 * (i % 2), i & 0xFFFF, (i * 7) & 0xFFFF, (i * 13) & 0xFFFF)
                    for i in range(20000)]
        s = connect(self.ws.socket())
        sender = threading.Thread(target=lambda: s.sendall(b"".join(requests)))
        sender.start()
        replies = receive(s, 8 * len(requests))
        sender.join(WAIT)
        s.close()
        self.assertEqual(replies, b"".join(requests))

    def test_hosts_are_served_one_at_a_time_and_none_is_lost(self):
        first = connect(self.ws.socket())
        first.sendall(wire(0, 1))
        self.assertEqual(receive(first), wire(0, 1))
        second = connect(self.ws.socket())
        second.sendall(wire(0, 2))
        first.sendall(wire(0, 3))  # the driver stays with the first host
        self.assertEqual(receive(first), wire(0, 3))
        first.close()
        self.assertEqual(receive(second), wire(0, 2))
        second.close()

        # Two kora-host programs at once, each with its own long script.
        scripts = ["".join(f"req 0 {n} {i} 7\n" for i in range(1500)) for n in (1, 2)]
        hosts = [self.ws.host_process("--print") for _ in scripts]
        for h, script in zip(hosts, scripts):
            h.stdin.write(script.encode())
            h.stdin.close()
        for n, h in zip((1, 2), hosts):
            out = h.stdout.read()
            self.assertEqual(h.wait(WAIT), 0, h.stderr.read())
            want = "".join(f"0000 {n:04x} {i:04x} 0007\n" for i in range(1500))
            self.assertEqual(out.decode(), want)

    def test_a_second_driver_at_the_same_vector_is_not_installed(self):
        inode = os.stat(self.ws.socket()).st_ino
        again = self.ws.start_kora(model=1)
        text = again.expect(NOT_INITIALIZED)
        self.assertIn(b"interrupt vector 0x78", text)
        self.assertIn(self.ws.socket().encode(), text)
        self.assertNotIn(INSTALLED, again.out)  # said only by a driver that is installed
        self.assertEqual(again.wait_exit(), 1)
        self.assertEqual(again.members(), [])
        self.assertEqual(os.stat(self.ws.socket()).st_ino, inode)
        self.assertEqual(self.ws.host("req 0\n").returncode, 0)
        # Another vector is free.
        other = self.ws.install("-I7a", model=1)
        self.assertEqual(self.ws.host("req 0 1\n", "--print", vector=0x7A).stdout,
                         "0000 0001 0000 0000\n")
        self.ws.unload(other)

    def test_sigint_and_sighup_do_not_end_it(self):
        for sig in (signal.SIGINT, signal.SIGHUP):
            os.kill(self.driver, sig)
            r = self.ws.host("req 0 9\n", "--print")
            self.assertEqual((r.returncode, r.stdout), (0, "0000 0009 0000 0000\n"))
        self.assertTrue(harness.alive(self.driver))

    def test_sigterm_unloads_and_removes_the_socket(self):
        self.ws.unload(self.k)
        self.assertFalse(os.path.exists(self.ws.socket()))
        r = self.ws.host("req 0\n")
        self.assertEqual(r.returncode, 1)
        self.assertIn("interrupt vector 0x78", r.stderr)
        self.assertIn(self.ws.socket(), r.stderr)

    def test_sigterm_in_the_middle_of_a_request(self):
        host = self.ws.host_process()
        host.stdin.write(b"begin\n")
        host.stdin.close()
        self.k.expect(b"\n\rFile for output <plot.plt> ")  # the driver waits at its question
        os.kill(self.driver, signal.SIGTERM)
        wait_until(lambda: not harness.alive(self.driver), "the driver to end on SIGTERM")
        self.assertFalse(os.path.exists(self.ws.socket()))
        host.wait(WAIT)


class Installation(harness.KoraTestCase):

    def test_a_runtime_folder_of_another_user_is_refused(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to give the folder away")
        os.mkdir(self.ws.runtime, 0o700)
        os.chown(self.ws.runtime, NOBODY, NOBODY)
        k = self.ws.start_kora(model=1)
        text = k.expect(NOT_INITIALIZED)
        self.assertIn(b"belongs to another user", text)
        self.assertEqual(k.wait_exit(), 1)
        self.assertEqual(k.members(), [])
        self.assertEqual(os.listdir(self.ws.runtime), [])

    def test_ctrl_c_at_a_raw_key_read_is_a_key(self):
        # Model 3 asks the plotter for its clip limits; a silent plotter never answers, so the
        # driver asks on the console with a raw key read.
        self.ws.plotter("--silent")
        k = self.ws.install(model=3)
        driver = k.driver_pid()
        host = self.ws.host_process()
        host.stdin.write(b"begin\n")
        host.stdin.close()
        k.expect(b"\n\rPlotter may still be in LOCAL mode.")
        k.expect(b"\n\rPress Return to retry or ESC to abort plot.\n\r")
        group = process_group(driver)
        wait_until(lambda: k.foreground_group() == group, "the driver to take the terminal")
        k.type(b"\x03")
        k.expect(b"^C\n\r")
        self.assertEqual(host.wait(WAIT), 0, host.stderr.read())
        self.assertTrue(harness.alive(driver))
        self.assertEqual(k.foreground_group(), k.shell_group())
        self.assertEqual(self.ws.host("req 0\n").returncode, 0)

    def test_foreground_mode_keeps_the_command(self):
        k = self.ws.start_kora("-Fplot.plt", model=1, foreground=True)
        k.expect(INSTALLED)
        wait_until(lambda: os.path.exists(self.ws.socket()), "the socket")
        self.assertEqual(k.members(), [k.driver_pid()])
        r = self.ws.host("req 0 1\n", "--print")
        self.assertEqual((r.returncode, r.stdout), (0, "0000 0001 0000 0000\n"), r.stderr)
        os.kill(k.driver_pid(), signal.SIGTERM)
        self.assertEqual(k.wait_exit(), 0)
        self.assertFalse(os.path.exists(self.ws.socket()))


class FakeDriver:
    """A socket at the vector that answers as `answer(request bytes)` says: bytes to send,
    or None to close the connection."""

    def __init__(self, path, answer):
        os.makedirs(os.path.dirname(path), mode=0o700, exist_ok=True)
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(path)
        self.listener.listen(4)
        self.listener.settimeout(WAIT)
        self.answer = answer
        self.received = b""
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        try:
            conn, _ = self.listener.accept()
        except OSError:
            return
        with conn:
            conn.settimeout(WAIT)
            while True:
                req = receive(conn)
                self.received += req
                if len(req) < 8:
                    return
                reply = self.answer(req)
                if reply is None:
                    return
                conn.sendall(reply)

    def close(self):
        if self.thread.is_alive():  # still waiting for a host: be the one it waits for
            try:
                connect(self.listener.getsockname()).close()
            except OSError:
                pass
        self.thread.join(WAIT)
        self.listener.close()


class HostTool(harness.KoraTestCase):

    def fake_driver(self, answer, vector=0x78):
        d = FakeDriver(self.ws.socket(vector), answer)
        self.addCleanup(d.close)
        return d

    def test_a_bad_script_is_named_and_nothing_is_sent(self):
        d = self.fake_driver(lambda req: req)
        for script, line, what in [("begin\nmove 1\nend\n", 2, "move takes 2 numbers"),
                                   ("# x\n\nbgin\n", 3, "unknown request 'bgin'"),
                                   ("pen 70000\n", 1, "'70000'")]:
            with self.subTest(script=script):
                r = self.ws.host(script)
                self.assertEqual(r.returncode, 2)
                self.assertIn(f"line {line}: ", r.stderr)
                self.assertIn(what, r.stderr)
        self.assertEqual(d.received, b"")
        self.assertTrue(d.thread.is_alive())  # still waiting for its first host

    def test_bad_arguments(self):
        for args in (["-I", "zz"], ["-I", "123"], ["-I"], ["--bogus"], ["a", "b"],
                     ["--hpgl"], ["--hpgl", "x", "y"], ["missing-script"]):
            with self.subTest(args=args):
                self.assertEqual(self.ws.host("", *args).returncode, 2)

    def test_no_driver_at_the_vector(self):
        r = self.ws.host("req 0\n", "-I", "7A")
        self.assertEqual(r.returncode, 1)
        self.assertIn("no driver answers at interrupt vector 0x7A", r.stderr)
        self.assertIn(self.ws.socket(0x7A), r.stderr)

    def test_a_reply_that_is_not_the_request(self):
        self.fake_driver(lambda req: req[:6] + b"\x00\x01")
        r = self.ws.host("req 1 2 3 4\n", "--print")
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout, "0001 0002 0003 0100\n")
        self.assertIn("not the request's own", r.stderr)

    def test_a_connection_that_breaks(self):
        replies = iter([True, False])
        self.fake_driver(lambda req: req if next(replies) else None)
        r = self.ws.host("req 0 1\nreq 0 2\nreq 0 3\n", "--print")
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout, "0000 0001 0000 0000\n")
        self.assertIn("broke at line 2", r.stderr)

    def test_an_hpgl_file_is_drawn_as_it_would_be_plotted(self):
        harness.need("graph", "hp2xx")
        drawing = self.ws.path("graph.hpgl")
        with open(drawing, "wb") as f:
            f.write(subprocess.run(["graph", "-T", "hpgl"], input=b"0 0 1 1 2 0\n",
                                   capture_output=True, check=True).stdout)
        k = self.ws.install("-Fplot.plt", model=1)
        host = self.ws.host_process("--hpgl", drawing)
        self.k_answer_file_prompt(k)
        self.assertEqual(host.wait(WAIT), 0, host.stderr.read())
        k.expect(END_PLOT)
        self.ws.unload(k)
        want, got = segments(drawing), segments(self.ws.path("plot.plt"))
        self.assertGreater(len(want), 100)
        # The driver's numbers are whole plotter units; hp2xx keeps the fractions of scaling.
        self.assertEqual(len(got), len(want))
        self.assertTrue(all(any(near(a, b) for b in want) for a in got))

    def test_what_an_hpgl_file_cannot_play_is_named_once(self):
        drawing = self.ws.path("odd.hpgl")
        with open(drawing, "wb") as f:
            f.write(b"IN;SP2;PU0,0;LT9;PD100,0;XY1;XY2;PU;")
        k = self.ws.install("-Fplot.plt", model=1)
        host = self.ws.host_process("--hpgl", drawing, "--print")
        self.k_answer_file_prompt(k)
        out = host.stdout.read().decode()
        self.assertEqual(host.wait(WAIT), 0)
        self.assertEqual(out.splitlines(), ["0001 0000 0000 0000", "0005 0002 0000 0000",
                                            "0003 0000 0000 0000", "0004 0064 0000 0000",
                                            "0002 0000 0000 0000"])
        err = host.stderr.read().decode()
        self.assertEqual(err.count("not played: XY (unknown)"), 1, err)
        self.assertIn("not played: LT9", err)

    def k_answer_file_prompt(self, k):
        k.expect(b"\n\rFile for output <plot.plt> ")
        k.line("")


def segments(path):
    """The drawn segments of an HP-GL file as hp2xx reads it, each as a sorted pair of points."""
    found, at = set(), None
    for down, p in hp2xx.moves(path, origin=-100):
        if down and at is not None and at != p:
            found.add(tuple(sorted((at, p))))
        at = p
    return found


def near(a, b):
    return all(abs(u - v) <= 0.5 for pa, pb in zip(a, b) for u, v in zip(pa, pb))


if __name__ == "__main__":
    unittest.main()
