/*
 * Compares a media file's frame time with that of the engine and logs a warning text when they do
 * not fit, unless the setting turns the check off.
 */
#include "shell/media_warnings.h"

#include "shell/log.h"
#include "shell/qel_config.h"
#include "shell/qel_timer.h"

#include <cmath>

wxString media_framerate_mismatch_text(double media_ms_per_frame, double engine_ms_per_frame,
                                       const wxString& media_name)
{
    // An engine frame of 40 ms holds two media frames of 20 ms, remainder 0, so the text stays
    // empty; with 30 ms the remainder is 10 and the warning is built.
    if (std::fmod(engine_ms_per_frame, media_ms_per_frame) == 0.0) {
        return wxString();
    }
    return "Quality Warning: Media Frame Rate of " + media_name + " ( " + wxString::Format("%g", media_ms_per_frame) +
           " ms per frame ) " + "is not a multiple of the video engine framerate " + "( " +
           wxString::Format("%g", engine_ms_per_frame) + " ms per frame )";
}

void warn_media_framerate_mismatch(double media_ms_per_frame, const wxString& media_name)
{
    {
        singleton_ref<qel_config> config;
        if (!config->get_bool("/performance/", "warn_media_framerate_mismatch", true)) {
            return;
        }
    }
    // The rate the frame timer runs at.
    const wxString text = media_framerate_mismatch_text(media_ms_per_frame, 1000.0 / read_framerate(), media_name);
    if (!text.empty()) {
        log_string(text);
    }
}
