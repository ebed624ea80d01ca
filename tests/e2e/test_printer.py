# SPDX-License-Identifier: MIT
"""kora-printer end to end: the real server on a free port of localhost with its state in the
test's folder, kora-plotter emulators as its plotters, jobs sent with ipptool (and with lp
through a cupsd of the test's own), compared with what the resident driver sends for the same
file through kora-host."""

import math
import os
import re
import unittest

import harness
import hp2xx
from harness import WAIT, wait_until


def star(points=120, radius=3000):
    """An HP-GL drawing of `points` chords: long enough to be caught in the middle of its plot."""
    cmds = ["IN;SP1;"]
    for i in range(points):
        a, b = 2 * math.pi * i / points, 2 * math.pi * (i * 7 % points) / points
        cmds.append("PU%d,%d;PD%d,%d;" % (4000 + radius * math.cos(a), 4000 + radius * math.sin(a),
                                          4000 + radius * math.cos(b), 4000 + radius * math.sin(b)))
    cmds.append("SP0;")
    return "".join(cmds)


def asked_once(record):
    """`record` with each run of hard clip queries as one: a plotter slow to answer (a loaded
    machine) is asked again, and how often is timing, not the plot."""
    return re.sub(rb"(?:OH;)+", b"OH;", record)


def pdf(content, size=(595.275590551181, 841.889763779528)):
    """A one-page PDF drawing `content` (its page stream) on a page of `size` points: A4 by
    default, exactly as CUPS has it, so that CUPS's pdftopdf leaves the page where it is."""
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %r %r] /Contents 4 0 R >>" % size,
               b"<< /Length %d >>\nstream\n%s\nendstream" % (len(content), content)]
    out, offsets = bytearray(b"%PDF-1.4\n"), []
    for i, o in enumerate(objects):
        offsets.append(len(out))
        out += b"%d 0 obj\n%s\nendobj\n" % (i + 1, o)
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return bytes(out)


class PrinterCase(harness.KoraTestCase):
    def setUp(self):
        super().setUp()
        harness.need(harness.KORA_PRINTER, "ipptool", "pstoedit", "hp2xx")
        self.server = harness.PrinterApp(self.ws.path("printer"))
        self.addCleanup(self.server.kill)
        self.user = self.server.user
        self.server.own(self.ws.dir)

    def plotter(self, link_name, *options, name=None):
        return self.ws.plotter(*options, link=self.ws.path(link_name), name=name or link_name, user=self.user)

    def drawing(self, name, text):
        path = self.ws.path(name)
        with open(path, "w") as f:
            f.write(text)
        self.server.own(path)
        return path

    def drawn(self, *records):
        """The segments hp2xx draws from `records`, one plot file each."""
        found = []
        for i, data in enumerate(records):
            path = self.ws.path("drawn%d.plt" % i)
            with open(path, "wb") as f:
                f.write(data)
            found += hp2xx.segments(path)
        return found

    def assert_resumed_whole(self, expected, before, after):
        """A plot broken by its plotter going away and resumed on the one that came back: the
        two records together draw what `expected` (an unbroken plot) draws."""
        self.assertTrue(expected.startswith(before))
        # The plotter that came back is set up again, then the plot goes on from its last point.
        self.assertTrue(after.startswith(b"\x1b.I81;;17:\x1b.N;19:IN;SC;VS;SP1;PU"), after[:60])
        self.assertTrue(after.endswith(b";PU0,0SP0;"), after[-40:])
        # The line broke inside an instruction: what a plotter would draw of `before` ends
        # with the last motion known to be whole (the next one's letters came in).
        whole, got = self.drawn(expected), self.drawn(before[:before.rfind(b"P")], after)
        self.assertEqual([s for s in got if s not in whole], [], "every stroke where the plot has it")
        self.assertLessEqual(len([s for s in whole if s not in got]), 4, "at most what was in flight is lost")

    def resident_record(self, model, path):
        """What the resident driver sends for `path` played by kora-host --hpgl."""
        link = self.ws.path("resident")
        p = self.ws.plotter(link=link, name="resident")
        k = self.ws.install(model=model, env={"KORA_COM1": link})
        played = self.ws.host("", "--hpgl", path, "--quiet")
        self.assertEqual(played.returncode, 0, played.stderr)
        self.ws.unload(k)
        return p.all_received()


