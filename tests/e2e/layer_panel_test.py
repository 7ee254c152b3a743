"""The layer manager panel of the real program, driven with the pointer: two pictures are put on
layers of the first track over OSC (oscsend, 127.0.0.1 only); dragging one layer's preview button
onto the other's swaps the two rows, dragging it onto the deletion area at the lower left empties
its row. Snapshots taken from the panel (dragging it onto the set, its "Make Snapshot:" button) are
patches of the set, which the default set saved at exit holds (read with Python's XML reader). The
editor's Live Editor tab shows each new clip as a card with its media's picture; a card dropped on
the layer manager becomes a layer of the active track (the track's output on screen shows it)."""

import os
import subprocess
import sys
import time
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(__file__))
from orvella_e2e import (Installation, drag, free_port, geometry, grab, port_taken, press,  # noqa: E402
                         settled_geometry, wait_for, wait_for_main_window, windows_named, xdotool)

LOOPBACK_NUMBER = 0x7F000001

CONFIG = """<?xml version="1.0" encoding="UTF-8" standalone="no" ?>
<VantorellConfiguration20>
    <Configuration0>
        <performance framerate="25" />
        <osc receive="1">
            <receiving port="%d" address="%d" />
        </osc>
    </Configuration0>
</VantorellConfiguration20>
"""




def is_red(p):
    return p[0] > 180 and p[1] < 80 and p[2] < 80


def is_blue(p):
    return p[2] > 180 and p[0] < 80 and p[1] < 80


