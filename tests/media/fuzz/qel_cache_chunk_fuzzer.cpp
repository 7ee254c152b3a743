// libFuzzer target for the chunk format checks (header, record chain, LZF data). Not part of the
// regular build or of CI; build and run it by hand with clang:
//
//   clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -I. \
//       tests/media/fuzz/qel_cache_chunk_fuzzer.cpp media/qel_cache_chunk.cpp -llzf -o /tmp/chunk_fuzzer
//   /tmp/chunk_fuzzer -max_total_time=60 -max_len=4096
//
// Each input is a whole chunk file. The media's facts are taken from the header itself, so most
// inputs get past the header check and the record walk is exercised.

#include "media/qel_cache_chunk.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly `size` bytes, so the address sanitizer sees every read past the end.
    std::vector<uint8_t> file(data, data + size);
    const uint8_t* bytes = file.empty() ? nullptr : file.data();
    const qel_cache_chunk_header header = decode_chunk_header(bytes, file.size());

    qel_chunk_media_facts media;
    media.width = header.width;
    media.height = header.height;
    media.frame_count = size > 0 ? data[0] % 120 : 0;
    media.alpha = std::memcmp(header.tag, "qel3", 4) == 0;
    media.format4 = std::memcmp(header.tag, "qel4", 4) == 0;
    const qel_chunk_header_check check = check_chunk_header(header, media);
    if (check.verdict != qel_chunk_header_verdict::usable) {
        return 0;
    }
    const int32_t first = chunk_first_frame(static_cast<int32_t>(media.frame_count) - 1);
    const qel_chunk_walk walk = walk_chunk_records(bytes, file.size(), header, first, media.frame_count);
    if (walk.status != qel_chunk_walk_status::complete) {
        return 0;
    }
    uint8_t frame[4096];
    for (const qel_chunk_frame_entry& entry : walk.entries) {
        if (entry.data_offset < 4 || entry.data_offset + entry.data_size > file.size()) {
            std::abort();
        }
        lzf_unpack(bytes + entry.data_offset, entry.data_size, frame, sizeof frame);
    }
    return 0;
}
