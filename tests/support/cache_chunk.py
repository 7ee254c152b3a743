"""An independent reader of frame-cache chunk files for tests: the header with Python's struct
module, the record chain, a small LZF decoder and a DXT1 decoder of its own."""

import struct

# magic, version, build, created, frames, first record, tag, width, height, microseconds per
# frame, source name, platform, reserved
HEADER = struct.Struct("<32s5i4s3i256s6s2s")
HEADER_FIELDS = ("magic", "version", "build", "created", "frames", "first_record", "tag", "width", "height",
                 "us_per_frame", "source", "platform", "reserved")


def lzf_decompress(data):
    """The LZF stream format: literal runs (control < 32) and back references."""
    out = bytearray()
    i = 0
    while i < len(data):
        control = data[i]
        i += 1
        if control < 32:
            count = control + 1
            if i + count > len(data):
                raise ValueError("literal run past the end")
            out += data[i:i + count]
            i += count
        else:
            length = control >> 5
            reference = len(out) - ((control & 0x1F) << 8) - 1
            if length == 7:
                length += data[i]
                i += 1
            reference -= data[i]
            i += 1
            if reference < 0:
                raise ValueError("back reference before the start")
            for _ in range(length + 2):
                out.append(out[reference])
                reference += 1
    return bytes(out)


def read_chunk(raw):
    """The header (a dict of HEADER_FIELDS) and the records' payloads of a chunk file's bytes.
    Raises ValueError when a record does not chain to the next or the chain does not end at the
    end of the file."""
    header = dict(zip(HEADER_FIELDS, HEADER.unpack_from(raw, 0)))
    payloads = []
    offset = header["first_record"]
    while offset < len(raw):
        (next_offset,) = struct.unpack_from("<i", raw, offset)
        if next_offset < offset + 4 or next_offset > len(raw):
            raise ValueError("record at %d points to %d" % (offset, next_offset))
        payloads.append(raw[offset + 4:next_offset])
        offset = next_offset
    if offset != len(raw):
        raise ValueError("the record chain ends at %d, the file at %d" % (offset, len(raw)))
    return header, payloads


def _rgb565(value):
    r = (value >> 11) & 0x1F
    g = (value >> 5) & 0x3F
    b = value & 0x1F
    return (r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2)


def dxt1_decode(data, width, height):
    """RGB bytes (3 a pixel) of width x height DXT1 blocks, rows in the order of the blocks."""
    out = bytearray(width * height * 3)
    blocks_x = (width + 3) // 4
    blocks_y = (height + 3) // 4
    if len(data) < blocks_x * blocks_y * 8:
        raise ValueError("%d bytes of DXT1 for %d x %d" % (len(data), width, height))
    offset = 0
    for by in range(blocks_y):
        for bx in range(blocks_x):
            c0, c1, bits = struct.unpack_from("<HHI", data, offset)
            offset += 8
            p0 = _rgb565(c0)
            p1 = _rgb565(c1)
            if c0 > c1:
                p2 = tuple((2 * a + b) // 3 for a, b in zip(p0, p1))
                p3 = tuple((a + 2 * b) // 3 for a, b in zip(p0, p1))
            else:
                p2 = tuple((a + b) // 2 for a, b in zip(p0, p1))
                p3 = (0, 0, 0)
            palette = [bytes(p0), bytes(p1), bytes(p2), bytes(p3)]
            for py in range(4):
                y = by * 4 + py
                if y >= height:
                    break
                for px in range(4):
                    x = bx * 4 + px
                    if x >= width:
                        break
                    index = (bits >> (2 * (4 * py + px))) & 3
                    start = (y * width + x) * 3
                    out[start:start + 3] = palette[index]
    return bytes(out)
