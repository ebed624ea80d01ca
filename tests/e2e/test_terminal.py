# SPDX-License-Identifier: MIT
"""kora on a Linux terminal: keys during a replay, the echo of control keys, escape sequences,
the command's exit status, and finding and unloading the driver with kora-host."""

import os
import signal
import termios
import unittest

import harness
from harness import INSTALLED, NOT_INITIALIZED, SELECTION, WAIT, alive, wait_until

RETRY = b"\n\rPress Return to retry or ESC to abort plot.\n\r"
COMM_PROMPT = b"\n\rCommunications error." + RETRY
CLIP = "-16000,-200,16000,17000"  # 32000 units wide: a 100-inch LongPlot takes 4 frames
ENDING = b"\n\rEnding LongPlot\n\r"


def key_settings(session):
    """The terminal's input and local modes, as the shell and the host see them."""
    attrs = termios.tcgetattr(session.master)
    return attrs[0], attrs[3]


class Keys(harness.KoraTestCase):
    def test_an_arrow_key_at_the_prompt_retries_once_and_esc_shows_as_caret(self):
        k = self.ws.install(model=1)  # COM1 is a device that is not there: a dead line
        h = self.ws.connect()
        h.send((1,))
        start = len(k.out)
        k.expect(COMM_PROMPT)
        k.type(b"\x1b[A")  # the terminal's arrow up, all at once
        k.expect(b"^@")  # retried: the port is tried again, and still missing
        k.expect(COMM_PROMPT)
        k.type(b"\x1b")
        self.assertEqual(h.reply(), (1, 0, 0, 0))
        self.assertEqual(h.ask((2,)), (2, 0, 0, 0))
        k.expect(b"^[\n\rEnd plot.\n\r")
        shown = k.out[start:]
        # Nothing of the arrow's sequence was left to be read as further keys.
        self.assertEqual(shown.count(COMM_PROMPT), 2, shown)
        self.assertNotIn(b"\x1b", shown, "no raw ESC reaches the terminal")

    def test_esc_echo_leaves_the_next_prompt_whole_and_keys_typed_at_once_are_not_echoed(self):
        k = self.ws.install(model=9)  # hard clip query, and no device at COM1
        h = self.ws.connect()
        h.send((1,))
        k.expect(COMM_PROMPT)
        k.type(b"\x1b")
        local = b"\n\rPlotter may still be in LOCAL mode." + RETRY
        k.expect(b"^[" + local)
        k.type(b"\x1b[B")  # the instant the prompt shows: the key read is already raw
        k.expect(local)
        k.type(b"\x1b")
        self.assertEqual(h.reply(), (1, 0, 0, 0))
        self.assertEqual(h.ask((2,)), (2, 0, 0, 0))
        k.expect(b"\n\rEnd plot.\n\r")
        self.assertTrue(k.out.endswith(b"^[" + local + local + b"\n\rEnd plot.\n\r"), k.out[-300:])

    def test_ctrl_c_and_esc_end_a_replay_in_frame_two(self):
        self.ws.plotter("--clip", CLIP)
        k = self.ws.install(model=6)
        h = self.ws.connect()
        for key, said in [(b"\x03", b" ^C\n\r" + ENDING), (b"\x1b", ENDING)]:
            with self.subTest(key=key):
                harness.begin_longplot(k, h, b"100")
                h.ask((3, 0, 0))
                for i in range(300):
                    h.ask((4, 100 + (i % 50) * 37, (i * 53) % 3000))
                shell_settings = key_settings(k)
                h.send((2,))
                k.expect(b"\r\nDoing Frame #2\n\r")
                at = len(k.out)
                k.type(key)
                self.assertEqual(h.reply(), (2, 0, 0, 0))
                k.expect(said)
                after = k.out[at:]
                self.assertTrue(after.endswith(said), after)
                self.assertNotIn(b"Doing Frame #3", after)
                self.assertNotIn(b"Ending the Long Axis Plot", after)
                self.assertNotIn(b"^[", after, "the terminal echoed nothing behind the driver")
                self.assertEqual(key_settings(k), shell_settings, "the terminal's settings are back")
                self.assertTrue(alive(k.driver_pid()))


