#include "media/movie_reader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "media/yuv420_rows.h"
#include "platform/large_page_buffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace {

const char* const result_texts[] = {
    "Ok",
    "Codec generic error",
    "Format is not supported",
    "No video stream found",
    "Codec unsupported",
    "Video end reached",
    "Frame action error",
    "Decoder generic error",
    "Encoder generic error",
    "Frame buffer is empty",
    "Memory error",
    "Not initialized",
    "Generic error",
    "File open error",
    "Incorrect arguments",
    "Already initialized",
    "File write error",
    "No media stream found",
    "No frame",
};

// A damaged file may make the demuxer fail over and over at the same place: after this many
// failed reads in a row the stream counts as ended.
constexpr int max_read_failures = 32;
// Packets a decoder may swallow without giving a picture before the file counts as damaged.
constexpr int max_packets_per_picture = 1024;
// How often a seek that lands after its target is tried again further back.
constexpr int max_seek_retreats = 5;

bool is_yuv420_format(int format)
{
    return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P;
}

// Row alignment and padding of the decoder's own picture buffers, which its vector code relies on.
constexpr size_t picture_alignment = 64;
constexpr size_t plane_padding = 16 + picture_alignment - 1;


}  // namespace

const char* movie_result_text(int code)
{
    if (code < 0 || code > 18) {
        return "Unknown error";
    }
    return result_texts[code];
}

// The pictures of a batch reader's decoder: one buffer per picture holding all its planes, each
// plane with the rows and padding the decoder's default allocator gives it, from a pool whose
// buffers are large pages. The pool is made anew when the picture size or format changes; buffers
// still out return to the old one, which goes when the last of them does.
struct movie_reader::large_page_pictures {
    std::mutex lock;  // frame threads ask for pictures from their own threads
    AVBufferPool* pool = nullptr;
    int format = AV_PIX_FMT_NONE;
    int width = 0;
    int height = 0;
    int linesize[4] = {};
    size_t offset[4] = {};
    bool used[4] = {};

    ~large_page_pictures() { av_buffer_pool_uninit(&pool); }

    static AVBufferRef* allocate(void*, size_t size)
    {
        void* memory = platform::map_large_pages(size);
        if (!memory) {
            return nullptr;
        }
        AVBufferRef* buffer = av_buffer_create(
            static_cast<uint8_t*>(memory), size,
            [](void* length, uint8_t* data) { platform::unmap_large_pages(data, reinterpret_cast<size_t>(length)); },
            reinterpret_cast<void*>(size), 0);
        if (!buffer) {
            platform::unmap_large_pages(memory, size);
        }
        return buffer;
    }

    // The layout of pictures of the frame's size and format, as the default allocator works it out.
    bool prepare(AVCodecContext* codec, const AVFrame* frame)
    {
        if (pool && format == frame->format && width == frame->width && height == frame->height) {
            return true;
        }
        av_buffer_pool_uninit(&pool);
        const AVPixelFormat pixels = static_cast<AVPixelFormat>(frame->format);
        int w = frame->width;
        int h = frame->height;
        int align[AV_NUM_DATA_POINTERS] = {};
        avcodec_align_dimensions2(codec, &w, &h, align);
        int lines[4] = {};
        bool unaligned = true;
        while (unaligned) {
            if (av_image_fill_linesizes(lines, pixels, w) < 0) {
                return false;
            }
            w += w & ~(w - 1);
            unaligned = false;
            for (int i = 0; i < 4; ++i) {
                unaligned = unaligned || (align[i] > 0 && lines[i] % align[i] != 0);
            }
        }
        ptrdiff_t strides[4] = {lines[0], lines[1], lines[2], lines[3]};
        size_t sizes[4] = {};
        if (av_image_fill_plane_sizes(sizes, pixels, h, strides) < 0) {
            return false;
        }
        size_t total = 0;
        for (int i = 0; i < 4; ++i) {
            linesize[i] = lines[i];
            used[i] = sizes[i] > 0;
            offset[i] = total;
            if (used[i]) {
                if (sizes[i] > (size_t(1) << 34)) {
                    return false;
                }
                total += (sizes[i] + plane_padding + picture_alignment - 1) / picture_alignment * picture_alignment;
            }
        }
        pool = total > 0 ? av_buffer_pool_init2(total, nullptr, allocate, nullptr) : nullptr;
        format = frame->format;
        width = frame->width;
        height = frame->height;
        return pool != nullptr;
    }

