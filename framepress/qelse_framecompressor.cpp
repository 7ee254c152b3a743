#include "framepress/qelse_framecompressor.h"

#include "framepress/qelse_job.h"
#include "media/dxt_compressor.h"
#include "media/qel_cache_chunk.h"

#include <omp.h>
#include <squish.h>

#include <algorithm>
#include <cstring>
#include <cstddef>

namespace {

// Room past a frame for the wide stores of a decoder's scaler, which may pass the end of a row.
constexpr uint64_t scaler_overrun = 256;

// Rows converted and encoded at a time from a handed-over frame: a multiple of 4 (a block row)
// small enough that the band stays in the processor's cache between the two.
constexpr int picture_band_rows = 16;

// Red and blue change places in every 4-byte pixel; with `opaque` alpha becomes 255.
void swap_red_blue(uint8_t* pixels, uint64_t count, bool opaque)
{
    uint32_t* p = reinterpret_cast<uint32_t*>(pixels);
    const uint32_t alpha = opaque ? 0xFF000000u : 0u;
    for (uint64_t i = 0; i < count; ++i) {
        const uint32_t v = p[i];
        p[i] = (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16) | alpha;
    }
}

// The rows in reverse order, in place.
void turn_rows(uint8_t* pixels, uint64_t row_bytes, int rows)
{
    uint8_t line[4096];
    for (int y = 0; y < rows / 2; ++y) {
        uint8_t* top = pixels + row_bytes * static_cast<uint64_t>(y);
        uint8_t* bottom = pixels + row_bytes * static_cast<uint64_t>(rows - 1 - y);
        for (uint64_t at = 0; at < row_bytes; at += sizeof line) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(sizeof line, row_bytes - at));
            std::memcpy(line, top + at, n);
            std::memcpy(top + at, bottom + at, n);
            std::memcpy(bottom + at, line, n);
        }
    }
}

void make_opaque(uint8_t* pixels, uint64_t count)
{
    uint32_t* p = reinterpret_cast<uint32_t*>(pixels);
    for (uint64_t i = 0; i < count; ++i) {
        p[i] |= 0xFF000000u;
    }
}

int squish_flags(int quality)
{
    return quality == qelse_quality_ultra ? squish::kDxt1 | squish::kColourClusterFit
                                          : squish::kDxt1 | squish::kColourRangeFit;
}

}  // namespace

uint64_t qelse_framecompressor::dxt_size(int width, int height)
{
    const uint64_t w = (static_cast<uint64_t>(width > 0 ? width : 0) + 3) / 4 * 4;
    const uint64_t h = (static_cast<uint64_t>(height > 0 ? height : 0) + 3) / 4 * 4;
    const uint64_t size = w * h / 2;
    return size < 8 ? 8 : size;
}

uint64_t qelse_framecompressor::lzf_capacity(uint64_t n)
{
    return n + n / 32 + 16;
}

qelse_framecompressor::qelse_framecompressor(int width, int height, int quality) :
    frame_width(width > 0 ? width : 0),
    frame_height(height > 0 ? height : 0),
    quality_mode(quality >= 0 && quality < qelse_quality_count ? quality : qelse_quality_fast),
    raw_size(static_cast<uint64_t>(frame_width) * frame_height * 4),
    dxt_bytes(dxt_size(width, height)),
    lzf_bytes(lzf_capacity(dxt_bytes)),
    pixels((raw_size > 0 ? raw_size : 4) + scaler_overrun),
    dxt_buffer(dxt_bytes),
    lzf_buffer(lzf_bytes)
{
}

qelse_framecompressor::~qelse_framecompressor()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        finishing = true;
    }
    signal.notify_all();
    if (worker.joinable()) {
        worker.join();
    }
}

void qelse_framecompressor::load(const uint8_t* bgra)
{
    const uint64_t row = static_cast<uint64_t>(frame_width) * 4;
    for (int y = 0; y < frame_height; ++y) {
        std::memcpy(pixels.data() + row * y, bgra + row * (frame_height - 1 - y), row);
    }
    compressed = 0;
    to_do = pending::exchange;
    top_row_first = false;
}

void qelse_framecompressor::loaded_rgba()
{
    compressed = 0;
    // "Fast" encodes the rows from the last one up; the library takes them turned.
    to_do = quality_mode == qelse_quality_fast ? pending::nothing : pending::turn;
    top_row_first = quality_mode == qelse_quality_fast;
}

