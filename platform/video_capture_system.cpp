// The system's video capture backend: device nodes through the media library's video4linux2
// input, the synthetic device through its filter input (a testsrc2 pattern slowed to real time,
// interlaced on request), and the registered capture filters, opened through the installed filter
// opener. Deinterlacing runs the decoded pictures through the filter library's yadif.

#include "platform/class_registry.h"
#include "platform/video_capture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <dirent.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace platform {

namespace {

// These prefixes at the start of a location route a device: pattern to the built-in test picture,
// filter to the installed opener. A location with neither is opened as the path of a device node.
constexpr const char* pattern_prefix = "pattern:";
constexpr const char* filter_prefix = "filter:";
// The synthetic device's own format, as a webcam's.
constexpr video_capture_format pattern_format = {640, 480, 333333};

// Only the prefix's length is compared, and a text shorter than the prefix does not match, so
// callers need no length check.
bool starts_with(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// av_strerror writes a general message even for a code it does not know, so the text can go
// straight into an error message.
std::string av_error_text(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return text;
}

// The rate of an average frame time as an exact fraction for the media library's options.
std::string rate_text(int64_t average_frame_time)
{
    // The time must be above 0, as it becomes the denominator. 333333 gives "10000000/333333",
    // which keeps the small fraction over 30 that a whole rate would lose.
    return "10000000/" + std::to_string(average_frame_time);
}

// An unusable rate gives 0, which means not known. av_rescale rounds to the nearest: 30000/1001
// gives 10000000 x 1001 / 30000 = 333667.
int64_t frame_time_of(AVRational rate)
{
    if (rate.num <= 0 || rate.den <= 0) {
        return 0;
    }
    return av_rescale(10000000, rate.den, rate.num);
}

// Owns one file descriptor and closes it when the scope ends, so the early returns of the node
// queries cannot leak it. The negative value of a failed open is held but not closed. Copying is
// deleted because two owners would close the same number twice.
class scoped_descriptor {
public:
    explicit scoped_descriptor(int value) : fd(value) {}
    ~scoped_descriptor()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    scoped_descriptor(const scoped_descriptor&) = delete;
    scoped_descriptor& operator=(const scoped_descriptor&) = delete;
    int get() const { return fd; }

private:
    int fd;
};

// Repeats a request that a signal cut short, so callers do not see EINTR. Other failures come back
// negative with errno set for their message.
int ioctl_retrying(int fd, unsigned long request, void* argument)
{
    int result = 0;
    do {
        result = ::ioctl(fd, request, argument);
    } while (result < 0 && errno == EINTR);
    return result;
}

// The number after "video" in a node name, or -1.
int node_number(const char* name)
{
    if (std::strncmp(name, "video", 5) != 0 || name[5] == '\0') {
        return -1;
    }
    int number = 0;
    for (const char* c = name + 5; *c; ++c) {
        // The bound is tested before the next digit is added, so the largest result is 100000 x 10
        // + 9 = 1000009 and the int cannot overflow. "video12" gives 12, "video1a" gives -1.
        if (*c < '0' || *c > '9' || number > 100000) {
            return -1;
        }
        number = number * 10 + (*c - '0');
    }
    return number;
}

// Weaves each picture's two fields into a whole picture with yadif (one picture out per
// picture in, one picture late; top field first unless the picture says otherwise).
class deinterlacer {
public:
    // The graph owns the source and sink contexts and frees them with itself, so they are not
    // freed separately. A graph that is still null is accepted.
    ~deinterlacer() { avfilter_graph_free(&graph); }

    // Builds the chain for pictures of the first one's size and format; false when it cannot.
    bool start(const AVFrame* first, AVRational time_base, std::string& error)
    {
        graph = avfilter_graph_alloc();
        if (!graph) {
            error = "out of memory";
            return false;
        }
        char arguments[256];
        // Size, pixel format and time base are fixed into the chain here, which is why fits() has
        // to be asked before a later picture is pushed.
        std::snprintf(arguments, sizeof(arguments), "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=1/1",
                      first->width, first->height, first->format, time_base.num, std::max(time_base.den, 1));
        AVFilterInOut* outputs = nullptr;
        AVFilterInOut* inputs = nullptr;
        int result = avfilter_graph_create_filter(&source, avfilter_get_by_name("buffer"), "in", arguments, nullptr, graph);
        // Each following step runs only while result is not negative, so a failure falls through
        // to the shared cleanup and the one error message.
        if (result >= 0) {
            result = avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph);
        }
        if (result >= 0) {
            outputs = avfilter_inout_alloc();
            inputs = avfilter_inout_alloc();
            if (!outputs || !inputs) {
                result = AVERROR(ENOMEM);
            }
        }
        if (result >= 0) {
            // The names are seen from the parsed chain: its open input is fed by our source,
            // listed under outputs as "in", and its open output leads to our sink, listed under
            // inputs as "out". They are copied with av_strdup because avfilter_inout_free frees
            // them.
            outputs->name = av_strdup("in");
            outputs->filter_ctx = source;
            inputs->name = av_strdup("out");
            inputs->filter_ctx = sink;
            // deint=all processes pictures that are not marked as interlaced too, so a device that
            // sets no mark is still deinterlaced.
            result = avfilter_graph_parse_ptr(graph, "yadif=mode=send_frame:parity=auto:deint=all", &inputs, &outputs,
                                              nullptr);
        }
        // The parser may have changed both lists, so they are freed through the updated pointers
        // on success and failure alike. Null is accepted when they were not allocated.
        avfilter_inout_free(&inputs);
        avfilter_inout_free(&outputs);
        if (result >= 0) {
            // Links and formats are settled here; push() and pull() may be used only after this
            // has succeeded.
            result = avfilter_graph_config(graph, nullptr);
        }
        if (result < 0) {
            error = "the deinterlacer cannot start: " + av_error_text(result);
            return false;
        }
        width = first->width;
        height = first->height;
        format = first->format;
        return true;
    }

    // weave() asks this before it pushes a picture and builds a new chain when one of the three
    // differs, say when 1280 x 720 follows 640 x 480.
    bool fits(const AVFrame* picture) const
    {
        return picture->width == width && picture->height == height && picture->format == format;
    }

    // Hands a picture in (the chain takes its own reference); then pull() gives what is ready.
    int push(AVFrame* picture) { return av_buffersrc_add_frame_flags(source, picture, AV_BUFFERSRC_FLAG_KEEP_REF); }
    // 0 with a picture in `out`, AVERROR(EAGAIN) when none is ready yet.
    int pull(AVFrame* out) { return av_buffersink_get_frame(sink, out); }

private:
    AVFilterGraph* graph = nullptr;
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
    int width = 0;
    int height = 0;
    int format = -1;
};

// Reads one video stream through a demuxer, a decoder, an optional deinterlacer and a conversion
// to BGRA. open() must succeed before read_frame() is called, since it makes the decoder, packet
// and frames the reading loop uses. The first failure is kept in last_error and ends the source:
// later reads return -1 at once.
class ffmpeg_capture_source : public video_capture_source {
public:
    explicit ffmpeg_capture_source(bool deinterlace) : deinterlace(deinterlace) {}

