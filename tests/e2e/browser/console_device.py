"""A simulated device for the console's browser tests: a device root laid out
by vestrad-device-setup with the reference plug-ins, the real vd_service (with
its console on a free port) and vestrad running on it, and headless Chromium
driven through chromedriver.

Chromium and chromedriver are found on PATH, or named by VESTRAD_CHROMIUM and
VESTRAD_CHROMEDRIVER. The build tree is VESTRAD_BUILD_DIR (set by CTest).
"""
import os
import select
import shutil
import signal
import subprocess
import tempfile
import time
import urllib.error
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.support.ui import WebDriverWait

BUILD = os.environ.get("VESTRAD_BUILD_DIR") or os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "build")
BIN = os.path.join(BUILD, "bin")
# The daemon's pauses, shortened as in the other end-to-end tests.
TIME_SCALE = "0.01"


def find_program(variable, names):
    named = os.environ.get(variable)
    if named:
        return named
    for name in names:
        found = shutil.which(name)
        if found:
            return found
    raise RuntimeError("no %s on PATH; install it (scripts/install-deps --tests) or set %s"
                       % (" or ".join(names), variable))


class Device:
    """A device root with vd_service and vestrad; stop() ends both."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="vestrad-console-")
        self.env = dict(os.environ, VESTRAD_DEVICE_ROOT=self.root, VESTRAD_TIME_SCALE=TIME_SCALE)
        self.service = None
        self.daemon = None
        self.url = None
        subprocess.run([os.path.join(BIN, "vestrad-device-setup"), "--plugins",
                        os.path.join(BUILD, "lib", "plugins"), self.root],
                       env=self.env, check=True, stdout=subprocess.DEVNULL)
        # A first boot remembers internal storage as the storage root.
        self.tool("setprop", "persist.sys.vd.storage_path", "/sdcard/")

    def host(self, device_path):
        return self.root + device_path

    def tool(self, name, *args, check=True):
        return subprocess.run([os.path.join(BIN, name)] + list(args), env=self.env, check=check,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def start(self):
        """Starts vd_service --http 0, waits for its console address, then
        starts vestrad and waits until it has carried out a command."""
        with open(self.host("/vd_service.stderr"), "w") as errors:
            self.service = subprocess.Popen(
                [os.path.join(BIN, "vd_service"), "--http", "0"], env=self.env,
                stdout=subprocess.PIPE, stderr=errors, text=True)
        deadline = time.monotonic() + 20
        while self.url is None:
            left = deadline - time.monotonic()
            ready, _, _ = select.select([self.service.stdout], [], [], max(0, left))
            if not ready:
                raise RuntimeError("vd_service printed no console address: " +
                                   self.read("/vd_service.stderr"))
            line = self.service.stdout.readline()
            if not line:
                raise RuntimeError("vd_service ended: " + self.read("/vd_service.stderr"))
            if line.startswith("vd_service: console on "):
                self.url = line.split(" on ", 1)[1].strip()
        self.base = self.url.split("/?", 1)[0]
        with open(self.host("/vestrad.stderr"), "w") as errors:
            self.daemon = subprocess.Popen([os.path.join(BIN, "vestrad")], env=self.env,
                                           stdout=subprocess.DEVNULL, stderr=errors)
        ready = self.tool("vdctl", "refresh-state", "--timeout", "20", check=False)
        if ready.returncode != 0:
            raise RuntimeError("the daemon did not answer: " + ready.stderr)

    def stop_service(self):
        """Ends vd_service alone (the daemon goes on without it)."""
        self.service.send_signal(signal.SIGTERM)
        self.service.wait(10)

    def stop(self):
        for process in (self.daemon, self.service):
            if process is not None and process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        if self.service is not None:
            self.service.stdout.close()
        shutil.rmtree(self.root, ignore_errors=True)

    def read(self, device_path):
        try:
            with open(self.host(device_path), errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def token(self):
        return self.read("/data/vd_service/console_token").strip()

    def log(self, tag, message, priority="I"):
        """Appends a line to the device log as the platform's log writes it."""
        now = time.time()
        line = "%s.%03d %5d %5d %s %s: %s\n" % (
            time.strftime("%m-%d %H:%M:%S", time.localtime(now)), int(now * 1000) % 1000,
            os.getpid(), os.getpid(), priority, tag, message)
        fd = os.open(self.host("/dev/log/main"), os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
        try:
            os.write(fd, line.encode())
        finally:
            os.close(fd)

    def request(self, method, path, headers=None, body=None):
        """(status, headers, body) of a request to the console."""
        request = urllib.request.Request(self.base + path, method=method, headers=headers or {},
                                         data=body)
        try:
            with urllib.request.urlopen(request, timeout=30) as answer:
                return answer.status, answer.headers, answer.read().decode()
        except urllib.error.HTTPError as error:
            return error.code, error.headers, error.read().decode()


def browser(width=1200, height=900):
    """Headless Chromium with no network of its own, a fresh profile, and its
    console messages kept for get_log("browser")."""
    options = webdriver.ChromeOptions()
    options.binary_location = find_program("VESTRAD_CHROMIUM", ["chromium", "chromium-browser"])
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--disable-dev-shm-usage"):
        options.add_argument(flag)
    # Chromium's sandbox cannot run as root; the project's users are not root.
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    profile = tempfile.mkdtemp(prefix="vestrad-chromium-")
    options.add_argument("--user-data-dir=" + profile)
    options.add_argument("--window-size=%d,%d" % (width, height))
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    service = Service(find_program("VESTRAD_CHROMEDRIVER", ["chromedriver"]))
    driver = webdriver.Chrome(service=service, options=options)
    driver.profile_folder = profile
    return driver


def emulate(driver, width, height, mobile=True):
    """Gives the page the viewport of a device: a headless window is never
    narrower than 500 px, so the device metrics are emulated instead."""
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
        "width": width, "height": height, "deviceScaleFactor": 2 if mobile else 1,
        "mobile": mobile})


def close_browser(driver):
    driver.quit()
    shutil.rmtree(driver.profile_folder, ignore_errors=True)


def wait(driver, condition, timeout=30, message=""):
    """Waits until `condition(driver)` is true (the page updates itself)."""
    return WebDriverWait(driver, timeout, poll_frequency=0.1).until(condition, message)
