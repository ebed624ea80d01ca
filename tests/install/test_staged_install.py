# SPDX-License-Identifier: MIT
"""The build installed into a staging folder with DESTDIR and packaged, then used from what was
staged alone: its programs, its help file, its library through pkg-config and CMake, its manual
pages, and the Debian package's contents.

Run by CTest from a build folder (KORA_BUILD_DIR, KORA_VERSION and the tools' paths come from
there)."""

import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import harness  # noqa: E402

BUILD = os.environ.get("KORA_BUILD_DIR", os.path.join(harness.SOURCE, "build"))
VERSION = os.environ.get("KORA_VERSION", "")
CMAKE = os.environ.get("KORA_CMAKE", "cmake")
CPACK = os.environ.get("KORA_CPACK", "cpack")
CC = os.environ.get("KORA_CC", "cc")
PREFIX = "/opt/kora"  # not a system folder, so that nothing is found there by chance

SCRIPT = "begin\npen 1\nmove 100 100\ndraw 2100 100\ndraw 2100 1600\nup\npen 2\nmove 400 400\n" \
         "draw 1800 1300\nend\n"

stage = None  # the DESTDIR folder


def setUpModule():
    global stage
    stage = tempfile.mkdtemp(prefix="kora-stage-")
    env = dict(os.environ, DESTDIR=stage)
    p = subprocess.run([CMAKE, "--install", BUILD, "--prefix", PREFIX], env=env,
                       capture_output=True, text=True)
    if p.returncode != 0:
        shutil.rmtree(stage, ignore_errors=True)
        raise AssertionError(f"cmake --install failed:\n{p.stdout}{p.stderr}")


def tearDownModule():
    shutil.rmtree(stage, ignore_errors=True)


def staged(*parts):
    return os.path.join(stage, PREFIX.lstrip("/"), *parts)


# kora-printer is built where PAPPL is found.
PRINTER = ("kora-printer",) if os.path.exists(os.path.join(harness.BIN, "kora-printer")) else ()


def run(argv, **kw):
    return subprocess.run(argv, capture_output=True, text=True, timeout=120, **kw)


class Programs:
    """The harness runs the programs of `bin_dir` while this is in force."""

    NAMES = {"KORA": "kora", "KORA_HOST": "kora-host", "KORA_PLOTTER": "kora-plotter", "KORA_PRINTER": "kora-printer"}

    def __init__(self, bin_dir):
        self.bin_dir = bin_dir

    def __enter__(self):
        self.saved = {k: getattr(harness, k) for k in self.NAMES}
        for k, name in self.NAMES.items():
            setattr(harness, k, os.path.join(self.bin_dir, name))

    def __exit__(self, *exc):
        for k, v in self.saved.items():
            setattr(harness, k, v)


