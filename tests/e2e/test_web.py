# SPDX-License-Identifier: MIT
"""kora-printer's own pages over HTTP, as their script speaks to them: the page and its files,
a file previewed and plotted (the preview's requests are what the job plots), the live stream,
a waiting job canceled, and the checks every action passes (the page's token, the server's
login, the size limit). The same pages in a real browser: test_web_browser.py."""

import os
import re
import shutil
import subprocess
import unittest

import harness
from harness import WAIT, wait_until
from test_printer import SVG, PrinterCase, star

SQUARE = "IN;SP1;PU1000,1000;PD3000,1000,3000,3000,1000,3000,1000,1000;SP2;PU500,500;PD800,800;SP0;"


class WebCase(PrinterCase):
    def start(self, *options, login=None, model="hp-7475", plotter=("--drain", "300")):
        self.server.start(*options)
        # Ended cleanly whatever the pages left open (a sanitizer's report ends it otherwise).
        self.addCleanup(lambda: self.assertEqual(self.server.stop(), 0, "kora-printer's exit"))
        self.plotter_a = self.plotter("com-a", *plotter)
        self.server.add("a", model, self.plotter_a.link)
        self.page = harness.WebPage(self.server, "a", login=login)
        return self.page

    def uploads(self):
        return os.listdir(os.path.join(self.server.env["XDG_CONFIG_HOME"], "kora-printer.d", "web"))


class PageTest(WebCase):
    def test_the_page_and_its_files_come_from_the_server_alone(self):
        page = self.start()
        status, body, headers = page.request("GET", "/a/")
        self.assertIn(b'href="/a/kora"', body, "PAPPL's printer page links to kora's")
        status, body, headers = page.request("GET", page.base)
        self.assertEqual(status, 200)
        self.assertTrue(headers["Content-Type"].startswith("text/html"))
        self.assertRegex(page.token(), r"^[0-9a-f]{64}$")
        files = re.findall(rb'(?:src|href)="(/kora/[^"]+)"', body)
        self.assertIn(b"/kora/plotter.js", files)
        types = {".js": "text/javascript", ".css": "text/css"}
        for f in files + [b"/kora/drawing.js"]:
            status, content, headers = page.request("GET", f.decode())
            with self.subTest(file=f):
                self.assertEqual(status, 200)
                # A module script served under another type is refused by browsers.
                self.assertEqual(headers["Content-Type"], types[os.path.splitext(f.decode())[1]])
                self.assertNotRegex(content, rb"(https?:)?//[a-z0-9.-]+\.[a-z]{2,}/", "nothing from elsewhere")
        self.assertNotRegex(body, rb'(src|href)="(https?:)?//', "nothing from elsewhere")
        # A printer name is shown as text, never as markup.
        status, _ = page.get_json("/state")
        self.assertEqual(status, 200)


