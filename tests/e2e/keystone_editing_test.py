"""The operator shapes the warp by hand on the keystone tab of the real program, in one run.

A red picture on the first layer fills the output window (320 x 240, read back from the X screen);
a show file on the command line loads a keystone file of one element over the whole output with
its construction shown. The editor's view draws the element over the output's frame; the test
finds that frame on the screen (the red surface the element shows there) and acts on it with
xdotool, waiting for the program to show each state before the next action:

 1. The lower left corner pivot dragged 50 pixels to the right: the output's lower left corner
    moves by 50 / (frame width in pixels) of the output, i.e. 50 x 320 / frame width pixels.
 2. A rubber band around both lower pivots selects them (they turn yellow); Shift+Up moves both
    10 render pixels up; Undo (Ctrl+Z) puts both back at once.
 3. With another tab open the arrow keys move nothing (Shift+Down, mapped to the layer's opacity
    as well, dims the output but leaves the warp); back on the keystone tab Shift+Right moves the
    selected pivots 10 pixels right.
 4. A rubber band around the element's handle selects the element; its "Element" tab offers the
    element panel, whose "Rotation" (1800 tenths of a degree, typed into its number dialog) turns
    the element half round its middle: the output shows the warped corner at the upper right now,
    and so does the navigator.
 5. A rubber band around the whole frame takes in the element and a small DMX grabber in its
    upper left corner: the grabber alone is selected (its handle yellow, the element's not) and
    the selection's tab turns from the element page to the shorter "DMX".
 6. "Save Output Correction" writes the keystone file; Python's XML reader finds the pivots where
    the edits put them.

Remote messages go over 127.0.0.1 only."""

import os
import socket
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(__file__))
from orvella_e2e import (OUTPUT_TITLE, Installation, drag, free_port, geometry, grab, osc_message,  # noqa: E402
                         osc_string, output_window, port_taken, press, wait_for,
                         wait_for_main_window, windows_named, xdotool)
from dmx_grabber_test import colour_matrix, element, rgb_fixture  # noqa: E402

W, H = 320, 240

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
        <keyboardmappings currentconfig="0">
            <config0>
                <iomapline keyA="1" keyB="317" type="3" delta="0.5" time="0" receiver="/qel/fixture/1/opacity" />
            </config0>
        </keyboardmappings>
    </Configuration0>
