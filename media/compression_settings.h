#pragma once
// The operator's side of the frame cache when a movie of a frame-cached kind opens: which chunk
// files it lacks, whether and how to compress it ("Compress To Hardware"), and the queueing of the
// missing chunks on the compress thread (qel_pooledmedia::check_cache drives them).

#include "shell/qel_seam.h"

#include <wx/string.h>

#include <cstdint>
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

// How the operator is asked: the settings dialog in the program, answers of their own in tests.
class qel_compression_question {
public:
    virtual ~qel_compression_question() = default;
    virtual compression_settings_answer ask(const compression_settings_request& request) = 0;
};
extern qel_seam<qel_compression_question> compression_question_seam;

// The settings dialog (qel_dialog_compressionsettings), titled "Compress To Hardware".
class compression_settings_dialog final : public qel_compression_question {
public:
    compression_settings_answer ask(const compression_settings_request& request) override;
};

// The answer of the question in the seam; not confirmed while the seam is empty.
compression_settings_answer ask_compression_settings(const compression_settings_request& request);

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
void set_missing_chunks(std::set<int32_t> missing);
// queue_chunk on the compress thread for every missing chunk, in ascending order.
void queue_missing_chunks(qel_cached_media* media);
