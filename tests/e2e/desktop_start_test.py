"""orvella starts the same on a desktop as on a bare X server. The test starts two X servers of its
own (it takes none of the displays the pointer tests share): one with a window manager (openbox,
which frames and shows a window a moment after it was asked to), one bare. The real program starts
once on each; both reach the running frame loop (their livesigns count frames drawn) with no error
box, and their OpenGL checks give the same answer. Then one is made to crash: its report names the
functions of the stack it crashed on, and it says on the terminal where the report is; the other
closes cleanly."""

import ctypes
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest

BUILD_DIR = os.environ.get("ORVELLA_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))

CONFIG = """<?xml version="1.0" encoding="UTF-8" standalone="no" ?>
<VantorellConfiguration20>
    <Configuration0>
        <performance framerate="25" />
        <osc receive="1" sendingreply="1">
            <receiving port="{port}" address="2130706433" />
            <sendingreply address="127.0.0.1" port="{reply}" />
        </osc>
        <windows>
            <out sizeX="160" sizeY="120" posX="1600" posY="800" />
        </windows>
    </Configuration0>
</VantorellConfiguration20>
"""

ERROR_BOXES = ("OpenGL init problems", "Orvella Error")


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(predicate, timeout, interval=0.1):
    deadline = time.monotonic() + timeout
    while True:
        result = predicate()
        if result or time.monotonic() > deadline:
            return result
        time.sleep(interval)


class XServer:
    """A private Xvfb; with_manager also runs openbox on it, ready once it manages the screen."""

    def __init__(self, with_manager):
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24",
                                        "-nolisten", "tcp"], pass_fds=(write_end,),
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end, "rb") as pipe:
            number = pipe.readline().strip()
        if not number:
            self.server.kill()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number.decode()
        self.env = dict(os.environ, DISPLAY=self.display)
        self.manager = None
        if with_manager:
            self.manager = subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            managed = wait_for(lambda: "window id" in self.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK"), 30)
            if not managed:
                self.stop()
                raise RuntimeError("openbox did not take the screen")

    def run(self, *command):
        return subprocess.run(command, env=self.env, capture_output=True, text=True).stdout

    def windows_named(self, name):
        return self.run("xdotool", "search", "--name", name).split()

    def stop(self):
        for process in (self.manager, self.server):
            if process and process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()


class Program:
    """The real program in a folder of its own (with the crash reports' names helper beside it),
    sending its livesigns to a port of the test."""

    def __init__(self, server):
        self.server = server
        self.folder = tempfile.mkdtemp(prefix="orvella-desktop-")
        for name in ("orvella", "orvella-crash-names"):
            try:
                os.link(os.path.join(BUILD_DIR, name), os.path.join(self.folder, name))
            except OSError:
                shutil.copy2(os.path.join(BUILD_DIR, name), os.path.join(self.folder, name))
        for name in ("skin", "layer-wipe-track", "effects"):
            if os.path.isdir(os.path.join(BUILD_DIR, name)):
                shutil.copytree(os.path.join(BUILD_DIR, name), os.path.join(self.folder, name))
        self.replies = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.replies.bind(("127.0.0.1", 0))
        self.replies.settimeout(0.2)
        os.makedirs(os.path.join(self.folder, "config"))
        with open(os.path.join(self.folder, "config", "config.xml"), "w") as f:
            f.write(CONFIG.format(port=free_port(), reply=self.replies.getsockname()[1]))
        self.log_path = os.path.join(self.folder, "terminal.log")
        self.log = open(self.log_path, "w")
        env = dict(server.env, HOME=self.folder, XDG_RUNTIME_DIR=self.folder)
        self.process = subprocess.Popen([os.path.join(self.folder, "orvella")], cwd="/", env=env,
                                        stdout=self.log, stderr=subprocess.STDOUT)

    def log_text(self):
        with open(self.log_path, errors="replace") as f:
            return f.read()

    def frames_drawn(self):
        """The frames drawn as the next livesign counts them; None while none comes."""
        try:
            data = self.replies.recv(8192)
        except socket.timeout:
            return None
        at = data.find(b"livesign\0")
        if at < 0:
            return None
        # After "livesign" and its padding come the values: the frame clock, then the frames drawn.
        return int.from_bytes(data[at + 16:at + 20], "big", signed=True)

    def frame_loop_runs(self):
        counts = []

        def two_rising():
            count = self.frames_drawn()
            if count is not None:
                counts.append(count)
            return len(counts) >= 2 and counts[-1] > counts[0] > 0

        return wait_for(two_rising, 180, 0)

    def cleanup(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.log.close()
        self.replies.close()
        shutil.rmtree(self.folder, ignore_errors=True)


class DesktopStart(unittest.TestCase):
    def test_starts_alike_with_and_without_a_window_manager(self):
        if not shutil.which("openbox"):
            self.skipTest("openbox is not installed (scripts/install-deps.sh installs it)")
        desktop = XServer(with_manager=True)
        self.addCleanup(desktop.stop)
        bare = XServer(with_manager=False)
        self.addCleanup(bare.stop)
        programs = {"desktop": Program(desktop), "bare": Program(bare)}
        for program in programs.values():
            self.addCleanup(program.cleanup)

        checks = {}
        for name, program in programs.items():
            self.assertTrue(program.frame_loop_runs(), "%s: no frames drawn\n%s" % (name, program.log_text()[-4000:]))
            boxes = [box for box in ERROR_BOXES if program.server.windows_named(box)]
            self.assertEqual(boxes, [], "%s: an error box is open\n%s" % (name, program.log_text()[-4000:]))
            found = re.findall(r"OpenGL check on (.*)", program.log_text())
            self.assertEqual(len(found), 1, "%s:\n%s" % (name, program.log_text()[-4000:]))
            checks[name] = found[0]
        self.assertEqual(checks["desktop"], checks["bare"])
        self.assertIn("every extension needed is there", checks["bare"])

        # A crash: the report holds the stack the signal interrupted, its functions named. The
        # signal goes to the main thread (tgkill, system call 234 on x86-64), whose stack runs down
        # to main().
        crashed = programs["desktop"]
        libc = ctypes.CDLL(None, use_errno=True)
        self.assertEqual(libc.syscall(234, crashed.process.pid, crashed.process.pid, signal.SIGSEGV), 0)
        self.assertEqual(crashed.process.wait(timeout=120), -11)
        folder = os.path.join(crashed.folder, "crashreports")
        reports = [name for name in os.listdir(folder) if name.startswith("crash-")]
        self.assertEqual(len(reports), 1, reports)
        report = os.path.join(folder, reports[0])
        with open(report, errors="replace") as f:
            text = f.read()
        self.assertIn("stack of the faulting thread (function names added after the crash)", text)
        self.assertRegex(text, r"\n#\d+ 0x[0-9a-f]+ main \+ 0x[0-9a-f]+ \(\S*/orvella \+0x", text)
        self.assertNotIn("on_fatal_signal", text)
        self.assertIn("Crash report: " + report + "\n", crashed.log_text())

        closed = programs["bare"]
        closed.process.terminate()
        self.assertEqual(closed.process.wait(timeout=120), 0, closed.log_text()[-4000:])


if __name__ == "__main__":
    unittest.main()
