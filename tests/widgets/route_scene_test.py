"""Shift-dragging on the real canvas makes a route: the program with two scene sliders A and B
(route_scene_main.cpp) is driven with xdotool under the test's X display. A plain drag makes no
route, a Shift-drag from A onto B makes one and a second makes no second; then moving A moves B."""

import os
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
from orvella_e2e import wait_for, wait_for_main_window, xdotool  # noqa: E402
from scene import SceneProgram  # noqa: E402


class Scene(SceneProgram):
    """The scene program in an empty folder of its own, its standard output kept in a file."""

    def __init__(self):
        super().__init__("route_scene", tempfile.mkdtemp(prefix="orvella-routes-"))
        self.start()

    def last(self, kind, name):
        """The fields after the name of the last "<kind> <name> ..." line, or None."""
        found = None
        for line in self.lines():
            parts = line.split()
            if len(parts) >= 2 and parts[0] == kind and parts[1] == name:
                found = parts[2:]
        return found

    def value(self, name):
        fields = self.last("value", name)
        return float(fields[0]) if fields else None

    def connects(self, name):
        return [int(l.split()[2]) for l in self.lines() if l.startswith("connect %s " % name)]

    def route_counts(self, name):
        return [tuple(int(v) for v in l.split()[2:4]) for l in self.lines() if l.startswith("routes %s " % name)]


def drag(start, end, steps=10):
    xdotool("mousemove", "--sync", str(start[0]), str(start[1]))
    time.sleep(0.2)
    xdotool("mousedown", "1")
    time.sleep(0.2)
    for step in range(1, steps + 1):
        x = start[0] + (end[0] - start[0]) * step // steps
        y = start[1] + (end[1] - start[1]) * step // steps
        xdotool("mousemove", "--sync", str(x), str(y))
        time.sleep(0.05)
    time.sleep(0.3)
    xdotool("mouseup", "1")


class RouteScene(unittest.TestCase):
    def setUp(self):
        self.scene = Scene()
        self.addCleanup(self.scene.cleanup)
        self.addCleanup(xdotool, "keyup", "shift")

    def test_shift_drag_makes_one_route_that_moves_the_target(self):
        scene = self.scene
        self.assertIsNotNone(wait_for_main_window(), "the main window never appeared:\n" + scene.text())
        self.assertTrue(wait_for(lambda: scene.rect("A") and scene.rect("B"), 90), "not drawn:\n" + scene.text())
        time.sleep(1.0)  # the frame that recorded the rectangles for picking is on screen
        a = scene.rect("A")
        b = scene.rect("B")
        a_mid = (int((a[0] + a[2]) / 2), int((a[1] + a[3]) / 2))
        b_mid = (int((b[0] + b[2]) / 2), int((b[1] + b[3]) / 2))

        # Without Shift: no route.
        drag(a_mid, b_mid)
        self.assertTrue(wait_for(lambda: scene.connects("A") == [0], 30), scene.text())

        # With Shift, twice: one route.
        for attempt in (1, 2):
            xdotool("keydown", "shift")
            drag(a_mid, b_mid)
            self.assertTrue(wait_for(lambda: len(scene.connects("A")) == 1 + attempt, 30), scene.text())
            xdotool("keyup", "shift")
            self.assertEqual(scene.connects("A")[-1], 1, scene.text())
            self.assertTrue(wait_for(lambda: scene.route_counts("A")[-1:] == [(1, 0)], 30), scene.text())
            self.assertTrue(wait_for(lambda: scene.route_counts("B")[-1:] == [(0, 1)], 30), scene.text())
        self.assertNotIn((2, 0), scene.route_counts("A"))

        # Moving A moves B on the next frame.
        for fraction in (0.25, 0.75):
            x = int(a[0] + fraction * (a[2] - a[0]))
            xdotool("mousemove", "--sync", str(x), str(a_mid[1]))
            xdotool("click", "1")
            self.assertTrue(wait_for(lambda: abs((scene.value("A") or -1) - fraction) < 0.05, 30), scene.text())
            self.assertTrue(wait_for(lambda: scene.value("B") == scene.value("A"), 30),
                            "B follows A: %s %s" % (scene.value("A"), scene.value("B")))
        self.assertIsNone(scene.process.poll(), "the program ended:\n" + scene.text())
        # The route (A is switched on, so it is drawn) ticks and draws without an error.
        self.assertNotIn("qel_widgetregistry.cpp(", scene.text())
        self.assertNotIn("exception at qel_widgetreg", scene.text())


if __name__ == "__main__":
    unittest.main()