    static int get_buffer(AVCodecContext* codec, AVFrame* frame, int flags)
    {
        auto* pictures = static_cast<movie_reader::large_page_pictures*>(codec->opaque);
        if (!pictures || codec->codec_type != AVMEDIA_TYPE_VIDEO || !(codec->codec->capabilities & AV_CODEC_CAP_DR1) ||
            frame->hw_frames_ctx) {
            return avcodec_default_get_buffer2(codec, frame, flags);
        }
        std::lock_guard<std::mutex> guard(pictures->lock);
        if (!pictures->prepare(codec, frame)) {
            return avcodec_default_get_buffer2(codec, frame, flags);
        }
        AVBufferRef* buffer = av_buffer_pool_get(pictures->pool);
        if (!buffer) {
            return AVERROR(ENOMEM);
        }
        frame->buf[0] = buffer;
        for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i) {
            const bool plane = i < 4 && pictures->used[i];
            frame->data[i] = plane ? buffer->data + pictures->offset[i] : nullptr;
            frame->linesize[i] = plane ? pictures->linesize[i] : 0;
        }
        frame->extended_data = frame->data;
        return 0;
    }
};

// One demuxer with the decoder of one of its streams.
struct movie_reader::demuxer {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    // The picture decoded last (decoding goes into `frame` first, so the end of the stream keeps it).
    AVFrame* shown = nullptr;
    SwsContext* scaler = nullptr;
    SwrContext* resampler = nullptr;
    int index = -1;
    bool flushed = false;
    // Set for a batch reader's pictures; outlives the codec (members go after the body).
    std::unique_ptr<large_page_pictures> pictures;