class ExitStatus(harness.KoraTestCase):
    def test_each_way_out_of_installation(self):
        os.mkdir(self.ws.path("help"))
        with open(self.ws.path("help", "kora.hlp"), "wb") as f:
            f.write(b"kora takes these options.\r\n")
        not_a_folder = self.ws.path("not-a-folder")
        with open(not_a_folder, "wb") as f:
            f.write(b"keep")
        cases = [
            # name, arguments, answer to the menu, environment, status, last words
            ("installed", [], b"1\r", {}, 0, b"0x78h \n"),
            ("help shown", ["-?"], b"1\r", {}, 0, b"kora takes these options.\n\r"),
            ("no help file", ["-H"], b"1\r", {}, 1, b"\n\rDriver not initalized.\n"),
            ("Ctrl-C at the menu", [], b"\x03\r", {}, 1, b"Installation Canceled. Exiting.\n"),
            ("end of input at the menu", [], b"\x04", {}, 1, b"Installation Canceled. Exiting.\n"),
            ("option error", ["-X"], b"1\r", {}, 1, NOT_INITIALIZED + b"\n"),
            ("vector error", ["-IG0"], b"1\r", {}, 1, b"Non-number was entered as vector\n\r"),
            ("drive error", ["e"], b"1\r", {}, 1, NOT_INITIALIZED + b"\n"),
            ("unfit runtime folder", [], b"1\r", {"KORA_RUNTIME_DIR": not_a_folder}, 1,
             NOT_INITIALIZED + b"\n"),
        ]
        for name, args, answer, env, status, last in cases:
            with self.subTest(name):
                cwd = self.ws.path("help") if name == "help shown" else self.ws.dir
                k = self.ws.start_kora(*args, env=env, cwd=cwd)
                k.expect(SELECTION)
                k.type(answer)
                self.assertEqual(k.wait_exit(), status)
                k.drain()  # the command has ended: all it wrote is there
                self.assertTrue(k.out.endswith(last), k.out[-120:])
                self.assertEqual(INSTALLED in k.out, name == "installed")
                if name == "installed":
                    self.ws.unload(k)
                else:
                    self.assertEqual(k.members(), [])


class StatusAndUnload(harness.KoraTestCase):
    def test_status_names_the_resident_driver_and_unload_leaves_nothing(self):
        k = self.ws.install("-I7a", model=1)
        pid = k.driver_pid()
        r = self.ws.host("", "--status", vector=0x7A)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(f"pid {pid},", r.stdout)
        self.assertIn(self.ws.socket(0x7A), r.stdout)
        self.assertEqual(self.ws.host("", "--status").returncode, 1, "nobody at 0x78")

        # The driver still serves after being asked who it is.
        self.assertEqual(self.ws.host("req 0 1\n", "--print", vector=0x7A).stdout, "0000 0001 0000 0000\n")
        r = self.ws.host("", "--unload", vector=0x7A)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(os.listdir(self.ws.runtime), [], "socket and lock file gone")
        wait_until(lambda: not alive(pid), "the driver to end after its socket")
        # The driver, no longer the command, leaves the shell's terminal as it was.
        self.assertEqual(k.drain()[k.mark:], b"")
        self.assertEqual(self.ws.host("", "--unload", vector=0x7A).returncode, 1)
        r = self.ws.host("", "--status", vector=0x7A)
        self.assertEqual(r.returncode, 1)
        self.assertIn("no driver answers at interrupt vector 0x7A", r.stderr)

    def test_unload_of_a_driver_that_does_not_end_says_so(self):
        k = self.ws.install(model=1)
        pid = k.driver_pid()
        os.kill(pid, signal.SIGSTOP)  # stopped, it cannot act on SIGTERM
        try:
            r = self.ws.host("", "--unload", timeout=WAIT)
        finally:
            os.kill(pid, signal.SIGCONT)
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertIn(f"pid {pid}", r.stderr)
        # The SIGTERM it was sent takes effect once it runs again.
        wait_until(lambda: not alive(pid), "the driver to end once continued")
        self.assertFalse(os.path.exists(self.ws.socket()))

    def test_bad_arguments(self):
        for args in (["--status", "--unload"], ["--status", "script.txt"], ["--unload", "--hpgl", "x"],
                     ["-I"], ["--nonsense"]):
            with self.subTest(args=args):
                r = self.ws.host("", *args)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertTrue(r.stderr.startswith("kora-host: "), r.stderr)
        r = self.ws.host("", "--help")
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertIn("--unload", r.stdout)


if __name__ == "__main__":
    unittest.main()