class PrintingTest(PrinterCase):
    def test_two_plotters_print_at_once_as_the_resident_driver_sends(self):
        path = self.drawing("star.hpgl", star(60))
        expected = {1: self.resident_record(1, path), 9: self.resident_record(9, path)}
        self.assertIn(b"PE7<", expected[9])  # the DXL's encoded polylines: a second kind of output

        self.server.start()
        plotters = {1: self.plotter("com-a"), 9: self.plotter("com-b", "--clip", "-17000,-11000,17000,11000")}
        self.server.add("a", "hp-7475", plotters[1].link)
        self.server.add("b", "hp-draftpro-dxl", plotters[9].link)
        jobs = {1: ("a", self.server.print_file("a", path)), 9: ("b", self.server.print_file("b", path))}
        for model, (name, job) in jobs.items():
            done = self.server.wait_job(name, job)
            self.assertEqual(done["job-state"], "completed", done)
            self.assertEqual(done["job-impressions-completed"], "1")
        # The recordings of the resident plotter used its default clip answer: compare the
        # DXL's with one made under the same answer.
        self.assertEqual(plotters[1].all_received(), expected[1])
        dxl, resident = asked_once(plotters[9].all_received()), asked_once(expected[9])
        self.assertEqual(len(dxl), len(resident))
        self.assertEqual(dxl.split(b"OH;")[0], resident.split(b"OH;")[0])
        listed = self.server.run("jobs", "-d", "a").stdout
        self.assertEqual(os.listdir(os.path.join(self.server.env["XDG_CONFIG_HOME"], "kora-printer.d", "plotter-1")), [])
        self.assertNotIn("processing", listed)

    def test_a_bad_job_is_aborted_and_the_next_one_prints(self):
        self.server.start("-o", "max-job-size=4k")
        p = self.plotter("com-a")
        self.server.add("a", "hp-7475", p.link)
        binary = self.ws.path("a.out")
        with open(binary, "wb") as f:
            f.write(b"\x7fELF\x02\x01\x01" + bytes(range(256)))
        self.server.own(binary)
        big = self.drawing("big.hpgl", "IN;" + "PU0,0;" * 2000)
        good = self.drawing("square.hpgl", "IN;SP1;PU0,0;PD1000,0,1000,1000,0,1000,0,0;SP0;")
        bad_job = self.server.print_file("a", binary)
        big_job = self.server.print_file("a", big)
        good_job = self.server.print_file("a", good)
        bad = self.server.wait_job("a", bad_job)
        self.assertEqual(bad["job-state"], "aborted")
        self.assertIn("Not a drawing: the job's file is binary data", bad["job-state-message"])
        self.assertIn("more than the 4096", self.server.wait_job("a", big_job)["job-state-message"])
        self.assertEqual(self.server.wait_job("a", good_job)["job-state"], "completed")
        self.assertIn(b"PD1000,0PA1000,1000PA0,1000PA0,0;", p.all_received())
        # Printed or not, no job's file stays in the spool folder.
        spool = os.path.join(self.server.env["XDG_CONFIG_HOME"], "kora-printer.d")
        self.assertEqual([f for f in os.listdir(spool) if f.endswith(".prn")], [])
        self.assertEqual(os.stat(spool).st_mode & 0o777, 0o700)

    def test_postscript_line_art_is_plotted_and_raster_is_said_to_be_left_out(self):
        self.server.start()
        p = self.plotter("com-a")
        self.server.add("a", "hp-7475", p.link)
        ps = self.drawing("a.ps", "%!PS\nnewpath 72 72 moveto 144 72 lineto stroke\n"
                                  "gsave 100 100 translate 50 50 scale 2 2 8 [2 0 0 2 0 0] {<ff00ff00>} image "
                                  "grestore\nshowpage\n")
        job = self.server.wait_job("a", self.server.print_file("a", ps))
        self.assertEqual(job["job-state"], "completed", job)
        self.assertIn("Raster images in the document were not drawn.", job["job-state-message"])
        self.assertIn(b"PA1016,1016PD2032,1016;", p.all_received())


SVG = """<svg xmlns="http://www.w3.org/2000/svg" width="100mm" height="50mm" viewBox="0 0 100 50">
<path d="M10 10 L90 10 L90 40" stroke="red" fill="none"/>
<circle cx="50" cy="25" r="10" stroke="#0000ff" fill="none"/>
</svg>
"""


