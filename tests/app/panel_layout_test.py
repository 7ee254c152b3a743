"""The panels of the real program, read from the widget registry (layout_scene_main.cpp prints the
box of everything the interface records for picking) at the window's default size and maximised
(1910 x 1040): on every tab of the editor, the keystone editor's pages and the renderer's effect
section, nothing lies outside the window, no panel lies over another, no control over another
(scroll bars may straddle the edge of their panel, handles the corner of their element), every
control has a name, and all five tabs show unobstructed. Then, by pointer alone: a final effect
chosen from the renderer's list, a clip's effect chosen on its card and a blend mode chosen by
its label, each seen in the output window, and the four trigger buttons of a preload place named
by their tooltips. Screenshots of every view go to build/tests/app/panel_layout/ (default_*.png,
maximised_*.png). The clip comes over OSC (127.0.0.1 only)."""

import os
import socket
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
from orvella_e2e import (BUILD_DIR, OUTPUT_TITLE, free_port, geometry, osc_string, screen_rgb,  # noqa: E402
                         test_movie, wait_for, wait_for_main_window, windows_named, xdotool)
from scene import SceneProgram  # noqa: E402

MOVIE = "h264_25.mp4"
SCREENSHOTS = os.path.join(BUILD_DIR, "tests", "app", "panel_layout")
TABS = ["Preload", "Playlist", "Keystone 2", "Live Editor", "Capture"]
OUTPUT_PLACE = (1590, 830)

CONFIG = """<?xml version="1.0" encoding="UTF-8" standalone="no" ?>
<VantorellConfiguration20>
    <Configuration0>
        <performance framerate="25" />
        <osc receive="1">
            <receiving port="%d" address="2130706433" />
        </osc>
        <windows>
            <!-- Beside the main window at its default size, which would cover it. -->
            <out sizeX="320" sizeY="240" posX="%d" posY="%d" />
        </windows>
    </Configuration0>
</VantorellConfiguration20>
"""

PRELOAD = """<vantorell_preload_file version="1918">
    <clipdescription place="0" track_placement_index="1" layer_placement_index="1">
        <Clip movie="%s" />
    </clipdescription>
</vantorell_preload_file>
"""

# Widget types (qel_widget::type_id) the checks know.
BUTTON, SLIDER, CHOICE, SPIN, LIST, SCROLLBAR, NUMBER, ZOOM = 1, 3, 12, 20, 21, 22, 28, 44
PANEL, MAP, CLIP, PIVOTS = 23, 17, 55, (31, 53)
CONTROLS = {BUTTON, SLIDER, CHOICE, SPIN, LIST, SCROLLBAR, NUMBER, ZOOM}


class Box:
    """One recorded box: window pixels of the main canvas, y from its bottom."""

    def __init__(self, line):
        fields = line.split(" ", 10)
        self.id, self.type, self.root, self.parent = (int(v) for v in fields[1:5])
        self.depth = float(fields[5])
        self.x1, self.y1, self.x2, self.y2 = (float(v) for v in fields[6:10])
        self.label, _, rest = (fields[10] if len(fields) > 10 else "").partition("\t")
        self.text, _, self.told = rest.partition("\t")

    def area(self):
        return max(0.0, self.x2 - self.x1) * max(0.0, self.y2 - self.y1)

    def contains(self, other, slack=1.0):
        return (self.x1 - slack <= other.x1 and self.y1 - slack <= other.y1 and self.x2 + slack >= other.x2 and
                self.y2 + slack >= other.y2)

    def overlaps(self, other):
        """They share more than a pixel's seam both ways."""
        return (min(self.x2, other.x2) - max(self.x1, other.x1) > 1.5 and
                min(self.y2, other.y2) - max(self.y1, other.y1) > 1.5)

    def __repr__(self):
        return "%d(type %d, root %d, %r, (%.0f %.0f %.0f %.0f))" % (self.id, self.type, self.root,
                                                                     self.label or self.text, self.x1, self.y1,
                                                                     self.x2, self.y2)


