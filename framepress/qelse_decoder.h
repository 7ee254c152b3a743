#pragma once
// The movie decoder an encoding job uses: the few operations it relies on, over the media
// engine's movie reader. Tests give the job decoders of their own.
//
// Result codes are the movie reader's (movie_result): 0 success, 5 the end of the movie, anything
// else an error, named by movie_result_text.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class movie_picture;

class qelse_decoder {
public:
    virtual ~qelse_decoder() = default;

    virtual int open() = 0;
    // Decodes the next frame.
    virtual int next_frame() = 0;
    // Back to the first frame: the next next_frame delivers it.
    virtual int rewind() = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual double frame_rate() const = 0;
    virtual int64_t duration_ms() const = 0;
    // The number of frames as the container states it or as estimated from its length: for the
    // progress shown while encoding, never for the frame timing or the stored length.
    virtual int64_t frame_count() const = 0;
    // The current frame as width x height x 4 bytes, blue, green, red, alpha, top row first, rows
    // without gaps; valid until the next decode. Null without a frame.
    virtual const uint8_t* bgra() = 0;
    // Converts the current frame straight into out (width x height x 4 bytes) as red, green, blue,
    // alpha, top row first: the channel order the compressors take, with no copy between. False
    // where the decoder cannot or has no frame; bgra() is used then.
    virtual bool rgba(uint8_t* out) { return false; }
    // Hands the current frame to `into`, for a compressor to convert on its own thread while the
    // next frame decodes. False where the decoder cannot; rgba() or bgra() is used then.
    virtual bool hand_picture(movie_picture& into) { return false; }
};

using qelse_decoder_factory = std::function<std::unique_ptr<qelse_decoder>(const std::string& path)>;

// Decoders over the movie reader.
std::unique_ptr<qelse_decoder> make_movie_decoder(const std::string& path);

// The decoder's text for a result code ("Ok", ..., "No frame").
std::string qelse_decoder_text(int code);
