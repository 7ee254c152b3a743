"""3DS mesh elements and the dome projection correction on the real program.

A colour ramp picture (red grows to the right, green downwards) is shown on the first layer.

First start: a show file on the command line names a keystone file of one full-output element
whose 3DS scene (written here, chunk by chunk) has a flat "target" surface, a projector and a
viewer. The element shows the surface as the viewer sees it, with the output projected onto it
from the projector; this test works out with its own perspective and look-at matrices where a
point of the surface lands in the output window and which place of the picture the projector
throws onto it, and reads the colours back from the screen. Then the windows settings dialog
(Ctrl+4, keyboard only) switches the dome correction on and runs its wizard on a calibration
export written here: two projectors side by side, whose warp maps mirror the picture left to
right, whose blend maps halve the right projector's light, and whose black-level map lifts a
corner block to white. The wizard's composed maps are read back with Python's own PNG reader.

Second start: the correction runs on the output, and the output window shows each pixel as the
maps say. Remote messages go over 127.0.0.1 only."""

import math
import os
import socket
import struct
import sys
import unittest
import xml.etree.ElementTree as ET
import zlib

sys.path.insert(0, os.path.dirname(__file__))
from orvella_e2e import (Installation, free_port, osc_string, output_window, press, screen_rgb, wait_for,  # noqa: E402
                         wait_for_main_window, windows_named, xdotool)

W, H = 320, 240

CONFIG = """<?xml version="1.0" encoding="UTF-8" standalone="no" ?>
<VantorellConfiguration20>
    <Configuration0>
        <performance framerate="25" keystone_3ds_fbo_edgesize="512" />
        <osc receive="1">
            <receiving port="%(port)d" address="2130706433" />
            <sending address="127.0.0.1" />
            <sendingreply address="127.0.0.1" />
            <broadcast address="127.0.0.1" />
            <master>
                <allowed_senders string_array_count="1" item_0="127.0.0.1" />
                <show_folders string_array_count="1" item_0="%(folder)s" />
            </master>
        </osc>
        <windows>
            <out sizeX="%(w)d" sizeY="%(h)d" posX="1400" posY="800" />
        </windows>
        <filesaving><lastfile><wxfolderwizard lastdirname="%(export)s" /></lastfile></filesaving>
    </Configuration0>
</VantorellConfiguration20>
"""


# --- pictures ---------------------------------------------------------------------------------

def write_png(path, width, height, pixel, alpha=False):
    """A PNG of pixel(x, y) (rows from the top) as RGB or RGBA bytes."""
    channels = 4 if alpha else 3
    raw = b"".join(b"\0" + b"".join(bytes(pixel(x, y)[:channels]) for x in range(width)) for y in range(height))

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6 if alpha else 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def read_png(path):
    """Width, height and rows of RGBA tuples of an 8-bit RGB or RGBA PNG (any filter), by our own reader."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, idat = 8, b""
    while at < len(data):
        length, tag = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if tag == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour in (2, 6), (depth, colour)
        elif tag == b"IDAT":
            idat += body
        at += 12 + length
    bpp = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = previous[i]
            c = previous[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * bpp:(x + 1) * bpp]) + ((255,) if bpp == 3 else ()) for x in range(width)])
        previous = line
    return width, height, rows


def ramp(x, y):
    """The picture on the layer: red grows to the right, green downwards."""
    return (round(255 * (x + 0.5) / W), round(255 * (y + 0.5) / H), 60)


def screen(area):
    """The output window's pixels as rows (from the top) of (r, g, b)."""
    left, top, width, height = area
    raw = screen_rgb(left, top, width, height)
    if len(raw) != width * height * 3:
        return None
    return [[tuple(raw[(y * width + x) * 3:(y * width + x) * 3 + 3]) for x in range(width)] for y in range(height)]


# --- the 3DS scene ----------------------------------------------------------------------------

def chunk3ds(ident, body):
    return struct.pack("<HI", ident, 6 + len(body)) + body


def mesh3ds(name, points, faces):
    vertices = struct.pack("<H", len(points)) + b"".join(struct.pack("<3f", *p) for p in points)
    triangles = struct.pack("<H", len(faces)) + b"".join(struct.pack("<4H", a, b, c, 0) for a, b, c in faces)
    return chunk3ds(0x4000, name.encode() + b"\0" + chunk3ds(0x4100, chunk3ds(0x4110, vertices) + chunk3ds(0x4120, triangles)))


