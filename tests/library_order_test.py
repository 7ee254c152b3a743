"""The libraries of the program's folders link one way only: each links only libraries of folders
before it in the order below. Configures the project into a temporary folder (seeded with the cache
of the build under test, when there is one, so that its dependency checks are not made again), asks
CMake for its target graph and fails on any link against a later folder's library and on any cycle
among the project's libraries. Every source file of a folder includes headers of its own folder and
of the folders before it only (tests/ may include any folder, to fill the seams it needs)."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

# The folder libraries, lowest first.
ORDER = ["qel_platform", "qel_shell", "qel_widgets", "qel_dialogs", "qel_media", "qel_compositing",
         "qel_show", "qel_control", "qel_keystone", "qel_app"]

SOURCE = os.environ.get("ORVELLA_SOURCE_DIR",
                        os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get("ORVELLA_BUILD_DIR")


def seed_from_build(build, folder):
    """Gives the empty build folder the cache and the compiler description of the build under test,
    so that configuring it skips the dependency and compiler checks that build already made (most
    of a fresh configure's time). Nothing is seeded when there is no such build."""
    cache = os.path.join(build or "", "CMakeCache.txt")
    if not build or not os.path.isfile(cache):
        return
    with open(cache, encoding="utf-8", errors="surrogateescape") as f:
        text = f.read()
    os.makedirs(os.path.join(folder, "CMakeFiles"))
    with open(os.path.join(folder, "CMakeCache.txt"), "w", encoding="utf-8", errors="surrogateescape") as f:
        f.write(text.replace(os.path.abspath(build), folder))
    for name in os.listdir(os.path.join(build, "CMakeFiles")):
        if re.fullmatch(r"\d+\.\d+(\.\d+)*", name):
            shutil.copytree(os.path.join(build, "CMakeFiles", name), os.path.join(folder, "CMakeFiles", name))


def read_graph(dot_text):
    """The edges of a CMake graphviz file as (from, to) pairs of target names."""
    labels = dict(re.findall(r'"(node\d+)"\s*\[\s*label\s*=\s*"([^"]+)"', dot_text))
    edges = set()
    for a, b in re.findall(r'"(node\d+)"\s*->\s*"(node\d+)"', dot_text):
        edges.add((labels[a], labels[b]))
    return labels.values(), edges


def find_cycle(nodes, edges):
    """One cycle as a list of names, or None."""
    links = {}
    for a, b in edges:
        links.setdefault(a, []).append(b)
    state = {}
    path = []

    def visit(node):
        state[node] = "open"
        path.append(node)
        for nxt in links.get(node, []):
            if state.get(nxt) == "open":
                return path[path.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        path.pop()
        state[node] = "done"
        return None

    for node in sorted(nodes):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


FOLDERS = [name[len("qel_"):] for name in ORDER]
INCLUDE = re.compile(r'^\s*#\s*include\s*"([a-z_]+)/[^"]+"', re.M)


def include_violations(files):
    """(file, included header) for every include of a later folder; files maps a path relative to
    the source root to its text."""
    rank = {name: i for i, name in enumerate(FOLDERS)}
    found = []
    for path, text in sorted(files.items()):
        folder = path.split("/", 1)[0]
        if folder not in rank:
            continue
        for match in INCLUDE.finditer(text):
            target = match.group(1)
            if target in rank and rank[target] > rank[folder]:
                found.append((path, match.group(0).strip()))
    return found


def folder_sources():
    files = {}
    for folder in FOLDERS:
        root = os.path.join(SOURCE, folder)
        for directory, _, names in os.walk(root):
            for name in names:
                if name.endswith((".cpp", ".h")):
                    path = os.path.join(directory, name)
                    with open(path, encoding="utf-8", errors="replace") as f:
                        files[os.path.relpath(path, SOURCE)] = f.read()
    return files


def order_violations(edges):
    rank = {name: i for i, name in enumerate(ORDER)}
    return sorted((a, b) for a, b in edges if a in rank and b in rank and rank[b] >= rank[a])


class checks_on_small_graphs(unittest.TestCase):
    """The checks themselves, on graphs made up here."""

    def test_a_cycle_and_a_link_upwards_are_found(self):
        edges = {("qel_widgets", "qel_shell"), ("qel_media", "qel_widgets"), ("qel_widgets", "qel_media")}
        self.assertEqual(order_violations(edges), [("qel_widgets", "qel_media")])
        cycle = find_cycle({a for a, _ in edges}, edges)
        self.assertIsNotNone(cycle)
        self.assertEqual(cycle[0], cycle[-1])
        self.assertEqual(set(cycle), {"qel_widgets", "qel_media"})

    def test_a_one_way_graph_passes(self):
        edges = {("qel_app", "qel_keystone"), ("qel_keystone", "qel_show"), ("qel_show", "qel_shell"),
                 ("qel_widgets", "Threads::Threads")}
        self.assertEqual(order_violations(edges), [])
        self.assertIsNone(find_cycle({a for a, _ in edges}, edges))


    def test_an_include_of_a_later_folder_is_found(self):
        files = {"widgets/a.cpp": '#include "widgets/a.h"\n#include "shell/log.h"\n#include "show/qel_set.h"\n',
                 "app/b.cpp": '#include "keystone/qel_keystone2.h"\n',
                 "tests/widgets/c.cpp": '#include "app/program_seams.h"\n'}
        self.assertEqual(include_violations(files), [("widgets/a.cpp", '#include "show/qel_set.h"')])


class the_project_includes(unittest.TestCase):
    def test_no_folder_includes_a_later_folder(self):
        self.assertEqual(include_violations(folder_sources()), [],
                         "a folder includes a header of a folder after it; give the lower folder a seam")


class the_project_graph(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="orvella_graph_")
        dot = os.path.join(cls.folder.name, "graph", "orvella.dot")
        os.makedirs(os.path.dirname(dot))
        seed_from_build(BUILD, os.path.join(cls.folder.name, "build"))
        run = subprocess.run(["cmake", "-S", SOURCE, "-B", os.path.join(cls.folder.name, "build"),
                              "-G", "Ninja", "--graphviz=" + dot],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=240)
        if run.returncode != 0:
            raise RuntimeError("cmake failed:\n" + run.stdout)
        with open(dot, encoding="utf-8") as f:
            cls.nodes, cls.edges = read_graph(f.read())

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_every_folder_library_is_in_the_graph(self):
        missing = [name for name in ORDER if name not in self.nodes]
        self.assertEqual(missing, [])

    def test_no_library_links_a_later_folder(self):
        self.assertEqual(order_violations(self.edges), [],
                         "a library links one of a folder after it; give the lower folder a seam")

    def test_the_project_libraries_form_no_cycle(self):
        ours = {(a, b) for a, b in self.edges if a.startswith("qel_") and b.startswith("qel_")}
        cycle = find_cycle({a for a, _ in ours} | {b for _, b in ours}, ours)
        self.assertIsNone(cycle, "cycle: " + " -> ".join(cycle or []))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
