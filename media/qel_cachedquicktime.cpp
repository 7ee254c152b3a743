#include <GL/glew.h>

#include "media/qel_cachedquicktime.h"

qel_cachedquicktime::qel_cachedquicktime()
{
    type_id = media_type_quicktime;
}

bool qel_cachedquicktime::open(const std::string& name)
{
    // A movie without pictures fails without a text of its own.
    return open_movie(name, {"File does not exist", "/media/quicktime/", "Do not open QT by preferences", "",
                             "OpenMovieFile (QT) returned "});
}

void qel_cachedquicktime::load_frame(int frame, int mode)
{
    qel_frameslot* slot = empty_slot(frame);
    if (!slot || !ensure_decoder()) {
        return;
    }
    const int requested = slot->frame;
    std::lock_guard<std::mutex> guard(source_lock);
    if (!source) {
        return;
    }
    bool elsewhere = false;
    const int result = source->decode_from(requested, [&](int64_t shown, const uint8_t* bgra) {
        if (shown == requested) {
            store_picture(slot, bgra);
        } else {
            elsewhere = true;
        }
        return false;
    });
    if (result == 0 && elsewhere) {
        // The movie showed another frame at this frame's time: the frame is dropped.
        slot->store_frame(0, nullptr, 0);
    }
}
