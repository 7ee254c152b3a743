"""The real program warps its output through keystone files the test writes, and saves them back.

A grid picture (dark dots on the crossings of a grid) is shown on the first layer; the output
window, read back from the X screen, must show each chosen crossing where the Bezier formula of the
keystone element puts it: the surface point of parameters (s, t) is the sum over the pivots
P(c, r) of B(c, s) B(r, t) P(c, r), with Bernstein weights of degree n - 1, and a crossing whose
place in the picture is (u, v) lies at s = u, t = v when the texture spreads evenly over the
grid. This test works the points out with its own code (de Casteljau), not the program's.

 1. A show file on the command line names a keystone file of one element whose four corner
    pivots are moved inwards.
 2. "/qel/master/load_keystonefile" from an allowed sender loads a 3 x 3 element whose middle
    pivot is moved; "/qel/editor loadkeystone" of a file outside the show folders is refused, in
    the log and without a box.
 3. "/qel/editor loadkeystone" loads a plain element under a soft edge, whose ramp darkens the
    picture by alpha = (1.1 c)^5 (clamped to 1), c the ramp curve (through (0, 0), (0.5, 0.5) and
    (1, 1)) at the place u along the ramp: read at u = 0, 0.5 and 1.
 4. "Save Output Correction" in the main menu writes the loaded file back; Python's XML reader
    finds its elements, kinds, pivot counts and positions; loading that file and saving it again
    gives the same file (up to the widget ids, which are new in every run).

Remote messages go over 127.0.0.1 only."""

import os
import re
import shutil
import socket
import struct
import sys
import time
import unittest
import xml.etree.ElementTree as ET
import zlib

sys.path.insert(0, os.path.dirname(__file__))
from orvella_e2e import (OUTPUT_TITLE, Installation, answer_dialog, free_port, geometry,  # noqa: E402
                         osc_string, output_window, press, screen_rgb, wait_for,
                         wait_for_main_window, windows_named)

W, H = 320, 240
SPACING = 40
BACKGROUND, LINE = 200, 150

CONFIG = """<?xml version="1.0" encoding="UTF-8" standalone="no" ?>
<VantorellConfiguration20>
    <Configuration0>
        <performance framerate="25" />
        <osc receive="1">
            <receiving port="%(port)d" address="2130706433" />
            <sending address="127.0.0.1" />
            <sendingreply address="127.0.0.1" />
            <broadcast address="127.0.0.1" />
            <master>
                <allowed_senders string_array_count="1" item_0="127.0.0.1" />
                <show_folders string_array_count="1" item_0="%(folder)s" />
            </master>
        </osc>
        <windows>
            <out sizeX="%(w)d" sizeY="%(h)d" posX="1400" posY="800" />
        </windows>
    </Configuration0>
</VantorellConfiguration20>
"""


