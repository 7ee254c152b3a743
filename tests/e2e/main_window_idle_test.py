"""The windows draw only when what they show may have changed. Idle, the main window and the
output window keep their pixels (a refresh once a second); a value set from outside (OSC) that
changes the interface and the output is drawn in both within a few frames, not at the next
refresh; while values keep coming, every frame is drawn. Window swaps are counted per window by
the preloaded swap counter."""

import os
import socket
import struct
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from orvella_e2e import BUILD_DIR, Installation, free_port, osc_float, wait_for, wait_for_main_window  # noqa: E402

CONFIG = """<?xml version="1.0" encoding="UTF-8" standalone="no" ?>
<VantorellConfiguration20>
    <Configuration0>
        <performance framerate="25" />
        <osc receive="1" send="0">
            <receiving port="{port}" address="2130706433" />
        </osc>
        <windows>
            <misc track_count="1" showsplash="0" />
            <out sizeX="160" sizeY="120" posX="1500" posY="300" />
        </windows>
    </Configuration0>
</VantorellConfiguration20>
"""

SWAP_COUNTER = os.path.join(BUILD_DIR, "bench", "libswap_counter.so")
PAIRS = 4



class SwapCounts:
    """The counter file: the total, then (drawable, count) pairs."""

    def __init__(self, path):
        self.path = path
        with open(path, "wb") as f:
            f.write(b"\0" * 8 * (1 + 2 * PAIRS))

    def read(self):
        with open(self.path, "rb") as f:
            values = struct.unpack("<%dQ" % (1 + 2 * PAIRS), f.read())
        return {values[1 + 2 * i]: values[2 + 2 * i] for i in range(PAIRS) if values[1 + 2 * i]}


@unittest.skipUnless(os.path.exists(SWAP_COUNTER), "the swap counter is built with the benchmarks")
class MainWindowIdle(unittest.TestCase):
    def setUp(self):
        self.install = Installation()
        self.addCleanup(self.install.cleanup)
        self.port = free_port()
        os.makedirs(self.install.path("config"))
        with open(self.install.path("config", "config.xml"), "w") as f:
            f.write(CONFIG.format(port=self.port))
        self.swaps = SwapCounts(self.install.path("swaps"))
        env = self.install.env
        env["LD_PRELOAD"] = SWAP_COUNTER
        env["QEL_SWAP_COUNTER"] = self.swaps.path
        # The counter is not built with the sanitizers; it comes first in the library list.
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(self.socket.close)

    def send(self, value):
        self.socket.sendto(osc_float("/qel/track/1", value), ("127.0.0.1", self.port))

    def rates(self, seconds, during=None):
        """Swaps per second of each window over the time, running during() as often as it can."""
        before = self.swaps.read()
        start = time.monotonic()
        while time.monotonic() - start < seconds:
            if during:
                during()
            time.sleep(0.02)
        after = self.swaps.read()
        elapsed = time.monotonic() - start
        return {d: (n - before.get(d, 0)) / elapsed for d, n in after.items()}

    def log(self):
        return self.install.log_text()[-3000:]

    def test_idle_frames_leave_the_main_window_alone_and_changes_are_drawn_at_once(self):
        self.install.start()
        self.assertTrue(wait_for_main_window(), self.log())
        # Both windows present frames: the output window shows the output from frame 102 on, and
        # each window refreshes once a second.
        self.assertTrue(wait_for(lambda: len(self.swaps.read()) == 2 and min(self.swaps.read().values()) >= 8, 90),
                        "swaps %r\n%s" % (self.swaps.read(), self.log()))
        windows = list(self.swaps.read())

        idle = self.rates(4.0)
        self.assertEqual(sorted(idle), sorted(windows), idle)
        for window in windows:
            self.assertLess(idle[window], 0.3 * 25, "an idle window is drawn now and then only: %r" % idle)

        # One value from outside, a track fader, changes the interface and the output: both windows
        # show it within a few frames, well before the next refresh a second on. Sent just after a
        # refresh of the main window, so that only the change can make the windows draw that soon.
        value = 0.2
        for attempt in range(3):
            last = self.swaps.read()
            self.assertTrue(wait_for(lambda: all(self.swaps.read()[w] > last[w] for w in windows), 10, 0.005),
                            "no refresh: %r" % idle)
            counts = self.swaps.read()
            value += 0.2
            sent = time.monotonic()
            self.send(value)
            self.assertTrue(wait_for(lambda: all(self.swaps.read()[w] > counts[w] for w in windows), 10, 0.005),
                            self.log())
            latency = time.monotonic() - sent
            self.assertLess(latency, 0.6, "change %d drawn only %.2f s later" % (attempt, latency))

        # Values that keep coming: every frame is drawn, in both windows.
        values = iter([0.1 * (i % 10) for i in range(100000)])
        busy = self.rates(3.0, lambda: self.send(next(values)))
        main, output = windows
        self.assertGreater(min(busy.values()), 3 * max(idle.values()), "while values change: %r, idle %r" % (busy, idle))
        self.assertGreater(busy[main], 0.6 * busy[output], "main window while values change: %r" % busy)
        self.assertGreater(busy[output], 0.6 * busy[main], "output window while values change: %r" % busy)
        self.assertIsNone(self.install.processes[0].poll(), self.log())


if __name__ == "__main__":
    unittest.main()
