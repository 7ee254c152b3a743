"""Sliders and scroll bars drawn by the real main canvas follow the pointer and the wheel, save their
state and load it again: the program with a scene of a slider S, a scroll bar V showing a quarter
of its list, an extended slider E and a SAVE box (see slider_scene_main.cpp) is driven with
xdotool under the test's X display."""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
from orvella_e2e import BUILD_DIR, copy_skin, wait_for, wait_for_main_window, xdotool  # noqa: E402


CONFIG = """<?xml version="1.0" encoding="UTF-8" standalone="no" ?>
<VantorellConfiguration20>
    <Configuration0>
        <performance framerate="5" />
    </Configuration0>
</VantorellConfiguration20>
"""


class Scene:
    """The scene program in a folder, its standard output kept in a file of its own."""

    def __init__(self, folder, run):
        self.folder = folder
        self.program = os.path.join(folder, "slider_scene")
        if not os.path.exists(self.program):
            shutil.copy2(os.path.join(BUILD_DIR, "tests", "widgets", "slider_scene"), self.program)
            copy_skin(folder)
            # A slow frame rate keeps pointer events flowing on a busy machine.
            os.makedirs(os.path.join(folder, "config"), exist_ok=True)
            with open(os.path.join(folder, "config", "config.xml"), "w") as f:
                f.write(CONFIG)
        self.document = os.path.join(folder, "scene.xml")
        self.log_path = os.path.join(folder, "scene%d.log" % run)
        self.log = open(self.log_path, "w")
        home = os.path.join(folder, "home%d" % run)
        os.mkdir(home)
        env = dict(os.environ, HOME=home, SLIDER_SCENE_DOC=self.document)
        self.process = subprocess.Popen([self.program], cwd="/", env=env, stdout=self.log, stderr=subprocess.STDOUT)

    def text(self):
        with open(self.log_path, errors="replace") as f:
            return f.read()

    def lines(self):
        return self.text().splitlines()

    def rect(self, name):
        """Last reported rectangle in screen pixels (left, top, right, bottom) and the canvas bottom."""
        found = None
        for line in self.lines():
            parts = line.split()
            if len(parts) == 9 and parts[0] == "rect" and parts[1] == name:
                x1, y1, x2, y2 = (float(v) for v in parts[2:6])
                left, top, height = (int(v) for v in parts[6:9])
                found = (left + min(x1, x2), top + height - max(y1, y2), left + max(x1, x2), top + height - min(y1, y2),
                         top + height)
        return found

    def value(self, name):
        found = None
        for line in self.lines():
            parts = line.split()
            if len(parts) == 3 and parts[0] == "value" and parts[1] == name:
                found = float(parts[2])
        return found

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.log.close()
        # A killed run leaves its crash marker, which would keep the next splash screen up.
        marker = os.path.join(self.folder, ".qel_running")
        if os.path.exists(marker):
            os.remove(marker)


def near(a, b, tolerance=0.01):
    return a is not None and abs(a - b) <= tolerance