class LayerPanel(unittest.TestCase):
    def setUp(self):
        self.install = Installation()
        self.addCleanup(self.install.cleanup)
        self.port = free_port()
        os.makedirs(self.install.path("config"), exist_ok=True)
        with open(self.install.path("config", "config.xml"), "w") as f:
            f.write(CONFIG % (self.port, LOOPBACK_NUMBER))
        for name in ("red", "blue"):
            subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=%s:s=64x48" % name, "-frames:v", "1",
                            self.install.path(name + ".png")], check=True, timeout=60)

    def load(self, fixture, path):
        """The fixture's layer (made when missing) loads the media as a new clip. Sent once the
        program listens: a loaded machine may start its receiver after the window shows."""
        self.assertTrue(wait_for(lambda: port_taken(self.port), 60), "OSC receiving never started")
        subprocess.run(["oscsend", "127.0.0.1", str(self.port), "/qel/fixture/%d" % fixture, "ss", "load", path],
                       check=True, timeout=10)

    @property
    def box(self):
        """The main window's box as it is now: on a loaded machine the toolkit may still give the
        window its menu bar's height after its size seemed settled."""
        return geometry(self.main)

    def colours(self, x0, y0, width, height, least):
        """The pure colours (red, blue) of at least least pixels in the screen rectangle, each with the
        mean position of its pixels."""
        pixels = grab(x0, y0, width, height)
        found = {}
        for name, test in (("red", is_red), ("blue", is_blue)):
            spots = [(x, y) for y, row in enumerate(pixels) for x, p in enumerate(row) if test(p)]
            if spots and len(spots) >= least:
                found[name] = (x0 + sum(x for x, _ in spots) // len(spots), y0 + sum(y for _, y in spots) // len(spots))
        return found

    def rows(self):
        """Where the preview rows show red and blue: the mean screen position of each colour in the
        layer manager's row column (canvas x 13.5 .. 14.5 of 17, lower half of the window)."""
        left, top, width, height = self.box
        x0, x1 = left + int(width * 13.4 / 17), left + int(width * 14.6 / 17)
        y0 = top + height // 2
        return self.colours(x0, y0, x1 - x0, top + height - y0, 21)

    def drag(self, start, end, held=None):
        drag(start, end, held)

    def at(self, x, y):
        """The screen position of canvas point (x, y): the canvas is 17 units wide, y counts up from
        its bottom, the window's top holds the menu bar."""
        left, top, width, height = self.box
        unit = width / 17.0
        return left + int(x * unit), top + height - int(y * unit)

    def menu_height(self):
        """Rows above the canvas: down the set's column at the right, the first dark pixel below the
        light menu bar (once the first frames are drawn)."""
        left, top, width, height = self.box

        def darks():
            column = grab(left + width - 20, top, 1, height // 4)
            return [y for y, row in enumerate(column) if max(row[0]) < 120]
        found = wait_for(darks, 30, 0.5)
        self.assertTrue(found, "the set's column not found")
        return found[0]

    def name_patch(self, name, held=None, ask=None):
        """Answers the set's question for the new patch's name (releasing a key held for the drag).
        With ask, asks for it first, again while no question comes: on a loaded machine a frame may
        come late and a click be taken before the program saw the pointer over its target."""
        if ask:
            asked = []
            for _ in range(4):
                ask()
                asked = wait_for(lambda: windows_named("New Patch Name", visible_only=True), 10)
                if asked:
                    break
        else:
            asked = wait_for(lambda: windows_named("New Patch Name", visible_only=True), 30)
        if held:
            xdotool("keyup", held)
        self.assertTrue(asked, "no patch name asked for:\n" + self.install.log_text(0)[-3000:])
        xdotool("windowfocus", "--sync", asked[-1])
        xdotool("key", "ctrl+a")
        xdotool("type", name)
        xdotool("key", "Return")
        self.assertTrue(wait_for(lambda: not windows_named("New Patch Name", visible_only=True), 30))

    def test_preview_buttons_swap_layers_and_the_deletion_area_removes_one(self):
        process = self.install.start()
        main = wait_for_main_window()
        self.assertIsNotNone(main, self.install.log_text(0))
        self.main = main
        self.assertIsNotNone(settled_geometry(main), "the window never settled")

        # Layers 2 and 4 of the first track (fixtures count four layers to a track).
        self.load(2, self.install.path("red.png"))
        self.load(4, self.install.path("blue.png"))
        self.assertTrue(wait_for(lambda: len(self.rows()) == 2, 60),
                        "no red and blue rows: %r\n%s" % (self.rows(), self.install.log_text(0)[-3000:]))
        before = self.rows()
        self.assertGreater(before["red"][1], before["blue"][1], "red in the lower row")

        self.drag(before["red"], before["blue"])
        self.assertTrue(wait_for(lambda: self.rows().get("blue", (0, 0))[1] > self.rows().get("red", (0, 10**6))[1], 20),
                        "rows not swapped: before %r, after %r" % (before, self.rows()))
        after = self.rows()
        self.assertLess(abs(after["blue"][1] - before["red"][1]), 6)

        # Onto the deletion area: the lower-left strip of the canvas.
        left, top, width, height = self.box
        self.drag(after["red"], (left + width // 4, top + height - 12))
        self.assertTrue(wait_for(lambda: "red" not in self.rows(), 20), "red row still shown: %r" % self.rows())
        self.assertIn("blue", self.rows())
        self.assertIsNone(process.poll(), self.install.log_text(0)[-3000:])

    def test_snapshots_from_the_panel_become_patches_of_the_set(self):
        process = self.install.start()
        main = wait_for_main_window()
        self.assertIsNotNone(main, self.install.log_text(0))
        self.main = main
        self.assertIsNotNone(settled_geometry(main), "the window never settled")
        canvas_height = 17.0 * (self.box[3] - self.menu_height()) / self.box[2]

        self.load(2, self.install.path("red.png"))
        self.assertTrue(wait_for(lambda: "red" in self.rows(), 60), self.install.log_text(0)[-3000:])

        # The panel dragged onto the set (the column at the right) with Shift held: both tracks,
        # the active one first.
        # (From a spot of the panel that the active layer's controls leave free.)
        self.drag(self.at(12.5, 0.6), self.at(16.0, canvas_height / 2), held="shift")
        self.name_patch("Both", held="shift")

        # The second track made active: its layer stack is empty, so the panel shows the snapshot
        # controls in place of a layer's controls; the button stores the one track chosen.
        def snapshot():
            for place in ((13.3, canvas_height / 2 + 1.2), (12.2, canvas_height / 2 - 0.2)):
                xdotool("mousemove", "--sync", *map(str, self.at(*place)))
                time.sleep(0.5)
                xdotool("click", "1")
                time.sleep(0.5)
        self.name_patch("Second", ask=snapshot)

        press(main, "ctrl+x")
        confirm = wait_for(lambda: windows_named("Confirm Shutdown"), 60)
        self.assertTrue(confirm, "no shutdown confirmation")
        press(confirm[-1], "Return")
        self.assertEqual(process.wait(timeout=120), 0, self.install.log_text(0)[-4000:])

        root = ET.parse(self.install.path(".lastset.qls")).getroot()
        patches = root.findall("VantorellPatch_V2_0")
        self.assertEqual([p.get("title") for p in patches], ["Both", "Second"])
        both, second = ([ET.tostring(t, encoding="unicode") for t in p.findall("Track")] for p in patches)
        self.assertEqual(len(both), 2)
        self.assertIn("red.png", both[0])
        self.assertNotIn("red.png", both[1])
        self.assertEqual(len(second), 1)
        self.assertNotIn("red.png", second[0])

    def test_live_editor_cards_show_their_picture_and_drop_onto_the_layer_manager(self):
        process = self.install.start()
        main = wait_for_main_window()
        self.assertIsNotNone(main, self.install.log_text(0))
        self.main = main
        self.assertIsNotNone(settled_geometry(main), "the window never settled")
        left, top, width, height = self.box
        unit = width / 17.0

        # The editor's tab row, 30 pixels high, sits on the 30-pixel strip at its bottom; "Live
        # Editor" is its fourth tab of five across the editor's 8.5 units.
        def open_live_editor():
            xdotool("mousemove", "--sync", *map(str, self.at(8.5 * 3.5 / 5, 45 / unit)))
            time.sleep(0.5)
            xdotool("click", "1")
        open_live_editor()

        menu = self.menu_height()

        def card_colours():
            """The picture colours shown in the editor, above its tab row, with their places."""
            return self.colours(left, top + menu, int(8.5 * unit), height - menu - 60, 800)

        self.assertEqual(card_colours(), {}, "a picture in the editor before any clip")
        self.load(2, self.install.path("red.png"))

        def red_card():
            # The tab is clicked again while no card shows (a click the program took before it saw
            # the pointer over the tab opened nothing).
            if set(card_colours()) == {"red"}:
                return True
            open_live_editor()
            return wait_for(lambda: set(card_colours()) == {"red"}, 10)
        self.assertTrue(wait_for(red_card, 60, 0), card_colours())
        # The newest card lies on top.
        self.load(4, self.install.path("blue.png"))
        self.assertTrue(wait_for(lambda: "blue" in card_colours(), 60), card_colours())

        # The second track made active, the blue card dropped on the layer manager: the clip
        # becomes a layer of that track, whose output in the track manager turns blue.
        canvas_height = 17.0 * (height - menu) / width
        second_track = self.at(13.3, canvas_height / 2 + 1.2)

        def second_track_colour():
            x, y = second_track
            return set(self.colours(x - 20, y - 20, 40, 40, 40 * 40))

        xdotool("mousemove", "--sync", *map(str, second_track))
        xdotool("click", "1")
        self.assertEqual(second_track_colour(), set())
        self.drag(card_colours()["blue"], self.at(11.0, canvas_height / 4))
        self.assertTrue(wait_for(lambda: second_track_colour() == {"blue"}, 30),
                        "the dropped clip does not show on the second track: %r" % second_track_colour())
        self.assertIsNone(process.poll(), self.install.log_text(0)[-3000:])


if __name__ == "__main__":
    unittest.main()
