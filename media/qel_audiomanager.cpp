/*
 * Owns the sound device and its one stream, and joins three kinds of threads: the one that opens
 * and closes, the decoders that push samples, and the device's callback that mixes them. Opening
 * builds one buffer per output channel, pushes fill the buffers and the callback empties them into
 * the output. The shared mutex state keeps the buffers alive: whoever replaces them holds it
 * exclusively, whoever uses them shares it. It is not recursive, so code that holds it must call
 * close_stream_locked and not the public methods, which lock it themselves.
 */
#include "media/qel_audiomanager.h"

#include "shell/frame_values.h"
#include "shell/log.h"
#include "shell/qel_config.h"

#include <cstdio>
#include <mutex>

namespace {

// A function-local static is built on first use, so the factory can be set or read during static
// initialization in any order.
qel_audiomanager::device_factory& factory()
{
    static qel_audiomanager::device_factory value = [] { return make_portaudio_device(); };
    return value;
}

// Held while the analyser runs as well as while it is replaced, so once set_analyser returns, the
// old function is no longer running. An analyser that called set_analyser itself would deadlock.
std::mutex analyser_lock;
qel_audiomanager::analyser_function& analyser()
{
    static qel_audiomanager::analyser_function value;
    return value;
}

// In hertz, ascending; the -1 ends the list for get_sample_rates.
constexpr double standard_rates[] = {8000, 9600, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 88200, 96000, -1};

}  // namespace

void qel_audiomanager::set_device_factory(device_factory made)
{
    // An empty factory restores the PortAudio one, so the stored function can be called without a
    // check.
    factory() = made ? std::move(made) : device_factory([] { return make_portaudio_device(); });
}

void qel_audiomanager::set_analyser(analyser_function function)
{
    std::lock_guard<std::mutex> guard(analyser_lock);
    analyser() = std::move(function);
}

// Tries the saved settings first and the default devices second. Without a stream the object is
// still usable: the channel count is 0, pushes are ignored and the clock runs on the stopwatch.
qel_audiomanager::qel_audiomanager() : stopwatch_origin(std::chrono::steady_clock::now())
{
    if (shutting_down.load()) {
        return;
    }
    singleton_ref<qel_config> config;
    // With sound off no device is created, so device_ready stays false and open_stream refuses to
    // open anything.
    if (!config->get_bool("/audiomanager/out/", "open_audio", true)) {
        stopwatch_origin = std::chrono::steady_clock::now();
        start_time = stopwatch_ms();
        return;
    }
    buffer_length = config->get_double("/audiomanager/out/", "buffer_len_in_seconds", 0.15);
    device = factory()();
    if (device && device->initialize() == 0) {
        device_ready = true;
        log_printf("%s", device->version_text().c_str());
        const std::vector<audio_device_info> found = device->devices();
        for (size_t i = 0; i < found.size(); ++i) {
            // A device with both directions enters both lists. The index kept beside it is the
            // device's own number, while the rest of the class works with list positions: if
            // device 0 only records and device 1 only plays, output position 0 is device 1.
            if (found[i].max_input_channels > 0) {
                inputs.push_back({found[i], static_cast<int>(i)});
            }
            if (found[i].max_output_channels > 0) {
                outputs.push_back({found[i], static_cast<int>(i)});
            }
        }
        const int saved_rate = config->get_int("/audiomanager/out/", "samplerate", 0);
        const double saved_latency = config->get_double("/audiomanager/out/", "latency", 0.0);
        const int saved_output = config->get_int("/audiomanager/out/", "device", -1);
        const int saved_input = config->get_int("/audiomanager/in/", "device", -1);
        // Without saved settings the output position is -1, which open_stream rejects, so the
        // default devices are opened and their settings saved for the next start.
        if (open_stream(saved_output, saved_input, saved_rate, saved_latency) != 0 && open_default_stream() == 0) {
            save_settings();
        }
    }
    if (stream_open()) {
        start_time = device->stream_time();
    } else {
        start_time = stopwatch_ms();
        log_printf("No default audio. Please make sure there is a default audio recording and a default audio "
                   "playback device");
    }
}

qel_audiomanager::~qel_audiomanager()
{
    // Saved before the close, since afterwards the rate and latency would read 0 and the positions
    // -1.
    if (stream_open()) {
        save_settings();
    }
    {
        std::unique_lock<std::shared_mutex> guard(state);
        close_stream_locked();
    }
    // Comes after the stream is closed, and only if initialize succeeded, so that the two calls
    // stay paired.
    if (device && device_ready) {
        device->terminate();
    }
}

double qel_audiomanager::stopwatch_ms() const
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stopwatch_origin).count();
}