    ~demuxer()
    {
        sws_freeContext(scaler);
        swr_free(&resampler);
        av_frame_free(&frame);
        av_frame_free(&shown);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    // Opens the file (local files only) and finds the stream of that kind; with large_pages the
    // decoder's pictures are large pages.
    int open(const std::string& path, AVMediaType kind, bool large_pages = false)
    {
        AVDictionary* options = nullptr;
        av_dict_set(&options, "protocol_whitelist", "file", 0);
        // "file:" keeps a name with a colon from being taken for another protocol.
        const std::string url = "file:" + path;
        const int opened = avformat_open_input(&format, url.c_str(), nullptr, &options);
        av_dict_free(&options);
        if (opened < 0) {
            format = nullptr;
            return opened == AVERROR_INVALIDDATA ? movie_format_not_supported : movie_file_open_error;
        }
        if (avformat_find_stream_info(format, nullptr) < 0) {
            return movie_format_not_supported;
        }
        const AVCodec* decoder = nullptr;
        index = av_find_best_stream(format, kind, -1, -1, &decoder, 0);
        if (index < 0) {
            return kind == AVMEDIA_TYPE_VIDEO ? movie_no_video_stream : movie_no_media_stream;
        }
        if (!decoder) {
            return movie_codec_unsupported;
        }
        stream = format->streams[index];
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            format->streams[i]->discard = static_cast<int>(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
        }
        codec = avcodec_alloc_context3(decoder);
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        shown = av_frame_alloc();
        if (!codec || !packet || !frame || !shown) {
            return movie_memory_error;
        }
        if (avcodec_parameters_to_context(codec, stream->codecpar) < 0) {
            return movie_codec_error;
        }
        codec->pkt_timebase = stream->time_base;
        codec->thread_count = 0;
        if (large_pages) {
            pictures = std::make_unique<large_page_pictures>();
            codec->opaque = pictures.get();
            codec->get_buffer2 = large_page_pictures::get_buffer;
        }
        if (avcodec_open2(codec, decoder, nullptr) < 0) {
            return movie_codec_unsupported;
        }
        return movie_ok;
    }

    // The next decoded frame of the stream into `frame`.
    int decode()
    {
        int failures = 0;
        int packets = 0;
        for (;;) {
            const int received = avcodec_receive_frame(codec, frame);
            if (received == 0) {
                return movie_ok;
            }
            if (received == AVERROR_EOF) {
                return movie_end;
            }
            if (received != AVERROR(EAGAIN)) {
                // A damaged packet: the decoder goes on with the next one.
                if (++failures > max_read_failures) {
                    return movie_decoder_error;
                }
            }
            if (flushed) {
                return movie_end;
            }
            if (++packets > max_packets_per_picture) {
                return movie_decoder_error;
            }
            const int read = av_read_frame(format, packet);
            if (read < 0) {
                if (read != AVERROR_EOF && ++failures <= max_read_failures && !avio_feof(format->pb)) {
                    continue;
                }
                // End of the file (or a file that cannot be read on): drain the decoder.
                flushed = true;
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            if (packet->stream_index == index) {
                if (avcodec_send_packet(codec, packet) < 0 && ++failures > max_read_failures) {
                    av_packet_unref(packet);
                    return movie_decoder_error;
                }
            }
            av_packet_unref(packet);
        }
    }

    // The frame decoded last becomes the shown picture.
    void keep()
    {
        av_frame_unref(shown);
        av_frame_move_ref(shown, frame);
    }

    bool seek(int64_t timestamp)
    {
        const bool moved = av_seek_frame(format, index, timestamp, AVSEEK_FLAG_BACKWARD) >= 0 ||
                           avformat_seek_file(format, index, INT64_MIN, timestamp, timestamp, 0) >= 0;
        avcodec_flush_buffers(codec);
        flushed = false;
        return moved;
    }

    // Back to the very start of the file, for containers whose timestamps do not seek well.
    bool rewind(int64_t first_timestamp)
    {
        bool moved = av_seek_frame(format, index, first_timestamp, AVSEEK_FLAG_BACKWARD) >= 0 ||
                     avformat_seek_file(format, index, INT64_MIN, first_timestamp, first_timestamp, 0) >= 0;
        if (!moved && format->pb) {
            moved = av_seek_frame(format, -1, 0, AVSEEK_FLAG_BYTE) >= 0;
        }
        avcodec_flush_buffers(codec);
        flushed = false;
        return moved;
    }
};

movie_reader::movie_reader(std::string path, use purpose) : file_path(std::move(path)), reader_use(purpose) {}

movie_reader::~movie_reader()
{
    close();
}

bool movie_reader::is_open() const
{
    return video != nullptr;
}

void movie_reader::close()
{
    video.reset();
    audio.reset();
    picture_index = -1;
    picture_time = 0.0;
    pending = false;
    at_end = false;
    bgra_valid = false;
    audio_index = -1;
    audio_rate = 0;
    audio_channels = 0;
    audio_time = 0.0;
    audio_samples.clear();
    pending_sound.clear();
    audio_at_end = false;
}

int movie_reader::open()
{
    // The libraries' own messages (damaged packets, deprecated formats) would flood the
    // program's output; results come back as codes instead.
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_FATAL);
        return true;
    }();
    (void)quiet;
    if (is_open()) {
        return movie_already_initialized;
    }
    const int result = open_video();
    if (result != movie_ok) {
        close();
        return result;
    }
    // A movie whose sound cannot be read still plays its pictures.
    if (reader_use == use::playback && open_audio() != movie_ok) {
        audio.reset();
        audio_index = -1;
        audio_rate = 0;
        audio_channels = 0;
    }
    return movie_ok;
}