def marker(name, centre):
    """A small triangle around the point: its bounding box's centre is the point."""
    x, y, z = centre
    return mesh3ds(name, [(x - 0.01, y, z - 0.01), (x + 0.01, y, z - 0.01), (x, y, z + 0.01)], [(0, 1, 2)])


# Scene coordinates are z-up; the surface stands upright in the plane y = 0.
SURFACE = [(-1.0, 0.0, -0.75), (1.0, 0.0, -0.75), (1.0, 0.0, 0.75), (-1.0, 0.0, 0.75)]
PROJECTOR, PROJECTOR_TARGET = (0.8, -2.5, 0.5), (0.0, 0.0, 0.0)
VIEWER, VIEWER_TARGET = (0.0, -3.0, 0.0), (0.0, 0.0, 0.0)
PROJECTOR_FOV, VIEWER_FOV = 60.0, 50.0


def write_scene(path):
    # Names in mixed case: the program lower-cases them.
    with open(path, "wb") as f:
        f.write(chunk3ds(0x4D4D, chunk3ds(0x3D3D, b"".join([
            mesh3ds("Target", SURFACE, [(0, 1, 2), (0, 2, 3)]),
            marker("Beamer_1", PROJECTOR), marker("BEAMER_1_tgt", PROJECTOR_TARGET),
            marker("viewer_1", VIEWER), marker("Viewer_1_TGT", VIEWER_TARGET)]))))


def turned(p):
    """A scene point as the program draws it: turned from z-up to y-up."""
    return (p[0], p[2], -p[1])


def perspective(fov, near=0.1, far=100.0):
    f = 1.0 / math.tan(math.radians(fov) / 2)
    return [[f, 0, 0, 0], [0, f, 0, 0], [0, 0, (far + near) / (near - far), 2 * far * near / (near - far)], [0, 0, -1, 0]]


def look_at(eye, centre, up=(0.0, 1.0, 0.0)):
    def normal(v):
        n = math.sqrt(sum(c * c for c in v))
        return [c / n for c in v]

    def cross(a, b):
        return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]
    f = normal([c - e for c, e in zip(centre, eye)])
    s = normal(cross(f, up))
    u = cross(s, f)
    rotation = [s + [0], u + [0], [-c for c in f] + [0], [0, 0, 0, 1]]
    return multiply(rotation, [[1, 0, 0, -eye[0]], [0, 1, 0, -eye[1]], [0, 0, 1, -eye[2]], [0, 0, 0, 1]])


def multiply(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(4)) for j in range(4)] for i in range(4)]


def project(matrix, p):
    """The point's place in the unit square of the view (0..1, y up)."""
    v = [sum(matrix[i][k] * c for k, c in enumerate(list(p) + [1.0])) for i in range(4)]
    return (v[0] / v[3] + 1) / 2, (v[1] / v[3] + 1) / 2


def mesh_expectations():
    """For points across the surface: the window pixel (x, y from the top) where the viewer sees it
    and the colour the projector throws onto it."""
    viewer = multiply(perspective(VIEWER_FOV), look_at(turned(VIEWER), turned(VIEWER_TARGET)))
    projector = multiply(perspective(PROJECTOR_FOV), look_at(turned(PROJECTOR), turned(PROJECTOR_TARGET)))
    out = []
    for a in (0.15, 0.5, 0.85):
        for b in (0.2, 0.5, 0.8):
            point = turned((-1.0 + 2.0 * a, 0.0, -0.75 + 1.5 * b))
            u, v = project(viewer, point)
            s, t = project(projector, point)
            out.append(((u * W, (1 - v) * H), ramp(s * W - 0.5, (1 - t) * H - 0.5)[:2]))
    return out


# --- the dome export --------------------------------------------------------------------------

TILE_W = W // 2
CORNER = 20  # the black-level map lifts the top-left CORNER x CORNER block of the output


def warp_value(fraction):
    """Two bytes whose decoding, (hi * 256 + lo) / 255 * 256 / 32768 - 0.5, is the fraction."""
    n = round((fraction + 0.5) * 32768 / 256 * 255)
    return n >> 8, n & 255


