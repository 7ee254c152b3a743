"""The operator paints the output mask on the keystone tab's "Bitmap" page of the real program, and
opens and saves a recording session from the Keystone menu, in one run.

A white picture on the first layer fills the output window (320 x 240, read back from the X
screen), so the output shows the mask's own grey. A show file on the command line loads a keystone
file of one element over the whole output.

 1. On the "Bitmap" page the pointer over the view's mask puts the red outline of the brush (pen
    size 150) on the output where it will paint; a click paints there with the start values (black,
    full weight, sharpness 10). Back on the "Keystone" page (no outline), the output is black at
    the spot's centre fading to white at its rim, pixel for pixel as the brush's rule gives for
    the spot's place, and white everywhere else.
 2. "Save Output Correction" writes the mask into the keystone file; Python unpacks its "Bitmask"
    (Base64, LZF) and finds the pixels the output shows.
 3. Undo (Ctrl+Z) takes the stroke back (white output); "Load Output Correction" of the file brings
    the same mask back, pixel for pixel.
 4. "Load Recording Session" opens a session file the test wrote, "Save Recording Session" writes
    it back: Python's XML reader finds the same session (attributes, colour, speakers)."""

import base64
import math
import os
import socket
import struct
import sys
import time
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(__file__))
from orvella_e2e import (enter_in_dialog, geometry, grab, osc_message, output_window, port_taken, press,  # noqa: E402
                         wait_for, wait_for_main_window, windows_named, xdotool)
from keystone_editing_test import W, H, largest_run_box, set_up_keystone_show, tab_red  # noqa: E402

PEN = 150

CONFIG = """<?xml version="1.0" encoding="UTF-8" standalone="no" ?>
<VantorellConfiguration20>
    <Configuration0>
        <performance framerate="25" />
        <osc receive="1">
            <receiving port="%(port)d" address="2130706433" />
            <sending address="127.0.0.1" />
            <sendingreply address="127.0.0.1" />
            <broadcast address="127.0.0.1" />
        </osc>
        <windows>
            <out sizeX="%(w)d" sizeY="%(h)d" posX="1400" posY="800" />
        </windows>
    </Configuration0>
</VantorellConfiguration20>
"""

KEYSTONE = ('<VantorellKeystone2File Version="1918">'
            '<Keystone2Element iprecision="10" inumpivots="2" type="0" fopacity="0.2" bshowconstruction="0" '
            'element_name="Wall"><Pivot scale="1" transX="0.5" transY="0.5" transZ="0" />%s</Keystone2Element>'
            '</VantorellKeystone2File>') % "".join(
    '<Keystone2Pivot u_coord="%d" v_coord="%d"><color r="1" g="1" b="1" a="1" />'
    '<Pivot scale="1" transX="%g" transY="%g" transZ="0" /></Keystone2Pivot>' % (c, r, c - 0.5, r - 0.5)
    for c in (0, 1) for r in (0, 1))

SESSION = ('<?xml version="1.0" encoding="UTF-8" standalone="no" ?>\n'
           '<ReveloSession Date="17.12.2026" Title="Morning talks" Filepath="/recordings" CurrentOcrLanguage="eng">'
           '<color r="0.25" g="0.5" b="0.75" a="1" />'
           '<Speaker Name="Ada" Title="Keynote" /><Speaker Name="Grace" /></ReveloSession>\n')


def white(p):
    return min(p) >= 250


def red(p):
    return p[0] > 200 and p[1] < 80 and p[2] < 80


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def brush_spot(size=PEN, weight=100, sharpness=10, grey=0):
    """The brush's stamp on white: value by (i, j) of the square, rows from the bottom."""
    r = f32((size - 1) * 0.5)
    floor_weight = f32(1 - weight * 0.01)
    exponent = f32(sharpness * 0.1)
    spot = {}
    for j in range(size):
        for i in range(size):
            d = min(max(math.sqrt((r - i) ** 2 + (r - j) ** 2), 0.0), r)
            t = d / r
            w = (math.sin(t * 3.1415927 - 1.5707964) * 0.5 + 0.5) ** exponent
            w = 1.0 if w > 1.0 else max(w, floor_weight)
            spot[(i, j)] = int(w * 255 + (1 - w) * grey)
    return spot


def lzf_decompress(data):
    out = bytearray()
    i = 0
    while i < len(data):
        ctrl = data[i]
        i += 1
        if ctrl < 32:
            out += data[i:i + ctrl + 1]
            i += ctrl + 1
        else:
            length = ctrl >> 5
            if length == 7:
                length += data[i]
                i += 1
            ref = len(out) - ((ctrl & 0x1f) << 8) - 1 - data[i]
            i += 1
            for _ in range(length + 2):
                out.append(out[ref])
                ref += 1
    return bytes(out)


