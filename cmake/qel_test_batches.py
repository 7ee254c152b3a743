#!/usr/bin/env python3
"""Sorts the test files of a folder into batches that compile as one file each.

Files compiled together share one scope: two files that both declare a name at the top of the
file (a helper class, function, constant or alias, usually in an unnamed namespace), or in a test
header of their own, would clash, so they go into different batches; a header two files share is
no clash. Names are those of declarations that start at the left margin, which is how the test
files are written. A clash this misses shows as a compile error of the batch.

Usage: qel_test_batches.py BATCH_SIZE FILE...
Prints "FILE|BATCH" lines, in the order of the files given.
"""

import os
import re
import sys

KEYWORDS = {
    "TEST", "TEST_F", "TEST_P", "TYPED_TEST", "TYPED_TEST_P", "TYPED_TEST_SUITE",
    "INSTANTIATE_TEST_SUITE_P", "REGISTER_TYPED_TEST_SUITE_P", "namespace", "return", "template",
    "public", "private", "protected", "if", "for", "while", "switch", "else", "do", "case",
    "extern", "friend", "typedef", "operator",
}

# A declaration at the left margin: the last identifier before "(", "=", "{", "[", ";" or ":" (not
# "::") is its name.
DECLARATION = re.compile(r"^[A-Za-z_][^(={\[;]*?([A-Za-z_][A-Za-z_0-9]*)\s*(\(|=|\{|\[|;|:(?!:)|$)")
TYPE = re.compile(r"^(?:class|struct|union|enum(?:\s+class)?)\s+([A-Za-z_][A-Za-z_0-9]*)")
ALIAS = re.compile(r"^using\s+([A-Za-z_][A-Za-z_0-9]*)\s*=")


INCLUDE = re.compile(r'^#\s*include\s+"([^"]+)"')


def local_header(including, name, root):
    """The test header an include names (beside the file, or below the source root), or None."""
    for folder in (os.path.dirname(including), root):
        path = os.path.normpath(os.path.join(folder, name))
        if os.path.isfile(path) and os.sep + "tests" + os.sep in path:
            return path
    return None


def top_level_names(path, root, seen=None):
    """Pairs (name, file declaring it) of the file and the test headers it includes."""
    seen = set() if seen is None else seen
    if path in seen:
        return set()
    seen.add(path)
    names = set()
    with open(path, encoding="utf-8", errors="replace") as source:
        for line in source:
            include = INCLUDE.match(line)
            if include:
                header = local_header(path, include.group(1), root)
                if header:
                    names |= top_level_names(header, root, seen)
                continue
            if not line[:1].isalpha() and line[:1] != "_":
                continue
            first = re.match(r"[A-Za-z_][A-Za-z_0-9]*", line).group(0)
            if first in KEYWORDS or line.startswith("using namespace"):
                continue
            for pattern in (TYPE, ALIAS, DECLARATION):
                match = pattern.match(line)
                if match:
                    names.add((match.group(1), path))
                    break
    return names


def clashes(taken, names):
    return any(taken.get(name, origin) != origin for name, origin in names)


def main():
    size = max(1, int(sys.argv[1]))
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    batches = []  # [{name: declaring file}, count]
    for path in sys.argv[2:]:
        names = top_level_names(os.path.abspath(path), root)
        for number, (taken, count) in enumerate(batches):
            if count < size and not clashes(taken, names):
                break
        else:
            number = len(batches)
            batches.append([{}, 0])
        batches[number][0].update(dict(names))
        batches[number][1] += 1
        print(f"{path}|{number}")


if __name__ == "__main__":
    main()