def write_export(folder):
    """Two projectors side by side; projector i covers output columns from i * TILE_W."""
    os.makedirs(folder)
    for i in range(2):
        def warp(x, y, i=i):
            # Output pixel (i * TILE_W + x, y) shows the picture at the mirrored column.
            sx = W - 1 - (i * TILE_W + x)
            return warp_value((sx + 0.5) / W) + warp_value((y + 0.5) / H)
        write_png(os.path.join(folder, "warpmap_%d.png" % i), TILE_W, H, warp, alpha=True)
        level = 255 if i == 0 else 128
        write_png(os.path.join(folder, "blending_%d.png" % i), TILE_W, H, lambda x, y, level=level: (level,) * 3)
        write_png(os.path.join(folder, "blackLevelAdjust_%d.png" % i), TILE_W, H,
                  lambda x, y, i=i: (255,) * 3 if i == 0 and x < CORNER and y < CORNER else (0, 0, 0))


def dome_expected(x, y):
    if x < CORNER and y < CORNER:
        return (255, 255, 255)
    r, g, b = ramp(W - 1 - x, y)
    scale = 1.0 if x < TILE_W else 128 / 255
    return (round(r * scale), round(g * scale), round(b * scale))


# --- keystone files ---------------------------------------------------------------------------

def keystone_file(path, mesh=None):
    """One element over the whole output, texture spread evenly; with a mesh when given."""
    pivots = "".join(
        '<Keystone2Pivot u_coord="%d" v_coord="%d"><color r="1" g="1" b="1" a="1" />'
        '<Pivot scale="1" transX="%r" transY="%r" transZ="0" /></Keystone2Pivot>' % (c, r, c - 0.5, r - 0.5)
        for c in (0, 1) for r in (0, 1))
    extra = ' mesh_file="%s" viewer_fov="%r"' % (mesh, VIEWER_FOV) if mesh else ""
    with open(path, "w") as f:
        f.write('<VantorellKeystone2File Version="1918"><Keystone2Element iprecision="4" inumpivots="2" type="0" '
                'fopacity="0.2" element_name="Element"%s><Pivot scale="1" transX="0.5" transY="0.5" transZ="0" />%s'
                '</Keystone2Element></VantorellKeystone2File>' % (extra, pivots))


