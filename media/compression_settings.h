#pragma once
// The operator's side of the frame cache when a movie of a frame-cached kind opens: which chunk
// files it lacks, whether and how to compress it ("Compress To Hardware"), and the queueing of the
// missing chunks on the compress thread. qel_pooledmedia::check_cache is defined with these.

#include <wx/string.h>

#include <cstdint>
#include <functional>
#include <set>

class qel_cached_media;

// What the settings dialog is opened with, and what the operator chose.
struct compression_settings_request {
    wxString file_name;         // the movie's name with extension
    int32_t width = 0;
    int32_t height = 0;
    int32_t frames = 1000;      // the frame count the estimate is made for
    int quality = 0;            // slider position: 0 "Very Fast" .. 3 "Lossless"
    int framespersecond = 0;    // entry of the "FPS" choice, 0 .. 5
};

struct compression_settings_answer {
    bool confirmed = false;     // "Import"
    int quality = 0;
    int framespersecond = 0;
};

// Asks the operator; the settings dialog unless a test put another answer in place (null puts the
// dialog back).
using compression_settings_question = std::function<compression_settings_answer(const compression_settings_request&)>;
void set_compression_settings_question(compression_settings_question question);

// "Very Fast", "Fast", "Excellent", "Lossless" for slider positions 0 to 3.
const char* compression_quality_name(int quality);
// How long compressing the frames takes at a quality, in milliseconds.
int64_t compression_estimate_ms(int32_t width, int32_t height, int32_t frames, int quality);
// That time as the dialog shows it, "HH:MM:SS".
wxString compression_estimate_text(int32_t width, int32_t height, int32_t frames, int quality);

// True when the chunk file exists and its header fits the media (size, frame format).
bool chunk_file_usable(qel_cached_media* media, int first_frame);

// The first frames of the chunks the last check_cache found missing.
std::set<int32_t> missing_chunks();
// queue_chunk on the compress thread for every missing chunk, in ascending order.
void queue_missing_chunks(qel_cached_media* media);
