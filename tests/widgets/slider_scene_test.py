"""Sliders and scroll bars drawn by the real main canvas follow the pointer and the wheel, save their
state and load it again: the program with a scene of a slider S, a scroll bar V showing a quarter
of its list, an extended slider E and a SAVE box (see slider_scene_main.cpp) is driven with
xdotool under the test's X display."""

import os
import shutil
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
from orvella_e2e import wait_for, wait_for_main_window, xdotool  # noqa: E402
from scene import SceneProgram  # noqa: E402


class Scene(SceneProgram):
    """The scene program in a folder, its standard output kept in a file of its own."""

    def __init__(self, folder, run):
        # A slow frame rate keeps pointer events flowing on a busy machine.
        super().__init__("slider_scene", folder, framerate=5)
        self.document = os.path.join(folder, "scene.xml")
        home = os.path.join(folder, "home%d" % run)
        os.mkdir(home)
        self.start("scene%d.log" % run, home=home, SLIDER_SCENE_DOC=self.document)

    def rect(self, name):
        """Last reported rectangle in screen pixels (left, top, right, bottom) and the canvas bottom."""
        fields = self.rect_fields(name)
        if not fields:
            return None
        x1, y1, x2, y2, left, top, height = fields
        return (left + min(x1, x2), top + height - max(y1, y2), left + max(x1, x2), top + height - min(y1, y2),
                top + height)

    def value(self, name):
        found = None
        for line in self.lines():
            parts = line.split()
            if len(parts) == 3 and parts[0] == "value" and parts[1] == name:
                found = float(parts[2])
        return found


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
