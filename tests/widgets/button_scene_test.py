"""Buttons and choices drawn by the real main canvas react to the pointer and to the main menu's
Undo, save their values, and show them again after a restart: the program with a panel of controls
(see button_scene_main.cpp) is driven with xdotool under the test's X display; the saved scene is
read with ElementTree."""

import os
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
from orvella_e2e import press, screen_rgb, wait_for, wait_for_main_window, xdotool  # noqa: E402
from scene import SceneProgram  # noqa: E402

CONTROLS = ("button", "text", "choice", "toggle", "play", "file")


class Scene(SceneProgram):
    """The scene program in a folder of its own; each start logs to a file of its own."""

    def __init__(self):
        super().__init__("button_scene", tempfile.mkdtemp(prefix="orvella-buttons-"), framerate=10)
        self.runs = 0

    def start(self):
        self.runs += 1
        super().start("scene-%d.log" % self.runs)

    def commands(self, name):
        """What the panel heard from the control: (value, code) pairs."""
        return [(float(p[2]), int(float(p[3]))) for p in (l.split() for l in self.lines())
                if len(p) == 4 and p[0] == "command" and p[1] == name]

    def saved(self):
        return ET.parse(os.path.join(self.folder, "scene.xml")).getroot()


def brightest(x, y):
    """The largest (r, g, b) sum of the screen's 5 x 5 pixels around (x, y), with its colour."""
    raw = screen_rgb(x - 2, y - 2, 5, 5)
    return max((tuple(raw[i:i + 3]) for i in range(0, len(raw), 3)), key=sum, default=(0, 0, 0))


def crossed(colour):
    return min(colour) > 180


class ButtonScene(unittest.TestCase):
    def setUp(self):
        self.scene = Scene()
        self.addCleanup(self.scene.cleanup)

    def click(self, name):
        x, y = self.scene.centre(name)
        xdotool("mousemove", "--sync", str(x), str(y))
        time.sleep(0.1)
        xdotool("click", "1")

    def wait_heard(self, name, expected):
        """Waits until the last press, release and value notifications of the control are the
        expected (value, code) pairs."""
        scene = self.scene
        heard = lambda: [c for c in scene.commands(name) if c[1] in (0, 1, 4, 9)][-len(expected):]
        self.assertTrue(wait_for(lambda: heard() == expected, 30), "%s: %s" % (name, scene.commands(name)))

    def test_clicks_undo_save_and_reload(self):
        scene = self.scene
        scene.start()
        main = wait_for_main_window()
        self.assertIsNotNone(main, "the main window never appeared:\n" + scene.text())
        self.assertTrue(wait_for(lambda: all(scene.rect(n) for n in CONTROLS), 90), "not drawn:\n" + scene.text())

        # A plain button tells of the press and the release, with its value.
        self.click("button")
        self.wait_heard("button", [(0, 0), (0, 1)])

        # A choice switches on: the new value (code 0), then the release; a cross is drawn.
        cx, cy = scene.centre("choice")
        self.assertFalse(crossed(brightest(cx, cy)))
        self.click("choice")
        self.wait_heard("choice", [(0, 0), (1, 0), (1, 1)])
        self.assertTrue(wait_for(lambda: crossed(brightest(cx, cy)), 30), brightest(cx, cy))

        # The main menu's Undo switches it off again and tells the panel.
        press(main, "ctrl+z")
        self.wait_heard("choice", [(0, 0), (1, 0), (1, 1), (0, 1)])
        self.assertTrue(wait_for(lambda: not crossed(brightest(cx, cy)), 30), brightest(cx, cy))
        self.click("choice")
        self.assertTrue(wait_for(lambda: crossed(brightest(cx, cy)), 30))

        # A toggleable text button tells once per event: the release with its new value, never a set.
        self.click("toggle")
        self.wait_heard("toggle", [(0, 0), (1, 1)])

        # The play button has flipped when the panel hears of the release.
        self.click("play")
        self.assertTrue(wait_for(lambda: "playing 1" in scene.lines(), 30), scene.text()[-2000:])

        # The file button takes the chosen file and tells the panel (code 9).
        self.click("file")
        self.wait_heard("file", [(0, 0), (0, 1), (0, 9)])
        self.assertIn("text file /shows/media/show.avi", scene.lines())

        saved = wait_for(lambda: os.path.exists(os.path.join(scene.folder, "scene.xml")) and scene.saved(), 30)
        self.assertEqual([e.tag for e in saved], ["Button", "Button", "Choice", "Choice", "Button", "Button"])
        self.assertEqual(saved[2].get("value"), "1")
        self.assertEqual(saved[3].get("value"), "1")
        for element in saved:
            self.assertIsNotNone(element.find("InnerWidget"), element.tag)
        self.assertIsNone(scene.process.poll(), "the program ended:\n" + scene.text())

        # After a restart the choices are on again.
        scene.stop()
        scene.start()
        self.assertIsNotNone(wait_for_main_window())
        self.assertTrue(wait_for(lambda: "loaded" in scene.lines() and scene.rect("choice"), 90), scene.text())
        cx, cy = scene.centre("choice")
        self.assertTrue(wait_for(lambda: crossed(brightest(cx, cy)), 30), brightest(cx, cy))
        r = scene.rect("toggle")
        red = brightest(int(r[2]) - 6, int((r[1] + r[3]) / 2))
        self.assertTrue(red[0] > 60 and red[1] < 10 and red[2] < 10, red)


if __name__ == "__main__":
    unittest.main()
