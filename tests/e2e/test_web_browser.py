# SPDX-License-Identifier: MIT
"""kora-printer's pages in a real browser (headless Chromium through chromedriver), against
kora-printer and kora-plotter started by the test: a file previewed on its paper, plotted and
watched to its end; the plotter stopped mid-plot, its prompt on every open page, Retry from the
page and the drawing whole; Abort; the same page behind the server's login. A failing test keeps
a screenshot in the build folder and names it."""

import os
import subprocess
import unittest

import harness
from harness import WAIT, wait_until
from test_printer import star
from test_web import WebCase

SHOTS = os.path.join(os.path.dirname(harness.BIN), "e2e-screenshots")

# Pixels of a canvas drawn darker than its paper: strokes, not the sheet.
INKED = """
const c = document.getElementById(arguments[0]);
const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
let n = 0;
for (let i = 0; i < d.length; i += 4) if (d[i + 3] > 0 && d[i] + d[i + 1] + d[i + 2] < 300) n++;
return n;
"""


class BrowserCase(WebCase):
    def setUp(self):
        super().setUp()
        self.browser = harness.Browser(self.ws.path("chromium"))
        self.addCleanup(self.browser.quit)

    def run(self, result=None):
        # The test's method wrapped before unittest looks it up: a failure keeps a screenshot.
        name = self._testMethodName
        test = getattr(self, name)

        def keeping_a_screenshot():
            try:
                test()
            except unittest.SkipTest:
                raise
            except Exception as e:
                os.makedirs(SHOTS, exist_ok=True)
                shot = self.browser.keep_screenshot(os.path.join(SHOTS, f"{type(self).__name__}.{name}.png"))
                raise AssertionError(f"{e}\nscreenshot of the page: {shot}\n"
                                     f"its console: {self.browser.console()[-5:]}") from e
        setattr(self, name, keeping_a_screenshot)
        return super().run(result)

    def open(self, page, url=None):
        self.browser.driver.get(url or page.url(page.base))
        wait_until(lambda: self.browser.data("ready"), "the page to be ready")

    def visible(self, element_id):
        return self.browser.element(element_id).is_displayed()


class PlotInBrowserTest(BrowserCase):
    def test_a_file_is_previewed_on_its_paper_plotted_and_watched_to_the_end(self):
        path = self.drawing("star.hpgl", star(60))
        expected = self.resident_record(1, path)
        page = self.start()
        self.open(page)
        b = self.browser
        b.element("file").send_keys(path)
        wait_until(lambda: b.data("preview"), "the preview")
        est = subprocess.run([harness.KORA_HOST, "--estimate", path], capture_output=True, text=True, timeout=WAIT)
        self.assertIn(f"strokes        {b.element('preview-strokes').text}\n", est.stdout,
                      "the strokes kora-host reckons")
        self.assertIn("A4 (297 × 210 mm)", b.element("send-message").text)
        self.assertGreater(b.js(INKED, "preview-canvas"), 200, "strokes drawn on the paper")

        b.element("plot").click()
        wait_until(lambda: b.data("sent"), "the job to be sent")
        job = int(b.data("sent"))
        seen = []

        def ended():
            if b.data("done"):
                seen.append(int(b.data("done")))
            return b.data("ended") == str(job)
        wait_until(ended, lambda: f"the page to show the plot's end; done {seen[-5:]}")
        self.assertEqual(seen, sorted(seen), "the share done only grows")
        self.assertGreater(len(set(seen)), 3, "seen advancing")
        self.assertEqual(b.data("done"), b.data("total"))
        self.assertEqual(b.element("done-share").text, "100 %")
        self.assertEqual(self.server.wait_job("a", job)["job-state"], "completed")
        self.assertEqual(self.plotter_a.all_received(), expected)
        self.assertGreater(b.js(INKED, "live-canvas"), 200)

        # Every control is named for a screen reader, and the page fits a phone's screen.
        unnamed = b.js("return [...document.querySelectorAll('input, select, button')]"
                       ".filter(e => !(e.labels?.length || e.getAttribute('aria-label') || e.textContent.trim()))"
                       ".map(e => e.id)")
        self.assertEqual(unnamed, [])
        b.driver.set_window_size(390, 844)
        wait_until(lambda: b.js("return window.innerWidth") <= 390, "a phone's width")
        self.assertLessEqual(b.js("return document.documentElement.scrollWidth"), b.js("return window.innerWidth"),
                             "nothing wider than the screen")


class PromptInBrowserTest(BrowserCase):
    def test_the_prompt_shows_on_every_open_page_and_is_answered_there(self):
        path = self.drawing("star.hpgl", star(150))
        expected = self.resident_record(1, path)
        page = self.start(plotter=())
        first = self.plotter_a
        b = self.browser
        self.open(page)
        tabs = [b.driver.current_window_handle]
        b.driver.switch_to.new_window("tab")
        self.open(page)
        tabs.append(b.driver.current_window_handle)

        def on_every_tab(check, what):
            def all_tabs():
                for t in tabs:
                    b.driver.switch_to.window(t)
                    if not check():
                        return False
                return True
            wait_until(all_tabs, what)

        job = self.server.print_file("a", path)
        first.wait_recorded(1500)
        first.kill()  # switched off: what was on its way to it is lost
        on_every_tab(lambda: self.visible("attention") and "Communications error." in b.element("prompt-words").text,
                     "the prompt on both pages")
        second = self.plotter("com-a", name="second")
        b.driver.switch_to.window(tabs[0])
        b.element("retry").click()
        on_every_tab(lambda: not self.visible("attention"), "the prompt to clear on both pages")
        self.assertEqual(self.server.wait_job("a", job)["job-state"], "completed")
        self.assert_resumed_whole(expected, first.received(), second.all_received())

        # Abort ends the job at the prompt.
        third = self.plotter("com-a", name="third")
        job = self.server.print_file("a", path)
        third.wait_recorded(1000)
        third.kill()
        on_every_tab(lambda: self.visible("attention"), "the prompt again")
        b.element("abort").click()
        self.assertEqual(self.server.wait_job("a", job)["job-state"], "canceled")
        on_every_tab(lambda: not self.visible("attention"), "the prompt to clear after Abort")


class LoginInBrowserTest(BrowserCase):
    """Behind the server's login: headless Chromium leaves a fetch that meets a login challenge
    waiting, so the page is logged in first, as a user's browser would be once asked."""

    def setUp(self):
        super().setUp()
        self.pam = harness.PamService(self.ws.dir)
        self.addCleanup(self.pam.remove)

    def test_a_logged_in_page_plots(self):
        page = self.start("-o", f"auth-service={self.pam.name}", login=(self.pam.user, self.pam.password))
        b = self.browser
        # The page's own Log in, answered by the credentials in the address: the browser keeps
        # them for the actions' requests.
        login = page.url(page.base + "/login").replace(
            "://", "://{}:{}@".format(self.pam.user, self.pam.password.replace(" ", "%20")))
        self.open(page, login)
        self.assertTrue(self.visible("login"))
        path = self.drawing("square.hpgl", "IN;SP1;PU1000,1000;PD3000,1000,3000,3000;SP0;")
        b.element("file").send_keys(path)
        wait_until(lambda: b.data("preview"), lambda: f"the preview; {b.element('send-message').text}")
        b.element("plot").click()
        wait_until(lambda: b.data("sent"), lambda: f"the job to be sent; {b.element('send-message').text}")
        wait_until(lambda: b"PD3000,1000" in self.plotter_a.received(), "the plot")


if __name__ == "__main__":
    unittest.main()