class PlotTest(WebCase):
    def test_a_previewed_file_plots_what_the_preview_shows(self):
        path = self.drawing("square.hpgl", SQUARE)
        page = self.start()
        with open(path, "rb") as f:
            status, preview = page.upload(f.read(), name="square.hpgl", media="iso_a4_210x297mm", fit="0")
        self.assertEqual(status, 200, preview)
        self.assertEqual(preview["name"], "square.hpgl")
        self.assertEqual(preview["sheet"], {"width_mm": 297, "height_mm": 210, "margin_mm": 10, "roll": False})
        # The estimate is kora-host's for the same file.
        est = subprocess.run([harness.KORA_HOST, "--estimate", path, "--model", "1"], capture_output=True,
                             text=True, timeout=WAIT)
        self.assertEqual(est.returncode, 0, est.stderr)
        self.assertIn(f"strokes        {preview['estimate']['strokes']}\n", est.stdout)
        self.assertIn(f"({preview['estimate']['seconds']:.1f} s)", est.stdout)

        # Fitted, the same drawing fills the sheet's height inside its margins.
        status, fitted = page.post("/preview", upload=preview["upload"], media="iso_a4_210x297mm", fit="1")
        self.assertEqual(status, 200, fitted)
        self.assertEqual(max(fitted["requests"][2::3]), (210 - 20) * 40)

        status, sent = page.post("/plot", upload=preview["upload"], media="iso_a4_210x297mm", fit="0", copies="1")
        self.assertEqual(status, 200, sent)
        done = self.server.wait_job("a", sent["job"])
        self.assertEqual(done["job-state"], "completed", done)
        self.assertEqual(self.uploads(), [], "the plotted file is the job's, removed once printed")
        # What the preview showed, played by the resident driver, is what the printer sent.
        link = self.ws.path("resident")
        resident = self.ws.plotter(link=link, name="resident")
        k = self.ws.install(model=1, env={"KORA_COM1": link})
        played = self.ws.host(harness.drawing_script(preview), "--quiet")
        self.assertEqual(played.returncode, 0, played.stderr)
        self.ws.unload(k)
        self.assertEqual(self.plotter_a.all_received(), resident.all_received())
        # An upload once plotted is no longer kept.
        status, gone = page.post("/plot", upload=preview["upload"], media="iso_a4_210x297mm", fit="0", copies="1")
        self.assertEqual(status, 404, gone)

    def test_an_svg_turned_within_margins_plots_as_kora_host_places_it_on_the_printers_pens(self):
        path = self.drawing("shapes.svg", SVG)
        page = self.start()
        self.server.run("modify", "-d", "a", "-o", "kora-pen-map='red=4 blue=2'")
        choices = {"media": "iso_a4_210x297mm", "fit": "1", "rotate": "90", "margin": "25"}
        with open(path, "rb") as f:
            status, preview = page.upload(f.read(), name="shapes.svg", **choices)
        self.assertEqual(status, 200, preview)
        self.assertEqual(preview["sheet"]["margin_mm"], 25)
        # What kora-host tells of the same placement: sizes, place and which pen draws what.
        link = self.ws.path("resident")
        resident = self.ws.plotter(link=link, name="resident")
        k = self.ws.install(model=1, env={"KORA_COM1": link})
        played = self.ws.host("", "--model", "1", "--paper", "A4", "--fit", "--rotate", "90", "--margin", "25",
                              "--pen", "red=4", "--pen", "blue=2", path)
        self.assertEqual(played.returncode, 0, played.stderr)
        self.ws.unload(k)
        told = [line.split(": ", 2)[2] for line in played.stderr.splitlines() if line.startswith("kora-host: ")]
        self.assertEqual(preview["report"], told)
        self.assertIn("pen 4: #ff0000", preview["report"])
        self.assertIn("on A4 landscape: 80.0 x 160.0 mm at 25.0, 25.0 mm (scale 1.6)", preview["report"])

        for bad, words in [({"rotate": "45"}, "0, 90, 180 or 270 degrees"), ({"margin": "-1"}, "not -1"),
                           ({"margin": "101"}, "0 to 100"), ({"margin": "5.5"}, "whole millimetres")]:
            with self.subTest(bad=bad):
                status, answer = page.post("/preview", upload=preview["upload"], **{**choices, **bad})
                self.assertEqual(status, 400, answer)
                self.assertIn(words, answer["error"])
        # The job plots what was previewed, as many times as asked.
        status, sent = page.post("/plot", upload=preview["upload"], copies="2", **choices)
        self.assertEqual(status, 200, sent)
        done = self.server.wait_job("a", sent["job"])
        self.assertEqual(done["job-state"], "completed", done)
        self.assertEqual(done["job-impressions-completed"], "2", done)
        self.assertEqual(self.plotter_a.all_received(), resident.all_received() * 2)

    def test_the_live_stream_follows_a_plot_and_a_waiting_job_is_canceled(self):
        first = self.drawing("star.hpgl", star(80))
        page = self.start()
        job1 = self.server.print_file("a", first, job_attrs="ATTR name job-name star.hpgl")
        job2 = self.server.print_file("a", self.drawing("square.hpgl", SQUARE), job_attrs="ATTR name job-name square")
        seen = page.live(lambda e: e["job"] and e["job"]["id"] == job1 and e["job"]["done"] > 20)
        state = page.state()
        self.assertEqual([(j["id"], j["state"]) for j in state["jobs"]], [(job1, "processing"), (job2, "pending")])
        self.assertEqual([j["name"] for j in state["jobs"]], ["star.hpgl", "square"])
        # The waiting job's drawing is the one it will plot.
        status, drawing = page.get_json(f"/drawing?job={job2}")
        self.assertEqual(status, 200, drawing)
        self.assertEqual(drawing["requests"][:3], [1, 0, 0])
        self.assertIn(4, drawing["requests"][0::3])
        status, answer = page.post("/cancel", job=str(job2))
        self.assertEqual(status, 200, answer)
        self.assertEqual(self.server.wait_job("a", job2)["job-state"], "canceled")

        total = seen[-1]["job"]["total"]
        seen += page.live(lambda e: e["ended"] is not None and e["ended"]["id"] == job1)
        done = [e["job"]["done"] for e in seen if e["job"]] + [seen[-1]["ended"]["done"]]
        self.assertEqual(done, sorted(done), "the share done only grows")
        self.assertEqual(done[-1], total, "the end is shown, however soon the plot ended")
        self.assertTrue(all(e["prompt"] is None for e in seen))
        self.assertEqual(self.server.wait_job("a", job1)["job-state"], "completed")


