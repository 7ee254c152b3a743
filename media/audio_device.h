#pragma once
// The sound device as the audio manager sees it: the devices it lists, and one stream of 16-bit
// samples with one buffer per channel, driven by a callback on the device's own thread. The real
// one runs on PortAudio (make_portaudio_device); tests put a fake in its place.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct audio_device_info {
    std::string name;
    std::string host_api;
    int max_input_channels = 0;
    int max_output_channels = 0;
    double default_low_input_latency = 0.0;
    double default_low_output_latency = 0.0;
};

// One side of a stream: the device (its index in devices()), its channels and the suggested
// latency in seconds.
struct audio_stream_side {
    int device = -1;
    int channels = 0;
    double latency = 0.0;
};

class audio_device {
public:
    // Fills one buffer per output channel with `frames` samples; input is null without an input
    // side. Returns 0 to go on, 2 to end the stream.
    using callback = std::function<int(const int16_t* const* input, int16_t* const* output, unsigned long frames)>;

    // The library's invalid-device error.
    static constexpr int invalid_device = -9996;

    virtual ~audio_device() = default;
    // 0 or an error code.
    virtual int initialize() = 0;
    virtual void terminate() = 0;
    virtual std::string version_text() = 0;
    virtual std::vector<audio_device_info> devices() = 0;
    // Index in devices(), -1 when there is none.
    virtual int default_output_device() = 0;
    virtual int default_input_device() = 0;
    // Whether an output-only stream of interleaved 16-bit samples opens at that rate.
    virtual bool is_format_supported(const audio_stream_side& output, double rate) = 0;
    // Opens the stream (not started); input may be null. 0 or an error code.
    virtual int open_stream(const audio_stream_side& output, const audio_stream_side* input, double rate,
                            unsigned long frames_per_buffer, callback fill) = 0;
    virtual int start_stream() = 0;
    virtual int stop_stream() = 0;
    virtual int close_stream() = 0;
    // Seconds on the stream's clock; the output latency and the rate it runs at.
    virtual double stream_time() = 0;
    virtual double output_latency() = 0;
    virtual double stream_sample_rate() = 0;
};

std::unique_ptr<audio_device> make_portaudio_device();
