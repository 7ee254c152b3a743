#include "framepress/qelse_decoder.h"

#include "media/movie_reader.h"

namespace {

class movie_decoder : public qelse_decoder {
public:
    explicit movie_decoder(const std::string& path) : reader(path) {}

    int open() override { return reader.open(); }
    int next_frame() override { return reader.next_frame(); }
    int rewind() override { return reader.set_position(0); }
    int width() const override { return reader.width(); }
    int height() const override { return reader.height(); }
    double frame_rate() const override { return reader.frame_rate().value(); }
    int64_t duration_ms() const override { return reader.duration_ms(); }
    int64_t frame_count() const override { return reader.frame_count(); }
    const uint8_t* bgra() override { return reader.bgra(); }
    bool rgba_bottom_up(uint8_t* out) override
    {
        if (reader.width() <= 0 || reader.height() <= 0) {
            return false;
        }
        const ptrdiff_t row = static_cast<ptrdiff_t>(reader.width()) * 4;
        return reader.convert_picture(out + row * (reader.height() - 1), -row, movie_reader::rgba_order);
    }

private:
    movie_reader reader;
};

}  // namespace

std::unique_ptr<qelse_decoder> make_movie_decoder(const std::string& path)
{
    return std::make_unique<movie_decoder>(path);
}

std::string qelse_decoder_text(int code)
{
    return movie_result_text(code);
}
