"""Patches on the real program, read back from its output window: two pictures of plain colours are
loaded in turn onto the first layer over OSC (127.0.0.1 only) and each state is stored as a patch by
dragging the layer manager onto the set, whose list then shows each patch's preview. The set's
transport buttons, clicked with the pointer, its remote addresses and the play buttons on the
patches' rows then recall each state, which the output window shows (read from the X screen with
`import`), the track fading in over the time the patch names."""

import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from orvella_e2e import (Installation, answer_dialog, drag, free_port, geometry, grab, mean_colour,  # noqa: E402
                         output_window, port_taken, settled_geometry, wait_for, wait_for_main_window,
                         windows_named, xdotool)

FADE_MS = 3000

# One track, so every recall lands on the track the output shows; layers themselves come in at once,
# so the only fade is the patch's. New patches take the default fade-in time.
CONFIG = """<?xml version="1.0" encoding="UTF-8" standalone="no" ?>
<VantorellConfiguration20>
    <Configuration0>
        <performance framerate="25" />
        <osc receive="1">
            <receiving port="%d" address="2130706433" />
            <sending address="127.0.0.1" />
            <sendingreply address="127.0.0.1" />
            <broadcast address="127.0.0.1" />
        </osc>
        <windows>
            <misc track_count="1" track_default_fadein="%d" layer_default_fadein="0" />
            <!-- Beside the main window, which would cover it. -->
            <out sizeX="320" sizeY="240" posX="1400" posY="300" />
        </windows>
    </Configuration0>
</VantorellConfiguration20>
"""

RED = (255, 0, 0)
BLUE = (0, 0, 255)


def near(colour, target, tolerance=40):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, target))


