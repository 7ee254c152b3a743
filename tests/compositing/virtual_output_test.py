"""The running program's outputs: with "pure_internal" off orvella publishes every frame in the
virtual-camera block, which this test maps and reads on its own while a clip of the bar-code movie
plays (loaded by a remote command over 127.0.0.1); "&Begin Capturing" asks for a file and a codec,
"&End Capturing" finishes a recording that ffprobe reads."""

import mmap
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from orvella_e2e import Installation, free_port, press, wait_for, wait_for_main_window, windows_named, xdotool  # noqa: E402
from output_show_test import load_until_shown, make_show_movie  # noqa: E402
import bar_code  # noqa: E402

CLASS_ID = "{6CDBD9D2-663C-4DA9-BE63-ECED9F4EE679}"
BLOCK = "/dev/shm/" + CLASS_ID
BLOCK_SIZE = 16 * 1024 * 1024
WIDTH = 160
HEIGHT = 120

CONFIG = """<?xml version="1.0" encoding="UTF-8" standalone="no" ?>
<VantorellConfiguration20>
    <Configuration0>
        <media><virtual pure_internal="0" /></media>
        <performance framerate="25" />
        <osc receive="1">
            <receiving port="%d" address="2130706433" />
            <sending address="127.0.0.1" />
            <sendingreply address="127.0.0.1" />
            <broadcast address="127.0.0.1" />
        </osc>
        <windows>
            <out sizeX="320" sizeY="240" posX="1400" posY="800" />
        </windows>
    </Configuration0>
</VantorellConfiguration20>
"""


def remove_block():
    for name in (BLOCK, BLOCK + ".mutex"):
        try:
            os.unlink(name)
        except FileNotFoundError:
            pass


class VirtualOutput(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.movie = make_show_movie()

    def setUp(self):
        self.install = Installation()
        self.addCleanup(self.install.cleanup)
        remove_block()
        self.addCleanup(remove_block)
        os.makedirs(self.install.path("config"))
        self.port = free_port()
        with open(self.install.path("config", "config.xml"), "w") as f:
            f.write(CONFIG % self.port)
        self.install.env["XDG_CONFIG_HOME"] = self.install.path("config-home")
        registry = self.install.path("config-home", "orvella", "registry", "Software", "Tessavane")
        os.makedirs(registry)
        with open(os.path.join(registry, "QELBase"), "w") as f:
            f.write("[media/virtual]\nwidth=%d\nheight=%d\nfps=25\n" % (WIDTH, HEIGHT))
        # The block exists before orvella starts (as when a capture program came first), filled
        # with a pattern the frames replace. It is written beside and renamed into place: every
        # program started meanwhile by other tests opens the block, and one that found it half
        # written would refuse it as too small.
        partial = "%s.%d.tmp" % (BLOCK, os.getpid())
        with open(partial, "wb") as f:
            f.write(b"\x55" * BLOCK_SIZE)
        os.chmod(partial, 0o600)
        os.rename(partial, BLOCK)

    def start(self):
        process = self.install.start()
        main = wait_for_main_window()
        self.assertIsNotNone(main, self.install.log_text(0))
        # With the frame published, the camera among the live devices is the program's own output;
        # its filter's library is not registered here, so it opens showing the output directly,
        # with no error at start.
        self.assertTrue(wait_for(lambda: "Vantorell_01 shows the output directly" in self.install.log_text(0), 60),
                        self.install.log_text(0)[-3000:])
        self.assertNotIn("not opening", self.install.log_text(0))
        self.assertFalse(windows_named("Orvella Error"))
        return process, main

    def test_every_frame_is_published_in_the_block(self):
        process, main = self.start()
        frame_bytes = WIDTH * HEIGHT * 4
        with open(BLOCK, "r+b") as f:
            view = mmap.mmap(f.fileno(), BLOCK_SIZE)
            try:
                published = wait_for(lambda: view[:frame_bytes] != b"\x55" * frame_bytes, 60)
                self.assertTrue(published, "no frame in the block:\n" + self.install.log_text(0)[-3000:])

                def shown():
                    return bar_code.read_bar_code(view[:frame_bytes], WIDTH, HEIGHT, WIDTH * 4, 4, bottom_up=True)

                # A clip of the bar-code movie plays in layer 1 of track 1.
                self.assertTrue(load_until_shown(self.port, self.movie, lambda: shown() >= 0),
                                "no bar code in the block:\n" + self.install.log_text(0)[-3000:])
                # The frame is upside down in the block: read from its first row no code is found.
                self.assertEqual(bar_code.read_bar_code(view[:frame_bytes], WIDTH, HEIGHT, WIDTH * 4, 4), -1)
                # Blue, green, red, alpha: the movie's red rises to the right (a row below the code).
                row = 10 * WIDTH * 4
                left, right = view[row + 4 * 2:row + 4 * 3], view[row + 4 * (WIDTH - 3):row + 4 * (WIDTH - 2)]
                self.assertLess(left[2], 40, list(left))
                self.assertGreater(right[2], 215, list(right))
                # Frames follow each other.
                first = shown()
                self.assertTrue(wait_for(lambda: shown() > first, 30), "the published frame stands still")
                # Nothing after the frame is written.
                self.assertEqual(view[frame_bytes:frame_bytes + 4096], b"\x55" * 4096)
            finally:
                view.close()
        self.assertIsNone(process.poll())

    def test_a_recording_asks_for_its_file_and_codec(self):
        process, main = self.start()
        # The dialog opens in the program's folder with the first default name; the name typed
        # over it is taken as typed.
        target = self.install.path("rec1.avi")
        press(main, "shift+ctrl+a")
        dialogs = wait_for(lambda: windows_named("Avi file to write to"), 60)
        self.assertTrue(dialogs, "no file dialog:\n" + self.install.log_text(0)[-3000:])
        xdotool("windowfocus", "--sync", dialogs[-1], "type", "rec1.avi")
        press(dialogs[-1], "Return")
        codecs = wait_for(lambda: windows_named("Video Compression"), 60)
        self.assertTrue(codecs, "no codec choice:\n" + self.install.log_text(0)[-3000:])
        press(codecs[-1], "Return")  # the first entry: uncompressed frames
        self.assertTrue(wait_for(lambda: os.path.exists(target), 30),
                        "no recording started: %r" % sorted(os.listdir(self.install.folder)))
        # Stop once more than six raw frames are written, however slowly this machine draws.
        self.assertTrue(wait_for(lambda: os.path.getsize(target) > 7 * WIDTH * HEIGHT * 4, 60),
                        "the recording does not grow:\n" + self.install.log_text(0)[-3000:])
        press(main, "shift+ctrl+b")

        def probe():
            result = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                     "-show_entries", "stream=codec_name,width,height,r_frame_rate,nb_read_frames",
                                     "-of", "default=nw=1", target], capture_output=True, text=True, timeout=60)
            values = dict(line.split("=", 1) for line in result.stdout.splitlines() if "=" in line)
            return values if result.returncode == 0 and values.get("nb_read_frames", "0") != "0" else None

        stream = wait_for(probe, 30)
        self.assertTrue(stream, "the recording is not readable:\n" + self.install.log_text(0)[-3000:])
        self.assertEqual((stream["codec_name"], stream["width"], stream["height"], stream["r_frame_rate"]),
                         ("rawvideo", str(WIDTH), str(HEIGHT), "25/1"))
        self.assertGreater(int(stream["nb_read_frames"]), 5)
        self.assertIsNone(process.poll())


if __name__ == "__main__":
    unittest.main()
