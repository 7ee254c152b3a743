"""A build with nothing changed does nothing, and never undoes what the operator changed in the
program's folders. Configures the project as ./run.sh does into a temporary folder, twice: the
second configure gives the same compile and link lines as the first (a difference rebuilt most of
the program at the second ./run.sh). Builds the effect packs there, switches one off as the Shader
dialog does and makes the packs again: the switched-off pack stays off, a pack the operator
changed is kept. The placement rules themselves are checked on small folders."""

import os
import shutil
import subprocess
import tempfile
import unittest
import zipfile

SOURCE = os.environ.get("ORVELLA_SOURCE_DIR",
                        os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PLACE = os.path.join(SOURCE, "cmake", "place_shipped_files.cmake")


def run(*command, cwd=None):
    result = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            text=True, check=False)
    if result.returncode != 0:
        raise AssertionError("%s failed:\n%s" % (" ".join(command), result.stdout[-4000:]))
    return result.stdout


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def pack(path, shader, time=(2000, 1, 1, 0, 0, 0)):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with zipfile.ZipFile(path, "w") as z:
        z.writestr(zipfile.ZipInfo("effects/x.qlf", date_time=time), shader)


class ConfiguredTree(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="orvella-steady-")
        cls.build = os.path.join(cls.folder, "build")
        run("cmake", "-S", SOURCE, "-B", cls.build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
            "-DORVELLA_TESTS=OFF", "-DORVELLA_BENCH=OFF")
        cls.first_commands = run("ninja", "-C", cls.build, "-t", "commands")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def test_a_reconfigure_gives_the_same_command_lines(self):
        run("cmake", "-S", SOURCE, "-B", self.build)
        second = run("ninja", "-C", self.build, "-t", "commands")
        first_lines = self.first_commands.splitlines()
        second_lines = second.splitlines()
        self.assertGreater(len(first_lines), 50)
        changed = [line for line in second_lines if line not in set(first_lines)]
        self.assertEqual(changed[:3], [], "%d command lines changed" % len(changed))
        self.assertEqual(len(first_lines), len(second_lines))

    def test_a_switched_off_effect_pack_stays_off_across_a_rebuild(self):
        run("ninja", "-C", self.build, "orvella_effects")
        effects = os.path.join(self.build, "effects")
        self.assertTrue(os.path.isfile(os.path.join(effects, "trails.fxpack")))
        os.rename(os.path.join(effects, "trails.fxpack"), os.path.join(effects, "_trails.fxpack"))
        write(os.path.join(effects, "blur.fxpack"), b"the operator's own blur")
        self.assertIn("no work to do", run("ninja", "-C", self.build, "orvella_effects"))
        # As after a change of their sources: the packs are made and placed again.
        shipped = os.path.join(self.build, "effect_packs", "packs.shipped")
        made_before = read(os.path.join(shipped, "mirror.fxpack"))
        for name in ("trails", "blur", "mirror"):
            os.remove(os.path.join(shipped, name + ".fxpack"))
        output = run("ninja", "-C", self.build, "orvella_effects")
        self.assertIn("Placing the effect packs", output)
        self.assertEqual(read(os.path.join(shipped, "mirror.fxpack")), made_before, "a pack made again differs")
        self.assertFalse(os.path.exists(os.path.join(effects, "trails.fxpack")))
        self.assertTrue(os.path.isfile(os.path.join(effects, "_trails.fxpack")))
        self.assertEqual(read(os.path.join(effects, "blur.fxpack")), b"the operator's own blur")
        self.assertIn("no work to do", run("ninja", "-C", self.build, "orvella_effects"))


