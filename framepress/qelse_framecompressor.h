#pragma once
// Turns one decoded movie frame into one frame-cache record payload: the rows turned upside down
// (the bottom row first, as the frame texture is uploaded), red and blue exchanged, DXT1 blocks in
// one of four qualities, then LZF. A job keeps one compressor per processor and reuses it frame
// after frame; each compresses on a thread of its own, started with its first frame and joined
// when the compressor ends. Its buffers are large pages (platform/large_page_buffer.h): a job's
// first frames would otherwise spend longer faulting them in than compressing.
//
// Quality modes:
//   "Fast"           the media engine's real-time DXT1 encoder
//   "Quality"        libsquish, range fit
//   "High Quality"   libsquish, range fit
//   "Ultra Quality"  libsquish, cluster fit
// The library modes encode opaque blocks only: alpha is set to 255 first, since chunks of movies
// are played as RGB DXT1 where a transparent texel would show black.

#include "media/movie_reader.h"
#include "platform/large_page_buffer.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class qelse_framecompressor {
public:
    qelse_framecompressor(int width, int height, int quality);
    // Lets the frame in hand finish and joins the thread.
    ~qelse_framecompressor();
    qelse_framecompressor(const qelse_framecompressor&) = delete;
    qelse_framecompressor& operator=(const qelse_framecompressor&) = delete;

    // Bytes of the DXT1 blocks: the sides rounded up to multiples of 4, multiplied, halved; at
    // least 8.
    static uint64_t dxt_size(int width, int height);
    // Room for LZF's worst case on n bytes: n + n/32 + 16.
    static uint64_t lzf_capacity(uint64_t n);

    // Copies a decoded frame (width x height x 4 bytes, blue, green, red, alpha, top row first),
    // bottom row first, so the decoder may go on at once. Call only while no thread runs.
    void load(const uint8_t* bgra);
    // The way in for decoders that write the frame themselves: width x height x 4 bytes (and a
    // little room past them) to be filled with red, green, blue, alpha, top row first; then
    // loaded_rgba(). "Fast" encodes such rows from the last one up; the library modes turn them
    // upside down first, on the compressor's thread. Call only while no thread runs.
    uint8_t* rgba_rows() { return pixels.data(); }
    void loaded_rgba();
    // The way in from a decoder that hands its frame over (qelse_decoder::hand_picture): the
    // compressor converts it on its own thread ("Fast" band by band where the picture allows, each
    // band encoded while it is still in the processor's cache); then loaded_picture(). The picture
    // is let go once compressed. Call only while no thread runs.
    movie_picture& picture() { return held; }
    void loaded_picture();
    // compress on the compressor's thread; wait returns when it is done. Call them in turns.
    void start();
    void wait();
    // The work on the calling thread: byte order, DXT1, LZF.
    void compress();

    int width() const { return frame_width; }
    int height() const { return frame_height; }
    int quality() const { return quality_mode; }
    // After compress: the LZF data and their length (0 when they did not fit, which the buffer's
    // size rules out).
    const uint8_t* lzf_data() const { return lzf_buffer.data(); }
    uint64_t compressed_length() const { return compressed; }
    // False after compress when a handed-over frame could not be converted (no record is made of it).
    bool converted() const { return !unconverted; }
    // After compress: the DXT1 blocks, block rows from the bottom of the picture.
    const uint8_t* dxt_data() const { return dxt_buffer.data(); }
    // After load: the frame as it is encoded, bottom row first (red and blue exchanged once
    // compress ran). After loaded_rgba and compress: the same in the library modes; "Fast" keeps
    // those rows as the decoder wrote them, top row first.
    const uint8_t* pixel_data() const { return pixels.data(); }

private:
    int frame_width;
    int frame_height;
    int quality_mode;
    uint64_t raw_size;
    uint64_t dxt_bytes;
    uint64_t lzf_bytes;
    platform::large_page_buffer pixels;
    platform::large_page_buffer dxt_buffer;
    platform::large_page_buffer lzf_buffer;
    uint64_t compressed = 0;
    bool unconverted = false;
    // What the frame in hand still needs: red and blue exchanged (it came through load), the
    // rows turned (it came through rgba_rows), or converting (it was handed over).
    enum class pending { nothing, exchange, turn, convert };
    pending to_do = pending::nothing;
    // The pixels hold the top row first (a "Fast" frame from rgba_rows).
    bool top_row_first = false;
    // A frame handed over by the decoder, not yet converted.
    movie_picture held;
    // Converts and encodes the held frame; false when it cannot be converted.
    bool encode_picture();

    void work();
    std::mutex lock;
    std::condition_variable signal;
    bool job = false;       // a frame waits to be compressed
    bool finishing = false; // the thread is to end
    std::thread worker;
};
