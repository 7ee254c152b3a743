"""Remote control of the running program over OSC, with liblo's command-line tools as the other side.
The program is osc_scene (osc_scene_main.cpp): the real program with a probe that prints the values
of the widgets the example remote addresses name, and the OSC hub's counters.

- oscsend changes every example address that names a widget in this build (the others are listed
  in the test's output: tracks, layers, clips, playlists and preloads come with their own parts);
- a mapping line of the DMX device routes the start-up command's simulated event to its widget;
- a simulated event sent from this machine is ignored;
- malformed packets (truncated strings, wrong type tags, lying blob sizes, nested bundles, 64 KiB of
  garbage) leave the program running, counted, and the next message is dispatched;
- oscdump receives the livesign and a distributed DMX event byte for byte.
Everything goes over 127.0.0.1 only."""

import os
import random
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
from orvella_e2e import wait_for, wait_for_main_window  # noqa: E402
from scene import SceneProgram  # noqa: E402

LOOPBACK = "127.0.0.1"
LOOPBACK_NUMBER = 0x7F000001

CONFIG = """<?xml version="1.0" encoding="UTF-8" standalone="no" ?>
<VantorellConfiguration20>
    <Configuration0>
        <performance framerate="25" />
        <osc receive="%(receive)d" sendingreply="%(reply)d">
            <receiving port="%(port)d" address="%(address)d" />
            <sending address="127.0.0.1" />
            <sendingreply address="127.0.0.1" port="%(reply_port)d" />
            <broadcast address="127.0.0.1" distribute_io_events="%(distribute)d" />
        </osc>
        <dmxmappings currentconfig="0">
            <config0>
                <iomapline keyA="0" keyB="5" type="1" receiver="/qel/trackmanager" />
            </config0>
        </dmxmappings>
        <windows>
            <misc default_start_io_command="DMX 5 0.5" />
        </windows>
    </Configuration0>
</VantorellConfiguration20>
"""


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind((LOOPBACK, 0))
        return s.getsockname()[1]


def osc_string(text):
    data = text.encode() + b"\0"
    return data + b"\0" * ((4 - len(data) % 4) % 4)


def message(address, tags="", *values):
    data = osc_string(address) + osc_string("," + tags)
    for tag, value in zip(tags, values):
        if tag == "f":
            data += struct.pack(">f", value)
        elif tag == "i":
            data += struct.pack(">i", value)
        elif tag == "s":
            data += osc_string(value)
    return data


def bundle(*elements, time_tag=1):
    data = b"#bundle\0" + struct.pack(">Q", time_tag)
    for element in elements:
        data += struct.pack(">i", len(element)) + element
    return data


