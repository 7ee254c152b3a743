"""The load progress windows on the real program show what is loading while the load waits. A show
file on the command line names a preload file whose clip's movie is a named pipe, and a keystone
file whose element's 3DS scene is another, so each load waits on its pipe (as on a slow disk) until
this test lets it go:
 1. while the keystone element's scene waits (holding the program), the show file's "Progress"
    window shows its headline, gauge and step;
 2. that pipe closed without a byte (the element is left without its scene), the preload bank
    fills in the background, and while the clip's movie waits the "Load Progress" window shows the
    movie's name and "( Loading .. )";
 3. that pipe closed too (the clip is left without its movie; an error box, if one comes, is
    answered), the preload window goes.
Both are read back from the X screen: a window left blank shows no text on its background."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from orvella_e2e import Installation, geometry, press, screen_rgb, wait_for, window_name, windows_named  # noqa: E402

PRELOAD = """<vantorell_preload_file version="1918">
    <clipdescription place="0" track_placement_index="1" layer_placement_index="1"><Clip movie="%s" /></clipdescription>
</vantorell_preload_file>
"""
KEYSTONE = ('<VantorellKeystone2File Version="1918"><Keystone2Element iprecision="4" inumpivots="2" type="0" '
            'fopacity="0.2" element_name="Element" mesh_file="%s"><Pivot scale="1" transX="0.5" transY="0.5" '
            'transZ="0" /></Keystone2Element></VantorellKeystone2File>')


def window_titled(title):
    """The shown window whose title is exactly title, or None."""
    found = [w for w in windows_named("^%s$" % title, visible_only=True) if window_name(w) == title]
    return found[0] if found else None


def drawn_with_text(window):
    """Whether the window shows a light background with dark text on it (not a blank area)."""
    left, top, width, height = geometry(window)
    raw = screen_rgb(left, top, width, height)
    pixels = len(raw) // 3
    light = dark = 0
    for i in range(0, pixels * 3, 3):
        r, g, b = raw[i], raw[i + 1], raw[i + 2]
        light += r >= 200 and g >= 200 and b >= 200
        dark += r < 110 and g < 110 and b < 110
    return pixels > 0 and light > pixels * 0.6 and dark > 20


def reader_waits(pipe):
    """Opens and closes the pipe's writing end at once when a reader waits on it."""
    try:
        os.close(os.open(pipe, os.O_WRONLY | os.O_NONBLOCK))
        return True
    except OSError:
        return False


class LoadProgress(unittest.TestCase):
    def test_both_windows_show_what_is_loading_while_the_load_waits(self):
        install = Installation()
        self.addCleanup(install.cleanup)
        movie, scene = install.path("clip.mov"), install.path("room.3ds")
        os.mkfifo(movie)
        os.mkfifo(scene)
        members = {"preloadfile": ("bank.qelpreload", PRELOAD % movie),
                   "keystonefile": ("warp.qelkeystone2", KEYSTONE % scene)}
        for name, text in members.values():
            with open(install.path(name), "w") as f:
                f.write(text)
        show = install.path("waiting.qelshowfile")
        with open(show, "w") as f:
            f.write('<qel_showfile qel_showfile="1918"><showfilemembers %s /></qel_showfile>'
                    % " ".join('%s="%s"' % (key, install.path(name)) for key, (name, _) in members.items()))
        install.start(show)

        def answered_then_titled(title):
            # The element left without its scene is reported in an error box, which holds the frames.
            for box in windows_named("Orvella Error", visible_only=True):
                press(box, "Return")
            return window_titled(title)

        def shows_text(title):
            window = wait_for(lambda: answered_then_titled(title), 120)
            self.assertIsNotNone(window, "no %s window:\n%s" % (title, install.log_text()[-3000:]))
            self.assertTrue(wait_for(lambda: drawn_with_text(window), 30), "the %s window stays blank" % title)

        shows_text("Progress")
        # Let the element go: its scene ends before it began.
        self.assertTrue(wait_for(lambda: reader_waits(scene), 30), "the element does not read its scene")
        shows_text("Load Progress")
        # Let the clip go: its movie ends before it began.
        self.assertTrue(wait_for(lambda: reader_waits(movie), 30), "the clip does not read its movie")

        self.assertTrue(wait_for(lambda: answered_then_titled("Load Progress") is None, 120),
                        install.log_text()[-3000:])

if __name__ == "__main__":
    unittest.main()
