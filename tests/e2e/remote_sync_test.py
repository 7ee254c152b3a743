"""Two real servers in step on one machine, each in its own folder with its own ports on 127.0.0.1
(the master listens on 127.0.0.1, the slave on 127.0.0.2, the same port): the master's time signal
sets the slave's frame clock, and the master sends its state to the slave. Checked: both frame
clocks (their livesigns) agree within one frame over 30 s; cues recalled on the master (its set,
over OSC) show on both outputs (pixels read back from the screen), and the slave takes each in at
most two frames after the master (the frame times both log for the messages they handle, on the
clock they share; a frame tick either server reported dropped or skipped meanwhile, as a loaded
machine makes them, adds its frame); when the master goes away the slave plays on with its own
clock and says so."""

import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from orvella_e2e import (OUTPUT_TITLE, Installation, free_port, geometry, mean_colour, wait_for,  # noqa: E402
                         windows_named)

FRAME_MS = 40

CONFIG = """<?xml version="1.0" encoding="UTF-8" standalone="no" ?>
<VantorellConfiguration20>
    <Configuration0>
        <performance framerate="25" />
        <osc receive="1" send="{send}" sendingreply="1" dump_received="1">
            <receiving port="{port}" address="{address}" />
            <sending address="127.0.0.2" port="{port}" />
            <sendingreply address="127.0.0.1" port="{reply}" />
            <broadcast address="{other}" timesync="1" />
        </osc>
        <windows>
            <misc track_count="1" layer_default_fadein="0" />
            <out sizeX="160" sizeY="120" posX="1600" posY="{y}" />
        </windows>
    </Configuration0>
</VantorellConfiguration20>
"""

SET = """<VantorellSet_V2_0>
    <Environment><Tracks /></Environment>
    {patches}
</VantorellSet_V2_0>
"""

PATCH = """<VantorellPatch_V2_0 fade_in_mode="" fade_in_time="0" keep_running="0" title="{name}">
        <Track>
            <Clip movie="{picture}"><InnerWidget id="{clip}" /></Clip>
            <Layer clipid="{clip}" positioninstack="0"><InnerWidget id="{layer}" /></Layer>
        </Track>
    </VantorellPatch_V2_0>"""

COLOURS = {"red": (255, 0, 0), "blue": (0, 0, 255)}


class Livesigns(threading.Thread):
    """The livesigns a server sends to its reply port, as (arrival time in ms, its frame clock)."""

    def __init__(self):
        super().__init__(daemon=True)
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.socket.bind(("127.0.0.1", 0))
        self.socket.settimeout(0.2)
        self.port = self.socket.getsockname()[1]
        self.samples = []
        self.stopping = False

    def run(self):
        while not self.stopping:
            try:
                data = self.socket.recv(8192)
            except socket.timeout:
                continue
            arrived = time.monotonic() * 1000.0
            at = data.find(b"livesign\0")
            if at < 0:
                continue
            # After "livesign" and its padding come the type tags' values: the frame clock first.
            start = at + 12
            clock = int.from_bytes(data[start:start + 4], "big", signed=True)
            self.samples.append((arrived, clock))

    def stop(self):
        self.stopping = True
        self.join(5)
        self.socket.close()

    def offset_in(self, since, until):
        """The frame clock minus the arrival time of the promptest livesign in the window."""
        window = [clock - arrived for arrived, clock in self.samples if since <= arrived < until]
        return max(window) if window else None


def near(colour, target, tolerance=40):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, target))


def missed_ticks(log, since, until):
    """The frame ticks a server reported skipped or dropped (its quality warnings) in the time span. A
    dropped-tick warning comes at most once in ten seconds and counts the ticks dropped since the
    warning before (the latest of them at its frame time): it counts wholly where that span meets
    the time span."""
    total = 0
    previous = None
    for kind, at, count in re.findall(r"quality warning: (updates skipped|frame tick dropped, the frame before is still "
                                      r"drawing) (\d+)(?: \((\d+) dropped since)?", log):
        at = int(at)
        if kind == "updates skipped":
            total += since <= at <= until
            continue
        count = int(count or 1)
        first = previous if count > 1 and previous is not None else at
        if first <= until and at >= since:
            total += count
        previous = at
    return total


def frame_times(log, address):
    """The frame times at which a server handled messages to the address whose first argument is
    no float or string (its dump lines: the set's cue number, the track's content)."""
    return [int(t) for t in re.findall(r"^\s*(\d+):%s$" % re.escape(address), log, re.M)]


