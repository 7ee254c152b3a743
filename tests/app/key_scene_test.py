"""Keys typed into the main window and into the output window reach the keyboard device: the real
program with a stand-in device that prints what it receives (key_scene_main.cpp)."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
from orvella_e2e import OUTPUT_TITLE, press, wait_for, wait_for_main_window, windows_named  # noqa: E402
from scene import SceneProgram  # noqa: E402


class Keys(unittest.TestCase):
    def setUp(self):
        self.scene = SceneProgram("key_scene", tempfile.mkdtemp(prefix="orvella-keys-"), framerate=10,
                                  tests_folder="app")
        self.addCleanup(self.scene.cleanup)
        self.scene.start()
        self.main = wait_for_main_window()
        self.assertIsNotNone(self.main, "the main window never appeared:\n" + self.scene.text())
        self.assertTrue(wait_for(lambda: "scene ready" in self.scene.lines(), 90), self.scene.text())

    def received(self):
        return [line for line in self.scene.lines() if line.startswith("key ")]

    def test_presses_and_releases_reach_the_keyboard_device_from_both_windows(self):
        # Letters arrive in lower case, on the way down and on the way up.
        press(self.main, "a")
        self.assertTrue(wait_for(lambda: self.received()[-2:] == ["key 1 97", "key 0 97"], 30),
                        "main window:\n" + self.scene.text())

        output = wait_for(lambda: windows_named(OUTPUT_TITLE), 60)
        self.assertTrue(output, "no output window")
        before = len(self.received())
        press(output[-1], "b")
        press(output[-1], "F5")
        self.assertTrue(wait_for(lambda: self.received()[before:] == ["key 1 98", "key 0 98", "key 1 344", "key 0 344"],
                                 30), "output window:\n" + self.scene.text())


if __name__ == "__main__":
    unittest.main()
