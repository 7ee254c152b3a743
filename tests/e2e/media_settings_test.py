"""The media settings dialog on the real program, driven from the keyboard as an operator would:
the test pattern's settings (its size, deinterlacing and its own "Interlaced") set on the "Live
Devices" page open it on the spot, and its clip shows a picture of that size without combing; the
virtual camera's size set on its page reaches the registry files and, after the restart its labels
ask for, the frames a capture program takes; the font and colour chosen on the "Supertitle Text"
page draw a text medium on the output. After the restart the program's own camera, now sending
out of the program, opens without an error, and a second instance in a folder of its own shows
the first one's output through that camera. Remote messages go over 127.0.0.1 only."""

import os
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "vcamfilter"))
from orvella_e2e import (OUTPUT_TITLE, Installation, answer_dialog, free_port, osc_string, output_window,  # noqa: E402
                         port_taken, press, screen_rgb, wait_for, wait_for_main_window, windows_named, xdotool)
from vcam_capture_test import CAPTURE, REGSVR, read_registry_file, read_table, remove_block  # noqa: E402

PATTERN = "Orvella Test Pattern"
TEXT_COLOUR = (0x1E, 0xC8, 0x32)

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
            <out sizeX="320" sizeY="240" posX="1400" posY="%d" />
            <!-- Media at their own pixel size, so the output shows the picture's size. -->
            <misc scalemode="2" />
        </windows>%s
    </Configuration0>
</VantorellConfiguration20>
"""
# The second instance offers no camera of its own: "Vantorell_01" is the first one's.
SECOND_MEDIA = """
        <media><virtual open="0" /></media>"""


def whole_area(left, top, width, height):
    """The rectangle's pixels (see screen_rgb), None when part of it is off the screen."""
    raw = screen_rgb(left, top, width, height)
    return raw if len(raw) == width * height * 3 else None


def bounding_box(raw, width, height, keep):
    """Left, top, right, bottom (exclusive) of the pixels keep(r, g, b) holds for, or None."""
    xs, ys = [], []
    for y in range(height):
        row = raw[y * width * 3:(y + 1) * width * 3]
        for x in range(width):
            if keep(row[x * 3], row[x * 3 + 1], row[x * 3 + 2]):
                xs.append(x)
                ys.append(y)
    return (min(xs), min(ys), max(xs) + 1, max(ys) + 1) if xs else None


def combing(raw, width, box):
    """Adjacent rows against rows two apart inside the box, by brightness: about 0.6 for the
    progressive pattern, about 0.9 where two moments are woven into one picture."""
    left, top, right, bottom = box

    def brightness(x, y):
        at = (y * width + x) * 3
        return raw[at] + raw[at + 1] + raw[at + 2]
    adjacent = two_apart = 0
    for y in range(top, bottom - 2):
        for x in range(left, right):
            here = brightness(x, y)
            adjacent += abs(here - brightness(x, y + 1))
            two_apart += abs(here - brightness(x, y + 2))
    return adjacent / two_apart if two_apart else 0


def keys(window, *sequence):
    """Types the keys one after another into the focused window (text after "type:")."""
    xdotool("windowfocus", "--sync", window)
    for key in sequence:
        if key.startswith("type:"):
            xdotool("type", "--delay", "20", key[5:])
        else:
            xdotool("key", key)
        time.sleep(0.05)