    ~ffmpeg_capture_source() override
    {
        // These calls accept null, so a source whose open() stopped half way is taken down the
        // same way as a running one.
        av_frame_free(&woven);
        sws_freeContext(scaler);
        av_frame_free(&picture);
        av_packet_free(&packet);
        avcodec_free_context(&decoder);
        avformat_close_input(&input);
    }

    // Opens the input. `frame_time` stands in for the input's rate when the input does not tell it.
    bool open(const AVInputFormat* input_format, const std::string& url, AVDictionary** options, int64_t frame_time,
              std::string& error)
    {
        // Made here and not left to avformat_open_input, because the non-blocking flag has to be
        // set before the device is opened.
        input = avformat_alloc_context();
        if (!input) {
            error = "out of memory";
            return false;
        }
        // Device nodes are read without blocking, so a reader waiting for a picture can give up.
        if (std::strcmp(input_format->name, "video4linux2") == 0) {
            input->flags |= AVFMT_FLAG_NONBLOCK;
        }
        // On failure this call frees the context and sets input to null, so the destructor has
        // nothing left to close.
        int result = avformat_open_input(&input, url.c_str(), input_format, options);
        if (result < 0) {
            error = "cannot open " + url + ": " + av_error_text(result);
            return false;
        }
        // The first video stream is taken; read_frame() drops the packets of other streams.
        for (unsigned i = 0; i < input->nb_streams; ++i) {
            if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
                stream = static_cast<int>(i);
                break;
            }
        }
        if (stream < 0) {
            error = url + " delivers no video";
            return false;
        }
        const AVStream* video = input->streams[stream];
        const AVCodec* codec = avcodec_find_decoder(video->codecpar->codec_id);
        // An unknown codec leaves decoder null, so the test below covers it together with a failed
        // allocation, refused parameters and a decoder that does not open.
        decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (!decoder || avcodec_parameters_to_context(decoder, video->codecpar) < 0 ||
            avcodec_open2(decoder, codec, nullptr) < 0) {
            error = url + ": no decoder for its pictures";
            return false;
        }
        packet = av_packet_alloc();
        picture = av_frame_alloc();
        woven = av_frame_alloc();
        if (!packet || !picture || !woven) {
            error = "out of memory";
            return false;
        }
        time_base = video->time_base;
        delivered.width = video->codecpar->width;
        delivered.height = video->codecpar->height;
        // Three rates are tried in turn: the stream's average, its base rate, then the caller's
        // frame_time. If the result is still 0 the rate is unknown, and for device nodes the
        // backend then asks the driver.
        delivered.average_frame_time = frame_time_of(video->avg_frame_rate);
        if (delivered.average_frame_time == 0) {
            delivered.average_frame_time = frame_time_of(video->r_frame_rate);
        }
        if (delivered.average_frame_time == 0) {
            delivered.average_frame_time = frame_time;
        }
        // Refusing such a stream here means that a source which opened reports a positive width
        // and height from format().
        if (delivered.width <= 0 || delivered.height <= 0) {
            error = url + " delivers pictures without a size";
            return false;
        }
        return true;
    }

