# SPDX-License-Identifier: MIT
"""What the resident driver lets others do: its socket folder and socket, the peer check, the
files it creates (planted symbolic links, modes) and names typed at its prompts."""

import os
import shutil
import socket
import stat
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import begin_longplot  # noqa: E402

NOBODY = 65534


def _as_nobody():
    os.setgroups([])
    os.setgid(NOBODY)
    os.setuid(NOBODY)


def _python_for_nobody():
    """A Python that the user nobody may run (this one may live in root's home)."""
    for candidate in [sys.executable, "/usr/bin/python3"]:
        try:
            r = subprocess.run([candidate, "-c", "pass"], preexec_fn=_as_nobody,
                               capture_output=True, timeout=harness.WAIT, cwd="/")
        except OSError:
            continue
        if r.returncode == 0:
            return candidate
    return None


def _nobody_can_run_kora():
    try:
        r = subprocess.run([harness.KORA, "-?"], preexec_fn=_as_nobody, input=b"",
                           capture_output=True, timeout=harness.WAIT, cwd="/")
    except OSError:
        return False
    return r.returncode == 0


# A host of another user, in its own process: prints the reply it got, or why it got none.
HOST_AS_OTHER = r"""
import socket, struct, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.settimeout(%f)
try:
    s.connect(sys.argv[1])
    s.sendall(struct.pack("<4H", 0, 1, 2, 3))
    data = s.recv(8)
    print("reply" if len(data) == 8 else "closed")
except PermissionError:
    print("denied")
except OSError as e:
    print("error", e)
"""