int movie_reader::open_video()
{
    auto opened = std::make_unique<demuxer>();
    int result = opened->open(file_path, AVMEDIA_TYPE_VIDEO, reader_use == use::batch);
    if (result != movie_ok) {
        return result;
    }
    AVStream* stream = opened->stream;
    AVRational r = stream->avg_frame_rate;
    if (r.num <= 0 || r.den <= 0) {
        r = stream->r_frame_rate;
    }
    if (r.num <= 0 || r.den <= 0) {
        r = av_guess_frame_rate(opened->format, stream, nullptr);
    }
    if (r.num <= 0 || r.den <= 0) {
        return movie_format_not_supported;
    }
    av_reduce(&r.num, &r.den, r.num, r.den, INT32_MAX);
    rate.num = r.num;
    rate.den = r.den;
    picture_width = opened->codec->width;
    picture_height = opened->codec->height;
    if (picture_width <= 0 || picture_height <= 0 || picture_width > 16384 || picture_height > 16384) {
        return movie_format_not_supported;
    }
    coded_bits = stream->codecpar->bits_per_coded_sample;
    video = std::move(opened);

    // The first picture sets the origin of the frame numbers.
    result = video->decode();
    if (result != movie_ok) {
        video.reset();
        return result == movie_end ? movie_no_frame : result;
    }
    video->keep();
    AVFrame* frame = video->shown;
    if (frame->width != picture_width || frame->height != picture_height) {
        picture_width = frame->width;
        picture_height = frame->height;
    }
    yuv420 = is_yuv420_format(frame->format);
    origin = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : 0;
    origin_seconds = static_cast<double>(origin) * av_q2d(stream->time_base);
    picture_index = 0;
    picture_time = 0.0;
    pending = true;
    bgra_valid = false;

    // Length: the container's frame count where it keeps one, else the duration. A duration
    // estimated from the first and last timestamps lacks the last picture's own length.
    const double frame_seconds = 1.0 / rate.value();
    AVFormatContext* format = video->format;
    double seconds = 0.0;
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
        seconds = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
        if (stream->start_time != AV_NOPTS_VALUE) {
            seconds -= origin_seconds - static_cast<double>(stream->start_time) * av_q2d(stream->time_base);
        }
    } else if (format->duration != AV_NOPTS_VALUE && format->duration > 0) {
        seconds = static_cast<double>(format->duration) / AV_TIME_BASE;
        if (format->start_time != AV_NOPTS_VALUE) {
            seconds -= origin_seconds - static_cast<double>(format->start_time) / AV_TIME_BASE;
        }
    }
    const bool estimated = format->duration_estimation_method == AVFMT_DURATION_FROM_PTS;
    if (estimated) {
        seconds += frame_seconds;
    }
    if (stream->nb_frames > 0) {
        frames = stream->nb_frames;
    } else if (const double last = estimated ? last_picture_seconds(seconds) : -1.0; last >= 0.0) {
        // Whether an estimate from timestamps holds the last picture's own length differs from file
        // to file (one encode of a stream says 1.98 s, another 2.00 s): the last picture's time
        // does not.
        frames = std::max<int64_t>(1, std::llround((last - origin_seconds) * rate.value()) + 1);
        seconds = static_cast<double>(frames) * frame_seconds;
    } else {
        frames = std::max<int64_t>(1, std::llround(seconds * rate.value()));
    }
    duration_seconds = seconds > 0.0 ? seconds : static_cast<double>(frames) * frame_seconds;
    return movie_ok;
}

double movie_reader::last_picture_seconds(double estimated_seconds) const
{
    // A demuxer of its own, so the one that plays stays where it is.
    demuxer tail;
    if (tail.open(file_path, AVMEDIA_TYPE_VIDEO) != movie_ok) {
        return -1.0;
    }
    const AVRational base = tail.stream->time_base;
    const double from = std::max(0.0, origin_seconds + estimated_seconds - 1.0);
    const int64_t target = static_cast<int64_t>(from / av_q2d(base));
    if (av_seek_frame(tail.format, tail.index, target, AVSEEK_FLAG_BACKWARD) < 0) {
        return -1.0;
    }
    // The pictures of the tail are decoded: packets of some containers carry no time of their own.
    // A bounded look: the tail of a damaged file must not keep the open busy.
    // A picture without a time (the last one of some streams) follows the one before by a frame.
    const int64_t frame_ticks = av_rescale_q(1, av_inv_q(av_make_q(rate.num, rate.den)), base);
    int64_t last = AV_NOPTS_VALUE;
    int64_t previous = AV_NOPTS_VALUE;
    for (int pictures = 0; pictures < 1000 && tail.decode() == movie_ok; ++pictures) {
        int64_t time = tail.frame->best_effort_timestamp;
        if (time == AV_NOPTS_VALUE && previous != AV_NOPTS_VALUE) {
            time = previous + frame_ticks;
        }
        if (time != AV_NOPTS_VALUE) {
            previous = time;
            if (last == AV_NOPTS_VALUE || time > last) {
                last = time;
            }
        }
        av_frame_unref(tail.frame);
    }
    return last == AV_NOPTS_VALUE ? -1.0 : static_cast<double>(last) * av_q2d(base);
}

