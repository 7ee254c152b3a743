"""Checks a frame-cache chunk file written by the media engine with Python's struct module.

Runs one case of the chunk test program, which writes the chunk of frames 50 to 52 of a 53-frame
10 x 6 movie at 25 frames per second, together with the frame payloads it packed, and reads the
file independently: header fields at their offsets, the zero byte before the first record, the
record chain and the LZF data (decoded by the tests' own LZF decoder, tests/support/cache_chunk.py).
"""
import os
import struct
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE = os.environ.get("ORVELLA_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))

from cache_chunk import HEADER, lzf_decompress  # noqa: E402


def test_program():
    build = os.environ.get("ORVELLA_BUILD_DIR", "")
    return os.path.join(build, "tests", "media", "media_tests")


class CacheChunkFileTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        program = test_program()
        if not os.path.isfile(program):
            raise AssertionError("the test program is not built: " + program)
        cls.folder = tempfile.TemporaryDirectory()
        env = dict(os.environ, ORVELLA_CHUNK_EXPORT_DIR=cls.folder.name)
        result = subprocess.run(
            [program, "--gtest_filter=CacheChunk.FileForIndependentCheck"],
            env=env, capture_output=True, text=True, timeout=120)
        if result.returncode != 0:
            raise AssertionError("test program failed:\n" + result.stdout + result.stderr)
        cls.written_at = time.time()
        with open(os.path.join(cls.folder.name, "__50.qlc"), "rb") as f:
            cls.raw = f.read()
        with open(os.path.join(cls.folder.name, "payloads.bin"), "rb") as f:
            cls.payloads = f.read()
        with open(os.path.join(cls.folder.name, "values.txt")) as f:
            cls.values = dict(line.split(" ", 1) for line in f.read().splitlines())
        cls.header = HEADER.unpack_from(cls.raw, 0)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_header_fields(self):
        (magic, version, build, created, frames, first_record, tag, width, height, us_per_frame,
         source, platform, reserved) = self.header
        self.assertEqual(HEADER.size, 332)
        self.assertEqual(magic, b"vantorell" + bytes(23))
        self.assertEqual((version, build), (4, 1918))
        self.assertEqual(frames, int(self.values["frames"]))
        self.assertEqual(first_record, 333)
        self.assertEqual(tag, self.values["tag"].encode())
        self.assertEqual((width, height), (int(self.values["width"]), int(self.values["height"])))
        self.assertEqual(us_per_frame, int(self.values["us_per_frame"]))
        self.assertEqual(source, self.values["source"].encode().ljust(256, b"\0"))
        self.assertEqual(platform + reserved, b"win32\0\0\0")
        # Local wall-clock seconds: within a minute of now, shifted by the local offset.
        local_now = self.written_at + time.localtime(self.written_at).tm_gmtoff
        self.assertLess(abs(created - local_now), 60)

    def test_fields_at_their_offsets(self):
        self.assertEqual(struct.unpack_from("<i", self.raw, 0x2C)[0], 3)
        self.assertEqual(struct.unpack_from("<i", self.raw, 0x30)[0], 333)
        self.assertEqual(self.raw[0x34:0x38], b"qel2")
        self.assertEqual(struct.unpack_from("<3i", self.raw, 0x38), (10, 6, 40000))
        self.assertEqual(self.raw[0x144:0x14C], b"win32\0\0\0")

    def test_record_chain_and_frames(self):
        self.assertEqual(self.raw[332], 0)
        frame_bytes = int(self.values["frame_bytes"])
        self.assertEqual(frame_bytes, 3 * 2 * 8)  # DXT1 blocks of 12 x 8 pixels (10 x 6 rounded up)
        offset = 333
        frames = []
        while offset < len(self.raw):
            (next_offset,) = struct.unpack_from("<i", self.raw, offset)
            self.assertGreaterEqual(next_offset, offset + 4)
            self.assertLessEqual(next_offset, len(self.raw))
            frames.append(lzf_decompress(self.raw[offset + 4:next_offset]))
            offset = next_offset
        self.assertEqual(offset, len(self.raw))
        self.assertEqual(len(frames), 3)
        expected = [self.payloads[i * frame_bytes:(i + 1) * frame_bytes] for i in range(3)]
        self.assertEqual(frames, expected)


if __name__ == "__main__":
    unittest.main()
