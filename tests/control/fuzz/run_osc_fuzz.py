"""Runs the OSC receive fuzzer for a few seconds on seeds made here: messages of every argument
type, a bundle, a compressed track blob and the packets that once misled the OSC library."""

import os
import struct
import subprocess
import sys
import tempfile


def osc_string(text):
    data = text.encode() + b"\0"
    return data + b"\0" * ((4 - len(data) % 4) % 4)


def blob(data):
    return struct.pack(">I", len(data)) + data + b"\0" * ((4 - len(data) % 4) % 4)


def lzf_literal(text):
    """LZF data of literal runs only (the format's simplest form), which lzf_decompress reads."""
    out = b""
    for i in range(0, len(text), 32):
        run = text[i:i + 32]
        out += bytes([len(run) - 1]) + run
    return out


def seeds():
    track = b'<VantorellPatch_V2_0><Track name="t"/></VantorellPatch_V2_0>'
    yield osc_string("/qel/track/1") + osc_string(",f") + struct.pack(">f", 0.5)
    yield (osc_string("/qel/all") + osc_string(",ifsbhdS[i]") + struct.pack(">i", -7) + struct.pack(">f", 1.0) +
           osc_string("text") + blob(b"\1\2\3") + struct.pack(">q", 9) + struct.pack(">d", 1.0) +
           osc_string("sym") + struct.pack(">i", 3))
    yield osc_string("/qel/trackmanager") + osc_string(",b") + blob(lzf_literal(track))
    yield osc_string("/qel/editor") + osc_string(",ss") + osc_string("loadkeystone") + osc_string("/tmp/a.qks")
    message = osc_string("/a") + osc_string(",i") + struct.pack(">i", 1)
    yield (osc_string("#bundle") + struct.pack(">II", 0, 1) + struct.pack(">I", len(message)) + message)
    # Padding that is not zero.
    yield osc_string("/qel/trackmanager") + b",b\0\1" + struct.pack(">I", 0)


def main():
    fuzzer = sys.argv[1]
    seconds = os.environ.get("ORVELLA_FUZZ_SECONDS", "4")
    with tempfile.TemporaryDirectory(prefix="osc-fuzz-") as corpus:
        for i, seed in enumerate(seeds()):
            with open(os.path.join(corpus, "seed%d" % i), "wb") as f:
                f.write(seed)
        # The run's new inputs stay in the temporary corpus; crashes are written there too.
        result = subprocess.run([fuzzer, corpus, "-max_total_time=" + seconds, "-max_len=4096", "-timeout=10",
                                 "-rss_limit_mb=2048", "-artifact_prefix=" + corpus + "/", "-print_final_stats=1"],
                                env=dict(os.environ, ASAN_OPTIONS="detect_leaks=1",
                                         UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"))
        for name in os.listdir(corpus):
            if name.startswith(("crash-", "leak-", "timeout-", "oom-")):
                with open(os.path.join(corpus, name), "rb") as f:
                    print("%s: %s" % (name, f.read().hex()))
        return result.returncode


if __name__ == "__main__":
    sys.exit(main())
