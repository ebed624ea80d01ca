# SPDX-License-Identifier: MIT
"""The end-to-end test kit: the real programs on pseudo-terminals, driven from Python.

A Workspace is one test's world: its own temporary folder, runtime folder and serial device
paths, and every process and connection it started, all ended by cleanup(). `kora` runs in a
Session: a small job-control shell that leads a session on a fresh pseudo-terminal and starts
kora as its foreground job, exactly as an interactive shell would, so a detached driver keeps that
terminal as its console and has to take the terminal's foreground for every console input.
A Plotter is kora-plotter behind a link (COM1 by default), recording what it receives; a Host is
a raw connection to the driver's socket, four little-endian words each way. KoraTestCase gives
each test a Workspace; DriverCase also keeps the driver the foreground job of its session (its
return code and signals are the test's) working in an empty folder, self.cwd.

    class MyTest(harness.KoraTestCase):
        def test_something(self):
            k = self.ws.start_kora("-N", model=1)       # answers the model menu
            k.expect(harness.INSTALLED)
            self.assertEqual(k.wait_exit(), 0)           # the command ends, the driver stays
            self.assertEqual(self.ws.host("begin\\nend\\n").returncode, 0)
            k.expect(b"\\n\\rEnd plot.\\n\\r")

Every wait goes through wait_until: it has a timeout and fails the test with what was seen.
"Nothing more came" is shown by an event, never by a pause: the driver writes the console
before it replies, so after a reply Session.drain() takes in everything the request showed; a
stopped Plotter has taken in everything that waited on its line and written its record and
stats; Session.wait_blocked() and Plotter.wait_blocked() show a program waiting for input with
all it had to write written. Other test files may append helpers at the end of this file.
"""

import errno
import fcntl
import json
import os
import re
import select
import shutil
import signal
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.environ.get("KORA_SOURCE", os.path.normpath(os.path.join(HERE, "..", "..")))
BIN = os.environ.get("KORA_BIN", os.path.join(SOURCE, "build", "bin"))
KORA = os.path.join(BIN, "kora")
KORA_HOST = os.path.join(BIN, "kora-host")
KORA_PLOTTER = os.path.join(BIN, "kora-plotter")
BENCH_LINK = os.path.join(BIN, "bench_link")

WAIT = 20.0  # seconds any single wait may take before the test fails
IN_CI = os.environ.get("CI") == "true"

SELECTION = b"\n\rEnter selection: "
INSTALLED = b"\n\rDriver installed at interrupt vector "
NOT_INITIALIZED = b"\n\rExiting. Driver not initalized."
END_PLOT = b"\n\rEnd plot.\n\r"
PLOT_ABORTED = b"\n\rPlot aborted.\n\r"
RETRY = b"\n\rPress Return to retry or ESC to abort plot.\n\r"
LOCAL_PROMPT = b"\n\rPlotter may still be in LOCAL mode." + RETRY
XON_PROMPT = b"\n\rWaiting for an XON status" + LOCAL_PROMPT
COMM_PROMPT = b"\n\rCommunications error." + RETRY
ESC = b"\x1b"
# What the driver sends a plotter before each plot, and after the last instruction of one.
INIT = b"\x1b.I81;;17:\x1b.N;19:IN;SC;VS;"
PARK = b";PU0,0SP0;"
# kora-plotter's announcement once its link leads to its line.
_PLOTTER_READY = b", linked from "


def need(*programs):
    """The outside programs a test needs (names on PATH, or paths). scripts/test installs them
    all, so under CI (CI=true) a missing one fails the test; elsewhere it skips the test."""
    missing = [p for p in programs if shutil.which(p) is None]
    if missing:
        if IN_CI:
            raise AssertionError(f"{', '.join(missing)} missing in CI")
        raise unittest.SkipTest(f"needs {', '.join(missing)}")


def _proc_stat(pid):
    """(state, ppid, pgrp, session, tpgid) of a process, or None when it is gone."""
    fields = _stat_fields(pid)
    if fields is None:
        return None
    return (fields[0].decode(), int(fields[1]), int(fields[2]), int(fields[3]), int(fields[5]))


def _stat_fields(pid):
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            data = f.read()
    except OSError:
        return None
    return data[data.rindex(b")") + 2:].split()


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


def cpu_seconds(pid):
    """User and system time a process has used so far."""
    fields = _stat_fields(pid)
    if fields is None:
        raise AssertionError(f"process {pid} is gone")
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def wchan(pid):
    """Where in the kernel a sleeping process waits ("" when running or gone)."""
    try:
        with open(f"/proc/{pid}/wchan") as f:
            return f.read()
    except OSError:
        return ""


def wait_in_poll(pid, what, timeout=WAIT):
    """Waits until process `pid` sleeps in a poll: it has done all it had to do with what it
    was given so far and waits for more (or for a time to pass)."""
    def sleeping():
        st = _proc_stat(pid)
        if st is None or st[0] == "Z":
            raise AssertionError(f"{what}: process {pid} is gone")
        return st[0] == "S" and "poll" in wchan(pid)
    wait_until(sleeping, what, timeout)


