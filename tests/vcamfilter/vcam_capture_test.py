"""The capture filter end to end: vcam-regsvr registers the library, vcam_capture finds it in the
registry, loads it and takes frames from the virtual-camera block, which vcam_test_producer fills
the way orvella's renderer does. Registry files are read here with Python; frames written as PNG
are decoded by ffmpeg."""

import csv
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

BUILD_DIR = os.environ.get("ORVELLA_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
LIBRARY = os.path.join(BUILD_DIR, "libvcamfilter.so")
REGSVR = os.path.join(BUILD_DIR, "vcam-regsvr")
CAPTURE = os.path.join(BUILD_DIR, "vcam_capture")
PRODUCER = os.path.join(BUILD_DIR, "tests", "vcamfilter", "vcam_test_producer")
CLASS_ID = "{6CDBD9D2-663C-4DA9-BE63-ECED9F4EE679}"
FILTER_CATEGORY = "{083863F1-70DE-11D0-BD40-00A0C911CE86}"
VIDEO_INPUT_CATEGORY = "{860BB310-5D01-11D0-BD3B-00A0C911CE86}"


def remove_block():
    """The block outlives its users; a test starts without one."""
    for name in (CLASS_ID, CLASS_ID + ".mutex"):
        try:
            os.unlink(os.path.join("/dev/shm", name))
        except FileNotFoundError:
            pass


def read_registry_file(path):
    """{section: {name: value}} of one registry file; the section "" holds the values before any header."""
    sections = {"": {}}
    current = ""
    with open(path) as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            if line.startswith("[") and line.endswith("]"):
                current = line[1:-1].strip()
                sections.setdefault(current, {})
            elif "=" in line:
                name, value = line.split("=", 1)
                sections[current][name.strip()] = value.strip()
    return sections


def decode_png_frames(folder, count, width, height):
    """The frames' pixels as RGBA bytes, decoded by ffmpeg."""
    out = subprocess.run(["ffmpeg", "-v", "error", "-i", os.path.join(folder, "frame_%05d.png"),
                          "-frames:v", str(count), "-f", "rawvideo", "-pix_fmt", "rgba", "-"],
                         capture_output=True, timeout=120, check=True).stdout
    size = width * height * 4
    assert len(out) == size * count, (len(out), size * count)
    return [out[i * size:(i + 1) * size] for i in range(count)]


def read_table(folder):
    with open(os.path.join(folder, "frames.csv")) as f:
        return [{key: int(value) for key, value in row.items()} for row in csv.DictReader(f)]


class VirtualCameraCapture(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="vcam-capture-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(self.folder, "config"))
        self.registry = os.path.join(self.folder, "config", "orvella", "registry")
        self.processes = []
        self.addCleanup(self.end_processes)
        remove_block()
        self.addCleanup(remove_block)

    def end_processes(self):
        for process in self.processes:
            if process.poll() is None:
                process.kill()
            process.wait()
            for stream in (process.stdout, process.stderr):
                if stream:
                    stream.close()

    def store_settings(self, **values):
        """Writes the virtual-camera settings file as the media settings dialog would."""
        folder = os.path.join(self.registry, "Software", "Tessavane")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "QELBase"), "w") as f:
            f.write("[media/virtual]\n")
            for name, value in values.items():
                f.write("%s=%s\n" % (name, value))

    def regsvr(self, *args):
        return subprocess.run([REGSVR, *args], env=self.env, capture_output=True, text=True, timeout=60)

    def start(self, *command):
        process = subprocess.Popen(list(command), env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.processes.append(process)
        return process

    def start_producer(self):
        producer = self.start(PRODUCER)
        self.assertEqual(producer.stdout.readline().strip(), "ready", producer.stderr.read() if producer.poll() else "")
        return producer

    def capture(self, *args, timeout=120):
        output = os.path.join(self.folder, "frames")
        result = subprocess.run([CAPTURE, "--output", output, *args], env=self.env, capture_output=True, text=True,
                                timeout=timeout)
        return result, output

    def assert_pattern(self, pixels, width, height, order):
        """Upright test picture: blue x, green y (top row 0), one red value, opaque. Returns the red value."""
        offsets = {"rgba": (2, 1, 0, 3), "bottom-up bgra": (0, 1, 2, 3)}[order]
        red = None
        for y in (0, 1, height // 2, height - 1):
            row = height - 1 - y if order == "bottom-up bgra" else y
            for x in (0, 1, width // 2, width - 1):
                at = (row * width + x) * 4
                b, g, r, a = (pixels[at + o] for o in offsets)
                self.assertEqual((b, g, a), (x % 256, y % 256, 255), "pixel %d,%d" % (x, y))
                red = r if red is None else red
                self.assertEqual(r, red, "one frame number per frame")
        return red

    def test_regsvr_registers_and_unregisters_the_library(self):
        result = self.regsvr()
        self.assertEqual(result.returncode, 0, result.stderr)
        server = read_registry_file(os.path.join(self.registry, "CLSID", CLASS_ID))
        self.assertEqual(server[""]["Name"], "Vantorell_01")
        self.assertEqual(server["InprocServer32"], {"Path": os.path.realpath(LIBRARY), "ThreadingModel": "Both"})
        filters = read_registry_file(os.path.join(self.registry, "CLSID", FILTER_CATEGORY))
        entry = filters["Instance/" + CLASS_ID]
        self.assertEqual((entry["CLSID"], entry["FriendlyName"], entry["Merit"]), (CLASS_ID, "Vantorell_01", "0x00600000"))
        self.assertEqual((entry["Pins"], entry["Pin0.Name"], entry["Pin0.Output"], entry["Pin0.Rendered"]), ("1", "Output", "1", "0"))
        self.assertEqual(entry["Pin0.MediaType0"], "{73646976-0000-0010-8000-00AA00389B71} {00000000-0000-0000-0000-000000000000}")

        # Registered as a filter, but a camera only while orvella enters it among the video inputs.
        listing = subprocess.run([CAPTURE, "--list"], env=self.env, capture_output=True, text=True, timeout=60)
        self.assertEqual((listing.returncode, listing.stdout), (0, ""))
        self.assertFalse(os.path.exists(os.path.join(self.registry, "CLSID", VIDEO_INPUT_CATEGORY)))

        for attempt in range(2):  # the second finds nothing to remove and still succeeds
            result = self.regsvr("-u", LIBRARY)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertFalse(os.path.exists(os.path.join(self.registry, "CLSID", CLASS_ID)))
            self.assertFalse(os.path.exists(os.path.join(self.registry, "CLSID", FILTER_CATEGORY)))
        result, _ = self.capture("--class", CLASS_ID, "--frames", "1")
        self.assertEqual(result.returncode, 1)
        self.assertIn("has no registered server library", result.stderr)

    def test_without_a_producer_frames_are_black_and_settings_fall_back(self):
        self.assertEqual(self.regsvr().returncode, 0)
        result, output = self.capture("--class", CLASS_ID, "--frames", "3", "--format", "raw")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, "")
        self.assertEqual(read_registry_file(os.path.join(self.registry, "Software", "Tessavane", "QELBase"))["media/virtual"],
                         {"width": "320", "height": "240", "fps": "25"})
        for row in read_table(output):
            self.assertEqual((row["width"], row["height"], row["stop"] - row["start"], row["black"]), (320, 240, 400000, 1))
        with open(os.path.join(output, "frame_00000.bgra"), "rb") as f:
            self.assertEqual(f.read(), bytes(320 * 240 * 4))

        # Stored values the block cannot carry give the defaults; the stored values stay.
        self.store_settings(width="4096", height="100", fps="0")
        result, output = self.capture("--class", CLASS_ID, "--frames", "2", "--format", "none")
        self.assertEqual(result.returncode, 0, result.stderr)
        for row in read_table(output):
            self.assertEqual((row["width"], row["height"], row["stop"] - row["start"]), (320, 240, 400000))
        self.assertEqual(read_registry_file(os.path.join(self.registry, "Software", "Tessavane", "QELBase"))["media/virtual"],
                         {"width": "4096", "height": "100", "fps": "0"})

    def test_frames_of_the_producer_arrive_upright_at_the_configured_size_and_rate(self):
        self.assertEqual(self.regsvr().returncode, 0)
        self.store_settings(width="64", height="48", fps="25")
        self.start_producer()
        began = time.monotonic()
        result, output = self.capture("--class", CLASS_ID, "--frames", "50")
        elapsed = time.monotonic() - began
        self.assertEqual(result.returncode, 0, result.stderr)

        rows = read_table(output)
        self.assertEqual(len(rows), 50)
        for n, row in enumerate(rows):
            self.assertEqual((row["start"], row["stop"]), (n * 400000, (n + 1) * 400000))
            self.assertEqual((row["media_start"], row["media_stop"], row["sync_point"]), (n, n + 1, 1))
            self.assertEqual((row["width"], row["height"], row["black"]), (64, 48, 0))
        # Paced to 25 frames a second: frame n comes n periods after the run began at the earliest
        # (a busy machine may take longer).
        for n, row in enumerate(rows):
            self.assertGreaterEqual(row["arrival_us"], n * 40000)
        self.assertGreaterEqual(elapsed, 49 * 0.04)

        numbers = [self.assert_pattern(frame, 64, 48, "rgba") for frame in decode_png_frames(output, 50, 64, 48)]
        # Frames follow the producer: repeated or skipped, never going back (within the 8-bit wrap).
        steps = [(b - a) % 256 for a, b in zip(numbers, numbers[1:])]
        self.assertTrue(all(step < 128 for step in steps), numbers)
        self.assertGreater(sum(steps), 20, numbers)

    def test_a_held_block_gives_black_frames_and_a_killed_holder_is_taken_over(self):
        self.assertEqual(self.regsvr().returncode, 0)
        self.store_settings(width="32", height="16", fps="25")
        producer = self.start_producer()
        output = os.path.join(self.folder, "frames")
        capture = self.start(CAPTURE, "--class", CLASS_ID, "--frames", "20", "--format", "raw", "--output", output)
        self.assertTrue(capture.stdout.readline().startswith("capturing 20 frames of 32 x 16"))

        def next_frame_line():
            line = capture.stdout.readline()
            if not line.startswith("frame "):
                self.fail("no frame line: %r %s" % (line, capture.stderr.read()))
            return line

        next_frame_line()
        # The producer takes the block's mutex and keeps it: the capture waits for it in vain and
        # delivers black frames.
        producer.send_signal(signal.SIGUSR1)
        self.assertEqual(producer.stdout.readline().strip(), "holding")
        while "black=1" not in next_frame_line():
            pass
        # The holder dies with the mutex in hand: the capture takes the mutex over and goes on
        # with the last frame written.
        producer.send_signal(signal.SIGKILL)
        producer.wait()
        code = capture.wait(timeout=120)
        self.assertEqual(code, 0, capture.stderr.read())

        rows = read_table(output)
        self.assertEqual([row["media_start"] for row in rows], list(range(20)))
        # Pictures until the hold, black while the holder lives, pictures again after its death.
        black = [row["black"] for row in rows]
        first_black = black.index(1)
        held = black.count(1)
        self.assertGreater(first_black, 0)
        self.assertIn(held, (1, 2))
        self.assertEqual(black, [0] * first_black + [1] * held + [0] * (20 - first_black - held))
        numbers = set()
        for row in rows:
            with open(os.path.join(output, "frame_%05d.bgra" % row["index"]), "rb") as f:
                pixels = f.read()
            self.assertEqual(len(pixels), 32 * 16 * 4)
            if row["black"]:
                self.assertEqual(pixels, bytes(len(pixels)))
            else:
                numbers.add(self.assert_pattern(pixels, 32, 16, "bottom-up bgra"))
        self.assertGreaterEqual(len(numbers), 1)


if __name__ == "__main__":
    unittest.main()
