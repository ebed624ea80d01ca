"""Installation of the real driver on a pseudo-terminal: banner, menu, options, help, drives."""

import fcntl
import os
import select
import shutil
import signal
import stat
import subprocess
import tempfile
import termios
import time
import unittest

BIN = os.environ.get("KORA_BIN", os.path.join(os.path.dirname(__file__), "..", "..", "build", "bin"))
WAIT = 10.0  # seconds any single wait may take before the test fails

INSTALLED = b"\n\rDriver installed at interrupt vector "
SELECTION = b"\n\rEnter selection: "
NOT_INITIALIZED = b"\n\rExiting. Driver not initalized."


def _take_terminal():
    # The pty becomes the driver's controlling terminal, as a shell would give it.
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


class Kora:
    """kora on a pseudo-terminal of its own; output kept byte for byte (no output processing)."""

    def __init__(self, args, cwd, env):
        self.master, slave = os.openpty()
        attrs = termios.tcgetattr(slave)
        attrs[1] &= ~termios.OPOST
        termios.tcsetattr(slave, termios.TCSANOW, attrs)
        self.out = b""
        self.proc = subprocess.Popen(
            [os.path.join(BIN, "kora"), *args], cwd=cwd, env=env, stdin=slave, stdout=slave,
            stderr=slave, start_new_session=True, preexec_fn=_take_terminal, close_fds=True)
        os.close(slave)

    def _read(self, timeout):
        ready, _, _ = select.select([self.master], [], [], timeout)
        if not ready:
            return False
        try:
            data = os.read(self.master, 4096)
        except OSError:  # EIO: every holder of the terminal has gone
            data = b""
        self.out += data
        return bool(data)

    def expect(self, text, start=0):
        """Waits until `text` appears in the output after `start`; its end."""
        deadline = time.monotonic() + WAIT
        while text not in self.out[start:]:
            left = deadline - time.monotonic()
            if left <= 0 or (not self._read(left) and self.proc.poll() is not None):
                raise AssertionError(f"{text!r} not seen; output so far: {self.out!r}")
        return self.out.index(text, start) + len(text)

    def type(self, data):
        os.write(self.master, data)

    def finish(self):
        """Waits for the command to end and for the last of its output; its return code."""
        rc = self.proc.wait(timeout=WAIT)
        while self._read(0.2):
            pass
        return rc

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=WAIT)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(timeout=WAIT)
        os.close(self.master)


class InstallTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="kora-install-")
        self.cwd = os.path.join(self.tmp, "work")
        self.run_dir = os.path.join(self.tmp, "run")
        os.mkdir(self.cwd)
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("KORA_DRIVE_")}
        self.env.update(KORA_RUNTIME_DIR=self.run_dir, KORA_FOREGROUND="1",
                        KORA_COM1=os.path.join(self.tmp, "no-com1"),
                        KORA_COM2=os.path.join(self.tmp, "no-com2"))
        self.drivers = []

    def tearDown(self):
        for k in self.drivers:
            k.stop()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def start(self, *args, model=b"1"):
        k = Kora(list(args), self.cwd, self.env)
        self.drivers.append(k)
        k.expect(SELECTION)
        k.type(model + b"\r")
        return k

    def socket(self, vector):
        return os.path.join(self.run_dir, "int" + vector)

    def wait_for_socket(self, k, vector):
        deadline = time.monotonic() + WAIT
        path = self.socket(vector)
        while not os.path.exists(path):
            self.assertIsNone(k.proc.poll(), f"kora ended; output: {k.out!r}")
            self.assertLess(time.monotonic(), deadline, f"no socket {path}; output: {k.out!r}")
            time.sleep(0.02)
        self.assertTrue(stat.S_ISSOCK(os.stat(path).st_mode))

    def host(self, vector, script):
        r = subprocess.run([os.path.join(BIN, "kora-host"), "-I", vector, "--print", "-"],
                           input=script, capture_output=True, env=self.env, timeout=WAIT)
        return r.returncode, r.stdout

    def test_no_arguments_installs_at_78_and_unloads_on_sigterm(self):
        k = self.start()
        end = k.expect(INSTALLED + b"0x78h ")
        self.assertTrue(k.out.startswith(b"\n\rHPGL Viva-Veve TRX 4.0 Plotter driver.\n\rVersion: "
                                          b"1.10j\n\rDate: 11/08/89\n\r"), k.out)
        self.assertIn(b"\n\rSupported models\n\r  1.  7475\n\r", k.out)
        self.assertIn(b"  10. DraftPro EXL\n\r  \n\rEnter selection: ", k.out)
        self.wait_for_socket(k, "78")
        self.assertEqual(self.host("78", b"req 0 1 2 3\n"), (0, b"0000 0001 0002 0003\n"))
        self.assertEqual(k.out[end:], b"", "nothing more to say for an ignored request")
        k.proc.send_signal(signal.SIGTERM)
        self.assertEqual(k.finish(), 0)
        self.assertFalse(os.path.exists(self.socket("78")))

    def test_vector_option_answers_at_its_own_socket(self):
        k = self.start("-I7a")
        k.expect(INSTALLED + b"0x7Ah ")
        self.wait_for_socket(k, "7a")
        self.assertFalse(os.path.exists(self.socket("78")))
        rc, out = self.host("7a", b"req 10 0xffff 7 0x1234\nreq 0 0 0 0\n")
        self.assertEqual(rc, 0)
        self.assertEqual(out, b"000a ffff 0007 1234\n0000 0000 0000 0000\n")
        rc, _ = self.host("78", b"req 0\n")
        self.assertEqual(rc, 1, "nobody answers at the default vector")

    def test_help_pages_a_fifty_line_file_then_exits(self):
        with open(os.path.join(self.cwd, "kora.hlp"), "wb") as f:
            f.write(b"".join(b"help line %d\r\n" % i for i in range(1, 51)))
        k = self.start("-M", "-?")
        more = b"\n\r-- More --"
        first = k.expect(b"help line 22\n\r" + more)
        self.assertNotIn(b"help line 23", k.out)
        k.type(b"x")
        k.expect(b"help line 44\n\r" + more, first)
        k.type(b"y")
        self.assertEqual(k.finish(), 0)
        help_at = k.out.index(b"\nPlotter Units Set to Millimeters!\n\rhelp line 1\n\r")
        self.assertTrue(k.out.endswith(b"help line 50\n\r"), k.out[-60:])
        self.assertEqual(k.out[help_at:].count(more), 2)
        self.assertNotIn(INSTALLED, k.out)
        self.assertFalse(os.path.exists(self.socket("78")))

    def test_help_missing_is_reported(self):
        k = self.start("-h")
        self.assertEqual(k.finish(), 0)
        self.assertTrue(k.out.endswith(b"\n\rKORA.HLP' not in current directory! Exiting. "
                                       b"\n\rDriver not initalized."), k.out[-80:])

    def test_drive_letter_stands_for_its_directory(self):
        drive_d = os.path.join(self.tmp, "d")
        os.mkdir(drive_d)
        self.env["KORA_DRIVE_D"] = drive_d
        k = self.start("d")
        k.expect(INSTALLED + b"0x78h ")
        probe = os.path.join(drive_d, "$lp$.tmp")
        st = os.lstat(probe)
        self.assertTrue(stat.S_ISREG(st.st_mode))
        self.assertEqual(st.st_size, 0)
        self.assertEqual(stat.S_IMODE(st.st_mode), 0o600)
        self.assertFalse(os.path.exists(os.path.join(self.cwd, "$lp$.tmp")))

    def test_drive_errors_end_installation(self):
        drive_d = os.path.join(self.tmp, "d")
        os.mkdir(drive_d)
        victim = os.path.join(self.tmp, "victim")
        with open(victim, "wb") as f:
            f.write(b"keep")
        os.symlink(victim, os.path.join(drive_d, "$lp$.tmp"))
        self.env["KORA_DRIVE_D"] = drive_d
        cases = [
            ("e", b"\n\rIllegal disk drive specified for temporary file storage! \n\r"),
            ("d", b"\n\rCan't open temporary file on specified drive.\n\r"),
        ]
        for arg, message in cases:
            with self.subTest(arg=arg):
                k = self.start(arg)
                self.assertEqual(k.finish(), 0)
                tail = k.out[k.out.index(SELECTION) + len(SELECTION):]
                self.assertTrue(tail.endswith(message + NOT_INITIALIZED), tail)
                self.assertNotIn(INSTALLED, k.out)
        with open(victim, "rb") as f:
            self.assertEqual(f.read(), b"keep")
        self.assertFalse(os.path.exists(self.socket("78")))

    def test_end_of_console_input_cancels_the_menu(self):
        k = Kora([], self.cwd, self.env)
        self.drivers.append(k)
        k.expect(SELECTION)
        k.type(b"12\r")
        k.expect(SELECTION, k.out.index(SELECTION) + 1)
        k.type(b"\x04")  # the terminal's end of file: the console has ended
        self.assertEqual(k.finish(), 0)
        self.assertTrue(k.out.endswith(b"\n\rInstallation Canceled. Exiting."), k.out[-60:])


if __name__ == "__main__":
    unittest.main()
