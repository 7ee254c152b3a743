#pragma once
// A decoder for encoder tests that reads a real movie through another decoder and passes on what
// it is asked; tests override the parts they hold back or change. Frames are handed out whole
// (rgba and hand_picture are not passed on unless a test does so).

#include "framepress/qelse_decoder.h"

#include <cstdint>
#include <memory>
#include <utility>

class forwarding_decoder : public qelse_decoder {
public:
    explicit forwarding_decoder(std::unique_ptr<qelse_decoder> movie) : inner(std::move(movie)) {}
    int open() override { return inner->open(); }
    int next_frame() override { return inner->next_frame(); }
    int rewind() override { return inner->rewind(); }
    int width() const override { return inner->width(); }
    int height() const override { return inner->height(); }
    double frame_rate() const override { return inner->frame_rate(); }
    int64_t duration_ms() const override { return inner->duration_ms(); }
    int64_t frame_count() const override { return inner->frame_count(); }
    const uint8_t* bgra() override { return inner->bgra(); }

protected:
    std::unique_ptr<qelse_decoder> inner;
};
