#pragma once
// The AVI file writer of the recorder: one file at a time, frames of the size bitmap_info gives
// (24-bit bottom-up pictures), compressed with the codec the operator picks when the file is
// opened, at frame_rate frames per second.

#include "compositing/avi_frame_encoder.h"
#include "compositing/avi_riff_file.h"

#include <cstdint>
#include <functional>
#include <string>

class qel_aviwriter {
public:
    // Asks which codec to record with; false when the question is cancelled.
    using codec_chooser = std::function<bool(avi_codec& codec)>;

    // Statuses of open besides 0 (success) and 1 (no codec chosen).
    static constexpr int file_open_failed = -1;
    static constexpr int stream_creation_failed = -2;
    static constexpr int compressor_failed = -3;

    qel_aviwriter();
    // Finishes an open file.
    ~qel_aviwriter();
    qel_aviwriter(const qel_aviwriter&) = delete;
    qel_aviwriter& operator=(const qel_aviwriter&) = delete;

    // Stores the name as with_avi_extension gives it.
    void set_file_name(const std::string& name);
    // The name with ".avi" appended when it holds no "avi" anywhere (case matters).
    static std::string with_avi_extension(const std::string& name);
    const std::string& get_file_name() const { return file_name; }

    // Asks for the codec and creates the file. 0: recording can begin; 1: the codec choice was
    // cancelled and nothing was created; negative: failed, with the reason in get_error_text and
    // no file left behind.
    int open();
    // Compresses and appends one frame of bitmap_info.biSizeImage bytes. False with the reason in
    // get_error_text; the caller then keeps what was written (keep_written) or abandons the file.
    bool write_frame(const uint8_t* frame);
    // Finishes the open file (nothing when none is open). False with the reason in get_error_text
    // when the file could not be finished whole; it then holds the frames there was room for, or
    // is removed when there was room for none (frames_in_file tells).
    bool close();
    // After a failed write: finishes the file with the frames that reached it (avi_riff_file);
    // true when it holds at least one, false when it was removed.
    bool keep_written();
    uint64_t frames_in_file() const { return file.frame_count(); }
    // Closes the open file and removes it.
    void abandon();

    bool is_open() const { return file.is_open(); }
    const std::string& get_error_text() const { return error_text; }

    std::string file_name = "Untitled.avi";
    int frame_rate = 30;
    bitmap_info_header bitmap_info;
    int frame_index = 0;
    // The codec choice; by default the program's question to the operator.
    codec_chooser choose_codec;
    // Segment size of the files (smaller values only serve tests).
    uint64_t segment_limit = avi_riff_file::default_segment_limit;

private:
    std::string error_text;
    avi_frame_encoder encoder;
    avi_riff_file file;
};

// The codec choice the writer asks by default: the codecs of avi_codecs() in the program's list
// dialog (modal_dialogs::choose_item); false when cancelled.
bool ask_for_avi_codec(avi_codec& codec);
