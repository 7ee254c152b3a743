"""The IO settings dialog on the real program, in one run, driven by the keyboard: a mapping line
added on the event-map page learns its event from a simulated DMX event sent over OSC (read back
from the event field through the clipboard), gets its
receiver and, once the map is handed to the device, moves the track fader when its event arrives;
the map's HTML export parses with every line, a receiver holding markup shown as text; and a
new OSC receive port set on the OSC page is listened on as soon as the dialog ends with OK."""

import html.parser
import os
import socket
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from orvella_e2e import (Installation, free_port, geometry, osc_string, press, wait_for,  # noqa: E402
                         wait_for_main_window, windows_named, xdotool)
from remote_devices_test import StateDump  # noqa: E402

MARKUP = "<script>alert('x')</script>"

CONFIG = """<?xml version="1.0" encoding="UTF-8" standalone="no" ?>
<VantorellConfiguration20>
    <Configuration0>
        <performance framerate="25" />
        <osc receive="1" send="1" sendingreply="0">
            <receiving port="{port}" address="2130706433" />
            <sending address="127.0.0.1" port="{state_port}" />
            <broadcast address="127.0.0.1" timesync="0" />
        </osc>
        <dmxmappings currentconfig="0"><config0>
            <iomapline keyA="0" keyB="5" type="0" delta="0" time="0" receiver="{markup}" />
        </config0></dmxmappings>
        <windows>
            <misc track_count="1" />
            <out sizeX="320" sizeY="240" posX="1400" posY="300" />
        </windows>
    </Configuration0>
</VantorellConfiguration20>
"""

TITLE = "Midi,Keyboard,DMX"
# Where the controls lie in the dialog (965 x 735), in pixels from its top left.
PLUS = (172, 575)
LEARN = (597, 87)
EVENT_TEXT = (706, 87)
RECEIVER = (690, 154)
APPLY = (692, 628)
SAVE_HTML = (216, 651)
OSC_TAB = (359, 23)
RECEIVE_PORT = (300, 87)
OK = (434, 707)


def osc_message(address, *strings):
    return osc_string(address) + osc_string("," + "s" * len(strings)) + b"".join(osc_string(s) for s in strings)


class Table(html.parser.HTMLParser):
    """The cells of each row, as text."""

    def __init__(self):
        super().__init__()
        self.rows = []
        self.tags = []
        self.cell = None

    def handle_starttag(self, tag, attrs):
        self.tags.append(tag)
        if tag == "tr":
            self.rows.append([])
        elif tag in ("td", "th"):
            self.cell = ""

    def handle_endtag(self, tag):
        if tag in ("td", "th"):
            self.rows[-1].append(self.cell)
            self.cell = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data