class MediaSettings(unittest.TestCase):
    def setUp(self):
        self.install = Installation()
        self.addCleanup(self.install.cleanup)
        self.install.env["XDG_CONFIG_HOME"] = self.install.path("config-home")
        self.registry = self.install.path("config-home", "orvella", "registry")
        remove_block()
        self.addCleanup(remove_block)
        self.port = free_port()
        os.makedirs(self.install.path("config"), exist_ok=True)
        with open(self.install.path("config", "config.xml"), "w") as f:
            f.write(CONFIG % (self.port, 700, ""))
        # The camera's rate lives beside its size; the page leaves it as it is.
        folder = os.path.join(self.registry, "Software", "Tessavane")
        os.makedirs(folder)
        with open(os.path.join(folder, "QELBase"), "w") as f:
            f.write("[media/virtual]\nfps=10\n")
        self.assertEqual(subprocess.run([REGSVR], env=self.install.env, capture_output=True, timeout=60).returncode, 0)

    def log(self, index=0):
        return self.install.log_text(index)[-4000:]

    def load(self, media, shown, text=None, port=None):
        """Has layer 1 of track 1 load a clip of the media (and give a text medium its text) by
        remote command, once the program listens, until shown() holds; the commands are sent again
        while it does not. The commands go to the program on the given port (the first one's by
        default)."""
        if not wait_for(lambda: port_taken(port or self.port), 60):
            return False
        messages = [osc_string("/qel/fixture/1") + osc_string(",ss") + osc_string("load") + osc_string(media)]
        if text:
            messages.append(osc_string("/qel/track/1/layer/1/clip") + osc_string(",sss") + osc_string("media") +
                            osc_string("settext") + osc_string(text))
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sender:
            def loaded():
                for message in messages:
                    sender.sendto(message, ("127.0.0.1", port or self.port))
                    time.sleep(0.5)
                return wait_for(shown, 20)
            return wait_for(loaded, 120, 0)

    def dialog(self, title):
        windows = wait_for(lambda: windows_named(title, visible_only=True), 30)
        self.assertTrue(windows, "no window " + title + "\n" + self.log())
        time.sleep(0.3)
        return windows[-1]

    def gone(self, title):
        """Waits until the window has closed and the keyboard is back where it was."""
        self.assertTrue(wait_for(lambda: not windows_named(title, visible_only=True), 30), title + "\n" + self.log())
        time.sleep(0.3)

    def test_pages_change_the_live_input_the_camera_and_text_media(self):
        self.install.start()
        main = wait_for_main_window()
        self.assertIsNotNone(main, self.log())
        output, area = output_window((1400, 700), (320, 240))
        self.assertTrue(output, "no output window at its place")

        press(main, "ctrl+2")
        media = self.dialog("Media Settings")
        # A page switch puts the keyboard on the page's first control. "Live Devices": the test pattern
        # is the last device; its settings open on Enter.
        keys(media, *["ctrl+Next"] * 4, "Tab", "End", "Return")
        device = self.dialog("Live Devices")
        keys(device, "Home", "Tab", "ctrl+a", "type:200", "Tab", "ctrl+a", "type:150", "Tab", "ctrl+a", "type:25",
             "Tab", "space", "Tab", "space", "alt+o")
        # Opened on the spot with its new settings; the restart they would need is declined.
        self.assertTrue(answer_dialog("Restart now?", "alt+n", 30), self.log())
        self.gone("Restart now?")
        # The keys below go to the media dialog once the device's dialog has given it back.
        self.gone("Live Devices")
        # "Virtual Camera" (the list keeps Ctrl+Page Down to itself, a spin control even Ctrl+Alt+Page
        # Down): 160 x 120, and the frames go out of the program.
        keys(media, "Tab", "ctrl+Next", "Tab", "ctrl+a", "type:160", "Tab", "ctrl+a", "type:120", "Tab", "space")
        # "Supertitle Text", past "Jitter / PD", whose first control is a spin: a 40-point bold serif
        # in green.
        keys(media, "ctrl+Next", "ctrl+alt+Next", "space")
        font = self.dialog("Choose font")
        keys(font, "type:Serif Bold", "Tab", "Tab", "Tab", "Tab", "ctrl+a", "type:40", "Tab", "Tab", "Return")
        self.gone("Choose font")
        keys(media, "Tab", "space")
        colour = self.dialog("Choose colour")
        keys(colour, "alt+n", "ctrl+a", "type:#%02X%02X%02X" % TEXT_COLOUR, "Return", "alt+s")
        self.gone("Choose colour")
        keys(media, "alt+o")
        self.gone("Media Settings")

        # The registry holds the page's size, the rate as it was.
        camera = read_registry_file(os.path.join(self.registry, "Software", "Tessavane", "QELBase"))["media/virtual"]
        self.assertEqual((camera["width"], camera["height"], camera["fps"]), ("160", "120", "10"))

        # The pattern's clip shows 200 x 150 pixels, deinterlaced.
        def pattern_box():
            raw = whole_area(*area)
            box = raw and bounding_box(raw, area[2], area[3], lambda r, g, b: r + g + b > 30)
            return (raw, box) if box and box[2] - box[0] >= 190 else None
        shown = self.load(PATTERN, pattern_box)
        self.assertTrue(shown, "the pattern is not shown:\n" + self.log())
        raw, box = shown
        self.assertEqual((box[2] - box[0], box[3] - box[1]), (200, 150), box)
        self.assertLess(combing(raw, area[2], box), 0.7)

        # A text medium in the chosen font and colour.
        def text_box():
            raw = whole_area(*area)
            return raw and bounding_box(raw, area[2], area[3],
                                        lambda r, g, b: abs(r - TEXT_COLOUR[0]) + abs(g - TEXT_COLOUR[1]) +
                                        abs(b - TEXT_COLOUR[2]) < 40)
        box = self.load("(qel_text)", text_box, "Hg")
        self.assertTrue(box, "no text in the chosen colour:\n" + self.log())
        # 40 points from the top of the H to the foot of the g.
        self.assertGreater(box[3] - box[1], 35, box)

        press(main, "ctrl+x")
        confirm = wait_for(lambda: windows_named("Confirm Shutdown"), 60)
        self.assertTrue(confirm, "no shutdown confirmation")
        press(confirm[-1], "Return")
        self.assertEqual(self.install.processes[0].wait(timeout=120), 0, self.log())
        settings = self.install.config().find("Configuration0/media")
        self.assertEqual(settings.find("virtual").get("pure_internal"), "0")
        pattern = settings.find("live/orvella_test_pattern").attrib
        self.assertEqual((pattern["opening_state"], pattern["use_deinterlace"]), ("known", "1"))

        # The camera's size takes effect at the next start: a capture program gets 160 x 120 at 10
        # frames a second.
        self.install.start()
        self.assertIsNotNone(wait_for_main_window(), self.log(1))
        # The program enters its camera once its media manager is up, which may be after the
        # main window shows.
        def camera_entered():
            listed = subprocess.run([CAPTURE, "--list"], env=self.install.env, capture_output=True, text=True,
                                    timeout=60)
            return "Vantorell_01" in listed.stdout
        self.assertTrue(wait_for(camera_entered, 60, 0.2), self.log(1))
        output = self.install.path("frames")
        capture = subprocess.run([CAPTURE, "--device", "Vantorell_01", "--frames", "10", "--format", "none",
                                  "--output", output], env=self.install.env, capture_output=True, text=True, timeout=60)
        self.assertEqual(capture.returncode, 0, capture.stderr)
        self.assertTrue(capture.stdout.startswith("capturing 10 frames of 160 x 120"), capture.stdout)
        rows = read_table(output)
        self.assertEqual([row["start"] for row in rows], [n * 1000000 for n in range(10)])
        self.assertTrue(all((row["width"], row["height"]) == (160, 120) for row in rows))
        spacing = (rows[-1]["arrival_us"] - rows[0]["arrival_us"]) / 9 / 1000.0
        self.assertTrue(70 < spacing < 140, spacing)

        # The program's own camera sends out of the program now: it opens as the registered filter
        # it is, with no error at the start.
        self.assertNotIn("not opening", self.log(1))

        # A second instance in a folder of its own (its own lock and settings), the registry shared:
        # it lists the first one's camera as a live input, and a clip of it shows the first one's
        # output, the pattern's 200 x 150 box scaled into the camera's 160 x 120 of 320 x 240.
        second = Installation()
        self.addCleanup(second.cleanup)
        second.env["XDG_CONFIG_HOME"] = self.install.env["XDG_CONFIG_HOME"]
        second_port = free_port()
        os.makedirs(second.path("config"))
        with open(second.path("config", "config.xml"), "w") as f:
            f.write(CONFIG % (second_port, 300, SECOND_MEDIA))
        second.start()
        self.assertIsNotNone(wait_for(lambda: len(windows_named(OUTPUT_TITLE, visible_only=True)) == 2, 120),
                             second.log_text(0)[-4000:])
        self.assertTrue(self.load(PATTERN, pattern_box), "the pattern is not shown:\n" + self.log(1))
        second_area = (area[0], 300, area[2], area[3])

        def camera_box():
            raw = whole_area(*second_area)
            box = raw and bounding_box(raw, area[2], area[3], lambda r, g, b: r + g + b > 30)
            return (raw, box) if box and box[2] - box[0] >= 90 else None
        shown = self.load("Vantorell_01", camera_box, port=second_port)
        self.assertTrue(shown, "the first instance's output is not shown:\n" + second.log_text(0)[-4000:])
        raw, box = shown
        self.assertEqual((round((box[2] - box[0]) / 5), round((box[3] - box[1]) / 5)), (20, 15), box)
        self.assertNotIn("not opening", second.log_text(0))


if __name__ == "__main__":
    unittest.main()
