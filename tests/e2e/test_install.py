# SPDX-License-Identifier: MIT
"""Installation of the real driver: banner, menu, options, help pager, drive letters."""

import errno
import os
import stat
import unittest

import harness
from harness import INSTALLED, NOT_INITIALIZED, SELECTION

BANNER = (b"\n\rHPGL Viva-Veve TRX 4.0 Plotter driver.\n\rVersion: 1.10j\n\rDate: 11/08/89\n\r")
MORE = b"\n\r-- More --"


class Install(harness.KoraTestCase):
    def ended_without_driver(self, k, status=1):
        """The command ended with `status` (1: not installed) and left nothing resident."""
        self.assertEqual(k.wait_exit(), status)
        self.assertEqual(k.members(), [])
        self.assertFalse(os.path.exists(self.ws.socket()))

    def test_no_arguments_installs_at_78(self):
        k = self.ws.start_kora(model=1)
        k.expect(INSTALLED + b"0x78h ")
        self.assertEqual(k.wait_exit(), 0)
        self.assertTrue(k.out.startswith(BANNER), k.out[:200])
        self.assertIn(b"\n\n\rSupported models\n\r  1.  7475\n\r", k.out)
        self.assertIn(b"  10. DraftPro EXL\n\r  \n\rEnter selection: ", k.out)
        harness.wait_until(lambda: os.path.exists(self.ws.socket()), "the socket int78")
        r = self.ws.host("req 0 1 2 3\n", "--print")
        self.assertEqual((r.returncode, r.stdout), (0, "0000 0001 0002 0003\n"), r.stderr)
        self.ws.unload(k)
        self.assertFalse(os.path.exists(self.ws.socket()))

    def test_vector_option_answers_at_its_own_socket(self):
        k = self.ws.install("-i7a")
        self.assertIn(INSTALLED + b"0x7Ah ", k.out)
        self.assertFalse(os.path.exists(self.ws.socket(0x78)))
        r = self.ws.host("req 10 0xffff 7 0x1234\nreq 0\n", "--print", vector=0x7A)
        self.assertEqual((r.returncode, r.stdout),
                         (0, "000a ffff 0007 1234\n0000 0000 0000 0000\n"), r.stderr)
        self.assertEqual(self.ws.host("req 0\n").returncode, 1, "nobody at the default vector")
        self.ws.unload(k)
        self.assertFalse(os.path.exists(self.ws.socket(0x7A)))

    def test_help_pages_a_fifty_line_file_then_exits(self):
        work = self.ws.path("work")
        os.mkdir(work)
        with open(os.path.join(work, "kora.hlp"), "wb") as f:
            f.write(b"".join(b"help line %d\r\n" % i for i in range(1, 51)))
        k = self.ws.start_kora("-M", "-?", model=1, cwd=work)
        k.expect(b"help line 22\n\r" + MORE)
        self.assertIn(b"\nPlotter Units Set to Millimeters!\n\rhelp line 1\n\rhelp line 2\n\r", k.out)
        k.wait_blocked()  # waiting for a key: all it wrote before is on the console
        self.assertNotIn(b"help line 23", k.out, "the pager waits for a key")
        k.type(b"x")
        k.expect(b"help line 44\n\r" + MORE)
        k.type(b"y")
        self.ended_without_driver(k, status=0)
        self.assertTrue(k.out.endswith(b"help line 50\n\r"), k.out[-60:])
        self.assertEqual(k.out.count(MORE), 2)
        self.assertNotIn(INSTALLED, k.out)

    def test_missing_help_file_is_reported(self):
        k = self.ws.start_kora("-h", model=1)
        self.ended_without_driver(k)
        self.assertTrue(k.out.endswith(b"\n\rKORA.HLP' not in current directory! Exiting. "
                                       b"\n\rDriver not initalized.\n"), k.out[-80:])

    def test_drive_letter_stands_for_its_directory(self):
        drive_d = self.ws.path("d")
        os.mkdir(drive_d)
        k = self.ws.install("d", env={"KORA_DRIVE_D": drive_d})
        probe = os.lstat(os.path.join(drive_d, "$lp$.tmp"))
        self.assertTrue(stat.S_ISREG(probe.st_mode))
        self.assertEqual(probe.st_size, 0)
        self.assertEqual(stat.S_IMODE(probe.st_mode), 0o600)
        self.assertFalse(os.path.exists(self.ws.path("$lp$.tmp")))
        self.ws.unload(k)
        self.assertTrue(os.path.exists(os.path.join(drive_d, "$lp$.tmp")), "the probe stays")

    def test_drive_errors_end_installation(self):
        drive_d = self.ws.path("d")
        os.mkdir(drive_d)
        victim = self.ws.path("victim")
        with open(victim, "wb") as f:
            f.write(b"keep")
        os.symlink(victim, os.path.join(drive_d, "$lp$.tmp"))
        probe = os.path.join(drive_d, "$lp$.tmp").encode()
        cases = [
            # the message, then the reason on a line of its own
            ("e", b"\n\rIllegal disk drive specified for temporary file storage! \n\r"
                  b"E: is not mapped: set KORA_DRIVE_E"),
            ("d", b"\n\rCan't open temporary file on specified drive.\n\r"
                  + probe + b": " + os.strerror(errno.ELOOP).encode()),
        ]
        for arg, message in cases:
            with self.subTest(arg=arg):
                k = self.ws.start_kora(arg, model=1, env={"KORA_DRIVE_D": drive_d})
                self.ended_without_driver(k)
                self.assertTrue(k.out.endswith(message + NOT_INITIALIZED + b"\n"), k.out[-160:])
                self.assertNotIn(INSTALLED, k.out)
        with open(victim, "rb") as f:
            self.assertEqual(f.read(), b"keep")

    def test_end_of_console_input_cancels_the_menu(self):
        k = self.ws.start_kora("-X")
        k.expect(SELECTION)
        k.line("12")
        k.expect(SELECTION)
        k.type(b"\x04")  # the terminal's end of file: nobody is left to answer
        self.ended_without_driver(k)
        self.assertTrue(k.out.endswith(b"\n\rInstallation Canceled. Exiting.\n"), k.out[-60:])
        self.assertNotIn(b"Unrecognized", k.out)


if __name__ == "__main__":
    unittest.main()