def wait_until(condition, what, timeout=WAIT, step=0.02, wake=None):
    """Calls `condition` until it gives something true, and returns that; fails the test
    naming `what` (called, when it is a function) after `timeout` seconds. Between calls it
    blocks in `wake(seconds)` (an event: data on a descriptor) or else sleeps `step`."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        left = deadline - time.monotonic()
        if left <= 0:
            raise AssertionError(f"timed out waiting for {what() if callable(what) else what}")
        if wake is not None:
            wake(min(left, 0.5))
        else:
            time.sleep(min(left, step))


def _drain_fd(fd):
    """Everything readable on the non-blocking `fd` now. On a pseudo-terminal master a read
    that finds nothing first pushes through what the other end has already written, so this
    holds every byte written before the call."""
    out = b""
    while True:
        try:
            data = os.read(fd, 65536)
        except BlockingIOError:
            return out, True
        except OSError:  # EIO: every holder of the other end has gone
            return out, False
        if not data:
            return out, False
        out += data


class Session:
    """kora (or any command) started as the foreground job of a shell on a new terminal.

    `setup` changes the job's process before the command runs: "umask", "file_limit" (bytes of
    RLIMIT_FSIZE, with SIGXFSZ ignored so that a write past it fails instead), "user" (a uid to
    run as, its gid the same)."""

    def __init__(self, argv, env, cwd, model=None, setup=None):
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
             str(status_w), str(life_r), json.dumps(setup or {}), "--", *argv],
            env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, start_new_session=True, pass_fds=(status_w, life_r))
        os.close(slave)
        os.close(status_w)
        os.close(life_r)
        os.set_blocking(self.master, False)
        os.set_blocking(status_r, False)
        self._status = status_r
        self._lifeline = life_w
        self.out = b""
        self.mark = 0
        self.returncode = None
        self.job_pid = None
        self._status_text = b""
        self._closed = False
        if model is not None:
            self.choose_model(model)

    # ---- the console

    def _wake(self, timeout):
        """Blocks until the console or the job's status has news, for up to `timeout`."""
        fds = [self.master] + ([self._status] if self.returncode is None else [])
        ready, _, _ = select.select(fds, [], [], max(0.0, timeout))
        self.drain()
        if self._status in ready:
            self._read_status()

    def drain(self):
        """Takes in everything written to the console so far; the whole console output."""
        data, _ = _drain_fd(self.master)
        self.out += data
        return self.out

    def pump(self, seconds=0.0):
        """Takes in what is written to the console for `seconds` (a measuring spell, not a way
        to learn that nothing more comes: see drain)."""
        deadline = time.monotonic() + seconds
        while True:
            self.drain()
            left = deadline - time.monotonic()
            if left <= 0:
                return self.out
            select.select([self.master], [], [], left)

    def expect(self, text, timeout=WAIT, since=None):
        """Waits until `text` shows after the mark (or after offset `since`); moves the mark past
        it and returns what came before it."""
        if isinstance(text, str):
            text = text.encode()
        start = self.mark if since is None else since
        grown = [len(self.out)]

        def seen():
            if text in self.out[start:]:
                return True
            # Looked for only while the console is quiet: it costs a walk through /proc.
            quiet = len(self.out) == grown[0]
            grown[0] = len(self.out)
            if quiet and self._gone():
                self.drain()
                if text not in self.out[start:]:
                    raise AssertionError(f"{text!r} not seen on the console and nothing is left "
                                         f"to write it; after the mark: {self.out[start:][-3000:]!r}")
            return text in self.out[start:]

        wait_until(seen, lambda: f"{text!r} on the console; after the mark: "
                   f"{self.out[start:][-3000:]!r}", timeout, wake=self._wake)
        at = self.out.index(text, start)
        before = self.out[start:at]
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
        self.line(model if isinstance(model, bytes) else str(model))

    # ---- the command and the driver

    def _read_status(self):
        try:
            chunk = os.read(self._status, 64)
        except BlockingIOError:
            return
        if not chunk and b"\n" not in self._status_text:
            raise AssertionError("the session shell died")
        self._status_text += chunk
        if b"\n" in self._status_text and self.returncode is None:
            pid, rc = self._status_text.split(b"\n")[0].split()
            self.job_pid, self.returncode = int(pid), int(rc)

    def poll(self):
        """The command's return code once it has ended, else None (as Popen.poll)."""
        if self.returncode is None:
            self._read_status()
        return self.returncode

    def _gone(self):
        """The command has ended and left nothing running in the session."""
        return self.poll() is not None and not self.members()

    def wait_exit(self, timeout=WAIT):
        """The command's return code, once it has ended; its console taken in."""
        if self.returncode is None:
            wait_until(lambda: self.poll() is not None,
                       lambda: f"the command to end; console: {self.drain()[-3000:]!r}",
                       timeout, wake=self._wake)
        self.drain()
        return self.returncode

    finish = wait_exit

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

    def running(self):
        """Something of the session (the command or its driver) is still alive."""
        return bool(self.members())

    def signal(self, sig):
        """Sends `sig` to the driver."""
        os.kill(self.driver_pid(), sig)

    def cpu_seconds(self):
        return cpu_seconds(self.driver_pid())

    def wait_blocked(self, timeout=WAIT):
        """Waits until the driver sleeps in a poll: it waits for a request or a key, so it
        writes nothing until it is given one. The console so far is taken in."""
        wait_in_poll(self.driver_pid(timeout), "the driver to wait in a poll", timeout)
        return self.drain()

    def foreground_group(self):
        """The terminal's foreground process group, as the session's shell sees it."""
        st = _proc_stat(self.shell.pid)
        return st[4] if st else None

    def shell_group(self):
        return self.shell.pid

    def end(self, timeout=WAIT):
        """SIGTERM to what runs in the session; waits until it has gone (the command's return
        code, when it was the one running)."""
        for pid in self.members():
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        wait_until(lambda: not self.members(), "the session's processes to end on SIGTERM",
                   timeout)
        return self.poll()

    def kill(self):
        if self._closed:
            return
        self._closed = True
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
    """kora-plotter on a pseudo-terminal behind `link`, recording every byte it receives in
    `record` and writing its counters to `stats_path` when it ends (unless `options` name
    their own --record and --stats). Up once it has announced its link."""

    def __init__(self, link, options, env, cwd, record=None, stats=None, user=None):
        options = list(options)
        self.link = link
        self.record = _option(options, "--record") or record or link + ".rec"
        self.stats_path = _option(options, "--stats") or stats or link + ".stats.json"
        if _option(options, "--record") is None:
            options += ["--record", self.record]
        if _option(options, "--stats") is None:
            options += ["--stats", self.stats_path]
        self.proc = subprocess.Popen([KORA_PLOTTER, "--link", link, *options], env=env, cwd=cwd,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE, **as_user(user))
        self._err = b""
        self._err_lock = threading.Lock()
        self._err_thread = threading.Thread(target=self._take_stderr, daemon=True)
        self._err_thread.start()
        try:
            wait_until(lambda: _PLOTTER_READY in self.stderr() or self.proc.poll() is not None,
                       f"kora-plotter's link {link}")
        except AssertionError:
            self.close()
            raise
        if _PLOTTER_READY not in self.stderr():
            self.close()
            raise AssertionError(f"kora-plotter ended: {self.stderr()!r}")

    def _take_stderr(self):
        for chunk in iter(lambda: self.proc.stderr.read1(4096), b""):
            with self._err_lock:
                self._err += chunk

    def stderr(self):
        """What kora-plotter has said on its standard error so far."""
        with self._err_lock:
            return self._err

    def received(self):
        """What it has recorded so far."""
        try:
            with open(self.record, "rb") as f:
                return f.read()
        except FileNotFoundError:
            return b""

    def wait_for(self, text, start=0, timeout=WAIT):
        """Waits until `text` shows in the record after offset `start`."""
        wait_until(lambda: text in self.received()[start:],
                   lambda: f"the plotter to receive {text!r}; got {self.received()[-500:]!r}",
                   timeout)

    def wait_recorded(self, size, timeout=WAIT):
        """Waits until the record holds `size` bytes."""
        wait_until(lambda: len(self.received()) >= size,
                   lambda: f"{size} bytes recorded; got {len(self.received())}", timeout)

    def wait_blocked(self, timeout=WAIT):
        """Waits until it sleeps in its poll: whatever it answers to what it has recorded so far
        is on the line by then."""
        wait_in_poll(self.proc.pid, "kora-plotter to wait in its poll", timeout)

    def stop(self, sig=signal.SIGTERM, timeout=WAIT):
        """Ends it with `sig` (SIGTERM: it takes in what waits on its line, writes its files and
        removes its link) and waits for that. Its return code."""
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
        try:
            self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise AssertionError(f"kora-plotter did not stop on signal {sig}")
        self._err_thread.join(timeout)
        return self.proc.returncode

    def all_received(self):
        """Everything it received: stops it first, so that nothing still on the line is
        missed."""
        self.stop()
        return self.received()

    def stats(self):
        """Its counters; they are written when it stops."""
        with open(self.stats_path) as f:
            return json.load(f)

    def results(self):
        """Stops it; its return code, what it recorded and its counters."""
        rc = self.stop()
        return rc, self.received(), self.stats()

    def cpu_seconds(self):
        return cpu_seconds(self.proc.pid)

    def kill(self):
        """Dies at once, as a plotter switched off: its link is left behind, dangling."""
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        self._err_thread.join(WAIT)

    def close(self):
        self.kill()
        self.proc.stderr.close()


