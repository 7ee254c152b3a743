"""Helpers for end-to-end tests: run the real orvella in a temporary folder on an X display of the
test's own. Importing this module starts a private Xvfb for the test process and points DISPLAY at
it, so tests that run side by side never take each other's keyboard focus or pointer."""

import atexit
import os
import shutil
import subprocess
import tempfile
import time
import xml.etree.ElementTree as ET

BUILD_DIR = os.environ.get("ORVELLA_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
MAIN_TITLE = "Vantorell Orvella 4.2.18"
OUTPUT_TITLE = "Vantorell Output Window"


def _start_private_display():
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                              pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    with os.fdopen(read_end, "rb") as pipe:
        while not number.endswith(b"\n"):
            chunk = pipe.read(1)
            if not chunk:
                break
            number += chunk
    if not number.strip():
        server.kill()
        raise RuntimeError("Xvfb did not start")
    os.environ["DISPLAY"] = ":" + number.decode().strip()

    def stop():
        server.terminate()
        try:
            server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()

    atexit.register(stop)


_start_private_display()


def wait_for(predicate, timeout=90.0, interval=0.25):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    return predicate()


def xdotool(*args):
    result = subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=30)
    return result.stdout.rstrip("\n")


def windows_named(name):
    out = xdotool("search", "--name", name)
    return [w for w in out.split() if w]


def window_name(window):
    return xdotool("getwindowname", window)


def copy_skin(folder):
    """The skin and the mode files the build places beside the program, copied beside a program
    copy in folder."""
    for name in ("skin", "layer-wipe-track"):
        source = os.path.join(BUILD_DIR, name)
        if os.path.isdir(source):
            shutil.copytree(source, os.path.join(folder, name))


class Installation:
    """A copy of the program in an empty folder; HOME and the runtime folder point there too, so
    the single-instance lock and the user's settings belong to this test alone."""

    def __init__(self, program=None, folder=None):
        self.folder = folder or tempfile.mkdtemp(prefix="orvella-e2e-")
        self.program = os.path.join(self.folder, os.path.basename(program or "orvella"))
        shutil.copy2(program or os.path.join(BUILD_DIR, "orvella"), self.program)
        copy_skin(self.folder)
        self.env = dict(os.environ, HOME=self.folder, XDG_RUNTIME_DIR=self.folder)
        self.processes = []
        self.logs = []

    def path(self, *parts):
        return os.path.join(self.folder, *parts)

    def start(self, *args):
        log = open(self.path("orvella-%d.log" % len(self.processes)), "w")
        self.logs.append(log)
        process = subprocess.Popen([self.program, *args], cwd="/", env=self.env, stdout=log, stderr=subprocess.STDOUT)
        self.processes.append(process)
        return process

    def log_text(self, index=0):
        with open(self.path("orvella-%d.log" % index), errors="replace") as f:
            return f.read()

    def config(self, name="config.xml"):
        return ET.parse(self.path("config", name)).getroot()

    def cleanup(self):
        for process in self.processes:
            if process.poll() is None:
                process.kill()
                process.wait()
        for log in self.logs:
            log.close()
        shutil.rmtree(self.folder, ignore_errors=True)


def wait_for_main_window(timeout=120.0):
    windows = wait_for(lambda: [w for w in windows_named("Vantorell Orvella") if window_name(w).startswith(MAIN_TITLE)], timeout)
    return windows[0] if windows else None


def answer_dialog(title_part, key="Return", timeout=60.0):
    """Waits for a window whose title holds title_part and presses key in it."""
    windows = wait_for(lambda: windows_named(title_part), timeout)
    if not windows:
        return False
    press(windows[-1], key)
    return True


def press(window, key):
    """Focuses the window and types the key as the keyboard would (GTK ignores sent key events)."""
    xdotool("windowfocus", "--sync", window)
    xdotool("key", key)
