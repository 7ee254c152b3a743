"""The real program on an operator's bad day: damaged settings, a full /dev/shm, absurd window
sizes, a stale or unusable lock file, the system's shutdown signal, a plug-in that crashes every
start with the watchdog on, a default preload file that did not load whole, a program folder too
deep to name, and a GL start that fails. Each case runs the real program; each ends with SIGTERM,
which must close it as a confirmed close does. Then a running show: an error box of what the
operator did holds the frames while it is up, and kiosk mode, entered from the File menu, is left
with the password."""

import os
import pwd
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET
import zlib

sys.path.insert(0, os.path.dirname(__file__))
from orvella_e2e import (BUILD_DIR, OUTPUT_TITLE, Installation, answer_dialog, choose_from_menu, enter_file_name,  # noqa: E402
                         cover_for_a_moment, free_port, geometry, osc_string, output_window,
                         screen_rgb, wait_for, wait_for_main_window, windows_named, xdotool)
from output_show_test import load_until_shown, make_show_movie, shown_frame  # noqa: E402

USER = pwd.getpwuid(os.geteuid()).pw_name
HEADER = '<?xml version="1.0" encoding="UTF-8" standalone="no" ?>\n'


def settings(body):
    return (HEADER + "<VantorellConfiguration20><Configuration0>" + body +
            "</Configuration0></VantorellConfiguration20>\n").encode()