def as_user(user):
    """Popen's arguments that run a program as `user` (a name), or none for the test's own."""
    if user is None:
        return {}
    import pwd
    pw = pwd.getpwnam(user)
    return {"user": pw.pw_uid, "group": pw.pw_gid, "extra_groups": []}


def _option(options, name):
    """The value given to option `name` in an argument list, or None."""
    for i, a in enumerate(options):
        if a == name and i + 1 < len(options):
            return options[i + 1]
    return None


class Host:
    """A host on the driver's socket: four 16-bit little-endian words each way."""

    def __init__(self, path, timeout=WAIT):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(timeout)
        try:
            self.sock.connect(path)
        except OSError:
            self.sock.close()
            raise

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


class Workspace:
    """One test's folder, environment, processes and connections."""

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
        self.hosts = []
        self.others = []

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def socket(self, vector=0x78):
        return os.path.join(self.runtime, f"int{vector & 0xFF:02x}")

    def start_kora(self, *args, model=None, env=None, cwd=None, foreground=False, umask=None,
                   file_limit=None, user=None):
        """kora ARGS as a shell's foreground job on a new terminal. `model`: the number typed
        when the model menu asks. `env` adds to (or, with None values, removes from) the
        workspace's environment. `foreground`: the driver stays the job instead of detaching.
        `umask`, `file_limit`, `user`: see Session."""
        e = dict(self.env)
        if foreground:
            e["KORA_FOREGROUND"] = "1"
        for k, v in (env or {}).items():
            if v is None:
                e.pop(k, None)
            else:
                e[k] = v
        setup = {k: v for k, v in (("umask", umask), ("file_limit", file_limit), ("user", user))
                 if v is not None}
        argv = [KORA, *(os.fsdecode(a) for a in args)]
        s = Session(argv, e, cwd or self.dir, model=model, setup=setup)
        self.sessions.append(s)
        return s

    def install(self, *args, model=1, env=None, cwd=None, foreground=False, **setup):
        """kora installed: the session, once the driver's socket answers. Detached (the
        default), the command has ended with 0 by then; in the foreground it is the driver."""
        k = self.start_kora(*args, model=model, env=env, cwd=cwd, foreground=foreground, **setup)
        k.expect(INSTALLED)
        k.expect(b"h ")  # the end of the vector's text, "0x78h "
        if not foreground:
            k.expect(b"\n")  # the command that ends leaves no line open for the shell
            rc = k.wait_exit()
            if rc != 0:
                raise AssertionError(f"kora ended with {rc}")
        vector = 0x78
        for a in args:
            a = os.fsdecode(a)
            if a[:2].upper() == "-I" and len(a) >= 4:
                vector = int(a[2:4], 16)
        self.wait_for_socket(k, vector)
        return k

    def wait_for_socket(self, session, vector=0x78):
        """Waits until the driver of `session` listens at `vector`."""
        path = self.socket(vector)

        def listening():
            try:
                if stat.S_ISSOCK(os.stat(path).st_mode):
                    return True
            except OSError:
                pass
            if not session.running():
                raise AssertionError(f"kora ended; console: {session.drain()[-2000:]!r}")
            return False
        wait_until(listening, lambda: f"the socket {path}; console: {session.drain()[-2000:]!r}")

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

    def connect(self, vector=0x78, timeout=WAIT):
        """A raw Host on the driver's socket, closed at cleanup."""
        h = Host(self.socket(vector), timeout)
        self.hosts.append(h)
        return h

    def plotter(self, *options, link=None, name=None, user=None):
        """kora-plotter on a new pseudo-terminal, linked at `link` (default: the workspace's
        COM1), its record and stats in the workspace as NAME.rec and NAME.json (default names
        are numbered). Stop it with .stop() to have its files written."""
        if not os.path.exists(KORA_PLOTTER):
            raise unittest.SkipTest("kora-plotter is not built")
        name = name or f"plotter{len(self.plotters) + 1}"
        p = Plotter(link or self.env["KORA_COM1"], list(options), self.env, self.dir,
                    record=self.path(name + ".rec"), stats=self.path(name + ".json"), user=user)
        self.plotters.append(p)
        return p

    def unload(self, session, timeout=WAIT):
        """SIGTERM to the resident driver of `session`; waits until it has gone."""
        pid = session.driver_pid()
        os.kill(pid, signal.SIGTERM)
        wait_until(lambda: not alive(pid), "the driver to end on SIGTERM", timeout)

    def end_sessions(self):
        """Every driver unloaded (SIGTERM, waited for) and its session closed."""
        sessions, self.sessions = self.sessions, []
        for s in sessions:
            try:
                s.end()
            finally:
                s.kill()

    def cleanup(self):
        """Ends every process the workspace started and removes its folder, whatever fails."""
        def end_other(p):
            if p.poll() is None:
                p.kill()
            p.wait()
            for f in (p.stdin, p.stdout, p.stderr):
                if f:
                    f.close()
        steps = ([h.close for h in self.hosts] + [s.kill for s in self.sessions] +
                 [p.close for p in self.plotters] +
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


class DriverCase(KoraTestCase):
    """For tests of the driver at work: self.cwd is an empty folder of the driver's own, and
    install() keeps the driver the foreground job of its session, so that its return code, its
    signals and its console stay the test's."""

    def setUp(self):
        super().setUp()
        self.cwd = self.ws.path("work")
        os.mkdir(self.cwd)

    def install(self, *args, model=1, **kw):
        kw.setdefault("cwd", self.cwd)
        return self.ws.install(*args, model=model, foreground=True, **kw)

    def start_driver(self, *args, **kw):
        """kora started in the foreground, not waited for."""
        kw.setdefault("cwd", self.cwd)
        return self.ws.start_kora(*args, foreground=True, **kw)

    def stop_drivers(self):
        self.ws.end_sessions()


def begin_longplot(k, host, length):
    """A begin plot answered as a LongPlot of `length` (bytes), for the roll-fed model; the
    console offset just past its question."""
    host.send((1,))
    k.expect(b"Standard sheet(S)? <S> ", since=len(k.out))
    start = k.mark
    k.type(b"L\r")
    k.expect(b"X-Axis length for Plot? ", since=start)
    k.type(length + b"\r")
    host.reply()
    return start


# ---- the session shell (runs as its own process)

def _set_up_job(setup):
    if "umask" in setup:
        os.umask(setup["umask"])
    if "file_limit" in setup:
        # An ignored SIGXFSZ stays ignored across exec: the write fails with EFBIG instead.
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        import resource
        resource.setrlimit(resource.RLIMIT_FSIZE, (setup["file_limit"], setup["file_limit"]))
    if "user" in setup:
        os.setgroups([])
        os.setgid(setup["user"])
        os.setuid(setup["user"])


def _session_main(slave_path, status_fd, life_fd, setup, argv):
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
            _set_up_job(setup)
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


if __name__ == "__main__" and len(sys.argv) > 6 and sys.argv[1] == "session":
    _session_main(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), json.loads(sys.argv[5]),
                  sys.argv[7:])


