"""Scripts of mapping lines and the script console in the real program. A white picture fills the
output. The DMX mapping lines of the configuration carry scripts: channel 1's sets the renderer's
opacity from the channel's value, channel 2's loops forever, channel 3's sends the frame counter
over OSC every frame (received by oscdump) after some 5 ms of work of its own. Simulated DMX events
arrive as OSC messages from 127.0.0.2 (taken as another machine). The output window, read back from
the screen, darkens as the script says; the ticker goes on while the program is stopped and let go
on in 50 ms steps; the endless loop is stopped within its time budget and reported while the
frames keep their rate and the other scripts go on. The console (Shift+Ctrl+J) runs a typed line and
shows what it prints, read back through the clipboard. Everything stays on 127.0.0.x."""

import base64
import os
import re
import signal
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from orvella_e2e import (Installation, free_port, geometry, grab, osc_string, output_window, press,  # noqa: E402
                         wait_for, wait_for_main_window, windows_named, xdotool)

RATE = 25

SET_OPACITY = """function on_trigger(v) {
  new widget('/qel/render/opacity').setValue(qel.dmx(1));
  print_console('opacity ' + qel.dmx(1));
}"""
RUNAWAY = "function on_trigger(v) { while (true) {} }"
# The ticker also does a fixed amount of work of its own every frame, as much as its first call
# got done in 5 ms.
TICKER = """var amount = 0;
function work(k) { var s = 0; for (var i = 0; i < k; ++i) { s += i %% 7; } return s; }
function on_always() {
  if (amount == 0) { var start = Date.now(); while (Date.now() - start < 5) { work(1000); amount += 1000; } }
  work(amount);
  qel.send_osc('127.0.0.1', %d, '/tick', 'i', qel.framecounter);
}"""

CONFIG = """<?xml version="1.0" encoding="UTF-8" standalone="no" ?>
<VantorellConfiguration20>
    <Configuration0>
        <performance framerate="%d" />
        <osc receive="1">
            <receiving port="%d" address="2130706433" />
            <sending address="127.0.0.1" />
            <sendingreply address="127.0.0.1" />
            <broadcast address="127.0.0.1" />
        </osc>
        <windows>
            <out sizeX="320" sizeY="240" posX="1400" posY="800" />
        </windows>
        <dmxmappings currentconfig="0"><config0>%s</config0></dmxmappings>
    </Configuration0>
</VantorellConfiguration20>
"""


def pack_script(text):
    """A script as mapping lines store it: LZF (literal runs only, which any LZF reader takes),
    then Base64."""
    data = text.encode()
    packed = b"".join(bytes([len(data[i:i + 32]) - 1]) + data[i:i + 32] for i in range(0, len(data), 32))
    return base64.b64encode(packed).decode()


def mapping_line(channel, script):
    return ('<iomapline keyA="0" keyB="%d" type="1" delta="0" time="0" receiver="[no receiver]" script="%s" />'
            % (channel, pack_script(script)))


def brightness(area):
    """Mean grey of the middle of the screen rectangle."""
    left, top, width, height = area
    rows = grab(left + width // 2 - 10, top + height // 2 - 10, 20, 20)
    pixels = [p for row in rows for p in row]
    return sum(sum(p) for p in pixels) / (3.0 * len(pixels)) if pixels else -1


def log_excerpt(install):
    """The end of the program's log without its frame timing warnings."""
    return "\n".join(line for line in install.log_text().splitlines() if "quality warning" not in line)[-3000:]


class Ticks:
    """The frame counters the ticker script sends, as oscdump prints them, with the time each line
    was read."""

    def __init__(self, port):
        self.process = subprocess.Popen(["oscdump", "-L", str(port)], stdout=subprocess.PIPE, text=True)
        self.seen = []
        os.set_blocking(self.process.stdout.fileno(), False)

    def read(self):
        while True:
            line = self.process.stdout.readline()
            if not line:
                break
            found = re.search(r"/tick i (\d+)", line)
            if found:
                self.seen.append((time.monotonic(), int(found.group(1))))
        return self.seen

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)
        self.process.stdout.close()


