"""The animation curve and the colour picker drawn by the real main canvas react to the pointer and
keep their state through a document: the program with a scene of a curve, a colour picker, a red
box and a SAVE box (see spline_scene_main.cpp) is driven with xdotool under the test's X display."""

import os
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
from orvella_e2e import wait_for, wait_for_main_window, xdotool  # noqa: E402
from scene import SceneProgram  # noqa: E402


class Scene(SceneProgram):
    """The scene program in a folder, its standard output kept in a file of its own."""

    def __init__(self, folder, run):
        # A slow frame rate keeps pointer events flowing on a busy machine.
        super().__init__("spline_scene", folder, framerate=5)
        home = os.path.join(folder, "home%d" % run)
        os.mkdir(home)
        self.start("scene%d.log" % run, home=home, SPLINE_SCENE_DOC=os.path.join(folder, "scene.xml"))

    def report(self):
        """The output without the timer's warnings, for failure messages."""
        return "\n".join(line for line in self.lines() if "quality warning" not in line)

    def last(self, word):
        found = None
        for line in self.lines():
            parts = line.split()
            if parts and parts[0] == word:
                found = [float(v) for v in parts[1:]]
        return found


def drag(x0, y0, x1, y1, steps=8):
    xdotool("mousemove", "--sync", str(x0), str(y0))
    time.sleep(0.2)
    xdotool("mousedown", "1")
    time.sleep(0.2)
    for step in range(1, steps + 1):
        xdotool("mousemove", "--sync", str(int(x0 + (x1 - x0) * step / steps)), str(int(y0 + (y1 - y0) * step / steps)))
        time.sleep(0.1)
    time.sleep(0.3)
    xdotool("mouseup", "1")
    time.sleep(0.3)


def near(a, b, tolerance):
    return a is not None and b is not None and len(a) == len(b) and all(abs(x - y) <= tolerance for x, y in zip(a, b))


class SplineScene(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="orvella-spline-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def start(self, run):
        scene = Scene(self.folder, run)
        self.addCleanup(scene.stop)
        self.assertIsNotNone(wait_for_main_window(), "the main window never appeared:\n" + scene.report())
        names = ("CURVE", "PICKER", "RED", "SAVE", "PIVOT4", "SWITCH", "BRIGHTNESS")
        self.assertTrue(wait_for(lambda: all(scene.rect(n) for n in names), 90), "never drawn:\n" + scene.report())
        time.sleep(0.5)
        return scene

    def test_curve_picker_and_document(self):
        scene = self.start(0)
        self.assertTrue(near(scene.last("points"), [0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1], 0.001))

        # A double click on the curve between the third and fourth point inserts a point there;
        # the next draw spreads the six points evenly.
        left, top, right, bottom = scene.rect("CURVE")
        x = int(left + 0.6 * (right - left))
        y = int(bottom - 0.9 * (bottom - top))
        xdotool("mousemove", "--sync", str(x), str(y))
        time.sleep(0.3)
        xdotool("click", "--repeat", "2", "--delay", "80", "1")
        self.assertTrue(wait_for(lambda: len(scene.last("points")) == 12, 30), scene.report())
        points = scene.last("points")
        self.assertTrue(near(points[0::2], [0, 0.2, 0.4, 0.6, 0.8, 1.0], 0.002), points)
        self.assertAlmostEqual(points[7], 0.9, delta=0.05)

        # Dragging the last control point down lowers it (confined to the square).
        self.assertTrue(wait_for(lambda: scene.rect("PIVOT5"), 30), scene.report())
        px, py = scene.centre("PIVOT5")
        drag(px, py, px, int(py + 0.5 * (bottom - top)))
        self.assertTrue(wait_for(lambda: scene.last("points")[11] < 0.7, 30), scene.report())
        self.assertGreater(scene.last("points")[11], 0.3)
        self.assertAlmostEqual(scene.last("points")[10], 1.0, delta=0.002)

        # A drag from the picker's wheel onto the red box samples the screen there.
        pl, pt, pr, pb = scene.rect("PICKER")
        wheel = (int(pr - 0.2 * (pb - pt)), int((pt + pb) / 2))
        rx, ry = scene.centre("RED")
        drag(wheel[0], wheel[1], rx, ry, steps=12)
        self.assertTrue(wait_for(lambda: near(scene.last("color"), [1, 0, 0, 1], 0.02), 30), scene.report())

        # The brightness slider halves the sampled red.
        bl, bt, br, bb = scene.rect("BRIGHTNESS")
        xdotool("mousemove", "--sync", str(int(bl + 0.5 * (br - bl))), str(int((bt + bb) / 2)))
        time.sleep(0.3)
        xdotool("click", "1")
        self.assertTrue(wait_for(lambda: near(scene.last("color")[:3], [0.5, 0, 0], 0.02), 30), scene.last("color"))

        # Opening the picker shows the channel sliders; the red slider sets the red channel.
        sx, sy = scene.centre("SWITCH")
        xdotool("mousemove", "--sync", str(sx), str(sy))
        time.sleep(0.3)
        xdotool("click", "1")
        self.assertTrue(wait_for(lambda: scene.rect("REDSLIDER") and scene.rect("REDSLIDER")[2] > scene.rect("REDSLIDER")[0], 30),
                        scene.report())
        time.sleep(0.5)
        rl, rt, rr, rb = scene.rect("REDSLIDER")
        xdotool("mousemove", "--sync", str(int(rl + 0.8 * (rr - rl))), str(int((rt + rb) / 2)))
        time.sleep(0.3)
        xdotool("click", "1")
        self.assertTrue(wait_for(lambda: abs(scene.last("color")[0] - 0.8) < 0.02, 30), scene.last("color"))
        saved_points = scene.last("points")
        saved_color = scene.last("color")

        # SAVE writes both; a new run loads them.
        xdotool("mousemove", "--sync", *[str(v) for v in scene.centre("SAVE")])
        time.sleep(0.3)
        xdotool("click", "1")
        self.assertTrue(wait_for(lambda: "saved" in scene.lines(), 30), scene.report())
        scene.stop()

        again = self.start(1)
        self.assertIn("loaded", again.lines())
        self.assertTrue(wait_for(lambda: near(again.last("points"), saved_points, 0.002), 30),
                        (again.last("points"), saved_points))
        self.assertTrue(near(again.last("color"), saved_color, 0.002), (again.last("color"), saved_color))
        self.assertIsNone(again.process.poll(), "the program ended:\n" + again.report())


if __name__ == "__main__":
    unittest.main()