# ---- kora-printer

KORA_PRINTER = os.path.join(BIN, "kora-printer")


def free_port():
    """A TCP port of 127.0.0.1 that nothing listens on now."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


_IPP_LINE = re.compile(r"^\s+([a-z0-9-]+) \(([^)]*)\) = (.*)$")


class PrinterApp:
    """kora-printer's server run as an ordinary user (nobody when the test runs as root: root's
    socket and state file have fixed places shared by everyone), with HOME, XDG_CONFIG_HOME and
    TMPDIR of its own in `folder`, on a free port of localhost. Started by start(), stopped by
    stop() (SIGTERM, by its pid). `user` is also who the test's plotters and clients run as."""

    def __init__(self, folder, options=()):
        self.user = "nobody" if os.getuid() == 0 else None
        self.folder = folder
        self.port = free_port()
        self.options = list(options)
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C", "HOME": folder,
                    "XDG_CONFIG_HOME": os.path.join(folder, "config"), "TMPDIR": os.path.join(folder, "tmp"),
                    "LSAN_OPTIONS": "suppressions=" + os.path.join(HERE, "lsan-pappl.supp"),
                    "ASAN_OPTIONS": "suppressions=" + os.path.join(HERE, "asan-pappl.supp")}
        for d in (folder, self.env["XDG_CONFIG_HOME"], self.env["TMPDIR"]):
            os.makedirs(d, exist_ok=True)
            self.own(d)
        self.log = os.path.join(folder, "server.log")
        self.proc = None

    def own(self, path):
        """Gives `path` to the server's user."""
        if self.user is not None:
            import pwd
            pw = pwd.getpwnam(self.user)
            os.chown(path, pw.pw_uid, pw.pw_gid)

    def socket_path(self):
        import pwd
        uid = pwd.getpwnam(self.user).pw_uid if self.user else os.getuid()
        return os.path.join(self.env["TMPDIR"], f"kora-printer{uid}.sock")

    def start(self, *options):
        argv = [KORA_PRINTER, "server", "-o", f"server-port={self.port}", "-o", f"log-file={self.log}",
                "-o", "log-level=info", *self.options, *options]
        self.proc = subprocess.Popen(argv, env=self.env, cwd=self.folder, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, **as_user(self.user))

        def answering():
            if self.proc.poll() is not None:
                raise AssertionError(f"kora-printer ended: {self.proc.stderr.read()!r}")
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                    pass
            except OSError:
                return False
            return os.path.exists(self.socket_path())
        wait_until(answering, "kora-printer to listen")
        return self

    def stop(self, timeout=WAIT):
        """SIGTERM to the server; its return code once it has ended."""
        if self.proc is None:
            return None
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise AssertionError("kora-printer did not end on SIGTERM")
        finally:
            self.proc.stderr.close()
        rc, self.proc = self.proc.returncode, None
        return rc

    def kill(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if self.proc is not None:
            self.proc.stderr.close()
        self.proc = None

    def check_running(self):
        """Fails the test at once when the server started by start() has ended by itself, with
        its status and what it said (a sanitizer's report): a wait on a job of a dead server
        would only time out on the job's last state."""
        if self.proc is None or self.proc.poll() is None:
            return
        said = self.proc.stderr.read().decode(errors="replace")
        raise AssertionError(f"kora-printer ended by itself with status {self.proc.returncode}: {said[-8000:]}")

    def run(self, *args, check=True):
        """kora-printer ARGS as a client of the running server."""
        if self.proc is None:
            raise AssertionError("the server is not running: a subcommand would start one of its own")
        p = subprocess.run([KORA_PRINTER, *args], env=self.env, cwd=self.folder, capture_output=True, text=True,
                           timeout=WAIT, **as_user(self.user))
        if check and p.returncode != 0:
            raise AssertionError(f"kora-printer {' '.join(args)}: {p.returncode} {p.stdout!r} {p.stderr!r}")
        return p

    def add(self, name, driver, device):
        self.run("add", "-d", name, "-m", driver, "-v", "kora:" + device)

    def uri(self, name):
        return f"ipp://localhost:{self.port}/ipp/print/{name}"

    def ipp(self, uri, test, filename=None):
        """Runs one ipptool test (its text) against `uri`: the attributes it displayed, by name
        (a list of values each), and its CompletedProcess."""
        # A file of its own: requests may go out from several threads at once.
        fd, path = tempfile.mkstemp(suffix=".test", dir=self.folder)
        with os.fdopen(fd, "w") as f:
            f.write(test)
        argv = ["ipptool", "-t", "-T", "10"]
        if filename:
            argv += ["-f", filename]
        try:
            p = subprocess.run(argv + [uri, path], capture_output=True, text=True, timeout=WAIT, env=self.env)
        finally:
            os.unlink(path)
        self.check_running()
        attrs = {}
        for line in p.stdout.splitlines():
            m = _IPP_LINE.match(line)
            if m:
                attrs.setdefault(m.group(1), []).append(m.group(3))
        return attrs, p

    def print_file(self, name, filename, fmt="application/octet-stream", job_attrs=""):
        """Print-Job of `filename` to printer `name`; its job id."""
        attrs, p = self.ipp(self.uri(name), f"""{{
            NAME "print" OPERATION Print-Job
            GROUP operation
            ATTR charset attributes-charset utf-8
            ATTR language attributes-natural-language en
            ATTR uri printer-uri $uri
            ATTR name requesting-user-name test
            ATTR mimeMediaType document-format {fmt}
            GROUP job
            {job_attrs}
            FILE $filename
            STATUS successful-ok
            DISPLAY job-id
        }}""", filename)
        if "job-id" not in attrs:
            raise AssertionError(f"Print-Job failed: {p.stdout[-2000:]}{p.stderr[-1000:]}")
        return int(attrs["job-id"][0])

    def job(self, name, job_id):
        """The job's state, state message and impressions, as ipptool shows them."""
        attrs, p = self.ipp(self.uri(name), f"""{{
            NAME "job" OPERATION Get-Job-Attributes
            GROUP operation
            ATTR charset attributes-charset utf-8
            ATTR language attributes-natural-language en
            ATTR uri printer-uri $uri
            ATTR integer job-id {job_id}
            STATUS successful-ok
            DISPLAY job-state
            DISPLAY job-state-message
            DISPLAY job-state-reasons
            DISPLAY job-impressions-completed
        }}""")
        return {k: v[0] for k, v in attrs.items()}

    def printer(self, name):
        """The printer's attributes (each a list of values)."""
        attrs, p = self.ipp(self.uri(name), """{
            NAME "printer" OPERATION Get-Printer-Attributes
            GROUP operation
            ATTR charset attributes-charset utf-8
            ATTR language attributes-natural-language en
            ATTR uri printer-uri $uri
            STATUS successful-ok
            DISPLAY printer-state
            DISPLAY printer-state-reasons
            DISPLAY kora-retry-every-default
            DISPLAY kora-give-up-after-default
            DISPLAY kora-pen-map-default
            DISPLAY job-creation-attributes-supported
            DISPLAY document-format-supported
        }""")
        return attrs

    def wait_job(self, name, job_id, states=("completed", "canceled", "aborted"), timeout=WAIT):
        """Waits until the job is in one of `states`; its attributes then."""
        seen = {}

        def done():
            seen.update(self.job(name, job_id))
            return seen.get("job-state") in states
        wait_until(done, lambda: f"job {job_id} to be {states}; it is {seen}", timeout, step=0.05)
        return dict(seen)


CUPSD = "/usr/sbin/cupsd"


class Cupsd:
    """A CUPS scheduler of the test's own: configuration, spool, state and logs in `folder`,
    listening on a free port of 127.0.0.1 and nowhere else, run as `user` (a name; None: the
    test's own). The system's cupsd and its files are never read or touched: the clients run
    by run() reach this one through CUPS_SERVER, with HOME in `folder`."""

    def __init__(self, folder, user=None):
        import grp
        import pwd
        self.folder, self.user = folder, user
        self.port = free_port()
        pw = pwd.getpwnam(user) if user else pwd.getpwuid(os.getuid())
        for d in ("spool/tmp", "cache", "state", "log"):
            os.makedirs(os.path.join(folder, d), exist_ok=True)
        self.error_log = os.path.join(folder, "log", "error_log")
        self.files_conf = os.path.join(folder, "cups-files.conf")
        self.conf = os.path.join(folder, "cupsd.conf")
        with open(self.files_conf, "w") as f:
            f.write("".join(f"{k} {v}\n" for k, v in (
                ("ServerRoot", folder), ("RequestRoot", folder + "/spool"), ("TempDir", folder + "/spool/tmp"),
                ("CacheDir", folder + "/cache"), ("StateDir", folder + "/state"), ("Printcap", folder + "/printcap"),
                ("AccessLog", folder + "/log/access_log"), ("ErrorLog", self.error_log),
                ("PageLog", folder + "/log/page_log"), ("FileDevice", "No"), ("User", pw.pw_name),
                ("Group", grp.getgrgid(pw.pw_gid).gr_name), ("SystemGroup", grp.getgrgid(pw.pw_gid).gr_name))))
        with open(self.conf, "w") as f:
            # No authentication, and only this machine's loopback address may ask.
            f.write(f"Listen 127.0.0.1:{self.port}\nLogLevel info\nBrowsing No\nWebInterface No\n"
                    "DefaultAuthType None\n<Location />\n  Order allow,deny\n  Allow 127.0.0.1\n</Location>\n"
                    "<Policy default>\n  <Limit All>\n    Order allow,deny\n    Allow 127.0.0.1\n  </Limit>\n"
                    "</Policy>\n")
        for root, dirs, files in os.walk(folder):
            for name in [root] + [os.path.join(root, n) for n in files]:
                os.chown(name, pw.pw_uid, pw.pw_gid)
        self.env = {"PATH": "/usr/sbin:/usr/bin:/bin", "LANG": "C", "HOME": folder,
                    "CUPS_SERVER": f"127.0.0.1:{self.port}"}
        self.proc = None

    def log_tail(self):
        try:
            with open(self.error_log, errors="replace") as f:
                return f.read()[-3000:]
        except OSError:
            return ""

    def start(self, tries=5):
        # The free port can be taken by another scheduler (another test, another engineer's run)
        # before ours binds it: ours then ends, and whatever answers the port is not ours. Ours
        # is known by its own log saying it listens there; else a new port is tried.
        for attempt in range(tries):
            listening = f"Listening to 127.0.0.1:{self.port} "
            self.proc = subprocess.Popen([CUPSD, "-f", "-c", self.conf, "-s", self.files_conf], env=self.env,
                                         cwd=self.folder, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.PIPE, **as_user(self.user))

            def ours():
                if self.proc.poll() is not None:
                    return False
                if listening not in self.log_tail():
                    return None
                try:
                    with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                        return True
                except OSError:
                    return None
            wait_until(lambda: ours() is not None, "cupsd to listen or end")
            if ours():
                return self
            ended = f"{self.proc.stderr.read()!r} {self.log_tail()}"
            self.proc.stderr.close()
            if attempt + 1 == tries:
                raise AssertionError(f"cupsd ended: {ended}")
            old, self.port = self.port, free_port()
            with open(self.conf) as f:
                conf = f.read().replace(f"Listen 127.0.0.1:{old}\n", f"Listen 127.0.0.1:{self.port}\n")
            with open(self.conf, "w") as f:
                f.write(conf)
            self.env["CUPS_SERVER"] = f"127.0.0.1:{self.port}"
        return self

    def run(self, *args, check=True):
        """A CUPS client (lpadmin, lp, lpstat...) of this scheduler, as its user."""
        p = subprocess.run(list(args), env=self.env, cwd=self.folder, capture_output=True, text=True,
                           timeout=WAIT, **as_user(self.user))
        if check and p.returncode != 0:
            raise AssertionError(f"{' '.join(args)}: {p.returncode} {p.stdout!r} {p.stderr!r}\n{self.log_tail()}")
        return p

    def print_file(self, queue, path, *options, timeout=WAIT * 3):
        """lp -d QUEUE OPTIONS PATH; waits until CUPS has completed the job (its backend waits
        for the printer's own job to end)."""
        out = self.run("lp", "-d", queue, *options, path).stdout
        m = re.search(r"request id is (\S+)", out)
        if m is None:
            raise AssertionError(f"lp said {out!r}")
        request = m.group(1)
        wait_until(lambda: request in self.run("lpstat", "-W", "completed", "-o", queue).stdout.split(),
                   lambda: f"CUPS to complete {request}: {self.run('lpstat', '-W', 'all', '-l', '-o', queue).stdout}"
                           f"\n{self.log_tail()}", timeout, step=0.2)
        return request

    def stop(self, timeout=WAIT):
        """SIGTERM to cupsd, waited for; killed when it does not end."""
        if self.proc is None:
            return
        try:
            if self.proc.poll() is None:
                self.proc.send_signal(signal.SIGTERM)
            self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        finally:
            self.proc.stderr.close()
            self.proc = None


# ---- an interactive shell

class Shell(Session):
    """An interactive bash with job control on a new terminal: kora installed from it and hosts
    run as its foreground jobs, as a user would, so that keys typed at the terminal (Ctrl-C,
    Ctrl-Z) go to the job in front and `fg` continues a stopped one. The programs are found on
    its PATH."""

    PROMPT = b"<kora-test> "

    def __init__(self, ws):
        env = dict(ws.env, PS1=self.PROMPT.decode(), TERM="dumb", HISTFILE="/dev/null",
                   PATH=BIN + os.pathsep + ws.env.get("PATH", "/usr/bin:/bin"))
        super().__init__(["/bin/bash", "--norc", "--noprofile", "-i"], env, ws.dir)
        ws.sessions.append(self)
        self.prompt()

    def prompt(self, timeout=WAIT):
        """Waits for the shell's prompt; what came before it."""
        return self.expect(self.PROMPT, timeout)

    def status(self):
        """The last job's exit status, as $? has it."""
        self.line("echo rc=$?")
        return int(re.search(rb"\nrc=(\d+)", self.prompt()).group(1))

    def pid_of(self, name, timeout=WAIT):
        """The pid of the one process named `name` in the shell's session."""
        def one():
            found = [p for p in self.members() if _comm(p) == name]
            return found[0] if len(found) == 1 else None
        return wait_until(one, f"one {name} in the session", timeout)


def _comm(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return ""


def state(pid):
    """A process's state letter ("T" when stopped), or None when it is gone."""
    st = _proc_stat(pid)
    return st[0] if st else None


# ---- kora-printer's own web pages: spoken to over HTTP as their script does, or in Chromium.

class WebPage:
    """A printer's plotter page (/NAME/kora) on a PrinterApp, used as its own script uses it:
    the page's token read from the page, forms posted with it, files sent as the body of an
    upload, the live stream read as server-sent events. `login`: (user, password) sent as Basic
    authentication."""

    def __init__(self, app, printer, login=None):
        self.app = app
        self.base = f"/{printer}/kora"
        self.login = login
        self._token = None

    def url(self, path=""):
        return f"http://127.0.0.1:{self.app.port}{path}"

    def request(self, method, path, body=None, headers=None, login=True):
        """(status, body bytes, headers) of one request; `login`: send the page's login."""
        import base64
        import http.client
        h = dict(headers or {})
        if login and self.login:
            h["Authorization"] = "Basic " + base64.b64encode(":".join(self.login).encode()).decode()
        c = http.client.HTTPConnection("127.0.0.1", self.app.port, timeout=WAIT)
        try:
            c.request(method, path, body=body, headers=h)
            r = c.getresponse()
            return r.status, r.read(), dict(r.getheaders())
        finally:
            c.close()

    def token(self):
        if self._token is None:
            status, body, _ = self.request("GET", self.base)
            if status != 200:
                raise AssertionError(f"the page answered {status}: {body[:300]!r}")
            self._token = re.search(rb'data-session="([0-9a-f]+)"', body).group(1).decode()
        return self._token

    def get_json(self, path):
        status, body, _ = self.request("GET", self.base + path)
        return status, json.loads(body)

    def state(self):
        status, state = self.get_json("/state")
        if status != 200:
            raise AssertionError(f"state: {status} {state}")
        return state

    def post(self, path, token=True, login=True, **fields):
        """A form posted as the page posts it: (status, answer)."""
        import urllib.parse
        if token:
            fields = {"session": self.token(), **fields}
        status, body, headers = self.request(
            "POST", self.base + path, urllib.parse.urlencode(fields),
            {"Content-Type": "application/x-www-form-urlencoded"}, login=login)
        return status, (json.loads(body) if headers.get("Content-Type", "").startswith("application/json") else body)

    def upload(self, data, name="drawing.hpgl", token=True, login=True, **choices):
        """A file sent for its preview: (status, answer)."""
        import urllib.parse
        query = {"name": name, **choices}
        if token:
            query["session"] = self.token()
        status, body, headers = self.request(
            "POST", self.base + "/upload?" + urllib.parse.urlencode(query), data,
            {"Content-Type": "application/octet-stream"}, login=login)
        return status, (json.loads(body) if headers.get("Content-Type", "").startswith("application/json") else body)

    def live(self, until, timeout=WAIT):
        """Reads the live stream until `until(event)` is true for one of its events: every
        event read, in order."""
        import http.client
        c = http.client.HTTPConnection("127.0.0.1", self.app.port, timeout=timeout)
        events, deadline = [], time.monotonic() + timeout
        try:
            c.request("GET", self.base + "/live")
            r = c.getresponse()
            if r.status != 200 or not r.getheader("Content-Type", "").startswith("text/event-stream"):
                raise AssertionError(f"the live stream answered {r.status} {r.getheader('Content-Type')}")
            data = None
            while time.monotonic() < deadline:
                line = r.fp.readline().decode().rstrip("\r\n")
                if line.startswith("data: "):
                    data = json.loads(line[6:])
                elif line == "" and data is not None:
                    events.append(data)
                    if until(data):
                        return events
                    data = None
            raise AssertionError(f"the live stream did not show what was waited for: {events[-3:]}")
        finally:
            c.close()


def drawing_script(drawing):
    """A drawing's requests (flat code, x, y triples) as a kora-host script."""
    names = {1: "begin", 2: "end", 3: "move", 4: "draw", 5: "pen", 6: "speed", 7: "linetype", 8: "up", 9: "abort"}
    r, lines = drawing["requests"], []
    for i in range(0, len(r), 3):
        code, x, y = r[i:i + 3]
        word = names[code]
        lines.append(f"{word} {x & 0xFFFF} {y & 0xFFFF}" if code in (3, 4) else
                     f"{word} {x & 0xFFFF}" if code in (5, 6, 7) else word)
    return "\n".join(lines) + "\n"


class PamService:
    """A PAM service of the test's own (/etc/pam.d/kora-test-<pid>-<n>) that takes one user and
    password, checked by a script in `folder` through pam_exec: no account of the machine is
    made or changed. Only root can add a service; removed by remove()."""
    _count = 0

    def __init__(self, folder, user="plotter-admin", password="correct horse"):
        if os.getuid() != 0:
            raise unittest.SkipTest("a PAM service of the test's own needs root")
        PamService._count += 1
        self.name = f"kora-test-{os.getpid()}-{PamService._count}"
        self.user, self.password = user, password
        self.path = os.path.join("/etc/pam.d", self.name)
        check = os.path.join(folder, "check-password")
        with open(check, "w") as f:
            # pam_exec hands the password over on standard input, ended by a NUL byte.
            f.write("#!/bin/sh\n"
                    f'[ "$PAM_USER" = "{user}" ] || exit 1\n'
                    f'[ "$(tr -d \'\\000\')" = "{password}" ]\n')
        os.chmod(check, 0o755)
        with open(self.path, "w") as f:
            f.write(f"auth required pam_exec.so type=auth quiet expose_authtok {check}\n"
                    "auth required pam_permit.so\n"
                    "account required pam_permit.so\n")

    def remove(self):
        try:
            os.unlink(self.path)
        except FileNotFoundError:
            pass


class Browser:
    """Headless Chromium driven by chromedriver (Debian's chromium, chromium-driver,
    python3-selenium), with an empty profile of its own in `folder`; quit() ends it and its
    driver by their pids. A failing step keeps a screenshot: see keep_screenshot()."""

    def __init__(self, folder, width=1200, height=1400):
        try:
            from selenium import webdriver
            from selenium.webdriver.chrome.service import Service
        except ImportError:
            if IN_CI:
                raise AssertionError("python3-selenium missing in CI")
            raise unittest.SkipTest("needs python3-selenium")
        need("chromium", "chromedriver")
        options = webdriver.ChromeOptions()
        options.binary_location = shutil.which("chromium")
        args = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", f"--user-data-dir={folder}",
                f"--window-size={width},{height}"]
        if os.getuid() == 0:
            args.append("--no-sandbox")  # Chromium's sandbox refuses to run as root
        for a in args:
            options.add_argument(a)
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        self.service = Service(shutil.which("chromedriver"))
        self.driver = webdriver.Chrome(service=self.service, options=options)
        self.driver.set_script_timeout(WAIT)

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def element(self, element_id):
        from selenium.webdriver.common.by import By
        return self.driver.find_element(By.ID, element_id)

    def data(self, name):
        """The page's data-NAME mark on its main element (what its script has shown)."""
        return self.js(f"return document.getElementById('kora').dataset[{name!r}] ?? null")

    def console(self):
        return [e["message"] for e in self.driver.get_log("browser")]

    def keep_screenshot(self, path):
        try:
            self.driver.save_screenshot(path)
            return path
        except Exception as e:  # the browser itself may be what failed
            return f"(no screenshot: {e})"

    def quit(self):
        pids = [self.service.process.pid] if self.service.process else []
        try:
            pids += [int(p) for p in _children(pids[0])] if pids else []
        except OSError:
            pass
        try:
            self.driver.quit()
        finally:
            for pid in pids:
                if alive(pid):
                    try:
                        os.kill(pid, signal.SIGKILL)
                    except ProcessLookupError:
                        pass


def _children(pid):
    """The pids of `pid`'s descendants, from /proc."""
    kids = {}
    for entry in os.listdir("/proc"):
        st = _proc_stat(int(entry)) if entry.isdigit() else None
        if st is not None:
            kids.setdefault(st[1], []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        for k in kids.get(todo.pop(), []):
            found.append(k)
            todo.append(k)
    return found
