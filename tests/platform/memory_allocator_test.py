"""The allocator as the program sets it up: 12 long-lived threads that free 8 MiB each in their
turn keep 12 arenas and about 96 MiB by default; limited to 4 arenas they share them, reuse what
the others freed and keep a fraction of it. Blocks of a few megabytes allocated and freed in every
frame, as the GL driver does, fault their pages in again each frame by default and not with the
program's heap setting."""

import os
import subprocess
import unittest

PROBE = os.path.join(os.environ.get("ORVELLA_BUILD_DIR", "build"), "tests", "platform", "allocator_probe")


def probe(*args):
    out = subprocess.run([PROBE, *map(str, args)], capture_output=True, text=True, timeout=120, check=True).stdout
    fields = out.split()
    return {fields[i]: int(fields[i + 1]) for i in range(0, len(fields) - 1, 2)}


class MemoryAllocator(unittest.TestCase):
    def test_few_arenas_reuse_what_other_threads_freed(self):
        default = probe()
        limited = probe(4)
        self.assertGreater(default["arenas"], 8, default)
        self.assertLessEqual(limited["arenas"], 4, limited)
        # 12 threads x 8 MiB = 96 MiB freed in turns.
        self.assertGreater(default["resident_kb"] - limited["resident_kb"], 48 * 1024, (default, limited))

    def test_blocks_freed_every_frame_stay_in_the_heap(self):
        default = probe("frames")
        kept = probe("frames", "keep")
        # 200 frames of 6.4 MiB: some 1600 pages a frame when they go back to the system.
        self.assertGreater(default["minor_faults"], 200 * 1000, default)
        self.assertLess(kept["minor_faults"], 200, kept)


if __name__ == "__main__":
    unittest.main()