void qelse_framecompressor::loaded_picture()
{
    compressed = 0;
    to_do = pending::convert;
    top_row_first = quality_mode == qelse_quality_fast;
}

bool qelse_framecompressor::encode_picture()
{
    const int w = frame_width;
    const int h = frame_height;
    if (held.width() != w || held.height() != h) {
        return false;
    }
    const ptrdiff_t row = static_cast<ptrdiff_t>(w) * 4;
    if (!held.converts_in_bands()) {
        if (!held.convert_rows(0, h, pixels.data(), row, movie_reader::rgba_order)) {
            return false;
        }
        encode_dxt1_rows(w, h, pixels.data() + row * (h - 1), -row, dxt_buffer.data());
        return true;
    }
    // Block rows go from the bottom of the picture up; the bands end on their edges (the top band
    // holds what is left over), so each band encodes into whole block rows of its own.
    const uint64_t block_row_bytes = (static_cast<uint64_t>(w) + 3) / 4 * 8;
    const int band = picture_band_rows;
    int top = 0;
    int rows = h % band == 0 ? std::min(band, h) : h % band;
    while (top < h) {
        if (!held.convert_rows(top, rows, pixels.data(), row, movie_reader::rgba_order)) {
            return false;
        }
        const uint64_t below = static_cast<uint64_t>(h - top - rows) / 4;
        encode_dxt1_rows(w, rows, pixels.data() + row * (rows - 1), -row, dxt_buffer.data() + below * block_row_bytes);
        top += rows;
        rows = band;
    }
    return true;
}

void qelse_framecompressor::start()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        job = true;
    }
    if (!worker.joinable()) {
        worker = std::thread([this] { work(); });
    }
    signal.notify_all();
}

void qelse_framecompressor::wait()
{
    std::unique_lock<std::mutex> guard(lock);
    signal.wait(guard, [this] { return !job; });
}

void qelse_framecompressor::work()
{
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        signal.wait(guard, [this] { return job || finishing; });
        if (!job) {
            return;
        }
        guard.unlock();
        try {
            compress();
        } catch (...) {
            // A frame that cannot be compressed gives an empty record; nothing leaves the thread.
            compressed = 0;
        }
        guard.lock();
        job = false;
        signal.notify_all();
    }
}

void qelse_framecompressor::compress()
{
    compressed = 0;
    unconverted = false;
    if (frame_width == 0 || frame_height == 0) {
        return;
    }
    const bool library = quality_mode != qelse_quality_fast;
    if (to_do == pending::convert && !library) {
        to_do = pending::nothing;
        unconverted = !encode_picture();
        held.release();
        if (!unconverted) {
            compressed = lzf_pack(dxt_buffer.data(), dxt_bytes, lzf_buffer.data(), lzf_bytes);
        }
        return;
    }
    if (to_do == pending::convert) {
        // The library modes take the whole frame, turned: as if it had come through rgba_rows.
        unconverted = !held.convert_rows(0, frame_height, pixels.data(), static_cast<ptrdiff_t>(frame_width) * 4,
                                         movie_reader::rgba_order);
        held.release();
        if (unconverted) {
            return;
        }
        to_do = pending::turn;
    }
    if (to_do == pending::exchange) {
        swap_red_blue(pixels.data(), raw_size / 4, library);
    } else {
        if (to_do == pending::turn) {
            turn_rows(pixels.data(), static_cast<uint64_t>(frame_width) * 4, frame_height);
        }
        if (library) {
            make_opaque(pixels.data(), raw_size / 4);
        }
    }
    to_do = pending::nothing;  // compressing again changes nothing back
    if (library) {
        // libsquish would spread each image over threads of its own; ours already run one per
        // processor.
        omp_set_num_threads(1);
        squish::CompressImage(pixels.data(), frame_width, frame_height, dxt_buffer.data(), squish_flags(quality_mode));
    } else {
        const ptrdiff_t row = static_cast<ptrdiff_t>(frame_width) * 4;
        const uint8_t* first = top_row_first ? pixels.data() + row * (frame_height - 1) : pixels.data();
        encode_dxt1_rows(frame_width, frame_height, first, top_row_first ? -row : row, dxt_buffer.data());
    }
    compressed = lzf_pack(dxt_buffer.data(), dxt_bytes, lzf_buffer.data(), lzf_bytes);
}
