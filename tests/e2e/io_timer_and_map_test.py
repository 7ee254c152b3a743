"""The timer device and the IO programming map on the real program, in one run. A red picture is
put on the first layer over OSC (127.0.0.1 only); the timer's "secondly" event, mapped in the
configuration to "go to" 0.3 on that layer's opacity, dims it on the output window (read back with
`import`). Then the operator's way of mapping: with the editor on its keystone tab, the keystone
editor on its IO page, the programming map is opened with its small choice and the generators panel's beat slider is dragged onto the key
"a" of the keyboard page; the mapping line it makes is in the configuration the program saves at
exit (read with Python's XML reader)."""

import os
import re
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from orvella_e2e import (OUTPUT_TITLE, Installation, free_port, geometry, grab, port_taken, press,  # noqa: E402
                         settled_geometry, wait_for, wait_for_main_window, windows_named, xdotool)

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
            <out sizeX="320" sizeY="240" posX="1400" posY="800" />
        </windows>
        <timermappings currentconfig="0">
            <config0>
                <iomapline keyA="0" keyB="0" type="3" delta="0.3" time="0" receiver="/qel/fixture/1/opacity" />
            </config0>
        </timermappings>
    </Configuration0>
</VantorellConfiguration20>
"""

# The key "a" on the keyboard page: its area in the picture's pixels (1024 x 256, rows downward).
KEY_A_CENTRE = (94, 172)


def canvas_height(window, width):
    """The height of the main canvas: the child window as wide as the main window and tallest."""
    out = subprocess.run(["xwininfo", "-tree", "-id", window], capture_output=True, text=True, timeout=30).stdout
    sizes = [(int(w), int(h)) for w, h in re.findall(r"(\d+)x(\d+)\+-?\d+\+-?\d+", out)]
    candidates = [h for w, h in sizes if abs(w - width) <= 2]
    return max(candidates) if candidates else None


class IoTimerAndMap(unittest.TestCase):
    def setUp(self):
        self.install = Installation()
        self.addCleanup(self.install.cleanup)
        self.port = free_port()
        os.makedirs(self.install.path("config"), exist_ok=True)
        with open(self.install.path("config", "config.xml"), "w") as f:
            f.write(CONFIG % self.port)
        subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=red:s=64x48", "-frames:v", "1",
                        self.install.path("red.png")], check=True, timeout=60)

    def log(self):
        return self.install.log_text(0)[-4000:]

    def osc(self, address, types, *values):
        subprocess.run(["oscsend", "127.0.0.1", str(self.port), address, types, *[str(v) for v in values]],
                       check=True, timeout=10)

    def at(self, x, y):
        """The screen position of canvas point (x, y): 17 units wide, y up from the canvas's bottom."""
        left, top, width, height = self.box
        return left + int(x * self.unit), top + height - int(y * self.unit)

    def reds(self):
        """Full and dimmed red pixels in the middle of the output window."""
        left, top, width, height = geometry(self.output)
        rows = grab(left + min(width, 320) // 2 - 16, top + min(height, 240) // 2 - 16, 32, 32)
        full = sum(1 for row in rows for p in row if p[0] > 200 and p[1] < 60 and p[2] < 60)
        dim = sum(1 for row in rows for p in row if 50 < p[0] < 110 and p[1] < 30 and p[2] < 30)
        return full, dim

    def test_a_timer_event_drives_its_mapped_widget_and_a_drop_on_the_map_makes_a_mapping(self):
        process = self.install.start()
        main = wait_for_main_window()
        self.assertIsNotNone(main, self.log())
        self.box = settled_geometry(main)
        self.assertIsNotNone(self.box, "the window never settled")
        outputs = wait_for(lambda: windows_named(OUTPUT_TITLE, visible_only=True), 60)
        self.assertTrue(outputs, "no output window")
        self.output = outputs[0]

        # The timer's mapped "secondly" holds the first layer's opacity at 0.3: its red is dimmed.
        # The picture is sent once the program listens, and again only while no red shows (a
        # loaded machine may take many seconds to show it).
        self.assertTrue(wait_for(lambda: port_taken(self.port), 60), "OSC receiving never started:\n" + self.log())

        def loaded():
            self.osc("/qel/fixture/1", "ss", "load", self.install.path("red.png"))
            return wait_for(lambda: self.reds() != (0, 0), 20)
        self.assertTrue(wait_for(loaded, 90, 0), "no red on the output:\n" + self.log())
        self.assertTrue(wait_for(lambda: self.reds() == (0, 1024), 60),
                        "no dimmed red on the output %r:\n%s" % (self.reds(), self.log()))

        # The editor on its keystone tab (the third of five), the keystone editor on its IO page,
        # where the map's closed strip lies.
        self.osc("/qel/editor", "f", 0.5)
        places = {}

        def measure():
            """The places the test points at, from the window as it is now (a loaded machine may
            still be giving it its size)."""
            self.box = geometry(main)
            left, top, width, height = self.box
            self.unit = width / 17.0
            canvas = canvas_height(main, width)
            if canvas is None:
                return False
            canvas_units = canvas / self.unit
            strip = 30.0 / self.unit
            # The keystone editor fills the editor above its tab row (30 of its units across and
            # up); its notebook lies at (0.5, 0.25) in them, its tabs 3.6 apart along its top (0.8
            # high, 1.05 below the top of its 7 units), its page frame 0.125 in.
            kx, ky = 8.5 / 30.0, (canvas_units - 2.0 * strip) / 30.0
            map_left = (0.5 + 0.125) * kx + 0.05
            map_bottom = 2.0 * strip + (0.25 + 0.125) * ky + 0.05
            closed_top = map_bottom + 0.25
            open_top = max(strip + 0.4 * (canvas_units - strip), map_bottom + 0.5)
            open_right = 8.5 - 1.0
            places.update(
                strip=strip,
                io_tab=((0.5 + 0.1 + 2 * 3.6 + 1.75) * kx, 2.0 * strip + (0.25 + 7.0 - 1.05 + 0.4) * ky),
                choice=(map_left + 0.125, closed_top + 0.175),
                key_a=(map_left + KEY_A_CENTRE[0] / 1024.0 * (open_right - map_left),
                       open_top - KEY_A_CENTRE[1] / 256.0 * (open_top - map_bottom)))
            return True

        self.assertTrue(measure(), "no canvas window")

        def key_shown():
            x, y = self.at(*places["key_a"])
            p = grab(x, y, 1, 1)[0][0]
            return abs(p[0] - 128) < 30 and abs(p[2] - 138) < 30

        def opened():
            if not measure():
                return False
            if key_shown():
                return True
            xdotool("mousemove", "--sync", *[str(v) for v in self.at(*places["io_tab"])])
            time.sleep(1)
            xdotool("click", "1")
            xdotool("mousemove", "--sync", *[str(v) for v in self.at(*places["choice"])])
            # The choice takes the click once a frame has seen the pointer over it. A click toggles
            # the map: none while an earlier one may still be opening it.
            time.sleep(2)
            if key_shown():
                return True
            xdotool("click", "1")
            return wait_for(key_shown, 30)
        self.assertTrue(wait_for(opened, 120, 0), "the programming map did not open:\n" + self.log())
        strip, key_a = places["strip"], places["key_a"]

        # The beat slider, at the right end of the generators panel, dropped on the key "a".
        start = self.at(8.5 - 0.65, strip / 2.0)
        end = self.at(*key_a)
        xdotool("mousemove", "--sync", str(start[0]), str(start[1]))
        time.sleep(0.3)
        xdotool("mousedown", "1")
        for k in range(1, 11):
            xdotool("mousemove", "--sync", str(start[0] + (end[0] - start[0]) * k // 10),
                    str(start[1] + (end[1] - start[1]) * k // 10))
            time.sleep(0.1)
        time.sleep(0.5)
        xdotool("mouseup", "1")
        time.sleep(0.5)

        press(main, "ctrl+x")
        confirm = wait_for(lambda: windows_named("Confirm Shutdown"), 60)
        self.assertTrue(confirm, "no shutdown confirmation")
        press(confirm[-1], "Return")
        self.assertEqual(process.wait(timeout=120), 0, self.log())

        configuration = self.install.config().find("Configuration0")
        lines = configuration.findall("./keyboardmappings/config0/iomapline")
        self.assertEqual(len(lines), 1, "no mapping line from the drop:\n" + self.log())
        line = lines[0].attrib
        self.assertEqual((line["keyA"], line["keyB"], line["receiver"], line["type"]), ("0", "97", "/qel/beatslider", "6"))
        self.assertAlmostEqual(float(line["delta"]), 0.1)
        self.assertAlmostEqual(float(line["time"]), 100.0)
        # The timer's line is kept as it was.
        timer = configuration.findall("./timermappings/config0/iomapline")
        self.assertEqual([t.attrib["receiver"] for t in timer], ["/qel/fixture/1/opacity"])


if __name__ == "__main__":
    unittest.main()
