"""orvella enters the capture filter among the video input devices while it runs; a capture
program finds the camera there, and its capture goes on when orvella is killed."""

import os
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
sys.path.insert(0, os.path.dirname(__file__))
from orvella_e2e import Installation, wait_for, wait_for_main_window  # noqa: E402
from vcam_capture_test import (CAPTURE, CLASS_ID, REGSVR, VIDEO_INPUT_CATEGORY, read_registry_file,  # noqa: E402
                               read_table, remove_block)


class OrvellaVirtualCamera(unittest.TestCase):
    def setUp(self):
        self.install = Installation()
        self.addCleanup(self.install.cleanup)
        self.install.env["XDG_CONFIG_HOME"] = self.install.path("config-home")
        self.registry = self.install.path("config-home", "orvella", "registry")
        remove_block()
        self.addCleanup(remove_block)

    def test_the_camera_is_listed_while_orvella_runs_and_a_capture_outlives_it(self):
        env = self.install.env
        self.assertEqual(subprocess.run([REGSVR], env=env, capture_output=True, timeout=60).returncode, 0)
        orvella = self.install.start()
        self.assertIsNotNone(wait_for_main_window(), self.install.log_text(0))

        devices = os.path.join(self.registry, "CLSID", VIDEO_INPUT_CATEGORY)
        self.assertTrue(wait_for(lambda: os.path.exists(devices), 30), "no video input device entry")
        entry = read_registry_file(devices)["Instance/Vantorell_01"]
        self.assertEqual((entry["CLSID"], entry["FriendlyName"], entry["Merit"]), (CLASS_ID, "Vantorell_01", "0x00200000"))
        self.assertEqual((entry["Pin0.Name"], entry["Pin0.Output"]), ("Output", "1"))
        listing = subprocess.run([CAPTURE, "--list"], env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(listing.stdout, "Vantorell_01\t%s\n" % CLASS_ID)

        output = self.install.path("frames")
        capture = subprocess.Popen([CAPTURE, "--device", "Vantorell_01", "--frames", "20", "--format", "raw",
                                    "--output", output], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            self.assertTrue(capture.stdout.readline().startswith("capturing 20 frames of 320 x 240"))
            for _ in range(3):
                self.assertTrue(capture.stdout.readline().startswith("frame "))
            orvella.send_signal(signal.SIGKILL)
            orvella.wait(timeout=60)
            code = capture.wait(timeout=120)
            self.assertEqual(code, 0, capture.stderr.read())
        finally:
            if capture.poll() is None:
                capture.kill()
                capture.wait()
            capture.stdout.close()
            capture.stderr.close()

        rows = read_table(output)
        self.assertEqual([(row["media_start"], row["start"]) for row in rows], [(n, n * 400000) for n in range(20)])
        # orvella publishes no picture into the block yet ("pure_internal" is also on by default):
        # the frames are the block's black.
        self.assertTrue(all(row["black"] for row in rows))


if __name__ == "__main__":
    unittest.main()