class PatchRecall(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.install = Installation()
        for name in ("red", "blue"):
            subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=%s:s=64x48" % name, "-frames:v", "1",
                            cls.install.path(name + ".png")], check=True, timeout=60)

    @classmethod
    def tearDownClass(cls):
        cls.install.cleanup()

    def log(self):
        return self.install.log_text(0)[-4000:]

    def send(self, address, *arguments):
        subprocess.run(["oscsend", "127.0.0.1", str(self.port), address, *arguments], check=True, timeout=10)

    def window_box(self):
        """The main window's box as it is now: on a loaded machine the toolkit may still give the
        window its menu bar's height after its size seemed settled."""
        return geometry(self.main)

    def canvas_point(self, x, y):
        """The screen point of canvas units (17 across, y up from the bottom of the window)."""
        left, top, width, height = self.window_box()
        unit = width / 17.0
        return int(left + x * unit), int(top + height - y * unit)

    def patch_point(self, position, u, v):
        """The screen point at (u, v) of a closed patch's box (0..1 across and up) in the set's
        list: the set fills the right two units of the canvas from the bottom to the top, its
        list starts above the transport buttons and the next patch stands 1.1 patches higher."""
        left, top, width, height = self.window_box()
        h = height / (width / 17.0)
        tall = 4.0 * (h - 1.0) / 52.0
        return self.canvas_point(15.0 + 2.0 / 12.0 + u * 16.0 / 12.0,
                                 (h - 1.0) / 52.0 + 0.75 + (1.1 * position + v) * tall)

    def preview_colour(self, position):
        """The mean colour of a few pixels of a patch's preview, left of its play button and
        above its title."""
        x, y = self.patch_point(position, 0.25, 0.6)
        rows = grab(x - 2, y - 2, 5, 5)
        pixels = [p for row in rows for p in row]
        return tuple(sum(p[c] for p in pixels) // len(pixels) for c in range(3)) if pixels else (-1, -1, -1)

    def click(self, point):
        xdotool("mousemove", "--sync", str(point[0]), str(point[1]))
        time.sleep(0.3)
        xdotool("mousedown", "1")
        time.sleep(0.15)
        xdotool("mouseup", "1")

    def drag(self, start, end):
        drag(start, end)

    def shows(self, colour, timeout=30):
        return wait_for(lambda: near(mean_colour(self.output), colour), timeout)

    def load(self, name, colour):
        """The first layer loads the picture, once the program listens (sent again while the output
        does not show it)."""
        self.assertTrue(wait_for(lambda: port_taken(self.port), 60), "OSC receiving never started\n" + self.log())

        def landed():
            self.send("/qel/fixture/1", "ss", "load", self.install.path(name + ".png"))
            return self.shows(colour, 20)
        self.assertTrue(wait_for(landed, 120, 0), "the output never showed %s: %r\n%s" %
                        (name, mean_colour(self.output), self.log()))

    def store(self, title):
        """Dragging the layer manager (an empty spot of it) onto the set stores the track."""
        self.drag(self.canvas_point(12.5, 0.6), self.canvas_point(16.0, 5.0))
        self.assertTrue(wait_for(lambda: windows_named("New Patch Name"), 30), "no name asked:\n" + self.log())
        xdotool("type", title)
        self.assertTrue(answer_dialog("New Patch Name"))
        self.assertTrue(wait_for(lambda: not windows_named("New Patch Name"), 30))

    def recall(self, action, colour):
        """Samples the output from just before the action until it shows the colour fully; the
        samples as (seconds after the action, mean colour)."""
        samples = []
        start = time.monotonic()
        action()
        deadline = start + FADE_MS / 1000.0 + 30
        while time.monotonic() < deadline:
            seen = mean_colour(self.output)
            samples.append((round(time.monotonic() - start, 2), seen))
            if near(seen, colour, 12):
                break
            time.sleep(0.01)
        self.assertTrue(near(samples[-1][1], colour, 12), "never came to %r: %r\n%s" % (colour, samples[:20], self.log()))
        return samples

    def assert_faded_in(self, samples):
        """The recalled track comes in from dark: the picture shown before goes at once and, the
        patch's wipe mode being a cut, the new one shows halfway through the fade-in time. A sample
        is read after the frame it shows, so a slow machine only makes that later; the upper bound
        is generous for a loaded machine."""
        self.assertTrue(any(max(c) < 40 for _, c in samples), "no dark between: %r" % samples[:20])
        came = samples[-1][0]
        self.assertGreater(came, 0.4 * FADE_MS / 1000.0, "came in too soon: %r" % samples[:20])
        self.assertLess(came, FADE_MS / 1000.0 + 15, "came in too late: %r" % samples[:20])

    def test_patches_recall_each_stored_state_with_its_fade_in(self):
        self.port = free_port()
        os.makedirs(self.install.path("config"), exist_ok=True)
        with open(self.install.path("config", "config.xml"), "w") as f:
            f.write(CONFIG % (self.port, FADE_MS))
        process = self.install.start()
        main = wait_for_main_window()
        self.assertIsNotNone(main, self.log())
        self.main = main
        self.assertIsNotNone(settled_geometry(main), "the main window never settled")
        output, self.output = output_window((1400, 300), (320, 240))
        self.assertTrue(output, "no output window at its place")

        self.load("red", RED)
        self.store("red")
        self.load("blue", BLUE)
        self.store("blue")

        # The list shows the patches from the bottom up, each with the picture it stored.
        for position, colour in ((0, RED), (1, BLUE)):
            self.assertTrue(wait_for(lambda: near(self.preview_colour(position), colour), 30),
                            "patch %d shows %r" % (position, self.preview_colour(position)))

        # The transport buttons below the set's list: first, play, prev, next.
        # Play recalls the cue after the cursor.
        first, play, _, next_ = (self.canvas_point(15.375 + 0.3125 * i, 0.375) for i in range(4))
        self.click(first)
        self.assert_faded_in(self.recall(lambda: self.click(play), RED))
        self.assert_faded_in(self.recall(lambda: self.click(play), BLUE))
        self.click(first)
        self.recall(lambda: self.click(play), RED)
        self.click(first)
        self.click(next_)
        self.recall(lambda: self.click(play), BLUE)

        # The same over the remote addresses: first and play, then the cue by its number.
        self.send("/qel/set/first", "f", "0")
        time.sleep(0.5)
        self.assert_faded_in(self.recall(lambda: self.send("/qel/set/play", "f", "0"), RED))
        self.assert_faded_in(self.recall(lambda: self.send("/qel/set", "i", "2"), BLUE))
        self.recall(lambda: self.send("/qel/set", "i", "1"), RED)

        # A patch's play button on its row recalls it, and the cue follows: play then goes on
        # from that patch.
        self.assert_faded_in(self.recall(lambda: self.click(self.patch_point(1, 0.725, 0.775)), BLUE))
        self.recall(lambda: self.click(self.patch_point(0, 0.725, 0.775)), RED)
        self.recall(lambda: self.click(play), BLUE)
        self.assertIsNone(process.poll(), self.log())


if __name__ == "__main__":
    unittest.main()
