"""DMX grabbers on the real program read a known colour field from the output and send it as DMX,
read by an Art-Net peer played by this test.

A picture of four coloured quadrants is shown on the first layer. A keystone file the test writes
(named by a show file on the command line) holds two DMX grabbers:
 - one in Art-Net mode, 2 x 2 pixels over the whole output, universe 5, whose colour matrix
   raises red by half (red curve flat at 0.75) with the shortest damping: the universe must hold
   R, G, B of the lower row, left to right, then the upper row, red times 1.5 (at most 255);
 - one in DMX mode, 1 x 1 pixel over the upper-right quadrant, whose fixture has one sub-fixture
   with red, green and blue channels from channel 1: the DMX device's output, sent as Art-Net
   universe 3, must carry that quadrant's colour there.

The Art-Net node runs on 127.0.0.1 and sends to 127.0.0.2 on a free port, where the test's UDP
socket (bound to that address, so it takes the packets before the node's own receiver) decodes
ArtDmx packets. Nothing leaves the machine."""

import os
import socket
import struct
import sys
import time
import unittest
import zlib

sys.path.insert(0, os.path.dirname(__file__))
from orvella_e2e import Installation, free_port, osc_string, port_taken, wait_for, wait_for_main_window  # noqa: E402

W, H = 320, 240
# Quadrants (R, G, B), as seen on the output.
TOP_LEFT, TOP_RIGHT = (200, 40, 100), (30, 180, 60)
BOTTOM_LEFT, BOTTOM_RIGHT = (100, 120, 240), (160, 20, 20)
PEER = "127.0.0.2"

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
            <dmx>
                <artnet open_artnet="1" networkinterface="127.0.0.1" destination="%(peer)s" udp_port="%(artnet)d"
                        subnet="0" port="1" output_universe="3" />
            </dmx>
        </io>
        <windows>
            <misc track_count="1" layer_default_fadein="0" />
            <out sizeX="%(w)d" sizeY="%(h)d" posX="1400" posY="300" />
        </windows>
    </Configuration0>
