#!/usr/bin/env python3
"""The device console in a real browser, against the real vd_service, vestrad
and reference plug-ins on a temporary device root. CTest runs each test case
as a process of its own: console_browser_test.py ConsoleTest.test_NAME
"""
import json
import os
import sys
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.support.ui import Select

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import console_device  # noqa: E402
from console_device import wait  # noqa: E402

LOGCAT_FILE = "/sdcard/Tarvik/logcat_main.log"

# Records what an element shows while the page changes it, so that a state
# that lasts only a moment is still seen.
RECORD = """
const [id, attribute] = arguments;
const node = document.getElementById(id);
window.__seen = window.__seen || {};
const seen = window.__seen[id] = [];
const note = () => {
  const value = attribute ? node.getAttribute(attribute) : node.textContent;
  if (value && seen[seen.length - 1] !== value) seen.push(value);
};
new MutationObserver(note).observe(node, {attributes: true, childList: true, subtree: true,
                                          characterData: true});
"""


class ConsoleTest(unittest.TestCase):
    def setUp(self):
        self.device = console_device.Device()
        self.addCleanup(self.device.stop)
        self.device.start()
        self.driver = console_device.browser()
        self.addCleanup(console_device.close_browser, self.driver)

    # ---- helpers ----

    def open(self):
        self.driver.get(self.device.url)
        wait(self.driver, lambda d: d.find_element(By.ID, "connection").text == "live",
             message="the event stream never opened")
        wait(self.driver, lambda d: d.find_elements(By.CSS_SELECTOR, "#module-cards .card"),
             message="no module cards")

    def text(self, element_id):
        return self.driver.find_element(By.ID, element_id).text

    def record(self, element_id, attribute=None):
        self.driver.execute_script(RECORD, element_id, attribute)

    def seen(self, element_id):
        return self.driver.execute_script("return window.__seen[arguments[0]]", element_id)

    def setting(self, module, name):
        """The control of a setting in the module's card."""
        return self.driver.find_element(
            By.XPATH, "//article[h3[starts-with(normalize-space(.), '%s')]]"
                      "//div[@data-setting='%s']/*[@data-setting='%s']" % (module, name, name))

    def message_of(self, control):
        return self.driver.find_element(By.ID, control.get_attribute("id") + "-message")

    def state(self):
        status = json.loads(self.device.tool("vdctl", "status", "--json").stdout)
        return status["state"]

    def severe_console_messages(self):
        return [e for e in self.driver.get_log("browser") if e["level"] == "SEVERE"]

    def replace_value(self, control, value):
        control.click()
        control.send_keys(Keys.CONTROL, "a")
        control.send_keys(value)

    def save(self):
        self.record("save-progress")
        self.driver.find_element(By.ID, "save").click()
        wait(self.driver, lambda d: not d.find_element(By.ID, "save").get_attribute("disabled")
             and self.seen("save-progress") and "asking" not in self.text("save-progress"),
             timeout=60, message="the save never finished")

    # ---- tests ----

    def test_page_loads_without_console_errors_and_fits_a_narrow_window(self):
        self.open()
        # The token went into a cookie: the address no longer holds it.
        self.assertNotIn("token=", self.driver.current_url)
        wait(self.driver, lambda d: self.text("run-state").startswith("stopped"))
        wait(self.driver, lambda d: d.find_elements(By.CSS_SELECTOR, "#files tbody a"),
             message="no log files listed")
        wait(self.driver, lambda d: d.find_elements(By.CSS_SELECTOR, "#history tbody tr"))
        wait(self.driver, lambda d: "vd_service" in self.text("log-lines"),
             message="the device log is not shown")
        names = [e.text.split(" version")[0].split("\n")[0] for e in
                 self.driver.find_elements(By.CSS_SELECTOR, "#module-cards .card h3")]
        self.assertIn("LogcatModule", " ".join(names))
        self.assertEqual(self.severe_console_messages(), [])

        # The window is resized while the page goes on (on a loaded machine it
        # was seen measured at its old layout): the narrow layout is awaited.
        self.driver.set_window_size(360, 800)
        wait(self.driver, lambda d: d.execute_script(
            "return document.documentElement.scrollWidth - window.innerWidth") <= 0,
             message="the page is wider than a narrow window")
        self.assertEqual(self.severe_console_messages(), [])

    def test_start_with_the_keyboard_and_stop_show_the_state_change(self):
        self.open()
        wait(self.driver, lambda d: self.text("run-state").startswith("stopped"))
        self.record("run-progress")
        self.record("start", "aria-busy")
        # Tab to the start button and press it, as a person without a mouse.
        start = self.driver.find_element(By.ID, "start")
        for _ in range(30):
            if self.driver.switch_to.active_element == start:
                break
            ActionChains(self.driver).send_keys(Keys.TAB).perform()
        self.assertEqual(self.driver.switch_to.active_element, start)
        ActionChains(self.driver).send_keys(Keys.SPACE).perform()
        wait(self.driver, lambda d: self.text("run-state").startswith("running"), timeout=60,
             message="the page never showed running")
        wait(self.driver, lambda d: "the daemon reports running" in self.text("run-progress"))
        self.assertEqual(self.seen("start"), ["true"], "the button did not show it was busy")
        self.assertTrue(any("daemon" in t for t in self.seen("run-progress")[:-1]),
                        self.seen("run-progress"))
        self.assertEqual(self.state(), 1)

        self.driver.find_element(By.ID, "stop").click()
        wait(self.driver, lambda d: self.text("run-state").startswith("stopped"), timeout=60)
        self.assertEqual(self.state(), 0)
        self.assertFalse(self.driver.find_element(By.ID, "start").get_attribute("disabled"))

    def test_a_saved_setting_reaches_the_daemon_and_the_plugin(self):
        self.assertEqual(self.device.tool("vdctl", "start").returncode, 0)
        self.open()
        control = self.setting("LogcatModule", "Main log filter")
        self.replace_value(control, "console:I *:S")
        self.save()
        self.assertIn('LogcatModule / Main log filter: "*:V" \u2192 "console:I *:S"',
                      self.text("save-progress"))
        self.assertIn("restarted", self.text("save-progress"))
        # The daemon's next document, and the file it wrote.
        document = json.loads(self.device.tool("vdctl", "config", "get", "--json").stdout)
        values = {s["name"]: s["value"] for s in document["LogcatModule"]["settings"]}
        self.assertEqual(values["Main log filter"], "console:I *:S")
        self.assertIn('"value": "console:I *:S"', self.device.read("/sdcard/Tarvik/config.json"))
        # The restarted capture takes only what the filter lets through.
        self.device.log("other", "filtered out")
        self.device.log("console", "let through")
        wait(self.driver, lambda d: "I console: let through" in self.device.read(LOGCAT_FILE),
             timeout=30, message="the plug-in did not capture the line")
        self.assertNotIn("filtered out", self.device.read(LOGCAT_FILE))
        # The page shows the daemon's value, and the history who asked.
        self.assertEqual(control.get_attribute("value"), "console:I *:S")
        wait(self.driver, lambda d: any(
            "console" in r.text and "config set" in r.text and "Main log filter" in r.text
            for r in d.find_elements(By.CSS_SELECTOR, "#history tbody tr")))

    def test_a_refused_value_shows_the_daemons_message_beside_its_setting(self):
        self.open()
        control = self.setting("LogcatModule", "Main log file count")
        self.assertEqual(control.get_attribute("min"), "1")
        self.assertEqual(control.get_attribute("max"), "20")
        self.replace_value(control, "0")
        self.save()
        message = self.message_of(control)
        self.assertEqual(message.text, 'must be a whole number from 1 to 20: "0" refused, "2" kept')
        self.assertIn('"0" refused', self.text("save-progress"))
        # The value the plug-in kept is shown again.
        wait(self.driver, lambda d: control.get_attribute("value") == "2")
        # Only that setting is marked.
        other = self.message_of(self.setting("LogcatModule", "Main log filter"))
        self.assertEqual(other.text, "")

    def test_a_bug_report_shows_its_progress_and_then_its_archive(self):
        self.open()
        self.record("bugreport-progress")
        self.driver.find_element(By.ID, "bugreport").click()
        link = wait(self.driver, lambda d: d.find_elements(By.CSS_SELECTOR, "#bugreport-result a"),
                    timeout=120, message="no archive shown")[0]
        self.assertEqual(self.driver.find_element(By.ID, "bugreport-result").get_attribute("class"),
                         "result ok")
        self.assertTrue(any("daemon looks for requests" in t for t in self.seen("bugreport-progress")),
                        self.seen("bugreport-progress"))
        path = link.text
        self.assertTrue(path.startswith("/sdcard/Tarvik/ZqBugreport-") and path.endswith(".zip"),
                        path)
        self.assertTrue(os.path.getsize(self.device.host(path)) > 0)
        # The link downloads the archive itself.
        size = self.driver.execute_async_script(
            "const done = arguments[1];"
            "fetch(arguments[0]).then(r => r.ok ? r.arrayBuffer() : null)"
            "  .then(b => done(b ? b.byteLength : -1));", link.get_attribute("href"))
        self.assertEqual(size, os.path.getsize(self.device.host(path)))
        self.assertEqual(self.severe_console_messages(), [])

    def test_the_resource_chart_draws_the_plugins_samples_on_a_time_axis_with_values_on_hover(self):
        self.assertEqual(self.device.tool("vdctl", "start").returncode, 0)
        self.open()

        def points(driver):
            return driver.execute_script(
                "const c = Chart.getChart('resource-chart');"
                "return c ? c.data.datasets[1].data.length : 0;")

        first = wait(self.driver, points, message="no memory line drawn")
        self.assertIn("samples of the last hour", self.text("resources-note"))
        # New samples arrive without a reload.
        wait(self.driver, lambda d: points(d) > first, timeout=30,
             message="the chart did not grow")
        self.assertIn("Last sample at", self.text("resource-summary"))
        # The time axis spans the chosen range and is labelled with clock times.
        axis = self.driver.execute_script(
            "const x = Chart.getChart('resource-chart').scales.x;"
            "return [x.min, x.max, x.ticks.map(t => t.label), x.ticks.map(t => t.value)];")
        self.assertAlmostEqual(axis[1] - axis[0], 3600 * 1000, delta=60 * 1000)
        self.assertTrue(axis[2] and all(len(t) == 5 and t[2] == ":" for t in axis[2]), axis[2])
        # At whole minutes of the clock.
        self.assertTrue(all(v % 60000 == 0 for v in axis[3]), axis[3])
        # Hovering over the newest samples shows their values.
        canvas = self.driver.find_element(By.ID, "resource-chart")
        ActionChains(self.driver).move_to_element_with_offset(
            canvas, canvas.size["width"] // 2 - 60, 0).perform()
        tooltip = wait(self.driver, lambda d: d.execute_script(
            "const t = Chart.getChart('resource-chart').tooltip;"
            "return t && t.opacity > 0 ? [t.title, t.body.map(b => b.lines.join(' '))] : null;"),
            message="no values on hover")
        self.assertTrue(any(line.startswith("Memory used (%): ") for line in tooltip[1]), tooltip)
        # Another range: the axis follows, and the samples are fetched anew.
        Select(self.driver.find_element(By.ID, "resource-range")).select_by_value("900000")
        wait(self.driver, lambda d: "samples of the last 15 minutes" in self.text("resources-note"))
        span = self.driver.execute_script(
            "const x = Chart.getChart('resource-chart').scales.x; return x.max - x.min;")
        self.assertAlmostEqual(span, 900 * 1000, delta=60 * 1000)
        self.assertEqual(self.severe_console_messages(), [])

    def overflowing(self):
        """Elements whose right edge is past the viewport's (inside a box that
        scrolls on its own, such as the log, nothing counts)."""
        return self.driver.execute_script("""
            const width = document.documentElement.clientWidth;
            const out = [];
            for (const node of document.querySelectorAll('body *')) {
              if (node.closest('.log') && node !== document.getElementById('log-lines')) continue;
              if (node.closest('dialog:not([open])')) continue;
              const box = node.getBoundingClientRect();
              if (box.width && box.right > width + 1)
                out.push(`${node.tagName}#${node.id}.${node.className}: ${Math.round(box.right)}`);
            }
            return out.slice(0, 10);""")

    def fill_history(self, count):
        for i in range(count):
            self.assertEqual(self.device.tool(
                "vdctl", "profile", "product-version", "13.0.13.%d" % i).returncode, 0)

    def test_the_console_fits_a_phone_its_tables_become_lists_and_its_history_is_paged(self):
        self.fill_history(25)
        self.assertEqual(self.device.tool("vdctl", "start").returncode, 0)
        console_device.emulate(self.driver, 360, 800)
        self.open()
        wait(self.driver, lambda d: d.find_elements(By.CSS_SELECTOR, "#files tbody a"))
        wait(self.driver, lambda d: len(d.find_elements(By.CSS_SELECTOR, "#history tbody tr")) == 20)
        self.assertEqual(self.driver.execute_script("return window.innerWidth"), 360)
        self.assertEqual(self.overflowing(), [])
        self.assertLessEqual(self.driver.execute_script(
            "return document.documentElement.scrollWidth"), 360)
        # A table is a list: no column heads, each value under its column's name.
        self.assertFalse(self.driver.find_element(By.CSS_SELECTOR, "#files thead").is_displayed())
        label = self.driver.execute_script(
            "return getComputedStyle(document.querySelector('#files tbody td'), '::before').content")
        self.assertEqual(label, '"File: "')
        # A long path breaks after its slashes only, never a character a line.
        link = self.driver.find_elements(By.CSS_SELECTOR, "#files tbody a")[0]
        self.assertTrue(link.find_elements(By.TAG_NAME, "wbr"))
        self.assertLess(link.size["height"], 4 * 24, link.text)
        # The history is paged: the next page holds the older entries.
        height = self.driver.find_element(By.ID, "history").size["height"]
        self.assertLess(height, 8000)
        first = self.driver.find_elements(By.CSS_SELECTOR, "#history tbody tr")[0].text
        self.driver.find_element(By.ID, "history-older").click()
        wait(self.driver, lambda d: "page 2" in self.text("history-page"))
        self.assertNotEqual(self.driver.find_elements(By.CSS_SELECTOR, "#history tbody tr")[0].text,
                            first)
        self.driver.find_element(By.ID, "history-newer").click()
        wait(self.driver, lambda d: "newest" in self.text("history-page"))
        self.assertEqual(self.overflowing(), [])
        self.assertEqual(self.severe_console_messages(), [])

    def test_at_a_desktop_width_tables_stay_tables_and_nothing_overflows(self):
        for args in (("start",), ("set", "LogcatModule", "Main log filter", "vestrad:I *:S"),
                     ("profile", "product-version", "13.0.13.1"), ("stop",)):
            self.assertEqual(self.device.tool("vdctl", *args).returncode, 0, args)
        console_device.emulate(self.driver, 1280, 900, mobile=False)
        self.open()
        self.driver.find_element(By.ID, "history-reads").click()  # vd_service's own entries too
        wait(self.driver, lambda d: d.find_elements(By.CSS_SELECTOR, "#files tbody a"))
        wait(self.driver, lambda d: "vd_service" in self.text("history"),
             message="no entry of vd_service's in the history")
        self.assertTrue(self.driver.find_element(By.CSS_SELECTOR, "#files thead").is_displayed())
        self.assertEqual(self.overflowing(), [])
        # A date takes one or two lines; a name (who, operation, outcome) one.
        for row in self.history_lines():
            self.assertIn(row["when"], (1, 2), row)
            self.assertEqual(set(row["names"]), {1}, row)
        self.assertEqual(self.severe_console_messages(), [])

    def history_lines(self):
        """For each history row, how many lines its date and each name take."""
        return self.driver.execute_script("""
            const lines = (node) => {
              const range = document.createRange();
              range.selectNodeContents(node);
              return new Set([...range.getClientRects()].map((b) => Math.round(b.top))).size;
            };
            return [...document.querySelectorAll('#history tbody tr')].map((tr) => ({
              text: tr.textContent,
              when: lines(tr.querySelector('td.when')),
              names: [...tr.querySelectorAll('.name')].map(lines)}));""")

    def test_the_history_tells_in_words_what_was_asked_and_answered_and_fits_a_phone(self):
        tool = self.device.tool
        self.assertEqual(tool("vdctl", "start").returncode, 0)
        self.assertEqual(tool("vdctl", "set", "LogcatModule", "Main log file count", "3").returncode, 0)
        # Refused by the module, and by vd_service.
        self.assertEqual(tool("vdctl", "set", "LogcatModule", "Main log file count", "0",
                              check=False).returncode, 1)
        self.assertEqual(tool("vdctl", "set", "OneTouchModule", "Log Duration (sec)", "60",
                              check=False).returncode, 2)
        report = tool("vdctl", "bugreport")
        self.assertEqual(tool("vdctl", "delete-logs", "--type", "1").returncode, 0)
        self.assertEqual(tool("vdctl", "stop").returncode, 0)
        archive = report.stdout.split("\n")[0].split(": ", 1)[1]
        console_device.emulate(self.driver, 360, 800)
        self.open()
        wait(self.driver, lambda d: len(d.find_elements(By.CSS_SELECTOR, "#history tbody tr")) >= 7)
        history = self.text("history")
        for words in ("LogcatModule / Main log file count = 3",
                      'LogcatModule / Main log file count: "2" → "3"',
                      "LogcatModule / Main log file count = 0",
                      'LogcatModule / Main log file count: must be a whole number from 1 to 20: '
                      '"0" refused, "3" kept',
                      "OneTouchModule / Log Duration (sec) = 60",
                      '"60" is not one of its choices',
                      "run state: transition → running", "run state: transition → stopped",
                      "document sent", "SUCCESS (status 0): " + archive, "host path: ",
                      "type 1 (logs)", "delete status 0", "removed "):
            self.assertIn(words, history.replace("\n", " "))
        self.assertNotIn("{", history)
        self.assertNotIn("}", history)
        # The refusal is the error and the module's problem: said once.
        self.assertEqual(history.count("must be a whole number from 1 to 20"), 1, history)
        self.assertEqual(self.overflowing(), [])
        self.assertLessEqual(self.driver.execute_script(
            "return document.documentElement.scrollWidth"), 360)
        self.assertEqual(self.severe_console_messages(), [])

    def test_the_history_words_are_those_of_vdctl(self):
        # The cases vdctl's unit test reads too (tests/support/history_words.json).
        with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support",
                               "history_words.json")) as f:
            cases = json.load(f)["cases"]
        self.open()
        # As text: WebDriver would hand over the objects with their members sorted.
        words = self.driver.execute_script(
            "return JSON.parse(arguments[0]).map((c) => Object.assign(entryWords(c.entry),"
            "  {time: when((c.entry.answer || {}).time_ms)}));", json.dumps(cases))
        for case, got in zip(cases, words):
            arrows = lambda lines: [line.replace("→", "->") for line in lines]  # noqa: E731
            answer = [line.replace("<local time>", got["time"]) for line in case["answer"]]
            self.assertEqual(got["request"], case["request"], case["name"])
            self.assertEqual(arrows(got["changes"]), case["changes"], case["name"])
            self.assertEqual(arrows(got["answer"]), answer, case["name"])

    def test_a_lost_stream_marks_everything_live_as_unknown_since_then(self):
        self.assertEqual(self.device.tool("vdctl", "start").returncode, 0)
        self.open()
        wait(self.driver, lambda d: self.text("run-state").startswith("running"))
        self.assertTrue(self.text("polling").startswith("yes"))
        self.device.stop_service()
        wait(self.driver, lambda d: self.text("run-state").startswith(
            "unknown (no news from vd_service since "), message="the state still looks live")
        for field in ("polling", "last-contact", "queue"):
            self.assertTrue(self.text(field).startswith("unknown (no news"), self.text(field))
        self.assertEqual(self.driver.find_element(By.ID, "run-state").get_attribute("data-state"),
                         "unknown")
        self.assertIn("cannot be reached since", self.text("stale-note"))
        self.assertFalse(self.driver.find_element(By.ID, "start").is_enabled())

    def test_the_backup_link_downloads_and_secure_mode_off_asks_and_tells_what_it_removed(self):
        self.assertEqual(self.device.tool("vdctl", "secure-mode", "on").returncode, 0)
        self.open()
        wait(self.driver, lambda d: self.text("secure-now") == "on")
        self.driver.find_element(By.ID, "backup").click()
        link = wait(self.driver, lambda d: d.find_elements(By.CSS_SELECTOR, "#backup-result a"),
                    timeout=120, message="no archive shown")[0]
        path = link.text.replace("\n", "")
        self.assertIn("/sdcard/Tarvik/SecureBackup_", path)
        size = self.driver.execute_async_script(
            "const done = arguments[1];"
            "fetch(arguments[0]).then(r => r.ok ? r.arrayBuffer() : null)"
            "  .then(b => done(b ? b.byteLength : -1));", link.get_attribute("href"))
        self.assertEqual(size, os.path.getsize(self.device.host(path)))
        # The archive is listed with the files too.
        wait(self.driver, lambda d: any("SecureBackup_" in a.text for a in
                                        d.find_elements(By.CSS_SELECTOR, "#files tbody a")))

        # Switching off asks first; cancelled, nothing changes.
        self.driver.find_element(By.ID, "secure-mode").click()
        dialog = self.driver.find_element(By.ID, "confirm")
        wait(self.driver, lambda d: dialog.is_displayed())
        self.assertIn("removes every secure backup (1 here", self.text("confirm-text"))
        self.driver.find_element(By.ID, "confirm-no").click()
        self.assertTrue(os.path.exists(self.device.host(path)))
        self.driver.find_element(By.ID, "secure-mode").click()
        wait(self.driver, lambda d: dialog.is_displayed())
        self.driver.find_element(By.ID, "confirm-yes").click()
        wait(self.driver, lambda d: "secure mode off" in self.text("secure-result"), timeout=60)
        self.assertIn("removed 1 file", self.text("secure-result"))
        self.assertIn(os.path.basename(path), self.text("secure-result"))
        self.assertFalse(os.path.exists(self.device.host(path)))
        history = json.loads(self.device.tool("vdctl", "history", "--json").stdout)["entries"]
        switch = [e for e in history if e["operation"] == "secure-mode"][-1]
        self.assertEqual(switch["who"], "console")
        self.assertIn(os.path.basename(path), json.dumps(switch["answer"]["removed"]))
        self.assertEqual(self.severe_console_messages(), [])

    def test_no_token_gets_401_and_a_change_without_the_header_is_refused(self):
        status, headers, body = self.device.request("GET", "/")
        self.assertEqual(status, 401)
        self.assertNotIn("<html", body)
        self.assertIn("default-src 'none'", headers["Content-Security-Policy"])
        status, _, _ = self.device.request("GET", "/api/status?token=" + "0" * 64)
        self.assertEqual(status, 401)

        # What a cross-site form can send: the cookie, but not the header.
        cookie = "vd_console_%s=%s" % (self.device.base.rsplit(":", 1)[1], self.device.token())
        status, _, body = self.device.request("POST", "/api/start", {"Cookie": cookie}, b"{}")
        self.assertEqual(status, 403, body)
        self.assertIn("X-Vd-Token", json.loads(body)["error"])
        status, _, body = self.device.request(
            "POST", "/api/start?token=" + self.device.token(),
            {"Content-Type": "application/x-www-form-urlencoded"}, b"a=b")
        self.assertEqual(status, 403, body)
        self.assertEqual(self.state(), 0)
        history = json.loads(self.device.tool("vdctl", "history", "--json").stdout)["entries"]
        self.assertEqual([e for e in history if e["operation"] == "start"], [])

        # The same request with the header is carried out.
        status, _, body = self.device.request(
            "POST", "/api/start", {"X-Vd-Token": self.device.token()}, b"{}")
        self.assertEqual(status, 200, body)
        self.assertEqual(self.state(), 1)


if __name__ == "__main__":
    unittest.main()
