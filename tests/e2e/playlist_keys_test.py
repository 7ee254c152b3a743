"""The key panel steps the playlist on the real program, and the playlist follows a time warp. A show
file names a preload bank with a red and a green picture and a playlist whose first row is a date
condition that jumps two rows forward after 2037-01-01, past the green row to the red one. The key
panel is played on a pseudo-terminal (as in remote_devices_test) with "optimus_destination" left
at its default, which gives the keys to the playlist. The operator runs the time warp set in the
configuration (Ctrl+T; it starts on 2037-06-03 at 21:30): the playlist's first time label turns
from a time to the wider date, the second one shows the warp's running clock. Key 2 (play) then
runs the first row at the warped date: the output turns red and never green (read back from the
X screen)."""

import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from orvella_e2e import (OUTPUT_TITLE, Installation, geometry, press, wait_for, wait_for_main_window,  # noqa: E402
                         windows_named, xdotool)
from frame_loop_test import grab, settled_geometry  # noqa: E402
from remote_devices_test import Panel, raw_pty  # noqa: E402

CONFIG = """<?xml version="1.0" encoding="UTF-8" standalone="no" ?>
<VantorellConfiguration20>
    <Configuration0>
        <performance framerate="25" />
        <io>
            <optimus open_optimus="1" device="%s" />
            <!-- 2037-06-03 at 21:30 (local), at the real pace, for an hour. -->
            <dialog_timewarp starttimetype="1" startdate="%d" starttime="21:30:00" warpspeed="1.0" stepcount="3600"
                             steptype="1" />
        </io>
        <windows>
            <main sizeX="1200" sizeY="760" posX="0" posY="0" />
            <misc track_count="1" layer_default_fadein="0" />
            <out sizeX="320" sizeY="240" posX="1400" posY="800" />
        </windows>
    </Configuration0>
</VantorellConfiguration20>
"""

PRELOAD = ('<vantorell_preload_file version="1918"><clipdescription place="0"><Clip movie="%s" /></clipdescription>'
           '<clipdescription place="1"><Clip movie="%s" /></clipdescription></vantorell_preload_file>')
TRIGGER = ('<PlaylistItem Type="1" PreloadIndex="%d" PreloadTriggerTextOrMedia="media" FadeInTime="0" FadeOutTime="0" '
           'ClearOnEnd="0" ClipPlayMode="loop" ClipTriggerMode="manual" />')
# Row 1: after 2037-01-01 00:00 UTC go two rows forward; row 2 the green place, row 3 the red one.
PLAYLIST = ('<vantorell_playlist_file VantorellPlaylistVersion2="1918"><VantorellPlaylistContainerVersion2>'
            '<PlaylistContainerCol><PlaylistItem Type="8" CondSwitchToken="After" CondBackforthToken="Go forward" '
            'CondJumpAmount="2" CondDateToken="2114380800" />' + TRIGGER % 2 + TRIGGER % 1 +
            '</PlaylistContainerCol></VantorellPlaylistContainerVersion2></vantorell_playlist_file>')
SHOW = '<qel_showfile><showfilemembers preloadfile="%s" playlistfile="%s" /></qel_showfile>'


def red(p):
    return p[0] > 150 and p[1] < 80 and p[2] < 80


def green(p):
    return p[1] > 100 and p[0] < 80 and p[2] < 80


def bright(p):
    return min(p) > 180


def text_extent(rows, x0, x1):
    """Left and right (exclusive) of the bright pixels between columns x0 and x1, or None."""
    xs = [x for row in rows for x in range(x0, x1) if bright(row[x])]
    return (min(xs), max(xs) + 1) if xs else None


