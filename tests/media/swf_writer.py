#!/usr/bin/env python3
"""A small SWF writer for the tests: shapes (solid, gradient and bitmap fills, lines, curves),
lossless bitmaps, sprites, place/remove tags and the three container forms (plain, zlib, LZMA).

Run as a program it writes the test movies into the folder given as its argument; with a JPEG
picture as second argument also the movies with JPEG bitmaps:

    python3 swf_writer.py OUTDIR [PICTURE.jpg]

Every coordinate is in twips (20 per pixel) unless a helper says otherwise.
"""

import lzma
import os
import struct
import sys
import zlib

# Tag codes.
END, SHOW_FRAME, DEFINE_SHAPE, PLACE_OBJECT, REMOVE_OBJECT = 0, 1, 2, 4, 5
SET_BACKGROUND, DO_ACTION, LOSSLESS, DEFINE_SHAPE2, PLACE_OBJECT2 = 9, 12, 20, 22, 26
REMOVE_OBJECT2, DEFINE_SHAPE3, LOSSLESS2, DEFINE_SPRITE, FRAME_LABEL = 28, 32, 36, 39, 43
PLACE_OBJECT3, DEFINE_SHAPE4 = 70, 83
DEFINE_BITS, JPEG_TABLES, DEFINE_BITS_JPEG2, DEFINE_BITS_JPEG3, DEFINE_BITS_JPEG4 = 6, 8, 21, 35, 90


class Bits:
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.count = 0

    def ub(self, value, bits):
        for i in range(bits - 1, -1, -1):
            self.acc = (self.acc << 1) | ((value >> i) & 1)
            self.count += 1
            if self.count == 8:
                self.out.append(self.acc)
                self.acc = 0
                self.count = 0

    def sb(self, value, bits):
        self.ub(value & ((1 << bits) - 1), bits)

    def align(self):
        if self.count:
            self.ub(0, 8 - self.count)

    def bytes(self, data):
        self.align()
        self.out += data

    def done(self):
        self.align()
        return bytes(self.out)


def sbits(*values):
    """Bits needed to hold every value as a signed field."""
    need = 1
    for v in values:
        n = 1
        while not (-(1 << (n - 1)) <= v < (1 << (n - 1))):
            n += 1
        need = max(need, n)
    return need


def rect(x0, x1, y0, y1):
    b = Bits()
    n = sbits(x0, x1, y0, y1)
    b.ub(n, 5)
    for v in (x0, x1, y0, y1):
        b.sb(v, n)
    return b.done()


def write_matrix(b, scale=None, rotate=None, translate=(0, 0)):
    b.align()
    for pair in (scale, rotate):
        if pair is None:
            b.ub(0, 1)
            continue
        fixed = [int(round(v * 65536)) for v in pair]
        n = sbits(*fixed)
        b.ub(1, 1)
        b.ub(n, 5)
        b.sb(fixed[0], n)
        b.sb(fixed[1], n)
    n = sbits(*translate) if any(translate) else 0
    b.ub(n, 5)
    if n:
        b.sb(translate[0], n)
        b.sb(translate[1], n)
    b.align()


def matrix(scale=None, rotate=None, translate=(0, 0)):
    b = Bits()
    write_matrix(b, scale, rotate, translate)
    return b.done()


def cxform_alpha(mult=None, add=None):
    """Colour transform with alpha; mult in 8.8 fixed (256 = 1), add in 0..255 units."""
    b = Bits()
    values = list(mult or []) + list(add or [])
    n = sbits(*values) if values else 1
    b.ub(1 if add else 0, 1)
    b.ub(1 if mult else 0, 1)
    b.ub(n, 4)
    for v in (mult or []):
        b.sb(v, n)
    for v in (add or []):
        b.sb(v, n)
    return b.done()


def colour(c, alpha):
    return bytes(c[:4] if alpha else c[:3]) if len(c) >= 3 else b""


def tag(code, data=b""):
    if len(data) < 63:
        return struct.pack("<H", (code << 6) | len(data)) + data
    return struct.pack("<HI", (code << 6) | 63, len(data)) + data


# --- Fill and line styles ----------------------------------------------------------------------

def solid(rgba):
    return ("solid", rgba)


def linear(stops, scale=(1.0, 1.0), translate=(0, 0), spread=0):
    return ("gradient", 0x10, stops, scale, translate, spread, None)


