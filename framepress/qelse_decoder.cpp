/*
 * Adapts the media engine's movie reader to the decoder interface of the encoding jobs. Calls go
 * straight to one reader that the adapter owns, so result codes and the current frame are the
 * reader's own. A caller opens the decoder, then alternates next_frame with one of the picture
 * calls.
 */
#include "framepress/qelse_decoder.h"

#include "media/movie_reader.h"

namespace {

class movie_decoder : public qelse_decoder {
public:
    explicit movie_decoder(const std::string& path) : reader(path, movie_reader::use::batch) {}

    int open() override { return reader.open(); }
    int next_frame() override { return reader.next_frame(); }
    int rewind() override { return reader.set_position(0); }
    int width() const override { return reader.width(); }
    int height() const override { return reader.height(); }
    double frame_rate() const override { return reader.frame_rate().value(); }
    int64_t duration_ms() const override { return reader.duration_ms(); }
    int64_t frame_count() const override { return reader.frame_count(); }
    const uint8_t* bgra() override { return reader.bgra(); }
    // Rows are packed: a width of 1920 gives a stride of 7680 bytes, and out must hold height
    // times that.
    bool rgba(uint8_t* out) override
    {
        // Top row first: the scaler's wide stores may run past the end of a row, which only the
        // rows written after it cover again.
        return reader.convert_picture(out, static_cast<ptrdiff_t>(reader.width()) * 4, movie_reader::rgba_order);
    }
    bool hand_picture(movie_picture& into) override { return reader.hand_picture(into); }

private:
    movie_reader reader;
};

}  // namespace

std::unique_ptr<qelse_decoder> make_movie_decoder(const std::string& path)
{
    // The caller must still call open(), whose code tells whether the movie can be read.
    return std::make_unique<movie_decoder>(path);
}

std::string qelse_decoder_text(int code)
{
    return movie_result_text(code);
}