</VantorellConfiguration20>
"""


def write_quadrants_png(path):
    rows = []
    for y in range(H):
        top = y < H // 2
        left, right = (TOP_LEFT, TOP_RIGHT) if top else (BOTTOM_LEFT, BOTTOM_RIGHT)
        rows.append(bytes(left) * (W // 2) + bytes(right) * (W // 2))

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + row for row in rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def element(translation, half_width, half_height, kind, name):
    """A 2 x 2 keystone element: pivots column by column, positions relative to the translation."""
    pivots = ""
    for c in (0, 1):
        for r in (0, 1):
            x, y = (2 * c - 1) * half_width, (2 * r - 1) * half_height
            pivots += ('<Keystone2Pivot u_coord="%d" v_coord="%d"><color r="1" g="1" b="1" a="1" />'
                       '<Pivot scale="1" transX="%r" transY="%r" transZ="0" /></Keystone2Pivot>' % (c, r, x, y))
    return ('<Keystone2Element iprecision="3" inumpivots="2" type="%d" fopacity="0.8" element_name="%s">'
            '<Pivot scale="1" transX="%r" transY="%r" transZ="0" />%s</Keystone2Element>'
            % (kind, name, translation[0], translation[1], pivots))


def curve(gain):
    return "<SplineCurve>%s</SplineCurve>" % "".join(
        '<Pivot scale="1" transX="%r" transY="%r" transZ="0" />' % (x, gain) for x in (0.0, 0.5, 0.95))


def colour_matrix(red_gain):
    return ('<ColorMatrixControl damp_up="10" damp_down="10"><rgb_spline>%s</rgb_spline><r_spline>%s</r_spline>'
            '<g_spline>%s</g_spline><b_spline>%s</b_spline></ColorMatrixControl>'
            % (curve(0.5), curve(red_gain), curve(0.5), curve(0.5)))


def rgb_fixture():
    channels = "".join('<QEL_DMX_FixtureChannel Name="%s" ValueType="%d" />' % (name, kind)
                       for name, kind in (("red", 1), ("green", 2), ("blue", 3)))
    return ('<QEL_DMX_Fixture Name="RGB" Matrix_XSiyze="1" Matrix_YSiyze="1" Matrix_DMX_Start="0">'
            '<QEL_DMX_SubFixture Name="pixel">%s</QEL_DMX_SubFixture></QEL_DMX_Fixture>' % channels)


def keystone_file():
    artnet = ('<Keystone2Grabber_DMX dmx_start_value="5" dmx_sendtype="1" size_x="2" size_y="2">%s%s%s'
              '</Keystone2Grabber_DMX>' % (rgb_fixture(), colour_matrix(0.75),
                                           element((0.5, 0.5), 0.5, 0.5, 9, "Whole output")))
    dmx = ('<Keystone2Grabber_DMX dmx_start_value="0" dmx_sendtype="0" size_x="1" size_y="1">%s%s%s'
           '</Keystone2Grabber_DMX>' % (rgb_fixture(), colour_matrix(0.5),
                                        element((0.75, 0.75), 0.05, 0.05, 9, "Upper right")))
    return ('<VantorellKeystone2File Version="1918">%s%s%s</VantorellKeystone2File>'
            % (element((0.5, 0.5), 0.5, 0.5, 0, "Output"), artnet, dmx))


def art_dmx(packet):
    """(universe, levels) of an ArtDmx packet; None for other packets."""
    if len(packet) < 18 or packet[:8] != b"Art-Net\0" or struct.unpack("<H", packet[8:10])[0] != 0x5000:
        return None
    universe = struct.unpack("<H", packet[14:16])[0]
    length = struct.unpack(">H", packet[16:18])[0]
    return universe, packet[18:18 + length]


def near(levels, expected, tolerance=2):
    return len(levels) >= len(expected) and all(abs(a - b) <= tolerance for a, b in zip(levels, expected))


class DmxGrabber(unittest.TestCase):
    def test_grabbers_send_the_colour_field_as_dmx(self):
        install = Installation()
        self.addCleanup(install.cleanup)
        osc_port, artnet_port = free_port(), free_port()
        peer = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(peer.close)
        peer.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        peer.bind((PEER, artnet_port))
        peer.settimeout(0.2)
        os.makedirs(install.path("config"))
        with open(install.path("config", "config.xml"), "w") as f:
            f.write(CONFIG % {"osc": osc_port, "artnet": artnet_port, "peer": PEER, "w": W, "h": H})
        picture = install.path("quadrants.png")
        write_quadrants_png(picture)
        keystone = install.path("grabbers.qelkeystone2")
        with open(keystone, "w") as f:
            f.write(keystone_file())
        show = install.path("grabbers.qelshowfile")
        with open(show, "w") as f:
            f.write('<qel_showfile qel_showfile="1918"><showfilemembers keystonefile="%s" /></qel_showfile>' % keystone)

        install.start(show)
        self.assertIsNotNone(wait_for_main_window(), install.log_text()[-3000:])
        sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(sender.close)
        load = osc_string("/qel/fixture/1") + osc_string(",ss") + osc_string("load") + osc_string(picture)
        self.assertTrue(wait_for(lambda: port_taken(osc_port), 60), "OSC receiving never started")

        grabbed = [BOTTOM_LEFT, BOTTOM_RIGHT, TOP_LEFT, TOP_RIGHT]
        expected = {5: [v for r, g, b in grabbed for v in (min(255, r * 3 // 2), g, b)], 3: list(TOP_RIGHT)}
        last = {}
        sent = [0.0]

        def both_universes_arrived():
            if time.monotonic() - sent[0] > 20:
                # Asked for again while the universes do not show it.
                sender.sendto(load, ("127.0.0.1", osc_port))
                sent[0] = time.monotonic()
            try:
                data = art_dmx(peer.recv(2048))
            except socket.timeout:
                data = None
            if data:
                last[data[0]] = list(data[1])
            return all(u in last and near(last[u], levels) for u, levels in expected.items())

        self.assertTrue(wait_for(both_universes_arrived, 90, 0),
                        "universes seen (first bytes): %r, expected %r\n%s"
                        % ({u: v[:16] for u, v in last.items()}, expected, install.log_text()[-3000:]))
        self.assertEqual(len(last[5]), 12, "the Art-Net grabber's universe is 2 x 2 pixels of R, G, B")


if __name__ == "__main__":
    unittest.main()