def radial(stops, scale=(1.0, 1.0), translate=(0, 0), spread=0):
    return ("gradient", 0x12, stops, scale, translate, spread, None)


def focal(stops, focus, scale=(1.0, 1.0), translate=(0, 0)):
    return ("gradient", 0x13, stops, scale, translate, 0, focus)


def bitmap_fill(bitmap_id, scale=(20.0, 20.0), translate=(0, 0), repeat=False, smooth=False):
    kind = {(True, True): 0x40, (False, True): 0x41, (True, False): 0x42, (False, False): 0x43}[(repeat, smooth)]
    return ("bitmap", kind, bitmap_id, scale, translate)


def fill_style_bytes(style, version):
    alpha = version >= 3
    if style[0] == "solid":
        return b"\x00" + colour(style[1], alpha)
    if style[0] == "gradient":
        _, kind, stops, scale, translate, spread, focus = style
        out = bytes([kind]) + matrix(scale=scale, translate=translate)
        out += bytes([(spread << 6) | len(stops)])
        for ratio, c in stops:
            out += bytes([ratio]) + colour(c, alpha)
        if kind == 0x13:
            out += struct.pack("<h", int(round(focus * 256)))
        return out
    _, kind, bitmap_id, scale, translate = style
    return bytes([kind]) + struct.pack("<H", bitmap_id) + matrix(scale=scale, translate=translate)


def style_arrays(fills, lines, version):
    out = bytearray()
    if len(fills) >= 255:
        out += b"\xff" + struct.pack("<H", len(fills))
    else:
        out.append(len(fills))
    for f in fills:
        out += fill_style_bytes(f, version)
    out.append(len(lines))
    for width, c in lines:
        out += struct.pack("<H", width)
        if version >= 4:
            out += b"\x00\x00"  # round caps and joins, no fill, no flags
            out += bytes(c[:4])
        else:
            out += colour(c, version >= 3)
    return bytes(out)


def nbits_unsigned(count):
    n = 0
    while (1 << n) <= count:
        n += 1
    return n


# --- Shapes ------------------------------------------------------------------------------------

class Shape:
    """Outline commands: move(x, y), style(fill0=, fill1=, line=), line_to(x, y), curve_to(cx, cy, x, y),
    new_styles(fills, lines). Coordinates are absolute twips."""

    def __init__(self, fills, lines=(), version=3):
        self.version = version
        self.groups = [(list(fills), list(lines))]
        self.commands = []

    def move(self, x, y, fill0=None, fill1=None, line=None):
        self.commands.append(("change", (x, y), fill0, fill1, line, None))
        return self

    def style(self, fill0=None, fill1=None, line=None):
        self.commands.append(("change", None, fill0, fill1, line, None))
        return self

    def new_styles(self, fills, lines=(), fill0=None, fill1=None, line=None):
        self.commands.append(("change", None, fill0, fill1, line, (list(fills), list(lines))))
        return self

    def line_to(self, x, y):
        self.commands.append(("line", x, y))
        return self

    def curve_to(self, cx, cy, x, y):
        self.commands.append(("curve", cx, cy, x, y))
        return self

    def records(self):
        fills, lines = self.groups[0]
        b = Bits()
        fill_bits = nbits_unsigned(len(fills))
        line_bits = nbits_unsigned(len(lines))
        b.ub(fill_bits, 4)
        b.ub(line_bits, 4)
        x = y = 0
        for command in self.commands:
            if command[0] == "change":
                _, to, f0, f1, ln, new = command
                b.ub(0, 1)
                b.ub(1 if new else 0, 1)
                b.ub(ln is not None, 1)
                b.ub(f1 is not None, 1)
                b.ub(f0 is not None, 1)
                b.ub(to is not None, 1)
                if to is not None:
                    n = sbits(*to)
                    b.ub(n, 5)
                    b.sb(to[0], n)
                    b.sb(to[1], n)
                    x, y = to
                if f0 is not None:
                    b.ub(f0, fill_bits)
                if f1 is not None:
                    b.ub(f1, fill_bits)
                if ln is not None:
                    b.ub(ln, line_bits)
                if new:
                    b.bytes(style_arrays(new[0], new[1], self.version))
                    fill_bits = nbits_unsigned(len(new[0]))
                    line_bits = nbits_unsigned(len(new[1]))
                    b.ub(fill_bits, 4)
                    b.ub(line_bits, 4)
            elif command[0] == "line":
                dx, dy = command[1] - x, command[2] - y
                n = max(sbits(dx, dy), 2)
                b.ub(1, 1)
                b.ub(1, 1)
                b.ub(n - 2, 4)
                b.ub(1, 1)  # general line
                b.sb(dx, n)
                b.sb(dy, n)
                x, y = command[1], command[2]
            else:
                _, cx, cy, ex, ey = command
                d = (cx - x, cy - y, ex - cx, ey - cy)
                n = max(sbits(*d), 2)
                b.ub(1, 1)
                b.ub(0, 1)
                b.ub(n - 2, 4)
                for v in d:
                    b.sb(v, n)
                x, y = ex, ey
        b.ub(0, 6)  # end of shape
        return b.done()

    def define(self, shape_id, bounds=(0, 0, 0, 0)):
        code = {1: DEFINE_SHAPE, 2: DEFINE_SHAPE2, 3: DEFINE_SHAPE3, 4: DEFINE_SHAPE4}[self.version]
        fills, lines = self.groups[0]
        data = struct.pack("<H", shape_id) + rect(*bounds)
        if self.version >= 4:
            data += rect(*bounds) + b"\x00"
        data += style_arrays(fills, lines, self.version) + self.records()
        return tag(code, data)