class SvgTest(PrinterCase):
    def test_svg_jobs_are_placed_on_the_jobs_media_as_kora_host_places_them(self):
        path = self.drawing("shapes.svg", SVG)
        self.server.start()
        # What kora-host sends for the file on the same paper: the job's media, fitted or not.
        cases = [
            ("as it is", "", []),
            ("fitted", "ATTR keyword print-scaling fit", ["--fit"]),
            # 4: landscape, a quarter turn counterclockwise.
            ("turned within wider margins", "ATTR keyword print-scaling fit\nATTR enum orientation-requested 4\n"
             "ATTR integer kora-margin 25", ["--fit", "--rotate", "90", "--margin", "25"]),
        ]
        for i, (name, attrs, host_options) in enumerate(cases):
            with self.subTest(name):
                link = self.ws.path("resident%d" % i)
                resident = self.ws.plotter(link=link, name="resident%d" % i)
                k = self.ws.install(model=1, env={"KORA_COM1": link})
                played = self.ws.host("", "--model", "1", "--paper", "A4", *host_options, path, "--quiet")
                self.assertEqual(played.returncode, 0, played.stderr)
                self.ws.unload(k)
                expected = resident.all_received()

                p = self.plotter("com-%d" % i)
                self.server.add("p%d" % i, "hp-7475", p.link)
                job = self.server.print_file("p%d" % i, path, "image/svg+xml",
                                             "ATTR keyword media iso_a4_210x297mm\n" + attrs)
                done = self.server.wait_job("p%d" % i, job)
                self.assertEqual(done["job-state"], "completed", done)
                self.assertEqual(p.all_received(), expected)
                self.assertIn(b"SP2;", expected)  # red and blue went to pens of their own

    def test_an_svg_that_does_not_fit_its_sheet_is_aborted_saying_so(self):
        self.server.start()
        p = self.plotter("com-a")
        self.server.add("a", "hp-7475", p.link)
        big = self.drawing("big.svg", SVG.replace('width="100mm" height="50mm"', 'width="1000mm" height="500mm"'))
        done = self.server.wait_job("a", self.server.print_file("a", big, job_attrs="ATTR keyword media iso_a4_210x297mm"))
        self.assertEqual(done["job-state"], "aborted", done)
        self.assertIn("does not fit A4 landscape within 10.0 mm margins (277.0 x 190.0 mm): print-scaling fit makes it "
                      "smaller.", done["job-state-message"])


class PenMapTest(PrinterCase):
    def test_the_printers_pen_map_outlives_a_restart_and_puts_svg_colours_on_its_pens(self):
        path = self.drawing("shapes.svg", SVG)
        link = self.ws.path("resident")
        resident = self.ws.plotter(link=link, name="resident")
        k = self.ws.install(model=1, env={"KORA_COM1": link})
        played = self.ws.host("", "--model", "1", "--paper", "A4", "--pen", "red=4", "--pen", "rgb(0, 0, 255)=6",
                              path, "--quiet")
        self.assertEqual(played.returncode, 0, played.stderr)
        self.ws.unload(k)
        expected = resident.all_received()
        self.assertIn(b"SP4;", expected)
        self.assertIn(b"SP6;", expected)

        self.server.start()
        p = self.plotter("com-a")
        self.server.add("a", "hp-7475", p.link)
        # Values with spaces are quoted, as for any option of CUPS's.
        self.server.run("modify", "-d", "a", "-o", "kora-pen-map='red=4 rgb(0, 0, 255)=6'")
        self.assertEqual(self.server.stop(), 0)
        self.server.start()
        self.assertEqual(self.server.printer("a")["kora-pen-map-default"], ["red=4 rgb(0, 0, 255)=6"])
        done = self.server.wait_job("a", self.server.print_file("a", path, "image/svg+xml",
                                                                "ATTR keyword media iso_a4_210x297mm"))
        self.assertEqual(done["job-state"], "completed", done)
        self.assertEqual(p.all_received(), expected)

    def test_a_pen_map_the_plotter_cannot_follow_aborts_svg_jobs_saying_why(self):
        self.server.start()
        p = self.plotter("com-a")
        self.server.add("a", "hp-7475", p.link)
        cases = [
            ("red=7", "'red=7': the 7475 has pens 1 to 6."),
            ("red=2,nocolour=3", "'nocolour=3': 'nocolour' is not a colour."),
            ("'red=2 #00f'", "'#00f' takes COLOR=N, a colour or a layer's label and a pen number."),
        ]
        svg = self.drawing("shapes.svg", SVG)
        for bad, why in cases:
            with self.subTest(bad):
                self.server.run("modify", "-d", "a", "-o", "kora-pen-map=" + bad)
                done = self.server.wait_job("a", self.server.print_file("a", svg, "image/svg+xml",
                                                                        "ATTR keyword media iso_a4_210x297mm"))
                self.assertEqual(done["job-state"], "aborted", done)
                self.assertEqual(done["job-state-message"], "kora-pen-map is not taken: " + why)
        # PDF's colours follow the map too.
        lines = self.ws.path("lines.pdf")
        with open(lines, "wb") as f:
            f.write(pdf(b"1 w 72 72 m 300 72 l S"))
        self.server.own(lines)
        done = self.server.wait_job("a", self.server.print_file("a", lines, "application/pdf"))
        self.assertEqual(done["job-state"], "aborted", done)
        self.assertEqual(done["job-state-message"], "kora-pen-map is not taken: " + cases[-1][1])
        # HP-GL names its pens itself: the map is not asked.
        done = self.server.wait_job("a", self.server.print_file("a", self.drawing("s.hpgl", "IN;SP1;PU0,0;PD100,0;")))
        self.assertEqual(done["job-state"], "completed", done)
        # A job's own map is taken before the printer's.
        done = self.server.wait_job("a", self.server.print_file("a", svg, "image/svg+xml",
                                                                "ATTR keyword media iso_a4_210x297mm\n"
                                                                "ATTR text kora-pen-map \"red=5 blue=3\""))
        self.assertEqual(done["job-state"], "completed", done)
        record = p.all_received()
        self.assertEqual(record.count(b"IN;"), 2, record)  # the HP-GL job and this one: nothing of the aborted
        self.assertIn(b"SP5;", record)


