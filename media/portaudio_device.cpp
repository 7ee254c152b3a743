// The sound device on PortAudio.

#include "media/audio_device.h"

#include <alsa/asoundlib.h>
#include <portaudio.h>

#include <cstdarg>

namespace {

// Drives PortAudio behind the audio_device interface: it lists devices, then runs at most one
// stream whose buffers are filled by a caller-supplied function. Calls go initialize, open_stream,
// start_stream, with stop_stream, close_stream and terminate on the way down. PortAudio calls back
// through a static function that finds the object by the pointer given at opening, so the object
// must stay at its address while a stream is open. A null stream pointer means nothing is open,
// and the stream methods then answer with a fixed value without calling PortAudio. Results are
// PortAudio's own codes, with paNoError for success.
class portaudio_device : public audio_device {
public:
    ~portaudio_device() override
    {
        // The stream is closed while the library is still initialized, since its handle means
        // nothing after Pa_Terminate.
        close_stream();
        terminate();
    }

    int initialize() override
    {
        // Looking for devices, ALSA complains about every card its configuration names and this
        // machine lacks; those lines say nothing about the devices found.
        snd_lib_error_set_handler(&quiet_alsa);
        const PaError result = Pa_Initialize();
        // The handler is shared by the whole process; null puts ALSA's default one back, so later
        // errors are printed again.
        snd_lib_error_set_handler(nullptr);
        // Pa_Terminate may only balance a successful Pa_Initialize, so a failed one leaves the
        // flag false.
        initialized = result == paNoError;
        return result;
    }

    void terminate() override
    {
        if (initialized) {
            Pa_Terminate();
            initialized = false;
        }
    }

    std::string version_text() override
    {
        const char* text = Pa_GetVersionText();
        return text ? text : "";
    }

    std::vector<audio_device_info> devices() override
    {
        std::vector<audio_device_info> list;
        // A negative count is an error code; the loop then doesn't run and the list comes back
        // empty.
        const int count = Pa_GetDeviceCount();
        for (int i = 0; i < count; ++i) {
            const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
            audio_device_info entry;
            if (info) {
                entry.name = info->name ? info->name : "";
                const PaHostApiInfo* api = Pa_GetHostApiInfo(info->hostApi);
                entry.host_api = api && api->name ? api->name : "";
                entry.max_input_channels = info->maxInputChannels;
                entry.max_output_channels = info->maxOutputChannels;
                entry.default_low_input_latency = info->defaultLowInputLatency;
                entry.default_low_output_latency = info->defaultLowOutputLatency;
            }
            // A device without info still gets a blank entry, so an index in the list remains
            // PortAudio's device index.
            list.push_back(entry);
        }
        return list;
    }

    int default_output_device() override
    {
        const PaDeviceIndex index = Pa_GetDefaultOutputDevice();
        return index == paNoDevice ? -1 : index;
    }

    int default_input_device() override
    {
        const PaDeviceIndex index = Pa_GetDefaultInputDevice();
        return index == paNoDevice ? -1 : index;
    }

    bool is_format_supported(const audio_stream_side& output, double rate) override
    {
        PaStreamParameters parameters{};
        parameters.device = output.device;
        parameters.channelCount = output.channels;
        parameters.sampleFormat = paInt16;
        parameters.suggestedLatency = output.latency;
        return Pa_IsFormatSupported(nullptr, &parameters, rate) == paFormatIsSupported;
    }

    int open_stream(const audio_stream_side& output, const audio_stream_side* input, double rate,
                    unsigned long frames_per_buffer, callback fill) override
    {
        // Closing first ends the callbacks of the old stream before the filler they use is
        // replaced below.
        close_stream();
        PaStreamParameters out{};
        out.device = output.device;
        out.channelCount = output.channels;
        // Non-interleaved: buffers arrive as an array of pointers, one per channel, which is the
        // shape on_buffer casts to.
        out.sampleFormat = paInt16 | paNonInterleaved;
        out.suggestedLatency = output.latency;
        PaStreamParameters in{};
        if (input) {
            in.device = input->device;
            in.channelCount = input->channels;
            in.sampleFormat = paInt16 | paNonInterleaved;
            in.suggestedLatency = input->latency;
        }
        // Stored before the stream opens, so that the callback finds it from its first call.
        filler = std::move(fill);
        const PaError result = Pa_OpenStream(&stream, input ? &in : nullptr, &out, rate, frames_per_buffer, paNoFlag,
                                             &portaudio_device::on_buffer, this);
        if (result != paNoError) {
            stream = nullptr;
        }
        return result;
    }

    int start_stream() override { return stream ? Pa_StartStream(stream) : paBadStreamPtr; }
    // Pa_StopStream waits until the buffers already queued have played.
    int stop_stream() override { return stream ? Pa_StopStream(stream) : paBadStreamPtr; }

    int close_stream() override
    {
        if (!stream) {
            return paNoError;
        }
        const PaError result = Pa_CloseStream(stream);
        stream = nullptr;
        return result;
    }

    double stream_time() override { return stream ? Pa_GetStreamTime(stream) : 0.0; }

    double output_latency() override
    {
        // The latency the stream really got, which may differ from the one suggested at opening.
        const PaStreamInfo* info = stream ? Pa_GetStreamInfo(stream) : nullptr;
        return info ? info->outputLatency : 0.0;
    }

    double stream_sample_rate() override
    {
        const PaStreamInfo* info = stream ? Pa_GetStreamInfo(stream) : nullptr;
        return info ? info->sampleRate : 0.0;
    }

private:
    static void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}

    static int on_buffer(const void* input, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                         PaStreamCallbackFlags, void* user)
    {
        auto* self = static_cast<portaudio_device*>(user);
        const int result = self->filler(static_cast<const int16_t* const*>(input), static_cast<int16_t* const*>(output),
                                        frames);
        // Any nonzero result from the filler aborts playback, dropping queued buffers; the stream
        // still has to be closed. Without an input side, the filler receives a null input.
        return result == 0 ? paContinue : paAbort;
    }

    bool initialized = false;
    PaStream* stream = nullptr;
    callback filler;
};

}  // namespace

std::unique_ptr<audio_device> make_portaudio_device()
{
    return std::make_unique<portaudio_device>();
}