class SliderScene(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="orvella-sliders-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def start(self, run):
        scene = Scene(self.folder, run)
        self.addCleanup(scene.stop)
        self.assertIsNotNone(wait_for_main_window(), "the main window never appeared:\n" + scene.text())
        self.assertTrue(wait_for(lambda: all(scene.rect(n) for n in ("S", "V", "E", "SAVE")), 90),
                        "the scene was never drawn:\n" + scene.text())
        return scene

    def drag(self, x0, y0, x1, y1, steps=8):
        xdotool("mousemove", "--sync", str(x0), str(y0))
        time.sleep(0.2)
        xdotool("mousedown", "1")
        time.sleep(0.2)
        for step in range(1, steps + 1):
            xdotool("mousemove", "--sync", str(int(x0 + (x1 - x0) * step / steps)), str(int(y0 + (y1 - y0) * step / steps)))
            time.sleep(0.05)
        # The toolkit may hold back the last motion until the next event comes: one more pixel
        # and back keeps the pointer where it ended, give or take that pixel.
        time.sleep(0.5)
        xdotool("mousemove", "--sync", str(int(x1) + 1), str(int(y1) + 1))
        time.sleep(0.3)
        xdotool("mousemove", "--sync", str(int(x1)), str(int(y1)))
        time.sleep(0.5)
        xdotool("mouseup", "1")
        time.sleep(0.3)

    def test_drag_wheel_save_and_load(self):
        scene = self.start(1)

        # Slider: the value follows the pointer along its width.
        left, top, right, bottom, _ = scene.rect("S")
        y = int((top + bottom) / 2)
        x0, x1 = int(left + 0.2 * (right - left)), int(left + 0.8 * (right - left))
        self.drag(x0, y, x1, y)
        expected = (x1 - left) / (right - left)
        self.assertTrue(wait_for(lambda: near(scene.value("S"), expected), 30),
                        "S is %s, not %.3f:\n%s" % (scene.value("S"), expected, scene.text()))

        # Extended slider: its bar lies right of the label and follows the pointer as well.
        left, top, right, bottom, _ = scene.rect("E")
        y = int((top + bottom) / 2)
        x0, x1 = int(left + 0.6 * (right - left)), int(left + 0.3 * (right - left))
        self.drag(x0, y, x1, y)
        expected_e = (x1 - left) / (right - left)
        self.assertTrue(wait_for(lambda: near(scene.value("E"), expected_e), 30),
                        "E is %s, not %.3f:\n%s" % (scene.value("E"), expected_e, scene.text()))

        # Scroll bar: passing over it makes it the wheel target; each notch steps by a tenth.
        left, top, right, bottom, canvas_bottom = scene.rect("V")
        vx = int((left + right) / 2)
        xdotool("mousemove", "--sync", str(vx), str(int(top + 0.5 * (bottom - top))))
        time.sleep(0.3)
        start = scene.value("V")
        self.assertTrue(near(start, 0.5), start)
        xdotool("click", "4")
        self.assertTrue(wait_for(lambda: near(scene.value("V"), 0.6), 30), "wheel up: %s" % scene.value("V"))
        xdotool("click", "5")
        xdotool("click", "5")
        self.assertTrue(wait_for(lambda: near(scene.value("V"), 0.4), 30), "wheel down: %s" % scene.value("V"))

        # Thumb drag: the press keeps the pointer's place as the anchor, the move maps the pointer
        # around it by the thumb's share of the track (a quarter here).
        y0 = int(top + 0.5 * (bottom - top))
        y1 = int(top + 0.4 * (bottom - top))
        self.drag(vx, y0, vx, y1)
        height = bottom - top
        anchor = int((canvas_bottom - y0 - (canvas_bottom - bottom)) / height * 1000) / 1000.0
        pointer = int((canvas_bottom - y1 - (canvas_bottom - bottom)) / height * 1000) / 1000.0
        expected_v = min(1.0, max(0.0, anchor + (pointer - anchor) / 0.75))
        self.assertTrue(wait_for(lambda: near(scene.value("V"), expected_v, 0.01), 30),
                        "V is %s, not %.3f:\n%s" % (scene.value("V"), expected_v, scene.text()))

        # Save through the SAVE box; an independent reader finds the three values.
        values = {n: scene.value(n) for n in ("S", "V", "E")}
        left, top, right, bottom, _ = scene.rect("SAVE")
        xdotool("mousemove", "--sync", str(int((left + right) / 2)), str(int((top + bottom) / 2)))
        xdotool("click", "1")
        self.assertTrue(wait_for(lambda: "saved" in scene.lines(), 30), scene.text())
        sliders = ET.parse(scene.document).getroot().findall("Slider")
        self.assertEqual(len(sliders), 3)
        for name, element in zip(("S", "V", "E"), sliders):
            self.assertTrue(near(float(element.get("value")), values[name], 0.0001), (name, element.attrib))
            self.assertIsNotNone(element.find("InnerWidget"))
        self.assertNotIn("glstate", scene.text())
        self.assertIsNone(scene.process.poll(), "the program ended:\n" + scene.text())
        scene.stop()

        # A second run loads the same values, the scroll bar's as saved (no thumb mapping).
        again = self.start(2)
        self.assertIn("loaded", again.lines())
        for name in ("S", "V", "E"):
            self.assertTrue(wait_for(lambda: near(again.value(name), values[name], 0.0001), 30),
                            "%s loaded as %s, saved %s:\n%s" % (name, again.value(name), values[name], again.text()))
        self.assertNotIn("glstate", again.text())


if __name__ == "__main__":
    unittest.main()