class PromptTest(PrinterCase):
    def test_a_plotter_gone_mid_job_is_offline_until_retry_and_the_drawing_is_whole(self):
        path = self.drawing("star.hpgl", star(150))
        expected = self.resident_record(1, path)

        self.server.start()
        link = self.ws.path("com-a")
        first = self.plotter("com-a")
        self.server.add("a", "hp-7475", link)
        job = self.server.print_file("a", path)
        first.wait_recorded(1500)
        self.assertEqual(self.server.run("retry", "-d", "a", check=False).returncode, 1,
                         "nothing waits for a retry yet")
        first.kill()  # switched off: what was on its way to it is lost
        seen = {}

        def offline():
            seen.update(self.server.job("a", job))
            return "offline" in self.server.printer("a").get("printer-state-reasons", [""])[0]
        wait_until(offline, lambda: f"the printer to be offline; job {seen}")
        self.assertIn("Communications error.", self.server.job("a", job)["job-state-message"])
        self.assertEqual(self.server.job("a", job)["job-state"], "processing")

        second = self.plotter("com-a", name="second")
        self.server.run("retry", "-d", "a")
        done = self.server.wait_job("a", job)
        self.assertEqual(done["job-state"], "completed", done)
        self.assertNotIn("offline", self.server.printer("a")["printer-state-reasons"][0])
        self.assert_resumed_whole(expected, first.received(), second.all_received())

    def test_cancel_mid_job_lifts_the_pen_at_the_next_request(self):
        path = self.drawing("star.hpgl", star(150))
        self.server.start()
        p = self.plotter("com-a")
        self.server.add("a", "hp-7475", p.link)
        job = self.server.print_file("a", path)
        p.wait_recorded(1000)
        self.server.run("cancel", "-d", "a", "-j", str(job))
        self.assertEqual(self.server.wait_job("a", job)["job-state"], "canceled")
        got = p.all_received()
        self.assertTrue(got.endswith(b";PU0,0SP0;"), got[-40:])
        self.assertLess(len(got), len(star(150)))

    def test_the_printer_retries_on_its_own(self):
        self.server.start()
        link = self.ws.path("com-a")
        self.server.add("a", "hp-7475", link)
        self.server.run("modify", "-d", "a", "-o", "kora-retry-every=1")
        job = self.server.print_file("a", self.drawing("s.hpgl", "IN;SP1;PU0,0;PD100,0;"))
        # A device that cannot be opened is a dead line: the prompt, retried every second.
        wait_until(lambda: "Communications error." in self.server.job("a", job).get("job-state-message", ""),
                   "the prompt")
        self.assertIn("No such file or directory", self.server.job("a", job)["job-state-message"])
        p = self.plotter("com-a")
        done = self.server.wait_job("a", job)
        self.assertEqual(done["job-state"], "completed", done)
        self.assertIn(b"PD100,0;", p.all_received())