std::vector<std::string> qel_audiomanager::get_device_names(bool input)
{
    std::vector<std::string> names;
    if (!stream_open()) {
        return names;
    }
    // The lists are filled in the constructor and not changed later, so positions in this result
    // stay valid for open_stream.
    for (const listed_device& entry : input ? inputs : outputs) {
        names.push_back(entry.info.name + "    (" + entry.info.host_api + ")");
    }
    return names;
}

std::vector<std::string> qel_audiomanager::get_sample_rates(int position)
{
    std::vector<std::string> list;
    if (!stream_open() || position < 0 || position >= static_cast<int>(outputs.size())) {
        return list;
    }
    const listed_device& entry = outputs[position];
    // The rates are asked for with all of the device's output channels, the same count that
    // open_stream uses.
    audio_stream_side side;
    side.device = entry.index;
    side.channels = entry.info.max_output_channels;
    side.latency = entry.info.default_low_output_latency;
    for (double candidate : standard_rates) {
        if (candidate <= 0) {
            break;
        }
        if (device->is_format_supported(side, candidate)) {
            char text[32];
            std::snprintf(text, sizeof text, "%g", candidate);
            list.push_back(text);
        }
    }
    return list;
}

void qel_audiomanager::close_stream()
{
    std::unique_lock<std::shared_mutex> guard(state);
    close_stream_locked();
}

// The caller must hold state exclusively. Calling it with no stream open is harmless and just
// resets the positions and buffers.
void qel_audiomanager::close_stream_locked()
{
    // Stopping with the lock held cannot deadlock with the callback, which only tries the lock and
    // otherwise returns silence. The stream has to end before channels is cleared, because the
    // callback mixes from those buffers.
    if (stream_is_open) {
        device->stop_stream();
        device->close_stream();
        stream_is_open = false;
    }
    output_position = -1;
    input_position = -1;
    channels.clear();
}

// The old stream is closed before the arguments are checked, so a rejected position also leaves no
// stream open. The lock is held to the end, so other threads see either no stream or a complete
// one.
int qel_audiomanager::open_stream(int out, int in, double sample_rate, double suggested_latency)
{
    std::unique_lock<std::shared_mutex> guard(state);
    close_stream_locked();
    if (!device_ready || out < 0 || out >= static_cast<int>(outputs.size())) {
        return audio_device::invalid_device;
    }
    // Input position -1, or no input device at all: the stream is opened for output only.
    const bool with_input = !inputs.empty() && in != -1;
    if (with_input && (in < 0 || in >= static_cast<int>(inputs.size()))) {
        return audio_device::invalid_device;
    }
    const listed_device& output_entry = outputs[out];
    audio_stream_side output;
    output.device = output_entry.index;
    output.channels = output_entry.info.max_output_channels;
    output.latency = suggested_latency;
    audio_stream_side input;
    if (with_input) {
        input.device = inputs[in].index;
        input.channels = inputs[in].info.max_input_channels;
        input.latency = output_entry.info.default_low_input_latency;
    }
    // The callback keeps a plain pointer to this object, so the stream must be closed before the
    // manager goes away; the destructor sees to that.
    auto callback = [this](const int16_t* const* input_buffers, int16_t* const* output_buffers, unsigned long frames) {
        return fill_buffers(input_buffers, output_buffers, frames);
    };
    int result = device->open_stream(output, with_input ? &input : nullptr, sample_rate, frames_per_buffer, callback);
    bool input_open = with_input;
    if (result != 0 && with_input) {
        // An input that cannot join the stream costs the input, not the sound.
        log_printf("qel_audiomanager::open_stream - the input device does not open with the output (%d); output only",
                   result);
        result = device->open_stream(output, nullptr, sample_rate, frames_per_buffer, callback);
        input_open = false;
    }
    if (result != 0) {
        close_stream_locked();
        return result;
    }
    stream_is_open = true;
    // The buffers are sized from the latency and rate the device reports for the open stream,
    // which may differ from those requested.
    latency = device->output_latency();
    rate = device->stream_sample_rate();
    const size_t ring_bytes = qel_channelaudiobuffer::ring_bytes_for(latency, rate);
    for (int i = 0; i < output.channels; ++i) {
        channels.push_back(std::make_unique<qel_channelaudiobuffer>(ring_bytes));
    }
    // Set before the start: the callback may run at once, fail to get the lock still held here,
    // and need the count to write silence.
    stream_channels = output.channels;
    result = device->start_stream();
    if (result != 0) {
        close_stream_locked();
        return result;
    }
    output_position = out;
    // An input dropped by the output-only retry is recorded as -1, and save_settings then stores
    // it that way.
    input_position = input_open ? in : -1;
    return 0;
}

