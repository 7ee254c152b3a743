"""Sizes read from files stay within their budgets, on the real program in one run: a settings file
asking for 200,000 tracks, a playlist grid of 100 x 2,000,000 cels and 3000 x 3000 preload places
gets the most the settings dialog offers, each said in the log; a packed show of 9,991 empty entries
given on the command line loads in seconds; a keystone file of 5000 elements is refused; the same
packed show loaded five times over OSC leaves the temporary folder the size of one load, and what
earlier runs left there (a show nothing names, an unfinished save) is gone after the start; a
password file naming a dearer work factor than the budget shows its window at once and unlocks
nothing; and a termination signal while the password window holds the right password ends the
program cleanly without opening the settings behind it. Frames go on throughout (the drawn-frame
count of the livesign)."""

import os
import signal
import socket
import sys
import time
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(__file__))
from orvella_e2e import (Installation, answer_dialog, free_port, osc_string, press, test_movie, wait_for,  # noqa: E402
                         wait_for_main_window, windows_named, xdotool)
from packed_show_test import SET  # noqa: E402
from settings_dialogs_test import drain, livesigns  # noqa: E402

CONFIG = """<?xml version="1.0" encoding="UTF-8" standalone="no" ?>
<VantorellConfiguration20>
    <Configuration0>
        <performance framerate="25" />
        <osc receive="1" sendingreply="1">
            <receiving port="%(osc)d" address="2130706433" />
            <sending address="127.0.0.1" />
            <sendingreply address="127.0.0.1" port="%(reply)d" />
            <broadcast address="127.0.0.1" />
            <master>
                <allowed_senders string_array_count="1" item_0="127.0.0.1" />
                <show_folders string_array_count="1" item_0="%(shows)s" />
            </master>
        </osc>
        <windows>
            <misc track_count="200000" showsplash="0" layer_default_fadein="0">
                <playlistgrid cols="100" rows="2000000" />
                <preload cols="3000" rows="3000" />
            </misc>
            <out sizeX="160" sizeY="120" posX="1500" posY="300" />
        </windows>
    </Configuration0>
</VantorellConfiguration20>
"""

# The dearest work factor files could name before; the salt and digest are never computed.
DEAR_PASSWORD = "$scrypt$ln=20,r=16,p=4$" + "ab" * 16 + "$" + "cd" * 32 + "\n"


def message(address, *strings):
    return osc_string(address) + osc_string("," + "s" * len(strings)) + b"".join(osc_string(s) for s in strings)


def keystone_file(path, elements):
    pivot = '<Keystone2Pivot u_coord="0" v_coord="0"><Pivot transX="0" transY="0" /></Keystone2Pivot>'
    element = '<Keystone2Element inumpivots="2" iprecision="128" type="0">' + pivot * 4 + "</Keystone2Element>"
    with open(path, "w") as f:
        f.write('<VantorellKeystone2File Version="1918">' + element * elements + "</VantorellKeystone2File>")


def folder_bytes(folder):
    return sum(os.path.getsize(os.path.join(d, n)) for d, _, names in os.walk(folder) for n in names)


