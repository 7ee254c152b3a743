"""DMX over Art-Net with OLA as the other node, and the e:cue messages over OSC, on the real program.

The program and olad (OLA's daemon, run as an unprivileged user with its own configuration and
only its Art-Net plug-in) each run in a network namespace of their own, joined by a veth pair
with addresses of the benchmarking range (198.18.77.0/24): nothing leaves the machine, and Art-Net's
broadcasts reach only the other namespace.

- ola_streaming_client sends universe 1; the program's node takes it, a DMX mapping line drives the
  renderer's opacity from channel 5, and the output window shows the picture at that opacity;
- the program copies its input to its output (merge mode "Copy") and sends the output as universe
  2, which OLA's Python client receives with every level as sent;
- an e:cue controller played by the test (openssl encrypts) sends a DMX array that drives the same
  channel, and its challenge is answered with the challenge encrypted under the answer key.

Needs root for the namespaces (CI is root); skipped with the reason otherwise."""

import ctypes
import json
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from orvella_e2e import (Installation, mean_colour, osc_string, output_window, wait_for,  # noqa: E402
                         wait_for_main_window)

TAG = "od%d" % (os.getpid() % 100000)
PROGRAM_NS, OLA_NS = TAG + "p", TAG + "o"
PROGRAM_ADDRESS, OLA_ADDRESS = "198.18.77.1", "198.18.77.2"
OSC_PORT = 7000
ANSWER_KEY = "11" * 16 + "22" * 16
ARRAY_KEY = "0123456789abcdef" * 4
IV = "a5" * 16

CONFIG = """<?xml version="1.0" encoding="UTF-8" standalone="no" ?>
<VantorellConfiguration20>
    <Configuration0>
        <performance framerate="25" />
        <osc receive="1">
            <receiving port="%(osc)d" address="2130706433" />
            <sending address="127.0.0.1" />
            <sendingreply address="127.0.0.1" />
            <broadcast address="127.0.0.1" />
            <ecue answer_key="%(answer)s" array_key="%(array)s" iv="%(iv)s" />
        </osc>
        <io>
            <dmx dmx_merge_mode="1">
                <artnet open_artnet="1" networkinterface="%(address)s" subnet="0" port="1" output_universe="2" />
            </dmx>
        </io>
        <dmxmappings currentconfig="0">
            <config0>
                <iomapline keyA="0" keyB="5" type="1" receiver="/qel/render/opacity" />
            </config0>
        </dmxmappings>
        <windows>
            <misc track_count="1" layer_default_fadein="0" />
            <out sizeX="320" sizeY="240" posX="1400" posY="300" />
        </windows>
    </Configuration0>
</VantorellConfiguration20>
"""

OLA_ARTNET = """always_broadcast = true
enabled = true
ip = %s
long_name = orvella test peer
net = 0
output_ports = 4
short_name = orvella peer
subnet = 0
use_limited_broadcast = false
use_loopback = false
"""
OLA_OTHER_PLUGINS = ["dummy", "e131", "espnet", "ftdidmx", "gpio", "karate", "kinet", "milinst", "opendmx",
                     "openpixelcontrol", "osc", "pathport", "renard", "sandnet", "shownet", "spi", "stageprofi",
                     "uartdmx", "usbdmx", "usbserial"]

# OLA's Python client (Debian's python3 has it) prints the first frame of universe 2 whose first
# channel is the given level, as a JSON list, and ends.
RECEIVER = """
import array, json, sys
from ola.ClientWrapper import ClientWrapper
wrapper = ClientWrapper()
def frame(data):
    if len(data) and data[0] == int(sys.argv[1]):
        print(json.dumps(list(data)), flush=True)
        wrapper.Stop()
wrapper.Client().RegisterUniverse(2, wrapper.Client().REGISTER, frame)
wrapper.AddEvent(90000, wrapper.Stop)
print("registered", flush=True)
wrapper.Run()
"""

CLONE_NEWNET = 0x40000000
libc = ctypes.CDLL("libc.so.6", use_errno=True)


def run(*command, namespace=None, **options):
    prefix = ["ip", "netns", "exec", namespace] if namespace else []
    return subprocess.run(prefix + list(command), capture_output=True, text=True, timeout=60, **options)


def socket_in(namespace):
    """A UDP socket of the namespace (it stays there after this thread goes back)."""
    own = os.open("/proc/thread-self/ns/net", os.O_RDONLY)
    target = os.open("/run/netns/" + namespace, os.O_RDONLY)
    try:
        if libc.setns(target, CLONE_NEWNET) != 0:
            raise OSError(ctypes.get_errno(), "setns")
        try:
            return socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        finally:
            libc.setns(own, CLONE_NEWNET)
    finally:
        os.close(own)
        os.close(target)


