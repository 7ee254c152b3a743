"""Checks what framepress writes with readers of our own, independent of its code: a test movie
encoded in each quality mode (by framepress_movies_test with ORVELLA_FRAMEPRESS_EXPORT_DIR), read
back with Python's struct module, an LZF and a DXT1 decoder in Python, and compared frame by frame
with the movie as the ffmpeg command decodes it."""

import math
import os
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET

SOURCE = os.environ.get("ORVELLA_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.environ.get("ORVELLA_BUILD_DIR", ".")
sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))

import bar_code  # noqa: E402
from cache_chunk import dxt1_decode, lzf_decompress, read_chunk  # noqa: E402

MODES = ["Fast", "Quality", "High Quality", "Ultra Quality"]
WIDTH, HEIGHT, FRAMES = 160, 120, 60
# Each frame's PSNR at least, as framepress_movies_test asks of orvella's reader.
LEAST_PSNR = [34.0, 38.0, 38.0, 39.0]


def psnr(decoded_bottom_up, frame_top_down):
    row = WIDTH * 3
    total = 0
    for y in range(HEIGHT):
        a = decoded_bottom_up[(HEIGHT - 1 - y) * row:(HEIGHT - y) * row]
        b = frame_top_down[y * row:(y + 1) * row]
        total += sum((p - q) * (p - q) for p, q in zip(a, b))
    mse = total / (WIDTH * HEIGHT * 3)
    return 99.0 if mse == 0 else 10 * math.log10(255 * 255 / mse)


class FramepressOutput(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The folder's test program holds framepress_movies_test.
        program = os.path.join(BUILD, "tests", "framepress", "framepress_tests")
        if not os.path.isfile(program):
            raise AssertionError("the test program is not built: " + program)
        cls.folder = tempfile.TemporaryDirectory()
        env = dict(os.environ, ORVELLA_FRAMEPRESS_EXPORT_DIR=cls.folder.name, ORVELLA_BUILD_DIR=BUILD)
        started = time.time()
        result = subprocess.run([program, "--gtest_filter=FramepressMovies.ExportForIndependentCheck"],
                                env=env, capture_output=True, text=True, timeout=600)
        if result.returncode != 0:
            raise AssertionError("test program failed:\n" + result.stdout + result.stderr)
        cls.local_times = (started + time.localtime(started).tm_gmtoff, time.time() + time.localtime().tm_gmtoff)
        with open(os.path.join(cls.folder.name, "movie.txt")) as f:
            cls.movie = f.read().strip()
        raw = subprocess.run(["ffmpeg", "-v", "error", "-i", cls.movie, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                             check=True, capture_output=True).stdout
        size = WIDTH * HEIGHT * 3
        cls.frames = [raw[i:i + size] for i in range(0, len(raw), size)]
        name = os.path.basename(cls.movie)
        stem, _, extension = name.rpartition(".")
        cls.caches = [os.path.join(cls.folder.name, "mode%d" % mode, "cache", stem + extension)
                      for mode in range(len(MODES))]

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def chunks(self, mode):
        for first in (0, 50):
            path = os.path.join(self.caches[mode], "__%d.qlc" % first)
            with open(path, "rb") as f:
                yield first, path, f.read()

    def test_files_of_the_cache_folder(self):
        self.assertEqual(len(self.frames), FRAMES)
        for mode, cache in enumerate(self.caches):
            with self.subTest(mode=MODES[mode]):
                self.assertEqual(sorted(os.listdir(cache)), ["__0.qlc", "__50.qlc", "qelvideoinfo.qelvideoinfo"])

    def test_chunk_headers(self):
        for mode in range(len(MODES)):
            for first, path, raw in self.chunks(mode):
                with self.subTest(mode=MODES[mode], chunk=first):
                    header, payloads = read_chunk(raw)
                    self.assertEqual(header["magic"], b"vantorell" + bytes(23))
                    self.assertEqual((header["version"], header["build"]), (4, 1918))
                    self.assertEqual(header["frames"], min(50, FRAMES - first))
                    self.assertEqual(len(payloads), header["frames"])
                    self.assertEqual(header["first_record"], 333)
                    self.assertEqual(raw[332], 0)
                    self.assertEqual(header["tag"], b"qel2")
                    self.assertEqual((header["width"], header["height"]), (WIDTH, HEIGHT))
                    # round(1e6 / (30000 / 1001))
                    self.assertEqual(header["us_per_frame"], 33367)
                    self.assertEqual(header["source"], path.encode().ljust(256, b"\0"))
                    self.assertEqual(header["platform"] + header["reserved"], b"win32\0\0\0")
                    self.assertGreaterEqual(header["created"], int(self.local_times[0]) - 1)
                    self.assertLessEqual(header["created"], int(self.local_times[1]) + 1)

    def test_every_frame_is_the_movies_frame(self):
        mean = []
        for mode in range(len(MODES)):
            total = 0.0
            for first, _, raw in self.chunks(mode):
                _, payloads = read_chunk(raw)
                for i, payload in enumerate(payloads):
                    frame = first + i
                    with self.subTest(mode=MODES[mode], frame=frame):
                        dxt = lzf_decompress(payload)
                        self.assertEqual(len(dxt), WIDTH * HEIGHT // 2)
                        picture = dxt1_decode(dxt, WIDTH, HEIGHT)
                        # Stored bottom row first.
                        self.assertEqual(bar_code.read_bar_code(picture, WIDTH, HEIGHT, WIDTH * 3, 3, True), frame)
                        quality = psnr(picture, self.frames[frame])
                        self.assertGreater(quality, LEAST_PSNR[mode])
                        total += quality
            mean.append(total / FRAMES)
        print("mean PSNR: " + ", ".join("%s %.2f dB" % (name, value) for name, value in zip(MODES, mean)))
        self.assertLess(mean[0], mean[1])
        self.assertLessEqual(mean[1], mean[2])
        self.assertLess(mean[2], mean[3])

    def test_video_information(self):
        for mode, cache in enumerate(self.caches):
            with self.subTest(mode=MODES[mode]):
                with open(os.path.join(cache, "qelvideoinfo.qelvideoinfo"), "rb") as f:
                    text = f.read()
                self.assertTrue(text.startswith(b"<QELVideoinfo"), text[:40])
                root = ET.fromstring(text)
                self.assertEqual(root.tag, "QELVideoinfo")
                self.assertEqual(root.attrib, {"qelversion": "1918"})
                info = root.find("videoinfo")
                self.assertEqual(info.attrib, {"width": "160", "height": "120", "length": "60",
                                               "millisperframe": "33"})


if __name__ == "__main__":
    unittest.main()
