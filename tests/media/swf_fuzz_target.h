#pragma once
// One input for the SWF engine's fuzzing: load it and, when it loads, work every part that reads
// what the file said (tessellating every shape, decoding every bitmap, moving the play head).
// Shared by the deterministic mangling test and the libFuzzer harness.

#include "media/swf/swf_instance.h"
#include "media/swf/swf_mesh.h"
#include "media/swf/swf_movie.h"

#include <cstdint>
#include <string>

// Bitmaps larger than this are not decoded here, to keep a fuzzing run fast (the size check
// itself is exercised by the loader).
constexpr int64_t fuzz_decode_pixel_limit = int64_t{1} << 20;

// True when the input loaded as a movie.
inline bool exercise_swf(const uint8_t* data, size_t size)
{
    std::string error;
    const auto movie = load_swf_movie(data, size, error);
    if (!movie) {
        return false;
    }
    for (const auto& entry : movie->dictionary) {
        for (const swf_character& character : entry.second) {
            if (character.shape_data) {
                build_swf_shape_mesh(*character.shape_data, 2.0, 20.0);
            }
            if (character.bitmap_data &&
                int64_t{character.bitmap_data->width} * character.bitmap_data->height <= fuzz_decode_pixel_limit) {
                try {
                    decode_swf_bitmap(*character.bitmap_data);
                } catch (const swf_format_error&) {
                }
            }
        }
    }
    swf_instance instance(movie);
    instance.advance(0.5);
    instance.goto_frame(movie->frame_count / 2);
    instance.advance(1.0);
    instance.goto_frame(0);
    instance.goto_frame(UINT32_MAX);
    instance.restart();
    return true;
}
