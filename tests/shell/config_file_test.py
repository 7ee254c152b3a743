"""Checks the configuration file the store writes with Python's own XML parser.

Runs one case of the store's test program (it writes a small set of settings under a German
locale when one is installed) and reads the saved file independently.
"""
import os
import re
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET


def test_program():
    build = os.environ.get("ORVELLA_BUILD_DIR", "")
    return os.path.join(build, "tests", "shell", "shell_tests")


class ConfigFileTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        program = test_program()
        if not os.path.isfile(program):
            raise AssertionError("the test program is not built: " + program)
        cls.folder = tempfile.TemporaryDirectory()
        env = dict(os.environ, ORVELLA_CONFIG_EXPORT_DIR=cls.folder.name)
        result = subprocess.run(
            [program, "--gtest_filter=ConfigStoreTest.FileForIndependentCheck"],
            env=env, capture_output=True, text=True, timeout=120)
        if result.returncode != 0:
            raise AssertionError("test program failed:\n" + result.stdout + result.stderr)
        with open(os.path.join(cls.folder.name, "config.xml"), "rb") as f:
            cls.raw = f.read()
        with open(os.path.join(cls.folder.name, "locale.txt")) as f:
            cls.locale = f.read().strip()
        cls.root = ET.fromstring(cls.raw)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_declaration_and_root(self):
        first_line = self.raw.split(b"\n", 1)[0]
        self.assertRegex(first_line.decode("ascii"),
                         r'^<\?xml version="1\.0" encoding="UTF-8" standalone="no" \?>$')
        self.assertEqual(self.root.tag, "VantorellConfiguration20")
        self.assertEqual([child.tag for child in self.root], ["Configuration0"])

    def test_elements_in_creation_order(self):
        configuration = self.root.find("Configuration0")
        self.assertEqual([child.tag for child in configuration],
                         ["performance", "windows", "keystone", "recent"])
        self.assertEqual(list(configuration.find("performance").attrib), ["framerate", "threads"])
        self.assertEqual(configuration.find("performance").attrib,
                         {"framerate": "25", "threads": "-3"})

    def test_numbers_use_a_decimal_point(self):
        keystone = self.root.find("Configuration0/keystone").attrib
        self.assertEqual(keystone, {"quarter": "0.25", "million": "1e+06",
                                    "small": "1e-05", "negative": "-2.5"})
        for text in keystone.values():
            self.assertNotIn(",", text)
        if self.locale != "de_DE":
            print("note: de_DE.UTF-8 not installed, the file was written in the C locale", file=sys.stderr)

    def test_text_and_flags(self):
        misc = self.root.find("Configuration0/windows/misc").attrib
        self.assertEqual(misc["kiosk_mode"], "1")
        self.assertEqual(misc["title"], "Grüße & <b> \"q\"")
        self.assertIn("Grüße".encode("utf-8"), self.raw)

    def test_string_list(self):
        files = self.root.find("Configuration0/recent/files")
        self.assertEqual(files.attrib, {"string_array_count": "3", "item_0": "a.mov",
                                        "item_1": "", "item_2": "c d.png"})

    def test_one_node_per_line_indented(self):
        lines = self.raw.decode("utf-8").splitlines()
        self.assertTrue(any(re.match(r"^ +<performance ", line) for line in lines), lines)
        self.assertTrue(all(line.count("<") <= 1 for line in lines), lines)


if __name__ == "__main__":
    unittest.main()
