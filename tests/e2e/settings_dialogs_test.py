"""The stability, file cache, codec and shader dialogs on the running program, driven from the
keyboard in one run: the frame rate set on the stability page changes the frames drawn per second
(the program's own count in its livesign); the folder typed into the cache dialog is where the next
cached movie's chunks appear; a movie opened by hand asks which codec plays it and the answer is
kept; and a pack fetched from a local pack server with "Update Shaders From" is offered as the
final effect and renders, while the server's hostile entries are refused and leave nothing."""

import http.server
import os
import socket
import struct
import sys
import threading
import time
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(__file__))
from orvella_e2e import (OUTPUT_TITLE, answer_dialog, Installation, free_port, geometry, osc_string, press, test_movie,  # noqa: E402
                         wait_for, wait_for_main_window, windows_named, xdotool)
from orvella_e2e import screen_pixel  # noqa: E402

MOVIE = "h264_25.mp4"

CONFIG = """<?xml version="1.0" encoding="UTF-8" standalone="no" ?>
<VantorellConfiguration20>
    <Configuration0>
        <performance framerate="10" />
        <stability runcount="1" />
        <osc receive="1" sendingreply="1">
            <receiving port="%(osc)d" />
            <sending address="127.0.0.1" />
            <sendingreply address="127.0.0.1" port="%(reply)d" />
            <broadcast address="127.0.0.1" />
        </osc>
        <media>
            <avi prefer_external="0" />
            <quicktime prefer_external="0" />
        </media>
        <filecache usecache="2" abspath="%(cache)s/" />
        <shaders packserver="127.0.0.1:%(http)d" />
        <windows>
            <out sizeX="320" sizeY="240" posX="1400" posY="800" />
        </windows>
    </Configuration0>
</VantorellConfiguration20>
"""

RED_SHADER = "void main()\n{\n    gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0);\n}\n"


def make_pack(path, name, shader):
    with zipfile.ZipFile(path, "w") as pack:
        pack.writestr("effects/%s.qlf" % name, shader)


class PackServer(http.server.SimpleHTTPRequestHandler):
    requests = []

    def log_message(self, format, *args):
        # The HTTPS attempt that comes first is no request this server can read: it has no path.
        if getattr(self, "path", None):
            PackServer.requests.append(self.path)


def drain(sock):
    """Drops what the socket holds: replies sent before now."""
    sock.setblocking(False)
    try:
        while sock.recv(4096):
            pass
    except BlockingIOError:
        pass
    sock.setblocking(True)


def livesigns(sock, count, timeout):
    """(frame time, drawn frames) of the next count livesigns."""
    found = []
    deadline = time.monotonic() + timeout
    while len(found) < count and time.monotonic() < deadline:
        sock.settimeout(max(0.1, deadline - time.monotonic()))
        try:
            data = sock.recv(4096)
        except socket.timeout:
            break
        at = data.find(b"livesign\0")
        if at < 0:
            continue
        # "livesign", then the frame time and the drawn frame count as 32-bit integers.
        start = at + len(osc_string("livesign"))
        found.append(struct.unpack(">ii", data[start:start + 8]))
    return found


def measured_rate(sock):
    """Frames drawn per second between two livesigns a few seconds apart."""
    signs = livesigns(sock, 3, 15)
    if len(signs) < 3 or signs[-1][0] == signs[0][0]:
        return None
    return (signs[-1][1] - signs[0][1]) * 1000.0 / (signs[-1][0] - signs[0][0])


def is_red(pixel):
    return pixel[0] > 200 and pixel[1] < 60 and pixel[2] < 60


def click(window, x, y):
    """A click at a place of the window, as a hand would give it."""
    xdotool("mousemove", "--window", window, str(x), str(y))
    xdotool("click", "1")


def typed(window, text):
    xdotool("windowfocus", "--sync", window)
    xdotool("type", "--delay", "5", text)