class Scripts(unittest.TestCase):
    def test_scripts_run_on_osc_events_a_runaway_is_stopped_and_the_console_runs_lines(self):
        install = Installation()
        self.addCleanup(install.cleanup)
        port = free_port()
        tick_port = free_port()
        ticks = Ticks(tick_port)
        self.addCleanup(ticks.stop)
        lines = mapping_line(1, SET_OPACITY) + mapping_line(2, RUNAWAY) + mapping_line(3, TICKER % tick_port)
        os.makedirs(install.path("config"), exist_ok=True)
        with open(install.path("config", "config.xml"), "w") as f:
            f.write(CONFIG % (RATE, port, lines))
        picture = install.path("white.png")
        subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=white:s=64x48", "-frames:v", "1", picture],
                       check=True, timeout=60)

        process = install.start()
        main = wait_for_main_window()
        self.assertIsNotNone(main, log_excerpt(install))
        window, output = output_window((1400, 800), (320, 240))
        self.assertTrue(window, "no output window at its place")

        # Simulated events come from 127.0.0.2: the program takes its own address's for echoes.
        sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(sender.close)
        sender.bind(("127.0.0.2", 0))

        def osc(address, *texts):
            sender.sendto(osc_string(address) + osc_string("," + "s" * len(texts)) +
                          b"".join(osc_string(t) for t in texts), ("127.0.0.1", port))

        def dmx(channel, value):
            osc("/qel/io/simulate", "DMX %d %s" % (channel, value))

        # The ticker runs from the start, after the remote receiver started. The output window draws
        # from the 101st frame on; then the picture is loaded.
        self.assertTrue(wait_for(lambda: ticks.read() and ticks.read()[-1][1] > 110, 60),
                        "the ticker script sends nothing:\n" + log_excerpt(install))
        osc("/qel/fixture/1", "load", picture)
        self.assertTrue(wait_for(lambda: brightness(output) > 230, 60),
                        "the picture never showed:\n" + log_excerpt(install))

        # Channel 1's script sets the renderer's opacity from the value the event brought.
        dmx(1, 0.25)
        self.assertTrue(wait_for(lambda: abs(brightness(output) - 64) < 16, 30),
                        "opacity 0.25 not shown: %r\n%s" % (brightness(output), log_excerpt(install)))

        # The machine paused and loaded: the program stopped and let go on in steps of 50 ms for
        # three seconds. The ticker's work takes its processor time only, which a stopped program
        # does not spend: it goes on, and nothing is reported.
        before = len(ticks.read())
        for _ in range(30):
            process.send_signal(signal.SIGSTOP)
            time.sleep(0.05)
            process.send_signal(signal.SIGCONT)
            time.sleep(0.05)
        self.assertTrue(wait_for(lambda: len(ticks.read()) > before + 50, 30),
                        "the ticker stopped:\n" + log_excerpt(install))
        self.assertNotIn("(JS for dmxmappings, keys 0 3)", install.log_text())

        # The frame rate on this machine now: the ticker's counters over two seconds, read as they
        # come.
        def counters_over(seconds, during=None):
            first = len(ticks.read())
            began = time.monotonic()
            if during:
                during()
            while time.monotonic() < began + seconds:
                ticks.read()
                time.sleep(0.05)
            return ticks.read()[first:]
        baseline = counters_over(2.0)
        self.assertGreater(len(baseline), 10, "the ticker stopped")

        # The endless loop: stopped at its budget (20 ms), reported once, and the frames keep their
        # rate through it.
        during = counters_over(2.0, lambda: dmx(2, 1))
        report = re.compile(r"\(JS for dmxmappings, keys 0 2\), line 1: it was stopped after (\d+) ms "
                            r"\(its time budget for one call is 20 ms\)")
        stopped = wait_for(lambda: report.findall(install.log_text()), 30)
        self.assertTrue(stopped, log_excerpt(install))
        self.assertEqual(len(stopped), 1)
        self.assertLess(int(stopped[0]), 20 + 250, "stopped late")
        def advance(seen):
            return seen[-1][1] - seen[0][1]
        gaps = [b[0] - a[0] for a, b in zip(during, during[1:])]
        print("frames in 2 s: %d before, %d with the runaway; longest gap %.2f s" %
              (advance(baseline), advance(during), max(gaps)), file=sys.stderr)
        self.assertEqual([n for _, n in during], sorted(n for _, n in during))
        self.assertGreater(advance(during), 0.6 * advance(baseline))
        self.assertLess(max(gaps), 1.0)
        # The log tells the operator too, without an error box that would hold the frames.
        self.assertTrue(wait_for(lambda: "Javascript error, stop execution" in install.log_text(), 30),
                        log_excerpt(install))
        self.assertFalse(windows_named("Orvella Error", visible_only=True))

        # The other scripts go on.
        dmx(1, 0.75)
        self.assertTrue(wait_for(lambda: abs(brightness(output) - 191) < 16, 30),
                        "opacity 0.75 not shown: %r\n%s" % (brightness(output), log_excerpt(install)))

        # The console, shown by the error report, may lie behind the main window now; the menu
        # brings it to the front (and gives the keyboard back to the main window). Closed, it keeps
        # its text for the next time the menu shows it; a typed line runs in the program.
        def open_console():
            press(main, "shift+ctrl+j")
            shown_at = len(ticks.read())
            consoles = wait_for(lambda: windows_named("Javascript Console", visible_only=True), 30)
            self.assertTrue(consoles, "the menu did not show the console")
            # Two frames later the menu's handler is done.
            self.assertTrue(wait_for(lambda: len(ticks.read()) > shown_at + 2, 30))
            return consoles[0], geometry(consoles[0])
        console, (left, top, width, height) = open_console()
        # "Close" is the left one of the two buttons centred at the bottom.
        xdotool("mousemove", "--sync", str(left + width // 2 - 45), str(top + height - 18))
        xdotool("click", "1")
        self.assertTrue(wait_for(lambda: not windows_named("Javascript Console", visible_only=True), 30),
                        "Close did not hide the console")
        console, (left, top, width, height) = open_console()
        xdotool("windowfocus", "--sync", console)
        xdotool("mousemove", "--sync", str(left + width // 2), str(top + height // 3))
        xdotool("click", "1")
        xdotool("key", "ctrl+End")
        xdotool("type", "--delay", "20", "new widget('/qel/render/opacity').setValue(0.5); "
                                        "print_console('six times seven is ' + 6 * 7)")
        xdotool("key", "Return")

        def console_text():
            xdotool("key", "ctrl+a")
            xdotool("key", "ctrl+c")
            return subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, text=True,
                                  timeout=10).stdout
        text = wait_for(lambda: "six times seven is 42\n" in console_text() and console_text(), 30)
        self.assertTrue(text, "the console does not show the line's output: %r" % console_text())
        self.assertTrue(wait_for(lambda: abs(brightness(output) - 128) < 16, 30),
                        "the console's line did not set the opacity: %r" % brightness(output))
        self.assertIn("opacity 0.25\n", text)
        self.assertIn("A Javascript error occurred in Script (JS for dmxmappings, keys 0 2), line 1:\n", text)
        self.assertIsNone(process.poll(), log_excerpt(install))


if __name__ == "__main__":
    unittest.main()
