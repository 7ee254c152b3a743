"""Reads the frame cache that the media engine fills for an "Internal Codec" test movie, with
Python alone: every chunk's 332-byte header, the zero byte, the record chain, the LZF records and
the DXT1 blocks in them (decoded here), compared with the source movie as ffmpeg decodes it.

Runs one case of the frame-cache test program, which copies the chunk files it made into a folder
given in ORVELLA_FRAME_CACHE_EXPORT_DIR together with the movie's path.
"""
import os
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import bar_code  # noqa: E402
from cache_chunk_file_test import HEADER, lzf_decompress  # noqa: E402

CASE = "FrameCacheTest.InternalCodecMovieFillsTheCacheThenPlaysFromItAtAnySpeed"


def rgb565(value):
    r = (value >> 11) & 31
    g = (value >> 5) & 63
    b = value & 31
    return ((r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2))


def decode_dxt1(data, width, height):
    """RGB bytes of a DXT1 image, rows in the order of the block rows."""
    blocks_x = (width + 3) // 4
    blocks_y = (height + 3) // 4
    if len(data) != blocks_x * blocks_y * 8:
        raise ValueError("DXT1 data of %d bytes for %dx%d" % (len(data), width, height))
    out = bytearray(width * height * 3)
    for by in range(blocks_y):
        for bx in range(blocks_x):
            c0, c1, indices = struct.unpack_from("<HHI", data, (by * blocks_x + bx) * 8)
            p0, p1 = rgb565(c0), rgb565(c1)
            if c0 > c1:
                palette = [p0, p1, tuple((2 * a + b) // 3 for a, b in zip(p0, p1)),
                           tuple((a + 2 * b) // 3 for a, b in zip(p0, p1))]
            else:
                palette = [p0, p1, tuple((a + b) // 2 for a, b in zip(p0, p1)), (0, 0, 0)]
            for k in range(16):
                x = bx * 4 + k % 4
                y = by * 4 + k // 4
                if x < width and y < height:
                    p = (y * width + x) * 3
                    out[p:p + 3] = bytes(palette[(indices >> (2 * k)) & 3])
    return bytes(out)


class FrameCacheFileTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        program = os.path.join(os.environ.get("ORVELLA_BUILD_DIR", ""), "tests", "media", "media_tests")
        if not os.path.isfile(program):
            raise AssertionError("the test program is not built: " + program)
        cls.folder = tempfile.TemporaryDirectory()
        env = dict(os.environ, ORVELLA_FRAME_CACHE_EXPORT_DIR=cls.folder.name, LP_NUM_THREADS="0")
        result = subprocess.run([program, "--gtest_filter=" + CASE], env=env, capture_output=True, text=True,
                                timeout=240)
        if result.returncode != 0:
            raise AssertionError("test program failed:\n" + result.stdout[-4000:] + result.stderr[-4000:])
        if not os.path.exists(os.path.join(cls.folder.name, "movie.txt")):
            raise unittest.SkipTest("the frame-cache case made no cache (no display?):\n" + result.stdout[-2000:])
        with open(os.path.join(cls.folder.name, "movie.txt")) as f:
            cls.movie = f.read().strip()
        cls.chunks = {}
        for name in os.listdir(cls.folder.name):
            if name.startswith("__") and name.endswith(".qlc"):
                with open(os.path.join(cls.folder.name, name), "rb") as f:
                    cls.chunks[int(name[2:-4])] = f.read()
        probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                "stream=width,height", "-of", "csv=p=0", cls.movie],
                               capture_output=True, text=True, check=True)
        cls.width, cls.height = (int(v) for v in probe.stdout.strip().split(",")[:2])
        decoded = subprocess.run(["ffmpeg", "-v", "error", "-i", cls.movie, "-f", "rawvideo", "-pix_fmt", "rgb24",
                                  "-"], capture_output=True, check=True).stdout
        size = cls.width * cls.height * 3
        cls.source = [decoded[i:i + size] for i in range(0, len(decoded), size)]

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def frames_of(self, first, raw):
        header = HEADER.unpack_from(raw, 0)
        (magic, version, build, _created, frames, first_record, tag, width, height, us_per_frame, source,
         platform, _reserved) = header
        self.assertEqual(magic.rstrip(b"\0"), b"vantorell")
        self.assertEqual((version, build, first_record, tag), (4, 1918, 333, b"qel2"))
        self.assertEqual((width, height), (self.width, self.height))
        self.assertEqual(frames, min(50, len(self.source) - first))
        self.assertEqual(us_per_frame, 33367)  # round(1e6 / (30000 / 1001))
        self.assertEqual(source.rstrip(b"\0"), os.path.basename(self.movie).encode())
        self.assertEqual(platform, b"win32\0")
        self.assertEqual(raw[332], 0)
        offset = 333
        pictures = []
        while offset < len(raw):
            (next_offset,) = struct.unpack_from("<i", raw, offset)
            self.assertGreater(next_offset, offset + 4, "a record without data")
            self.assertLessEqual(next_offset, len(raw))
            pictures.append(decode_dxt1(lzf_decompress(raw[offset + 4:next_offset]), width, height))
            offset = next_offset
        self.assertEqual(len(pictures), frames)
        return pictures

    def test_every_chunk_holds_its_frames_within_dxt_error(self):
        self.assertEqual(sorted(self.chunks), list(range(0, len(self.source), 50)))
        row = self.width * 3
        for first, raw in sorted(self.chunks.items()):
            for i, picture in enumerate(self.frames_of(first, raw)):
                frame = first + i
                with self.subTest(frame=frame):
                    # Chunks keep the bottom row first.
                    self.assertEqual(bar_code.read_bar_code(picture, self.width, self.height, row, 3, True), frame)
                    source = self.source[frame]
                    flipped = b"".join(picture[(self.height - 1 - y) * row:(self.height - y) * row]
                                       for y in range(self.height))
                    error = sum(abs(a - b) for a, b in zip(flipped, source)) / len(source)
                    self.assertLess(error, 6.0)


if __name__ == "__main__":
    unittest.main()
