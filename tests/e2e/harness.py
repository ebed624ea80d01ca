"""Shared helpers of the end-to-end tests.

A Workspace is one test's world: its own temporary folder, runtime folder and serial device
paths, and every process it started, all ended by cleanup(). `kora` runs in a Session: a small
job-control shell that leads a session on a fresh pseudo-terminal and starts kora as its
foreground job, exactly as an interactive shell would, so a detached driver keeps that terminal
as its console and has to take the terminal's foreground for every console input.

    class MyTest(harness.KoraTestCase):
        def test_something(self):
            k = self.ws.start_kora("-N", model=1)       # answers the model menu
            k.expect(harness.INSTALLED)
            self.assertEqual(k.wait_exit(), 0)           # the command ends, the driver stays
            self.assertEqual(self.ws.host("begin\\nend\\n").returncode, 0)
            k.expect(b"\\n\\rEnd plot.\\n\\r")

Every wait has a timeout and fails the test with what was seen. Other test files may append
helpers at the end of this file.
"""

import errno
import fcntl
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.environ.get("KORA_SOURCE", os.path.normpath(os.path.join(HERE, "..", "..")))
BIN = os.environ.get("KORA_BIN", os.path.join(SOURCE, "build", "bin"))
KORA = os.path.join(BIN, "kora")
KORA_HOST = os.path.join(BIN, "kora-host")
KORA_PLOTTER = os.path.join(BIN, "kora-plotter")

WAIT = 20.0  # seconds any single wait may take before the test fails

SELECTION = b"\n\rEnter selection: "
INSTALLED = b"\n\rDriver installed at interrupt vector "
NOT_INITIALIZED = b"\n\rExiting. Driver not initalized."
END_PLOT = b"\n\rEnd plot.\n\r"
PLOT_ABORTED = b"\n\rPlot aborted.\n\r"


def _proc_stat(pid):
    """(state, ppid, pgrp, session, tpgid) of a process, or None when it is gone."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            data = f.read()
    except OSError:
        return None
    fields = data[data.rindex(b")") + 2:].split()
    return (fields[0].decode(), int(fields[1]), int(fields[2]), int(fields[3]), int(fields[5]))


def session_members(sid):
    """Pids of the live processes of session `sid`."""
    pids = []
    for name in os.listdir("/proc"):
        if name.isdigit():
            st = _proc_stat(int(name))
            if st and st[3] == sid and st[0] != "Z":
                pids.append(int(name))
    return pids


def alive(pid):
    st = _proc_stat(pid)
    return st is not None and st[0] != "Z"


def wait_until(condition, what, timeout=WAIT, step=0.02):
    """Polls `condition` until it is true; fails the test with `what` otherwise."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(step)


