"""Nothing that comes from outside stops the show, in one run of the real program. The output
window plays the bar-code movie, read back from the screen every frame or so. Then, over UDP on
127.0.0.1: a TUIO cursor of a session never announced, a master command from a sender not on the
allow-list, a remote load of a file that is not there, a keystone file loaded by master command
whose element names a missing 3DS file, and a remote load of c0.png beside c1.png and c2.png.
After each the frames go on, the report is in the log, and no window waits for a person; the main
window shows a mark for them until the log window is opened. A flood of 150,000 TUIO bundles
holds the frames for no more than a moment. "Check for update" against a server that drips its
answer leaves the frames going on until the answer comes. "Update Shaders" from a server that
drips a pack: Escape stops it and its partial file goes; a second download is under way when
SIGTERM comes, and the program ends with 0 and leaves no partial file."""

import glob
import os
import signal
import socket
import socketserver
import struct
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from keystone_warp_test import Element, write_keystone  # noqa: E402
from orvella_e2e import (OUTPUT_TITLE, Installation, free_port, geometry, osc_string, press, screen_rgb,  # noqa: E402
                         wait_for, wait_for_main_window, windows_named, xdotool)
from output_show_test import load_until_shown, make_show_movie, shown_frame  # noqa: E402

CONFIG = """<?xml version="1.0" encoding="UTF-8" standalone="no" ?>
<VantorellConfiguration20>
    <Configuration0>
        <performance framerate="25" />
        <stability runcount="1" />
        <osc receive="1">
            <receiving port="%(osc)d" address="2130706433" />
            <sending address="127.0.0.1" />
            <sendingreply address="127.0.0.1" />
            <broadcast address="127.0.0.1" />
            <master>
                <allowed_senders string_array_count="1" item_0="127.0.0.2" />
                <show_folders string_array_count="1" item_0="%(shows)s" />
            </master>
        </osc>
        <update server="127.0.0.1" port="%(update)d" webaddress="http://127.0.0.1/get" />
        <shaders packserver="127.0.0.1:%(packs)d" />
        <windows>
            <main sizeX="1100" sizeY="700" posX="0" posY="0" />
            <out sizeX="320" sizeY="240" posX="1400" posY="800" />
        </windows>
    </Configuration0>
</VantorellConfiguration20>
"""

# Windows that wait for a person.
WAITING = "Orvella Error|Please locate|Image Sequence|Compress To Hardware|Vantorell: "
AMBER = (242, 153, 13)


def message(address, *strings):
    return osc_string(address) + osc_string("," + "s" * len(strings)) + b"".join(osc_string(s) for s in strings)


def bundle(*messages):
    return (osc_string("#bundle") + struct.pack(">Q", 1) +
            b"".join(struct.pack(">i", len(m)) + m for m in messages))


def longest_stand(samples):
    """The longest time in (time, frame number) samples between two changes of a readable number."""
    changes = [t for (t, n), (_, m) in zip(samples, samples[1:]) if n != m and n >= 0 and m >= 0]
    marks = [samples[0][0]] + changes + [samples[-1][0]]
    return max(b - a for a, b in zip(marks, marks[1:]))


def tuio_set(session, x, y):
    return (osc_string("/tuio/2Dcur") + osc_string(",sifffff") + osc_string("set") +
            struct.pack(">ifffff", session, x, y, 0.0, 0.0, 0.0))


def tuio_frame(n):
    """A TUIO bundle as a touch table with ten fingers on it sends it: the live sessions, each
    cursor, the frame number."""
    sessions = range(1, 11)
    return bundle(osc_string("/tuio/2Dcur") + osc_string(",s" + "i" * len(sessions)) + osc_string("alive") +
                  b"".join(struct.pack(">i", s) for s in sessions),
                  *[tuio_set(s, ((n + s) % 100) / 100.0, s / 10.0) for s in sessions],
                  osc_string("/tuio/2Dcur") + osc_string(",si") + osc_string("fseq") + struct.pack(">i", n))


class Dripping(socketserver.ThreadingTCPServer):
    """An HTTP server on 127.0.0.1 that answers every request with the head, then drips its body a
    piece at a time until told to stop, and then closes the connection."""
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, head, piece, pause, listing=None):
        self.head, self.piece, self.pause, self.listing = head, piece, pause, listing
        self.stopped = threading.Event()
        self.requests = []
        super().__init__(("127.0.0.1", 0), DripHandler)
        threading.Thread(target=self.serve_forever, daemon=True).start()

    @property
    def port(self):
        return self.server_address[1]

    def close(self):
        self.stopped.set()
        self.shutdown()
        self.server_close()


class DripHandler(socketserver.BaseRequestHandler):
    def handle(self):
        request = self.request.recv(4096).decode(errors="replace")
        path = request.split(" ")[1] if request.startswith("GET ") else ""
        self.server.requests.append(path)
        try:
            if self.server.listing and path.endswith("/fxpack.txt"):
                body = self.server.listing.encode()
                self.request.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n" % len(body) + body)
                return
            self.request.sendall(self.server.head)
            while not self.server.stopped.wait(self.server.pause):
                self.request.sendall(self.server.piece)
        except OSError:
            pass


