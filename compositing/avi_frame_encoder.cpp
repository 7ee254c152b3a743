/*
 * Turns bottom-up 24-bit BGR frames into the chunks of a video stream, either passed through
 * untouched or compressed by libavcodec as Motion JPEG or FFV1. A call to open fixes the codec,
 * size and rate and fills the stream format with the serialised bitmap header. Each encode then
 * converts one frame with libswscale and takes exactly one packet back. The libav objects live in
 * one state object, which exists only for the compressed codecs and is replaced by the next open.
 */
#include "compositing/avi_frame_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace {

std::string ffmpeg_error(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return text;
}

// Lowest byte first whatever the byte order of the machine: the value 40 in 4 bytes becomes 40, 0,
// 0, 0.
void put_le(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

}  // namespace

const std::vector<avi_codec_entry>& avi_codecs()
{
    static const std::vector<avi_codec_entry> list = {
        {avi_codec::uncompressed, "Full Frames (Uncompressed)"},
        {avi_codec::mjpeg, "Motion JPEG"},
        {avi_codec::ffv1, "FFV1 (lossless)"},
    };
    return list;
}

// Written field by field, so padding in the struct cannot leak in. The result is always 40 bytes,
// even when biSize announces more; the caller appends the rest.
std::vector<uint8_t> bitmap_info_header::bytes() const
{
    std::vector<uint8_t> out;
    out.reserve(40);
    put_le(out, biSize, 4);
    put_le(out, static_cast<uint32_t>(biWidth), 4);
    put_le(out, static_cast<uint32_t>(biHeight), 4);
    put_le(out, biPlanes, 2);
    put_le(out, biBitCount, 2);
    put_le(out, biCompression, 4);
    put_le(out, biSizeImage, 4);
    put_le(out, static_cast<uint32_t>(biXPelsPerMeter), 4);
    put_le(out, static_cast<uint32_t>(biYPelsPerMeter), 4);
    put_le(out, biClrUsed, 4);
    put_le(out, biClrImportant, 4);
    return out;
}

// Bytes per row, rounded up to a multiple of 4 as DIB rows require. A width of 5 needs 15 bytes:
// (120 + 31) / 32 gives 4 words, so 16.
uint32_t dib_stride(uint32_t width)
{
    return ((width * 24 + 31) / 32) * 4;
}

// The positive height marks the rows as stored bottom row first, the order encode expects of its
// input.
bitmap_info_header make_dib_format(uint32_t width, uint32_t height)
{
    bitmap_info_header header;
    header.biWidth = static_cast<int32_t>(width);
    header.biHeight = static_cast<int32_t>(height);
    header.biSizeImage = height * dib_stride(width);
    return header;
}

struct avi_frame_encoder::codec_state {
    AVCodecContext* context = nullptr;
    AVFrame* picture = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    int64_t next_pts = 0;

    // The libav free functions accept null, so a state that open abandoned half built is released
    // here too.
    ~codec_state()
    {
        sws_freeContext(scaler);
        av_packet_free(&packet);
        av_frame_free(&picture);
        avcodec_free_context(&context);
    }
};

avi_frame_encoder::avi_frame_encoder() = default;

// Defined here, where codec_state is complete, because deleting the state needs its full type.
avi_frame_encoder::~avi_frame_encoder() = default;

void avi_frame_encoder::close()
{
    state.reset();
}

