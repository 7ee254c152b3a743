#include <GL/glew.h>

#include "media/qel_cachedquicktime.h"

#include "shell/qel_config.h"

#include <wx/filename.h>

qel_cachedquicktime::qel_cachedquicktime()
{
    type_id = media_type_quicktime;
}

bool qel_cachedquicktime::open(const std::string& name)
{
    set_media_file(wxString::FromUTF8(name));
    if (!wxFileName::FileExists(media_file.GetFullPath())) {
        error_text = "File does not exist";
        return false;
    }
    {
        singleton_ref<qel_config> config;
        if (!config->get_bool("/media/quicktime/", "open", true)) {
            error_text = "Do not open QT by preferences";
            return false;
        }
    }
    // A movie without pictures fails without a text of its own.
    if (!open_geometry("", "OpenMovieFile (QT) returned ")) {
        return false;
    }
    return check_frame_cache();
}

void qel_cachedquicktime::load_frame(int frame, int mode)
{
    if (frame_count == 0) {
        return;
    }
    qel_frameslot* slot = get_frame_slot(static_cast<uint32_t>(std::max(frame, 0)));
    {
        std::lock_guard<std::recursive_mutex> guard(slot->lock);
        if (slot->format != frame_format_empty) {
            return;
        }
    }
    if (!ensure_decoder()) {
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
