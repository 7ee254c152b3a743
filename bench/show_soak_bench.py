#!/usr/bin/env python3
"""A show over a long run: the real program plays three looping movies (two of them 1080p) on the
first three layers of a track while an operator action comes every 10 seconds, over OSC on
127.0.0.1 (opacity changes, a movie swapped on a layer, a preload triggered and released, two
patches recalled in turn). Every minute it prints the program's memory (resident, and the heap's
part of it), its threads and its open descriptors, and at the end the growth per minute over the
last half of the run. Run it on an optimised build while the machine is otherwise quiet:

    cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVELLA_TESTS=OFF
    cmake --build build-rel --target orvella
    ORVELLA_BUILD_DIR=$PWD/build-rel python3 bench/show_soak_bench.py [minutes, default 15]

The program runs on a private Xvfb in a temporary folder; the movies are made once with ffmpeg
into build-rel/soak_media. `--heaptrack` runs the program under heaptrack (its file is kept and
named at the end)."""

import os
import random
import shutil
import socket
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from orvella_e2e import (BUILD_DIR, OUTPUT_TITLE, Installation, answer_dialog, free_port, geometry,  # noqa: E402
                         osc_string, wait_for, wait_for_main_window, windows_named, xdotool)

CONFIG = """<?xml version="1.0" encoding="UTF-8" standalone="no" ?>
<VantorellConfiguration20>
    <Configuration0>
        <performance framerate="25" />
        <osc receive="1">
            <receiving port="%d" address="2130706433" />
            <sending address="127.0.0.1" />
            <sendingreply address="127.0.0.1" />
            <broadcast address="127.0.0.1" />
        </osc>
        <windows>
            <misc track_count="1" layer_default_fadein="0" />
            <out sizeX="640" sizeY="360" posX="1260" posY="700" />
        </windows>
    </Configuration0>
</VantorellConfiguration20>
"""

PRELOAD = """<vantorell_preload_file version="1918">
    <clipdescription place="0" track_placement_index="1" layer_placement_index="5">
        <Clip movie="%s" />
    </clipdescription>
</vantorell_preload_file>
"""

# Name, size, seconds: two 1080p movies and a smaller one, each looping on its own layer.
MOVIES = (("soak_a_1080.mp4", "1920x1080", 20), ("soak_b_1080.mp4", "1920x1080", 16), ("soak_c_720.mp4", "1280x720", 12))


def make_movies(folder):
    os.makedirs(folder, exist_ok=True)
    paths = []
    for name, size, seconds in MOVIES:
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=%s:rate=25" % size,
                            "-t", str(seconds), "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "25", path + ".part.mp4"],
                           check=True, timeout=900)
            os.rename(path + ".part.mp4", path)
        paths.append(path)
    return paths


def osc_message(address, *arguments):
    """An OSC message; arguments are floats, ints or strings."""
    tags = ","
    data = b""
    for a in arguments:
        if isinstance(a, float):
            tags += "f"
            data += struct.pack(">f", a)
        elif isinstance(a, int):
            tags += "i"
            data += struct.pack(">i", a)
        else:
            tags += "s"
            data += osc_string(a)
    return osc_string(address) + osc_string(tags) + data


def memory_of(pid):
    """Resident kilobytes, of them anonymous (heap and mappings without a file), threads, descriptors."""
    values = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, rest = line.partition(":")
            values[key] = rest.split()
    rss = int(values["VmRSS"][0])
    anonymous = int(values.get("RssAnon", ["0"])[0])
    threads = int(values["Threads"][0])
    fds = len(os.listdir("/proc/%d/fd" % pid))
    return rss, anonymous, threads, fds


