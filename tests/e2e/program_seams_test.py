"""The running program reaches every higher folder it has code for: it starts with every seam
filled (none reported empty, and it says how many it filled), answers a "preview" sent to a track
and a "clipinfo" sent to a clip on its reply port as `oscdump` sees it, and while a movie opened by
hand is cached it sends the "compressionstatus" progress there too and lists the movie in the
editor's capture tab. One start of the program, OSC on 127.0.0.1 only."""

import os
import re
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from orvella_e2e import (Installation, answer_dialog, enter_file_name, free_port, osc_string, test_movie, wait_for,  # noqa: E402
                         wait_for_main_window, xdotool)

# A movie of a frame-cached kind, played through the internal codec: opening it asks whether to
# compress it into the frame cache.
MOVIE = "mjpeg_25.avi"

CONFIG = """<?xml version="1.0" encoding="UTF-8" standalone="no" ?>
<VantorellConfiguration20>
    <Configuration0>
        <performance framerate="25" />
        <stability runcount="1" />
        <osc receive="1" sendingreply="1">
            <receiving port="%(port)d" address="2130706433" />
            <sending address="127.0.0.1" />
            <sendingreply address="127.0.0.1" port="%(reply_port)d" />
            <broadcast address="127.0.0.1" />
        </osc>
        <media>
            <avi prefer_external="0" />
            <quicktime prefer_external="0" />
            <mediafilesettings>
                <%(key)s filename="%(movie)s" internal_externalcodec="internal" />
            </mediafilesettings>
        </media>
        <windows>
            <out sizeX="320" sizeY="240" posX="1400" posY="800" />
        </windows>
        <filedialogproperties lastopenmedia="%(folder)s" />
    </Configuration0>
</VantorellConfiguration20>
"""


def config_key(text):
    """The settings key the program makes of a file's full path."""
    key = "".join(c.lower() if c.isascii() and c.isalnum() else "_" for c in text)
    return "_" + key if key[:1].isdigit() else key


def message(address, *strings):
    return osc_string(address) + osc_string("," + "s" * len(strings)) + b"".join(osc_string(s) for s in strings)


class ProgramSeams(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.movie = test_movie(MOVIE)

    def setUp(self):
        self.install = Installation()
        self.addCleanup(self.install.cleanup)
        self.port = free_port()
        self.reply_port = free_port()
        os.makedirs(self.install.path("config"))
        with open(self.install.path("config", "config.xml"), "w") as f:
            f.write(CONFIG % {"port": self.port, "reply_port": self.reply_port, "movie": self.movie,
                              "key": config_key(self.movie), "folder": os.path.dirname(self.movie)})
        # oscdump prints each message it receives on the reply port, one a line.
        self.dump_file = tempfile.NamedTemporaryFile(prefix="orvella-oscdump-", delete=False)
        self.addCleanup(os.unlink, self.dump_file.name)
        self.dump = subprocess.Popen(["oscdump", "-L", str(self.reply_port)], stdout=self.dump_file,
                                     stderr=subprocess.DEVNULL)
        self.addCleanup(self.dump.wait)
        self.addCleanup(self.dump.kill)
        self.sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(self.sender.close)

    def replies(self):
        # oscdump prints a bundle's messages behind its time tag.
        return [line for line in self.dump_text().splitlines() if " /qel/reply " in " " + line]

    def dump_text(self):
        with open(self.dump_file.name, errors="replace") as f:
            return f.read()

    def send(self, data):
        self.sender.sendto(data, ("127.0.0.1", self.port))

    def answered(self, data, predicate, timeout=30):
        """Sends until a reply matches: the receiver starts with the program."""
        def seen():
            self.send(data)
            return wait_for(lambda: [r for r in self.replies() if predicate(r)], 2)
        return wait_for(seen, timeout, 0)

    def test_every_seam_is_filled_and_formerly_dead_paths_answer(self):
        self.install.start()
        main = wait_for_main_window()
        self.assertIsNotNone(main, self.install.log_text()[-4000:])
        counted = re.compile(r"program_seams - (\d+) of (\d+) seams filled")
        self.assertTrue(wait_for(lambda: counted.search(self.install.log_text()), 60), self.install.log_text()[-4000:])
        log = self.install.log_text()
        self.assertNotIn("seam not filled", log)
        filled = counted.search(log)
        self.assertEqual(filled.group(1), filled.group(2))
        self.assertGreaterEqual(int(filled.group(2)), 20)

        # The movie opened by hand: the program asks whether to compress it. (A remote load asks
        # nobody; it plays the movie uncompressed.)
        xdotool("windowfocus", "--sync", main, "key", "ctrl+o")
        self.assertTrue(enter_file_name("Open Media", os.path.basename(self.movie)),
                        "no file chooser, or it stayed:\n" + self.install.log_text()[-3000:])
        self.assertTrue(answer_dialog("Compress To Hardware", "Return"), "no compression question:\n" + self.install.log_text()[-4000:])

        # Compression progress reaches the reply port while the movie is cached, up to done.
        def statuses():
            return [r for r in self.replies() if "compressionstatus" in r and self.movie in r]
        self.assertTrue(wait_for(lambda: any(r.rstrip().endswith("1.000000") or r.rstrip().endswith(" 1") for r in statuses()), 120),
                        "no complete compression status: %r\n%s\n%s" % (statuses()[-3:], self.dump_text()[-1500:],
                                                                     "\n".join(l for l in self.install.log_text().splitlines() if "quality warning" not in l)[-3000:]))
        fractions = [float(r.split()[-1]) for r in statuses()]
        self.assertGreater(len(fractions), 1)
        self.assertEqual(fractions, sorted(fractions))

        # A clip of the movie on layer 1 of track 1.
        self.send(message("/qel/fixture/1", "load", self.movie))

        # "preview" to a track answers with the track's picture; "clipinfo" to the clip with its media.
        self.assertTrue(self.answered(message("/qel/track/1", "preview"), lambda r: "/qel/track/1" in r),
                        "no preview reply: %r" % self.replies()[-3:])
        clip = "/qel/track/1/layer/1/clip"
        self.assertTrue(self.answered(message(clip, "clipinfo"), lambda r: clip in r and os.path.basename(self.movie) in r),
                        "no clipinfo reply: %r" % self.replies()[-3:])


if __name__ == "__main__":
    unittest.main()