def message(address, tags, *values):
    data = osc_string(address) + osc_string("," + tags)
    for tag, value in zip(tags, values):
        if tag == "i":
            data += struct.pack(">i", value)
        elif tag == "s":
            data += osc_string(value)
        elif tag == "b":
            data += struct.pack(">i", len(value)) + value + b"\0" * ((4 - len(value) % 4) % 4)
    return data


def bundle(*elements):
    return b"#bundle\0" + struct.pack(">Q", 1) + b"".join(struct.pack(">i", len(e)) + e for e in elements)


def openssl(mode, key, data):
    """AES-256-CBC with PKCS#7 padding by openssl, the e:cue controller's side."""
    result = subprocess.run(["openssl", "enc", "-aes-256-cbc", mode, "-K", key, "-iv", IV], input=data,
                            capture_output=True, timeout=30)
    if result.returncode != 0:
        raise RuntimeError(result.stderr.decode())
    return result.stdout


def namespaces_possible():
    if os.geteuid() != 0:
        return "network namespaces need root (CI runs as root)"
    for tool in ("ip", "olad", "ola_streaming_client", "ola_patch", "setpriv", "openssl"):
        if not shutil.which(tool):
            return "%s is not installed (scripts/install-deps.sh)" % tool
    if subprocess.run(["/usr/bin/python3", "-c", "import ola.ClientWrapper"], capture_output=True).returncode != 0:
        return "OLA's Python client is not installed (ola-python)"
    return None