class PlacementRules(unittest.TestCase):
    """cmake/place_shipped_files.cmake on a shipped folder and a program folder."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="orvella-place-")
        self.shipped = os.path.join(self.folder, "shipped")
        self.program = os.path.join(self.folder, "program")
        self.record = os.path.join(self.folder, "record")

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def place(self, names, *options):
        return run("cmake", "-DFROM=" + self.shipped, "-DTO=" + self.program, "-DRECORD=" + self.record,
                   "-DFILES=" + "|".join(names), *options, "-P", PLACE)

    def test_the_operators_files_and_switches_win_over_a_new_build(self):
        names = ["new.txt", "ours.txt", "changed.txt", "off.txt", "sub/deep.txt", "put.txt"]
        for name in names:
            write(os.path.join(self.shipped, name), b"shipped 1 " + name.encode())
        self.place(names, "-DSWITCHABLE=ON")
        for name in names:
            self.assertEqual(read(os.path.join(self.program, name)), b"shipped 1 " + name.encode())
        os.remove(os.path.join(self.program, "new.txt"))
        write(os.path.join(self.program, "changed.txt"), b"edited")
        os.rename(os.path.join(self.program, "off.txt"), os.path.join(self.program, "_off.txt"))
        os.rename(os.path.join(self.program, "sub/deep.txt"), os.path.join(self.program, "sub/_deep.txt"))
        os.remove(os.path.join(self.record, "put.txt"))
        write(os.path.join(self.program, "put.txt"), b"put there by hand")
        for name in names:
            write(os.path.join(self.shipped, name), b"shipped 2 " + name.encode())
        output = self.place(names, "-DSWITCHABLE=ON")

        cases = [
            ("new.txt", b"shipped 2 new.txt"),        # missing: placed
            ("ours.txt", b"shipped 2 ours.txt"),      # as placed last time: brought up to date
            ("changed.txt", b"edited"),               # the operator's edit: kept
            ("put.txt", b"put there by hand"),        # never placed by a build: kept
            ("off.txt", None), ("_off.txt", b"shipped 1 off.txt"),
            ("sub/deep.txt", None), ("sub/_deep.txt", b"shipped 1 sub/deep.txt"),
        ]
        for name, expected in cases:
            with self.subTest(name=name):
                path = os.path.join(self.program, name)
                if expected is None:
                    self.assertFalse(os.path.exists(path))
                else:
                    self.assertEqual(read(path), expected)
        self.assertIn("Keeping", output)
        self.assertEqual([n for n in os.listdir(self.program) if n.endswith(".placing")], [])

    def test_without_switching_a_renamed_file_is_placed_again(self):
        write(os.path.join(self.shipped, "a.txt"), b"a")
        self.place(["a.txt"])
        os.rename(os.path.join(self.program, "a.txt"), os.path.join(self.program, "_a.txt"))
        self.place(["a.txt"])
        self.assertEqual(read(os.path.join(self.program, "a.txt")), b"a")

    def test_packs_of_an_earlier_build_are_taken_as_shipped_when_their_entries_match(self):
        # Earlier builds wrote each pack with the time of the moment and kept no record.
        pack(os.path.join(self.shipped, "same.fxpack"), b"shader")
        pack(os.path.join(self.program, "same.fxpack"), b"shader", time=(2024, 5, 6, 7, 8, 10))
        pack(os.path.join(self.shipped, "other.fxpack"), b"shader")
        pack(os.path.join(self.program, "other.fxpack"), b"a downloaded shader")
        pack(os.path.join(self.shipped, "junk.fxpack"), b"shader")
        write(os.path.join(self.program, "junk.fxpack"), b"not an archive")
        names = ["same.fxpack", "other.fxpack", "junk.fxpack"]
        self.place(names, "-DSWITCHABLE=ON", "-DARCHIVES=ON")
        self.assertEqual(read(os.path.join(self.program, "same.fxpack")),
                         read(os.path.join(self.shipped, "same.fxpack")))
        self.assertEqual(read(os.path.join(self.program, "junk.fxpack")), b"not an archive")
        with zipfile.ZipFile(os.path.join(self.program, "other.fxpack")) as z:
            self.assertEqual(z.read("effects/x.qlf"), b"a downloaded shader")
        # The adopted pack now follows the next build.
        pack(os.path.join(self.shipped, "same.fxpack"), b"shader 2")
        self.place(names, "-DSWITCHABLE=ON", "-DARCHIVES=ON")
        with zipfile.ZipFile(os.path.join(self.program, "same.fxpack")) as z:
            self.assertEqual(z.read("effects/x.qlf"), b"shader 2")


if __name__ == "__main__":
    unittest.main()
