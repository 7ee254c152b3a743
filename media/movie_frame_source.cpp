/*
 * Delivers BGRA pictures by frame number from a single movie_reader, which open() makes and
 * close() drops. decode_from() compares the wanted frame with next_frame, the picture the reader
 * should give next, and either decodes on or seeks first. After a reader error or the end of the
 * movie next_frame is -1, so the following call seeks.
 */
#include "media/movie_frame_source.h"

#include "media/movie_reader.h"

namespace {

// A wanted frame this far ahead of the reader is reached by decoding on rather than seeking.
constexpr int64_t decode_on_limit = 60;

}  // namespace

movie_frame_source::movie_frame_source(std::string path) : file_path(std::move(path)) {}

movie_frame_source::~movie_frame_source() = default;

int movie_frame_source::open()
{
    std::lock_guard<std::mutex> guard(lock);
    if (reader && reader->is_open()) {
        return movie_ok;
    }
    reader = std::make_unique<movie_reader>(file_path);
    const int result = reader->open();
    if (result != movie_ok) {
        reader.reset();
        return result;
    }
    picture_width = reader->width();
    picture_height = reader->height();
    frames = reader->frame_count();
    const movie_rational rational = reader->frame_rate();
    if (rational.num > 0 && rational.den > 0) {
        frame_rate = frame_rate_ratio{rational.num, rational.den};
    }
    next_frame = 0;
    return movie_ok;
}

bool movie_frame_source::is_open()
{
    std::lock_guard<std::mutex> guard(lock);
    return reader && reader->is_open();
}

void movie_frame_source::close()
{
    std::lock_guard<std::mutex> guard(lock);
    reader.reset();
    next_frame = -1;
}

int movie_frame_source::decode_from(int64_t frame, const deliver_function& deliver)
{
    std::lock_guard<std::mutex> guard(lock);
    if (!reader || !reader->is_open()) {
        return movie_not_initialized;
    }
    if (frame < 0) {
        frame = 0;
    }
    // With next_frame at 10, frame 70 is reached by decoding on, while 71 and 9 both need a seek.
    if (next_frame < 0 || frame < next_frame || frame - next_frame > decode_on_limit) {
        const int result = reader->set_position(frame_start_ms_rounded_up(frame, frame_rate));
        ++seeks;
        if (result != movie_ok) {
            next_frame = -1;
            return result;
        }
        next_frame = frame;
    }
    for (;;) {
        const int result = reader->next_frame();
        if (result != movie_ok) {
            next_frame = -1;
            return result;
        }
        const int64_t shown = reader->current_frame();
        next_frame = shown + 1;
        // Pictures before the wanted frame are passed over ahead of bgra(), which saves converting
        // them.
        if (shown < frame) {
            continue;
        }
        const uint8_t* pixels = reader->bgra();
        if (!pixels) {
            next_frame = -1;
            return movie_frame_action_error;
        }
        // The lock is held during this call, so deliver must not call back into open(), is_open(),
        // close() or decode_from(). The pixels lie in the reader's buffer, which the next
        // conversion overwrites.
        if (!deliver(shown, pixels)) {
            return movie_ok;
        }
    }
}
