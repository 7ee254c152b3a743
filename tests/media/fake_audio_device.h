/*
 * Stands in for a sound device without hardware or a thread of its own. A test fills in the
 * devices, defaults and rates, and the code under test then opens a stream, which stores its
 * callback and settings here. Each call of run passes one buffer to that callback on the test's
 * own thread and moves the clock on, so results don't depend on timing.
 */
#pragma once
// A sound device for tests: a list of devices set by the test, a stream that runs only when the
// test asks for a buffer (run), and what it was opened with.

#include "media/audio_device.h"

#include <set>
#include <vector>

class fake_audio_device : public audio_device {
public:
    std::vector<audio_device_info> listed;
    int default_output = -1;
    int default_input = -1;
    std::set<double> supported_rates = {44100, 48000};
    // Refuses every stream with an input side.
    bool refuse_input = false;

    bool is_open = false;
    bool started = false;
    bool had_input = false;
    audio_stream_side opened_output;
    double opened_rate = 0.0;
    double time = 100.0;
    callback fill;

    static audio_device_info entry(const char* name, int inputs, int outputs)
    {
        audio_device_info info;
        info.name = name;
        info.host_api = "Fake";
        info.max_input_channels = inputs;
        info.max_output_channels = outputs;
        info.default_low_input_latency = 0.01;
        info.default_low_output_latency = 0.02;
        return info;
    }

    int initialize() override { return 0; }
    void terminate() override {}
    std::string version_text() override { return "fake audio 1.0"; }
    std::vector<audio_device_info> devices() override { return listed; }
    int default_output_device() override { return default_output; }
    int default_input_device() override { return default_input; }
    bool is_format_supported(const audio_stream_side& output, double rate) override
    {
        // Rates are matched exactly as doubles, so a rate must equal a listed one.
        return supported_rates.count(rate) > 0 && output.channels > 0;
    }
    int open_stream(const audio_stream_side& output, const audio_stream_side* input, double rate, unsigned long,
                    callback f) override
    {
        // A refusal returns before any field is written, so the record of an earlier stream stays
        // as it was.
        if ((input && refuse_input) || !supported_rates.count(rate)) {
            return -9997;
        }
        is_open = true;
        had_input = input != nullptr;
        opened_output = output;
        opened_rate = rate;
        fill = std::move(f);
        return 0;
    }
    int start_stream() override
    {
        started = true;
        return 0;
    }
    int stop_stream() override
    {
        started = false;
        return 0;
    }
    int close_stream() override
    {
        is_open = false;
        // Lets go of the callback and what it captured. The opened settings stay, so a later run
        // returns silence with the same number of channels.
        fill = nullptr;
        return 0;
    }
    double stream_time() override { return time; }
    double output_latency() override { return opened_output.latency; }
    double stream_sample_rate() override { return opened_rate; }

    // One buffer of `frames` per output channel, as the device's thread would ask for it.
    std::vector<std::vector<int16_t>> run(unsigned long frames)
    {
        std::vector<std::vector<int16_t>> out(opened_output.channels, std::vector<int16_t>(frames, 0));
        std::vector<int16_t*> pointers;
        for (auto& channel : out) {
            pointers.push_back(channel.data());
        }
        if (fill) {
            // The input pointer is null even for a stream opened with an input side.
            fill(nullptr, pointers.data(), frames);
        }
        // Moves on after the callback, which therefore sees the time at the start of its buffer;
        // 480 frames at 48000 add 0.01 seconds. The rate is 0 until a stream has been opened, so
        // open one before calling run.
        time += static_cast<double>(frames) / opened_rate;
        return out;
    }
};
