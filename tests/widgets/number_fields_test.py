"""Number fields drawn by the real main canvas react to the pointer and the keyboard: the program with
an integer field N (0..100, step 5, at 40) and a spin control S showing the value of a target T
(range 0..10, at 2.5), see number_scene_main.cpp, driven with xdotool under the test's X display."""

import os
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
from orvella_e2e import press, wait_for, wait_for_main_window, windows_named, xdotool  # noqa: E402
from scene import SceneProgram, pixel  # noqa: E402


class Scene(SceneProgram):
    """The scene program in an empty folder of its own, its standard output kept in a file."""

    def __init__(self):
        super().__init__("number_scene", tempfile.mkdtemp(prefix="orvella-numbers-"), framerate=10)
        self.start()

    def last(self, prefix):
        """The rest of the last line that starts with the prefix."""
        found = None
        for line in self.lines():
            if line.startswith(prefix + " "):
                found = line[len(prefix) + 1:]
        return found


def click_at(x, y, count=1):
    xdotool("mousemove", "--sync", str(x), str(y))
    xdotool("click", "--repeat", str(count), "--delay", "80", "1")


class NumberFields(unittest.TestCase):
    def setUp(self):
        self.scene = Scene()
        self.addCleanup(self.scene.cleanup)
        self.main = wait_for_main_window()
        self.assertIsNotNone(self.main, "the main window never appeared:\n" + self.scene.text())
        self.assertTrue(wait_for(lambda: all(self.scene.rect(n) for n in ("N", "add", "sub", "S", "T")), 90),
                        "the scene was never drawn:\n" + self.scene.text())

    def expect(self, prefix, value, what):
        self.assertTrue(wait_for(lambda: self.scene.last(prefix) == value, 30),
                        "%s: %s is %r, not %r\n%s" % (what, prefix, self.scene.last(prefix), value, self.scene.text()))

    def test_integer_field_drag_buttons_undo_and_dialog(self):
        scene = self.scene
        n = scene.rect("N")
        x, y = scene.centre("N")
        height = n[3] - n[1]
        self.assertEqual(scene.last("number"), "40")

        # Dragging up by three field heights covers half the range.
        xdotool("mousemove", "--sync", str(x), str(y))
        xdotool("mousedown", "1")
        for step in range(1, 7):
            xdotool("mousemove", "--sync", str(x), str(int(y - height * 3 * step / 6)))
            time.sleep(0.05)
        xdotool("mouseup", "1")
        self.expect("number", "90", "after the drag")

        # The step buttons right of the field.
        click_at(*scene.centre("add"))
        self.expect("number", "95", "after the add button")
        click_at(*scene.centre("sub"))
        click_at(*scene.centre("sub"))
        self.expect("number", "85", "after the subtract button twice")

        # Undo of the main menu steps the field back to the number before the drag.
        press(self.main, "ctrl+z")
        self.expect("number", "40", "after Undo")

        # A double click opens the number dialog; a typed number and Return set it.
        click_at(x, y, 2)
        dialogs = wait_for(lambda: windows_named("Integer Settings"), 30)
        self.assertTrue(dialogs, "no number dialog:\n" + scene.text())
        press(dialogs[-1], "ctrl+a")
        xdotool("type", "--delay", "50", "64")
        xdotool("key", "Return")
        self.expect("number", "64", "after the dialog")
        self.assertTrue(wait_for(lambda: not windows_named("Integer Settings"), 30), "the dialog stayed open")
        self.assertIsNone(scene.process.poll(), "the program ended:\n" + scene.text())

    def test_spin_control_takes_typed_numbers_for_its_target(self):
        scene = self.scene
        s = scene.rect("S")
        # A point inside S but right of its text.
        corner = (int(s[2] - 4), int(s[1] + 3))
        grey = (89, 89, 89)
        dark_red = (153, 0, 0)
        self.assertTrue(wait_for(lambda: pixel(*corner) == grey, 30), "S is grey while inactive: %s" % (pixel(*corner),))

        # A double click makes S active and selects its text; typed keys replace it.
        click_at(*scene.centre("S"), 2)
        self.assertTrue(wait_for(lambda: pixel(*corner) == dark_red, 30), "the active S is dark red: %s" % (pixel(*corner),))
        press(self.main, "7")
        self.expect("spin", "7", "after typing 7")
        for key in ("period", "5", "x"):
            xdotool("key", key)
        self.expect("spin", "7.5", "a letter is refused")
        xdotool("key", "Return")
        self.expect("value T", "7.500", "Return sets the target")
        xdotool("key", "Up")
        self.expect("value T", "8.500", "Up adds a tenth of the range")
        self.expect("spin", "8.50000", "the text shows the new value")

        # A press elsewhere ends the activity: keys no longer reach S.
        click_at(*scene.centre("T"))
        self.assertTrue(wait_for(lambda: pixel(*corner) == grey, 30), "S is grey again: %s" % (pixel(*corner),))
        spin_lines = len([l for l in scene.lines() if l.startswith("spin ")])
        press(self.main, "3")
        time.sleep(1.0)
        self.assertEqual(len([l for l in scene.lines() if l.startswith("spin ")]), spin_lines)
        self.assertIsNone(scene.process.poll(), "the program ended:\n" + scene.text())


if __name__ == "__main__":
    unittest.main()