class SettingsDialogs(unittest.TestCase):
    def setUp(self):
        self.install = Installation()
        self.addCleanup(self.install.cleanup)
        self.ports = {"osc": free_port(), "reply": free_port()}
        # The pack server: a red pack, a pack shorter than listed, and names that lead elsewhere.
        served = self.install.path("served")
        os.makedirs(os.path.join(served, "a"))
        make_pack(os.path.join(served, "zz-red.fxpack"), "zz-red", RED_SHADER)
        with open(os.path.join(served, "short.fxpack"), "wb") as f:
            f.write(b"PK" + b"\0" * 98)
        make_pack(os.path.join(served, "a", "b.fxpack"), "b", RED_SHADER)
        make_pack(self.install.path("x.fxpack"), "x", RED_SHADER)
        red_length = os.path.getsize(os.path.join(served, "zz-red.fxpack"))
        with open(os.path.join(served, "fxpack.txt"), "w") as f:
            f.write("../x.fxpack\na/b.fxpack\nshort.fxpack 5000\nzz-red.fxpack %d\n" % red_length)
        PackServer.requests = []
        handler = lambda *args: PackServer(*args, directory=served)  # noqa: E731
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.addCleanup(self.server.server_close)
        self.addCleanup(self.server.shutdown)
        self.ports["http"] = self.server.server_address[1]
        self.cache_a = self.install.path("cache_a")
        self.cache_b = self.install.path("cache_b")
        os.makedirs(self.install.path("config"))
        with open(self.install.path("config", "config.xml"), "w") as f:
            f.write(CONFIG % dict(self.ports, cache=self.cache_a))
        self.replies = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.replies.bind(("127.0.0.1", self.ports["reply"]))
        self.addCleanup(self.replies.close)

    def log(self):
        return "\n".join(l for l in self.install.log_text().splitlines() if "quality warning" not in l)[-4000:]

    def dialog(self, key, title):
        press(self.main, key)
        windows = wait_for(lambda: windows_named(title, visible_only=True), 30)
        self.assertTrue(windows, "%s did not open %s:\n%s" % (key, title, self.log()))
        return windows[-1]

    def closed(self, title):
        self.assertTrue(wait_for(lambda: not windows_named(title, visible_only=True), 30), title + " stayed open")

    def test_settings_dialogs_act_on_the_running_program(self):
        movie = test_movie(MOVIE)
        process = self.install.start()
        self.main = wait_for_main_window()
        self.assertIsNotNone(self.main, self.install.log_text())

        # The cache folder typed on the first page of the cache dialog.
        cache = self.dialog("ctrl+6", "Cache and File Settings")
        click(cache, 368, 144)
        press(cache, "ctrl+a")
        typed(cache, self.cache_b)
        press(cache, "Return")
        self.closed("Cache and File Settings")

        # A movie opened by hand: the codec question, answered "Internal Codec" with "Remember
        # for this file" ticked as it starts.
        chooser = self.dialog("ctrl+o", "Open Media")
        typed(chooser, movie)
        press(chooser, "Return")
        question = wait_for(lambda: windows_named(os.path.basename(movie), visible_only=True), 30)
        self.assertTrue(question, "no codec question:\n" + self.log())
        click(question[-1], 201, 193)
        self.closed(os.path.basename(movie))
        # The internal codec plays from the frame cache, whose compression is confirmed.
        self.assertTrue(answer_dialog("Compress To Hardware", "Return", 30), "no compression question:\n" + self.log())
        # The frame cache of the internal codec fills the new cache folder.
        chunks = lambda: [os.path.join(d, n) for d, _, names in os.walk(self.cache_b) for n in names if n.endswith(".qlc")]  # noqa: E731
        self.assertTrue(wait_for(chunks, 60), "no chunk in the new cache folder: %r\n%s" % (
            [d for d, _, names in os.walk(self.install.folder) if "cache" in d],
            "\n".join(l for l in self.install.log_text().splitlines() if "h264" in l or "ompress" in l or "cache" in l)))
        self.assertFalse([n for _, _, names in os.walk(self.cache_a) for n in names if n.endswith(".qlc")])

        # Shader packs from the local server; the new one becomes the final effect.
        shaders = self.dialog("ctrl+3", "Shader Management")
        click(shaders, 294, 433)
        effects = self.install.path("effects")
        self.assertTrue(wait_for(lambda: os.path.exists(os.path.join(effects, "zz-red.fxpack")), 30),
                        "the pack did not arrive:\n" + self.log())
        self.assertTrue(wait_for(lambda: not windows_named("Updating shaders", visible_only=True), 30))
        click(shaders, 402, 477)
        self.closed("Shader Management")
        # Hostile entries: never requested, nothing written outside or beside; the short pack refused.
        self.assertNotIn("/../x.fxpack", PackServer.requests)
        self.assertNotIn("/a/b.fxpack", PackServer.requests)
        self.assertIn("/short.fxpack", PackServer.requests)
        self.assertEqual(sorted(n for n in os.listdir(effects) if not n.endswith(".fxpack") or n.startswith("_")), [])
        self.assertFalse(os.path.exists(os.path.join(effects, "short.fxpack")))
        self.assertIn("short.fxpack refused", self.install.log_text())
        offered = sorted(n[:-len(".fxpack")] for n in os.listdir(effects)
                         if n.endswith(".fxpack") and not n.startswith(("_", "sys")))
        index = offered.index("zz-red") + 1
        outputs = windows_named(OUTPUT_TITLE, visible_only=True)
        self.assertTrue(outputs)
        xdotool("windowraise", outputs[0])
        left, top = geometry(outputs[0])[:2]
        select = osc_string("/qel/render/effect") + osc_string(",f") + struct.pack(">f", float(index))
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sender:
            def red():
                sender.sendto(select, ("127.0.0.1", self.ports["osc"]))
                return wait_for(lambda: is_red(screen_pixel(left + 160, top + 120)), 2)
            self.assertTrue(wait_for(red, 60, 0), "the pack does not render (%r, effect %d of %r):\n%s" % (
                screen_pixel(left + 160, top + 120), index, offered, self.log()))

        # The frame rate: 10 frames a second from the start, then the slider's lowest value, 1,
        # on the stability dialog's second page.
        # The first frames after start are slow; the rate settles once the start is over.
        self.assertTrue(wait_for(lambda: (measured_rate(self.replies) or 0) > 5, 60, 0),
                        "never 10 frames a second:\n" + self.log())
        stability = self.dialog("ctrl+5", "Stability and Performance")
        # The "Performance" tab, then the frame rate slider's thumb, moved to its end.
        click(stability, 153, 23)
        click(stability, 226, 103)
        press(stability, "Home")
        press(stability, "Return")
        self.closed("Stability and Performance")
        # What came while the dialog was open, away.
        drain(self.replies)
        after = measured_rate(self.replies)
        self.assertLess(after or 99, 2, "the frame rate did not follow the dialog")

        # Closed as the operator closes it: the settings reach the file.
        press(self.main, "ctrl+x")
        confirm = wait_for(lambda: windows_named("Confirm Shutdown"), 30)
        self.assertTrue(confirm)
        press(confirm[-1], "Return")
        self.assertEqual(process.wait(timeout=60), 0, self.log())
        config = self.install.config()
        self.assertEqual(config.find("Configuration0/performance").get("framerate"), "1")
        self.assertEqual(config.find("Configuration0/filecache").get("abspath"), self.cache_b + "/")
        kept = [e for e in config.find("Configuration0/media/mediafilesettings") if e.get("filename") == movie]
        self.assertEqual([e.get("internal_externalcodec") for e in kept], ["internal"])


if __name__ == "__main__":
    unittest.main()
