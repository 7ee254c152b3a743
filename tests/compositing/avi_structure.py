"""Reads an AVI file on its own and checks its structure: the chain of RIFF segments ("AVI " then
"AVIX"), the stream's super index ("indx") and every segment's standard index ("ix00") down to
the frame chunks they point at, and the classic "idx1" index of the first segment. Prints
"segments=N frames=M width=W height=H" or exits non-zero with the first fault.

usage: avi_structure.py FILE [SEGMENT_LIMIT]"""

import struct
import sys


def fail(text):
    print("fault: " + text)
    sys.exit(1)


def read_at(f, offset, size):
    f.seek(offset)
    data = f.read(size)
    if len(data) != size:
        fail("short read at %d" % offset)
    return data


def children(f, start, end):
    """(offset, fourcc, size, list type) of the chunks between start and end."""
    position = start
    while position + 8 <= end:
        fourcc, size = struct.unpack("<4sI", read_at(f, position, 8))
        kind = read_at(f, position + 8, 4) if fourcc in (b"LIST", b"RIFF") else None
        yield position, fourcc, size, kind
        position += 8 + size + (size & 1)
    if position != end:
        fail("chunks overrun their list (%d != %d)" % (position, end))


def main(path, segment_limit):
    with open(path, "rb") as f:
        f.seek(0, 2)
        length = f.tell()
        segments = list(children(f, 0, length))
        if not segments or any(s[1] != b"RIFF" for s in segments):
            fail("not a chain of RIFF segments")
        if any(8 + s[2] > segment_limit for s in segments):
            fail("a segment is larger than %d bytes" % segment_limit)
        if segments[0][3] != b"AVI " or any(s[3] != b"AVIX" for s in segments[1:]):
            fail("segment forms " + repr([s[3] for s in segments]))

        first = segments[0]
        parts = {kind or fourcc: (offset, size) for offset, fourcc, size, kind in children(f, 12, first[2] + 8)}
        for name in (b"hdrl", b"movi", b"idx1"):
            if name not in parts:
                fail("first segment has no %r" % name)
        hdrl_offset, hdrl_size = parts[b"hdrl"]
        header = {}
        for offset, fourcc, size, kind in children(f, hdrl_offset + 12, hdrl_offset + 8 + hdrl_size):
            if kind in (b"strl", b"odml"):
                for inner_offset, inner, inner_size, _ in children(f, offset + 12, offset + 8 + size):
                    header[inner] = (inner_offset + 8, inner_size)
            else:
                header[fourcc] = (offset + 8, size)
        for name in (b"avih", b"strh", b"strf", b"indx", b"dmlh"):
            if name not in header:
                fail("header has no %r" % name)
        avih = struct.unpack("<10I", read_at(f, header[b"avih"][0], 40))
        strh = struct.unpack("<4s4sIHHIIIIIIII", read_at(f, header[b"strh"][0], 48))
        width, height = struct.unpack("<ii", read_at(f, header[b"strf"][0] + 4, 8))
        total = struct.unpack("<I", read_at(f, header[b"dmlh"][0], 4))[0]
        if strh[0] != b"vids" or strh[9] != total:
            fail("stream header: %r, length %d, total %d" % (strh[0], strh[9], total))
        if (avih[8], avih[9]) != (width, height):
            fail("main header size %dx%d, format %dx%d" % (avih[8], avih[9], width, height))

        # The super index lists one standard index per segment, inside that segment.
        longs, subtype, index_type, in_use, chunk_id = struct.unpack("<HBBI4s", read_at(f, header[b"indx"][0], 12))
        if (longs, subtype, index_type) != (4, 0, 0) or in_use != len(segments):
            fail("super index: %d longs, type %d, %d entries for %d segments" % (longs, index_type, in_use, len(segments)))
        frames = 0
        for number, segment in enumerate(segments):
            offset, size, duration = struct.unpack("<QII", read_at(f, header[b"indx"][0] + 24 + 16 * number, 16))
            if not segment[0] < offset < segment[0] + 8 + segment[2]:
                fail("index %d lies outside its segment" % number)
            fourcc, chunk_size = struct.unpack("<4sI", read_at(f, offset, 8))
            if fourcc != b"ix00" or chunk_size + 8 != size:
                fail("super index entry %d points at %r of %d bytes" % (number, fourcc, chunk_size))
            longs, subtype, index_type, entries, entry_id, base = struct.unpack("<HBBI4sQ", read_at(f, offset + 8, 20))
            if (longs, index_type, entries, entry_id) != (2, 1, duration, chunk_id):
                fail("standard index %d: %d longs, type %d, %d entries, %r" % (number, longs, index_type, entries, entry_id))
            table = read_at(f, offset + 32, 8 * entries)
            for entry in range(entries):
                data_offset, data_size = struct.unpack_from("<II", table, 8 * entry)
                fourcc, stored = struct.unpack("<4sI", read_at(f, base + data_offset - 8, 8))
                if fourcc != chunk_id or stored != data_size & 0x7FFFFFFF:
                    fail("segment %d frame %d: index points at %r of %d bytes" % (number, entry, fourcc, stored))
            frames += entries
        if frames != total:
            fail("indexes hold %d frames, the header %d" % (frames, total))

        # The classic index of the first segment, relative to its "movi" list.
        movi = parts[b"movi"][0] + 8
        idx1_offset, idx1_size = parts[b"idx1"]
        entries = idx1_size // 16
        if entries != avih[4]:
            fail("idx1 holds %d frames, the main header %d" % (entries, avih[4]))
        table = read_at(f, idx1_offset + 8, idx1_size)
        for entry in range(entries):
            fourcc, flags, relative, size = struct.unpack_from("<4sIII", table, 16 * entry)
            stored_fourcc, stored = struct.unpack("<4sI", read_at(f, movi + relative, 8))
            if fourcc != chunk_id or stored_fourcc != chunk_id or stored != size:
                fail("idx1 entry %d points at %r of %d bytes" % (entry, stored_fourcc, stored))
        print("segments=%d frames=%d width=%d height=%d" % (len(segments), frames, width, height))


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 1 << 30)