// The previous encoder is dropped before anything is checked, so a failed open does not bring it
// back. The new state is built in a local pointer and moved into place only at the end; every
// early return frees it.
bool avi_frame_encoder::open(avi_codec codec, uint32_t width, uint32_t height, uint32_t frame_rate, std::string& error)
{
    close();
    kind = codec;
    frame_width = width;
    frame_height = height;
    format = avi_stream_format();
    format.width = width;
    format.height = height;
    format.frame_rate = frame_rate;
    if (width == 0 || height == 0 || frame_rate == 0) {
        error = "unusable frame size or rate";
        return false;
    }
    if (codec == avi_codec::uncompressed) {
        format.bitmap_format = make_dib_format(width, height).bytes();
        return true;
    }

    const AVCodecID id = codec == avi_codec::mjpeg ? AV_CODEC_ID_MJPEG : AV_CODEC_ID_FFV1;
    const AVPixelFormat pixel_format = codec == avi_codec::mjpeg ? AV_PIX_FMT_YUV422P : AV_PIX_FMT_BGR0;
    const AVCodec* encoder = avcodec_find_encoder(id);
    if (!encoder) {
        error = "no encoder for this codec";
        return false;
    }
    auto fresh = std::make_unique<codec_state>();
    fresh->context = avcodec_alloc_context3(encoder);
    fresh->picture = av_frame_alloc();
    fresh->packet = av_packet_alloc();
    if (!fresh->context || !fresh->picture || !fresh->packet) {
        error = "out of memory";
        return false;
    }
    AVCodecContext* context = fresh->context;
    context->width = static_cast<int>(width);
    context->height = static_cast<int>(height);
    context->pix_fmt = pixel_format;
    // One tick is one frame, so a pts is simply the frame's number: at rate 25, pts 50 is second
    // 2.
    context->time_base = AVRational{1, static_cast<int>(frame_rate)};
    context->framerate = AVRational{static_cast<int>(frame_rate), 1};
    context->thread_count = 1;  // one frame in, one chunk out
    if (codec == avi_codec::mjpeg) {
        context->color_range = AVCOL_RANGE_JPEG;
        // Fixed quality in place of a target bit rate; FF_QP2LAMBDA scales quantiser 2 to the
        // units libavcodec expects.
        context->flags |= AV_CODEC_FLAG_QSCALE;
        context->global_quality = FF_QP2LAMBDA * 2;
    } else {
        context->gop_size = 1;  // every frame stands alone, so any frame can be cut or seeked to
    }
    int result = avcodec_open2(context, encoder, nullptr);
    if (result < 0) {
        error = "the encoder cannot be opened: " + ffmpeg_error(result);
        return false;
    }
    fresh->picture->format = pixel_format;
    fresh->picture->width = context->width;
    fresh->picture->height = context->height;
    // The format and size must be set first, since the buffer is allocated from them.
    result = av_frame_get_buffer(fresh->picture, 0);
    if (result < 0) {
        error = "out of memory: " + ffmpeg_error(result);
        return false;
    }
    fresh->scaler = sws_getContext(context->width, context->height, AV_PIX_FMT_BGR24, context->width, context->height,
                                   pixel_format, SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (!fresh->scaler) {
        error = "the frame conversion cannot be set up";
        return false;
    }
    if (codec == avi_codec::mjpeg) {
        // JPEG pictures use the full range of values.
        const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
        // Both ranges are 1 (full); brightness 0 and 1 << 16, which is 1.0 in 16.16 fixed point,
        // leave contrast and saturation unchanged.
        sws_setColorspaceDetails(fresh->scaler, coefficients, 1, coefficients, 1, 0, 1 << 16, 1 << 16);
        fresh->picture->color_range = AVCOL_RANGE_JPEG;
    }

    bitmap_info_header header;
    header.biWidth = static_cast<int32_t>(width);
    header.biHeight = static_cast<int32_t>(height);
    header.biBitCount = codec == avi_codec::mjpeg ? 24 : 32;
    header.biCompression = avi_fourcc(codec == avi_codec::mjpeg ? "MJPG" : "FFV1");
    header.biSizeImage = width * height * header.biBitCount / 8;
    const int extra = context->extradata_size > 0 ? context->extradata_size : 0;
    // The codec's private data follows the header and counts in biSize: 10 extra bytes give 50. It
    // is read after avcodec_open2, which is what fills it.
    header.biSize = 40 + static_cast<uint32_t>(extra);
    format.bitmap_format = header.bytes();
    format.bitmap_format.insert(format.bitmap_format.end(), context->extradata, context->extradata + extra);
    format.handler = header.biCompression;
    format.compressed = true;
    state = std::move(fresh);
    return true;
}

// The chunk is borrowed, not copied. Uncompressed, it is the caller's own frame; otherwise it
// points into the packet and lasts until the next encode, open or close.
bool avi_frame_encoder::encode(const uint8_t* frame, const uint8_t*& chunk, size_t& chunk_size, bool& keyframe,
                               std::string& error)
{
    const uint32_t stride = dib_stride(frame_width);
    if (kind == avi_codec::uncompressed) {
        chunk = frame;
        chunk_size = static_cast<size_t>(stride) * frame_height;
        keyframe = true;
        return true;
    }
    if (!state) {
        error = "the encoder is not open";
        return false;
    }
    // The encoder may still hold a reference to the last picture's buffer; this gives the picture
    // its own before sws_scale overwrites it.
    int result = av_frame_make_writable(state->picture);
    if (result < 0) {
        error = "out of memory: " + ffmpeg_error(result);
        return false;
    }
    // The frame's bottom row comes first: starting at the last row with a negative stride reads
    // the picture top row first, as the encoders expect.
    const uint8_t* source[1] = {frame + static_cast<size_t>(stride) * (frame_height - 1)};
    const int source_stride[1] = {-static_cast<int>(stride)};
    sws_scale(state->scaler, source, source_stride, 0, static_cast<int>(frame_height), state->picture->data,
              state->picture->linesize);
    state->picture->pts = state->next_pts++;
    result = avcodec_send_frame(state->context, state->picture);
    if (result < 0) {
        error = "the encoder refused a frame: " + ffmpeg_error(result);
        return false;
    }
    av_packet_unref(state->packet);
    // An encoder that held frames back would answer EAGAIN here, which counts as a failure, so the
    // settings made in open must keep it free of delay.
    result = avcodec_receive_packet(state->context, state->packet);
    if (result < 0) {
        error = "the encoder gave no frame back: " + ffmpeg_error(result);
        return false;
    }
    chunk = state->packet->data;
    chunk_size = static_cast<size_t>(state->packet->size);
    keyframe = (state->packet->flags & AV_PKT_FLAG_KEY) != 0;
    return true;
}