def split_messages(raw):
    """The messages of oscdump's raw output, which writes them one after the other."""
    messages = []
    at = 0

    def read_string(position):
        end = raw.index(b"\0", position)
        return raw[position:end].decode(), position + ((end - position) // 4 + 1) * 4

    while at < len(raw):
        start = at
        address, at = read_string(at)
        tags, at = read_string(at)
        values = []
        for tag in tags[1:]:
            if tag in "if":
                values.append(struct.unpack(">" + tag, raw[at:at + 4])[0])
                at += 4
            elif tag == "s":
                text, at = read_string(at)
                values.append(text)
            else:
                raise ValueError("unexpected type tag " + tag)
        messages.append((address, tags, values, raw[start:at]))
    return messages


class OscScene(SceneProgram):
    def __init__(self, **settings):
        super().__init__("osc_scene", tempfile.mkdtemp(prefix="orvella-osc-"), tests_folder="control")
        os.makedirs(os.path.join(self.folder, "config"), exist_ok=True)
        with open(os.path.join(self.folder, "config", "config.xml"), "w") as f:
            f.write(CONFIG % settings)
        self.start()

    def values(self, address):
        return [float(line.split()[2]) for line in self.lines() if line.startswith("value %s " % address)]

    def resolving(self):
        return [line.split(" ", 1)[1] for line in self.lines() if line.startswith("resolves ")]

    def counters(self):
        found = [line.split()[1:] for line in self.lines() if line.startswith("osc ")]
        return tuple(int(v) for v in found[-1]) if found else (0, 0, 0, 0)


class OscRemote(unittest.TestCase):
    def start_scene(self, **settings):
        scene = OscScene(**settings)
        self.addCleanup(scene.cleanup)
        self.assertIsNotNone(wait_for_main_window(), "the main window never appeared:\n" + scene.text())
        self.assertTrue(wait_for(lambda: "scene ready" in scene.text() and scene.resolving(), 120), scene.text())
        return scene

    def test_remote_addresses_mappings_and_bad_packets(self):
        port = free_port()
        scene = self.start_scene(receive=1, reply=0, port=port, address=LOOPBACK_NUMBER, reply_port=free_port(),
                                 distribute=0)
        sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(sender.close)

        def send(data):
            sender.sendto(data, (LOOPBACK, port))

        # The start-up command "DMX 5 0.5", through the mapping line, set the track manager.
        self.assertTrue(wait_for(lambda: 0.5 in scene.values("/qel/trackmanager"), 30), scene.text())

        # oscsend changes every example address that names a widget here.
        resolving = scene.resolving()
        self.assertIn("/qel/trackmanager", resolving)
        # The layer manager's value chooses the active track's active slot, which the "active"
        # addresses name: it goes last.
        resolving.sort(key=lambda address: address == "/qel/layermanager")
        # The renderer hands a value to its Opacity slider.
        forwarded = {"/qel/render": "/qel/render/opacity"}
        for address in resolving:
            watched = forwarded.get(address, address)
            before = scene.values(watched)[-1]
            wanted = 0.75 if before < 0.5 else 0.25
            # A number sent to the set names a cue counted from 1: the set takes it less one.
            sent = wanted + 1 if address == "/qel/set" else wanted
            subprocess.run(["oscsend", LOOPBACK, str(port), address, "f", str(sent)], check=True, timeout=30)
            self.assertTrue(wait_for(lambda: any(abs(v - wanted) < 1e-3 for v in scene.values(watched)), 30),
                            "%s did not take %s:\n%s" % (address, wanted, scene.text()[-3000:]))
        unresolved = [line.split(" ", 1)[1] for line in scene.lines() if line.startswith("unresolved ")]
        print("\nexample addresses that name a widget in this build: %s\nnot yet: %s" % (
            ", ".join(resolving), ", ".join(unresolved)))

        # An address that names nothing is reported in the log (never in a box that would hold the
        # frames until someone answers it: outside_input_test).
        subprocess.run(["oscsend", LOOPBACK, str(port), "/qel/no/such/widget", "f", "1"], check=True, timeout=30)
        self.assertTrue(wait_for(lambda: "could not resolve /qel/no/such/widget (from OSC)" in scene.text(), 30))

        # A simulated event from this machine is ignored: the messages after it arrive, it does not.
        send(message("/qel/io/simulate", "s", "DMX 5 0.9"))
        send(message("/qel/trackmanager", "f", 0.3))
        self.assertTrue(wait_for(lambda: 0.3 in [round(v, 4) for v in scene.values("/qel/trackmanager")], 30),
                        scene.text()[-3000:])
        send(message("/qel/trackmanager", "f", 0.35))
        self.assertTrue(wait_for(lambda: 0.35 in [round(v, 4) for v in scene.values("/qel/trackmanager")], 30))
        self.assertNotIn(0.9, [round(v, 4) for v in scene.values("/qel/trackmanager")])

        # Malformed packets: counted, dropped, and the program goes on. So far every packet was good:
        # one per address above, the unknown address, the simulated event and two values.
        before = len(resolving) + 4
        self.assertTrue(wait_for(lambda: scene.counters() == (before, 0, 0, before), 30), scene.counters())
        garbage = random.Random(7).randbytes(65000)
        deep = message("/qel/trackmanager", "f", 0.1)
        for _ in range(17):
            deep = bundle(deep)
        bad = [
            osc_string("/qel/trackmanager") + b",s\0\0abcd",                               # truncated string
            osc_string("/qel/trackmanager") + osc_string(",q") + struct.pack(">i", 1),     # unknown type tag
            osc_string("/qel/trackmanager") + osc_string(",f"),                            # tag without data
            osc_string("/qel/trackmanager") + osc_string(",b") + struct.pack(">I", 0x7FFFFFF0) + b"abcd",
            bundle(message("/qel/trackmanager", "f", 0.2), osc_string("/qel/x") + osc_string(",s") + b"abcd"),
            deep,
            b"#bundle\0" + struct.pack(">Q", 1) + struct.pack(">i", 400) + message("/qel/x", "f", 1.0),
            garbage,
            b"",
            message("/qel/trackmanager", "f", 0.4) + b"\0\0",
        ]
        for packet in bad:
            send(packet)
        # All taken in, none dropped by the queue, the bad ones counted; of their messages only the
        # good one ahead of the bad element in its bundle went on.
        after = (before + len(bad), 0, len(bad), before + 1)
        self.assertTrue(wait_for(lambda: scene.counters() == after, 30), (scene.counters(), after))
        self.assertTrue(wait_for(lambda: 0.2 in [round(v, 4) for v in scene.values("/qel/trackmanager")], 30))
        send(message("/qel/trackmanager", "f", 0.6))
        self.assertTrue(wait_for(lambda: 0.6 in [round(v, 4) for v in scene.values("/qel/trackmanager")], 30),
                        scene.text()[-3000:])
        self.assertIsNone(scene.process.poll(), "the program ended")
        self.assertTrue(wait_for(lambda: "malformed packets dropped since the last report, %d in all" % len(bad)
                                 in scene.text(), 30), scene.text()[-3000:])

    def test_oscdump_receives_the_livesign_and_distributed_events_byte_for_byte(self):
        dump_port = free_port()
        raw_path = tempfile.mktemp(prefix="orvella-oscdump-")
        self.addCleanup(lambda: os.path.exists(raw_path) and os.remove(raw_path))
        raw = open(raw_path, "wb")
        dump = subprocess.Popen(["oscdump", "-r", str(dump_port)], stdout=raw, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (dump.kill(), dump.wait(), raw.close()))
        # Receiving stays off: the broadcast endpoint is the receive port, here oscdump's.
        scene = self.start_scene(receive=0, reply=1, port=dump_port, address=-1, reply_port=dump_port, distribute=1)

        def messages():
            with open(raw_path, "rb") as f:
                return split_messages(f.read())

        def find(address, first):
            return [m for m in messages() if m[0] == address and m[2] and m[2][0] == first]

        self.assertTrue(wait_for(lambda: find("/qel/io/simulate", "DMX 7 0.250000 fix"), 60), scene.text()[-2000:])
        event = find("/qel/io/simulate", "DMX 7 0.250000 fix")[0]
        # The start-up command's simulated event is not sent on.
        self.assertFalse([m for m in messages() if m[0] == "/qel/io/simulate" and "DMX 5" in m[2][0]])
        self.assertEqual(event[3], osc_string("/qel/io/simulate") + osc_string(",s") + osc_string("DMX 7 0.250000 fix"))

        self.assertTrue(wait_for(lambda: len(find("/qel/reply", "livesign")) >= 2, 60), scene.text()[-2000:])
        signs = find("/qel/reply", "livesign")
        for address, tags, values, data in signs:
            self.assertEqual(tags, ",siiifiii")
            clock, frames, memory, cpu, processors, width, height = values[1:]
            expected = (osc_string("/qel/reply") + osc_string(",siiifiii") + osc_string("livesign") +
                        struct.pack(">iiifiii", clock, frames, memory, cpu, processors, width, height))
            self.assertEqual(data, expected)
            self.assertEqual(processors, os.cpu_count())
            self.assertEqual((width, height), (320, 240))
            self.assertGreaterEqual(clock, 1000)
            self.assertGreater(frames, 0)
        self.assertGreaterEqual(signs[1][2][1] - signs[0][2][1], 1000)


if __name__ == "__main__":
    unittest.main()
