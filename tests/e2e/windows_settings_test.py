"""The windows settings dialog on the real program, driven with the keyboard: "do!" places the output
window at once, "OK" stores what the pages show in config.xml (read here with Python's XML
reader), a changed "(r)" setting asks for a restart that shuts the program down, and the next start
opens the start-up show file, places the output window and makes the stored number of tracks."""

import os
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(__file__))
from orvella_e2e import (OUTPUT_TITLE, Installation, press, wait_for, wait_for_main_window, window_name,  # noqa: E402
                         windows_named, xdotool)

DIALOG = "Windows Startup Misc"

SET = """<VantorellSet_V2_0>
    <Environment><Tracks /></Environment>
    <VantorellPatch_V2_0 fade_in_mode="" fade_in_time="1500" keep_running="0" title="Opening" />
</VantorellSet_V2_0>
"""

# Every setting the pages write, by element below the configuration's root.
WRITTEN = {
    "windows/main": ["rememberorspecify", "lock_window", "posX", "posY", "sizeX", "sizeY"],
    "windows/out": ["showoutwin", "removedecoration", "posX", "posY", "sizeX", "sizeY", "use_different_rendersize",
                    "rendersizeX", "rendersizeY", "showoutwincursor"],
    "windows/misc": ["defaultclip", "defaulttarget", "fadersensivity", "latitude", "longitude", "suntimes_trigger_offset",
                     "timer_daily_triggertime", "showsplash", "kiosk_mode", "defaultshowfile", "default_start_io_command",
                     "scalemode", "repeatmode", "layer_blitmode", "layer_default_layerpos", "layer_default_fadein",
                     "layer_default_fadein_value", "layer_affect_preload", "layer_affect_preload_no_opacity",
                     "clip_affect_preload", "track_default_fadein", "track_count", "crossfadeonstart"],
    "windows/defaultset": ["type", "defaultsetpath"],
    "windows/misc/preload": ["cols", "rows"],
    "windows/misc/playlistgrid": ["cols", "rows", "max_fade_time"],
    "windows/sdi": ["open_on_start", "signal_format", "dataformat", "sync_source", "sync_type", "safe_area"],
    "windows/domeprojection": ["open_on_start"],
    "dialogWindows": ["posx", "posy"],
}


def client_rectangle(window):
    """Left, top, width and height of the window's client area, as xwininfo reports them."""
    out = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True, timeout=30).stdout
    values = {}
    for line in out.splitlines():
        if ":" in line:
            key, value = line.strip().split(":", 1)
            values[key] = value.strip()
    return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]), int(values["Width"]),
            int(values["Height"]))


class WindowsSettings(unittest.TestCase):
    def setUp(self):
        self.install = Installation()
        self.addCleanup(self.install.cleanup)

    def test_pages_store_place_and_apply_at_the_next_start(self):
        show = self.install.path("show.qls")
        with open(show, "w") as f:
            f.write(SET)
        first = self.install.start()
        main = wait_for_main_window()
        self.assertIsNotNone(main, self.install.log_text(0))
        output = wait_for(lambda: windows_named(OUTPUT_TITLE, visible_only=True), 60)
        self.assertTrue(output, "no output window")

        # One opening of the dialog (Ctrl+4) walks its pages from the tabs: the arrows choose a
        # page, Tab enters it, Shift+Tab from its first field goes back to the tabs.
        press(main, "ctrl+4")
        dialog = wait_for(lambda: windows_named(DIALOG, visible_only=True), 30)
        self.assertTrue(dialog, "Ctrl+4 opened no windows settings")

        def keys(*sequence, text=None):
            # Into the dialog, which keeps the keyboard while the output window moves and sizes.
            xdotool("windowfocus", "--sync", dialog[-1], "key", *sequence)
            if text:
                xdotool("type", text)
        # "Window Output": "do!" moves and sizes the output window while the dialog is open.
        keys("Right", "Tab", "Tab", "Tab", "4", "0", "0", "Tab", "3", "0", "0", "Tab", "1", "5", "0", "Tab", "1",
             "6", "0", "Tab", "space")
        self.assertTrue(wait_for(lambda: client_rectangle(output[0]) == (150, 160, 400, 300), 30),
                        "output window at %r" % (client_rectangle(output[0]),))
        # "Startup Actions": the show file opened at start.
        keys(*(["shift+Tab"] * 7 + ["Right"] * 4 + ["Tab", "Tab"]), text=show)
        # "Layers": scale mode "fill , keep aspect", repeat mode "y repeat", blit mode "Multiply".
        keys("shift+Tab", "shift+Tab", "Right", "Tab", "Down", "space", "Tab", "Down", "Down", "space", "Tab", "ctrl+a",
             text="Multiply")
        # "Set": the fade-in time of new patches; "Track": three tracks, a setting that needs a
        # restart. Return in the field is "OK"; "Yes" to the restart shuts the program down.
        keys("shift+Tab", "shift+Tab", "shift+Tab", "Right", "Tab", "1", "2", "3", "4", "shift+Tab", "Right", "Tab", "3",
             "Return")
        restart = wait_for(lambda: windows_named("Please restart"), 30)
        self.assertTrue(restart, "no restart question")
        press(restart[-1], "Return")
        confirm = wait_for(lambda: windows_named("Confirm Shutdown"), 60)
        self.assertTrue(confirm, "the restart did not shut down")
        press(confirm[-1], "Return")
        self.assertEqual(first.wait(timeout=120), 0, self.install.log_text(0)[-4000:])

        config = ET.parse(self.install.path("config", "config.xml")).getroot().find("Configuration0")
        for path, keys in WRITTEN.items():
            element = config.find(path)
            self.assertIsNotNone(element, path)
            self.assertEqual([k for k in keys if k not in element.attrib], [], path)
        out = config.find("windows/out").attrib
        self.assertEqual((out["posX"], out["posY"], out["sizeX"], out["sizeY"]), ("150", "160", "400", "300"))
        misc = config.find("windows/misc").attrib
        self.assertEqual(misc["defaultshowfile"], show)
        self.assertEqual((misc["scalemode"], misc["repeatmode"], misc["layer_blitmode"]), ("1", "2", "Multiply"))
        self.assertEqual((misc["track_default_fadein"], misc["track_count"]), ("1234", "3"))
        self.assertEqual(misc["defaulttarget"], "---")

        # The next start opens the show file, places the output window and makes three tracks.
        second = self.install.start()
        main = wait_for_main_window()
        self.assertIsNotNone(main, self.install.log_text(1))
        self.assertTrue(wait_for(lambda: "show.qls" in window_name(main), 60), window_name(main))
        output = wait_for(lambda: windows_named(OUTPUT_TITLE, visible_only=True), 60)
        self.assertTrue(output, "no output window")
        self.assertEqual(client_rectangle(output[0]), (150, 160, 400, 300))
        press(main, "ctrl+x")
        confirm = wait_for(lambda: windows_named("Confirm Shutdown"), 60)
        self.assertTrue(confirm)
        press(confirm[-1], "Return")
        self.assertEqual(second.wait(timeout=120), 0, self.install.log_text(1)[-4000:])
        tracks = ET.parse(self.install.path(".lastset.qls")).getroot().find("Environment/Tracks")
        self.assertEqual(len(tracks.findall("Track")), 3)


if __name__ == "__main__":
    unittest.main()