    video_capture_format format() const override { return delivered; }
    // Changes only the rate that format() reports, not the pace of the pictures. Call it after
    // open(), which would overwrite the value.
    void assume_frame_time(int64_t frame_time) { delivered.average_frame_time = frame_time; }

    // Works backwards from the finished picture: first what the deinterlacer has ready, then what
    // the decoder has ready, and a new packet only when neither has anything. Each stage is thus
    // emptied before it is fed again, so it does not refuse input because output is waiting.
    int read_frame(video_capture_frame& frame, int timeout_ms) override
    {
        if (!last_error.empty()) {
            return -1;
        }
        // A negative wait counts as 0. The deadline is looked at only when the input has nothing
        // to read, so even a wait of 0 delivers a picture that is already there.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, timeout_ms));
        for (;;) {
            // filter is null until the first decoded picture has gone through weave(), so the
            // first round goes straight to the decoder.
            if (deinterlace && filter) {
                const int pulled = filter->pull(woven);
                if (pulled == 0) {
                    const bool converted = convert(woven, frame);
                    av_frame_unref(woven);
                    return converted ? 1 : -1;
                }
                // EAGAIN falls through to the decoder to fetch the chain another picture; other
                // codes end the source.
                if (pulled != AVERROR(EAGAIN)) {
                    return fail("the deinterlacer failed: " + av_error_text(pulled));
                }
            }
            const int received = avcodec_receive_frame(decoder, picture);
            if (received == 0) {
                // The loop starts over after weave() instead of returning, because the chain
                // decides when a picture is due. yadif waits for the following picture, so the
                // first one in gives none out yet.
                if (deinterlace) {
                    const int taken = weave(picture);
                    av_frame_unref(picture);
                    if (taken < 0) {
                        return -1;
                    }
                    continue;
                }
                const bool converted = convert(picture, frame);
                // convert() has written the pixels into the source's own buffer by now, so the
                // decoder's picture can be released before the caller uses the frame.
                av_frame_unref(picture);
                if (converted) {
                    return 1;
                }
                return -1;
            }
            if (received != AVERROR(EAGAIN)) {
                return fail("the decoder failed: " + av_error_text(received));
            }
            const int read = av_read_frame(input, packet);
            if (read == AVERROR(EAGAIN)) {
                // With a wait of 5 ms the input is read at roughly 0, 2, 4 and 6 ms, and the last
                // try returns 0. That is no failure: the next call carries on with the same
                // decoder state.
                if (std::chrono::steady_clock::now() >= deadline) {
                    return 0;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            if (read < 0) {
                return fail(read == AVERROR_EOF ? std::string("the device stopped delivering")
                                                : "reading failed: " + av_error_text(read));
            }
            if (packet->stream_index == stream) {
                const int sent = avcodec_send_packet(decoder, packet);
                // AVERROR_INVALIDDATA means a damaged packet. It is dropped and the loop reads on,
                // so one bad picture does not end a live input.
                if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) {
                    av_packet_unref(packet);
                    return fail("the decoder refused a picture: " + av_error_text(sent));
                }
            }
            // The same packet object serves each read, so its data is released here, also for
            // packets of streams that are not decoded.
            av_packet_unref(packet);
        }
    }

    std::string error() const override { return last_error; }

private:
    // Gives -1 so that callers can return it directly. The text must not be empty, since
    // read_frame() recognises a failed source by last_error being filled.
    int fail(const std::string& text)
    {
        last_error = text;
        return -1;
    }

    // Hands a decoded picture to the deinterlacer, rebuilding it when the pictures change size.
    int weave(AVFrame* decoded)
    {
        // A new chain starts empty, so after a change of size or pixel format the delay of one
        // picture begins again.
        if (!filter || !filter->fits(decoded)) {
            filter = std::make_unique<deinterlacer>();
            std::string error;
            if (!filter->start(decoded, time_base, error)) {
                // A chain that did not start must not stay in filter, because read_frame() takes a
                // set filter as ready to be pulled from.
                filter.reset();
                return fail(error);
            }
        }
        const int pushed = filter->push(decoded);
        if (pushed < 0) {
            return fail("the deinterlacer refused a picture: " + av_error_text(pushed));
        }
        return 0;
    }

    // Serves decoded and deinterlaced pictures alike. The size comes from the picture and not from
    // delivered, so the frame follows a change within the stream. False is returned only after
    // fail() has recorded the reason, which lets read_frame() answer -1.
    bool convert(const AVFrame* shown, video_capture_frame& frame)
    {
        const int width = shown->width;
        const int height = shown->height;
        if (width <= 0 || height <= 0) {
            fail("a picture without a size arrived");
            return false;
        }
        // Gives back the same context while size and format stay the same and replaces it
        // otherwise. Width and height are equal on both sides, so the picture is not scaled and
        // point sampling is enough.
        scaler = sws_getCachedContext(scaler, width, height, static_cast<AVPixelFormat>(shown->format), width, height,
                                      AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
        if (!scaler) {
            fail("pictures of this pixel format cannot be converted");
            return false;
        }
        const size_t row = static_cast<size_t>(width) * 4;
        // One buffer serves all pictures of the source. It stays in place while the size is
        // unchanged and may move when a larger picture arrives.
        pixels.resize(row * static_cast<size_t>(height));
        // Written from the last row upwards, so the bottom row comes first.
        uint8_t* planes[4] = {pixels.data() + row * static_cast<size_t>(height - 1), nullptr, nullptr, nullptr};
        // For 640 x 480 a row is 2560 bytes: writing starts at 2560 x 479 = 1226240 and goes back
        // 2560 bytes per line, so the picture's top line ends up at offset 0.
        int strides[4] = {-static_cast<int>(row), 0, 0, 0};
        sws_scale(scaler, shown->data, shown->linesize, 0, height, planes, strides);
        frame.pixels = pixels.data();
        frame.width = width;
        frame.height = height;
        // The decoder's estimate is preferred because pts may be absent; with neither, the time
        // stamp is 0. In a time base of 1/1000000 a value of 40000 becomes 400000, which is 40 ms.
        const int64_t pts = shown->best_effort_timestamp != AV_NOPTS_VALUE ? shown->best_effort_timestamp : shown->pts;
        frame.timestamp = pts == AV_NOPTS_VALUE ? 0 : av_rescale_q(pts, time_base, AVRational{1, 10000000});
        return true;
    }

    AVFormatContext* input = nullptr;
    AVCodecContext* decoder = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* picture = nullptr;
    AVFrame* woven = nullptr;
    SwsContext* scaler = nullptr;
    bool deinterlace = false;
    // Made by weave() from the first decoded picture, whose size and pixel format it needs; stays
    // null when no deinterlacing was asked for.
    std::unique_ptr<deinterlacer> filter;
    int stream = -1;
    AVRational time_base{1, 1};
    video_capture_format delivered;
    std::vector<uint8_t> pixels;
    std::string last_error;
};

// Sends a device one of three ways by its location: the test pattern through lavfi, registered
// filters through the installed opener, the rest as device nodes. Queries and settings of a node
// open a descriptor of their own for the length of the call, apart from the one a running source
// holds. The test pattern has no driver to keep its setting, so the backend keeps it in an atomic
// flag.
class system_capture_backend : public video_capture_backend {
public:
    explicit system_capture_backend(std::string folder) : device_folder(std::move(folder))
    {
        static std::once_flag registered;
        // Registration has to come before av_find_input_format can find "lavfi" and
        // "video4linux2". The flag is shared by all backends, so making several registers once.
        std::call_once(registered, [] { avdevice_register_all(); });
    }

    std::vector<video_capture_device_info> list_devices() override
    {
        std::vector<video_capture_device_info> devices = list_device_nodes();
        for (const registered_filter& filter : class_registry().filters(video_input_device_category)) {
            // The class id follows the prefix directly, so open() can cut it out again for the
            // opener.
            devices.push_back({filter.friendly_name, filter_prefix + filter.class_id});
        }
        devices.push_back({synthetic_capture_device_name, pattern_prefix});
        return devices;
    }

    bool current_format(const video_capture_device_info& device, video_capture_format& format) override
    {
        if (starts_with(device.location, pattern_prefix)) {
            format = pattern_format;
            return true;
        }
        if (starts_with(device.location, filter_prefix)) {
            // A filter is not made just to learn its format: the caller gets false and format is
            // left as it was.
            return false;
        }
        // O_CLOEXEC keeps the descriptor out of programs started in the meantime.
        scoped_descriptor fd(::open(device.location.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
        if (fd.get() < 0) {
            return false;
        }
        v4l2_format picture{};
        picture.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (ioctl_retrying(fd.get(), VIDIOC_G_FMT, &picture) != 0) {
            return false;
        }
        format.width = static_cast<int32_t>(picture.fmt.pix.width);
        format.height = static_cast<int32_t>(picture.fmt.pix.height);
        v4l2_streamparm parameters{};
        parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        // The rate is optional: when the driver refuses the next request the answer is still true,
        // with a time of 0 for not known.
        format.average_frame_time = 0;
        if (ioctl_retrying(fd.get(), VIDIOC_G_PARM, &parameters) == 0) {
            const v4l2_fract& period = parameters.parm.capture.timeperframe;
            if (period.numerator > 0 && period.denominator > 0) {
                // timeperframe is a duration and not a rate, so the fraction goes in the other way
                // round than in frame_time_of(): 1/30 second gives 10000000 x 1 / 30 = 333333.
                format.average_frame_time = av_rescale(10000000, period.numerator, period.denominator);
            }
        }
        return true;
    }

    std::unique_ptr<video_capture_source> open(const video_capture_device_info& device,
                                               const video_capture_format& wanted, std::string& error) override
    {
        if (starts_with(device.location, filter_prefix)) {
            // A filter delivers the progressive pictures of the size and rate it is set to; nothing
            // of the wanted format is asked of it.
            capture_filter_opener* opener = installed_capture_filter_opener();
            if (!opener) {
                error = "no capture filter can be opened here (" + device.friendly_name + ")";
                return nullptr;
            }
            return opener->open(device.location.substr(std::strlen(filter_prefix)), error);
        }
        auto source = std::make_unique<ffmpeg_capture_source>(wanted.deinterlace);
        AVDictionary* options = nullptr;
        bool opened = false;
        if (starts_with(device.location, pattern_prefix)) {
            // Each field falls back on the pattern's own value by itself, so a wanted width of 800
            // with a height of 0 gives 800 x 480.
            const int32_t width = wanted.width > 0 ? wanted.width : pattern_format.width;
            const int32_t height = wanted.height > 0 ? wanted.height : pattern_format.height;
            const int64_t frame_time = wanted.average_frame_time > 0 ? wanted.average_frame_time
                                                                     : pattern_format.average_frame_time;
            // Interlaced, each picture weaves two moments of a pattern running at twice the rate.
            const bool interlaced = pattern_interlaced.load();
            // A frame time of 333333 gives the rate 10000000/333333, or 10000000/166666 when
            // interlaced, where the interlace filter makes one picture of two and so halves the
            // rate again. The bound of 1 keeps the denominator above 0. Without realtime at the
            // end, pictures would come as fast as they are read.
            const std::string graph = "testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) +
                                      ":rate=" + rate_text(interlaced ? std::max<int64_t>(frame_time / 2, 1) : frame_time) +
                                      (interlaced ? ",interlace=scan=tff:lowpass=off" : "") + ",realtime";
            // The pattern runs at exactly the rate asked for.
            opened = source->open(av_find_input_format("lavfi"), graph, &options, frame_time, error);
        } else {
            // The option takes width and height together, so a wanted format with only one of them
            // leaves the size to the device.
            if (wanted.width > 0 && wanted.height > 0) {
                av_dict_set(&options, "video_size",
                            (std::to_string(wanted.width) + "x" + std::to_string(wanted.height)).c_str(), 0);
            }
            if (wanted.average_frame_time > 0) {
                av_dict_set(&options, "framerate", rate_text(wanted.average_frame_time).c_str(), 0);
            }
            // The 0 leaves the time unknown when the stream tells no rate, and the check that
            // follows depends on this to ask the driver.
            opened = source->open(av_find_input_format("video4linux2"), device.location, &options, 0, error);
            // A device whose input does not tell its rate is asked directly, now that it runs.
            video_capture_format now;
            if (opened && source->format().average_frame_time == 0 && current_format(device, now)) {
                source->assume_frame_time(now.average_frame_time);
            }
        }
        // Options the input did not use remain in the dictionary, so it is freed before the return
        // for a failed open.
        av_dict_free(&options);
        if (!opened) {
            return nullptr;
        }
        return source;
    }

    std::vector<video_capture_control> controls(const video_capture_device_info& device) override
    {
        if (starts_with(device.location, pattern_prefix)) {
            video_capture_control interlaced;
            interlaced.id = pattern_interlaced_control;
            interlaced.name = "Interlaced";
            interlaced.kind = video_capture_control::boolean_control;
            // The minimum keeps its default of 0, so the range is 0 to 1.
            interlaced.maximum = 1;
            interlaced.value = pattern_interlaced.load() ? 1 : 0;
            return {interlaced};
        }
        if (starts_with(device.location, filter_prefix)) {
            return {};
        }
        return device_node_controls(device.location);
    }

    bool set_control(const video_capture_device_info& device, uint32_t id, int32_t value, std::string& error) override
    {
        if (starts_with(device.location, pattern_prefix)) {
            if (id != pattern_interlaced_control) {
                error = "the test pattern has no setting " + std::to_string(id);
                return false;
            }
            // A value other than 0 counts as on. open() reads the flag while it builds the graph,
            // so a running pattern stays as it is until it is opened again.
            pattern_interlaced.store(value != 0);
            return true;
        }
        if (starts_with(device.location, filter_prefix)) {
            error = "the capture filter " + device.friendly_name + " offers no settings here";
            return false;
        }
        scoped_descriptor fd(::open(device.location.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
        if (fd.get() < 0) {
            error = "cannot open " + device.location + ": " + std::strerror(errno);
            return false;
        }
        v4l2_queryctrl query{};
        query.id = id;
        // The query comes first because it supplies the range for the clamp and the name for the
        // message, and it catches an id the driver does not have.
        if (ioctl_retrying(fd.get(), VIDIOC_QUERYCTRL, &query) != 0) {
            error = device.location + " has no setting " + std::to_string(id);
            return false;
        }
        v4l2_control control{};
        control.id = id;
        // With a range of 0 to 255 a request for 300 sends 255, so a value out of range is
        // adjusted and not reported as an error.
        control.value = std::clamp(value, query.minimum, query.maximum);
        if (ioctl_retrying(fd.get(), VIDIOC_S_CTRL, &control) != 0) {
            error = device.location + " refuses " + reinterpret_cast<const char*>(query.name) + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }

private:
    // The integer, boolean and menu controls the driver of a device node lists, skipping
    // disabled ones and those that only act (buttons) or only inform (read-only).
    static std::vector<video_capture_control> device_node_controls(const std::string& location)
    {
        std::vector<video_capture_control> found;
        scoped_descriptor fd(::open(location.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
        if (fd.get() < 0) {
            return found;
        }
        v4l2_queryctrl query{};
        // The flag alone asks for the first control; an id together with the flag asks for the
        // next higher one. The request fails after the last control, which ends the loop.
        query.id = V4L2_CTRL_FLAG_NEXT_CTRL;
        // A driver lists a bounded number of controls; the bound keeps a faulty one from looping.
        for (int guard = 0; guard < 1024 && ioctl_retrying(fd.get(), VIDIOC_QUERYCTRL, &query) == 0; ++guard) {
            const uint32_t id = query.id;
            const bool usable = !(query.flags & (V4L2_CTRL_FLAG_DISABLED | V4L2_CTRL_FLAG_READ_ONLY)) &&
                                (query.type == V4L2_CTRL_TYPE_INTEGER || query.type == V4L2_CTRL_TYPE_BOOLEAN ||
                                 query.type == V4L2_CTRL_TYPE_MENU);
            // A control whose minimum lies above its maximum has no value to offer and is left
            // out.
            if (usable && query.minimum <= query.maximum) {
                video_capture_control control;
                control.id = id;
                // strnlen stops at the size of the field, so the read stays inside the array even
                // without a closing zero.
                control.name.assign(reinterpret_cast<const char*>(query.name),
                                    strnlen(reinterpret_cast<const char*>(query.name), sizeof(query.name)));
                control.kind = query.type == V4L2_CTRL_TYPE_BOOLEAN ? video_capture_control::boolean_control
                               : query.type == V4L2_CTRL_TYPE_MENU  ? video_capture_control::menu_control
                                                                    : video_capture_control::integer_control;
                control.minimum = query.minimum;
                control.maximum = query.maximum;
                // A step of 0 becomes 1, so callers can count by it.
                control.step = std::max(query.step, 1);
                control.default_value = query.default_value;
                v4l2_control current{};
                current.id = id;
                // A control whose current value cannot be read is still listed and shows its
                // default.
                control.value = ioctl_retrying(fd.get(), VIDIOC_G_CTRL, &current) == 0 ? current.value : query.default_value;
                // entries[i] belongs to the value minimum + i: in a menu from 1 to 3, entries[0]
                // names 1. An index the driver refuses gets an empty string, since skipping it
                // would move later names onto wrong values. With a span of 256 or more the control
                // is listed without entries.
                if (control.kind == video_capture_control::menu_control && query.maximum - query.minimum < 256) {
                    for (int32_t index = query.minimum; index <= query.maximum; ++index) {
                        v4l2_querymenu entry{};
                        entry.id = id;
                        entry.index = static_cast<uint32_t>(index);
                        control.entries.push_back(
                            ioctl_retrying(fd.get(), VIDIOC_QUERYMENU, &entry) == 0
                                ? std::string(reinterpret_cast<const char*>(entry.name),
                                              strnlen(reinterpret_cast<const char*>(entry.name), sizeof(entry.name)))
                                : std::string());
                    }
                }
                found.push_back(control);
            }
            // The driver has overwritten query, so it is cleared and the next question built from
            // the saved id. This runs for controls that were passed over too; otherwise the same
            // one would be asked for again.
            query = v4l2_queryctrl{};
            query.id = id | V4L2_CTRL_FLAG_NEXT_CTRL;
        }
        return found;
    }

    std::vector<video_capture_device_info> list_device_nodes()
    {
        std::vector<std::pair<int, std::string>> nodes;
        // A folder that cannot be opened gives an empty list and no error, so list_devices() still
        // offers the filters and the test pattern.
        if (DIR* folder = ::opendir(device_folder.c_str())) {
            while (const dirent* entry = ::readdir(folder)) {
                const int number = node_number(entry->d_name);
                if (number >= 0) {
                    nodes.emplace_back(number, entry->d_name);
                }
            }
            ::closedir(folder);
        }
        // readdir promises no order. The pairs sort by number first, so "video2" comes before
        // "video10", which a sort by name would reverse.
        std::sort(nodes.begin(), nodes.end());
        std::vector<video_capture_device_info> devices;
        for (const auto& node : nodes) {
            const std::string path = device_folder + "/" + node.second;
            // A node that cannot be asked (no permission, say) is listed under its own name, so
            // the operator sees it and learns why it does not open.
            std::string name = node.second;
            scoped_descriptor fd(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
            v4l2_capability capability{};
            if (fd.get() >= 0 && ioctl_retrying(fd.get(), VIDIOC_QUERYCAP, &capability) == 0) {
                // capabilities describes the whole physical device and device_caps this one node.
                // Where the driver fills in the second it is used, or a camera's metadata node
                // would pass for an input.
                const uint32_t caps = (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps
                                                                                       : capability.capabilities;
                // Metadata and output nodes of a camera are no inputs of their own.
                if (!(caps & V4L2_CAP_VIDEO_CAPTURE)) {
                    continue;
                }
                name.assign(reinterpret_cast<const char*>(capability.card),
                            strnlen(reinterpret_cast<const char*>(capability.card), sizeof(capability.card)));
                // A driver that gives an empty card name would leave a blank entry, so the node's
                // name is used instead.
                if (name.empty()) {
                    name = node.second;
                }
            }
            devices.push_back({name, path});
        }
        return devices;
    }

    std::string device_folder;
    // The synthetic device's control, as a driver keeps it while the program runs.
    std::atomic<bool> pattern_interlaced{false};
};

}  // namespace

std::unique_ptr<video_capture_backend> make_system_video_capture_backend(const std::string& device_folder)
{
    // The folder is not read here but at each list_devices() call, so nodes that appear later are
    // found without making a new backend.
    return std::make_unique<system_capture_backend>(device_folder);
}

}  // namespace platform