int qel_audiomanager::open_default_stream()
{
    close_stream();
    if (!device_ready) {
        return audio_device::invalid_device;
    }
    // One past the end stands for "not found": if the default output is not in the list,
    // open_stream rejects this position.
    int out = static_cast<int>(outputs.size());
    // Without a default input device the default output still opens, for output only.
    int in = -1;
    const int default_output = device->default_output_device();
    const int default_input = device->default_input_device();
    for (size_t i = 0; i < outputs.size(); ++i) {
        if (outputs[i].index == default_output) {
            out = static_cast<int>(i);
        }
    }
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (inputs[i].index == default_input) {
            in = static_cast<int>(i);
        }
    }
    return open_stream(out, in, 44100, 0.1);
}

// Takes the shared lock anew for each value, so it must not be called with state held.
void qel_audiomanager::save_settings()
{
    const bool open = stream_open();
    singleton_ref<qel_config> config;
    config->set_int("/audiomanager/out/", "samplerate", open ? static_cast<int>(stream_sample_rate()) : 0);
    config->set_double("/audiomanager/out/", "latency", open ? stream_output_latency() : 0.0);
    config->set_int("/audiomanager/out/", "device", current_position(false));
    config->set_int("/audiomanager/in/", "device", current_position(true));
}

double qel_audiomanager::clock_ms()
{
    std::shared_lock<std::shared_mutex> guard(state);
    if (stream_is_open) {
        // The stream's clock counts in seconds: 2.5 with a start of 0.5 gives 2000 ms.
        return (device->stream_time() - start_time) * 1000.0;
    }
    return stopwatch_ms() - start_time;
}

int qel_audiomanager::channel_count()
{
    std::shared_lock<std::shared_mutex> guard(state);
    return static_cast<int>(channels.size());
}

int qel_audiomanager::current_position(bool input)
{
    std::shared_lock<std::shared_mutex> guard(state);
    return input ? input_position : output_position;
}

bool qel_audiomanager::stream_open()
{
    std::shared_lock<std::shared_mutex> guard(state);
    return stream_is_open;
}

double qel_audiomanager::stream_sample_rate()
{
    std::shared_lock<std::shared_mutex> guard(state);
    return stream_is_open ? rate : 0.0;
}

double qel_audiomanager::stream_output_latency()
{
    std::shared_lock<std::shared_mutex> guard(state);
    return stream_is_open ? latency : 0.0;
}

void qel_audiomanager::push_samples(int channel, uint64_t source, double volume, const int16_t* samples, size_t count)
{
    try {
        // Shared, so several decoders can push at once while closing waits; the buffer cannot be
        // destroyed during the call.
        std::shared_lock<std::shared_mutex> guard(state);
        if (channel >= 0 && channel < static_cast<int>(channels.size())) {
            channels[channel]->read(source, volume, samples, count);
        }
    } catch (...) {
        // A push that fails loses its samples; the decoder goes on.
    }
}

// The lock ends with the call, so the pointer is good only until the stream is closed or opened
// again.
qel_channelaudiobuffer* qel_audiomanager::channel_buffer(int channel)
{
    std::shared_lock<std::shared_mutex> guard(state);
    return channel >= 0 && channel < static_cast<int>(channels.size()) ? channels[channel].get() : nullptr;
}

void qel_audiomanager::reset_emitter(uint64_t source)
{
    std::shared_lock<std::shared_mutex> guard(state);
    for (auto& buffer : channels) {
        buffer->reset_source(source);
    }
}

// Runs on the device's thread and must fill each output channel on each call that returns 0,
// either with the mix or with silence.
int qel_audiomanager::fill_buffers(const int16_t* const* input, int16_t* const* output, unsigned long frames)
{
    if (shutting_down.load()) {
        return 2;
    }
    // Waiting here would stall the sound, and would deadlock with a close that waits for this
    // callback to finish.
    std::shared_lock<std::shared_mutex> guard(state, std::try_to_lock);
    if (!guard.owns_lock()) {
        // Opening or closing: silence for this buffer.
        for (int i = 0; i < stream_channels.load(); ++i) {
            std::fill(output[i], output[i] + frames, int16_t(0));
        }
        return 0;
    }
    // open_stream made one buffer per output channel, so i is valid for both arrays.
    for (size_t i = 0; i < channels.size(); ++i) {
        channels[i]->mix(output[i], frames);
    }
    if (input && input[0]) {
        std::lock_guard<std::mutex> lock(analyser_lock);
        if (analyser()) {
            analyser()(input[0], frames);
        }
    }
    return 0;
}