class InputBudgets(unittest.TestCase):
    def setUp(self):
        self.install = Installation()
        self.addCleanup(self.install.cleanup)
        self.shows = self.install.path("shows")
        self.tmp = self.install.path("tmp")
        os.makedirs(self.shows)
        os.makedirs(self.tmp)
        self.install.env["TMPDIR"] = self.tmp
        self.ports = {"osc": free_port(), "reply": free_port()}
        os.makedirs(self.install.path("config"))
        with open(self.install.path("config", "config.xml"), "w") as f:
            f.write(CONFIG % dict(self.ports, shows=self.shows))
        with open(self.install.path("password.txt"), "w") as f:
            f.write(DEAR_PASSWORD)
        self.replies = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.replies.bind(("127.0.0.1", self.ports["reply"]))
        self.addCleanup(self.replies.close)
        self.sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(self.sender.close)

    def log(self):
        return self.install.log_text()

    def tail(self):
        return "\n".join(l for l in self.log().splitlines() if "quality warning" not in l.lower())[-4000:]

    def drawn_frames(self):
        """The drawn-frame count of the next livesign; None when none comes."""
        signs = livesigns(self.replies, 1, 30)
        return signs[0][1] if signs else None

    def assert_frames_go_on(self, what):
        # From a livesign sent now: those queued while the program was busy tell of before.
        drain(self.replies)
        first = self.drawn_frames()
        self.assertIsNotNone(first, "no livesign %s:\n%s" % (what, self.tail()))
        # Just after the start, with the grids at their largest, a loaded two-core machine draws a
        # frame a second or slower for a while.
        self.assertTrue(wait_for(lambda: (self.drawn_frames() or 0) >= first + 10, 150),
                        "the frames stopped %s:\n%s" % (what, self.tail()))

    def test_sizes_from_files_stay_within_their_budgets(self):
        # What earlier runs left in the temporary folder: a show nothing names any more, and a save
        # killed midway (its scratch folder noting its archive, and the zip library's beside it).
        stale = os.path.join(self.tmp, "orvella-show-Stale1")
        os.makedirs(stale, mode=0o700)
        with open(os.path.join(stale, "qel_media_1_old.mp4"), "wb") as f:
            f.write(b"\0" * 100000)
        left = os.path.join(self.tmp, "orvella-save-Left01")
        os.makedirs(left, mode=0o700)
        unfinished = os.path.join(self.shows, ".show.qel.Ab12Cd")
        with open(os.path.join(left, "temporary-archive"), "w") as f:
            f.write(unfinished + "\n")
        for name in (unfinished, unfinished + ".Xy34Zw", os.path.join(self.shows, ".show.qel.keepme")):
            with open(name, "wb") as f:
                f.write(b"\0" * 1000)

        # A packed show of 9,991 empty entries, inside the entry budget.
        many = os.path.join(self.shows, "many.qel")
        with zipfile.ZipFile(many, "w") as archive:
            for n in range(9991):
                archive.writestr("qel_media_%d_empty.bin" % n, b"")
        # A packed show with a set and the movie its patch plays.
        same = os.path.join(self.shows, "same.qel")
        with zipfile.ZipFile(same, "w") as archive:
            archive.writestr("qel_saved.qls", SET % "opening.mp4")
            archive.writestr("qel_media.xml", '<qel_media><file path="opening.mp4" entry="qel_media_1_opening.mp4" /></qel_media>')
            archive.write(test_movie("h264_25.mp4"), "qel_media_1_opening.mp4")
        with zipfile.ZipFile(same) as archive:
            one_load = sum(entry.file_size for entry in archive.infolist())
        keystone = os.path.join(self.shows, "wall.qelkeystone2")
        keystone_file(keystone, 5000)

        started = time.monotonic()
        process = self.install.start(many)
        self.assertIsNotNone(wait_for_main_window(), self.tail())
        self.assertTrue(wait_for(lambda: "qel_editor::load - the show of %s is unpacked" % many in self.log(), 90),
                        "the large packed show did not load:\n" + self.tail())
        self.assertLess(time.monotonic() - started, 120)
        self.assert_frames_go_on("after the start")
        for line in ('"track_count" under "/windows/misc/" is 200000, beyond its budget of 1 to 4; 4 is used',
                     '"cols" under "/windows/misc/playlistgrid" is 100, beyond its budget of 1 to 10; 10 is used',
                     '"rows" under "/windows/misc/playlistgrid" is 2000000, beyond its budget of 1 to 1000; 1000 is used',
                     '"cols" under "/windows/misc/preload" is 3000, beyond its budget of 1 to 10; 10 is used',
                     '"rows" under "/windows/misc/preload" is 3000, beyond its budget of 0 to 100; 100 is used'):
            self.assertIn(line, self.log())
        self.assertTrue(wait_for(lambda: "removed the unpacked show %s" % stale in self.log(), 30), self.tail())
        self.assertFalse(os.path.exists(stale))
        self.assertFalse(os.path.exists(left))
        self.assertEqual(sorted(n for n in os.listdir(self.shows) if n.startswith(".")), [".show.qel.keepme"])

        # The keystone file beyond its budget is refused and says so; its box, where errors show
        # one, is answered.
        self.sender.sendto(message("/qel/master/load_keystonefile", keystone), ("127.0.0.1", self.ports["osc"]))
        self.assertTrue(wait_for(lambda: "it holds 5000 elements and grabbers, more than the 512 of the budget of a "
                                         "keystone file" in self.log(), 60), self.tail())
        if wait_for(lambda: windows_named("Orvella Error", visible_only=True), 3):
            self.assertTrue(answer_dialog("Orvella Error"))
        self.assert_frames_go_on("after the keystone file")

        # The same show five times: one unpacked folder, the size of one load.
        for n in range(1, 6):
            self.sender.sendto(message("/qel/master/load_showfile", same), ("127.0.0.1", self.ports["osc"]))
            self.assertTrue(wait_for(lambda: self.log().count("qel_editor::load - the show of %s is unpacked" % same) == n, 60),
                            "load %d:\n%s" % (n, self.tail()))
        unpacked = [n for n in os.listdir(self.tmp) if n.startswith(("orvella-show-", "orvella-save-"))]
        self.assertEqual(len(unpacked), 1, os.listdir(self.tmp))
        self.assertTrue(unpacked[0].startswith("orvella-show-"), unpacked)
        self.assertLessEqual(folder_bytes(os.path.join(self.tmp, unpacked[0])), one_load + 4096)
        self.assert_frames_go_on("after the loads")

        # A password file beyond the work-factor budget: the window comes at once, the answer
        # unlocks nothing, the budget is logged and the frames go on (no settings dialog holds them).
        main = wait_for_main_window()
        press(main, "ctrl+5")
        guard = wait_for(lambda: windows_named("Password needed", visible_only=True), 30)
        self.assertTrue(guard, "no password window:\n" + self.tail())
        xdotool("windowfocus", "--sync", guard[-1])
        xdotool("type", "stage")
        # "OK", the button after the entry.
        xdotool("key", "Tab")
        xdotool("key", "Return")
        self.assertTrue(wait_for(lambda: "names the work factor ln=20,r=16,p=4, beyond the budget of ln=16,r=8,p=2"
                                 in self.log(), 30), self.tail())
        self.assertTrue(wait_for(lambda: not windows_named("Password needed", visible_only=True), 30))
        self.assert_frames_go_on("after the password window")
        self.assertFalse(windows_named("Stability and Performance", visible_only=True))

        # The right password typed, then the system's shutdown: the window counts as cancelled,
        # nothing opens behind it, and the program ends cleanly.
        with open(self.install.path("password.txt"), "w") as f:
            f.write("stage\n")
        press(main, "ctrl+5")
        guard = wait_for(lambda: windows_named("Password needed", visible_only=True), 30)
        self.assertTrue(guard, "no password window:\n" + self.tail())
        xdotool("windowfocus", "--sync", guard[-1])
        xdotool("type", "stage")
        process.send_signal(signal.SIGTERM)
        self.assertEqual(process.wait(timeout=120), 0, self.tail())
        with open(self.install.path("password.txt")) as f:
            self.assertEqual(f.read(), "stage\n", "the password was never checked")


if __name__ == "__main__":
    unittest.main()