class DmxArtNet(unittest.TestCase):
    def setUp(self):
        reason = namespaces_possible()
        if reason:
            self.skipTest(reason)
        self.processes = []
        for namespace in (PROGRAM_NS, OLA_NS):
            result = run("ip", "netns", "add", namespace)
            if result.returncode != 0:
                self.skipTest("no network namespace can be made here: " + result.stderr.strip())
            self.addCleanup(run, "ip", "netns", "del", namespace)
        here, there = TAG + "a", TAG + "b"
        steps = [("ip", "link", "add", here, "type", "veth", "peer", "name", there),
                 ("ip", "link", "set", here, "netns", PROGRAM_NS), ("ip", "link", "set", there, "netns", OLA_NS),
                 ("ip", "-n", PROGRAM_NS, "addr", "add", PROGRAM_ADDRESS + "/24", "brd", "+", "dev", here),
                 ("ip", "-n", OLA_NS, "addr", "add", OLA_ADDRESS + "/24", "brd", "+", "dev", there)]
        for namespace, link in ((PROGRAM_NS, here), (OLA_NS, there)):
            steps += [("ip", "-n", namespace, "link", "set", link, "up"), ("ip", "-n", namespace, "link", "set", "lo", "up")]
        for step in steps:
            result = run(*step)
            self.assertEqual(result.returncode, 0, "%s: %s" % (" ".join(step), result.stderr))

    def stop_processes(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()

    def start_olad(self):
        folder = tempfile.mkdtemp(prefix="orvella-ola-")
        self.addCleanup(shutil.rmtree, folder, True)
        # Cleanups run last first: olad and the receivers end before their folder and namespaces go.
        self.addCleanup(self.stop_processes)
        with open(os.path.join(folder, "ola-artnet.conf"), "w") as f:
            f.write(OLA_ARTNET % OLA_ADDRESS)
        for plugin in OLA_OTHER_PLUGINS:
            with open(os.path.join(folder, "ola-%s.conf" % plugin), "w") as f:
                f.write("enabled = false\n")
        os.chmod(folder, 0o777)
        for name in os.listdir(folder):
            os.chmod(os.path.join(folder, name), 0o666)
        log = open(os.path.join(folder, "olad.log"), "w")
        self.addCleanup(log.close)
        self.ola_log = log.name
        self.processes.append(subprocess.Popen(
            ["ip", "netns", "exec", OLA_NS, "setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
             "olad", "-c", folder, "--no-http", "--no-register-with-dns-sd", "-l", "2"],
            stdout=log, stderr=subprocess.STDOUT))
        self.assertTrue(wait_for(lambda: "ArtNet" in run("ola_dev_info", namespace=OLA_NS).stdout, 90),
                        "olad did not come up")
        devices = run("ola_dev_info", namespace=OLA_NS).stdout
        device = devices.split("Device ")[1].split(":")[0]
        # OLA's universe 1 goes out as Art-Net universe 1 (our node's port), and its universe 2 takes
        # Art-Net universe 2 (our output).
        for patch in (("-p", "0", "-u", "1"), ("-p", "1", "-i", "-u", "2")):
            result = run("ola_patch", "-d", device, *patch, namespace=OLA_NS)
            self.assertEqual(result.returncode, 0, result.stderr)

    def start_program(self):
        self.install = Installation()
        self.addCleanup(self.install.cleanup)
        subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=white:s=64x48", "-frames:v", "1",
                        self.install.path("white.png")], check=True, timeout=60)
        os.makedirs(self.install.path("config"), exist_ok=True)
        with open(self.install.path("config", "config.xml"), "w") as f:
            f.write(CONFIG % {"osc": OSC_PORT, "address": PROGRAM_ADDRESS, "answer": ANSWER_KEY, "array": ARRAY_KEY,
                              "iv": IV})
        log = open(self.install.path("orvella-0.log"), "w")
        self.install.logs.append(log)
        process = subprocess.Popen(["ip", "netns", "exec", PROGRAM_NS, self.install.program], cwd="/",
                                   env=self.install.env, stdout=log, stderr=subprocess.STDOUT)
        self.install.processes.append(process)
        self.osc = socket_in(PROGRAM_NS)
        self.addCleanup(self.osc.close)

    def log(self):
        lines = [line for line in self.install.log_text(0).splitlines() if "quality warning" not in line]
        return "\n".join(lines[-60:])

    def send(self, data):
        self.osc.sendto(data, ("127.0.0.1", OSC_PORT))

    def brightness(self):
        return mean_colour(self.output)[0]

    def shows(self, low, high, timeout=60):
        return wait_for(lambda: low <= self.brightness() <= high, timeout)

    def receive_universe_2(self, first_level):
        receiver = subprocess.Popen(["ip", "netns", "exec", OLA_NS, "/usr/bin/python3", "-c", RECEIVER,
                                     str(first_level)], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.processes.append(receiver)
        self.assertEqual(receiver.stdout.readline().strip(), "registered", receiver.stderr.read() if receiver.poll() else "")
        return receiver

    def test_universes_in_and_out_and_the_ecue_messages(self):
        self.start_olad()
        self.start_program()
        main = wait_for_main_window()
        self.assertIsNotNone(main, self.log())
        output, self.output = output_window((1400, 300), (320, 240))
        self.assertTrue(output, "no output window at its place:\n" + self.log())
        self.assertIn("Art-Net node on " + PROGRAM_ADDRESS, self.install.log_text(0))

        def landed():
            self.send(bundle(message("/qel/fixture/1", "ss", "load", self.install.path("white.png"))))
            return self.shows(200, 255, 8)
        self.assertTrue(wait_for(landed, 60, 0), "the picture never showed: %r\n%s" % (mean_colour(self.output), self.log()))

        # OLA sends universe 1: channel 5 at a quarter drives the opacity, the rest comes back out
        # as universe 2.
        levels = [10, 20, 30, 40, 64] + [0] * 90 + [77, 255, 1]
        receiver = self.receive_universe_2(10)

        def followed():
            sent = run("ola_streaming_client", "-u", "1", "-d", ",".join(map(str, levels)), namespace=OLA_NS)
            self.assertEqual(sent.returncode, 0, sent.stderr)
            return self.shows(40, 90, 10)
        if not wait_for(followed, 90, 0):
            with open(self.ola_log) as f:
                self.fail("the opacity did not follow channel 5: %r\n%s\nolad: %s" % (
                    mean_colour(self.output), self.log(), f.read()[-2000:]))
        try:
            out, _ = receiver.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            receiver.kill()
            out, _ = receiver.communicate()
        universe = json.loads(out.strip().splitlines()[-1]) if out.strip() else []
        if universe != levels + [0] * (512 - len(levels)):
            with open(self.ola_log) as f:
                self.fail("universe 2 came back as %r\nolad: %s" % (universe[:120], f.read()[-2000:]))

        # An e:cue controller: an encrypted array (4 bytes, channels from 1 on, 4 bytes) with
        # channel 5 at a half, and a challenge.
        record = b"\1\2\3\4" + bytes([0, 0, 0, 0, 128]) + b"\5\6\7\10"
        self.send(bundle(message("/qel/ecue/dmxarray", "ib", 0, openssl("-e", ARRAY_KEY, record))))
        self.assertTrue(self.shows(105, 150), "the e:cue array did not drive channel 5: %r\n%s" % (mean_colour(self.output), self.log()))
        answers = socket_in(PROGRAM_NS)
        self.addCleanup(answers.close)
        answers.bind(("127.0.0.1", 0))
        answers.settimeout(60)
        challenge = os.urandom(16)
        self.send(bundle(message("/qel/ecue/challenge", "ib", answers.getsockname()[1], challenge)))
        data, _ = answers.recvfrom(2048)
        self.assertTrue(data.startswith(b"#bundle\0" + struct.pack(">Q", 1)))
        inner = data[20:]
        self.assertTrue(inner.startswith(osc_string("/qel/ecue/challenge") + osc_string(",ib")), inner)
        at = len(osc_string("/qel/ecue/challenge") + osc_string(",ib"))
        self.assertEqual(struct.unpack(">i", inner[at:at + 4])[0], 7000)
        size = struct.unpack(">i", inner[at + 4:at + 8])[0]
        self.assertEqual(size, 32)
        self.assertEqual(openssl("-d", ANSWER_KEY, inner[at + 8:at + 8 + size]), challenge)


if __name__ == "__main__":
    unittest.main()
