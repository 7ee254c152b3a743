"""Widgets drawn by the real main canvas react to the pointer: the program with a scene of two test
widgets (A and B, see widget_scene_main.cpp) is driven with xdotool under the test's X display."""

import os
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
from orvella_e2e import wait_for, wait_for_main_window, xdotool  # noqa: E402
from scene import SceneProgram, pixel  # noqa: E402


class Scene(SceneProgram):
    """The scene program in an empty folder of its own, its standard output kept in a file."""

    def __init__(self):
        super().__init__("widget_scene", tempfile.mkdtemp(prefix="orvella-widgets-"))
        self.start()

    def codes(self, name):
        return [int(line.split()[2]) for line in self.lines() if line.startswith("event %s " % name)]


class WidgetScene(unittest.TestCase):
    def setUp(self):
        self.scene = Scene()
        self.addCleanup(self.scene.cleanup)

    def test_press_drag_outside_and_release(self):
        scene = self.scene
        self.assertIsNotNone(wait_for_main_window(), "the main window never appeared:\n" + scene.text())
        self.assertTrue(wait_for(lambda: scene.rect("A") and scene.rect("B"), 90), "the scene was never drawn:\n" + scene.text())
        a = scene.rect("A")
        b = scene.rect("B")
        ax, ay = int((a[0] + a[2]) / 2), int((a[1] + a[3]) / 2)
        bx, by = int((b[0] + b[2]) / 2), int((b[1] + b[3]) / 2)
        # The frame that recorded the rectangles is presented at the next tick.
        self.assertTrue(wait_for(lambda: pixel(ax, ay) == (0, 255, 0), 30), "A is drawn green: %s" % (pixel(ax, ay),))

        xdotool("mousemove", "--sync", str(ax), str(ay))
        self.assertTrue(wait_for(lambda: -2 in scene.codes("A"), 30), "A never saw the pointer:\n" + scene.text())
        before_b = len(scene.codes("B"))
        xdotool("mousedown", "1")
        self.assertTrue(wait_for(lambda: 0 in scene.codes("A"), 30), "no press reached A:\n" + scene.text())
        self.assertTrue(wait_for(lambda: pixel(ax, ay) == (255, 255, 0), 30), "a pressed A is drawn yellow")

        # Drag away from A, past B and beyond the scene; then release there.
        for step in range(1, 11):
            xdotool("mousemove", "--sync", str(ax + 40 * step), str(ay - 20 * step))
            time.sleep(0.05)
        self.assertTrue(wait_for(lambda: -1 in scene.codes("A"), 30), "no drag reached A:\n" + scene.text())
        xdotool("mouseup", "1")
        self.assertTrue(wait_for(lambda: 1 in scene.codes("A"), 30), "no release reached A:\n" + scene.text())
        self.assertTrue(wait_for(lambda: pixel(ax, ay) == (0, 255, 0), 30), "A is green again after the release")

        a_codes = [c for c in scene.codes("A") if c != -2]
        self.assertEqual(a_codes[0], 0)
        self.assertEqual(a_codes[-1], 1)
        self.assertTrue(all(c == -1 for c in a_codes[1:-1]) and len(a_codes) > 2, a_codes)
        self.assertEqual(scene.codes("B")[before_b:], [5, 3], "B hears of the press once and of the rest once")

        # A press on B now goes to B.
        xdotool("mousemove", "--sync", str(bx), str(by))
        xdotool("click", "1")
        self.assertTrue(wait_for(lambda: scene.codes("B")[-2:] == [0, 1], 30), scene.codes("B"))
        self.assertIsNone(scene.process.poll(), "the program ended:\n" + scene.text())


if __name__ == "__main__":
    unittest.main()
