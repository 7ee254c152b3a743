"""Playlists on the real program. A show file names a preload bank of three places (the bar-code
movie from frames 0, 100 and 200) and a playlist file made here: three rows, each triggering the
next place, the first two advancing by themselves after two seconds. One remote Play runs the show:
the output window, recorded with ffmpeg's screen grabber, shows the three parts in order, each
starting within two frames of its time (a machine too busy to keep the frame rate makes the frame
timer report it, as in output_show_test); a cue that loads a missing keystone file opens no dialog.
The remote go-to-cue jumps back to the second row. The playlist wizard (from the Playlist menu)
turns the three places into a column as the conversion says, which the Save command writes; the
file, loaded through the Load command's file dialog and saved again, reads the same. Files are read
with Python's XML reader; remote messages go to 127.0.0.1 only."""

import os
import socket
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from orvella_e2e import (Installation, answer_dialog, choose_from_menu, enter_in_dialog, free_port,  # noqa: E402
                         geometry, osc_float, output_window, port_taken, screen_pixel, wait_for, wait_for_main_window,
                         windows_named)
from output_show_test import CONFIG, make_show_movie, reported_missed, shown_frame  # noqa: E402
import bar_code  # noqa: E402

RATE = 25
# Where each place's part of the movie begins.
PART_FRAMES = (0, 100, 200)
ADVANCE_MS = 2000
# The longest recording; it stops once the third part showed.
RECORD_SECONDS = 60
# The bar code lies in the top rows of the picture: only they are decoded.
CODE_ROWS = 128

PRELOAD = "<vantorell_preload_file version=\"1918\">%s</vantorell_preload_file>"
PLACE = ("<clipdescription place=\"%d\"><Clip movie=\"%s\">"
         "<slider_begin><Slider value=\"%s\" /></slider_begin><slider_pos><Slider value=\"%s\" /></slider_pos>"
         "</Clip></clipdescription>")
TRIGGER = ("<PlaylistItem Type=\"1\" PreloadIndex=\"%d\" PreloadTriggerTextOrMedia=\"media\" FadeInTime=\"0\" "
           "FadeOutTime=\"0\" ClearOnEnd=\"1\" ClipPlayMode=\"oneshot\" ClipTriggerMode=\"manual\" />")
ADVANCE = "<PlaylistItem Type=\"3\" FadeTargetTime=\"%d\" />" % ADVANCE_MS
KEYSTONE = "<PlaylistItem Type=\"6\" KeystoneFilename=\"%s\" />"
PLAYLIST = ("<vantorell_playlist_file VantorellPlaylistVersion2=\"1918\"><VantorellPlaylistContainerVersion2>"
            "<PlaylistContainerCol>%s</PlaylistContainerCol><PlaylistContainerCol>%s</PlaylistContainerCol>"
            "</VantorellPlaylistContainerVersion2></vantorell_playlist_file>")
SHOW = "<qel_showfile><showfilemembers preloadfile=\"%s\" playlistfile=\"%s\" /></qel_showfile>"

# The "Playlist" menu, fourth of the menu bar, and its entries counted from 0.
PLAYLIST_MENU = 3
LOAD, SAVE, WIZARD = 0, 1, 4


def recorded_numbers(path, width):
    """The capture times (seconds) and the bar-code numbers of a recording's frames."""
    times = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v", "-show_entries", "frame=pts_time",
                            "-of", "csv=p=0", path], capture_output=True, text=True, timeout=120, check=True).stdout
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-fps_mode", "passthrough", "-vf",
                          "crop=%d:%d:0:0" % (width, CODE_ROWS), "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                         capture_output=True, timeout=120, check=True).stdout
    size = width * CODE_ROWS * 3
    stamps = [float(t) for t in times.split()]
    frames = [raw[i:i + size] for i in range(0, len(raw) - size + 1, size)]
    return [(t, bar_code.read_bar_code(f, width, CODE_ROWS, width * 3, 3)) for t, f in zip(stamps, frames)]


