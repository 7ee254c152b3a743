// The system's video capture backend: device nodes through the media library's video4linux2
// input, the synthetic device through its filter input (a testsrc2 pattern slowed to real time),
// and the registered capture filters, which are listed but cannot be opened from here.

#include "platform/class_registry.h"
#include "platform/video_capture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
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
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace platform {

namespace {

constexpr const char* pattern_prefix = "pattern:";
constexpr const char* filter_prefix = "filter:";
// The synthetic device's own format, as a webcam's.
constexpr video_capture_format pattern_format = {640, 480, 333333};

bool starts_with(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

std::string av_error_text(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return text;
}

// The rate of an average frame time as an exact fraction for the media library's options.
std::string rate_text(int64_t average_frame_time)
{
    return "10000000/" + std::to_string(average_frame_time);
}

int64_t frame_time_of(AVRational rate)
{
    if (rate.num <= 0 || rate.den <= 0) {
        return 0;
    }
    return av_rescale(10000000, rate.den, rate.num);
}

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
        if (*c < '0' || *c > '9' || number > 100000) {
            return -1;
        }
        number = number * 10 + (*c - '0');
    }
    return number;
}

class ffmpeg_capture_source : public video_capture_source {
public:
    ~ffmpeg_capture_source() override
    {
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
        input = avformat_alloc_context();
        if (!input) {
            error = "out of memory";
            return false;
        }
        // Device nodes are read without blocking, so a reader waiting for a picture can give up.
        if (std::strcmp(input_format->name, "video4linux2") == 0) {
            input->flags |= AVFMT_FLAG_NONBLOCK;
        }
        int result = avformat_open_input(&input, url.c_str(), input_format, options);
        if (result < 0) {
            error = "cannot open " + url + ": " + av_error_text(result);
            return false;
        }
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
        decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (!decoder || avcodec_parameters_to_context(decoder, video->codecpar) < 0 ||
            avcodec_open2(decoder, codec, nullptr) < 0) {
            error = url + ": no decoder for its pictures";
            return false;
        }
        packet = av_packet_alloc();
        picture = av_frame_alloc();
        if (!packet || !picture) {
            error = "out of memory";
            return false;
        }
        time_base = video->time_base;
        delivered.width = video->codecpar->width;
        delivered.height = video->codecpar->height;
        delivered.average_frame_time = frame_time_of(video->avg_frame_rate);
        if (delivered.average_frame_time == 0) {
            delivered.average_frame_time = frame_time_of(video->r_frame_rate);
        }
        if (delivered.average_frame_time == 0) {
            delivered.average_frame_time = frame_time;
        }
        if (delivered.width <= 0 || delivered.height <= 0) {
            error = url + " delivers pictures without a size";
            return false;
        }
        return true;
    }

    video_capture_format format() const override { return delivered; }
    void assume_frame_time(int64_t frame_time) { delivered.average_frame_time = frame_time; }

    int read_frame(video_capture_frame& frame, int timeout_ms) override
    {
        if (!last_error.empty()) {
            return -1;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, timeout_ms));
        for (;;) {
            const int received = avcodec_receive_frame(decoder, picture);
            if (received == 0) {
                const bool converted = convert(frame);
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
                if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) {
                    av_packet_unref(packet);
                    return fail("the decoder refused a picture: " + av_error_text(sent));
                }
            }
            av_packet_unref(packet);
        }
    }

    std::string error() const override { return last_error; }

private:
    int fail(const std::string& text)
    {
        last_error = text;
        return -1;
    }

    bool convert(video_capture_frame& frame)
    {
        const int width = picture->width;
        const int height = picture->height;
        if (width <= 0 || height <= 0) {
            fail("a picture without a size arrived");
            return false;
        }
        scaler = sws_getCachedContext(scaler, width, height, static_cast<AVPixelFormat>(picture->format), width, height,
                                      AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
        if (!scaler) {
            fail("pictures of this pixel format cannot be converted");
            return false;
        }
        const size_t row = static_cast<size_t>(width) * 4;
        pixels.resize(row * static_cast<size_t>(height));
        // Written from the last row upwards, so the bottom row comes first.
        uint8_t* planes[4] = {pixels.data() + row * static_cast<size_t>(height - 1), nullptr, nullptr, nullptr};
        int strides[4] = {-static_cast<int>(row), 0, 0, 0};
        sws_scale(scaler, picture->data, picture->linesize, 0, height, planes, strides);
        frame.pixels = pixels.data();
        frame.width = width;
        frame.height = height;
        const int64_t pts = picture->best_effort_timestamp != AV_NOPTS_VALUE ? picture->best_effort_timestamp : picture->pts;
        frame.timestamp = pts == AV_NOPTS_VALUE ? 0 : av_rescale_q(pts, time_base, AVRational{1, 10000000});
        return true;
    }

    AVFormatContext* input = nullptr;
    AVCodecContext* decoder = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* picture = nullptr;
    SwsContext* scaler = nullptr;
    int stream = -1;
    AVRational time_base{1, 1};
    video_capture_format delivered;
    std::vector<uint8_t> pixels;
    std::string last_error;
};

