"""The framepress program itself on an X display of its own: started from elsewhere it works in
its own folder, opens the movie dialog on Ctrl+O, quits from the "File" menu by keyboard, keeps
its window settings in the user's registry and leaves orvella's configuration file as it was."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.environ.get("ORVELLA_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))

import orvella_e2e as e2e  # noqa: E402  (starts the private display)

TITLE = "Vantorell Standalone Video Encoder"
CONFIG = ('<?xml version="1.0" encoding="UTF-8" standalone="no" ?>\n'
          '<VantorellConfiguration20><Configuration0><filecache usecache="1" />'
          '<performance framerate="30" /></Configuration0></VantorellConfiguration20>\n')


class FramepressProgram(unittest.TestCase):
    def setUp(self):
        program = os.path.join(e2e.BUILD_DIR, "framepress")
        if not os.path.isfile(program):
            raise unittest.SkipTest("build the target framepress first: " + program)
        self.folder = tempfile.mkdtemp(prefix="framepress-e2e-")
        self.program = os.path.join(self.folder, "framepress")
        shutil.copy2(program, self.program)
        os.makedirs(os.path.join(self.folder, "config"))
        with open(os.path.join(self.folder, "config", "config.xml"), "w") as f:
            f.write(CONFIG)
        self.log = open(os.path.join(self.folder, "framepress.log"), "w")
        self.process = None

    def tearDown(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.log.close()
        shutil.rmtree(self.folder, ignore_errors=True)

    def log_text(self):
        self.log.flush()
        with open(self.log.name, errors="replace") as f:
            return f.read()

    def test_start_open_dialog_and_quit(self):
        env = dict(os.environ, HOME=self.folder, XDG_CONFIG_HOME=os.path.join(self.folder, "xdg"))
        self.process = subprocess.Popen([self.program], cwd="/", env=env, stdout=self.log, stderr=subprocess.STDOUT)
        windows = e2e.wait_for(lambda: e2e.windows_named(TITLE), 60)
        self.assertTrue(windows, self.log_text())
        self.assertEqual(os.readlink("/proc/%d/cwd" % self.process.pid), self.folder)

        e2e.press(windows[0], "ctrl+o")
        self.assertTrue(e2e.wait_for(lambda: e2e.windows_named("Any Video File"), 30))
        e2e.press(e2e.windows_named("Any Video File")[-1], "Escape")
        self.assertTrue(e2e.wait_for(lambda: not e2e.windows_named("Any Video File"), 30))

        # F10 opens the "File" menu (one more visible window of the program); Up wraps round to
        # its last item, "Quit".
        def visible():
            return [w for w in e2e.xdotool("search", "--onlyvisible", "--class", "framepress").split() if w]

        shown = len(visible())
        e2e.press(windows[0], "F10")
        self.assertTrue(e2e.wait_for(lambda: len(visible()) > shown, 30))
        e2e.xdotool("key", "Up", "Return")
        try:
            code = self.process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.fail("framepress did not quit:\n" + self.log_text())
        self.assertEqual(code, 0, self.log_text())

        with open(os.path.join(self.folder, "xdg", "orvella", "registry", "Software", "framepress")) as f:
            settings = dict(line.strip().split("=", 1) for line in f if "=" in line)
        self.assertEqual(settings.get("showerr"), "1")
        with open(os.path.join(self.folder, "config", "config.xml")) as f:
            self.assertEqual(f.read(), CONFIG)
        self.assertEqual(os.listdir(os.path.join(self.folder, "config")), ["config.xml"])


if __name__ == "__main__":
    unittest.main()