class SecurityTest(harness.DriverCase):
    def test_socket_folder_and_socket_are_the_users_alone(self):
        k = self.install()
        st = os.lstat(self.ws.runtime)
        self.assertTrue(stat.S_ISDIR(st.st_mode))
        self.assertEqual(stat.S_IMODE(st.st_mode), 0o700)
        self.assertEqual(st.st_uid, os.geteuid())
        st = os.lstat(self.ws.socket())
        self.assertTrue(stat.S_ISSOCK(st.st_mode))
        self.assertEqual(stat.S_IMODE(st.st_mode), 0o600)
        self.assertEqual(self.ws.connect().ask((0, 7, 8, 9)), (0, 7, 8, 9))
        self.assertIsNone(k.poll())

    def test_unfit_socket_folder_stops_installation_and_is_left_alone(self):
        elsewhere = self.ws.path("elsewhere")
        os.mkdir(elsewhere, 0o700)

        def loose():
            os.mkdir(self.ws.runtime)
            os.chmod(self.ws.runtime, 0o777)

        def foreign():
            os.mkdir(self.ws.runtime, 0o700)
            os.chown(self.ws.runtime, NOBODY, NOBODY)

        def symlinked():
            os.symlink(elsewhere, self.ws.runtime)

        def not_a_folder():
            with open(self.ws.runtime, "wb") as f:
                f.write(b"keep")

        for name, plant in [("writable by others", loose), ("another user's", foreign),
                            ("a symbolic link", symlinked), ("a file", not_a_folder)]:
            with self.subTest(folder=name):
                plant()
                before = os.lstat(self.ws.runtime)
                k = self.start_driver()
                k.choose_model(b"1")
                self.assertEqual(k.finish(), 1)
                self.assertIn(self.ws.runtime.encode(), k.out)
                self.assertIn(harness.NOT_INITIALIZED, k.out)
                after = os.lstat(self.ws.runtime)
                self.assertEqual((before.st_mode, before.st_uid), (after.st_mode, after.st_uid))
                self.assertEqual(os.listdir(elsewhere), [], "nothing made through the link")
                if stat.S_ISDIR(after.st_mode) and not os.path.islink(self.ws.runtime):
                    self.assertFalse(os.path.exists(self.ws.socket()))
                if os.path.isdir(self.ws.runtime) and not os.path.islink(self.ws.runtime):
                    shutil.rmtree(self.ws.runtime)
                else:
                    os.remove(self.ws.runtime)

    def test_something_else_at_the_socket_path_is_never_removed(self):
        os.mkdir(self.ws.runtime, 0o700)
        victim = self.ws.path("victim")
        with open(victim, "wb") as f:
            f.write(b"keep")
        for name, plant in [("file", lambda p: shutil.copy(victim, p)),
                            ("symbolic link", lambda p: os.symlink(victim, p))]:
            with self.subTest(planted=name):
                plant(self.ws.socket())
                k = self.start_driver()
                k.choose_model(b"1")
                self.assertEqual(k.finish(), 1)
                self.assertIn(harness.NOT_INITIALIZED, k.out)
                self.assertTrue(os.path.lexists(self.ws.socket()))
                with open(self.ws.socket(), "rb") as f:
                    self.assertEqual(f.read(), b"keep")
                os.remove(self.ws.socket())
        with open(victim, "rb") as f:
            self.assertEqual(f.read(), b"keep")

    def test_another_user_gets_no_service(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to act as another user")
        if not _nobody_can_run_kora():
            self.skipTest("the user nobody cannot run the built kora here")
        python = _python_for_nobody()
        if python is None:
            self.skipTest("no Python that the user nobody may run")
        code = HOST_AS_OTHER % harness.WAIT

        os.chmod(self.ws.dir, 0o755)  # nobody may pass through to its own folder below
        # The driver is root's: nobody cannot even reach the folder.
        self.install()
        r = subprocess.run([python, "-c", code, self.ws.socket()], preexec_fn=_as_nobody,
                           capture_output=True, timeout=2 * harness.WAIT)
        self.assertEqual(r.stdout.strip(), b"denied", r.stderr)
        self.assertEqual(self.ws.connect().ask((0, 1, 2, 3)), (0, 1, 2, 3))
        self.stop_drivers()

        # The driver is nobody's: root passes the folder's mode but not the peer check, and the
        # driver goes on serving its own user.
        home = self.ws.path("nobody")
        os.mkdir(home)
        os.chown(home, NOBODY, NOBODY)
        self.ws.runtime = os.path.join(home, "run")
        self.ws.env["KORA_RUNTIME_DIR"] = self.ws.runtime
        k = self.start_driver(cwd=home, user=NOBODY, model=1)
        self.ws.wait_for_socket(k)
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.settimeout(harness.WAIT)
        s.connect(self.ws.socket())
        try:
            s.sendall(struct.pack("<4H", 0, 1, 2, 3))
            data = s.recv(8)
        except (ConnectionResetError, BrokenPipeError):  # refused before or after the send
            data = b""
        s.close()
        self.assertEqual(data, b"", "root's request was answered")
        r = subprocess.run([python, "-c", code, self.ws.socket()], preexec_fn=_as_nobody,
                           capture_output=True, timeout=2 * harness.WAIT)
        self.assertEqual(r.stdout.strip(), b"reply", r.stderr)
        self.assertIsNone(k.poll())


class PlotFileSecurityTest(harness.DriverCase):
    def plant_link(self, name):
        victim = self.ws.path("victim-" + name.replace("$", "S"))
        with open(victim, "wb") as f:
            f.write(b"keep")
        os.symlink(victim, os.path.join(self.cwd, name))
        return victim

    def test_planted_link_at_the_plot_file_is_not_followed(self):
        victim = self.plant_link("out.plt")
        dangling = self.ws.path("never-made")
        os.symlink(dangling, os.path.join(self.cwd, "typed.plt"))
        k = self.install("-Fout.plt")
        host = self.ws.connect()
        for typed in [b"", b"typed.plt"]:
            with self.subTest(typed=typed):
                host.send((1,))
                k.expect(b"\n\rFile for output <out.plt> ")
                start = k.mark
                k.type(typed + b"\r")
                self.assertEqual(host.reply(), (1, 0, 0, 0))
                name = typed or b"out.plt"
                k.expect(b"\n\rCan't open " + name + b"\n\rAbort the Plot (CTRL-C) and try again.\n\r",
                         since=start)
                for req in [(3, 10, 10), (4, 500, 500), (9,)]:
                    host.ask(req)
        with open(victim, "rb") as f:
            self.assertEqual(f.read(), b"keep")
        self.assertFalse(os.path.lexists(dangling))
        self.assertTrue(os.path.islink(os.path.join(self.cwd, "out.plt")))

    def test_plot_file_mode_follows_the_umask(self):
        k = self.install("-Fout.plt", umask=0o027)
        host = self.ws.connect()
        host.send((1,))
        k.expect(b"\n\rFile for output <out.plt> ")
        k.type(b"\r")
        host.reply()
        for req in [(3, 10, 10), (4, 500, 500), (2,)]:
            host.ask(req)
        st = os.lstat(os.path.join(self.cwd, "out.plt"))
        self.assertTrue(stat.S_ISREG(st.st_mode))
        self.assertEqual(stat.S_IMODE(st.st_mode), 0o640)

    def test_names_are_paths_and_nothing_else(self):
        names = [b"a$(touch x)", b"b*", b"c;touch y", b"d`touch z`", b"e > f", b"g|h", b"i&j",
                 b"k'l\"m", b"n\\o", b"p?q[r]"]
        k = self.install("-Fdefault.plt")
        host = self.ws.connect()
        for name in names:
            with self.subTest(name=name):
                host.send((1,))
                k.expect(b"\n\rFile for output <default.plt> ")
                start = k.mark
                k.type(name + b"\r")
                host.reply()
                k.expect(b"\n\rPlotting to <" + name + b">\n\r", since=start)
                for req in [(3, 10, 10), (4, 500, 500), (2,)]:
                    host.ask(req)
                with open(os.path.join(self.cwd, os.fsdecode(name)), "rb") as f:
                    self.assertIn(b"PD", f.read())
        # A typed name must begin with a letter or a digit; anything else keeps the default.
        for typed in [b"*", b"$(touch w)", b"../escape"]:
            with self.subTest(typed=typed):
                host.send((1,))
                k.expect(b"\n\rFile for output <default.plt> ")
                start = k.mark
                k.type(typed + b"\r")
                host.reply()
                k.expect(b"\n\rPlotting to <default.plt>\n\r", since=start)
                host.ask((2,))
        expected = sorted([os.fsdecode(n) for n in names] + ["default.plt"])
        self.assertEqual(sorted(os.listdir(self.cwd)), expected)
        self.assertFalse(os.path.exists(self.ws.path("escape")))

    def test_command_line_name_is_taken_as_it_stands(self):
        for name in [b"$(touch w)", b"*"]:
            with self.subTest(name=name):
                self.stop_drivers()
                for entry in os.listdir(self.cwd):
                    os.remove(os.path.join(self.cwd, entry))
                k = self.install(b"-F" + name)
                host = self.ws.connect()
                host.send((1,))
                k.expect(b"\n\rFile for output <" + name + b"> ")
                k.type(b"\r")
                host.reply()
                k.expect(b"\n\rPlotting to <" + name + b">\n\r")
                for req in [(3, 10, 10), (4, 500, 500), (2,)]:
                    host.ask(req)
                self.assertEqual(os.listdir(self.cwd), [os.fsdecode(name)])


class SpoolSecurityTest(harness.DriverCase):
    def test_spool_file_is_private_and_a_planted_link_is_not_followed(self):
        plotter = self.ws.plotter("--answer", "-200,-200,47000,35000\\r", "--baud", "0")
        k = self.install(model=b"6")
        host = self.ws.connect()
        spool = os.path.join(self.cwd, "$$lgplot.plt")

        begin_longplot(k, host, b"100")
        st = os.lstat(spool)
        self.assertTrue(stat.S_ISREG(st.st_mode))
        self.assertEqual(stat.S_IMODE(st.st_mode), 0o600)
        for req in [(3, 10, 10), (4, 500, 500), (2,)]:
            host.ask(req)
        self.assertFalse(os.path.lexists(spool))
        plotter.wait_for(b"PA500,500;")
        self.assertIn(b"PA500,500;", plotter.received())

        victim = self.ws.path("victim")
        with open(victim, "wb") as f:
            f.write(b"keep")
        os.symlink(victim, spool)
        start = begin_longplot(k, host, b"100")
        k.expect(b"\n\rCan't open temporary file: $$lgplot.plt\n\rAbort the Plot (Ctrl-c) and try "
                 b"again.\n\r", since=start)
        for req in [(3, 10, 10), (4, 500, 500), (9,)]:
            host.ask(req)
        with open(victim, "rb") as f:
            self.assertEqual(f.read(), b"keep")
        self.assertTrue(os.path.islink(spool))
        self.assertIsNone(k.poll())


if __name__ == "__main__":
    unittest.main()
