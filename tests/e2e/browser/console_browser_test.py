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

        self.driver.set_window_size(360, 800)
        overflow = self.driver.execute_script(
            "return document.documentElement.scrollWidth - window.innerWidth")
        self.assertLessEqual(overflow, 0, "the page is wider than a narrow window")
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

    def test_the_resource_chart_draws_the_plugins_samples_as_they_come(self):
        self.assertEqual(self.device.tool("vdctl", "start").returncode, 0)
        self.open()

        def points(driver):
            # In one step: the chart is drawn anew with every sample.
            return driver.execute_script(
                "const l = document.querySelector('#resource-chart polyline.memory');"
                "return l ? l.getAttribute('points').split(' ').length : 0;")

        first = wait(self.driver, points, message="no memory line drawn")
        self.assertIn("samples of the last hour", self.text("resources-note"))
        self.assertTrue(self.driver.find_elements(By.CSS_SELECTOR, "#resource-chart polyline.load"))
        # New samples arrive without a reload.
        wait(self.driver, lambda d: points(d) > first, timeout=30,
             message="the chart did not grow")
        self.assertIn("Last sample at", self.text("resource-summary"))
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
