"""The layer manager panel of the real program, driven with the pointer: two pictures are put on
layers of the first track over OSC (oscsend, 127.0.0.1 only); dragging one layer's preview button
onto the other's swaps the two rows, dragging it onto the deletion area at the lower left empties
its row."""

import os
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from frame_loop_test import grab, settled_geometry  # noqa: E402
from orvella_e2e import Installation, wait_for, wait_for_main_window, xdotool  # noqa: E402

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


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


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
        """The fixture's layer (made when missing) loads the media as a new clip."""
        subprocess.run(["oscsend", "127.0.0.1", str(self.port), "/qel/fixture/%d" % fixture, "ss", "load", path],
                       check=True, timeout=10)

    def rows(self):
        """Where the preview rows show red and blue: the mean screen position of each colour in the
        layer manager's row column (canvas x 13.5 .. 14.5 of 17, lower half of the window)."""
        left, top, width, height = self.box
        x0, x1 = left + int(width * 13.4 / 17), left + int(width * 14.6 / 17)
        y0 = top + height // 2
        pixels = grab(x0, y0, x1 - x0, top + height - y0)
        found = {}
        for name, test in (("red", is_red), ("blue", is_blue)):
            spots = [(x, y) for y, row in enumerate(pixels) for x, p in enumerate(row) if test(p)]
            if len(spots) > 20:
                found[name] = (x0 + sum(x for x, _ in spots) // len(spots), y0 + sum(y for _, y in spots) // len(spots))
        return found

    def drag(self, start, end):
        xdotool("mousemove", "--sync", str(start[0]), str(start[1]))
        time.sleep(0.3)
        xdotool("mousedown", "1")
        for k in range(1, 9):
            x = start[0] + (end[0] - start[0]) * k // 8
            y = start[1] + (end[1] - start[1]) * k // 8
            xdotool("mousemove", "--sync", str(x), str(y))
            time.sleep(0.1)
        time.sleep(0.4)
        xdotool("mouseup", "1")
        time.sleep(0.4)

    def test_preview_buttons_swap_layers_and_the_deletion_area_removes_one(self):
        process = self.install.start()
        main = wait_for_main_window()
        self.assertIsNotNone(main, self.install.log_text(0))
        self.box = settled_geometry(main)
        self.assertIsNotNone(self.box, "the window never settled")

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


if __name__ == "__main__":
    unittest.main()
