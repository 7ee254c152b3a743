"""A route survives a save and a reload in a new process: route_document (route_document_main.cpp)
saves sliders with routes in one process, the document is read here, and a second process loads it
into widgets with other ids."""

import os
import shutil
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ET

BUILD_DIR = os.environ.get("ORVELLA_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
PROGRAM = os.path.join(BUILD_DIR, "tests", "widgets", "route_document")


def run(*args):
    result = subprocess.run([PROGRAM, *args], capture_output=True, text=True, timeout=120)
    if result.returncode != 0:
        raise AssertionError("route_document %s failed (%d):\n%s%s" % (args, result.returncode, result.stdout, result.stderr))
    return result.stdout


class RouteDocument(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="orvella-routes-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.file = os.path.join(self.folder, "scene.xml")

    def test_routes_come_back_in_a_new_process(self):
        run("save", self.file)
        self.assertFalse(os.path.exists(self.file + ".tmp"))
        root = ET.parse(self.file).getroot()
        routes = {}
        for slider in root.findall("Slider"):
            inner = slider.find("InnerWidget")
            routes[slider.get("name")] = (inner.get("id"), [r.attrib for r in inner.findall("Route")])
        self.assertEqual(routes["A"][0], "000000")
        self.assertEqual(routes["B"][0], "000001")
        # A -> B by ids, written by A alone; C -> A from an address, written by both ends.
        self.assertEqual(routes["A"][1], [
            {"Function": "1 - x // inverted", "from_id": "000000", "to_id": "000001"},
            {"Function": "x / 2", "from_id": "/qel/doc/c", "to_id": "000000"},
        ])
        self.assertEqual(routes["B"][1], [])
        self.assertEqual(routes["C"][1], [{"Function": "x / 2", "from_id": "/qel/doc/c", "to_id": "000000"}])

        out = run("load", self.file, "0.6").splitlines()
        self.assertEqual(sorted(l for l in out if l.startswith("route ")),
                         ["route A B 1 - x // inverted", "route C A x / 2"])
        values = dict((l.split()[1], float(l.split()[2])) for l in out if l.startswith("value "))
        self.assertAlmostEqual(values["C"], 0.6, places=4)
        self.assertAlmostEqual(values["A"], 0.3, places=4)
        self.assertAlmostEqual(values["B"], 0.7, places=4)


if __name__ == "__main__":
    unittest.main()
