"""Set files on the real program: a set file named on the command line loads (its name in the
title) and is saved as the default set at exit; the next start loads that default set back; a
default set that does not parse is reported and left on disk as it was at exit. Remote cues
(oscsend to 127.0.0.1) recall patches into the tracks, which the tracks' state in the default set
saved at exit shows. The set files are written and read here with Python's own XML reader."""

import os
import subprocess
import sys
import time
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(__file__))
from orvella_e2e import (BUILD_DIR, Installation, free_port, port_taken, press, wait_for,  # noqa: E402
                         wait_for_main_window, window_name, windows_named)

OSC_CONFIG = """<?xml version="1.0" encoding="UTF-8" standalone="no" ?>
<VantorellConfiguration20>
    <Configuration0>
        <osc receive="1" sendingreply="0">
            <receiving port="%d" address="2130706433" />
            <sending address="127.0.0.1" />
        </osc>
        <windows><misc track_count="2" /></windows>
    </Configuration0>
</VantorellConfiguration20>
"""


def wipe_mode_names():
    with open(os.path.join(BUILD_DIR, "layer-wipe-track", "wipemodes.txt")) as f:
        return [line[4:].strip() for line in f if line.startswith("//--")]

SET = """<VantorellSet_V2_0>
    <Environment><Tracks /></Environment>
    <VantorellPatch_V2_0 fade_in_mode="" fade_in_time="1500" keep_running="0" title="Opening" />
    <VantorellPatch_V2_0 fade_in_mode="" fade_in_time="0" keep_running="1" title="Finale" />
</VantorellSet_V2_0>
"""


def patch_titles(path):
    root = ET.parse(path).getroot()
    assert root.tag == "VantorellSet_V2_0", root.tag
    return [(p.get("title"), p.get("fade_in_time"), p.get("keep_running")) for p in root.findall("VantorellPatch_V2_0")]


class SetFiles(unittest.TestCase):
    def setUp(self):
        self.install = Installation()
        self.addCleanup(self.install.cleanup)

    def close(self, process, main, index):
        press(main, "ctrl+x")
        confirm = wait_for(lambda: windows_named("Confirm Shutdown"), 60)
        self.assertTrue(confirm, "no shutdown confirmation")
        press(confirm[-1], "Return")
        self.assertEqual(process.wait(timeout=120), 0, self.install.log_text(index)[-4000:])

    def test_command_line_set_becomes_the_default_set_and_a_damaged_one_is_kept(self):
        show = self.install.path("show.qls")
        with open(show, "w") as f:
            f.write(SET)
        default_set = self.install.path(".lastset.qls")
        stored = [("Opening", "1500", "0"), ("Finale", "0", "1")]

        first = self.install.start(show)
        main = wait_for_main_window()
        self.assertIsNotNone(main, self.install.log_text(0))
        self.assertTrue(wait_for(lambda: "show.qls" in window_name(main), 60), window_name(main))
        self.close(first, main, 0)
        self.assertEqual(patch_titles(default_set), stored)

        # The default set loads at the next start and is written back unchanged at exit.
        second = self.install.start()
        main = wait_for_main_window()
        self.assertIsNotNone(main, self.install.log_text(1))
        self.close(second, main, 1)
        self.assertEqual(patch_titles(default_set), stored)
        self.assertEqual([n for n in os.listdir(self.install.folder) if n.startswith(".lastset")], [".lastset.qls"],
                         "no temporary file left behind")

        damaged = SET[: len(SET) // 2]
        with open(default_set, "w") as f:
            f.write(damaged)
        third = self.install.start()
        reported = wait_for(lambda: windows_named("Orvella Error"), 120)
        self.assertTrue(reported, "the damaged default set was not reported:\n" + self.install.log_text(2))
        press(reported[-1], "Return")
        main = wait_for_main_window()
        self.assertIsNotNone(main, self.install.log_text(2))
        self.close(third, main, 2)
        with open(default_set) as f:
            self.assertEqual(f.read(), damaged, "the damaged default set was overwritten")

    def test_remote_cues_recall_patches_into_the_tracks(self):
        modes = wipe_mode_names()
        self.assertGreaterEqual(len(modes), 4, modes)
        port = free_port()
        os.makedirs(self.install.path("config"))
        with open(self.install.path("config", "config.xml"), "w") as f:
            f.write(OSC_CONFIG % port)
        # Two cues, each storing one (empty) track with its own wipe mode.
        with open(self.install.path(".lastset.qls"), "w") as f:
            f.write("<VantorellSet_V2_0><Environment><Tracks /></Environment>"
                    "<VantorellPatch_V2_0 fade_in_mode=\"%s\" fade_in_time=\"500\" keep_running=\"0\" title=\"A\">"
                    "<Track /></VantorellPatch_V2_0>"
                    "<VantorellPatch_V2_0 fade_in_mode=\"%s\" fade_in_time=\"0\" keep_running=\"0\" title=\"B\">"
                    "<Track /></VantorellPatch_V2_0></VantorellSet_V2_0>" % (modes[2], modes[3]))

        process = self.install.start()
        main = wait_for_main_window()
        self.assertIsNotNone(main, self.install.log_text(0))
        self.assertTrue(wait_for(lambda: port_taken(port), 60), "OSC receiving never started")

        def send(address, *arguments):
            subprocess.run(["oscsend", "127.0.0.1", str(port), address, *arguments], check=True, timeout=30)

        # Cue 2 (counted from 1) on the active track 0; the commands after it act once it is recalled.
        send("/qel/set", "i", "2")
        # First, then play: the first cue goes to the next track.
        send("/qel/set/first", "f", "0")
        send("/qel/set/play", "f", "0")
        time.sleep(1.0)
        self.close(process, main, 0)

        root = ET.parse(self.install.path(".lastset.qls")).getroot()
        tracks = root.find("Environment/Tracks").findall("Track")
        self.assertEqual(len(tracks), 2)
        chosen = [int(t.find("Layermodes/Choice2").get("value")) for t in tracks]
        self.assertEqual([modes[i] for i in chosen], [modes[3], modes[2]])
        self.assertEqual([p.get("title") for p in root.findall("VantorellPatch_V2_0")], ["A", "B"])


if __name__ == "__main__":
    unittest.main()