class StagedInstallTest(unittest.TestCase):
    def workspace(self):
        ws = harness.Workspace()
        self.addCleanup(ws.cleanup)
        return ws

    def plot(self, bin_dir, play):
        """A plot on model 1 through the programs of `bin_dir`: `play(ws)` plays the requests
        to the installed driver. What kora-plotter recorded and drew."""
        with Programs(bin_dir):
            ws = self.workspace()
            record, svg = ws.path("plot.plt"), ws.path("plot.svg")
            plotter = ws.plotter("--baud", "0", "--record", record, "--svg", svg)
            k = ws.install("-N", model=1)
            play(ws)
            ws.unload(k)
            self.assertEqual(plotter.stop(), 0)
            with open(record, "rb") as r, open(svg, "rb") as s:
                return r.read(), s.read()

    def test_staged_programs_plot_as_the_build_does(self):
        def play(ws):
            p = ws.host(SCRIPT)
            self.assertEqual((p.returncode, p.stderr), (0, ""))
        built = self.plot(harness.BIN, play)
        from_stage = self.plot(staged("bin"), play)
        self.assertIn(b"PD", built[0])
        self.assertEqual(from_stage, built)

    def test_staged_help_is_found_from_another_directory(self):
        with open(os.path.join(harness.SOURCE, "kora.hlp"), "rb") as f:
            text = f.read().replace(b"\r\n", b"\n")
        lines = [l for l in text.split(b"\n") if l.strip()]
        elsewhere = tempfile.mkdtemp(prefix="kora-cwd-")
        self.addCleanup(shutil.rmtree, elsewhere, ignore_errors=True)
        with Programs(staged("bin")):
            k = self.workspace().start_kora("-?", model=1, cwd=elsewhere)
            k.expect(lines[0])
            for _ in range(text.count(b"\n") // 22):  # a key after each page of 22 lines
                k.expect(b"-- More --")
                k.type(b" ")
        self.assertEqual(k.wait_exit(), 0)
        self.assertIn(lines[-1], k.out)
        self.assertNotIn(b"not in current directory", k.out)
        # The build's own kora has no data folder beside it: the current directory is all.
        with Programs(harness.BIN):
            k = self.workspace().start_kora("-?", model=1, cwd=elsewhere)
            k.expect(b"not in current directory")

    @unittest.skipUnless(PRINTER, "kora-printer is not built")
    def test_the_staged_printer_serves_its_pages_from_beside_itself(self):
        os.chmod(stage, 0o755)  # the server runs as nobody when the test runs as root
        with Programs(staged("bin")):
            ws = self.workspace()
            server = harness.PrinterApp(ws.path("printer"))
            self.addCleanup(server.kill)
            server.own(ws.dir)
            server.start()
            server.add("a", "hp-7475", ws.path("com-a"))
            page = harness.WebPage(server, "a")
            self.assertRegex(page.token(), r"^[0-9a-f]{64}$", "the page's own file, filled in")
            status, script, headers = page.request("GET", "/kora/plotter.js")
            self.assertEqual((status, headers["Content-Type"]), (200, "text/javascript"))
            with open(staged("share", "kora", "web", "plotter.js"), "rb") as f:
                self.assertEqual(script, f.read())
            self.assertEqual(server.stop(), 0)

    def test_programs_built_against_the_staged_library_play_requests(self):
        work = tempfile.mkdtemp(prefix="kora-hosts-")
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        pc_env = dict(os.environ, PKG_CONFIG_LIBDIR=staged("lib", "pkgconfig"),
                      PKG_CONFIG_SYSROOT_DIR=stage)
        flags = run(["pkg-config", "--cflags", "--libs", "kora-host"], env=pc_env)
        self.assertEqual(flags.returncode, 0, flags.stderr)
        self.assertIn(stage, flags.stdout)
        from_pc = os.path.join(work, "play_pkgconfig")
        cc = run([CC, "-o", from_pc, os.path.join(HERE, "play_requests.c"), *flags.stdout.split()])
        self.assertEqual(cc.returncode, 0, cc.stderr)

        build = os.path.join(work, "cmake")
        configure = run([CMAKE, "-S", os.path.join(HERE, "cmake_host"), "-B", build,
                         f"-DCMAKE_PREFIX_PATH={staged()}", f"-DCMAKE_C_COMPILER={CC}"])
        self.assertEqual(configure.returncode, 0, configure.stdout + configure.stderr)
        make = run([CMAKE, "--build", build])
        self.assertEqual(make.returncode, 0, make.stdout + make.stderr)
        hosts = [from_pc, os.path.join(build, "play_shared"), os.path.join(build, "play_static")]

        def play(ws):
            env = dict(ws.env, LD_LIBRARY_PATH=staged("lib"))
            for host in hosts:
                p = run([host], env=env)
                self.assertEqual((p.returncode, p.stdout, p.stderr),
                                 (0, "played 7 requests\n", ""), host)
        record, _ = self.plot(staged("bin"), play)
        self.assertEqual(record.count(b"SP2"), len(hosts), record)

    def test_versions(self):
        for program in ("kora-host", "kora-plotter"):
            p = run([staged("bin", program), "--version"])
            self.assertEqual((p.returncode, p.stdout), (0, f"{program} (kora) {VERSION}\n"))

    def test_manual_pages_render_without_warnings(self):
        for name in ("kora", "kora-host", "kora-plotter") + PRINTER:
            page = staged("share", "man", "man1", name + ".1")
            g = run(["groff", "-ww", "-man", "-z", page])
            self.assertEqual((g.returncode, g.stderr), (0, ""), page)
            m = run(["man", "--warnings", "-l", page], env=dict(os.environ, MANWIDTH="80"))
            self.assertEqual((m.returncode, m.stderr), (0, ""), page)
            self.assertIn(f"kora {VERSION}", m.stdout)

    def debian_package(self):
        """The build's Debian package (cpack -G DEB), made in a folder of its own that is removed
        after the test: its path and that folder."""
        out = tempfile.mkdtemp(prefix="kora-deb-")
        self.addCleanup(shutil.rmtree, out, ignore_errors=True)
        p = run([CPACK, "-G", "DEB", "-B", out, "--config", os.path.join(BUILD, "CPackConfig.cmake")])
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        debs = [f for f in os.listdir(out) if f.endswith(".deb")]
        self.assertEqual(len(debs), 1, os.listdir(out))
        return os.path.join(out, debs[0]), out

    def test_debian_package_holds_the_installation(self):
        deb, out = self.debian_package()
        listing = run(["dpkg-deb", "-c", deb]).stdout
        paths = {line.split()[5].split(" -> ")[0] for line in listing.splitlines()}
        lib = next((p for p in paths if p.endswith("/libkora-host.so.1")), None)
        self.assertIsNotNone(lib, listing)
        libdir = os.path.dirname(lib)
        for path in ("./usr/bin/kora", "./usr/bin/kora-host", "./usr/bin/kora-plotter",
                     f"{libdir}/libkora-host.so.{VERSION}", f"{libdir}/libkora-host.a",
                     f"{libdir}/libkora-host.so", f"{libdir}/pkgconfig/kora-host.pc",
                     f"{libdir}/cmake/kora-host/kora-host-config.cmake",
                     "./usr/include/kora/host.h", "./usr/share/kora/kora.hlp",
                     "./usr/share/man/man1/kora.1.gz", "./usr/share/man/man1/kora-host.1.gz",
                     "./usr/share/man/man1/kora-plotter.1.gz", "./usr/share/doc/kora/README.md",
                     "./usr/share/doc/kora/examples/drawing.txt", "./usr/share/doc/kora/changelog.gz"):
            self.assertIn(path, paths)
        if PRINTER:
            for path in ("./usr/bin/kora-printer", "./usr/share/man/man1/kora-printer.1.gz",
                         "./usr/lib/systemd/system/kora-printer.service", "./usr/share/kora/web/plotter.html",
                         "./usr/share/kora/web/plotter.js", "./usr/share/kora/web/drawing.js",
                         "./usr/share/kora/web/plotter.css"):
                self.assertIn(path, paths)
        tree = os.path.join(out, "tree")
        run(["dpkg-deb", "-x", deb, tree])
        for name in ("kora", "kora-host", "kora-plotter"):
            m = run(["man", "--warnings", "-l", os.path.join(tree, "usr/share/man/man1", name + ".1.gz")],
                    env=dict(os.environ, MANWIDTH="80"))
            self.assertEqual((m.returncode, m.stderr), (0, ""), name)
            self.assertIn(f"kora {VERSION}", m.stdout)
        with gzip.open(os.path.join(tree, "usr/share/doc/kora/changelog.gz"), "rt") as f:
            self.assertTrue(f.readline().startswith(f"kora ({VERSION}) "), "the changelog's top entry is this version")
        control = os.path.join(out, "control")
        run(["dpkg-deb", "-e", deb, control])
        with open(os.path.join(control, "triggers")) as f:
            self.assertEqual(f.read().split(), ["activate-noawait", "ldconfig"])
        fields = {}
        for name in ("Package", "Version", "Maintainer", "Depends", "Description"):
            fields[name] = run(["dpkg-deb", "-f", deb, name]).stdout.strip()
        self.assertEqual(fields["Package"], "kora")
        self.assertEqual(fields["Version"], VERSION)
        self.assertIn("@", fields["Maintainer"])
        self.assertIn("libc6", fields["Depends"], "worked out by dpkg-shlibdeps")
        self.assertTrue(fields["Description"])

    def test_debian_package_copyright_and_lintian(self):
        deb, out = self.debian_package()
        tree = os.path.join(out, "tree")
        run(["dpkg-deb", "-x", deb, tree])
        with open(os.path.join(tree, "usr/share/doc/kora/copyright")) as f:
            text = f.read()
        paragraphs = [dict(re.findall(r"^([A-Za-z-]+):[ \t]*(.*)$", p, re.M)) for p in text.split("\n\n")]
        self.assertTrue(paragraphs[0]["Format"].startswith("https://www.debian.org/doc/packaging-manuals/"
                                                           "copyright-format/1.0"))
        licences = {p["Files"]: p["License"] for p in paragraphs if "Files" in p}
        self.assertEqual(licences["*"], "MIT")
        # The programs that link libhersheyfont, named where the package puts them.
        linked = [f for f, licence in licences.items() if licence == "GPL-2+"]
        self.assertEqual(len(linked), 1, licences)
        for path in linked[0].split():
            self.assertTrue(os.path.isfile(os.path.join(tree, path)), path)
        self.assertEqual(sorted(os.path.basename(p) for p in linked[0].split()), ["kora-host", "kora-plotter"])
        # kora-printer also links PAPPL (Apache-2.0): GPL-3+ as a whole.
        if os.path.exists(staged("bin", "kora-printer")):
            self.assertEqual(licences["%s/kora-printer" % os.path.dirname(linked[0].split()[0])], "GPL-3+")
        stated = {p["License"] for p in paragraphs if "License" in p and "Files" not in p}
        self.assertLessEqual({"MIT", "GPL-2+"}, stated)
        self.assertEqual(len(stated), len([p for p in paragraphs if "License" in p and "Files" not in p]),
                         "each licence's text is given once")
        self.assertIn("Dr. A. V. Hershey", text)
        if shutil.which("lintian") is None:
            self.skipTest("lintian is not installed")
        lint = run(["lintian", "--fail-on", "error", deb])
        errors = [line for line in lint.stdout.splitlines() if line.startswith("E:")]
        self.assertEqual((lint.returncode, errors), (0, []), lint.stdout + lint.stderr)


if __name__ == "__main__":
    unittest.main()
