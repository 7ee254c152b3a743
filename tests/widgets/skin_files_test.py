"""The skin the build draws beside the program, read back by a reader of our own: the atlas is a
square with a power-of-two side whose regions (pixel rectangles, rows counted from the bottom row)
hold artwork where the user interface draws them; the picture button's and the keystone
elements' pictures are there in their formats."""

import os
import struct
import unittest
import zlib

BUILD_DIR = os.environ.get("ORVELLA_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
SKIN = os.path.join(BUILD_DIR, "skin")

# u_from, u_to, v_from, v_to of every region the program draws.
ZOOM_PAN_AREA = (0, 15, 351, 381)
CLIP_BAR_STOPPED = (0, 240, 437, 452)
CLIP_BAR_PLAYING = (0, 240, 452, 467)


def read_bmp(path):
    """Width, height and a function giving (r, g, b) of pixel u, v (v from the bottom row)."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:2] == b"BM", "not a BMP file"
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height, planes, bits, compression = struct.unpack_from("<iiHHI", data, 18)
    assert planes == 1 and bits in (24, 32) and compression == 0, (bits, compression)
    bottom_up = height > 0
    height = abs(height)
    pixel = bits // 8
    stride = (width * pixel + 3) // 4 * 4

    def at(u, v):
        row = v if bottom_up else height - 1 - v
        i = offset + row * stride + u * pixel
        b, g, r = data[i], data[i + 1], data[i + 2]
        return (r, g, b)

    return width, height, at


def png_size(path):
    """Width and height of a PNG file whose image data inflate to the size its header promises."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG file"
    pos, width, height, idat = 8, 0, 0, b""
    bytes_per_pixel = 0
    while pos < len(data):
        length, kind = struct.unpack_from(">I4s", data, pos)
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour_type = struct.unpack_from(">IIBB", body)
            bytes_per_pixel = {2: 3, 6: 4, 0: 1, 4: 2}[colour_type] * depth // 8
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    assert len(zlib.decompress(idat)) == height * (1 + width * bytes_per_pixel)
    return width, height


def jpeg_size(path):
    """Width and height from a JPEG file's frame header."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:2] == b"\xff\xd8", "not a JPEG file"
    pos = 2
    while pos < len(data):
        assert data[pos] == 0xFF
        marker = data[pos + 1]
        length = struct.unpack_from(">H", data, pos + 2)[0]
        if marker in (0xC0, 0xC1, 0xC2):
            height, width = struct.unpack_from(">HH", data, pos + 5)
            return width, height
        pos += 2 + length
    raise AssertionError("no frame header")


class SkinFiles(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.width, cls.height, at = read_bmp(os.path.join(SKIN, "default.bmp"))
        cls.at = staticmethod(at)

    def colours(self, region):
        u1, u2, v1, v2 = region
        return [self.at(u, v) for v in range(v1, v2) for u in range(u1, u2)]

    def test_atlas_is_a_power_of_two_square_holding_every_region(self):
        self.assertEqual(self.width, self.height)
        self.assertEqual(self.width & (self.width - 1), 0)
        for region in (ZOOM_PAN_AREA, CLIP_BAR_STOPPED, CLIP_BAR_PLAYING):
            self.assertLessEqual(region[1], self.width)
            self.assertLessEqual(region[3], self.height)

    def test_regions_hold_artwork_framed_exactly_by_the_surrounding_colour(self):
        # The colour around the regions also outlines each of them, so the texture filter blends
        # a region's border only with more of it.
        edge = self.at(self.width - 1, self.height - 1)
        for region in (ZOOM_PAN_AREA, CLIP_BAR_STOPPED, CLIP_BAR_PLAYING):
            with self.subTest(region=region):
                u1, u2, v1, v2 = region
                colours = self.colours(region)
                self.assertGreaterEqual(len(set(colours)), 3, "a fill and a symbol at least")
                self.assertGreater(len([c for c in colours if c != edge]), len(colours) // 2)
                # The outermost pixels of the region are the outline, the next ones inside are not:
                # the artwork sits exactly on the region, not a pixel beside it.
                for u in range(u1, u2):
                    self.assertEqual(self.at(u, v1), edge)
                    self.assertEqual(self.at(u, v2 - 1), edge)
                for v in range(v1, v2):
                    self.assertEqual(self.at(u1, v), edge)
                    self.assertEqual(self.at(u2 - 1, v), edge)
                for u, v in ((u1 + 1, v1 + 1), (u2 - 2, v1 + 1), (u1 + 1, v2 - 2), (u2 - 2, v2 - 2)):
                    self.assertNotEqual(self.at(u, v), edge, (u, v))

    def test_the_two_clip_bars_and_the_halves_of_the_pan_area_differ(self):
        self.assertNotEqual(self.colours(CLIP_BAR_STOPPED), self.colours(CLIP_BAR_PLAYING))
        u1, u2, v1, v2 = ZOOM_PAN_AREA
        middle = (v1 + v2) // 2
        lower = self.colours((u1, u2, v1, middle))
        upper = self.colours((u1, u2, middle + 1, v2))
        self.assertNotEqual(lower, upper[:len(lower)])
        # The playing bar is green, the stopped one grey.
        u1, u2, v1, v2 = CLIP_BAR_PLAYING
        r, g, b = self.at(u1 + 2, v1 + 2)
        self.assertGreater(g, r + 30)
        u1, u2, v1, v2 = CLIP_BAR_STOPPED
        r, g, b = self.at(u1 + 100, v1 + 2)
        self.assertLess(abs(g - r), 10)

    def test_pictures(self):
        for name in ("videoA.jpg", "videoB.jpg", "videoC.jpg"):
            with self.subTest(name=name):
                self.assertEqual(jpeg_size(os.path.join(SKIN, "revelo", name)), (64, 64))
        for name in ("grid.png", "checker.png"):
            with self.subTest(name=name):
                self.assertEqual(png_size(os.path.join(SKIN, "keystone", "patterns", name)), (256, 256))
        # The dome wizard's side picture: a plain BMP with the dome's outline over a dark ground.
        width, height, at = read_bmp(os.path.join(SKIN, "revelo", "ConfSmall.bmp"))
        self.assertEqual((width, height), (116, 260))
        self.assertEqual(at(58, 169), (120, 170, 230))
        self.assertEqual(at(58, 230), (18, 26, 54))


if __name__ == "__main__":
    unittest.main()
