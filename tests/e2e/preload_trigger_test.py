"""Preloads on the real program, as an operator fills and fires them: a preload file given on the
command line, the movie imported through "Preload" / "Import Multiple Clips" with its file and
number dialogs answered, or the movie dragged from another window onto the empty place, puts the
bar-code movie in place 1, which then shows the movie's still. The output shows nothing until the
place's "Trigger" (held) or "Flipflop" button is pressed through OSC (127.0.0.1 only), a click on
it, or a key the keyboard mapping binds to it; then the output window shows the movie's frames in
order, and the release (or the next Flipflop) takes the layer away again. The screen is read back
with `import`."""

import os
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from orvella_e2e import (BUILD_DIR, Installation, answer_dialog, choose_from_menu, enter_file_name,  # noqa: E402
                         free_port, osc_float, output_window, screen_pixel, settled_geometry, test_movie, wait_for,
                         wait_for_main_window, windows_named, xdotool)
from output_show_test import CONFIG, MOVIE, shown_frame, unwrap_loop  # noqa: E402

PRELOAD = """<vantorell_preload_file version="1918">
    <clipdescription place="0" track_placement_index="1" layer_placement_index="1">
        <Clip movie="%s" />
    </clipdescription>
</vantorell_preload_file>
"""

# Shift+T holds the Trigger button of place 1.
KEY_MAPPING = """<keyboardmappings currentconfig="0"><config0>
            <iomapline keyA="1" keyB="116" type="1" delta="0" time="0" receiver="/qel/preload/1/Trigger" script="" />
        </config0></keyboardmappings>
    </Configuration0>"""