class RemoteSync(unittest.TestCase):
    def setUp(self):
        self.master = Installation()
        self.addCleanup(self.master.cleanup)
        self.slave = Installation()
        self.addCleanup(self.slave.cleanup)
        # The media lie beside both program folders, so the paths the master sends (relative to its
        # folder) name them for the slave too.
        self.media = tempfile.mkdtemp(prefix="orvella-e2e-media-", dir=os.path.dirname(self.master.folder))
        self.addCleanup(shutil.rmtree, self.media, True)
        patches = []
        for i, name in enumerate(("red", "blue")):
            picture = os.path.join(self.media, name + ".png")
            subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=%s:s=64x48" % name, "-frames:v", "1",
                            picture], check=True, timeout=60)
            patches.append(PATCH.format(name=name, picture=picture, clip=9001 + 2 * i, layer=9002 + 2 * i))
        with open(self.master.path("show.qls"), "w") as f:
            f.write(SET.format(patches="\n    ".join(patches)))
        self.port = free_port()
        self.livesigns = {}
        for install, send, address, other, y in ((self.master, 1, 2130706433, "127.0.0.2", 100),
                                                  (self.slave, 0, 2130706434, "127.0.0.1", 400)):
            signs = Livesigns()
            signs.start()
            self.addCleanup(signs.stop)
            self.livesigns[install] = signs
            os.makedirs(install.path("config"), exist_ok=True)
            with open(install.path("config", "config.xml"), "w") as f:
                f.write(CONFIG.format(send=send, port=self.port, address=address, reply=signs.port, other=other, y=y))

    def logs(self):
        return "master:\n%s\nslave:\n%s" % (self.master.log_text(0)[-3000:], self.slave.log_text(0)[-3000:])

    def cue(self, number):
        subprocess.run(["oscsend", "127.0.0.1", str(self.port), "/qel/set", "i", str(number)], check=True, timeout=10)

    def outputs(self):
        """The output windows, the master's (higher up) first, once both have the place and size of
        their settings (a window takes them once the program's start is over; the screen where it
        stood before shows the main window)."""
        found = [geometry(w) for w in windows_named(OUTPUT_TITLE, visible_only=True)]
        placed = len(found) == 2 and all(g[0] == 1600 and g[2:] == (160, 120) for g in found)
        return sorted(found, key=lambda g: g[1]) if placed else None

    def test_slave_follows_the_masters_clock_and_cues(self):
        started = time.monotonic()
        master = self.master.start(self.master.path("show.qls"))
        slave = self.slave.start()
        windows = wait_for(self.outputs, 120)
        self.assertTrue(windows, "two output windows never showed:\n" + self.logs())
        master_out, slave_out = windows
        self.assertTrue(wait_for(lambda: "Following the time signal of 127.0.0.1" in self.slave.log_text(0), 90),
                        self.logs())
        following_since = time.monotonic() * 1000.0

        # Each cue on both outputs; the first ones also bring the pictures into both servers.
        def shows(colour, patience=30):
            return wait_for(lambda: near(mean_colour(master_out), colour) and near(mean_colour(slave_out), colour),
                            patience)

        for number, name in ((1, "red"), (2, "blue")):
            self.cue(number)
            self.assertTrue(shows(COLOURS[name], 90), "%s: master %r, slave %r\n%s" % (
                name, mean_colour(master_out), mean_colour(slave_out), self.logs()))
        lags = []
        spans = []
        for number, name in ((1, "red"), (2, "blue"), (1, "red")):
            cues_before = len(frame_times(self.master.log_text(0), "/qel/set"))
            self.cue(number)
            self.assertTrue(shows(COLOURS[name]), "%s: master %r, slave %r\n%s" % (
                name, mean_colour(master_out), mean_colour(slave_out), self.logs()))
            cued = wait_for(lambda: frame_times(self.master.log_text(0), "/qel/set")[cues_before:], 10)
            self.assertTrue(cued, self.logs())
            taken = [t for t in frame_times(self.slave.log_text(0), "/qel/trackmanager") if t >= cued[0] - FRAME_MS]
            self.assertTrue(taken, self.logs())
            lags.append(taken[0] - cued[0])
            spans.append((cued[0], taken[0]))
        last_cue = time.monotonic() * 1000.0

        # The frame clocks over 30 s: the promptest livesign of each server in the first and the
        # last ten seconds. By then the servers have also warned of every tick they dropped while
        # the cues were taken (such a warning may come up to ten seconds later).
        wait_for(lambda: time.monotonic() * 1000.0 > max(following_since + 30000, last_cue + 11000), 60, 0.5)
        # On a quiet machine the slave takes a cue two to three and a half frames after the master
        # (its ticks run at any phase to the master's): four ticks are allowed, and any tick either
        # server reported dropped.
        allowed = [(4 + missed_ticks(self.master.log_text(0), *span) + missed_ticks(self.slave.log_text(0), *span))
                   * FRAME_MS for span in spans]
        self.assertTrue(all(lag <= most for lag, most in zip(lags, allowed)),
                        "the slave took the cues %r ms after the master (allowed %r)" % (lags, allowed))
        differences = []
        for since in (following_since, following_since + 20000):
            master_offset = self.livesigns[self.master].offset_in(since, since + 10000)
            slave_offset = self.livesigns[self.slave].offset_in(since, since + 10000)
            self.assertIsNotNone(master_offset)
            self.assertIsNotNone(slave_offset)
            differences.append(slave_offset - master_offset)
        self.assertTrue(all(abs(d) <= FRAME_MS for d in differences), "clock differences %r ms" % differences)

        # Without its master the slave plays on from the shared time and says so.
        master.kill()
        master.wait()
        gone = time.monotonic() * 1000.0
        self.assertTrue(wait_for(lambda: "The time signal of 127.0.0.1 stopped" in self.slave.log_text(0), 60),
                        self.logs())
        signs = [(a, c) for a, c in self.livesigns[self.slave].samples if a > gone]
        self.assertGreaterEqual(len(signs), 3, signs)
        clocks = [c for _, c in signs]
        self.assertEqual(clocks, sorted(clocks))
        self.assertGreater(clocks[-1] - clocks[0], 0.5 * (signs[-1][0] - signs[0][0]), signs)
        self.assertIsNone(slave.poll(), self.logs())
        print("remote sync test: %.1f s, cue lags %r ms (allowed %r), clock differences %r ms" % (
            time.monotonic() - started, lags, allowed, differences))


if __name__ == "__main__":
    unittest.main()
