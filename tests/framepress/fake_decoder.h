#pragma once
// A movie decoder for encoder tests: frames of solid 4 x 4 blocks whose colours depend on the
// frame number (so every mode encodes them almost exactly), with failures and hooks on request.

#include "framepress/qelse_decoder.h"
#include "media/movie_reader.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct fake_movie {
    int width = 10;
    int height = 6;
    int frames = 120;
    double rate = 25.0;
    int64_t duration_ms = -1;       // -1: frames / rate
    int open_result = movie_ok;
    int fail_at = -1;               // a decode error (7) at this frame, in every pass
    int rewind_result = movie_ok;
    // Called before each decode with the pass (1, 2 after a rewind) and the frame about to be
    // decoded.
    std::function<void(int pass, int frame)> before_decode;
    int colour_seed = 0;            // changes every colour
    // Counts of the decodes asked for, shared by all decoders made from this movie.
    std::shared_ptr<int> decodes = std::make_shared<int>(0);

    // BGRA of a pixel of a frame (y from the top). The blocks are counted from the bottom row,
    // where the encoder's blocks begin.
    void pixel(int frame, int x, int y, uint8_t out[4]) const
    {
        const int block = ((height - 1 - y) / 4) * 16 + x / 4;
        out[0] = static_cast<uint8_t>(block * 40 + frame * 8 + colour_seed);
        out[1] = static_cast<uint8_t>(block * 24 + frame * 4 + 64);
        out[2] = static_cast<uint8_t>(255 - block * 32 - frame * 2 - colour_seed);
        out[3] = 255;
    }

    qelse_decoder_factory factory() const
    {
        const fake_movie movie = *this;
        return [movie](const std::string&) -> std::unique_ptr<qelse_decoder> {
            class decoder : public qelse_decoder {
            public:
                explicit decoder(const fake_movie& m) : movie(m) {}
                int open() override { return movie.open_result; }
                int next_frame() override
                {
                    const int frame = next;
                    if (movie.before_decode) {
                        movie.before_decode(pass, frame);
                    }
                    ++*movie.decodes;
                    if (frame == movie.fail_at) {
                        return movie_decoder_error;
                    }
                    if (frame >= movie.frames) {
                        return movie_end;
                    }
                    ++next;
                    pixels.resize(static_cast<size_t>(movie.width) * movie.height * 4);
                    for (int y = 0; y < movie.height; ++y) {
                        for (int x = 0; x < movie.width; ++x) {
                            movie.pixel(frame, x, y, &pixels[(static_cast<size_t>(y) * movie.width + x) * 4]);
                        }
                    }
                    return movie_ok;
                }
                int rewind() override
                {
                    next = 0;
                    pass = 2;
                    return movie.rewind_result;
                }
                int width() const override { return movie.width; }
                int height() const override { return movie.height; }
                double frame_rate() const override { return movie.rate; }
                int64_t duration_ms() const override
                {
                    if (movie.duration_ms >= 0 || movie.rate <= 0.0) {
                        return movie.duration_ms >= 0 ? movie.duration_ms : 0;
                    }
                    return static_cast<int64_t>(movie.frames * 1000.0 / movie.rate);
                }
                int64_t frame_count() const override { return movie.frames; }
                const uint8_t* bgra() override { return pixels.empty() ? nullptr : pixels.data(); }

            private:
                fake_movie movie;
                int next = 0;
                int pass = 1;
                std::vector<uint8_t> pixels;
            };
            return std::make_unique<decoder>(movie);
        };
    }
};