def windows_of(pid, title):
    """The visible windows of the process whose title matches."""
    return windows_named(title, visible_only=True, pid=pid)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def png_picture(width, height):
    """A grey PNG picture of the size."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + b"\x80" * (3 * width) for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().split(")")[-1].split()[0] != "Z"
    except OSError:
        return False


class FaultTable(unittest.TestCase):
    def install(self, program=None, config=None, **files):
        """A program copy with the given config.xml bytes and other files of the config folder."""
        install = Installation(program)
        self.addCleanup(install.cleanup)
        if config is not None or files:
            os.makedirs(install.path("config"))
        if config is not None:
            with open(install.path("config", "config.xml"), "wb") as f:
                f.write(config)
        for name, data in files.items():
            with open(install.path("config", name.replace("_", "-") + ".xml"), "wb") as f:
                f.write(data)
        return install

    def started(self, install, process):
        """Waits until the program is up (its output window shows, after the GL start)."""
        up = wait_for(lambda: process.poll() is not None or windows_of(process.pid, OUTPUT_TITLE), 120)
        self.assertIsNone(process.poll(), "orvella ended:\n" + install.log_text(len(install.processes) - 1)[-4000:])
        self.assertTrue(up, "orvella did not come up")

    def assertLogged(self, install, text, timeout=20):
        """The program's output says text, now or within the time-out (output arrives in pieces)."""
        self.assertTrue(wait_for(lambda: text in install.log_text(), timeout), install.log_text())

    def terminate(self, install, process):
        """SIGTERM: the program closes as a confirmed close does and exits with 0."""
        process.send_signal(signal.SIGTERM)
        self.assertEqual(process.wait(timeout=120), 0, install.log_text(len(install.processes) - 1)[-4000:])
        self.assertFalse(os.path.exists(install.path(".qel_running")), "the crash marker stayed")

    def test_damaged_settings_are_kept_aside_and_the_backups_stay(self):
        kinds = {
            "cut off inside an element": settings('<show name="Opening night" />')[:80],
            "binary garbage": bytes(range(256)) * 4,
            "empty": b"",
            "names that are not XML": settings('<show my name="Opening night" />'),
        }
        runs = []
        for kind, data in kinds.items():
            install = self.install(config=data, config_last_known_good_startup=b"good at a start",
                                   config_last_known_good_shutdown=b"good at an end")
            runs.append((kind, data, install, install.start()))
        for kind, data, install, process in runs:
            with self.subTest(kind):
                self.started(install, process)
                # The operator is told: an error box of this program, and the error in its log.
                self.assertTrue(wait_for(lambda: windows_of(process.pid, "Orvella Error"), 60), "no error shown")
                self.assertTrue(wait_for(lambda: re.search(r"Error: qel_config - the settings file .* was not loaded",
                                                           install.log_text()), 30), install.log_text())
                self.terminate(install, process)
                kept = [n for n in os.listdir(install.path("config")) if n.startswith("config.xml.damaged-")]
                self.assertEqual(len(kept), 1)
                self.assertEqual(read(install.path("config", kept[0])), data)
                self.assertEqual(read(install.path("config", "config-last-known-good-startup.xml")), b"good at a start")
                self.assertEqual(read(install.path("config", "config-last-known-good-shutdown.xml")), b"good at an end")
                # Saved afresh: what could be read, and the defaults.
                self.assertIn(b"<VantorellConfiguration20>", read(install.path("config", "config.xml")))

    def test_full_shared_memory_runs_on_without_the_virtual_camera(self):
        if os.geteuid() != 0 or subprocess.run(["unshare", "-m", "true"], capture_output=True).returncode != 0:
            self.skipTest("a private /dev/shm needs root and mount namespaces")
        install = self.install()
        # A private /dev/shm of 64 KiB, filled to the last page; the program then runs in it.
        fill = ("mount -t tmpfs -o size=64k tmpfs /dev/shm && "
                "dd if=/dev/zero of=/dev/shm/filler bs=4k count=100 2>/dev/null; exec \"$0\"")
        log = open(install.path("orvella-0.log"), "w")
        install.logs.append(log)
        process = subprocess.Popen(["unshare", "-m", "sh", "-c", fill, install.program], cwd="/", env=install.env,
                                   stdout=log, stderr=subprocess.STDOUT)
        install.processes.append(process)
        self.started(install, process)
        self.assertLogged(install, "no room for shared memory")
        self.assertTrue(wait_for(lambda: windows_of(process.pid, "Orvella Error"), 60), "the refusal was not shown")
        self.terminate(install, process)

    def test_stale_lock_and_a_shutdown_signal(self):
        before = settings('<show name="Opening night" /><windows><misc default_start_io_command="/qel/go 1" /></windows>')
        install = self.install(config=before)
        # Left by an instance that is gone; its process id now belongs to someone else.
        with open(install.path("qel-%s.lock" % USER), "w") as f:
            f.write("%d\n" % os.getpid())
        process = install.start("opening.qls")
        self.started(install, process)
        # The end of the start-up says what it could not do: the set file is not there, and the
        # start command runs but names no receiver.
        self.assertLogged(install, "cannot read receiver /qel/go", 30)
        self.assertLogged(install, "set file not found: /opening.qls")
        self.terminate(install, process)
        configuration = install.config().find("Configuration0")
        self.assertEqual(configuration.find("stability").get("runcount"), "1")
        self.assertIsNotNone(configuration.find("windows/main").get("lastposX"))
        self.assertEqual(configuration.find("show").get("name"), "Opening night")
        self.assertEqual(read(install.path("config", "config-last-known-good-startup.xml")), before)
        self.assertEqual(read(install.path("config", "config-last-known-good-shutdown.xml")),
                         read(install.path("config", "config.xml")))
        self.assertFalse(os.path.exists(install.path("config", "config_startup_copy.xml")))

    def test_a_lock_file_that_cannot_be_made_and_absurd_window_sizes(self):
        # Two faults of one start: neither touches what the other checks.
        big, low = 2147483647, -2147483648
        install = self.install(config=settings(
            '<windows><out sizeX="65536" sizeY="65536" posX="%d" posY="%d" />'
            '<main sizeX="%d" sizeY="%d" posX="%d" posY="%d" /></windows>' % (big, low, big, big, big, big)))
        os.mkdir(install.path("qel-%s.lock" % USER))  # the lock's name is taken by a folder
        process = install.start()
        self.started(install, process)
        self.assertLogged(install, "a second instance would not be noticed")
        # The windows are brought within the screen (read until the X server has both the place
        # and the size the program gave: it may show the one before the other).
        for title in (OUTPUT_TITLE, "Vantorell Orvella"):
            window = windows_of(process.pid, title)[0]

            def within():
                x, y, w, h = geometry(window)
                return w <= 1920 and h <= 1080 and -w < x < 1920 and -h < y < 1080
            self.assertTrue(wait_for(within, 30), "%s at %r" % (title, geometry(window)))
        self.assertLogged(install, "Window settings: the output window size 65536 x 65536 is beyond")
        self.terminate(install, process)
        # The operator's values stay in the settings.
        out = install.config().find("Configuration0/windows/out")
        self.assertEqual((out.get("sizeX"), out.get("sizeY")), ("65536", "65536"))

    def test_a_plugin_that_crashes_at_load_is_left_out_once_the_watchdog_restarted(self):
        install = self.install(config=settings('<stability watchdog="1" />'))
        # An effect plug-in whose instantiation crashes the program at every start; the effects'
        # private folders go to a folder of this test.
        os.makedirs(install.path("effects"), exist_ok=True)
        shutil.copy(os.path.join(BUILD_DIR, "test_plugins", "ffgl_crashing.so"), install.path("effects", "crashing.so"))
        os.makedirs(install.path("tmp"))
        install.env["TMPDIR"] = install.path("tmp")
        first = install.start()
        self.assertEqual(first.wait(timeout=120), -signal.SIGSEGV, install.log_text()[-4000:])
        report = install.path("crashreports")
        self.assertTrue(wait_for(lambda: any(str(first.pid) in n for n in os.listdir(report)), 30), "no crash report")
        # The crash left the plug-in's name beside the report, and a private folder behind.
        with open(os.path.join(report, "loads-at-crash.txt")) as f:
            self.assertIn(install.path("effects", "crashing.so"), f.read())
        left_behind = [n for n in os.listdir(install.path("tmp")) if n.startswith("orvella-effects-")]
        self.assertTrue(left_behind)

        def restarted():
            try:
                with open(install.path("qel-%s.lock" % USER)) as f:
                    pid = int(f.read())
            except (OSError, ValueError):
                return None
            return pid if pid != first.pid and alive(pid) and os.readlink("/proc/%d/exe" % pid) == install.program else None

        second = wait_for(restarted, 120)
        self.assertTrue(second, "no restarted instance:\n" + install.log_text()[-4000:])
        self.addCleanup(lambda: alive(second) and os.kill(second, signal.SIGKILL))
        self.assertTrue(wait_for(lambda: windows_of(second, OUTPUT_TITLE), 120), install.log_text()[-4000:])
        self.assertNotIn("Another program instance", install.log_text())
        # The restarted program left the plug-in out, said so, and removed the crashed run's folder.
        self.assertLogged(install, "crashing.so is left out: the program crashed while loading it")
        self.assertEqual([n for n in left_behind if os.path.exists(install.path("tmp", n))], [])
        self.assertEqual(len([n for n in os.listdir(report) if n.startswith("crash-")]), 1)
        os.kill(second, signal.SIGTERM)
        self.assertTrue(wait_for(lambda: not alive(second), 120), "the restarted instance did not close")
        self.assertFalse(os.path.exists(install.path(".qel_running")))

    # Repairs: what an operator's bad day must not lose.

    def test_the_default_preload_file_keeps_what_did_not_load(self):
        picture = png_picture(8, 8)
        missing = "/media/unmounted-drive/opening.mov"
        kept = ('<vantorell_preload_file version="1918">'
                '<clipdescription place="0" track_placement_index="0" layer_placement_index="0"><Clip movie="%s" /></clipdescription>'
                '<clipdescription place="1" track_placement_index="2" layer_placement_index="3"><Clip movie="%s" /></clipdescription>'
                '</vantorell_preload_file>\n')
        foreign = b'<show_notes><cue n="1">house lights down</cue></show_notes>\n'
        runs = []
        for kind in ("a movie on a drive not mounted", "another root element"):
            install = self.install()
            os.makedirs(install.path("preload"))
            default = install.path("preload", "default.qelpreload")
            with open(install.path("logo.png"), "wb") as f:
                f.write(picture)
            with open(default, "wb") as f:
                f.write(kept.encode() % (install.path("logo.png").encode(), missing.encode())
                        if kind.startswith("a movie") else foreign)
            runs.append((kind, install, default, read(default), install.start(default)))
        for kind, install, default, before, process in runs:
            with self.subTest(kind):
                self.started(install, process)
                if kind.startswith("a movie"):
                    self.assertLogged(install, "opening.mov")
                else:
                    self.assertLogged(install, "is no preload file")
                self.terminate(install, process)
                if kind.startswith("a movie"):
                    places = {e.get("place"): e for e in ET.parse(default).getroot()}
                    self.assertEqual(sorted(places), ["0", "1"], read(default))
                    self.assertTrue(places["0"].find("Clip").get("movie").endswith("logo.png"))
                    self.assertEqual(places["1"].find("Clip").get("movie"), missing)
                    self.assertEqual((places["1"].get("track_placement_index"), places["1"].get("layer_placement_index")),
                                     ("2", "3"))
                else:
                    self.assertEqual(read(default), before)

    def test_a_folder_too_deep_to_name_fails_clearly(self):
        base = tempfile.mkdtemp(prefix="orvella-e2e-deep-")
        self.addCleanup(shutil.rmtree, base, True)
        step = "d" * 200
        levels = 4200 // (len(step) + 1) + 1
        # Made and filled through relative names: the full path is longer than the system takes.
        folder = os.open(base, os.O_RDONLY)
        for _ in range(levels):
            os.mkdir(step, dir_fd=folder)
            inner = os.open(step, os.O_RDONLY, dir_fd=folder)
            os.close(folder)
            folder = inner
        target = os.open("orvella", os.O_WRONLY | os.O_CREAT, 0o755, dir_fd=folder)
        with open(os.path.join(BUILD_DIR, "orvella"), "rb") as source, os.fdopen(target, "wb") as copy:
            shutil.copyfileobj(source, copy)
        os.fchdir(folder)
        os.close(folder)
        root_marker = os.path.exists("/.qel_running")
        try:
            log = tempfile.TemporaryFile()
            self.addCleanup(log.close)
            process = subprocess.Popen(["./orvella"], env=dict(os.environ, HOME=base, XDG_RUNTIME_DIR=base),
                                       stdout=log, stderr=subprocess.STDOUT)
        finally:
            os.chdir("/")
        self.addCleanup(lambda: process.poll() is None and process.kill())
        shown = wait_for(lambda: process.poll() is not None or windows_of(process.pid, "Orvella Error"), 120)
        self.assertTrue(shown)
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)  # answers the box
        self.assertNotEqual(process.wait(timeout=60), 0)
        log.seek(0)
        self.assertIn(b"Move the program to a folder with a shorter path", log.read())
        if not root_marker:
            self.assertFalse(os.path.exists("/.qel_running"), "the crash marker went to /")

    def test_a_failed_gl_start_ends_the_process_with_its_message(self):
        install = self.install(os.path.join(BUILD_DIR, "tests", "app", "failing_gl_start"))
        process = install.start()
        box = wait_for(lambda: process.poll() is not None or windows_of(process.pid, "Error"), 120)
        self.assertTrue(box)
        if process.poll() is None:
            xdotool("windowfocus", "--sync", box[-1])
            xdotool("key", "Return")
        self.assertNotEqual(process.wait(timeout=90), 0)
        self.assertLogged(install, "start-up failed: the GL start failed on purpose")