int movie_reader::open_audio()
{
    auto opened = std::make_unique<demuxer>();
    if (opened->open(file_path, AVMEDIA_TYPE_AUDIO) != movie_ok) {
        return movie_no_media_stream;
    }
    AVCodecContext* codec = opened->codec;
    const int channel_count = codec->ch_layout.nb_channels;
    if (channel_count <= 0 || channel_count > 32 || codec->sample_rate <= 0) {
        return movie_no_media_stream;
    }
    AVChannelLayout layout;
    av_channel_layout_copy(&layout, &codec->ch_layout);
    if (layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        av_channel_layout_uninit(&layout);
        av_channel_layout_default(&layout, channel_count);
    }
    const int made = swr_alloc_set_opts2(&opened->resampler, &layout, AV_SAMPLE_FMT_S16, codec->sample_rate, &layout,
                                         codec->sample_fmt, codec->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&layout);
    if (made < 0 || swr_init(opened->resampler) < 0) {
        return movie_codec_error;
    }
    audio = std::move(opened);
    audio_index = audio->index;
    audio_rate = codec->sample_rate;
    audio_channels = channel_count;
    audio_time = 0.0;
    return movie_ok;
}

int64_t movie_reader::frame_of(int64_t timestamp) const
{
    const AVRational base = video->stream->time_base;
    // (timestamp - origin) x base x rate, rounded to the nearest frame.
    const AVRational per_frame = {rate.den, rate.num};
    return av_rescale_q_rnd(timestamp - origin, base, per_frame,
                            static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

int movie_reader::decode_picture()
{
    const int result = video->decode();
    if (result != movie_ok) {
        return result;
    }
    video->keep();
    AVFrame* frame = video->shown;
    const int64_t timestamp = frame->best_effort_timestamp;
    if (timestamp != AV_NOPTS_VALUE) {
        picture_index = frame_of(timestamp);
    } else {
        ++picture_index;
    }
    picture_time = static_cast<double>(picture_index) / rate.value();
    bgra_valid = false;
    return movie_ok;
}

int movie_reader::next_frame()
{
    if (!is_open()) {
        return movie_not_initialized;
    }
    if (pending) {
        pending = false;
        return movie_ok;
    }
    if (at_end) {
        return movie_end;
    }
    const int64_t before = picture_index;
    const double time_before = picture_time;
    const int result = decode_picture();
    if (result == movie_end) {
        at_end = true;
    } else if (result != movie_ok) {
        picture_index = before;
        picture_time = time_before;
    }
    return result;
}

int movie_reader::seek_to_frame(int64_t target)
{
    AVStream* stream = video->stream;
    const AVRational per_frame = {rate.den, rate.num};
    const int64_t target_timestamp = origin + av_rescale_q(target, per_frame, stream->time_base);
    const int64_t second = av_rescale_q(1, AVRational{1, 1}, stream->time_base);
    pending = false;
    at_end = false;
    for (int attempt = 0; attempt <= max_seek_retreats; ++attempt) {
        const int64_t back = attempt == 0 ? 0 : second << (attempt - 1);
        if (attempt == max_seek_retreats || target_timestamp - back <= origin) {
            // Containers whose timestamps do not seek well: from the start.
            video->rewind(origin);
            attempt = max_seek_retreats;
        } else {
            video->seek(target_timestamp - back);
        }
        int result = decode_picture();
        if (result == movie_end && attempt < max_seek_retreats) {
            // Seeked past the last picture: further back.
            continue;
        }
        if (result != movie_ok) {
            return result;
        }
        if (picture_index > target && attempt < max_seek_retreats) {
            continue;
        }
        // Forward to the target; when the stream ends first, its last picture stays current.
        while (picture_index < target) {
            result = decode_picture();
            if (result == movie_end) {
                break;
            }
            if (result != movie_ok) {
                return result;
            }
        }
        return movie_ok;
    }
    return movie_frame_action_error;
}

int movie_reader::set_position(int64_t milliseconds)
{
    if (!is_open()) {
        return movie_not_initialized;
    }
    if (milliseconds < 0) {
        return movie_incorrect_arguments;
    }
    // The frame shown at that time: the last one whose start is not after it. Callers work out
    // times from frame numbers in whole milliseconds, so a time less than a millisecond before a
    // frame's start counts as that frame.
    const int64_t target = av_rescale_rnd(milliseconds + 1, rate.num, static_cast<int64_t>(rate.den) * 1000,
                                          static_cast<AVRounding>(AV_ROUND_DOWN | AV_ROUND_PASS_MINMAX));
    const int result = seek_to_frame(std::min(target, std::max<int64_t>(0, frames - 1)));
    if (result == movie_ok) {
        pending = true;
    }
    return result;
}

int movie_reader::previous_frame()
{
    if (!is_open()) {
        return movie_not_initialized;
    }
    if (pending) {
        // The picture a seek went to has not been delivered yet.
        pending = false;
        return movie_ok;
    }
    if (picture_index <= 0) {
        return movie_end;
    }
    return seek_to_frame(picture_index - 1);
}

const uint8_t* movie_reader::bgra()
{
    if (!is_open() || !video->shown->data[0]) {
        return nullptr;
    }
    if (bgra_valid) {
        return bgra_buffer.data();
    }
    AVFrame* frame = video->shown;
    video->scaler = sws_getCachedContext(video->scaler, frame->width, frame->height,
                                         static_cast<AVPixelFormat>(frame->format), picture_width, picture_height,
                                         AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!video->scaler) {
        return nullptr;
    }
    bgra_buffer.resize(static_cast<size_t>(picture_width) * picture_height * 4);
    uint8_t* planes[4] = {bgra_buffer.data(), nullptr, nullptr, nullptr};
    int strides[4] = {picture_width * 4, 0, 0, 0};
    if (sws_scale(video->scaler, frame->data, frame->linesize, 0, frame->height, planes, strides) <= 0) {
        return nullptr;
    }
    bgra_valid = true;
    return bgra_buffer.data();
}

namespace {

// Limited-range 4:2:0 pictures of 8 bits at the output size and of an even height: those that
// libswscale takes two rows at a time with its plain converter, whose arithmetic ours repeats
// (without leaving the last pixels of a row out when the width is no multiple of 8).
bool own_converter_takes(const AVFrame* frame, int width, int height)
{
    return frame && frame->data[0] && frame->format == AV_PIX_FMT_YUV420P && frame->width == width &&
           frame->height == height && height % 2 == 0;
}

yuv420_planes planes_of(const AVFrame* frame)
{
    yuv420_planes planes;
    planes.luma = frame->data[0];
    planes.u = frame->data[1];
    planes.v = frame->data[2];
    planes.luma_stride = frame->linesize[0];
    planes.u_stride = frame->linesize[1];
    planes.v_stride = frame->linesize[2];
    planes.width = frame->width;
    planes.height = frame->height;
    return planes;
}

}  // namespace

bool movie_reader::convert_picture(uint8_t* first_row, ptrdiff_t stride, pixel_order order)
{
    if (!is_open() || !video->shown->data[0] || !first_row) {
        return false;
    }
    AVFrame* frame = video->shown;
    if (own_converter_takes(frame, picture_width, picture_height)) {
        convert_yuv420_rows(planes_of(frame), 0, picture_height, first_row, stride, order == rgba_order);
        return true;
    }
    video->scaler = sws_getCachedContext(video->scaler, frame->width, frame->height,
                                         static_cast<AVPixelFormat>(frame->format), picture_width, picture_height,
                                         order == rgba_order ? AV_PIX_FMT_RGBA : AV_PIX_FMT_BGRA, SWS_BICUBIC,
                                         nullptr, nullptr, nullptr);
    if (!video->scaler) {
        return false;
    }
    uint8_t* planes[4] = {first_row, nullptr, nullptr, nullptr};
    int strides[4] = {static_cast<int>(stride), 0, 0, 0};
    return sws_scale(video->scaler, frame->data, frame->linesize, 0, frame->height, planes, strides) > 0;
}

bool movie_reader::hand_picture(movie_picture& into) const
{
    if (!is_open() || !video->shown->data[0]) {
        return false;
    }
    if (!into.frame) {
        into.frame = av_frame_alloc();
        if (!into.frame) {
            return false;
        }
    }
    av_frame_unref(into.frame);
    if (av_frame_ref(into.frame, video->shown) < 0) {
        return false;
    }
    into.out_width = picture_width;
    into.out_height = picture_height;
    return true;
}

movie_picture::~movie_picture()
{
    av_frame_free(&frame);
    sws_freeContext(scaler);
}

void movie_picture::release()
{
    if (frame) {
        av_frame_unref(frame);
    }
}

bool movie_picture::converts_in_bands() const
{
    // Full-range pictures (AV_PIX_FMT_YUVJ420P) take libswscale's general path, whose output rows
    // lag behind the rows put in.
    return own_converter_takes(frame, out_width, out_height);
}

bool movie_picture::convert_rows(int top, int count, uint8_t* first_row, ptrdiff_t stride,
                                 movie_reader::pixel_order order)
{
    if (!frame || !frame->data[0] || !first_row || top < 0 || count <= 0 || top + count > out_height) {
        return false;
    }
    const bool whole = top == 0 && count == out_height;
    if (converts_in_bands()) {
        if (!whole && (top % 2 != 0 || (count % 2 != 0 && top + count != out_height))) {
            return false;
        }
        convert_yuv420_rows(planes_of(frame), top, count, first_row, stride, order == movie_reader::rgba_order);
        return true;
    }
    // Other pictures convert whole only.
    if (!whole) {
        return false;
    }
    scaler = sws_getCachedContext(scaler, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                  out_width, out_height,
                                  order == movie_reader::rgba_order ? AV_PIX_FMT_RGBA : AV_PIX_FMT_BGRA, SWS_BICUBIC,
                                  nullptr, nullptr, nullptr);
    if (!scaler) {
        return false;
    }
    uint8_t* planes[4] = {first_row, nullptr, nullptr, nullptr};
    int strides[4] = {static_cast<int>(stride), 0, 0, 0};
    return sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides) > 0;
}

bool movie_reader::copy_planes(uint8_t* luma, uint8_t* v, uint8_t* u)
{
    if (!is_open() || !video->shown->data[0]) {
        return false;
    }
    AVFrame* frame = video->shown;
    const int w = picture_width;
    const int h = picture_height;
    if (is_yuv420_format(frame->format) && frame->width == w && frame->height == h) {
        av_image_copy_plane(luma, w, frame->data[0], frame->linesize[0], w, h);
        av_image_copy_plane(v, w / 2, frame->data[2], frame->linesize[2], w / 2, h / 2);
        av_image_copy_plane(u, w / 2, frame->data[1], frame->linesize[1], w / 2, h / 2);
        return true;
    }
    video->scaler = sws_getCachedContext(video->scaler, frame->width, frame->height,
                                         static_cast<AVPixelFormat>(frame->format), w, h, AV_PIX_FMT_YUV420P,
                                         SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!video->scaler) {
        return false;
    }
    uint8_t* planes[4] = {luma, u, v, nullptr};
    int strides[4] = {w, w / 2, w / 2, 0};
    return sws_scale(video->scaler, frame->data, frame->linesize, 0, frame->height, planes, strides) > 0;
}

int movie_reader::decode_sound()
{
    const int result = audio->decode();
    if (result != movie_ok) {
        return result;
    }
    AVFrame* frame = audio->frame;
    const int64_t timestamp = frame->best_effort_timestamp;
    const int count = frame->nb_samples;
    const double start = timestamp != AV_NOPTS_VALUE
                             ? static_cast<double>(timestamp) * av_q2d(audio->stream->time_base) - origin_seconds
                             : audio_time;
    audio_samples.resize(static_cast<size_t>(std::max(0, count)) * audio_channels);
    uint8_t* out[1] = {reinterpret_cast<uint8_t*>(audio_samples.data())};
    const int converted =
        count > 0 ? swr_convert(audio->resampler, out, count, const_cast<const uint8_t**>(frame->extended_data), count)
                  : 0;
    if (converted < 0) {
        audio_samples.clear();
        return movie_decoder_error;
    }
    audio_samples.resize(static_cast<size_t>(converted) * audio_channels);
    audio_time = start + static_cast<double>(converted) / audio_rate;
    return movie_ok;
}

int movie_reader::next_audio_frame()
{
    if (!audio) {
        return movie_no_media_stream;
    }
    if (!pending_sound.empty()) {
        audio_samples.swap(pending_sound);
        pending_sound.clear();
        audio_time += static_cast<double>(audio_samples.size() / audio_channels) / audio_rate;
        return movie_ok;
    }
    if (audio_at_end) {
        audio_samples.clear();
        return movie_end;
    }
    // A piece that decodes to no samples is skipped.
    for (int tries = 0; tries < max_packets_per_picture; ++tries) {
        const int result = decode_sound();
        if (result == movie_end) {
            audio_at_end = true;
        }
        if (result != movie_ok || !audio_samples.empty()) {
            return result;
        }
    }
    return movie_decoder_error;
}

int movie_reader::drop_sound_before(double seconds)
{
    pending_sound.clear();
    for (int tries = 0; tries < 1 << 16; ++tries) {
        const int result = decode_sound();
        if (result != movie_ok) {
            if (result == movie_end) {
                audio_at_end = true;
            }
            return result;
        }
        if (audio_time > seconds) {
            // Keep the samples from `seconds` on.
            const size_t count = audio_samples.size() / audio_channels;
            const double start = audio_time - static_cast<double>(count) / audio_rate;
            const double skip_seconds = std::max(0.0, seconds - start);
            const size_t skip = std::min(count, static_cast<size_t>(std::llround(skip_seconds * audio_rate)));
            pending_sound.assign(audio_samples.begin() + static_cast<std::ptrdiff_t>(skip * audio_channels),
                                 audio_samples.end());
            audio_samples.clear();
            // The clock names the end of what has been decoded; the kept part is still to come.
            audio_time = start + static_cast<double>(skip) / audio_rate;
            return movie_ok;
        }
    }
    return movie_frame_action_error;
}

int movie_reader::skip_audio_to(int64_t milliseconds)
{
    if (!audio) {
        return movie_no_media_stream;
    }
    const double target = static_cast<double>(milliseconds) / 1000.0;
    const double now = audio_time;
    if (target < now || target - now > 1.0 || audio_at_end) {
        return movie_frame_action_error;
    }
    return drop_sound_before(target);
}

int movie_reader::reposition_audio(int64_t milliseconds)
{
    if (!audio) {
        return movie_no_media_stream;
    }
    if (milliseconds < 0) {
        return movie_incorrect_arguments;
    }
    const double target = static_cast<double>(milliseconds) / 1000.0;
    const AVRational base = audio->stream->time_base;
    // From a little earlier, so the decoder has warmed up (sound frames overlap) at the target.
    const int64_t timestamp = static_cast<int64_t>((std::max(0.0, target - 0.2) + origin_seconds) / av_q2d(base));
    if (!audio->seek(timestamp)) {
        const int64_t start = audio->stream->start_time;
        audio->rewind(start != AV_NOPTS_VALUE ? start : 0);
    }
    audio_at_end = false;
    pending_sound.clear();
    audio_time = 0.0;
    const int result = drop_sound_before(target);
    if (result == movie_end) {
        // Past the end of the sound: silence from here.
        audio_time = target;
        return movie_ok;
    }
    return result;
}