</VantorellConfiguration20>
"""

# One element over the whole output, 2 x 2 pivots (columns first), construction shown.
ELEMENT = ('<Keystone2Element iprecision="10" inumpivots="2" type="0" fopacity="0.2" bshowconstruction="1" '
           'element_name="Wall"><Pivot scale="1" transX="0.5" transY="0.5" transZ="0" />%s</Keystone2Element>'
           ) % "".join('<Keystone2Pivot u_coord="%d" v_coord="%d"><color r="1" g="1" b="1" a="1" />'
                       '<Pivot scale="1" transX="%g" transY="%g" transZ="0" /></Keystone2Pivot>' % (c, r, c - 0.5, r - 0.5)
                       for c in (0, 1) for r in (0, 1))
KEYSTONE = '<VantorellKeystone2File Version="1918">%s</VantorellKeystone2File>' % ELEMENT
# The same with a DMX grabber (Art-Net mode) over a small field near the output's upper left corner.
GRABBER_CENTRE = (0.15, 0.85)
KEYSTONE_AND_GRABBER = ('<VantorellKeystone2File Version="1918">%s<Keystone2Grabber_DMX dmx_start_value="0" '
                        'dmx_sendtype="1" size_x="1" size_y="1">%s%s%s</Keystone2Grabber_DMX></VantorellKeystone2File>'
                        % (ELEMENT, rgb_fixture(), colour_matrix(0.5), element(GRABBER_CENTRE, 0.05, 0.05, 9, "Lamp")))


def red(p):
    return p[0] > 150 and p[1] < 80 and p[2] < 80


def surface_red(p):
    """The output's red as the editor's view shows it through the element (a fifth of it over the
    dark frame)."""
    return 55 <= p[0] <= 120 and p[1] <= 45 and p[2] <= 45 and p[0] - p[1] >= 30


def tab_red(p):
    """The chosen notebook tab's dark red, shaded (the output's full red excluded)."""
    return 110 <= p[0] <= 200 and p[1] <= 20 and p[2] <= 20


def yellow(p):
    return p[0] > 200 and p[1] > 200 and p[2] < 80


def largest_run_box(rows, test, first_of=None):
    """The bounding box (left, top, right, bottom; inclusive) of the pixels that pass the test and
    are connected to the longest horizontal run of them (with first_of: to the topmost run at
    least that long)."""
    best = (0, 0, 0)
    for y, row in enumerate(rows):
        x = 0
        while x < len(row):
            if test(row[x]):
                start = x
                while x < len(row) and test(row[x]):
                    x += 1
                if x - start > best[2] and (first_of is None or (x - start >= first_of and best[2] == 0)):
                    best = (start, y, x - start)
            else:
                x += 1
    if best[2] == 0:
        return None
    seen = {(best[0], best[1])}
    todo = [(best[0], best[1])]
    left = right = best[0]
    top = bottom = best[1]
    while todo:
        x, y = todo.pop()
        left, right, top, bottom = min(left, x), max(right, x), min(top, y), max(bottom, y)
        for nx, ny in ((x + 1, y), (x - 1, y), (x, y + 1), (x, y - 1)):
            if 0 <= ny < len(rows) and 0 <= nx < len(rows[0]) and (nx, ny) not in seen and test(rows[ny][nx]):
                seen.add((nx, ny))
                todo.append((nx, ny))
    return left, top, right, bottom


def set_up_keystone_show(test, config, keystone, colour):
    """An installation with the configuration (OSC on a free port, the output window W x H), a show
    file that loads the keystone file and a picture of one colour, all in its folder "shows"."""
    test.install = Installation()
    test.addCleanup(test.install.cleanup)
    test.port = free_port()
    test.shows = test.install.path("shows")
    os.makedirs(test.shows)
    os.makedirs(test.install.path("config"))
    with open(test.install.path("config", "config.xml"), "w") as f:
        f.write(config % {"port": test.port, "w": W, "h": H})
    test.keystone_file = os.path.join(test.shows, "wall.qelkeystone2")
    with open(test.keystone_file, "w") as f:
        f.write(keystone)
    test.show = os.path.join(test.shows, "wall.qelshowfile")
    with open(test.show, "w") as f:
        f.write('<qel_showfile qel_showfile="1918"><showfilemembers keystonefile="%s" /></qel_showfile>'
                % test.keystone_file)
    test.picture = os.path.join(test.shows, colour + ".png")
    subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=%s:s=64x48" % colour, "-frames:v", "1",
                    test.picture], check=True, timeout=60)


class KeystoneEditing(unittest.TestCase):
    def setUp(self):
        set_up_keystone_show(self, CONFIG, KEYSTONE_AND_GRABBER, "red")
        self.sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(self.sender.close)

    def log(self):
        return self.install.log_text()[-3000:]

    def send(self, address, types, *values):
        self.sender.sendto(osc_message(address, types, *values), ("127.0.0.1", self.port))

    def output_rows(self):
        return grab(*self.output_area)

    def first_red(self, rows, y):
        row = rows[y]
        return next((x for x in range(W) if red(row[x])), None)

    def wait_output(self, predicate, what, timeout=30):
        def check():
            rows = self.output_rows()
            return rows and predicate(rows)
        self.assertTrue(wait_for(check, timeout, 0.2), "the output never showed %s\n%s" % (what, self.log()))

    def at_main(self, x, y):
        return self.main_area[0] + int(round(x)), self.main_area[1] + int(round(y))

    def count_near(self, x, y, reach, test):
        """The pixels that pass the test in the square of the reach around the main window's point
        (x, y), read from the screen (a small grab, not the whole window)."""
        left, top = self.at_main(x - reach, y - reach)
        area = grab(left, top, 2 * reach + 1, 2 * reach + 1) or []
        return sum(1 for row in area for p in row if test(p))

    def wait_main(self, predicate, what):
        self.assertTrue(wait_for(predicate, 30, 0.2),
                        "the editor never showed %s\n%s" % (what, self.log()))

    def rubber_band(self, start, end):
        """A rectangle dragged on the editor's empty area; the program takes the rectangle where the
        button is released."""
        xdotool("mousemove", "--sync", *map(str, self.at_main(*start)))
        xdotool("mousedown", "1")
        xdotool("mousemove", "--sync", *map(str, self.at_main(*end)))
        xdotool("mouseup", "1")

    def test_pivots_and_elements_are_edited_on_the_keystone_tab(self):
        process = self.install.start(self.show)
        main = wait_for_main_window()
        self.assertIsNotNone(main, self.log())
        output, self.output_area = output_window((1400, 800), (W, H))
        self.assertTrue(output, "no output window at its place")
        self.assertEqual(self.output_area[2:], (W, H))

        # The red picture fills the output, loaded once the program listens.
        self.assertTrue(wait_for(lambda: port_taken(self.port), 60), "OSC receiving never started\n" + self.log())
        self.send("/qel/fixture/1", "ss", "load", self.picture)
        self.wait_output(lambda rows: all(red(rows[y][x]) for x, y in ((2, 2), (W - 3, 2), (2, H - 3), (W - 3, H - 3))),
                         "the red picture", 120)

        # The keystone tab (the third of five), and the element's surface in its view.
        self.send("/qel/editor", "f", 0.5)
        self.main_area = geometry(main)
        box = [None]

        def surface_shown():
            # The editor fills the left part of the window, beside the layer panels.
            x, y, w, h = self.main_area
            rows = grab(x, y, int(w * 0.6), h)
            box[0] = rows and largest_run_box(rows, surface_red)
            return box[0] and box[0][2] - box[0][0] > 100
        self.assertTrue(wait_for(surface_shown, 60, 0.3), "no keystone view on the tab\n" + self.log())
        left, top, right, bottom = box[0]
        # The surface lies inside the frame's border lines.
        left, right, bottom = left - 0.5, right + 0.5, bottom + 0.5
        frame = right - left

        # 1. The lower left corner pivot dragged 50 pixels right.
        shift_out = 50.0 * W / frame

        def lower_left_at(x, rows, rising=0.0):
            # The left edge runs from the moved corner (x, H) up to (0, 0); rows near the bottom.
            y = H - 3 - int(rising)
            found = self.first_red(rows, y)
            want = x * (y + 0.5 - rising) / (H - rising)
            return found is not None and abs(found - want) <= 2.0
        self.assertTrue(drag(self.at_main(left, bottom), self.at_main(left + 50, bottom),
                             done=lambda: (lambda rows: rows and lower_left_at(shift_out, rows))(self.output_rows())),
                        "the output never showed the dragged corner\n" + self.log())

        # 2. A rubber band around both lower pivots selects them.
        self.rubber_band((left - 25, bottom + 25), (right + 25, bottom - 25))
        self.wait_main(lambda: self.count_near(left + 50, bottom, 3, yellow) >= 9 and
                       self.count_near(right, bottom, 3, yellow) >= 9, "the two lower pivots selected")
        press(main, "shift+Up")
        # The lower edge moved up 10 pixels: the last rows are black at the right edge.
        self.wait_output(lambda rows: not red(rows[H - 4][W - 2]) and red(rows[H - 14][W - 2]), "the lower edge moved up")
        press(main, "ctrl+z")
        self.wait_output(lambda rows: red(rows[H - 3][W - 2]) and lower_left_at(shift_out, rows),
                         "both pivots back after Undo")

        # 3. Keys go to the keystone editor only while its tab is open. Shift+Down is also mapped
        # to half the layer's opacity, which shows that the program took the key.
        self.send("/qel/editor", "f", 0.0)
        self.wait_main(lambda: self.count_near(left + 50, bottom, 3, yellow) == 0, "another tab")
        press(main, "shift+Down")
        self.wait_output(lambda rows: 90 < rows[H // 2][W // 2][0] < 150, "the mapped key's half opacity")
        rows = self.output_rows()
        self.assertTrue(80 < rows[H - 3][W - 3][0] < 150, "the key pressed on another tab moved the pivots")
        self.send("/qel/fixture/1/opacity", "f", 1.0)
        self.wait_output(lambda rows: red(rows[H // 2][W // 2]), "the full opacity again")
        self.send("/qel/editor", "f", 0.5)
        self.wait_main(lambda: self.count_near(left + 50, bottom, 3, yellow) >= 9, "the keystone tab again")
        press(main, "shift+Right")
        self.wait_output(lambda rows: lower_left_at(shift_out + 10, rows), "the pivots moved right")
        rows = self.output_rows()
        self.assertTrue(red(rows[H - 3][W // 2]), "the lower edge left the bottom")

        # 4. The element, selected by a rubber band around its handle (near the frame's middle).
        frame_height = frame * H / W
        self.rubber_band((left - 25, bottom + 25), (right + 25, bottom - 0.5 * frame_height - 0.1 * frame - 40))
        # The element's handle (20 pixels) lies just above and right of its middle.
        handle = (left + 0.54 * frame + 10, bottom - 0.54 * frame_height - 10)
        self.wait_main(lambda: self.count_near(handle[0], handle[1], 6, yellow) >= 20, "the element selected")
        tab = [None]

        def element_tab():
            # The chosen tab: the topmost dark red below the view and left of its right edge (the
            # "Build" button lies below it, the program's red previews to the right).
            below = int(bottom) + 30
            rows = grab(self.main_area[0], self.main_area[1] + below, int(right), 250)
            found = rows and largest_run_box(rows, tab_red, first_of=20)
            tab[0] = found and (found[0], found[1] + below, found[2], found[3] + below)
            return tab[0] and tab[0][2] - tab[0][0] > 20
        self.assertTrue(wait_for(element_tab, 30, 0.3), "no notebook tab\n" + self.log())
        t_left, t_top, t_right, t_bottom = tab[0]
        unit_x = (t_right - t_left + 1) / 3.5
        unit_y = (t_bottom - t_top + 1) / 0.8
        # Tabs: "Keystone", "Bitmap", "IO", then the page of the selection.
        third_tab = (t_left + 3 * (3.6 * unit_x) + 1.75 * unit_x, (t_top + t_bottom) / 2.0)
        xdotool("mousemove", "--sync", *map(str, self.at_main(*third_tab)))
        xdotool("click", "1")
        self.wait_main(lambda: self.count_near(third_tab[0], third_tab[1], 5, lambda p: p[0] >= 110 and
                                                     p[1] <= 60 and p[0] - p[1] >= 80) >= 30,
                       "the element page chosen")
        # The element panel, one page unit 17 pixels from the page's upper left corner: "Rotation"
        # is its third field (tenths of a degree).
        page = (t_left + 0.15 * unit_x, t_bottom + 1 + 0.25 * unit_y)
        rotation_field = (page[0] + 2.0 * 17, page[1] + 2.8 * 17)
        xdotool("mousemove", "--sync", *map(str, self.at_main(*rotation_field)))
        xdotool("click", "--repeat", "2", "1")
        dialogs = wait_for(lambda: windows_named("Integer Settings"), 30)
        self.assertTrue(dialogs, "no number dialog\n" + self.log())
        press(dialogs[-1], "ctrl+a")
        xdotool("type", "--delay", "50", "1800")
        xdotool("key", "Return")

        # The element turned half round its middle: the moved lower corners are now the upper
        # ones, the upper right corner shifted left by the drag and the key move together.
        moved = shift_out + 10

        def turned(rows):
            last = next((x for x in range(W - 1, -1, -1) if red(rows[2][x])), None)
            return (last is not None and abs(last - (W - moved)) <= 3 and red(rows[H - 3][W - 3]) and
                    red(rows[H - 3][2]) and red(rows[2][2]))
        self.wait_output(turned, "the element turned half round")

        # The navigator, right of the notebook and as high as it (the output's 3 : 4 inside), shows
        # the warped output: the element in its middle, the dark corner the turn left at its upper
        # right.
        book_left = t_left - 0.1 * unit_x
        book_top = t_top - 0.25 * unit_y
        nav = (book_left + 20.25 * unit_x, book_top, 9 * unit_x, 7 * 0.75 * unit_y)
        nav_middle = (nav[0] + nav[2] / 2, nav[1] + nav[3] / 2)
        nav_corner = (nav[0] + nav[2] * 0.97, nav[1] + nav[3] * 0.06)

        def reddish(p):
            return p[0] - p[1] >= 25 and p[1] < 60

        self.wait_main(lambda: self.count_near(nav_middle[0], nav_middle[1], 2, reddish) >= 20 and
                       self.count_near(nav_corner[0], nav_corner[1], 1, reddish) == 0,
                       "the turned element in the navigator")

        # 5. A rubber band around the whole frame: the element and the grabber lie inside, the grabber
        # alone is selected and its page takes the selection's tab.
        fourth_tab = (t_left + 3 * (3.6 * unit_x), t_top, int(3.5 * unit_x), int(t_bottom - t_top + 1))

        def tab_text_width():
            left_top = self.at_main(fourth_tab[0], fourth_tab[1])
            xs = [x for row in grab(left_top[0], left_top[1], fourth_tab[2], fourth_tab[3])
                  for x, p in enumerate(row) if min(p) > 180]
            return max(xs) - min(xs) + 1 if xs else 0
        element_title = tab_text_width()
        self.assertGreater(element_title, 0, "no title on the element page's tab")
        self.rubber_band((left - 25, bottom + 25), (right + 25, bottom - frame_height - 25))
        lamp = (left + (GRABBER_CENTRE[0] + 0.05) * frame, bottom - (GRABBER_CENTRE[1] + 0.05) * frame_height)
        self.wait_main(lambda: self.count_near(lamp[0], lamp[1], 25, yellow) >= 20, "the grabber selected")
        self.assertEqual(self.count_near(left + frame / 2, bottom - frame_height / 2, int(0.15 * frame), yellow), 0,
                         "the element is selected too")
        self.wait_main(lambda: 0 < tab_text_width() < 0.75 * element_title, "the DMX page on the selection's tab")

        # 6. Saved from the main menu into the file it loaded.
        before = os.stat(self.keystone_file).st_mtime_ns - 10 ** 10
        os.utime(self.keystone_file, ns=(before, before))
        for _ in range(3):
            press(main, "alt+k")
            press(main, "Down")
            press(main, "Return")
            if wait_for(lambda: os.stat(self.keystone_file).st_mtime_ns != before, 10):
                break
        self.assertNotEqual(os.stat(self.keystone_file).st_mtime_ns, before, "not saved\n" + self.log())
        element = ET.parse(self.keystone_file).getroot().find("Keystone2Element")
        self.assertAlmostEqual(float(element.get("frotation")), 18.0)
        pivots = [p.find("Pivot") for p in element.findall("Keystone2Pivot")]
        positions = [(float(p.get("transX")), float(p.get("transY"))) for p in pivots]
        # Columns first: lower left, upper left, lower right, upper right, each turned half round.
        step = 10.0 / W
        want = [(0.5 - 50.0 / frame - step, 0.5), (0.5, -0.5), (-0.5 - step, 0.5), (-0.5, -0.5)]
        for (x, y), (wx, wy) in zip(positions, want):
            self.assertAlmostEqual(x, wx, delta=0.004, msg="pivots %r, expected %r" % (positions, want))
            self.assertAlmostEqual(y, wy, delta=0.004, msg="pivots %r, expected %r" % (positions, want))
        self.assertIsNone(process.poll(), self.log())


if __name__ == "__main__":
    unittest.main()
