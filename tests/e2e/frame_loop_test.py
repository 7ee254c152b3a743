"""The frame loop of the real program: an empty show presents clean frames on the main canvas (the
panels that are not built yet draw nothing, and no colour is carried from one frame or window into
the next), the frame-rate text follows the pointer, and ticks the GUI thread cannot take in time
are reported, never lost in silence."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from orvella_e2e import Installation, grab, settled_geometry, wait_for, wait_for_main_window, xdotool  # noqa: E402

CONFIG = """<?xml version="1.0" encoding="UTF-8" standalone="no" ?>
<VantorellConfiguration20>
    <Configuration0>
        <performance framerate="%d" perf_vj_or_mediaserver_mode="%d" />
    </Configuration0>
</VantorellConfiguration20>
"""


def lit(rows):
    """The pixels that are not black, with their colours."""
    return {p for row in rows for p in row if p != (0, 0, 0)}


class FrameLoop(unittest.TestCase):
    def setUp(self):
        self.install = Installation()
        self.addCleanup(self.install.cleanup)

    def start(self, framerate, mode):
        os.makedirs(self.install.path("config"), exist_ok=True)
        with open(self.install.path("config", "config.xml"), "w") as f:
            f.write(CONFIG % (framerate, mode))
        process = self.install.start()
        main = wait_for_main_window()
        self.assertIsNotNone(main, "the main window never appeared:\n" + self.install.log_text(0))
        return process, main

    def test_empty_show_presents_black_frames_and_the_rate_follows_the_pointer(self):
        process, main = self.start(50, 0)
        box = settled_geometry(main)
        self.assertIsNotNone(box, "the window never settled")
        left, top, width, height = box
        # The canvas fills the window below the menu bar; its lower part is all canvas.
        canvas = (left + 5, top + height // 3, width - 10, height - height // 3 - 5)
        # Pointer over the canvas, away from the left edge where the frame rate is shown.
        xdotool("mousemove", "--sync", str(left + width // 2), str(top + height // 2))

        # Well past the 101st frame, when the output window starts drawing too: no sample shows the
        # output window's white carried over into the canvas (it filled a whole panel box); the
        # built panels draw their own skin.
        deadline = time.monotonic() + 12
        samples = 0
        while time.monotonic() < deadline:
            rows = grab(*canvas)
            white = sum(1 for row in rows for p in row if p == (255, 255, 255))
            self.assertLess(white, len(rows) * len(rows[0]) // 100,
                            "white carried into the canvas after %d samples" % samples)
            samples += 1
            time.sleep(0.5)
        self.assertIsNone(process.poll(), self.install.log_text(0)[-4000:])

        # At the left edge the frame rate appears at the bottom left, in light grey: frames are
        # drawn, presented, and the pointer is known from the canvas's own events.
        xdotool("mousemove", "--sync", str(left + 20), str(top + height - 60))
        corner = (left, top + height - 24, 160, 24)
        self.assertTrue(wait_for(lambda: any(min(p) > 150 for p in lit(grab(*corner))), 60),
                        "no frame-rate text at the pointer's side: %r\n%s" % (lit(grab(*corner)),
                                                                              self.install.log_text(0)[-2000:]))

    def test_ticks_the_gui_thread_cannot_take_are_reported(self):
        # A thousand frames a second cannot be drawn here; media-server mode keeps one tick for
        # later and reports each one lost.
        process, main = self.start(1000, 1)
        self.assertTrue(wait_for(lambda: "frame tick dropped, the frame before is still drawing" in
                                 self.install.log_text(0), 60), self.install.log_text(0)[-4000:])
        self.assertIsNone(process.poll())


if __name__ == "__main__":
    unittest.main()