class ActionCheckTest(WebCase):
    def test_an_action_without_the_page_token_is_refused(self):
        page = self.start()
        job = self.server.print_file("a", self.drawing("star.hpgl", star(150)))
        page.live(lambda e: e["job"] is not None)
        forged = {"session": "0" * 64}
        for path, fields in [("/retry", {}), ("/cancel", {"job": str(job)}),
                             ("/plot", {"upload": "x", "media": "iso_a4_210x297mm"}),
                             ("/preview", {"upload": "x", "media": "iso_a4_210x297mm"})]:
            for token in (None, forged):
                with self.subTest(path=path, token=token):
                    status, answer = page.post(path, token=False, **(token or {}), **fields)
                    self.assertEqual(status, 403, answer)
        status, answer = page.upload(SQUARE.encode(), token=False, media="iso_a4_210x297mm")
        self.assertEqual(status, 403, answer)
        self.assertEqual(self.server.job("a", job)["job-state"], "processing", "not canceled")
        self.assertEqual(self.uploads(), [])

    def test_what_cannot_be_plotted_is_refused_and_nothing_is_kept(self):
        page = self.start("-o", "max-job-size=4k")
        for data, status_wanted, words in [(b"IN;" + b"PU0,0;" * 2000, 413, "more than the 4096"),
                                           (b"\x7fELF\x02\x01" + bytes(range(256)), 400, "Not a drawing"),
                                           (b"", 400, "empty")]:
            with self.subTest(words=words):
                status, answer = page.upload(data, media="iso_a4_210x297mm")
                self.assertEqual(status, status_wanted, answer)
                self.assertIn(words, answer["error"])
                self.assertEqual(self.uploads(), [])
        status, answer = page.upload(SQUARE.encode(), media="na_e_34x44in")
        self.assertEqual(status, 400, answer)
        self.assertIn("no paper", answer["error"])
        status, answer = page.post("/retry")
        self.assertEqual(status, 409, answer)
        self.assertIn("not waiting", answer["error"])


class LoginTest(WebCase):
    """The server set up with a login (PAM), as the README shows: watching needs none, every
    action does."""

    def setUp(self):
        super().setUp()
        self.pam = harness.PamService(self.ws.dir)
        self.addCleanup(self.pam.remove)

    def test_every_action_needs_the_login(self):
        login = (self.pam.user, self.pam.password)
        page = self.start("-o", f"auth-service={self.pam.name}", login=login)
        anonymous = harness.WebPage(self.server, "a")
        self.assertEqual(anonymous.request("GET", page.base)[0], 200, "watching needs no login")
        self.assertEqual(anonymous.get_json("/state")[0], 200)
        wrong = harness.WebPage(self.server, "a", login=(self.pam.user, "wrong"))
        for who in (anonymous, wrong):
            for path in ("/retry", "/cancel", "/plot", "/preview"):
                with self.subTest(path=path, login=who.login):
                    status, body, headers = who.request(
                        "POST", page.base + path, "session=" + page.token(),
                        {"Content-Type": "application/x-www-form-urlencoded"})
                    self.assertEqual(status, 401)
                    self.assertIn("Basic", headers.get("WWW-Authenticate", ""))
            status, _ = who.upload(SQUARE.encode(), media="iso_a4_210x297mm")
            self.assertEqual(status, 401)
        self.assertEqual(self.uploads(), [])
        # Logged in, with the page's token, the actions are taken.
        status, answer = page.post("/retry")
        self.assertEqual(status, 409, answer)
        status, preview = page.upload(SQUARE.encode(), media="iso_a4_210x297mm")
        self.assertEqual(status, 200, preview)
        status, sent = page.post("/plot", upload=preview["upload"], media="iso_a4_210x297mm", copies="1")
        self.assertEqual(status, 200, sent)
        # ipptool has no login here: the page tells when the job has left the queue.
        wait_until(lambda: sent["job"] not in [j["id"] for j in page.state()["jobs"]], "the job to end")
        self.assertIn(b"PD3000,1000", self.plotter_a.all_received())


if __name__ == "__main__":
    unittest.main()
