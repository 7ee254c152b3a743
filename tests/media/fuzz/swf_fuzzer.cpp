// libFuzzer target for the SWF engine: loading, tessellation, bitmap decoding and the timelines.
// Not part of the regular build or of CI; build and run it by hand with clang:
//
//   clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -I. tests/media/fuzz/swf_fuzzer.cpp \
//       $(ls media/swf/*.cpp | grep -v renderer) -lGLU -lGL -lz -llzma -ljpeg -o /tmp/swf_fuzzer
//   mkdir -p /tmp/swf_corpus && python3 tests/media/swf_writer.py /tmp/swf_corpus
//   /tmp/swf_fuzzer /tmp/swf_corpus -max_total_time=60 -max_len=4096
//
// The renderer is left out: it needs a GL context; everything it reads from the file is built
// here first.

#include "tests/media/swf_fuzz_target.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly `size` bytes, so the address sanitizer sees every read past the end.
    std::vector<uint8_t> file(data, data + size);
    exercise_swf(file.empty() ? nullptr : file.data(), file.size());
    return 0;
}