class PlaylistKeys(unittest.TestCase):
    def setUp(self):
        self.install = Installation()
        self.addCleanup(self.install.cleanup)
        self.panel_fd, theirs, path = raw_pty()
        for fd in (self.panel_fd, theirs):
            self.addCleanup(os.close, fd)
        os.makedirs(self.install.path("config"))
        with open(self.install.path("config", "config.xml"), "w") as f:
            # Local midnight of the warp's day, as the warp settings dialog stores it.
            f.write(CONFIG % (path, int(time.mktime((2037, 6, 3, 0, 0, 0, 0, 0, -1)))))
        pictures = [self.install.path(colour + ".png") for colour in ("red", "green")]
        for picture, colour in zip(pictures, ("red", "green")):
            subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=%s:s=64x48" % colour, "-frames:v", "1",
                            picture], check=True, timeout=60)
        with open(self.install.path("show.qelpreload"), "w") as f:
            f.write(PRELOAD % tuple(pictures))
        with open(self.install.path("show.qelplaylist"), "w") as f:
            f.write(PLAYLIST)
        with open(self.install.path("show.qelshowfile"), "w") as f:
            f.write(SHOW % (self.install.path("show.qelpreload"), self.install.path("show.qelplaylist")))
        self.panel = Panel(self.panel_fd)
        self.panel.start()
        self.addCleanup(setattr, self.panel, "stopping", True)

    def log(self):
        return "\n".join(l for l in self.install.log_text().splitlines() if "quality warning" not in l)[-3000:]

    def test_the_warp_shows_on_the_labels_and_key_two_runs_the_row_its_date_picks(self):
        started = time.monotonic()
        process = self.install.start(self.install.path("show.qelshowfile"))
        main = wait_for_main_window()
        self.assertIsNotNone(main, self.log())
        outputs = wait_for(lambda: windows_named(OUTPUT_TITLE, visible_only=True), 60)
        self.assertTrue(outputs, "no output window")
        self.assertTrue(wait_for(lambda: geometry(outputs[0])[2:] == (320, 240), 60), "output window size")
        out_left, out_top = geometry(outputs[0])[:2]

        # The playlist tab, the second of the five tabs across the editor's 8.5 of 17 units, just
        # above the window's lower strip of 30 pixels (as in start_screen_test).
        box = settled_geometry(main)
        self.assertIsNotNone(box, "the main window never settled")
        left, top, width, _ = box
        unit = width / 17.0
        column = grab(left + 5, top, 1, 1080 - top)
        bottom = max(y for y, row in enumerate(column) if max(row[0]) > 20)
        xdotool("mousemove", "--sync", str(left + int(8.5 * unit * 1.5 / 5)), str(top + bottom + 1 - 45))
        xdotool("click", "1")
        # The playlist's top below the menu bar: time label 1 at the left end of its transport line,
        # time label 2 at the right end (the only text there), the transport buttons between them.
        menu = next(y for y, row in enumerate(grab(left + width - 20, top, 1, 200)) if max(row[0]) < 120)
        strip = (left, top + menu, int(8.5 * unit), int(3 * unit))
        ends = (int(0.3 * strip[2]), int(0.7 * strip[2]))

        def labels():
            """The transport line's rows, and the extents of the texts of label 1 and label 2."""
            rows = grab(*strip)
            band = [y for y, row in enumerate(rows) if any(bright(p) for p in row[ends[1]:])]
            if not band:
                return None
            rows = rows[min(band):max(band) + 1]
            first, second = text_extent(rows, 0, ends[0]), text_extent(rows, ends[1], strip[2])
            return (rows, first, second) if first and second else None

        def text_width():
            shown = labels()
            return shown[1][1] - shown[1][0] if shown else 0
        self.assertTrue(wait_for(labels, 60, 0.3), "the playlist's time labels are not shown\n" + self.log())
        before = text_width()

        # The warp runs: label 1 shows the date, two characters longer than the time it showed.
        press(main, "ctrl+t")
        self.assertTrue(wait_for(lambda: text_width() > before * 1.15, 30),
                        "label 1 does not show the warp's date\n" + self.log())
        # Label 2 is the warp's clock: it moves on while the date stays.
        rows = labels()[0]
        self.assertTrue(wait_for(lambda: [row[ends[1]:] for row in labels()[0]] != [row[ends[1]:] for row in rows], 10),
                        "label 2 stands still")
        self.assertEqual([row[:ends[0]] for row in labels()[0]], [row[:ends[0]] for row in rows], "label 1 changed")

        def middle(test):
            rows = grab(out_left + 150, out_top + 110, 20, 20)
            return bool(rows) and all(test(p) for row in rows for p in row)
        # The panel is synchronised (its set-up commands arrived) before a key is pressed.
        self.assertTrue(wait_for(lambda: any(h[0] == 9 for h in self.panel.headers()), 60), self.log())
        self.assertFalse(middle(red), "red before the key")

        # A key pressed before the program takes keys is lost: pressed again until the row ran. The
        # date condition jumps over the green row: the green picture never shows.
        def pressed():
            self.panel.press(2)
            shown = wait_for(lambda: middle(red) or middle(green), 5, 0.2)
            self.assertFalse(middle(green), "the date condition did not jump at the warped date\n" + self.log())
            return shown
        self.assertTrue(wait_for(pressed, 60, 0), "key 2 did not run the first row\n" + self.log())
        self.assertIsNone(process.poll(), self.log())
        print("playlist keys test: %.1f s" % (time.monotonic() - started))


if __name__ == "__main__":
    unittest.main()
