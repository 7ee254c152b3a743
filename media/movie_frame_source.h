#pragma once
// The decoding side of the frame-cached movie media (AVI and QuickTime kinds): one movie reader
// per media, used by one thread at a time under its own lock, that delivers BGRA pictures by
// frame number. It seeks only when the wanted frame is not just ahead of the reader, so the
// compress thread, which asks for the frames of a chunk in order, decodes the movie straight
// through.

#include "media/movie_frame_times.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class movie_reader;

class movie_frame_source {
public:
    explicit movie_frame_source(std::string path);
    ~movie_frame_source();
    movie_frame_source(const movie_frame_source&) = delete;
    movie_frame_source& operator=(const movie_frame_source&) = delete;

    // Opens the reader (once); a movie_result code (movie_ok on success).
    int open();
    bool is_open();
    void close();

    int width() const { return picture_width; }
    int height() const { return picture_height; }
    int64_t frame_count() const { return frames; }
    frame_rate_ratio rate() const { return frame_rate; }

    // Called for each picture decoded, with its frame number and its BGRA bytes (width x height
    // x 4, top row first); returns whether to go on with the next picture.
    using deliver_function = std::function<bool(int64_t frame, const uint8_t* bgra)>;

    // Decodes pictures from the one shown at `frame` on, handing each to `deliver`, until it
    // answers false or the movie ends. A movie_result code: movie_ok, movie_end when the movie
    // ended first, or the reader's error.
    int decode_from(int64_t frame, const deliver_function& deliver);

    // Seeks made so far (tests check that chunks decode straight through).
    int64_t seek_count() const { return seeks; }

private:
    std::mutex lock;
    std::string file_path;
    std::unique_ptr<movie_reader> reader;
    int picture_width = 0;
    int picture_height = 0;
    int64_t frames = 0;
    frame_rate_ratio frame_rate;
    // The frame the reader's next picture is expected to show; -1 when unknown.
    int64_t next_frame = -1;
    int64_t seeks = 0;
};