def write_grid_png(path):
    """Grey picture with lighter-grey grid lines every SPACING pixels (from SPACING / 2) and a black
    dot of radius 3 on every crossing; rows from the top."""
    rows = []
    for y in range(H):
        row = bytearray()
        for x in range(W):
            dx = (x - SPACING // 2) % SPACING
            dy = (y - SPACING // 2) % SPACING
            dot = min(dx, SPACING - dx) ** 2 + min(dy, SPACING - dy) ** 2 <= 9
            value = 0 if dot else LINE if dx == 0 or dy == 0 else BACKGROUND
            row += bytes((value, value, value))
        rows.append(bytes(row))

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + row for row in rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def de_casteljau(points, t):
    points = list(points)
    while len(points) > 1:
        points = [(1 - t) * a + t * b for a, b in zip(points, points[1:])]
    return points[0]


class Element:
    """A keystone element as the test writes it: n x n pivots, column by column, positions relative
    to the translation, texture coordinates spread evenly."""

    def __init__(self, n, translation=(0.5, 0.5), box=(-0.5, -0.5, 0.5, 0.5), kind=0, name="Element", grade=16):
        self.n, self.translation, self.kind, self.name, self.grade = n, translation, kind, name, grade
        x0, y0, x1, y1 = box
        self.pivots = {}
        for c in range(n):
            for r in range(n):
                s, t = c / (n - 1), r / (n - 1)
                self.pivots[c, r] = (x0 + s * (x1 - x0), y0 + t * (y1 - y0))

    def point(self, s, t):
        """The output position (0..1, y up) of surface parameters (s, t)."""
        columns = [[self.pivots[c, r] for r in range(self.n)] for c in range(self.n)]
        curves = [(de_casteljau([p[0] for p in col], t), de_casteljau([p[1] for p in col], t)) for col in columns]
        x = de_casteljau([p[0] for p in curves], s)
        y = de_casteljau([p[1] for p in curves], s)
        return self.translation[0] + x, self.translation[1] + y

    def xml(self):
        pivots = "".join(
            '<Keystone2Pivot u_coord="%r" v_coord="%r"><color r="1" g="1" b="1" a="1" />'
            '<Pivot scale="1" transX="%r" transY="%r" transZ="0" /></Keystone2Pivot>'
            % (c / (self.n - 1), r / (self.n - 1), x, y)
            for (c, r), (x, y) in sorted(self.pivots.items()))
        return ('<Keystone2Element iprecision="%d" inumpivots="%d" type="%d" fopacity="0.2" element_name="%s">'
                '<Pivot scale="1" transX="%r" transY="%r" transZ="0" />%s</Keystone2Element>'
                % (self.grade, self.n, self.kind, self.name, self.translation[0], self.translation[1], pivots))


def write_keystone(path, elements):
    with open(path, "w") as f:
        f.write('<VantorellKeystone2File Version="1918">%s</VantorellKeystone2File>' % "".join(e.xml() for e in elements))


def screen(area):
    """The output window's pixels as rows from the top of grey values (the green channel)."""
    left, top, width, height = area
    raw = screen_rgb(left, top, width, height)
    if len(raw) != width * height * 3:
        return None
    return [raw[y * width * 3 + 1:(y + 1) * width * 3:3] for y in range(height)]


def dot_centre(rows, x, y, reach=10):
    """The darkness-weighted centre of the dark pixels near (x, y) in window pixels (continuous,
    y from the top); None when there are none."""
    total = sx = sy = 0.0
    for j in range(max(0, int(y) - reach), min(len(rows), int(y) + reach + 1)):
        for i in range(max(0, int(x) - reach), min(len(rows[0]), int(x) + reach + 1)):
            weight = max(0, 100 - rows[j][i])
            total += weight
            sx += weight * (i + 0.5)
            sy += weight * (j + 0.5)
    return (sx / total, sy / total) if total > 0 else None


CROSSINGS = [(20 + SPACING * i, 20 + SPACING * j) for i in (0, 2, 4, 7) for j in (0, 2, 5)]


def expected_crossings(element):
    """Where each crossing of the picture (pixel centres, rows from the top) must land in the
    window, y from the top."""
    out = []
    for px, py in CROSSINGS:
        u, v = (px + 0.5) / W, 1 - (py + 0.5) / H
        x, y = element.point(u, v)
        out.append((x * W, (1 - y) * H))
    return out


def misplaced(area, element):
    """The crossings found more than 2 pixels from where the element puts them, with where they were
    found; None when the screen could not be read."""
    rows = screen(area)
    if rows is None:
        return None
    wrong = []
    for (ex, ey), crossing in zip(expected_crossings(element), CROSSINGS):
        found = dot_centre(rows, ex, ey)
        if found is None or abs(found[0] - ex) > 2 or abs(found[1] - ey) > 2:
            wrong.append((crossing, (round(ex, 1), round(ey, 1)), found and (round(found[0], 1), round(found[1], 1))))
    return wrong


def without_ids(text):
    """The file with every widget id replaced by its number of first appearance."""
    numbers = {}
    return re.sub(r'id="([0-9]+)"', lambda m: 'id="#%d"' % numbers.setdefault(m.group(1), len(numbers)), text)


class KeystoneWarp(unittest.TestCase):
    def setUp(self):
        self.install = Installation()
        self.addCleanup(self.install.cleanup)
        self.port = free_port()
        self.shows = self.install.path("shows")
        os.makedirs(self.shows)
        os.makedirs(self.install.path("config"))
        with open(self.install.path("config", "config.xml"), "w") as f:
            f.write(CONFIG % {"port": self.port, "folder": self.shows, "w": W, "h": H})
        self.sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(self.sender.close)

    def send(self, address, *texts):
        message = osc_string(address) + osc_string("," + "s" * len(texts)) + b"".join(osc_string(t) for t in texts)
        self.sender.sendto(message, ("127.0.0.1", self.port))

    def wait_until_placed(self, area, element, resend=None):
        """Waits until every chosen crossing lies where the element puts it (sending the message
        again every few seconds, since the remote receiver starts with the program)."""
        last = [None]
        sent = [0.0]

        def placed():
            if resend and time.monotonic() - sent[0] > 5:
                resend()
                sent[0] = time.monotonic()
            last[0] = misplaced(area, element)
            return last[0] == []
        self.assertTrue(wait_for(placed, 60, 0.5), "crossings misplaced (crossing, expected, found): %r\n%s"
                        % (last[0], self.install.log_text()[-3000:]))

    def save_from_menu(self, main, path):
        """Chooses "Save Output Correction" in the "Keystone+Softedge" menu until the file is written
        (the document saves to the file it loaded last, so a save that comes before a load lands
        elsewhere)."""
        before = os.stat(path).st_mtime_ns - 10 ** 10
        os.utime(path, ns=(before, before))
        for _ in range(3):
            press(main, "alt+k")
            press(main, "Down")
            press(main, "Return")
            if wait_for(lambda: os.stat(path).st_mtime_ns != before, 10):
                return
        self.fail("the keystone file %s was not saved\n%s" % (path, self.install.log_text()[-3000:]))

    def test_keystone_files_warp_the_output_and_save_back(self):
        picture = os.path.join(self.shows, "grid.png")
        write_grid_png(picture)

        # 1. Corners moved inwards, loaded through a show file on the command line.
        inward = Element(2)
        inward.pivots = {(0, 0): (-0.42, -0.45), (0, 1): (-0.47, 0.40), (1, 0): (0.45, -0.41), (1, 1): (0.38, 0.46)}
        first = os.path.join(self.shows, "inward.qelkeystone2")
        write_keystone(first, [inward])
        show = os.path.join(self.shows, "warp.qelshowfile")
        with open(show, "w") as f:
            f.write('<qel_showfile qel_showfile="1918"><showfilemembers keystonefile="%s" /></qel_showfile>' % first)

        process = self.install.start(show)
        main = wait_for_main_window()
        self.assertIsNotNone(main, self.install.log_text()[-3000:])
        output, area = output_window((1400, 800), (W, H))
        self.assertTrue(output, "no output window at its place")
        self.assertEqual(area[2:], (W, H))
        self.wait_until_placed(area, inward, lambda: self.send("/qel/fixture/1", "load", picture))

        # 2. A 3 x 3 grid with its middle pivot moved, by the remote master command.
        bent = Element(3)
        bent.pivots[1, 1] = (0.15, -0.12)
        second = os.path.join(self.shows, "bent.qelkeystone2")
        write_keystone(second, [bent])
        self.send("/qel/master/load_keystonefile", second)
        self.wait_until_placed(area, bent)
        # The editor's "loadkeystone" takes files from the show folders only, as the master commands.
        outside = self.install.path("outside.qelkeystone2")
        write_keystone(outside, [])
        self.send("/qel/editor", "loadkeystone", outside)
        self.assertTrue(wait_for(lambda: "command refused: %s is not a file inside a show folder (from OSC)" % outside
                                         in self.install.log_text(), 30),
                        self.install.log_text()[-3000:])
        # A refusal of what came over the network is the log's, never a box that holds the frames.
        self.assertFalse(windows_named("Orvella Error", visible_only=True), "the refusal opened a box")
        self.assertEqual(misplaced(area, bent), [])

        # 3. A soft edge over a plain element: the ramp from x = 0.4 to 0.6 of the output.
        plain = Element(2)
        edge = Element(4, box=(-0.1, -0.5, 0.1, 0.5), kind=5, name="Edge", grade=2)
        third = os.path.join(self.shows, "edge.qelkeystone2")
        write_keystone(third, [plain, edge])
        self.send("/qel/editor", "loadkeystone", third)
        row = 30  # between grid lines, away from the dots
        ramp = [(0.0, 128), (0.5, 160), (1.0, 191)]  # (place along the ramp, window column)

        def ramp_values():
            rows = screen(area)
            if rows is None:
                return None
            base = rows[row][110]
            shown = []
            for _, x in ramp:
                u = (x + 0.5 - 128) / 64.0
                alpha = min(1.0, (1.1 * u) ** 5)
                shown.append((rows[row][x], round(base * (1 - alpha))))
            return shown

        last = [None]

        def darkened():
            last[0] = ramp_values()
            return (last[0] and last[0][0][1] > 100 and all(abs(got - want) <= 3 for got, want in last[0]) and
                    last[0][2][0] < 10)
        self.assertTrue(wait_for(darkened, 60, 0.5), "ramp (shown, expected) at 0, 0.5, 1: %r\n%s"
                        % (last[0], self.install.log_text()[-3000:]))
        self.assertGreater(last[0][0][0], last[0][1][0])

        # 4. Saved back from the main menu: the independent reader finds what the test wrote.
        self.save_from_menu(main, third)
        saved = ET.parse(third).getroot()
        self.assertEqual(saved.tag, "VantorellKeystone2File")
        self.assertEqual(saved.get("Version"), "1918")
        elements = saved.findall("Keystone2Element")
        self.assertEqual([(e.get("type"), e.get("inumpivots"), e.get("element_name")) for e in elements],
                         [("0", "2", "Element"), ("5", "4", "Edge")])
        for element, written in zip(elements, (plain, edge)):
            pivots = element.findall("Keystone2Pivot")
            self.assertEqual(len(pivots), written.n ** 2)
            for pivot, (_, (x, y)) in zip(pivots, sorted(written.pivots.items())):
                position = pivot.find("Pivot")
                self.assertAlmostEqual(float(position.get("transX")), x, places=5)
                self.assertAlmostEqual(float(position.get("transY")), y, places=5)
            translation = element.find("Pivot")
            self.assertEqual((float(translation.get("transX")), float(translation.get("transY"))), written.translation)

        again = os.path.join(self.shows, "again.qelkeystone2")
        shutil.copyfile(third, again)
        with open(again) as f:
            saved_once = f.read()
        self.send("/qel/editor", "loadkeystone", again)
        self.save_from_menu(main, again)
        with open(again) as f:
            saved_twice = f.read()
        self.assertEqual(without_ids(saved_twice), without_ids(saved_once))
        self.assertIsNone(process.poll(), self.install.log_text()[-3000:])


if __name__ == "__main__":
    unittest.main()