class IODialog(unittest.TestCase):
    def setUp(self):
        self.install = Installation()
        self.addCleanup(self.install.cleanup)
        self.port = free_port()
        self.state_port = free_port()
        os.makedirs(self.install.path("config"))
        with open(self.install.path("config", "config.xml"), "w") as f:
            f.write(CONFIG.format(port=self.port, state_port=self.state_port,
                                  markup=MARKUP.replace("<", "&lt;").replace(">", "&gt;").replace("'", "&apos;")))
        self.dump = StateDump(self.state_port)
        self.addCleanup(self.dump.stop)

    def log(self):
        return self.install.log_text()[-3000:]

    def send(self, port, *strings):
        # From 127.0.0.2: the program ignores simulated events from its own address as echoes.
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.bind(("127.0.0.2", 0))
            s.sendto(osc_message(*strings), ("127.0.0.1", port))

    def fader_reaches(self, value, port):
        """Sends the DMX event of channel 9 with the value until the fader shows it."""
        def reached():
            self.send(port, "/qel/io/simulate", "DMX 9 %g" % value)
            return any(abs(v - value) < 1e-6 for v in self.dump.values("/qel/track/1/"))
        return wait_for(reached, 20, 0.3)

    def keys(self, *keys):
        for key in keys:
            xdotool("key", key)

    def click(self, x, y):
        """A click at a point of the dialog, in pixels from its top left."""
        left, top, _, _ = geometry(self.dialog)
        xdotool("mousemove", "--sync", str(left + x), str(top + y))
        xdotool("click", "1")

    def event_field_text(self):
        """The event field's text, through the clipboard; the field takes no click while it waits
        for an event to learn."""
        subprocess.run(["xclip", "-selection", "clipboard"], input="", text=True, timeout=10)
        self.click(*EVENT_TEXT)
        self.keys("ctrl+a", "ctrl+c")
        return subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, text=True,
                              timeout=10).stdout

    def test_event_map_html_export_and_receive_port(self):
        process = self.install.start()
        main = wait_for_main_window()
        self.assertIsNotNone(main, self.log())
        # Settings > Input and Output, from the keyboard: the menu bar, its last menu, its first entry.
        press(main, "F10")
        self.keys("Left", "Down", "Return")
        dialogs = wait_for(lambda: windows_named(TITLE, visible_only=True), 30)
        self.assertTrue(dialogs, "no IO dialog\n" + self.log())
        self.dialog = dialogs[0]
        xdotool("windowfocus", "--sync", self.dialog)

        # "+" adds a line to the DMX map; the learn button, then a DMX event of channel 9 over OSC
        # names the line's event.
        self.click(*PLUS)
        self.click(*LEARN)

        def learned():
            self.send(self.port, "/qel/io/simulate", "DMX 9 0")
            return self.event_field_text() == "9"
        self.assertTrue(wait_for(learned, 30, 0.3), "not learned: %r\n%s" % (self.event_field_text(), self.log()))
        # The receiver, then "Apply".
        self.click(*RECEIVER)
        self.keys("ctrl+a")
        xdotool("type", "/qel/track/1")
        self.click(*APPLY)

        # "Save as HTML": the editor's lines, not yet handed to the device, into the file named in
        # the file dialog.
        exported = self.install.path("events.htm")
        self.click(*SAVE_HTML)
        chooser = wait_for(lambda: windows_named("HTML File", visible_only=True), 30)
        self.assertTrue(chooser, "no file dialog\n" + self.log())
        xdotool("windowfocus", "--sync", chooser[0])
        self.keys("ctrl+a")
        xdotool("type", exported)
        self.keys("Return")
        self.assertTrue(wait_for(lambda: os.path.exists(exported), 30), "no export\n" + self.log())
        table = Table()
        with open(exported, encoding="utf-8") as f:
            table.feed(f.read())
        self.assertNotIn("script", table.tags)
        self.assertEqual(table.rows, [["Action", "Receiver", "Type", "Comment"],
                                      ["5", MARKUP, "0", "  "],
                                      ["9", "/qel/track/1", "1", "  "]])

        # The OSC page: the question about the changed map comes first; Yes hands the map to the
        # device, whose new line moves the fader while the dialog stays open.
        xdotool("windowfocus", "--sync", self.dialog)
        self.click(*OSC_TAB)
        question = wait_for(lambda: windows_named("IO Event Map Changed", visible_only=True), 30)
        self.assertTrue(question, "no question\n" + self.log())
        press(question[0], "Return")
        self.assertTrue(self.fader_reaches(0.6, self.port),
                        "fader: %r\n%s" % (self.dump.values("/qel/track/1/")[-5:], self.log()))

        # A new receive port, OK: the program listens there at once.
        new_port = free_port()
        self.click(*RECEIVE_PORT)
        self.keys("ctrl+a")
        xdotool("type", str(new_port))
        self.click(*OK)
        self.assertTrue(wait_for(lambda: not windows_named(TITLE, visible_only=True), 30), "the dialog stayed open")
        self.assertTrue(self.fader_reaches(0.3, new_port), "not listening on the new port\n" + self.log())
        self.assertIsNone(process.poll(), self.log())


if __name__ == "__main__":
    unittest.main()
