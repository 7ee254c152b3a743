/*
 * Settles whether and how a movie gets compressed, and hands the chunks it lacks to the compress
 * thread. The question passes through a seam, so callers get an answer even when nothing is
 * plugged in. The missing chunks, each known by its first frame, live in one process-wide set
 * behind a mutex: it is replaced whole and read as a copy. The time estimates are pure arithmetic
 * and share no state.
 */
#include "media/compression_settings.h"

#include "media/qel_cache_chunk.h"
#include "media/qel_cache_chunk_media.h"
#include "media/qel_cached_media.h"
#include "media/qel_compressthread.h"
#include "media/qel_dialog_compressionsettings.h"
#include "media/qel_mediamanager.h"
#include "shell/log.h"
#include "shell/qel_config.h"

#include <wx/app.h>
#include <wx/intl.h>
#include <wx/thread.h>
#include <wx/timer.h>

#include <cstdio>
#include <mutex>

namespace {

std::mutex& missing_lock()
{
    static std::mutex value;
    return value;
}

// Touch this only while holding missing_lock(); callers outside get a copy, not this reference.
std::set<int32_t>& missing_set()
{
    static std::set<int32_t> value;
    return value;
}

}  // namespace

qel_seam<qel_compression_question> compression_question_seam("compression question");

compression_settings_answer compression_settings_dialog::ask(const compression_settings_request& request)
{
    compression_settings_answer answer;
    wxWindow* parent = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    qel_dialog_compressionsettings dialog(parent, wxEmptyString);
    dialog.set_request(request);
    dialog.SetTitle(wxGetTranslation("Compress To Hardware"));
    // Blocks until the dialog closes. Quality and frame rate are read after a cancel too, so
    // confirmed must be checked first.
    answer.confirmed = dialog.ShowModal() == wxID_OK;
    answer.quality = dialog.quality();
    answer.framespersecond = dialog.framespersecond();
    return answer;
}

compression_settings_answer ask_compression_settings(const compression_settings_request& request)
{
    if (qel_compression_question* question = compression_question_seam.get()) {
        return question->ask(request);
    }
    log_string("compression settings - nobody to ask; the movie is not compressed");
    return compression_settings_answer();
}

const char* compression_quality_name(int quality)
{
    static const char* const names[] = {"Very Fast", "Fast", "Excellent", "Lossless"};
    return quality >= 0 && quality <= 3 ? names[quality] : names[0];
}

int64_t compression_estimate_ms(int32_t width, int32_t height, int32_t frames, int quality)
{
    // Pixels per second for each quality; lossless is the quickest, so the estimate does not grow
    // steadily with the slider. 1920 x 1080 at quality 2 gives 5062.5 ms a frame, and 1000 frames
    // show as 01:24:22. Working in float keeps the product from overflowing an int.
    static const float rates[] = {5242880.0f, 1920000.0f, 409600.0f, 26214400.0f};
    const float rate = rates[quality >= 0 && quality <= 3 ? quality : 0];
    const float milliseconds = static_cast<float>(width) * static_cast<float>(height) * 1000.0f / rate *
                               static_cast<float>(frames);
    return static_cast<int64_t>(milliseconds);
}

wxString compression_estimate_text(int32_t width, int32_t height, int32_t frames, int quality)
{
    const int64_t seconds = compression_estimate_ms(width, height, frames, quality) / 1000;
    return wxString::Format("%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                            static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
}

bool chunk_file_usable(qel_cached_media* media, int first_frame)
{
    wxFileName name = media->get_cache_base();
    media->chunk_file_name(first_frame, name);
    std::FILE* file = std::fopen(name.GetFullPath().fn_str(), "rb");
    if (!file) {
        return false;
    }
    uint8_t bytes[cache_chunk_header_size] = {};
    const size_t read = std::fread(bytes, 1, sizeof bytes, file);
    std::fclose(file);
    if (read != sizeof bytes) {
        return false;
    }
    const qel_cache_chunk_header header = decode_chunk_header(bytes, sizeof bytes);
    // The frame count must match too, so a chunk written for a different movie length is refused.
    // Only the header is read, not the frame data behind it.
    return check_chunk_header(header, chunk_facts_of(media)).verdict == qel_chunk_header_verdict::usable &&
           header.frames == chunk_frame_count(media->get_frame_count(), first_frame);
}

std::set<int32_t> missing_chunks()
{
    std::lock_guard<std::mutex> guard(missing_lock());
    return missing_set();
}

void set_missing_chunks(std::set<int32_t> missing)
{
    std::lock_guard<std::mutex> guard(missing_lock());
    missing_set() = std::move(missing);
}

void queue_missing_chunks(qel_cached_media* media)
{
    qel_mediamanager* manager = qel_mediamanager::instance();
    qel_compressthread* compressor = manager ? manager->compress_thread() : nullptr;
    if (!compressor) {
        return;
    }
    // The loop runs over a copy, so the lock is not held during queue_chunk. The set stays filled
    // afterwards.
    for (const int32_t first : missing_chunks()) {
        compressor->queue_chunk(media, first);
    }
}
