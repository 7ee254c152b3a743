#include "media/compression_settings.h"

#include "media/qel_cache_chunk.h"
#include "media/qel_cache_chunk_media.h"
#include "media/qel_cached_media.h"
#include "media/qel_compressthread.h"
#include "media/qel_dialog_compressionsettings.h"
#include "media/qel_mediamanager.h"
#include "media/qel_pooledmedia.h"
#include "shell/load_progress.h"
#include "shell/qel_config.h"
#include "widgets/modal_dialogs.h"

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

std::set<int32_t>& missing_set()
{
    static std::set<int32_t> value;
    return value;
}

compression_settings_answer ask_with_dialog(const compression_settings_request& request)
{
    compression_settings_answer answer;
    wxWindow* parent = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    qel_dialog_compressionsettings dialog(parent, wxEmptyString);
    dialog.set_request(request);
    dialog.SetTitle(wxGetTranslation("Compress To Hardware"));
    answer.confirmed = dialog.ShowModal() == wxID_OK;
    answer.quality = dialog.quality();
    answer.framespersecond = dialog.framespersecond();
    return answer;
}

compression_settings_question& question()
{
    static compression_settings_question value = ask_with_dialog;
    return value;
}

}  // namespace

void set_compression_settings_question(compression_settings_question replacement)
{
    question() = replacement ? std::move(replacement) : compression_settings_question(ask_with_dialog);
}

const char* compression_quality_name(int quality)
{
    static const char* const names[] = {"Very Fast", "Fast", "Excellent", "Lossless"};
    return quality >= 0 && quality <= 3 ? names[quality] : names[0];
}

int64_t compression_estimate_ms(int32_t width, int32_t height, int32_t frames, int quality)
{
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
    return check_chunk_header(header, chunk_facts_of(media)).verdict == qel_chunk_header_verdict::usable &&
           header.frames == chunk_frame_count(media->get_frame_count(), first_frame);
}

std::set<int32_t> missing_chunks()
{
    std::lock_guard<std::mutex> guard(missing_lock());
    return missing_set();
}

void queue_missing_chunks(qel_cached_media* media)
{
    qel_mediamanager* manager = qel_mediamanager::instance();
    qel_compressthread* compressor = manager ? manager->compress_thread() : nullptr;
    if (!compressor) {
        return;
    }
    for (const int32_t first : missing_chunks()) {
        compressor->queue_chunk(media, first);
    }
}

void qel_pooledmedia::check_cache(qel_pooledmedia* media, bool& ok)
{
    ok = true;
    bool all = true;
    const uint32_t frames = media->get_frame_count();
    std::set<int32_t> missing;
    for (int64_t k = 0; k < frames; k += cache_chunk_frames) {
        if (!chunk_file_usable(media, static_cast<int>(k))) {
            all = false;
            missing.insert(static_cast<int32_t>(k));
        }
        if (k % 400 == 0) {
            // The fraction of the movie checked; a movie shorter than one chunk divides nothing.
            progress_set_fraction2(static_cast<double>(k) / static_cast<double>(frames));
            wxFileName name = media->get_cache_base();
            media->chunk_file_name(static_cast<int>(k), name);
            progress_set_text2(wxGetTranslation("Check Cache: ") + name.GetFullPath());
        }
    }
    {
        std::lock_guard<std::mutex> guard(missing_lock());
        missing_set() = missing;
    }
    // The media is still being opened: no clip shows it yet.
    media->set_cached(all);
    if (all || !wxThread::IsMain()) {
        return;
    }
    int quality = 0;
    int framespersecond = 0;
    {
        singleton_ref<qel_config> config;
        if (config->get_int("/stability/", "runcount", 0) == 0) {
            return;
        }
        quality = config->get_int("/compression/", "quality", 0);
        framespersecond = config->get_int("/compression/", "framespersecond", 0);
    }

    compression_settings_request request;
    request.file_name = media->get_filename().GetFullName();
    request.width = media->width;
    request.height = media->height;
    request.frames = 1000;
    request.quality = quality;
    request.framespersecond = framespersecond;
    const compression_settings_answer answer = question()(request);
    if (!answer.confirmed) {
        ok = false;
        return;
    }
    quality = answer.quality;
    if (quality == 3 && int64_t{media->width} * media->height > 0x100000) {
        message_box_request box;
        box.title = wxGetTranslation("Lossless?");
        box.text = wxGetTranslation(
            "Large media but 'lossless' chosen - \nyou may experience performance problems\nStill want to use lossless?");
        box.style = wxYES_NO;
        const int reply = modal_dialogs::current().show_message_box(box);
        if (reply == wxID_CANCEL) {
            ok = false;
            return;
        }
        if (reply == wxID_NO) {
            quality = 0;
        }
    }
    if (quality != 3 && (media->width % 4 != 0 || media->height % 4 != 0)) {
        message_box_request box;
        box.title = wxGetTranslation("Wrong media size");
        box.text = wxGetTranslation(
            "Compressed media must be multiple of four in width and height.\nUse 'Lossless' or rescale media.");
        box.style = wxOK;
        modal_dialogs::current().show_message_box(box);
        ok = false;
        return;
    }
    {
        singleton_ref<qel_config> config;
        config->set_int("/compression/", "quality", quality);
        config->set_int("/compression/", "framespersecond", answer.framespersecond);
    }
    media->set_format4(quality == 3);
    queue_missing_chunks(media);
}