class MeshAndDome(unittest.TestCase):
    def setUp(self):
        self.install = Installation()
        self.addCleanup(self.install.cleanup)
        self.port = free_port()
        self.export = self.install.path("export")
        write_export(self.export)
        os.makedirs(self.install.path("config"))
        with open(self.install.path("config", "config.xml"), "w") as f:
            f.write(CONFIG % {"port": self.port, "w": W, "h": H, "export": self.export, "folder": self.install.folder})
        self.picture = self.install.path("ramp.png")
        write_png(self.picture, W, H, ramp)
        self.sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(self.sender.close)

    def show_file(self, name, keystone):
        path = self.install.path(name)
        with open(path, "w") as f:
            f.write('<qel_showfile qel_showfile="1918"><showfilemembers keystonefile="%s" /></qel_showfile>' % keystone)
        return path

    def start(self, show):
        process = self.install.start(show)
        main = wait_for_main_window()
        self.assertIsNotNone(main, self.install.log_text(len(self.install.processes) - 1)[-3000:])
        output, area = output_window((1400, 800), (W, H))
        self.assertTrue(output, "no output window at its place")
        self.assertEqual(area[2:], (W, H))
        return process, main, area

    def wait_for_pixels(self, area, wrong_pixels, what, log):
        """Waits until wrong_pixels(rows) is empty, loading the picture on the first layer again
        every few seconds (the remote receiver starts with the program)."""
        last, sent = [None], [-10.0]
        clock = __import__("time").monotonic

        def right():
            if clock() - sent[0] > 2:
                message = osc_string("/qel/fixture/1") + osc_string(",ss") + osc_string("load") + osc_string(self.picture)
                self.sender.sendto(message, ("127.0.0.1", self.port))
                sent[0] = clock()
            rows = screen(area)
            last[0] = wrong_pixels(rows) if rows else ["no screen"]
            return last[0] == []
        self.assertTrue(wait_for(right, 60, 0.5), "%s: (place, expected, shown) %r\n%s"
                        % (what, last[0][:8], self.log_lines(log)))

    def log_lines(self, log):
        """The end of the program's log, without the frame timer's complaints."""
        return "\n".join(line for line in self.install.log_text(log).splitlines()
                         if "frame tick dropped" not in line)[-3000:]

    def test_mesh_projection_and_dome_correction(self):
        scene = self.install.path("room.3ds")
        write_scene(scene)
        mesh_keystone = self.install.path("mesh.qelkeystone2")
        keystone_file(mesh_keystone, scene)
        process, main, area = self.start(self.show_file("mesh.qelshowfile", mesh_keystone))

        # 1. The surface shows the projected picture where this test's own projection puts it;
        #    around it the element's texture is black.
        expectations = mesh_expectations()

        def mesh_wrong(rows):
            wrong = []
            for (x, y), colour in expectations:
                shown = rows[int(y)][int(x)][:2]
                if any(abs(a - b) > 12 for a, b in zip(shown, colour)):
                    wrong.append(((round(x), round(y)), colour, shown))
            for x, y in ((3, 3), (W - 4, 3), (3, H - 4), (W - 4, H - 4)):
                if max(rows[y][x]) > 10:
                    wrong.append(((x, y), (0, 0, 0), rows[y][x]))
            return wrong
        self.wait_for_pixels(area, mesh_wrong, "mesh", 0)
        self.assertIn("room.3ds: 1 projector(s), 1 viewer(s)", self.install.log_text(0))

        # 2. Windows settings, page "domeprojection": tick the correction, run the wizard, take
        #    the remembered folder and the linear layout, then OK.
        press(main, "ctrl+4")
        dialog = wait_for(lambda: windows_named("Windows Startup Misc"), 30)
        self.assertTrue(dialog, "Ctrl+4 opened no windows settings")
        xdotool("windowfocus", "--sync", dialog[-1])
        xdotool("key", "Right", "Right", "Right", "Right", "Tab", "space", "Tab", "space")
        wizard = wait_for(lambda: windows_named("DomePro Auto Projection Correction Wizard"), 30)
        self.assertTrue(wizard, "no dome wizard")
        press(wizard[-1], "alt+n")
        self.assertTrue(wait_for(lambda: "2 warp map(s) of 160 x 240" in self.install.log_text(0), 30),
                        self.install.log_text(0)[-3000:])
        # Finish, pressed again while the wizard stays without the note (a key the wizard took
        # before it was ready does nothing).
        restart = []
        for _ in range(4):
            if windows_named("DomePro Auto Projection Correction Wizard", visible_only=True):
                press(wizard[-1], "alt+f")
            restart = wait_for(lambda: windows_named("Please restart to activate correction"), 10)
            if restart:
                break
        self.assertTrue(restart, "no restart note\n" + self.install.log_text(0)[-3000:])
        press(restart[-1], "Return")
        xdotool("windowfocus", "--sync", dialog[-1])
        xdotool("key", "Tab", "Return")
        self.assertTrue(wait_for(lambda: not windows_named("Windows Startup Misc"), 30), "the dialog stayed open")

        folder = self.install.path("domeprojection")
        maps = {name: read_png(os.path.join(folder, name)) for name in ("warpmap.png", "blendmap.png", "blackadjustmap.png")}
        for name, (width, height, _) in maps.items():
            self.assertEqual((width, height), (W, H), name)
        # Projector 2's tile lies right of projector 1's: its first column mirrors to column 159.
        self.assertEqual(maps["warpmap.png"][2][7][TILE_W], warp_value((W - 1 - TILE_W + 0.5) / W) + warp_value(7.5 / H))
        self.assertEqual(maps["blendmap.png"][2][5][TILE_W - 1][:3], (255, 255, 255))
        self.assertEqual(maps["blendmap.png"][2][5][TILE_W][:3], (128, 128, 128))
        press(main, "ctrl+x")
        confirm = wait_for(lambda: windows_named("Confirm Shutdown"), 60)
        self.assertTrue(confirm)
        press(confirm[-1], "Return")
        self.assertEqual(process.wait(timeout=120), 0, self.log_lines(0))
        config = ET.parse(self.install.path("config", "config.xml")).getroot()
        self.assertEqual(config.find("Configuration0/windows/domeprojection").get("open_on_start"), "1")

        # 3. Next start: every output pixel shows the picture where the warp map says, blended
        #    and lifted as the other maps say.
        plain = self.install.path("plain.qelkeystone2")
        keystone_file(plain)
        process, main, area = self.start(self.show_file("plain.qelshowfile", plain))
        places = [(x, y) for x in (2, 10, 40, 150, 170, 250, 317) for y in (3, 15, 60, 130, 236)]

        def dome_wrong(rows):
            wrong = []
            for x, y in places:
                want = dome_expected(x, y)
                if any(abs(a - b) > 4 for a, b in zip(rows[y][x], want)):
                    wrong.append(((x, y), want, rows[y][x]))
            return wrong
        self.wait_for_pixels(area, dome_wrong, "dome", 1)
        self.assertIsNone(process.poll())


if __name__ == "__main__":
    unittest.main()
