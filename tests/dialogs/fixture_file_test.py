"""DMX fixture files read back by Python's own XML reader: a fixture written by Python is loaded and
saved by the program (fixture_roundtrip), and the saved file holds the same fixture with its
attributes in the format's order, without an XML declaration; saving what was loaded gives the
same bytes again. A file of another kind does not load."""

import os
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ET

BUILD_DIR = os.environ.get("ORVELLA_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
PROGRAM = os.path.join(BUILD_DIR, "tests", "dialogs", "fixture_roundtrip")

FIXTURE_ORDER = ["Name", "Manufacturer", "Homepage", "Shortname", "Comment", "IdCode", "Weight", "Power",
                 "Matrix_XSiyze", "Matrix_YSiyze", "Matrix_DMX_Start"]
CHANNEL_ORDER = ["Name", "ValueType", "DefaultValue", "HiliteValue", "DeflectionValue", "Is16Bit", "LowByte",
                 "FixtureType", "Constant", "HTP", "Crossfade", "Invert", "RangeName", "Start", "End",
                 "UseForAutoMenus", "Centre"]


def channel(name, **values):
    attributes = {key: "0" for key in CHANNEL_ORDER}
    attributes.update(Name=name, RangeName="")
    attributes.update({k: str(v) for k, v in values.items()})
    return attributes


CHANNELS = [
    [channel("pre", DefaultValue=17, HiliteValue=255, RangeName="dim & <shine>", Start=3, End=200, Centre=1),
     channel("red", ValueType=1, Is16Bit=1, LowByte=2, HTP=1), channel("green", ValueType=2, Invert=1),
     channel("blue", ValueType=3, Crossfade=1, UseForAutoMenus=1, FixtureType=-4)],
    [channel("Strobe \u00e9t\u00e9", Constant=1, DeflectionValue=2147483647)],
]


def write_fixture(path):
    root = ET.Element("QEL_DMX_Fixture", {"Name": "LED Bar 16", "Manufacturer": "Acme \"Lights\"",
                                          "Homepage": "http://example.invalid/bar", "Shortname": "bar",
                                          "Comment": "two lines\nof text", "IdCode": "42", "Weight": "3",
                                          "Power": "120", "Matrix_XSiyze": "2", "Matrix_YSiyze": "1",
                                          "Matrix_DMX_Start": "10"})
    for i, channels in enumerate(CHANNELS):
        sub = ET.SubElement(root, "QEL_DMX_SubFixture", {"Name": "pixel %d" % (i + 1)})
        for attributes in channels:
            ET.SubElement(sub, "QEL_DMX_FixtureChannel", attributes)
    # Reading is lenient: a flag of 7 is set, a channel without a value type drives nothing.
    odd = ET.SubElement(root[1], "QEL_DMX_FixtureChannel", {"Name": "odd", "Is16Bit": "7", "Start": "12abc"})
    ET.ElementTree(root).write(path, encoding="utf-8", xml_declaration=True)
    return odd


class FixtureFile(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="orvella-fixture-")

    def path(self, name):
        return os.path.join(self.folder, name)

    def test_a_fixture_saves_loads_and_saves_the_same_and_other_files_do_not_load(self):
        write_fixture(self.path("in.qel_dmx_fixture"))
        with open(self.path("other.xml"), "w") as f:
            f.write("<QEL_DMX_Patch Name=\"x\"><QEL_DMX_Fixture Name=\"inner\"/></QEL_DMX_Patch>")
        with open(self.path("broken.xml"), "w") as f:
            f.write("<QEL_DMX_Fixture Name=\"x\"")
        # One run of the program: load and save, load what was saved and save again, then files
        # of another kind, a broken one and a missing one.
        pairs = [("in.qel_dmx_fixture", "first.qel_dmx_fixture"), ("first.qel_dmx_fixture", "second.qel_dmx_fixture"),
                 ("other.xml", "out1.xml"), ("broken.xml", "out2.xml"), ("missing.xml", "out3.xml")]
        arguments = [self.path(name) for pair in pairs for name in pair]
        result = subprocess.run([PROGRAM, *arguments], capture_output=True, text=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.split(), ["0", "0", "2", "2", "2"])
        for name in ("out1.xml", "out2.xml", "out3.xml"):
            self.assertFalse(os.path.exists(self.path(name)), name)

        with open(self.path("first.qel_dmx_fixture"), "rb") as f:
            first = f.read()
        self.assertTrue(first.lstrip().startswith(b"<QEL_DMX_Fixture "), first[:60])
        root = ET.fromstring(first)
        self.assertEqual(list(root.attrib), FIXTURE_ORDER)
        self.assertEqual(root.get("Manufacturer"), "Acme \"Lights\"")
        self.assertEqual(root.get("Comment"), "two lines\nof text")
        self.assertEqual(root.get("Matrix_DMX_Start"), "10")
        subs = list(root)
        self.assertEqual([s.tag for s in subs], ["QEL_DMX_SubFixture"] * 2)
        self.assertEqual([s.get("Name") for s in subs], ["pixel 1", "pixel 2"])
        for sub, expected in zip(subs, CHANNELS):
            for got, want in zip(list(sub), expected):
                self.assertEqual(list(got.attrib), CHANNEL_ORDER)
                self.assertEqual(dict(got.attrib), want)
        odd = list(subs[1])[-1]
        self.assertEqual(odd.get("Is16Bit"), "1")
        self.assertEqual(odd.get("ValueType"), "0")
        self.assertEqual(odd.get("Start"), "12")
        with open(self.path("second.qel_dmx_fixture"), "rb") as f:
            self.assertEqual(f.read(), first)


if __name__ == "__main__":
    unittest.main()
