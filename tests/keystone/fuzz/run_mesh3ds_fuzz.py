"""Runs the 3DS reader's fuzz target for a few seconds from a seed corpus written here: a sound
projection scene and a few near misses, so the fuzzer starts inside the chunk tree."""

import os
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time


def chunk(ident, body):
    return struct.pack("<HI", ident, 6 + len(body)) + body


def mesh(name, points, faces, extra=b""):
    vertices = struct.pack("<H", len(points)) + b"".join(struct.pack("<3f", *p) for p in points)
    triangles = struct.pack("<H", len(faces)) + b"".join(struct.pack("<4H", a, b, c, 0) for a, b, c in faces)
    return chunk(0x4000, name + b"\0" + chunk(0x4100, chunk(0x4110, vertices) + chunk(0x4120, triangles + extra) +
                                              chunk(0x4140, struct.pack("<H", 1) + struct.pack("<2f", 0, 0)) +
                                              chunk(0x4160, struct.pack("<12f", *range(12)))))


def scene(extra=b""):
    marker = [(0, 0, 0), (1, 0, 0), (0, 0, 1)]
    objects = b"".join(mesh(n, marker, [(0, 1, 2)]) for n in (b"target", b"beamer_1", b"beamer_1_tgt", b"viewer_1",
                                                                 b"viewer_1_tgt"))
    group = chunk(0x4130, b"mat\0" + struct.pack("<HH", 1, 0))
    track = chunk(0xB020, struct.pack("<HIII", 0, 0, 0, 1) + struct.pack("<iH3f", 0, 0, 1, 2, 3))
    keyframer = chunk(0xB000, chunk(0xB002, chunk(0xB010, b"target\0" + struct.pack("<HHH", 0, 0, 0xFFFF)) + track))
    return chunk(0x4D4D, chunk(0x3D3D, objects + mesh(b"grouped", [(0, 0, 0)] * 3, [(0, 1, 2)], group)) + keyframer + extra)


def main():
    fuzzer = sys.argv[1]
    with tempfile.TemporaryDirectory(prefix="mesh3ds_fuzz_") as corpus:
        for i, data in enumerate((scene(), scene(chunk(0xAFFF, b"")), scene()[:40])):
            with open(os.path.join(corpus, "seed_%d" % i), "wb") as f:
                f.write(data)
        # lib3ds leaks what it had read of a keyframer chunk it gives up on; those few bytes per
        # refused file are not what this target looks for (reads and writes out of bounds are).
        run = subprocess.Popen([fuzzer, "-max_total_time=4", "-seed=1", "-max_len=4096", "-detect_leaks=0",
                                "-artifact_prefix=" + corpus + "/", corpus], stderr=subprocess.PIPE)
        inited = threading.Event()

        def relay():
            for line in run.stderr:
                sys.stderr.buffer.write(line)
                if b"INITED" in line:
                    inited.set()
            inited.set()
        reader = threading.Thread(target=relay)
        reader.start()
        # The fuzzer's timeout alarm (SIGALRM, every ten minutes with its default timeout, more
        # often with a shorter one) comes ten times a second here once the fuzzer handles it: the
        # target must wait for its child through it.
        deadline = time.monotonic() + 110
        inited.wait(60)
        while run.poll() is None and time.monotonic() < deadline:
            try:
                run.send_signal(signal.SIGALRM)
            except ProcessLookupError:
                break
            time.sleep(0.1)
        if run.poll() is None:
            run.kill()
        reader.join()
        return run.wait()


if __name__ == "__main__":
    sys.exit(main())