class Show:
    def __init__(self, minutes, heaptrack):
        self.minutes = minutes
        self.install = Installation()
        self.port = free_port()
        self.sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.movies = make_movies(os.path.join(BUILD_DIR, "soak_media"))
        os.makedirs(self.install.path("config"), exist_ok=True)
        with open(self.install.path("config", "config.xml"), "w") as f:
            f.write(CONFIG % self.port)
        with open(self.install.path("soak.qelpreload"), "w") as f:
            f.write(PRELOAD % self.movies[2])
        self.heaptrack_file = None
        if heaptrack:
            self.heaptrack_file = self.install.path("soak.heaptrack")
            wrapper = self.install.path("under_heaptrack.sh")
            with open(wrapper, "w") as f:
                f.write('#!/bin/sh\nexec heaptrack -o "%s" "%s" "$@"\n' % (self.heaptrack_file, self.install.program))
            os.chmod(wrapper, 0o755)
            self.process = self._start([wrapper, self.install.path("soak.qelpreload")])
        else:
            self.process = self._start([self.install.program, self.install.path("soak.qelpreload")])

    def _start(self, command):
        log = open(self.install.path("orvella-0.log"), "w")
        self.install.logs.append(log)
        process = subprocess.Popen(command, cwd="/", env=self.install.env, stdout=log, stderr=subprocess.STDOUT)
        self.install.processes.append(process)
        return process

    def program_pid(self):
        """The program's own process (below heaptrack's shell when it runs under it)."""
        if not self.heaptrack_file:
            return self.process.pid
        out = subprocess.run(["pgrep", "-n", "-f", "^" + self.install.program], capture_output=True, text=True).stdout.split()
        return int(out[0]) if out else None

    def send(self, address, *arguments):
        self.sender.sendto(osc_message(address, *arguments), ("127.0.0.1", self.port))

    def canvas_point(self, x, y):
        left, top, width, height = self.box
        unit = width / 17.0
        return int(left + x * unit), int(top + height - y * unit)

    def drag(self, start, end):
        pause = 1.0 if self.heaptrack_file else 0.1
        xdotool("mousemove", "--sync", str(start[0]), str(start[1]))
        time.sleep(3 * pause)
        xdotool("mousedown", "1")
        for k in range(1, 9):
            xdotool("mousemove", "--sync", str(start[0] + (end[0] - start[0]) * k // 8),
                    str(start[1] + (end[1] - start[1]) * k // 8))
            time.sleep(pause)
        time.sleep(4 * pause)
        xdotool("mouseup", "1")

    def store_patch(self, title):
        """Dragging the layer manager onto the set stores the track as a patch (tried again while
        a slow program misses the drag)."""
        for _ in range(4):
            self.drag(self.canvas_point(12.5, 0.6), self.canvas_point(16.0, 5.0))
            if wait_for(lambda: windows_named("New Patch Name"), 45):
                break
        else:
            raise RuntimeError("no patch name asked")
        xdotool("type", title)
        answer_dialog("New Patch Name")
        wait_for(lambda: not windows_named("New Patch Name"), 30)

    def set_up(self):
        main = wait_for_main_window(900 if self.heaptrack_file else 180)
        if not main:
            raise RuntimeError("the program did not start:\n" + self.install.log_text()[-3000:])
        time.sleep(3)
        self.box = geometry(main)
        a, b, c = self.movies
        # Two patches: the three movies in two orders.
        for layer, movie in ((1, a), (2, b), (3, c)):
            self.send("/qel/fixture/%d" % layer, "load", movie)
        time.sleep(30 if self.heaptrack_file else 4)
        self.store_patch("first")
        for layer, movie in ((1, b), (2, c), (3, a)):
            self.send("/qel/fixture/%d" % layer, "load", movie)
        time.sleep(30 if self.heaptrack_file else 4)
        self.store_patch("second")

    def act(self, step, rng):
        """One operator action, taking turns."""
        kind = step % 5
        if kind == 0:
            for layer in (1, 2, 3):
                self.send("/qel/track/1/layer/%d/opacity" % layer, rng.uniform(0.3, 1.0))
        elif kind == 1:
            self.send("/qel/fixture/2", "load", self.movies[step // 5 % 3])
        elif kind == 2:
            self.send("/qel/preload/1/trigger", 1.0)
            time.sleep(3)
            self.send("/qel/preload/1/trigger", 0.0)
        elif kind == 3:
            self.send("/qel/set", 1)
        else:
            self.send("/qel/set", 2)

    def run(self):
        self.set_up()
        rng = random.Random(33)
        pid = self.program_pid()
        samples = []
        start = time.monotonic()
        next_sample = start
        next_action = start
        step = 0
        print("minute  resident MB  anonymous MB  threads  descriptors", flush=True)
        while time.monotonic() - start <= self.minutes * 60 + 1:
            if self.process.poll() is not None:
                raise RuntimeError("the program ended:\n" + self.install.log_text()[-3000:])
            now = time.monotonic()
            if now >= next_sample:
                rss, anonymous, threads, fds = memory_of(pid)
                minute = round((now - start) / 60.0, 1)
                samples.append((minute, rss, anonymous))
                print("%6.1f  %11.1f  %12.1f  %7d  %11d" % (minute, rss / 1024.0, anonymous / 1024.0, threads, fds),
                      flush=True)
                next_sample += 60
            if now >= next_action:
                self.act(step, rng)
                step += 1
                next_action += 10
            time.sleep(0.2)
        half = [s for s in samples if s[0] >= samples[-1][0] / 2]
        if len(half) >= 2 and half[-1][0] > half[0][0]:
            span = half[-1][0] - half[0][0]
            print("growth over the last %.0f minutes: %+.2f MB/min resident, %+.2f MB/min anonymous" %
                  (span, (half[-1][1] - half[0][1]) / 1024.0 / span, (half[-1][2] - half[0][2]) / 1024.0 / span))

    def finish(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=120)
        except subprocess.TimeoutExpired:
            self.process.kill()
        if self.heaptrack_file:
            kept = [n for n in os.listdir(self.install.folder) if n.startswith("soak.heaptrack")]
            for name in kept:
                shutil.copy2(self.install.path(name), os.path.join(BUILD_DIR, name))
                print("heaptrack file: " + os.path.join(BUILD_DIR, name))
        self.sender.close()
        self.install.cleanup()


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    minutes = float(args[0]) if args else 15.0
    show = Show(minutes, "--heaptrack" in sys.argv)
    try:
        show.run()
    finally:
        show.finish()


if __name__ == "__main__":
    main()
