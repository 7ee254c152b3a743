"""The real program shows a show in its output window: a remote command loads a clip of the
bar-code movie into the first layer of the first track (the layer is made for it), and the output
window, read back from the X screen with `import`, shows the frame the clock names, advancing in
order for ten seconds at 25 frames a second. Where the output falls behind the clock, the frame
timer must have reported skipped frames in its quality warning. Remote messages go over 127.0.0.1
only."""

import os
import re
import socket
import struct
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from orvella_e2e import (Installation, free_port, osc_message, output_window, port_taken, screen_rgb,  # noqa: E402
                         test_movie, wait_for, wait_for_main_window)
import bar_code  # noqa: E402

MOVIE = "show_h264_444_25.mp4"
RATE = 25
FRAMES = 300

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
            <!-- Beside the main window, which would cover it. -->
            <out sizeX="320" sizeY="240" posX="1400" posY="800" />
        </windows>
    </Configuration0>
</VantorellConfiguration20>
"""

QUALITY_WARNING = "qel_timer::Notify quality warning"
# The timer reports dropped frame ticks at most once in this many seconds.
WARNING_INTERVAL = 10


def frames_reported_missed(log):
    """The frame ticks the timer reported it could not keep in this stretch of its log: an "updates
    skipped" line is one, a "frame tick dropped" line gives the count since the line before it."""
    return (log.count(QUALITY_WARNING + ": updates skipped") +
            sum(int(n) for n in re.findall(r"\((\d+) dropped since the last warning", log)))


def reported_missed(install, since, enough=lambda missed: missed > 0):
    """frames_reported_missed of the program's log from the position since. Ticks dropped within
    the warning interval of the line before are reported only at its end: where the count is not
    enough yet, this waits out that interval while the program runs on."""
    def count():
        return frames_reported_missed(install.log_text()[since:])
    if not enough(count()):
        wait_for(lambda: enough(count()), WARNING_INTERVAL + 2, 0.5)
    return count()






def make_show_movie():
    """The bar-code movie's path, made once into the build's test media."""
    return test_movie(MOVIE)


def load_until_shown(port, movie, shown):
    """Has layer 1 of track 1 (made on demand) load a clip of the movie by remote command, once the
    program listens, and waits until shown() holds. False when it never did."""
    if not wait_for(lambda: port_taken(port), 60):
        return False
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sender:
        sender.sendto(osc_message("/qel/fixture/1", "ss", "load", movie), ("127.0.0.1", port))
    return bool(wait_for(shown, 120))




def unwrap_loop(samples):
    """The frame numbers of (time, number) samples of the looping bar-code movie, counted on across
    its rounds: each number is taken in the round that puts it nearest to where the one before and
    the time between them would have the movie, never in an earlier round than the one before.
    Sparse samples on a loaded machine may lie more than half a round apart."""
    numbers = []
    rounds = 0
    for i, (t, n) in enumerate(samples):
        if numbers:
            expected = numbers[-1] + (t - samples[i - 1][0]) * RATE
            rounds = min(range(rounds, rounds + int((t - samples[i - 1][0]) * RATE / FRAMES) + 2),
                         key=lambda k: abs(n + k * FRAMES - expected))
        numbers.append(n + rounds * FRAMES)
    return numbers


def shown_frame(left, top, width, height):
    """The frame number the bar code in the rectangle of the screen shows, or -1."""
    raw = screen_rgb(left, top, width, height)
    if len(raw) != width * height * 3:
        return -1
    return bar_code.read_bar_code(raw, width, height, width * 3, 3)


class OutputShow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.movie = make_show_movie()

    def test_the_output_window_shows_the_frame_the_clock_names(self):
        install = Installation()
        self.addCleanup(install.cleanup)
        port = free_port()
        os.makedirs(install.path("config"), exist_ok=True)
        with open(install.path("config", "config.xml"), "w") as f:
            f.write(CONFIG % port)
        process = install.start()
        self.assertIsNotNone(wait_for_main_window(), install.log_text()[-4000:])
        output, area = output_window((1400, 800), (320, 240))
        self.assertTrue(output, "no output window at its place")

        self.assertTrue(load_until_shown(port, self.movie, lambda: shown_frame(*area) >= 0),
                        "no bar code in the output window:\n" + install.log_text()[-4000:])

        # Samples for ten seconds: the number read, against the time in the middle of the read.
        samples = []
        log_before = len(install.log_text())
        start = time.monotonic()
        while time.monotonic() - start < 10.0:
            before = time.monotonic()
            number = shown_frame(*area)
            after = time.monotonic()
            samples.append(((before + after) / 2, number, after - before))
            time.sleep(0.05)
        self.assertIsNone(process.poll(), install.log_text()[-4000:])

        read = [(t, n, d) for t, n, d in samples if n >= 0]
        self.assertGreater(len(read), len(samples) * 9 // 10, "bar codes unreadable: %r" % samples)
        # The clip loops: numbers count on across its rounds.
        read = [(t, n, took) for (t, _, took), n in zip(read, unwrap_loop([(t, n) for t, n, _ in read]))]
        numbers = [n for _, n, _ in read]
        self.assertEqual(numbers, sorted(numbers), "frames out of order: %r" % numbers)
        # Eight seconds of the movie in ten; a machine too busy to keep up must have said so (below),
        # and the clip still plays on.
        reported = QUALITY_WARNING in install.log_text()
        self.assertGreater(numbers[-1] - numbers[0], (2 if reported else 8) * RATE, "the clip hardly advanced: %r" % numbers)

        # Against the clock: a sample may lag by the time its read took plus a few frames of
        # display; a larger lag is only allowed where the timer reported it.
        # The clock's frame at the first sample, from all samples (their median): a single sample
        # that came late, the first above all, says nothing of the clock. Where most samples came
        # late, the median lies behind the clock by up to the frames the timer reported it could
        # not keep meanwhile: a sample may lie that much ahead of it.
        t0 = read[0][0]
        offsets = sorted(n - (t - t0) * RATE for t, n, _ in read)
        n0 = offsets[len(offsets) // 2]

        def ahead_of_clock(missed):
            return [(t, n) for t, n, took in read if n - (n0 + (t - t0) * RATE) >= 4 + took * RATE + missed]
        missed = reported_missed(install, log_before, lambda missed: not ahead_of_clock(missed))
        lagging = []
        for t, n, took in read:
            expected = n0 + (t - t0) * RATE
            slack = 4 + took * RATE
            self.assertLess(n - expected, slack + missed, "ahead of the clock at %.2f s: %r, %d frames reported missed" %
                            (t - t0, (n, expected), missed))
            if expected - n > slack:
                lagging.append((round(t - t0, 2), n, round(expected)))
        print("%d samples, %d behind the clock, frames reported missed: %d" %
              (len(read), len(lagging), missed), file=sys.stderr)
        if lagging:
            self.assertGreater(reported_missed(install, 0), 0,
                               "frames behind the clock without a quality warning: %r" % lagging)


if __name__ == "__main__":
    unittest.main()