class OutsideInput(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.movie = make_show_movie()

    def setUp(self):
        self.install = Installation()
        self.addCleanup(self.install.cleanup)
        self.port = free_port()
        self.shows = self.install.path("shows")
        os.makedirs(self.shows)
        os.makedirs(self.install.path("config"))
        self.update_server = Dripping(b"HTTP/1.0 200 OK\r\nX-Slow: ", b"a", 0.5)
        self.addCleanup(self.update_server.close)
        self.pack_server = Dripping(b"HTTP/1.0 200 OK\r\n\r\n", b"p" * 1000, 0.1, listing="slow.fxpack\n")
        self.addCleanup(self.pack_server.close)
        with open(self.install.path("config", "config.xml"), "w") as f:
            f.write(CONFIG % {"osc": self.port, "shows": self.shows, "update": self.update_server.port,
                              "packs": self.pack_server.port})
        self.sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(self.sender.close)
        # The one sender the master commands take.
        self.allowed = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(self.allowed.close)
        self.allowed.bind(("127.0.0.2", 0))

    def log(self):
        return "\n".join(line for line in self.install.log_text().splitlines() if "quality warning" not in line)

    def frames_go_on(self, what, seconds=1.5):
        """The output's bar code counts on over the seconds, read every frame or so; keeps the
        longest time it stood, as this machine's load lets it."""
        seen = []
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            seen.append((time.monotonic(), shown_frame(*self.area)))
            time.sleep(0.02)
        read = [n for _, n in seen if n >= 0]
        self.assertGreater(len(set(read)), 5, "%s: the frames stood: %r\n%s" % (what, seen, self.log()[-3000:]))
        self.quiet_stand = max(getattr(self, "quiet_stand", 0.0), longest_stand(seen))

    def outside_case(self, what, send, report):
        send()
        self.assertTrue(wait_for(lambda: report in self.install.log_text(), 30),
                        "%s: no report %r\n%s" % (what, report, self.log()[-3000:]))
        self.frames_go_on(what)
        self.assertFalse(windows_named(WAITING, visible_only=True), "%s: a window waits" % what)

    def mark_shown(self):
        """Whether the amber mark lies along the top of the main window's canvas."""
        left, top, width, _ = geometry(self.main)
        raw = screen_rgb(left + 200, top, 1, 120)
        pixels = [tuple(raw[i:i + 3]) for i in range(0, len(raw), 3)]
        return any(all(abs(p[c] - AMBER[c]) < 40 for c in range(3)) for p in pixels)

    def test_what_comes_from_outside_never_stops_the_show(self):
        process = self.install.start()
        self.main = wait_for_main_window()
        self.assertIsNotNone(self.main, self.log()[-3000:])
        outputs = wait_for(lambda: windows_named(OUTPUT_TITLE, visible_only=True), 60)
        self.assertTrue(outputs, "no output window")
        # The window shows first at the toolkit's size and takes the configured one just after.
        self.assertTrue(wait_for(lambda: geometry(outputs[0]) == (1400, 800, 320, 240), 30), geometry(outputs[0]))
        self.area = geometry(outputs[0])
        self.assertTrue(load_until_shown(self.port, self.movie, lambda: shown_frame(*self.area) >= 0),
                        "no bar code in the output window:\n" + self.log()[-3000:])
        self.frames_go_on("the show")
        self.assertFalse(self.mark_shown(), "a mark before any report")

        def osc(data, sender=None):
            (sender or self.sender).sendto(data, ("127.0.0.1", self.port))

        # A cursor of a session never announced.
        self.outside_case("TUIO", lambda: osc(bundle(tuio_set(77, 0.5, 0.5))),
                          "TUIO IO: Session ID (temporary object ID) unknown (from OSC)")
        # A master command from a sender not on the list.
        show = os.path.join(self.shows, "show.qelshowfile")
        with open(show, "w") as f:
            f.write("<qel_showfile/>")
        self.outside_case("refused master command", lambda: osc(message("/qel/master/load_showfile", show)),
                          "OSC master command refused: 127.0.0.1 is not an allowed sender (from OSC)")
        # A remote load of a file that is not there (layer 1 of the second track, which is faded out).
        gone = self.install.path("gone.mp4")
        self.outside_case("missing file", lambda: osc(message("/qel/fixture/5", "load", gone)),
                          ": %s (from OSC)" % gone)
        # A keystone file whose element names a missing 3DS file, by an allowed master command.
        keystone = os.path.join(self.shows, "mesh.qelkeystone2")
        write_keystone(keystone, [Element(2)])
        with open(keystone) as f:
            text = f.read().replace('element_name="Element"', 'element_name="Element" mesh_file="/nonexistent/x.3ds"')
        with open(keystone, "w") as f:
            f.write(text)
        self.outside_case("missing 3DS file", lambda: osc(message("/qel/master/load_keystonefile", keystone), self.allowed),
                          "the 3DS file /nonexistent/x.3ds is not there; the element goes without its mesh")
        # A picture whose name ends in a digit, beside others of its kind: no sequence, no question.
        pictures = self.install.path("pictures")
        os.makedirs(pictures)
        for name in ("c0.png", "c1.png", "c2.png"):
            subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=red:s=64x48", "-frames:v", "1",
                            os.path.join(pictures, name)], check=True, timeout=60)
        self.outside_case("c0.png", lambda: osc(message("/qel/fixture/5", "load", os.path.join(pictures, "c0.png"))),
                          'the message box "Image Sequence detected" was not shown for what came from OSC; answered: No')
        self.assertNotIn("Error: not opening %s" % os.path.join(pictures, "c0.png"), self.install.log_text())

        # The reports are marked in the main window until the log window is opened.
        self.assertTrue(wait_for(self.mark_shown, 10), "no mark for the reports from outside")
        press(self.main, "shift+ctrl+l")
        self.assertTrue(wait_for(lambda: not self.mark_shown(), 10), "the mark stayed")
        logs = wait_for(lambda: windows_named("QEL Log Window", visible_only=True), 10)
        if logs:
            xdotool("windowunmap", logs[-1])

        # A flood of 150,000 TUIO bundles: the frames stand for a moment at most.
        frames = [tuio_frame(n) for n in range(100)]
        flood_done = threading.Event()

        def flood():
            with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
                for n in range(150000):
                    s.sendto(frames[n % 100], ("127.0.0.1", self.port))
            flood_done.set()
        threading.Thread(target=flood, daemon=True).start()
        samples = []
        began = time.monotonic()
        while not flood_done.is_set() or time.monotonic() < began + 3.0:
            samples.append((time.monotonic(), shown_frame(*self.area)))
            time.sleep(0.01)
        sent_for = time.monotonic() - began
        stand = longest_stand(samples)
        print("flood: sent in %.1f s, %d reads, longest stand %.2f s (%.2f s without the flood)" %
              (sent_for, len(samples), stand, self.quiet_stand), file=sys.stderr)
        # A few frames, or what this machine's load makes of them without a flood.
        self.assertLess(stand, max(1.0, 2 * self.quiet_stand), "the frames stood during the flood:\n" + self.log()[-3000:])
        self.frames_go_on("after the flood")

        # Check for update (the settings menu's entry two from the end) against a server that
        # drips: the frames go on while it waits; the answer comes when the server gives up.
        xdotool("windowfocus", "--sync", self.main, "key", "alt+f", *(["Right"] * 6 + ["Down"] * 9 + ["Return"]))
        self.assertTrue(wait_for(lambda: self.update_server.requests, 30), "the version server was not asked")
        self.frames_go_on("update check", 3.0)
        self.assertFalse(windows_named(WAITING, visible_only=True))
        self.update_server.stopped.set()
        box = wait_for(lambda: windows_named("Vantorell: ", visible_only=True), 30)
        self.assertTrue(box, "no answer of the update check:\n" + self.log()[-3000:])
        self.assertIn("update check - no update information from 127.0.0.1:%d" % self.update_server.port,
                      self.install.log_text())
        press(box[-1], "Return")
        self.assertTrue(wait_for(lambda: not windows_named("Vantorell: ", visible_only=True), 30))

        # Update Shaders from a server that drips the pack: Escape stops it and the partial file goes.
        effects = self.install.path("effects")
        partial = lambda: glob.glob(os.path.join(effects, "_download_*"))  # noqa: E731
        press(self.main, "ctrl+3")
        shaders = wait_for(lambda: windows_named("Shader Management", visible_only=True), 30)
        self.assertTrue(shaders, "no Shader Management:\n" + self.log()[-3000:])
        for attempt in ("Escape", "SIGTERM"):
            xdotool("mousemove", "--window", shaders[-1], "294", "433")
            xdotool("click", "1")
            self.assertTrue(wait_for(partial, 30), "%s: no download under way:\n%s" % (attempt, self.log()[-3000:]))
            window = wait_for(lambda: windows_named("Updating shaders", visible_only=True), 30)
            self.assertTrue(window, attempt)
            self.frames_go_on("shader download", 1.0)
            if attempt == "Escape":
                press(window[-1], "Escape")
                self.assertTrue(wait_for(lambda: not windows_named("Updating shaders", visible_only=True), 30),
                                "Escape left the download running")
                self.assertTrue(wait_for(lambda: not partial(), 10), "partial file left: %r" % partial())
                self.assertTrue(wait_for(lambda: "download - stopped: 0 packs written" in self.install.log_text(), 10))
        process.send_signal(signal.SIGTERM)
        code = process.wait(timeout=120)
        self.assertEqual(code, 0, self.log()[-4000:])
        self.assertEqual(partial(), [])
        self.assertNotIn("slow.fxpack", os.listdir(effects))


if __name__ == "__main__":
    unittest.main()