class OutputMask(unittest.TestCase):
    def setUp(self):
        set_up_keystone_show(self, CONFIG, KEYSTONE, "white")
        self.session_file = os.path.join(self.shows, "talks.rec")
        with open(self.session_file, "w") as f:
            f.write(SESSION)
        self.sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(self.sender.close)

    def log(self):
        return self.install.log_text()[-3000:]

    def send(self, address, types, *values):
        self.sender.sendto(osc_message(address, types, *values), ("127.0.0.1", self.port))

    def output_rows(self):
        return grab(*self.output_area)

    def wait_output(self, predicate, what, timeout=30):
        found = [None]

        def check():
            rows = self.output_rows()
            found[0] = rows if rows and predicate(rows) else None
            return found[0]
        self.assertTrue(wait_for(check, timeout, 0.2), "the output never showed %s\n%s" % (what, self.log()))
        return found[0]

    def at_main(self, x, y):
        return self.main_area[0] + int(round(x)), self.main_area[1] + int(round(y))

    def click_main(self, x, y):
        xdotool("mousemove", "--sync", *map(str, self.at_main(x, y)))
        xdotool("click", "1")

    def menu(self, downs):
        """An item of the Keystone menu, chosen from the keyboard."""
        press(self.main, "alt+k")
        for _ in range(downs):
            xdotool("key", "Down")
        xdotool("key", "Return")

    def open_in_dialog(self, title, path, done):
        dialogs = wait_for(lambda: windows_named(title, visible_only=True), 30)
        self.assertTrue(dialogs, "no dialog " + title + "\n" + self.log())
        enter_in_dialog(title, path, done, select="ctrl+l")
        self.assertTrue(wait_for(done, 30), "%s did not take %s\n%s" % (title, path, self.log()))

    def test_mask_painted_saved_and_loaded_and_a_recording_session(self):
        started = time.monotonic()
        process = self.install.start(self.show)
        self.main = wait_for_main_window()
        self.assertIsNotNone(self.main, self.log())
        output, self.output_area = output_window((1400, 800), (W, H))
        self.assertTrue(output, "no output window at its place")
        self.assertEqual(self.output_area[2:], (W, H))

        # The white picture fills the output, loaded once the program listens.
        self.assertTrue(wait_for(lambda: port_taken(self.port), 60), "OSC receiving never started\n" + self.log())
        self.send("/qel/fixture/1", "ss", "load", self.picture)
        self.wait_output(lambda rows: all(white(rows[y][x]) for x, y in ((2, 2), (W - 3, 2), (2, H - 3), (W - 3, H - 3))),
                         "the white picture", 120)
        baseline = self.output_rows()

        # The keystone tab; its notebook's chosen tab ("Keystone") is the topmost dark red.
        self.send("/qel/editor", "f", 0.5)
        self.main_area = geometry(self.main)
        x, y, w, h = self.main_area
        tab = [None]

        def keystone_tab():
            rows = grab(x, y, int(w * 0.6), h)
            tab[0] = rows and largest_run_box(rows, tab_red, first_of=20)
            return tab[0] and tab[0][2] - tab[0][0] > 20
        self.assertTrue(wait_for(keystone_tab, 60, 0.3), "no notebook tab\n" + self.log())
        t_left, t_top, t_right, t_bottom = tab[0]
        unit = (t_right - t_left + 1) / 3.5
        tab_y = (t_top + t_bottom) / 2.0
        first_tab = (t_left + 1.75 * unit, tab_y)
        bitmap_tab = (t_left + 3.6 * unit + 1.75 * unit, tab_y)

        # 1. The "Bitmap" page: the view shows the output (white) under the white mask.
        self.click_main(*bitmap_tab)
        view = [None]

        def mask_view():
            rows = grab(x, y, int(w * 0.6), int(t_top))
            view[0] = rows and largest_run_box(rows, white)
            return view[0] and view[0][2] - view[0][0] > 150
        self.assertTrue(wait_for(mask_view, 30, 0.3), "no mask on the Bitmap page\n" + self.log())
        left, top, right, bottom = view[0]
        fu, fv = 0.35, 0.55
        xdotool("mousemove", "--sync", *map(str, self.at_main(left + fu * (right - left + 1),
                                                               bottom + 1 - fv * (bottom - top + 1))))

        # The brush's outline on the output, centred where the pointer is over the mask.
        def outline(rows):
            points = [(px, py) for py in range(H) for px in range(W) if red(rows[py][px])]
            if len(points) < 200:
                return False
            xs = [p[0] for p in points]
            ys = [p[1] for p in points]
            return abs((min(xs) + max(xs)) / 2.0 - fu * W) < 4 and abs((min(ys) + max(ys)) / 2.0 - (1 - fv) * H) < 4
        rows = self.wait_output(outline, "the brush's outline")
        points = [(px, py) for py in range(H) for px in range(W) if red(rows[py][px])]
        centre_x = (min(p[0] for p in points) + max(p[0] for p in points)) / 2.0
        centre_y = H - 1 - (min(p[1] for p in points) + max(p[1] for p in points)) / 2.0
        xdotool("click", "1")
        self.click_main(*first_tab)
        painted = self.wait_output(lambda rows: not any(red(p) for row in rows for p in row) and
                                   rows[int(H - 1 - centre_y)][int(centre_x)][0] < 10, "the painted spot")

        # The brush's rule, placed where the output shows the spot, times the output before: every
        # pixel of the output.
        spot = brush_spot()

        def shown(px, py, x0, y0):
            return baseline[H - 1 - py][px][0] * spot.get((px - x0, py - y0), 255) // 255

        half = (PEN - 1) / 2.0
        best = None
        for x0 in range(int(centre_x - half) - 2, int(centre_x - half) + 3):
            for y0 in range(int(centre_y - half) - 2, int(centre_y - half) + 3):
                error = max(abs(painted[H - 1 - py][px][0] - shown(px, py, x0, y0))
                            for py in range(max(0, y0), min(H, y0 + PEN))
                            for px in range(max(0, x0), min(W, x0 + PEN)))
                if best is None or error < best[0]:
                    best = (error, x0, y0)
        x0, y0 = best[1:]
        differing = [(px, py) for py in range(H) for px in range(W)
                     if abs(painted[H - 1 - py][px][0] - shown(px, py, x0, y0)) > 2]
        self.assertEqual(differing[:10], [], "the output differs from the brush's spot at %d pixels" % len(differing))

        # 2. Saved into the keystone file it came from; the file's mask is the output's.
        before = os.stat(self.keystone_file).st_mtime_ns - 10 ** 10
        os.utime(self.keystone_file, ns=(before, before))
        for _ in range(3):
            self.menu(1)
            if wait_for(lambda: os.stat(self.keystone_file).st_mtime_ns != before, 10):
                break
        self.assertNotEqual(os.stat(self.keystone_file).st_mtime_ns, before, "not saved\n" + self.log())
        bitmask = ET.parse(self.keystone_file).getroot().find("Bitmask")
        self.assertEqual((bitmask.get("width"), bitmask.get("height")), (str(W), str(H)))
        self.assertEqual(bitmask.find("Keystone2Element").get("element_name"), "Bitmask")
        pixels = lzf_decompress(base64.b64decode(bitmask.get("data"), validate=True))
        self.assertEqual(len(pixels), W * H * 4)
        differing = [(px, py) for py in range(H) for px in range(W)
                     if abs(baseline[H - 1 - py][px][0] * pixels[(py * W + px) * 4] // 255 -
                            painted[H - 1 - py][px][0]) > 2]
        self.assertEqual(differing[:10], [], "the saved mask differs from the output")

        # 3. Undo takes the stroke back; loading the file brings the same mask back.
        press(self.main, "ctrl+z")
        self.wait_output(lambda rows: all(abs(rows[py][px][0] - baseline[py][px][0]) <= 2
                                          for py in range(H) for px in range(W)), "the stroke undone")
        self.menu(0)
        self.open_in_dialog("Please Select a Keystone File", self.keystone_file,
                            lambda: (lambda rows: rows and rows[int(H - 1 - centre_y)][int(centre_x)][0] < 10)(
                                self.output_rows()))
        reloaded = self.wait_output(lambda rows: rows[int(H - 1 - centre_y)][int(centre_x)][0] < 10, "the mask loaded")
        differing = [(px, py) for py in range(H) for px in range(W)
                     if abs(reloaded[py][px][0] - painted[py][px][0]) > 1]
        self.assertEqual(differing[:10], [], "the loaded mask differs from the painted one")

        # 4. A recording session opened and saved back from the Keystone menu.
        expected = ET.parse(self.session_file).getroot()
        before = os.stat(self.session_file).st_mtime_ns - 10 ** 10
        os.utime(self.session_file, ns=(before, before))
        self.menu(3)
        self.open_in_dialog("Please Select a Revelo Session File", self.session_file,
                            lambda: not windows_named("Please Select a Revelo Session File"))
        for _ in range(3):
            self.menu(4)
            if wait_for(lambda: os.stat(self.session_file).st_mtime_ns != before, 10):
                break
        self.assertNotEqual(os.stat(self.session_file).st_mtime_ns, before, "session not saved\n" + self.log())
        saved = ET.parse(self.session_file).getroot()
        self.assertEqual(saved.tag, "ReveloSession")
        self.assertEqual(saved.attrib, expected.attrib)
        self.assertEqual([float(saved.find("color").get(k)) for k in "rgba"], [0.25, 0.5, 0.75, 1.0])
        self.assertEqual([(s.get("Name"), s.get("Title")) for s in saved.findall("Speaker")],
                         [("Ada", "Keynote"), ("Grace", "")])
        self.assertIsNone(process.poll(), self.log())
        print("output mask run: %.1f s" % (time.monotonic() - started))


if __name__ == "__main__":
    unittest.main()