class system_capture_backend : public video_capture_backend {
public:
    explicit system_capture_backend(std::string folder) : device_folder(std::move(folder))
    {
        static std::once_flag registered;
        std::call_once(registered, [] { avdevice_register_all(); });
    }

    std::vector<video_capture_device_info> list_devices() override
    {
        std::vector<video_capture_device_info> devices = list_device_nodes();
        for (const registered_filter& filter : class_registry().filters(video_input_device_category)) {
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
            return false;
        }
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
        format.average_frame_time = 0;
        if (ioctl_retrying(fd.get(), VIDIOC_G_PARM, &parameters) == 0) {
            const v4l2_fract& period = parameters.parm.capture.timeperframe;
            if (period.numerator > 0 && period.denominator > 0) {
                format.average_frame_time = av_rescale(10000000, period.numerator, period.denominator);
            }
        }
        return true;
    }

    std::unique_ptr<video_capture_source> open(const video_capture_device_info& device,
                                               const video_capture_format& wanted, std::string& error) override
    {
        if (starts_with(device.location, filter_prefix)) {
            error = "the capture filter " + device.friendly_name + " belongs to another program and cannot be opened here";
            return nullptr;
        }
        auto source = std::make_unique<ffmpeg_capture_source>();
        AVDictionary* options = nullptr;
        bool opened = false;
        if (starts_with(device.location, pattern_prefix)) {
            const int32_t width = wanted.width > 0 ? wanted.width : pattern_format.width;
            const int32_t height = wanted.height > 0 ? wanted.height : pattern_format.height;
            const int64_t frame_time = wanted.average_frame_time > 0 ? wanted.average_frame_time
                                                                     : pattern_format.average_frame_time;
            const std::string graph = "testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) +
                                      ":rate=" + rate_text(frame_time) + ",realtime";
            // The pattern runs at exactly the rate asked for.
            opened = source->open(av_find_input_format("lavfi"), graph, &options, frame_time, error);
        } else {
            if (wanted.width > 0 && wanted.height > 0) {
                av_dict_set(&options, "video_size",
                            (std::to_string(wanted.width) + "x" + std::to_string(wanted.height)).c_str(), 0);
            }
            if (wanted.average_frame_time > 0) {
                av_dict_set(&options, "framerate", rate_text(wanted.average_frame_time).c_str(), 0);
            }
            opened = source->open(av_find_input_format("video4linux2"), device.location, &options, 0, error);
            // A device whose input does not tell its rate is asked directly, now that it runs.
            video_capture_format now;
            if (opened && source->format().average_frame_time == 0 && current_format(device, now)) {
                source->assume_frame_time(now.average_frame_time);
            }
        }
        av_dict_free(&options);
        if (!opened) {
            return nullptr;
        }
        return source;
    }

private:
    std::vector<video_capture_device_info> list_device_nodes()
    {
        std::vector<std::pair<int, std::string>> nodes;
        if (DIR* folder = ::opendir(device_folder.c_str())) {
            while (const dirent* entry = ::readdir(folder)) {
                const int number = node_number(entry->d_name);
                if (number >= 0) {
                    nodes.emplace_back(number, entry->d_name);
                }
            }
            ::closedir(folder);
        }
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
                const uint32_t caps = (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps
                                                                                       : capability.capabilities;
                // Metadata and output nodes of a camera are no inputs of their own.
                if (!(caps & V4L2_CAP_VIDEO_CAPTURE)) {
                    continue;
                }
                name.assign(reinterpret_cast<const char*>(capability.card),
                            strnlen(reinterpret_cast<const char*>(capability.card), sizeof(capability.card)));
                if (name.empty()) {
                    name = node.second;
                }
            }
            devices.push_back({name, path});
        }
        return devices;
    }

    std::string device_folder;
};

}  // namespace

std::unique_ptr<video_capture_backend> make_system_video_capture_backend(const std::string& device_folder)
{
    return std::make_unique<system_capture_backend>(device_folder);
}

}  // namespace platform