class PlaylistShow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.movie = make_show_movie()

    def menu(self, entry):
        """Chooses the entry of the Playlist menu."""
        choose_from_menu(self.main, PLAYLIST_MENU, entry)

    def log(self):
        return "\n".join(line for line in self.install.log_text().splitlines() if "quality warning" not in line)[-4000:]

    def test_a_playlist_runs_a_show_on_time_and_the_wizard_builds_one(self):
        install = Installation()
        self.install = install
        self.addCleanup(install.cleanup)
        port = free_port()
        os.makedirs(install.path("config"))
        with open(install.path("config", "config.xml"), "w") as f:
            f.write(CONFIG % port)
        places = "".join(PLACE % (i, self.movie, repr(k / 300), repr(k / 300)) for i, k in enumerate(PART_FRAMES))
        with open(install.path("show.qelpreload"), "w") as f:
            f.write(PRELOAD % places)
        playlist = install.path("show.qelplaylist")
        with open(playlist, "w") as f:
            f.write(PLAYLIST % (TRIGGER % 1 + TRIGGER % 2 + TRIGGER % 3,
                                ADVANCE + ADVANCE + KEYSTONE % install.path("missing.qelkeystone2")))
        with open(install.path("show.qelshowfile"), "w") as f:
            f.write(SHOW % (install.path("show.qelpreload"), playlist))

        process = install.start(install.path("show.qelshowfile"))
        self.main = wait_for_main_window()
        self.assertIsNotNone(self.main, install.log_text()[-4000:])
        output, (left, top, width, height) = output_window((1400, 800), (320, 240))
        self.assertTrue(output, "no output window at its place")
        area = (left, top, min(width, 320), min(height, 240))
        self.assertTrue(wait_for(lambda: port_taken(port), 60), "OSC receiving never started")
        # The program draws its frames: the first place shows its movie's still.
        main_left, main_top = geometry(self.main)[:2]
        self.assertTrue(wait_for(lambda: max(screen_pixel(main_left + 85, main_top + 127)) > 150, 60),
                        "the preload places never showed:\n" + self.log())
        self.assertEqual(shown_frame(*area), -1, "a bar code before the show ran")
        # The output window shows frames once the program has warmed up: place 1 flipped on until
        # it shows, then off again.
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sender:
            def flip():
                for value in (1.0, 0.0):
                    sender.sendto(osc_float("/qel/preload/1/flipflop", value), ("127.0.0.1", port))
            flip()
            self.assertTrue(wait_for(lambda: shown_frame(*area) >= 0, 90), "the output never showed:\n" + self.log())
            flip()
            self.assertTrue(wait_for(lambda: shown_frame(*area) == -1, 60), "the output stayed:\n" + self.log())

        # One Play runs the whole show; the screen grabber records the output meanwhile.
        log_before = len(install.log_text())
        recording = install.path("output.mkv")
        grabber = subprocess.Popen(["ffmpeg", "-v", "error", "-y", "-f", "x11grab", "-framerate", str(RATE),
                                    "-video_size", "%dx%d" % area[2:], "-i", "%s+%d,%d" % (os.environ["DISPLAY"], left, top),
                                    "-t", str(RECORD_SECONDS), "-c:v", "ffv1", "-fps_mode", "passthrough", recording],
                                   stdin=subprocess.PIPE)
        self.addCleanup(lambda: grabber.poll() is None and grabber.kill())
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sender:
            sender.sendto(osc_float("/qel/playlist/play", 0.0), ("127.0.0.1", port))
            # The recording goes on until the third part has played a while.
            wait_for(lambda: shown_frame(*area) >= PART_FRAMES[2] + RATE // 2, RECORD_SECONDS, 0.5)
            grabber.communicate(b"q", timeout=120)
            self.assertEqual(grabber.returncode, 0, "the screen grabber failed")
            recorded = recorded_numbers(recording, area[2])
            parts = [n // 100 for _, n in recorded if n >= 0]
            self.assertEqual(parts, sorted(parts), "parts out of order: %r" % recorded)
            self.assertEqual(sorted(set(parts)), [0, 1, 2], "not every part showed: %r\n%s" % (recorded, self.log()))
            # When each part began and ended on screen. A part ends as the next row runs, whatever
            # the next movie's decoder still needs before its first picture, so the first row's
            # time is measured from the first part's first picture to its end, the second row's
            # from end to end. The recording's frame period is the measure's own resolution.
            showing = [n // 100 if n >= 0 else None for _, n in recorded]
            first_seen = recorded[showing.index(0)][0]
            ended = [recorded[len(showing) - showing[::-1].index(p)][0] for p in (0, 1)]
            gaps = [round((ended[0] - first_seen) * 1000), round((ended[1] - ended[0]) * 1000)]
            # Off time only where the frame timer reported frames it could not keep.
            off_time = any(abs(gap - ADVANCE_MS) > 3 * 1000 // RATE for gap in gaps)
            skipped = reported_missed(install, log_before) if off_time else 0
            print("row gaps %r ms, frames reported missed: %d" % (gaps, skipped), file=sys.stderr)
            if off_time:
                self.assertGreater(skipped, 0, "a row ran off its time: gaps %r ms\n%r" % (gaps, recorded))
            # The cue that loads a missing keystone file asked nothing.
            self.assertFalse(windows_named("Orvella Error") or windows_named("Please Select"), self.log())

            # The remote go-to-cue: position 1 runs the second row again.
            sender.sendto(osc_float("/qel/playlist/gotocue", 1.0), ("127.0.0.1", port))
            self.assertTrue(wait_for(lambda: 100 <= shown_frame(*area) < 150, 30),
                            "the second part did not come back: %d\n%s" % (shown_frame(*area), self.log()))

        # The wizard turns the three places into column 1 of a rebuilt grid; Save writes it.
        before = os.stat(playlist).st_mtime_ns
        self.menu(WIZARD)
        self.assertTrue(answer_dialog("Playlist Creation Wizard", timeout=30), "no wizard, or it stayed")
        self.menu(SAVE)
        self.assertTrue(wait_for(lambda: os.stat(playlist).st_mtime_ns != before, 30), "not saved")
        root = ET.parse(playlist).getroot()
        grids = root.findall("VantorellPlaylistContainerVersion2")
        self.assertEqual(len(grids), 1)
        columns = grids[0].findall("PlaylistContainerCol")
        self.assertEqual([len(c) for c in columns], [20, 20, 20])
        self.assertEqual(len(grids[0].findall("PlaylistContainerRowComment")), 20)
        filled = [(c.get("Type"), c.get("PreloadIndex"), c.get("PreloadTriggerTextOrMedia"), c.get("ClearOnEnd"),
                   c.get("FadeInTime"), c.get("FadeOutTime"), c.get("ClipPlayMode"), c.get("ClipTriggerMode"))
                  for c in columns[0][:3]]
        self.assertEqual(filled, [("1", str(n), "media", "1", "1000", "1000", "oneshot", "manual") for n in (1, 2, 3)])
        self.assertEqual({c.get("Type") for c in list(columns[0][3:]) + list(columns[1]) + list(columns[2])}, {"0"})

        # Loaded through the Load command's dialog and saved again: the same playlist.
        first_save = ET.tostring(root)
        before = os.stat(playlist).st_mtime_ns
        self.menu(LOAD)
        files = wait_for(lambda: windows_named("Please Select a Playlist", visible_only=True), 30)
        self.assertTrue(files, "no file dialog")
        self.assertTrue(enter_in_dialog("Please Select a Playlist", playlist, select="ctrl+l"), "the dialog stayed")
        self.menu(SAVE)
        self.assertTrue(wait_for(lambda: os.stat(playlist).st_mtime_ns != before, 30), "not saved again")
        self.assertEqual(ET.tostring(ET.parse(playlist).getroot()), first_save)
        self.assertIsNone(process.poll(), self.log())


if __name__ == "__main__":
    unittest.main()
