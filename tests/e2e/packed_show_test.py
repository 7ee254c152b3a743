"""A whole show in one packed file, on the real program: a show file names a set (one patch playing a
red movie), a preload bank (a blue movie in place 1) and a playlist; the operator recalls the patch
and triggers the preload (OSC to 127.0.0.1), then saves the show with "Save as.." as one ".qel"
file, which Python's zipfile finds whole, with every document and both movies. The file moves to
another installation, the original movies are removed, and the program started there with the
packed file shows the same output for the same patch and preload (pixels read back from the output
window of both runs), playing the movies from its private unpacking folder."""

import os
import shutil
import socket
import subprocess
import sys
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(__file__))
from orvella_e2e import (Installation, enter_in_dialog, free_port, osc_message, output_window, port_taken,  # noqa: E402
                         press, screen_pixel, wait_for, wait_for_main_window, windows_named)

CONFIG = """<?xml version="1.0" encoding="UTF-8" standalone="no" ?>
<VantorellConfiguration20>
    <Configuration0>
        <performance framerate="25" />
        <!-- Cue 1 over OSC is recalled without the DMX patch delay. -->
        <io><dmx patchloadingdelay="0" /></io>
        <osc receive="1">
            <receiving port="%d" address="2130706433" />
            <sending address="127.0.0.1" />
            <sendingreply address="127.0.0.1" />
            <broadcast address="127.0.0.1" />
        </osc>
        <windows>
            <misc track_count="1" track_default_fadein="0" layer_default_fadein="0" />
            <out sizeX="320" sizeY="240" posX="1400" posY="800" />
        </windows>
    </Configuration0>
</VantorellConfiguration20>
"""

SET = """<VantorellSet_V2_0>
    <Environment><Tracks /></Environment>
    <VantorellPatch_V2_0 fade_in_mode="" fade_in_time="0" keep_running="0" title="Red">
        <Track>
            <Clip movie="%s"><InnerWidget id="9001" /></Clip>
            <Layer clipid="9001" positioninstack="0"><InnerWidget id="9002" /></Layer>
        </Track>
    </VantorellPatch_V2_0>
</VantorellSet_V2_0>
"""
PRELOAD = """<vantorell_preload_file version="1918">
    <clipdescription place="0" track_placement_index="1" layer_placement_index="1"><Clip movie="%s" /></clipdescription>
</vantorell_preload_file>
"""
PLAYLIST = ("<vantorell_playlist_file VantorellPlaylistVersion2=\"1918\"><VantorellPlaylistContainerVersion2>"
            "<PlaylistContainerCol><PlaylistItem Type=\"1\" PreloadIndex=\"0\" PreloadTriggerTextOrMedia=\"media\" "
            "FadeInTime=\"0\" FadeOutTime=\"0\" ClearOnEnd=\"1\" ClipPlayMode=\"oneshot\" ClipTriggerMode=\"manual\" />"
            "</PlaylistContainerCol></VantorellPlaylistContainerVersion2></vantorell_playlist_file>")
SHOW = "<qel_showfile><showfilemembers setfile=\"%s\" preloadfile=\"%s\" playlistfile=\"%s\" /></qel_showfile>"


def make_movie(path, colour):
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=%s:s=160x120:r=25" % colour, "-t", "10",
                    "-pix_fmt", "yuv420p", "-c:v", "libx264", path], check=True, timeout=120)


def near(a, b):
    return all(abs(x - y) <= 24 for x, y in zip(a, b))