class Session:
    """kora (or any command) started as the foreground job of a shell on a new terminal."""

    def __init__(self, argv, env, cwd, model=None):
        self.master, slave = os.openpty()
        # Output exactly as the driver writes it: no LF to CR LF on the way to the screen.
        attrs = termios.tcgetattr(slave)
        attrs[1] &= ~termios.OPOST
        termios.tcsetattr(slave, termios.TCSANOW, attrs)
        self.slave_path = os.ttyname(slave)
        status_r, status_w = os.pipe()
        life_r, life_w = os.pipe()
        self.shell = subprocess.Popen(
            [sys.executable, os.path.abspath(__file__), "session", self.slave_path,
             str(status_w), str(life_r), "--", *argv],
            env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, start_new_session=True, pass_fds=(status_w, life_r))
        os.close(slave)
        os.close(status_w)
        os.close(life_r)
        self._status = status_r
        self._lifeline = life_w
        self.out = b""
        self.mark = 0
        self.returncode = None
        self.job_pid = None
        self._status_text = b""
        if model is not None:
            self.choose_model(model)

    # ---- the console

    def _read(self, timeout):
        ready, _, _ = select.select([self.master], [], [], max(0.0, timeout))
        if not ready:
            return False
        try:
            data = os.read(self.master, 65536)
        except OSError:
            data = b""
        self.out += data
        return bool(data)

    def pump(self, seconds=0.0):
        """Takes in what has been written to the console, for up to `seconds`."""
        deadline = time.monotonic() + seconds
        while self._read(deadline - time.monotonic()):
            pass
        return self.out

    def expect(self, text, timeout=WAIT):
        """Waits until `text` shows after the mark; moves the mark past it and returns what
        came before it."""
        if isinstance(text, str):
            text = text.encode()
        deadline = time.monotonic() + timeout
        while text not in self.out[self.mark:]:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"{text!r} not seen on the console; after the mark: "
                                     f"{self.out[self.mark:][-3000:]!r}")
            self._read(min(left, 0.5))
        at = self.out.index(text, self.mark)
        before = self.out[self.mark:at]
        self.mark = at + len(text)
        return before

    def type(self, data):
        """Types bytes at the terminal."""
        if isinstance(data, str):
            data = data.encode()
        os.write(self.master, data)

    def line(self, text):
        self.type((text.encode() if isinstance(text, str) else text) + b"\r")

    def choose_model(self, model, timeout=WAIT):
        self.expect(SELECTION, timeout)
        self.line(str(model))

    # ---- the command and the driver

    def wait_exit(self, timeout=WAIT):
        """The command's return code, once it has ended."""
        if self.returncode is not None:
            return self.returncode
        deadline = time.monotonic() + timeout
        while b"\n" not in self._status_text:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("the command did not end; console: "
                                     f"{self.pump()[-3000:]!r}")
            ready, _, _ = select.select([self._status], [], [], left)
            if ready:
                chunk = os.read(self._status, 64)
                if not chunk:
                    raise AssertionError("the session shell died")
                self._status_text += chunk
            self.pump()
        pid, rc = self._status_text.split(b"\n")[0].split()
        self.job_pid, self.returncode = int(pid), int(rc)
        return self.returncode

    def members(self):
        """Live processes of the session other than its shell: the command, or the driver it
        left behind."""
        return [p for p in session_members(self.shell.pid) if p != self.shell.pid]

    def driver_pid(self, timeout=WAIT):
        """The one process of the session besides its shell (the resident driver)."""
        def one():
            m = self.members()
            return m[0] if len(m) == 1 else None
        return wait_until(one, "a single driver process in the session", timeout)

    def foreground_group(self):
        """The terminal's foreground process group, as the session's shell sees it."""
        st = _proc_stat(self.shell.pid)
        return st[4] if st else None

    def shell_group(self):
        return self.shell.pid

    def kill(self):
        for pid in self.members():
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        try:
            os.close(self._lifeline)
        except OSError:
            pass
        try:
            self.shell.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            self.shell.kill()
            self.shell.wait()
        for fd in (self.master, self._status):
            try:
                os.close(fd)
            except OSError:
                pass


class Plotter:
    """kora-plotter on a pseudo-terminal behind a link."""

    def __init__(self, link, options, env, cwd):
        self.link = link
        self.proc = subprocess.Popen([KORA_PLOTTER, "--link", link, *options], env=env, cwd=cwd,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        try:
            wait_until(lambda: os.path.lexists(link) or self.proc.poll() is not None,
                       f"kora-plotter's link {link}")
        except AssertionError:
            self.proc.kill()
            raise
        if self.proc.poll() is not None:
            raise AssertionError(f"kora-plotter ended: {self.proc.stderr.read()!r}")

    def stop(self, timeout=WAIT):
        """SIGTERM; waits until it has written its files. Its return code."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise AssertionError("kora-plotter did not stop on SIGTERM")
        return self.proc.returncode

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        for f in (self.proc.stdout, self.proc.stderr):
            f.close()


class Workspace:
    """One test's folder, environment and processes."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="kora-e2e-")
        self.runtime = os.path.join(self.dir, "run")
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith("KORA_") and k != "XDG_RUNTIME_DIR"}
        self.env.update({
            "KORA_RUNTIME_DIR": self.runtime,
            # Dead lines unless a test puts a plotter there.
            "KORA_COM1": os.path.join(self.dir, "com1"),
            "KORA_COM2": os.path.join(self.dir, "com2"),
        })
        self.sessions = []
        self.plotters = []
        self.others = []

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def socket(self, vector=0x78):
        return os.path.join(self.runtime, f"int{vector & 0xFF:02x}")

    def start_kora(self, *args, model=None, env=None, cwd=None, foreground=False):
        """kora ARGS as a shell's foreground job on a new terminal. `model`: the number typed
        when the model menu asks. `env` adds to (or, with None values, removes from) the
        workspace's environment."""
        e = dict(self.env)
        if foreground:
            e["KORA_FOREGROUND"] = "1"
        for k, v in (env or {}).items():
            if v is None:
                e.pop(k, None)
            else:
                e[k] = v
        s = Session([KORA, *args], e, cwd or self.dir, model=model)
        self.sessions.append(s)
        return s

    def install(self, *args, model=1, env=None, cwd=None):
        """kora installed and detached: the session, once the command has ended with 0 and the
        socket answers."""
        k = self.start_kora(*args, model=model, env=env, cwd=cwd)
        k.expect(INSTALLED)
        k.expect(b"h \n")  # the end of the vector's text, "0x78h ", and the line ended
        rc = k.wait_exit()
        if rc != 0:
            raise AssertionError(f"kora ended with {rc}")
        vector = 0x78
        for a in args:
            if a[:2].upper() == "-I" and len(a) >= 4:
                vector = int(a[2:4], 16)
        wait_until(lambda: os.path.exists(self.socket(vector)), "the driver's socket")
        return k

    def host(self, script="", *args, vector=None, timeout=WAIT):
        """kora-host ARGS with `script` on its standard input: a CompletedProcess with text
        stdout and stderr."""
        argv = [KORA_HOST]
        if vector is not None:
            argv += ["-I", f"{vector:02x}"]
        argv += list(args)
        return subprocess.run(argv, input=script, capture_output=True, text=True, env=self.env,
                              cwd=self.dir, timeout=timeout)

    def host_process(self, *args, vector=None):
        """kora-host started, not waited for (stdin, stdout, stderr are pipes)."""
        argv = [KORA_HOST] + (["-I", f"{vector:02x}"] if vector is not None else []) + list(args)
        p = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, env=self.env, cwd=self.dir)
        self.others.append(p)
        return p

    def plotter(self, *options, link=None):
        """kora-plotter on a new pseudo-terminal, linked at `link` (default: the workspace's
        COM1). Stop it with .stop() to have its files written."""
        if not os.path.exists(KORA_PLOTTER):
            raise unittest.SkipTest("kora-plotter is not built")
        p = Plotter(link or self.env["KORA_COM1"], list(options), self.env, self.dir)
        self.plotters.append(p)
        return p

    def unload(self, session, timeout=WAIT):
        """SIGTERM to the resident driver of `session`; waits until it has gone."""
        pid = session.driver_pid()
        os.kill(pid, signal.SIGTERM)
        wait_until(lambda: not alive(pid), "the driver to end on SIGTERM", timeout)

    def cleanup(self):
        """Ends every process the workspace started and removes its folder, whatever fails."""
        def end_other(p):
            if p.poll() is None:
                p.kill()
            p.wait()
            for f in (p.stdin, p.stdout, p.stderr):
                if f:
                    f.close()
        steps = ([s.kill for s in self.sessions] + [p.kill for p in self.plotters] +
                 [lambda p=p: end_other(p) for p in self.others])
        errors = []
        for step in steps:
            try:
                step()
            except Exception as e:  # the rest must still be ended
                errors.append(e)
        shutil.rmtree(self.dir, ignore_errors=True)
        if errors:
            raise errors[0]


