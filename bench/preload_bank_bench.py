#!/usr/bin/env python3
"""What a preload bank costs at start: the real program starts with a preload file of N places, each
a movie of its own (copies of one clip made once with ffmpeg), beside the same program started
without one. For each it prints when the first frame was drawn (seconds from the start), when the
bank had loaded every place with its still (the program's log line), the frames drawn per second
while it loaded (a program that loads its bank before its first frame has loaded it by then), the
resident memory at its peak and once loaded, and the threads. Run it on an
optimised build, on two cores:

    cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVELLA_TESTS=OFF
    cmake --build build-rel --target orvella
    ORVELLA_BUILD_DIR=$PWD/build-rel taskset -c 0,1 python3 bench/preload_bank_bench.py [places, default 100]
        [clip size, default 1920x1080] [runs, default 1]

The program runs on a private Xvfb in a temporary folder; the clip is made once into
build-rel/bank_media. Aims: the first frame within 2 s whatever the bank's size; a 100-place bank
of 1080p clips within 1.5 GB."""

import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from orvella_e2e import BUILD_DIR, Installation  # noqa: E402

CONFIG = """<?xml version="1.0" encoding="UTF-8" standalone="no" ?>
<VantorellConfiguration20>
    <Configuration0>
        <performance framerate="25" />
        <windows>
            <misc showsplash="0" track_count="1"><preload rows="%d" cols="3" /></misc>
            <out sizeX="640" sizeY="360" />
        </windows>
    </Configuration0>
</VantorellConfiguration20>
"""


def make_clip(size):
    folder = os.path.join(BUILD_DIR, "bank_media")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "clip_%s.mp4" % size)
    if not os.path.exists(path):
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=%s:rate=25" % size, "-t", "10",
                        "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "25", path + ".part.mp4"], check=True, timeout=600)
        os.rename(path + ".part.mp4", path)
    return path


def drawn_frames_reader(pid, binary):
    """Reads the running program's drawn_frame_count through /proc, found by its symbol."""
    out = subprocess.run(["nm", "-P", "--defined-only", binary], capture_output=True, text=True).stdout
    offset = next((int(f[2], 16) for f in (line.split() for line in out.splitlines())
                   if len(f) >= 3 and f[0] == "drawn_frame_count"), None)
    base = [None]

    def read():
        if offset is None:
            return 0
        if base[0] is None:
            with open("/proc/%d/maps" % pid) as maps:
                for line in maps:
                    if binary in line:
                        base[0] = int(line.split("-")[0], 16)
                        break
        if base[0] is None:
            return 0
        with open("/proc/%d/mem" % pid, "rb") as mem:
            mem.seek(base[0] + offset)
            return int.from_bytes(mem.read(8), "little", signed=True)
    return read


def status(pid):
    values = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, rest = line.partition(":")
            values[key] = rest.split()
    return int(values["VmRSS"][0]) // 1024, int(values["VmHWM"][0]) // 1024, int(values["Threads"][0])


def run(places, clip):
    install = Installation()
    try:
        os.makedirs(install.path("config"))
        with open(install.path("config", "config.xml"), "w") as f:
            f.write(CONFIG % max(5, (places + 2) // 3))
        args = []
        if places > 0:
            os.makedirs(install.path("clips"))
            descriptions = []
            for i in range(places):
                copy = install.path("clips", "clip%03d.mp4" % i)
                shutil.copyfile(clip, copy)
                descriptions.append('<clipdescription place="%d"><Clip movie="%s" /></clipdescription>' % (i, copy))
            with open(install.path("bank.qelpreload"), "w") as f:
                f.write('<vantorell_preload_file version="1918">%s</vantorell_preload_file>\n' % "".join(descriptions))
            args = [install.path("bank.qelpreload")]
        start = time.monotonic()
        process = install.start(*args)
        drawn = drawn_frames_reader(process.pid, install.program)
        first = loaded = None
        frames_at_first = 0
        peak = threads = 0
        while time.monotonic() - start < 600 and process.poll() is None:
            now = time.monotonic() - start
            frames = drawn()
            rss, peak, count = status(process.pid)
            threads = max(threads, count)
            if first is None and frames > 0:
                first, frames_at_first = now, frames
            log = install.log_text()
            # A program that loads its bank before its first frame has loaded it by then.
            if loaded is None and (places == 0 or re.search(r"qel_preloadbank - \d+ places of .* loaded in", log) or
                                   (first is not None and "load in the background" not in log)):
                loaded, frames_at_loaded = now, frames
            if first is not None and loaded is not None and now > loaded + 3:
                break
            time.sleep(0.2)
        if first is None or loaded is None:
            raise RuntimeError("the program did not load its bank:\n" + install.log_text()[-3000:])
        rss, peak, _ = status(process.pid)
        rate = (frames_at_loaded - frames_at_first) / (loaded - first) if loaded > first + 0.5 else float("nan")
        return first, loaded, rate, peak, rss, threads
    finally:
        install.cleanup()


def main():
    args = sys.argv[1:]
    places = int(args[0]) if args else 100
    size = args[1] if len(args) > 1 else "1920x1080"
    runs = int(args[2]) if len(args) > 2 else 1
    clip = make_clip(size)
    print("load before: %s; %d places of %s clips" % (" ".join(open("/proc/loadavg").read().split()[:3]), places, size))
    print("%-10s %12s %10s %12s %9s %11s %8s" % ("bank", "first frame", "loaded", "frames/s", "peak MB", "loaded MB",
                                                   "threads"))
    for _ in range(runs):
        for count in (0, places):
            first, loaded, rate, peak, rss, threads = run(count, clip)
            loaded_text = "%8.2f s" % loaded if count else "%10s" % "-"
            rate_text = "%12.1f" % rate if count else "%12s" % "-"
            print("%-10s %10.2f s %s %s %9d %11d %8d" % ("%d places" % count, first, loaded_text, rate_text, peak, rss,
                                                         threads), flush=True)
    print("load after: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))


if __name__ == "__main__":
    main()
