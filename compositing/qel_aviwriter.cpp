/*
 * Records frames by passing each through an encoder and appending the result to an AVI file. A
 * recording runs from open through write_frame calls to close, keep_written or abandon, each of
 * which also closes the encoder. Failures leave their reason in error_text, which open resets.
 */
#include "compositing/qel_aviwriter.h"

#include "widgets/modal_dialogs.h"

#include <wx/intl.h>

bool ask_for_avi_codec(avi_codec& codec)
{
    choice_request request;
    request.caption = _("Video Compression");
    request.message = _("Compressor:");
    for (const avi_codec_entry& entry : avi_codecs()) {
        request.items.push_back(wxGetTranslation(entry.name));
    }
    request.selection = 0;
    const choice_answer answer = modal_dialogs::current().choose_item(request);
    // The list was filled in the order of avi_codecs(), so the selected index leads straight back
    // to the codec.
    if (!answer.confirmed || answer.selection < 0 || static_cast<size_t>(answer.selection) >= avi_codecs().size()) {
        return false;
    }
    codec = avi_codecs()[static_cast<size_t>(answer.selection)].codec;
    return true;
}

qel_aviwriter::qel_aviwriter() : choose_codec(ask_for_avi_codec) {}

qel_aviwriter::~qel_aviwriter()
{
    close();
}

std::string qel_aviwriter::with_avi_extension(const std::string& name)
{
    // "clip.AVI" becomes "clip.AVI.avi", while "navi" stays as it is.
    return name.find("avi") == std::string::npos ? name + ".avi" : name;
}

void qel_aviwriter::set_file_name(const std::string& name)
{
    file_name = with_avi_extension(name);
}

int qel_aviwriter::open()
{
    error_text = "Ok";
    // A recording still open is finished first, since encoder and file are reused.
    close();
    avi_codec codec = avi_codec::uncompressed;
    if (!choose_codec || !choose_codec(codec)) {
        return 1;
    }
    const uint32_t width = bitmap_info.biWidth > 0 ? static_cast<uint32_t>(bitmap_info.biWidth) : 0;
    // A negative height, which marks a top-down picture, becomes 0 and is refused below.
    const uint32_t height = bitmap_info.biHeight > 0 ? static_cast<uint32_t>(bitmap_info.biHeight) : 0;
    // Bitmap rows are padded to four bytes, so a 24-bit picture of 5 x 2 pixels must state 2 * 16
    // = 32 bytes.
    if (width == 0 || height == 0 || bitmap_info.biBitCount != 24 || frame_rate < 1 ||
        bitmap_info.biSizeImage != height * dib_stride(width)) {
        error_text = "AVI Stream creation failed. Check Bitmap info.";
        return stream_creation_failed;
    }
    std::string reason;
    // The encoder opens before the file because create needs its stream format; if it fails, no
    // file has been created yet.
    if (!encoder.open(codec, width, height, static_cast<uint32_t>(frame_rate), reason)) {
        error_text = "AVI Compressed Stream creation failed. A suitable compressor cannot be found. (" + reason + ")";
        return compressor_failed;
    }
    file.set_segment_limit(segment_limit);
    if (!file.create(file_name, encoder.stream_format())) {
        error_text = "AVI Engine failed to initialize. Check filename " + file_name + ". " + file.error();
        encoder.close();
        return file_open_failed;
    }
    frame_index = 0;
    return 0;
}

bool qel_aviwriter::write_frame(const uint8_t* frame)
{
    const uint8_t* chunk = nullptr;
    size_t chunk_size = 0;
    bool keyframe = true;
    std::string reason;
    if (!encoder.encode(frame, chunk, chunk_size, keyframe, reason)) {
        error_text = "AVI frame compression failed: " + reason;
        return false;
    }
    if (!file.write_frame(chunk, chunk_size, keyframe)) {
        error_text = "AVI frame could not be written: " + file.error();
        return false;
    }
    // Counts only frames that were both compressed and written.
    ++frame_index;
    return true;
}

bool qel_aviwriter::close()
{
    encoder.close();
    // With no file open this succeeds, so open and the destructor can call it at any time.
    if (!file.is_open()) {
        return true;
    }
    if (!file.finish()) {
        error_text = "AVI file could not be finished: " + file.error();
        return false;
    }
    return true;
}

bool qel_aviwriter::keep_written()
{
    encoder.close();
    return file.keep_written();
}

void qel_aviwriter::abandon()
{
    encoder.close();
    file.abandon();
}
