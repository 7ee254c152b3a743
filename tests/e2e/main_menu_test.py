"""Every accelerator of the main menu can be pressed on a running orvella without harm, and the
window's placement at the last shutdown is remembered."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from orvella_e2e import Installation, press, wait_for, wait_for_main_window, windows_named  # noqa: E402

ACCELERATORS = [
    "ctrl+l", "ctrl+s", "ctrl+shift+s", "ctrl+o", "ctrl+z", "ctrl+shift+z", "ctrl+t", "ctrl+shift+t",
    "shift+ctrl+a", "shift+ctrl+b", "shift+ctrl+p", "shift+1", "ctrl+2", "ctrl+3", "ctrl+4", "ctrl+5",
    "ctrl+6", "shift+ctrl+j", "shift+ctrl+l", "shift+ctrl+r",
]


# Commands that open a window: its title, and the key that closes it (none: it stays open).
OPENS = {
    "ctrl+o": ("Open Media", "Escape"),
    "shift+ctrl+j": ("Javascript Console", None),
    # Recording is refused while the frame stays inside the program ("pure_internal", the default).
    "shift+ctrl+a": ("Message", "Return"),
    "shift+ctrl+p": ("Select directory for screenshot", "Escape"),
    "ctrl+3": ("Shader Management", "Escape"),
    "ctrl+5": ("Stability and Performance", "Escape"),
    "ctrl+6": ("Cache and File Settings", "Escape"),
}


class MainMenu(unittest.TestCase):
    def setUp(self):
        self.install = Installation()
        self.addCleanup(self.install.cleanup)

    def close(self, process, main):
        press(main, "ctrl+x")
        confirm = wait_for(lambda: windows_named("Confirm Shutdown"), 60)
        self.assertTrue(confirm, "no shutdown confirmation")
        press(confirm[-1], "Return")
        self.assertEqual(process.wait(timeout=120), 0, self.install.log_text(len(self.install.processes) - 1)[-4000:])

    def test_accelerators_never_crash(self):
        process = self.install.start()
        main = wait_for_main_window()
        self.assertIsNotNone(main, self.install.log_text(0))
        for key in ACCELERATORS:
            press(main, key)
            if key in OPENS:
                title, dismiss = OPENS[key]
                self.assertTrue(wait_for(lambda: windows_named(title), 30), key + " did not open " + title)
                if dismiss:
                    press(windows_named(title)[-1], dismiss)
                    self.assertTrue(wait_for(lambda: not windows_named(title), 30), title + " stayed open")
            self.assertIsNone(process.poll(), "orvella ended after " + key + ":\n" + self.install.log_text(0)[-4000:])
        # The log window opened by its accelerator is there and the program still answers.
        self.assertTrue(wait_for(lambda: windows_named("QEL Log Window"), 30), "no log window")
        self.close(process, main)

    def test_placement_of_last_shutdown_is_used(self):
        config = os.path.join(self.install.folder, "config")
        os.makedirs(config)
        with open(os.path.join(config, "config.xml"), "w") as f:
            f.write('<?xml version="1.0" encoding="UTF-8" standalone="no" ?>\n'
                    '<VantorellConfiguration20><Configuration0><windows>'
                    '<main rememberorspecify="0" lastposX="210" lastposY="120" lastsizeX="1000" lastsizeY="700" />'
                    '</windows></Configuration0></VantorellConfiguration20>\n')
        process = self.install.start()
        main = wait_for_main_window()
        self.assertIsNotNone(main, self.install.log_text(0))
        self.close(process, main)
        stored = self.install.config().find("Configuration0/windows/main")
        self.assertEqual((stored.get("lastposX"), stored.get("lastposY")), ("210", "120"))
        self.assertEqual((stored.get("lastsizeX"), stored.get("lastsizeY")), ("1000", "700"))


if __name__ == "__main__":
    unittest.main()
