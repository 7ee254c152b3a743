"""Prints the time each test took in the last run: wall seconds, and the processor seconds (user and
system) of the test and the processes it waited for. Read from test-times.txt in the build folder,
which every test appends to as it ends (tests/CMakeLists.txt runs each under GNU time); a test run
more than once counts with its last run.

    python3 tests/test_times.py [BUILD_DIR] [--top N] [--markdown]

BUILD_DIR defaults to ORVELLA_BUILD_DIR, else build-test beside this folder. --top prints only the
N longest; --markdown prints the table as tests/TEST_TIMES.md keeps it."""

import argparse
import os
import sys


def read_times(path):
    """{test: (wall, user, system)} of the file's lines "wall user system name"."""
    times = {}
    with open(path, errors="replace") as f:
        for line in f:
            fields = line.split(None, 3)
            if len(fields) != 4:
                continue
            try:
                wall, user, system = (float(v) for v in fields[:3])
            except ValueError:
                continue
            times[fields[3].strip()] = (wall, user, system)
    return times


def kind(name):
    if name.startswith("e2e."):
        return "end-to-end"
    if "." in name:
        return "script"
    return "unit"


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description="The times of the last test run.")
    parser.add_argument("build", nargs="?", default=os.environ.get("ORVELLA_BUILD_DIR",
                                                                   os.path.join(here, "..", "build-test")))
    parser.add_argument("--top", type=int, default=0)
    parser.add_argument("--markdown", action="store_true")
    args = parser.parse_args(argv)
    path = os.path.join(args.build, "test-times.txt")
    if not os.path.exists(path):
        print("No test times in %s (run the tests first)." % path, file=sys.stderr)
        return 1
    times = read_times(path)
    rows = sorted(times.items(), key=lambda item: (-item[1][0], item[0]))
    shown = rows[:args.top] if args.top > 0 else rows
    width = max([len(name) for name, _ in shown] + [4])
    if args.markdown:
        print("| test | wall s | processor s |")
        print("|---|---:|---:|")
        for name, (wall, user, system) in shown:
            print("| %s | %.1f | %.1f |" % (name, wall, user + system))
    else:
        print("%-*s %8s %12s" % (width, "test", "wall s", "processor s"))
        for name, (wall, user, system) in shown:
            print("%-*s %8.1f %12.1f" % (width, name, wall, user + system))
    totals = {}
    for name, (wall, user, system) in rows:
        entry = totals.setdefault(kind(name), [0, 0.0, 0.0])
        entry[0] += 1
        entry[1] += wall
        entry[2] += user + system
    print()
    bullet = "- " if args.markdown else ""
    for group in ("unit", "script", "end-to-end"):
        if group in totals:
            count, wall, processor = totals[group]
            print("%s%s tests: %d, %.0f s wall, %.0f s processor" % (bullet, group, count, wall, processor))
    count = sum(t[0] for t in totals.values())
    print("%sall tests: %d, %.0f s wall, %.0f s processor" % (bullet, count, sum(t[1] for t in totals.values()),
                                                               sum(t[2] for t in totals.values())))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
