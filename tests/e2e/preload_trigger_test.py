"""A preload file on the real program: started with a preload file whose place 1 holds the bar-code
movie, the program shows nothing until the place's "Trigger" button is pressed through OSC
(127.0.0.1 only); then the output window shows the movie's frames in order, and the release takes
the layer away again. The output is read back from the X screen with `import`."""

import os
import socket
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from orvella_e2e import BUILD_DIR, OUTPUT_TITLE, Installation, wait_for, wait_for_main_window, windows_named  # noqa: E402
from output_show_test import CONFIG, MOVIE, free_port, geometry, osc_string, shown_frame  # noqa: E402

PRELOAD = """<vantorell_preload_file version="1918">
    <clipdescription place="0" track_placement_index="1" layer_placement_index="1">
        <Clip movie="%s" />
    </clipdescription>
</vantorell_preload_file>
"""


def button_message(address, value):
    return osc_string(address) + osc_string(",f") + struct.pack(">f", value)


class PreloadTrigger(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        media = os.path.join(BUILD_DIR, "test_media")
        out = subprocess.run([sys.executable, os.path.join(os.path.dirname(__file__), "..", "support", "make_test_movies.py"),
                              media, MOVIE], capture_output=True, text=True, timeout=300, check=True).stdout
        cls.movie = os.path.abspath(out.split()[-1])

    def test_a_remote_trigger_shows_the_preloaded_movie_while_held(self):
        install = Installation()
        self.addCleanup(install.cleanup)
        port = free_port()
        os.makedirs(install.path("config"), exist_ok=True)
        with open(install.path("config", "config.xml"), "w") as f:
            f.write(CONFIG % port)
        show = install.path("show.qelpreload")
        with open(show, "w") as f:
            f.write(PRELOAD % self.movie)
        process = install.start(show)
        self.assertIsNotNone(wait_for_main_window(), install.log_text()[-4000:])
        outputs = wait_for(lambda: windows_named(OUTPUT_TITLE, visible_only=True), 60)
        self.assertTrue(outputs, "no output window")
        # The picture fills the configured 320 x 240, even where the window reports itself larger.
        left, top, width, height = geometry(outputs[0])
        area = (left, top, min(width, 320), min(height, 240))
        self.assertEqual(shown_frame(*area), -1, "a bar code before any trigger")

        sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(sender.close)

        # The receiver starts with the program: the press is sent again until it lands (a press
        # while the layer shows changes nothing).
        def shown():
            sender.sendto(button_message("/qel/preload/1/trigger", 1.0), ("127.0.0.1", port))
            return wait_for(lambda: shown_frame(*area) >= 0, 8)
        self.assertTrue(wait_for(shown, 60, 0), "no bar code after the trigger:\n" + "\n".join(
            line for line in install.log_text().splitlines() if "quality warning" not in line)[-4000:])

        numbers = [n for n in (shown_frame(*area) for _ in range(12)) if n >= 0]
        self.assertGreater(len(numbers), 8, numbers)
        self.assertEqual(numbers, sorted(numbers), "frames out of order: %r" % numbers)
        self.assertGreater(numbers[-1], numbers[0], "the movie does not play: %r" % numbers)

        sender.sendto(button_message("/qel/preload/1/trigger", 0.0), ("127.0.0.1", port))
        self.assertTrue(wait_for(lambda: shown_frame(*area) == -1, 30), "the release left the layer on the output")
        self.assertIsNone(process.poll(), install.log_text()[-4000:])


if __name__ == "__main__":
    unittest.main()