def rectangle(shape, x0, y0, x1, y1, fill1=None, fill0=None, line=None):
    """A closed rectangle path (clockwise on screen, y downward)."""
    shape.move(x0, y0, fill0=fill0, fill1=fill1, line=line)
    shape.line_to(x1, y0).line_to(x1, y1).line_to(x0, y1).line_to(x0, y0)
    return shape


# --- Bitmaps -----------------------------------------------------------------------------------

def lossless(bitmap_id, width, height, pixels, alpha=False):
    """32-bit lossless bitmap from rows of (r, g, b, a) tuples, top row first."""
    raw = bytearray()
    for row in pixels:
        for r, g, b, a in row:
            if alpha:
                raw += bytes([a, r * a // 255, g * a // 255, b * a // 255])
            else:
                raw += bytes([0, r, g, b])
    data = struct.pack("<HBHH", bitmap_id, 5, width, height) + zlib.compress(bytes(raw))
    return tag(LOSSLESS2 if alpha else LOSSLESS, data)


def lossless_colormapped(bitmap_id, width, height, palette, indices, alpha=False):
    """8-bit colour-mapped lossless bitmap; rows are padded to four bytes."""
    raw = bytearray()
    for c in palette:
        raw += bytes(c[:4] if alpha else c[:3])
    row_bytes = (width + 3) & ~3
    for row in indices:
        raw += bytes(row) + bytes(row_bytes - width)
    data = struct.pack("<HBHHB", bitmap_id, 3, width, height, len(palette) - 1) + zlib.compress(bytes(raw))
    return tag(LOSSLESS2 if alpha else LOSSLESS, data)


def split_jpeg(jpeg):
    """A JPEG file cut into its tables (quantisation and Huffman segments) and the rest, each with
    its own start and end markers, as DefineBits and JPEGTables carry them."""
    assert jpeg[:2] == b"\xff\xd8"
    tables, image = bytearray(b"\xff\xd8"), bytearray(b"\xff\xd8")
    pos = 2
    while pos < len(jpeg):
        marker = jpeg[pos + 1]
        if marker == 0xDA:
            image += jpeg[pos:]
            break
        length = struct.unpack(">H", jpeg[pos + 2:pos + 4])[0]
        segment = jpeg[pos:pos + 2 + length]
        (tables if marker in (0xDB, 0xC4) else image).extend(segment)
        pos += 2 + length
    tables += b"\xff\xd9"
    return bytes(tables), bytes(image)


def jpeg_movies(jpeg):
    """16 x 16 movies showing a 16 x 16 JPEG picture: through DefineBits and JPEGTables, and through
    DefineBitsJPEG3 and 4 with an alpha plane of 128 over a white background."""
    tables, image = split_jpeg(jpeg)
    alpha = zlib.compress(bytes([128]) * 256)
    square = rectangle(Shape([bitmap_fill(1)]), 0, 0, px(16), px(16), fill1=1).define(2)
    show = [square, place2(1, 2), show_frame()]
    return {
        "jpeg_tables.swf": movie([background(WHITE), tag(JPEG_TABLES, tables),
                                  tag(DEFINE_BITS, struct.pack("<H", 1) + image)] + show, 16, 16),
        "jpeg3.swf": movie([background(WHITE), tag(DEFINE_BITS_JPEG3, struct.pack("<HI", 1, len(jpeg)) + jpeg + alpha)]
                           + show, 16, 16),
        "jpeg4.swf": movie([background(WHITE),
                            tag(DEFINE_BITS_JPEG4, struct.pack("<HIH", 1, len(jpeg), 0) + jpeg + alpha)] + show,
                           16, 16),
    }


# --- Display list ------------------------------------------------------------------------------

def place2(depth, character=None, move=False, scale=None, translate=None, cxform=None, ratio=None,
           name=None, clip_depth=None):
    flags = 0
    body = bytearray(struct.pack("<H", depth))
    if move:
        flags |= 0x01
    if character is not None:
        flags |= 0x02
        body += struct.pack("<H", character)
    if scale is not None or translate is not None:
        flags |= 0x04
        body += matrix(scale=scale, translate=translate or (0, 0))
    if cxform is not None:
        flags |= 0x08
        body += cxform
    if ratio is not None:
        flags |= 0x10
        body += struct.pack("<H", ratio)
    if name is not None:
        flags |= 0x20
        body += name.encode() + b"\x00"
    if clip_depth is not None:
        flags |= 0x40
        body += struct.pack("<H", clip_depth)
    return tag(PLACE_OBJECT2, bytes([flags]) + bytes(body))


def place1(character, depth, translate=(0, 0)):
    return tag(PLACE_OBJECT, struct.pack("<HH", character, depth) + matrix(translate=translate))


def place3(depth, character, translate=(0, 0), class_name=None):
    flags2 = 0x08 if class_name else 0
    body = struct.pack("<H", depth) + ((class_name.encode() + b"\x00") if class_name else b"")
    body += struct.pack("<H", character) + matrix(translate=translate)
    return tag(PLACE_OBJECT3, bytes([0x06, flags2]) + body)


def remove2(depth):
    return tag(REMOVE_OBJECT2, struct.pack("<H", depth))


def remove1(character, depth):
    return tag(REMOVE_OBJECT, struct.pack("<HH", character, depth))


def show_frame():
    return tag(SHOW_FRAME)


def label(name):
    return tag(FRAME_LABEL, name.encode() + b"\x00")


def background(rgb):
    return tag(SET_BACKGROUND, bytes(rgb[:3]))


def do_action(code=b"\x00"):
    return tag(DO_ACTION, code)


def sprite(sprite_id, frame_count, tags):
    return tag(DEFINE_SPRITE, struct.pack("<HH", sprite_id, frame_count) + b"".join(tags) + tag(END))


# --- Container ---------------------------------------------------------------------------------

def movie(tags, width_px, height_px, rate=25.0, frame_count=None, version=10, compression="F",
          end=True):
    """The whole file. frame_count None counts the ShowFrame tags of the main timeline."""
    if frame_count is None:
        frame_count = sum(1 for t in tags if (struct.unpack("<H", t[:2])[0] >> 6) == SHOW_FRAME)
    rate_fixed = int(round(rate * 256))
    body = rect(0, width_px * 20, 0, height_px * 20) + struct.pack("<HH", rate_fixed, frame_count)
    body += b"".join(tags) + (tag(END) if end else b"")
    length = 8 + len(body)
    if compression == "F":
        return b"FWS" + bytes([version]) + struct.pack("<I", length) + body
    if compression == "C":
        return b"CWS" + bytes([version]) + struct.pack("<I", length) + zlib.compress(body)
    # Raw LZMA1 with the five property bytes in front: lc 3, lp 0, pb 2, 64 KiB dictionary.
    dict_size = 1 << 16
    packed = lzma.compress(body, format=lzma.FORMAT_RAW,
                           filters=[{"id": lzma.FILTER_LZMA1, "dict_size": dict_size, "lc": 3, "lp": 0, "pb": 2}])
    props = bytes([(2 * 5 + 0) * 9 + 3]) + struct.pack("<I", dict_size)
    return b"ZWS" + bytes([version]) + struct.pack("<II", length, len(packed)) + props + packed


# --- The test movies ---------------------------------------------------------------------------

RED = (255, 0, 0, 255)
GREEN = (0, 255, 0, 255)
BLUE = (0, 0, 255, 255)
WHITE = (255, 255, 255, 255)
BLACK = (0, 0, 0, 255)


def px(v):
    return v * 20


def square_movie(compression="F"):
    """64 x 48 stage, white background, a red square from (8, 8) to (24, 24) pixels."""
    s = rectangle(Shape([solid(RED)]), px(8), px(8), px(24), px(24), fill1=1)
    return movie([background(WHITE), s.define(1), place2(1, 1), show_frame()], 64, 48, compression=compression)


def hole_movie():
    """A blue square 8..40 with a square hole 16..32, drawn as two paths of the same fill (odd-even)."""
    s = Shape([solid(BLUE)])
    rectangle(s, px(8), px(8), px(40), px(40), fill1=1)
    rectangle(s, px(16), px(16), px(32), px(32), fill1=1)
    return movie([background(WHITE), s.define(1), place2(1, 1), show_frame()], 48, 48)


def gradient_movie():
    """64 x 16: a linear gradient red -> blue across the whole stage (pad spread); second frame a
    radial gradient from white in the centre to black; third frame the same as a focal gradient
    with its focal point halfway to the right edge of the circle."""
    # The gradient square (32768 twips) scaled to the 64-pixel stage width, centred.
    scale = px(64) / 32768.0
    lin = rectangle(Shape([linear([(0, RED), (255, BLUE)], scale=(scale, scale), translate=(px(32), px(8)))]),
                    0, 0, px(64), px(16), fill1=1)
    rscale = px(16) / 32768.0
    rad = rectangle(Shape([radial([(0, WHITE), (255, BLACK)], scale=(rscale, rscale), translate=(px(32), px(8)))]),
                    0, 0, px(64), px(16), fill1=1)
    foc = rectangle(Shape([focal([(0, WHITE), (255, BLACK)], 0.5, scale=(rscale, rscale), translate=(px(32), px(8)))],
                          version=4), 0, 0, px(64), px(16), fill1=1)
    return movie([lin.define(1), rad.define(2), foc.define(3), place2(1, 1), show_frame(), remove2(1), place2(1, 2),
                  show_frame(), place2(1, 3, move=True), show_frame()], 64, 16)


def frames_movie(count=12, rate=25.0, header_count=None):
    """One 8 x 8 pixel square per frame, moving 8 pixels right each frame on a 128 x 8 stage; frame
    labels "start" on frame 0 and "middle" on frame count // 2."""
    tags = [background(BLACK), rectangle(Shape([solid(GREEN)]), 0, 0, px(8), px(8), fill1=1).define(1)]
    for f in range(count):
        if f == 0:
            tags.append(label("start"))
            tags.append(place2(1, 1, translate=(0, 0)))
        else:
            tags.append(place2(1, move=True, translate=(px(8 * f), 0)))
        if f == count // 2:
            tags.append(label("middle"))
        tags.append(show_frame())
    return movie(tags, 128, 8, rate=rate, frame_count=header_count)


def sprite_movie():
    """A one-frame main timeline holding a sprite of three frames: red, green, blue squares over
    the whole 16 x 16 stage; the sprite is placed with a colour transform that keeps colours."""
    shapes = [rectangle(Shape([solid(c)]), 0, 0, px(16), px(16), fill1=1).define(i + 1)
              for i, c in enumerate((RED, GREEN, BLUE))]
    frames = []
    for i in range(3):
        frames.append(place2(1, i + 1) if i == 0 else place2(1, i + 1, move=True))
        frames.append(show_frame())
    return movie(shapes + [sprite(10, 3, frames), place2(1, 10, cxform=cxform_alpha(mult=[256, 256, 256, 256])),
                           show_frame()], 16, 16, rate=10.0)


def bitmap_movie():
    """48 x 16: an opaque 4 x 2 lossless bitmap scaled 4x at the top left of a 16 x 16 square (clipped
    fill: the rows below repeat its last row), a colour-mapped 8-bit bitmap with alpha in the
    middle over a white background, and the same bitmap 4x, repeating, at the right."""
    pixels = [[RED, GREEN, BLUE, WHITE], [BLACK, (255, 255, 0, 255), (0, 255, 255, 255), (255, 0, 255, 255)]]
    opaque = lossless(1, 4, 2, pixels)
    palette = [(255, 0, 0, 255), (0, 0, 255, 128)]
    mapped = lossless_colormapped(2, 2, 2, palette, [[0, 1], [1, 0]], alpha=True)
    left = rectangle(Shape([bitmap_fill(1, scale=(80.0, 80.0))]), 0, 0, px(16), px(16), fill1=1)
    right = rectangle(Shape([bitmap_fill(2, scale=(160.0, 160.0), translate=(px(16), 0))]),
                      px(16), 0, px(32), px(16), fill1=1)
    tiled = rectangle(Shape([bitmap_fill(2, scale=(80.0, 80.0), translate=(px(32), 0), repeat=True)]),
                      px(32), 0, px(48), px(16), fill1=1)
    return movie([background(WHITE), opaque, mapped, left.define(3), right.define(4), tiled.define(5), place2(1, 3),
                  place2(2, 4), place2(3, 5), show_frame()], 48, 16)


def mask_movie():
    """32 x 32: a mask square 8..24 at depth 1 clips a full-stage red square at depth 2; a green
    square at depth 3 (beyond the clip depth) covers the top-left corner 0..8 unclipped."""
    mask = rectangle(Shape([solid(WHITE)]), px(8), px(8), px(24), px(24), fill1=1)
    red = rectangle(Shape([solid(RED)]), 0, 0, px(32), px(32), fill1=1)
    green = rectangle(Shape([solid(GREEN)]), 0, 0, px(8), px(8), fill1=1)
    return movie([background(BLACK), mask.define(1), red.define(2), green.define(3),
                  place2(1, 1, clip_depth=2), place2(2, 2), place2(3, 3), show_frame()], 32, 32)


def curves_movie():
    """32 x 32, shape version 4: a circle of radius 12 pixels around (16, 16) from four curves in
    a new style group, and a 2-pixel black line along its outline."""
    s = Shape([], version=4)
    c, r = px(16), px(12)
    # The style numbers of a record with new styles are written with the old (here 0) bit widths,
    # so the new styles are chosen by the next record.
    s.new_styles([solid(RED)], [(40, BLACK)])
    s.move(c + r, c, fill1=1, line=1)
    s.curve_to(c + r, c + r, c, c + r).curve_to(c - r, c + r, c - r, c)
    s.curve_to(c - r, c - r, c, c - r).curve_to(c + r, c - r, c + r, c)
    return movie([background(WHITE), s.define(1, bounds=(0, px(32), 0, px(32))), place2(1, 1), show_frame()], 32, 32)


def rate_zero_movie():
    s = rectangle(Shape([solid(RED)]), 0, 0, px(8), px(8), fill1=1)
    return movie([s.define(1), place2(1, 1), show_frame(), show_frame()], 8, 8, rate=0.0)


def mixed_tags_movie():
    """PlaceObject 1 and 3, RemoveObject 1, DoAction and an unknown tag, header count 0."""
    s = rectangle(Shape([solid(RED)], version=1), 0, 0, px(8), px(8), fill1=1)
    g = rectangle(Shape([solid(GREEN)], version=2), 0, 0, px(8), px(8), fill1=1)
    tags = [s.define(1), g.define(2), do_action(b"\x96\x00\x00"), tag(777, b"abc"), place1(1, 1), show_frame(),
            remove1(1, 1), place3(1, 2, class_name="Thing"), show_frame()]
    return movie(tags, 8, 8, frame_count=0)


MOVIES = {
    "square.swf": lambda: square_movie("F"),
    "square_zlib.swf": lambda: square_movie("C"),
    "square_lzma.swf": lambda: square_movie("Z"),
    "hole.swf": hole_movie,
    "gradient.swf": gradient_movie,
    "frames.swf": frames_movie,
    "frames_uncounted.swf": lambda: frames_movie(header_count=0),
    "short.swf": lambda: frames_movie(count=4, rate=10.0),
    "sprite.swf": sprite_movie,
    "bitmaps.swf": bitmap_movie,
    "mask.swf": mask_movie,
    "curves.swf": curves_movie,
    "rate_zero.swf": rate_zero_movie,
    "mixed_tags.swf": mixed_tags_movie,
}


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    made = {name: make() for name, make in MOVIES.items()}
    if len(sys.argv) > 2:
        with open(sys.argv[2], "rb") as f:
            made.update(jpeg_movies(f.read()))
    for name, data in made.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