RUNNING_SHOW = """<?xml version="1.0" encoding="UTF-8" standalone="no" ?>
<VantorellConfiguration20>
    <Configuration0>
        <performance framerate="25" />
        <osc receive="1">
            <receiving port="%d" address="2130706433" />
            <sending address="127.0.0.1" />
            <sendingreply address="127.0.0.1" />
            <broadcast address="127.0.0.1" />
        </osc>
        <windows>
            <main sizeX="1100" sizeY="700" posX="0" posY="0" />
            <out sizeX="320" sizeY="240" posX="1400" posY="800" />
        </windows>
        <filedialogproperties lastopenmedia="%s" />
    </Configuration0>
</VantorellConfiguration20>
"""


class RunningShowFaults(unittest.TestCase):
    """A show running in the output window while an error box is up, and kiosk mode entered and
    left from the File menu, in one run of the program."""

    def mean_colour(self, x, y):
        """The mean colour of a 20 x 20 pixel patch of the screen around (x, y)."""
        raw = screen_rgb(x - 10, y - 10, 20, 20)
        n = len(raw) // 3
        return tuple(sum(raw[i::3]) // max(n, 1) for i in range(3))

    def test_an_error_box_holds_the_frames_and_kiosk_mode_can_be_left(self):
        movie = make_show_movie()
        port = free_port()
        install = Installation()
        self.addCleanup(install.cleanup)
        os.makedirs(install.path("config"))
        with open(install.path("config", "config.xml"), "w") as f:
            f.write(RUNNING_SHOW % (port, install.folder))
        process = install.start()
        main = wait_for_main_window()
        self.assertIsNotNone(main, install.log_text()[-4000:])
        output, area = output_window((1400, 800), (320, 240))
        self.assertTrue(output, "no output window at its place")
        self.assertTrue(load_until_shown(port, movie, lambda: shown_frame(*area) >= 0),
                        "no bar code in the output window:\n" + install.log_text()[-4000:])

        # A movie the operator opens by hand that does not open: the error box comes up, and while
        # it is up no frame is drawn. (What comes over the network reports to the log instead.)
        broken = install.path("broken.mp4")
        with open(broken, "wb") as f:
            f.write(b"not a movie" * 100)
        xdotool("windowfocus", "--sync", main, "key", "ctrl+o")
        self.assertTrue(enter_file_name("Open Media", os.path.basename(broken)),
                        "no file chooser, or it stayed:\n" + install.log_text()[-3000:])
        box = wait_for(lambda: windows_of(process.pid, "Orvella Error"), 60)
        self.assertTrue(box, "no error box:\n" + install.log_text()[-3000:])
        held = []
        for _ in range(2):
            time.sleep(1.0)
            held.append(shown_frame(*area))
        self.assertEqual(held[0], held[1], "frames drawn behind the error box")
        self.assertGreaterEqual(held[0], 0)
        # Another window over the output and away again: the output shows its picture again (the
        # frame it held, or one composed as the box came up) and still stands.
        cover_for_a_moment(area)
        self.assertTrue(wait_for(lambda: shown_frame(*area) >= held[0], 5),
                        "the output lost its picture behind the error box: %d, held %d" % (shown_frame(*area), held[0]))
        again = shown_frame(*area)
        time.sleep(1.0)
        self.assertEqual(shown_frame(*area), again, "frames drawn behind the error box")
        held[0] = again
        # The same over the main window beside the box: the interface comes back as it was.
        left, top, width, height = geometry(main)
        bl, bt, bw, bh = geometry(box[0])
        patches = [(left + 20, top + height - 140, 240, 120), (left + width - 260, top + height - 140, 240, 120),
                   (left + 20, top + 60, 240, 120), (left + width - 260, top + 60, 240, 120)]
        patch = next(p for p in patches if p[0] + p[2] <= bl or p[0] >= bl + bw or p[1] + p[3] <= bt or p[1] >= bt + bh)
        before = screen_rgb(*patch)
        self.assertNotEqual(before, b"\xff" * len(before))
        cover_for_a_moment(patch)
        self.assertTrue(wait_for(lambda: screen_rgb(*patch) == before, 5),
                        "the main window lost its interface behind the error box")
        self.assertTrue(answer_dialog("Orvella Error"))
        self.assertTrue(wait_for(lambda: shown_frame(*area) not in (held[0], -1), 30), "the frames did not go on")

        # File > Go Kiosk Mode: the canvas is covered in red; a click on it opens the kiosk dialog,
        # whose "End Kiosk Mode" leaves kiosk mode only with the password of password.txt.
        with open(install.path("password.txt"), "wb") as f:
            f.write(b"stage\nnot this line\n")
        left, top, width, height = geometry(main)
        spot = (left + width // 4, top + height // 2)
        plain = self.mean_colour(*spot)
        # "Go Kiosk Mode", the tenth item of the File menu.
        choose_from_menu(main, 0, 9)
        self.assertTrue(wait_for(lambda: self.mean_colour(*spot)[0] > plain[0] + 40, 30),
                        "no kiosk overlay: %r, before %r" % (self.mean_colour(*spot), plain))
        for password, leaves in (("wrong", False), ("stage", True)):
            xdotool("mousemove", "--sync", *map(str, spot))
            xdotool("click", "1")
            dialog = wait_for(lambda: windows_named("Kiosk Mode", visible_only=True), 30)
            self.assertTrue(dialog, "no kiosk dialog:\n" + install.log_text()[-3000:])
            xdotool("windowfocus", "--sync", dialog[-1])
            xdotool("type", password)
            xdotool("key", "Return")
            self.assertTrue(wait_for(lambda: not windows_named("Kiosk Mode", visible_only=True), 30))
            time.sleep(1.0)
            covered = self.mean_colour(*spot)[0] > plain[0] + 40
            self.assertEqual(covered, not leaves, "%s: %r, before %r" % (password, self.mean_colour(*spot), plain))
        self.assertNotIn("no kiosk dialog", install.log_text())
        self.terminate(process, install)

    def terminate(self, process, install):
        process.send_signal(signal.SIGTERM)
        self.assertEqual(process.wait(timeout=120), 0, install.log_text()[-4000:])

if __name__ == "__main__":
    unittest.main()
