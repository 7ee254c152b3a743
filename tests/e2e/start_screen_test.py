"""The start screen of the real program, read back from the X screen: no panel is left in the flat
dark red the GL state starts every frame with, the editor's tab row shows every title on a face
that is not white, and the live editor shows the branding picture when branding is on. Regions and
colours are checked, not a pixel-exact picture, so that other Mesa versions draw it too."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from orvella_e2e import Installation, grab, settled_geometry, wait_for, windows_named, xdotool  # noqa: E402

CONFIG = """<?xml version="1.0" encoding="UTF-8" standalone="no" ?>
<VantorellConfiguration20>
    <Configuration0>
        <performance framerate="10" />
        <windows>
            <main sizeX="1200" sizeY="760" posX="0" posY="0" />
            <out sizeX="320" sizeY="240" posX="1500" posY="800" />
            <branding tarvel_branding="1" />
        </windows>
    </Configuration0>
</VantorellConfiguration20>
"""

# The colour the GL state starts from, (0.6, 0, 0).
DEFAULT_RED = (153, 0, 0)
TABS = 5


def near(a, b, tolerance=6):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def mean(pixels):
    return tuple(sum(p[c] for p in pixels) // max(len(pixels), 1) for c in range(3))


class StartScreen(unittest.TestCase):
    def test_panels_tabs_and_branding(self):
        install = Installation()
        self.addCleanup(install.cleanup)
        os.makedirs(install.path("config"))
        with open(install.path("config", "config.xml"), "w") as f:
            f.write(CONFIG)
        process = install.start()
        # Branding on names the main window after the brand.
        windows = wait_for(lambda: windows_named("Lumora by Vantorell"), 120)
        self.assertTrue(windows, install.log_text()[-4000:])
        main = windows[0]
        box = settled_geometry(main)
        self.assertIsNotNone(box, "the window never settled")
        left, top, width, height = box
        unit = width / 17.0
        # The canvas below the menu bar: the first dark row down the right edge.
        column = grab(left + width - 20, top, 1, height // 4)
        menu = next((y for y, row in enumerate(column) if max(row[0]) < 120), None)
        self.assertIsNotNone(menu, "no canvas below the menu bar")
        canvas_top = top + menu
        canvas_height = height - menu

        def drawn():
            rows = grab(left, canvas_top, width, canvas_height)
            return [p for row in rows for p in row]

        # Wait for the panels to draw (the lower-left strip and the set column are there).
        self.assertTrue(wait_for(lambda: len({p for p in drawn()[::97]}) > 8, 60), "the canvas stays empty")
        pixels = drawn()
        red = sum(1 for p in pixels if near(p, DEFAULT_RED))
        self.assertLess(red, len(pixels) // 200, "%d pixels of the GL default red" % red)

        # The set's column at the right: its own face colour, not red.
        set_column = [p for row in grab(left + int(15.2 * unit), canvas_top + canvas_height // 3, int(1.6 * unit),
                                         canvas_height // 3) for p in row]
        face = mean(set_column)
        self.assertFalse(face[0] > 100 and face[1] < 60, "the set column is %r" % (face,))

        # The tab row: five tabs across the editor's 8.5 units, just above the lower-left strip of
        # 30 pixels. Every tab shows light title pixels on a face that is not white.
        # The canvas ends where the screen's black begins below the window's lower-left strip.
        strip = 30
        column = grab(left + 5, top, 1, 1080 - top)
        bottom = max(y for y, row in enumerate(column) if max(row[0]) > 20)
        tab_top = top + bottom + 1 - 2 * strip
        for i in range(TABS):
            x0 = left + int(8.5 * unit * i / TABS) + 2
            cell = [p for row in grab(x0, tab_top + 2, int(8.5 * unit / TABS) - 4, strip - 4) for p in row]
            light = sum(1 for p in cell if min(p) > 200)
            self.assertLess(mean(cell)[0], 150, "tab %d is a light face: %r" % (i, mean(cell)))
            self.assertGreater(light, 10, "tab %d shows no title" % i)

        # The Live Editor tab (the fourth) shows the branding picture at its upper left: the three
        # screens of its card.
        xdotool("mousemove", "--sync", str(left + int(8.5 * unit * 3.5 / TABS)), str(tab_top + strip // 2))
        xdotool("click", "1")
        area = (left + int(0.1 * unit), canvas_top + int(0.1 * unit), int(4.1 * unit), int(1.2 * unit))

        def branding_colours():
            seen = {p for row in grab(*area) for p in row}
            return [c for c in ((60, 110, 200), (232, 150, 30), (40, 160, 90)) if any(near(p, c, 12) for p in seen)]

        self.assertTrue(wait_for(lambda: len(branding_colours()) == 3, 30),
                        "no branding picture: %r\n%s" % (branding_colours(), install.log_text()[-2000:]))
        self.assertIsNone(process.poll(), install.log_text()[-3000:])


if __name__ == "__main__":
    unittest.main()