class CupsTest(PrinterCase):
    def test_lp_through_a_cups_queue_plots_what_the_printer_plots_of_the_file_itself(self):
        harness.need(harness.CUPSD, "/usr/sbin/lpadmin", "lp", "lpstat", "/usr/lib/cups/filter/pdftopdf")
        hpgl = self.drawing("star.hpgl", star(40))
        lines = self.ws.path("lines.pdf")
        with open(lines, "wb") as f:
            f.write(pdf(b"1 w 72 72 m 300 72 l 300 400 l S 100 500 m 500 700 l S"))
        self.server.own(lines)
        expected = self.resident_record(1, hpgl)

        self.server.start()
        via_cups, direct = self.plotter("com-a"), self.plotter("com-b")
        self.server.add("plotter", "hp-7475", via_cups.link)
        self.server.add("direct", "hp-7475", direct.link)
        done = self.server.wait_job("direct", self.server.print_file("direct", lines, "application/pdf"))
        self.assertEqual(done["job-state"], "completed", done)
        cups = harness.Cupsd(self.ws.path("cups"), user=self.user)
        self.addCleanup(cups.stop)
        cups.start()
        # The queue as the README sets it up: CUPS asks the printer what it takes.
        cups.run("lpadmin", "-p", "plotter", "-E", "-v", self.server.uri("plotter"), "-m", "everywhere")
        cups.print_file("plotter", hpgl, "-o", "raw")
        cups.print_file("plotter", lines)
        self.assertEqual(via_cups.all_received(), expected + direct.all_received())
        jobs = self.server.run("jobs", "-d", "plotter").stdout
        self.assertNotIn("processing", jobs)


class RollTest(PrinterCase):
    def test_a_roll_job_longer_than_a_sheet_is_plotted_as_a_longplot_of_its_length(self):
        # Squares along 100 inches (101 400 units), every coordinate even: the LongPlot of 100
        # inches takes host units of 2 plotter units, so halving them is exact.
        squares = [(1000 + 5000 * i, 2000 + 3000 * (i % 4)) for i in range(21)]

        def hpgl(scale, wrap):
            def word(v):  # a host unit past 32767 is the signed value of its 16-bit word
                v //= scale
                return v - 65536 if wrap and v > 32767 else v
            out = ["IN;SP1;"]
            for x, y in squares:
                corners = [(x, y), (x + 400, y), (x + 400, y + 400), (x, y + 400), (x, y)]
                out.append("PU%d,%d;PD%s;" % (word(x), word(y), ",".join("%d,%d" % (word(a), word(b))
                                                                      for a, b in corners[1:])))
            return "".join(out + ["SP0;"])
        drawing = self.drawing("long.hpgl", hpgl(1, False))
        in_host_units = self.drawing("host-units.hpgl", hpgl(2, True))

        # What the resident driver sends when its user answers L and 100 for the same requests.
        link = self.ws.path("resident")
        resident = self.ws.plotter(link=link, name="resident")
        k = self.ws.install(model=6, env={"KORA_COM1": link})
        host = self.ws.host_process("--hpgl", in_host_units, "--quiet")
        k.expect(b"Standard sheet(S)? <S> ")
        k.type(b"L\r")
        k.expect(b"X-Axis length for Plot? ")
        k.type(b"100\r")
        self.assertEqual(host.wait(WAIT), 0, host.stderr.read())
        self.ws.unload(k)
        expected = resident.all_received()
        self.assertIn(b"SC0,50800,", expected)  # 100 inches of 2-unit steps
        self.assertEqual(expected.count(b"FR;"), 2, "three frames of the roll-fed plotter's width")

        self.server.start()
        roll = self.plotter("com-a")
        self.server.add("roll", "hp-draftmaster-2", roll.link)
        job = self.server.print_file("roll", drawing, job_attrs="ATTR keyword media roll_max_36x600in")
        done = self.server.wait_job("roll", job, timeout=WAIT * 3)
        self.assertEqual(done["job-state"], "completed", done)
        self.assertEqual(asked_once(roll.all_received()), asked_once(expected))


class SettingsTest(PrinterCase):
    def test_printers_and_settings_outlive_a_restart(self):
        self.server.start()
        self.server.add("a", "hp-7475", self.ws.path("com-a"))
        self.server.add("b", "hp-draftmaster-2", "tcp:127.0.0.1:9")
        self.server.run("modify", "-d", "b", "-o", "kora-retry-every=30")
        self.assertEqual(self.server.stop(), 0)
        self.server.start()
        self.assertEqual(sorted(self.server.run("printers").stdout.split()), ["a", "b"])
        attrs = self.server.printer("b")
        self.assertEqual(attrs["kora-retry-every-default"], ["30"])
        self.assertIn("application/vnd.hp-HPGL", attrs["document-format-supported"][0])
        # A device URI that is not kora's is refused at once.
        bad = self.server.run("add", "-d", "c", "-m", "hp-7475", "-v", "kora:tcp:host:99999", check=False)
        self.assertNotEqual(bad.returncode, 0)


if __name__ == "__main__":
    unittest.main()