class PreloadTrigger(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.movie = test_movie(MOVIE)

    def start(self, *args, config=None):
        """The program on its own configuration; the output area and a sender to its OSC port."""
        install = Installation()
        self.addCleanup(install.cleanup)
        self.port = free_port()
        os.makedirs(install.path("config"), exist_ok=True)
        with open(install.path("config", "config.xml"), "w") as f:
            f.write((config or CONFIG) % self.port)
        self.install = install
        self.process = install.start(*[a(install) if callable(a) else a for a in args])
        self.main = wait_for_main_window()
        self.assertIsNotNone(self.main, install.log_text()[-4000:])
        output, (left, top, width, height) = output_window((1400, 800), (320, 240))
        self.assertTrue(output, "no output window at its place")
        # The picture fills the configured 320 x 240, even where the window reports itself larger.
        self.area = (left, top, min(width, 320), min(height, 240))
        self.assertEqual(shown_frame(*self.area), -1, "a bar code before any trigger")
        self.sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(self.sender.close)

    def log(self):
        return "\n".join(line for line in self.install.log_text().splitlines() if "quality warning" not in line)[-4000:]

    def send(self, address, value):
        self.sender.sendto(osc_float(address, value), ("127.0.0.1", self.port))

    def shows_the_movie_playing(self, press_message, patience=8):
        # The receiver starts with the program: the press is sent again until it lands (a press
        # while the layer shows changes nothing).
        def shown():
            press_message()
            return wait_for(lambda: shown_frame(*self.area) >= 0, patience)
        self.assertTrue(wait_for(shown, 60, 0), "no bar code after the trigger:\n" + self.log())
        # Twelve samples over about two seconds.
        samples = []
        for _ in range(12):
            time.sleep(0.2)
            samples.append((time.monotonic(), shown_frame(*self.area)))
        samples = [(t, n) for t, n in samples if n >= 0]
        self.assertGreater(len(samples), 8, samples)
        # The movie loops: numbers count on across its rounds.
        numbers = unwrap_loop(samples)
        self.assertEqual(numbers, sorted(numbers), "frames out of order: %r" % numbers)
        self.assertGreater(numbers[-1], numbers[0], "the movie does not play: %r" % numbers)

    def shows_nothing(self):
        self.assertTrue(wait_for(lambda: shown_frame(*self.area) == -1, 30), "the layer stayed on the output")
        self.assertIsNone(self.process.poll(), self.log())

    def test_a_remote_trigger_and_a_mapped_key_show_the_preloaded_movie_while_held(self):
        def preload_file(install):
            show = install.path("show.qelpreload")
            with open(show, "w") as f:
                f.write(PRELOAD % self.movie)
            return show
        # One program run: the remote trigger first, then the key the mapping binds to the same button.
        self.start(preload_file, config=CONFIG.replace("</Configuration0>", KEY_MAPPING))
        self.shows_the_movie_playing(lambda: self.send("/qel/preload/1/trigger", 1.0))
        self.send("/qel/preload/1/trigger", 0.0)
        self.shows_nothing()

        xdotool("windowfocus", "--sync", self.main)
        # The held key's press is sent again until the program takes it: a repeat changes nothing.
        self.shows_the_movie_playing(lambda: xdotool("keydown", "shift+t"))
        # T goes up while Shift is still held: the release belongs to Shift+T.
        xdotool("keyup", "t")
        xdotool("keyup", "shift")
        self.shows_nothing()

    def test_a_movie_dragged_onto_an_empty_place_shows_its_still_and_plays_on_a_click(self):
        self.start()
        # The main window may still be taking its configured place, and its tab drawing its first frames.
        left, top = settled_geometry(self.main)[:2]
        self.assertTrue(wait_for(lambda: screen_pixel(left + 85, top + 127) == (0, 0, 0), 30),
                        "the empty place is not black: %r" % (screen_pixel(left + 85, top + 127),))
        title = "orvella drag source"
        source = subprocess.Popen([os.path.join(BUILD_DIR, "tests", "e2e", "e2e_drag_source"), title, self.movie])
        self.addCleanup(source.wait)
        self.addCleanup(source.kill)
        windows = wait_for(lambda: windows_named(title, visible_only=True), 60)
        self.assertTrue(windows, "no drag source")
        # The pointer goes down in the source and comes up over place 1, passing over the bank.
        xdotool("mousemove", "--sync", "--window", windows[0], "100", "100")
        xdotool("mousedown", "1")
        for x, y in ((600, 400), (300, 250), (120, 140), (90, 115), (86, 112)):
            xdotool("mousemove", "--window", self.main, str(x), str(y))
            time.sleep(0.3)
        xdotool("mouseup", "1")
        # The place shows the movie's still (bright where the empty place was black and the bank
        # behind a still it hides is dark grey).
        self.assertTrue(wait_for(lambda: max(screen_pixel(left + 85, top + 127)) > 150, 30),
                        "no still on the place:\n" + self.log())
        # A click on the place's Flipflop button (fourth of the row along its lower edge).
        xdotool("mousemove", "--window", self.main, "114", "176")
        self.shows_the_movie_playing(lambda: xdotool("click", "1") if shown_frame(*self.area) < 0 else None, patience=20)

    def test_an_imported_movie_flipflops_on_and_off(self):
        # The file dialog opens in the movie's folder.
        self.start(config=CONFIG.replace("</Configuration0>", '<filedialogproperties lastopenmedia="%s" />\n'
                                         '</Configuration0>' % os.path.dirname(self.movie)))
        # "Import" (the fifth item of the "Preload" menu, the third of the bar).
        choose_from_menu(self.main, 2, 4)
        self.assertTrue(enter_file_name("Open Media", os.path.basename(self.movie)), "no file dialog, or it stayed")
        self.assertTrue(answer_dialog("Start place", timeout=30), "no start place dialog, or it stayed")

        # Each click toggles: a click is repeated only when nothing showed for a long while.
        self.shows_the_movie_playing(lambda: (self.send("/qel/preload/1/flipflop", 1.0),
                                              self.send("/qel/preload/1/flipflop", 0.0)) if shown_frame(*self.area) < 0 else None,
                                     patience=20)
        self.send("/qel/preload/1/flipflop", 1.0)
        self.send("/qel/preload/1/flipflop", 0.0)
        self.shows_nothing()


if __name__ == "__main__":
    unittest.main()
