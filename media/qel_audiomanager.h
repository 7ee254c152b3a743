#pragma once
// The audio manager: the process-wide owner of sound output. It lists the sound devices, opens
// one stream (an output device and, where one exists, an input device) with the settings under
// "/audiomanager/", mixes the channel buffers that movie pipelines fill into the output, hands the
// input to the audio analyser, and offers the stream's clock, which drives the frame timer. With
// sound off, or without an output device, its clock runs on a stopwatch.
//
// A reference-counted singleton: take it with singleton_ref<qel_audiomanager>. Streams are opened
// and closed on the GUI thread; pushes and resets come from decoder threads; the mix runs on the
// device's thread.

#include "media/audio_device.h"
#include "media/qel_channelaudiobuffer.h"
#include "shell/singleton.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

class qel_audiomanager : public Singleton<qel_audiomanager> {
public:
    using t_channelaudiobuffer = qel_channelaudiobuffer;
    using device_factory = std::function<std::unique_ptr<audio_device>()>;
    // Receives the first input channel of every stream buffer.
    using analyser_function = std::function<void(const int16_t* samples, unsigned long frames)>;

    static constexpr unsigned long frames_per_buffer = 1024;

    // Where the manager gets its device from (PortAudio unless set); read at construction.
    static void set_device_factory(device_factory factory);
    // The audio analyser (the generators panel); an empty function removes it.
    static void set_analyser(analyser_function analyser);

    qel_audiomanager();
    ~qel_audiomanager();
    qel_audiomanager(const qel_audiomanager&) = delete;
    qel_audiomanager& operator=(const qel_audiomanager&) = delete;

    // While a stream is open: "name    (host API)" per entry of the input or output list.
    std::vector<std::string> get_device_names(bool input);
    // While a stream is open: the standard rates ("%g") the output device at that position supports.
    std::vector<std::string> get_sample_rates(int output_position);
    // 0, or the device's error (-9996 for a position outside its list); closed on failure.
    int open_stream(int output_position, int input_position, double sample_rate, double latency);
    // The default devices at 44100 Hz, latency 0.1 s.
    int open_default_stream();
    void close_stream();
    void save_settings();

    // Milliseconds since the start: on the stream's clock while a stream is open, else on the stopwatch.
    double clock_ms();
    int channel_count();
    // The list position of the open input or output device; -1 without (an output-only stream
    // has no input position).
    int current_position(bool input);
    bool stream_open();
    double stream_sample_rate();
    double stream_output_latency();

    // Decoder threads: samples of one source for one output channel (ignored when that channel
    // does not exist); marks a source finished in every channel.
    void push_samples(int channel, uint64_t source, double volume, const int16_t* samples, size_t count);
    void reset_emitter(uint64_t source);

    // For diagnostics: the buffer of one output channel while a stream is open, else null.
    qel_channelaudiobuffer* channel_buffer(int channel);

    // The stream callback: mixes every channel buffer into its output channel. 2 ends the stream.
    int fill_buffers(const int16_t* const* input, int16_t* const* output, unsigned long frames);

private:
    struct listed_device {
        audio_device_info info;
        int index;
    };
    void close_stream_locked();
    double stopwatch_ms() const;

    std::unique_ptr<audio_device> device;
    bool device_ready = false;
    bool stream_is_open = false;
    std::vector<listed_device> inputs;
    std::vector<listed_device> outputs;
    double buffer_length = 0.5;
    double start_time = 0.0;
    int input_position = -1;
    int output_position = -1;
    std::chrono::steady_clock::time_point stopwatch_origin;
    std::vector<std::unique_ptr<qel_channelaudiobuffer>> channels;
    double latency = 0.0;
    double rate = 0.0;
    // Output channels of the open stream, for the callback while it cannot look at `channels`.
    std::atomic<int> stream_channels{0};
    // Guards the stream and the channel buffers: opening and closing hold it alone, pushes and
    // clock readings share it; the stream callback only tries it.
    std::shared_mutex state;
};
