"""The real program sends grabbed parts of its output to a matrix server and as an RTSP stream.

A show file on the command line names a keystone file with a plain element over the whole output,
a matrix-server grabber of 4 x 2 pixels and a network grabber of 32 x 16 pixels, both over the
whole output. The first layer shows a picture whose left half and right half have two known
colours. In one program run:

 1. the matrix server (written here, listening on 127.0.0.1) is connected to at load, sends its
    greeting, which the program logs, and then reads frames of a 4-byte time stamp and 4 x 2 x 4
    bytes: R, G, B of each grabbed pixel (left two of each row in the left colour, right two in
    the right), then 8 bytes without pixel data;
 2. ffmpeg reads the network grabber's stream over RTSP on TCP and sees the same two colours.

A second run, in a private network namespace with multicast routed on its loopback (it needs
root and is skipped otherwise), starts the program with a network grabber alone: a receiver that
joined the group 239.255.42.42 on the grabber's port gets its RTP packets (MPEG video, payload type
32) before any player connected, and ffprobe then reads MPEG-2 video of the grabbed size from the
RTSP address. Then the operator, on the keystone tab, draws a rubber band around the output's frame
(the grabber's Network page opens on the selection's tab), presses "Make SDP file" and saves the
file; ffprobe opens the saved file and reads the same stream from the group.

Network traffic stays on 127.0.0.1 and inside the namespace."""

import os
import shutil
import socket
import struct
import subprocess
import sys
import time
import unittest
import zlib

sys.path.insert(0, os.path.dirname(__file__))
from orvella_e2e import (BUILD_DIR, Installation, drag, free_port, geometry, osc_string, press, wait_for,  # noqa: E402
                         wait_for_main_window, windows_named, xdotool)
from frame_loop_test import grab  # noqa: E402
from keystone_editing_test import largest_run_box, surface_red, tab_red  # noqa: E402

W, H = 320, 240
LEFT, RIGHT = (200, 40, 90), (30, 160, 220)
MATRIX_W, MATRIX_H = 4, 2
STREAM_W, STREAM_H = 32, 16
RTSP_PORT = 9000

CONFIG = """<?xml version="1.0" encoding="UTF-8" standalone="no" ?>
<VantorellConfiguration20>
    <Configuration0>
        <performance framerate="25" />
        <osc receive="1">
            <receiving port="%(osc)d" address="2130706433" />
            <sending address="127.0.0.1" />
            <sendingreply address="127.0.0.1" />
            <broadcast address="127.0.0.1" />
        </osc>
        <io>
            <olma server_host="127.0.0.1" server_port="%(matrix)d" />
            <rtp base_port="%(rtp)d" />
        </io>
        <windows>
            <out sizeX="%(w)d" sizeY="%(h)d" posX="1400" posY="800" />
        </windows>
    </Configuration0>
</VantorellConfiguration20>
"""


def write_halves_png(path):
    row = bytes(LEFT) * (W // 2) + bytes(RIGHT) * (W - W // 2)
    raw = b"".join(b"\0" + row for _ in range(H))

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def element_xml(kind, name):
    """A 2 x 2 element over the whole output (translation in the middle, corners at +-0.5)."""
    pivots = "".join(
        '<Keystone2Pivot u_coord="%d" v_coord="%d"><color r="1" g="1" b="1" a="1" />'
        '<Pivot scale="1" transX="%r" transY="%r" transZ="0" /></Keystone2Pivot>' % (c, r, c - 0.5, r - 0.5)
        for c in (0, 1) for r in (0, 1))
    return ('<Keystone2Element iprecision="3" inumpivots="2" type="%d" fopacity="0.8" element_name="%s">'
            '<Pivot scale="1" transX="0.5" transY="0.5" transZ="0" />%s</Keystone2Element>' % (kind, name, pivots))


def near(pixel, colour, tolerance):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, colour))


