"""Every item of the main menu bar, chosen on a running orvella (by its accelerator, or from the
keyboard through the menu bar), does what it names; and the window's placement at the last
shutdown is remembered."""

import os
import sys
import time
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(__file__))
from orvella_e2e import (Installation, answer_dialog, choose_from_menu, geometry, mean_colour, press,  # noqa: E402
                         wait_for, wait_for_main_window, window_name, windows_named, xdotool)

# The menus in the order of the bar.
FILE, SET, PRELOAD, PLAYLIST, KEYSTONE, CAPTURE, SETTINGS = range(7)

# Items not chosen here, by name, with the reason.
NOT_YET = {
    "Check for update": "asks a server; update_check_test serves it",
    "Load Recording Session": "output_mask_test opens a session file with it",
    "Save Recording Session": "output_mask_test saves the session back with it",
    "Next Speaker": "steps the status bar's speaker; recording_session_test steps the document",
    "Previous Speaker": "steps the status bar's speaker; recording_session_test steps the document",
}

# Windows are looked for this often, in seconds: the walk waits for many of them.
POLL = 0.02

SET_FILE = """<VantorellSet_V2_0>
    <Environment><Tracks /></Environment>
    <VantorellPatch_V2_0 fade_in_mode="" fade_in_time="1500" keep_running="0" title="Opening" />
</VantorellSet_V2_0>
"""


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

    @staticmethod
    def text_of(path):
        with open(path) as f:
            return f.read()

    def key(self, *keys):
        xdotool("windowfocus", "--sync", self.main, "key", *keys)

    def choose(self, menu, item, extra=()):
        choose_from_menu(self.main, menu, item, extra)

    def opens(self, title, dismiss="Escape"):
        """A window of that title opens; the key dismisses it and it goes (the key is pressed again
        while it stays: one pressed while the window is still coming up is lost)."""
        self.assertTrue(wait_for(lambda: windows_named(title), 30, POLL), "no window " + title)
        if dismiss:
            self.assertTrue(answer_dialog(title, dismiss, 30), title + " stayed open")

    def test_every_menu_item_does_what_it_names(self):
        show = self.install.path("show.qls")
        with open(show, "w") as f:
            f.write(SET_FILE)
        os.makedirs(self.install.path("config"))
        with open(self.install.path("config", "config.xml"), "w") as f:
            f.write('<?xml version="1.0" encoding="UTF-8" standalone="no" ?>\n'
                    '<VantorellConfiguration20><Configuration0><filesaving><lastfile mru_showfile0="%s" />'
                    '</filesaving></Configuration0></VantorellConfiguration20>\n' % show)
        process = self.install.start()
        self.main = main = wait_for_main_window()
        self.assertIsNotNone(main, self.install.log_text(0))
        started = time.monotonic()

        # File. The recent file loads the set; the set's name shows in the title.
        self.choose(FILE, 4, ["Right"])
        self.assertTrue(wait_for(lambda: "show.qls" in window_name(main), 30), window_name(main))
        # The packed show: load, save (untitled: asks), save as.
        for keys in ("ctrl+l", "ctrl+s", "ctrl+shift+s"):
            self.key(keys)
            self.opens("Please Select a Vantorell File")
        # Showfile: load and edit ask for the file first; create shows the show file dialog.
        self.choose(FILE, 3, ["Right"])
        self.opens("Load Showfile")
        self.choose(FILE, 3, ["Right", "Down"])
        self.opens("Load Showfile")
        self.choose(FILE, 3, ["Right", "Down", "Down"])
        self.opens("Showfile Dialog")
        self.key("ctrl+o")
        self.opens("Open Media")
        # Undo and Redo with nothing recorded change nothing; the program answers on.
        self.key("ctrl+z")
        self.key("ctrl+shift+z")

        # Set. Clearing and saving writes the set without its patch to its file.
        self.choose(SET, 2)
        self.opens("Please Select a Set File")
        self.choose(SET, 3)
        self.choose(SET, 1)
        self.assertTrue(wait_for(lambda: "Opening" not in self.text_of(show), 30, POLL), self.text_of(show))
        for item in (4, 0):  # Import Set, Load Set
            self.choose(SET, item)
            self.opens("Please Select a Set File")

        # Preload: load, save (untitled: asks), save as; clear; import.
        for item in (0, 1, 2):
            self.choose(PRELOAD, item)
            self.opens("Please Select a Preload File")
        self.choose(PRELOAD, 3)
        self.choose(PRELOAD, 4)
        self.opens("Open Media")

        # Playlist: its documents, clear, the wizard, the time warp and its check item.
        for item in (0, 1, 2):
            self.choose(PLAYLIST, item)
            self.opens("Please Select a Playlist")
        self.choose(PLAYLIST, 3)
        self.choose(PLAYLIST, 4)
        self.opens("Playlist Creation Wizard")
        self.choose(PLAYLIST, 5)
        self.opens("Time Warp Setup")
        self.key("ctrl+t")
        self.key("ctrl+shift+t")
        self.choose(PLAYLIST, 8)  # "Do only warps", stored at shutdown

        # Keystone+Softedge: the output correction's documents.
        for item in (0, 1, 2):
            self.choose(KEYSTONE, item)
            self.opens("Please Select a Keystone File")

        # Capture and Screenshot. Recording is refused while the frame stays inside the program
        # ("pure_internal", the default); the check items are ticked.
        self.key("shift+ctrl+a")
        self.opens("Message", "Return")
        self.key("shift+ctrl+b")
        self.choose(CAPTURE, 2)
        self.choose(CAPTURE, 3)
        self.key("shift+ctrl+p")
        self.opens("Select directory for screenshot")

        # Go Kiosk Mode: the overlay covers the canvas; a click on it asks to leave kiosk mode
        # (before the console and the log window open over the canvas).
        x, y = geometry(main)[:2]
        spot = (x + 150, y + 300)
        patch = (spot[0] - 20, spot[1] - 20, 40, 40)
        self.choose(FILE, 9)

        def red(colour):
            return colour[0] > colour[1] + 60 and colour[0] > colour[2] + 60

        # The click counts once kiosk mode is on: the red overlay shows it.
        self.assertTrue(wait_for(lambda: red(mean_colour(patch)), 30, POLL), "no kiosk overlay: %r" % (mean_colour(patch),))
        # In kiosk mode the menu is closed: settings and Exit, by their keys or through the menu
        # bar, open nothing (a dialog they opened would hold the click below back).
        self.assertTrue(wait_for(lambda: "the menu bar is closed" in self.install.log_text(0), 30, POLL))
        self.key("ctrl+4")
        self.key("ctrl+5")
        self.key("ctrl+x")
        self.choose(SETTINGS, 1)
        self.choose(FILE, 8)
        xdotool("mousemove", "--sync", *map(str, spot))
        xdotool("click", "1")
        kiosk = wait_for(lambda: windows_named("Kiosk Mode"), 30, POLL)
        self.assertTrue(kiosk, "no kiosk dialog")
        for title in ("Windows Startup Misc", "Stability and Performance", "Media Settings", "Confirm Shutdown"):
            self.assertFalse(windows_named(title), title + " opened in kiosk mode")
        # "End Kiosk Mode" without a password file ends kiosk mode; the menu opens again.
        xdotool("windowfocus", "--sync", kiosk[-1], "key", "Tab", "Return")
        self.assertTrue(wait_for(lambda: not windows_named("Kiosk Mode"), 30, POLL), "Kiosk Mode stayed open")
        self.assertTrue(wait_for(lambda: "the menu bar is open again" in self.install.log_text(0), 30, POLL))

        # Settings. Input and Output by Shift+1 ("!" on the keyboard's layout), then from the menu.
        self.key("shift+1")
        self.opens("Midi,Keyboard,DMX")
        self.choose(SETTINGS, 0)
        self.opens("Midi,Keyboard,DMX")
        self.key("ctrl+2")
        self.opens("Media Settings")
        self.key("ctrl+3")
        self.opens("Shader Management")
        self.key("ctrl+4")
        self.opens("Windows Startup Misc")
        self.key("ctrl+5")
        self.opens("Stability and Performance")
        self.key("ctrl+6")
        self.opens("Cache and File Settings")
        self.choose(SETTINGS, 8)
        self.opens("About Vantorell")
        self.key("shift+ctrl+j")
        self.opens("Javascript Console", None)
        self.key("shift+ctrl+l")
        self.opens("QEL Log Window", None)
        self.key("shift+ctrl+r")
        self.assertTrue(wait_for(lambda: "effects reloaded" in self.install.log_text(0), 30), self.install.log_text(0)[-2000:])

        self.assertIsNone(process.poll(), self.install.log_text(0)[-4000:])
        walked = time.monotonic() - started
        self.close(process, main)
        timewarp = self.install.config().find("Configuration0/io/dialog_timewarp")
        self.assertEqual(timewarp.get("do_only_warps"), "1")
        print("menu walk: %.1f s" % walked)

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
