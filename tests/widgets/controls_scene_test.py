"""A list choice, two pivots and a panel drawn by the real main canvas react to the pointer and
keep their state across a restart: the scene program (controls_scene_main.cpp) is driven with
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
from scene import SceneProgram, pixel  # noqa: E402


class Scene(SceneProgram):
    """The scene program in a folder of its own, its standard output kept in a file."""

    def __init__(self, folder):
        # A slow frame rate keeps pointer events flowing on a busy machine.
        super().__init__("controls_scene", folder, framerate=5)
        self.start("scene-%d.log" % time.monotonic_ns())

    def state(self):
        """The last reported state as a dict of strings."""
        lines = [l for l in self.text().splitlines() if l.startswith("state ")]
        if not lines:
            return None
        return dict(item.split("=", 1) for item in lines[-1].split()[1:])


def centre(r):
    return int((r[0] + r[2]) / 2), int((r[1] + r[3]) / 2)


def click_at(x, y):
    xdotool("mousemove", "--sync", str(x), str(y))
    time.sleep(0.2)
    xdotool("click", "1")


def drag(start, end, steps=8):
    xdotool("mousemove", "--sync", str(start[0]), str(start[1]))
    time.sleep(0.2)
    xdotool("mousedown", "1")
    time.sleep(0.2)
    for i in range(1, steps + 1):
        x = start[0] + (end[0] - start[0]) * i // steps
        y = start[1] + (end[1] - start[1]) * i // steps
        xdotool("mousemove", "--sync", str(x), str(y))
        time.sleep(0.05)
    time.sleep(0.3)
    xdotool("mouseup", "1")


class ControlsScene(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="orvella-controls-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def start(self):
        scene = Scene(self.folder)
        self.addCleanup(scene.stop)
        self.assertIsNotNone(wait_for_main_window(), "the main window never appeared:\n" + scene.text())
        self.assertTrue(wait_for(lambda: scene.state() and scene.rect("P2") and scene.rect("resizer"), 90),
                        "the scene was never drawn:\n" + scene.text())
        time.sleep(0.5)
        return scene

    def wait_state(self, scene, predicate, message):
        self.assertTrue(wait_for(lambda: predicate(scene.state()), 30), message + "\n" + scene.text()[-3000:])
        return scene.state()

    def test_controls_follow_the_pointer_and_keep_their_state(self):
        scene = self.start()
        choice = scene.rect("choice")
        unit = (choice[2] - choice[0]) / 8.0
        # The triangle at the right end of the box opens and closes the list.
        triangle = (int(choice[2] - unit / 2), int((choice[1] + choice[3]) / 2))

        click_at(*triangle)
        self.wait_state(scene, lambda s: s["expanded"] == "1", "a release on the box opens the list")
        self.assertTrue(wait_for(lambda: scene.rect("row4"), 30), "the rows are drawn")
        row0 = scene.rect("row0")
        xdotool("mousemove", "--sync", *map(str, centre(row0)))
        xdotool("click", "5")
        scrolled = self.wait_state(scene, lambda s: float(s["scroll"]) > 0.5, "the wheel scrolls the open list")
        click_at(*triangle)
        closed = self.wait_state(scene, lambda s: s["expanded"] == "0", "a second release closes it")
        self.assertEqual(float(closed["scroll"]), 0.0, "closing restores the scroll position")
        self.assertEqual(closed["selected"], "0")

        click_at(*triangle)
        self.wait_state(scene, lambda s: s["expanded"] == "1", "the list opens again")
        opened = self.wait_state(scene, lambda s: float(s["scroll"]) > 0.5, "still scrolled by the wheel")
        first = int(float(opened["scroll"]))
        row0 = scene.rect("row0")
        row_height = row0[3] - row0[1]
        click_at(int((row0[0] + row0[2]) / 2), int((row0[1] + row0[3]) / 2 + 2 * row_height))
        chosen = self.wait_state(scene, lambda s: s["expanded"] == "0", "a click on a row closes the list")
        self.assertEqual(int(chosen["selected"]), first + 2, "the row under the pointer is chosen")
        self.assertEqual(chosen["text"], "Entry%02d" % (first + 2), "the box shows the chosen element")

        # Pivots: a press selects P1, a Shift press adds P2, dragging P2 moves both.
        p1 = scene.rect("P1")
        p2 = scene.rect("P2")
        click_at(*centre(p1))
        self.wait_state(scene, lambda s: s["p1sel"] == "1", "a press selects the pivot")
        before = scene.state()
        xdotool("mousemove", "--sync", *map(str, centre(p2)))
        time.sleep(0.2)
        xdotool("keydown", "shift")
        time.sleep(0.2)
        xdotool("mousedown", "1")
        time.sleep(0.3)
        xdotool("keyup", "shift")
        for i in range(1, 9):
            xdotool("mousemove", "--sync", str(centre(p2)[0] + 8 * i), str(centre(p2)[1] - 4 * i))
            time.sleep(0.05)
        time.sleep(0.3)
        xdotool("mouseup", "1")
        moved = self.wait_state(scene, lambda s: s["p2"] != before["p2"] and s["p1sel"] == "1" and s["p2sel"] == "1",
                                "a Shift press adds P2 and the drag moves it")
        time.sleep(0.5)
        moved = scene.state()
        ax0, ay0 = map(float, before["p1"].split(","))
        ax1, ay1 = map(float, moved["p1"].split(","))
        bx0, by0 = map(float, before["p2"].split(","))
        bx1, by1 = map(float, moved["p2"].split(","))
        self.assertGreater(bx1 - bx0, 0.5)
        self.assertGreater(by1 - by0, 0.2)
        self.assertAlmostEqual(ax1 - ax0, bx1 - bx0, places=3)
        self.assertAlmostEqual(ay1 - ay0, by1 - by0, places=3)

        # Panel: the content is clipped to the panel; the wheel over its scroll bar scrolls it.
        panel = scene.rect("panel")
        inside = (int(panel[0] + 20), int((panel[1] + panel[3]) / 2))
        outside = (int(panel[0] - 20), inside[1])
        self.assertTrue(wait_for(lambda: pixel(*inside) == (0, 0, 255), 30), "the content shows inside the panel")
        self.assertNotEqual(pixel(*outside), (0, 0, 255), "the content is clipped at the panel's edge")
        bar = scene.rect("panelbar")
        xdotool("mousemove", "--sync", *map(str, centre(bar)))
        time.sleep(0.3)
        xdotool("mousemove", "--sync", str(centre(bar)[0]), str(centre(bar)[1] + 2))
        time.sleep(0.3)
        xdotool("click", "5")
        self.wait_state(scene, lambda s: float(s["panelscroll"]) < 1.0, "the wheel scrolls the panel")

        # Resizing: the right edge follows the pointer.
        resizer = scene.rect("resizer")
        start = centre(resizer)
        offset = panel[2] - start[0]
        drag(start, (start[0] + 80, start[1] + 40))
        resized = self.wait_state(scene, lambda s: float(s["panel"].split(",")[0]) > 14.5, "the resizer widens the panel")
        self.assertTrue(wait_for(lambda: abs(scene.rect("panel")[2] - (start[0] + 80 + offset)) <= 2, 30),
                        "the right edge stays under the pointer: %s" % (scene.rect("panel"),))
        self.assertLess(float(resized["panel"].split(",")[1]), 1.5, "the lower edge follows downwards")

        # The saved document as another reader sees it.
        time.sleep(0.5)
        final = scene.state()
        scene.stop()
        root = ET.parse(os.path.join(self.folder, "controls_state.xml")).getroot()
        self.assertEqual(root.find("Choice2").get("value"), final["selected"])
        pivots = root.findall("Pivot")
        self.assertAlmostEqual(float(pivots[1].get("transX")), float(final["p2"].split(",")[0]), places=3)

        again = self.start()
        self.assertIn("loaded controls_state.xml", again.text())
        restored = again.state()
        for key in ("selected", "text", "p1", "p2", "panel"):
            self.assertEqual(restored[key], final[key], key)
        self.assertIsNone(again.process.poll(), "the program ended:\n" + again.text())


if __name__ == "__main__":
    unittest.main()