class PackedShow(unittest.TestCase):
    def run_show(self, install, show):
        """Starts the program with the show, recalls the patch and triggers the preload; the output's
        centre pixel after each."""
        port = free_port()
        os.makedirs(install.path("config"), exist_ok=True)
        with open(install.path("config", "config.xml"), "w") as f:
            f.write(CONFIG % port)
        index = len(install.processes)
        process = install.start(show)
        self.addCleanup(lambda: process.poll() is None and (process.kill(), process.wait()))
        main = wait_for_main_window()
        self.assertIsNotNone(main, install.log_text(index)[-4000:])
        output, (left, top, width, height) = output_window((1400, 800), (320, 240))
        self.assertTrue(output, "no output window at its place")
        centre = (left + min(width, 320) // 2, top + min(height, 240) // 2)
        sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(sender.close)

        def shown(packet, colour_holds):
            """The output's centre once it holds the colour; a recall takes a while to show (the
            clip opens its movie), so the message is sent once."""
            sender.sendto(packet, ("127.0.0.1", port))
            seen = []

            def holds():
                seen.append(screen_pixel(*centre))
                return colour_holds(seen[-1])
            self.assertTrue(wait_for(holds, 120), "the output shows %r:\n%s" % (seen[-1:], install.log_text(index)[-4000:]))
            return seen[-1]

        self.assertTrue(wait_for(lambda: port_taken(port), 60), "OSC receiving never started")
        patch = shown(osc_message("/qel/set", "i", 1), lambda p: p[0] > 150 and p[2] < 80)
        sender.sendto(osc_message("/qel/preload/1/flipflop", "f", 1.0), ("127.0.0.1", port))
        preload = shown(osc_message("/qel/preload/1/flipflop", "f", 0.0), lambda p: p[2] > 150 and p[0] < 80)
        return process, main, patch, preload

    def test_a_show_saved_as_one_file_plays_the_same_elsewhere(self):
        first = Installation()
        self.addCleanup(first.cleanup)
        media = first.path("media")
        os.makedirs(media)
        red, blue = os.path.join(media, "red.mp4"), os.path.join(media, "blue.mp4")
        make_movie(red, "red")
        make_movie(blue, "blue")
        files = {"set.qls": SET % red, "bank.qelpreload": PRELOAD % blue, "cues.qelplaylist": PLAYLIST}
        for name, text in files.items():
            with open(first.path(name), "w") as f:
                f.write(text)
        show = first.path("show.qelshowfile")
        with open(show, "w") as f:
            f.write(SHOW % (first.path("set.qls"), first.path("bank.qelpreload"), first.path("cues.qelplaylist")))
        process, main, patch, preload = self.run_show(first, show)

        packed = first.path("whole show.qel")
        press(main, "ctrl+shift+s")
        title = "Please Select a Vantorell File"
        self.assertTrue(wait_for(lambda: windows_named(title, visible_only=True), 60), "no save dialog")
        # The name field of the save dialog takes a whole path.
        self.assertTrue(enter_in_dialog(title, packed, lambda: os.path.exists(packed)), "the save dialog stayed")
        self.assertTrue(wait_for(lambda: os.path.exists(packed), 60), first.log_text(0)[-4000:])
        process.kill()
        process.wait()

        with zipfile.ZipFile(packed) as archive:
            self.assertIsNone(archive.testzip())
            names = archive.namelist()
            for name in ("qel_saved.qls", "qel_saved.qelpreload", "qel_saved.qelplaylist", "qel_saved.qelkeystone2",
                         "qel_saved.keyboardmappings", "qel_media.xml"):
                self.assertIn(name, names)
            self.assertIn(b"PreloadIndex", archive.read("qel_saved.qelplaylist"))
            movies = sorted(n for n in names if n.startswith("qel_media_"))
            self.assertEqual(sorted(n.split("_", 3)[3] for n in movies), ["blue.mp4", "red.mp4"])
            with open(red, "rb") as f:
                self.assertIn(f.read(), [archive.read(n) for n in movies])

        # Another installation with only the packed file; the original movies are gone.
        second = Installation()
        self.addCleanup(second.cleanup)
        os.makedirs(second.path("shows"))
        moved = shutil.copy(packed, second.path("shows", "show.qel"))
        shutil.rmtree(media)
        private = second.path("tmp")
        os.makedirs(private)
        second.env["TMPDIR"] = private
        _, _, patch_again, preload_again = self.run_show(second, moved)
        self.assertTrue(near(patch_again, patch), (patch_again, patch))
        self.assertTrue(near(preload_again, preload), (preload_again, preload))
        unpacked = [n for n in os.listdir(private) if n.startswith("orvella-show-")]
        self.assertEqual(len(unpacked), 1, os.listdir(private))
        self.assertEqual(sorted(n for n in os.listdir(os.path.join(private, unpacked[0])) if n.startswith("qel_media_")),
                         movies)


if __name__ == "__main__":
    unittest.main()
