"""Scene programs for end-to-end tests: test builds of the real program (tests/widgets/*_scene) that
make a scene of widgets once started and report on standard output what they drew ("rect <name> x1
y1 x2 y2 <canvas left> <canvas top> <canvas height>", screen pixels of the canvas) and what happened
to it. Importing this module imports orvella_e2e, which gives the test process its own X display."""

import os
import shutil
import subprocess

from orvella_e2e import BUILD_DIR, copy_skin, screen_pixel

CONFIG = """<?xml version="1.0" encoding="UTF-8" standalone="no" ?>
<VantorellConfiguration20>
    <Configuration0>
        <performance framerate="%d" />
    </Configuration0>
</VantorellConfiguration20>
"""


class SceneProgram:
    """The scene program `name` (built under tests/<tests_folder>) copied into folder (unless a run
    before put it there) with the skin beside it and, given a frame rate, a configuration asking for
    it: a modest frame rate leaves the pointer and the keyboard their share of a loaded machine.
    Each start keeps its standard output in a log file of its own."""

    def __init__(self, name, folder, framerate=None, tests_folder="widgets"):
        self.folder = folder
        self.program = os.path.join(folder, name)
        if not os.path.exists(self.program):
            shutil.copy2(os.path.join(BUILD_DIR, "tests", tests_folder, name), self.program)
            copy_skin(folder)
            if framerate:
                os.makedirs(os.path.join(folder, "config"), exist_ok=True)
                with open(os.path.join(folder, "config", "config.xml"), "w") as f:
                    f.write(CONFIG % framerate)
        self.process = None
        self.log = None
        self.log_path = None

    def start(self, log_name="scene.log", home=None, args=(), **env):
        """Starts the program with the arguments, HOME at home (the folder when None) and the given
        environment."""
        self.log_path = os.path.join(self.folder, log_name)
        self.log = open(self.log_path, "w")
        env = dict(os.environ, HOME=home or self.folder, XDG_RUNTIME_DIR=home or self.folder, **env)
        self.process = subprocess.Popen([self.program, *args], cwd="/", env=env, stdout=self.log,
                                        stderr=subprocess.STDOUT)

    def text(self):
        with open(self.log_path, errors="replace") as f:
            return f.read()

    def lines(self):
        return self.text().splitlines()

    def rect_fields(self, name):
        """The last reported rectangle of the name as printed: x1, y1, x2, y2, canvas left, top, height."""
        found = None
        for line in self.lines():
            parts = line.split()
            if len(parts) == 9 and parts[0] == "rect" and parts[1] == name:
                found = tuple(float(v) for v in parts[2:6]) + tuple(int(v) for v in parts[6:9])
        return found

    def rect(self, name):
        """The last reported rectangle of the name in screen pixels: left, top, right, bottom."""
        fields = self.rect_fields(name)
        if not fields:
            return None
        x1, y1, x2, y2, left, top, height = fields
        return (left + min(x1, x2), top + height - max(y1, y2), left + max(x1, x2), top + height - min(y1, y2))

    def centre(self, name):
        r = self.rect(name)
        return int((r[0] + r[2]) / 2), int((r[1] + r[3]) / 2)

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        if self.log:
            self.log.close()
        # A killed run leaves its crash marker, which would keep the next splash screen up.
        marker = os.path.join(self.folder, ".qel_running")
        if os.path.exists(marker):
            os.remove(marker)

    def cleanup(self):
        self.stop()
        shutil.rmtree(self.folder, ignore_errors=True)


def pixel(x, y):
    """The screen's colour at (x, y) as (r, g, b) 0..255."""
    return screen_pixel(x, y)
