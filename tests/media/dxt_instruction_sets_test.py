"""AVX2 and AVX-512 instructions stay inside the AVX2 and AVX-512 forms of the DXT encoder and the AVX2
form of the 4:2:0 converter: the SSE2 form and the rest of the media library run on any x86-64 processor. Reads the built media library with objdump, so it holds
however the library's files were compiled (alone or in batches)."""

import os
import re
import subprocess
import unittest

LIBRARY = os.path.join(os.environ.get("ORVELLA_BUILD_DIR", ""), "media", "libqel_media.a")
MEMBER = re.compile(r"^(\S+):\s+file format ", re.M)


def members_with_ymm():
    """Names of the archive members whose code uses a 256-bit or 512-bit register."""
    listing = subprocess.run(["objdump", "-d", "--no-show-raw-insn", LIBRARY], capture_output=True, text=True,
                             check=True, timeout=120).stdout
    starts = [(m.start(), m.group(1)) for m in MEMBER.finditer(listing)]
    found = set()
    for i, (start, name) in enumerate(starts):
        end = starts[i + 1][0] if i + 1 < len(starts) else len(listing)
        if "%ymm" in listing[start:end] or "%zmm" in listing[start:end]:
            found.add(name)
    return found, [name for _, name in starts]


def member_defining(symbol):
    out = subprocess.run(["nm", "-A", "--defined-only", LIBRARY], capture_output=True, text=True, check=True,
                         timeout=60).stdout
    for line in out.splitlines():
        # "<archive>:<member>:<address> T <symbol>"
        parts = line.split()
        if len(parts) == 3 and parts[1] == "T" and parts[2] == symbol:
            return parts[0].split(":")[1]
    return None


class InstructionSets(unittest.TestCase):
    def test_only_the_vector_forms_use_wide_registers(self):
        avx2 = member_defining("_Z20encode_dxt_band_avx2iiiPKhlPh")
        avx512 = member_defining("_Z22encode_dxt_band_avx512iiiPKhlPh")
        sse2 = member_defining("_Z20encode_dxt_band_sse2iiiPKhlPh")
        self.assertIsNotNone(avx2, "no AVX2 form in " + LIBRARY)
        self.assertIsNotNone(sse2, "no SSE2 form in " + LIBRARY)
        self.assertIsNotNone(avx512, "no AVX-512 form in " + LIBRARY)
        self.assertEqual(len({avx2, avx512, sse2}), 3, "two forms are compiled together")
        converter = member_defining("_ZN13yuv420_detail8row_avx2EPKhS1_S1_iPhb")
        self.assertIsNotNone(converter, "no AVX2 form of the 4:2:0 converter in " + LIBRARY)
        self.assertNotEqual(converter, sse2, "the converter's AVX2 form is compiled with the SSE2 form")
        with_ymm, members = members_with_ymm()
        self.assertIn(avx2, members)
        self.assertEqual(with_ymm, {avx2, avx512, converter}, "wide registers outside the vector forms")


if __name__ == "__main__":
    unittest.main()