class Frame:
    """The boxes of one drawn frame, with the canvas's place on the screen."""

    def __init__(self, head, lines):
        self.left, self.top, self.width, self.height = (int(v) for v in head.split()[1:5])
        self.boxes = [Box(line) for line in lines]

    def screen(self, x, y):
        return int(self.left + x), int(self.top + self.height - y)

    def find(self, **wanted):
        return [b for b in self.boxes if all(getattr(b, k) == v for k, v in wanted.items()) and b.area() > 0]

    def nearest_at(self, x, y):
        here = [b for b in self.boxes if b.x1 <= x <= b.x2 and b.y1 <= y <= b.y2 and b.area() > 0]
        return min(here, key=lambda b: b.depth) if here else None


class PanelLayout(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.movie = test_movie(MOVIE)
        os.makedirs(SCREENSHOTS, exist_ok=True)

    def setUp(self):
        folder = tempfile.mkdtemp(prefix="orvella-panels-")
        self.scene = SceneProgram("layout_scene", folder, tests_folder="app")
        self.addCleanup(self.scene.cleanup)
        self.port = free_port()
        os.makedirs(os.path.join(folder, "config"), exist_ok=True)
        with open(os.path.join(folder, "config", "config.xml"), "w") as f:
            f.write(CONFIG % ((self.port,) + OUTPUT_PLACE))
        preload = os.path.join(folder, "show.qelpreload")
        with open(preload, "w") as f:
            f.write(PRELOAD % self.movie)
        self.read_up_to = 0
        self.pending = None
        self.last_frame = None
        self.tooltips = []
        self.scene.start(args=[preload])
        self.main = wait_for_main_window()
        self.assertIsNotNone(self.main, self.scene.text()[-3000:])
        self.assertTrue(wait_for(lambda: "scene ready" in self.scene.lines(), 90), self.scene.text()[-3000:])

    # Reading what the program shows.

    def frame(self):
        """The boxes of the last frame the program reported (the report is read on from where the
        last call stopped: it grows by a frame's boxes whenever what shows changes)."""
        with open(self.scene.log_path, "rb") as log:
            log.seek(self.read_up_to)
            fresh = log.read()
        # Only whole lines; a report still being written is read next time.
        fresh = fresh[:fresh.rfind(b"\n") + 1]
        self.read_up_to += len(fresh)
        for line in fresh.decode(errors="replace").splitlines():
            if line.startswith("tooltip "):
                self.tooltips.append(line[len("tooltip "):])
            elif line == "boxes end":
                if self.pending is not None:
                    self.last_frame = Frame(self.pending[0], self.pending[1:])
                self.pending = None
            elif line.startswith("boxes "):
                self.pending = [line]
            elif self.pending is not None and line.startswith("box "):
                self.pending.append(line)
        return self.last_frame

    def showing(self, condition, what, timeout=30):
        """The first frame in which condition(frame) holds."""
        shown = wait_for(lambda: (lambda f: f if f and condition(f) else None)(self.frame()), timeout, 0.2)
        self.assertTrue(shown, "%s never showed:\n%s" % (what, self.scene.text()[-2000:]))
        return shown

    def output_pixels(self):
        left, top, width, height = geometry(self.output)
        return screen_rgb(left, top, width, height), width, height

    def symmetry_error(self):
        """How far the output window's picture is from its mirror image (mean difference per
        channel between each pixel and the one mirrored across the middle)."""
        raw, width, height = self.output_pixels()
        total = count = 0
        for y in range(0, height, 4):
            row = raw[y * width * 3:(y + 1) * width * 3]
            for x in range(0, width // 2, 4):
                a, b = 3 * x, 3 * (width - 1 - x)
                total += sum(abs(row[a + c] - row[b + c]) for c in range(3))
                count += 3
        return total / max(count, 1)

    def output_brightness(self):
        raw, _, _ = self.output_pixels()
        return sum(raw) / max(len(raw), 1)

    def save_screenshot(self, name):
        left, top, width, height = geometry(self.main)
        raw = screen_rgb(left, top, width, height)
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s",
                        "%dx%d" % (width, height), "-i", "-", os.path.join(SCREENSHOTS, name + ".png")],
                       input=raw, check=True, timeout=60)

    # Acting by pointer.

    def click(self, box, frame=None):
        frame = frame or self.frame()
        x, y = frame.screen((box.x1 + box.x2) / 2, (box.y1 + box.y2) / 2)
        xdotool("mousemove", "--sync", str(x), str(y))
        xdotool("click", "1")

    def click_text(self, text, **wanted):
        frame = self.showing(lambda f: f.find(text=text, **wanted), "%r" % text)
        self.click(frame.find(text=text, **wanted)[0], frame)

    def click_named(self, label):
        frame = self.showing(lambda f: f.find(label=label), "%r" % label)
        self.click(frame.find(label=label)[0], frame)

    def open_tab(self, name):
        # The open tab is drawn without a face of its own: a tab shows as a box while closed. Just
        # after the window changed size the frame read may still have the old places: the tab is
        # clicked again, where the latest frame has it, until it opens.
        def is_open(f):
            return not f.find(text=name, type=BUTTON)
        for _ in range(4):
            frame = self.showing(lambda f: is_open(f) or f.find(text=name, type=BUTTON), "the tab %s" % name)
            if is_open(frame):
                return frame
            self.click(frame.find(text=name, type=BUTTON)[0], frame)
            shown = wait_for(lambda: (lambda f: f if f and is_open(f) else None)(self.frame()), 8, 0.2)
            if shown:
                return shown
        self.fail("the tab %s never opened:\n%s" % (name, self.scene.text()[-2000:]))

    def rest_pointer(self):
        """The pointer outside the main window, so that no tooltip lies over a screenshot."""
        left, top, width, height = geometry(self.main)
        xdotool("mousemove", "--sync", str(min(left + width + 40, 1900)), str(min(top + height + 20, 1070)))

    # The checks.

    def check_layout(self, view, size):
        """Nothing outside the window, nothing on top of anything, every control named, the
        closed tabs unobstructed; then the screenshot."""
        self.rest_pointer()
        frame = self.showing(lambda f: f.boxes, view)
        boxes = [b for b in frame.boxes if b.area() > 0]
        problems = []
        editor = frame.find(type=10)
        maps = {b.root for b in boxes if b.type == MAP}
        for b in boxes:
            if b.x1 < -1 or b.y1 < -1 or b.x2 > frame.width + 1 or b.y2 > frame.height + 1:
                problems.append("outside the window: %r" % b)
            if b.type in CONTROLS and not (b.label or b.text or b.told):
                problems.append("no name: %r" % b)
        for i, a in enumerate(boxes):
            for b in boxes[i + 1:]:
                if not a.overlaps(b):
                    continue
                if a.root != b.root:
                    # The IO programming map is a panel of its own that lies in the keystone
                    # editor's IO page.
                    inner = b if b.root in maps else a if a.root in maps else None
                    if inner and editor and editor[0].contains(inner):
                        continue
                    problems.append("panels on top of each other: %r and %r" % (a, b))
                elif not (a.contains(b) or b.contains(a)):
                    if {a.type, b.type} == {SCROLLBAR, PANEL} or a.type in PIVOTS or b.type in PIVOTS:
                        continue
                    problems.append("controls on top of each other: %r and %r" % (a, b))
        tabs = [b for b in frame.boxes if b.text in TABS and b.type == BUTTON and editor and b.root == editor[0].root]
        self.assertEqual(len(tabs), 4, "%s, %s: the closed tabs %r" % (size, view, tabs))
        for tab in tabs:
            if abs((tab.x2 - tab.x1) - frame.width / 2 / 5) > 2:
                problems.append("tab %r not a fifth of the editor wide" % tab)
            nearest = frame.nearest_at((tab.x1 + tab.x2) / 2, (tab.y1 + tab.y2) / 2)
            if nearest is not tab:
                problems.append("tab %r covered by %r" % (tab, nearest))
        self.save_screenshot("%s_%s" % (size, view))
        self.assertEqual(problems, [], "%s, %s:\n%s" % (size, view, "\n".join(problems)))
        return frame

    def check_tabs(self, size):
        for tab in TABS[1:] + TABS[:1]:
            self.open_tab(tab)
            self.check_layout(tab.replace(" ", "_"), size)
            if tab == "Keystone 2":
                for page in ("Bitmap", "IO", "Keystone"):
                    self.click_text(page)
                    if page == "IO":
                        self.showing(lambda f: f.find(type=MAP), "the IO programming map")
                    else:
                        self.showing(lambda f: not f.find(type=MAP), "the %s page without the map" % page)
                    self.check_layout("keystone_" + page, size)

    def choose(self, list_label, row_text, **wanted):
        """Opens a list by its label (the text it shows), turns the wheel until the row with the
        text shows, and clicks it."""
        self.click_text(list_label, **wanted)
        self.showing(lambda f: [b for b in f.boxes if b.depth < 0.5], "the list of %r opening" % list_label)

        def shown_rows(frame):
            return [b.text for b in frame.boxes if b.depth < 0.5 and b.type == BUTTON]

        def wheel(button):
            """One notch (4 up, 5 down); whether the rows moved."""
            before = shown_rows(self.frame())
            xdotool("click", button)
            return wait_for(lambda: shown_rows(self.frame()) != before, 3, 0.1)
        # Up to the top, then down to the row.
        while row_text not in shown_rows(self.frame()) and wheel("4"):
            pass
        while row_text not in shown_rows(self.frame()) and wheel("5"):
            pass
        frame = self.frame()
        rows = [b for b in frame.boxes if b.depth < 0.5 and b.area() > 0]
        self.assertTrue([b for b in rows if b.text == row_text], "no row %r in %r" % (row_text, rows))
        for row in rows:
            self.assertTrue(-1 <= row.y1 and row.y2 <= frame.height + 1 and -1 <= row.x1 and row.x2 <= frame.width + 1,
                            "the open list leaves the window: %r" % row)
        self.click([b for b in rows if b.text == row_text][0], frame)
        self.showing(lambda f: not [b for b in f.boxes if b.depth < 0.5], "the list closing")

    def test_every_panel_shows_whole_at_both_sizes_and_is_worked_by_pointer(self):
        outputs = wait_for(lambda: windows_named(OUTPUT_TITLE, visible_only=True), 60)
        self.assertTrue(outputs, "no output window")
        self.output = outputs[0]
        self.assertTrue(wait_for(lambda: geometry(self.output)[:2] == OUTPUT_PLACE, 30), geometry(self.output))
        load = osc_string("/qel/fixture/1") + osc_string(",ss") + osc_string("load") + osc_string(self.movie)
        self.open_tab("Live Editor")
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sender:
            # The receiver starts with the program: sent again until the clip's card shows.
            def loaded():
                sender.sendto(load, ("127.0.0.1", self.port))
                return wait_for(lambda: self.frame() and self.frame().find(type=CLIP), 2, 0.2)
            self.assertTrue(wait_for(loaded, 60, 0), self.scene.text()[-3000:])
        self.assertTrue(wait_for(lambda: self.symmetry_error() > 20, 60), "the movie is not in the output window")

        # The preload place's four trigger buttons name themselves in a tooltip.
        self.open_tab("Preload")
        for name in ("Add", "Once", "Trigger", "Flipflop"):
            button = self.showing(lambda f: f.find(label=name), "the %s button" % name).find(label=name)[0]
            frame = self.frame()
            x, y = frame.screen((button.x1 + button.x2) / 2, (button.y1 + button.y2) / 2)
            del self.tooltips[:]
            xdotool("mousemove", "--sync", str(x - 2), str(y))
            xdotool("mousemove", "--sync", str(x), str(y))
            self.assertTrue(wait_for(lambda: self.frame() and name in self.tooltips, 20), "no tooltip on %s" % name)

        self.check_tabs("default")

        # A final effect from the renderer's list: the output shows it.
        self.click_named("Final Effects")
        frame = self.showing(lambda f: f.find(text="0-No-Effect", told="effect"), "the effect list")
        self.check_layout("final_effects", "default")
        # No preview of the playing output over the open section: while the output window's picture
        # moves on, the list stays as it is.
        listed = frame.find(type=LIST, label="effect")[0]
        left, top = frame.screen(listed.x1, listed.y2)
        section = (left, top, int(listed.x2 - listed.x1), int(listed.y2 - listed.y1))
        before, picture = screen_rgb(*section), self.output_pixels()[0]
        self.assertTrue(wait_for(lambda: self.output_pixels()[0] != picture, 20), "the output stands still")
        self.assertEqual(screen_rgb(*section), before, "the output preview shows over the effect section")
        self.choose("0-No-Effect", "mirror", told="effect")
        self.assertTrue(wait_for(lambda: self.symmetry_error() < 6, 20), "the final effect does not show")
        self.choose("mirror", "0-No-Effect", told="effect")
        self.assertTrue(wait_for(lambda: self.symmetry_error() > 20, 20), "the final effect stays")
        self.click_named("Final Effects")

        # A clip's effect from its card's settings panel.
        self.open_tab("Live Editor")
        panel_choice = self.showing(lambda f: f.find(type=CHOICE, told="Clip: '+' creates a Layer"), "the card")
        self.click(panel_choice.find(type=CHOICE, told="Clip: '+' creates a Layer")[0])
        self.click_text("Effects")
        frame = self.showing(lambda f: len(f.find(text="0-No-Effect", type=BUTTON)) == 4, "the effect slots")
        self.check_layout("clip_effects", "default")
        first = max(frame.find(text="0-No-Effect", type=BUTTON), key=lambda b: b.y1)
        self.click(first, frame)
        frame = self.showing(lambda f: [b for b in f.find(text="mirror") if b.depth < 0.5], "the effect rows")
        self.click([b for b in frame.find(text="mirror") if b.depth < 0.5][0], frame)
        self.assertTrue(wait_for(lambda: self.symmetry_error() < 6, 20), "the clip's effect does not show")

        # A blend mode chosen by its label: multiplied with the black below, the layer is black.
        self.choose("Normal", "Multiply", told="Mode")
        self.assertTrue(wait_for(lambda: self.output_brightness() < 8, 20), "the blend mode does not show")
        self.choose("Multiply", "Normal", told="Mode")
        self.assertTrue(wait_for(lambda: self.output_brightness() > 30, 20), "the blend mode stays")

        # Maximised.
        xdotool("windowmove", "--sync", self.main, "0", "0")
        xdotool("windowsize", "--sync", self.main, "1910", "1040")
        self.showing(lambda f: f.width == 1910, "the maximised window", 60)
        self.check_tabs("maximised")
        self.click_named("Final Effects")
        self.showing(lambda f: f.find(text="0-No-Effect", told="effect"), "the effect list")
        self.check_layout("final_effects", "maximised")
        self.open_tab("Live Editor")
        self.check_layout("clip_effects", "maximised")
        # The blend-mode list opens inside the window (choose checks its rows).
        self.choose("Normal", "Normal", told="Mode")
        self.assertIsNone(self.scene.process.poll(), self.scene.text()[-3000:])


if __name__ == "__main__":
    unittest.main()
