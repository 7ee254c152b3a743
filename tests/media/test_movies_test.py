"""The test movies as ffmpeg itself decodes them: every frame carries its own number as a bar code,
read with the Python reader that end-to-end tests use."""

import os
import subprocess
import sys
import unittest

SOURCE = os.environ.get("ORVELLA_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.environ.get("ORVELLA_BUILD_DIR", ".")
sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))

import bar_code  # noqa: E402
import make_test_movies  # noqa: E402


class TestMovies(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = os.path.join(BUILD, "test_media")
        os.makedirs(cls.folder, exist_ok=True)
        subprocess.run([sys.executable, os.path.join(SOURCE, "tests", "support", "make_test_movies.py"), cls.folder],
                       check=True, stdout=subprocess.DEVNULL)

    def frames_of(self, path):
        probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                "stream=width,height", "-of", "csv=p=0", path],
                               check=True, capture_output=True, text=True).stdout.strip().split(",")
        width, height = int(probe[0]), int(probe[1])
        raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                             check=True, capture_output=True).stdout
        size = width * height * 3
        return [raw[i:i + size] for i in range(0, len(raw), size)], width, height

    def test_every_frame_shows_its_number(self):
        for name, entry in sorted(make_test_movies.MOVIES.items()):
            with self.subTest(movie=name):
                frames, width, height = self.frames_of(os.path.join(self.folder, name))
                self.assertEqual(len(frames), entry[2])
                numbers = [bar_code.read_bar_code(f, width, height, width * 3, 3) for f in frames]
                self.assertEqual(numbers, list(range(entry[2])))

    def test_reader_refuses_damaged_codes(self):
        frame = bytearray(bar_code.frame_rgb(300, 160, 120))
        self.assertEqual(bar_code.read_bar_code(frame, 160, 120, 480, 3), 300)
        # One data cell flipped: the parity cells no longer agree.
        c = bar_code.cell_size(160)
        for y in range(c, 2 * c):
            for x in range(0, c):
                frame[3 * (y * 160 + x):3 * (y * 160 + x) + 3] = b"\xeb\xeb\xeb" if frame[3 * (y * 160 + x)] < 128 \
                    else b"\x10\x10\x10"
        self.assertEqual(bar_code.read_bar_code(frame, 160, 120, 480, 3), -1)
        # No marker row: no code.
        self.assertEqual(bar_code.read_bar_code(bytes(160 * 120 * 3), 160, 120, 480, 3), -1)


if __name__ == "__main__":
    unittest.main()