class KoraTestCase(unittest.TestCase):
    """A test with a Workspace of its own in self.ws, cleaned up after it."""

    def setUp(self):
        if not os.path.exists(KORA):
            self.skipTest(f"{KORA} is not built")
        self.ws = Workspace()
        self.addCleanup(self.ws.cleanup)


# ---- the session shell (runs as its own process)

def _session_main(slave_path, status_fd, life_fd, argv):
    """Leads a session on the terminal at `slave_path` and runs `argv` as its foreground job,
    as a job-control shell does; reports "PID RC" on `status_fd` when the job has ended, takes
    the terminal back, and stays until `life_fd` closes."""
    for sig in (signal.SIGTTOU, signal.SIGTTIN, signal.SIGTSTP, signal.SIGINT, signal.SIGQUIT,
                signal.SIGHUP):
        signal.signal(sig, signal.SIG_IGN)
    tty = os.open(slave_path, os.O_RDWR)  # the session leader's first terminal: its own
    fcntl.ioctl(tty, termios.TIOCSCTTY, 0)
    pid = os.fork()
    if pid == 0:
        os.setpgid(0, 0)
        os.tcsetpgrp(tty, os.getpid())
        for sig in (signal.SIGTTOU, signal.SIGTTIN, signal.SIGTSTP, signal.SIGINT,
                    signal.SIGQUIT, signal.SIGHUP):
            signal.signal(sig, signal.SIG_DFL)
        for fd in (0, 1, 2):
            os.dup2(tty, fd)
        os.closerange(3, 1 << 16)
        try:
            os.execv(argv[0], argv)
        finally:
            os._exit(127)
    try:
        os.setpgid(pid, pid)
    except OSError:
        pass
    try:
        os.tcsetpgrp(tty, pid)
    except OSError:
        pass
    while True:
        try:
            _, status = os.waitpid(pid, 0)
            break
        except InterruptedError:
            continue
    rc = os.waitstatus_to_exitcode(status)
    try:
        os.tcsetpgrp(tty, os.getpgrp())
    except OSError:
        pass
    os.write(status_fd, f"{pid} {rc}\n".encode())
    while True:
        try:
            if not os.read(life_fd, 1):
                break
        except InterruptedError:
            continue
        except OSError as e:
            if e.errno != errno.EINTR:
                break
    os._exit(0)


if __name__ == "__main__" and len(sys.argv) > 5 and sys.argv[1] == "session":
    _session_main(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[6:])