def halves_shown(pixels, width, height, tolerance):
    """Every row's left quarter shows LEFT and its right quarter RIGHT (pixels as R, G, B bytes)."""
    for y in range(height):
        row = pixels[y * width * 3:(y + 1) * width * 3]
        for x in list(range(width // 4)) + list(range(width - width // 4, width)):
            if not near(row[x * 3:x * 3 + 3], LEFT if x < width // 2 else RIGHT, tolerance):
                return False
    return True


class GrabberStreams(unittest.TestCase):
    def setUp(self):
        self.install = Installation()
        self.addCleanup(self.install.cleanup)
        # The streaming library's plug-in list is made once per build, not in every new home.
        self.install.env["GST_REGISTRY"] = os.path.join(BUILD_DIR, "gst-registry.bin")
        self.osc_port = free_port()
        self.server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.addCleanup(self.server.close)
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(1)
        shows = self.install.path("shows")
        os.makedirs(shows)
        os.makedirs(self.install.path("config"))
        with open(self.install.path("config", "config.xml"), "w") as f:
            f.write(CONFIG % {"osc": self.osc_port, "matrix": self.server.getsockname()[1], "rtp": free_port(),
                              "w": W, "h": H})
        self.picture = os.path.join(shows, "halves.png")
        write_halves_png(self.picture)
        keystone = os.path.join(shows, "grabbers.qelkeystone2")
        with open(keystone, "w") as f:
            f.write('<VantorellKeystone2File Version="1918">%s'
                    '<Keystone2Grabber_OLMA grabsize_x="%d" grabsize_y="%d">%s</Keystone2Grabber_OLMA>'
                    '<Keystone2Grabber_IPSink grabsize_x="%d" grabsize_y="%d">%s</Keystone2Grabber_IPSink>'
                    '</VantorellKeystone2File>'
                    % (element_xml(0, "Element"), MATRIX_W, MATRIX_H, element_xml(8, "OLMA Grabber"),
                       STREAM_W, STREAM_H, element_xml(10, "Net Grabber")))
        self.show = os.path.join(shows, "grab.qelshowfile")
        with open(self.show, "w") as f:
            f.write('<qel_showfile qel_showfile="1918"><showfilemembers keystonefile="%s" /></qel_showfile>'
                    % keystone)
        self.sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(self.sender.close)

    def load_picture(self):
        message = osc_string("/qel/fixture/1") + osc_string(",ss") + osc_string("load") + osc_string(self.picture)
        self.sender.sendto(message, ("127.0.0.1", self.osc_port))

    def test_matrix_server_and_rtsp_player_see_the_grabbed_colours(self):
        self.install.start(self.show)
        self.assertIsNotNone(wait_for_main_window(), self.install.log_text()[-3000:])

        # 1. The matrix server: greeting, then frames in its format.
        self.server.settimeout(60)
        peer, _ = self.server.accept()
        self.addCleanup(peer.close)
        peer.sendall(bytes([0x00, 0x02, 0x00, 0x10, 0x00, 0x08]))
        peer.settimeout(30)
        frame_size = 4 + MATRIX_W * MATRIX_H * 4
        buffered = bytearray()
        last = [None]
        sent = [0.0]

        def matrix_frame_shows_halves():
            if time.monotonic() - sent[0] > 1:  # the remote receiver starts with the program
                self.load_picture()
                sent[0] = time.monotonic()
            while len(buffered) < frame_size:
                buffered.extend(peer.recv(65536))
            frame = bytes(buffered[:frame_size])
            del buffered[:frame_size]
            last[0] = frame
            pixels = frame[4:4 + MATRIX_W * MATRIX_H * 3]
            return halves_shown(pixels, MATRIX_W, MATRIX_H, 3) and frame[4 + MATRIX_W * MATRIX_H * 3:] == bytes(8)
        self.assertTrue(wait_for(matrix_frame_shows_halves, 60, 0.0),
                        "last frame %r\n%s" % (last[0], self.install.log_text()[-3000:]))
        stamps = []
        for _ in range(2):
            while len(buffered) < frame_size:
                buffered.extend(peer.recv(65536))
            stamps.append(struct.unpack(">I", bytes(buffered[:4]))[0])
            del buffered[:frame_size]
        self.assertGreater(stamps[1], stamps[0])

        # 2. The RTSP stream, read by ffmpeg.
        picture = [None]

        def stream_shows_halves():
            result = subprocess.run(
                ["timeout", "-s", "KILL", "15", "ffmpeg", "-nostdin", "-loglevel", "error", "-rtsp_transport", "tcp",
                 "-i", "rtsp://127.0.0.1:%d/qelstream_1" % RTSP_PORT, "-frames:v", "1",
                 "-f", "rawvideo", "-pix_fmt", "rgb24", "-"], capture_output=True, timeout=30)
            picture[0] = result.stdout[:64]
            return (len(result.stdout) == STREAM_W * STREAM_H * 3 and
                    halves_shown(result.stdout, STREAM_W, STREAM_H, 12))
        self.assertTrue(wait_for(stream_shows_halves, 60, 0.5),
                        "stream picture starts %r\n%s" % (picture[0], self.install.log_text()[-3000:]))

        # The greeting was logged (checked last: the log reaches its file a little later).
        self.assertTrue(wait_for(lambda: "Connected to OLMA Server V2 Matrix 16x8 " in self.install.log_text(), 30),
                        self.install.log_text()[-3000:])


MULTICAST_NS = "orvella-mcast-%d" % os.getpid()
GROUP = "239.255.42.42"


def in_namespace(*command, timeout=60):
    return subprocess.run(["ip", "netns", "exec", MULTICAST_NS, *command], capture_output=True, text=True,
                          timeout=timeout)


class MulticastStream(unittest.TestCase):
    def setUp(self):
        if os.geteuid() != 0 or not shutil.which("ip"):
            self.skipTest("network namespaces need root and iproute2")
        made = subprocess.run(["ip", "netns", "add", MULTICAST_NS], capture_output=True, text=True, timeout=60)
        if made.returncode != 0:
            self.skipTest("no network namespace can be made here: " + made.stderr.strip())
        self.addCleanup(subprocess.run, ["ip", "netns", "del", MULTICAST_NS], capture_output=True, timeout=60)
        for step in (("ip", "link", "set", "lo", "up", "multicast", "on"), ("ip", "route", "add", "239.0.0.0/8", "dev", "lo")):
            result = in_namespace(*step)
            self.assertEqual(result.returncode, 0, result.stderr)
        self.install = Installation()
        self.addCleanup(self.install.cleanup)
        self.install.env["GST_REGISTRY"] = os.path.join(BUILD_DIR, "gst-registry.bin")
        self.rtp_port = 20000 + os.getpid() % 20000 // 2 * 2
        self.osc_port = free_port()
        os.makedirs(self.install.path("config"))
        with open(self.install.path("config", "config.xml"), "w") as f:
            f.write(CONFIG % {"osc": self.osc_port, "matrix": 9, "rtp": self.rtp_port, "w": W, "h": H})
        self.picture = self.install.path("red.png")
        subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=red:s=64x48", "-frames:v", "1",
                        self.picture], check=True, timeout=60)
        keystone = self.install.path("net.qelkeystone2")
        with open(keystone, "w") as f:
            f.write('<VantorellKeystone2File Version="1918">%s'
                    '<Keystone2Grabber_IPSink grabsize_x="%d" grabsize_y="%d">%s</Keystone2Grabber_IPSink>'
                    '</VantorellKeystone2File>'
                    % (element_xml(0, "Element"), STREAM_W, STREAM_H, element_xml(10, "Net Grabber")))
        self.show = self.install.path("net.qelshowfile")
        with open(self.show, "w") as f:
            f.write('<qel_showfile qel_showfile="1918"><showfilemembers keystonefile="%s" /></qel_showfile>' % keystone)

    def test_the_group_gets_the_stream_without_a_player_and_rtsp_serves_mpeg2(self):
        log = open(self.install.path("orvella-0.log"), "w")
        self.install.logs.append(log)
        process = subprocess.Popen(["ip", "netns", "exec", MULTICAST_NS, self.install.program, self.show], cwd="/",
                                   env=self.install.env, stdout=log, stderr=subprocess.STDOUT)
        self.install.processes.append(process)
        main = wait_for_main_window()
        self.assertIsNotNone(main, self.install.log_text()[-3000:])

        # A receiver in the namespace joins the group: RTP packets of MPEG video (payload type 32)
        # arrive with no player connected.
        receiver = ("import socket, struct, sys\n"
                    "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                    "s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
                    "s.bind(('%s', %d))\n"
                    "s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, socket.inet_aton('%s') + socket.inet_aton('127.0.0.1'))\n"
                    "s.settimeout(60)\n"
                    "types = [s.recv(65536)[1] & 0x7f for _ in range(10)]\n"
                    "print(' '.join(map(str, types)))\n") % (GROUP, self.rtp_port, GROUP)
        received = in_namespace("/usr/bin/python3", "-c", receiver, timeout=90)
        self.assertEqual(received.stdout.split(), ["32"] * 10, received.stderr + self.install.log_text()[-3000:])

        # ffprobe reads MPEG-2 video of the grabbed size from the RTSP address.
        probe = ["timeout", "-s", "KILL", "20", "ffprobe", "-v", "error", "-rtsp_transport", "tcp",
                 "-select_streams", "v:0", "-show_entries", "stream=codec_name,width,height",
                 "-of", "compact=p=0:nk=1", "rtsp://127.0.0.1:%d/qelstream_1" % RTSP_PORT]
        found = [None]

        def probed():
            found[0] = in_namespace(*probe).stdout.strip()
            return found[0].startswith("mpeg2video|%d|%d" % (STREAM_W, STREAM_H))
        self.assertTrue(wait_for(probed, 60, 0.5), "ffprobe: %r\n%s" % (found[0], self.install.log_text()[-3000:]))

        # "Make SDP file" on the grabber's Network page, as the operator reaches it.
        sdp = self.make_sdp_file(main)
        self.assertIn("c=IN IP4 %s/" % GROUP, sdp)
        saved = [None]

        def saved_file_probed():
            saved[0] = in_namespace("timeout", "-s", "KILL", "20", "ffprobe", "-v", "error", "-protocol_whitelist",
                                    "file,udp,rtp", "-select_streams", "v:0", "-show_entries",
                                    "stream=codec_name,width,height", "-of", "compact=p=0:nk=1",
                                    self.install.path("stream.sdp"), timeout=60).stdout.strip()
            return saved[0].startswith("mpeg2video|%d|%d" % (STREAM_W, STREAM_H))
        self.assertTrue(wait_for(saved_file_probed, 60, 0.5), "ffprobe of the SDP file: %r\n%s" % (saved[0], sdp))
        self.assertIsNone(process.poll(), self.install.log_text()[-3000:])

    def make_sdp_file(self, main):
        """Selects the grabber with a rubber band on the keystone tab, opens its Network page, presses
        "Make SDP file" and saves as stream.sdp in the installation; returns the file's text."""
        def osc(address, types, *values):
            result = in_namespace("oscsend", "127.0.0.1", str(self.osc_port), address, types, *map(str, values))
            self.assertEqual(result.returncode, 0, result.stderr)
        area = geometry(main)

        def at(x, y):
            return str(area[0] + int(round(x))), str(area[1] + int(round(y)))
        # A red picture on the output, seen through the element in the keystone view (as in
        # keystone_editing_test); the keystone tab.
        box = [None]

        def surface_shown():
            osc("/qel/fixture/1", "ss", "load", self.picture)
            osc("/qel/editor", "f", 0.5)
            rows = grab(area[0], area[1], int(area[2] * 0.6), area[3])
            box[0] = rows and largest_run_box(rows, surface_red)
            return box[0] and box[0][2] - box[0][0] > 100
        self.assertTrue(wait_for(surface_shown, 60, 1.0), "no keystone view\n" + self.install.log_text()[-3000:])
        left, top, right, bottom = box[0]
        band_start, band_end = at(left - 25, bottom + 25), at(right + 25, top - 25)
        drag((int(band_start[0]), int(band_start[1])), (int(band_end[0]), int(band_end[1])))
        # The notebook below the view: its chosen tab ("Keystone") is the topmost dark red; the
        # selection's page is the fourth tab.
        tab = [None]

        def chosen_tab():
            rows = grab(area[0], area[1] + bottom + 30, int(right), 250)
            tab[0] = rows and largest_run_box(rows, tab_red, first_of=20)
            return tab[0] and tab[0][2] - tab[0][0] > 20
        self.assertTrue(wait_for(chosen_tab, 30, 0.3), "no notebook tab")
        t_left, t_top, t_right, t_bottom = tab[0]
        t_top, t_bottom = t_top + bottom + 30, t_bottom + bottom + 30
        unit_x = (t_right - t_left + 1) / 3.5
        unit_y = (t_bottom - t_top + 1) / 0.8
        page_tab = at(t_left + 3 * 3.6 * unit_x + 1.75 * unit_x, (t_top + t_bottom) / 2)
        # "Make SDP file", the page's first button: 10 x 1 page units (17 pixels each) half a unit in.
        page = (t_left + 0.15 * unit_x, t_bottom + 1 + 0.25 * unit_y)
        button = at(page[0] + 5.5 * 17, page[1] + 1.0 * 17)
        path = self.install.path("stream.sdp")
        for _ in range(4):
            # A control takes a click once a frame has seen the pointer over it: on a loaded machine
            # frames come late, so the pointer rests before each click, and the page is chosen again
            # in case the click before came too early.
            for place in (page_tab, button):
                xdotool("mousemove", "--sync", *place)
                time.sleep(0.5)
                xdotool("click", "1")
            dialogs = wait_for(lambda: windows_named("Save Session SDP File"), 10)
            if dialogs:
                break
        self.assertTrue(dialogs, "no save dialog\n" + self.install.log_text()[-3000:])
        for _ in range(4):
            press(dialogs[-1], "ctrl+a")
            xdotool("type", path)
            xdotool("key", "Return")
            if wait_for(lambda: os.path.exists(path), 10):
                break
        self.assertTrue(os.path.exists(path), "the SDP file was not saved\n" + self.install.log_text()[-3000:])
        with open(path) as f:
            return f.read()


if __name__ == "__main__":
    unittest.main()
