"""orvella starts, refuses a second instance, runs on when its shutdown is declined, and closes cleanly
once confirmed, keeping its settings backups."""

import filecmp
import pwd
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from orvella_e2e import (MAIN_TITLE, OUTPUT_TITLE, Installation, answer_dialog, press, wait_for,  # noqa: E402
                         wait_for_main_window, window_name, windows_named)


class StartupShutdown(unittest.TestCase):
    def setUp(self):
        self.install = Installation()
        self.addCleanup(self.install.cleanup)

    def test_start_second_instance_declined_and_clean_close(self):
        # The settings as the operator left them: the start-up copy must hold exactly these bytes,
        # not the file the store writes back with its defaults added.
        os.makedirs(self.install.path("config"))
        settings = (b'<?xml version="1.0" encoding="UTF-8" standalone="no" ?>\n'
                    b'<VantorellConfiguration20><Configuration0><show name="Opening night" />'
                    b'</Configuration0></VantorellConfiguration20>\n')
        with open(self.install.path("config", "config.xml"), "wb") as f:
            f.write(settings)

        first = self.install.start()
        main = wait_for_main_window()
        self.assertIsNotNone(main, "the main window never appeared:\n" + self.install.log_text(0))
        self.assertEqual(window_name(main), MAIN_TITLE + "  ")
        self.assertTrue(wait_for(lambda: windows_named(OUTPUT_TITLE), 60), "no output window")

        marker = self.install.path(".qel_running")
        startup_copy = self.install.path("config", "config_startup_copy.xml")
        self.assertTrue(os.path.exists(marker), "no crash marker while running")
        with open(startup_copy, "rb") as f:
            self.assertEqual(f.read(), settings, "the start-up copy is not the file this run found")
        marker_state = os.stat(marker)

        # A second start is refused, says why and names the lock, and touches none of the running
        # instance's files.
        second = self.install.start()
        self.assertTrue(answer_dialog("Orvella Error"), "the refusal was not shown")
        self.assertNotEqual(second.wait(timeout=60), 0)
        refusal = self.install.log_text(1)
        self.assertIn("Another program instance is already running, aborting.", refusal)
        self.assertIn(self.install.path("qel-%s.lock" % pwd.getpwuid(os.geteuid()).pw_name), refusal)
        self.assertEqual(os.stat(marker).st_mtime_ns, marker_state.st_mtime_ns)
        with open(startup_copy, "rb") as f:
            self.assertEqual(f.read(), settings)
        self.assertIsNone(first.poll(), "the first instance ended")

        # Exit from the menu, declined: the program runs on. "No" by its mnemonic (a Yes/No box has
        # no Cancel, so Escape leaves it open); the toolkit keeps the answered box as a hidden window.
        press(main, "ctrl+x")
        confirm = wait_for(lambda: windows_named("Confirm Shutdown", visible_only=True), 60)
        self.assertTrue(confirm, "no shutdown confirmation")
        press(confirm[-1], "alt+n")
        self.assertTrue(wait_for(lambda: not windows_named("Confirm Shutdown", visible_only=True), 30),
                        "the confirmation stayed on screen")
        self.assertIsNone(first.poll(), "a declined shutdown ended the program")
        self.assertTrue(os.path.exists(marker))

        # Exit from the menu and confirm: the program saves and removes its marker.
        press(main, "ctrl+x")
        confirm = wait_for(lambda: windows_named("Confirm Shutdown", visible_only=True), 60)
        self.assertTrue(confirm, "no shutdown confirmation")
        press(confirm[-1], "Return")
        self.assertEqual(first.wait(timeout=120), 0, self.install.log_text(0)[-4000:])

        self.assertFalse(os.path.exists(marker))
        self.assertFalse(os.path.exists(startup_copy))
        good_start = self.install.path("config", "config-last-known-good-startup.xml")
        good_end = self.install.path("config", "config-last-known-good-shutdown.xml")
        with open(good_start, "rb") as f:
            self.assertEqual(f.read(), settings)
        self.assertTrue(filecmp.cmp(good_end, self.install.path("config", "config.xml"), shallow=False))

        root = self.install.config()
        self.assertEqual(root.tag, "VantorellConfiguration20")
        configuration = root.find("Configuration0")
        self.assertIsNotNone(configuration)
        self.assertEqual(configuration.find("performance").get("framerate"), "25")
        self.assertEqual(configuration.find("stability").get("runcount"), "1")
        self.assertEqual(configuration.find("stability").get("lasterror"), "noerror")
        out = configuration.find("windows/out")
        self.assertEqual((out.get("sizeX"), out.get("sizeY"), out.get("showoutwin")), ("320", "240", "1"))
        main_settings = configuration.find("windows/main")
        for key in ("lastposX", "lastposY", "lastsizeX", "lastsizeY"):
            self.assertIsNotNone(main_settings.get(key), key)
        self.assertEqual(configuration.find("io/dialog_timewarp").get("do_only_warps"), "0")
        self.assertEqual(configuration.find("show").get("name"), "Opening night")


if __name__ == "__main__":
    unittest.main()
