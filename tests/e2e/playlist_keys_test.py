"""The key panel steps the playlist on the real program. A show file names a preload bank whose
first place holds a red picture and a playlist whose first row triggers that place; the key panel
is played on a pseudo-terminal (as in remote_devices_test) with "optimus_destination" left at its
default, which gives the keys to the playlist. Before any key the output window stays black; key 2
(play) runs the first row and the output turns red (read back from the X screen)."""

import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from orvella_e2e import OUTPUT_TITLE, Installation, geometry, wait_for, wait_for_main_window, windows_named  # noqa: E402
from frame_loop_test import grab  # noqa: E402
from remote_devices_test import Panel, raw_pty  # noqa: E402

CONFIG = """<?xml version="1.0" encoding="UTF-8" standalone="no" ?>
<VantorellConfiguration20>
    <Configuration0>
        <performance framerate="25" />
        <io>
            <optimus open_optimus="1" device="%s" />
        </io>
        <windows>
            <misc track_count="1" layer_default_fadein="0" />
            <out sizeX="320" sizeY="240" posX="1400" posY="800" />
        </windows>
    </Configuration0>
</VantorellConfiguration20>
"""

PRELOAD = ('<vantorell_preload_file version="1918"><clipdescription place="0"><Clip movie="%s" />'
           '</clipdescription></vantorell_preload_file>')
PLAYLIST = ('<vantorell_playlist_file VantorellPlaylistVersion2="1918"><VantorellPlaylistContainerVersion2>'
            '<PlaylistContainerCol><PlaylistItem Type="1" PreloadIndex="1" PreloadTriggerTextOrMedia="media" '
            'FadeInTime="0" FadeOutTime="0" ClearOnEnd="0" ClipPlayMode="loop" ClipTriggerMode="manual" />'
            '</PlaylistContainerCol></VantorellPlaylistContainerVersion2></vantorell_playlist_file>')
SHOW = '<qel_showfile><showfilemembers preloadfile="%s" playlistfile="%s" /></qel_showfile>'


def red(p):
    return p[0] > 150 and p[1] < 80 and p[2] < 80


class PlaylistKeys(unittest.TestCase):
    def setUp(self):
        self.install = Installation()
        self.addCleanup(self.install.cleanup)
        self.panel_fd, theirs, path = raw_pty()
        for fd in (self.panel_fd, theirs):
            self.addCleanup(os.close, fd)
        os.makedirs(self.install.path("config"))
        with open(self.install.path("config", "config.xml"), "w") as f:
            f.write(CONFIG % path)
        picture = self.install.path("red.png")
        subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=red:s=64x48", "-frames:v", "1", picture],
                       check=True, timeout=60)
        with open(self.install.path("show.qelpreload"), "w") as f:
            f.write(PRELOAD % picture)
        with open(self.install.path("show.qelplaylist"), "w") as f:
            f.write(PLAYLIST)
        with open(self.install.path("show.qelshowfile"), "w") as f:
            f.write(SHOW % (self.install.path("show.qelpreload"), self.install.path("show.qelplaylist")))
        self.panel = Panel(self.panel_fd)
        self.panel.start()
        self.addCleanup(setattr, self.panel, "stopping", True)

    def log(self):
        return "\n".join(l for l in self.install.log_text().splitlines() if "quality warning" not in l)[-3000:]

    def test_key_two_plays_the_first_row(self):
        started = time.monotonic()
        process = self.install.start(self.install.path("show.qelshowfile"))
        self.assertIsNotNone(wait_for_main_window(), self.log())
        outputs = wait_for(lambda: windows_named(OUTPUT_TITLE, visible_only=True), 60)
        self.assertTrue(outputs, "no output window")
        self.assertTrue(wait_for(lambda: geometry(outputs[0])[2:] == (320, 240), 60), "output window size")
        left, top = geometry(outputs[0])[:2]

        def middle_red():
            rows = grab(left + 150, top + 110, 20, 20)
            return bool(rows) and all(red(p) for row in rows for p in row)
        # The panel is synchronised (its set-up commands arrived) before a key is pressed.
        self.assertTrue(wait_for(lambda: any(h[0] == 9 for h in self.panel.headers()), 60), self.log())
        self.assertFalse(middle_red(), "red before the key")
        # A key pressed before the program takes keys is lost: pressed again until the row ran.
        def pressed():
            self.panel.press(2)
            return wait_for(middle_red, 5, 0.2)
        self.assertTrue(wait_for(pressed, 60, 0), "key 2 did not play the first row\n" + self.log())
        self.assertIsNone(process.poll(), self.log())
        print("playlist keys test: %.1f s" % (time.monotonic() - started))


if __name__ == "__main__":
    unittest.main()
