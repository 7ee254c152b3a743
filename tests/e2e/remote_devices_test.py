"""Remote control devices on the real program, in one run: a key panel played on a pseudo-terminal
(synchronisation, acknowledgements, a key press that plays the set's next cue, the key pictures
that come back), the serial bridge on another pseudo-terminal (a text line that moves a fader and
the livesign written back), TUIO cursors sent to the OSC port (127.0.0.1) that move a fader
through a mapping line, and the state the program sends, read with `oscdump`: the track's content
when the cue's clip starts, the fader's values while the track fades in and when it moves. No Wii
remote is there, which the program says and goes on."""

import os
import pty
import select
import socket
import struct
import subprocess
import sys
import threading
import time
import tty
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from orvella_e2e import (OUTPUT_TITLE, Installation, free_port, osc_string, wait_for,  # noqa: E402
                         wait_for_main_window, windows_named)

FADE_MS = 2000

CONFIG = """<?xml version="1.0" encoding="UTF-8" standalone="no" ?>
<VantorellConfiguration20>
    <Configuration0>
        <performance framerate="25" />
        <osc receive="1" send="1" sendingreply="0">
            <receiving port="{port}" address="2130706433" />
            <sending address="127.0.0.1" port="{state_port}" />
            <sendingreply address="127.0.0.1" />
            <broadcast address="127.0.0.1" timesync="0" />
            <rs232 receive_osc_rs232="1" device="{serial}" baud_rate="9600" receive_osc_rs232_send_reply="1" />
        </osc>
        <io>
            <optimus open_optimus="1" device="{panel}" optimus_destination="1" />
            <wii open_wii="1" />
            <tuio max_tap_count="5" />
        </io>
        <tuiomappings currentconfig="0"><config0>
            <iomapline keyA="0" keyB="0" type="1" delta="0" time="0" receiver="/qel/track/1" script="" />
        </config0></tuiomappings>
        <windows>
            <misc track_count="1" layer_default_fadein="0" />
            <out sizeX="320" sizeY="240" posX="1400" posY="300" />
        </windows>
    </Configuration0>
</VantorellConfiguration20>
"""

SET = """<VantorellSet_V2_0>
    <Environment><Tracks /></Environment>
    <VantorellPatch_V2_0 fade_in_mode="" fade_in_time="{fade}" keep_running="0" title="Red">
        <Track>
            <Clip movie="{picture}"><InnerWidget id="9001" /></Clip>
            <Layer clipid="9001" positioninstack="0"><InnerWidget id="9002" /></Layer>
        </Track>
    </VantorellPatch_V2_0>
</VantorellSet_V2_0>
"""


def raw_pty():
    """A pseudo-terminal: our side and the path the program opens."""
    ours, theirs = pty.openpty()
    tty.setraw(ours)
    return ours, theirs, os.ttyname(theirs)


class Panel(threading.Thread):
    """The three-key panel: acknowledges each packet whose checksum is right (with the checksum, or
    0x00 and the checksum where the checksum alone would read as another message; an all-zero
    packet with 0x00 0x00, its answer to the host's synchronisation) and presses keys when asked."""

    def __init__(self, fd):
        super().__init__(daemon=True)
        self.fd = fd
        self.packets = []
        self.lock = threading.Lock()
        self.stopping = False
        self.syncs = 0

    def press(self, key):
        os.write(self.fd, bytes([0x01, key]))

    def headers(self):
        with self.lock:
            return [bytes(p[:4]) for p in self.packets]

    def run(self):
        buffer = bytearray()
        zeros_until = 0.0
        while not self.stopping:
            ready, _, _ = select.select([self.fd], [], [], 0.05)
            if not ready:
                continue
            try:
                data = os.read(self.fd, 4096)
            except OSError:
                time.sleep(0.05)
                continue
            for byte in data:
                # Zero bytes the host sent while the answer to its synchronisation was on its way.
                if not buffer and byte == 0 and time.monotonic() < zeros_until:
                    continue
                buffer.append(byte)
            while len(buffer) >= 197:
                if sum(buffer[:196]) % 256 != buffer[196]:
                    del buffer[0]
                    continue
                packet = bytes(buffer[:197])
                del buffer[:197]
                if not any(packet):
                    os.write(self.fd, b"\x00\x00")
                    self.syncs += 1
                    zeros_until = time.monotonic() + 0.3
                    continue
                with self.lock:
                    self.packets.append(packet)
                # A checksum that reads as the start of another message (0x00, 0x01) goes after 0x00.
                checksum = packet[196:197]
                os.write(self.fd, b"\x00" + checksum if checksum in (b"\x00", b"\x01") else checksum)


class StateDump:
    """`oscdump` on the port the program sends its state to; its lines as (address, type, value)."""

    def __init__(self, port):
        self.process = subprocess.Popen(["oscdump", "-L", str(port)], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        text=True)
        self.lines = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stdout:
            parts = line.split()
            if len(parts) >= 3:
                self.lines.append((parts[1], parts[2], " ".join(parts[3:])))

    def values(self, address):
        return [float(v) for a, t, v in list(self.lines) if a == address and t == "f"]

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


def osc_bundle(*messages):
    data = osc_string("#bundle") + struct.pack(">II", 0, 1)
    for message in messages:
        data += struct.pack(">I", len(message)) + message
    return data


def tuio_message(command, tags, *values):
    data = osc_string("/tuio/2Dcur") + osc_string("," + tags) + osc_string(command)
    for tag, value in zip(tags[1:], values):
        data += struct.pack(">i" if tag == "i" else ">f", value)
    return data


