"""Pieces for end-to-end tests of the fault and security kind: the driver on a pseudo-terminal
of its own, a raw socket host (four little-endian words each way), a stand-in plotter on a
pseudo-terminal that answers "OH;", and a test case that keeps each test in its own folder
and ends every process it started."""

import fcntl
import os
import select
import shutil
import signal
import socket
import stat
import struct
import subprocess
import tempfile
import termios
import threading
import time
import tty
import unittest

BIN = os.environ.get("KORA_BIN", os.path.join(os.path.dirname(__file__), "..", "..", "build", "bin"))
KORA = os.path.join(BIN, "kora")
WAIT = 15.0  # seconds any single wait may take before the test fails

INSTALLED = b"\n\rDriver installed at interrupt vector "
SELECTION = b"\n\rEnter selection: "
NOT_INITIALIZED = b"\n\rExiting. Driver not initalized."
CLIP_ANSWER = b"-200,-200,47000,35000\r"


class Driver:
    """kora on a pseudo-terminal of its own, as a shell would start it; output kept byte for
    byte. `preexec` runs in the child after it has taken the terminal."""

    def __init__(self, args, cwd, env, preexec=None):
        self.master, slave = os.openpty()
        attrs = termios.tcgetattr(slave)
        attrs[1] &= ~termios.OPOST
        termios.tcsetattr(slave, termios.TCSANOW, attrs)
        self.out = b""

        def child():
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)
            if preexec:
                preexec()

        self.proc = subprocess.Popen([KORA, *args], cwd=cwd, env=env, stdin=slave, stdout=slave,
                                     stderr=slave, start_new_session=True, preexec_fn=child,
                                     close_fds=True)
        os.close(slave)

    def _read(self, timeout):
        ready, _, _ = select.select([self.master], [], [], timeout)
        if not ready:
            return False
        try:
            data = os.read(self.master, 65536)
        except OSError:  # EIO: every holder of the terminal has gone
            data = b""
        self.out += data
        return bool(data)

    def pump(self, seconds=0.0):
        """Takes in what the driver has written, for up to `seconds`."""
        deadline = time.monotonic() + seconds
        while self._read(max(0.0, deadline - time.monotonic())):
            pass

    def expect(self, text, start=0, wait=WAIT):
        """Waits until `text` appears in the output after `start`; its end."""
        deadline = time.monotonic() + wait
        while text not in self.out[start:]:
            left = deadline - time.monotonic()
            if left <= 0 or (not self._read(left) and self.proc.poll() is not None):
                raise AssertionError(f"{text!r} not seen; output so far: {self.out[-2000:]!r}")
        return self.out.index(text, start) + len(text)

    def choose_model(self, model):
        self.expect(SELECTION)
        self.type(model + b"\r")

    def type(self, data):
        os.write(self.master, data)

    def finish(self, wait=WAIT):
        """Waits for the command to end and for the last of its output; its return code."""
        deadline = time.monotonic() + wait
        while self.proc.poll() is None and time.monotonic() < deadline:
            self._read(0.05)
        rc = self.proc.wait(timeout=max(0.1, deadline - time.monotonic()))
        while self._read(0.1):
            pass
        return rc

    def cpu_seconds(self):
        with open(f"/proc/{self.proc.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=WAIT)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(timeout=WAIT)
        if self.master >= 0:
            os.close(self.master)
            self.master = -1


class Host:
    """A host on the driver's socket, four 16-bit little-endian words each way."""

    def __init__(self, path, timeout=WAIT):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(timeout)
        self.sock.connect(path)

    def send(self, req):
        req = tuple(req) + (0,) * (4 - len(req))
        self.sock.sendall(struct.pack("<4H", *(v & 0xFFFF for v in req)))

    def reply(self):
        data = b""
        while len(data) < 8:
            chunk = self.sock.recv(8 - len(data))
            if not chunk:
                raise ConnectionError(f"connection closed after {len(data)} reply bytes")
            data += chunk
        return struct.unpack("<4H", data)

    def ask(self, req):
        self.send(req)
        return self.reply()

    def close(self):
        self.sock.close()


class StandInPlotter:
    """A pseudo-terminal whose far end is a symbolic link, standing for a plotter that takes
    everything at once and answers each "OH;" with `answer`."""

    def __init__(self, link, answer=CLIP_ANSWER):
        self.master, slave = os.openpty()
        tty.setraw(slave)
        self.slave = slave  # kept open, so that the line stays up between the driver's opens
        os.symlink(os.ttyname(slave), link)
        self.link = link
        self.answer = answer
        self._got = bytearray()
        self._lock = threading.Lock()
        self._stop = False
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        tail = b""
        while not self._stop:
            ready, _, _ = select.select([self.master], [], [], 0.1)
            if not ready:
                continue
            try:
                data = os.read(self.master, 4096)
            except OSError:
                continue
            with self._lock:
                self._got += data
            tail = (tail + data)[-(len(data) + 3):]
            for _ in range(tail.count(b"OH;")):
                os.write(self.master, self.answer)
            if b"OH;" in tail:
                tail = tail[tail.rindex(b"OH;") + 3:]

    def received(self):
        with self._lock:
            return bytes(self._got)

    def close(self):
        self._stop = True
        self._thread.join(timeout=WAIT)
        os.close(self.master)
        os.close(self.slave)
        if os.path.lexists(self.link):
            os.remove(self.link)


class DriverCase(unittest.TestCase):
    """Each test in its own folder, with its own socket folder and serial devices."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="kora-e2e-")
        os.chmod(self.tmp, 0o755)
        self.cwd = os.path.join(self.tmp, "work")
        os.mkdir(self.cwd)
        self.run_dir = os.path.join(self.tmp, "run")
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("KORA_")}
        self.env.update(KORA_RUNTIME_DIR=self.run_dir, KORA_FOREGROUND="1",
                        KORA_COM1=os.path.join(self.tmp, "com1"),
                        KORA_COM2=os.path.join(self.tmp, "com2"))
        self.drivers = []
        self.plotters = []
        self.children = []
        self.hosts = []

    def tearDown(self):
        for h in self.hosts:
            h.close()
        self.stop_drivers()
        for p in self.children:
            if p.poll() is None:
                p.kill()
            p.wait(timeout=WAIT)
        for p in self.plotters:
            p.close()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def stop_drivers(self):
        for k in self.drivers:
            k.stop()
        self.drivers = []

    def start_driver(self, *args, cwd=None, preexec=None):
        args = [os.fsdecode(a) if isinstance(a, bytes) else a for a in args]
        k = Driver(args, cwd or self.cwd, self.env, preexec)
        self.drivers.append(k)
        return k

    def host(self, vector="78"):
        h = Host(self.socket(vector))
        self.hosts.append(h)
        return h

    def socket(self, vector="78"):
        return os.path.join(self.run_dir, "int" + vector)

    def wait_for_socket(self, k, vector="78"):
        deadline = time.monotonic() + WAIT
        path = self.socket(vector)
        while not (os.path.exists(path) and stat.S_ISSOCK(os.stat(path).st_mode)):
            k.pump()
            self.assertIsNone(k.proc.poll(), f"kora ended; output: {k.out[-2000:]!r}")
            self.assertLess(time.monotonic(), deadline, f"no socket {path}; output: {k.out!r}")
            time.sleep(0.02)

    def install(self, *args, model=b"1", preexec=None):
        """A resident driver of model `model`, its socket ready."""
        k = self.start_driver(*args, preexec=preexec)
        k.choose_model(model)
        self.wait_for_socket(k)
        return k

    def plotter(self, *options, name="plot"):
        """kora-plotter behind COM1. The link of a killed one is removed first: its terminal's
        number may already stand for another terminal."""
        link = self.env["KORA_COM1"]
        if os.path.lexists(link):
            os.remove(link)
        p = Plotter(link, os.path.join(self.tmp, name + ".rec"), *options)
        self.plotters.append(p)
        return p

    def stand_in_plotter(self, answer=CLIP_ANSWER):
        p = StandInPlotter(self.env["KORA_COM1"], answer)
        self.plotters.append(p)
        return p


def begin_longplot(k, host, length):
    """A begin plot answered as a LongPlot of `length`, for the roll-fed model."""
    host.send((1,))
    start = k.expect(b"Standard sheet(S)? <S> ", len(k.out))
    k.type(b"L\r")
    k.expect(b"X-Axis length for Plot? ", start)
    k.type(length + b"\r")
    host.reply()
    return start


class Plotter:
    """kora-plotter on a pseudo-terminal behind `link`, keeping what it receives in `record`."""

    def __init__(self, link, record, *options):
        self.link = link
        self.record = record
        self.log = open(record + ".log", "wb")
        self.proc = subprocess.Popen([os.path.join(BIN, "kora-plotter"), "--link", link,
                                      "--record", record, *options],
                                     stdout=self.log, stderr=subprocess.STDOUT,
                                     start_new_session=True)
        deadline = time.monotonic() + WAIT
        while not os.path.islink(link):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise AssertionError(f"kora-plotter did not make {link}")
            time.sleep(0.02)

    def received(self):
        try:
            with open(self.record, "rb") as f:
                return f.read()
        except FileNotFoundError:
            return b""

    def wait_for(self, text, start=0, wait=WAIT):
        deadline = time.monotonic() + wait
        while text not in self.received()[start:]:
            if time.monotonic() > deadline:
                raise AssertionError(f"plotter never got {text!r}; got {self.received()[-500:]!r}")
            time.sleep(0.02)

    def kill(self):
        """Dies at once, as a plotter switched off: its link is left behind, dangling."""
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(timeout=WAIT)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=WAIT)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(timeout=WAIT)
        self.log.close()

    close = stop
