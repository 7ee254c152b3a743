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

Network traffic stays on 127.0.0.1."""

import os
import socket
import struct
import subprocess
import sys
import time
import unittest
import zlib

sys.path.insert(0, os.path.dirname(__file__))
from orvella_e2e import BUILD_DIR, Installation, free_port, osc_string, wait_for, wait_for_main_window  # noqa: E402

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


if __name__ == "__main__":
    unittest.main()