class RemoteDevices(unittest.TestCase):
    def setUp(self):
        self.install = Installation()
        self.addCleanup(self.install.cleanup)
        self.serial, serial_theirs, serial_path = raw_pty()
        self.panel_fd, panel_theirs, panel_path = raw_pty()
        for fd in (self.serial, serial_theirs, self.panel_fd, panel_theirs):
            self.addCleanup(os.close, fd)
        self.port = free_port()
        self.state_port = free_port()
        os.makedirs(self.install.path("config"), exist_ok=True)
        with open(self.install.path("config", "config.xml"), "w") as f:
            f.write(CONFIG.format(port=self.port, state_port=self.state_port, serial=serial_path, panel=panel_path))
        subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=red:s=64x48", "-frames:v", "1",
                        self.install.path("red.png")], check=True, timeout=60)
        with open(self.install.path("show.qls"), "w") as f:
            f.write(SET.format(fade=FADE_MS, picture=self.install.path("red.png")))
        self.panel = Panel(self.panel_fd)
        self.panel.start()
        self.addCleanup(setattr, self.panel, "stopping", True)
        self.dump = StateDump(self.state_port)
        self.addCleanup(self.dump.stop)

    def log(self):
        # Frame-drop warnings of a loaded machine aside.
        lines = [line for line in self.install.log_text(0).splitlines() if "quality warning" not in line]
        return "\n".join(lines)[-4000:]

    def send(self, data):
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.sendto(data, ("127.0.0.1", self.port))

    def serial_text(self, timeout):
        """What the program wrote to the serial line within the time."""
        text = b""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and b"/qel/reply " not in text:
            ready, _, _ = select.select([self.serial], [], [], 0.2)
            if ready:
                text += os.read(self.serial, 1024)
        return text.decode(errors="replace")

    def test_panel_serial_line_and_touch_drive_the_show_and_its_state_goes_out(self):
        started = time.monotonic()
        process = self.install.start(self.install.path("show.qls"))
        self.assertIsNotNone(wait_for_main_window(), self.log())
        self.assertTrue(wait_for(lambda: windows_named(OUTPUT_TITLE, visible_only=True), 60), "no output window")

        # The panel: synchronised, then set up (commands 2 and 9 with 60) and all three keys shown
        # (each a full picture: 96 lines, then command 4 with the key).
        def shown_keys(since=0):
            heads = self.panel.headers()[since:]
            return [h[1] for h in heads if h[0] == 4]
        self.assertTrue(wait_for(lambda: len(shown_keys()) >= 3, 60), "panel: %r\n%s" % (self.panel.headers()[:6], self.log()))
        heads = self.panel.headers()
        self.assertGreaterEqual(self.panel.syncs, 1)
        self.assertEqual(heads[:2], [b"\x02\x00\x00\x00", b"\x09\x3c\x00\x00"])
        self.assertEqual(sum(1 for h in heads if h[0] == 1), 3 * 96)

        # No Wii remote: said, and start-up did not wait for it.
        self.assertTrue(wait_for(lambda: "No Wii remote found" in self.install.log_text(0), 60), self.log())

        # Key 2 plays the next cue: its clip starts (the track's content goes out) and the track
        # fades in; the keys then show the cues around it.
        before = len(self.panel.headers())
        self.panel.press(2)
        self.assertTrue(wait_for(lambda: any(a == "/qel/trackmanager" and t == "b" for a, t, _ in self.dump.lines), 30),
                        "no track content sent:\n%s" % self.log())

        def fade():
            """The fader's values from the start of the fade (its first value below 1) on."""
            values = self.dump.values("/qel/track/1/")
            start = next((i for i, v in enumerate(values) if v < 1.0), None)
            return [] if start is None else values[start:]

        self.assertTrue(wait_for(lambda: 1.0 in fade(), 30), "no fade: %r\n%s" % (fade(), self.log()))
        faded = fade()
        # From 0 up to 1; how many values lie between depends on how many frames the machine
        # draws during the fade.
        self.assertEqual(faded[0], 0.0)
        rising = faded[:faded.index(1.0) + 1]
        self.assertEqual(rising, sorted(rising), faded)
        self.assertTrue(wait_for(lambda: len(shown_keys(before)) >= 3, 60), self.panel.headers()[before:before + 4])

        # A finger on the touch surface moves the track's fader through the mapping line.
        self.send(osc_bundle(tuio_message("alive", "si", 17)))
        self.send(osc_bundle(tuio_message("set", "sifffff", 17, 0.4, 0.5, 0.0, 0.0, 0.0)))
        self.assertTrue(wait_for(lambda: any(abs(v - 0.4) < 1e-6 for v in self.dump.values("/qel/track/1/")), 30),
                        "fader: %r\n%s" % (self.dump.values("/qel/track/1/")[-5:], self.log()))

        # A line on the serial bridge moves it again; the bridge writes the livesign back.
        os.write(self.serial, b"/qel/track/1 0.8\n")
        self.assertTrue(wait_for(lambda: any(abs(v - 0.8) < 1e-6 for v in self.dump.values("/qel/track/1/")), 30),
                        "fader: %r\n%s" % (self.dump.values("/qel/track/1/")[-5:], self.log()))
        self.assertRegex(self.serial_text(10), r"/qel/reply \d+")
        self.assertIsNone(process.poll(), self.log())
        print("remote devices test: %.1f s" % (time.monotonic() - started))


if __name__ == "__main__":
    unittest.main()
