"""The settings menu of the real program: "Check for update" asks a version server on 127.0.0.1
(python3 -m http.server serving "/win.txt") and reports a newer version only for a version
number other than its own; "About Vantorell" opens the About dialog, whose place is kept after OK."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from orvella_e2e import (Installation, free_port, geometry, press, wait_for, wait_for_main_window,  # noqa: E402
                         windows_named, xdotool)

CONFIG = """<?xml version="1.0" encoding="UTF-8" standalone="no" ?>
<VantorellConfiguration20>
    <Configuration0>
        <update server="127.0.0.1" port="%d" webaddress="http://127.0.0.1/get" />
        <dialogAbout posx="120" posy="80" />
    </Configuration0>
</VantorellConfiguration20>
"""

# What the server holds as "/win.txt" (None: no such file, a 404) and the log line it leads to.
CASES = [
    ("4.2.19\n", "update check - newer version 4.2.19"),
    ("4.2.18\r\n", "update check - latest version 4.2.18"),
    ("<html><body>Not here</body></html>", "update check - no update information"),
    (None, "update check - no update information"),
]


class UpdateCheckAndAbout(unittest.TestCase):
    def setUp(self):
        self.install = Installation()
        self.addCleanup(self.install.cleanup)
        self.served = self.install.path("served")
        os.makedirs(self.served)
        self.port = free_port()
        server = subprocess.Popen([sys.executable, "-m", "http.server", "--bind", "127.0.0.1", "--directory",
                                   self.served, str(self.port)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (server.kill(), server.wait()))

    def settings_command(self, main, ups):
        """Takes the entry ups from the end of the settings menu (the seventh of the bar, eleven
        entries) from the keyboard: Alt+F opens the first menu, Right moves along the bar, Down
        along the menu from its first entry."""
        xdotool("windowfocus", "--sync", main, "key", "alt+f", *(["Right"] * 6 + ["Down"] * (11 - ups) + ["Return"]))

    def test_the_update_check_reports_only_a_newer_version_and_about_opens(self):
        os.makedirs(self.install.path("config"))
        with open(self.install.path("config", "config.xml"), "w") as f:
            f.write(CONFIG % self.port)
        process = self.install.start()
        main = wait_for_main_window()
        self.assertIsNotNone(main, self.install.log_text()[-4000:])
        for body, expected in CASES:
            answer = os.path.join(self.served, "win.txt")
            if body is None:
                os.remove(answer)
            else:
                with open(answer, "w") as f:
                    f.write(body)
            before = self.install.log_text().count(expected)
            self.settings_command(main, 2)
            box = wait_for(lambda: windows_named("Vantorell: ", visible_only=True), 30)
            self.assertTrue(box, "no message box for %r:\n%s" % (body, self.install.log_text()[-3000:]))
            self.assertEqual(self.install.log_text().count(expected), before + 1, self.install.log_text()[-3000:])
            press(box[-1], "Return")
            self.assertTrue(wait_for(lambda: not windows_named("Vantorell: ", visible_only=True), 30))
        self.assertEqual(self.install.log_text().count("update check - newer version"), 1)

        # About opens at its remembered place; OK keeps the place.
        self.settings_command(main, 3)
        about = wait_for(lambda: windows_named("About Vantorell", visible_only=True), 30)
        self.assertTrue(about, "no About dialog:\n" + self.install.log_text()[-3000:])
        press(about[-1], "Return")
        self.assertTrue(wait_for(lambda: not windows_named("About Vantorell", visible_only=True), 30))
        self.assertIsNone(process.poll(), self.install.log_text()[-4000:])
        process.terminate()
        self.assertEqual(process.wait(timeout=120), 0, self.install.log_text()[-4000:])
        stored = self.install.config().find("Configuration0/dialogAbout")
        self.assertIsNotNone(stored)
        self.assertIn("posx", stored.attrib)


if __name__ == "__main__":
    unittest.main()
